// The collage effect's pictures: where each image of a merge or a collage lands, at what size,
// with what fill, and the settings a change carries.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "KTRMorvaneUtility/KTRCollageEffect.h"
#include "KTRMorvaneUtility/KTRImageUtility.h"

namespace {

KTRImageUtility& util() { return KTRImageUtility::sharedImageUtility(); }

struct Rgb {
  int r, g, b;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};
const Rgb kRed{220, 30, 30}, kBlue{30, 30, 220}, kWhite{255, 255, 255};

std::unique_ptr<KTRImageBuffer, void (*)(KTRImageBuffer*)> owned(KTRImageBuffer* b) {
  return {b, [](KTRImageBuffer* p) { util().deleteImageBuffer(p); }};
}

// A plain image of one colour (or grey, when grey is at least 0).
auto plain(int width, int height, Rgb colour, int dpi = 100, int grey = -1) {
  std::vector<uint8_t> bytes;
  for (int i = 0; i < width * height; ++i) {
    if (grey >= 0) {
      bytes.push_back(uint8_t(grey));
    } else {
      bytes.push_back(uint8_t(colour.r));
      bytes.push_back(uint8_t(colour.g));
      bytes.push_back(uint8_t(colour.b));
    }
  }
  return owned(util().createImageBufferFromScannedDataWithByteAndPixelAndLineAndResolutionAndRGBAndBottomUpAndScanBit(
      bytes.data(), width * (grey >= 0 ? 1 : 3), width, height, dpi, grey < 0, false, grey >= 0 ? 8 : 24));
}

Rgb at(const KTRImageBuffer* b, int x, int y) {
  const KTRImagePixels p = util().getPixelsOfImageData(b);
  const uint8_t* px = p.data + size_t(y) * p.bytesPerRow + size_t(x) * p.channels;
  if (p.channels == 1) return {px[0], px[0], px[0]};
  return {px[2], px[1], px[0]};   // stored B, G, R
}

bool near(Rgb a, Rgb b) { return std::abs(a.r - b.r) < 8 && std::abs(a.g - b.g) < 8 && std::abs(a.b - b.b) < 8; }

std::string name(Rgb c) { return c == kRed ? "red" : c == kBlue ? "blue" : c == kWhite ? "white" : "other"; }

std::string what(const KTRImageBuffer* b, int x, int y) {
  const Rgb c = at(b, x, y);
  for (Rgb known : {kRed, kBlue, kWhite})
    if (near(c, known)) return name(known);
  return "other";
}

struct Spot {
  int x, y;
  const char* expected;
};

TEST(KTRCollageEffectTest, AMergePutsTheTwoImagesWhereItsStyleFitAndAlignmentSay) {
  // The first image is 40 x 60 red, the second 80 x 30 blue, both at 100 dpi.
  struct Case {
    const char* label;
    int64_t style, fit, align;
    int width, height;
    std::vector<Spot> spots;
  } cases[] = {
      {"side by side, the same height", 1, -1, -1, 40 + 160, 60, {{20, 30, "red"}, {120, 30, "blue"}}},
      {"stacked, the same width", 2, -1, -1, 80, 120 + 30, {{40, 60, "red"}, {40, 135, "blue"}}},
      {"side by side at the wider's width, top", 1, 2, 1, 160, 120,
       {{40, 60, "red"}, {120, 15, "blue"}, {120, 100, "white"}}},
      {"side by side at the wider's width, bottom", 1, 2, 2, 160, 120, {{120, 15, "white"}, {120, 105, "blue"}}},
      {"stacked at the higher's height, right", 2, 3, 2, 160, 120,
       {{140, 30, "red"}, {20, 30, "white"}, {80, 90, "blue"}}},
      {"stacked at the higher's height, centred", 2, 3, 0, 160, 120, {{80, 30, "red"}, {20, 30, "white"}}},
      // A4 at 100 dpi; half an inch of margin; the images keep their size, a quarter inch apart.
      {"on a card page", 5, -1, -1, 827, 1169,
       {{10, 10, "white"}, {413, 80, "red"}, {413, 125, "white"}, {413, 150, "blue"}, {300, 80, "white"}}},
  };
  auto red = plain(40, 60, kRed), blue = plain(80, 30, kBlue);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    KTRCollageEffect merge;
    merge.setType(EffectTypeMerge);
    merge.setStyleValue(c.style);
    merge.setNFit(c.fit);
    merge.setNAlign(c.align);
    auto picture = owned(merge.createCollageImageFromImages({red.get(), blue.get()}));
    ASSERT_TRUE(picture);
    EXPECT_EQ(util().getWidthOfImageData(picture.get()), uint64_t(c.width));
    EXPECT_EQ(util().getHeightOfImageData(picture.get()), uint64_t(c.height));
    EXPECT_EQ(util().getResolutionOfImageBuffer(picture.get()), 100u);
    for (const Spot& s : c.spots) EXPECT_EQ(what(picture.get(), s.x, s.y), s.expected) << s.x << "," << s.y;
  }

