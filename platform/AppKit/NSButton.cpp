/*
 * Shows a button through a Qt widget picked by button type: QCheckBox, QRadioButton or
 * QPushButton. ButtonImpl holds the real state; rebuild() makes a new widget from it when a change
 * can't be applied in place. A user click arrives through the widget's clicked signal at
 * performClick(), which works out the next state, stores it through setState(), corrects the
 * widget and last sends the action.
 */
#include "AppKit/NSButton.h"

#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>

#include "AppKit/NSImage.h"
#include "ControlsPrivate.h"
#include "QtBridge.h"

namespace {
bool isCheckBox(NSButtonType t) { return t == NSButtonTypeSwitch; }
bool isRadio(NSButtonType t) { return t == NSButtonTypeRadio; }
// Types whose click flips the state. Radio is absent because a click can only turn it on;
// performClick() and rebuild() test for it separately.
bool toggles(NSButtonType t) {
  return t == NSButtonTypeSwitch || t == NSButtonTypePushOnPushOff || t == NSButtonTypeToggle || t == NSButtonTypeOnOff;
}
}  // namespace

namespace {
void rebuild(NSButton& button, NSButton::ButtonImpl& b) {
  QAbstractButton* q;
  if (isCheckBox(b.type)) q = new QCheckBox();
  else if (isRadio(b.type)) {
    auto* r = new QRadioButton();
    // Qt makes radio buttons under one parent exclusive by default. With that left on, checking
    // one would uncheck its siblings without updating their stored state.
    r->setAutoExclusive(false);
    q = r;
  } else {
    auto* p = new QPushButton();
    p->setFlat(!b.bordered);
    q = p;
  }
  q->setText(qtbridge::qs(b.title));
  q->setCheckable(isCheckBox(b.type) || isRadio(b.type) || toggles(b.type));
  q->setChecked(b.state == NSControlStateValueOn);
  q->setEnabled(button.isEnabled());
  q->setFont(qtbridge::qtFont(button.font()));
  // The alternate image shows only in the On state; Off and Mixed both use the normal one.
  std::shared_ptr<NSImage> image = b.state == NSControlStateValueOn && b.alternate ? b.alternate : b.image;
  if (image && image->isValid() && b.imagePosition != NSNoImage) {
    q->setIcon(QIcon(QPixmap::fromImage(qtbridge::qtImage(*image))));
    q->setIconSize(QSize(qRound(image->size().width), qRound(image->size().height)));
    // Only the widget's text is emptied. The title stays in b.title, so a rebuild with another
    // image position shows it again.
    if (b.imagePosition == NSImageOnly) q->setText(QString());
  }
  NSButton* self = &button;
  // Qt emits clicked for clicks but not for setChecked(), so a state set from code does not come
  // back as a click. The lambda holds a plain pointer, so the button must outlive the widget.
  QObject::connect(q, &QAbstractButton::clicked, q, [self] { self->performClick(); });
  qtbridge::setContentWidget(button, q);
  b.qt = q;
}

// Makes the widget show the stored state. Qt flips a checkable widget by itself before it emits
// clicked, so the two can differ on entry to performClick(). Mixed shows as unchecked. The
// previous blocking flag is put back, so a caller that had already blocked signals keeps them
// blocked.
void syncChecked(NSButton::ButtonImpl& b) {
  if (b.qt) {
    bool blocked = b.qt->blockSignals(true);
    b.qt->setChecked(b.state == NSControlStateValueOn);
    b.qt->blockSignals(blocked);
  }
}
}  // namespace

NSButton::NSButton(NSRect frame) : NSControl(frame), b_(std::make_unique<ButtonImpl>()) { rebuild(*this, *b_); }
NSButton::~NSButton() = default;

std::shared_ptr<NSButton> NSButton::buttonWithTitle(const std::string& title, NSControlAction action) {
  auto b = std::make_shared<NSButton>(NSMakeRect(0, 0, 96, 32));
  b->setTitle(title);
  b->setAction(std::move(action));
  return b;
}

std::shared_ptr<NSButton> NSButton::checkboxWithTitle(const std::string& title, NSControlAction action) {
  auto b = buttonWithTitle(title, std::move(action));
  b->setButtonType(NSButtonTypeSwitch);
  // Has to follow setButtonType(), which replaces the widget whose size hint is measured here.
  b->sizeToFit();
  return b;
}

std::shared_ptr<NSButton> NSButton::radioButtonWithTitle(const std::string& title, NSControlAction action) {
  auto b = buttonWithTitle(title, std::move(action));
  b->setButtonType(NSButtonTypeRadio);
  b->sizeToFit();
  return b;
}

