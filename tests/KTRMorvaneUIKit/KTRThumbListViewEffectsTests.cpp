// The thumbnail list's edits of the selected image against the real AppKit layer (offscreen
// Qt): which selection it works on, previews that are never recorded, undo and redo through the
// cells' histories, and the crop frame placed, moved and resized with the mouse.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <cmath>
#include <tuple>
#include <memory>
#include <string>
#include <vector>

#include "AppKit/NSWindow.h"
#include "Foundation/Path.h"
#include "KTRMorvaneUIKit/KTRThumbItemCell.h"
#include "KTRMorvaneUIKit/KTRThumbListView.h"
#include "KTRMorvaneUtility/KTRCollageEffect.h"
#include "KTRMorvaneUtility/KTRCropEffect.h"
#include "KTRMorvaneUtility/KTRMorvaneCommonUtility.h"
#include "KTRMorvaneUtility/KTRImageUtility.h"
#include "KTRMorvaneUtility/KTRRotateEffect.h"
#include "support/EventLoop.h"
#include "support/Screenshot.h"
#include "support/TempRoot.h"
#include "support/UserInput.h"

namespace {

using CellRef = std::shared_ptr<KTRThumbItemCell>;

KTRImageUtility& images() { return KTRImageUtility::sharedImageUtility(); }

// A photograph-like page whose every pixel differs from its neighbours: a sky, a horizon, a
// sun, and a fine pattern over all of it.
CellRef makeCell(const std::string& title, int width, int height, int dpi) {
  std::vector<uint8_t> lines(size_t(width) * height * 3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &lines[(size_t(y) * width + x) * 3];
      const bool ground = y > height * 2 / 3;
      const bool sun = std::hypot(x - width * 0.7, y - height * 0.25) < width * 0.08;
      p[0] = uint8_t(sun ? 250 : ground ? 60 + (x * 5 + y) % 40 : 120 + y * 100 / height);
      p[1] = uint8_t(sun ? 230 : ground ? 120 + (y * 3) % 50 : 150 + (x * 7) % 13);
      p[2] = uint8_t(sun ? 90 : ground ? 50 : 200 + (x + y) % 40);
    }
  KTRImageBuffer* image =
      images().createImageBufferFromScannedDataWithByteAndPixelAndLineAndResolutionAndRGBAndBottomUpAndScanBit(
          lines.data(), width * 3, width, height, dpi, true, false, 24);
  auto cell = KTRThumbItemCell::initWithFrame(NSZeroRect);
  cell->setTitle(title);
  EXPECT_TRUE(cell->setOriginalImageData(image));
  EXPECT_TRUE(cell->setThumbImageData(image));
  images().deleteImageBuffer(image);
  return cell;
}

cv::Mat pixelsOf(const KTRImageBufferRef& buffer) {
  const KTRImagePixels p = images().getPixelsOfImageData(buffer.get());
  if (!p.data) return {};
  return cv::Mat(int(p.height), int(p.width), CV_8UC(p.channels), const_cast<uint8_t*>(p.data), size_t(p.bytesPerRow))
      .clone();
}

bool samePixels(const cv::Mat& a, const cv::Mat& b) {
  return !a.empty() && a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

std::shared_ptr<KTRRotateEffect> turn(int64_t mode) {
  auto effect = KTRRotateEffect::effect();
  effect->rotateModes().push_back(mode);
  effect->appendRotateMode(mode);
  return effect;
}

class Source : public KTRThumbListViewDataSource {
 public:
  std::vector<CellRef> cells;
  int64_t numberOfImageCellsForThumbListView(KTRThumbListView&) override { return int64_t(cells.size()); }
  CellRef thumbListViewCellAtIndex(KTRThumbListView&, uint64_t index) override { return cells.at(index); }
  double widthForCellInThumbListView(KTRThumbListView&) override { return 52; }
  double heightForCellInThumbListView(KTRThumbListView&) override { return 52; }
};

NSPoint middle(const NSRect& r) { return NSMakePoint(NSMidX(r), NSMidY(r)); }

class ThumbListEffectsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = std::make_shared<NSWindow>(NSMakeRect(0, 0, 900, 700), NSWindowStyleMaskBorderless);
    list = KTRThumbListView::initWithFrame(window->contentView()->bounds());
    window->contentView()->addSubview(list);
    list->setDataSource(&source);
    list->setType(ThumbListTypeSingle);
    list->setCanSelectMultipleItems(false);
    window->makeKeyAndOrderFront();
    ASSERT_TRUE(pumpUntil([&] { return window->isVisible(); }));
    source.cells = {makeCell("A", 600, 450, 150), makeCell("B", 480, 640, 72), makeCell("C", 320, 200, 300)};
    list->reloadData();
  }
  void TearDown() override { window->close(); }
  void select(NSUInteger index) {
    list->selectItemAtIndexes(NSIndexSet::indexSetWithIndex(index));
    ASSERT_TRUE(pumpUntil([&] { return list->isDrawingComplete(); }));
  }
  cv::Mat shown(size_t index) const { return pixelsOf(source.cells[index]->getImageDataForDisplay()); }

