/*
 * Lays out toolbar items in wrapping rows under an optional information line and scrolls them
 * vertically. Changes of margins, information text, scroll offset or frame all end in layoutItems,
 * which places the views, measures the content and brings the offset back into range. Adding or
 * removing an item changes the list but does not lay it out, so callers finish a batch of changes
 * with setupItems. Right clicks are matched to an item and passed to the delegate.
 */
#include "KTRMorvaneUIKit/KTRCabinetToolbar.h"

#include <algorithm>
#include <cmath>

#include "KTRDraw.h"

namespace {
constexpr double kTopMargin = 16;     // above the first row (or the information line)
constexpr double kBottomMargin = 16;  // below the last row, once scrolled to the end
constexpr double kInfoSpacing = 8;    // below the information line
constexpr double kRowSpacing = 20;
constexpr double kWheelStep = 40;     // points scrolled by one notch of the wheel
}  // namespace

struct KTRCabinetToolbar::Data {
  std::optional<NSColor> background;
  std::shared_ptr<KTRLabel> infoLabel;
  // Not owned: whoever sets it must clear it before the delegate goes away.
  KTRCabinetDelegate* delegate = nullptr;
  std::vector<std::string> roots;
  long rootIndex = 0;
  std::vector<std::shared_ptr<KTRToolbarItem>> items;
  double xMargin = 0, horizontalSpace = 0;
  // offset is how many points the rows are pushed up, and contentHeight is the full height found
  // by the last layout, margins included.
  double offset = 0, contentHeight = 0;
};

std::shared_ptr<KTRCabinetToolbar> KTRCabinetToolbar::initWithFrame(NSRect frame) {
  return std::make_shared<KTRCabinetToolbar>(frame);
}

KTRCabinetToolbar::KTRCabinetToolbar(NSRect frame) : NSView(frame), d_(std::make_unique<Data>()) {
  d_->infoLabel = KTRLabel::initWithFrame(NSZeroRect);
  d_->infoLabel->setTextColor(NSColor::whiteColor());
  d_->infoLabel->setFont(NSFont::systemFontOfSize(13));
  addSubview(d_->infoLabel);
}

KTRCabinetToolbar::~KTRCabinetToolbar() = default;

std::optional<NSColor> KTRCabinetToolbar::backgroundColor() const { return d_->background; }

void KTRCabinetToolbar::setBackgroundColor(const NSColor& color) {
  d_->background = color;
  setNeedsDisplay();
}

std::string KTRCabinetToolbar::info() const { return d_->infoLabel->stringValue(); }

void KTRCabinetToolbar::setInfo(const std::string& text) {
  // The label's height moves the rows below it, so a changed text needs a new layout and an
  // unchanged one can skip it.
  if (text == info()) return;
  d_->infoLabel->setStringValue(text);
  layoutItems();
}

std::shared_ptr<KTRLabel> KTRCabinetToolbar::infoLabel() const { return d_->infoLabel; }

KTRCabinetDelegate* KTRCabinetToolbar::delegate() const { return d_->delegate; }
void KTRCabinetToolbar::setDelegate(KTRCabinetDelegate* delegate) { d_->delegate = delegate; }

const std::vector<std::string>& KTRCabinetToolbar::rootEntries() const { return d_->roots; }
void KTRCabinetToolbar::addRootEntry(const std::string& path) { d_->roots.push_back(path); }
long KTRCabinetToolbar::rootIndex() const { return d_->rootIndex; }
// The index is stored unchecked; currentRootEntry answers with an empty string while it is out of
// range.
void KTRCabinetToolbar::setRootIndex(long index) { d_->rootIndex = index; }

std::string KTRCabinetToolbar::currentRootEntry() const {
  if (d_->rootIndex < 0 || static_cast<size_t>(d_->rootIndex) >= d_->roots.size()) return {};
  return d_->roots[static_cast<size_t>(d_->rootIndex)];
}

void KTRCabinetToolbar::addItem(std::shared_ptr<KTRToolbarItem> item) {
  if (!item) return;
  auto& items = d_->items;
  // An item added again moves to the end of the list; its view is already a subview and is not
  // added twice.
  if (auto it = std::find(items.begin(), items.end(), item); it != items.end()) items.erase(it);
  else addSubview(item->view());
  items.push_back(std::move(item));
}

void KTRCabinetToolbar::removeItem(const std::shared_ptr<KTRToolbarItem>& item) {
  auto& items = d_->items;
  auto it = std::find(items.begin(), items.end(), item);
  if (it == items.end()) return;
  // The view may have been moved into another parent meanwhile, and then it stays there.
  if (item->view()->superview().get() == this) item->view()->removeFromSuperview();
  items.erase(it);
}

const std::vector<std::shared_ptr<KTRToolbarItem>>& KTRCabinetToolbar::items() const { return d_->items; }

long KTRCabinetToolbar::getCabinetCount() const {
  return static_cast<long>(std::count_if(d_->items.begin(), d_->items.end(), [](const auto& item) {
    // Matches the text anywhere in the identifier, whereas
    // KTRCabinetItemView::positionOfIdentifier wants it at the start and a number after it.
    return item->identifier().find(KTRToolbarItemCabinetItem) != std::string::npos;
  }));
}

std::shared_ptr<KTRToolbarItem> KTRCabinetToolbar::itemForView(const NSView* view) const {
  for (const auto& item : d_->items)
    if (item->view().get() == view) return item;
  return nullptr;
}

