#pragma once
// What assistive technology (a screen reader, a program driving Quillory from outside) sees of a
// view or a window: its role, name, state, value and actions. Main thread only.
//
// Every NSView and NSWindow is an accessibility element. THE RULE for every control: a view that
// the user operates states its role (override accessibilityRole) and answers the operations
// below from its own state; the platform reads everything else from it:
//   name     accessibilityLabel() when set; else accessibilityTitle() (a button's title, a label's
//            text); else the tool tip; else, for a field, slider, pop-up or progress bar, the text
//            of the label before it (left on its row, else just above it, else the title of the
//            box it sits in); else the name of accessibilityImage() in plain words
//            ("HelpSettingsBtns.png" reads "Help Settings Btns"). A control whose look tells what
//            it does (an image, a sprite) is given a label by its owner.
//   state    enabled (isAccessibilityEnabled; an NSControl answers isEnabled), on/off
//            (accessibilityState), selected, focused and hidden (read from the view).
//   value    accessibilityValue() as text, accessibilityNumber() for a slider or progress bar.
//   actions  press (accessibilityPerformPress: an NSControl runs performClick, the click's own
//            path through its target and action), increment and decrement. An action of a
//            disabled control is refused (NO, nothing happens). Actions asked for from outside
//            run on the next turn of the event loop, never inside the caller's request.
//   parts    what a view draws itself that is an element of its own (the tabs of a tab bar,
//            the items of a list): accessibilityPartCount / accessibilityPart, and
//            accessibilityPerformPartPress does what a click on the part does.
// A view that embeds a platform control of its own (NSButton, NSTextField, NSPopUpButton) is
// seen as that control; its role still tells what it is.
//
// Changes are announced by themselves: every change of name, state, value or parts that redraws
// the view (setNeedsDisplay) is sent to assistive technology. A change that does not redraw is
// announced with NSAccessibilityPostNotification.
//
// Keyboard (full keyboard access): a view whose acceptsFirstResponder() is YES takes the focus
// with Tab (not with a click) and then shows a focus ring; Space presses a focused button, check
// box or radio button; the arrow keys move a focused slider and the selection of a focused tab
// bar; Return presses the window's enabled default button (an NSControl whose keyEquivalent() is
// "\r"), after a text field being edited has ended its editing. So a new control only states its
// role, answers accessibilityTitle or the state it shows, and returns YES from
// acceptsFirstResponder when the user operates it.
#include <memory>
#include <optional>
#include <string>

#include "Foundation/Geometry.h"

class NSImage;
class NSView;

enum NSAccessibilityRole : int {
  NSAccessibilityUnknownRole = 0,        // no element of its own: a plain container (default)
  NSAccessibilityGroupRole,              // a titled group of controls (a box, a radio group)
  NSAccessibilityButtonRole,             // a push button; with an on/off state, a toggle button
  NSAccessibilityCheckBoxRole,
  NSAccessibilityRadioButtonRole,
  NSAccessibilitySliderRole,
  NSAccessibilityIncrementorRole,        // a stepper's arrows
  NSAccessibilityTabGroupRole,           // a bar of tabs
  NSAccessibilityTabRole,                // one tab of it
  NSAccessibilityStaticTextRole,
  NSAccessibilityTextFieldRole,
  NSAccessibilityPopUpButtonRole,        // a drop-down list of items
  NSAccessibilityListRole,
  NSAccessibilityCellRole,               // one item of a list
  NSAccessibilityImageRole,
  NSAccessibilityProgressIndicatorRole,
  NSAccessibilityToolbarRole,
  NSAccessibilityWindowRole,             // windows: a plain window (a window's default)
  NSAccessibilityDialogRole,             // a panel
  NSAccessibilityAlertRole,              // a message with buttons
};

// A number shown by a slider or a progress bar (step: what increment and decrement move it by).
struct NSAccessibilityNumber {
  double value = 0;
  double minimum = 0;
  double maximum = 0;
  double step = 0;
};

// One thing a view draws itself that assistive technology sees as an element of its own.
// frame is in the view's own coordinates.
struct NSAccessibilityPart {
  NSAccessibilityRole role = NSAccessibilityUnknownRole;
  std::string label;
  NSRect frame{};
  bool enabled = true;
  bool selected = false;
};

class NSAccessibilityElement {
 public:
  virtual ~NSAccessibilityElement();

  virtual NSAccessibilityRole accessibilityRole() const { return NSAccessibilityUnknownRole; }
  // The name given by the owner; it wins over every other source. "" clears it.
  std::string accessibilityLabel() const { return label_; }
  void setAccessibilityLabel(const std::string& label);
  virtual std::string accessibilityTitle() const { return {}; }
  virtual std::shared_ptr<NSImage> accessibilityImage() const { return nullptr; }
  // A longer description: a window's message; for a view, its tool tip when this is empty.
  virtual std::string accessibilityHelp() const { return {}; }
  virtual std::string accessibilityValue() const { return {}; }
  // NO when the element shows no number.
  virtual bool accessibilityNumber(NSAccessibilityNumber& /*number*/) const { return false; }
  // The user sets the number (what dragging to it does): NO when refused or not a number.
  virtual bool setAccessibilityNumber(double /*value*/) { return false; }
  // An NSControlStateValue (off 0, on 1, mixed -1) for an element with an on/off state.
  virtual std::optional<int> accessibilityState() const { return std::nullopt; }
  virtual bool isAccessibilityEnabled() const { return true; }
  virtual bool isAccessibilitySelected() const { return false; }

  // Actions: YES when done, NO when refused (disabled) or not offered.
  virtual bool accessibilityPerformPress() { return false; }
  virtual bool accessibilityPerformIncrement() { return false; }
  virtual bool accessibilityPerformDecrement() { return false; }

  virtual long accessibilityPartCount() const { return 0; }
  virtual NSAccessibilityPart accessibilityPart(long /*index*/) const { return {}; }
  virtual bool accessibilityPerformPartPress(long /*index*/) { return false; }

 private:
  std::string label_;
};

enum NSAccessibilityNotification : int {
  NSAccessibilityValueChangedNotification,
  NSAccessibilityTitleChangedNotification,
  NSAccessibilityStateChangedNotification,
  NSAccessibilityPartsChangedNotification,
};

// Tells assistive technology that what the view shows changed (only what really changed is
// announced). A no-op while no assistive technology listens.
void NSAccessibilityPostNotification(NSView& view, NSAccessibilityNotification notification);

// The name of an image as words: extension dropped, '_' and '-' as blanks, words split where
// the case or a digit starts one ("AdjustBtn_Old_Photo_Repair.png" -> "Adjust Btn Old Photo Repair").
std::string NSAccessibilityWordsFromName(const std::string& name);
