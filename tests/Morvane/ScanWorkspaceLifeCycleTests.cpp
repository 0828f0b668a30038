// The Scan workspace waking: its observers, the scan bridge, the scanner registered once per
// run, its inner tab view and timers, and the bridge's answers; then the whole application
// offscreen with a page in the preview, as a person sees it and clicks it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AppKit/NSApplication.h"
#include "AppKit/NSWindow.h"
#include "Foundation/Bundle.h"
#include "Foundation/FileManager.h"
#include "Foundation/NotificationCenter.h"
#include "KTRMorvaneUIKit/KTRButton.h"
#include "KTRMorvaneUIKit/KTRCropUtilityView.h"
#include "KTRMorvaneUIKit/KTRPanelView.h"
#include "KTRMorvaneUIKit/KTRScanUtilityPanel.h"
#include "KTRMorvaneUIKit/KTRTabViewItem.h"
#include "KTRMorvaneUIKit/KTRTextField.h"
#include "KTRMorvaneUtility/KTRImageUtility.h"
#include "KTRMorvaneUtility/KTRMorvaneCommonUtility.h"
#include "Morvane/KTRAppDelegate.h"
#include "Morvane/KTRMainInterface.h"
#include "Morvane/KTRScanUtility.h"
#include "Morvane/KTRScanner.h"
#include "Morvane/KTRToolbarTabViewController.h"
#include "ScanAPI/SimScannerControl.h"
#include "ScanWorkspaceTestSupport.h"
#include "ShellTestSupport.h"
#include "support/EventLoop.h"
#include "support/Screenshot.h"
#include "support/UserInput.h"

