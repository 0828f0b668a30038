#pragma once
// The accessible element of a window's widget: its role (window, panel, alert) and message come
// from the NSWindow, its name is the window's title. Platform-private; main thread only.
#include <QAccessibleWidget>

class NSWindow;

class WindowAccessible : public QAccessibleWidget {
 public:
  explicit WindowAccessible(QWidget* widget);
  ~WindowAccessible() override = default;

  NSWindow* nsWindow() const;  // null once it is gone
  QAccessible::Role role() const override;
  QString text(QAccessible::Text t) const override;
  QAccessible::State state() const override;
};
