/*
 * Answers Qt's accessibility queries for a view by reading the view afresh each time, so role,
 * text and state hold no copies that could go stale. Children are numbered with the view's drawn
 * parts first and real child widgets after them, and child() and indexOfChild() must keep that
 * same split. Requested actions are checked at once but run later from the event loop. Only
 * announceChanges() works from memory: it compares a new snapshot with the stored one and posts an
 * event for each kind of difference. A widget that merely wraps an embedded control answers as a
 * plain container.
 */
#include "ViewAccessible.h"

#include <QHash>
#include <QPointer>
#include <QTimer>
#include <cmath>
#include <memory>

#include "AccessibilityBridge.h"
#include "AppKit/NSControl.h"
#include "AppKit/NSView.h"
#include "PartAccessible.h"
#include "QtBridge.h"
#include "ViewWidget.h"

namespace {

// Maps a widget to its live element. The map is allocated once and not destroyed, so an element
// that dies during program exit can still remove its entry.
QHash<const QWidget*, ViewAccessible*>& registry() {
  static auto* map = new QHash<const QWidget*, ViewAccessible*>();
  return *map;
}

// Decides both whether press is offered as an action and whether Space is reported as its key, so
// a role added here gains both.
bool pressable(NSAccessibilityRole role) {
  switch (role) {
    case NSAccessibilityButtonRole:
    case NSAccessibilityCheckBoxRole:
    case NSAccessibilityRadioButtonRole:
    case NSAccessibilityTabRole:
    case NSAccessibilityCellRole:
    case NSAccessibilityPopUpButtonRole:
      return true;
    default:
      return false;
  }
}

bool adjustable(NSAccessibilityRole role) {
  return role == NSAccessibilitySliderRole || role == NSAccessibilityIncrementorRole;
}

// Whole numbers print without a fraction or exponent: 3.0 gives "3", while 0.5 gives "0.5". The
// finite and 1e15 tests come before the cast because converting an infinite or out-of-range double
// to an integer is undefined.
QString numberText(double value) {
  if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e15)
    return QString::number(static_cast<long long>(value));
  return QString::number(value, 'g', 6);
}

// Runs an action of the element's view on the next turn of the event loop, if the view is still
// there and still enabled then.
template <typename F>
void later(QWidget* widget, F&& action) {
  QPointer<QWidget> target(widget);
  // The widget is also the timer's context, so Qt drops the call if the widget is destroyed first.
  // The view is looked up again when the timer fires, since it can go away while its widget
  // remains.
  QTimer::singleShot(0, widget, [target, action = std::forward<F>(action)] {
    NSView* view = target ? ViewAccessible::viewOf(target.data()) : nullptr;
    if (!view) return;
    // Holds a shared reference during the action, which may release the view's last other owner.
    auto keep = view->weak_from_this().lock();
    if (view->isAccessibilityEnabled()) action(*view);
  });
}

}  // namespace

ViewAccessible::ViewAccessible(QWidget* widget) : QAccessibleWidget(widget) {
  registry().insert(widget, this);
  key_ = widget;
  // Takes the baseline now, so the first announceChanges() reports only what changed after the
  // element was made.
  seen_ = current();
}

ViewAccessible::~ViewAccessible() {
  // The widget may already be gone here, so the saved pointer is used, purely as a lookup key and
  // without being dereferenced.
  registry().remove(key_);
  for (QAccessible::Id id : parts_)
    if (id) QAccessible::deleteAccessibleInterface(id);
}

// Looks up without creating, so asking about a widget doesn't bring an element into being.
ViewAccessible* ViewAccessible::existing(const QWidget* widget) { return registry().value(widget, nullptr); }

// Tries the widget itself, then its direct parent, which is how an embedded button finds its view.
// A widget nested deeper gives null.
NSView* ViewAccessible::viewOf(QWidget* widget) {
  if (auto* own = dynamic_cast<ViewWidget*>(widget)) return own->view;
  auto* parent = widget ? dynamic_cast<ViewWidget*>(widget->parentWidget()) : nullptr;
  return parent ? parent->view : nullptr;
}

NSView* ViewAccessible::view() const { return viewOf(widget()); }

// True only for the view's own widget when it has content. For the embedded button the first
// comparison fails, so the button takes on the view's role, text and actions while the wrapper
// stays silent.
bool ViewAccessible::hasEmbeddedControl() const {
  NSView* v = view();
  return v && qtbridge::qtWidget(*v) == widget() && qtbridge::contentWidget(*v);
}

