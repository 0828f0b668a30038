// The whole application, started offscreen as main starts it, over the simulated scanner: the
// scan-job panel is open with the jobs "Save this flow" stored, and a person clicks a job's
// button; the job becomes the profile and its page arrives in Edit.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "AppKit/NSApplication.h"
#include "Foundation/RunLoop.h"
#include "KTRMorvaneUIKit/KTRCabinetItemView.h"
#include "KTRMorvaneUIKit/KTRThumbItemCell.h"
#include "KTRMorvaneUtility/KTRImageUtility.h"
#include "KTRMorvaneUtility/KTRMorvaneCommonUtility.h"
#include "Morvane/KTRAppDelegate.h"
#include "Morvane/KTRScanFileManager.h"
#include "Morvane/KTRToolbarTabViewController.h"
#include "ScanWorkspaceTestSupport.h"
#include "ShellTestSupport.h"
#include "support/Screenshot.h"
#include "support/UserInput.h"

namespace {

TEST(ScanJobApplicationTest, AClickOnAJobScansWithItsOptionsIntoEdit) {
  TempRoot root;
  ScopedScreenFrame screen(kShellScreenFrame, kShellVisibleFrame);
  RecordingLauncher launcher(true);
  ModalScript modal;   // any question asked would fail the test
  ASSERT_TRUE(KTRMainInterface::installDefaultProfileIfMissing());
  ASSERT_TRUE(KTRMainInterface::installDefaultSettingsIfMissing());
  ScanWorkspaceTest::setSetting({"CabinetState"}, true);
  // Two jobs: a colour one and a small grey one.
  ScanWorkspaceTest::writeScanJob(0, "Photos");
  ScanWorkspaceTest::writeScanJob(1, "Grey notes",
                                  {{"ScanArea", PropertyList(4)}, {"Resolution", PropertyList(-1)},
                                   {"Resolution_Custom", PropertyList(50)}, {"Color", PropertyList(2)}});

  std::string panelShot;
  long workspace = -1;
  size_t roundSize = 0;
  int channels = 0;
  uint64_t resolution = 0;
  int64_t storedColor = 0;
  std::shared_ptr<NSTimer> watch;
  auto ticks = std::make_shared<int>(0);
  bool acted = false;
  const int code = NSApplicationMain(0, nullptr, [&](NSApplication& app) {
    KTRMainInterface::loadMainInterface(app);
    watch = NSTimer::scheduledTimerWithTimeInterval(0.05, true, [&, ticks](NSTimer& timer) {
      KTRMainInterface* ui = KTRMainInterface::mainInterface();
      const bool shown = ui && ui->window->isVisible() && ui->appDelegate->isMaxWindow;
      if (!acted && shown) {
        acted = true;
        KTRScanUtilityTabViewController& scan = *ui->scanUtilityController;
        ASSERT_FALSE(scan.profileView()->isHidden());
        ASSERT_EQ(scan.thumbListCabinetView()->getCabinetCount(), 2);
        panelShot = saveScreenshot(*ui->window, "scan-job-panel-in-the-window");
        auto tile = scan.cabinetItemAtPosition(1)->cabinetView();
        mouseClick(*tile, NSMakePoint(20, 95));   // on the drawn button, not on the caption
        // The scan has ended when the click returns.
        workspace = ui->toolbarTabView->indexOfSelectedTabViewItem();
        const auto cells = KTRScanFileManager::sharedScanFileManager()->getThumbCellsForCurrentRoundScannedFiles();
        roundSize = cells.size();
        if (!cells.empty()) {
          KTRImageUtility& images = KTRImageUtility::sharedImageUtility();
          if (KTRImageBuffer* copy = images.createImageBufferAtPath(cells[0]->tempImagePath())) {
            channels = images.getChannelsOfImageData(copy);
            resolution = images.getResolutionOfImageBuffer(copy);
            images.deleteImageBuffer(copy);
          }
        }
        storedColor = ScanWorkspaceTest::profile().valueForKeyPath({"ScanUtility", "Current", "Color"})->integerValue();
        timer.invalidate();
        if (roundSize > 0) modal.alertButtonTitled("Yes");   // leaving the round on quitting
        NSApplication::sharedApplication().terminate();
      } else if (++*ticks > 400) {
        timer.invalidate();
        ADD_FAILURE() << "the main window did not show";
        NSApplication::sharedApplication().terminate();
      }
    });
  });

  EXPECT_EQ(code, 0);
  EXPECT_EQ(workspace, WorkspaceTabIndexEdit);
  EXPECT_EQ(roundSize, 1u);
  EXPECT_EQ(channels, 1) << "the job's grey";
  EXPECT_EQ(resolution, 50u) << "the job's resolution";
  EXPECT_EQ(storedColor, 2) << "the job is the profile now";
  EXPECT_FALSE(panelShot.empty());
  simulatedScanner().Reset();
}

}  // namespace
