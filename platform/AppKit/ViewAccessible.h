#pragma once
// The accessible element of a view: role, name, state, value and actions come from the view
// (AppKit/NSAccessibility.h); the parts it draws itself are its first children. Made for the
// view's own widget, and for the button a view embeds (NSButton), which then stands for the view
// while the view's own widget is a plain container. Platform-private; main thread only.
#include <QAccessible>
#include <QAccessibleWidget>
#include <QString>
#include <vector>

class NSView;
class ViewWidget;

class ViewAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
 public:
  // widget: a view's own widget, or the button embedded in one.
  explicit ViewAccessible(QWidget* widget);
  ~ViewAccessible() override;

  // The view, or null once it is gone.
  NSView* view() const;
  static NSView* viewOf(QWidget* widget);
  static ViewAccessible* existing(const QWidget* widget);  // null when never asked for

  QAccessible::Role role() const override;
  QAccessible::State state() const override;
  QString text(QAccessible::Text t) const override;
  int childCount() const override;
  QAccessibleInterface* child(int index) const override;
  int indexOfChild(const QAccessibleInterface* child) const override;
  void* interface_cast(QAccessible::InterfaceType type) override;

  QStringList actionNames() const override;
  void doAction(const QString& action) override;
  QStringList keyBindingsForAction(const QString& action) const override;

  QVariant currentValue() const override;
  void setCurrentValue(const QVariant& value) override;
  QVariant maximumValue() const override;
  QVariant minimumValue() const override;
  QVariant minimumStepSize() const override;

  // The part's element (created on first use), null out of range.
  QAccessibleInterface* part(int index) const;
  // Compares what the view shows now with what was last seen and announces the differences.
  void announceChanges(bool partsChanged);

 private:
  struct SeenPart {
    QString name;
    bool enabled = true, selected = false;
  };
  struct Seen {
    QString name, value;
    bool enabled = true, checkable = false, checked = false, mixed = false, selected = false;
    std::vector<SeenPart> parts;
  };
  Seen current() const;
  void resizeParts(long count) const;
  bool hasEmbeddedControl() const;

  const QWidget* key_ = nullptr;
  mutable std::vector<QAccessible::Id> parts_;  // 0: not made yet
  Seen seen_;
};
