/*
 * Implements a horizontal slider that keeps a value between two bounds, draws a bar and a knob
 * from images or plain shapes, and takes mouse and accessibility input. knobRect turns the value
 * into a position and trackTo turns a pointer position back into a value; both use the same knob
 * size, so the knob stays under the pointer. Values pass through setCurrentValue, which clamps and
 * redraws but sends no action. The action is sent by the input paths, and only when the value has
 * changed.
 */
#include "KTRMorvaneUIKit/KTRSlider.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "KTRDraw.h"

namespace {
constexpr double kKnobSize = 16;      // the flat knob's diameter
constexpr double kBarHeight = 4;

// An empty rectangle means that no sprite was given for that state, so the enabled one stands in.
NSRect orEnable(NSRect rect, NSRect enable) { return NSIsEmptyRect(rect) ? enable : rect; }
}  // namespace

struct KTRSlider::Data {
  double min = 0, max = 1, value = 0;
  bool continuous = true;
  int state = 0;
  bool hover = false, pressed = false;
  std::shared_ptr<NSImage> knob;
  NSRect knobEnable{}, knobDisable{}, knobAlternate{}, knobHover{};
  std::shared_ptr<NSImage> leftStart, leftFill, leftEnd, rightStart, rightFill, rightEnd;
  // Taken at mouse down so that mouseUp can tell whether a slider that isn't continuous has
  // changed.
  double valueAtPress = 0;

  // The enabled sprite sets the size for every state, so the knob doesn't jump when it is pressed
  // or hovered. Without that rectangle the whole image counts.
  NSSize knobSize() const {
    if (knob && knob->isValid()) return NSIsEmptyRect(knobEnable) ? knob->size() : knobEnable.size;
    return NSMakeSize(kKnobSize, kKnobSize);
  }
};

std::shared_ptr<KTRSlider> KTRSlider::initWithFrame(NSRect frame) { return std::make_shared<KTRSlider>(frame); }

KTRSlider::KTRSlider(NSRect frame) : NSControl(frame), s_(std::make_unique<Data>()) {}
KTRSlider::~KTRSlider() = default;

double KTRSlider::minValue() const { return s_->min; }
void KTRSlider::setMinValue(double value) {
  s_->min = value;
  // Drags the other bound along, because std::clamp is undefined when the upper bound lies below
  // the lower. From 0..1, a minimum of 5 gives the range 5..5 and the value 5.
  if (s_->max < value) s_->max = value;
  s_->value = std::clamp(s_->value, s_->min, s_->max);
  setNeedsDisplay();
}
double KTRSlider::maxValue() const { return s_->max; }
void KTRSlider::setMaxValue(double value) {
  s_->max = value;
  // Mirrors setMinValue: with 0..10 and value 8, a maximum of 4 lowers the value to 4, and a
  // maximum of -2 moves all three to -2.
  if (s_->min > value) s_->min = value;
  s_->value = std::clamp(s_->value, s_->min, s_->max);
  setNeedsDisplay();
}
double KTRSlider::currentValue() const { return s_->value; }
void KTRSlider::setCurrentValue(double value) {
  // std::clamp would let NaN through, since its comparisons with NaN are false, and knobRect would
  // then have no usable position.
  if (std::isnan(value)) value = s_->min;
  s_->value = std::clamp(value, s_->min, s_->max);
  setNeedsDisplay();
}

std::string KTRSlider::stringValue() const {
  std::ostringstream out;
  // Stream formatting keeps six significant digits by default, so 0.1234567 reads back as
  // 0.123457.
  out << s_->value;
  return out.str();
}
void KTRSlider::setStringValue(const std::string& value) {
  double v = 0;
  try {
    // Reads a leading number and ignores the rest, so "12abc" gives 12. Text without a number, or
    // one out of range, throws and counts as 0, which setCurrentValue then clamps: in a range of
    // 5..10 it becomes 5.
    v = std::stod(value);
  } catch (...) {
    v = 0;
  }
  setCurrentValue(v);
}

bool KTRSlider::isContinuous() const { return s_->continuous; }
// When true, the action is sent at each change during a drag; when false, once on release.
void KTRSlider::setContinuous(bool flag) { s_->continuous = flag; }
int KTRSlider::state() const { return s_->state; }
void KTRSlider::setState(int state) { s_->state = state; }

