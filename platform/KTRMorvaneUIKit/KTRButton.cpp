/*
 * One button class whose style, fixed at construction, governs its drawing and natural size, while
 * its type decides what a click does to the state. Setters write into the shared Data block and
 * drawRect reads it back. On the mouse path, mouseDown starts tracking, mouseDragged follows the
 * pointer and mouseUp calls clicked if the release is inside; performClick reaches clicked
 * directly. There the state changes first and the action is sent afterwards, so a handler reads
 * the new state.
 */
#include "KTRMorvaneUIKit/KTRButton.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "KTRDraw.h"
#include "../AppKit/QtBridge.h"

struct KTRButton::Data {
  long style = KTRButtonStyleFlat;
  int type = NSButtonTypeMomentaryPushIn;
  int imagePosition = NSImageOnly;
  int state = NSControlStateValueOff;
  bool hover = false;
  bool highlighted = false;   // mouse down and still inside
  bool tracking = false;      // mouse down happened inside
  std::shared_ptr<NSImage> image;
  // Areas within the one image, one for each look. An empty area means that look has no sprite of
  // its own and the enable area is used.
  NSRect enable{}, disable{}, alternate{}, hoverRect{};
  std::string title;
  // An unset colour differs from any set colour: it lets titleColor and drawRect fall back to the
  // defaults of the style.
  std::optional<NSColor> titleColor, titleHoverColor, titleHighlightColor;
  bool drawBackground = false;
  std::optional<NSColor> background, backgroundHover, backgroundHighlight, border;
  std::string keyEquivalent;
};

namespace {

// These types flip between on and off at each click. Radio is left out because a click can only
// switch it on.
bool isOnOffType(int type) {
  return type == NSButtonTypePushOnPushOff || type == NSButtonTypeToggle || type == NSButtonTypeSwitch ||
         type == NSButtonTypeOnOff;
}

NSRect orEnable(NSRect rect, NSRect enable) { return NSIsEmptyRect(rect) ? enable : rect; }

constexpr double kBoxSize = 14;     // check box and radio circle
constexpr double kBoxTitleGap = 6;

}  // namespace

std::shared_ptr<KTRButton> KTRButton::initWithFrameKtrButtonStyle(NSRect frame, long style) {
  return std::make_shared<KTRButton>(frame, style);
}

KTRButton::KTRButton(NSRect frame, long style) : NSControl(frame), k_(std::make_unique<Data>()) {
  k_->style = style;
  // The style only picks starting values; the type, image position and background flag can be
  // changed later by their setters. Flat and unknown styles take the default branch.
  switch (style) {
    case KTRButtonStyleCheckBox:
      k_->type = NSButtonTypeSwitch;
      k_->imagePosition = NSImageLeft;
      break;
    case KTRButtonStyleRadio:
      k_->type = NSButtonTypeRadio;
      k_->imagePosition = NSImageLeft;
      break;
    case KTRButtonStyleImageRadio:
      k_->type = NSButtonTypeRadio;
      k_->imagePosition = NSImageOnly;
      break;
    case KTRButtonStyleCommand:
      k_->drawBackground = true;
      k_->imagePosition = NSNoImage;
      break;
    case KTRButtonStyleImage:
      k_->imagePosition = NSImageOnly;
      break;
    default:
      k_->drawBackground = true;
      k_->imagePosition = NSImageOnly;
      break;
  }
  // Without mouse tracking Qt reports moves only while a mouse button is held down. A view without
  // a widget skips this.
  if (QWidget* w = qtbridge::qtWidget(*this)) {
    w->setMouseTracking(true);
    w->setAttribute(Qt::WA_Hover, true);
  }
}

KTRButton::~KTRButton() = default;

long KTRButton::style() const { return k_->style; }
int KTRButton::buttonType() const { return k_->type; }
void KTRButton::setButtonType(int type) { k_->type = type; }
int KTRButton::imagePosition() const { return k_->imagePosition; }
void KTRButton::setImagePosition(int position) {
  k_->imagePosition = position;
  setNeedsDisplay();
}

