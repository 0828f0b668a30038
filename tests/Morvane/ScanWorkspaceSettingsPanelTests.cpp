// The scan options lent to the shared scan-settings panel: OK saves them into the profile and
// nothing else, Cancel reads them back, a resolution out of range keeps the panel open, the
// custom area inside the panel, and the options back at their place afterwards; then the
// whole application, the panel opened from the title bar's settings button.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "AppKit/NSApplication.h"
#include "KTRMorvaneUIKit/KTRButton.h"
#include "KTRMorvaneUIKit/KTRCropUtilityView.h"
#include "KTRMorvaneUIKit/KTRLabel.h"
#include "KTRMorvaneUIKit/KTRPanelView.h"
#include "KTRMorvaneUIKit/KTRScanUtilityPanel.h"
#include "KTRMorvaneUIKit/KTRTextField.h"
#include "KTRMorvaneUtility/KTRMorvaneCommonUtility.h"
#include "Morvane/KTRAppDelegate.h"
#include "Morvane/KTRScanSettingsStore.h"
#include "Morvane/KTRScanUtility.h"
#include "ScanWorkspaceTestSupport.h"
#include "ShellTestSupport.h"
#include "support/EventLoop.h"
#include "support/Screenshot.h"
#include "support/UserInput.h"

namespace {

namespace fs = std::filesystem;

// Every file under a folder with its bytes, the log files left out (the trace lines go there).
std::map<std::string, std::string> filesUnder(const std::string& folder) {
  std::map<std::string, std::string> files;
  const std::string logs = KTRMorvaneCommonUtility::sharedCommonUtility().getMorvaneLogDirectory();
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    const std::string path = entry.path().string();
    // rfind with position 0 matches only at the start of the path, which makes this a prefix test.
    // An empty log folder would be a prefix of every path and leave nothing to compare, hence the
    // check before it.
    if (!logs.empty() && path.rfind(logs, 0) == 0) continue;
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    // The full path is the key, so two snapshots can be compared only if both were taken of the
    // same folder.
    files[path] = bytes.str();
  }
  return files;
}

// The paths whose bytes differ, appeared or went.
std::vector<std::string> changedFiles(const std::map<std::string, std::string>& before,
                                      const std::map<std::string, std::string>& after) {
  // The first pass finds new and altered files, the second those that are gone. Both walk sorted
  // maps, so the result has a fixed order and can be compared with a literal list.
  std::vector<std::string> changed;
  for (const auto& [path, bytes] : after) {
    auto it = before.find(path);
    if (it == before.end() || it->second != bytes) changed.push_back(path);
  }
  for (const auto& [path, bytes] : before)
    if (!after.count(path)) changed.push_back(path);
  return changed;
}

// Gives the titles in button order. Comparing the whole list with a single title also proves that
// the other buttons of the group are off.
std::vector<std::string> onTitles(const std::vector<std::shared_ptr<KTRButton>>& buttons) {
  std::vector<std::string> result;
  for (const auto& b : buttons)
    if (b->state() == NSControlStateValueOn) result.push_back(b->title());
  return result;
}

// The Save workspace's part of the panel, as a recording stand-in: it lends a view of its own
// and notes, when it hears of a change, the scan area the profile holds at that moment.
class RecordingSaveSection : public KTRScanUtilityPanelDelegate2 {
 public:
  RecordingSaveSection() : view(std::make_shared<NSView>(NSMakeRect(0, 0, 429, 120))) {
    previous = KTRScanUtilityPanel::sharedScanUtilityPanel()->delegate2();
    KTRScanUtilityPanel::sharedScanUtilityPanel()->setDelegate2(this);
  }
  ~RecordingSaveSection() override { KTRScanUtilityPanel::sharedScanUtilityPanel()->setDelegate2(previous); }
  // The answer is true, and OK then goes on to didChange; the tests compare the recorded order of
  // these calls.
  bool KTRScanUtilityPanelWillChangeSettings() override {
    calls.push_back("willChange");
    return true;
  }
  void KTRScanUtilityPanelDidChangeSettings() override {
    calls.push_back("didChange");
    // Read inside the callback, because the order is what matters: the old area here and the new
    // one after the run show that the scan options are saved later.
    areaInProfileAtChange = ScanWorkspaceTest::profile().integerAtKeyPath({"ScanUtility", "Current", "ScanArea"});
  }
  void KTRScanUtilityPanelDidCancel() override { calls.push_back("didCancel"); }
  void KTRScanUtilityPanelWillShow() override {
    calls.push_back("willShow");
    // The view is lent for one showing only and taken back in willClose, so the panel holds no
    // view of this object once it has closed.
    KTRScanUtilityPanel::sharedScanUtilityPanel()->setSaveUtilityView(view);
  }
  void KTRScanUtilityPanelWillClose() override {
    calls.push_back("willClose");
    KTRScanUtilityPanel::sharedScanUtilityPanel()->setSaveUtilityView(nullptr);
  }
  std::vector<std::string> calls;
  // Starts at -1, so the 0 expected by the tests can only come from a callback that really ran.
  long long areaInProfileAtChange = -1;
  std::shared_ptr<NSView> view;
  KTRScanUtilityPanelDelegate2* previous = nullptr;
};

