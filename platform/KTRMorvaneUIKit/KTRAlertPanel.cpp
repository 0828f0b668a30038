/*
 * An alert window with a message, an optional extra view below it and a row of buttons, each bound
 * to its own response code. Every change of message, buttons or extra view goes through layout,
 * which recomputes the window height and places the parts. Both public run methods end in run,
 * which first offers the alert to NSModalAutomation and enters the application's modal loop only
 * if no scripted answer settles it. Button actions, the close timer, the deadline and
 * panelWillClose can each end that loop, and they check the running flag and the current modal
 * window first.
 */
#include "KTRMorvaneUIKit/KTRAlertPanel.h"

#include <QTimer>
#include <algorithm>
#include <cmath>

#include "AppKit/NSModalAutomation.h"
#include "Foundation/Localization.h"
#include "KTRPanelContent.h"

namespace {
constexpr double kWidth = 420;
constexpr double kMargin = 20;
constexpr double kButtonHeight = 26;
constexpr double kButtonGap = 10;
constexpr double kMinButtonWidth = 84;
constexpr const char* kDoNotShowAgain = "Do not show the message again.";
}  // namespace

struct KTRAlertPanel::Data {
  std::shared_ptr<ktrpanel::MessageView> message;
  std::vector<std::shared_ptr<KTRButton>> buttons;
  std::shared_ptr<NSView> other;
  std::shared_ptr<KTRButton> doNotShow;  // the kit's own check box, when added
  bool running = false;
  // Points at a timer on the stack of run, so it is valid only during the modal loop and is null
  // at other times.
  QTimer* closeTimer = nullptr;
};

std::shared_ptr<KTRAlertPanel> KTRAlertPanel::init() { return std::make_shared<KTRAlertPanel>(); }

KTRAlertPanel::KTRAlertPanel() : KTRPanel(NSMakeRect(0, 0, kWidth, 120)), d_(std::make_unique<Data>()) {
  setTitle(NSLocalizedStringFromTableWithDefault("CFBundleName", "InfoPlist", "Quillory"));
  d_->message = std::make_shared<ktrpanel::MessageView>(NSMakeRect(kMargin, 60, kWidth - 2 * kMargin, 20));
  contentView()->addSubview(d_->message);
}

KTRAlertPanel::~KTRAlertPanel() = default;

std::string KTRAlertPanel::message() const { return d_->message->text(); }
void KTRAlertPanel::setMessage(const std::string& message) {
  d_->message->setText(message);
  layout();
}

// The response code is fixed by the order of adding: the first button answers
// NSAlertFirstButtonReturn, the third that value plus 2.
std::shared_ptr<KTRButton> KTRAlertPanel::addButtonWithTitle(const std::string& title) {
  auto button = KTRButton::initWithFrameKtrButtonStyle(NSMakeRect(0, 0, kMinButtonWidth, kButtonHeight),
                                                       KTRButtonStyleCommand);
  button->setTitle(title);
  const NSModalResponse code = NSAlertFirstButtonReturn + static_cast<NSModalResponse>(d_->buttons.size());
  if (d_->buttons.empty()) {
    button->setKeyEquivalent("\r");
  } else {
    // Only the first (default) button is drawn in the accent colour.
    button->setBackgroundColor(NSColor::colorWithDeviceWhite(0.88, 1));
    button->setBorderColor(NSColor::colorWithDeviceWhite(0.72, 1));
    button->setTitleColor(NSColor::colorWithDeviceWhite(0.13, 1));
  }
  button->setAction([this, code](NSControl&) {
    // A press counts only while this panel is the one running modally; with another modal window
    // on top it does nothing.
    if (d_->running && NSApp().modalWindow().get() == this) NSApp().stopModalWithCode(code);
  });
  d_->buttons.push_back(button);
  contentView()->addSubview(button);
  layout();
  return button;
}

std::vector<std::shared_ptr<KTRButton>> KTRAlertPanel::buttons() const { return d_->buttons; }

std::vector<std::string> KTRAlertPanel::buttonTitles() const {
  std::vector<std::string> titles;
  for (const auto& b : d_->buttons) titles.push_back(b->title());
  return titles;
}