NSButtonType NSButton::buttonType() const { return b_->type; }
void NSButton::setButtonType(NSButtonType type) {
  if (b_->type == type) return;
  b_->type = type;
  rebuild(*this, *b_);
}
NSBezelStyle NSButton::bezelStyle() const { return b_->bezel; }
void NSButton::setBezelStyle(NSBezelStyle style) { b_->bezel = style; }
bool NSButton::isBordered() const { return b_->bordered; }
void NSButton::setBordered(bool flag) {
  b_->bordered = flag;
  if (auto* p = qobject_cast<QPushButton*>(b_->qt.data())) p->setFlat(!flag);
}
std::string NSButton::title() const { return b_->title; }
void NSButton::setTitle(const std::string& title) {
  b_->title = title;
  // In image-only mode the new title is just stored, since writing it to the widget would show
  // text beside the icon.
  if (b_->qt && b_->imagePosition != NSImageOnly) b_->qt->setText(qtbridge::qs(title));
}

int NSButton::state() const { return b_->state; }
void NSButton::setState(int state) {
  if (state == NSControlStateValueMixed && !b_->allowsMixed) state = NSControlStateValueOn;
  // Any other number counts as On: 5 becomes On, and so does Mixed when it isn't allowed, by the
  // line above.
  if (state != NSControlStateValueOff && state != NSControlStateValueMixed) state = NSControlStateValueOn;
  bool changed = b_->state != state;
  b_->state = state;
  syncChecked(*b_);
  // The icon depends on the state once there is an alternate image, and rebuild() is where the
  // icon is chosen.
  if (changed && b_->alternate) rebuild(*this, *b_);
  // Runs only on a real change to On, and last, so the callback sees the stored state and the
  // widget in agreement. Setting On twice calls it once.
  if (changed && state == NSControlStateValueOn && b_->turnedOn) b_->turnedOn(*this);
}
bool NSButton::allowsMixedState() const { return b_->allowsMixed; }
void NSButton::setAllowsMixedState(bool flag) { b_->allowsMixed = flag; }
std::shared_ptr<NSImage> NSButton::image() const { return b_->image; }
void NSButton::setImage(std::shared_ptr<NSImage> image) {
  b_->image = std::move(image);
  // With NSNoImage, rebuild() would leave the new image out, so the position moves to one that
  // shows it.
  if (b_->imagePosition == NSNoImage) b_->imagePosition = NSImageOnly;
  rebuild(*this, *b_);
}
std::shared_ptr<NSImage> NSButton::alternateImage() const { return b_->alternate; }
void NSButton::setAlternateImage(std::shared_ptr<NSImage> image) {
  b_->alternate = std::move(image);
  rebuild(*this, *b_);
}
NSCellImagePosition NSButton::imagePosition() const { return b_->imagePosition; }
void NSButton::setImagePosition(NSCellImagePosition position) {
  b_->imagePosition = position;
  rebuild(*this, *b_);
}
std::string NSButton::keyEquivalent() const { return b_->keyEquivalent; }
void NSButton::setKeyEquivalent(const std::string& key) {
  b_->keyEquivalent = key;
  // Return alone affects the widget; other keys are only stored. The cast gives null for check
  // boxes and radio buttons, which have no default-button setting.
  if (auto* p = qobject_cast<QPushButton*>(b_->qt.data())) p->setDefault(key == "\r");
}

void NSButton::sizeToFit() {
  if (!b_->qt) return;
  QSize hint = b_->qt->sizeHint();
  setFrameSize(NSMakeSize(hint.width(), hint.height()));
}

void NSButton::setEnabled(bool enabled) {
  NSControl::setEnabled(enabled);
  if (b_->qt) b_->qt->setEnabled(enabled);
}

void NSButton::setFont(const NSFont& font) {
  NSControl::setFont(font);
  if (b_->qt) b_->qt->setFont(qtbridge::qtFont(font));
}

std::string NSButton::stringValue() const { return std::to_string(b_->state); }
// Text with no leading number reads as 0, which is Off; "2" ends as On through setState().
void NSButton::setStringValue(const std::string& value) { setState(std::atoi(value.c_str())); }

NSAccessibilityRole NSButton::accessibilityRole() const {
  if (isCheckBox(b_->type)) return NSAccessibilityCheckBoxRole;
  if (isRadio(b_->type)) return NSAccessibilityRadioButtonRole;
  return NSAccessibilityButtonRole;
}

std::optional<int> NSButton::accessibilityState() const {
  if (isCheckBox(b_->type) || isRadio(b_->type) || toggles(b_->type)) return b_->state;
  return std::nullopt;
}

void NSButton::performClick() {
  if (!isEnabled()) {
    // The click has already flipped a checkable widget, so the refused click is undone on screen.
    syncChecked(*b_);
    return;
  }
  // A clickThrough handler takes the whole click: the state stays as it was and no action is sent
  // from here.
  if (b_->clickThrough) {
    syncChecked(*b_);
    b_->clickThrough(*this);
    return;
  }
  if (isRadio(b_->type)) {
    setState(NSControlStateValueOn);
  } else if (toggles(b_->type)) {
    // With mixed allowed, clicks go Off, On, Mixed, Off; without it, Off, On, Off.
    if (b_->allowsMixed && b_->state == NSControlStateValueOn) setState(NSControlStateValueMixed);
    else setState(b_->state == NSControlStateValueOff ? NSControlStateValueOn : NSControlStateValueOff);
  }
  syncChecked(*b_);
  // Sent after the state is settled, so a handler that reads state() gets the new value.
  sendAction();
}
