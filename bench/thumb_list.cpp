// The thumbnail list over a round of 200 A4 pages scanned at 300 dpi in colour, read from JPEG
// files, leg by leg in the same rounds:
//   thumbnails in parallel   every file decoded and made into a cell (full-size image into its
//                            file, thumbnail in memory), as many at a time as there are cores,
//                            then the list loaded until every cell's drawing is ready
//   files one by one         the same files only decoded, one after the other (the baseline:
//                            the speed-up aims at half the core count or more)
//   scroll and re-select     the whole grid scrolled through and drawn, then every page selected
//                            again in the single view and drawn (each was shown once before);
//                            the count of files read meanwhile must stay at 0
//   cached images alone      the same frames drawn from the same images by a bare widget (the
//                            list aims within 1.2 times it)
// Peak memory: the first leg in a process of its own (aim under 2 GB), and the whole run's peak.
//
//   build/bin/bench_thumb_list [--rounds=N] [--warmup=N]
#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QPainter>
#include <QWidget>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../platform/AppKit/QtBridge.h"
#include "AppKit/NSApplication.h"
#include "AppKit/NSWindow.h"
#include "BenchSupport.h"
#include "Foundation/FileManager.h"
#include "Foundation/Path.h"
#include "KTRMorvaneUIKit/KTRThumbItemCell.h"
#include "KTRMorvaneUIKit/KTRThumbListView.h"
#include "KTRMorvaneUtility/KTRImageBufferCache.h"
#include "KTRMorvaneUtility/KTRImageUtility.h"
#include "KTRMorvaneUtility/KTRMorvaneCommonUtility.h"
#include "KTRMorvaneUtility/writeLog.h"

namespace {

constexpr int kPages = 200;
constexpr int kWidth = 2480;   // A4 at 300 dpi
constexpr int kHeight = 3508;
constexpr double kListWidth = 1200, kListHeight = 800;
constexpr double kGridStep = 100;   // points scrolled between two frames

using CellRef = std::shared_ptr<KTRThumbItemCell>;

KTRImageUtility& images() { return KTRImageUtility::sharedImageUtility(); }

bool pumpUntil(const std::function<bool()>& condition, double seconds = 120) {
  QDeadlineTimer deadline(qint64(seconds * 1000));
  while (!condition()) {
    if (deadline.hasExpired()) return condition();
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents, 20);
  }
  return true;
}

// A page: paper with lines of text and a photograph, grain everywhere, its own per page.
void writePage(int page, const std::string& path) {
  std::vector<uint8_t> lines(size_t(kWidth) * kHeight * 3);
  uint32_t noise = 7919u * uint32_t(page + 1);
  for (int y = 0; y < kHeight; ++y) {
    uint8_t* row = lines.data() + size_t(y) * kWidth * 3;
    const bool textRow = y > 300 && y < kHeight - 300 && (y / 40) % 2 == 0 && (y % 40) > 14;
    for (int x = 0; x < kWidth; ++x) {
      noise = noise * 1664525u + 1013904223u;
      const int grain = int(noise >> 29);
      uint8_t* p = row + size_t(x) * 3;
      const bool photo = y > 600 + (page % 5) * 300 && y < 1500 + (page % 5) * 300 && x > 1200 && x < 2200;
      if (photo) {
        p[0] = uint8_t(80 + (x * 90) / kWidth + grain * 4);
        p[1] = uint8_t(60 + (y * 120) / kHeight + grain * 4);
        p[2] = uint8_t(40 + ((x + y + page * 31) % 160));
      } else if (textRow && x > 240 && x < kWidth - 240 - (y * 7 + page * 13) % 500 && (x / 23) % 7 != 0) {
        std::fill_n(p, 3, uint8_t(40 + grain * 5));
      } else {
        std::fill_n(p, 3, uint8_t(245 - grain * 2));
      }
    }
  }
  KTRImageBuffer* buffer =
      images().createImageBufferFromScannedDataWithByteAndPixelAndLineAndResolutionAndRGBAndBottomUpAndScanBit(
          lines.data(), kWidth * 3, kWidth, kHeight, 300, true, false, 24);
  images().saveImageBufferToPath(buffer, path);
  images().deleteImageBuffer(buffer);
}

