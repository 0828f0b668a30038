// The Scan workspace's option rules as a person meets them by clicking: the scan area of every
// code, automatic size and auto rotate, the paper list, the typed resolution, the custom area
// with and without a preview, the depth titles of grey and colour, 48 bits, colour
// restoration, and continuous scanning against one-click completion with the interval panel.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Foundation/FileManager.h"
#include "KTRMorvaneUIKit/KTRButton.h"
#include "KTRMorvaneUIKit/KTRComboBox.h"
#include "KTRMorvaneUIKit/KTRScanUtilityPanel.h"
#include "KTRMorvaneUIKit/KTRTextField.h"
#include "KTRMorvaneUIKit/KTRTimeIntervalPanel.h"
#include "KTRMorvaneUtility/KTRMorvaneCommonUtility.h"
#include "Morvane/KTRScanSettingsStore.h"
#include "Morvane/KTRScanUtility.h"
#include "ScanWorkspaceTestSupport.h"
#include "support/EventLoop.h"
#include "support/UserInput.h"

namespace {

using Buttons = std::vector<std::shared_ptr<KTRButton>>;

// Gives the titles in the order of the buttons. Comparing the result with a list of one title
// proves two things at once: that button is on, and every other button of the group is off.
std::vector<std::string> onTitles(const Buttons& buttons) {
  std::vector<std::string> result;
  for (const auto& b : buttons)
    if (b->state() == NSControlStateValueOn) result.push_back(b->title());
  return result;
}
bool isOn(const std::shared_ptr<KTRButton>& button) { return button->state() == NSControlStateValueOn; }

// Adds a wake-up over a drawn preview page, and a reader for the custom area as the profile holds
// it.
class ScanWorkspaceRulesTest : public ScanWorkspaceTest {
 protected:
  // Woken over a preview page, once the page is shown.
  KTRScanUtilityTabViewController& wakeWithPreview() {
    // The page has to be on disk before the workspace wakes. The checks are EXPECT because gtest's
    // fatal assertions can only be used in functions that return void.
    EXPECT_TRUE(writeDrawnPreviewPage(previewPath()));
    KTRScanUtilityTabViewController& scan = wake();
    // The page is loaded while events are pumped, so a test that looked at the crop view straight
    // after waking could find it still without its image.
    EXPECT_TRUE(pumpUntil([&] { return !scan.cropUtilityView()->isLoadingPreview(); }));
    return scan;
  }
  static std::string previewPath() {
    return KTRMorvaneCommonUtility::sharedCommonUtility().getMorvaneApplicationSupportDirectory() + "/Preview.tif";
  }
  static NSRect storedCustomArea() {
    // Read from the profile and not from the controller, so a test can tell an area that was
    // stored from one only held in memory. A missing value reads as the zero rectangle.
    return KTRScanSettingsStore::rectFromValue(profile().valueForKeyPath({"ScanUtility", "Current", "ScanAreaCustom"}),
                                               NSZeroRect);
  }
};

// Codes 2 to 8 are fixed papers: Letter's 8.5 by 11 inches at 300 to the inch are 2550 by 3300. A
// code outside 0 to 8, negative or too large, gives the zero rectangle.
TEST_F(ScanWorkspaceRulesTest, TheScanAreaOfEveryCode) {
  KTRScanUtilityTabViewController& scan = wake();
  // Codes 0 and 1 have no size of their own and answer with these two rectangles, which differ
  // from every paper in the table so that a mix-up would show.
  scan.setScanAreaMax(NSMakeRect(0, 0, 2551, 3600));
  scan.setScanAreaCustom(NSMakeRect(120, 340, 900, 1100));
  struct Case {
    int32_t code;
    NSRect area;
  };
  // The paper sizes in 1/300 inch, exactly as the scanner's table gives them.
  const Case cases[] = {
      {0, NSMakeRect(0, 0, 2551, 3600)},   // the scanner's whole area
      {1, NSMakeRect(120, 340, 900, 1100)},  // the custom area
      {2, NSMakeRect(0, 0, 2550, 3300)},   // Letter
      {3, NSMakeRect(0, 0, 2550, 4200)},   // Legal
      {4, NSMakeRect(0, 0, 2482, 3508)},   // A4
      {5, NSMakeRect(0, 0, 3508, 4962)},   // A3
      {6, NSMakeRect(0, 0, 1750, 2550)},   // A5
      {7, NSMakeRect(0, 0, 2940, 4170)},   // B4
      {8, NSMakeRect(0, 0, 2070, 2940)},   // B5
      {9, NSZeroRect},
      {-1, NSZeroRect},
      {1000, NSZeroRect},
  };
  for (const Case& c : cases) EXPECT_EQ(scan.getScanArea(c.code), c.area) << "code " << c.code;
}

// Leaving automatic size both unticks and disables the check box. Coming back only enables it, so
// the person has to tick it again.
TEST_F(ScanWorkspaceRulesTest, AutoRotateIsUsableOnlyWithAutomaticSize) {
  KTRScanUtilityTabViewController& scan = wake();
  auto autoSize = scan.getScanAreaBtn(0), a4 = scan.getScanAreaBtn(4);
  // Both the check box and the flag must start on, or seeing them off after the click on A4 would
  // prove nothing.
  ASSERT_TRUE(isOn(scan.autoRotateCheck()));
  ASSERT_TRUE(scan.isApplyAutoRotate());

  a4->performClick();
  EXPECT_EQ(scan.scanArea(), 4);
  EXPECT_EQ(onTitles(scan.scanAreaItems()), (std::vector<std::string>{"A4"}));
  EXPECT_FALSE(isOn(scan.autoRotateCheck()));
  EXPECT_FALSE(scan.autoRotateCheck()->isEnabled());
  EXPECT_FALSE(scan.isApplyAutoRotate());

  autoSize->performClick();
  EXPECT_EQ(scan.scanArea(), 0);
  EXPECT_TRUE(scan.autoRotateCheck()->isEnabled());
  EXPECT_FALSE(isOn(scan.autoRotateCheck())) << "enabled again, but left off";
  EXPECT_FALSE(scan.isApplyAutoRotate());
  scan.autoRotateCheck()->performClick();
  EXPECT_TRUE(scan.isApplyAutoRotate());
}

TEST_F(ScanWorkspaceRulesTest, ThePaperListIsUsedOnlyWithOtherPaperSizeAndActsAtOnce) {
  // Set before the workspace wakes, because the test ends by clicking the A3 radio, which is there
  // only in this mode.
  setSetting({"ScanUtility", "ShowA3ScanArea"}, true);
  KTRScanUtilityTabViewController& scan = wakeWithPreview();
  auto paper = scan.paperSizeCombobox();
  EXPECT_FALSE(paper->isEnabled()) << "automatic size is in force";
  // The radio for another paper size is the last one of the group; it has no area code of its own
  // and takes the one of the item chosen in the list.
  auto other = scan.scanAreaItems().back();
  other->performClick();
  EXPECT_EQ(scan.scanArea(), 2) << "Letter, the list's first item";
  EXPECT_TRUE(paper->isEnabled());
  // List positions do not run in step with the area codes: position 0 is code 2, but position 4 is
  // B5, code 8, and not A5, code 6.
  paper->userSelectedItemAtIndex(4);
  EXPECT_EQ(paper->titleOfSelectedItem(), "B5");
  EXPECT_EQ(scan.scanArea(), 8);
  // The paper's area is drawn on the preview, fixed.
  const auto areas = scan.cropUtilityView()->areas();
  // Fatal, because the next lines read the first element.
  ASSERT_EQ(areas.size(), 1u);
  EXPECT_EQ(areas[0].rect, NSMakeRect(0, 0, 2070, 2940));
  EXPECT_FALSE(areas[0].editable);

  // A3 has a radio of its own here, so choosing it disables the list, turns the other radio off
  // and replaces the area drawn on the preview.
  scan.getScanAreaBtn(5)->performClick();
  EXPECT_EQ(scan.scanArea(), 5);
  EXPECT_FALSE(paper->isEnabled());
  EXPECT_FALSE(isOn(other));
  EXPECT_EQ(scan.cropUtilityView()->areas()[0].rect, NSMakeRect(0, 0, 3508, 4962));
}

// The custom choice is the resolution -1, and the number typed for it is kept apart. Typing is
// refused while a fixed resolution is in force, and the 450 typed before survives the change to
// 600.
TEST_F(ScanWorkspaceRulesTest, TheTypedResolutionIsUsableOnlyWithCustom) {
  KTRScanUtilityTabViewController& scan = wake();
  auto field = scan.customDpiTextField();
  EXPECT_FALSE(field->isEnabled()) << "300 dpi is in force";
  scan.getResolutionBtn(-1)->performClick();
  EXPECT_EQ(scan.scanResolution(), -1);
  EXPECT_TRUE(field->isEnabled());
  EXPECT_TRUE(field->userTypedText("450"));
  scan.getResolutionBtn(600)->performClick();
  EXPECT_EQ(scan.scanResolution(), 600);
  EXPECT_EQ(onTitles(scan.resolutionItems()), (std::vector<std::string>{"600"}));
  EXPECT_FALSE(field->isEnabled());
  EXPECT_FALSE(field->userTypedText("500"));
  EXPECT_EQ(scan.scanResolution_Custom(), 450);
}

// With no preview to draw on and none to be had, the custom choice cannot stand: its button goes
// off and A4, chosen beforehand, is still in force.
TEST_F(ScanWorkspaceRulesTest, TheCustomAreaWithoutAPreviewGoesOffAgain) {
  KTRScanUtilityTabViewController& scan = wake();
  ASSERT_FALSE(scan.hasScanPreview());
  scan.getScanAreaBtn(4)->performClick();
  // The preview it runs makes no image: the scanner is unplugged.
  simulatedScanner().SetConnected(0);
  // The failed preview raises an alert inside the click below, so its answer has to be scripted
  // first.
  modal.alertButton(0);
  scan.selectScanAreaButton()->performClick();
  EXPECT_EQ(modal.runsOf(NSModalKind::Alert).back().message,
            "Please connect the scanner or click any button to call scanner up.");
  EXPECT_FALSE(isOn(scan.selectScanAreaButton()));
  EXPECT_EQ(onTitles(scan.scanAreaItems()), (std::vector<std::string>{"A4"}));
  EXPECT_EQ(scan.scanArea(), 4) << "the area in force stays";
}

// The counterpart of the test before: the new preview fails here as well, but an earlier page is
// on show, so the custom area can be chosen.
TEST_F(ScanWorkspaceRulesTest, TheCustomAreaIsDrawnOnThePreviewAndKeptWhenLeft) {
  // The area is put into the profile before waking, and it is the rectangle the crop view has to
  // show once the custom area is chosen.
  setCurrentProfile({{"ScanAreaCustom", "{{300, 400}, {900, 700}}"}});
  KTRScanUtilityTabViewController& scan = wakeWithPreview();
  auto crop = scan.cropUtilityView();
  // No new preview can be made (the scanner is unplugged): the area is chosen on the last one.
  simulatedScanner().SetConnected(0);
  modal.alertButton(0);
  scan.selectScanAreaButton()->performClick();
  EXPECT_TRUE(isOn(scan.selectScanAreaButton()));
  EXPECT_EQ(scan.scanArea(), 1);
  EXPECT_EQ(onTitles(scan.scanAreaItems()), (std::vector<std::string>{"Custom scan area"}));
  ASSERT_EQ(crop->areas().size(), 1u);
  EXPECT_TRUE(crop->areas()[0].editable);
  EXPECT_EQ(crop->getCropRect(), NSMakeRect(300, 400, 900, 700));

  // The person drags the area to the right and down, then chooses A4: the dragged area is the
  // stored custom area, and A4 is drawn fixed.
  const NSRect shown = crop->viewRectForImageRect(crop->getCropRect());
  const NSPoint middle = NSMakePoint(NSMidX(shown), NSMidY(shown));
  // The smaller y in the view comes out as a larger y in the image, since the two axes run in
  // opposite directions.
  mouseDrag(*crop, middle, NSMakePoint(middle.x + 40, middle.y - 30));
  // Read before A4 is chosen, because after that the crop view holds only the A4 rectangle.
  const NSRect dragged = crop->getCropRect();
  EXPECT_GT(dragged.origin.x, 300);
  EXPECT_GT(dragged.origin.y, 400);
  EXPECT_EQ(dragged.size, NSMakeSize(900, 700));
  // Leaving the custom area is the step after which the dragged rectangle is found in both the
  // profile and the controller.
  scan.getScanAreaBtn(4)->performClick();
  EXPECT_EQ(storedCustomArea(), dragged);
  EXPECT_EQ(scan.scanAreaCustom(), dragged);
  ASSERT_EQ(crop->areas().size(), 1u);
  EXPECT_FALSE(crop->areas()[0].editable);
  EXPECT_EQ(crop->areas()[0].rect, NSMakeRect(0, 0, 2482, 3508));
}

// The value stays 48, counted over three channels, while grey shows it as 16-Bit, since 48 / 3 =
// 16. Only the titles change, and the selected position is kept.
TEST_F(ScanWorkspaceRulesTest, GreyTitlesTheDepthsEightAndSixteenBitsAndKeepsTheDepth) {
  KTRScanUtilityTabViewController& scan = wake();
  auto depth = scan.bitCombobox();
  depth->userSelectedItemAtIndex(1);
  ASSERT_EQ(scan.scanBit(), 48);
  scan.scanColorItems()[1]->performClick();
  EXPECT_EQ(scan.scanColor(), 2u);
  EXPECT_EQ(depth->itemTitles(), (std::vector<std::string>{"8-Bit", "16-Bit"}));
  EXPECT_EQ(depth->titleOfSelectedItem(), "16-Bit");
  EXPECT_EQ(scan.scanBit(), 48);
  // Back in colour the old titles return with the second one still selected, so going through grey
  // loses nothing.
  scan.scanColorItems()[0]->performClick();
  EXPECT_EQ(depth->itemTitles(), (std::vector<std::string>{"24-Bit", "48-Bit"}));
  EXPECT_EQ(depth->titleOfSelectedItem(), "48-Bit");
  EXPECT_EQ(onTitles(scan.scanColorItems()), (std::vector<std::string>{"Color"}));
}

// Choosing 48 bits moves the area from automatic to A3 if there is an A3 radio; without one the
// area and its radio stay as they are. Loading an image is disabled in both cases.
TEST_F(ScanWorkspaceRulesTest, FortyEightBitsLeaveAutomaticSizeForA3AndDisableLoadImage) {
  struct Case {
    bool a3;
    int32_t area;
    std::string radio;
    bool autoSizeUsable;
  };
  const Case cases[] = {
      {true, 5, "A3", false},
      // Without an A3 radio the area stays automatic.
      {false, 0, "Auto size", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a3 ? "A3 mode" : "no A3 mode");
    // The mode is written before each wake-up, so every round gets a workspace built for its own
    // case.
    setSetting({"ScanUtility", "ShowA3ScanArea"}, c.a3);
    KTRScanUtilityTabViewController& scan = wake();
    // Each round has to begin at automatic size, or the move away from it would not be seen.
    ASSERT_EQ(scan.scanArea(), 0);
    scan.bitCombobox()->userSelectedItemAtIndex(1);
    EXPECT_EQ(scan.scanBit(), 48);
    EXPECT_EQ(scan.scanArea(), c.area);
    EXPECT_EQ(onTitles(scan.scanAreaItems()), std::vector<std::string>{c.radio});
    EXPECT_EQ(scan.getScanAreaBtn(0)->isEnabled(), c.autoSizeUsable);
    EXPECT_FALSE(scan.filesOpenButton()->isEnabled());

    // Back at 24 bits: "Load image" and "Auto size" are usable again.
    scan.bitCombobox()->userSelectedItemAtIndex(0);
    EXPECT_EQ(scan.scanBit(), 24);
    EXPECT_TRUE(scan.filesOpenButton()->isEnabled());
    EXPECT_TRUE(scan.getScanAreaBtn(0)->isEnabled());
    // Going back to 24 bits makes automatic size usable again but does not choose it: with A3 mode
    // the area is still 5.
    EXPECT_EQ(scan.scanArea(), c.area);
  }
}

// One check box drives both the flag and the list, and the two clicks take them on and off again
// together.
TEST_F(ScanWorkspaceRulesTest, TheProfileListIsUsableOnlyWithColorRestoration) {
  KTRScanUtilityTabViewController& scan = wake();
  EXPECT_FALSE(scan.iccCombobox()->isEnabled());
  scan.iccCheck()->performClick();
  EXPECT_TRUE(scan.isApplyICC());
  EXPECT_TRUE(scan.iccCombobox()->isEnabled());
  scan.iccCheck()->performClick();
  EXPECT_FALSE(scan.isApplyICC());
  EXPECT_FALSE(scan.iccCombobox()->isEnabled());
}

// Each round writes its bounds into the profile, wakes a workspace, answers the panel from a
// script and then turns scanning off again, which must neither open a panel nor change the
// seconds.
TEST_F(ScanWorkspaceRulesTest, TheIntervalPanelOpensOnlyWhenContinuousScanningIsTurnedOn) {
  struct Case {
    const char* what;
    int64_t minimum, maximum;   // the profile's bounds
    std::string typed;
    int64_t stored;
  };
  // With bounds 3 to 60, a typed 100 becomes 60 and a typed 1 becomes 3. A minimum of 0, or one
  // above the maximum as with 90 and 60, switches the limits off, so 100 and 7 are stored as
  // typed.
  const Case cases[] = {
      {"within the bounds", 3, 60, "12", 12},
      {"above them", 3, 60, "100", 60},
      {"below them", 3, 60, "1", 3},
      {"no sane bounds: stored as given", 0, 60, "100", 100},
      {"a minimum above the maximum: stored as given", 90, 60, "7", 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The whole profile is read, changed and written back, so only the two bounds differ from what
    // was there.
    PropertyList p = profile();
    ASSERT_TRUE(p.setValueForKeyPath(PropertyList(static_cast<long long>(c.minimum)),
                                     {"ScanUtility", "MinContinuousScanSeconds"}));
    ASSERT_TRUE(p.setValueForKeyPath(PropertyList(static_cast<long long>(c.maximum)),
                                     {"ScanUtility", "MaxContinuousScanSeconds"}));
    ASSERT_TRUE(PropertyList::writeFileAtomically(KTRMorvaneCommonUtility::sharedCommonUtility().getProfilePlist(), p));
    KTRScanUtilityTabViewController& scan = wake();
    // Every round starts from 5 seconds and not from what the round before stored, which lets the
    // panel's opening value be checked against one number.
    ASSERT_EQ(scan.continuousScanSeconds(), 5);
    // The start value -1 is not one the panel should show, so a panel that never opened fails the
    // comparisons below.
    long shownMin = -1, shownMax = -1, shownSeconds = -1;
    // Scripted before the click, because the panel opens, is filled in and closes while the click
    // is still running.
    modal.timeIntervalPanelDuring([&](KTRTimeIntervalPanel& panel) {
      shownMin = panel.minimum();
      shownMax = panel.maximum();
      shownSeconds = panel.secondsField()->integerValue();
      EXPECT_TRUE(panel.secondsField()->userTypedText(c.typed));
      panel.secondsField()->userEndedEditing();
      panel.okButton()->performClick();
    });
    // The recorded runs pile up over the rounds, so the check is on the increase and not on the
    // total.
    const size_t before = modal.runsOf(NSModalKind::Window).size();
    scan.continuousScanButton()->performClick();
    EXPECT_EQ(modal.runsOf(NSModalKind::Window).size(), before + 1);
    EXPECT_TRUE(scan.isApplyContinuousScan());
    // The panel is given the profile's bounds unchanged, even the ones that set no limit.
    EXPECT_EQ(shownMin, c.minimum);
    EXPECT_EQ(shownMax, c.maximum);
    EXPECT_EQ(shownSeconds, 5) << "the panel opens on the seconds in force";
    EXPECT_EQ(scan.continuousScanSeconds(), c.stored);

    // Turned off: no panel, the seconds kept.
    scan.continuousScanButton()->performClick();
    EXPECT_FALSE(scan.isApplyContinuousScan());
    EXPECT_EQ(modal.runsOf(NSModalKind::Window).size(), before + 1);
    EXPECT_EQ(scan.continuousScanSeconds(), c.stored);
  }

  // Closed with its close box, the panel's seconds are taken all the same.
  KTRScanUtilityTabViewController& scan = wake();
  modal.timeIntervalPanelDuring([](KTRTimeIntervalPanel& panel) {
    // Editing is not ended before the panel closes, unlike in the rounds above, so the text has to
    // be taken from a field still being edited.
    EXPECT_TRUE(panel.secondsField()->userTypedText("9"));
    panel.performClose();
  });
  scan.continuousScanButton()->performClick();
  EXPECT_EQ(scan.continuousScanSeconds(), 9);
}

// One-click completion is offered in the shared scan-settings panel only; there a person meets
// the two check boxes side by side.
TEST_F(ScanWorkspaceRulesTest, ContinuousScanningAndOneClickCompletionExcludeEachOther) {
  KTRScanUtilityTabViewController& scan = wake();
  auto continuous = scan.continuousScanButton(), oneClick = scan.oneClickCompletionCheck();
  // Everything in this script runs later, inside showScanUtilityUI() at the end of the test. What
  // it captures by reference are locals of the test, still alive at that point.
  modal.scanSettingsPanelDuring([&](KTRScanUtilityPanel& panel) {
    ASSERT_FALSE(oneClick->isHidden());
    // One-click on, then continuous on: one-click goes off once the interval panel has closed.
    oneClick->performClick();
    EXPECT_TRUE(scan.isApplyOneClickCompletion());
    bool oneClickDuringPanel = false;
    modal.timeIntervalPanelDuring([&](KTRTimeIntervalPanel& interval) {
      // Noted while the interval panel is open: at that moment one-click completion is still on,
      // both in the flag and in the check box.
      oneClickDuringPanel = scan.isApplyOneClickCompletion() && isOn(oneClick);
      interval.okButton()->performClick();
    });
    continuous->performClick();
    EXPECT_TRUE(oneClickDuringPanel);
    EXPECT_TRUE(scan.isApplyContinuousScan());
    EXPECT_FALSE(scan.isApplyOneClickCompletion());
    EXPECT_FALSE(isOn(oneClick));

    // One-click on again: continuous scanning goes off, and no panel opens.
    const size_t windows = modal.runsOf(NSModalKind::Window).size();
    oneClick->performClick();
    EXPECT_TRUE(scan.isApplyOneClickCompletion());
    EXPECT_FALSE(scan.isApplyContinuousScan());
    EXPECT_FALSE(isOn(continuous));
    EXPECT_EQ(modal.runsOf(NSModalKind::Window).size(), windows);
    // Closes the settings panel, which lets showScanUtilityUI() return.
    panel.okButton()->performClick();
  });
  KTRScanUtility::scanUtility()->showScanUtilityUI();
  // The profile is read after the panel has closed with OK, to show that the final state of the
  // pair was stored and not only held by the two check boxes.
  const PropertyList current = *profile().valueForKeyPath({"ScanUtility", "Current"});
  EXPECT_TRUE(current.boolForKey("ApplyOneClickCompletion"));
  EXPECT_FALSE(current.boolForKey("ApplyContinuousScan"));
}

// The profile starts with A4, 600 dpi and grey, all different from the factory values, so each
// value that comes back must have been read from the factory profile. The stored area stays 4
// because restoring changes only the workspace.
TEST_F(ScanWorkspaceRulesTest, RestoringTheSettingsReadsTheFactoryProfile) {
  setCurrentProfile({{"ScanArea", 4}, {"Resolution", 600}, {"Color", 2}});
  KTRScanUtilityTabViewController& scan = wake();
  ASSERT_EQ(scan.scanArea(), 4);
  scan.restoreScanSettings(nullptr);
  EXPECT_EQ(scan.scanArea(), 0);
  EXPECT_EQ(scan.scanResolution(), 300);
  EXPECT_EQ(onTitles(scan.scanColorItems()), (std::vector<std::string>{"Color"}));
  EXPECT_EQ(profile().integerAtKeyPath({"ScanUtility", "Current", "ScanArea"}), 4) << "nothing is written";
}

}  // namespace
