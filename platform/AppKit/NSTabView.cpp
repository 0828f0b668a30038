/*
 * Shows one of several item views at a time below a QTabBar. The item list and the selected
 * pointer are the master copy, and the bar is brought back in line with its signals blocked after
 * each change. Selections from code and from the bar both end in selectTabViewItem, where the
 * delegate can refuse. Views of the other items stay hidden.
 */
#include "AppKit/NSTabView.h"

#include <QPointer>
#include <QTabBar>
#include <algorithm>

#include "QtBridge.h"

struct NSTabView::TabImpl {
  NSTabViewType type = NSTopTabsBezelBorder;
  std::vector<std::shared_ptr<NSTabViewItem>> items;
  // Null or one of items; it may be null while items exist if the delegate refused the selection.
  std::shared_ptr<NSTabViewItem> selected;
  // Not owned: it must outlive its use here or be reset with setDelegate.
  NSTabViewDelegate* delegate = nullptr;
  QPointer<QTabBar> bar;
  static constexpr double barHeight = 26;
};

NSTabView::NSTabView(NSRect frame) : NSView(frame), t_(std::make_unique<TabImpl>()) {
  t_->bar = new QTabBar(qtbridge::qtWidget(*this));
  t_->bar->setExpanding(false);
  // A tab chosen on the bar (a click, the arrow keys, assistive technology) asks to select its
  // item; the bar then shows the selection this view holds, whatever the delegate answered.
  // The view's own changes of the bar are made with its signals blocked.
  QObject::connect(t_->bar, &QTabBar::currentChanged, t_->bar, [this](int index) {
    if (index >= 0) selectTabViewItemAtIndex(index);
    if (!t_->bar) return;
    long want = indexOfTabViewItem(t_->selected);
    if (t_->bar->currentIndex() != want) {
      bool blocked = t_->bar->blockSignals(true);
      t_->bar->setCurrentIndex(static_cast<int>(want));
      t_->bar->blockSignals(blocked);
    }
  });
  setFrame(frame);
  t_->bar->setGeometry(0, 0, static_cast<int>(frame.size.width), static_cast<int>(TabImpl::barHeight));
}

NSTabView::~NSTabView() {
  // Items are shared and may outlive this view, so their pointer back to it is cleared.
  for (auto& item : t_->items) item->setTabView(nullptr);
}

NSTabViewType NSTabView::tabViewType() const { return t_->type; }
void NSTabView::setTabViewType(NSTabViewType type) {
  t_->type = type;
  if (t_->bar) t_->bar->setVisible(type == NSTopTabsBezelBorder);
  setFrame(frame());
  // The selected view is resized because the content area gains or loses the bar's strip.
  if (t_->selected && t_->selected->view()) t_->selected->view()->setFrame(contentRect());
}

NSRect NSTabView::contentRect() const {
  NSRect b = bounds();
  // Only the height shrinks, so the strip left free is at the top: 300 high leaves 274. A view
  // lower than the bar gets 0 rather than a negative height.
  if (t_->type == NSTopTabsBezelBorder) b.size.height = std::max(0.0, b.size.height - TabImpl::barHeight);
  return b;
}

void NSTabView::setFrame(NSRect frame) {
  NSView::setFrame(frame);
  if (!t_) return;
  if (t_->bar) t_->bar->setGeometry(0, 0, static_cast<int>(frame.size.width), static_cast<int>(TabImpl::barHeight));
  if (t_->selected && t_->selected->view()) t_->selected->view()->setFrame(contentRect());
}

void NSTabView::addTabViewItem(std::shared_ptr<NSTabViewItem> item) {
  insertTabViewItemAtIndex(std::move(item), numberOfTabViewItems());
}

void NSTabView::insertTabViewItemAtIndex(std::shared_ptr<NSTabViewItem> item, long index) {
  // An item already in this view is refused, which keeps each index lookup unambiguous.
  if (!item || index < 0 || index > numberOfTabViewItems() || indexOfTabViewItem(item) >= 0) return;
  t_->items.insert(t_->items.begin() + index, item);
  item->setTabView(this);
  item->setTabState(NSBackgroundTab);
  if (t_->bar) {
    // Qt may change the current tab on insertion; unblocked, that would look like a choice by the
    // user.
    bool blocked = t_->bar->blockSignals(true);
    t_->bar->insertTab(static_cast<int>(index), qtbridge::qs(item->label()));
    t_->bar->setCurrentIndex(static_cast<int>(indexOfTabViewItem(t_->selected)));
    t_->bar->blockSignals(blocked);
  }
  if (auto v = item->view()) {
    v->setHidden(true);
    addSubview(v);
  }
  if (t_->delegate) t_->delegate->tabViewDidChangeNumberOfTabViewItems(*this);
  // The first item is selected automatically, after the delegate has heard of the new count. If
  // the delegate refuses, the next insertion tries again with its own item.
  if (!t_->selected) selectTabViewItem(item);
}

