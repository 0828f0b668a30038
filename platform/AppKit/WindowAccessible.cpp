/*
 * Describes a window's widget to assistive tools by asking the NSWindow behind it at each query,
 * and falls back to Qt's own answers when there is none.
 */
#include "WindowAccessible.h"

#include "AccessibilityBridge.h"
#include "AppKit/NSApplication.h"
#include "AppKit/NSWindow.h"
#include "QtBridge.h"
#include "WindowPrivate.h"

WindowAccessible::WindowAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Window) {}

NSWindow* WindowAccessible::nsWindow() const { return appkit::windowOfWidget(widget()); }

QAccessible::Role WindowAccessible::role() const {
  NSWindow* w = nsWindow();
  const NSAccessibilityRole r = w ? w->accessibilityRole() : NSAccessibilityUnknownRole;
  // A missing window and an unknown role both end up as a plain window.
  return r == NSAccessibilityUnknownRole ? QAccessible::Window : appkit::qtRole(r);
}

QString WindowAccessible::text(QAccessible::Text t) const {
  NSWindow* w = nsWindow();
  if (!w) return QAccessibleWidget::text(t);
  switch (t) {
    case QAccessible::Name: {
      std::string name = w->accessibilityLabel();
      // An explicit accessibility label takes precedence over the title.
      return qtbridge::qs(name.empty() ? w->title() : name);
    }
    case QAccessible::Description:
      return qtbridge::qs(w->accessibilityHelp());
    default:
      return QAccessibleWidget::text(t);
  }
}

QAccessible::State WindowAccessible::state() const {
  QAccessible::State s = QAccessibleWidget::state();
  NSWindow* w = nsWindow();
  // Marks only the window currently running modally, not others that could.
  if (w && NSApp().modalWindow().get() == w) s.modal = 1;
  return s;
}
