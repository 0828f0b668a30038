#pragma once
// Up and down arrows stepping a number between a minimum and a maximum. Main thread only.
#include "AppKit/NSControl.h"

class NSStepper : public NSControl {
 public:
  explicit NSStepper(NSRect frame = NSRect{});
  ~NSStepper() override;

  double minValue() const;
  void setMinValue(double value);              // default 0
  double maxValue() const;
  void setMaxValue(double value);              // default 59
  double increment() const;
  void setIncrement(double value);             // default 1
  bool valueWraps() const;
  void setValueWraps(bool flag);               // default NO: the value stops at the limits
  bool autorepeat() const;
  void setAutorepeat(bool flag);

  std::string stringValue() const override;
  void setStringValue(const std::string& value) override;  // clamped to the limits
  void setEnabled(bool enabled) override;
  // What a click on an arrow does: one increment up or down, then the action.
  void stepUp();
  void stepDown();
  void performClick() override;                // as stepUp
  // An incrementor: its arrows are buttons of their own ("Increment", "Decrement").
  NSAccessibilityRole accessibilityRole() const override { return NSAccessibilityIncrementorRole; }
  bool accessibilityNumber(NSAccessibilityNumber& number) const override;
  bool accessibilityPerformIncrement() override;
  bool accessibilityPerformDecrement() override;

  struct StepperImpl;
 private:
  std::unique_ptr<StepperImpl> s_;
};
