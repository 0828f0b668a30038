/*
 * Runs the whole application inside a test and drives it from a repeating timer on its own run
 * loop. The runners block in NSApplicationMain until the timer callback calls quit, so the
 * callbacks can use the runners' locals by reference. Each tick looks at the interface, acts or
 * checks a condition, and returns, which lets the application work between ticks.
 */
#include "ApplicationTestSupport.h"

#include "AppKit/NSApplication.h"
#include "Foundation/RunLoop.h"
#include "KTRMorvaneUIKit/KTRButton.h"
#include "KTRMorvaneUIKit/KTRThumbListView.h"
#include "Morvane/KTRAppDelegate.h"
#include "Morvane/KTREditUtilityViewController.h"
#include "Morvane/KTRScanFileManager.h"
#include "Morvane/KTRToolbarTabViewController.h"
#include "ScanWorkspaceTestSupport.h"
#include "ShellTestSupport.h"
#include "support/UserInput.h"

void ApplicationTest::SetUp() {
  root = std::make_unique<TempRoot>();
  screen = std::make_unique<ScopedScreenFrame>(kShellScreenFrame, kShellVisibleFrame);
  launcher = std::make_unique<RecordingLauncher>(true);
  // The simulated scanner is shared by the tests, so it is reset at both ends: settings left by
  // one test must not reach the next.
  simulatedScanner().Reset();
}

void ApplicationTest::TearDown() {
  simulatedScanner().Reset();
  launcher.reset();
  screen.reset();
}

long ApplicationTest::shown(KTRMainInterface& ui) { return ui.toolbarTabView->indexOfSelectedTabViewItem(); }

int64_t ApplicationTest::roundCount() {
  return KTRScanFileManager::sharedScanFileManager()->numberOfCUrrentRoundScannedFile();
}

bool ApplicationTest::editShows(KTRMainInterface& ui, int64_t images) {
  auto list = ui.editUtilityController->thumbListView();
  return shown(ui) == WorkspaceTabIndexEdit && roundCount() == images && list && list->numberOfImages() == images &&
         list->isDrawingComplete();
}

void ApplicationTest::click(KTRButton* button) {
  // A fatal assertion only leaves this function. The calling step carries on, with the test
  // already marked as failed.
  ASSERT_TRUE(button);
  mouseClick(*button, NSMakePoint(12, button->frame().size.height / 2));
}

void ApplicationTest::click(const std::shared_ptr<KTRButton>& button) { click(button.get()); }

int ApplicationTest::runSteps(std::vector<Step> steps, std::chrono::seconds deadline,
                              const std::function<void()>& beforeQuitting) {
  std::shared_ptr<NSTimer> watch;
  size_t current = 0;
  bool started = false;
  auto since = std::chrono::steady_clock::now();
  return NSApplicationMain(0, nullptr, [&](NSApplication& app) {
    KTRMainInterface::loadMainInterface(app);
    watch = NSTimer::scheduledTimerWithTimeInterval(0.05, true, [&](NSTimer& timer) {
      KTRMainInterface* ui = KTRMainInterface::mainInterface();
      if (!ui || !ui->window || !ui->appDelegate->isMaxWindow) return;
      // Steps whose condition already holds are finished within one tick; the first that must wait
      // breaks out and is asked again 0.05 s later.
      while (current < steps.size()) {
        Step& step = steps[current];
        if (!started) {
          started = true;
          // The clock starts before act, so time spent inside act counts towards the deadline.
          since = std::chrono::steady_clock::now();
          if (step.act) step.act(*ui);
        }
        // Asked before the deadline is checked, so a condition that holds on a late tick still
        // passes. A step without a condition is done as soon as it has acted.
        if (!step.until || step.until(*ui)) {
          ++current;
          started = false;
          continue;
        }
        if (std::chrono::steady_clock::now() - since > deadline) {
          ADD_FAILURE() << "step \"" << step.name << "\" did not come about";
          // Skips the remaining steps but still falls through to the quit below, so a failed step
          // does not leave the application running.
          current = steps.size();
        }
        break;
      }
      if (current < steps.size()) return;
      timer.invalidate();
      if (beforeQuitting) beforeQuitting();
      quit();
    });
  });
}

int ApplicationTest::runApplication(const std::function<bool(KTRMainInterface&)>& wait,
                                    const std::function<void(KTRMainInterface&)>& act,
                                    const std::function<bool(KTRMainInterface&)>& settled,
                                    const std::function<void(KTRMainInterface&)>& done) {
  std::shared_ptr<NSTimer> watch;
  bool acted = false;
  auto ticks = std::make_shared<int>(0);
  return NSApplicationMain(0, nullptr, [&](NSApplication& app) {
    KTRMainInterface::loadMainInterface(app);
    watch = NSTimer::scheduledTimerWithTimeInterval(0.05, true, [&, ticks](NSTimer& timer) {
      KTRMainInterface* ui = KTRMainInterface::mainInterface();
      const bool shown = ui && ui->window->isVisible() && ui->appDelegate->isMaxWindow && (!wait || wait(*ui));
      if (!acted && shown) {
        acted = true;
        *ticks = 0;
        if (act) act(*ui);
      } else if (acted && settled(*ui)) {
        timer.invalidate();
        done(*ui);
        quit();
      } else if (++*ticks > 400) {
        timer.invalidate();
        ADD_FAILURE() << (acted ? "the application did not settle" : "the main window did not show");
        // Runs after a timeout too, provided act has run, so its checks can still report the state
        // reached.
        if (ui && acted) done(*ui);
        quit();
      }
    });
  });
}

void ApplicationTest::quit() {
  // The answer has to be scripted before terminate, which asks the question. It is added only when
  // the round holds images.
  if (roundCount() > 0) modal.alertButtonTitled("Yes");
  NSApplication::sharedApplication().terminate();
}

std::vector<std::string> ApplicationTest::alertMessages() const {
  std::vector<std::string> messages;
  for (const ModalScript::Run& run : modal.runsOf(NSModalKind::Alert)) messages.push_back(run.message);
  return messages;
}
