/*
 * Turns AppKit-style clicks, moves, drags and key presses into Qt events and delivers them with
 * QApplication::sendEvent, which runs the handlers before it returns. Clicks, moves and drags pass
 * through target(), which picks the receiving widget and converts the point, then through send(),
 * which builds the event. Enter and leave go straight to the view's own widget, and keys to that
 * widget or its focus proxy. A view without a Qt widget receives nothing.
 */
#include "support/UserInput.h"

#include <QApplication>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>
#include <cctype>

#include "../../platform/AppKit/QtBridge.h"
#include "AppKit/NSEvent.h"
#include "AppKit/NSView.h"
#include "AppKit/NSWindow.h"

namespace {
// The deepest widget under the point (a control's own widget when it has one).
QWidget* target(NSView& view, NSPoint point, QPointF& local) {
  QWidget* w = qtbridge::qtWidget(view);
  if (!w) return nullptr;
  QPointF p = qtbridge::toQt(view, point);
  // childAt answers null when no visible child covers the point, which includes points outside the
  // widget; the view's own widget then takes the event.
  QWidget* child = w->childAt(p.toPoint());
  if (child) {
    local = child->mapFrom(w, p);
    return child;
  }
  local = p;
  return w;
}

void send(QWidget* w, QEvent::Type type, QPointF local, Qt::MouseButton button, Qt::MouseButtons buttons,
          Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QPointF global = w->mapToGlobal(local);
  QMouseEvent event(type, local, local, global, button, buttons, modifiers);
  QApplication::sendEvent(w, &event);
}
}  // namespace

void mouseClick(NSView& view, NSPoint point, int clickCount, unsigned long modifierFlags) {
  QPointF local;
  QWidget* w = target(view, point, local);
  if (!w) return;
  Qt::KeyboardModifiers modifiers;
  if (modifierFlags & (NSEventModifierFlagCommand | NSEventModifierFlagControl)) modifiers |= Qt::ControlModifier;
  if (modifierFlags & NSEventModifierFlagShift) modifiers |= Qt::ShiftModifier;
  if (modifierFlags & NSEventModifierFlagOption) modifiers |= Qt::AltModifier;
  for (int i = 0; i < clickCount; ++i) {
    // Qt delivers a double click as press, release, double-click, release, so only the second
    // press changes type. With clickCount 3 the third is a plain press again.
    send(w, i == 1 ? QEvent::MouseButtonDblClick : QEvent::MouseButtonPress, local, Qt::LeftButton, Qt::LeftButton,
         modifiers);
    send(w, QEvent::MouseButtonRelease, local, Qt::LeftButton, Qt::NoButton, modifiers);
  }
}

void mouseDoubleClick(NSView& view, NSPoint point) { mouseClick(view, point, 2); }

void mouseRightClick(NSView& view, NSPoint point) {
  QPointF local;
  QWidget* w = target(view, point, local);
  if (!w) return;
  send(w, QEvent::MouseButtonPress, local, Qt::RightButton, Qt::RightButton);
  send(w, QEvent::MouseButtonRelease, local, Qt::RightButton, Qt::NoButton);
}

void mouseEnter(NSView& view) {
  QWidget* w = qtbridge::qtWidget(view);
  if (!w) return;
  QPointF local(w->width() / 2.0, w->height() / 2.0);
  QEnterEvent event(local, local, w->mapToGlobal(local));
  QApplication::sendEvent(w, &event);
}

void mouseLeave(NSView& view) {
  QWidget* w = qtbridge::qtWidget(view);
  if (!w) return;
  QEvent event(QEvent::Leave);
  QApplication::sendEvent(w, &event);
}

void mouseMove(NSView& view, NSPoint point) {
  QPointF local;
  QWidget* w = target(view, point, local);
  if (w) send(w, QEvent::MouseMove, local, Qt::NoButton, Qt::NoButton);
}

void doubleClickTitleArea(NSWindow& window) {
  auto content = window.contentView();
  if (!content) return;
  NSRect b = content->bounds();
  double area = window.titleAreaHeight() > 0 ? window.titleAreaHeight() : 10;
  // The y axis points up, so the band's middle lies half its height below the top edge: a content
  // height of 600 with an area of 40 gives y 580.
  mouseDoubleClick(*content, NSMakePoint(b.size.width / 2, b.size.height - area / 2));
}

void mouseDrag(NSView& view, NSPoint from, NSPoint to) {
  QPointF local;
  QWidget* w = target(view, from, local);
  if (!w) return;
  const QPointF start = local;
  // The end is converted to the pressed widget's coordinates, as that widget gets every event; it
  // may therefore be negative or exceed the widget's size.
  const QPointF end = w->mapFrom(qtbridge::qtWidget(view), qtbridge::toQt(view, to));
  send(w, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
  constexpr int kSteps = 4;
  // Each move covers a quarter of the way, so a drag from x 0 to 100 passes 25, 50, 75 and 100
  // before the release at 100.
  for (int i = 1; i <= kSteps; ++i)
    send(w, QEvent::MouseMove, start + (end - start) * (double(i) / kSteps), Qt::NoButton, Qt::LeftButton);
  send(w, QEvent::MouseButtonRelease, end, Qt::LeftButton, Qt::NoButton);
}

void keyPress(NSView& view, const std::string& key, unsigned long modifierFlags) {
  QWidget* w = qtbridge::qtWidget(view);
  if (!w) return;
  if (QWidget* proxy = w->focusProxy()) w = proxy;
  int code = 0;
  QString text;
  if (key == "Delete") code = Qt::Key_Delete;
  else if (key == "Backspace") code = Qt::Key_Backspace;
  else if (key == "Return") code = Qt::Key_Return, text = "\r";
  else if (key == "Space") code = Qt::Key_Space, text = " ";
  else if (key == "Escape") code = Qt::Key_Escape;
  else if (key == "Tab") code = Qt::Key_Tab, text = "\t";
  else if (key.size() == 1 && std::isalnum(static_cast<unsigned char>(key[0])))
    code = std::toupper(static_cast<unsigned char>(key[0])), text = QString::fromStdString(key);
  // An unsupported name leaves the code at 0 and sends nothing. Qt's codes for letters and digits
  // equal upper-case ASCII, so "a" is sent as Key_A with the text "a".
  if (!code) return;
  Qt::KeyboardModifiers modifiers;
  if (modifierFlags & (NSEventModifierFlagCommand | NSEventModifierFlagControl)) modifiers |= Qt::ControlModifier;
  if (modifierFlags & NSEventModifierFlagShift) modifiers |= Qt::ShiftModifier;
  if (modifierFlags & NSEventModifierFlagOption) modifiers |= Qt::AltModifier;
  // Without this a Ctrl combination would carry a printable character that a text widget could
  // insert.
  if (modifiers & Qt::ControlModifier) text.clear();
  QKeyEvent press(QEvent::KeyPress, code, modifiers, text);
  QApplication::sendEvent(w, &press);
  QKeyEvent release(QEvent::KeyRelease, code, modifiers, text);
  QApplication::sendEvent(w, &release);
}
