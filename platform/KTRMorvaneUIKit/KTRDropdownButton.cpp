/*
 * A bar with a title that opens to show a content view below it. The open state changes in
 * setState alone, which lets layoutContent resize the button and attach or detach the content; a
 * click gets there through mouseDown, mouseUp and performClick, which then sends the action. The
 * bar keeps the height it was built with while the frame grows and shrinks, so drawing and hit
 * testing both measure the bar from the top of the bounds.
 */
#include "KTRMorvaneUIKit/KTRDropdownButton.h"

#include <algorithm>

#include "KTRDraw.h"

struct KTRDropdownButton::Data {
  std::string title;
  std::shared_ptr<NSImage> image;
  NSRect enable{}, disable{}, alternate{}, hover{};
  // 0 closed, 1 open; setState turns any other nonzero value into 1.
  int state = 0;
  // Taken from the first frame. Later frame heights may include the content, so the bar's height
  // can't be read back from them.
  double barHeight = 0;
  // Held here as well as by the view tree, because a closed button has the content detached.
  std::shared_ptr<NSView> content;
  // Set by a press on the bar of an enabled button and used up by the next mouseUp.
  bool tracking = false;
};

namespace {
const QColor kBar(74, 76, 80);
const QColor kBarOpen(50, 177, 198);
const QColor kBarLine(40, 41, 44);
const QColor kTitle(236, 236, 236);
const QColor kTitleDisabled(236, 236, 236, 110);
}  // namespace

std::shared_ptr<KTRDropdownButton> KTRDropdownButton::initWithFrame(NSRect frame) {
  return std::make_shared<KTRDropdownButton>(frame);
}

KTRDropdownButton::KTRDropdownButton(NSRect frame) : NSControl(frame), d_(std::make_unique<Data>()) {
  d_->barHeight = frame.size.height;
}

KTRDropdownButton::~KTRDropdownButton() = default;

std::string KTRDropdownButton::title() const { return d_->title; }
void KTRDropdownButton::setTitle(const std::string& title) {
  d_->title = title;
  setNeedsDisplay();
}
void KTRDropdownButton::setImage(std::shared_ptr<NSImage> image) {
  d_->image = std::move(image);
  setNeedsDisplay();
}
// The rectangle setters only store their value. A new part appears at the next redraw, such as one
// requested by setImage, setTitle or setState.
void KTRDropdownButton::setEnableImageRect(NSRect rect) { d_->enable = rect; }
void KTRDropdownButton::setDisableImageRect(NSRect rect) { d_->disable = rect; }
void KTRDropdownButton::setAlternateImageRect(NSRect rect) { d_->alternate = rect; }
void KTRDropdownButton::setHoverImageRect(NSRect rect) { d_->hover = rect; }

int KTRDropdownButton::state() const { return d_->state; }

void KTRDropdownButton::setState(int state) {
  d_->state = state ? 1 : 0;
  layoutContent();
  setNeedsDisplay();
}

double KTRDropdownButton::barHeight() const { return d_->barHeight; }
std::shared_ptr<NSView> KTRDropdownButton::contentView() const { return d_->content; }

void KTRDropdownButton::setContentView(std::shared_ptr<NSView> view) {
  // A view that has since moved to another parent is left there.
  if (d_->content && d_->content->superview().get() == this) d_->content->removeFromSuperview();
  d_->content = std::move(view);
  layoutContent();
}

// Open: the content below the bar, the frame grown by its height (the top edge kept).
void KTRDropdownButton::layoutContent() {
  const NSRect f = frame();
  const double contentHeight = d_->content && d_->state ? d_->content->frame().size.height : 0;
  const double height = d_->barHeight + contentHeight;
  // The top edge stays put and the origin moves. With a bar of 30 at y 100 and content 80 high,
  // opening gives height 110 and y 130 - 110 = 20; closing gives y 130 - 30 = 100 again.
  if (f.size.height != height) setFrame(NSMakeRect(f.origin.x, NSMaxY(f) - height, f.size.width, height));
  if (!d_->content) return;
  if (d_->state) {
    // y counts from the bottom, so the origin puts the content directly under the bar. It takes
    // the button's width and keeps its own height.
    d_->content->setFrame(NSMakeRect(0, 0, f.size.width, contentHeight));
    if (d_->content->superview().get() != this) addSubview(d_->content);
  } else if (d_->content->superview().get() == this) {
    d_->content->removeFromSuperview();
  }
}