namespace {

using ScanWorkspaceLifeCycleTest = ScanWorkspaceTest;

TEST_F(ScanWorkspaceLifeCycleTest, WakingRegistersEachObserverOnceAndTakesTheBridgeAndTheScanner) {
  // Set beforehand so that finding it false later proves that waking clears it.
  gIsScanning = true;
  KTRScanUtilityTabViewController& scan = wake();
  auto& center = NSNotificationCenter::defaultCenter();
  for (const char* name : {NSViewFrameDidChangeNotification, NSWindowWillCloseNotification,
                           NSApplicationWillTerminateNotification, NSApplicationWillHideNotification,
                           KTRImageUtilityDidSaveSupportFormatbyOCRApp, KTRMorvaneDidMoveToScanUtilityNotification,
                           KTRMorvaneWillLeaveScanUtilityNotification}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(center.registrationCount(&scan, name), 1u);
  }
  // Seven names with one registration each already make seven, so this total rules out an observer
  // for some other notification.
  EXPECT_EQ(center.registrationCount(&scan), 7u);
  EXPECT_FALSE(gIsScanning);
  EXPECT_EQ(KTRScanUtility::scanUtility()->delegate(), &scan);
  EXPECT_EQ(KTRScanner::defaultScanner().delegate(), &scan);
  EXPECT_EQ(KTRScanUtilityPanel::sharedScanUtilityPanel()->delegate(), &scan);
  EXPECT_TRUE(gIsScannerRegister);
  EXPECT_TRUE(scan.hasCalibrated()) << "the simulated scanner needs no calibration by default";

  // The inner tab view: no bar, one hidden item holding the mode view over all of it.
  auto inner = scan.scanUtilityTabView.lock();
  ASSERT_TRUE(inner);
  EXPECT_EQ(inner->delegate(), &scan);
  EXPECT_EQ(inner->tabViewHeight(), 0);
  EXPECT_EQ(inner->type(), 1);
  EXPECT_EQ(inner->itemWidth(), 116);
  EXPECT_EQ(inner->itemHeight(), 119);
  EXPECT_EQ(inner->verticalSpace(), 33);
  ASSERT_EQ(inner->numberOfTabViewItems(), 1);
  auto item = inner->tabViewItemAtIndex(0);
  EXPECT_EQ(item, scan.positiveItem());
  EXPECT_EQ(inner->selectedTabViewItem(), item);
  EXPECT_TRUE(item->isHidden());
  EXPECT_EQ(item->itemType(), 1);
  EXPECT_EQ(item->title(), "Positive");
  EXPECT_EQ(item->view(), scan.positiveModeView());
  // The alternate image lies 394 - 275 = 119 below the enabled one, which is the item height, and
  // hovering uses the same part of the picture as the enabled state.
  EXPECT_EQ(item->enableImageRect(), NSMakeRect(20, 394, 77, 59));
  EXPECT_EQ(item->alternateImageRect(), NSMakeRect(20, 275, 77, 59));
  EXPECT_EQ(item->hoverImageRect(), NSMakeRect(20, 394, 77, 59));
  EXPECT_TRUE(item->image() && item->image()->isValid()) << "ScanModeBtns";
  // The mode view lives inside the inner tab view, while the scan-job panel is a direct child of
  // the workspace's view. That is why the inner view can be narrowed to make room for the panel.
  EXPECT_EQ(scan.positiveModeView()->superview(), inner);
  EXPECT_EQ(scan.profileView()->superview(), scan.view());
  EXPECT_TRUE(scan.profileView()->isHidden());

  // The bridge's answers.
  KTRScanUtility& bridge = *KTRScanUtility::scanUtility();
  // The flag is global, so it is put back straight after the call; the bridge questions that
  // follow are asked with no run going.
  gIsScanning = true;
  EXPECT_EQ(bridge.doScan(), 0) << "not started while a run is going";
  gIsScanning = false;
  EXPECT_FALSE(bridge.isHWScan());
  // These calls go into the bridge and are read back from the controller, which shows that the
  // bridge passes them on to its delegate.
  bridge.setNextScan(true);
  EXPECT_TRUE(scan.bNextScan());
  bridge.skipScan(true);
  EXPECT_TRUE(scan.isSkipScan());
  bridge.skipScan(false);
  EXPECT_FALSE(scan.isSkipScan());
  bridge.addPhoto({});
  EXPECT_FALSE(scan.bAddPhotoCancelled());

  // Destroyed, it leaves no pointer to itself behind.
  destroy();
  // The bridge, the scanner and the panel are shared objects that outlive the controller, so a
  // delegate left set would point at freed memory.
  EXPECT_EQ(KTRScanUtility::scanUtility()->delegate(), nullptr);
  EXPECT_EQ(KTRScanner::defaultScanner().delegate(), nullptr);
  EXPECT_EQ(KTRScanUtilityPanel::sharedScanUtilityPanel()->delegate(), nullptr);
}

// Counts the initialising calls that arrive at the simulated scanner over two wakings. The bundle
// is loaded here so that the test can look up the simulator's control functions by name.
TEST_F(ScanWorkspaceLifeCycleTest, TheScannerIsRegisteredOncePerRun) {
  auto bundle = NSBundle::bundleWithPath(NSBundle::mainBundle().bundlePath() + "/lib/quillory/SimScanner.bundle");
  ASSERT_TRUE(bundle && bundle->load());
  SimScannerControl sim;
  ASSERT_TRUE(sim.resolve([&](const char* name) { return bundle->functionPointerForName(name); }));
  sim.Reset();
  // Read after the reset and before the first waking; the later checks compare with this number
  // and not with a fixed total.
  const uint32_t before = sim.CallCount(SCANAPI_SLOT_INIT);
  wake();
  EXPECT_EQ(sim.CallCount(SCANAPI_SLOT_INIT), before + 1);
  EXPECT_TRUE(gIsScannerRegister);
  // gIsScannerRegister is still set from the first waking, so this second controller must leave
  // the count at before + 1.
  wake();
  EXPECT_EQ(sim.CallCount(SCANAPI_SLOT_INIT), before + 1) << "a second waking registers nothing";
}

// One accessor returns two timers in turn: first a single-shot timer of one second, then the
// repeating one that takes its place.
TEST_F(ScanWorkspaceLifeCycleTest, TheStartTimerStartsTheRepeatingPoll) {
  KTRScanUtilityTabViewController& scan = wake();
  // A copy of the pointer is kept, both to notice when the accessor returns a different timer and
  // to look at the old one after it has been replaced.
  const auto start = scan.scannerCheckTimer();
  ASSERT_TRUE(start);
  EXPECT_TRUE(start->isValid());
  EXPECT_FALSE(start->repeats());
  EXPECT_EQ(start->timeInterval(), 1.0);
  ASSERT_TRUE(pumpUntil([&] { return scan.scannerCheckTimer() != start; }, 5)) << "the start timer fired";
  EXPECT_FALSE(start->isValid());
  const auto poll = scan.scannerCheckTimer();
  ASSERT_TRUE(poll);
  EXPECT_TRUE(poll->isValid());
  EXPECT_TRUE(poll->repeats());
  EXPECT_EQ(poll->timeInterval(), 1.0);
}

// The whole application, launched offscreen with a page left in the preview by an earlier run.
class ScanWorkspaceApplicationTest : public ShellTest {};

TEST_F(ScanWorkspaceApplicationTest, TheWorkspaceShowsThePreviewAndAnswersClicks) {
  const std::string preview =
      KTRMorvaneCommonUtility::sharedCommonUtility().getMorvaneApplicationSupportDirectory() + "/Preview.tif";
  // The page has to be on disk before the interface is loaded, since the test expects it to appear
  // with no further action.
  ASSERT_TRUE(writeDrawnPreviewPage(preview));
  KTRMainInterface& ui = loadInterface();
  KTRScanUtilityTabViewController& scan = *ui.scanUtilityController;
  ASSERT_TRUE(ui.appDelegate->isMaxWindow);
  EXPECT_EQ(ui.toolbarTabView->indexOfSelectedTabViewItem(), WorkspaceTabIndexScan);
  auto crop = scan.cropUtilityView();
  // The preview is loaded while the event loop runs, so its size is read only after loading has
  // ended.
  ASSERT_TRUE(pumpUntil([&] { return !crop->isLoadingPreview(); }));
  EXPECT_EQ(crop->previewImageSize(), NSMakeSize(2550, 3525));

  // Laid out for the maximised window: the options at the top right of the workspace.
  const NSRect workspace = scan.view()->frame();
  EXPECT_EQ(scan.positiveModeView()->frame().size, workspace.size);
  EXPECT_EQ(scan.scanOptionView()->frame().origin,
            NSMakePoint(workspace.size.width - 429, workspace.size.height - 560));
  EXPECT_EQ(crop->frame(), NSMakeRect(15, 83, workspace.size.width - 530, workspace.size.height - 98));
  const std::string shot = saveScreenshot(*ui.window, "scan-workspace-preview");
  EXPECT_FALSE(shot.empty());

  // A person clicks "A4", "Gray" and "Custom", and types a resolution.
  auto clickOn = [](const std::shared_ptr<KTRButton>& button) {
    // Sends a mouse click at a point near the left edge, half way up, instead of calling
    // performClick(), so that the event handling of the window and its views is part of the test.
    mouseClick(*button, NSMakePoint(12, button->frame().size.height / 2));
  };
  clickOn(scan.getScanAreaBtn(4));
  EXPECT_EQ(scan.scanArea(), 4);
  // The second colour radio is "Gray", whose tag and stored value are both 2; "Color" is 1.
  clickOn(scan.scanColorItems()[1]);
  EXPECT_EQ(scan.scanColor(), 2u);
  EXPECT_EQ(scan.scanColorItems()[0]->state(), NSControlStateValueOff);
  // -1 stands for the Custom resolution. It is chosen before the typing because the field is
  // usable only with that choice.
  clickOn(scan.getResolutionBtn(-1));
  EXPECT_EQ(scan.scanResolution(), -1);
  EXPECT_EQ(scan.getResolutionBtn(300)->state(), NSControlStateValueOff);
  auto field = scan.customDpiTextField();
  EXPECT_TRUE(field->userTypedText("450"));
  EXPECT_EQ(scan.scanResolution_Custom(), 450);

  // Quitting keeps them in the profile.
  NSApplication::sharedApplication().terminate();
  EXPECT_TRUE(NSApplication::sharedApplication().isTerminating());
  const PropertyList saved = ScanWorkspaceTest::profile();
  EXPECT_EQ(saved.integerAtKeyPath({"ScanUtility", "Current", "ScanArea"}), 4);
  EXPECT_EQ(saved.integerAtKeyPath({"ScanUtility", "Current", "Color"}), 2);
  // The choice of Custom and the typed number are kept under separate keys: -1 here and 450 in
  // Resolution_Custom.
  EXPECT_EQ(saved.integerAtKeyPath({"ScanUtility", "Current", "Resolution"}), -1);
  EXPECT_EQ(saved.integerAtKeyPath({"ScanUtility", "Current", "Resolution_Custom"}), 450);
}

}  // namespace