QAccessible::Role ViewAccessible::role() const {
  NSView* v = view();
  if (!v || hasEmbeddedControl()) return QAccessible::Client;
  return appkit::qtRole(v->accessibilityRole());
}

QAccessible::State ViewAccessible::state() const {
  QAccessible::State s = QAccessibleWidget::state();
  NSView* v = view();
  if (!v || hasEmbeddedControl()) return s;
  if (!v->isAccessibilityEnabled()) s.disabled = 1;
  // An empty result means the view isn't checkable. Otherwise 1 is checked, -1 is mixed, and 0
  // leaves both flags clear.
  if (auto on = v->accessibilityState()) {
    s.checkable = 1;
    s.checked = *on == 1;
    s.checkStateMixed = *on == -1;
  }
  if (v->isAccessibilitySelected()) s.selected = 1;
  // A control triggered by Return is reported as the default button.
  if (auto* control = dynamic_cast<NSControl*>(v); control && control->keyEquivalent() == "\r") s.defaultButton = 1;
  return s;
}

QString ViewAccessible::text(QAccessible::Text t) const {
  NSView* v = view();
  if (!v) return QString();
  const bool embedded = hasEmbeddedControl();
  switch (t) {
    case QAccessible::Name:
      return embedded ? QString() : qtbridge::qs(appkit::accessibilityNameOf(*v));
    case QAccessible::Description: {
      if (embedded) return QString();
      std::string help = v->accessibilityHelp();
      // The tool tip stands in for missing help. Text equal to the name is dropped below, so the
      // same words aren't given twice.
      if (help.empty()) help = v->toolTip();
      QString text = qtbridge::qs(help);
      return text == this->text(QAccessible::Name) ? QString() : text;
    }
    case QAccessible::Value: {
      if (embedded) return QString();
      std::string value = v->accessibilityValue();
      // A textual value wins over a number; the number is formatted only when the text is empty.
      if (!value.empty()) return qtbridge::qs(value);
      NSAccessibilityNumber number;
      return v->accessibilityNumber(number) ? numberText(number.value) : QString();
    }
    default:
      return QAccessibleWidget::text(t);
  }
}

int ViewAccessible::childCount() const {
  NSView* v = view();
  const long parts = v && !hasEmbeddedControl() ? v->accessibilityPartCount() : 0;
  return static_cast<int>(parts) + QAccessibleWidget::childCount();
}

// Creates the element on first request and keeps its id, so later calls return the same one. It
// doesn't check for an embedded control; child() does that before calling.
QAccessibleInterface* ViewAccessible::part(int index) const {
  NSView* v = view();
  if (!v || index < 0) return nullptr;
  const long count = v->accessibilityPartCount();
  if (index >= count) return nullptr;
  // Must precede taking the reference below, because resizing can move the vector's storage.
  resizeParts(count);
  QAccessible::Id& id = parts_[static_cast<size_t>(index)];
  if (!id) id = QAccessible::registerAccessibleInterface(new PartAccessible(widget(), index));
  return QAccessible::accessibleInterface(id);
}

// Going from 5 parts to 3 deletes the elements at 4 and 3, if made, and leaves 0 to 2 untouched.
// New slots start at 0 and are filled by part().
void ViewAccessible::resizeParts(long count) const {
  while (static_cast<long>(parts_.size()) > count) {
    if (parts_.back()) QAccessible::deleteAccessibleInterface(parts_.back());
    parts_.pop_back();
  }
  if (static_cast<long>(parts_.size()) < count) parts_.resize(static_cast<size_t>(count), 0);
}

QAccessibleInterface* ViewAccessible::child(int index) const {
  NSView* v = view();
  const int parts = v && !hasEmbeddedControl() ? static_cast<int>(v->accessibilityPartCount()) : 0;
  // With 3 parts, index 2 is the last part and index 4 is widget child 1. A negative index also
  // goes to part(), which returns null.
  if (index < parts) return part(index);
  QAccessibleInterface* child = QAccessibleWidget::child(index - parts);
  // Updates the embedded control's name just before it is handed out.
  if (child && v && child->object() == qtbridge::contentWidget(*v)) appkit::refreshEmbeddedControlName(*v);
  return child;
}