  TempRoot root;
  Source source;
  std::shared_ptr<NSWindow> window;
  std::shared_ptr<KTRThumbListView> list;
};

TEST_F(ThumbListEffectsTest, EditsWorkOnTheOneSelectedImageOnly) {
  const cv::Mat a = shown(0), b = shown(1);
  // Nothing selected, then two: nothing is prepared, previewed, applied or undone.
  list->setCanSelectMultipleItems(true);
  NSIndexSet two;
  two.addIndex(0);
  two.addIndex(1);
  for (const NSIndexSet& selection : std::vector<NSIndexSet>{NSIndexSet(), two}) {
    list->deselectAllItems();
    list->selectItemAtIndexes(selection);
    auto right = turn(RotateModeRight);
    EXPECT_FALSE(list->prepareForDoingEffect(right));
    list->implementEffect(right);
    list->applyEffectOperation(right, false);
    list->startCropWithSizePreserveAspectRatio(NSMakeSize(100, 100), false);
    EXPECT_FALSE(list->isCropping());
    EXPECT_FALSE(list->itemCanUndo());
    list->removeAllEffects();
  }
  pumpEvents();
  EXPECT_EQ(list->drawingStatistics().previewsMade, 0u);
  for (const CellRef& cell : source.cells) EXPECT_FALSE(cell->canUndoEffect()) << cell->title();

  // One selected: the turn is made on it alone, and undone and redone exactly.
  list->setCanSelectMultipleItems(false);
  select(1);
  auto right = turn(RotateModeRight);
  ASSERT_TRUE(list->prepareForDoingEffect(right));
  EXPECT_FALSE(list->itemCanUndo());
  list->applyEffectOperation(right, false);
  cv::Mat turned;
  cv::rotate(b, turned, cv::ROTATE_90_CLOCKWISE);
  EXPECT_TRUE(samePixels(shown(1), turned));
  EXPECT_TRUE(samePixels(shown(0), a));
  EXPECT_TRUE(list->itemCanUndo());
  EXPECT_FALSE(list->itemCanRedo());
  ASSERT_TRUE(pumpUntil([&] { return list->isDrawingComplete(); })) << "the new image and its thumbnail are drawn";
  list->applyPreviousEffect();
  EXPECT_TRUE(samePixels(shown(1), b));
  EXPECT_TRUE(list->itemCanRedo());
  list->applyNextEffect();
  EXPECT_TRUE(samePixels(shown(1), turned));
  list->applyEffectOperation(turn(RotateModeMirrorTopBottom), false);
  list->removeAllEffects();
  EXPECT_TRUE(samePixels(shown(1), b));
  EXPECT_FALSE(list->itemCanUndo());
  EXPECT_FALSE(list->itemCanRedo());

  // The histories are the images' own: a reordered round keeps each one's edits.
  list->applyEffectOperation(turn(RotateModeHalf), false);
  std::swap(source.cells[0], source.cells[1]);
  list->reloadData();
  select(1);
  EXPECT_FALSE(list->itemCanUndo()) << "A, now second, was never edited";
  select(0);
  ASSERT_TRUE(list->itemCanUndo());
  list->applyPreviousEffect();
  EXPECT_TRUE(samePixels(shown(0), b));
}

