// The whole application, started offscreen as main starts it: the Save workspace's printer
// hand-off writes its copies behind the store's panel inside the running application, and the
// sharing tool, which reaches no target yet, declines, so the round stays.
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AppKit/NSApplication.h"
#include "Foundation/Date.h"
#include "Foundation/FileManager.h"
#include "Foundation/Localization.h"
#include "Foundation/RunLoop.h"
#include "KTRMorvaneUtility/KTRImageUtility.h"
#include "KTRMorvaneUtility/KTRMorvaneCommonUtility.h"
#include "Morvane/KTRAppDelegate.h"
#include "Morvane/KTRMainInterface.h"
#include "Morvane/KTRSaveUtilityTabViewController.h"
#include "Morvane/KTRScanFileManager.h"
#include "Morvane/KTRToolbarTabViewController.h"
#include "SaveWorkspaceTestSupport.h"

namespace {

// The work has to happen while the application runs, so it sits in a timer started by the start-up
// callback of NSApplicationMain. The results are left in local variables and checked once the
// application has quit.
TEST(SaveWorkspaceShareApplicationTest, APrinterHandOffWritesItsCopiesAndKeepsTheRoundWhileNoTargetIsReachable) {
  // The copies are named from the clock in local time, so the zone and the time are fixed before
  // anything can ask for a name. tzset() makes the C library take up the changed variable.
  setenv("TZ", "UTC", 1);
  tzset();
  Clock::setNow(kSaveNow);
  TempRoot root;
  ScopedScreenFrame screen(NSMakeRect(0, 0, 1920, 1080), NSMakeRect(0, 25, 1920, 1055));
  ModalScript modal;
  const std::string share = KTRMorvaneCommonUtility::sharedCommonUtility().getMorvaneApplicationSupportDirectory() + "/Share";

  // The starting values are ones the checks at the end reject, so a run in which the timer never
  // did its work cannot pass.
  bool shared = true;
  long roundAfter = -1;
  std::vector<std::string> copies;
  std::shared_ptr<NSTimer> watch;
  const int code = NSApplicationMain(0, nullptr, [&](NSApplication& app) {
    KTRMainInterface::loadMainInterface(app);
    auto ticks = std::make_shared<int>(0);
    // Polls every 0.05 seconds and gives up after more than 400 waiting ticks, about 20 seconds.
    // The counter is shared and captured by value because the callback that made it has returned
    // when the timer fires; what is captured by reference lives in the test's own frame.
    watch = NSTimer::scheduledTimerWithTimeInterval(0.05, true, [&, ticks](NSTimer& timer) {
      KTRMainInterface* ui = KTRMainInterface::mainInterface();
      if (!(ui && ui->window->isVisible() && ui->appDelegate->isMaxWindow)) {
        if (++*ticks > 400) {
          timer.invalidate();
          ADD_FAILURE() << "the main window did not show";
          NSApplication::sharedApplication().terminate();
        }
        return;
      }
      // Stopped before the work starts, so that the repeating timer cannot begin a second round
      // while a modal panel is running or the application is quitting.
      timer.invalidate();
      KTRScanFileManager& store = *KTRScanFileManager::sharedScanFileManager();
      // An even grey image of 16 by 12 pixels with three bytes each: 576 bytes, in rows of 48.
      std::vector<uint8_t> pixels(16 * 12 * 3, 120);
      for (int i = 1; i <= 2; ++i) {
        KTRImageBuffer* image =
            KTRImageUtility::sharedImageUtility()
                .createImageBufferFromScannedDataWithByteAndPixelAndLineAndResolutionAndRGBAndBottomUpAndScanBit(
                    pixels.data(), 16 * 3, 16, 12, 150, true, false, 24);
        EXPECT_TRUE(store.addCurrentRoundScannedFileAtURLWithImageBufferShowPanel(
            NSURL::fileURLWithPath(root.file("Scans/Scan-" + std::to_string(i) + ".tiff")), image));
        // The test made the buffer and releases it once the store has taken the scan. The checks
        // are expectations, so the release is reached also when the addition fails.
        KTRImageUtility::sharedImageUtility().deleteImageBuffer(image);
      }
      ui->toolbarTabView->selectTabViewItemAtIndex(WorkspaceTabIndexSave);
      // Choice 4 is the printer, and false asks for the sharing and not for the local save. The
      // copies are written before the call returns, so the folder can be listed right after it.
      shared = ui->saveUtilityController->KTRSaveSharePanelDidSelectForSave(4, false);
      roundAfter = store.numberOfCUrrentRoundScannedFile();
      copies = NSFileManager::contentsOfDirectoryAtPath(share);
      // The answer is queued before the request to quit, because the round is still unsaved and
      // the question comes up while quitting.
      modal.alertButtonTitled(NSLocalizedStringFromTable("Yes", "MorvaneLocalized"));  // quit, leaving the round
      NSApplication::sharedApplication().terminate();
    });
  });

  EXPECT_EQ(code, 0);
  EXPECT_FALSE(shared);
  EXPECT_EQ(roundAfter, 2);
  EXPECT_EQ(copies, (std::vector<std::string>{std::string(kSaveNowText) + "-0001.jpg", std::string(kSaveNowText) + "-0002.jpg"}));
  EXPECT_EQ(modal.runsOf(NSModalKind::ProgressPanel).size(), 1u) << "the copies were written behind the store's panel";
  bool logged = false;
  for (const std::string& line : SaveWorkspaceTest::logLines())
    logged = logged || line.find("sharing to the printer is not available yet.") != std::string::npos;
  EXPECT_TRUE(logged);
  // The fixed time belongs to the whole process and would otherwise reach the tests that run after
  // this one.
  Clock::useSystemClock();
}

}  // namespace