int ViewAccessible::indexOfChild(const QAccessibleInterface* child) const {
  if (!child) return -1;
  NSView* v = view();
  const int parts = v && !hasEmbeddedControl() ? static_cast<int>(v->accessibilityPartCount()) : 0;
  // The part must belong to this widget and still be within the current count, as an element can
  // outlast the part it describes.
  if (auto* p = dynamic_cast<const PartAccessible*>(child))
    return p->owner() == widget() && p->index() < parts ? p->index() : -1;
  const int index = QAccessibleWidget::indexOfChild(child);
  return index < 0 ? -1 : index + parts;
}

void* ViewAccessible::interface_cast(QAccessible::InterfaceType type) {
  if (type == QAccessible::ValueInterface) {
    NSView* v = view();
    NSAccessibilityNumber number;
    // The cast matters: the caller gets a void pointer and treats it as the value interface, which
    // sits at a different address from the main base class.
    return v && !hasEmbeddedControl() && v->accessibilityNumber(number) ? static_cast<QAccessibleValueInterface*>(this)
                                                                       : nullptr;
  }
  return QAccessibleWidget::interface_cast(type);
}

QStringList ViewAccessible::actionNames() const {
  QStringList names = QAccessibleWidget::actionNames();
  NSView* v = view();
  if (!v || hasEmbeddedControl()) return names;
  const NSAccessibilityRole r = v->accessibilityRole();
  QStringList own;
  if (pressable(r)) {
    own << QAccessibleActionInterface::pressAction();
    // Toggle is offered only when the view has an on/off state.
    if (v->accessibilityState()) own << QAccessibleActionInterface::toggleAction();
  }
  if (adjustable(r)) own << QAccessibleActionInterface::increaseAction() << QAccessibleActionInterface::decreaseAction();
  return own + names;
}

void ViewAccessible::doAction(const QString& action) {
  NSView* v = view();
  if (!v || hasEmbeddedControl() || !actionNames().contains(action)) return;
  // Focus is handled by Qt immediately and before the enabled test; the other actions are
  // deferred.
  if (action == QAccessibleActionInterface::setFocusAction()) {
    QAccessibleWidget::doAction(action);
    return;
  }
  if (!v->isAccessibilityEnabled()) return;  // a disabled control refuses
  // Toggle and press do the same thing, since pressing is what changes a checkable view's state.
  if (action == QAccessibleActionInterface::pressAction() || action == QAccessibleActionInterface::toggleAction())
    later(widget(), [](NSView& view) { view.accessibilityPerformPress(); });
  else if (action == QAccessibleActionInterface::increaseAction())
    later(widget(), [](NSView& view) { view.accessibilityPerformIncrement(); });
  else if (action == QAccessibleActionInterface::decreaseAction())
    later(widget(), [](NSView& view) { view.accessibilityPerformDecrement(); });
}

QStringList ViewAccessible::keyBindingsForAction(const QString& action) const {
  NSView* v = view();
  // Keys are reported only for a widget that can take focus, as it would not receive them
  // otherwise.
  if (v && !hasEmbeddedControl() && widget()->focusPolicy() != Qt::NoFocus) {
    const NSAccessibilityRole r = v->accessibilityRole();
    if (pressable(r) && action == QAccessibleActionInterface::pressAction()) return {QStringLiteral("Space")};
    if (adjustable(r) && action == QAccessibleActionInterface::increaseAction()) return {QStringLiteral("Right")};
    if (adjustable(r) && action == QAccessibleActionInterface::decreaseAction()) return {QStringLiteral("Left")};
  }
  return QAccessibleWidget::keyBindingsForAction(action);
}

QVariant ViewAccessible::currentValue() const {
  NSView* v = view();
  NSAccessibilityNumber number;
  return v && v->accessibilityNumber(number) ? QVariant(number.value) : QVariant();
}

void ViewAccessible::setCurrentValue(const QVariant& value) {
  NSView* v = view();
  NSAccessibilityNumber number;
  if (!v || !v->accessibilityNumber(number) || !v->isAccessibilityEnabled()) return;
  const double wanted = value.toDouble();
  // The change lands on the next event loop turn, so currentValue() read straight after this call
  // still gives the old number.
  later(widget(), [wanted](NSView& view) { view.setAccessibilityNumber(wanted); });
}