void KTRDropdownButton::setEnabled(bool enabled) {
  NSControl::setEnabled(enabled);
  setNeedsDisplay();
}

void KTRDropdownButton::performClick() {
  if (!isEnabled()) return;
  // Keeps the button alive if the action's receiver drops the last other reference to it. The
  // state changes before the action is sent, so the receiver reads the new one.
  auto self = weak_from_this().lock();
  setState(d_->state ? 0 : 1);
  sendAction();
}

void KTRDropdownButton::mouseDown(const NSEvent& event) {
  const NSPoint p = convertPointFromView(event.locationInWindow, nullptr);
  // The open content shares these bounds, so the height has to be checked: with a bar of 30 and a
  // total of 110, only y from 80 up counts as the bar.
  d_->tracking = isEnabled() && p.y >= bounds().size.height - d_->barHeight;
}

void KTRDropdownButton::mouseUp(const NSEvent& event) {
  if (!d_->tracking) return;
  d_->tracking = false;
  const NSPoint p = convertPointFromView(event.locationInWindow, nullptr);
  // The release must also land on the bar; dragging off it before letting go abandons the click.
  if (NSPointInRect(p, bounds()) && p.y >= bounds().size.height - d_->barHeight) performClick();
}

void KTRDropdownButton::drawRect(NSRect) {
  const NSRect b = bounds();
  const NSRect bar = NSMakeRect(0, b.size.height - d_->barHeight, b.size.width, d_->barHeight);
  ktrdraw::fillRoundedRect(bar, 0, d_->state ? kBarOpen : kBar);
  ktrdraw::strokeLine(NSMakePoint(0, bar.origin.y + 0.5), NSMakePoint(b.size.width, bar.origin.y + 0.5), kBarLine, 1);
  double textX = 16;
  if (d_->image) {
    NSRect from = isEnabled() ? d_->enable : (NSIsEmptyRect(d_->disable) ? d_->enable : d_->disable);
    // The open part takes precedence, even on a disabled button. If the part chosen is empty,
    // drawSprite uses the whole image.
    if (d_->state && !NSIsEmptyRect(d_->alternate)) from = d_->alternate;
    const NSRect icon = NSMakeRect(12, bar.origin.y + (bar.size.height - 30) / 2, 30, 30);
    ktrdraw::drawSprite(*d_->image, from, icon, isEnabled() ? 1 : 0.4);
    textX = 52;
  }
  NSFont font = NSFont::systemFontOfSize(14);
  // The 34 points kept free at the right hold the disclosure mark, which reaches 25 in from the
  // edge.
  ktrdraw::drawText(NSMakeRect(textX, bar.origin.y, b.size.width - textX - 34, bar.size.height), d_->title, font,
                    isEnabled() ? kTitle : kTitleDisabled, Qt::AlignLeft | Qt::AlignVCenter);
  // The disclosure mark: pointing right while closed, down while open.
  const double cx = b.size.width - 20, cy = bar.origin.y + bar.size.height / 2;
  const QColor mark = isEnabled() ? kTitle : kTitleDisabled;
  if (d_->state) {
    ktrdraw::strokeLine(NSMakePoint(cx - 5, cy + 2.5), NSMakePoint(cx, cy - 2.5), mark, 1.6);
    ktrdraw::strokeLine(NSMakePoint(cx, cy - 2.5), NSMakePoint(cx + 5, cy + 2.5), mark, 1.6);
  } else {
    ktrdraw::strokeLine(NSMakePoint(cx - 2.5, cy + 5), NSMakePoint(cx + 2.5, cy), mark, 1.6);
    ktrdraw::strokeLine(NSMakePoint(cx + 2.5, cy), NSMakePoint(cx - 2.5, cy - 5), mark, 1.6);
  }
}
