#pragma once
// The accessible element of one part a view draws itself (a tab of a tab bar, an item of a
// list): an element without a widget of its own, a child of the view's element. Its press does
// what a click on the part does. Platform-private; main thread only.
#include <QAccessible>
#include <QPointer>
#include <QWidget>

class NSView;

class PartAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
 public:
  PartAccessible(QWidget* owner, int index);

  QWidget* owner() const { return owner_; }
  int index() const { return index_; }

  bool isValid() const override;
  QObject* object() const override { return nullptr; }
  QWindow* window() const override;
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QAccessibleInterface* parent() const override;
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QString text(QAccessible::Text t) const override;
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override;
  QAccessible::Role role() const override;
  QAccessible::State state() const override;
  void* interface_cast(QAccessible::InterfaceType type) override;

  QStringList actionNames() const override;
  void doAction(const QString& action) override;
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 private:
  NSView* view() const;
  QPointer<QWidget> owner_;
  int index_ = 0;
};