int KTRButton::state() const { return k_->state; }
// Off and Mixed are kept, and any other value counts as On. An unchanged state returns without a
// redraw, and no action is sent from here.
void KTRButton::setState(int state) {
  int s = state == NSControlStateValueOff ? NSControlStateValueOff : NSControlStateValueOn;
  if (state == NSControlStateValueMixed) s = NSControlStateValueMixed;
  if (s == k_->state) return;
  k_->state = s;
  setNeedsDisplay();
}

bool KTRButton::isHover() const { return k_->hover; }
void KTRButton::setHover(bool hover) {
  if (hover == k_->hover) return;
  k_->hover = hover;
  setNeedsDisplay();
}
bool KTRButton::isHighlighted() const { return k_->highlighted; }

std::shared_ptr<NSImage> KTRButton::image() const { return k_->image; }
void KTRButton::setImage(std::shared_ptr<NSImage> image) {
  k_->image = std::move(image);
  setNeedsDisplay();
}
NSRect KTRButton::enableImageRect() const { return k_->enable; }
void KTRButton::setEnableImageRect(NSRect rect) {
  k_->enable = rect;
  setNeedsDisplay();
}
NSRect KTRButton::disableImageRect() const { return k_->disable; }
void KTRButton::setDisableImageRect(NSRect rect) {
  k_->disable = rect;
  setNeedsDisplay();
}
NSRect KTRButton::alternateImageRect() const { return k_->alternate; }
void KTRButton::setAlternateImageRect(NSRect rect) {
  k_->alternate = rect;
  setNeedsDisplay();
}
NSRect KTRButton::hoverImageRect() const { return k_->hoverRect; }
void KTRButton::setHoverImageRect(NSRect rect) {
  k_->hoverRect = rect;
  setNeedsDisplay();
}

// The order of the tests sets the priority: disabled, then pressed or on, then hover. A button
// that is on and hovered therefore shows the alternate area, and a disabled one shows the disable
// area even when on.
NSRect KTRButton::currentImageRect() const {
  if (!isEnabled()) return orEnable(k_->disable, k_->enable);
  if (k_->highlighted || k_->state == NSControlStateValueOn) return orEnable(k_->alternate, k_->enable);
  if (k_->hover) return orEnable(k_->hoverRect, k_->enable);
  return k_->enable;
}

std::string KTRButton::title() const { return k_->title; }
void KTRButton::setTitle(const std::string& title) {
  k_->title = title;
  setNeedsDisplay();
}
std::string KTRButton::stringValue() const { return std::to_string(k_->state); }
// std::stoi reads a leading number, so "1x" counts as 1. Text without a number, or one too large
// for int, throws and is taken as 0.
void KTRButton::setStringValue(const std::string& value) {
  int v = 0;
  try {
    v = std::stoi(value);
  } catch (...) {
    v = 0;
  }
  setState(v);
}

NSColor KTRButton::titleColor() const {
  if (k_->titleColor) return *k_->titleColor;
  if (k_->style == KTRButtonStyleCommand) return NSColor::whiteColor();
  return NSColor::colorWithDeviceWhite(0.13, 1);
}
void KTRButton::setTitleColor(const NSColor& color) {
  k_->titleColor = color;
  setNeedsDisplay();
}
void KTRButton::setTitleHoverColor(const NSColor& color) {
  k_->titleHoverColor = color;
  setNeedsDisplay();
}
void KTRButton::setTitleHighlightColor(const NSColor& color) {
  k_->titleHighlightColor = color;
  setNeedsDisplay();
}
void KTRButton::setDrawBackground(bool flag) {
  k_->drawBackground = flag;
  setNeedsDisplay();
}
void KTRButton::setBackgroundColor(const NSColor& color) {
  k_->background = color;
  setNeedsDisplay();
}
void KTRButton::setBackgroundHoverColor(const NSColor& color) {
  k_->backgroundHover = color;
  setNeedsDisplay();
}
void KTRButton::setBackgroundHighlightColor(const NSColor& color) {
  k_->backgroundHighlight = color;
  setNeedsDisplay();
}
void KTRButton::setBorderColor(const NSColor& color) {
  k_->border = color;
  setNeedsDisplay();
}

