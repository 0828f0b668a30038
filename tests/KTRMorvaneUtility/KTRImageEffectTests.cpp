// The effects that turn and cut images, and the image utility's exact turns and mirrors,
// checked pixel for pixel against OpenCV's own rotate and flip applied step by step.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "KTRMorvaneUtility/KTRCropEffect.h"
#include "KTRMorvaneUtility/KTRImageUtility.h"
#include "KTRMorvaneUtility/KTRRotateEffect.h"

namespace {

KTRImageUtility& util() { return KTRImageUtility::sharedImageUtility(); }

// Every pixel its own value: colour (x, y, x + 2y) at 8 bits, or grey y * width + x at 16 bits.
KTRImageBuffer* makeNumbered(int width, int height, bool colour, int dpi = 300) {
    std::vector<uint8_t> lines;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if (colour) {
                // The values are distinct while both sides are at most 256. The third channel
                // weighs x and y differently, so swapped axes show up there as well.
                lines.push_back(uint8_t(x));
                lines.push_back(uint8_t(y));
                lines.push_back(uint8_t(x + 2 * y));
            } else {
                // Distinct up to 65536 pixels; beyond that the values wrap, as on the large page
                // below, where only size, resolution and depth are checked.
                const uint16_t v = uint16_t(y * width + x);
                // 16-bit samples are handed over low byte first.
                lines.push_back(uint8_t(v));
                lines.push_back(uint8_t(v >> 8));
            }
        }
    const int bytesPerLine = width * (colour ? 3 : 2);
    // The caller owns the returned buffer and must pass it to deleteImageBuffer.
    return util().createImageBufferFromScannedDataWithByteAndPixelAndLineAndResolutionAndRGBAndBottomUpAndScanBit(
        lines.data(), bytesPerLine, width, height, dpi, colour, false, colour ? 24 : 16);
}

// A copy of the buffer's pixels as OpenCV holds them.
cv::Mat matOf(const KTRImageBuffer* buffer) {
    const KTRImagePixels p = util().getPixelsOfImageData(buffer);
    // Without pixels the result is an empty Mat, which fails the comparison with a real image.
    if (!p.data) return {};
    const int type = p.bitsPerSample == 16 ? CV_16UC(p.channels) : CV_8UC(p.channels);
    // The Mat is first laid over the buffer's own rows, with their true row length. The clone then
    // detaches it, so it stays valid after the buffer is changed in place or deleted. const_cast
    // is needed only because Mat takes a non-const pointer; nothing is written through it.
    return cv::Mat(int(p.height), int(p.width), type, const_cast<uint8_t*>(p.data), size_t(p.bytesPerRow)).clone();
}

bool samePixels(const cv::Mat& a, const cv::Mat& b) {
    // Size and type are compared first because norm throws when they differ. A largest difference
    // of 0 means that every sample in every channel agrees.
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

// One step as OpenCV does it.
cv::Mat step(const cv::Mat& m, int64_t mode) {
    cv::Mat out;
    switch (mode) {
        case RotateModeRight: cv::rotate(m, out, cv::ROTATE_90_CLOCKWISE); break;
        case RotateModeLeft: cv::rotate(m, out, cv::ROTATE_90_COUNTERCLOCKWISE); break;
        case RotateModeHalf: cv::rotate(m, out, cv::ROTATE_180); break;
        // Flip code 1 swaps left and right, code 0 top and bottom.
        case RotateModeMirrorLeftRight: cv::flip(m, out, 1); break;
        case RotateModeMirrorTopBottom: cv::flip(m, out, 0); break;
        // Unknown steps return the image as it is, which is the answer the rotate effect is held
        // to for its steps 99 and 0.
        default: out = m.clone(); break;
    }
    return out;
}

}  // namespace

