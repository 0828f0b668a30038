// A quarter turn of an A4 page scanned at 300 dpi in colour, shown large in the thumbnail list's
// single view, leg by leg in the same rounds:
//   turn and undo through the list   the turn applied to the selected image as a step of its
//                                    history (its pixels into their file, its thumbnail made),
//                                    the list drawn until the new large image and thumbnail are
//                                    ready; then the step undone and drawn again
//   bare OpenCV rotate               cv::rotate of the same pixels, once (the baseline: the list
//                                    aims within 2 times it)
// The turned and the restored image are checked pixel for pixel once, before the rounds.
//
//   build/bin/bench_edit_rotate [--rounds=N] [--warmup=N]
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>

#include <opencv2/core.hpp>

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "AppKit/NSApplication.h"
#include "AppKit/NSWindow.h"
#include "BenchSupport.h"
#include "Foundation/FileManager.h"
#include "KTRMorvaneUIKit/KTRThumbItemCell.h"
#include "KTRMorvaneUIKit/KTRThumbListView.h"
#include "KTRMorvaneUtility/KTRImageUtility.h"
#include "KTRMorvaneUtility/KTRMorvaneCommonUtility.h"
#include "KTRMorvaneUtility/KTRRotateEffect.h"
#include "KTRMorvaneUtility/writeLog.h"

namespace {

constexpr int kWidth = 2480;   // A4 at 300 dpi
constexpr int kHeight = 3508;

using CellRef = std::shared_ptr<KTRThumbItemCell>;

KTRImageUtility& images() { return KTRImageUtility::sharedImageUtility(); }

bool pumpUntil(const std::function<bool()>& condition, double seconds = 60) {
  QDeadlineTimer deadline(qint64(seconds * 1000));
  while (!condition()) {
    if (deadline.hasExpired()) return condition();
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents, 20);
  }
  return true;
}

// A page with grain everywhere, lines of text and a photograph.
cv::Mat makePage() {
  cv::Mat page(kHeight, kWidth, CV_8UC3);
  uint32_t noise = 7919u;
  for (int y = 0; y < kHeight; ++y) {
    uint8_t* row = page.ptr(y);
    const bool textRow = y > 300 && y < kHeight - 300 && (y / 40) % 2 == 0 && (y % 40) > 14;
    for (int x = 0; x < kWidth; ++x) {
      noise = noise * 1664525u + 1013904223u;
      const int grain = int(noise >> 29);
      uint8_t* p = row + size_t(x) * 3;
      if (y > 900 && y < 1800 && x > 1200 && x < 2200) {
        p[0] = uint8_t(80 + (x * 90) / kWidth + grain * 4);
        p[1] = uint8_t(60 + (y * 120) / kHeight + grain * 4);
        p[2] = uint8_t(40 + ((x + y) % 160));
      } else if (textRow && x > 240 && x < kWidth - 240 - (y * 7) % 500 && (x / 23) % 7 != 0) {
        std::fill_n(p, 3, uint8_t(40 + grain * 5));
      } else {
        std::fill_n(p, 3, uint8_t(245 - grain * 2));
      }
    }
  }
  return page;
}

cv::Mat pixelsOf(const KTRImageBufferRef& buffer) {
  const KTRImagePixels p = images().getPixelsOfImageData(buffer.get());
  if (!p.data) return {};
  return cv::Mat(int(p.height), int(p.width), CV_8UC3, const_cast<uint8_t*>(p.data), size_t(p.bytesPerRow));
}

