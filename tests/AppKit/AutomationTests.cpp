// The automation hook: scripted answers, the record of runs, and unscripted runs that fail
// instead of hanging.
#include <gtest/gtest.h>

#include "AppKit/NSAlert.h"
#include "AppKit/NSApplication.h"
#include "AppKit/NSMenu.h"
#include "AppKit/NSOpenPanel.h"
#include "AppKit/NSWindow.h"
#include "support/ModalScript.h"

// Queues three answers, then runs an alert, an open panel and a menu in the same order. Each run
// takes the next answer and returns without a person; at the end three runs are recorded and no
// answer is left.
TEST(Automation, ScriptAnswersAlertsPanelsAndMenusInOrder) {
  ModalScript script;
  script.alertButtonTitled("No", /*checkbox=*/true).openPanelChoose({"/tmp/a.png", "/tmp/b.png"}).menuItemTitled("Two");

  NSAlert alert;
  alert.setMessageText("Quit now?");
  alert.addButtonWithTitle("Yes");
  alert.addButtonWithTitle("No");
  alert.setShowsSuppressionButton(true);
  EXPECT_EQ(alert.runModal(), NSAlertSecondButtonReturn);
  EXPECT_TRUE(alert.suppressionButtonState());

  NSOpenPanel panel;
  panel.setAllowsMultipleSelection(true);
  EXPECT_EQ(panel.runModal(), NSModalResponseOK);
  ASSERT_EQ(panel.URLs().size(), 2u);
  EXPECT_EQ(panel.URLs()[1].path(), "/tmp/b.png");

  auto menu = std::make_shared<NSMenu>("Choices");
  std::string chosen;
  menu->addItemWithTitle("One", [&](NSMenuItem& item) { chosen = item.title(); });
  menu->addItem(NSMenuItem::separatorItem());
  menu->addItemWithTitle("Two", [&](NSMenuItem& item) { chosen = item.title(); });
  EXPECT_TRUE(menu->popUpMenuPositioningItem(nullptr, NSMakePoint(10, 10), nullptr));
  EXPECT_EQ(chosen, "Two");  // the action ran before the pop-up returned

  auto runs = script.runs();
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].message, "Quit now?");
  EXPECT_EQ(runs[0].buttons, std::vector<std::string>({"Yes", "No"}));
  // The record counts buttons from 0, so "No" is button 1 although its response is the second
  // button's.
  EXPECT_EQ(runs[0].answer, "button 1 (No)");
  EXPECT_EQ(runs[0].response, NSAlertSecondButtonReturn);
  EXPECT_EQ(runs[1].kind, NSModalKind::OpenPanel);
  // The separator keeps its place as an empty title that is not enabled, so positions match the
  // menu's items.
  EXPECT_EQ(runs[2].buttons, std::vector<std::string>({"One", "", "Two"}));
  EXPECT_EQ(runs[2].enabled, std::vector<bool>({true, false, true}));
  EXPECT_EQ(script.pendingAnswers(), 0u);
}

// With no answer queued, the alert returns abort. The run is still recorded, marked as unscripted,
// and the failure text carries the alert's message so the culprit can be found.
TEST(Automation, UnscriptedAlertIsAbortedAndReported) {
  ModalScript script;
  script.setReportFailures(false);  // this test checks the report itself
  NSAlert alert;
  alert.setMessageText("Nobody answers this");
  alert.addButtonWithTitle("OK");
  EXPECT_EQ(alert.runModal(), NSModalResponseAbort);
  ASSERT_EQ(script.failures().size(), 1u);
  EXPECT_NE(script.failures()[0].find("unscripted alert from NSAlert"), std::string::npos);
  EXPECT_NE(script.failures()[0].find("Nobody answers this"), std::string::npos);
  ASSERT_EQ(script.runs().size(), 1u);
  EXPECT_FALSE(script.runs()[0].scripted);
  EXPECT_EQ(script.runs()[0].answer, "abort (unscripted)");
}

TEST(Automation, WrongKindAndForgottenWindowLoopFailInsteadOfHanging) {
  ModalScript script;
  script.setReportFailures(false);
  // Nobody closes the window below, so this short deadline is what ends its loop.
  script.setWindowDeadline(0.2);
  script.openPanelCancel();
  NSAlert alert;
  alert.setMessageText("Surprise");
  EXPECT_EQ(alert.runModal(), NSModalResponseAbort);  // the script expected an open panel
  NSOpenPanel panel;
  // The alert did not use up the queued cancel, so the panel still gets it.
  EXPECT_EQ(panel.runModal(), NSModalResponseCancel);

  auto window = std::make_shared<NSWindow>(NSMakeRect(0, 0, 100, 100));
  window->setTitle("Never closed");
  EXPECT_EQ(NSApp().runModalForWindow(window), NSModalResponseAbort);
  auto failures = script.failures();
  // One failure comes from the alert and one from the window; the panel had its answer and adds
  // none.
  ASSERT_EQ(failures.size(), 2u);
  EXPECT_NE(failures[0].find("expected open panel cancel"), std::string::npos);
  EXPECT_NE(failures[1].find("Never closed"), std::string::npos);
  EXPECT_TRUE(script.runsOf(NSModalKind::Window).at(0).deadlineExpired);
}