// What the panel's run looked like from inside.
struct LentOptions {
  // All start as false, so a panel that never ran fails the checks for the lent view and the
  // hidden buttons.
  bool inPanel = false, inConfig = false, commandsHidden = false, oneClickShown = false, customUsable = false;
};
LentOptions lookAtLentOptions(KTRScanUtilityTabViewController& scan, KTRScanUtilityPanel& panel) {
  LentOptions seen;
  // The same view object must have moved into the panel, so its parent is compared by identity; a
  // copy of the options would not pass.
  seen.inPanel = scan.scanOptionView()->superview() == panel.scanSection() && panel.isVisible();
  seen.inConfig = scan.bInConfig();
  seen.commandsHidden = scan.scanButton()->isHidden() && scan.filesOpenButton()->isHidden();
  seen.oneClickShown = !scan.oneClickCompletionCheck()->isHidden() && !scan.oneClickCompletionLabel()->isHidden();
  seen.customUsable = scan.selectScanAreaButton()->isEnabled();
  return seen;
}

// The options at their place in the workspace, as before the panel.
void expectOptionsBackInTheWorkspace(KTRScanUtilityTabViewController& scan, NSPoint origin) {
  EXPECT_EQ(scan.scanOptionView()->superview(), scan.positiveModeView());
  // The size is fixed, while the origin comes from the caller, who has to read it before the panel
  // opens.
  EXPECT_EQ(scan.scanOptionView()->frame(), NSMakeRect(origin.x, origin.y, 429, 560));
  EXPECT_FALSE(scan.bInConfig());
  EXPECT_FALSE(scan.scanButton()->isHidden());
  EXPECT_FALSE(scan.filesOpenButton()->isHidden());
  EXPECT_TRUE(scan.oneClickCompletionCheck()->isHidden());
  EXPECT_TRUE(scan.oneClickCompletionLabel()->isHidden());
  EXPECT_TRUE(scan.selectScanAreaButton()->isEnabled());
  // The panel must also let go of the options, not just lose them to another parent view.
  EXPECT_EQ(KTRScanUtilityPanel::sharedScanUtilityPanel()->scanUtilityView(), nullptr);
}

using ScanWorkspaceSettingsPanelTest = ScanWorkspaceTest;

