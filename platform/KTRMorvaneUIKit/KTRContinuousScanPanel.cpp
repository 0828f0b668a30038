/*
 * Runs a modal countdown to the next scan. runModal first lets the automation answer in the
 * panel's place; otherwise it starts a one-second timer and enters the modal loop, which end()
 * leaves. The result is 1 for "Scan Now" or a finished countdown, 0 for "Stop" or the close box,
 * and NSModalResponseAbort when no run took place or the loop ended with another code. The running
 * flag ties these together: ticks, button presses and closing act on the loop only while it is
 * set.
 */
#include "KTRMorvaneUIKit/KTRContinuousScanPanel.h"

#include <QTimer>
#include <algorithm>

#include "AppKit/NSApplication.h"
#include "AppKit/NSColor.h"
#include "AppKit/NSFont.h"
#include "AppKit/NSModalAutomation.h"
#include "Foundation/Path.h"
#include "Foundation/Localization.h"

namespace {
constexpr double kWidth = 360;
constexpr double kHeight = 178;
constexpr double kMargin = 20;
constexpr double kButtonWidth = 100;
constexpr double kButtonHeight = 28;
constexpr int kTickMilliseconds = 1000;
constexpr const char* kSource = "KTRContinuousScanPanel";

std::string localized(const char* key) { return NSLocalizedStringFromTable(key, "MorvaneLocalized"); }
}  // namespace

struct KTRContinuousScanPanel::Data {
  long seconds = 0;
  // Follows seconds while idle and counts down separately during a run.
  long remaining = 0;
  bool running = false;
  std::shared_ptr<KTRLabel> countdown, message;
  std::shared_ptr<KTRButton> scanNow, stop;
  // Points at a timer on runModal's stack, so it must be null again before runModal returns.
  QTimer* ticker = nullptr;   // while it runs
};

std::shared_ptr<KTRContinuousScanPanel> KTRContinuousScanPanel::continuousScanPanel() {
  // The shared pointer is allocated and not deleted, so static destruction at process exit does
  // not touch the panel.
  static const std::shared_ptr<KTRContinuousScanPanel>* const panel =
      new std::shared_ptr<KTRContinuousScanPanel>(std::make_shared<KTRContinuousScanPanel>());
  return *panel;
}

KTRContinuousScanPanel::KTRContinuousScanPanel()
    : KTRPanel(NSMakeRect(0, 0, kWidth, kHeight), NSWindowStyleMaskTitled | NSWindowStyleMaskClosable),
      d_(std::make_unique<Data>()) {
  setTitle(localized("Continuous Scan"));
  Data& d = *d_;
  d.countdown = KTRLabel::initWithFrame(NSMakeRect(kMargin, kHeight - 84, kWidth - 2 * kMargin, 56));
  d.countdown->setFont(NSFont::boldSystemFontOfSize(44));
  d.countdown->setAlignment(NSTextAlignmentCenter);
  d.message = KTRLabel::initWithFrame(NSMakeRect(kMargin, kHeight - 114, kWidth - 2 * kMargin, 22));
  d.message->setFont(NSFont::systemFontOfSize(13));
  d.message->setAlignment(NSTextAlignmentCenter);
  d.message->setTextColor(NSColor::colorWithDeviceWhite(0.25, 1));

  // "Scan Now" at the right is the default button; "Stop" to its left.
  d.scanNow = KTRButton::initWithFrameKtrButtonStyle(
      NSMakeRect(kWidth - kMargin - kButtonWidth, 16, kButtonWidth, kButtonHeight), KTRButtonStyleCommand);
  d.scanNow->setTitle(localized("Scan Now"));
  d.scanNow->setKeyEquivalent("\r");
  d.scanNow->setAction([this](NSControl&) { end(1); });
  d.stop = KTRButton::initWithFrameKtrButtonStyle(
      NSMakeRect(kWidth - kMargin - 2 * kButtonWidth - 10, 16, kButtonWidth, kButtonHeight), KTRButtonStyleCommand);
  d.stop->setTitle(localized("Stop"));
  d.stop->setBackgroundColor(NSColor::colorWithDeviceWhite(0.88, 1));
  d.stop->setBorderColor(NSColor::colorWithDeviceWhite(0.72, 1));
  d.stop->setTitleColor(NSColor::colorWithDeviceWhite(0.13, 1));
  d.stop->setAction([this](NSControl&) { end(0); });

  auto content = contentView();
  for (const std::shared_ptr<NSView>& view :
       std::initializer_list<std::shared_ptr<NSView>>{d.countdown, d.message, d.stop, d.scanNow})
    content->addSubview(view);
  showRemaining();
}

KTRContinuousScanPanel::~KTRContinuousScanPanel() = default;

long KTRContinuousScanPanel::seconds() const { return d_->seconds; }

