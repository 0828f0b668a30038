#include "support/UserInput.h"

#include <QApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QWidget>

#include "../../platform/AppKit/QtBridge.h"
#include "AppKit/NSView.h"
#include "AppKit/NSWindow.h"

namespace {
// The deepest widget under the point (a control's own widget when it has one).
QWidget* target(NSView& view, NSPoint point, QPointF& local) {
  QWidget* w = qtbridge::qtWidget(view);
  if (!w) return nullptr;
  QPointF p = qtbridge::toQt(view, point);
  QWidget* child = w->childAt(p.toPoint());
  if (child) {
    local = child->mapFrom(w, p);
    return child;
  }
  local = p;
  return w;
}

void send(QWidget* w, QEvent::Type type, QPointF local, Qt::MouseButton button, Qt::MouseButtons buttons) {
  QPointF global = w->mapToGlobal(local);
  QMouseEvent event(type, local, local, global, button, buttons, Qt::NoModifier);
  QApplication::sendEvent(w, &event);
}
}  // namespace

void mouseClick(NSView& view, NSPoint point, int clickCount) {
  QPointF local;
  QWidget* w = target(view, point, local);
  if (!w) return;
  for (int i = 0; i < clickCount; ++i) {
    send(w, i == 1 ? QEvent::MouseButtonDblClick : QEvent::MouseButtonPress, local, Qt::LeftButton, Qt::LeftButton);
    send(w, QEvent::MouseButtonRelease, local, Qt::LeftButton, Qt::NoButton);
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
  mouseDoubleClick(*content, NSMakePoint(b.size.width / 2, b.size.height - area / 2));
}
