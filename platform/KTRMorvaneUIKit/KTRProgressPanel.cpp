/*
 * Shows a message and a percentage for a running job and passes a wish to cancel on to the
 * delegate; it neither stops the job nor closes itself. Message, percentage and cancel calls from
 * other threads are posted to the main queue with a weak pointer, so they do nothing once the
 * panel is gone. On its first show the panel asks NSModalAutomation for a scripted answer, which
 * may cancel it at once or after some percentage updates, and then reports progress and the end
 * under that run's id.
 */
#include "KTRMorvaneUIKit/KTRProgressPanel.h"

#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "AppKit/NSApplication.h"
#include "AppKit/NSModalAutomation.h"
#include "Foundation/Dispatch.h"
#include "Foundation/Localization.h"
#include "KTRMorvaneUIKit/KTRButton.h"
#include "KTRPanelContent.h"
#include "../AppKit/QtBridge.h"

namespace {
constexpr double kWidth = 400;
constexpr double kHeight = 112;
constexpr double kMargin = 20;
constexpr double kCancelWidth = 84;
}  // namespace

struct KTRProgressPanel::Data {
  std::shared_ptr<ktrpanel::MessageView> message;
  std::shared_ptr<ktrpanel::ProgressBarView> bar;
  std::shared_ptr<KTRButton> cancel;
  double percentage = 0;
  // Counts the percentage updates applied, not percent.
  int steps = 0;
  bool showsCancel = false;
  bool allowsCancel = true;
  bool cancelled = false;
  // Not owned: it has to be reset before the delegate is destroyed.
  KTRProgressPanelDelegate* delegate = nullptr;
  // Test automation of this panel's run.
  std::uint64_t runId = 0;
  // The value of steps at which a scripted cancel is due; -1 when there is none.
  int cancelAfterStep = -1;
  bool finished = false;
  ktrpanel::ShowWatcher* watcher = nullptr;
};

std::shared_ptr<KTRProgressPanel> KTRProgressPanel::init() { return std::make_shared<KTRProgressPanel>(); }

KTRProgressPanel::KTRProgressPanel() : KTRPanel(NSMakeRect(0, 0, kWidth, kHeight)), d_(std::make_unique<Data>()) {
  setTitle(NSLocalizedStringFromTableWithDefault("CFBundleName", "InfoPlist", "Quillory"));
  setRunsJobWhileModal(true);   // its job ends the loop, also when the application is ended by a signal
  auto content = contentView();
  d_->message = std::make_shared<ktrpanel::MessageView>(NSMakeRect(kMargin, kHeight - kMargin - 36, kWidth - 2 * kMargin, 36));
  content->addSubview(d_->message);
  d_->bar = std::make_shared<ktrpanel::ProgressBarView>(NSMakeRect(kMargin, 36, kWidth - 2 * kMargin, 10));
  content->addSubview(d_->bar);
  d_->cancel = KTRButton::initWithFrameKtrButtonStyle(NSMakeRect(kWidth - kMargin - kCancelWidth, 14, kCancelWidth, 26),
                                                      KTRButtonStyleCommand);
  d_->cancel->setTitle(NSLocalizedStringFromTableWithDefault("Cancel", "MorvaneLocalized", "Cancel"));
  d_->cancel->setAction([this](NSControl&) { performCancel(); });
  d_->cancel->setHidden(true);
  content->addSubview(d_->cancel);
  // Gives the bar its frame for the state without a button, in place of the one it was built with.
  setShowCancelButton(false);

  // Title, message and button are read at the first show, so they must be set by then to appear in
  // the request.
  d_->watcher = new ktrpanel::ShowWatcher(*this, [this] {
    NSModalRequest request;
    request.kind = NSModalKind::ProgressPanel;
    request.source = "KTRProgressPanel";
    request.title = title();
    request.message = message();
    if (d_->showsCancel) request.buttons = {d_->cancel->title()};
    auto answer = NSModalAutomation::answer(request);
    // Without an answer runId stays 0, which turns off the later progress and end reports.
    if (!answer) return;
    d_->runId = request.runId;
    if (answer->action == NSModalAnswer::Action::Cancel || answer->cancelAfterStep == 0) {
      // Cancel as soon as the panel runs.
      QTimer::singleShot(0, qtbridge::qtWindow(*this), [this] { performCancel(); });
    } else if (answer->cancelAfterStep > 0) {
      // Counted from the updates already made: with 3 steps done and an answer of 2, the cancel
      // comes with the update that makes it 5.
      d_->cancelAfterStep = d_->steps + answer->cancelAfterStep;
    }
  });
}

