// The main window: maximise and restore, the resize notification and its rectangle texts, the
// title-bar buttons after resizes, the double click, hide, unhide and reopen.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AppKit/NSApplication.h"
#include "AppKit/NSView.h"
#include "KTRMorvaneUIKit/KTRNoUIPanel.h"
#include "KTRMorvaneUIKit/KTRProgressPanel.h"
#include "KTRMorvaneUtility/KTRPreferenceCenter.h"
#include "Morvane/KTRAppDelegate.h"
#include "Morvane/KTRScanUtilityTabViewController.h"
#include "Morvane/KTRToolbarTabViewController.h"
#include "ShellTestSupport.h"

namespace {

using ShellWindowTest = ShellTest;

// The bar's 25 points are not added to y: half of 1055 less 335 gives 192.5, where centring inside
// the visible frame would give 217.5.
const NSRect kRestored = NSMakeRect(399, 192.5, 1122, 670);   // 1920 / 2 - 561, 1055 / 2 - 335

// After launch the window is already maximised, so the first click restores it and the second
// toggle, by way of the title bar, maximises it again. The recorder is made after loadInterface so
// that resizes during loading are not counted.
TEST_F(ShellWindowTest, MaximiseButtonRestoresAndMaximisesWithResizeNotifications) {
  KTRMainInterface& ui = loadInterface();
  KTRAppDelegate& d = *ui.appDelegate;
  NotificationRecorder recorder({KTRMorvaneWindowDidResizeNotification});

  d.maximizeButton->performClick();
  EXPECT_FALSE(d.isMaxWindow);
  EXPECT_EQ(ui.window->frame(), kRestored);
  // The rectangles step through the button's picture in tiles of 36 x 35. Restored, the normal
  // look is column 1, row 3 (36 / 36, 105 / 35) and the hover look column 1, row 0; maximised, the
  // alternate look is column 2, row 2.
  EXPECT_EQ(d.maximizeButton->enableImageRect(), NSMakeRect(36, 105, 36, 35));
  EXPECT_EQ(d.maximizeButton->hoverImageRect(), NSMakeRect(36, 0, 36, 35));

  d.doubleClickTitleBar(*ui.window);
  EXPECT_TRUE(d.isMaxWindow);
  EXPECT_EQ(ui.window->frame(), kShellVisibleFrame);
  EXPECT_EQ(d.maximizeButton->alternateImageRect(), NSMakeRect(72, 70, 36, 35));

  const auto seen = recorder.notifications();
  // Has to be fatal, since the lines below index the first two entries.
  ASSERT_EQ(seen.size(), 2u);
  for (const NSNotification& n : seen) EXPECT_EQ(n.object, ui.window.get());
  EXPECT_EQ(seen[0].userInfo.stringForKey("fromRect"), "{{0, 25}, {1920, 1055}}");
  EXPECT_EQ(seen[0].userInfo.stringForKey("toRect"), "{{399, 192.5}, {1122, 670}}");
  // The second change starts from the rectangle where the first one ended, so the two
  // notifications form a chain without a gap.
  EXPECT_EQ(seen[1].userInfo.stringForKey("fromRect"), "{{399, 192.5}, {1122, 670}}");
  EXPECT_EQ(seen[1].userInfo.stringForKey("toRect"), "{{0, 25}, {1920, 1055}}");
  EXPECT_EQ(d.windowCurrentRect, kShellVisibleFrame);
}

// The buttons are placed by their distance from the right and top edges, so a resize that comes
// from no button must move them too. The window origin also changes here, to show that positions
// inside the window don't depend on it.
TEST_F(ShellWindowTest, AnyResizeKeepsTheButtonsAtTheTopRightAndRelaysTheLayout) {
  KTRMainInterface& ui = loadInterface();
  KTRAppDelegate& d = *ui.appDelegate;
  KTRToolbarTabViewController& tabs = *ui.toolbarTabViewController;
  // Read before the resize, because the expected workspace size is relative to it.
  const NSSize scanBefore = tabs.scanUtilityView->frame().size;
  NotificationRecorder recorder({KTRMorvaneWindowDidResizeNotification});

  // Smaller by 100 x 50 points, anywhere on the screen.
  const NSRect smaller = NSMakeRect(40, 60, 1820, 1005);
  ui.window->setFrame(smaller, true);

  // Each number is the distance from the window's right edge to the button's left edge. At a width
  // of 1820 the close button starts at 1820 - 41 = 1779, and all five sit at y = 1005 - 37 = 968.
  // The settings and help buttons share one place.
  const std::pair<std::shared_ptr<KTRButton>, double> buttons[] = {{d.miniaturizeButton, 113},
                                                                   {d.maximizeButton, 77},
                                                                   {d.closeButton, 41},
                                                                   {d.scanSettingsButton, 155},
                                                                   {d.helpButton, 155}};
  for (const auto& [button, fromRight] : buttons)
    EXPECT_EQ(button->frame().origin, NSMakePoint(1820 - fromRight, 1005 - 37));
  // In window coordinates: the origin stays 0, 0 although the window itself stands at 40, 60.
  EXPECT_EQ(d.backgroundView->frame(), NSMakeRect(0, 0, 1820, 1005));
  // One setFrame that both moves and resizes posts a single notification.
  ASSERT_EQ(recorder.notifications().size(), 1u);
  EXPECT_EQ(recorder.notifications()[0].userInfo.stringForKey("fromRect"), "{{0, 25}, {1920, 1055}}");
  EXPECT_EQ(recorder.notifications()[0].userInfo.stringForKey("toRect"), "{{40, 60}, {1820, 1005}}");

  // The tab bar follows the window; every workspace view takes the Scan view's size less 100 x 50.
  EXPECT_EQ(ui.toolbarTabView->frame(), NSMakeRect(0, 0, 1820, 1005));
  const NSSize expected = NSMakeSize(scanBefore.width - 100, scanBefore.height - 50);
  for (const auto& view : {tabs.scanUtilityView, tabs.viewUtilityView, tabs.editUtilityView, tabs.saveUtilityView})
    EXPECT_EQ(view->frame().size, expected);

  // A pure move changes no size and posts nothing.
  recorder.clear();
  // The size stays 1820 x 1005 and only the origin changes.
  ui.window->setFrameOrigin(NSMakePoint(10, 10));
  EXPECT_TRUE(recorder.notifications().empty());
}

// The notification has the right name and well-formed rectangles, and only its sender is wrong. A
// tab bar that went by the name alone would grow by 100 x 50, the difference between the two
// texts.
TEST_F(ShellWindowTest, TabBarIgnoresResizeNotificationsOfOtherWindows) {
  KTRMainInterface& ui = loadInterface();
  KTRToolbarTabViewController& tabs = *ui.toolbarTabViewController;
  const NSRect bar = ui.toolbarTabView->frame();
  const NSSize scan = tabs.scanUtilityView->frame().size;
  // The rectangles travel as text in the user info, so the test builds the same two keys that the
  // main window sends.
  NSWindow other(NSMakeRect(0, 0, 300, 200));
  PropertyList info = PropertyList::dictionary();
  info.setObjectForKey("{{0, 0}, {300, 200}}", "fromRect");
  info.setObjectForKey("{{0, 0}, {400, 250}}", "toRect");
  NSNotificationCenter::defaultCenter().postNotificationName(KTRMorvaneWindowDidResizeNotification, &other, info);
  EXPECT_EQ(ui.toolbarTabView->frame(), bar);
  EXPECT_EQ(tabs.scanUtilityView->frame().size, scan);
}

// The window gets a stray 800 x 600 frame while it is out of sight. Reopening has to bring back
// the frame that belongs to the restored state, not the last one set, and must not toggle
// isMaxWindow on the way.
TEST_F(ShellWindowTest, ReopenAppliesTheCurrentFrameAgainAndShowsTheWindow) {
  KTRMainInterface& ui = loadInterface();
  KTRAppDelegate& d = *ui.appDelegate;
  d.maximizeWindow(nullptr);   // restored
  ui.window->orderOut();
  ui.window->setFrame(NSMakeRect(5, 5, 800, 600), true);

  EXPECT_TRUE(d.applicationShouldHandleReopenHasVisibleWindows(NSApplication::sharedApplication(), false));
  EXPECT_FALSE(d.isMaxWindow);
  EXPECT_EQ(ui.window->frame(), kRestored);
  EXPECT_TRUE(ui.window->isVisible());
}

// createNoUIPanel serves here as the question whether a panel is up: it gives one after
// showNoUIPanelWithMessage and none once reopening has closed it. The preference for direct saving
// is set first, as it is the condition under test.
TEST_F(ShellWindowTest, ReopenClosesTheNoInterfacePanelWhenScansAreSavedDirectly) {
  KTRMainInterface& ui = loadInterface();
  KTRPreferenceCenter::sharedPreferenceCenter().setSaveImageDirectly(true);
  KTRNoUIPanel::showNoUIPanelWithMessage("Saving...");
  ASSERT_TRUE(KTRNoUIPanel::createNoUIPanel());
  ui.appDelegate->applicationShouldHandleReopenHasVisibleWindows(NSApplication::sharedApplication(), true);
  EXPECT_FALSE(KTRNoUIPanel::createNoUIPanel());
}

TEST_F(ShellWindowTest, MinimiseButtonResetsItsLookAndMiniaturises) {
  KTRMainInterface& ui = loadInterface();
  KTRAppDelegate& d = *ui.appDelegate;
  // The hover is set by hand to give the click something to reset; without it the check below
  // would pass on a button that was never hovered.
  d.miniaturizeButton->setHover(true);
  d.miniaturizeButton->performClick();
  EXPECT_FALSE(d.miniaturizeButton->isHover());
  EXPECT_EQ(d.miniaturizeButton->state(), 0);
  EXPECT_TRUE(ui.window->isMiniaturized());
}

// Both calls run with direct saving on, so the scanning flag alone decides whether the window
// comes back.
TEST_F(ShellWindowTest, UnhideShowsTheWindowUnlessADirectlySavedScanRuns) {
  KTRMainInterface& ui = loadInterface();
  KTRAppDelegate& d = *ui.appDelegate;
  KTRPreferenceCenter::sharedPreferenceCenter().setSaveImageDirectly(true);
  ui.window->orderOut();
  gIsScanning = true;
  d.applicationWillUnhide();
  EXPECT_FALSE(ui.window->isVisible());
  // The checks are EXPECT and not ASSERT, so a failure above still reaches this line and the
  // global flag is not left on for later tests.
  gIsScanning = false;
  d.applicationWillUnhide();
  EXPECT_TRUE(ui.window->isVisible());
}

// Hiding while a question is up closes it and the main window; the question, answered by no
// button, keeps the application where it is.
TEST_F(ShellWindowTest, HideDuringAModalPanelClosesItAndTheMainWindow) {
  KTRMainInterface& ui = loadInterface();
  auto panel = std::make_shared<KTRPanel>(NSMakeRect(0, 0, 300, 120));
  NSModalResponse response = 0;
  // Has to be scheduled before runModalForWindow, which blocks until the modal loop ends. The
  // action then runs inside that loop, where hide finds the panel as the modal window.
  modal.windowDuring([&] { NSApplication::sharedApplication().hide(); });
  response = NSApplication::sharedApplication().runModalForWindow(panel);
  // The code comes from the hiding itself, as no button was pressed.
  EXPECT_EQ(response, NSModalResponseStop);
  EXPECT_FALSE(panel->isVisible());
  EXPECT_FALSE(ui.window->isVisible());
}

// A running job's progress panel is not taken down by hiding: its modal loop goes on until the
// job ends it.
TEST_F(ShellWindowTest, HideNeverEndsARunningJobsProgressPanel) {
  // The counterpart of the test above: the same hide during a modal loop, but with a progress
  // panel, whose loop must survive it.
  KTRMainInterface& ui = loadInterface();
  auto progress = KTRProgressPanel::init();
  bool stillRunningAfterHide = false;
  modal.windowDuring([&] {
    NSApplication::sharedApplication().hide();
    // Sampled between the hide and the stop, the only moment that tells whether hiding ended the
    // loop.
    stillRunningAfterHide = NSApplication::sharedApplication().modalWindow() == progress;
    // Needed for runModalForWindow to return at all. The code 42 differs from NSModalResponseStop,
    // so the response shows which of the two ended the loop.
    NSApplication::sharedApplication().stopModalWithCode(42);   // the job's own end
  });
  const NSModalResponse response = NSApplication::sharedApplication().runModalForWindow(progress);
  EXPECT_TRUE(stillRunningAfterHide);
  EXPECT_EQ(response, 42);
  // The main window is hidden all the same; only the progress panel is exempt.
  EXPECT_FALSE(ui.window->isVisible());
}

}  // namespace
