/*
 * Answers the modal runs of a program under test from queues filled beforehand, and records how
 * those runs went. The scripting methods append entries to four queues (dialogs, progress panels,
 * windows, countdowns); answer() picks the queue for a request, takes its front entry and stores a
 * Run, which progress(), deadlineExpired() and finished() later complete by run id. Actions given
 * as callbacks are handed back in the answer, so they act inside the modal loop without mutex_
 * held. That mutex guards the queues and records and is not recursive: code that runs program
 * actions must release it first.
 */
#include "support/ModalScript.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "AppKit/NSApplication.h"
#include "KTRMorvaneUIKit/KTRContinuousScanPanel.h"
#include "KTRMorvaneUIKit/KTRCalibratePanel.h"
#include "KTRMorvaneUIKit/KTRLinkAppPanel.h"
#include "KTRMorvaneUIKit/KTRNamingPanel.h"
#include "KTRMorvaneUIKit/KTRTimeIntervalPanel.h"
#include "KTRMorvaneUIKit/KTRScanUtilityPanel.h"
#include "support/EventLoop.h"

namespace {
constexpr const char* kCountdownSource = "KTRContinuousScanPanel";

const char* kindName(NSModalKind kind) {
  switch (kind) {
    case NSModalKind::Alert: return "alert";
    case NSModalKind::OpenPanel: return "open panel";
    case NSModalKind::Menu: return "menu";
    case NSModalKind::ProgressPanel: return "progress panel";
    case NSModalKind::Window: return "modal window";
  }
  return "modal";
}

std::string joined(const std::vector<std::string>& items) {
  std::string s;
  for (size_t i = 0; i < items.size(); ++i) s += (i ? ", \"" : "\"") + items[i] + "\"";
  return "[" + s + "]";
}

std::string describeRequest(const NSModalRequest& r) {
  std::string s = std::string(kindName(r.kind)) + " from " + r.source;
  if (!r.title.empty()) s += " titled \"" + r.title + "\"";
  if (!r.message.empty()) s += " with message \"" + r.message + "\"";
  if (!r.buttons.empty()) s += " and buttons " + joined(r.buttons);
  return s;
}
}  // namespace

// Keeps the handler found at installation so that scripts can nest: an inner script takes over,
// and its destructor gives control back. Nested scripts must therefore be destroyed in reverse
// order of creation.
ModalScript::ModalScript() {
  NSApplication::sharedApplication();
  previous_ = NSModalAutomation::handler();
  NSModalAutomation::setHandler(this);
}

// Uninstalls before looking at the queues, so no new request is sent to a script that is being
// destroyed. What is left in the four queues is gathered into one failure.
ModalScript::~ModalScript() {
  NSModalAutomation::setHandler(previous_);
  std::vector<std::string> unused;
  for (auto* list : {&dialogs_, &progress_, &windows_, &countdowns_})
    for (auto& e : *list) unused.push_back(e.describe);
  if (!unused.empty()) fail("ModalScript: scripted answers never used: " + joined(unused));
}

// Takes no lock itself, because callers in a running script already hold mutex_ and locking again
// would deadlock. The message is recorded even when reporting is off.
void ModalScript::fail(const std::string& message) {
  failures_.push_back(message);
  if (report_) ADD_FAILURE() << message;
}

ModalScript& ModalScript::alertButton(int index, bool checkbox) {
  NSModalAnswer a;
  a.action = NSModalAnswer::Action::Choose;
  a.index = index;
  a.checkbox = checkbox;
  std::lock_guard lock(mutex_);
  dialogs_.push_back({NSModalKind::Alert, a, "", "alert button " + std::to_string(index)});
  return *this;
}

// The index stays open until answer() finds the title among the request's buttons; with buttons No
// and Yes, the title Yes becomes index 1. The comparison is exact, and the first match wins.
ModalScript& ModalScript::alertButtonTitled(const std::string& title, bool checkbox) {
  NSModalAnswer a;
  a.action = NSModalAnswer::Action::Choose;
  a.checkbox = checkbox;
  std::lock_guard lock(mutex_);
  dialogs_.push_back({NSModalKind::Alert, a, title, "alert button \"" + title + "\""});
  return *this;
}

