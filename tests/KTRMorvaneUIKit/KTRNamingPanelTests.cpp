// The shared naming panel: its answer, the name it keeps after the run, the keyboard, and the
// scripted typing of the test automation.
#include <gtest/gtest.h>

#include "AppKit/NSApplication.h"
#include "KTRMorvaneUIKit/KTRNamingPanel.h"
#include "support/ModalScript.h"
#include "support/Screenshot.h"
#include "support/UserInput.h"

namespace {

// Runs the shared naming panel through scripted answers and through actions called inside a real
// run, then reads the name it keeps. Each run takes one queued entry, in order, and an entry made
// for this panel is not spent on another window. The name stays in the panel from one run to the
// next, so a test sets it before relying on it.
TEST(KTRNamingPanel, AnswersOneForOkAndKeepsTheTypedNameEitherWay) {
  struct Case {
    bool ok;
    long answer;
  };
  for (const Case& c : {Case{true, 1}, Case{false, 0}}) {
    SCOPED_TRACE(c.ok ? "OK" : "Cancel");
    ModalScript script;
    script.namingPanelType("Receipts 2027", c.ok);
    auto panel = KTRNamingPanel::namingPanel();
    panel->setNameFieldStringValue("New Scan Job 3");
    EXPECT_EQ(panel->showPanel(), c.answer);
    EXPECT_FALSE(panel->isVisible());
    // The typed text replaces the preset one even after Cancel, so a caller has to go by the
    // answer and not by the name.
    EXPECT_EQ(panel->nameFieldStringValue(), "Receipts 2027");
    ASSERT_EQ(script.runsOf(NSModalKind::Window).size(), 1u);
    EXPECT_EQ(script.runsOf(NSModalKind::Window)[0].title, panel->title());
  }
  // Set again, the field shows the new text until something is typed.
  KTRNamingPanel::namingPanel()->setNameFieldStringValue("New Scan Job 4");
  EXPECT_EQ(KTRNamingPanel::namingPanel()->nameFieldStringValue(), "New Scan Job 4");
}

TEST(KTRNamingPanel, ReturnInTheFieldIsOkAndAClosedPanelIsCancel) {
  ModalScript script;
  auto panel = KTRNamingPanel::namingPanel();
  std::string shot;
  bool focused = false;
  script.namingPanelDuring([&](KTRNamingPanel& shown) {
    shot = saveScreenshot(shown, "KTRNamingPanel");
    focused = shown.firstResponder() == shown.nameField();
    keyPress(*shown.nameField(), "Return");
  });
  // Queued second, so it serves the second showPanel: the first run ends with Return and 1, this
  // one with the close box and 0.
  script.namingPanelDuring([&](KTRNamingPanel& shown) { shown.performClose(); });
  panel->setNameFieldStringValue("New Scan Job 1");
  EXPECT_EQ(panel->showPanel(), 1);
  EXPECT_TRUE(focused) << "the name field takes the typing";
  EXPECT_FALSE(shot.empty());
  EXPECT_EQ(panel->showPanel(), 0);
  EXPECT_FALSE(panel->isVisible());
  // Neither run typed anything, so the name set once is still there after both.
  EXPECT_EQ(panel->nameFieldStringValue(), "New Scan Job 1");
}

TEST(KTRNamingPanel, TheScriptFailsARunOfAnotherWindowAndAPanelLeftOpen) {
  ModalScript script;
  // The failures below are provoked on purpose and are read from failures() instead.
  script.setReportFailures(false);
  script.namingPanelDuring([](KTRNamingPanel&) {});  // leaves it open: the script cancels it
  EXPECT_EQ(KTRNamingPanel::namingPanel()->showPanel(), 0);
  ASSERT_EQ(script.failures().size(), 1u);
  EXPECT_NE(script.failures()[0].find("still open"), std::string::npos);

  script.namingPanelType("x");
  auto other = std::make_shared<NSWindow>(NSMakeRect(0, 0, 200, 100), NSWindowStyleMaskTitled);
  other->setTitle("Something else");
  // The waiting entry belongs to the naming panel, so this run is aborted and counted as the
  // second failure.
  EXPECT_EQ(NSApp().runModalForWindow(other), NSModalResponseAbort);
  EXPECT_EQ(script.failures().size(), 2u);
  EXPECT_EQ(script.pendingAnswers(), 1u) << "the naming panel's answer waits for the naming panel";
  // The entry kept back is used here and answers OK.
  EXPECT_EQ(KTRNamingPanel::namingPanel()->showPanel(), 1);
}

}  // namespace