// The page files, made once for the run and the process that measures its memory.
std::vector<std::string> pageFiles(bench::Runner& runner) {
  const std::string folder = runner.sharedFolder("pages");
  std::vector<std::string> files;
  for (int i = 0; i < kPages; ++i) files.push_back(folder + "/" + stringWithFormat("Page-%04d.jpg", i + 1));
  std::atomic<int> next{0};
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < std::max(1u, std::thread::hardware_concurrency()); ++t)
    workers.emplace_back([&] {
      for (int i; (i = next++) < kPages;)
        if (!NSFileManager::isReadableFileAtPath(files[size_t(i)])) writePage(i, files[size_t(i)]);
    });
  for (auto& w : workers) w.join();
  for (const auto& f : files)
    if (!NSFileManager::isReadableFileAtPath(f)) runner.fail("page file " + f + " could not be written");
  return files;
}

// Every file made into a cell, `width` files at a time.
std::vector<CellRef> buildRound(const std::vector<std::string>& files, bool& ok) {
  std::vector<CellRef> cells(files.size());
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < std::max(1u, std::thread::hardware_concurrency()); ++t)
    workers.emplace_back([&] {
      for (size_t i; (i = next++) < files.size();) {
        KTRImageBuffer* buffer = images().createImageBufferAtPath(files[i]);
        auto cell = KTRThumbItemCell::initWithFrame(NSZeroRect);
        cell->setTitle(stringWithFormat("%03d", int(i + 1)));
        if (!buffer || !cell->setOriginalImageData(buffer) || !cell->setThumbImageData(buffer)) failed = true;
        images().deleteImageBuffer(buffer);
        cells[i] = std::move(cell);
      }
    });
  for (auto& w : workers) w.join();
  ok = !failed;
  return cells;
}

class RoundSource : public KTRThumbListViewDataSource {
 public:
  std::vector<CellRef> cells;
  double side = 0;   // 0: the grid's cells
  int64_t numberOfImageCellsForThumbListView(KTRThumbListView&) override { return int64_t(cells.size()); }
  CellRef thumbListViewCellAtIndex(KTRThumbListView&, uint64_t index) override { return cells[index]; }
  double widthForCellInThumbListView(KTRThumbListView&) override { return side ? side : 216; }
  double heightForCellInThumbListView(KTRThumbListView&) override { return side ? side : 248; }
};

// The frames the second leg draws, as plain images at their places (widget coordinates).
struct Frame {
  std::vector<std::pair<QRectF, const QImage*>> images;
};

class BareCanvas : public QWidget {
 public:
  const Frame* frame = nullptr;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), QColor(236, 235, 233));
    if (!frame) return;
    for (const auto& [r, image] : frame->images) p.drawImage(r, *image);
  }
};

QImage drawable(const KTRImageBuffer* buffer, QSize box) {
  KTRImageBuffer* reduced = images().createDisplayImageFromImageData(buffer, uint64_t(box.width()), uint64_t(box.height()));
  const KTRImagePixels px = images().getPixelsOfImageData(reduced);
  QImage image = QImage(px.data, int(px.width), int(px.height), qsizetype(px.bytesPerRow), QImage::Format_BGR888)
                     .convertToFormat(QImage::Format_RGB32);
  images().deleteImageBuffer(reduced);
  return image;
}