QVariant ViewAccessible::maximumValue() const {
  NSView* v = view();
  NSAccessibilityNumber number;
  return v && v->accessibilityNumber(number) ? QVariant(number.maximum) : QVariant();
}

QVariant ViewAccessible::minimumValue() const {
  NSView* v = view();
  NSAccessibilityNumber number;
  return v && v->accessibilityNumber(number) ? QVariant(number.minimum) : QVariant();
}

QVariant ViewAccessible::minimumStepSize() const {
  NSView* v = view();
  NSAccessibilityNumber number;
  return v && v->accessibilityNumber(number) ? QVariant(number.step) : QVariant();
}

// Takes the snapshot that announceChanges() compares. A wrapper around an embedded control yields
// the defaults, so two such snapshots are equal.
ViewAccessible::Seen ViewAccessible::current() const {
  Seen s;
  NSView* v = view();
  if (!v || hasEmbeddedControl()) return s;
  s.name = text(QAccessible::Name);
  s.value = text(QAccessible::Value);
  s.enabled = v->isAccessibilityEnabled();
  if (auto on = v->accessibilityState()) {
    s.checkable = true;
    s.checked = *on == 1;
    s.mixed = *on == -1;
  }
  s.selected = v->isAccessibilitySelected();
  const long count = v->accessibilityPartCount();
  for (long i = 0; i < count; ++i) {
    const NSAccessibilityPart p = v->accessibilityPart(i);
    s.parts.push_back({qtbridge::qs(p.label), p.enabled, p.selected});
  }
  return s;
}

void ViewAccessible::announceChanges(bool partsChanged) {
  NSView* v = view();
  QWidget* w = widget();
  if (!v || !w) return;
  const Seen now = current();
  if (now.name != seen_.name) {
    QAccessibleEvent event(w, QAccessible::NameChanged);
    appkit::postAccessibilityEvent(event);
  }
  // These flags mark which states differ, not their new values. Going from off to mixed leaves
  // checked false on both sides, so the mixed difference also sets the checked flag; that is why
  // the test below needn't look at checkStateMixed.
  QAccessible::State changed;
  changed.disabled = now.enabled != seen_.enabled;
  changed.checkable = now.checkable != seen_.checkable;
  changed.checked = now.checked != seen_.checked || now.mixed != seen_.mixed;
  changed.checkStateMixed = now.mixed != seen_.mixed;
  changed.selected = now.selected != seen_.selected;
  if (changed.disabled || changed.checkable || changed.checked || changed.selected) {
    QAccessibleStateChangeEvent event(w, changed);
    appkit::postAccessibilityEvent(event);
  }
  if (now.value != seen_.value) {
    NSAccessibilityNumber number;
    // A numeric view sends its new number with the event; a view with only text sends a plain
    // value change.
    if (v->accessibilityNumber(number)) {
      QAccessibleValueChangeEvent event(w, number.value);
      appkit::postAccessibilityEvent(event);
    } else {
      QAccessibleEvent event(w, QAccessible::ValueChanged);
      appkit::postAccessibilityEvent(event);
    }
  }
  // The caller's flag covers parts replaced by the same number of others, which the sizes can't
  // reveal. In the other branch the sizes are equal, so indexing seen_.parts is in range.
  if (partsChanged || now.parts.size() != seen_.parts.size()) {
    resizeParts(static_cast<long>(now.parts.size()));
    QAccessibleEvent event(w, QAccessible::ObjectReorder);
    appkit::postAccessibilityEvent(event);
  } else {
    for (size_t i = 0; i < now.parts.size(); ++i) {
      const SeenPart& a = now.parts[i];
      const SeenPart& b = seen_.parts[i];
      if (i >= parts_.size() || !parts_[i]) continue;  // nobody looked at it yet
      QAccessibleInterface* iface = QAccessible::accessibleInterface(parts_[i]);
      if (!iface) continue;
      if (a.name != b.name) {
        QAccessibleEvent event(iface, QAccessible::NameChanged);
        appkit::postAccessibilityEvent(event);
      }
      if (a.enabled != b.enabled || a.selected != b.selected) {
        QAccessible::State partChanged;
        partChanged.disabled = a.enabled != b.enabled;
        partChanged.selected = a.selected != b.selected;
        QAccessibleStateChangeEvent event(iface, partChanged);
        appkit::postAccessibilityEvent(event);
      }
    }
  }
  // Stored last, because every comparison above needs the old snapshot.
  seen_ = now;
}