// The deadline is copied when the entry is queued, so setWindowDeadline() must come before this
// call to affect it. Window and countdown runs differ: answer() gives them the deadline in force
// when they start.
ModalScript& ModalScript::alertShowDuring(std::function<void()> during) {
  NSModalAnswer a;
  a.action = NSModalAnswer::Action::Run;
  a.during = std::move(during);
  std::lock_guard lock(mutex_);
  a.deadlineSeconds = windowDeadline_;
  dialogs_.push_back({NSModalKind::Alert, a, "", "alert shown"});
  return *this;
}

ModalScript& ModalScript::alertCancel() {
  NSModalAnswer a;
  a.action = NSModalAnswer::Action::Cancel;
  std::lock_guard lock(mutex_);
  dialogs_.push_back({NSModalKind::Alert, a, "", "alert cancel"});
  return *this;
}

ModalScript& ModalScript::openPanelChoose(std::vector<std::string> paths) {
  NSModalAnswer a;
  a.action = NSModalAnswer::Action::Choose;
  a.paths = std::move(paths);
  std::lock_guard lock(mutex_);
  dialogs_.push_back({NSModalKind::OpenPanel, a, "", "open panel choice"});
  return *this;
}

ModalScript& ModalScript::openPanelCancel() {
  NSModalAnswer a;
  a.action = NSModalAnswer::Action::Cancel;
  std::lock_guard lock(mutex_);
  dialogs_.push_back({NSModalKind::OpenPanel, a, "", "open panel cancel"});
  return *this;
}

ModalScript& ModalScript::menuItem(int index) {
  NSModalAnswer a;
  a.action = NSModalAnswer::Action::Choose;
  a.index = index;
  std::lock_guard lock(mutex_);
  dialogs_.push_back({NSModalKind::Menu, a, "", "menu item " + std::to_string(index)});
  return *this;
}

ModalScript& ModalScript::menuItemTitled(const std::string& title) {
  NSModalAnswer a;
  a.action = NSModalAnswer::Action::Choose;
  std::lock_guard lock(mutex_);
  dialogs_.push_back({NSModalKind::Menu, a, title, "menu item \"" + title + "\""});
  return *this;
}

ModalScript& ModalScript::menuDismiss() {
  NSModalAnswer a;
  a.action = NSModalAnswer::Action::Cancel;
  std::lock_guard lock(mutex_);
  dialogs_.push_back({NSModalKind::Menu, a, "", "menu dismiss"});
  return *this;
}

// The panel runs normally while progress() counts its reports. A step of zero or less is treated
// as no cancel step at all, so the run is recorded as "run".
ModalScript& ModalScript::progressCancelAfter(int step) {
  NSModalAnswer a;
  a.action = NSModalAnswer::Action::Run;
  a.cancelAfterStep = step;
  std::lock_guard lock(mutex_);
  progress_.push_back({NSModalKind::ProgressPanel, a, "", "progress cancel after step " + std::to_string(step)});
  return *this;
}

ModalScript& ModalScript::progressCancel() {
  NSModalAnswer a;
  a.action = NSModalAnswer::Action::Cancel;
  std::lock_guard lock(mutex_);
  progress_.push_back({NSModalKind::ProgressPanel, a, "", "progress cancel"});
  return *this;
}

// An empty title accepts whichever window runs next. With a title, a window titled otherwise is
// aborted in answer() and this entry stays at the front for a later run.
ModalScript& ModalScript::queueWindowRun(std::function<void()> during, const std::string& title,
                                         const std::string& describe) {
  NSModalAnswer a;
  a.action = NSModalAnswer::Action::Run;
  a.during = std::move(during);
  std::lock_guard lock(mutex_);
  windows_.push_back({NSModalKind::Window, a, title, describe});
  return *this;
}

// The inner block ends the lock before close() runs, because closing executes program code that
// may call back into this handler, and those methods lock mutex_ too.
void ModalScript::closeLeftOpen(const std::string& what, const std::string& how, const std::function<void()>& close) {
  {
    std::lock_guard lock(mutex_);
    fail("ModalScript: the " + what + " is still open after its scripted actions; " + how);
  }
  close();
}

