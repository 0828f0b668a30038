/*
 * Implements a pop-up list whose items and selected index are the master copy, with a QComboBox as
 * their display. Changes from code edit the items or the index and then call sync, which updates
 * the combo box with its signals blocked. A choice by the user travels the other way, through
 * userSelectedItemAtIndex, and is the path that sends the action.
 */
#include "AppKit/NSPopUpButton.h"

#include <QComboBox>
#include <QPointer>

#include "QtBridge.h"

struct NSPopUpButton::PopUpImpl {
  std::vector<std::shared_ptr<NSMenuItem>> items;
  // Either -1 for no selection or a valid index into items; each insertion and removal adjusts it.
  long selected = -1;
  bool pullsDown = false;
  // Becomes null when Qt deletes the widget, hence the check in sync.
  QPointer<QComboBox> combo;

  // Brings the Qt list in step with the items: only titles that differ are changed, so adding
  // the items of a long list one by one does not rebuild the whole list each time.
  void sync() {
    if (!combo) return;
    // The earlier blocking state is remembered and put back at the end, so a caller's own block
    // survives.
    bool blocked = combo->blockSignals(true);
    const int count = static_cast<int>(items.size());
    while (combo->count() > count) combo->removeItem(combo->count() - 1);
    for (int i = 0; i < count; ++i) {
      const QString title = qtbridge::qs(items[size_t(i)]->title());
      // Positions already in the combo box are compared and renamed if needed; the rest are
      // appended, i then being equal to the count.
      if (i == combo->count()) combo->addItem(title);
      else if (combo->itemText(i) != title) combo->setItemText(i, title);
    }
    // Done last because Qt moves the current index itself while entries come and go, for instance
    // to 0 when the first is added.
    if (combo->currentIndex() != static_cast<int>(selected)) combo->setCurrentIndex(static_cast<int>(selected));
    combo->blockSignals(blocked);
  }
};

NSPopUpButton::NSPopUpButton(NSRect frame, bool pullsDown) : NSControl(frame), p_(std::make_unique<PopUpImpl>()) {
  p_->pullsDown = pullsDown;
  p_->combo = new QComboBox();
  // Qt emits activated for choices made by the user, not for setCurrentIndex, so selecting from
  // code does not come back here.
  QObject::connect(p_->combo, QOverload<int>::of(&QComboBox::activated), p_->combo,
                   [this](int index) { userSelectedItemAtIndex(index); });
  qtbridge::setContentWidget(*this, p_->combo);
}

NSPopUpButton::~NSPopUpButton() = default;

void NSPopUpButton::addItemWithTitle(const std::string& title) { insertItemWithTitleAtIndex(title, numberOfItems()); }
void NSPopUpButton::addItemsWithTitles(const std::vector<std::string>& titles) {
  for (auto& t : titles) addItemWithTitle(t);
}

void NSPopUpButton::insertItemWithTitleAtIndex(const std::string& title, long index) {
  if (index < 0 || index > numberOfItems()) return;
  long existing = indexOfItemWithTitle(title);  // titles are unique in a pop-up list
  if (existing >= 0) removeItemAtIndex(existing);
  // Removing the duplicate may leave the index one past the end: adding A at 3 to A, B, C first
  // leaves B, C, so the index becomes 2. The entry is a new NSMenuItem and does not keep the old
  // one's tag.
  index = std::min(index, numberOfItems());
  p_->items.insert(p_->items.begin() + index, std::make_shared<NSMenuItem>(title, nullptr, ""));
  // With no selection the first entry becomes selected. Otherwise the selection follows its item:
  // with index 1 selected, an insertion at 0 makes it 2.
  if (p_->selected < 0) p_->selected = 0;
  else if (index <= p_->selected && numberOfItems() > 1) ++p_->selected;
  p_->sync();
}

void NSPopUpButton::removeItemAtIndex(long index) {
  if (index < 0 || index >= numberOfItems()) return;
  p_->items.erase(p_->items.begin() + index);
  // Removing the selected item selects the one that takes its place, or the new last one if it was
  // at the end; an emptied list gives -1.
  if (p_->selected >= numberOfItems()) p_->selected = numberOfItems() - 1;
  else if (index < p_->selected) --p_->selected;
  p_->sync();
}

void NSPopUpButton::removeAllItems() {
  p_->items.clear();
  p_->selected = -1;
  p_->sync();
}

long NSPopUpButton::numberOfItems() const { return static_cast<long>(p_->items.size()); }
std::vector<std::shared_ptr<NSMenuItem>> NSPopUpButton::itemArray() const { return p_->items; }
std::vector<std::string> NSPopUpButton::itemTitles() const {
  std::vector<std::string> t;
  for (auto& i : p_->items) t.push_back(i->title());
  return t;
}
std::shared_ptr<NSMenuItem> NSPopUpButton::itemAtIndex(long index) const {
  return index >= 0 && index < numberOfItems() ? p_->items[index] : nullptr;
}
std::shared_ptr<NSMenuItem> NSPopUpButton::lastItem() const { return itemAtIndex(numberOfItems() - 1); }
long NSPopUpButton::indexOfItemWithTitle(const std::string& title) const {
  for (size_t i = 0; i < p_->items.size(); ++i)
    if (p_->items[i]->title() == title) return static_cast<long>(i);
  return -1;
}
long NSPopUpButton::indexOfItemWithTag(long tag) const {
  for (size_t i = 0; i < p_->items.size(); ++i)
    if (p_->items[i]->tag() == tag) return static_cast<long>(i);
  return -1;
}

void NSPopUpButton::selectItemAtIndex(long index) {
  // -1 is accepted and clears the selection.
  if (index < -1 || index >= numberOfItems()) return;
  p_->selected = index;
  p_->sync();
}
bool NSPopUpButton::selectItemWithTitle(const std::string& title) {
  long i = indexOfItemWithTitle(title);
  if (i < 0) return false;
  selectItemAtIndex(i);
  return true;
}
bool NSPopUpButton::selectItemWithTag(long tag) {
  long i = indexOfItemWithTag(tag);
  if (i < 0) return false;
  selectItemAtIndex(i);
  return true;
}
long NSPopUpButton::indexOfSelectedItem() const { return p_->selected; }
std::shared_ptr<NSMenuItem> NSPopUpButton::selectedItem() const { return itemAtIndex(p_->selected); }
std::string NSPopUpButton::titleOfSelectedItem() const {
  auto i = selectedItem();
  return i ? i->title() : "";
}
std::string NSPopUpButton::stringValue() const { return titleOfSelectedItem(); }
void NSPopUpButton::setEnabled(bool enabled) { NSControl::setEnabled(enabled); }
void NSPopUpButton::setFont(const NSFont& font) { NSControl::setFont(font); }

// Opens the list and returns; a selection made there arrives later through the activated signal.
bool NSPopUpButton::accessibilityPerformPress() {
  if (!isEnabled() || !p_->combo) return false;
  p_->combo->showPopup();
  return true;
}

void NSPopUpButton::userSelectedItemAtIndex(long index) {
  if (!isEnabled() || index < 0 || index >= numberOfItems()) return;
  if (auto item = p_->items[index]; !item->isEnabled()) {
    // The combo box already shows the refused entry, so sync puts the stored selection back.
    p_->sync();
    return;
  }
  selectItemAtIndex(index);
  sendAction();
}
