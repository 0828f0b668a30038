/*
 * Implements a strip of tabs along the top edge and, below it, the view of the selected item.
 * Items are shared with callers, and their owner_ pointer names the tab view that holds them;
 * adding, removing and destruction keep it current, and selection checks it. Clicks, accessibility
 * presses and the next, previous and first calls end in selectTabViewItem, which asks the
 * delegate, swaps the views and then reports. tabButtonRect is the one source of tab geometry for
 * drawing, hit testing and accessibility, so what is drawn and what can be clicked agree.
 */
#include "KTRMorvaneUIKit/KTRTabView.h"

#include <algorithm>
#include <optional>

#include "KTRDraw.h"
#include "../AppKit/QtBridge.h"

struct KTRTabView::Data {
  KTRTabViewDelegate* delegate = nullptr;
  double tabViewHeight = 30;
  long type = 0;
  double itemWidth = 80;
  double itemHeight = 30;
  double horizontalSpace = 0;
  double verticalSpace = 0;
  // A colour that was never set leaves its part undrawn.
  std::optional<NSColor> tabBorder, contentBackground, contentBorder;
  std::vector<std::shared_ptr<KTRTabViewItem>> items;
  std::shared_ptr<KTRTabViewItem> selected;
  // hover and pressed are bare pointers to entries of items. removeTabViewItem clears them, so
  // they don't outlive the item.
  const KTRTabViewItem* hover = nullptr;
  const KTRTabViewItem* pressed = nullptr;
};

std::shared_ptr<KTRTabView> KTRTabView::initWithFrame(NSRect frame) { return std::make_shared<KTRTabView>(frame); }

KTRTabView::KTRTabView(NSRect frame) : NSView(frame), d_(std::make_unique<Data>()) {
  // Qt reports mouse moves without a held button only when tracking is on, and the hover state
  // depends on those.
  if (QWidget* w = qtbridge::qtWidget(*this)) w->setMouseTracking(true);
}

KTRTabView::~KTRTabView() {
  // Callers may still hold the items. A stale owner_ would make a later addTabViewItem call
  // removeTabViewItem on a destroyed view.
  for (auto& item : d_->items) item->owner_ = nullptr;
}

KTRTabViewDelegate* KTRTabView::delegate() const { return d_->delegate; }
void KTRTabView::setDelegate(KTRTabViewDelegate* delegate) { d_->delegate = delegate; }

double KTRTabView::tabViewHeight() const { return d_->tabViewHeight; }
void KTRTabView::setTabViewHeight(double height) {
  // Zero is allowed and hides the strip: tabButtonRect then returns empty rectangles and drawRect
  // stops after the content area.
  d_->tabViewHeight = std::max(0.0, height);
  setNeedsDisplay();
}
long KTRTabView::type() const { return d_->type; }
void KTRTabView::setType(long type) {
  d_->type = type;
  setNeedsDisplay();
}
double KTRTabView::itemWidth() const { return d_->itemWidth; }
void KTRTabView::setItemWidth(double width) {
  d_->itemWidth = std::max(0.0, width);
  setNeedsDisplay();
}
double KTRTabView::itemHeight() const { return d_->itemHeight; }
void KTRTabView::setItemHeight(double height) {
  d_->itemHeight = std::max(0.0, height);
  setNeedsDisplay();
}
double KTRTabView::horizontalSpace() const { return d_->horizontalSpace; }
void KTRTabView::setHorizontalSpace(double space) {
  // Not clamped, so a negative space makes neighbouring tabs overlap.
  d_->horizontalSpace = space;
  setNeedsDisplay();
}
double KTRTabView::verticalSpace() const { return d_->verticalSpace; }
void KTRTabView::setVerticalSpace(double space) {
  d_->verticalSpace = space;
  setNeedsDisplay();
}
void KTRTabView::setTabBorderColor(const NSColor& color) {
  d_->tabBorder = color;
  setNeedsDisplay();
}
void KTRTabView::setContentBackgroundColor(const NSColor& color) {
  d_->contentBackground = color;
  setNeedsDisplay();
}
void KTRTabView::setContentBorderColor(const NSColor& color) {
  d_->contentBorder = color;
  setNeedsDisplay();
}

NSRect KTRTabView::contentRect() const {
  NSRect b = bounds();
  // The selected item sets its own distance to the strip, so the area can change with the
  // selection. With a height of 300, a strip of 30 and a space of 5, the content is 265 high,
  // measured up from the bottom.
  double space = d_->selected ? d_->selected->viewToTabSpace() : 0;
  double h = std::max(0.0, b.size.height - d_->tabViewHeight - space);
  return NSMakeRect(0, 0, b.size.width, h);
}

