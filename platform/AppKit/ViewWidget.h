#pragma once
// The QWidget behind every NSView: paints through drawRect, forwards mouse and key events to
// the view's hooks, and keeps an optional embedded content widget filling it.
#include <QPointer>
#include <QWidget>

class NSView;

class ViewWidget : public QWidget {
 public:
  explicit ViewWidget(NSView* view);
  NSView* view = nullptr;             // cleared when the view goes
  QPointer<QWidget> content;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
};