ModalScript& ModalScript::windowDuring(std::function<void()> during) {
  return queueWindowRun(std::move(during), "", "window action");
}

ModalScript& ModalScript::windowReturn(long code) {
  NSModalAnswer a;
  a.action = NSModalAnswer::Action::Choose;
  a.code = code;
  std::lock_guard lock(mutex_);
  windows_.push_back({NSModalKind::Window, a, "", "window return " + std::to_string(code)});
  return *this;
}

// Applies to windows already queued as well, since answer() reads the value when the run starts.
void ModalScript::setWindowDeadline(double seconds) { windowDeadline_ = seconds; }

// The title is read now and must equal the title in the run's request, so a title changed between
// scripting and running makes answer() abort the run.
ModalScript& ModalScript::scanSettingsPanelDuring(std::function<void(KTRScanUtilityPanel&)> during) {
  auto panel = KTRScanUtilityPanel::sharedScanUtilityPanel();
  return queueWindowRun(
      [this, panel, during] {
        if (during) during(*panel);
        // A panel already hidden or no longer running was ended by its actions, so it is left
        // alone.
        if (panel->isRunning() && panel->isVisible())
          closeLeftOpen("scan-settings panel", "cancelled", [&] { panel->cancelButton()->performClick(); });
      },
      panel->title(), "scan-settings panel");
}

ModalScript& ModalScript::linkAppPanelDuring(std::function<void(KTRLinkAppPanel&)> during) {
  auto panel = KTRLinkAppPanel::sharedLinkAppPanel();
  return queueWindowRun(
      [this, panel, during] {
        if (during) during(*panel);
        if (panel->isRunning())
          closeLeftOpen("link-application panel", "cancelled", [&] { panel->cancelButton()->performClick(); });
      },
      panel->title(), "link-application panel");
}

// Stops at the first title it cannot press. If the panel is then still up,
// scanSettingsPanelDuring() adds a second failure and cancels it, so the loop ends. An empty list
// presses nothing and ends with that failure and cancel.
ModalScript& ModalScript::scanSettingsPanelPress(std::vector<std::string> buttons) {
  const std::string pressed = joined(buttons);
  return scanSettingsPanelDuring([this, buttons, pressed](KTRScanUtilityPanel& panel) {
    for (const std::string& title : buttons) {
      std::shared_ptr<KTRButton> button;
      for (const auto& candidate : {panel.okButton(), panel.cancelButton(), panel.resetButton()})
        if (candidate->title() == title) button = candidate;
      std::string problem;
      if (!button) problem = "ModalScript: the scan-settings panel has no button \"" + title + "\"";
      else if (!panel.isRunning() || !panel.isVisible())
        problem = "ModalScript: the scan-settings panel closed before \"" + title + "\" of " + pressed + " was pressed";
      if (!problem.empty()) {
        std::lock_guard lock(mutex_);
        fail(problem);
        return;
      }
      button->performClick();
    }
  });
}

ModalScript& ModalScript::namingPanelDuring(std::function<void(KTRNamingPanel&)> during) {
  auto panel = KTRNamingPanel::namingPanel();
  return queueWindowRun(
      [this, panel, during] {
        if (during) during(*panel);
        // Both tests matter: a panel still visible while another window's loop is the current one
        // is not clicked, since Cancel would be aimed at the wrong loop.
        if (panel->isVisible() && NSApp().modalWindow() == panel)
          closeLeftOpen("naming panel", "cancelled", [&] { panel->cancelButton()->performClick(); });
      },
      panel->title(), "naming panel");
}

ModalScript& ModalScript::namingPanelType(const std::string& text, bool ok) {
  return namingPanelDuring([this, text, ok](KTRNamingPanel& panel) {
    // Refused typing is recorded but does not stop the script: the button is still pressed, so the
    // run ends instead of waiting for the deadline.
    if (!panel.nameField()->userTypedText(text)) {
      std::lock_guard lock(mutex_);
      fail("ModalScript: the naming panel's field took no typing");
    }
    panel.nameField()->userEndedEditing();
    (ok ? panel.okButton() : panel.cancelButton())->performClick();
  });
}