TEST(KTRImageUtilityTurning, MirrorsThenTurnsEveryPixelExactly) {
    struct Case {
        // Quarter turns clockwise. Any whole number is allowed and counts modulo 4: 5 acts as 1,
        // -1 as 3 and -6 as 2.
        int64_t turns;
        bool mirror;
        std::vector<int64_t> steps;   // the same as steps of OpenCV
    };
    // With a mirror the steps list it first. The order matters for quarter turns: mirroring and
    // then turning right is not the same as turning right and then mirroring.
    const Case cases[] = {
        {0, false, {}},
        {1, false, {RotateModeRight}},
        {2, false, {RotateModeHalf}},
        {3, false, {RotateModeLeft}},
        {-1, false, {RotateModeLeft}},
        {5, false, {RotateModeRight}},
        {-6, false, {RotateModeHalf}},
        {0, true, {RotateModeMirrorLeftRight}},
        {1, true, {RotateModeMirrorLeftRight, RotateModeRight}},
        {2, true, {RotateModeMirrorLeftRight, RotateModeHalf}},
        {3, true, {RotateModeMirrorLeftRight, RotateModeLeft}},
    };
    // Sizes that fill no band evenly, in both kinds and depths.
    struct Image {
        int width, height;
        bool colour;
    };
    for (const Image im : {Image{130, 67, true}, Image{67, 201, false}, Image{1, 9, true}}) {
        // 240 dpi differs from the default of makeNumbered, so the check below shows that the
        // resolution comes from the source.
        KTRImageBuffer* source = makeNumbered(im.width, im.height, im.colour, 240);
        const cv::Mat original = matOf(source);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(im.width) + "x" + std::to_string(im.height) + " turns " +
                         std::to_string(c.turns) + (c.mirror ? " mirrored" : ""));
            cv::Mat expected = original.clone();
            // The expected image is built from single OpenCV steps, while the utility gets turns
            // and mirror in one call.
            for (int64_t s : c.steps) expected = step(expected, s);
            KTRImageBuffer* turned = util().createRotatedImageFromImageData(source, c.turns, c.mirror);
            ASSERT_TRUE(turned);
            EXPECT_TRUE(samePixels(matOf(turned), expected));
            EXPECT_EQ(util().getResolutionOfImageBuffer(turned), 240u);
            EXPECT_EQ(util().getModeOfImageData(turned), util().getModeOfImageData(source));
            util().deleteImageBuffer(turned);
        }
        EXPECT_TRUE(samePixels(matOf(source), original)) << "the given buffer is untouched";
        util().deleteImageBuffer(source);
    }

    // The sides differ, so a quarter turn in place must also change the buffer's size, from 40 x
    // 30 to 30 x 40.
    KTRImageBuffer* inPlace = makeNumbered(40, 30, true);
    const cv::Mat before = matOf(inPlace);
    ASSERT_TRUE(util().rotateImageDataWithQuarterTurnsAndMirror(inPlace, 1, false));
    EXPECT_TRUE(samePixels(matOf(inPlace), step(before, RotateModeRight)));
    util().deleteImageBuffer(inPlace);

    // A null buffer must be answered with false or null rather than a crash.
    KTRImageBuffer* none = nullptr;
    EXPECT_FALSE(util().rotateImageDataWithQuarterTurnsAndMirror(none, 1, false));
    EXPECT_EQ(util().createRotatedImageFromImageData(nullptr, 1, true), nullptr);
}