void NSTabView::removeTabViewItem(const std::shared_ptr<NSTabViewItem>& item) {
  long index = indexOfTabViewItem(item);
  if (index < 0) return;
  t_->items.erase(t_->items.begin() + index);
  item->setTabView(nullptr);
  item->setTabState(NSBackgroundTab);
  if (auto v = item->view()) v->removeFromSuperview();
  if (t_->bar) {
    bool blocked = t_->bar->blockSignals(true);
    t_->bar->removeTab(static_cast<int>(index));
    t_->bar->blockSignals(blocked);
  }
  if (t_->selected == item) {
    // Cleared before the next selection, so selectTabViewItem does not treat the removed item as
    // the one to hide.
    t_->selected = nullptr;
    // The item that moved into the gap is taken, or the new last one: removing index 2 of three
    // selects index 1.
    if (!t_->items.empty()) selectTabViewItemAtIndex(std::min<long>(index, numberOfTabViewItems() - 1));
  }
  if (t_->bar) {
    bool blocked = t_->bar->blockSignals(true);
    // Needed even after the selection above: Qt picks its own current tab on removal, and a
    // refused selection leaves the bar untouched. With nothing selected the index is -1.
    t_->bar->setCurrentIndex(static_cast<int>(indexOfTabViewItem(t_->selected)));
    t_->bar->blockSignals(blocked);
  }
  if (t_->delegate) t_->delegate->tabViewDidChangeNumberOfTabViewItems(*this);
}

std::vector<std::shared_ptr<NSTabViewItem>> NSTabView::tabViewItems() const { return t_->items; }
long NSTabView::numberOfTabViewItems() const { return static_cast<long>(t_->items.size()); }
std::shared_ptr<NSTabViewItem> NSTabView::tabViewItemAtIndex(long index) const {
  return index >= 0 && index < numberOfTabViewItems() ? t_->items[index] : nullptr;
}
long NSTabView::indexOfTabViewItem(const std::shared_ptr<NSTabViewItem>& item) const {
  auto it = std::find(t_->items.begin(), t_->items.end(), item);
  // Compares pointers, so two items with equal labels stay distinct; null gives -1.
  return it == t_->items.end() || !item ? -1 : static_cast<long>(it - t_->items.begin());
}
long NSTabView::indexOfTabViewItemWithIdentifier(const std::string& identifier) const {
  for (size_t i = 0; i < t_->items.size(); ++i)
    if (t_->items[i]->identifier() == identifier) return static_cast<long>(i);
  return -1;
}

void NSTabView::selectTabViewItem(const std::shared_ptr<NSTabViewItem>& item) {
  if (!item || indexOfTabViewItem(item) < 0 || item == t_->selected) return;
  // Delegate calls may release the last outside reference to this view; this one holds it until
  // the method ends.
  auto keep = weak_from_this().lock();
  // Asked before anything changes, so a refusal leaves the old selection fully in place.
  if (t_->delegate && !t_->delegate->tabViewShouldSelectTabViewItem(*this, *item)) return;
  if (t_->delegate) t_->delegate->tabViewWillSelectTabViewItem(*this, *item);
  if (t_->selected) {
    t_->selected->setTabState(NSBackgroundTab);
    if (auto v = t_->selected->view()) v->setHidden(true);
  }
  t_->selected = item;
  item->setTabState(NSSelectedTab);
  if (auto v = item->view()) {
    // Covers a view that was given to the item after insertion or has since moved to another
    // parent.
    if (v->superview().get() != this) addSubview(v);
    // Placed before it is shown, since setFrame resizes only the selected view and this one may
    // have missed changes.
    v->setFrame(contentRect());
    v->setHidden(false);
  }
  if (t_->bar) {
    bool blocked = t_->bar->blockSignals(true);
    t_->bar->setCurrentIndex(static_cast<int>(indexOfTabViewItem(item)));
    t_->bar->blockSignals(blocked);
  }
  // Sent last, when the item state, the views and the bar already agree.
  if (t_->delegate) t_->delegate->tabViewDidSelectTabViewItem(*this, *item);
}

void NSTabView::selectTabViewItemAtIndex(long index) { selectTabViewItem(tabViewItemAtIndex(index)); }
void NSTabView::selectTabViewItemWithIdentifier(const std::string& identifier) {
  // An unknown identifier becomes index -1, then a null item, which selectTabViewItem ignores.
  selectTabViewItemAtIndex(indexOfTabViewItemWithIdentifier(identifier));
}
void NSTabView::selectFirstTabViewItem() { selectTabViewItemAtIndex(0); }
void NSTabView::selectLastTabViewItem() { selectTabViewItemAtIndex(numberOfTabViewItems() - 1); }
void NSTabView::selectNextTabViewItem() {
  long i = indexOfTabViewItem(t_->selected);
  // Does not wrap: past the last tab the lookup yields null and the selection stays. With nothing
  // selected there is no starting point, so nothing happens.
  if (i >= 0) selectTabViewItemAtIndex(i + 1);
}
void NSTabView::selectPreviousTabViewItem() {
  long i = indexOfTabViewItem(t_->selected);
  if (i > 0) selectTabViewItemAtIndex(i - 1);
}
std::shared_ptr<NSTabViewItem> NSTabView::selectedTabViewItem() const { return t_->selected; }
NSTabViewDelegate* NSTabView::delegate() const { return t_->delegate; }
void NSTabView::setDelegate(NSTabViewDelegate* delegate) { t_->delegate = delegate; }