TEST_F(ThumbListEffectsTest, APreviewIsDrawnOverTheImageButNeverRecorded) {
  select(0);
  const uint64_t version = source.cells[0]->contentVersion();
  const cv::Mat a = shown(0);
  auto effect = turn(RotateModeLeft);
  ASSERT_TRUE(list->prepareForDoingEffect(effect));
  list->implementEffect(effect);
  EXPECT_FALSE(list->isDrawingComplete()) << "made off the main thread";
  ASSERT_TRUE(pumpUntil([&] { return list->isDrawingComplete(); }));
  EXPECT_EQ(list->drawingStatistics().previewsMade, 1u);
  saveScreenshot(*list, "KTRThumbListView_preview");
  // The tool goes on changing its effect: the preview follows, the image does not.
  effect->rotateModes().push_back(RotateModeMirrorLeftRight);
  effect->appendRotateMode(RotateModeMirrorLeftRight);
  list->implementEffect(effect);
  ASSERT_TRUE(pumpUntil([&] { return list->isDrawingComplete(); }));
  EXPECT_EQ(list->drawingStatistics().previewsMade, 2u);
  EXPECT_EQ(source.cells[0]->contentVersion(), version);
  EXPECT_TRUE(samePixels(shown(0), a));
  EXPECT_FALSE(list->itemCanUndo());
  list->cancelEffectOperation();
  EXPECT_TRUE(list->isDrawingComplete()) << "the image as it is, drawn already";
  EXPECT_FALSE(list->itemCanUndo());

  // Showing another image drops a preview; applying records the effect and drops it too.
  list->implementEffect(effect);
  select(2);
  select(0);
  EXPECT_TRUE(list->isDrawingComplete());
  list->implementEffect(effect);
  list->applyEffectOperation(effect, false);
  EXPECT_TRUE(list->itemCanUndo());
  cv::Mat expected;
  cv::rotate(a, expected, cv::ROTATE_90_COUNTERCLOCKWISE);
  cv::flip(expected, expected, 1);
  EXPECT_TRUE(samePixels(shown(0), expected));
  ASSERT_TRUE(pumpUntil([&] { return list->isDrawingComplete(); }));
}