// Computes the natural size from style, title, font and image, and leaves the origin alone. Call
// it again after changing any of these, as no setter does so.
void KTRButton::sizeToFit() {
  QSizeF text = ktrdraw::textSize(k_->title, font());
  NSSize image{};
  if (k_->image && k_->image->isValid()) {
    // The enable area gives the image size, so a sheet holding several looks does not make the
    // button as large as the whole sheet.
    NSRect r = k_->enable;
    image = NSIsEmptyRect(r) ? k_->image->size() : r.size;
  }
  double w = 0, h = 0;
  switch (k_->style) {
    case KTRButtonStyleCheckBox:
    case KTRButtonStyleRadio:
      // A title 50 wide gives 14 + 6 + 50 + 2 = 72. Without a title the gap is dropped and the
      // width is 16.
      w = kBoxSize + (k_->title.empty() ? 0 : kBoxTitleGap + text.width()) + 2;
      h = std::max(kBoxSize + 4, text.height() + 2);
      break;
    case KTRButtonStyleCommand:
      // A title 50 wide and 15 high gives 78 by 24, because 15 + 8 = 23 is below the minimum
      // height.
      w = text.width() + 28;
      h = std::max(24.0, text.height() + 8);
      break;
    default:
      if (k_->imagePosition == NSImageOnly || k_->title.empty()) {
        w = image.width;
        h = image.height;
      } else if (k_->imagePosition == NSImageOverlaps || k_->imagePosition == NSNoImage) {
        w = std::max(image.width, text.width() + 16);
        h = std::max(image.height, text.height() + 6);
      } else {
        // With an image 16 wide and a title 50 wide this is 16 + 4 + 50 + 12 = 82; the 4 is
        // dropped when there is no image.
        w = image.width + (image.width > 0 ? 4 : 0) + text.width() + 12;
        h = std::max(image.height, text.height() + 6);
      }
      break;
  }
  // Rounding up keeps a fractional text width from being cut off.
  setFrameSize(NSMakeSize(std::ceil(w), std::ceil(h)));
}

std::string KTRButton::keyEquivalent() const { return k_->keyEquivalent; }
void KTRButton::setKeyEquivalent(const std::string& key) {
  k_->keyEquivalent = key;
  setNeedsDisplay();
}

NSAccessibilityRole KTRButton::accessibilityRole() const {
  if (k_->style == KTRButtonStyleCheckBox) return NSAccessibilityCheckBoxRole;
  if (k_->style == KTRButtonStyleRadio || k_->style == KTRButtonStyleImageRadio) return NSAccessibilityRadioButtonRole;
  return NSAccessibilityButtonRole;
}

// A plain momentary button has no state to report and gives nullopt. The type is tested as well as
// the role, because setButtonType can turn a push button into a toggle or radio.
std::optional<int> KTRButton::accessibilityState() const {
  if (accessibilityRole() != NSAccessibilityButtonRole || isOnOffType(k_->type) || k_->type == NSButtonTypeRadio)
    return k_->state;
  return std::nullopt;
}

// Disabling in the middle of a press drops that press: with tracking cleared, the later mouseUp
// returns early and sends no action.
void KTRButton::setEnabled(bool enabled) {
  NSControl::setEnabled(enabled);
  if (!enabled) {
    k_->highlighted = false;
    k_->tracking = false;
  }
  setNeedsDisplay();
}

void KTRButton::setFont(const NSFont& font) {
  NSControl::setFont(font);
  setNeedsDisplay();
}

// A Mixed state goes to On, as only On turns Off. A radio that is already on still sends its
// action, and switching off the others in a group is not done here.
void KTRButton::clicked() {
  if (isOnOffType(k_->type)) {
    setState(k_->state == NSControlStateValueOn ? NSControlStateValueOff : NSControlStateValueOn);
  } else if (k_->type == NSButtonTypeRadio) {
    setState(NSControlStateValueOn);
  }
  sendAction();
}

void KTRButton::performClick() {
  if (!isEnabled()) return;
  // Keep the button alive while its action runs (the action may drop the last owner).
  auto self = weak_from_this().lock();
  clicked();
}

