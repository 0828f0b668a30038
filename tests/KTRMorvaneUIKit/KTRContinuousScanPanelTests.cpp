// The countdown panel of continuous scanning: its answers for each way it ends, the countdown a
// person sees, and how the test automation answers and records it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "AppKit/NSApplication.h"
#include "Foundation/Dispatch.h"
#include "KTRMorvaneUIKit/KTRContinuousScanPanel.h"
#include "support/ModalScript.h"
#include "support/Screenshot.h"

namespace {

// Runs the countdown panel in its modal loop and checks three things: the answer, the state the
// panel is left in, and the record a ModalScript keeps of the run. Entries are queued on the
// script before runModal. An entry from continuousScanPanelDuring lets the panel run for real and
// calls its action inside the run, while a plain scripted answer ends the run without showing the
// panel. Where one panel serves several runs, the count is set again before each, and the records
// come back in the order of the runs.
constexpr const char* kSource = "KTRContinuousScanPanel";

TEST(KTRContinuousScanPanel, AnswersOneToScanNowOrAtTheEndOfTheCountdownAndZeroToStop) {
  NSApplication::sharedApplication();
  auto panel = KTRContinuousScanPanel::continuousScanPanel();
  struct Case {
    const char* what;
    long seconds;
    std::function<void(KTRContinuousScanPanel&)> act;   // inside the run; empty: leave it counting
    long expected;
  };
  const Case cases[] = {
      {"Scan Now", 30, [](KTRContinuousScanPanel& p) { p.scanNowButton()->performClick(); }, 1},
      {"Stop", 30, [](KTRContinuousScanPanel& p) { p.stopButton()->performClick(); }, 0},
      {"the close box", 30, [](KTRContinuousScanPanel& p) { p.performClose(); }, 0},
      {"the countdown reaching 0", 1, {}, 1},
      {"no seconds to count", 0, {}, 1},
      {"negative seconds count as none", -4, {}, 1},
      {"a run ended from outside", 30, [](KTRContinuousScanPanel&) { NSApp().abortModal(); }, NSModalResponseAbort},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new script for each case keeps its records apart, so exactly one run is expected below.
    ModalScript script;
    panel->setSeconds(c.seconds);
    // Shows that the action was called at all; without it, the checks inside the action could be
    // skipped unnoticed.
    bool ran = false;
    script.continuousScanPanelDuring([&](KTRContinuousScanPanel& shown) {
      ran = true;
      if (c.seconds <= 0) return;   // ended already, as it showed
      EXPECT_TRUE(shown.isVisible());
      EXPECT_EQ(NSApp().modalWindow().get(), &shown);
      if (c.act) c.act(shown);
    });
    EXPECT_EQ(panel->runModal(), c.expected);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_FALSE(panel->isRunning());
    EXPECT_TRUE(ran);
    const auto runs = script.runsFrom(kSource);
    ASSERT_EQ(runs.size(), 1u);
    // The record holds the count the run started with, not what was left: 30 for a run stopped at
    // once by a button, and 0 for the case of -4.
    EXPECT_EQ(runs[0].countdownSeconds, std::max(0L, c.seconds));
    EXPECT_EQ(runs[0].buttons, (std::vector<std::string>{"Scan Now", "Stop"}));
    EXPECT_EQ(runs[0].response, c.expected);
  }
}

TEST(KTRContinuousScanPanel, CountsDownOnceASecondInLargeDigits) {
  NSApplication::sharedApplication();
  auto panel = KTRContinuousScanPanel::continuousScanPanel();
  panel->setSeconds(2);
  ModalScript script;
  std::vector<std::string> seen, messages;
  std::string shot;
  // The action returns at once and the run goes on. With 2 seconds set, the label reads 2 here,
  // the block queued for 1.4 seconds reads 1, and the countdown then ends the run with 1.
  script.continuousScanPanelDuring([&](KTRContinuousScanPanel& shown) {
    seen.push_back(shown.countdownLabel()->stringValue());
    messages.push_back(shown.messageLabel()->stringValue());
    shot = saveScreenshot(shown, "KTRContinuousScanPanel");
    // Between the first and the second step of the countdown.
    DispatchQueue::main().asyncAfter(1.4, [&] {
      seen.push_back(shown.countdownLabel()->stringValue());
      messages.push_back(shown.messageLabel()->stringValue());
    });
  });
  EXPECT_EQ(panel->runModal(), 1) << "the countdown ended the run";
  EXPECT_EQ(seen, (std::vector<std::string>{"2", "1"}));
  // The wording follows the number: the plural at 2, the singular at 1.
  EXPECT_EQ(messages, (std::vector<std::string>{"seconds until the next scan", "second until the next scan"}));
  EXPECT_FALSE(shot.empty());
  // The count goes back to the 2 that was set instead of staying where the countdown ended.
  EXPECT_EQ(panel->remainingSeconds(), 2) << "ready for the next run";
  EXPECT_EQ(panel->countdownLabel()->stringValue(), "2");
}

TEST(KTRContinuousScanPanel, TheScriptAnswersWithoutShowingAndAnUnscriptedRunStops) {
  NSApplication::sharedApplication();
  auto panel = KTRContinuousScanPanel::continuousScanPanel();
  ModalScript script;
  // The answers are used in this order, one for each run: 5 seconds gets 1, 3 seconds gets 0, and
  // 1 second gets 7, which shows that an answer is passed on unchanged.
  script.continuousScanPanelScanNow().continuousScanPanelStop().continuousScanPanelAnswer(7);
  for (long seconds : {5L, 3L, 1L}) {
    panel->setSeconds(seconds);
    panel->runModal();
  }
  const auto runs = script.runsFrom(kSource);
  ASSERT_EQ(runs.size(), 3u);
  std::vector<long> responses, seconds;
  for (const auto& run : runs) {
    responses.push_back(run.response);
    seconds.push_back(run.countdownSeconds);
    EXPECT_EQ(run.kind, NSModalKind::Window);
    EXPECT_EQ(run.title, panel->title());
  }
  EXPECT_EQ(responses, (std::vector<long>{1, 0, 7}));
  EXPECT_EQ(seconds, (std::vector<long>{5, 3, 1}));
  EXPECT_FALSE(panel->isVisible());

  // Nobody scripted the next one: the test is told, and the panel answers neither 1 nor 0.
  script.setReportFailures(false);
  // The three answers are used up, so this run finds the queue empty and ends as aborted.
  EXPECT_EQ(panel->runModal(), NSModalResponseAbort);
  ASSERT_EQ(script.failures().size(), 1u);
  EXPECT_NE(script.failures()[0].find("KTRContinuousScanPanel"), std::string::npos) << script.failures()[0];
}

TEST(KTRContinuousScanPanel, ARealRunDoesNotTakeTheNextScriptedWindow) {
  NSApplication::sharedApplication();
  auto panel = KTRContinuousScanPanel::continuousScanPanel();
  panel->setSeconds(30);
  ModalScript script;
  script.continuousScanPanelDuring([](KTRContinuousScanPanel& shown) { shown.stopButton()->performClick(); });
  // Both entries wait at the same time. The panel has to take its own and leave 42, which the
  // plain window below then receives.
  script.windowReturn(42);
  EXPECT_EQ(panel->runModal(), 0);
  EXPECT_EQ(script.pendingAnswers(), 1u) << "the window answer waits for its own window";
  auto other = std::make_shared<NSWindow>(NSMakeRect(0, 0, 100, 80));
  EXPECT_EQ(NSApp().runModalForWindow(other), 42);
}

}  // namespace