TEST_F(ScanWorkspaceSettingsPanelTest, OkSavesTheOptionsIntoTheProfileAndNothingElse) {
  KTRScanUtilityTabViewController& scan = wake();
  RecordingSaveSection save;
  const NSPoint origin = scan.scanOptionView()->frame().origin;
  const auto before = filesUnder(root->path());
  LentOptions seen;
  // Only registers what happens inside the panel. showScanUtilityUI below runs the panel modally
  // and returns when it has closed, so this has to come first and the block has to end with a
  // button that closes it.
  modal.scanSettingsPanelDuring([&](KTRScanUtilityPanel& panel) {
    seen = lookAtLentOptions(scan, panel);
    scan.getScanAreaBtn(4)->performClick();
    scan.scanColorItems()[1]->performClick();
    scan.getResolutionBtn(600)->performClick();
    scan.oneClickCompletionCheck()->performClick();
    panel.okButton()->performClick();
  });
  KTRScanUtility::scanUtility()->showScanUtilityUI();

  EXPECT_TRUE(seen.inPanel);
  EXPECT_TRUE(seen.inConfig);
  EXPECT_TRUE(seen.commandsHidden);
  EXPECT_TRUE(seen.oneClickShown);
  EXPECT_FALSE(seen.customUsable) << "no preview to draw a custom area on";
  // The Save workspace hears of the change before the scan options are saved.
  EXPECT_EQ(save.calls, (std::vector<std::string>{"willShow", "willChange", "didChange", "willClose"}));
  // Still automatic size at that moment, although A4 had been clicked before OK. The 4 is found in
  // the profile only after the run.
  EXPECT_EQ(save.areaInProfileAtChange, 0);

  // Copied out in the same statement, since the pointer leads into a temporary that is gone at its
  // end.
  const PropertyList current = *profile().valueForKeyPath({"ScanUtility", "Current"});
  EXPECT_EQ(current.integerForKey("ScanArea"), 4);
  EXPECT_EQ(current.integerForKey("Color"), 2);
  EXPECT_EQ(current.integerForKey("Resolution"), 600);
  EXPECT_TRUE(current.boolForKey("ApplyOneClickCompletion"));
  // The list must hold the profile and nothing else, so an additional file written by OK fails the
  // test as much as a missing save.
  EXPECT_EQ(changedFiles(before, filesUnder(root->path())),
            std::vector<std::string>{KTRMorvaneCommonUtility::sharedCommonUtility().getProfilePlist()});
  expectOptionsBackInTheWorkspace(scan, origin);
  EXPECT_EQ(onTitles(scan.scanAreaItems()), (std::vector<std::string>{"A4"}));
}

TEST_F(ScanWorkspaceSettingsPanelTest, CancelShowsTheStoredOptionsAgainAndWritesNothing) {
  // Stored values that differ from those clicked in the panel, so reading them back can be told
  // from leaving the clicks in place.
  setCurrentProfile({{"ScanArea", 2}, {"Resolution", 200}});
  KTRScanUtilityTabViewController& scan = wake();
  RecordingSaveSection save;
  const NSPoint origin = scan.scanOptionView()->frame().origin;
  const auto before = filesUnder(root->path());
  modal.scanSettingsPanelDuring([&](KTRScanUtilityPanel& panel) {
    scan.getScanAreaBtn(0)->performClick();
    scan.getResolutionBtn(-1)->performClick();
    scan.scanColorItems()[1]->performClick();
    panel.cancelButton()->performClick();
  });
  KTRScanUtility::scanUtility()->showScanUtilityUI();

  // No willChange or didChange: a cancelled panel tells the Save section only that it was
  // cancelled and that it closes.
  EXPECT_EQ(save.calls, (std::vector<std::string>{"willShow", "didCancel", "willClose"}));
  EXPECT_EQ(scan.scanArea(), 2);
  EXPECT_EQ(scan.scanResolution(), 200);
  EXPECT_EQ(scan.scanColor(), 1u);
  // The values above could be right while the buttons still show the clicks, so both are checked.
  EXPECT_EQ(onTitles(scan.scanAreaItems()), (std::vector<std::string>{"Other paper size"}));
  EXPECT_EQ(onTitles(scan.resolutionItems()), (std::vector<std::string>{"200"}));
  EXPECT_EQ(onTitles(scan.scanColorItems()), (std::vector<std::string>{"Color"}));
  // Clicking these options does not write anything by itself; in the panel it takes an OK to store
  // them.
  EXPECT_TRUE(changedFiles(before, filesUnder(root->path())).empty());
  expectOptionsBackInTheWorkspace(scan, origin);
}