bool same(const cv::Mat& a, const cv::Mat& b) {
  return !a.empty() && a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

class OnePage : public KTRThumbListViewDataSource {
 public:
  CellRef cell;
  int64_t numberOfImageCellsForThumbListView(KTRThumbListView&) override { return cell ? 1 : 0; }
  CellRef thumbListViewCellAtIndex(KTRThumbListView&, uint64_t) override { return cell; }
  double widthForCellInThumbListView(KTRThumbListView&) override { return 52; }
  double heightForCellInThumbListView(KTRThumbListView&) override { return 52; }
};

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  bench::Runner runner(argc, argv, "edit_rotate");
  // A root of this run's own (removed at the end); roots left by runs whose process is gone
  // are removed first.
  const std::string runs = "/tmp/quillory-bench-edit-rotate-runs";
  NSFileManager::createDirectoryAtPath(runs, true);
  for (const std::string& name : NSFileManager::contentsOfDirectoryAtPath(runs))
    if (::kill(pid_t(std::atol(name.c_str())), 0) != 0 && errno == ESRCH) NSFileManager::removeItemAtPath(runs + "/" + name);
  const std::string root = runs + "/" + std::to_string(::getpid());
  NSFileManager::createDirectoryAtPath(root, true);
  KTRMorvaneCommonUtility::sharedCommonUtility().setRootForTesting(root);
  setSaveLogImageEnabled(false);
  NSApplication::sharedApplication();

  const cv::Mat page = makePage();
  KTRImageBuffer* buffer =
      images().createImageBufferFromScannedDataWithByteAndPixelAndLineAndResolutionAndRGBAndBottomUpAndScanBit(
          page.data, int64_t(page.step[0]), kWidth, kHeight, 300, true, false, 24);
  OnePage source;
  source.cell = KTRThumbItemCell::initWithFrame(NSZeroRect);
  source.cell->setTitle("001");
  if (!buffer || !source.cell->setOriginalImageData(buffer) || !source.cell->setThumbImageData(buffer))
    runner.fail("the page could not be made into a cell");
  images().deleteImageBuffer(buffer);
  // The pixels as the framework holds them (colour in B, G, R order).
  const cv::Mat original = pixelsOf(source.cell->getOriginalImageData()).clone();

  auto window = std::make_shared<NSWindow>(NSMakeRect(0, 0, 1200, 800), NSWindowStyleMaskBorderless);
  auto list = KTRThumbListView::initWithFrame(NSMakeRect(0, 0, 1200, 800));
  window->contentView()->addSubview(list);
  window->makeKeyAndOrderFront();
  list->setDataSource(&source);
  list->setType(ThumbListTypeSingle);
  list->setCanSelectMultipleItems(false);
  list->reloadData();
  list->selectItemAtIndexes(NSIndexSet::indexSetWithIndex(0));
  list->display();
  if (!pumpUntil([&] { return list->isDrawingComplete(); })) runner.fail("the page was not shown");

  auto drawn = [&] {
    list->display();
    if (!pumpUntil([&] { return list->isDrawingComplete(); })) runner.fail("the list did not finish drawing");
  };
  auto turnAndUndo = [&] {
    auto right = KTRRotateEffect::effect();
    right->rotateModes().push_back(RotateModeRight);
    right->appendRotateMode(RotateModeRight);
    list->applyEffectOperation(right, false);
    drawn();
    list->applyPreviousEffect();
    drawn();
  };

  // Once, checked: the turn is exact and the undo gives the page back.
  {
    auto right = KTRRotateEffect::effect();
    right->appendRotateMode(RotateModeRight);
    list->applyEffectOperation(right, false);
    cv::Mat expected;
    cv::rotate(original, expected, cv::ROTATE_90_CLOCKWISE);
    if (!same(pixelsOf(source.cell->getImageDataForDisplay()), expected)) runner.fail("the turn is not exact");
    list->applyPreviousEffect();
    if (!same(pixelsOf(source.cell->getImageDataForDisplay()), original)) runner.fail("the undo is not exact");
    drawn();
  }

  runner.leg("turn and undo through the list", turnAndUndo);
  cv::Mat turned;
  runner.leg("bare OpenCV rotate", [&] { cv::rotate(original, turned, cv::ROTATE_90_CLOCKWISE); });

  const bench::Timings timings = runner.interleave();
  runner.aim("turn and undo through the list / bare OpenCV rotate",
             timings.ratio("turn and undo through the list", "bare OpenCV rotate"), 2.0);
  list.reset();
  window->close();
  source.cell.reset();
  NSFileManager::removeItemAtPath(root);
  ::rmdir(runs.c_str());   // the folder of the runs too, once no other run uses it
  return runner.finish();
}