void KTRTabView::addTabViewItem(std::shared_ptr<KTRTabViewItem> item) {
  // Adding an item that is already here changes nothing, so it keeps its place and isn't listed
  // twice.
  if (!item || item->owner_ == this) return;
  // Must come before the new owner is set, because removal resets owner_ to null. Adding doesn't
  // select the item, even when it is the first.
  if (KTRTabView* other = item->owner_) other->removeTabViewItem(item);
  item->owner_ = this;
  d_->items.push_back(std::move(item));
  setNeedsDisplay();
}

void KTRTabView::removeTabViewItem(const std::shared_ptr<KTRTabViewItem>& item) {
  auto it = std::find(d_->items.begin(), d_->items.end(), item);
  if (it == d_->items.end()) return;
  // The argument may refer to the very list entry erased next, so this copy keeps the item valid
  // for the rest of the method.
  auto keep = *it;
  d_->items.erase(it);
  keep->owner_ = nullptr;
  // Removing the selected item leaves nothing selected: no neighbour takes over and the delegate
  // isn't called. Its view is detached only if it still sits in this tab view.
  if (d_->selected == keep) {
    if (auto view = keep->view(); view && view->superview().get() == this) view->removeFromSuperview();
    d_->selected.reset();
  }
  if (d_->hover == keep.get()) d_->hover = nullptr;
  if (d_->pressed == keep.get()) d_->pressed = nullptr;
  setNeedsDisplay();
}

// Returns a copy, so a caller can loop over it while items are added or removed.
std::vector<std::shared_ptr<KTRTabViewItem>> KTRTabView::tabViewItems() const { return d_->items; }
long KTRTabView::numberOfTabViewItems() const { return static_cast<long>(d_->items.size()); }

std::shared_ptr<KTRTabViewItem> KTRTabView::tabViewItemAtIndex(long index) const {
  // The null result is what makes selecting by a bad index fail quietly.
  if (index < 0 || index >= numberOfTabViewItems()) return nullptr;
  return d_->items[static_cast<size_t>(index)];
}

long KTRTabView::indexOfTabViewItem(const KTRTabViewItem* item) const {
  for (size_t i = 0; i < d_->items.size(); ++i)
    if (d_->items[i].get() == item) return static_cast<long>(i);
  return -1;
}

std::shared_ptr<KTRTabViewItem> KTRTabView::selectedTabViewItem() const { return d_->selected; }
long KTRTabView::indexOfSelectedTabViewItem() const {
  return d_->selected ? indexOfTabViewItem(d_->selected.get()) : -1;
}

// Returns false for a null item, one that belongs elsewhere, or one the delegate refuses.
// Selecting the current item again runs through all the delegate calls and returns true.
bool KTRTabView::selectTabViewItem(const std::shared_ptr<KTRTabViewItem>& item) {
  if (!item || item->owner_ != this) return false;
  // Keep the view and the item alive through the delegate's calls.
  auto self = weak_from_this().lock();
  auto keep = item;
  // The delegate is read afresh before each call, since a callback may replace or clear it.
  if (KTRTabViewDelegate* delegate = d_->delegate)
    if (!delegate->KTRTabViewShouldSelectTabViewItem(*this, *keep)) return false;
  if (KTRTabViewDelegate* delegate = d_->delegate) delegate->KTRTabViewWillSelectTabViewItem(*this, *keep);

  // Read after the delegate calls, so a selection they made themselves is the one that gets
  // replaced. The old view stays in place when both items share it.
  auto previous = d_->selected;
  if (previous && previous != keep)
    if (auto oldView = previous->view(); oldView && oldView->superview().get() == this && oldView != keep->view())
      oldView->removeFromSuperview();
  // Set before the view is placed, because contentRect uses the selected item's spacing.
  d_->selected = keep;
  if (auto view = keep->view()) {
    // A view that already has a size keeps its own frame; an empty one gets the content area.
    if (NSIsEmptyRect(view->frame())) view->setFrame(contentRect());
    if (view->superview().get() != this) addSubview(view);
  }
  setNeedsDisplay();

  // Comes last, so the delegate sees the new selection and its view in place.
  if (KTRTabViewDelegate* delegate = d_->delegate) delegate->KTRTabViewDidSelectTabViewItem(*this, *keep);
  return true;
}

bool KTRTabView::selectTabViewItemAtIndex(long index) { return selectTabViewItem(tabViewItemAtIndex(index)); }

