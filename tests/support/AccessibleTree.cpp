/*
 * Turns the accessibility tree that Qt exposes for a window or view into plain records tests can
 * compare, and sends actions and values back through the same interfaces. Reads and requests both
 * start from the element the Qt bridge gives for an NSWindow or NSView; the window functions walk
 * down from there. The records are snapshots, so they have to be taken again after the interface
 * changes. A recorder collects accessibility events from its construction to its destruction.
 */
#include "support/AccessibleTree.h"

#include <QAccessible>
#include <QMetaEnum>
#include <QWidget>
#include <sstream>

#include "../../platform/AppKit/AccessibilityBridge.h"
#include "../../platform/AppKit/QtBridge.h"
#include "AppKit/NSView.h"
#include "AppKit/NSWindow.h"

namespace {

// A role value the enum has no key for is given as its number.
std::string roleName(QAccessible::Role role) {
  const char* key = QMetaEnum::fromType<QAccessible::Role>().valueToKey(role);
  return key ? key : std::to_string(static_cast<int>(role));
}

// A null or invalid interface gives a default element with only its depth set.
AccessibleElement read(QAccessibleInterface* iface, int depth) {
  AccessibleElement e;
  e.depth = depth;
  if (!iface || !iface->isValid()) return e;
  const QAccessible::State s = iface->state();
  e.role = roleName(iface->role());
  e.name = iface->text(QAccessible::Name).toStdString();
  e.description = iface->text(QAccessible::Description).toStdString();
  e.value = iface->text(QAccessible::Value).toStdString();
  e.visible = !s.invisible;
  e.enabled = !s.disabled;
  e.checked = s.checked;
  e.selected = s.selected;
  e.focused = s.focused;
  e.defaultButton = s.defaultButton;
  if (auto* actions = iface->actionInterface())
    for (const QString& a : actions->actionNames()) e.actions.push_back(a.toStdString());
  return e;
}

// Lists a parent before its children, to at most 60 levels below the root. When ifaces is given,
// it grows in step with out, so one index names the same element in both.
void walk(QAccessibleInterface* iface, int depth, std::vector<AccessibleElement>& out,
          std::vector<QAccessibleInterface*>* ifaces = nullptr) {
  if (!iface || !iface->isValid() || depth > 60) return;
  out.push_back(read(iface, depth));
  if (ifaces) ifaces->push_back(iface);
  for (int i = 0; i < iface->childCount(); ++i) walk(iface->child(i), depth + 1, out, ifaces);
}

// Matches the enum's key names exactly; containers and other roles are left out.
bool isControl(const std::string& role) {
  static const char* const roles[] = {"Button", "CheckBox", "RadioButton", "PageTab", "EditableText", "Slider",
                                      "SpinBox", "ComboBox", "ListItem", "ProgressBar", "MenuItem", "StaticText"};
  for (const char* r : roles)
    if (role == r) return true;
  return false;
}

// True means the element offers the action and was asked to do it, not that it had an effect,
// since doAction reports nothing.
bool request(QAccessibleInterface* iface, const std::string& action) {
  auto* actions = iface ? iface->actionInterface() : nullptr;
  if (!actions) return false;
  const QString name = QString::fromStdString(action);
  if (!actions->actionNames().contains(name)) return false;
  actions->doAction(name);
  return true;
}

}  // namespace

std::vector<AccessibleElement> accessibleTree(const NSWindow& window) {
  std::vector<AccessibleElement> out;
  walk(qtbridge::accessibleElement(window), 0, out);
  return out;
}

std::vector<AccessibleElement> visibleControls(const NSWindow& window) {
  std::vector<AccessibleElement> controls;
  for (const AccessibleElement& e : accessibleTree(window))
    if (e.visible && isControl(e.role)) controls.push_back(e);
  return controls;
}

AccessibleElement accessibleElementOf(const NSView& view) { return read(qtbridge::accessibleElement(view), 0); }

// Indents by two spaces per level, so a disabled button at depth 1 reads as: two spaces, Button
// "OK" (disabled).
std::string describeTree(const std::vector<AccessibleElement>& elements) {
  std::ostringstream out;
  for (const AccessibleElement& e : elements)
    out << std::string(static_cast<size_t>(e.depth) * 2, ' ') << e.role << " \"" << e.name << "\""
        << (e.visible ? "" : " (hidden)") << (e.enabled ? "" : " (disabled)") << "\n";
  return out.str();
}

bool requestAccessibleAction(const NSView& view, const std::string& action) {
  return request(qtbridge::accessibleElement(view), action);
}

bool requestAccessibleChildAction(const NSView& view, int index, const std::string& action) {
  QAccessibleInterface* iface = qtbridge::accessibleElement(view);
  return iface && request(iface->child(index), action);
}

// The first element in tree order with this role and name decides, hidden or not. If it does not
// offer the action the answer is false, and later matches are not tried.
bool requestAccessibleActionNamed(const NSWindow& window, const std::string& role, const std::string& name,
                                  const std::string& action) {
  std::vector<AccessibleElement> elements;
  std::vector<QAccessibleInterface*> ifaces;
  walk(qtbridge::accessibleElement(window), 0, elements, &ifaces);
  for (size_t i = 0; i < elements.size(); ++i)
    if (elements[i].role == role && elements[i].name == name) return request(ifaces[i], action);
  return false;
}

// True means the element has a value interface; the value it ends up with is not checked.
bool requestAccessibleValue(const NSView& view, double value) {
  QAccessibleInterface* iface = qtbridge::accessibleElement(view);
  auto* number = iface ? iface->valueInterface() : nullptr;
  if (!number) return false;
  number->setCurrentValue(value);
  return true;
}

// The observer holds this recorder's address, so the recorder must stay in place until its
// destructor removes the observer.
AccessibilityEventRecorder::AccessibilityEventRecorder() {
  qtbridge::setAccessibilityEventObserver([this](QAccessibleEvent* event) {
    Event e;
    e.type = QMetaEnum::fromType<QAccessible::Event>().valueToKey(event->type());
    if (QAccessibleInterface* iface = event->accessibleInterface()) e.name = iface->text(QAccessible::Name).toStdString();
    e.widget = event->object();
    if (event->type() == QAccessible::ValueChanged && event->accessibleInterface() &&
        event->accessibleInterface()->valueInterface())
      e.value = static_cast<QAccessibleValueChangeEvent*>(event)->value().toDouble();
    if (event->type() == QAccessible::StateChanged) {
      // These flags tell which states changed, not their new values: checkedChanged is set for
      // unchecking too.
      const QAccessible::State changed = static_cast<QAccessibleStateChangeEvent*>(event)->changedStates();
      e.checkedChanged = changed.checked;
      e.disabledChanged = changed.disabled;
      e.selectedChanged = changed.selected;
    }
    events_.push_back(e);
  });
}

AccessibilityEventRecorder::~AccessibilityEventRecorder() { qtbridge::setAccessibilityEventObserver(nullptr); }

// Compares widget pointers, so events raised by a child widget are not included. The order of
// arrival is kept.
std::vector<AccessibilityEventRecorder::Event> AccessibilityEventRecorder::eventsOf(const NSView& view) const {
  std::vector<Event> out;
  const QWidget* widget = qtbridge::qtWidget(view);
  for (const Event& e : events_)
    if (e.widget == widget) out.push_back(e);
  return out;
}
