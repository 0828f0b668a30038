// The whole application, started offscreen as main starts it: the Save workspace is entered
// through the tab bar, lends its options to the scan-settings panel, goes Back and writes its
// settings when the application quits.
#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "AppKit/NSApplication.h"
#include "Foundation/Bundle.h"
#include "Foundation/Date.h"
#include "Foundation/Path.h"
#include "Foundation/RunLoop.h"
#include "Foundation/Task.h"
#include "Morvane/KTRAppDelegate.h"
#include "Morvane/KTRMainInterface.h"
#include "Morvane/KTRSaveUtilityTabViewController.h"
#include "Morvane/KTRToolbarTabViewController.h"
#include "SaveWorkspaceTestSupport.h"
#include "support/Screenshot.h"

namespace {

// The launch callback only loads the interface and starts a polling timer. The steps run inside
// that timer once the window is up, leave their findings in the locals declared before the launch,
// and end the application, after which the checks compare those findings and the files on disk.
TEST(SaveWorkspaceApplicationTest, EntersSaveLendsItsOptionsGoesBackAndWritesTheSettingsAtQuit) {
  // The zone is fixed before the clock, so local times worked out from kSaveNow come out the same
  // on any machine.
  setenv("TZ", "UTC", 1);
  tzset();
  Clock::setNow(kSaveNow);
  TempRoot root;
  ScopedScreenFrame screen(NSMakeRect(0, 0, 1920, 1080), NSMakeRect(0, 25, 1920, 1055));
  RecordingLauncher launcher(true);
  ModalScript modal;
  // A profile saving PNG files to a folder of its own, and a history with an older folder; the
  // rest of the settings are the ones a first run starts from.
  const std::string folder = root.file("Out/Holiday");
  const std::string older = root.file("Out/Older");
  PropertyList current = PropertyList::dictionary();
  current.setObjectForKey(24, "Bit");
  current.setObjectForKey("Holiday", "FileName");
  current.setObjectForKey("Holiday", "FileName_Custom");  // the name field shows it, and names by it
  current.setObjectForKey(folder, "SavePath");
  current.setObjectForKey(2, "Format");
  SaveWorkspaceTest::writePlist(SaveWorkspaceTest::profilePath(), SaveWorkspaceTest::profileWithCurrent(current));
  PropertyList settings =
      PropertyList::readFile(NSBundle::mainBundle().pathForResource("DefaultSettings", "plist")).value();
  PropertyList history = PropertyList::array();
  history.addObject(older);
  // Only the older folder goes into the history. The profile's own folder is left out, so finding
  // both in the combo box shows that the page joins the two sources.
  settings.setValueForKeyPath(history, {"ScanUtility", "Current", "SavePaths"});
  SaveWorkspaceTest::writePlist(SaveWorkspaceTest::settingsPath(), settings);

  std::string screenshot, page;
  std::vector<std::string> historyShown;
  // -1 is no tab's index, so a run that never reaches the Back step fails the later check.
  long tabAfterBack = -1;
  bool lent = false;
  std::shared_ptr<NSTimer> watch;
  const int code = NSApplicationMain(0, nullptr, [&](NSApplication& app) {
    KTRMainInterface::loadMainInterface(app);
    // The launch callback returns before the timer first fires, so the counter is shared and
    // captured by value. A plain local captured by reference would be gone by then.
    auto ticks = std::make_shared<int>(0);
    watch = NSTimer::scheduledTimerWithTimeInterval(0.05, true, [&, ticks](NSTimer& timer) {
      KTRMainInterface* ui = KTRMainInterface::mainInterface();
      if (!(ui && ui->window->isVisible() && ui->appDelegate->isMaxWindow)) {
        // The 401st tick without a ready window, at 0.05 s each about 20 s, gives up. Terminating
        // lets NSApplicationMain return, so the test fails rather than hangs.
        if (++*ticks > 400) {
          timer.invalidate();
          ADD_FAILURE() << "the main window did not show";
          NSApplication::sharedApplication().terminate();
        }
        return;
      }
      // Stopped before the steps, so that a tick arriving while the panel is up cannot start them
      // a second time.
      timer.invalidate();
      KTRSaveUtilityTabViewController& save = *ui->saveUtilityController;
      ui->toolbarTabView->selectTabViewItemAtIndex(WorkspaceTabIndexSave);
      historyShown = save.savePathCombobox->itemTitles();
      page = saveScreenshot(*ui->window, "SaveWorkspace_application_page");

      // As the Scan workspace shows the panel: the options go into it and come back.
      modal.scanSettingsPanelDuring([&](KTRScanUtilityPanel& panel) {
        lent = save.saveOptionView->superview() == panel.saveSection() && save.saveButton->isHiddenOrHasHiddenAncestor();
        screenshot = saveScreenshot(panel, "SaveWorkspace_application_scan_settings");
        // Index 1 is the older folder, the list being the profile's folder and then the history.
        // The choice differs from what the profile held, so the profile read back after the quit
        // shows whether it was kept.
        save.savePathCombobox->selectItemAtIndex(1);
        panel.okButton()->performClick();
      });
      KTRScanUtilityPanel::sharedScanUtilityPanel()->showPanel();

      save.clickBack(nullptr);
      // Back leads to Edit even though these steps never opened Edit.
      tabAfterBack = ui->toolbarTabView->indexOfSelectedTabViewItem();
      NSApplication::sharedApplication().terminate();
    });
  });

  EXPECT_EQ(code, 0);
  EXPECT_EQ(historyShown, (std::vector<std::string>{folder, older})) << "entering Save refreshed the page";
  EXPECT_TRUE(lent);
  EXPECT_FALSE(screenshot.empty());
  EXPECT_FALSE(page.empty());
  EXPECT_EQ(tabAfterBack, WorkspaceTabIndexEdit);
  const PropertyList profile = SaveWorkspaceTest::readPlist(SaveWorkspaceTest::profilePath());
  EXPECT_EQ(profile.stringAtKeyPath({"ScanUtility", "Current", "SavePath"}), older) << "the folder chosen in the panel";
  EXPECT_EQ(profile.stringAtKeyPath({"ScanUtility", "Current", "FileName"}), "Holiday");
  const PropertyList written = SaveWorkspaceTest::readPlist(SaveWorkspaceTest::settingsPath());
  // The file began with one path, the older folder. Two entries mean the profile's folder was
  // added and choosing the older one again made no duplicate.
  EXPECT_EQ(written.valueForKeyPath({"ScanUtility", "Current", "SavePaths"})->count(), 2u);
  EXPECT_TRUE(written.hasKey("ScannerUtility")) << "the other workspaces' settings are kept";
  const auto lines = SaveWorkspaceTest::logLines();
  // Only the end of the line is compared, as what stands before the bracket is not fixed here.
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    return hasSuffix(line, "] Application is about to terminate.");
  }));
  // The interface is still reachable after the run, so the controller can be asked for: by now it
  // must have removed every observer it registered.
  EXPECT_EQ(NSNotificationCenter::defaultCenter().registrationCount(KTRMainInterface::mainInterface()->saveUtilityController.get()), 0u);
  // The clock is shared by the whole process, so later tests would otherwise keep the fixed time.
  // The checks above are all EXPECTs, which let a failing test still get here.
  Clock::useSystemClock();
}

