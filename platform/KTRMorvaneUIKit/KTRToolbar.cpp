/*
 * A horizontal bar that draws an optional background and border lines and places an information
 * text, then its item views, from left to right. Changes to the items, the text or the bar's frame
 * lead to layoutItems, which works out the frames anew. An event filter on the items' Qt widgets
 * does the same when a view is hidden or shown; it is installed when an item enters the bar and
 * removed when the item leaves or the bar is destroyed. Flexible items share the width that the
 * text and the fixed items leave.
 */
#include "KTRMorvaneUIKit/KTRToolbar.h"

#include <algorithm>
#include <cmath>

#include <QEvent>
#include <QObject>

#include "KTRDraw.h"
#include "../AppKit/QtBridge.h"

namespace {
constexpr double kMargin = 8;        // left and right of the bar's contents
constexpr double kSpacing = 4;       // between two views
constexpr double kInfoSpacing = 12;  // after the information text
}  // namespace

// Lays the bar out again whenever one of its item views is hidden or shown.
class ToolbarVisibilityWatcher : public QObject {
 public:
  explicit ToolbarVisibilityWatcher(KTRToolbar& bar) : bar_(bar) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Qt sends these two events when the widget itself is shown or hidden, not when only its
    // window is, so hiding the window causes no new layout.
    if (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent) bar_.layoutItems();
    return QObject::eventFilter(watched, event);
  }

 private:
  KTRToolbar& bar_;
};

struct KTRToolbar::Data {
  std::optional<NSColor> background, border;
  std::vector<std::shared_ptr<KTRToolbarItem>> items;
  std::shared_ptr<KTRLabel> infoLabel;
  std::unique_ptr<ToolbarVisibilityWatcher> watcher;
  // Set during layoutItems, so that events or calls caused by its own frame changes do not start a
  // nested layout.
  bool layingOut = false;

  void watch(const KTRToolbarItem& item, bool on) {
    if (QWidget* w = qtbridge::qtWidget(*item.view())) {
      if (on) w->installEventFilter(watcher.get());
      else w->removeEventFilter(watcher.get());
    }
  }
};

std::shared_ptr<KTRToolbar> KTRToolbar::initWithFrame(NSRect frame) { return std::make_shared<KTRToolbar>(frame); }

KTRToolbar::KTRToolbar(NSRect frame) : NSView(frame), d_(std::make_unique<Data>()) {
  d_->watcher = std::make_unique<ToolbarVisibilityWatcher>(*this);
  d_->infoLabel = KTRLabel::initWithFrame(NSZeroRect);
  d_->infoLabel->setTextColor(NSColor::whiteColor());
  d_->infoLabel->setFont(NSFont::systemFontOfSize(13));
  addSubview(d_->infoLabel);
}

KTRToolbar::~KTRToolbar() {
  // Items are shared and may outlive the bar, while the filter holds a reference to it.
  for (const auto& item : d_->items) d_->watch(*item, false);
}

std::optional<NSColor> KTRToolbar::backgroundColor() const { return d_->background; }

void KTRToolbar::setBackgroundColor(const NSColor& color) {
  d_->background = color;
  setNeedsDisplay();
}

std::optional<NSColor> KTRToolbar::borderColor() const { return d_->border; }

void KTRToolbar::setBorderColor(const NSColor& color) {
  d_->border = color;
  setNeedsDisplay();
}

void KTRToolbar::addToolbarItem(std::shared_ptr<KTRToolbarItem> item) {
  insertToolbarItemAtIndex(std::move(item), d_->items.size());
}

// The index refers to the list as it stands before the call, and one past the end appends. An item
// already in the bar is moved: in A, B, C, moving A to 2 lowers the index to 1 once A is taken out
// and gives B, A, C. Its view is then neither added nor watched a second time.
void KTRToolbar::insertToolbarItemAtIndex(std::shared_ptr<KTRToolbarItem> item, size_t index) {
  if (!item) return;
  auto& items = d_->items;
  if (auto it = std::find(items.begin(), items.end(), item); it != items.end()) {
    if (size_t(it - items.begin()) < index) --index;
    items.erase(it);
  } else {
    addSubview(item->view());
    d_->watch(*item, true);
  }
  items.insert(items.begin() + std::ptrdiff_t(std::min(index, items.size())), item);
  layoutItems();
}

