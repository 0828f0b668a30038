// The scan preview: an image file shown scaled to fit (read on a worker), scan areas in the
// image's own pixels with a top-left origin, and the editable area dragged with the mouse as a
// person drags it, always staying inside the image.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "AppKit/NSApplication.h"
#include "AppKit/NSWindow.h"
#include "Foundation/FileManager.h"
#include "KTRMorvaneUIKit/KTRCropUtilityView.h"
#include "KTRMorvaneUtility/KTRImageUtility.h"
#include "support/EventLoop.h"
#include "support/Screenshot.h"
#include "support/TempRoot.h"
#include "support/UserInput.h"

namespace {

// A TIFF of width x height pixels: a light page with a dark band across its top quarter, so a
// screenshot shows which way up it is.
std::string writePage(const std::string& path, int width, int height) {
  std::vector<uint8_t> rows(size_t(width) * 3 * size_t(height), 236);
  for (int y = 0; y < height / 4; ++y)
    for (int x = 0; x < width * 3; ++x) rows[size_t(y) * size_t(width) * 3 + size_t(x)] = 70;
  KTRImageUtility& images = KTRImageUtility::sharedImageUtility();
  KTRImageBuffer* buffer =
      images.createImageBufferFromScannedDataWithByteAndPixelAndLineAndResolutionAndRGBAndBottomUpAndScanBit(
          rows.data(), width * 3, width, height, 300, true, false, 24);
  EXPECT_TRUE(buffer);
  EXPECT_TRUE(images.saveImageBufferToPath(buffer, path));
  images.deleteImageBuffer(buffer);
  return path;
}

class CropUtilityViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NSApplication::sharedApplication();
    root = std::make_unique<TempRoot>();
    // 320 x 470 leaves 300 x 450 for the image inside the margins: a 600 x 900 page is drawn at
    // half its size, from (10, 10).
    window = std::make_shared<NSWindow>(NSMakeRect(0, 0, 320, 470), NSWindowStyleMaskBorderless);
    view = KTRCropUtilityView::initWithFrame(window->contentView()->bounds());
    window->contentView()->addSubview(view);
  }
  void load(const std::string& path) {
    view->setPreviewImageWithFile(path);
    ASSERT_TRUE(pumpUntil([&] { return !view->isLoadingPreview(); }));
  }
  std::unique_ptr<TempRoot> root;
  std::shared_ptr<NSWindow> window;
  std::shared_ptr<KTRCropUtilityView> view;
};

TEST_F(CropUtilityViewTest, ShowsTheFileScaledToFitAndNothingForAMissingOrUnreadableFile) {
  load(writePage(root->file("page.tif"), 600, 900));
  EXPECT_EQ(view->previewImageSize(), NSMakeSize(600, 900));
  EXPECT_EQ(view->imageFrame(), NSMakeRect(10, 10, 300, 450));
  // A wider view keeps the proportions and centres the page.
  view->setFrame(NSMakeRect(0, 0, 620, 470));
  EXPECT_EQ(view->imageFrame(), NSMakeRect(160, 10, 300, 450));
  view->setFrame(NSMakeRect(0, 0, 320, 470));

  ASSERT_TRUE(NSFileManager::createFileAtPath(root->file("notes.tif"), "not an image"));
  for (const std::string& path : {root->file("notes.tif"), root->file("missing.tif"), std::string()}) {
    SCOPED_TRACE(path);
    load(path);
    EXPECT_EQ(view->previewImageSize(), NSMakeSize(0, 0));
    EXPECT_EQ(view->imageFrame(), NSZeroRect);
  }

  // A file asked for while another is still being read replaces it.
  const std::string wide = writePage(root->file("wide.tif"), 900, 300);
  view->setPreviewImageWithFile(root->file("page.tif"));
  load(wide);
  EXPECT_EQ(view->previewImageSize(), NSMakeSize(900, 300));
  pumpEvents();
  EXPECT_EQ(view->previewImageSize(), NSMakeSize(900, 300));
}

// The scan flow gives the view a fresh preview and then writes a plain image over the file at
// once: the view shows the file as it was given, however soon it is replaced or removed.
TEST_F(CropUtilityViewTest, ShowsTheFileAsItWasGivenWhenItIsReplacedOrRemovedAtOnce) {
  const std::string path = writePage(root->file("Preview.tif"), 600, 900);
  const std::string other = writePage(root->file("other.tif"), 900, 300);
  view->setPreviewImageWithFile(path);
  ASSERT_TRUE(NSFileManager::moveItemAtPath(other, path + ".new"));
  ASSERT_TRUE(NSFileManager::removeItemAtPath(path));
  ASSERT_TRUE(NSFileManager::moveItemAtPath(path + ".new", path));
  ASSERT_TRUE(pumpUntil([&] { return !view->isLoadingPreview(); }));
  EXPECT_EQ(view->previewImageSize(), NSMakeSize(600, 900));

  view->setPreviewImageWithFile(path);
  ASSERT_TRUE(NSFileManager::removeItemAtPath(path));
  ASSERT_TRUE(pumpUntil([&] { return !view->isLoadingPreview(); }));
  EXPECT_EQ(view->previewImageSize(), NSMakeSize(900, 300));
}