KTRProgressPanel::~KTRProgressPanel() = default;

std::string KTRProgressPanel::message() const { return d_->message->text(); }

void KTRProgressPanel::setMessage(const std::string& message) {
  if (!isMainThread()) {
    auto weak = std::weak_ptr<NSWindow>(weak_from_this());
    // The text is captured by value because the caller's string may be gone when the block runs.
    // Until then message() still gives the old text.
    DispatchQueue::main().async([weak, message] {
      if (auto self = weak.lock()) static_cast<KTRProgressPanel&>(*self).setMessage(message);
    });
    return;
  }
  d_->message->setText(message);
}

double KTRProgressPanel::percentage() const { return d_->percentage; }
int KTRProgressPanel::percentageSteps() const { return d_->steps; }

void KTRProgressPanel::setPercentage(double percentage) {
  if (!isMainThread()) {
    auto weak = std::weak_ptr<NSWindow>(weak_from_this());
    DispatchQueue::main().async([weak, percentage] {
      if (auto self = weak.lock()) static_cast<KTRProgressPanel&>(*self).applyPercentage(percentage);
    });
    return;
  }
  applyPercentage(percentage);
}

void KTRProgressPanel::applyPercentage(double percentage) {
  // clamp() would let NaN through, and converting it to int below would be undefined.
  if (std::isnan(percentage)) percentage = 0;
  d_->percentage = std::clamp(percentage, 0.0, 100.0);
  // Repeated values count too, so a scripted cancel depends on the number of calls and not on the
  // percentage reached.
  ++d_->steps;
  d_->bar->setPercentage(d_->percentage);
  // Reported before the scripted cancel, so the automation sees the step that triggers it.
  if (d_->runId) NSModalAutomation::progress(d_->runId, static_cast<int>(std::floor(d_->percentage)));
  if (d_->cancelAfterStep > 0 && d_->steps == d_->cancelAfterStep) {
    d_->cancelAfterStep = -1;
    performCancel();
  }
}

bool KTRProgressPanel::showsCancelButton() const { return d_->showsCancel; }

void KTRProgressPanel::setShowCancelButton(bool show) {
  d_->showsCancel = show;
  d_->cancel->setHidden(!show);
  double barWidth = kWidth - 2 * kMargin;
  // The bar is 360 wide alone and 360 - 84 - 12 = 264 beside the button: it then ends at 284, and
  // the button starts at 296.
  d_->bar->setFrame(NSMakeRect(kMargin, show ? 22 : 30, show ? barWidth - kCancelWidth - 12 : barWidth, 10));
  d_->cancel->setFrameOrigin(NSMakePoint(kWidth - kMargin - kCancelWidth, 14));
}

bool KTRProgressPanel::allowsCancel() const { return d_->allowsCancel; }

// Besides greying the button this blocks performCancel(), so calls from code and scripted cancels
// are refused as well.
void KTRProgressPanel::setAllowCancel(bool allow) {
  d_->allowsCancel = allow;
  d_->cancel->setEnabled(allow);
}

void KTRProgressPanel::setWorksWhenModal(bool) {}

KTRProgressPanelDelegate* KTRProgressPanel::delegate() const { return d_->delegate; }
void KTRProgressPanel::setDelegate(KTRProgressPanelDelegate* delegate) { d_->delegate = delegate; }

// True means the delegate was told. False from another thread says only that the call was posted,
// not how it ended.
bool KTRProgressPanel::performCancel() {
  if (!isMainThread()) {
    auto weak = std::weak_ptr<NSWindow>(weak_from_this());
    DispatchQueue::main().async([weak] {
      if (auto self = weak.lock()) static_cast<KTRProgressPanel&>(*self).performCancel();
    });
    return false;
  }
  if (!d_->showsCancel || !d_->allowsCancel) return false;
  // Set before the delegate is looked at, so a panel without one still reports Cancel when it
  // closes, although the result here is false.
  d_->cancelled = true;
  KTRProgressPanelDelegate* delegate = d_->delegate;
  if (!delegate) return false;
  // The delegate may drop the last reference to the panel; this one keeps it alive until the call
  // returns.
  auto keep = weak_from_this().lock();
  delegate->KTRProgressPanelDidCancel(*this);
  return true;
}

void KTRProgressPanel::panelWillClose() {
  // A panel can close more than once, but the end of a run is reported once.
  if (d_->runId && !d_->finished) {
    d_->finished = true;
    NSModalAutomation::finished(d_->runId, d_->cancelled ? NSModalResponseCancel : NSModalResponseOK);
  }
}
