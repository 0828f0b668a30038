/*
 * Holds what controls share: enabled flag, tag, value, font, alignment, action and target. The
 * value is kept as text; numeric setters format into it through setStringValue() and numeric
 * getters parse stringValue(). A click goes through performClick() to sendAction(), which calls
 * the stored action with the control.
 */
#include "AppKit/NSControl.h"

#include <cstdio>
#include <cstdlib>

#include "QtBridge.h"

struct NSControl::Data {
  bool enabled = true;
  long tag = 0;
  std::string value;
  NSFont font = NSFont::systemFontOfSize(NSFont::systemFontSize());
  NSTextAlignment alignment = NSTextAlignmentLeft;
  NSControlAction action;
  void* target = nullptr;
};

namespace {
std::string formatNumber(double v) {
  char buf[64];
  // Fifteen significant digits keep 0.1 as "0.1", where seventeen would print 0.10000000000000001.
  // The longest result is far below 64 characters.
  std::snprintf(buf, sizeof buf, "%.15g", v);
  return buf;
}
}  // namespace

NSControl::NSControl(NSRect frame) : NSView(frame), c_(std::make_unique<Data>()) {}
NSControl::~NSControl() = default;

bool NSControl::isEnabled() const { return c_->enabled; }
void NSControl::setEnabled(bool enabled) {
  c_->enabled = enabled;
  if (QWidget* w = qtbridge::qtWidget(*this)) w->setEnabled(enabled);
}
long NSControl::tag() const { return c_->tag; }
void NSControl::setTag(long tag) { c_->tag = tag; }

std::string NSControl::stringValue() const { return c_->value; }
void NSControl::setStringValue(const std::string& value) {
  c_->value = value;
  // Called after the store, so the hook reads the new value.
  valueDidChange();
}

double NSControl::doubleValue() const {
  std::string s = stringValue();
  // Parses the leading number: "12 px" gives 12, while empty or non-numeric text gives 0.
  return std::strtod(s.c_str(), nullptr);
}
// The cast drops the fraction toward zero: "3.9" gives 3 and "-3.9" gives -3.
int NSControl::intValue() const { return static_cast<int>(doubleValue()); }
long NSControl::integerValue() const { return static_cast<long>(doubleValue()); }
float NSControl::floatValue() const { return static_cast<float>(doubleValue()); }
void NSControl::setIntValue(int value) { setStringValue(std::to_string(value)); }
void NSControl::setIntegerValue(long value) { setStringValue(std::to_string(value)); }
void NSControl::setDoubleValue(double value) { setStringValue(formatNumber(value)); }

NSFont NSControl::font() const { return c_->font; }
void NSControl::setFont(const NSFont& font) {
  c_->font = font;
  if (QWidget* w = qtbridge::contentWidget(*this)) w->setFont(qtbridge::qtFont(font));
}
NSTextAlignment NSControl::alignment() const { return c_->alignment; }
void NSControl::setAlignment(NSTextAlignment alignment) { c_->alignment = alignment; }

const NSControlAction& NSControl::action() const { return c_->action; }
void NSControl::setAction(NSControlAction action) { c_->action = std::move(action); }
void* NSControl::target() const { return c_->target; }
void NSControl::setTarget(void* target) { c_->target = target; }

bool NSControl::sendAction() {
  if (!c_->action) return false;
  // The action may release the last outside owner of this control; this reference keeps it alive
  // until the call returns. It is empty when no shared_ptr owns the control. The action is copied
  // because it may replace itself.
  auto keep = weak_from_this().lock();
  auto action = c_->action;
  action(*this);
  return true;
}

void NSControl::performClick() {
  if (c_->enabled) sendAction();
}

bool NSControl::accessibilityPerformPress() {
  if (!isEnabled()) return false;
  // Held across the whole click, since an override of performClick() can run other callbacks
  // before the action.
  auto keep = weak_from_this().lock();
  performClick();
  // Reports that the press was delivered, even if no action is set.
  return true;
}