TEST_F(CropUtilityViewTest, TheCropRectIsTheEditableAreaInImagePixelsFromTheTopLeft) {
  EXPECT_EQ(view->getCropRect(), NSZeroRect);
  view->addArea(NSMakeRect(0, 0, 2482, 3508), false);
  EXPECT_EQ(view->getCropRect(), NSZeroRect) << "a fixed area is no crop rectangle";
  view->addArea(NSMakeRect(100, 100, 200, 300), true);
  EXPECT_EQ(view->getCropRect(), NSMakeRect(100, 100, 200, 300)) << "kept also before an image is shown";
  view->addArea(NSMakeRect(5, 6, 70, 80), true);
  EXPECT_EQ(view->getCropRect(), NSMakeRect(5, 6, 70, 80));
  EXPECT_EQ(view->areas().size(), 3u);

  load(writePage(root->file("page.tif"), 600, 900));
  // The top of the image is the top of the view: y 100 from the top is 250 points below it.
  EXPECT_EQ(view->viewRectForImageRect(NSMakeRect(100, 100, 200, 300)), NSMakeRect(60, 260, 100, 150));
  view->deleteAllAreas();
  EXPECT_EQ(view->getCropRect(), NSZeroRect);
  EXPECT_TRUE(view->areas().empty());
}

TEST_F(CropUtilityViewTest, DraggingMovesAndResizesTheEditableAreaInsideTheImage) {
  load(writePage(root->file("page.tif"), 600, 900));
  // The area (100, 100, 200, 300) is drawn at (60, 260, 100, 150): left 60, right 160,
  // bottom 260, top 410; its middle is (110, 335). One point is two image pixels.
  const NSRect area = NSMakeRect(100, 100, 200, 300);
  struct Case {
    const char* what;
    NSPoint from, to;
    NSRect expected;
  };
  const double minimum = KTRCropUtilityView::kMinimumAreaSide;
  const Case cases[] = {
      {"move right and down", {110, 335}, {130, 325}, NSMakeRect(140, 120, 200, 300)},
      {"move far out: stops at the bottom-right corner", {110, 335}, {510, -65}, NSMakeRect(400, 600, 200, 300)},
      {"move far out: stops at the top-left corner", {110, 335}, {-300, 800}, NSMakeRect(0, 0, 200, 300)},
      {"the right edge", {160, 335}, {180, 335}, NSMakeRect(100, 100, 240, 300)},
      {"the bottom edge past the image", {110, 260}, {110, 0}, NSMakeRect(100, 100, 200, 800)},
      {"the top-left corner past the image", {60, 410}, {-40, 510}, NSMakeRect(0, 0, 300, 400)},
      {"the left edge over the right one", {60, 335}, {300, 335}, NSMakeRect(300 - minimum, 100, minimum, 300)},
      {"the top edge over the bottom one", {110, 410}, {110, 100}, NSMakeRect(100, 400 - minimum, 200, minimum)},
      {"a press outside the area", {250, 100}, {280, 60}, area},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    view->deleteAllAreas();
    view->addArea(NSMakeRect(0, 0, 600, 900), false);
    view->addArea(area, true);
    mouseDrag(*view, c.from, c.to);
    EXPECT_EQ(view->getCropRect(), c.expected);
    EXPECT_EQ(view->areas().front().rect, NSMakeRect(0, 0, 600, 900)) << "the fixed area stays";
  }

  // Without an editable area nothing moves.
  view->deleteAllAreas();
  view->addArea(area, false);
  mouseDrag(*view, {110, 335}, {130, 325});
  EXPECT_EQ(view->areas().front().rect, area);
}

TEST_F(CropUtilityViewTest, ScreenshotOfAPageWithAFixedAndAnEditableArea) {
  load(writePage(root->file("page.tif"), 600, 900));
  view->addArea(NSMakeRect(0, 0, 500, 700), false);
  view->addArea(NSMakeRect(120, 160, 300, 420), true);
  const std::string shot = saveScreenshot(*window, "KTRCropUtilityView_areas");
  EXPECT_FALSE(shot.empty());
}

}  // namespace