ModalScript& ModalScript::timeIntervalPanelDuring(std::function<void(KTRTimeIntervalPanel&)> during) {
  auto panel = KTRTimeIntervalPanel::timeIntervalPanel();
  return queueWindowRun(
      [this, panel, during] {
        if (during) during(*panel);
        if (panel->isVisible() && NSApp().modalWindow() == panel)
          closeLeftOpen("time-interval panel", "closed with OK", [&] { panel->okButton()->performClick(); });
      },
      panel->title(), "time-interval panel");
}

ModalScript& ModalScript::timeIntervalPanelType(const std::string& text) {
  return timeIntervalPanelDuring([this, text](KTRTimeIntervalPanel& panel) {
    if (!panel.secondsField()->userTypedText(text)) {
      std::lock_guard lock(mutex_);
      fail("ModalScript: the time-interval panel's field took no typing of \"" + text + "\"");
    }
    panel.secondsField()->userEndedEditing();
    panel.okButton()->performClick();
  });
}

ModalScript& ModalScript::continuousScanPanelAnswer(long response) {
  NSModalAnswer a;
  a.action = NSModalAnswer::Action::Choose;
  a.code = response;
  std::lock_guard lock(mutex_);
  countdowns_.push_back({NSModalKind::Window, a, "", "countdown answer " + std::to_string(response)});
  return *this;
}

// Does not go through queueWindowRun(), which would put the entry among the ordinary windows. An
// empty callback is allowed and leaves the panel to run unattended.
ModalScript& ModalScript::continuousScanPanelDuring(std::function<void(KTRContinuousScanPanel&)> during) {
  auto panel = KTRContinuousScanPanel::continuousScanPanel();
  NSModalAnswer a;
  a.action = NSModalAnswer::Action::Run;
  a.during = [panel, during] {
    if (during) during(*panel);
  };
  std::lock_guard lock(mutex_);
  countdowns_.push_back({NSModalKind::Window, a, "", "countdown shown"});
  return *this;
}

// Returns copies made under the lock, so a run still in progress does not change in the caller's
// hands; ask again for newer values.
std::vector<ModalScript::Run> ModalScript::runsFrom(const std::string& source) const {
  std::lock_guard lock(mutex_);
  std::vector<Run> r;
  for (auto& run : runs_)
    if (run.source == source) r.push_back(run);
  return r;
}

// Queued without a title, so answer() hands this entry to whichever window runs next. The type
// check inside the loop takes the place of the title match.
ModalScript& ModalScript::calibratePanelDuring(std::function<void(KTRCalibratePanel&)> during) {
  return queueWindowRun([this, during] {
    // A new panel is made for every calibration: it is the window whose loop runs now.
    auto panel = std::dynamic_pointer_cast<KTRCalibratePanel>(NSApp().modalWindow());
    if (!panel) {
      {
        std::lock_guard lock(mutex_);
        fail("ModalScript: expected the calibration panel but another modal window runs");
      }
      NSApp().abortModal();
      return;
    }
    if (during) during(*panel);
    if (panel->isVisible() && NSApp().modalWindow() == panel)
      closeLeftOpen("calibration panel", "closed", [&] { panel->performClose(); });
  }, "", "calibration panel");
}

// Waits inside the panel's modal loop for at most 0.8 of the window deadline, 24 s of the default
// 30 s, so a missing message is reported here with the text actually shown. The message must match
// exactly.
ModalScript& ModalScript::calibratePanelStart(const std::string& message) {
  return calibratePanelDuring([this, message](KTRCalibratePanel& panel) {
    if (!panel.isStartButtonShown()) {
      std::lock_guard lock(mutex_);
      fail("ModalScript: the calibration panel shows no Start button to press");
      return;
    }
    panel.startButton()->performClick();
    // Within the loop's own deadline, which would end the run first.
    if (!pumpUntil([&] { return panel.message() == message; }, windowDeadline_ * 0.8)) {
      std::lock_guard lock(mutex_);
      fail("ModalScript: the calibration panel never read \"" + message + "\"; it reads \"" + panel.message() + "\"");
    }
    panel.performClose();
  });
}

std::vector<ModalScript::Run> ModalScript::runs() const {
  std::lock_guard lock(mutex_);
  return runs_;
}