// Negative values become 0. During a run the countdown goes on unchanged, and the new value
// applies once the run has ended.
void KTRContinuousScanPanel::setSeconds(long seconds) {
  d_->seconds = std::max(0L, seconds);
  if (!d_->running) {
    d_->remaining = d_->seconds;
    showRemaining();
  }
}

long KTRContinuousScanPanel::remainingSeconds() const { return d_->remaining; }
bool KTRContinuousScanPanel::isRunning() const { return d_->running; }
std::shared_ptr<KTRLabel> KTRContinuousScanPanel::countdownLabel() const { return d_->countdown; }
std::shared_ptr<KTRLabel> KTRContinuousScanPanel::messageLabel() const { return d_->message; }
std::shared_ptr<KTRButton> KTRContinuousScanPanel::scanNowButton() const { return d_->scanNow; }
std::shared_ptr<KTRButton> KTRContinuousScanPanel::stopButton() const { return d_->stop; }

void KTRContinuousScanPanel::showRemaining() {
  Data& d = *d_;
  d.countdown->setStringValue(stringWithFormat("%ld", d.remaining));
  d.message->setStringValue(localized(d.remaining == 1 ? "second until the next scan" : "seconds until the next scan"));
}

long KTRContinuousScanPanel::runModal() {
  Data& d = *d_;
  // Holds the panel for the whole run, even if a handler drops the other references. It is null
  // when no shared pointer owns the panel.
  auto self = std::static_pointer_cast<NSWindow>(weak_from_this().lock());
  // A nested call would reset the count and the ticker of the run in progress.
  if (d.running) return NSModalResponseAbort;
  d.remaining = d.seconds;
  showRemaining();

  NSModalRequest request;
  request.kind = NSModalKind::Window;
  request.source = kSource;
  request.title = title();
  request.countdownSeconds = d.seconds;
  request.buttons = {d.scanNow->title(), d.stop->title()};
  auto answer = NSModalAutomation::answer(request);
  // Any answer but Run settles the call without showing the panel. A chosen code is passed on as
  // it is, a cancel counts as "Stop", and the rest abort.
  if (answer && answer->action != NSModalAnswer::Action::Run) {
    const long code = answer->action == NSModalAnswer::Action::Choose   ? answer->code
                      : answer->action == NSModalAnswer::Action::Cancel ? 0
                                                                        : NSModalResponseAbort;
    NSModalAutomation::finished(request.runId, code);
    return code;
  }
  if (!self) return NSModalResponseAbort;   // a panel nobody holds cannot be run modally

  center();
  d.running = true;
  // Local to the run and also the context of the single shots below, so a callback still pending
  // when runModal returns is dropped with it.
  QTimer ticker;
  ticker.setTimerType(Qt::PreciseTimer);
  QObject::connect(&ticker, &QTimer::timeout, [this] { tick(); });
  d.ticker = &ticker;
  // The countdown runs inside the modal loop: it starts with the loop, and 0 seconds end it at once.
  if (d.seconds == 0) QTimer::singleShot(0, &ticker, [this] { end(1); });
  else ticker.start(kTickMilliseconds);
  // The script acts inside the run; the window loop (which asks the automation too) keeps the
  // deadline.
  if (answer && answer->during) {
    auto during = answer->during;
    QTimer::singleShot(0, &ticker, [during] { during(); });
  }
  const NSModalResponse response = NSApp().runModalForWindow(self);
  ticker.stop();
  d.ticker = nullptr;
  // Cleared before close(), so that panelWillClose does not take this close for the user stopping
  // a run.
  d.running = false;
  if (isVisible()) close();
  d.remaining = d.seconds;
  showRemaining();
  // A loop ended from elsewhere may bring any code; whatever is not 0 or 1 is reported as an
  // abort.
  const long code = response == 1 || response == 0 ? response : NSModalResponseAbort;
  if (answer) NSModalAutomation::finished(request.runId, code);
  return code;
}

// With 3 seconds the ticks show 2, 1 and 0, and the third ends the run. If another modal window is
// on top at that moment, end() returns without stopping the timer; the count stays at 0 and the
// next tick tries again.
void KTRContinuousScanPanel::tick() {
  Data& d = *d_;
  if (!d.running) return;
  if (d.remaining > 0) --d.remaining;
  showRemaining();
  if (d.remaining == 0) end(1);
}

void KTRContinuousScanPanel::end(long response) {
  // stopModalWithCode acts on the innermost loop, so a call while another window is modal must not
  // get through.
  if (!d_->running || NSApp().modalWindow().get() != this) return;
  if (d_->ticker) d_->ticker->stop();
  NSApp().stopModalWithCode(response);
  orderOut();   // gone at once; the run ends when the loop returns
}

void KTRContinuousScanPanel::panelWillClose() {
  // The close box while it runs stops continuous scanning.
  if (d_->running && NSApp().modalWindow().get() == this) {
    if (d_->ticker) d_->ticker->stop();
    NSApp().stopModalWithCode(0);
  }
}