bool KTRTabView::selectFirstTabViewItem(void*) { return selectTabViewItemAtIndex(0); }

bool KTRTabView::selectNextTabViewItem(void*) {
  long index = indexOfSelectedTabViewItem();
  // Starts at the first item when nothing is selected and doesn't wrap: with three items and index
  // 2 selected, index 3 finds no item and the call returns false. Hidden and disabled items aren't
  // skipped.
  return selectTabViewItemAtIndex(index < 0 ? 0 : index + 1);
}

bool KTRTabView::selectPreviousTabViewItem(void*) {
  long index = indexOfSelectedTabViewItem();
  if (index == 0) return false;
  // With no selection this also starts at the first item, not the last.
  return selectTabViewItemAtIndex(index < 0 ? 0 : index - 1);
}

NSRect KTRTabView::tabButtonRect(const KTRTabViewItem* item) const {
  // An empty rectangle stands for no tab, whether the item is null, hidden, not in the list or the
  // strip is off. Callers test for that instead of checking each case.
  if (!item || item->isHidden() || d_->tabViewHeight <= 0) return NSZeroRect;
  NSRect b = bounds();
  double x = 0;
  for (const auto& it : d_->items) {
    // Hidden items take no room, so the tabs after them close up.
    if (it->isHidden()) continue;
    if (it.get() == item) {
      // Centres the tab in the strip: with a height of 300, a strip of 40 and tabs 30 high, y is
      // 260 + 5 = 265. Tabs taller than the strip start at its lower edge and are cut to its
      // height.
      double y = b.size.height - d_->tabViewHeight + std::max(0.0, (d_->tabViewHeight - d_->itemHeight) / 2);
      return NSMakeRect(x, y, d_->itemWidth, std::min(d_->itemHeight, d_->tabViewHeight));
    }
    // With tabs 80 wide and a space of 4, the third visible one starts at 168.
    x += d_->itemWidth + d_->horizontalSpace;
  }
  return NSZeroRect;
}

void KTRTabView::setFrame(NSRect frame) {
  NSView::setFrame(frame);
  setNeedsDisplay();
}

void KTRTabView::drawRect(NSRect) {
  NSRect b = bounds();
  NSRect content = contentRect();
  if (d_->contentBackground) ktrdraw::fillRoundedRect(content, 0, ktrdraw::colour(*d_->contentBackground));
  if (d_->contentBorder) ktrdraw::fillRoundedRect(content, 0, QColor(), ktrdraw::colour(*d_->contentBorder));
  if (d_->tabViewHeight <= 0) return;
  if (d_->tabBorder) {
    double y = b.size.height - d_->tabViewHeight;
    // The half point puts the line's centre in the middle of a pixel row, so it fills one row
    // instead of blurring over two.
    ktrdraw::strokeLine(NSMakePoint(0, y + 0.5), NSMakePoint(b.size.width, y + 0.5), ktrdraw::colour(*d_->tabBorder), 1);
  }
  for (const auto& item : d_->items) {
    NSRect cell = tabButtonRect(item.get());
    if (NSIsEmptyRect(cell)) continue;
    const bool enabled = item->isEnabled();
    const bool selected = item == d_->selected;
    NSRect source = item->enableImageRect();
    auto orEnable = [&](NSRect r) { return NSIsEmptyRect(r) ? item->enableImageRect() : r; };
    // Disabled wins over selected or pressed, and those over hover. A state without a rectangle of
    // its own falls back to the enabled sprite.
    if (!enabled) source = orEnable(item->disableImageRect());
    else if (selected || d_->pressed == item.get()) source = orEnable(item->alternateImageRect());
    else if (d_->hover == item.get()) source = orEnable(item->hoverImageRect());

    QColor text = selected ? QColor(255, 255, 255) : QColor(214, 220, 227);
    if (!enabled) text.setAlpha(110);
    NSFont font = NSFont::systemFontOfSize(10);
    auto image = item->image();
    // Icon tabs show the sprite alone, image tabs centre the title over it, and the remaining type
    // puts the title below.
    if (item->itemType() == KTRTabViewItemTypeIcon) {
      if (image) ktrdraw::drawSprite(*image, source, cell, 1);
    } else if (item->itemType() == KTRTabViewItemTypeImage) {
      if (image) ktrdraw::drawSprite(*image, source, cell, 1);
      ktrdraw::drawText(cell, item->title(), font, text, Qt::AlignCenter);
    } else {
      // The sprite in the upper part, the title on a line of its own under it.
      double titleHeight = item->title().empty() ? 0 : 18;
      double bottomMargin = titleHeight > 0 ? 4 : 0;
      // In a cell 54 high, the title takes 18 and the margin under it 4, leaving 32 for the
      // sprite. Without a title the sprite gets the whole cell.
      NSRect iconArea = NSMakeRect(cell.origin.x, cell.origin.y + titleHeight + bottomMargin, cell.size.width,
                                   cell.size.height - titleHeight - bottomMargin);
      if (image) ktrdraw::drawSprite(*image, source, iconArea, 1);
      // The title may reach half the gap on either side, so with a space of 10 an 80 point tab has
      // 90 points for its text.
      if (titleHeight > 0)
        ktrdraw::drawText(NSMakeRect(cell.origin.x - d_->horizontalSpace / 2, cell.origin.y + bottomMargin,
                                     cell.size.width + d_->horizontalSpace, titleHeight),
                          item->title(), font, text, Qt::AlignCenter);
    }
  }
}