  // A preview from copies a quarter of the size: the page shrinks with them.
  KTRCollageEffect card;
  card.setType(EffectTypeMerge);
  card.setStyleValue(KTRMergeStyleCardPage);
  auto small = owned(card.createCollageImageFromImages({red.get(), blue.get()}, 4));
  ASSERT_TRUE(small);
  EXPECT_EQ(util().getWidthOfImageData(small.get()), 207u);
  EXPECT_EQ(util().getHeightOfImageData(small.get()), 292u);

  // One image alone is given back as it is; none gives nothing.
  auto alone = owned(card.createCollageImageFromImages({nullptr, red.get()}));
  ASSERT_TRUE(alone);
  EXPECT_EQ(util().getWidthOfImageData(alone.get()), 40u);
  EXPECT_FALSE(owned(card.createCollageImageFromImages({nullptr})));
}

TEST(KTRCollageEffectTest, ACollageLaysItsCellsOutByStyleWithTheFillAroundThem) {
  // Five 40 x 40 images, square cells, 4 pixels of fill around and between.
  struct Case {
    const char* label;
    int64_t style;
    int width, height;
    Spot second;   // the middle of the second cell
  } cases[] = {
      {"a grid as near square as may be", 1, 3 * 40 + 4 * 4, 2 * 40 + 3 * 4, {68, 24, "blue"}},
      {"one row", 2, 5 * 40 + 6 * 4, 40 + 2 * 4, {68, 24, "blue"}},
      {"one column", 3, 40 + 2 * 4, 5 * 40 + 6 * 4, {24, 68, "blue"}},
      {"the first across the top over the others", 4, 4 * 40 + 5 * 4, 2 * 40 + 3 * 4, {24, 68, "blue"}},
  };
  std::vector<decltype(plain(1, 1, kRed))> images;
  std::vector<const KTRImageBuffer*> inputs;
  for (int i = 0; i < 5; ++i) {
    images.push_back(plain(40, 40, i == 0 ? kRed : kBlue));
    inputs.push_back(images.back().get());
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    KTRCollageEffect collage;
    collage.setItemsValue(5);
    collage.setStyleValue(c.style);
    collage.setScaleValue(10);
    collage.setThicknessValue(4);
    collage.setRoundCornerValue(10);
    collage.setCfColorValue({1, 1, 1});
    auto picture = owned(collage.createCollageImageFromImages(inputs));
    ASSERT_TRUE(picture);
    EXPECT_EQ(util().getWidthOfImageData(picture.get()), uint64_t(c.width));
    EXPECT_EQ(util().getHeightOfImageData(picture.get()), uint64_t(c.height));
    EXPECT_EQ(what(picture.get(), 1, 1), "white");       // the fill around
    EXPECT_EQ(what(picture.get(), 5, 5), "white");       // a rounded corner of the first cell
    EXPECT_EQ(what(picture.get(), 24, 24), "red");       // the first cell's middle
    EXPECT_EQ(what(picture.get(), c.second.x, c.second.y), c.second.expected);
    EXPECT_EQ(what(picture.get(), 24, 46), "white");   // below the first cell
  }

  // The shape: scale 0 is twice as wide as high, 20 twice as high; the cell keeps the area.
  KTRCollageEffect wide;
  wide.setItemsValue(2);
  wide.setStyleValue(2);
  wide.setScaleValue(0);
  wide.setThicknessValue(0);
  auto row = owned(wide.createCollageImageFromImages(inputs));
  ASSERT_TRUE(row);
  EXPECT_EQ(util().getWidthOfImageData(row.get()), 2u * 57);
  EXPECT_EQ(util().getHeightOfImageData(row.get()), 28u);
}