TEST_F(ScanWorkspaceSettingsPanelTest, AResolutionOutOfRangeGivesTheMessageAndKeepsThePanelOpen) {
  KTRScanUtilityTabViewController& scan = wake();
  RecordingSaveSection save;
  const auto before = filesUnder(root->path());
  bool openAfterRefusal = false;
  modal.scanSettingsPanelDuring([&](KTRScanUtilityPanel& panel) {
    scan.getResolutionBtn(-1)->performClick();
    EXPECT_TRUE(scan.customDpiTextField()->userTypedText("5000"));
    // Queued before the click, because the alert appears and is answered inside the OK button's
    // action.
    modal.alertButton(0);
    panel.okButton()->performClick();
    // Read right after the alert, while the block still runs inside the panel. A refused OK has to
    // leave it both running and visible.
    openAfterRefusal = panel.isRunning() && panel.isVisible();
    EXPECT_TRUE(changedFiles(before, filesUnder(root->path())).empty()) << "nothing saved";
    // The largest allowed value is taken.
    EXPECT_TRUE(scan.customDpiTextField()->userTypedText("1200"));
    panel.okButton()->performClick();
  });
  KTRScanUtility::scanUtility()->showScanUtilityUI();

  EXPECT_TRUE(openAfterRefusal);
  const auto alerts = modal.runsOf(NSModalKind::Alert);
  // Exactly one alert for two clicks on OK: 5000 is refused and 1200, the upper end, is accepted.
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].message, "Please enter a valid resolution between 50 and 1200.");
  EXPECT_EQ(alerts[0].buttons, std::vector<std::string>{"OK"});
  // willChange appears once although OK was pressed twice, so the resolution is checked before the
  // Save section is asked.
  EXPECT_EQ(save.calls, (std::vector<std::string>{"willShow", "willChange", "didChange", "willClose"}))
      << "the refused OK reaches no one else";
  // The choice and the number are stored apart: -1 says that the custom resolution is chosen, and
  // the second key holds its value.
  EXPECT_EQ(profile().integerAtKeyPath({"ScanUtility", "Current", "Resolution"}), -1);
  EXPECT_EQ(profile().integerAtKeyPath({"ScanUtility", "Current", "Resolution_Custom"}), 1200);
}

TEST_F(ScanWorkspaceSettingsPanelTest, TheResolutionCheckTakesBothEndsAndAppliesToFixedResolutionsToo) {
  KTRScanUtilityTabViewController& scan = wake();
  // A range narrower than the usual 50 to 1200, which shows that the check reads these limits
  // instead of fixed numbers.
  scan.setMinCustomDPI(100);
  scan.setMaxCustomDPI(600);
  struct Case {
    int64_t resolution, custom;
    bool accepted;
  };
  // With -1 the custom number is checked, so 99 and 601 fail just outside the range. With a fixed
  // resolution the custom number is ignored, which is why 600 passes next to a custom 5000.
  const Case cases[] = {
      {-1, 100, true},  {-1, 600, true}, {-1, 99, false}, {-1, 601, false},
      {600, 5000, true}, {200, 5000, true},
      // The range holds for the fixed resolutions too.
      {300, 450, true}, {-1, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.resolution) + " / " + std::to_string(c.custom));
    scan.setScanResolution(c.resolution);
    scan.setScanResolution_Custom(c.custom);
    if (!c.accepted) modal.alertButton(0);
    EXPECT_EQ(scan.validateCustomScanResolution(), c.accepted);
  }
  // Every fixed resolution in the table lies inside 100 to 600. Raising the lower limit to 250
  // puts 200 outside, and the message must name the new limits.
  scan.setMinCustomDPI(250);
  scan.setScanResolution(200);
  modal.alertButton(0);
  EXPECT_FALSE(scan.validateCustomScanResolution());
  EXPECT_EQ(modal.runsOf(NSModalKind::Alert).back().message, "Please enter a valid resolution between 250 and 600.");
}

TEST_F(ScanWorkspaceSettingsPanelTest, InsideThePanelTheCustomAreaNeedsAPreviewAndStartsAsTheWholeBed) {
  const std::string preview =
      KTRMorvaneCommonUtility::sharedCommonUtility().getMorvaneApplicationSupportDirectory() + "/Preview.tif";
  // The file has to exist before wake, which starts loading it; without a loaded preview the
  // custom button in the panel stays disabled.
  ASSERT_TRUE(writeDrawnPreviewPage(preview));
  KTRScanUtilityTabViewController& scan = wake();
  ASSERT_TRUE(pumpUntil([&] { return !scan.cropUtilityView()->isLoadingPreview(); }));
  // The starting condition of the test: no custom area has been chosen yet, and only an empty one
  // is replaced by the whole bed.
  ASSERT_EQ(scan.scanAreaCustom(), NSZeroRect);
  const NSRect bed = scan.scanAreaMax();
  bool usable = false;
  modal.scanSettingsPanelDuring([&](KTRScanUtilityPanel& panel) {
    usable = scan.selectScanAreaButton()->isEnabled();
    scan.selectScanAreaButton()->performClick();
    EXPECT_EQ(scan.scanArea(), 1);
    EXPECT_EQ(scan.scanAreaCustom(), bed);
    // Read while the panel is still open and before OK. Unlike the other options, the custom
    // rectangle reaches the profile as soon as the button is clicked.
    EXPECT_EQ(KTRScanSettingsStore::rectFromValue(
                  profile().valueForKeyPath({"ScanUtility", "Current", "ScanAreaCustom"}), NSZeroRect),
              bed)
        << "stored at once";
    ASSERT_EQ(scan.cropUtilityView()->areas().size(), 1u);
    EXPECT_TRUE(scan.cropUtilityView()->areas()[0].editable);
    EXPECT_EQ(scan.cropUtilityView()->getCropRect(), bed);
    panel.okButton()->performClick();
  });
  KTRScanUtility::scanUtility()->showScanUtilityUI();
  EXPECT_TRUE(usable);
  EXPECT_EQ(profile().integerAtKeyPath({"ScanUtility", "Current", "ScanArea"}), 1);
}