QRectF toWidget(const NSRect& r) {
  return {r.origin.x, kListHeight - r.origin.y - r.size.height, r.size.width, r.size.height};
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  bench::Runner runner(argc, argv, "thumb_list");
  const std::string root = runner.folder("run");
  if (root.empty()) return runner.finish();
  KTRMorvaneCommonUtility::sharedCommonUtility().setRootForTesting(root);
  setSaveLogImageEnabled(false);
  NSApplication::sharedApplication();
  const std::vector<std::string> files = pageFiles(runner);
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());

  auto window = std::make_shared<NSWindow>(NSMakeRect(0, 0, kListWidth * 2, kListHeight * 2), NSWindowStyleMaskBorderless);
  window->makeKeyAndOrderFront();

  // ---- Leg 1 and its baseline ----
  RoundSource built;
  auto buildList = KTRThumbListView::initWithFrame(NSMakeRect(0, 0, kListWidth, kListHeight));
  window->contentView()->addSubview(buildList);
  buildList->setDataSource(&built);
  runner.leg(
      "thumbnails in parallel",
      [&] {
        bool ok = false;
        built.cells = buildRound(files, ok);
        if (!ok) runner.fail("a page could not be made into a cell");
        buildList->reloadData();
        if (!pumpUntil([&] { return buildList->isDrawingComplete(); })) runner.fail("the list did not finish drawing");
      },
      [&] {
        buildList->cleanupAllItems();
        built.cells.clear();
      });
  runner.leg("files one by one", [&] {
    for (const std::string& f : files) {
      KTRImageBuffer* buffer = images().createImageBufferAtPath(f);
      if (!buffer) runner.fail("a page could not be read");
      images().deleteImageBuffer(buffer);
    }
  });

  // ---- Leg 2 and its baseline: a round shown once in the grid and in the single view ----
  RoundSource gridSource, singleSource;
  singleSource.side = 52;
  std::shared_ptr<KTRThumbListView> grid, single;
  std::vector<Frame> frames;
  std::vector<QImage> bareImages;
  // The bare widget sits in the same window as the lists, so that both pay the same to be
  // painted there.
  auto bare = new BareCanvas;
  auto bareView = std::make_shared<NSView>(NSMakeRect(kListWidth, 0, kListWidth, kListHeight));
  window->contentView()->addSubview(bareView);
  qtbridge::setContentWidget(*bareView, bare);
  std::vector<double> scrolls;
  bool shownOnce = false;
  auto showOnce = [&] {
    if (shownOnce) return;
    shownOnce = true;
    bool ok = false;
    gridSource.cells = buildRound(files, ok);
    singleSource.cells = gridSource.cells;
    if (!ok) runner.fail("a page could not be made into a cell");
    // Side by side, above the list of the first leg: each is drawn in full.
    grid = KTRThumbListView::initWithFrame(NSMakeRect(0, kListHeight, kListWidth, kListHeight));
    single = KTRThumbListView::initWithFrame(NSMakeRect(kListWidth, kListHeight, kListWidth, kListHeight));
    window->contentView()->addSubview(grid);
    window->contentView()->addSubview(single);
    grid->setHorizontalSpace(14);
    grid->setXMargin(20);
    grid->setDataSource(&gridSource);
    single->setType(ThumbListTypeSingle);
    single->setCanSelectMultipleItems(false);
    single->setDataSource(&singleSource);
    grid->reloadData();
    single->reloadData();
    if (!pumpUntil([&] { return grid->isDrawingComplete() && single->isDrawingComplete(); }))
      runner.fail("the lists did not finish drawing");
    for (int i = 0; i < kPages; ++i) {
      single->selectItemAtIndexes(NSIndexSet::indexSetWithIndex(NSUInteger(i)));
      single->display();
      if (!pumpUntil([&] { return single->isDrawingComplete(); })) runner.fail("a page was not shown large");
    }
    // The same frames as plain images: the grid's pictures at their places for every scroll
    // step, then each page large with the strip.
    const NSSize document = grid->documentSize();
    for (double y = 0; y < document.height - kListHeight + kGridStep; y += kGridStep) scrolls.push_back(y);
    bareImages.reserve(size_t(kPages) * 3);
    std::vector<const QImage*> gridPictures, stripPictures, largePictures;
    for (const CellRef& cell : gridSource.cells) {
      const KTRImageBufferRef thumb = cell->getThumbImage();
      bareImages.push_back(drawable(thumb.get(), QSize(204, 210)));
      gridPictures.push_back(&bareImages.back());
      bareImages.push_back(drawable(thumb.get(), QSize(46, 46)));
      stripPictures.push_back(&bareImages.back());
    }
    const NSRect area = single->imageAreaFrame();
    const QSizeF inner(area.size.width - 32, area.size.height - 32);
    const double fit = std::min({1.0, inner.width() / kWidth, inner.height() / kHeight});
    const QSize largeSize(int(std::lround(kWidth * fit)), int(std::lround(kHeight * fit)));
    const QRectF largeRect(area.origin.x + (area.size.width - largeSize.width()) / 2,
                           kListHeight - NSMaxY(area) + (area.size.height - largeSize.height()) / 2, largeSize.width(),
                           largeSize.height());
    for (const CellRef& cell : gridSource.cells) {
      const KTRImageBufferRef full = cell->getImageDataForDisplay();
      bareImages.push_back(drawable(full.get(), largeSize));
      largePictures.push_back(&bareImages.back());
    }
    for (double y : scrolls) {
      grid->scrollPoint(NSMakePoint(0, y));
      Frame frame;
      for (int i = 0; i < kPages; ++i) {
        const QRectF cellRect = toWidget(grid->frameOfCellAtIndex(uint64_t(i)));
        if (!cellRect.intersects(QRectF(0, 0, kListWidth, kListHeight))) continue;
        const QImage* picture = gridPictures[size_t(i)];
        const QRectF box(cellRect.x() + 6, cellRect.y() + 6, 204, 210);
        frame.images.push_back({QRectF(box.x() + (box.width() - picture->width()) / 2,
                                       box.y() + (box.height() - picture->height()) / 2, picture->width(),
                                       picture->height()),
                                picture});
      }
      frames.push_back(std::move(frame));
    }
    for (int i = 0; i < kPages; ++i) {
      single->selectItemAtIndexes(NSIndexSet::indexSetWithIndex(NSUInteger(i)));
      Frame frame;
      frame.images.push_back({largeRect, largePictures[size_t(i)]});
      for (int j = 0; j < kPages; ++j) {
        const QRectF cellRect = toWidget(single->frameOfCellAtIndex(uint64_t(j)));
        if (cellRect.right() < 0 || cellRect.left() > kListWidth) continue;
        frame.images.push_back({cellRect.adjusted(3, 3, -3, -3), stripPictures[size_t(j)]});
      }
      frames.push_back(std::move(frame));
    }
    KTRImageBufferCache::sharedCache().evictAll();   // nothing full-size left in memory
  };

  uint64_t readsWhileRedrawing = 0, largeMadeWhileRedrawing = 0, thumbsMadeWhileRedrawing = 0;
  runner.leg(
      "scroll and re-select",
      [&] {
        const uint64_t reads = KTRImageBufferCache::sharedCache().numberOfFileReads();
        const auto before = single->drawingStatistics();
        const auto gridBefore = grid->drawingStatistics();
        for (double y : scrolls) {
          grid->scrollPoint(NSMakePoint(0, y));
          grid->display();
        }
        for (int i = 0; i < kPages; ++i) {
          single->selectItemAtIndexes(NSIndexSet::indexSetWithIndex(NSUInteger(i)));
          single->display();
        }
        readsWhileRedrawing += KTRImageBufferCache::sharedCache().numberOfFileReads() - reads;
        largeMadeWhileRedrawing += single->drawingStatistics().largeImagesMade - before.largeImagesMade;
        thumbsMadeWhileRedrawing += grid->drawingStatistics().thumbnailsConverted - gridBefore.thumbnailsConverted +
                                    single->drawingStatistics().thumbnailsConverted - before.thumbnailsConverted;
      },
      showOnce);
  runner.leg(
      "cached images alone",
      [&] {
        for (const Frame& frame : frames) {
          bare->frame = &frame;
          bare->repaint();
        }
      },
      showOnce);

  const bench::Timings timings = runner.interleave();
  if (!runner.failed()) {
    std::printf("  files read while scrolling and re-selecting: %llu; large images made: %llu; thumbnails: %llu\n",
                static_cast<unsigned long long>(readsWhileRedrawing),
                static_cast<unsigned long long>(largeMadeWhileRedrawing),
                static_cast<unsigned long long>(thumbsMadeWhileRedrawing));
  }
  runner.aim("files one by one / thumbnails in parallel", timings.ratio("files one by one", "thumbnails in parallel"),
             cores / 2.0, false);
  runner.aim("scroll and re-select / cached images alone", timings.ratio("scroll and re-select", "cached images alone"),
             1.2);
  runner.aim("files read while redrawing", double(readsWhileRedrawing), 0);
  const double peak = runner.peakGrowth("thumbnails in parallel");
  runner.aim("peak of the round (GB)", peak / 1e9, 2.0);
  std::printf("  peak memory of the whole run: %.2f GB\n", double(bench::processStatusBytes("VmHWM")) / 1e9);
  bareView->removeFromSuperview();
  grid.reset();
  single.reset();
  gridSource.cells.clear();
  singleSource.cells.clear();
  buildList.reset();
  built.cells.clear();
  return runner.finish();
}
