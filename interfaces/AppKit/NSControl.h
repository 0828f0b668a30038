#pragma once
// A view with a value, an enabled state, a tag and an action. Main thread only.
// The action is a closure given the control as sender; it runs when the user operates the
// control (or performClick), never when the program sets the value.
#include <functional>
#include <string>

#include "AppKit/NSFont.h"
#include "AppKit/NSView.h"

class NSControl;
using NSControlAction = std::function<void(NSControl& sender)>;

enum NSControlStateValue : int {
  NSControlStateValueMixed = -1,
  NSControlStateValueOff = 0,
  NSControlStateValueOn = 1,
};

enum NSTextAlignment : int { NSTextAlignmentLeft = 0, NSTextAlignmentRight = 1, NSTextAlignmentCenter = 2 };

class NSControl : public NSView {
 public:
  explicit NSControl(NSRect frame = NSRect{});
  ~NSControl() override;

  bool isEnabled() const;
  virtual void setEnabled(bool enabled);
  long tag() const override;
  void setTag(long tag);

  // The value in its forms; text converts by its leading number (0 when none).
  virtual std::string stringValue() const;
  virtual void setStringValue(const std::string& value);
  int intValue() const;
  long integerValue() const;
  double doubleValue() const;
  float floatValue() const;
  void setIntValue(int value);
  void setIntegerValue(long value);
  void setDoubleValue(double value);

  NSFont font() const;
  virtual void setFont(const NSFont& font);
  NSTextAlignment alignment() const;
  virtual void setAlignment(NSTextAlignment alignment);

  const NSControlAction& action() const;
  void setAction(NSControlAction action);
  void* target() const;                        // recorded only; not owned
  void setTarget(void* target);
  // Runs the action (if any) with this control as sender. YES when there was one.
  bool sendAction();
  // What a click does: nothing when disabled; otherwise the control's own change, then the action.
  virtual void performClick();
  // The key that presses the control from anywhere in its window: "\r" makes it the window's
  // default button (Return). "" for none.
  virtual std::string keyEquivalent() const { return {}; }

  // Accessibility: enabled as isEnabled; a press is performClick (refused while disabled).
  bool isAccessibilityEnabled() const override { return isEnabled(); }
  bool accessibilityPerformPress() override;

 protected:
  // Value storage for subclasses that keep it themselves.
  virtual void valueDidChange() {}

 private:
  struct Data;
  std::unique_ptr<Data> c_;
};