void KTRButton::mouseDown(const NSEvent&) {
  if (!isEnabled()) return;
  k_->tracking = true;
  k_->highlighted = true;
  setNeedsDisplay();
}

// While the press is held, leaving the button removes the highlight and coming back restores it. A
// redraw is requested only when that changes.
void KTRButton::mouseDragged(const NSEvent& event) {
  if (!k_->tracking) return;
  NSPoint p = convertPointFromView(event.locationInWindow, nullptr);
  bool inside = NSPointInRect(p, bounds());
  if (inside != k_->highlighted) {
    k_->highlighted = inside;
    setNeedsDisplay();
  }
}

// A click needs both a press that began on this button and a release inside it. The pressed look
// is cleared before clicked, so an action that runs for long, such as one opening a modal panel,
// does not leave the button looking held down.
void KTRButton::mouseUp(const NSEvent& event) {
  if (!k_->tracking) return;
  k_->tracking = false;
  NSPoint p = convertPointFromView(event.locationInWindow, nullptr);
  bool inside = NSPointInRect(p, bounds());
  k_->highlighted = false;
  setNeedsDisplay();
  if (inside && isEnabled()) {
    // As in performClick, this reference keeps the button alive if its action releases the last
    // owner.
    auto self = weak_from_this().lock();
    clicked();
  }
}

void KTRButton::mouseEntered(const NSEvent&) { setHover(true); }
void KTRButton::mouseExited(const NSEvent&) { setHover(false); }