void KTRSlider::setKnobImage(std::shared_ptr<NSImage> image) {
  s_->knob = std::move(image);
  setNeedsDisplay();
}
void KTRSlider::setKnobEnableImageRect(NSRect rect) {
  s_->knobEnable = rect;
  setNeedsDisplay();
}
void KTRSlider::setKnobDisableImageRect(NSRect rect) {
  s_->knobDisable = rect;
  setNeedsDisplay();
}
void KTRSlider::setKnobAlternateImageRect(NSRect rect) {
  s_->knobAlternate = rect;
  setNeedsDisplay();
}
void KTRSlider::setKnobHoverImageRect(NSRect rect) {
  s_->knobHover = rect;
  setNeedsDisplay();
}
void KTRSlider::setLeftBarImages(std::shared_ptr<NSImage> start, std::shared_ptr<NSImage> fill,
                                 std::shared_ptr<NSImage> end) {
  s_->leftStart = std::move(start);
  s_->leftFill = std::move(fill);
  s_->leftEnd = std::move(end);
  setNeedsDisplay();
}
void KTRSlider::setRightBarImages(std::shared_ptr<NSImage> start, std::shared_ptr<NSImage> fill,
                                  std::shared_ptr<NSImage> end) {
  s_->rightStart = std::move(start);
  s_->rightFill = std::move(fill);
  s_->rightEnd = std::move(end);
  setNeedsDisplay();
}

NSRect KTRSlider::knobRect() const {
  NSRect b = bounds();
  NSSize k = s_->knobSize();
  double span = std::max(0.0, b.size.width - k.width);
  // A range of zero width puts the knob at the left instead of dividing by zero. With 116 points,
  // a 16 point knob and value 2.5 in 0..10, the span is 100 and the knob starts at 25.
  double fraction = s_->max > s_->min ? (s_->value - s_->min) / (s_->max - s_->min) : 0;
  return NSMakeRect(std::round(span * fraction), std::round((b.size.height - k.height) / 2), k.width, k.height);
}

bool KTRSlider::accessibilityNumber(NSAccessibilityNumber& number) const {
  // The last number is the step, a twentieth of the range, the same one that increment and
  // decrement use.
  number = {s_->value, s_->min, s_->max, (s_->max - s_->min) / 20};
  return true;
}

// Returns false for a disabled slider. A value that clamping leaves unchanged still returns true
// but sends no action.
bool KTRSlider::setAccessibilityNumber(double value) {
  if (!isEnabled()) return false;
  const double old = s_->value;
  setCurrentValue(value);
  if (s_->value != old) {
    // Holds the slider through the action, whose handler may release its last owner. lock() gives
    // null for a slider not held by a shared pointer, where shared_from_this() would throw.
    auto keep = weak_from_this().lock();
    sendAction();
  }
  return true;
}

// May step past the end and relies on the clamp: 0.98 in 0..1 asks for 1.03 and ends at 1.
bool KTRSlider::accessibilityPerformIncrement() { return setAccessibilityNumber(s_->value + (s_->max - s_->min) / 20); }
bool KTRSlider::accessibilityPerformDecrement() { return setAccessibilityNumber(s_->value - (s_->max - s_->min) / 20); }

void KTRSlider::setEnabled(bool enabled) {
  NSControl::setEnabled(enabled);
  setNeedsDisplay();
}

namespace {
// A bar of three images: start and end at their own width, the fill stretched between.
void drawBar(NSRect r, const std::shared_ptr<NSImage>& start, const std::shared_ptr<NSImage>& fill,
             const std::shared_ptr<NSImage>& end, double alpha) {
  if (r.size.width <= 0) return;
  // Each cap gets at most half the bar. Two 8 point caps on a 10 point bar are squeezed to 5 each
  // and leave no room for the fill. A missing cap has width 0, which also keeps the null pointer
  // from being used below.
  double sw = start && start->isValid() ? std::min(start->size().width, r.size.width / 2) : 0;
  double ew = end && end->isValid() ? std::min(end->size().width, r.size.width / 2) : 0;
  if (sw > 0) start->drawInRect(NSMakeRect(r.origin.x, r.origin.y, sw, r.size.height), NSZeroRect, NSCompositingOperationSourceOver, alpha);
  if (fill && fill->isValid() && r.size.width - sw - ew > 0)
    fill->drawInRect(NSMakeRect(r.origin.x + sw, r.origin.y, r.size.width - sw - ew, r.size.height), NSZeroRect,
                     NSCompositingOperationSourceOver, alpha);
  if (ew > 0) end->drawInRect(NSMakeRect(NSMaxX(r) - ew, r.origin.y, ew, r.size.height), NSZeroRect, NSCompositingOperationSourceOver, alpha);
}
}  // namespace