void KTRToolbar::removeToolbarItem(const std::shared_ptr<KTRToolbarItem>& item) {
  auto& items = d_->items;
  auto it = std::find(items.begin(), items.end(), item);
  if (it == items.end()) return;
  // The filter goes first, so that a hide event from detaching the view does not lay out the bar
  // with the item still listed.
  d_->watch(*item, false);
  // The view may have been moved to another parent meanwhile, and is then left there.
  if (item->view()->superview().get() == this) item->view()->removeFromSuperview();
  items.erase(it);
  layoutItems();
}

std::vector<std::shared_ptr<KTRToolbarItem>> KTRToolbar::toolbarItems() const { return d_->items; }

bool KTRToolbar::containsToolbarItem(const std::shared_ptr<KTRToolbarItem>& item) const {
  return std::find(d_->items.begin(), d_->items.end(), item) != d_->items.end();
}

std::string KTRToolbar::info() const { return d_->infoLabel->stringValue(); }

void KTRToolbar::setInfo(const std::string& text) {
  if (text == d_->infoLabel->stringValue()) return;
  d_->infoLabel->setStringValue(text);
  layoutItems();
}

std::shared_ptr<KTRLabel> KTRToolbar::infoLabel() const { return d_->infoLabel; }

// Hidden views take neither width nor spacing. For example, a bar 400 wide with no text, fixed
// views of 60 and 40 and one flexible view has fixed = 100 + 2 * 4 = 108, and the flexible view
// gets 400 - 8 - 8 - 108 = 276.
void KTRToolbar::layoutItems() {
  if (d_->layingOut) return;
  d_->layingOut = true;
  const NSRect b = bounds();
  const double height = b.size.height;
  // A view taller than the bar gets offset 0; one of 27 in a bar of 40 gets 6.5, rounded to 7.
  auto centred = [height](double h) { return std::round((height - std::min(h, height)) / 2); };

  // What the fixed views take, and how many flexible ones share the rest.
  double fixed = 0;
  int flexibles = 0, shown = 0;
  for (const auto& item : d_->items) {
    const auto view = item->view();
    if (view->isHidden()) continue;
    ++shown;
    if (item->isFlexible()) ++flexibles;
    else fixed += view->frame().size.width;
  }
  fixed += kSpacing * std::max(0, shown - 1);

  double x = kMargin;
  KTRLabel& label = *d_->infoLabel;
  if (label.stringValue().empty()) {
    label.setFrame(NSMakeRect(x, centred(0), 0, 0));
  } else {
    // Measured afresh, because an earlier layout may have cut the label's width.
    label.sizeToFit();
    // When space is short the text gives way, down to no width; fixed views keep theirs and may
    // run past the right edge.
    const double room = std::max(0.0, b.size.width - 2 * kMargin - fixed - (shown ? kInfoSpacing : 0));
    const NSSize size = label.frame().size;
    label.setFrame(NSMakeRect(x, centred(size.height), std::min(size.width, room), size.height));
    x += label.frame().size.width + (shown ? kInfoSpacing : 0);
  }

  const double left = std::max(0.0, b.size.width - kMargin - x - fixed);
  // Rounded down to whole units: two flexible views sharing 165 get 82 each, and 1 stays unused at
  // the right.
  const double flexibleWidth = flexibles ? std::floor(left / flexibles) : 0;
  bool first = true;
  for (const auto& item : d_->items) {
    const auto view = item->view();
    if (view->isHidden()) continue;
    if (!first) x += kSpacing;
    first = false;
    NSSize size = view->frame().size;
    if (item->isFlexible()) size.width = flexibleWidth;
    view->setFrame(NSMakeRect(x, centred(size.height), size.width, std::min(size.height, height)));
    x += size.width;
  }
  d_->layingOut = false;
}

void KTRToolbar::setFrame(NSRect frame) {
  // The base class goes first, since layoutItems reads the new size from bounds.
  NSView::setFrame(frame);
  layoutItems();
}

void KTRToolbar::drawRect(NSRect) {
  const NSRect b = bounds();
  if (d_->background) ktrdraw::fillRoundedRect(b, 0, ktrdraw::colour(*d_->background));
  if (d_->border) {
    const QColor line = ktrdraw::colour(*d_->border);
    // The half-unit offset centres the line of width 1 within the outermost row instead of across
    // its edge.
    ktrdraw::strokeLine(NSMakePoint(0, 0.5), NSMakePoint(b.size.width, 0.5), line, 1);
    ktrdraw::strokeLine(NSMakePoint(0, b.size.height - 0.5), NSMakePoint(b.size.width, b.size.height - 0.5), line, 1);
  }
}