void KTRButton::drawRect(NSRect) {
  const NSRect b = bounds();
  const bool enabled = isEnabled();
  const bool on = k_->state == NSControlStateValueOn;
  const bool pressed = k_->highlighted;
  const double alpha = enabled ? 1.0 : 0.45;

  QColor text = ktrdraw::colour(titleColor());
  // The highlight colour wins over the hover colour when both apply. If it is unset, a pressed
  // button under the pointer can still take the hover colour.
  if (enabled && (pressed || on) && k_->titleHighlightColor) text = ktrdraw::colour(*k_->titleHighlightColor);
  else if (enabled && k_->hover && k_->titleHoverColor) text = ktrdraw::colour(*k_->titleHoverColor);
  // Only a disabled title without an image is faded here; with an image, the title over a style 2
  // sprite is faded further down.
  if (!enabled && !k_->image) text.setAlphaF(text.alphaF() * 0.45);

  // NSNoImage hides even a valid image, which is how command buttons start out.
  const bool hasImage = k_->image && k_->image->isValid() && k_->imagePosition != NSNoImage;

  // Check boxes and radio buttons: a box or circle, then the title at its right.
  if (k_->style == KTRButtonStyleCheckBox || k_->style == KTRButtonStyleRadio) {
    // In a view 18 high the box sits at y = 2. It covers x 1 to 15, so the title starts at 21; the
    // width of 72 from sizeToFit then leaves 51 for a title 50 wide.
    NSRect box = NSMakeRect(1, std::round((b.size.height - kBoxSize) / 2), kBoxSize, kBoxSize);
    if (hasImage) {
      ktrdraw::drawSprite(*k_->image, currentImageRect(), box, alpha);
    } else {
      QColor fill = on ? ktrdraw::colour(47, 127, 216) : QColor(255, 255, 255);
      QColor edge = on ? ktrdraw::colour(34, 102, 180) : QColor(140, 146, 153);
      if (pressed) fill = fill.darker(112);
      if (!enabled) {
        fill.setAlphaF(0.45);
        edge.setAlphaF(0.45);
      }
      if (k_->style == KTRButtonStyleCheckBox) {
        ktrdraw::fillRoundedRect(box, 3, fill, edge);
        if (on) ktrdraw::drawCheckMark(box, enabled ? QColor(255, 255, 255) : QColor(255, 255, 255, 140));
        // Mixed is not on, so the box keeps its white fill and gets a dash from x 4.5 to 11.5 in
        // the edge colour.
        if (k_->state == NSControlStateValueMixed)
          ktrdraw::strokeLine(NSMakePoint(box.origin.x + 3.5, NSMidY(box)), NSMakePoint(NSMaxX(box) - 3.5, NSMidY(box)),
                              edge, 2);
      } else {
        ktrdraw::fillEllipse(box, fill, edge);
        // Insetting the 14 point circle by 4.5 on each side leaves a dot 5 points across.
        if (on) ktrdraw::fillEllipse(NSInsetRect(box, 4.5, 4.5), QColor(255, 255, 255));
      }
    }
    NSRect titleRect = NSMakeRect(NSMaxX(box) + kBoxTitleGap, 0, b.size.width - NSMaxX(box) - kBoxTitleGap, b.size.height);
    ktrdraw::drawText(titleRect, k_->title, font(), text, Qt::AlignLeft | Qt::AlignVCenter);
    return;
  }

  // Flat background (push buttons and flat buttons without an image).
  if (k_->drawBackground && (!hasImage || k_->style == KTRButtonStyleCommand)) {
    // A default QColor is invalid and stands for no fill. It stays so for a style other than
    // command with no background set, and the tests below then skip the shading and fading.
    QColor fill;
    if (k_->background) fill = ktrdraw::colour(*k_->background);
    else if (k_->style == KTRButtonStyleCommand) fill = ktrdraw::colour(47, 127, 216);
    // An explicit highlight or hover colour is used as given; otherwise the shade is derived from
    // the normal fill, darker for pressed or on and lighter for hover.
    if (enabled && (pressed || on)) {
      if (k_->backgroundHighlight) fill = ktrdraw::colour(*k_->backgroundHighlight);
      else if (fill.isValid()) fill = fill.darker(125);
    } else if (enabled && k_->hover) {
      if (k_->backgroundHover) fill = ktrdraw::colour(*k_->backgroundHover);
      else if (fill.isValid()) fill = fill.lighter(112);
    }
    if (fill.isValid() && !enabled) fill.setAlphaF(fill.alphaF() * 0.45);
    QColor edge = k_->border ? ktrdraw::colour(*k_->border) : QColor();
    double radius = k_->style == KTRButtonStyleCommand ? 4 : 0;
    if (fill.isValid() || edge.isValid()) ktrdraw::fillRoundedRect(b, radius, fill, edge);
  }

  if (hasImage) {
    if (k_->imagePosition == NSImageLeft && !k_->title.empty()) {
      NSRect source = currentImageRect();
      NSSize s = NSIsEmptyRect(source) ? k_->image->size() : source.size;
      NSRect imageRect = NSMakeRect(4, 0, std::min(s.width, b.size.width), b.size.height);
      // A sprite with its own disabled look is drawn at full strength, as fading it too would dim
      // it twice.
      ktrdraw::drawSprite(*k_->image, source, imageRect, k_->disable.size.width > 0 ? 1.0 : alpha);
      NSRect titleRect = NSMakeRect(NSMaxX(imageRect) + 4, 0, b.size.width - NSMaxX(imageRect) - 4, b.size.height);
      ktrdraw::drawText(titleRect, k_->title, font(), text, Qt::AlignLeft | Qt::AlignVCenter);
    } else {
      // A disabled sprite without its own disable look is drawn faded.
      double spriteAlpha = (!enabled && NSIsEmptyRect(k_->disable)) ? 0.45 : 1.0;
      ktrdraw::drawSprite(*k_->image, currentImageRect(), b, spriteAlpha);
      // Style 2 writes its title over its sprite whatever the image position.
      if (k_->style == KTRButtonStyleImage && !enabled) text.setAlphaF(text.alphaF() * 0.6);
      if (k_->imagePosition != NSImageOnly || k_->style == KTRButtonStyleImage)
        ktrdraw::drawText(b, k_->title, font(), text, Qt::AlignCenter);
    }
    // Drawn after the sprite, so the ring marking the selected choice lies on top of it.
    if (k_->style == KTRButtonStyleImageRadio && on)
      ktrdraw::fillRoundedRect(NSInsetRect(b, 1, 1), 4, QColor(), ktrdraw::colour(47, 127, 216), 2);
    return;
  }

  // Reached only without a drawable image, so the title is centred whatever the image position
  // says.
  ktrdraw::drawText(b, k_->title, font(), text, Qt::AlignCenter);
}
