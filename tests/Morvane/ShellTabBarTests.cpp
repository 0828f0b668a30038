// The workspace tab bar: the notification sequences of a switch, the guard on the way back to
// Scan (refused by No, a question closed without an answer, the hidden application), and what
// the Edit and View workspaces do when Scan is about to be entered.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AppKit/NSApplication.h"
#include "Morvane/KTREditUtilityViewController.h"
#include "Morvane/KTRScanUtility.h"
#include "Morvane/KTRScanUtilityTabViewController.h"
#include "Morvane/KTRToolbarTabViewController.h"
#include "Morvane/KTRViewUtilityViewController.h"
#include "ShellTestSupport.h"

namespace {

const std::vector<std::string> kWorkspaceNotifications = {
    KTRMorvaneWillLeaveScanUtilityNotification,  KTRMorvaneWillMoveToScanUtilityNotification,
    KTRMorvaneWillMoveToViewUtilityNotification, KTRMorvaneWillMoveToEditUtilityNotification,
    KTRMorvaneWillMoveToSaveUtilityNotification, KTRMorvaneDidMoveToScanUtilityNotification,
    KTRMorvaneDidMoveToViewUtilityNotification,  KTRMorvaneDidMoveToEditUtilityNotification,
    KTRMorvaneDidMoveToSaveUtilityNotification};

class ShellTabBarTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    ui = &loadInterface();
    scan.install();
    bar = ui->toolbarTabView.get();
    tabs = ui->toolbarTabViewController.get();
    recorder.clear();
    scan.calls.clear();
  }
  // Moves to Edit (from Scan) and forgets what that posted.
  void moveToEdit() {
    ASSERT_TRUE(bar->selectTabViewItemAtIndex(WorkspaceTabIndexEdit));
    recorder.clear();
    scan.calls.clear();
  }
  KTRMainInterface* ui = nullptr;
  KTRTabView* bar = nullptr;
  KTRToolbarTabViewController* tabs = nullptr;
  RecordingScanDelegate scan;
  NotificationRecorder recorder{kWorkspaceNotifications};
};

// The Scan workspace's header and the scan bridge's can be used together (one did-scan name).
TEST(ShellWorkspaceHeadersTest, ScanWorkspaceAndScanBridgeShareTheDidScanName) {
  EXPECT_STREQ(KTRScanUtilityTabViewControllerDidScanNotification, "KTRScanUtilityTabViewControllerDidScanNotification");
}

// A workspace that took the scan bridge's did-scan relay leaves no pointer to itself there.
TEST_F(ShellTabBarTest, DestroyedWorkspaceIsNoLongerTheScanBridgesNotifyDelegate) {
  auto& center = NSNotificationCenter::defaultCenter();
  {
    KTREditUtilityViewController edit(NSRect{});
    center.postNotificationNameObject(KTRMorvaneWillMoveToEditUtilityNotification, tabs);
    ASSERT_EQ(KTRScanUtility::scanUtility()->notify_delegate(), &edit);
  }
  EXPECT_EQ(KTRScanUtility::scanUtility()->notify_delegate(), nullptr);
  {
    KTRViewUtilityViewController view(NSRect{});
    center.postNotificationNameObject(KTRMorvaneWillMoveToViewUtilityNotification, tabs);
    ASSERT_EQ(KTRScanUtility::scanUtility()->notify_delegate(), &view);
  }
  EXPECT_EQ(KTRScanUtility::scanUtility()->notify_delegate(), nullptr);
}

TEST_F(ShellTabBarTest, LeavingScanPostsWillLeaveThenWillMoveThenDidMove) {
  ASSERT_TRUE(bar->selectTabViewItemAtIndex(WorkspaceTabIndexEdit));
  EXPECT_EQ(recorder.names(), (std::vector<std::string>{KTRMorvaneWillLeaveScanUtilityNotification,
                                                        KTRMorvaneWillMoveToEditUtilityNotification,
                                                        KTRMorvaneDidMoveToEditUtilityNotification}));
  for (const NSNotification& n : recorder.notifications()) EXPECT_EQ(n.object, tabs);
  // Edit took the scan bridge's did-scan relay.
  EXPECT_EQ(KTRScanUtility::scanUtility()->notify_delegate(), ui->editUtilityController.get());

  recorder.clear();
  ASSERT_TRUE(bar->selectNextTabViewItem());
  EXPECT_EQ(recorder.names(), (std::vector<std::string>{KTRMorvaneWillMoveToSaveUtilityNotification,
                                                        KTRMorvaneDidMoveToSaveUtilityNotification}));
  EXPECT_TRUE(scan.calls.empty()) << "no question between Edit and Save";
}

TEST_F(ShellTabBarTest, BackToScanWithAnEmptyRoundAsksNothingAndDisablesTheOtherItems) {
  moveToEdit();
  tabs->editItem->setEnabled(true);
  tabs->saveItem->setEnabled(true);
  ASSERT_TRUE(bar->selectTabViewItemAtIndex(WorkspaceTabIndexScan));
  EXPECT_EQ(recorder.names(), (std::vector<std::string>{KTRMorvaneWillMoveToScanUtilityNotification,
                                                        KTRMorvaneDidMoveToScanUtilityNotification}));
  EXPECT_FALSE(tabs->viewItem->isEnabled());
  EXPECT_FALSE(tabs->editItem->isEnabled());
  EXPECT_FALSE(tabs->saveItem->isEnabled());
  // The guard still paused and resumed the scanner poll; the Edit workspace, left, told the
  // bridge that no next scan is pending.
  EXPECT_EQ(scan.calls, (std::vector<std::string>{"skipScan YES", "skipScan NO", "setNextScan"}));
  EXPECT_TRUE(modal.runs().empty());
}