// The crop frame at 72 dpi, where a point of the image is one of its pixels.
TEST_F(ThumbListEffectsTest, TheCropFrameStaysOnTheImageAndFollowsTheMouse) {
  select(1);   // 480 x 640 at 72 dpi
  const cv::Mat b = shown(1);
  list->startCropWithSizePreserveAspectRatio(NSMakeSize(160, 120), false);
  ASSERT_TRUE(list->isCropping());
  EXPECT_EQ(list->cropFrame(), NSMakeRect(160, 260, 160, 120)) << "centred";
  // Too large: shrunk to the image, keeping its proportions; a new size keeps the centre.
  list->startCropWithSizePreserveAspectRatio(NSMakeSize(960, 320), true);
  EXPECT_EQ(list->cropFrame(), NSMakeRect(0, 240, 480, 160));
  list->setCropFrame(NSMakeRect(-50, 600, 300, 100));
  EXPECT_EQ(list->cropFrame(), NSMakeRect(0, 540, 300, 100)) << "kept on the image, its proportions kept";

  // Free again: the mouse moves it by its middle and resizes it by a corner.
  list->startCropWithSizePreserveAspectRatio(NSMakeSize(160, 120), false);
  list->setCropFrame(NSMakeRect(100, 100, 200, 150));
  NSRect drawn = list->cropFrameInView();
  ASSERT_FALSE(NSIsEmptyRect(drawn));
  const double perViewPoint = 200 / drawn.size.width;   // image points per point of the list
  mouseDrag(*list, middle(drawn), NSMakePoint(NSMidX(drawn) + 40, NSMidY(drawn) + 20));
  NSRect moved = list->cropFrame();
  EXPECT_NEAR(moved.origin.x, 100 + 40 * perViewPoint, 1.5);
  EXPECT_NEAR(moved.origin.y, 100 + 20 * perViewPoint, 1.5);
  EXPECT_EQ(moved.size, NSMakeSize(200, 150));
  drawn = list->cropFrameInView();
  mouseDrag(*list, NSMakePoint(NSMaxX(drawn), NSMaxY(drawn)), NSMakePoint(NSMaxX(drawn) + 2000, NSMaxY(drawn) + 2000));
  const NSRect grown = list->cropFrame();
  EXPECT_EQ(grown.origin, moved.origin) << "the opposite corner stays";
  EXPECT_EQ(NSMaxX(grown), 480) << "no further than the image";
  EXPECT_EQ(NSMaxY(grown), 640);
  drawn = list->cropFrameInView();
  mouseDrag(*list, NSMakePoint(NSMinX(drawn), NSMidY(drawn)), NSMakePoint(NSMinX(drawn) + 30, NSMidY(drawn) + 300));
  EXPECT_NEAR(list->cropFrame().origin.x, moved.origin.x + 30 * perViewPoint, 1.5) << "an edge moves only its side";
  EXPECT_EQ(list->cropFrame().origin.y, grown.origin.y);
  EXPECT_EQ(NSMaxX(list->cropFrame()), 480);

  // Held to 4:3, a corner drag keeps the proportions.
  list->startCropWithSizePreserveAspectRatio(NSMakeSize(160, 120), true);
  list->setCropFrame(NSMakeRect(40, 40, 160, 120));
  drawn = list->cropFrameInView();
  mouseDrag(*list, NSMakePoint(NSMaxX(drawn), NSMinY(drawn)), NSMakePoint(NSMaxX(drawn) + 60, NSMinY(drawn) - 5));
  const NSRect held = list->cropFrame();
  EXPECT_GT(held.size.width, 160);
  EXPECT_NEAR(held.size.width / held.size.height, 4.0 / 3.0, 0.02);
  EXPECT_EQ(held.origin.x, 40);
  EXPECT_EQ(NSMaxY(held), 160) << "the top left corner stays";
  ASSERT_TRUE(pumpUntil([&] { return list->isDrawingComplete(); }));
  EXPECT_FALSE(saveScreenshot(*window, "KTRThumbListView_crop_frame").empty());

  // Applied: the image is cut to the frame; the frame closes unless the crop is to stay.
  auto crop = KTRCropEffect::effect();
  crop->setCropArea(NSMakeRect(0, 0, 160, 120));
  EXPECT_EQ(list->applyCropAreaForEffect(turn(RotateModeRight), false), NSZeroRect);
  const NSRect area = list->applyCropAreaForEffect(crop, true);
  EXPECT_EQ(area, held);
  EXPECT_EQ(crop->cropArea(), held);
  list->applyEffectOperation(crop, true);
  EXPECT_TRUE(list->isCropping());
  const int top = 640 - int(NSMaxY(held));
  const cv::Mat expected = b(cv::Rect(int(held.origin.x), top, int(held.size.width), int(held.size.height)));
  EXPECT_TRUE(samePixels(shown(1), expected));
  EXPECT_EQ(source.cells[1]->displayImageWidth(), int64_t(held.size.width));
  list->applyPreviousEffect();
  EXPECT_TRUE(samePixels(shown(1), b));
  list->applyCropAreaForEffect(crop, false);
  list->applyEffectOperation(crop, false);
  EXPECT_FALSE(list->isCropping());
  EXPECT_TRUE(samePixels(shown(1), expected));
  list->applyPreviousEffect();
  list->applyNextEffect();
  EXPECT_TRUE(samePixels(shown(1), expected));

  // Cancelled, or another image shown: no frame.
  list->startCropWithSizePreserveAspectRatio(NSMakeSize(50, 50), false);
  list->cancelCropOperation();
  EXPECT_FALSE(list->isCropping());
  list->startCropWithSizePreserveAspectRatio(NSMakeSize(50, 50), false);
  select(0);
  EXPECT_FALSE(list->isCropping());
  EXPECT_EQ(list->cropFrameInView(), NSZeroRect);
}