TEST_F(ScanWorkspaceSettingsPanelTest, OkKeepsACustomAreaDraggedBeforeThePanelOpened) {
  const std::string preview =
      KTRMorvaneCommonUtility::sharedCommonUtility().getMorvaneApplicationSupportDirectory() + "/Preview.tif";
  ASSERT_TRUE(writeDrawnPreviewPage(preview));
  setCurrentProfile({{"ScanArea", 1}, {"ScanAreaCustom", "{{300, 400}, {900, 700}}"}});
  KTRScanUtilityTabViewController& scan = wake();
  auto crop = scan.cropUtilityView();
  ASSERT_TRUE(pumpUntil([&] { return !crop->isLoadingPreview(); }));
  ASSERT_EQ(crop->getCropRect(), NSMakeRect(300, 400, 900, 700));
  // The crop rectangle is in image units while the mouse works in view coordinates, so it is
  // converted before the drag. Starting at the middle moves the area as a whole.
  const NSRect shown = crop->viewRectForImageRect(crop->getCropRect());
  mouseDrag(*crop, NSMakePoint(NSMidX(shown), NSMidY(shown)), NSMakePoint(NSMidX(shown) + 50, NSMidY(shown)));
  // How far 50 view points move the area depends on the scale of the preview, so the result is
  // read back rather than calculated.
  const NSRect dragged = crop->getCropRect();
  // Without a real move the checks below would compare the stored rectangle with itself and prove
  // nothing.
  ASSERT_NE(dragged, NSMakeRect(300, 400, 900, 700));

  modal.scanSettingsPanelApply();
  // No option is touched in this run, so the rectangle that OK stores must be the dragged one and
  // not the older one in the profile.
  KTRScanUtility::scanUtility()->showScanUtilityUI();
  EXPECT_EQ(KTRScanSettingsStore::rectFromValue(profile().valueForKeyPath({"ScanUtility", "Current", "ScanAreaCustom"}),
                                                NSZeroRect),
            dragged);
  EXPECT_EQ(crop->getCropRect(), dragged);
}

TEST_F(ScanWorkspaceSettingsPanelTest, ThePanelSitsOverTheWorkspace) {
  KTRScanUtilityTabViewController& scan = wake();
  window->setFrameOrigin(NSMakePoint(140, 90));
  // The panel takes the window's origin and a size of 1122 x 600. Without a window, as below, the
  // answer is the empty rectangle.
  EXPECT_EQ(scan.KTRScanUtilityPanelWillShow(), NSMakeRect(140, 90, 1122, 600));
  scan.mainWindow.reset();
  EXPECT_EQ(scan.KTRScanUtilityPanelWillShow(), NSZeroRect);
}

// The whole application offscreen: the title bar's settings button opens the panel with the
// scan options above the Save workspace's options.
class ScanSettingsPanelApplicationTest : public ShellTest {};

