#pragma once
// A bar of tab buttons over the view of the selected item. Main thread only.
//
// Every selection — by item, by index, first, next or previous, by the program or by a click,
// also of hidden or disabled items and of the item already selected — runs the delegate's
// KTRTabViewShouldSelectTabViewItem, KTRTabViewWillSelectTabViewItem, then shows the item's
// view, then KTRTabViewDidSelectTabViewItem, in this order. NO from the first stops it: nothing
// changes and neither of the other two is called. The select operations answer YES when the
// item became selected.
//
// Layout (types 0 and 1): the bar is the top tabViewHeight points of the view; the buttons of
// the visible items sit in it from the left, itemWidth x itemHeight each, horizontalSpace apart.
// The content area is the rest below it, less the selected item's view-to-tab space. A bar
// height of 0 draws no bar and no buttons: the content fills the whole view.
//
// Accessibility (AppKit/NSAccessibility.h): a tab group whose tabs are the buttons of its visible
// items, named by their titles; pressing one does what a click on it does (a disabled item
// refuses). With the focus, the arrow keys select the next enabled tab either way.
#include <memory>
#include <vector>

#include "AppKit/NSColor.h"
#include "AppKit/NSView.h"
#include "KTRMorvaneUIKit/KTRTabViewItem.h"

class KTRTabView;

// Every operation is optional; the tab view never owns its delegate.
class KTRTabViewDelegate {
 public:
  virtual ~KTRTabViewDelegate() = default;
  virtual bool KTRTabViewShouldSelectTabViewItem(KTRTabView&, KTRTabViewItem&) { return true; }
  virtual void KTRTabViewWillSelectTabViewItem(KTRTabView&, KTRTabViewItem&) {}
  virtual void KTRTabViewDidSelectTabViewItem(KTRTabView&, KTRTabViewItem&) {}
};

class KTRTabView : public NSView {
 public:
  static std::shared_ptr<KTRTabView> initWithFrame(NSRect frame);
  explicit KTRTabView(NSRect frame = NSRect{});
  ~KTRTabView() override;

  KTRTabViewDelegate* delegate() const;
  void setDelegate(KTRTabViewDelegate* delegate);  // not owned; null clears

  // Look and layout.
  double tabViewHeight() const;
  void setTabViewHeight(double height);
  long type() const;
  void setType(long type);
  double itemWidth() const;
  void setItemWidth(double width);
  double itemHeight() const;
  void setItemHeight(double height);
  double horizontalSpace() const;
  void setHorizontalSpace(double space);
  double verticalSpace() const;
  void setVerticalSpace(double space);
  void setTabBorderColor(const NSColor& color);
  void setContentBackgroundColor(const NSColor& color);
  void setContentBorderColor(const NSColor& color);
  NSRect contentRect() const;                  // the content area for the selected item

  // Items. Adding never selects; an item already in the view is not added twice.
  void addTabViewItem(std::shared_ptr<KTRTabViewItem> item);
  void removeTabViewItem(const std::shared_ptr<KTRTabViewItem>& item);
  std::vector<std::shared_ptr<KTRTabViewItem>> tabViewItems() const;
  long numberOfTabViewItems() const;
  std::shared_ptr<KTRTabViewItem> tabViewItemAtIndex(long index) const;  // null when out of range
  long indexOfTabViewItem(const KTRTabViewItem* item) const;             // -1 when absent
  std::shared_ptr<KTRTabViewItem> selectedTabViewItem() const;           // null before the first selection
  long indexOfSelectedTabViewItem() const;                               // -1 when none

  // Selection (see above). Out-of-range indexes, an item of another tab view, next at the last
  // item and previous at the first select nothing and ask nothing. With nothing selected, next
  // and previous select the first item.
  bool selectTabViewItem(const std::shared_ptr<KTRTabViewItem>& item);
  bool selectTabViewItemAtIndex(long index);
  bool selectFirstTabViewItem(void* sender = nullptr);
  bool selectNextTabViewItem(void* sender = nullptr);
  bool selectPreviousTabViewItem(void* sender = nullptr);

  void drawRect(NSRect dirtyRect) override;
  void mouseDown(const NSEvent& event) override;
  void mouseUp(const NSEvent& event) override;
  void mouseMoved(const NSEvent& event) override;
  void mouseExited(const NSEvent& event) override;
  void setFrame(NSRect frame) override;

  // The frame of an item's tab button in this view; NSZeroRect for hidden or absent items.
  NSRect tabButtonRect(const KTRTabViewItem* item) const;

  NSAccessibilityRole accessibilityRole() const override { return NSAccessibilityTabGroupRole; }
  long accessibilityPartCount() const override;
  NSAccessibilityPart accessibilityPart(long index) const override;
  bool accessibilityPerformPartPress(long index) override;
  bool acceptsFirstResponder() const override { return true; }

 private:
  struct Data;
  std::unique_ptr<Data> d_;
};