std::vector<ModalScript::Run> ModalScript::runsOf(NSModalKind kind) const {
  std::lock_guard lock(mutex_);
  std::vector<Run> r;
  for (auto& run : runs_)
    if (run.kind == kind) r.push_back(run);
  return r;
}

int ModalScript::beeps() const {
  std::lock_guard lock(mutex_);
  return beeps_;
}

void ModalScript::beep() {
  std::lock_guard lock(mutex_);
  ++beeps_;
}

// Counts entries not yet taken. A run aborted for the wrong kind or window title leaves its
// expected entry here; a title missing from the buttons does not, because that entry was already
// removed.
size_t ModalScript::pendingAnswers() const {
  std::lock_guard lock(mutex_);
  return dialogs_.size() + progress_.size() + windows_.size() + countdowns_.size();
}

void ModalScript::setReportFailures(bool flag) { report_ = flag; }

std::vector<std::string> ModalScript::failures() const {
  std::lock_guard lock(mutex_);
  return failures_;
}

// Searches from the newest run, where the active ones are likely to be. The pointer goes into
// runs_, so use it under mutex_ and before another run is appended, which may move the elements.
ModalScript::Run* ModalScript::findRun(std::uint64_t runId) {
  for (auto it = runs_.rbegin(); it != runs_.rend(); ++it)
    if (it->runId == runId) return &*it;
  return nullptr;
}