// The collage mode over image files: the picture its settings make of the files it uses,
// previewed and then written into the TempDirectory; edits wait meanwhile.
TEST_F(ThumbListEffectsTest, TheCollageModeShowsAndWritesThePictureOfItsFiles) {
  select(0);
  const std::string folder = KTRMorvaneCommonUtility::sharedCommonUtility().getMorvaneTempDirectory();
  std::vector<NSURL> files;
  for (const auto& [name, w, h] : std::vector<std::tuple<std::string, int, int>>{{"A", 60, 40}, {"B", 40, 60}, {"C", 50, 50}}) {
    auto cell = makeCell(name, w, h, 100);
    const std::string path = folder + "/" + name + ".png";
    ASSERT_TRUE(images().saveImageBufferToPath(cell->getOriginalImageData().get(), path));
    files.push_back(NSURL::fileURLWithPath(path));
  }
  // Anything but a collage effect starts nothing.
  list->startCollageWithFilesAndEffectImage(files, turn(RotateModeRight), 0);
  EXPECT_FALSE(list->isInCollageMode());

  struct Case {
    const char* label;
    int64_t type, imageIndex, style;
    uint64_t width, height;
    bool cardPage;
  } cases[] = {
      // The last file merges with the one before it: B, then C brought to B's height.
      {"a merge of the last file", EffectTypeMerge, 2, KTRMergeStyleSideBySide, 40 + 60, 60, false},
      {"a merge on a card page", EffectTypeMerge, 0, KTRMergeStyleCardPage, 827, 1169, true},
      // Two square cells of the first file's area in a row.
      {"a collage", EffectTypeCollage, -1, 2, 2 * 49, 49, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto effect = KTRCollageEffect::effect();
    effect->setType(c.type);
    effect->setItemsValue(2);
    effect->setScaleValue(10);
    effect->setThicknessValue(0);
    list->startCollageWithFilesAndEffectImage(files, effect, c.imageIndex);
    ASSERT_TRUE(list->isInCollageMode());
    EXPECT_FALSE(list->prepareForDoingEffect(turn(RotateModeRight)));
    auto change = KTRCollageEffect::effect();
    change->setType(c.type);
    change->setStyleValue(c.style);
    list->changeCollageForEffect(change);
    ASSERT_TRUE(pumpUntil([&] { return list->isCollagePreviewReady(); }));
    const std::string path = list->applyCollage();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(stringByDeletingLastPathComponent(path), folder);
    EXPECT_EQ(lastPathComponent(path).rfind("5_", 0) == 0, c.cardPage) << path;
    KTRImageBuffer* written = images().createImageBufferAtPath(path);
    EXPECT_EQ(images().getWidthOfImageData(written), c.width);
    EXPECT_EQ(images().getHeightOfImageData(written), c.height);
    images().deleteImageBuffer(written);
    EXPECT_FALSE(list->isInCollageMode());
    EXPECT_TRUE(list->prepareForDoingEffect(turn(RotateModeRight)));
  }

  // The view made smaller: the picture is made again for its new size.
  auto merge2 = KTRCollageEffect::effect();
  merge2->setType(EffectTypeMerge);
  list->startCollageWithFilesAndEffectImage(files, merge2, 0);
  ASSERT_TRUE(pumpUntil([&] { return list->isCollagePreviewReady(); }));
  const uint64_t made = list->drawingStatistics().collagePreviewsMade;
  list->setFrame(NSMakeRect(0, 0, 500, 400));
  ASSERT_TRUE(pumpUntil([&] { return list->drawingStatistics().collagePreviewsMade > made && list->isCollagePreviewReady(); }));
  list->cancelCollageOperation();

  // A file that cannot be read makes no picture: nothing is written, the mode stays until cancelled.
  auto merge = KTRCollageEffect::effect();
  merge->setType(EffectTypeMerge);
  list->startCollageWithFilesAndEffectImage({NSURL::fileURLWithPath(folder + "/missing.png"), files[0]}, merge, 0);
  EXPECT_EQ(list->applyCollage(), "");
  EXPECT_TRUE(list->isInCollageMode());
  list->cancelCollageOperation();
  EXPECT_FALSE(list->isInCollageMode());
  EXPECT_EQ(list->applyCollage(), "");
}

}  // namespace