// Images for drawing and thumbnails are reduced by area, first by a whole factor when one
// divides both sides: they look as one averaging over the whole image makes them, sizes
// included, and are exactly that when no factor divides.
TEST(KTRImageUtilityReduction, LooksLikeOneAveragingOverTheWholeImage) {
    struct Case {
        int sourceWidth, sourceHeight;
        // The box the result has to fit into, not the size expected; that is worked out below from
        // the proportions.
        uint64_t width, height;
        // In 8-bit levels, averaged over the image for each channel.
        double meanDifference;   // at most
    };
    // 2480 x 3508 and 1000 x 704 share whole factors, 4 and 8, so they may be reduced in two
    // stages and get a small allowance. 1003 and 707 have no common factor and must match exactly.
    // The last box is larger than its image.
    const Case cases[] = {
        {2480, 3508, 600, 600, 1.0}, {2480, 3508, 256, 256, 1.0}, {1000, 704, 64, 64, 1.0},
        {1000, 704, 501, 400, 1.0},  {1003, 707, 300, 300, 0.0},  {1003, 707, 2000, 2000, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.sourceWidth) + "x" + std::to_string(c.sourceHeight) + " into " +
                     std::to_string(c.width) + "x" + std::to_string(c.height));
        // A smooth picture with a sharp square in it.
        cv::Mat picture(c.sourceHeight, c.sourceWidth, CV_8UC3);
        for (int y = 0; y < picture.rows; ++y)
            for (int x = 0; x < picture.cols; ++x) {
                // The hard edges of the square are where averaging in two stages and in one would
                // differ most; the smooth ramps around it hide little.
                const bool square = x > picture.cols / 3 && x < picture.cols / 2 && y > picture.rows / 3 && y < picture.rows / 2;
                picture.at<cv::Vec3b>(y, x) = square ? cv::Vec3b(20, 30, 40)
                                                     : cv::Vec3b(uint8_t(x * 255 / picture.cols), uint8_t(y * 255 / picture.rows),
                                                                 uint8_t((x + y) * 255 / (picture.cols + picture.rows)));
            }
        KTRImageBuffer* source =
            util().createImageBufferFromScannedDataWithByteAndPixelAndLineAndResolutionAndRGBAndBottomUpAndScanBit(
                picture.data, int64_t(picture.step[0]), picture.cols, picture.rows, 300, true, false, 24);
        // Read back from the buffer rather than taken from picture, so both sides of the
        // comparison hold their channels in the buffer's order.
        const cv::Mat original = matOf(source);
        KTRImageBuffer* display = util().createDisplayImageFromImageData(source, c.width, c.height);
        ASSERT_TRUE(display);
        const cv::Mat got = matOf(display);
        // The tighter side decides, and the 1.0 rules out enlarging. For 2480 x 3508 into 600 x
        // 600 it is 600 / 3508 = 0.171.
        const double fit = std::min({1.0, double(c.width) / c.sourceWidth, double(c.height) / c.sourceHeight});
        // Each side is rounded to the nearest pixel and kept at 1 or more. The same example gives
        // 424 x 600.
        const cv::Size size(std::max(1, int(std::lround(c.sourceWidth * fit))), std::max(1, int(std::lround(c.sourceHeight * fit))));
        ASSERT_EQ(got.size(), size);
        cv::Mat once = original;
        // With a fit of 1 nothing is resized, and the display image must equal the original.
        if (fit < 1) cv::resize(original, once, size, 0, 0, cv::INTER_AREA);
        cv::Mat difference;
        cv::absdiff(got, once, difference);
        const cv::Scalar mean = cv::mean(difference);
        // The worst channel counts, so an error in one colour is not thinned out by the other two.
        EXPECT_LE(std::max({mean[0], mean[1], mean[2]}), c.meanDifference);
        util().deleteImageBuffer(display);
        util().deleteImageBuffer(source);
    }
    // The thumbnail data: the resolution's size, depth kept.
    KTRImageBuffer* page = makeNumbered(2480, 3508, false, 300);
    KTRImageBuffer* thumb = util().createResizeImageFromScanDataToDPI(page, 72);
    ASSERT_TRUE(thumb);
    // 72 / 300 = 0.24: 2480 x 0.24 = 595.2 becomes 595, and 3508 x 0.24 = 841.92 becomes 842.
    EXPECT_EQ(util().getWidthOfImageData(thumb), 595u);
    EXPECT_EQ(util().getHeightOfImageData(thumb), 842u);
    EXPECT_EQ(util().getResolutionOfImageBuffer(thumb), 72u);
    EXPECT_EQ(util().getBitsPerSampleOfImageData(thumb), 16);
    util().deleteImageBuffer(thumb);
    util().deleteImageBuffer(page);
}

