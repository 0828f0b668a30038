#pragma once
// A drop-down list of titled items; the user's choice selects the item and sends the action,
// the program's selections send nothing. Each item may carry an identifier string (a source
// number, say). Main thread only.
#include <memory>
#include <string>

#include "AppKit/NSPopUpButton.h"

class KTRComboBox : public NSPopUpButton {
 public:
  static std::shared_ptr<KTRComboBox> initWithFrame(NSRect frame);
  explicit KTRComboBox(NSRect frame = NSRect{});
  ~KTRComboBox() override;

  std::string itemTitleAtIndex(long index) const;   // "" when out of range
  // The selected item's identifier ("" when nothing is selected).
  std::string selectedItemIdentifier() const;
  void setSelectedItemIdentifier(const std::string& identifier);
};
