/*
 * Answers Qt's accessibility queries for one part that a view draws itself. The element stores
 * only the widget and the part's index, and asks the view afresh on each query, so it reflects the
 * current label, frame and state. Because the widget can go away and the number of parts can
 * shrink, queries check both before they read the part. A press is carried out later from the
 * event loop, after a second check.
 */
#include "PartAccessible.h"

#include <QTimer>
#include <memory>

#include "AccessibilityBridge.h"
#include "AppKit/NSView.h"
#include "QtBridge.h"
#include "ViewAccessible.h"

PartAccessible::PartAccessible(QWidget* owner, int index) : owner_(owner), index_(index) {}

NSView* PartAccessible::view() const { return owner_ ? ViewAccessible::viewOf(owner_.data()) : nullptr; }

bool PartAccessible::isValid() const {
  NSView* v = view();
  return v && index_ < v->accessibilityPartCount();
}

QWindow* PartAccessible::window() const {
  QWidget* w = owner_ ? owner_->window() : nullptr;
  return w ? w->windowHandle() : nullptr;
}

QAccessibleInterface* PartAccessible::parent() const {
  return owner_ ? QAccessible::queryAccessibleInterface(owner_.data()) : nullptr;
}

QString PartAccessible::text(QAccessible::Text t) const {
  NSView* v = view();
  if (!v || t != QAccessible::Name || !isValid()) return QString();
  return qtbridge::qs(v->accessibilityPart(index_).label);
}

// The part's frame goes from view to widget coordinates, is widened to whole pixels and then moved
// to the screen. A part from x 10.4 to 30.6 covers 10 to 31, so its width is 21.
QRect PartAccessible::rect() const {
  NSView* v = view();
  if (!v || !isValid() || !owner_) return QRect();
  const QRect local = qtbridge::toQt(*v, v->accessibilityPart(index_).frame).toAlignedRect();
  return QRect(owner_->mapToGlobal(local.topLeft()), local.size());
}

QAccessible::Role PartAccessible::role() const {
  NSView* v = view();
  if (!v || !isValid()) return QAccessible::NoRole;
  return appkit::qtRole(v->accessibilityPart(index_).role);
}

// A missing part is reported as invalid, with no other flag set. Otherwise a part counts as
// disabled if either it or the whole widget is.
QAccessible::State PartAccessible::state() const {
  QAccessible::State s;
  NSView* v = view();
  if (!v || !isValid()) {
    s.invalid = 1;
    return s;
  }
  const NSAccessibilityPart p = v->accessibilityPart(index_);
  s.disabled = !p.enabled || !owner_->isEnabled();
  s.selectable = 1;
  s.selected = p.selected;
  s.invisible = !owner_->isVisible();
  return s;
}

void* PartAccessible::interface_cast(QAccessible::InterfaceType type) {
  // The result is a void pointer, so the cast to the action base has to happen here: with two base
  // classes, that base need not start at the same address as the object.
  return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
}

QStringList PartAccessible::actionNames() const { return {QAccessibleActionInterface::pressAction()}; }

// Waits for the next turn of the event loop, so the caller gets control back before the press has
// any effect, such as opening a modal loop. Qt drops the timer if the widget is destroyed
// meanwhile.
void PartAccessible::doAction(const QString& action) {
  NSView* v = view();
  if (!v || action != QAccessibleActionInterface::pressAction() || !isValid()) return;
  if (!v->accessibilityPart(index_).enabled || !v->isAccessibilityEnabled()) return;  // refused
  QPointer<QWidget> target(owner_.data());
  const int index = index_;
  QTimer::singleShot(0, owner_.data(), [target, index] {
    // Everything is looked up again, as the view may have lost or disabled the part since the
    // request. The lambda copies the index and does not use this element, which may be gone by
    // then. keep holds the view while its press handler runs.
    NSView* view = target ? ViewAccessible::viewOf(target.data()) : nullptr;
    if (!view) return;
    auto keep = view->weak_from_this().lock();
    if (view->isAccessibilityEnabled() && index < view->accessibilityPartCount() &&
        view->accessibilityPart(index).enabled)
      view->accessibilityPerformPartPress(index);
  });
}
