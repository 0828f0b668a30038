// The Scan workspace's layout at every size change and when its scan-job panel opens or
// closes, and its workspace events: entering Scan, leaving it, hiding, closing the main
// window and quitting.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "AppKit/NSApplication.h"
#include "AppKit/NSWindow.h"
#include "Foundation/NotificationCenter.h"
#include "KTRMorvaneUIKit/KTRButton.h"
#include "KTRMorvaneUIKit/KTRComboBox.h"
#include "KTRMorvaneUIKit/KTRLabel.h"
#include "KTRMorvaneUIKit/KTRPanelView.h"
#include "KTRMorvaneUtility/writeLog.h"
#include "Morvane/KTRScanSettingsStore.h"
#include "Morvane/KTRScanUtility.h"
#include "Morvane/KTRToolbarTabViewController.h"
#include "ScanWorkspaceTestSupport.h"

namespace {

using ScanWorkspaceLayoutTest = ScanWorkspaceTest;

// The expected figures that differ with the panel's state or depend on the view's width. Sizes
// that stay the same, such as the options' 429 x 560, are written once in expectLayout.
struct Layout {
  double innerWidth;
  NSPoint options;
  NSRect preview;
  NSRect profile;
  bool profileHidden;
  NSPoint button, label;
};

// An ASSERT in a helper returns only from the helper, so when the inner tab view is gone the
// caller still runs on, with the test marked as failed. Both panel buttons are checked against one
// origin, because they share a place and only one of them is visible at a time.
void expectLayout(const KTRScanUtilityTabViewController& scan, const Layout& l) {
  auto inner = scan.scanUtilityTabView.lock();
  ASSERT_TRUE(inner);
  EXPECT_EQ(inner->frame(), NSMakeRect(0, 0, l.innerWidth, 600));
  EXPECT_EQ(scan.positiveModeView()->frame(), NSMakeRect(0, 0, l.innerWidth, 600));
  EXPECT_EQ(scan.scanOptionView()->frame(), NSMakeRect(l.options.x, l.options.y, 429, 560));
  EXPECT_EQ(scan.cropUtilityView()->frame(), l.preview);
  EXPECT_EQ(scan.profileView()->frame(), l.profile);
  EXPECT_EQ(scan.profileView()->isHidden(), l.profileHidden);
  EXPECT_EQ(scan.showProfileViewButton()->frame().origin, l.button);
  EXPECT_EQ(scan.hideProfileViewButton()->frame().origin, l.button);
  EXPECT_EQ(scan.buttonListLabel()->frame().origin, l.label);
}

// 1122 x 600, the scan-job panel open and closed.
const Layout kOpen{880, {451, 40}, NSMakeRect(15, 83, 350, 502), NSMakeRect(885, 0, 237, 600), false, {840, 10},
                   {694, 10}};
// With the panel closed the inner view takes the full 1122, and the rest follows from that width:
// options at 1122 - 429 = 693, preview 1122 - 530 = 592 wide, button at 1122 - 40 = 1082, label at
// 1122 - 186 = 936. Open, the same sums start from 880 and give 451, 350, 840 and 694. The panel's
// own frame is equal in both states; closing it only hides it.
const Layout kClosed{1122, {693, 40}, NSMakeRect(15, 83, 592, 502), NSMakeRect(885, 0, 237, 600), true, {1082, 10},
                     {936, 10}};

TEST_F(ScanWorkspaceLayoutTest, EverySizeChangeLaysTheWorkspaceOut) {
  for (bool open : {true, false}) {
    SCOPED_TRACE(open ? "scan-job panel open" : "scan-job panel closed");
    setSetting({"CabinetState"}, open);
    KTRScanUtilityTabViewController& scan = wake(NSMakeSize(1000, 500));
    EXPECT_EQ(scan.showCabinet(), open);
    // Waking used 1000 x 500, so the figures for 1122 x 600 can come only from this size change.
    scan.view()->setFrameSize(NSMakeSize(1122, 600));
    expectLayout(scan, open ? kOpen : kClosed);
    EXPECT_EQ(scan.showProfileViewButton()->isHidden(), open);
    EXPECT_EQ(scan.hideProfileViewButton()->isHidden(), !open);
  }
}

TEST_F(ScanWorkspaceLayoutTest, TheShowAndHideButtonsOpenAndCloseTheScanJobPanel) {
  writeScanJob(0, "Receipts");  // the panel opens only with a job to show
  KTRScanUtilityTabViewController& scan = wake(NSMakeSize(1000, 500));
  scan.view()->setFrameSize(NSMakeSize(1122, 600));
  expectLayout(scan, kClosed);
  // No size change follows the click, so the click itself has to lay the workspace out again.
  scan.showProfileViewButton()->performClick();
  EXPECT_TRUE(scan.showCabinet());
  expectLayout(scan, kOpen);
  EXPECT_TRUE(scan.showProfileViewButton()->isHidden());
  EXPECT_FALSE(scan.hideProfileViewButton()->isHidden());
  scan.hideProfileViewButton()->performClick();
  EXPECT_FALSE(scan.showCabinet());
  expectLayout(scan, kClosed);
}

// Leaving sets setScanAreaToMax(), and an entry that finds it set puts the scan area back to 0.
// The first entry comes before any leave and so must keep A4.
TEST_F(ScanWorkspaceLayoutTest, EnteringScanReturnsToAutomaticSizeOnlyOnceScanWasLeft) {
  KTRScanUtilityTabViewController& scan = wake();
  auto& center = NSNotificationCenter::defaultCenter();
  auto chooseA4 = [&] {
    scan.getScanAreaBtn(4)->performClick();
    ASSERT_EQ(scan.scanArea(), 4);
  };
  auto enter = [&] { center.postNotificationName(KTRMorvaneDidMoveToScanUtilityNotification, nullptr); };

  chooseA4();
  enter();
  EXPECT_EQ(scan.scanArea(), 4) << "Scan was never left";
  EXPECT_EQ(scan.getScanAreaBtn(4)->state(), NSControlStateValueOn);

  center.postNotificationName(KTRMorvaneWillLeaveScanUtilityNotification, nullptr);
  EXPECT_TRUE(scan.setScanAreaToMax());
  enter();
  EXPECT_EQ(scan.scanArea(), 0);
  EXPECT_EQ(scan.getScanAreaBtn(0)->state(), NSControlStateValueOn);
  EXPECT_EQ(scan.getScanAreaBtn(4)->state(), NSControlStateValueOff);

  // Scan is not left again before this entry, yet the area still goes back to 0: entering does not
  // use up the flag that leaving has set.
  chooseA4();
  enter();
  EXPECT_EQ(scan.scanArea(), 0) << "every entry after the first leave";
}

// The flag is set on the shared bridge and must reach the controller as bNextScan(). The second
// entry, with the flag off, shows that the list is enabled again and not disabled for good.
TEST_F(ScanWorkspaceLayoutTest, APendingNextScanDisablesTheDepthListOnEnteringScan) {
  KTRScanUtilityTabViewController& scan = wake();
  auto enter = [] {
    NSNotificationCenter::defaultCenter().postNotificationName(KTRMorvaneDidMoveToScanUtilityNotification, nullptr);
  };
  KTRScanUtility::scanUtility()->setNextScan(true);
  EXPECT_TRUE(scan.bNextScan());
  enter();
  EXPECT_FALSE(scan.bitCombobox()->isEnabled());
  KTRScanUtility::scanUtility()->setNextScan(false);
  enter();
  EXPECT_TRUE(scan.bitCombobox()->isEnabled());
}

// A log file that cannot be opened gives an empty string, so the search in it fails as an ordinary
// expectation.
std::string logText() {
  std::ifstream file(currentLogFilePath());
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Each case wakes a controller, changes one value kept in the profile and one kept in the
// settings, raises the event and then reads both files. Comparing with the saves flag covers both
// directions: the values must be there, or must not be.
TEST_F(ScanWorkspaceLayoutTest, HideMainWindowCloseAndQuitSaveBothFilesAnotherWindowsCloseSavesNothing) {
  struct Case {
    const char* what;
    std::function<void(NSWindow& main)> event;
    bool saves;
  };
  const Case cases[] = {
      {"hiding", [](NSWindow&) {
         NSNotificationCenter::defaultCenter().postNotificationName(NSApplicationWillHideNotification, nullptr);
       }, true},
      {"closing the main window", [](NSWindow& main) { main.close(); }, true},
      {"closing another window", [](NSWindow&) {
         NSWindow other(NSMakeRect(0, 0, 200, 100), NSWindowStyleMaskBorderless);
         other.close();
       }, false},
      {"quitting", [](NSWindow&) {
         NSNotificationCenter::defaultCenter().postNotificationName(NSApplicationWillTerminateNotification, nullptr);
       }, true},
  };
  const NSRect area = NSMakeRect(0, 0, 2550, 3525);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KTRScanUtilityTabViewController& scan = wake();
    scan.setScanResolution_Custom(777);
    scan.setScanAreaMax(area);
    // The event runs after both values have changed, and nothing else here asks for a save.
    c.event(*window);
    EXPECT_EQ(profile().integerAtKeyPath({"ScanUtility", "Current", "Resolution_Custom"}) == 777, c.saves);
    EXPECT_EQ(settings().stringAtKeyPath({"ScanUtility", "ScanAreaMax"}) == KTRScanSettingsStore::rectText(area),
              c.saves);
    // Back to the files as they were for the next event.
    setCurrentProfile({});
    // Without this the third case, which expects nothing to be saved, would find the values
    // written by closing the main window.
    setSetting({"ScanUtility", "ScanAreaMax"}, KTRScanSettingsStore::rectText(KTRScanSettingsStore::kDefaultScanAreaMax));
  }
  // Quitting also stopped the poll and removed every observer.
  EXPECT_FALSE(controller->scannerCheckTimer());
  // These checks look at the controller as the last case left it, so quitting has to stay at the
  // end of the table.
  EXPECT_EQ(NSNotificationCenter::defaultCenter().registrationCount(controller.get()), 0u);
  EXPECT_NE(logText().find("Application is about to terminate."), std::string::npos);
}

}  // namespace