TEST_F(ScanSettingsPanelApplicationTest, TheSettingsButtonLendsTheOptionsToThePanel) {
  KTRMainInterface& ui = loadInterface();
  KTRScanUtilityTabViewController& scan = *ui.scanUtilityController;
  const NSPoint origin = scan.scanOptionView()->frame().origin;
  auto settingsButton = ui.appDelegate->scanSettingsButton;
  // Goes through a real mouse click in the middle of the button, so the title bar's event path is
  // tested along with the action. The call returns only once the panel has closed.
  auto clickSettings = [&] {
    mouseClick(*settingsButton, NSMakePoint(settingsButton->frame().size.width / 2, settingsButton->frame().size.height / 2));
  };

  // First as it is: the screenshot of the panel holding both workspaces' options, then Cancel.
  std::string shot;
  LentOptions seen;
  bool saveOptionsLent = false;
  modal.scanSettingsPanelDuring([&](KTRScanUtilityPanel& panel) {
    seen = lookAtLentOptions(scan, panel);
    saveOptionsLent = panel.saveUtilityView() != nullptr;
    // Pending events are handled first, so that the panel is laid out and drawn before the picture
    // is taken.
    pumpEvents();
    shot = saveScreenshot(panel, "scan-settings-panel");
    panel.cancelButton()->performClick();
  });
  clickSettings();
  // One window run shows that the click opened the panel; without it the values collected inside
  // would still be their defaults.
  ASSERT_EQ(modal.runsOf(NSModalKind::Window).size(), 1u);
  EXPECT_TRUE(seen.inPanel);
  EXPECT_TRUE(seen.commandsHidden);
  EXPECT_TRUE(seen.oneClickShown);
  EXPECT_TRUE(saveOptionsLent);
  EXPECT_FALSE(shot.empty());
  expectOptionsBackInTheWorkspace(scan, origin);

  // Then with a recording stand-in for the Save workspace: OK saves the scan options into the
  // profile and writes nothing else.
  RecordingSaveSection save;
  // A fresh snapshot after the cancelled run, so the comparison covers the second run alone.
  const auto before = filesUnder(root->path());
  modal.scanSettingsPanelDuring([&](KTRScanUtilityPanel& panel) {
    scan.getScanAreaBtn(4)->performClick();
    scan.getResolutionBtn(-1)->performClick();
    EXPECT_TRUE(scan.customDpiTextField()->userTypedText("450"));
    panel.okButton()->performClick();
  });
  clickSettings();
  EXPECT_EQ(save.calls, (std::vector<std::string>{"willShow", "willChange", "didChange", "willClose"}));
  EXPECT_EQ(save.areaInProfileAtChange, 0) << "the Save workspace hears first";
  const PropertyList current = *ScanWorkspaceTest::profile().valueForKeyPath({"ScanUtility", "Current"});
  EXPECT_EQ(current.integerForKey("ScanArea"), 4);
  EXPECT_EQ(current.integerForKey("Resolution"), -1);
  EXPECT_EQ(current.integerForKey("Resolution_Custom"), 450);
  EXPECT_EQ(changedFiles(before, filesUnder(root->path())),
            std::vector<std::string>{KTRMorvaneCommonUtility::sharedCommonUtility().getProfilePlist()});
  expectOptionsBackInTheWorkspace(scan, origin);
  EXPECT_FALSE(scan.isSkipScan()) << "the scanner's buttons count again";
}

// A page in the preview and a custom area chosen on it, as a person sees it.
TEST_F(ScanSettingsPanelApplicationTest, ThePreviewWithACustomAreaDrawn) {
  const std::string preview =
      KTRMorvaneCommonUtility::sharedCommonUtility().getMorvaneApplicationSupportDirectory() + "/Preview.tif";
  ASSERT_TRUE(writeDrawnPreviewPage(preview));
  // The photograph of the page, chosen on an earlier preview.
  ASSERT_TRUE(KTRMainInterface::installDefaultProfileIfMissing());
  // Only the rectangle is stored here, not the choice of the custom area; that choice has to come
  // from the click further down.
  ScanWorkspaceTest::setCurrentProfile({{"ScanAreaCustom", "{{280, 1598}, {1900, 1170}}"}});
  KTRMainInterface& ui = loadInterface();
  KTRScanUtilityTabViewController& scan = *ui.scanUtilityController;
  auto crop = scan.cropUtilityView();
  ASSERT_TRUE(pumpUntil([&] { return !crop->isLoadingPreview(); }));
  auto custom = scan.selectScanAreaButton();
  // The scanner is unplugged, so the custom area is chosen on the last preview.
  simulatedScanner().SetConnected(0);
  // Outside the settings panel the click meets the missing scanner and raises an alert, so its
  // answer is queued before the click.
  modal.alertButton(0);
  mouseClick(*custom, NSMakePoint(12, custom->frame().size.height / 2));
  EXPECT_EQ(scan.scanArea(), 1);
  // The stored rectangle is kept as it is. The whole bed is filled in only where no custom area
  // was stored.
  EXPECT_EQ(crop->getCropRect(), NSMakeRect(280, 1598, 1900, 1170));
  pumpEvents();
  EXPECT_FALSE(saveScreenshot(*ui.window, "scan-workspace-custom-area").empty());
}

}  // namespace