TEST(KTRRotateEffect, TurnsByItsStepsInTheirOrderAndOnlyByAppendedOnes) {
    struct Case {
        const char* what;
        std::vector<int64_t> steps;
        // Whether the steps together differ from doing nothing: right and left cancel out, and so
        // do four right turns.
        bool changes;
    };
    const Case cases[] = {
        {"fresh", {}, false},
        {"right then left", {RotateModeRight, RotateModeLeft}, false},
        {"four right turns", {RotateModeRight, RotateModeRight, RotateModeRight, RotateModeRight}, false},
        {"left", {RotateModeLeft}, true},
        {"right twice", {RotateModeRight, RotateModeRight}, true},
        {"half", {RotateModeHalf}, true},
        {"mirror left to right", {RotateModeMirrorLeftRight}, true},
        {"mirror top to bottom", {RotateModeMirrorTopBottom}, true},
        {"mirrored twice", {RotateModeMirrorLeftRight, RotateModeMirrorLeftRight}, false},
        {"right then mirrored", {RotateModeRight, RotateModeMirrorLeftRight}, true},
        {"mirrored then right", {RotateModeMirrorLeftRight, RotateModeRight}, true},
        {"half, top to bottom, left", {RotateModeHalf, RotateModeMirrorTopBottom, RotateModeLeft}, true},
        {"both mirrors make a half turn", {RotateModeMirrorTopBottom, RotateModeMirrorLeftRight}, true},
        {"an unknown step is ignored", {99, RotateModeRight, 0}, true},
    };
    // The sides differ, so a quarter turn too many or too few shows in the size as well as in the
    // pixels.
    KTRImageBuffer* source = makeNumbered(53, 31, true);
    const cv::Mat original = matOf(source);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto effect = KTRRotateEffect::effect();
        cv::Mat expected = original.clone();
        for (int64_t s : c.steps) {
            // The list and the applied steps are separate, so each step is entered in both here;
            // the part after the loop shows that the list alone turns nothing.
            effect->rotateModes().push_back(s);
            effect->appendRotateMode(s);
            expected = step(expected, s);
        }
        EXPECT_EQ(effect->type(), EffectTypeRotate);
        EXPECT_EQ(effect->changesImageOfSize(53, 31, 300), c.changes);
        KTRImageBuffer* made = effect->createImageByApplyingEffectToImageData(source);
        // A new image comes back even when the steps change nothing, as in the fresh case, and the
        // caller has to delete it.
        ASSERT_TRUE(made);
        EXPECT_TRUE(samePixels(matOf(made), expected));
        util().deleteImageBuffer(made);
    }
    // All the cases share this one source, so it has to come through every one of them unchanged.
    EXPECT_TRUE(samePixels(matOf(source), original));

    // The list is the caller's record; a copy keeps the steps and goes its own way.
    auto recorded = KTRRotateEffect::effect();
    recorded->rotateModes().push_back(RotateModeRight);
    // Only the list was filled, so the effect still changes nothing.
    EXPECT_FALSE(recorded->changesImageOfSize(53, 31, 300));
    recorded->appendRotateMode(RotateModeRight);
    // copyEffect returns the general effect type, so the cast is needed to reach the steps and
    // also shows that the copy is a rotate effect.
    auto copy = std::dynamic_pointer_cast<KTRRotateEffect>(recorded->copyEffect());
    ASSERT_TRUE(copy);
    // The original now has two applied steps. The copy, made before, must still show one.
    recorded->appendRotateMode(RotateModeRight);
    EXPECT_EQ(copy->appliedRotateModes(), std::vector<int64_t>{RotateModeRight});
    EXPECT_EQ(copy->rotateModes(), std::vector<int64_t>{RotateModeRight});
    ASSERT_TRUE(copy->applyEffectToImageData(source));
    // Unlike the creating call, this one changes the given buffer itself, which is now 31 x 53.
    EXPECT_TRUE(samePixels(matOf(source), step(original, RotateModeRight)));
    util().deleteImageBuffer(source);
    KTRImageBuffer* none = nullptr;
    EXPECT_FALSE(copy->applyEffectToImageData(none));
}