// The Save page, which the window does not show at launch, is built once the window has been
// drawn; a quit before then still writes the workspace's settings as they were read.
TEST(SaveWorkspaceApplicationTest, TheSavePageIsBuiltOnceTheWindowHasBeenDrawn) {
  TempRoot root;
  ScopedScreenFrame screen(NSMakeRect(0, 0, 1920, 1080), NSMakeRect(0, 25, 1920, 1055));
  RecordingLauncher launcher(true);
  // Both flags start at the opposite of what is expected, so a callback that never runs cannot
  // pass.
  bool builtAtLoad = true, builtLater = false;
  long tab = -1;
  double backGap = -1, optionsGap = -1;  // from the page's top edge, once Save shows
  std::shared_ptr<NSTimer> watch;
  const int code = NSApplicationMain(0, nullptr, [&](NSApplication& app) {
    KTRMainInterface& ui = KTRMainInterface::loadMainInterface(app);
    // Read before the run loop has had a turn, which is when the page must not exist yet.
    builtAtLoad = ui.saveUtilityController->saveUtilityView != nullptr;
    auto ticks = std::make_shared<int>(0);
    watch = NSTimer::scheduledTimerWithTimeInterval(0.02, true, [&, ticks](NSTimer& timer) {
      builtLater = ui.saveUtilityController->saveUtilityView != nullptr;
      // Ticks are counted only while the page is missing. The 500th, about 10 s in, ends the wait
      // with builtLater still false, and that fails the test.
      if (!builtLater && ++*ticks < 500) return;
      timer.invalidate();
      // Has to be read before Save is selected below, or it could not show that building the page
      // left Scan in front.
      tab = ui.toolbarTabView->indexOfSelectedTabViewItem();
      // Laid out as a page built at launch: Back in the top left corner, the options from the top.
      ui.toolbarTabView->selectTabViewItemAtIndex(WorkspaceTabIndexSave);
      KTRSaveUtilityTabViewController& save = *ui.saveUtilityController;
      // The y axis points up, so a view's top edge is its NSMaxY. In a page 700 high, a Back
      // button ending at 678 leaves the gap of 22.
      const double top = save.saveUtilityView->bounds().size.height;
      backGap = top - NSMaxY(save.backButton->frame());
      optionsGap = top - NSMaxY(save.saveOptionView->frame());
      NSApplication::sharedApplication().terminate();
    });
  });
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(builtAtLoad);
  EXPECT_TRUE(builtLater);
  EXPECT_EQ(tab, WorkspaceTabIndexScan) << "built where it is, not shown";
  EXPECT_EQ(backGap, 22);
  EXPECT_EQ(optionsGap, 0);
}