// There is one slot for the extra view, so a new view replaces the old one and null just empties
// the slot. Passing the view already in place returns early without a new layout.
void KTRAlertPanel::addOtherViewBelowMessageText(std::shared_ptr<NSView> view) {
  if (d_->other == view) return;
  if (d_->other) d_->other->removeFromSuperview();
  d_->other = std::move(view);
  // The kit's check box is forgotten once another view takes its slot, so isDoNotShowAgainChecked
  // cannot report a box that is no longer shown.
  if (d_->other != d_->doNotShow) d_->doNotShow.reset();
  if (d_->other) {
    // A button with an empty frame gets its natural size here, since layout keeps the view's
    // height and only caps its width.
    if (auto* button = dynamic_cast<KTRButton*>(d_->other.get()); button && NSIsEmptyRect(button->frame()))
      button->sizeToFit();
    contentView()->addSubview(d_->other);
  }
  layout();
}

std::shared_ptr<NSView> KTRAlertPanel::otherView() const { return d_->other; }

std::shared_ptr<KTRButton> KTRAlertPanel::addDoNotShowAgainCheckBox() {
  if (d_->doNotShow) return d_->doNotShow;
  auto box = KTRButton::initWithFrameKtrButtonStyle(NSZeroRect, KTRButtonStyleCheckBox);
  // The English sentence is both the lookup key and the fallback text.
  box->setTitle(NSLocalizedStringFromTableWithDefault(kDoNotShowAgain, "MorvaneLocalized", kDoNotShowAgain));
  box->sizeToFit();
  addOtherViewBelowMessageText(box);
  d_->doNotShow = box;
  return box;
}

bool KTRAlertPanel::isDoNotShowAgainChecked() const {
  return d_->doNotShow && d_->doNotShow->state() == NSControlStateValueOn;
}

// Works from the bottom up for the total height. With an 18 point message and no extra view that
// is 20 + 18 + 20 + 26 + 16 = 100, which puts the message at y = 62, 20 points above the buttons'
// top edge at 42.
void KTRAlertPanel::layout() {
  const double textWidth = kWidth - 2 * kMargin;
  double messageHeight = std::max(18.0, d_->message->heightForWidth(textWidth));
  double otherHeight = d_->other ? d_->other->frame().size.height : 0;
  double height = kMargin + messageHeight + (d_->other ? 12 + otherHeight : 0) + 20 + kButtonHeight + 16;

  NSRect frame = this->frame();
  // The top edge is kept and the origin moves instead, so the window grows and shrinks downwards.
  double top = NSMaxY(frame);
  setFrame(NSMakeRect(frame.origin.x, top - height, kWidth, height), false);

  double y = height - kMargin - messageHeight;
  d_->message->setFrame(NSMakeRect(kMargin, y, textWidth, messageHeight));
  if (d_->other) {
    y -= 12 + otherHeight;
    NSRect f = d_->other->frame();
    d_->other->setFrame(NSMakeRect(kMargin, y, std::min(f.size.width, textWidth), otherHeight));
  }
  // The first button sits at the right, the next ones to its left.
  double x = kWidth - kMargin;
  // With two buttons of minimum width, the first spans 316 to 400 and the second, after the gap of
  // 10, 222 to 306.
  for (const auto& button : d_->buttons) {
    button->sizeToFit();
    double w = std::max(kMinButtonWidth, button->frame().size.width);
    x -= w;
    button->setFrame(NSMakeRect(x, 16, w, kButtonHeight));
    x -= kButtonGap;
  }
}

NSModalResponse KTRAlertPanel::runModal() { return run(0); }

NSModalResponse KTRAlertPanel::runModalAndCloseInSeconds(double seconds) { return run(seconds > 0 ? seconds : 0); }

