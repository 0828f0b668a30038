// The whole application, started offscreen as main starts it, over the simulated scanner: the
// images a crashed run left arrive in Edit a second after the start; a person loads image files
// with the Load image button; the settings menu's Calibrate opens the calibration panel and
// calibrates.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AppKit/NSApplication.h"
#include "Foundation/FileManager.h"
#include "Foundation/Localization.h"
#include "Foundation/Path.h"
#include "Foundation/RunLoop.h"
#include "KTRMorvaneUIKit/KTRButton.h"
#include "KTRMorvaneUIKit/KTRCalibratePanel.h"
#include "KTRMorvaneUIKit/KTRThumbListView.h"
#include "KTRMorvaneUtility/KTRImageUtility.h"
#include "KTRMorvaneUtility/KTRMorvaneCommonUtility.h"
#include "Morvane/KTRAppDelegate.h"
#include "Morvane/KTREditUtilityViewController.h"
#include "Morvane/KTRScanFileManager.h"
#include "Morvane/KTRToolbarTabViewController.h"
#include "ScanAPI/ScanAPI.h"
#include "ApplicationTestSupport.h"
#include "ScanWorkspaceTestSupport.h"
#include "ShellTestSupport.h"
#include "support/Screenshot.h"
#include "support/UserInput.h"

namespace {

// The folder lies beside the temporary directory, not in it: for a temporary directory /t/work it
// is /t/CrashTempFolder.
std::string crashFolder() {
  return stringByAppendingPathComponent(
      stringByDeletingLastPathComponent(KTRMorvaneCommonUtility::sharedCommonUtility().getMorvaneTempDirectory()),
      "CrashTempFolder");
}

class ImportApplicationTest : public ApplicationTest {
 protected:
  // True once Edit is the selected tab and its list holds exactly the given number of images, all
  // drawn. The list may not exist yet while the application starts, hence the null check. Waiting
  // for the drawing keeps half-drawn thumbnails out of the screenshots taken next.
  static bool editShows(KTRMainInterface& ui, uint64_t images) {
    auto list = ui.editUtilityController->thumbListView();
    return ui.toolbarTabView->indexOfSelectedTabViewItem() == WorkspaceTabIndexEdit && list &&
           list->numberOfImages() == images && list->isDrawingComplete();
  }
};

// The images are put in the temporary directory, not in the crash folder, so the application's own
// start has to move them aside before it can import them.
TEST_F(ImportApplicationTest, AStartAfterACrashShowsTheLeftImagesInEditAndLeavesNoCrashFolder) {
  // The crashed run's working copies, left in the temporary directory.
  const std::string temp = KTRMorvaneCommonUtility::sharedCommonUtility().getMorvaneTempDirectory();
  writePhoto(temp + "/Scan-0001.tif", 0);
  writePhoto(temp + "/Scan-0002.tif", 2);

  std::vector<std::string> names;
  bool crashFolderLeft = true;
  std::string screenshot;
  // The arguments are, in order, a condition to wait for, an action, a condition that ends the run
  // and a last look at the interface. Nothing needs pressing here, so the first two are null.
  const int code = runApplication(
      nullptr, nullptr, [](KTRMainInterface& ui) { return editShows(ui, 2); },
      [&](KTRMainInterface& ui) {
        // The names are collected while the application is still running and compared after it has
        // ended.
        for (const NSURL& url : KTRScanFileManager::sharedScanFileManager()->getCurrentRoundScannedFileURLs())
          names.push_back(url.lastPathComponent());
        crashFolderLeft = NSFileManager::attributesOfItemAtPath(crashFolder()).has_value();
        screenshot = saveScreenshot(*ui.window, "crash-images-recovered-in-edit");
      });

  EXPECT_EQ(code, 0);
  // The images get new names in the round: Scan-0001.tif has become File-0001.tiff.
  EXPECT_EQ(names, (std::vector<std::string>{"File-0001.tiff", "File-0002.tiff"}));
  EXPECT_FALSE(crashFolderLeft);
  EXPECT_FALSE(screenshot.empty());
  const std::vector<ModalScript::Run> windows = modal.runsOf(NSModalKind::ProgressPanel);
  ASSERT_EQ(windows.size(), 1u) << "the import's progress panel";
  EXPECT_EQ(windows[0].message, NSLocalizedStringFromTable("Processing...", "MorvaneLocalized"));
}

TEST_F(ImportApplicationTest, LoadImageBringsTheChosenFilesIntoEdit) {
  writePhoto(root->file("Pictures/beach.png"), 1);
  writePhoto(root->file("Pictures/garden.jpg"), 3);
  // The choice is queued before the application starts, because the open panel asks for it in the
  // middle of the click.
  modal.openPanelChoose({root->file("Pictures/beach.png"), root->file("Pictures/garden.jpg")});

  std::string screenshot;
  const int code = runApplication(
      // After the start timer: the scanner poll runs.
      [](KTRMainInterface& ui) {
        // A timer that is valid but doesn't repeat is not yet the poll, so all three checks are
        // needed before the button is clicked.
        auto timer = ui.scanUtilityController->scannerCheckTimer();
        return timer && timer->isValid() && timer->repeats();
      },
      [](KTRMainInterface& ui) {
        auto button = ui.scanUtilityController->filesOpenButton();
        // A mouse click at a point inside the button, 20 from its left edge and halfway up, takes
        // the way of real input, which performClick() would bypass.
        mouseClick(*button, NSMakePoint(20, button->frame().size.height / 2));
      },
      [](KTRMainInterface& ui) { return editShows(ui, 2); },
      [&](KTRMainInterface& ui) { screenshot = saveScreenshot(*ui.window, "load-image-files-in-edit"); });

  EXPECT_EQ(code, 0);
  EXPECT_FALSE(screenshot.empty());
  EXPECT_EQ(modal.runsOf(NSModalKind::OpenPanel).size(), 1u);
}

TEST_F(ImportApplicationTest, TheSettingsMenusCalibrateOpensThePanelAndCalibrates) {
  // The default settings are installed first, and ShowCalibration is then switched on in them.
  ASSERT_TRUE(KTRMainInterface::installDefaultSettingsIfMissing());
  ShellTest::setSetting("ShowCalibration", true);
  simulatedScanner().SetPaper(0, 1);
  // Both answers are queued before the start: the menu picks Calibrate, then the panel presses
  // Start and waits for the completion message.
  modal.menuItemTitled("Calibrate");
  modal.calibratePanelStart(NSLocalizedStringFromTable("Calibration is complete.", "MorvaneLocalized"));

  // The end condition is true at once, because the click returns only after the menu and the panel
  // it opened have been dealt with.
  const int code = runApplication(
      nullptr, [](KTRMainInterface& ui) { ui.appDelegate->helpButton->performClick(); },
      [](KTRMainInterface&) { return true; }, [](KTRMainInterface&) {});

  EXPECT_EQ(code, 0);
  // No answer left over means that both the menu and the panel really appeared; without this check
  // a menu lacking Calibrate would be harder to tell from a failed calibration.
  EXPECT_EQ(modal.pendingAnswers(), 0u);
  EXPECT_EQ(simulatedScanner().CallCount(SCANAPI_SLOT_CALIBRATE), 1u);
}

}  // namespace
