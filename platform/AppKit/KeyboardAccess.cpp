/*
 * Lets views be worked from the keyboard. An application-wide event filter records on each view
 * widget whether its focus came from the keyboard, and turns Return into a click on the window's
 * default button. The key handler and the focus ring both read that record, so neither does
 * anything until the filter is installed and has seen a focus event. Space and arrow keys act
 * through the view's accessibility actions.
 */
#include "KeyboardAccess.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>

#include "AppKit/NSControl.h"
#include "AppKit/NSView.h"
#include "AppKit/NSWindow.h"
#include "QtBridge.h"
#include "ViewWidget.h"
#include "WindowPrivate.h"

namespace {

constexpr const char* kKeyboardFocus = "quilloryKeyboardFocus";

// The enabled, shown control of the view's tree whose key equivalent is Return.
std::shared_ptr<NSControl> defaultButtonIn(const std::shared_ptr<NSView>& view) {
  if (!view || view->isHidden()) return nullptr;
  // A disabled match gives null for its own branch only; the caller's loop goes on to the next
  // sibling.
  if (auto control = std::dynamic_pointer_cast<NSControl>(view); control && control->keyEquivalent() == "\r")
    return control->isEnabled() ? control : nullptr;
  for (const auto& subview : view->subviews())
    if (auto found = defaultButtonIn(subview)) return found;
  return nullptr;
}

class KeyboardAccessFilter : public QObject {
 public:
  using QObject::QObject;

  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::FocusIn:
      case QEvent::FocusOut:
        if (auto* view = dynamic_cast<ViewWidget*>(watched)) {
          // Keyboard focus is what Tab (or a request for the focus) gave; a window's activation
          // alone gives none, and a window going to the back or a menu coming up keeps it.
          const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
          if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            view->setProperty(kKeyboardFocus, event->type() == QEvent::FocusIn);
          // Repaints even when the record is kept: the ring also needs hasFocus(), which changes
          // when the window goes to the back.
          view->update();
        }
        return false;
      case QEvent::KeyPress:
        return returnKey(watched, static_cast<QKeyEvent*>(event));
      default:
        return false;
    }
  }

 private:
  // Return presses the default button of the window it is typed in.
  bool returnKey(QObject* watched, QKeyEvent* key) {
    // The event resent below passes through this filter again; without the flag it would recurse.
    if (resending_ || (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)) return false;
    // Shift and the keypad modifier are let through, so the keypad's Enter works too.
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    NSWindow* window = widget ? appkit::windowOfWidget(widget->window()) : nullptr;
    if (!window) return false;
    auto button = defaultButtonIn(window->contentView());
    if (!button) return false;
    if (auto* field = qobject_cast<QLineEdit*>(widget)) {
      // The field ends its editing first, as it does on Return.
      resending_ = true;
      QApplication::sendEvent(field, key);
      resending_ = false;
    }
    // Holding Return clicks once; the repeats are still consumed. The shared pointer keeps the
    // button alive through the field's handlers and the click.
    if (!key->isAutoRepeat()) button->performClick();
    return true;
  }

  bool resending_ = false;
};

bool pressedBySpace(NSAccessibilityRole role) {
  return role == NSAccessibilityButtonRole || role == NSAccessibilityCheckBoxRole ||
         role == NSAccessibilityRadioButtonRole;
}

// Selects the next enabled tab in the direction, as a click on it would.
void moveTabSelection(NSView& view, int direction) {
  const long count = view.accessibilityPartCount();
  long selected = -1;
  for (long i = 0; i < count; ++i)
    if (view.accessibilityPart(i).selected) selected = i;
  // Does not wrap. With 4 tabs, tab 1 selected and tab 2 disabled, direction 1 skips 2 and presses
  // 3. With none selected, 1 starts at tab 0, while -1 starts at -2 and does nothing.
  for (long i = selected + direction; i >= 0 && i < count; i += direction) {
    if (view.accessibilityPart(i).enabled) {
      view.accessibilityPerformPartPress(i);
      return;
    }
  }
}

}  // namespace

namespace appkit {

// The application must already exist: it is both what the filter watches and the parent that
// deletes it.
void installKeyboardAccess() { qApp->installEventFilter(new KeyboardAccessFilter(qApp)); }

// Returns true when the key was consumed. A view with an embedded control is left out, so its keys
// stay with that control.
bool keyboardAccessKeyPress(NSView& view, QKeyEvent& event) {
  QWidget* widget = qtbridge::qtWidget(view);
  if (!widget || !widget->hasFocus() || qtbridge::contentWidget(view)) return false;
  if (!widget->property(kKeyboardFocus).toBool()) return false;
  if (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
  const NSAccessibilityRole role = view.accessibilityRole();
  // Holds a shared view alive while its action runs, as the action may drop the last other
  // reference.
  auto keep = view.weak_from_this().lock();
  int direction = 0;
  switch (event.key()) {
    case Qt::Key_Space:
      if (!pressedBySpace(role)) return false;
      if (!event.isAutoRepeat()) view.accessibilityPerformPress();
      return true;
    case Qt::Key_Left:
    case Qt::Key_Down:
      direction = -1;
      break;
    case Qt::Key_Right:
    case Qt::Key_Up:
      direction = 1;
      break;
    default:
      return false;
  }
  if (role == NSAccessibilitySliderRole || role == NSAccessibilityIncrementorRole) {
    direction > 0 ? view.accessibilityPerformIncrement() : view.accessibilityPerformDecrement();
    return true;
  }
  if (role == NSAccessibilityTabGroupRole) {
    moveTabSelection(view, direction);
    return true;
  }
  return false;
}

void drawFocusRing(QWidget& widget, QPainter& painter) {
  auto* view = dynamic_cast<ViewWidget*>(&widget);
  if (!view || view->content || view->focusPolicy() == Qt::NoFocus || !view->hasFocus()) return;
  if (!view->property(kKeyboardFocus).toBool()) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor(47, 127, 216, 220), 2));
  painter.setBrush(Qt::NoBrush);
  // The 2-wide pen is centred on the path, so an inset of 1 keeps it inside: at width 100 the path
  // runs from 1 to 99 and the stroke covers 0 to 100.
  painter.drawRoundedRect(QRectF(view->rect()).adjusted(1, 1, -1, -1), 3, 3);
  painter.restore();
}

void updateKeyboardFocusPolicy(NSView& view) {
  QWidget* widget = qtbridge::qtWidget(view);
  if (!widget || qtbridge::contentWidget(view)) return;
  // Only a widget without a focus policy is changed, and it gains focus by Tab, not by click.
  if (view.acceptsFirstResponder() && widget->focusPolicy() == Qt::NoFocus) widget->setFocusPolicy(Qt::TabFocus);
}

}  // namespace appkit
