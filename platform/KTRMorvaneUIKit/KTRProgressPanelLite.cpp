/*
 * Shows a message for a job of unknown length, with a moving stripe and a Cancel button only if
 * the constructor was asked for them. The stripe starts when the window is first shown and stops
 * when it closes. Cancelling marks the panel and tells the delegate, which has to act on it;
 * message and cancel calls from other threads go through the main queue. A scripted answer from
 * NSModalAutomation can cancel the run, and its end is then reported back.
 */
#include "KTRMorvaneUIKit/KTRProgressPanelLite.h"

#include <QTimer>
#include <QWidget>

#include "AppKit/NSApplication.h"
#include "AppKit/NSModalAutomation.h"
#include "Foundation/Dispatch.h"
#include "Foundation/Localization.h"
#include "KTRMorvaneUIKit/KTRButton.h"
#include "KTRPanelContent.h"
#include "../AppKit/QtBridge.h"

namespace {
constexpr double kWidth = 360;
constexpr double kMargin = 20;
constexpr double kCancelWidth = 84;
}  // namespace

struct KTRProgressPanelLite::Data {
  bool showsIndicator = true;
  bool showsCancel = false;
  bool cancelled = false;
  // Not owned: reset it before the delegate is destroyed.
  KTRProgressPanelLiteDelegate* delegate = nullptr;
  std::shared_ptr<ktrpanel::MessageView> message;
  // The bar and the button stay null when they were not asked for, so test them before use.
  std::shared_ptr<ktrpanel::ProgressBarView> bar;
  std::shared_ptr<KTRButton> cancel;
  std::uint64_t runId = 0;
  bool finished = false;
};

std::shared_ptr<KTRProgressPanelLite> KTRProgressPanelLite::initWithIndicator(bool showsIndicator) {
  return std::make_shared<KTRProgressPanelLite>(showsIndicator, false);
}

std::shared_ptr<KTRProgressPanelLite> KTRProgressPanelLite::initWithIndicatorShowCancel(bool showsIndicator,
                                                                                       bool showsCancel) {
  return std::make_shared<KTRProgressPanelLite>(showsIndicator, showsCancel);
}

KTRProgressPanelLite::KTRProgressPanelLite(bool showsIndicator, bool showsCancel)
    : KTRPanel(NSMakeRect(0, 0, kWidth, showsCancel ? 112 : 86)), d_(std::make_unique<Data>()) {
  d_->showsIndicator = showsIndicator;
  d_->showsCancel = showsCancel;
  setTitle(NSLocalizedStringFromTableWithDefault("CFBundleName", "InfoPlist", "Quillory"));
  setRunsJobWhileModal(true);   // its job ends the loop, also when the application is ended by a signal
  const double height = frame().size.height;
  auto content = contentView();
  // Lower edge of the stripe or, without one, of the message. The button covers 12 to 38, so 48
  // leaves a gap of 10 above it.
  const double bottom = showsCancel ? 48 : 22;
  // The stripe takes 18 from the message's lower edge, and 16 stay free at the top. With both
  // parts and a height of 112 the message starts at 66 and is 30 high; with neither and 86 it
  // starts at 22 and is 48 high.
  d_->message = std::make_shared<ktrpanel::MessageView>(
      NSMakeRect(kMargin, bottom + (showsIndicator ? 18 : 0), kWidth - 2 * kMargin, height - bottom - 16 - (showsIndicator ? 18 : 0)));
  content->addSubview(d_->message);
  if (showsIndicator) {
    d_->bar = std::make_shared<ktrpanel::ProgressBarView>(NSMakeRect(kMargin, bottom, kWidth - 2 * kMargin, 8), true);
    content->addSubview(d_->bar);
  }
  if (showsCancel) {
    d_->cancel = KTRButton::initWithFrameKtrButtonStyle(NSMakeRect(kWidth - kMargin - kCancelWidth, 12, kCancelWidth, 26),
                                                        KTRButtonStyleCommand);
    d_->cancel->setTitle(NSLocalizedStringFromTableWithDefault("Cancel", "MorvaneLocalized", "Cancel"));
    d_->cancel->setAction([this](NSControl&) { performCancel(); });
    content->addSubview(d_->cancel);
  }

  // No pointer is kept: the watcher is a Qt child of the window and is deleted with it.
  new ktrpanel::ShowWatcher(*this, [this] {
    // Comes before the automation request, since the stripe has to move whether or not there is an
    // answer.
    if (d_->bar) d_->bar->setAnimating(true);
    NSModalRequest request;
    request.kind = NSModalKind::ProgressPanel;
    request.source = "KTRProgressPanelLite";
    request.title = title();
    request.message = message();
    if (d_->cancel) request.buttons = {d_->cancel->title()};
    auto answer = NSModalAutomation::answer(request);
    if (!answer) return;
    d_->runId = request.runId;
    // There are no percentage updates to count here, so any step number from 0 up cancels right
    // away. The zero timer lets the show event finish before the delegate is called.
    if (answer->action == NSModalAnswer::Action::Cancel || answer->cancelAfterStep >= 0)
      QTimer::singleShot(0, qtbridge::qtWindow(*this), [this] { performCancel(); });
  });
}

KTRProgressPanelLite::~KTRProgressPanelLite() = default;

std::string KTRProgressPanelLite::message() const { return d_->message->text(); }

void KTRProgressPanelLite::setMessage(const std::string& message) {
  if (!isMainThread()) {
    auto weak = std::weak_ptr<NSWindow>(weak_from_this());
    // Holds a copy of the text and only a weak pointer, so a waiting update does not keep a
    // finished panel alive.
    DispatchQueue::main().async([weak, message] {
      if (auto self = weak.lock()) static_cast<KTRProgressPanelLite&>(*self).setMessage(message);
    });
    return;
  }
  d_->message->setText(message);
}

bool KTRProgressPanelLite::showsIndicator() const { return d_->showsIndicator; }
bool KTRProgressPanelLite::showsCancelButton() const { return d_->showsCancel; }

KTRProgressPanelLiteDelegate* KTRProgressPanelLite::delegate() const { return d_->delegate; }
void KTRProgressPanelLite::setDelegate(KTRProgressPanelLiteDelegate* delegate) { d_->delegate = delegate; }

// True only when the delegate was told; from another thread the result is false even if the posted
// call succeeds later.
bool KTRProgressPanelLite::performCancel() {
  if (!isMainThread()) {
    auto weak = std::weak_ptr<NSWindow>(weak_from_this());
    DispatchQueue::main().async([weak] {
      if (auto self = weak.lock()) static_cast<KTRProgressPanelLite&>(*self).performCancel();
    });
    return false;
  }
  // Without a Cancel button, calls from code are refused too.
  if (!d_->showsCancel) return false;
  // Recorded even when there is no delegate, because panelWillClose() picks the reported response
  // from it.
  d_->cancelled = true;
  KTRProgressPanelLiteDelegate* delegate = d_->delegate;
  if (!delegate) return false;
  // Keeps the panel alive if the delegate releases the last reference during the call.
  auto keep = weak_from_this().lock();
  delegate->KTRProgressPanelLiteDidCancel(*this);
  return true;
}

void KTRProgressPanelLite::panelWillClose() {
  if (d_->bar) d_->bar->setAnimating(false);
  // Reported once, and only for a run that got a scripted answer, since runId is 0 otherwise.
  if (d_->runId && !d_->finished) {
    d_->finished = true;
    NSModalAutomation::finished(d_->runId, d_->cancelled ? NSModalResponseCancel : NSModalResponseOK);
  }
}