TEST(KTRCropEffect, TheAreaInPointsBecomesPixelsAtTheImagesResolutionClampedToIt) {
    struct Case {
        const char* what;
        NSRect area;   // points, from the bottom left
        uint64_t width, height, dpi;
        KTRPixelRect pixels;
    };
    // Points are 1/72 inch, so pixels are points x dpi / 72: at 300 dpi, 24 becomes 100 and 96
    // becomes 400. The edges are rounded, not the size: 0.4 and 10.6 become 0 and 11, a width of
    // 11, while 0.6 and 10.8 become 1 and 11, a height of 10. An edge outside is pulled in, so -10
    // to 40 leaves 0 to 40. With nothing left inside, all four values are zero.
    const Case cases[] = {
        {"a square at 300 dpi", NSMakeRect(24, 0, 96, 96), 600, 400, 300, {100, 0, 400, 400}},
        {"at 72 dpi points are pixels", NSMakeRect(10, 20, 30, 40), 100, 100, 72, {10, 20, 30, 40}},
        {"no resolution counts as 72", NSMakeRect(10, 20, 30, 40), 100, 100, 0, {10, 20, 30, 40}},
        {"edges rounded to the nearest pixel", NSMakeRect(0.4, 0.6, 10.2, 10.2), 100, 100, 72, {0, 1, 11, 10}},
        {"hanging over the left and bottom", NSMakeRect(-10, -10, 50, 50), 100, 100, 72, {0, 0, 40, 40}},
        {"hanging over the right and top", NSMakeRect(80, 90, 50, 50), 100, 100, 72, {80, 90, 20, 10}},
        {"larger than the image", NSMakeRect(-5, -5, 500, 500), 100, 60, 72, {0, 0, 100, 60}},
        {"beside the image", NSMakeRect(200, 10, 50, 50), 100, 100, 72, {0, 0, 0, 0}},
        {"no width", NSMakeRect(10, 10, 0, 50), 100, 100, 72, {0, 0, 0, 0}},
        {"negative size", NSMakeRect(50, 50, -20, -20), 100, 100, 72, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto effect = KTRCropEffect::effect();
        effect->setCropArea(c.area);
        const KTRPixelRect r = effect->pixelCropRectForImage(c.width, c.height, c.dpi);
        EXPECT_EQ(r.x, c.pixels.x);
        // y still counts from the bottom here; the change to rows from the top shows only in the
        // cutting itself.
        EXPECT_EQ(r.y, c.pixels.y);
        EXPECT_EQ(r.width, c.pixels.width);
        EXPECT_EQ(r.height, c.pixels.height);
    }
}

TEST(KTRCropEffect, CutsTheImageToTheAreaCountedFromItsBottomLeftCorner) {
    KTRImageBuffer* source = makeNumbered(120, 90, false, 144);   // 2 pixels a point
    const cv::Mat original = matOf(source);
    auto effect = KTRCropEffect::effect();
    EXPECT_EQ(effect->type(), EffectTypeCrop);
    EXPECT_FALSE(effect->changesImageOfSize(120, 90, 144)) << "a fresh crop cuts nothing";
    // The area set next is 4:3, so the checks also show that the ratio is merely kept and does not
    // reshape the area.
    effect->setCropRatio(CropRatio16x9);
    effect->setCropArea(NSMakeRect(5, 10, 20, 15));   // pixels x 10..50, y 20..50 from the bottom
    EXPECT_EQ(effect->cropRatio(), CropRatio16x9);
    EXPECT_TRUE(effect->changesImageOfSize(120, 90, 144));
    KTRImageBuffer* cropped = effect->createImageByApplyingEffectToImageData(source);
    ASSERT_TRUE(cropped);
    // Rows counted from the top: 90 - 50 = 40 to 70.
    EXPECT_TRUE(samePixels(matOf(cropped), original(cv::Rect(10, 40, 40, 30))));
    // Cutting changes the size in pixels but not the resolution.
    EXPECT_EQ(util().getResolutionOfImageBuffer(cropped), 144u);
    util().deleteImageBuffer(cropped);

    // The whole image, or none of it, leaves it as it is.
    effect->setCropArea(NSMakeRect(-1, -1, 100, 100));
    // At 2 pixels a point the area runs from -2 to 198 both ways; clamped to 120 x 90 it is the
    // whole image.
    EXPECT_FALSE(effect->changesImageOfSize(120, 90, 144));
    // This area lies wholly outside. It counts as no crop at all, so the result is the full image
    // and not an empty one.
    effect->setCropArea(NSMakeRect(500, 500, 10, 10));
    EXPECT_FALSE(effect->changesImageOfSize(120, 90, 144));
    KTRImageBuffer* unchanged = effect->createImageByApplyingEffectToImageData(source);
    ASSERT_TRUE(unchanged);
    EXPECT_TRUE(samePixels(matOf(unchanged), original));
    util().deleteImageBuffer(unchanged);

    // A copy keeps the area while the effect changes.
    effect->setCropArea(NSMakeRect(0, 0, 10, 10));
    // The copy is made between two settings of the area, so it would show the later one if both
    // shared their state.
    auto copy = std::dynamic_pointer_cast<KTRCropEffect>(effect->copyEffect());
    ASSERT_TRUE(copy);
    effect->setCropArea(NSMakeRect(0, 0, 20, 20));
    EXPECT_EQ(copy->cropArea(), NSMakeRect(0, 0, 10, 10));
    EXPECT_EQ(copy->cropRatio(), CropRatio16x9);
    ASSERT_TRUE(copy->applyEffectToImageData(source));
    // 10 points are 20 pixels from the bottom left, so the rows from the top are 90 - 20 = 70 to
    // 90. The buffer itself has been cut.
    EXPECT_TRUE(samePixels(matOf(source), original(cv::Rect(0, 70, 20, 20))));
    util().deleteImageBuffer(source);
}