TEST(KTRCollageEffectTest, ThePictureIsGreyOnlyWhenEveryImageAndTheFillAreGrey) {
  auto grey = plain(20, 20, kWhite, 150, 90), colour = plain(20, 20, kRed, 150);
  struct Case {
    const char* label;
    bool colourImage;
    KTRCollageColor fill;
    int channels;
  } cases[] = {
      {"grey images, grey fill", false, {0.5, 0.5, 0.5}, 1},
      {"grey images, a coloured fill", false, {1, 0, 0}, 3},
      {"a colour image", true, {0.5, 0.5, 0.5}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    KTRCollageEffect merge;
    merge.setType(EffectTypeMerge);
    merge.setCfColorValue(c.fill);
    auto picture = owned(merge.createCollageImageFromImages({grey.get(), c.colourImage ? colour.get() : grey.get()}));
    ASSERT_TRUE(picture);
    EXPECT_EQ(util().getChannelsOfImageData(picture.get()), c.channels);
    EXPECT_EQ(util().getBitsPerSampleOfImageData(picture.get()), 8);
  }
}

TEST(KTRCollageEffectTest, AChangeCarriesOnlyTheFieldsItSets) {
  KTRCollageEffect shown;
  shown.setType(EffectTypeMerge);
  shown.setType(7);   // not a collage type: ignored
  EXPECT_EQ(shown.type(), EffectTypeMerge);
  shown.setStyleValue(1);
  shown.setNFit(2);
  shown.setCfColorValue({0, 0, 0});

  KTRCollageEffect change;   // every field -1, white
  change.setNAlign(2);
  change.setCfColorValue({1, 0, 0});
  shown.takeSettingsFrom(change);
  EXPECT_EQ(shown.styleValue(), 1);
  EXPECT_EQ(shown.nFit(), 2);
  EXPECT_EQ(shown.nAlign(), 2);
  EXPECT_EQ(shown.cfColorValue(), (KTRCollageColor{0, 0, 0}));   // no bColorValue 1: the colour stays

  change.setBColorValue(1);
  shown.takeSettingsFrom(change);
  EXPECT_EQ(shown.cfColorValue(), (KTRCollageColor{1, 0, 0}));

  const auto copy = std::dynamic_pointer_cast<KTRCollageEffect>(shown.copyEffect());
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->type(), EffectTypeMerge);
  EXPECT_EQ(copy->nAlign(), 2);
  EXPECT_EQ(copy->imagesUsed(), 2u);
}

TEST(KTRCollageEffectTest, APictureLargerThanAnImageMayBeIsNotMade) {
  auto tall = plain(2, 40000, kRed, 72);
  KTRCollageEffect merge;
  merge.setType(EffectTypeMerge);
  merge.setStyleValue(KTRMergeStyleStacked);
  EXPECT_FALSE(owned(merge.createCollageImageFromImages({tall.get(), tall.get()})));
}

}  // namespace