// Terminating inside the launch callback leaves no turn of the run loop for the deferred build, so
// the page has to be built during the quit and filled from the profile before it is saved. Had it
// been saved unfilled, the folder, name and format below would not come back as written.
TEST(SaveWorkspaceApplicationTest, AQuitBeforeTheSavePageIsBuiltWritesItsSettingsAsTheyWere) {
  TempRoot root;
  ScopedScreenFrame screen(NSMakeRect(0, 0, 1920, 1080), NSMakeRect(0, 25, 1920, 1055));
  RecordingLauncher launcher(true);
  const std::string folder = root.file("Out/Holiday");
  PropertyList current = PropertyList::dictionary();
  current.setObjectForKey(24, "Bit");
  current.setObjectForKey("Holiday", "FileName");
  current.setObjectForKey("Holiday", "FileName_Custom");
  current.setObjectForKey(folder, "SavePath");
  current.setObjectForKey(2, "Format");
  SaveWorkspaceTest::writePlist(SaveWorkspaceTest::profilePath(), SaveWorkspaceTest::profileWithCurrent(current));
  bool builtAtQuit = false;
  const int code = NSApplicationMain(0, nullptr, [&](NSApplication& app) {
    KTRMainInterface& ui = KTRMainInterface::loadMainInterface(app);
    NSApplication::sharedApplication().terminate();
    // terminate returns to its caller here, so the page can be looked at after the settings have
    // been saved.
    builtAtQuit = ui.saveUtilityController->saveUtilityView != nullptr;
  });
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(builtAtQuit) << "the settings are saved from the page";
  const PropertyList profile = SaveWorkspaceTest::readPlist(SaveWorkspaceTest::profilePath());
  EXPECT_EQ(profile.stringAtKeyPath({"ScanUtility", "Current", "SavePath"}), folder);
  EXPECT_EQ(profile.stringAtKeyPath({"ScanUtility", "Current", "FileName"}), "Holiday");
  EXPECT_EQ(profile.stringAtKeyPath({"ScanUtility", "Current", "FileName_Custom"}), "Holiday");
  EXPECT_EQ(profile.valueForKeyPath({"ScanUtility", "Current", "Format"})->integerValue(), 2);
}

}  // namespace
