// The alert, progress and no-UI panels, answered by the test automation.
#include <gtest/gtest.h>

#include <QTimer>
#include <atomic>
#include <cmath>
#include <limits>

#include "AppKit/NSApplication.h"
#include "Foundation/Dispatch.h"
#include "KTRMorvaneUIKit/KTRAlertPanel.h"
#include "KTRMorvaneUIKit/KTRNoUIPanel.h"
#include "KTRMorvaneUIKit/KTRProgressPanel.h"
#include "KTRMorvaneUIKit/KTRProgressPanelLite.h"
#include "support/ModalScript.h"
#include "support/Screenshot.h"

namespace {

// Checks the alert, progress and no-UI panels, mostly with a ModalScript standing in for the
// person: it presses the button or Cancel and records each run. Without a script the alert runs in
// the real modal loop, ended by a timer. Alert answers start at 1000 for the first button. A
// progress panel only passes Cancel to its delegate on the main thread; ending the modal run is
// left to the delegate or the job. The no-UI panel is a single one that can be fetched while it is
// up.
std::shared_ptr<KTRAlertPanel> yesNoAlert() {
  auto alert = KTRAlertPanel::init();
  alert->setMessage("You could not edit again if exiting Edit page.");
  alert->addButtonWithTitle("Yes");
  alert->addButtonWithTitle("No");
  return alert;
}

TEST(KTRAlertPanel, AnswersTheScriptedButtonAsThousandPlusItsIndex) {
  for (int index : {0, 1}) {
    ModalScript script;
    script.alertButton(index);
    auto alert = yesNoAlert();
    EXPECT_EQ(alert->runModal(), 1000 + index);
    auto runs = script.runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].source, "KTRAlertPanel");
    EXPECT_EQ(runs[0].message, "You could not edit again if exiting Edit page.");
    EXPECT_EQ(runs[0].buttons, (std::vector<std::string>{"Yes", "No"}));
    EXPECT_EQ(runs[0].response, 1000 + index);
  }
}

TEST(KTRAlertPanel, DoNotShowAgainCheckBoxTakesTheScriptedState) {
  for (bool ticked : {true, false}) {
    ModalScript script;
    script.alertButtonTitled("OK", ticked);
    auto alert = KTRAlertPanel::init();
    alert->setMessage("IDS_WARN_SAVE_FILE");
    alert->addButtonWithTitle("OK");
    alert->addButtonWithTitle("Cancel");
    auto box = alert->addDoNotShowAgainCheckBox();
    // The box starts in the opposite state, so the checks below hold only if the script really set
    // it.
    box->setState(ticked ? NSControlStateValueOff : NSControlStateValueOn);  // the script decides
    EXPECT_EQ(alert->runModal(), NSAlertFirstButtonReturn);
    EXPECT_EQ(alert->isDoNotShowAgainChecked(), ticked);
    EXPECT_EQ(box->state(), ticked ? NSControlStateValueOn : NSControlStateValueOff);
    EXPECT_EQ(script.runs().at(0).checkboxTitle, "Do not show the message again.");
  }
  // A check box of the caller's own, below the message, is the one the script ticks.
  ModalScript script;
  script.alertButton(0, true);
  auto alert = yesNoAlert();
  auto own = KTRButton::initWithFrameKtrButtonStyle(NSZeroRect, KTRButtonStyleCheckBox);
  own->setTitle("Do not show the message again.");
  alert->addOtherViewBelowMessageText(own);
  EXPECT_EQ(alert->runModal(), 1000);
  EXPECT_EQ(own->state(), NSControlStateValueOn);
  EXPECT_FALSE(NSIsEmptyRect(own->frame()));  // sized to fit when added with an empty frame
}