namespace {
// The items whose tab buttons are drawn, in order.
std::vector<std::shared_ptr<KTRTabViewItem>> visibleItems(const KTRTabView& view) {
  std::vector<std::shared_ptr<KTRTabViewItem>> items;
  for (const auto& item : view.tabViewItems())
    if (!NSIsEmptyRect(view.tabButtonRect(item.get()))) items.push_back(item);
  return items;
}
}  // namespace

// Parts count visible tabs only, so their indexes differ from item indexes. With the second of
// three items hidden, part 1 is the item at index 2.
long KTRTabView::accessibilityPartCount() const { return static_cast<long>(visibleItems(*this).size()); }

NSAccessibilityPart KTRTabView::accessibilityPart(long index) const {
  const auto items = visibleItems(*this);
  // An index past the end, perhaps kept from before a tab was hidden, gets a default part.
  if (index < 0 || index >= static_cast<long>(items.size())) return {};
  const auto& item = items[static_cast<size_t>(index)];
  NSAccessibilityPart part;
  part.role = NSAccessibilityTabRole;
  part.label = item->title();
  part.frame = tabButtonRect(item.get());
  part.enabled = item->isEnabled();
  part.selected = item == d_->selected;
  return part;
}

bool KTRTabView::accessibilityPerformPartPress(long index) {
  const auto items = visibleItems(*this);
  if (index < 0 || index >= static_cast<long>(items.size())) return false;
  const auto item = items[static_cast<size_t>(index)];
  if (!item->isEnabled()) return false;
  selectTabViewItem(item);
  // Reports that the press was carried out, even when the delegate refused the selection.
  return true;
}

namespace {
// Returns the first match in list order, and null for the gaps between tabs and the rest of the
// view.
std::shared_ptr<KTRTabViewItem> itemAt(const KTRTabView& view, NSPoint p) {
  for (const auto& item : view.tabViewItems())
    if (NSPointInRect(p, view.tabButtonRect(item.get()))) return item;
  return nullptr;
}
}  // namespace

void KTRTabView::mouseDown(const NSEvent& event) {
  auto item = itemAt(*this, convertPointFromView(event.locationInWindow, nullptr));
  // A press only arms the tab. Selection waits for the release, so moving off the tab before
  // letting go cancels it.
  d_->pressed = item && item->isEnabled() ? item.get() : nullptr;
  setNeedsDisplay();
}

void KTRTabView::mouseUp(const NSEvent& event) {
  const KTRTabViewItem* pressed = d_->pressed;
  // Cleared before the selection, so the redraw and any delegate code see no tab held down.
  d_->pressed = nullptr;
  setNeedsDisplay();
  auto item = itemAt(*this, convertPointFromView(event.locationInWindow, nullptr));
  // The armed pointer is compared but not dereferenced. Selecting is the last step because the
  // delegate may release this view, after which d_ is gone.
  if (item && item.get() == pressed && item->isEnabled()) selectTabViewItem(item);
}

void KTRTabView::mouseMoved(const NSEvent& event) {
  auto item = itemAt(*this, convertPointFromView(event.locationInWindow, nullptr));
  // A disabled tab counts as no hover, and a redraw is asked for only when the hovered tab
  // changes.
  const KTRTabViewItem* hover = item && item->isEnabled() ? item.get() : nullptr;
  if (hover != d_->hover) {
    d_->hover = hover;
    setNeedsDisplay();
  }
}

void KTRTabView::mouseExited(const NSEvent&) {
  if (d_->hover) {
    d_->hover = nullptr;
    setNeedsDisplay();
  }
}