// Tries four routes in order: the countdown source, the window loop of a countdown shown for real,
// progress panels and other windows, then dialogs. A route that cannot answer fills problem, which
// turns the answer into an abort; the run is recorded either way.
NSModalAnswer ModalScript::answer(const NSModalRequest& request) {
  std::unique_lock lock(mutex_);
  Run run;
  run.runId = request.runId;
  run.kind = request.kind;
  run.source = request.source;
  run.title = request.title;
  run.message = request.message;
  run.informative = request.informative;
  run.checkboxTitle = request.checkboxTitle;
  run.buttons = request.buttons;
  run.enabled = request.enabled;
  run.closeAfterSeconds = request.closeAfterSeconds;
  run.canChooseFiles = request.canChooseFiles;
  run.canChooseDirectories = request.canChooseDirectories;
  run.canCreateDirectories = request.canCreateDirectories;
  run.allowsMultipleSelection = request.allowsMultipleSelection;
  run.allowedFileTypes = request.allowedFileTypes;
  run.directory = request.directory;
  run.countdownSeconds = request.countdownSeconds;

  NSModalAnswer result;
  std::string problem;
  // Comes before the kind tests, so a countdown does not use up an entry meant for another window.
  if (request.source == kCountdownSource) {
    if (countdowns_.empty()) {
      problem = "ModalScript: unscripted " + describeRequest(request) + " (" +
                std::to_string(request.countdownSeconds) + " s); script an answer before running it";
    } else {
      result = countdowns_.front().answer;
      countdowns_.erase(countdowns_.begin());
      result.deadlineSeconds = windowDeadline_;
      run.scripted = true;
      run.answer = result.action == NSModalAnswer::Action::Run ? "run" : "return " + std::to_string(result.code);
      // The panel shown for real runs its own window loop next: that loop is this run's, not
      // one of the scripted windows.
      if (result.action == NSModalAnswer::Action::Run) countdownLoopTitle_ = request.title;
    }
  } else if (request.kind == NSModalKind::Window && !countdownLoopTitle_.empty() &&
             request.title == countdownLoopTitle_) {
    // Cleared at once, so one real countdown accounts for one window loop. The loop gets its own
    // record, which means such a countdown adds two runs to runs().
    countdownLoopTitle_.clear();
    result.action = NSModalAnswer::Action::Run;
    result.deadlineSeconds = windowDeadline_;
    run.scripted = true;
    run.answer = "run";
  } else if (request.kind == NSModalKind::ProgressPanel || request.kind == NSModalKind::Window) {
    auto& list = request.kind == NSModalKind::ProgressPanel ? progress_ : windows_;
    result.action = NSModalAnswer::Action::Run;
    if (!list.empty() && !list.front().title.empty() && list.front().title != request.title) {
      problem = "ModalScript: expected the " + list.front().describe + " but got " + describeRequest(request);
    } else if (!list.empty()) {
      result = list.front().answer;
      list.erase(list.begin());
    }
    result.deadlineSeconds = windowDeadline_;
    run.scripted = true;
    run.answer = result.action == NSModalAnswer::Action::Choose   ? "return " + std::to_string(result.code)
                 : result.action == NSModalAnswer::Action::Cancel ? "cancel"
                                                                  : "run";
    if (result.cancelAfterStep > 0) run.answer = "cancel after step " + std::to_string(result.cancelAfterStep);
    // Ties the step to this run: for run 7 and step 3, the third progress() call with id 7 marks
    // the cancel.
    if (result.cancelAfterStep > 0) cancelSteps_.push_back({request.runId, result.cancelAfterStep});
  } else if (dialogs_.empty()) {
    problem = "ModalScript: unscripted " + describeRequest(request) + "; script an answer before running it";
  } else if (dialogs_.front().kind != request.kind) {
    problem = "ModalScript: expected " + dialogs_.front().describe + " but got " + describeRequest(request);
  } else {
    Entry e = dialogs_.front();
    // Removed before the title is looked up, so a title not offered still uses up its entry.
    dialogs_.erase(dialogs_.begin());
    result = e.answer;
    if (!e.title.empty()) {
      auto it = std::find(request.buttons.begin(), request.buttons.end(), e.title);
      if (it == request.buttons.end()) {
        problem = "ModalScript: " + e.describe + " not offered by " + describeRequest(request);
      } else {
        result.index = static_cast<int>(it - request.buttons.begin());
      }
    }
    if (problem.empty()) {
      run.scripted = true;
      switch (result.action) {
        case NSModalAnswer::Action::Choose:
          if (request.kind == NSModalKind::OpenPanel) {
            run.answer = "paths (" + std::to_string(result.paths.size()) + ")";
          } else {
            std::string title = result.index >= 0 && result.index < static_cast<int>(request.buttons.size())
                                    ? request.buttons[result.index]
                                    : "?";
            run.answer = (request.kind == NSModalKind::Menu ? "item " : "button ") + std::to_string(result.index) +
                         " (" + title + ")";
          }
          break;
        case NSModalAnswer::Action::Cancel: run.answer = "cancel"; break;
        case NSModalAnswer::Action::Run: run.answer = "run"; break;
        default: run.answer = "abort"; break;
      }
    }
  }
  if (!problem.empty()) {
    // Throws away whatever an entry had filled in, such as a checkbox state or callback, so the
    // abort carries nothing of it.
    result = NSModalAnswer{};
    result.action = NSModalAnswer::Action::Abort;
    run.scripted = false;
    run.answer = "abort (unscripted)";
  }
  // Stored before the answer is returned, so reports that follow find the run by its id.
  runs_.push_back(run);
  lock.unlock();
  if (!problem.empty()) {
    std::lock_guard relock(mutex_);
    fail(problem);
  }
  return result;
}

// Steps count the calls, not the percentages: with step 3 and reports 10, 20 and 50, cancelPressed
// is set at 50. Reports for an unknown run are dropped.
void ModalScript::progress(std::uint64_t runId, int percentage) {
  std::lock_guard lock(mutex_);
  Run* run = findRun(runId);
  if (!run) return;
  run->percentages.push_back(percentage);
  for (auto& [id, step] : cancelSteps_)
    if (id == runId && static_cast<int>(run->percentages.size()) == step) run->cancelPressed = true;
}

void ModalScript::deadlineExpired(const NSModalRequest& request) {
  std::lock_guard lock(mutex_);
  if (Run* run = findRun(request.runId)) run->deadlineExpired = true;
  fail("ModalScript: " + describeRequest(request) + " still running after " + std::to_string(windowDeadline_) +
       " s; aborted");
}

// The finished flag tells a run that returned 0 from one that has not returned, as response starts
// at 0.
void ModalScript::finished(std::uint64_t runId, long response) {
  std::lock_guard lock(mutex_);
  if (Run* run = findRun(runId)) {
    run->response = response;
    run->finished = true;
  }
}
