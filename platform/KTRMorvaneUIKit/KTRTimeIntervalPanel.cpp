/*
 * A modal panel that asks for a whole number of seconds, typed or set with stepper arrows, and
 * holds it between two bounds. The bounds are set first; showPanel then prepares the stepper and
 * the range text, runs the modal loop and returns OK or Cancel, and the number itself is read from
 * the seconds field. Field and stepper follow each other through the field's delegate and the
 * stepper's action. Clamping waits until typing ends or the run starts or stops, so a half-typed
 * number is left alone.
 */
#include "KTRMorvaneUIKit/KTRTimeIntervalPanel.h"

#include <QLineEdit>
#include <algorithm>
#include <cctype>

#include "../AppKit/QtBridge.h"
#include "AppKit/NSApplication.h"
#include "AppKit/NSBeep.h"
#include "AppKit/NSTextField.h"
#include "Foundation/Formatter.h"
#include "Foundation/Localization.h"
#include "Foundation/Path.h"

namespace {
constexpr double kWidth = 380;
constexpr double kHeight = 150;
constexpr double kMargin = 20;

std::string localized(const char* key) { return NSLocalizedStringFromTable(key, "MorvaneLocalized"); }

// Digits only: an empty text, or decimal digits and nothing else.
class SecondsFormatter : public NSNumberFormatter {
 public:
  bool isPartialStringValidNewEditingStringErrorDescription(const std::string& partialString, std::string*,
                                                            std::string*) const override {
    // The parameter is unsigned char because isdigit is undefined for negative values, which
    // non-ASCII bytes have where char is signed. A minus sign or a decimal point is refused too,
    // so "-5" and "1.5" cannot be typed.
    if (std::all_of(partialString.begin(), partialString.end(),
                    [](unsigned char c) { return std::isdigit(c) != 0; }))
      return true;
    NSBeep();
    return false;
  }
};

// The content widget may be the line edit itself or a container around it; the result is null when
// neither gives one.
QLineEdit* lineEditOf(const NSView& view) {
  if (QWidget* content = qtbridge::contentWidget(view)) {
    if (auto* edit = qobject_cast<QLineEdit*>(content)) return edit;
    return content->findChild<QLineEdit*>();
  }
  return nullptr;
}
}  // namespace

struct KTRTimeIntervalPanel::Data : public NSTextFieldDelegate {
  explicit Data(KTRTimeIntervalPanel& owner) : panel(owner) {}
  // Typing moves the arrows' value along; the bounds are applied when the typing ends.
  void controlTextDidChange(NSTextField& field) override {
    // The constructor attaches the delegate before it creates the stepper, hence the check.
    if (stepper) stepper->setIntegerValue(field.integerValue());
  }
  void controlTextDidEndEditing(NSTextField&) override { panel.keepWithinBounds(); }

  KTRTimeIntervalPanel& panel;
  // Both start at 0, which hasSaneBounds rejects, so nothing is clamped until real bounds are set.
  long minimum = 0, maximum = 0;
  std::shared_ptr<NSTextField> label, range;
  std::shared_ptr<KTRTextField> field;
  std::shared_ptr<NSStepper> stepper;
  std::shared_ptr<KTRButton> ok;
  bool running = false;
  long response = NSModalResponseCancel;
};

std::shared_ptr<KTRTimeIntervalPanel> KTRTimeIntervalPanel::timeIntervalPanel() {
  // The pointer is allocated and never deleted, so the panel is not torn down among the static
  // destructors at exit. Each call returns the same panel, and its field keeps the last number
  // between runs.
  static const std::shared_ptr<KTRTimeIntervalPanel>* const panel =
      new std::shared_ptr<KTRTimeIntervalPanel>(std::make_shared<KTRTimeIntervalPanel>());
  return *panel;
}

KTRTimeIntervalPanel::KTRTimeIntervalPanel()
    : KTRPanel(NSMakeRect(0, 0, kWidth, kHeight), NSWindowStyleMaskTitled | NSWindowStyleMaskClosable),
      d_(std::make_unique<Data>(*this)) {
  setTitle(localized("Time Interval"));
  Data& d = *d_;
  // With a height of 150 the row sits at 96, the range text at 62 and the OK button at 16.
  const double row = kHeight - 54;
  d.label = NSTextField::labelWithString(localized("Seconds between scans:"));
  d.label->setFrame(NSMakeRect(kMargin, row + 2, 200, 22));
  d.field = KTRTextField::initWithFrame(NSMakeRect(kMargin + 206, row, 80, 26));
  d.field->setBordered(true);
  d.field->setXMargin(4);
  d.field->setAlignment(NSTextAlignmentRight);
  d.field->setFormatter(std::make_shared<SecondsFormatter>());
  d.field->setDelegate(&d);
  d.stepper = std::make_shared<NSStepper>(NSMakeRect(kMargin + 290, row, 20, 26));
  d.stepper->setAccessibilityLabel(localized("Seconds between scans:"));
  // No clamping is needed here, since showPanel gives the stepper the same range or disables it.
  d.stepper->setAction([this](NSControl& sender) { d_->field->setIntegerValue(sender.integerValue()); });
  d.range = NSTextField::labelWithString("");
  d.range->setFrame(NSMakeRect(kMargin, row - 34, kWidth - 2 * kMargin, 22));
  d.range->setTextColor(NSColor::colorWithDeviceWhite(0.42, 1));

  d.ok = KTRButton::initWithFrameKtrButtonStyle(NSMakeRect(kWidth - kMargin - 90, 16, 90, 28), KTRButtonStyleCommand);
  d.ok->setTitle(localized("OK"));
  d.ok->setKeyEquivalent("\r");
  d.ok->setAction([this](NSControl&) { end(NSModalResponseOK); });
  auto content = contentView();
  for (const std::shared_ptr<NSView>& view :
       std::initializer_list<std::shared_ptr<NSView>>{d.label, d.field, d.stepper, d.range, d.ok})
    content->addSubview(view);
}

