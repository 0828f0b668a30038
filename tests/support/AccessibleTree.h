#pragma once
// What assistive technology sees of a window, read through the same accessible elements a screen
// reader uses (Qt's accessibility interfaces), and its actions asked for as a screen reader asks
// for them. Roles are Qt's role names ("Button", "CheckBox", "EditableText", "PageTab", ...).
// Main thread.
#include <string>
#include <vector>

class NSView;
class NSWindow;

struct AccessibleElement {
  std::string role, name, description, value;
  bool visible = false, enabled = false, checked = false, selected = false, focused = false, defaultButton = false;
  std::vector<std::string> actions;   // "Press", "Toggle", "Increase", ...
  int depth = 0;
};

// Every element of the window, depth first (the window itself first).
std::vector<AccessibleElement> accessibleTree(const NSWindow& window);
// The shown elements that a person operates or reads as a control (buttons, check boxes, radio
// buttons, tabs, fields, sliders, pop-ups, list items, progress bars, menu items).
std::vector<AccessibleElement> visibleControls(const NSWindow& window);
// The element that stands for the view (its embedded control's when it has one).
AccessibleElement accessibleElementOf(const NSView& view);
// One line per element, indented by depth, for failure messages.
std::string describeTree(const std::vector<AccessibleElement>& elements);

// Asks for an action of the view's element ("Press", "Increase", ...); NO when not offered.
// The action runs on a later turn of the event loop: wait for its effect with pumpUntil.
bool requestAccessibleAction(const NSView& view, const std::string& action);
// The same for the child of the view's element at index (a part the view draws, a tab).
bool requestAccessibleChildAction(const NSView& view, int index, const std::string& action);
// The same for the first element of the window with that role and name.
bool requestAccessibleActionNamed(const NSWindow& window, const std::string& role, const std::string& name,
                                  const std::string& action);
// Sets the number of the view's element (a slider's value) as a screen reader does.
bool requestAccessibleValue(const NSView& view, double value);

// Records the accessibility events the platform announces while it lives.
class AccessibilityEventRecorder {
 public:
  struct Event {
    std::string type;      // "NameChanged", "StateChanged", "ValueChanged", ...
    std::string name;      // the element's name at that moment
    double value = 0;      // ValueChanged with a number
    bool checkedChanged = false, disabledChanged = false, selectedChanged = false;
    const void* widget = nullptr;
  };
  AccessibilityEventRecorder();
  ~AccessibilityEventRecorder();
  std::vector<Event> events() const { return events_; }
  // The events of the view's element only.
  std::vector<Event> eventsOf(const NSView& view) const;
  void clear() { events_.clear(); }

 private:
  std::vector<Event> events_;
};