NSModalResponse KTRAlertPanel::run(double closeAfterSeconds) {
  // A nested call while the panel is running must not start a second loop or overwrite the shared
  // timer pointer.
  if (d_->running) return NSModalResponseAbort;  // already up
  // Holds the panel alive for the whole run; it is null when no shared_ptr owns the panel, which a
  // scripted answer tolerates but the real loop does not.
  auto self = std::static_pointer_cast<KTRAlertPanel>(weak_from_this().lock());
  // Added before the request is built, so the default button appears in its titles. It stays for
  // later runs.
  if (d_->buttons.empty()) addButtonWithTitle(NSLocalizedStringFromTableWithDefault("OK", "MorvaneLocalized", "OK"));
  layout();

  NSModalRequest request;
  request.kind = NSModalKind::Alert;
  request.source = "KTRAlertPanel";
  request.title = title();
  request.message = message();
  request.buttons = buttonTitles();
  // A check box supplied by the caller as the extra view is also offered to the script, not just
  // the kit's own.
  KTRButton* checkBox = d_->doNotShow.get();
  if (!checkBox)
    if (auto* b = dynamic_cast<KTRButton*>(d_->other.get()); b && b->style() == KTRButtonStyleCheckBox) checkBox = b;
  if (checkBox) request.checkboxTitle = checkBox->title();
  request.closeAfterSeconds = closeAfterSeconds;

  auto answer = NSModalAutomation::answer(request);
  if (answer && answer->action != NSModalAnswer::Action::Run) {
    // The scripted choice is written into the real control, so callers read the state the same way
    // as after a real run.
    if (checkBox) checkBox->setState(answer->checkbox ? NSControlStateValueOn : NSControlStateValueOff);
    NSModalResponse code = NSModalResponseAbort;
    switch (answer->action) {
      case NSModalAnswer::Action::Choose:
        // With two buttons, index 1 gives NSAlertFirstButtonReturn + 1, while index 2 or -1 leaves
        // the abort code.
        if (answer->index >= 0 && answer->index < static_cast<int>(d_->buttons.size()))
          code = NSAlertFirstButtonReturn + answer->index;
        break;
      case NSModalAnswer::Action::Cancel:
        code = closeAfterSeconds > 0 ? NSModalResponseStop : NSModalResponseCancel;
        break;
      default:
        break;
    }
    NSModalAutomation::finished(request.runId, code);
    return code;
  }

  // The real run (or the script's Run): the panel in the application's modal loop.
  if (!self) return NSModalResponseAbort;  // a panel nobody holds cannot be run modally
  center();
  d_->running = true;
  QTimer closeTimer;
  if (closeAfterSeconds > 0) {
    closeTimer.setSingleShot(true);
    QObject::connect(&closeTimer, &QTimer::timeout, [this] {
      if (d_->running && NSApp().modalWindow().get() == this) NSApp().stopModalWithCode(NSModalResponseStop);
    });
    // Rounding up keeps a tiny positive delay from becoming zero: 0.0004 s gives 1 ms.
    closeTimer.start(static_cast<int>(std::ceil(closeAfterSeconds * 1000)));
    d_->closeTimer = &closeTimer;
  }
  QTimer deadline;
  if (answer) {
    if (answer->during) {
      auto during = answer->during;
      // A zero delay queues the callback until events are processed, so it runs inside the modal
      // loop started below.
      QTimer::singleShot(0, [during] { during(); });
    }
    if (answer->deadlineSeconds > 0) {
      deadline.setSingleShot(true);
      QObject::connect(&deadline, &QTimer::timeout, [this, request] {
        if (!d_->running || NSApp().modalWindow().get() != this) return;
        NSModalAutomation::deadlineExpired(request);
        NSApp().abortModal();
      });
      deadline.start(static_cast<int>(answer->deadlineSeconds * 1000));
    }
  }
  NSModalResponse code = NSApp().runModalForWindow(self);
  // The flag is cleared before close, so panelWillClose finds no run left to stop.
  d_->running = false;
  d_->closeTimer = nullptr;
  closeTimer.stop();
  deadline.stop();
  if (isVisible()) close();
  if (answer) NSModalAutomation::finished(request.runId, code);
  return code;
}

void KTRAlertPanel::panelWillClose() {
  if (d_->closeTimer) d_->closeTimer->stop();
  // The user (or closePanel) took the panel down while it ran: end its run.
  if (d_->running && NSApp().modalWindow().get() == this) NSApp().stopModalWithCode(NSModalResponseCancel);
}