void KTRCabinetToolbar::setupItems(double xMargin, double horizontalSpace) {
  d_->xMargin = xMargin;
  d_->horizontalSpace = horizontalSpace;
  layoutItems();
}

double KTRCabinetToolbar::verticalScrollOffset() const { return d_->offset; }

// Zero when the content fits. Content of 252 points in a view 200 high can scroll by 52.
double KTRCabinetToolbar::maxVerticalScrollOffset() const {
  return std::max(0.0, d_->contentHeight - bounds().size.height);
}

// Any value may be passed, since layoutItems clamps it against the content height it has just
// measured.
void KTRCabinetToolbar::setVerticalScrollOffset(double offset) {
  d_->offset = offset;
  layoutItems();
}

// Works in two passes because the offset can be clamped only once the content height is known: the
// first collects unscrolled origins, the second applies them with the offset added. y grows
// upwards, so a larger offset lifts the rows and brings lower ones into view.
void KTRCabinetToolbar::layoutItems() {
  const NSRect b = bounds();
  const double width = b.size.width, height = b.size.height;

  // The rows from the top, before any scrolling: where each view goes, and how tall they are.
  double top = height - kTopMargin;
  KTRLabel& label = *d_->infoLabel;
  if (label.stringValue().empty()) {
    label.setFrame(NSMakeRect(d_->xMargin, top, 0, 0));
  } else {
    label.sizeToFit();
    const NSSize size = label.frame().size;
    label.setFrame(NSMakeRect(12, top - size.height, std::min(size.width, std::max(0.0, width - 24)), size.height));
    top -= size.height + kInfoSpacing;
  }
  std::vector<std::pair<std::shared_ptr<NSView>, NSPoint>> places;
  double x = d_->xMargin, rowTop = top, rowHeight = 0;
  bool rowEmpty = true;
  for (const auto& item : d_->items) {
    const auto view = item->view();
    const NSSize size = view->frame().size;
    // Hidden or zero-width views take no room and keep their old origin.
    if (view->isHidden() || size.width <= 0) continue;
    // With a width of 400, margins of 20, gaps of 10 and items 120 wide, items start at 20, 150
    // and 280; the third would end at 400, past 380, so it wraps. rowEmpty keeps a first item that
    // is too wide from leaving an empty row above it.
    if (!rowEmpty && x + size.width > width - d_->xMargin) {
      rowTop -= rowHeight + kRowSpacing;
      x = d_->xMargin;
      rowHeight = 0;
    }
    places.push_back({view, NSMakePoint(x, rowTop - size.height)});
    x += size.width + d_->horizontalSpace;
    rowHeight = std::max(rowHeight, size.height);
    rowEmpty = false;
  }
  const double bottom = rowTop - rowHeight;
  // Two rows of 100 without an information line give 16 + 100 + 20 + 100 + 16 = 252, whatever the
  // view's height. Without placed items it is 0, which also resets the offset.
  d_->contentHeight = places.empty() ? 0 : height - bottom + kBottomMargin;
  d_->offset = std::clamp(d_->offset, 0.0, maxVerticalScrollOffset());

  for (const auto& [view, origin] : places) view->setFrameOrigin(NSMakePoint(origin.x, origin.y + d_->offset));
  if (!label.stringValue().empty()) label.setFrameOrigin(NSMakePoint(label.frame().origin.x, label.frame().origin.y + d_->offset));
  setNeedsDisplay();
}

void KTRCabinetToolbar::setFrame(NSRect frame) {
  NSView::setFrame(frame);
  layoutItems();
}

void KTRCabinetToolbar::drawRect(NSRect) {
  const NSRect b = bounds();
  if (d_->background) ktrdraw::fillRoundedRect(b, 0, ktrdraw::colour(*d_->background));
  const double most = maxVerticalScrollOffset();
  if (most <= 0 || d_->contentHeight <= 0) return;
  // A thin scroller at the right edge: the part of the rows shown, measured from the top.
  const double track = b.size.height - 8;
  // The knob takes the same share of the track as the view does of the content, but at least 24
  // points. A view 208 high with content of 416 has a track of 200 and a knob of 100; at offset
  // 104 of 208 the knob starts 54 points from the top, in the middle.
  const double knob = std::max(24.0, track * b.size.height / d_->contentHeight);
  const double knobTop = 4 + (track - knob) * (d_->offset / most);
  ktrdraw::fillRoundedRect(NSMakeRect(b.size.width - 7, b.size.height - knobTop - knob, 4, knob), 2,
                           QColor(255, 255, 255, 150));
}

void KTRCabinetToolbar::rightMouseDown(const NSEvent& event) {
  const NSPoint point = convertPointFromView(event.locationInWindow, nullptr);
  // Loops over a copy, so the delegate may add or remove items during the call and the clicked
  // item stays alive. The first visible item under the point ends the search, with or without a
  // delegate.
  for (const auto& item : std::vector(d_->items)) {
    if (item->view()->isHidden() || !NSPointInRect(point, item->view()->frame())) continue;
    if (d_->delegate) d_->delegate->DidRightMouseDown(*item);
    return;
  }
}

void KTRCabinetToolbar::scrollWheel(const NSEvent& event) {
  if (maxVerticalScrollOffset() <= 0) return;
  // A turn away from the user shows the rows above.
  setVerticalScrollOffset(d_->offset - event.deltaY * kWheelStep);
}
