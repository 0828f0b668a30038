#pragma once
// A pop-up list of titled items (a drop-down choice). Selecting an item by the user sends
// the action; the program's selections do not. Main thread only.
#include <memory>
#include <string>
#include <vector>

#include "AppKit/NSControl.h"
#include "AppKit/NSMenuItem.h"

class NSPopUpButton : public NSControl {
 public:
  explicit NSPopUpButton(NSRect frame = NSRect{}, bool pullsDown = false);
  ~NSPopUpButton() override;

  void addItemWithTitle(const std::string& title);
  void addItemsWithTitles(const std::vector<std::string>& titles);
  void insertItemWithTitleAtIndex(const std::string& title, long index);
  void removeItemAtIndex(long index);
  void removeAllItems();
  long numberOfItems() const;
  std::vector<std::shared_ptr<NSMenuItem>> itemArray() const;
  std::vector<std::string> itemTitles() const;
  std::shared_ptr<NSMenuItem> itemAtIndex(long index) const;    // null when out of range
  std::shared_ptr<NSMenuItem> lastItem() const;
  long indexOfItemWithTitle(const std::string& title) const;    // -1 when absent
  long indexOfItemWithTag(long tag) const;

  void selectItemAtIndex(long index);          // -1 selects nothing
  bool selectItemWithTitle(const std::string& title);
  bool selectItemWithTag(long tag);
  long indexOfSelectedItem() const;            // -1 when none
  std::shared_ptr<NSMenuItem> selectedItem() const;
  std::string titleOfSelectedItem() const;     // "" when none
  std::string stringValue() const override;
  void setEnabled(bool enabled) override;
  void setFont(const NSFont& font) override;
  NSAccessibilityRole accessibilityRole() const override { return NSAccessibilityPopUpButtonRole; }
  std::string accessibilityValue() const override { return titleOfSelectedItem(); }
  bool accessibilityPerformPress() override;   // opens the list, as a click does
  // The user picked the item at index: selects it and sends the action.
  void userSelectedItemAtIndex(long index);

  struct PopUpImpl;
 private:
  std::unique_ptr<PopUpImpl> p_;
};
