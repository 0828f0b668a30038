// Images: drawing into them, sprite rectangles in the image's own y-up coordinates, resources.
#include <gtest/gtest.h>

#include <QImage>
#include <thread>
#include <vector>

#include "../../platform/AppKit/QtBridge.h"
#include "AppKit/NSImage.h"
#include "AppKit/NSView.h"
#include "AppKit/NSWindow.h"
#include "support/Screenshot.h"

namespace {
// A 20 x 20 sprite: bottom half red, top half blue (AppKit coordinates).
std::shared_ptr<NSImage> twoBandSprite() {
  auto image = std::make_shared<NSImage>(NSMakeSize(20, 20));
  image->lockFocus();
  NSColor::redColor().setFill();
  NSRectFill(NSMakeRect(0, 0, 20, 10));
  NSColor::colorWithSRGBRed(0, 0, 1, 1).setFill();
  NSRectFill(NSMakeRect(0, 10, 20, 10));
  image->unlockFocus();
  return image;
}

class SpriteView : public NSView {
 public:
  SpriteView(NSRect frame, std::shared_ptr<NSImage> sprite, NSRect from) : NSView(frame), sprite_(sprite), from_(from) {}
  void drawRect(NSRect) override { sprite_->drawInRect(bounds(), from_, NSCompositingOperationSourceOver, 1); }

 private:
  std::shared_ptr<NSImage> sprite_;
  NSRect from_;
};
}  // namespace

TEST(Images, SpriteRectanglesAreYUpAndDrawIntoViews) {
  auto sprite = twoBandSprite();
  QImage pixels = qtbridge::qtImage(*sprite);
  EXPECT_EQ(QColor(pixels.pixel(5, 2)), QColor(Qt::blue));   // top row of pixels: the y = 10..20 band
  EXPECT_EQ(QColor(pixels.pixel(5, 17)), QColor(Qt::red));
  auto bottom = sprite->imageFromRect(NSMakeRect(0, 0, 20, 10));
  ASSERT_TRUE(bottom);
  EXPECT_EQ(bottom->size(), NSMakeSize(20, 10));
  EXPECT_EQ(QColor(qtbridge::qtImage(*bottom).pixel(3, 3)), QColor(Qt::red));

  auto window = std::make_shared<NSWindow>(NSMakeRect(0, 0, 80, 40), NSWindowStyleMaskBorderless);
  window->contentView()->addSubview(std::make_shared<SpriteView>(NSMakeRect(0, 0, 40, 40), sprite, NSMakeRect(0, 0, 20, 10)));
  window->contentView()->addSubview(std::make_shared<SpriteView>(NSMakeRect(40, 0, 40, 40), sprite, NSMakeRect(0, 10, 20, 10)));
  window->makeKeyAndOrderFront();
  std::string path = saveScreenshot(*window, "appkit-sprite-rects");
  QImage shot(QString::fromStdString(path));
  ASSERT_FALSE(shot.isNull());
  EXPECT_EQ(QColor(shot.pixel(20, 20)), QColor(Qt::red));
  EXPECT_EQ(QColor(shot.pixel(60, 20)), QColor(Qt::blue));
}

TEST(Images, NamedResourcesLoadAndMissingOnesAreNull) {
  auto background = NSImage::imageNamed("AP_bg");
  ASSERT_TRUE(background);
  EXPECT_TRUE(background->isValid());
  EXPECT_EQ(NSImage::imageNamed("AP_bg.png"), NSImage::imageNamed("AP_bg.png"));  // cached
  EXPECT_EQ(NSImage::imageNamed("NoSuchImage"), nullptr);
  EXPECT_EQ(NSImage::imageWithContentsOfFile("/nonexistent.png"), nullptr);
  EXPECT_EQ(NSImage::imageWithData({1, 2, 3}), nullptr);
  auto copy = NSImage::imageWithData(twoBandSprite()->PNGRepresentation());
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->size(), NSMakeSize(20, 20));
}

// A resource image decodes its pixels when they are first used: its size comes before that from
// the file, and threads that first use it together all get the same pixels.
TEST(Images, NamedImageSizeBeforeDrawingAndPixelsForEveryThread) {
  auto background = NSImage::imageNamed("AP_bg");
  ASSERT_TRUE(background);
  EXPECT_EQ(background->size(), NSMakeSize(48, 129));   // the window background sprite
  EXPECT_EQ(background->pixelSize(), NSMakeSize(48, 129));
  EXPECT_TRUE(background->isValid());
  std::vector<QImage> seen(8);
  std::vector<std::thread> threads;
  for (QImage& image : seen) threads.emplace_back([&image, background] { image = qtbridge::qtImage(*background); });
  for (std::thread& t : threads) t.join();
  ASSERT_FALSE(seen[0].isNull());
  EXPECT_EQ(seen[0].size(), QSize(48, 129));
  for (const QImage& image : seen) EXPECT_EQ(image, seen[0]);
  EXPECT_EQ(background->pixelSize(), NSMakeSize(48, 129));
}