KTRTimeIntervalPanel::~KTRTimeIntervalPanel() {
  // secondsField hands out shared ownership, so the field may outlive the panel and must not keep
  // a pointer to the Data that is about to go. A delegate set by someone else is left in place.
  if (d_->field && d_->field->delegate() == d_.get()) d_->field->setDelegate(nullptr);
}

long KTRTimeIntervalPanel::maximum() const { return d_->maximum; }
// Only stores the number; the stepper's range and the range text take it up at the next showPanel.
void KTRTimeIntervalPanel::setMaximum(long seconds) { d_->maximum = seconds; }
long KTRTimeIntervalPanel::minimum() const { return d_->minimum; }
void KTRTimeIntervalPanel::setMinimum(long seconds) { d_->minimum = seconds; }
// Equal bounds are accepted, such as 5 to 5, but a minimum of 0 is not.
bool KTRTimeIntervalPanel::hasSaneBounds() const { return d_->minimum >= 1 && d_->minimum <= d_->maximum; }

std::shared_ptr<KTRTextField> KTRTimeIntervalPanel::secondsField() const { return d_->field; }
std::shared_ptr<NSStepper> KTRTimeIntervalPanel::stepper() const { return d_->stepper; }
std::shared_ptr<NSTextField> KTRTimeIntervalPanel::rangeLabel() const { return d_->range; }
std::shared_ptr<KTRButton> KTRTimeIntervalPanel::okButton() const { return d_->ok; }
bool KTRTimeIntervalPanel::isRunning() const { return d_->running; }

// Clamps the field and brings the stepper to the same number. With bounds 2 to 60, a typed 75
// becomes 60 and 30 stays as it is. Without sane bounds it changes nothing, because std::clamp
// requires the minimum not to exceed the maximum.
void KTRTimeIntervalPanel::keepWithinBounds() {
  Data& d = *d_;
  if (!hasSaneBounds()) return;
  const long value = d.field->integerValue();
  const long kept = std::clamp(value, d.minimum, d.maximum);
  // An empty field reads 0 and takes the minimum too.
  if (kept != value || d.field->stringValue().empty()) d.field->setIntegerValue(kept);
  d.stepper->setIntegerValue(kept);
}

long KTRTimeIntervalPanel::showPanel() {
  Data& d = *d_;
  auto self = std::static_pointer_cast<NSWindow>(weak_from_this().lock());
  // The modal run needs a shared pointer to the window, which also keeps the panel alive during
  // the loop. A second call while it runs returns Cancel at once.
  if (!self || d.running) return NSModalResponseCancel;
  const bool sane = hasSaneBounds();
  d.stepper->setEnabled(sane);
  if (sane) {
    // The stepper clamps its value: the range first, from the widest, then the value.
    d.stepper->setMinValue(static_cast<double>(d.minimum));
    d.stepper->setMaxValue(static_cast<double>(d.maximum));
    d.range->setStringValue(stringWithFormat(localized("From %ld to %ld seconds"), d.minimum, d.maximum));
  } else {
    d.range->setStringValue("");
  }
  keepWithinBounds();
  // keepWithinBounds skips the stepper when the bounds are not sane, so it is matched to the field
  // here.
  d.stepper->setIntegerValue(d.field->integerValue());

  center();
  makeFirstResponder(d.field);
  if (QLineEdit* edit = lineEditOf(*d.field)) edit->selectAll();
  // Must be set before the loop starts, since end and panelWillClose do nothing without it.
  d.running = true;
  d.response = NSModalResponseCancel;
  const NSModalResponse response = NSApp().runModalForWindow(self);
  // Cleared before close, so that a panelWillClose arriving from there does not stop a modal run
  // again.
  d.running = false;
  if (isVisible()) close();
  // Typing not yet ended when the run stopped is bounded too.
  keepWithinBounds();
  // Any other stop code counts as Cancel.
  return response == NSModalResponseOK ? NSModalResponseOK : NSModalResponseCancel;
}

void KTRTimeIntervalPanel::end(long response) {
  // Acts only while this panel is the current modal window; otherwise the stop would end another
  // window's run.
  if (!d_->running || NSApp().modalWindow().get() != this) return;
  keepWithinBounds();
  NSApp().stopModalWithCode(response);
  orderOut();  // gone at once; the run ends when the loop returns
}

// showPanel then returns Cancel, yet the field still holds the typed number, so callers must go by
// the response and not by the field.
void KTRTimeIntervalPanel::panelWillClose() {
  // The close box while it runs: the run ends, the seconds kept.
  if (d_->running && NSApp().modalWindow().get() == this) NSApp().stopModalWithCode(NSModalResponseCancel);
}