TEST(KTRAlertPanel, OffersOkWithoutButtonsAndTimesOutWhenClosingItself) {
  ModalScript script;
  // Two answers in order: OK goes to the alert without buttons, and the cancel to the one that
  // closes itself.
  script.alertButtonTitled("OK").alertCancel();
  auto plain = KTRAlertPanel::init();
  plain->setMessage("IDS_SP_PaperJam");
  EXPECT_EQ(plain->runModal(), NSAlertFirstButtonReturn);
  auto paper = KTRAlertPanel::init();
  paper->setMessage("IDS_SP_PAPER_INSERT");
  paper->addButtonWithTitle("OK");
  // A scripted cancel gives the same answer as a real time-out, which the next test gets by
  // waiting.
  EXPECT_EQ(paper->runModalAndCloseInSeconds(1.0), NSModalResponseStop);
  auto runs = script.runs();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].buttons, std::vector<std::string>{"OK"});
  // An alert run without a time limit is recorded with 0.
  EXPECT_EQ(runs[0].closeAfterSeconds, 0);
  EXPECT_EQ(runs[1].closeAfterSeconds, 1.0);
}

// Without a script the panel runs for real in the application's modal loop; a click on a
// button ends it. (A timer stands in for the person; a second one ends a stuck run.)
TEST(KTRAlertPanel, RealRunEndsWithTheClickedButton) {
  auto alert = yesNoAlert();
  std::string shot;
  // runModal blocks, so the click has to be scheduled beforehand; the timer fires once the modal
  // loop handles events.
  QTimer::singleShot(0, [&] {
    shot = saveScreenshot(*alert, "KTRAlertPanel");
    alert->buttons().at(1)->performClick();
  });
  // If the click does not end the run, this aborts it after ten seconds, and the test fails
  // instead of hanging.
  QTimer::singleShot(10000, [] { NSApp().abortModal(); });
  EXPECT_EQ(alert->runModal(), NSAlertSecondButtonReturn);
  EXPECT_FALSE(alert->isVisible());
  EXPECT_FALSE(shot.empty());

  auto closing = KTRAlertPanel::init();
  closing->setMessage("IDS_SP_PAPER_INSERT");
  EXPECT_EQ(closing->runModalAndCloseInSeconds(0.05), NSModalResponseStop);
}

TEST(KTRProgressPanel, ClampsThePercentageToZeroThroughHundred) {
  auto panel = KTRProgressPanel::init();
  // Not-a-number compares false with both limits, so a clamp made of comparisons alone could let
  // it through; it has to become 0.
  const std::pair<double, double> cases[] = {
      {-5, 0}, {0, 0}, {42.5, 42.5}, {100, 100}, {101, 100}, {std::numeric_limits<double>::quiet_NaN(), 0}};
  for (auto [given, kept] : cases) {
    panel->setPercentage(given);
    EXPECT_EQ(panel->percentage(), kept) << "given " << given;
  }
  // Each call counts as a step, even when the kept value does not change, as with -5 and then 0,
  // or 100 and then 101.
  EXPECT_EQ(panel->percentageSteps(), 6);
}

// Serves both kinds of progress panel. Only the Lite callback stops the modal run; the other
// leaves that to the job.
struct CancelRecorder : KTRProgressPanelDelegate, KTRProgressPanelLiteDelegate {
  std::atomic<int> calls{0};
  std::atomic<bool> onMainThread{false};
  // Lies outside 0 to 100, so a cancel that never arrived cannot look like a percentage.
  double percentageAtCancel = -1;
  void KTRProgressPanelDidCancel(KTRProgressPanel& panel) override {
    ++calls;
    onMainThread = isMainThread();
    percentageAtCancel = panel.percentage();
  }
  void KTRProgressPanelLiteDidCancel(KTRProgressPanelLite&) override {
    ++calls;
    onMainThread = isMainThread();
    NSApp().stopModal();
  }
};

