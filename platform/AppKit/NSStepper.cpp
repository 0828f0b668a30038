/*
 * Implements a numeric stepper from two stacked Qt tool buttons. A click calls stepUp or stepDown,
 * which moves the value, limits or wraps it, and sends the action. Setting the value as text
 * clamps it without sending an action.
 */
#include "AppKit/NSStepper.h"

#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>
#include <cstdlib>

#include "QtBridge.h"

struct NSStepper::StepperImpl {
  double min = 0, max = 59, increment = 1, value = 0;
  bool wraps = false, autorepeat = true;
  // These go null if Qt deletes the buttons, which setAutorepeat checks for.
  QPointer<QToolButton> up, down;
};

NSStepper::NSStepper(NSRect frame) : NSControl(frame), s_(std::make_unique<StepperImpl>()) {
  auto* box = new QWidget();
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  s_->up = new QToolButton(box);
  s_->down = new QToolButton(box);
  s_->up->setArrowType(Qt::UpArrow);
  s_->down->setArrowType(Qt::DownArrow);
  s_->up->setAccessibleName(QStringLiteral("Increment"));
  s_->down->setAccessibleName(QStringLiteral("Decrement"));
  for (QToolButton* b : {s_->up.data(), s_->down.data()}) {
    // Matches the default of the autorepeat field; a held button then keeps emitting clicked.
    b->setAutoRepeat(true);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout->addWidget(b);
  }
  QObject::connect(s_->up, &QToolButton::clicked, box, [this] { stepUp(); });
  QObject::connect(s_->down, &QToolButton::clicked, box, [this] { stepDown(); });
  qtbridge::setContentWidget(*this, box);
}

NSStepper::~NSStepper() = default;

double NSStepper::minValue() const { return s_->min; }
void NSStepper::setMinValue(double value) {
  s_->min = value;
  // The current value is set again because it may lie outside the new limit.
  setDoubleValue(s_->value);
}
double NSStepper::maxValue() const { return s_->max; }
void NSStepper::setMaxValue(double value) {
  s_->max = value;
  setDoubleValue(s_->value);
}
double NSStepper::increment() const { return s_->increment; }
void NSStepper::setIncrement(double value) { s_->increment = value; }
bool NSStepper::valueWraps() const { return s_->wraps; }
void NSStepper::setValueWraps(bool flag) { s_->wraps = flag; }
bool NSStepper::autorepeat() const { return s_->autorepeat; }
void NSStepper::setAutorepeat(bool flag) {
  s_->autorepeat = flag;
  if (s_->up) s_->up->setAutoRepeat(flag);
  if (s_->down) s_->down->setAutoRepeat(flag);
}

std::string NSStepper::stringValue() const {
  double v = s_->value;
  // Whole values print without decimals: 5 gives "5", while 2.5 gives "2.500000".
  if (v == std::floor(v)) return std::to_string(static_cast<long long>(v));
  return std::to_string(v);
}

void NSStepper::setStringValue(const std::string& value) {
  double v = std::strtod(value.c_str(), nullptr);
  // Text without a number parses as 0 and is clamped like the rest: with limits 0 and 59, "99"
  // becomes 59.
  s_->value = std::max(s_->min, std::min(s_->max, v));
}

void NSStepper::setEnabled(bool enabled) { NSControl::setEnabled(enabled); }

void NSStepper::stepUp() {
  if (!isEnabled()) return;
  double v = s_->value + s_->increment;
  // Wrapping lands exactly on the minimum and drops the excess: 58 plus 5 with maximum 59 gives 0,
  // or 59 without wrapping. The action is sent even if the value stays at its limit.
  if (v > s_->max) v = s_->wraps ? s_->min : s_->max;
  s_->value = v;
  sendAction();
}

void NSStepper::stepDown() {
  if (!isEnabled()) return;
  double v = s_->value - s_->increment;
  if (v < s_->min) v = s_->wraps ? s_->max : s_->min;
  s_->value = v;
  sendAction();
}

void NSStepper::performClick() { stepUp(); }

bool NSStepper::accessibilityNumber(NSAccessibilityNumber& number) const {
  number = {s_->value, s_->min, s_->max, s_->increment};
  return true;
}

bool NSStepper::accessibilityPerformIncrement() {
  // stepUp returns nothing, so the disabled case is tested here to report failure.
  if (!isEnabled()) return false;
  stepUp();
  return true;
}

bool NSStepper::accessibilityPerformDecrement() {
  if (!isEnabled()) return false;
  stepDown();
  return true;
}
