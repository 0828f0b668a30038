#pragma once
// Pages behind tabs; the selected item's view fills contentRect(). Every selection (by the
// user or the program) asks the delegate's shouldSelect first (NO stops it), then willSelect,
// switches the page, then didSelect. Main thread only.
#include <memory>
#include <string>
#include <vector>

#include "AppKit/NSTabViewItem.h"
#include "AppKit/NSView.h"

class NSTabView;

class NSTabViewDelegate {
 public:
  virtual ~NSTabViewDelegate() = default;
  virtual bool tabViewShouldSelectTabViewItem(NSTabView&, NSTabViewItem&) { return true; }
  virtual void tabViewWillSelectTabViewItem(NSTabView&, NSTabViewItem&) {}
  virtual void tabViewDidSelectTabViewItem(NSTabView&, NSTabViewItem&) {}
  virtual void tabViewDidChangeNumberOfTabViewItems(NSTabView&) {}
};

enum NSTabViewType : int { NSTopTabsBezelBorder = 0, NSNoTabsBezelBorder = 4, NSNoTabsNoBorder = 6 };

class NSTabView : public NSView {
 public:
  explicit NSTabView(NSRect frame = NSRect{});
  ~NSTabView() override;

  NSTabViewType tabViewType() const;
  void setTabViewType(NSTabViewType type);
  void addTabViewItem(std::shared_ptr<NSTabViewItem> item);  // the first item added gets selected
  void insertTabViewItemAtIndex(std::shared_ptr<NSTabViewItem> item, long index);
  void removeTabViewItem(const std::shared_ptr<NSTabViewItem>& item);
  std::vector<std::shared_ptr<NSTabViewItem>> tabViewItems() const;
  long numberOfTabViewItems() const;
  std::shared_ptr<NSTabViewItem> tabViewItemAtIndex(long index) const;  // null when out of range
  long indexOfTabViewItem(const std::shared_ptr<NSTabViewItem>& item) const;  // -1 when absent
  long indexOfTabViewItemWithIdentifier(const std::string& identifier) const;

  // Selections; each passes the delegate as described above. Out-of-range calls do nothing.
  void selectTabViewItem(const std::shared_ptr<NSTabViewItem>& item);
  void selectTabViewItemAtIndex(long index);
  void selectTabViewItemWithIdentifier(const std::string& identifier);
  void selectFirstTabViewItem();
  void selectLastTabViewItem();
  void selectNextTabViewItem();
  void selectPreviousTabViewItem();
  std::shared_ptr<NSTabViewItem> selectedTabViewItem() const;  // null when empty

  NSRect contentRect() const;                  // where the pages go, in this view's coordinates
  void setFrame(NSRect frame) override;
  NSTabViewDelegate* delegate() const;
  void setDelegate(NSTabViewDelegate* delegate);  // not owned

  struct TabImpl;
 private:
  std::unique_ptr<TabImpl> t_;
};
