#pragma once
// An editable single-line text field with a left and right text margin. Main thread only.
#include <memory>

#include "AppKit/NSTextField.h"

class KTRTextField : public NSTextField {
 public:
  static std::shared_ptr<KTRTextField> initWithFrame(NSRect frame);
  explicit KTRTextField(NSRect frame = NSRect{});
  ~KTRTextField() override;

  double xMargin() const;
  // Points of space left and right of the text. Set it after setEditable/setBordered, which
  // rebuild the field.
  void setXMargin(double margin);

 private:
  double xMargin_ = 0;
};