TEST_F(ShellTabBarTest, NoKeepsTheWorkspaceAndPostsNothing) {
  moveToEdit();
  addImageToRound();
  modal.alertButton(1);   // "No"
  EXPECT_FALSE(bar->selectTabViewItemAtIndex(WorkspaceTabIndexScan));
  EXPECT_EQ(bar->selectedTabViewItem(), tabs->editItem);
  EXPECT_TRUE(recorder.names().empty());
  EXPECT_EQ(roundCount(), 1u);
  ASSERT_EQ(modal.runs().size(), 1u);
  EXPECT_EQ(modal.runs()[0].source, "KTRAlertPanel");
  EXPECT_EQ(modal.runs()[0].message, "You could not edit again if exiting Edit page.");
  EXPECT_EQ(modal.runs()[0].buttons, (std::vector<std::string>{"Yes", "No"}));
  EXPECT_EQ(scan.calls, (std::vector<std::string>{"skipScan YES", "skipScan NO"}));
}

TEST_F(ShellTabBarTest, AQuestionClosedWithoutAnAnswerStays) {
  moveToEdit();
  addImageToRound();
  modal.alertCancel();
  EXPECT_FALSE(bar->selectTabViewItemAtIndex(WorkspaceTabIndexScan));
  EXPECT_EQ(bar->selectedTabViewItem(), tabs->editItem);
  EXPECT_EQ(roundCount(), 1u);
}

TEST_F(ShellTabBarTest, YesGoesBackToScanAndEditAndViewEmptyTheRound) {
  ASSERT_TRUE(bar->selectTabViewItemAtIndex(WorkspaceTabIndexSave));
  recorder.clear();
  addImageToRound("Scan-0001.tiff");
  addImageToRound("Scan-0002.tiff");
  modal.alertButton(0);   // "Yes"
  ASSERT_TRUE(bar->selectTabViewItemAtIndex(WorkspaceTabIndexScan));
  EXPECT_EQ(recorder.names(), (std::vector<std::string>{KTRMorvaneWillMoveToScanUtilityNotification,
                                                        KTRMorvaneDidMoveToScanUtilityNotification}));
  EXPECT_EQ(roundCount(), 0u);
}

TEST_F(ShellTabBarTest, NoQuestionWhileTheQuitMessageIsSwitchedOff) {
  moveToEdit();
  addImageToRound();
  setSetting("ShowQuitMsg", false);
  EXPECT_TRUE(bar->selectTabViewItemAtIndex(WorkspaceTabIndexScan));
  EXPECT_TRUE(modal.runs().empty());
}

TEST_F(ShellTabBarTest, NoQuestionWhileTheApplicationIsHiddenOrTheWindowOrderedOut) {
  for (bool hideApplication : {true, false}) {
    SCOPED_TRACE(hideApplication ? "application hidden" : "window ordered out");
    moveToEdit();
    addImageToRound();
    // (Closing the main window while Edit is shown steps back to Scan itself, as Back does;
    // hiding, which closes it too, does not.)
    if (hideApplication) NSApplication::sharedApplication().hide();
    else ui->window->orderOut();
    scan.calls.clear();
    EXPECT_TRUE(bar->selectTabViewItemAtIndex(WorkspaceTabIndexScan));
    EXPECT_EQ(recorder.names(), (std::vector<std::string>{KTRMorvaneWillMoveToScanUtilityNotification,
                                                          KTRMorvaneDidMoveToScanUtilityNotification}));
    EXPECT_EQ(scan.calls, std::vector<std::string>{"setNextScan"}) << "the guard was not asked; Edit, left, told the bridge";
    EXPECT_EQ(roundCount(), 0u);
    if (hideApplication) NSApplication::sharedApplication().unhide();
    ui->window->makeKeyAndOrderFront();
  }
  EXPECT_TRUE(modal.runs().empty());
}

TEST_F(ShellTabBarTest, ViewWorkspaceEmptiesTheRoundOnItsOwnAndTakesTheRelayOnEnteringView) {
  addImageToRound();
  // The View workspace alone (the Edit workspace is left out of this notification).
  NSNotificationCenter::defaultCenter().removeObserver(ui->editUtilityController.get());
  NSNotificationCenter::defaultCenter().postNotificationName(KTRMorvaneWillMoveToScanUtilityNotification, tabs);
  EXPECT_EQ(roundCount(), 0u);
  NSNotificationCenter::defaultCenter().postNotificationName(KTRMorvaneWillMoveToViewUtilityNotification, tabs);
  EXPECT_EQ(KTRScanUtility::scanUtility()->notify_delegate(), ui->viewUtilityController.get());
}

TEST_F(ShellTabBarTest, SelectionCountEnablesEditOnlyWhileViewIsSelected) {
  PropertyList info = PropertyList::dictionary();
  info.setObjectForKey(3u, "KTRThumbListNotificationSelectedItemCountKey");
  NSNotificationCenter::defaultCenter().postNotificationName("KTRThumbListNumberOfSelectedItemsDidChangeNotifaction",
                                                             nullptr, info);
  EXPECT_FALSE(tabs->editItem->isEnabled()) << "Scan is selected";
}

}  // namespace