// A save-like job on a worker: one main-queue step per image, the cancel flag read before each.
TEST(KTRProgressPanel, CancelAfterTheKthStepReachesTheDelegateOnTheMainThread) {
  ModalScript script;
  script.progressCancelAfter(2);
  CancelRecorder recorder;
  std::atomic<bool> cancelled{false};
  // Passes the cancel to the recorder and then raises the flag that the worker reads before each
  // image.
  struct Flagger : KTRProgressPanelDelegate {
    CancelRecorder* recorder;
    std::atomic<bool>* flag;
    void KTRProgressPanelDidCancel(KTRProgressPanel& p) override {
      recorder->KTRProgressPanelDidCancel(p);
      *flag = true;
    }
  } flagger;
  flagger.recorder = &recorder;
  flagger.flag = &cancelled;

  auto panel = KTRProgressPanel::init();
  panel->setMessage("Saving...");
  panel->setShowCancelButton(true);
  panel->setDelegate(&flagger);
  // The panel is up before the worker starts, so the first step finds it shown.
  panel->makeKeyAndOrderFront();
  std::atomic<int> written{0};
  DispatchQueue::global().async([&] {
    // Traced: image 1 sets 20, image 2 sets 40 and the script cancels, so the check before image 3
    // ends the loop with 2 written.
    for (int i = 1; i <= 5 && !cancelled; ++i) {
      ++written;
      // The worker waits here until the main thread has taken the step, so a cancel raised by it
      // is seen before the next image. The main thread serves this from the modal run below; i is
      // copied, the rest is shared by reference.
      DispatchQueue::main().sync([&, i] {
        panel->setPercentage(i * 20);
        if (i == 1) saveScreenshot(*panel, "KTRProgressPanel");
      });
    }
    // Queued after the last step. The delegate is removed before the panel closes, and stopModal
    // comes last, because the test's local variables have to live until the worker's blocks are
    // done with them.
    DispatchQueue::main().async([&] {
      panel->setDelegate(nullptr);
      panel->close();
      NSApp().stopModal();
    });
  });
  EXPECT_EQ(NSApp().runModalForWindow(panel), NSModalResponseStop);

  EXPECT_EQ(written, 2);
  EXPECT_EQ(recorder.calls, 1);
  EXPECT_TRUE(recorder.onMainThread);
  EXPECT_EQ(recorder.percentageAtCancel, 40);
  auto runs = script.runsOf(NSModalKind::ProgressPanel);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].source, "KTRProgressPanel");
  EXPECT_EQ(runs[0].message, "Saving...");
  EXPECT_EQ(runs[0].percentages, (std::vector<int>{20, 40}));
  EXPECT_TRUE(runs[0].cancelPressed);
  EXPECT_TRUE(runs[0].finished);
}

TEST(KTRProgressPanel, CancelReachesNoDelegateWhileHiddenOrNotAllowed) {
  CancelRecorder recorder;
  auto panel = KTRProgressPanel::init();
  panel->setDelegate(&recorder);
  EXPECT_FALSE(panel->performCancel());  // no Cancel button shown
  panel->setShowCancelButton(true);
  panel->setAllowCancel(false);
  EXPECT_FALSE(panel->performCancel());
  panel->setAllowCancel(true);
  // Cancel goes through only when the button is shown and cancelling is allowed; the two refused
  // calls return false and leave the recorder at 0.
  EXPECT_TRUE(panel->performCancel());
  EXPECT_EQ(recorder.calls, 1);
}

TEST(KTRProgressPanelLite, ScriptedCancelReachesTheDelegateOnTheMainThread) {
  ModalScript script;
  script.progressCancelAfter(1);
  CancelRecorder recorder;
  auto panel = KTRProgressPanelLite::initWithIndicatorShowCancel(true, true);
  panel->setMessage("Scanning...");
  panel->setDelegate(&recorder);
  EXPECT_EQ(NSApp().runModalForWindow(panel), NSModalResponseStop);  // the delegate stops it
  // The delegate only stopped the modal run, so the panel is closed here.
  panel->close();
  EXPECT_EQ(recorder.calls, 1);
  EXPECT_TRUE(recorder.onMainThread);
  EXPECT_EQ(script.runsOf(NSModalKind::ProgressPanel).at(0).source, "KTRProgressPanelLite");
}

TEST(KTRNoUIPanel, CreateAnswersThePanelThatIsUpOrNull) {
  EXPECT_EQ(KTRNoUIPanel::createNoUIPanel(), nullptr);
  auto panel = KTRNoUIPanel::showNoUIPanelWithMessage("Saving...");
  EXPECT_EQ(KTRNoUIPanel::createNoUIPanel(), panel);
  // While a panel is up, showing again returns the same one and replaces its message.
  EXPECT_EQ(KTRNoUIPanel::showNoUIPanelWithMessage("Saved"), panel);
  EXPECT_EQ(panel->message(), "Saved");
  // Closing is what makes the next call answer null again.
  KTRNoUIPanel::createNoUIPanel()->close();
  EXPECT_EQ(KTRNoUIPanel::createNoUIPanel(), nullptr);
}

}  // namespace