void KTRSlider::drawRect(NSRect) {
  NSRect b = bounds();
  NSRect knob = knobRect();
  const bool enabled = isEnabled();
  const double alpha = enabled ? 1.0 : 0.45;
  double knobMid = NSMidX(knob);

  // The fill images decide between images and plain shapes; caps alone don't switch the bar over.
  bool hasBarImages = s_->leftFill || s_->rightFill;
  if (hasBarImages) {
    auto height = [](const std::shared_ptr<NSImage>& img) { return img && img->isValid() ? img->size().height : 0.0; };
    double h = std::max({height(s_->leftFill), height(s_->rightFill), kBarHeight});
    double y = std::round((b.size.height - h) / 2);
    drawBar(NSMakeRect(0, y, knobMid, h), s_->leftStart, s_->leftFill, s_->leftEnd, alpha);
    drawBar(NSMakeRect(knobMid, y, b.size.width - knobMid, h), s_->rightStart, s_->rightFill, s_->rightEnd, alpha);
  } else {
    double y = std::round((b.size.height - kBarHeight) / 2);
    QColor left(47, 127, 216), right(200, 205, 211);
    left.setAlphaF(alpha);
    right.setAlphaF(alpha);
    // The right colour covers the full length first and the left part is painted over it, so the
    // joint lies under the knob, which is drawn last.
    ktrdraw::fillRoundedRect(NSMakeRect(0, y, b.size.width, kBarHeight), kBarHeight / 2, right);
    ktrdraw::fillRoundedRect(NSMakeRect(0, y, knobMid, kBarHeight), kBarHeight / 2, left);
  }

  if (s_->knob && s_->knob->isValid()) {
    NSRect source = s_->knobEnable;
    // Disabled wins over pressed, and pressed over hover.
    if (!enabled) source = orEnable(s_->knobDisable, s_->knobEnable);
    else if (s_->pressed) source = orEnable(s_->knobAlternate, s_->knobEnable);
    else if (s_->hover) source = orEnable(s_->knobHover, s_->knobEnable);
    // Dims a disabled knob only when it has no disabled sprite of its own.
    s_->knob->drawInRect(knob, source, NSCompositingOperationSourceOver,
                         (!enabled && NSIsEmptyRect(s_->knobDisable)) ? 0.45 : 1.0);
  } else {
    QColor fill = s_->pressed ? QColor(230, 234, 238) : QColor(255, 255, 255);
    QColor edge(140, 146, 153);
    fill.setAlphaF(alpha);
    edge.setAlphaF(alpha);
    ktrdraw::fillEllipse(NSInsetRect(knob, 0.5, 0.5), fill, edge);
  }
}

// The inverse of knobRect: it centres the knob on the pointer. With a width of 116 and a 16 point
// knob, x = 58 gives (58 - 8) / 100 = 0.5. Pointers beyond the ends clamp to them, and a slider no
// wider than its knob gives the minimum.
void KTRSlider::trackTo(const NSEvent& event) {
  NSPoint p = convertPointFromView(event.locationInWindow, nullptr);
  NSSize k = s_->knobSize();
  double span = bounds().size.width - k.width;
  double fraction = span > 0 ? std::clamp((p.x - k.width / 2) / span, 0.0, 1.0) : 0;
  double old = s_->value;
  setCurrentValue(s_->min + fraction * (s_->max - s_->min));
  if (s_->continuous && s_->value != old) {
    auto keep = weak_from_this().lock();
    sendAction();
  }
}

void KTRSlider::mouseDown(const NSEvent& event) {
  if (!isEnabled()) return;
  s_->pressed = true;
  // Must be read before trackTo, which already moves the value to the click.
  s_->valueAtPress = s_->value;
  trackTo(event);
}

void KTRSlider::mouseDragged(const NSEvent& event) {
  // Ignores drags whose press was refused because the slider was disabled.
  if (s_->pressed) trackTo(event);
}

void KTRSlider::mouseUp(const NSEvent& event) {
  if (!s_->pressed) return;
  trackTo(event);
  s_->pressed = false;
  setNeedsDisplay();
  // A continuous slider has sent its last change from trackTo. The other kind compares with the
  // press, so dragging away and back sends nothing.
  if (!s_->continuous && s_->value != s_->valueAtPress) {
    auto keep = weak_from_this().lock();
    sendAction();
  }
}

void KTRSlider::mouseEntered(const NSEvent&) {
  // Recorded for a disabled slider too; drawRect tests the enabled state first.
  s_->hover = true;
  setNeedsDisplay();
}

void KTRSlider::mouseExited(const NSEvent&) {
  s_->hover = false;
  setNeedsDisplay();
}
