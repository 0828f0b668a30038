/*
 * Puts test images into the current round, reads their pixels back, and runs the whole application
 * under a timer. An image goes from raw bytes through an image buffer into the shared store, and
 * comes back as the round's last cell, whose pixels can be copied out and compared. The
 * application runner loads the main interface at launch, then polls until the window is ready
 * before handing control to the scenario.
 */
#include "EditTestSupport.h"

#include <gtest/gtest.h>

#include "AppKit/NSApplication.h"
#include "KTRMorvaneUtility/KTRImageUtility.h"
#include "KTRMorvaneUtility/KTRMorvaneCommonUtility.h"
#include "Morvane/KTRAppDelegate.h"
#include "Morvane/KTRScanFileManager.h"

std::shared_ptr<KTRThumbItemCell> addRgbImageToRound(const std::string& name, const std::vector<uint8_t>& rgb,
                                                     int width, int height) {
  KTRImageUtility& images = KTRImageUtility::sharedImageUtility();
  KTRScanFileManager* store = KTRScanFileManager::sharedScanFileManager();
  KTRImageBuffer* buffer =
      images.createImageBufferFromScannedDataWithByteAndPixelAndLineAndResolutionAndRGBAndBottomUpAndScanBit(
          rgb.data(), width * 3, width, height, 75, true, false, 24);
  const std::string folder = KTRMorvaneCommonUtility::sharedCommonUtility().getDefaultSavePath();
  const NSURL url = NSURL::fileURLWithPath(folder + "/" + name + ".tiff");
  EXPECT_TRUE(store->addCurrentRoundScannedFileAtURLWithImageBufferShowPanel(url, buffer));
  images.deleteImageBuffer(buffer);
  std::shared_ptr<KTRThumbItemCell> cell = store->getThumbCellsForCurrentRoundScannedFiles().back();
  cell->setTitle(name);
  return cell;
}

cv::Mat pixelsOf(const std::shared_ptr<KTRThumbItemCell>& cell) {
  const KTRImageBufferRef image = cell->getImageDataForDisplay();
  const KTRImagePixels p = KTRImageUtility::sharedImageUtility().getPixelsOfImageData(image.get());
  if (!p.data) return {};
  // The first Mat only points into the image's own rows, bytesPerRow apart; clone gives the result
  // its own memory before the image reference goes out of scope.
  return cv::Mat(int(p.height), int(p.width), CV_8UC3, const_cast<uint8_t*>(p.data), size_t(p.bytesPerRow)).clone();
}

bool samePixels(const cv::Mat& a, const cv::Mat& b) {
  // Two empty images do not count as the same. The sizes are compared before the norm, which needs
  // matrices of equal size.
  return !a.empty() && a.size() == b.size() && cv::norm(a, b, cv::NORM_INF) == 0;
}

int runApplicationTicks(double deadlineSeconds, const std::function<std::string()>& failure,
                        const std::function<void(KTRMainInterface* ui, const std::shared_ptr<NSWindow>& window,
                                                 NSTimer& timer)>& tick,
                        const std::function<void()>& loaded) {
  std::shared_ptr<NSTimer> watch;
  return NSApplicationMain(0, nullptr, [&](NSApplication& app) {
    KTRMainInterface::loadMainInterface(app);
    if (loaded) loaded();
    auto ticks = std::make_shared<int>(0);
    watch = NSTimer::scheduledTimerWithTimeInterval(0.05, true, [&, ticks](NSTimer& timer) {
      KTRMainInterface* ui = KTRMainInterface::mainInterface();
      auto window = NSApplication::sharedApplication().mainWindow();
      const bool ready = ui && window && window->isVisible() && ui->appDelegate->isMaxWindow;
      // Ticks count from the launch, also while the window is not ready: with 20 seconds the limit
      // is 20 / 0.05 = 400, so the 401st tick fails the test.
      if (++*ticks > deadlineSeconds / 0.05) {
        timer.invalidate();
        ADD_FAILURE() << failure();
        NSApplication::sharedApplication().terminate();
        return;
      }
      if (!ready) return;
      tick(ui, window, timer);
    });
  });
}
