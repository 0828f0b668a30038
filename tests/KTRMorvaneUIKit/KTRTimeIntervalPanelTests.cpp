// The shared time-interval panel: the seconds kept within sane bounds whichever way they
// change, left as given with other bounds, the arrows, the close box, digits only, and the
// scripted typing of the test automation.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "AppKit/NSApplication.h"
#include "KTRMorvaneUIKit/KTRTimeIntervalPanel.h"
#include "support/ModalScript.h"
#include "support/Screenshot.h"

namespace {

// The seconds go straight into the field, so a panel can start outside its bounds, as the cases
// with 0 and 500 for a range of 3 to 60 do.
std::shared_ptr<KTRTimeIntervalPanel> preparedPanel(long minimum, long maximum, long seconds) {
  auto panel = KTRTimeIntervalPanel::timeIntervalPanel();
  panel->setMaximum(maximum);
  panel->setMinimum(minimum);
  panel->secondsField()->setIntegerValue(seconds);
  return panel;
}

TEST(KTRTimeIntervalPanel, KeepsTheSecondsWithinSaneBoundsAndLeavesThemAsGivenOtherwise) {
  NSApplication::sharedApplication();
  struct Case {
    const char* what;
    long minimum, maximum, seconds;
    std::optional<std::string> typed;   // none: OK pressed without typing
    long expected;
    bool bounded;                        // the arrows usable and the range shown
  };
  // Bounds count only when the minimum is above 0 and not above the maximum. So 5 to 5 is a range
  // and turns 9 into 5, while 0 to 60 leaves 100 alone and 70 to 60 leaves 5 alone. Empty text
  // ends at the minimum, here 3.
  const Case cases[] = {
      {"a value within the bounds", 3, 60, 10, "25", 25, true},
      {"typed above the maximum", 3, 60, 10, "100", 60, true},
      {"typed below the minimum", 3, 60, 10, "1", 3, true},
      {"typed empty", 3, 60, 10, "", 3, true},
      {"the bounds themselves", 3, 60, 10, "60", 60, true},
      {"a value set outside them, nothing typed", 3, 60, 0, std::nullopt, 3, true},
      {"a value set above them, nothing typed", 3, 60, 500, std::nullopt, 60, true},
      {"one allowed value", 5, 5, 9, std::nullopt, 5, true},
      {"a minimum of 0 is no bound", 0, 60, 10, "100", 100, false},
      {"a minimum above the maximum is no bound", 70, 60, 10, "5", 5, false},
      {"no bounds at all", 0, 0, 0, std::nullopt, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new script for each case keeps the count of modal runs checked below at one.
    ModalScript script;
    auto panel = preparedPanel(c.minimum, c.maximum, c.seconds);
    bool stepper = false, range = false;
    // Registered before showPanel, which returns only once the panel has been closed from inside
    // this callback. What holds only while the panel is open is kept in the two locals and checked
    // afterwards.
    script.timeIntervalPanelDuring([&](KTRTimeIntervalPanel& shown) {
      stepper = shown.stepper()->isEnabled();
      range = !shown.rangeLabel()->stringValue().empty();
      if (c.typed) {
        EXPECT_TRUE(shown.secondsField()->userTypedText(*c.typed));
        shown.secondsField()->userEndedEditing();
      }
      shown.okButton()->performClick();
    });
    EXPECT_EQ(panel->showPanel(), NSModalResponseOK);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(panel->secondsField()->integerValue(), c.expected);
    EXPECT_EQ(stepper, c.bounded);
    EXPECT_EQ(range, c.bounded);
    // Stops the test here if there was no run, since the next line indexes the list.
    ASSERT_EQ(script.runsOf(NSModalKind::Window).size(), 1u);
    EXPECT_EQ(script.runsOf(NSModalKind::Window)[0].title, panel->title());
  }
}

TEST(KTRTimeIntervalPanel, TheArrowsStepWithinTheBoundsAndTheFieldFollows) {
  NSApplication::sharedApplication();
  ModalScript script;
  // Starting at 58, the four steps up give 59, 60, 60 and 60: the last two press against the
  // maximum.
  auto panel = preparedPanel(3, 60, 58);
  std::string range, shot;
  script.timeIntervalPanelDuring([&](KTRTimeIntervalPanel& shown) {
    range = shown.rangeLabel()->stringValue();
    shot = saveScreenshot(shown, "KTRTimeIntervalPanel");
    for (int i = 0; i < 4; ++i) shown.stepper()->stepUp();
    EXPECT_EQ(shown.secondsField()->integerValue(), 60);
    // Typing moves the arrows along: one step down from a typed 4 is the minimum.
    EXPECT_TRUE(shown.secondsField()->userTypedText("4"));
    shown.stepper()->stepDown();
    // The second step down finds the field already at 3 and must leave it there.
    shown.stepper()->stepDown();
    EXPECT_EQ(shown.secondsField()->integerValue(), 3);
    shown.okButton()->performClick();
  });
  EXPECT_EQ(panel->showPanel(), NSModalResponseOK);
  EXPECT_EQ(panel->secondsField()->integerValue(), 3);
  EXPECT_EQ(range, "From 3 to 60 seconds");
  EXPECT_FALSE(shot.empty());
}

TEST(KTRTimeIntervalPanel, TheCloseBoxKeepsTheSecondsAndTheFieldTakesDigitsOnly) {
  NSApplication::sharedApplication();
  ModalScript script;
  auto panel = preparedPanel(3, 60, 10);
  script.timeIntervalPanelDuring([&](KTRTimeIntervalPanel& shown) {
    auto field = shown.secondsField();
    EXPECT_EQ(shown.firstResponder(), field) << "the seconds take the typing";
    // Beeps are counted from here, so only the two refused entries add to the number.
    const int beeps = script.beeps();
    EXPECT_FALSE(field->userTypedText("1a"));
    EXPECT_FALSE(field->userTypedText("-5"));
    EXPECT_EQ(script.beeps(), beeps + 2);
    // A refused entry is dropped whole: "1a" doesn't leave its 1 behind, and the 10 set at the
    // start stays.
    EXPECT_EQ(field->stringValue(), "10");
    // Typed, not ended: closing still bounds it.
    EXPECT_TRUE(field->userTypedText("75"));
    shown.performClose();
  });
  EXPECT_EQ(panel->showPanel(), NSModalResponseCancel);
  EXPECT_FALSE(panel->isVisible());
  // The close box answers Cancel but doesn't bring back the 10: the typed 75 is kept and lowered
  // to 60.
  EXPECT_EQ(panel->secondsField()->integerValue(), 60);

  // The script types and presses OK.
  script.timeIntervalPanelType("12");
  // The same panel is shown a second time, so this also checks that it can run again after being
  // closed and that 12 replaces the 60 left over.
  EXPECT_EQ(panel->showPanel(), NSModalResponseOK);
  EXPECT_EQ(panel->secondsField()->integerValue(), 12);
}

}  // namespace
