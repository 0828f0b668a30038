// Images: drawing into them, sprite rectangles in the image's own y-up coordinates, resources.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <thread>
#include <zlib.h>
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

namespace {
// A small picture with every kind of pixel a PNG can hold: colours, greys, and alpha.
QImage gradientPicture() {
  QImage image(7, 5, QImage::Format_ARGB32);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgba(x * 40, y * 60, 255 - x * 30, 255 - y * 50));
  return image;
}

// An 8-bit grey PNG of the given size, all black, written row by row.
std::vector<std::uint8_t> greyPng(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  auto put32 = [](std::vector<std::uint8_t>& v, std::uint32_t x) {
    for (int i = 3; i >= 0; --i) v.push_back(std::uint8_t(x >> (8 * i)));
  };
  auto chunk = [&](const char* type, const std::vector<std::uint8_t>& data) {
    put32(out, std::uint32_t(data.size()));
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put32(out, std::uint32_t(crc32(0, out.data() + start, uInt(out.size() - start))));
  };
  std::vector<std::uint8_t> header;
  put32(header, width);
  put32(header, height);
  header.insert(header.end(), {8, 0, 0, 0, 0});   // 8-bit grey, no interlace
  chunk("IHDR", header);
  std::vector<std::uint8_t> row(width + 1, 0), pixels(1 << 16);
  z_stream z{};
  deflateInit(&z, 1);
  std::vector<std::uint8_t> data;
  for (std::uint32_t y = 0; y <= height; ++y) {
    z.next_in = row.data();
    z.avail_in = y < height ? uInt(row.size()) : 0;
    const int flush = y < height ? Z_NO_FLUSH : Z_FINISH;
    do {
      z.next_out = pixels.data();
      z.avail_out = uInt(pixels.size());
      deflate(&z, flush);
      data.insert(data.end(), pixels.data(), pixels.data() + (pixels.size() - z.avail_out));
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  chunk("IDAT", data);
  chunk("IEND", {});
  return out;
}

std::vector<std::uint8_t> pngBytes(const QImage& image) {
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(image.save(&buffer, "PNG"));
  return {data.begin(), data.end()};
}
}  // namespace

// PNGs of every colour type and depth read to the same pixels as Qt's own reader gives; a PNG
// whose data ends early is no image.
TEST(Images, PngsOfEveryKindReadAsQtReadsThem) {
  QImage palette = gradientPicture().convertToFormat(QImage::Format_Indexed8);
  palette.setColor(0, qRgba(10, 20, 30, 0));   // a transparent palette entry
  const std::vector<std::pair<const char*, QImage>> cases = {
      {"rgb", gradientPicture().convertToFormat(QImage::Format_RGB32)},
      {"rgb with alpha", gradientPicture()},
      {"grey", gradientPicture().convertToFormat(QImage::Format_Grayscale8)},
      {"16-bit grey", gradientPicture().convertToFormat(QImage::Format_Grayscale16)},
      {"16-bit colour with alpha", gradientPicture().convertToFormat(QImage::Format_RGBA64)},
      {"palette with transparency", palette},
  };
  for (const auto& [name, picture] : cases) {
    SCOPED_TRACE(name);
    const std::vector<std::uint8_t> bytes = pngBytes(picture);
    const QImage expected = QImage::fromData(bytes.data(), int(bytes.size()), "PNG").convertToFormat(QImage::Format_ARGB32_Premultiplied);
    ASSERT_FALSE(expected.isNull());
    auto image = NSImage::imageWithData(bytes);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), NSMakeSize(7, 5));
    EXPECT_EQ(qtbridge::qtImage(*image), expected);
  }
  std::vector<std::uint8_t> truncated = pngBytes(gradientPicture());
  truncated.resize(truncated.size() - 30);
  EXPECT_EQ(NSImage::imageWithData(truncated), nullptr);
  truncated.resize(20);   // not even the whole header
  EXPECT_EQ(NSImage::imageWithData(truncated), nullptr);
  // A picture of one grey compresses to almost nothing whatever its size: one with more pixels
  // than Qt's limit for an image is no image, as Qt's reader has it, instead of a few hundred
  // megabytes made from a file of a few hundred kilobytes.
  const std::vector<std::uint8_t> bomb = greyPng(9000, 9000);
  EXPECT_LT(bomb.size(), 1u << 20);
  EXPECT_TRUE(QImage::fromData(bomb.data(), int(bomb.size()), "PNG").isNull());
  EXPECT_EQ(NSImage::imageWithData(bomb), nullptr);
  EXPECT_TRUE(NSImage::imageWithData(greyPng(90, 90)));   // the same file made small is an image
}
