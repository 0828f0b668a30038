/*
 * Gives null-tolerant access to a pop-up button's items: a missing item reads as an empty string.
 */
#include "KTRMorvaneUIKit/KTRComboBox.h"

std::shared_ptr<KTRComboBox> KTRComboBox::initWithFrame(NSRect frame) { return std::make_shared<KTRComboBox>(frame); }

KTRComboBox::KTRComboBox(NSRect frame) : NSPopUpButton(frame, false) {}
KTRComboBox::~KTRComboBox() = default;

std::string KTRComboBox::itemTitleAtIndex(long index) const {
  auto item = itemAtIndex(index);
  return item ? item->title() : std::string();
}

std::string KTRComboBox::selectedItemIdentifier() const {
  auto item = selectedItem();
  return item ? item->identifier() : std::string();
}

// Writes the identifier onto the selected item; it does not change the selection, and does nothing
// without one.
void KTRComboBox::setSelectedItemIdentifier(const std::string& identifier) {
  if (auto item = selectedItem()) item->setIdentifier(identifier);
}
