#pragma once
// A menu: an ordered list of items, shown as the menu bar's submenu or popped up at a point.
// Main thread only. popUpMenuPositioningItem tracks the menu modally (timers are held back
// meanwhile, main-queue blocks still run) and runs the chosen item's action before it returns;
// under the test automation the script chooses the item.
#include <memory>
#include <string>
#include <vector>

#include "AppKit/NSMenuItem.h"
#include "Foundation/Geometry.h"

class NSView;

class NSMenu : public std::enable_shared_from_this<NSMenu> {
 public:
  explicit NSMenu(const std::string& title = "");
  ~NSMenu();

  std::string title() const;
  void setTitle(const std::string& title);
  bool autoenablesItems() const;
  void setAutoenablesItems(bool flag);         // recorded; items keep the enabled state they are given

  void addItem(std::shared_ptr<NSMenuItem> item);
  std::shared_ptr<NSMenuItem> addItemWithTitle(const std::string& title, NSMenuItemAction action,
                                               const std::string& keyEquivalent = "");
  void insertItemAtIndex(std::shared_ptr<NSMenuItem> item, long index);
  void removeItem(const std::shared_ptr<NSMenuItem>& item);
  void removeItemAtIndex(long index);
  void removeAllItems();
  void setSubmenuForItem(std::shared_ptr<NSMenu> menu, const std::shared_ptr<NSMenuItem>& item);

  std::vector<std::shared_ptr<NSMenuItem>> itemArray() const;
  long numberOfItems() const;
  std::shared_ptr<NSMenuItem> itemAtIndex(long index) const;           // null when out of range
  std::shared_ptr<NSMenuItem> itemWithTag(long tag) const;             // first match, or null
  std::shared_ptr<NSMenuItem> itemWithTitle(const std::string& title) const;
  long indexOfItem(const std::shared_ptr<NSMenuItem>& item) const;     // -1 when absent
  long indexOfItemWithTag(long tag) const;

  // Shows the menu with `item` (or the first item when null) at `location` in `view` (null: screen
  // coordinates) and tracks it. YES when an item was chosen; its action has run by then.
  bool popUpMenuPositioningItem(const std::shared_ptr<NSMenuItem>& item, NSPoint location,
                                const std::shared_ptr<NSView>& view);
  // Runs the action of the item at `index` as if the user chose it. YES when it ran.
  bool performActionForItemAtIndex(long index);

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};
