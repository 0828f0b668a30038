#pragma once
// A text label: not editable, no border, no background, until told otherwise (a caption that
// the user may rename becomes bordered and editable for a while). Main thread only.
#include <memory>
#include <string>

#include "AppKit/NSTextField.h"

class KTRLabel : public NSTextField {
 public:
  static std::shared_ptr<KTRLabel> initWithFrame(NSRect frame);
  explicit KTRLabel(NSRect frame = NSRect{});
  ~KTRLabel() override;

  // Makes the frame fit the text in the label's font, keeping the origin.
  void sizeToFit();
};
