/*
 * Feeds scanned lines to a shared image utility and compares the stored pixels with values worked
 * out by hand or recomputed with OpenCV. Image buffers travel as raw pointers that a test gives
 * back through deleteImageBuffer, and samples are read through the stride, depth and channel count
 * that getPixelsOfImageData reports. Cropping changes a buffer in place, while the resolution and
 * display calls return a new buffer and leave the source as it was. Input that cannot hold the
 * requested image must give a null pointer.
 */
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdint>
#include <cstring>
#include <vector>

#include "ImageTestSupport.h"
#include "KTRMorvaneUtility/KTRImageUtility.h"

namespace {
KTRImageUtility& util() { return KTRImageUtility::sharedImageUtility(); }

// The utility gets a bare pointer without a length, so for input meant to be accepted the vector
// must hold at least bytesPerLine * lines bytes.
KTRImageBuffer* fromScan(const std::vector<uint8_t>& data, int64_t bytesPerLine, int64_t pixels, int64_t lines,
                         bool rgb, bool bottomUp, int64_t scanBit) {
    return util().createImageBufferFromScannedDataWithByteAndPixelAndLineAndResolutionAndRGBAndBottomUpAndScanBit(
        data.data(), bytesPerLine, pixels, lines, 300, rgb, bottomUp, scanBit);
}

// Sample (x, y) of channel c as stored (colour channels in B, G, R order), top row first.
int sample(const KTRImageBuffer* b, int x, int y, int c) {
    const KTRImagePixels p = util().getPixelsOfImageData(b);
    // Rows are stepped by the stride the utility reports, not by width times channels, so padding
    // at the end of a row does no harm.
    const uint8_t* row = p.data + size_t(y) * p.bytesPerRow;
    // A 16-bit row is indexed in samples, not bytes: pixel 2, channel 1 of a colour row is sample
    // 7, at byte 14.
    if (p.bitsPerSample == 16) return reinterpret_cast<const uint16_t*>(row)[x * p.channels + c];
    return row[x * p.channels + c];
}
}  // namespace

TEST(KTRImageUtility, ScannedLinesAreCopiedInEveryLayout) {
    struct Case {
        const char* name;
        bool rgb;
        int64_t scanBit;
        int mode, bits, channels;
    };
    // The colour flag decides the channel count: 48 bits with the flag off yields one 16-bit
    // channel, not three.
    const Case cases[] = {{"colour 24", true, 24, KTRImageModeRGB8, 8, 3},
                          {"colour 48", true, 48, KTRImageModeRGB16, 16, 3},
                          {"grey 8", false, 8, KTRImageModeGray8, 8, 1},
                          {"grey 16", false, 16, KTRImageModeGray16, 16, 1},
                          {"grey at 48 bits", false, 48, KTRImageModeGray16, 16, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int width = 5, height = 3, bytes = c.bits / 8;
        // Colour 48 takes 5 * 3 * 2 + 3 = 33 bytes a line. The padding keeps the value 0xEE, so
        // code that stepped by 30 would drift into it from the second line on.
        const int64_t bytesPerLine = width * c.channels * bytes + 3;   // padded lines
        std::vector<uint8_t> data(size_t(bytesPerLine * height), 0xEE);
        for (int y = 0; y < height; ++y)
            for (int i = 0; i < width * c.channels; ++i) {
                // The largest value is 2 * 40 + 14 = 94, which fits a byte. The step of 40 exceeds
                // the 15 samples of a line, so no two lines share a value.
                const int v = y * 40 + i;
                data[size_t(y * bytesPerLine + i * bytes)] = uint8_t(v);
                if (bytes == 2) data[size_t(y * bytesPerLine + i * bytes + 1)] = uint8_t(y + 1);
            }
        for (bool bottomUp : {false, true}) {
            KTRImageBuffer* image = fromScan(data, bytesPerLine, width, height, c.rgb, bottomUp, c.scanBit);
            ASSERT_TRUE(image);
            data[0] ^= 0xFF;   // the buffer is a copy: later changes to the lines do not reach it
            EXPECT_EQ(util().getModeOfImageData(image), c.mode);
            EXPECT_EQ(util().getBitsPerSampleOfImageData(image), c.bits);
            EXPECT_EQ(util().getChannelsOfImageData(image), c.channels);
            EXPECT_EQ(util().getWidthOfImageData(image), 5u);
            EXPECT_EQ(util().getHeightOfImageData(image), 3u);
            EXPECT_EQ(util().getResolutionOfImageBuffer(image), 300u);
            data[0] ^= 0xFF;
            for (int y = 0; y < height; ++y) {
                const int line = bottomUp ? height - 1 - y : y;
                // First pixel: red is sample 0 of the line, stored last in B, G, R order.
                const int red = line * 40 + (bytes == 2 ? (line + 1) * 256 : 0);
                EXPECT_EQ(sample(image, 0, y, c.channels == 3 ? 2 : 0), red) << "row " << y;
            }
            util().deleteImageBuffer(image);
            // deleteImageBuffer takes the pointer by reference and clears it.
            EXPECT_EQ(image, nullptr);
        }
    }
}

TEST(KTRImageUtility, OneBitScansExpandToBlackAndWhite) {
    // 10 pixels a line, most significant bit first, 1 = black.
    const std::vector<uint8_t> data = {0b10100000, 0b01000000, 0b11111111, 0b11000000};
    // Ten pixels need two bytes, so the last six bits of each line are padding and must not become
    // pixels.
    KTRImageBuffer* image = fromScan(data, 2, 10, 2, false, false, 1);
    ASSERT_TRUE(image);
    EXPECT_EQ(util().getModeOfImageData(image), KTRImageModeBlackWhite);
    const int expected[2][10] = {{0, 255, 0, 255, 255, 255, 255, 255, 255, 0},
                                 {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 10; ++x) EXPECT_EQ(sample(image, x, y, 0), expected[y][x]) << x << "," << y;
    util().deleteImageBuffer(image);
}

TEST(KTRImageUtility, ScannedDataThatCannotHoldTheImageGivesNothing) {
    const std::vector<uint8_t> data(64, 0);
    // Both lines are one byte short: 5 * 3 = 15 against 14, then 5 * 2 = 10 against 9. Accepting
    // them would let the last pixel of a line run into the next one.
    EXPECT_FALSE(fromScan(data, 14, 5, 2, true, false, 24)) << "line shorter than 5 RGB pixels";
    EXPECT_FALSE(fromScan(data, 9, 5, 2, false, false, 16)) << "line shorter than 5 16-bit samples";
    EXPECT_FALSE(fromScan(data, 15, 5, 0, true, false, 24));
    EXPECT_FALSE(fromScan(data, 15, 0, 2, true, false, 24));
    // 15 bytes a line would do for 24 bits, so it is the depth of 12 that is refused.
    EXPECT_FALSE(fromScan(data, 15, 5, 2, true, false, 12));
    EXPECT_FALSE(util().createImageBufferFromScannedDataWithByteAndPixelAndLineAndResolutionAndRGBAndBottomUpAndScanBit(
        nullptr, 15, 5, 2, 300, true, false, 24));
    EXPECT_FALSE(fromScan(data, 1, 70000, 1, false, false, 1)) << "wider than the limit";
    KTRImageBuffer* exact = fromScan(data, 10, 5, 2, false, false, 16);
    EXPECT_TRUE(exact) << "10 bytes hold 5 16-bit grey samples";
    util().deleteImageBuffer(exact);
}

TEST(KTRImageUtility, CropUsesBottomLeftOriginAndRejectsOutsideRectangles) {
    KTRImageBuffer* image = imagetest::makeImage(40, 30, 3, 8, 150);
    // Cropping works in place, so the pixels to compare with must be copied beforehand.
    KTRImageBuffer* original = util().copyImageBuffer(image);
    ASSERT_TRUE(image && original);
    // In turn: a negative x, a top edge at 25 + 10 = 35 above the height of 30, a right edge at 35
    // + 10 = 45 beyond the width of 40, and a width of zero.
    for (const KTRPixelRect bad : {KTRPixelRect{-1, 0, 10, 10}, KTRPixelRect{0, 25, 10, 10}, KTRPixelRect{35, 0, 10, 5},
                                   KTRPixelRect{0, 0, 0, 5}})
        EXPECT_FALSE(util().cropImageDataWithPixelCropRect(image, bad));
    EXPECT_EQ(imagetest::maxDifference8(image, original), 0) << "a refused crop changes nothing";

    ASSERT_TRUE(util().cropImageDataWithPixelCropRect(image, {2, 0, 10, 5}));   // the bottom 5 rows
    EXPECT_EQ(util().getWidthOfImageData(image), 10u);
    EXPECT_EQ(util().getHeightOfImageData(image), 5u);
    EXPECT_EQ(util().getResolutionOfImageBuffer(image), 150u);
    for (int c = 0; c < 3; ++c) {
        // The rectangle counts y from the bottom, rows count from the top: the top row of the crop
        // is source row 30 - 0 - 5 = 25. Its last pixel (9, 4) is therefore (2 + 9, 25 + 4) = (11,
        // 29).
        EXPECT_EQ(sample(image, 0, 0, c), sample(original, 2, 25, c));
        EXPECT_EQ(sample(image, 9, 4, c), sample(original, 11, 29, c));
    }
    util().deleteImageBuffer(image);
    util().deleteImageBuffer(original);
}

// Thumbnails and drawing images are reduced by area: by the largest whole factor dividing
// both sides first, then the rest of the way. Each must hold exactly OpenCV's area resampling
// of those two steps, on grain that puts many block means on a half.
TEST(KTRImageUtility, ReductionsHoldOpenCVAreaResampling) {
    struct Case {
        const char* name;
        int width, height, channels;
        uint64_t dpi;            // a resolution change to 72 dpi when not 0
        uint64_t box;            // else the display image fitting box x box
        // The largest whole number that does not exceed the reduction and divides both sides.
        // Fitting 612 x 906 into 100 is a reduction of 9.06; 9, 8 and 7 do not divide both sides,
        // so 6 is used and gives 102 x 151 before the last step.
        int factor;              // the whole factor of the first step
    };
    const Case cases[] = {{"A4 page at 300 dpi to its thumbnail", 2480, 3508, 3, 300, 0, 4},
                          {"grey page at 300 dpi to its thumbnail", 2480, 3508, 1, 300, 0, 4},
                          {"display image by 3 exactly", 600, 300, 3, 0, 200, 3},
                          {"display image by 6, then the rest", 612, 906, 1, 0, 100, 6},
                          {"display image by 16 exactly", 1600, 800, 3, 0, 100, 16},
                          {"display image by 5 of an odd size", 1005, 755, 3, 0, 150, 5},
                          {"display image by 2", 400, 300, 3, 0, 200, 2},
                          {"display image by 20", 2000, 2000, 1, 0, 100, 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cv::Mat scan(c.height, c.width, CV_8UC(c.channels));
        cv::randu(scan, 0, 256);
        KTRImageBuffer* image = util().createImageBufferFromScannedDataWithByteAndPixelAndLineAndResolutionAndRGBAndBottomUpAndScanBit(
            scan.data, int64_t(scan.step[0]), c.width, c.height, c.dpi ? int64_t(c.dpi) : 300, c.channels == 3, false,
            c.channels * 8);
        ASSERT_TRUE(image);
        KTRImageBuffer* reduced = c.dpi ? util().createResizeImageFromScanDataToDPI(image, 72)
                                        : util().createDisplayImageFromImageData(image, c.box, c.box);
        ASSERT_TRUE(reduced);
        // The reference is computed from the stored pixels and not from scan, because colour is
        // stored as B, G, R and scan would have red and blue exchanged.
        const KTRImagePixels in = util().getPixelsOfImageData(image), out = util().getPixelsOfImageData(reduced);
        const int type = CV_8UC(c.channels);
        // These Mats wrap the utility's memory without copying or owning it, so they must not be
        // used once the buffers are deleted at the end of the pass.
        const cv::Mat source(int(in.height), int(in.width), type, const_cast<uint8_t*>(in.data), size_t(in.bytesPerRow));
        const cv::Mat got(int(out.height), int(out.width), type, const_cast<uint8_t*>(out.data), size_t(out.bytesPerRow));
        ASSERT_EQ(c.width % c.factor, 0);
        ASSERT_EQ(c.height % c.factor, 0);
        cv::Mat step, expected;
        cv::resize(source, step, cv::Size(c.width / c.factor, c.height / c.factor), 0, 0, cv::INTER_AREA);
        // 600 x 300 by 3 is already the final 200 x 100, so no second step follows. The A4 page
        // stands at 620 x 877 here and still has to shrink to the thumbnail's size.
        if (step.size() == got.size())
            expected = step;
        else
            cv::resize(step, expected, got.size(), 0, 0, cv::INTER_AREA);
        ASSERT_EQ(expected.size(), got.size());
        // NORM_INF is the largest absolute difference of any sample, so 0 demands equality with no
        // slack for rounding.
        EXPECT_EQ(cv::norm(expected, got, cv::NORM_INF), 0);
        util().deleteImageBuffer(reduced);
        util().deleteImageBuffer(image);
    }
}

TEST(KTRImageUtility, ResizeToResolutionAndDisplayImage) {
    KTRImageBuffer* image = imagetest::makeImage(300, 200, 3, 16, 300);
    ASSERT_TRUE(image);
    // 72 / 300 = 0.24, so 300 x 200 becomes 72 x 48. The depth stays at 16 bits, unlike that of
    // the display image below.
    KTRImageBuffer* small = util().createResizeImageFromScanDataToDPI(image, 72);
    ASSERT_TRUE(small);
    EXPECT_EQ(util().getWidthOfImageData(small), 72u);
    EXPECT_EQ(util().getHeightOfImageData(small), 48u);
    EXPECT_EQ(util().getResolutionOfImageBuffer(small), 72u);
    EXPECT_EQ(util().getBitsPerSampleOfImageData(small), 16);
    EXPECT_EQ(util().getWidthOfImageData(image), 300u) << "the source stays";
    // A resolution change too small to change the size still gives pixels of its own.
    KTRImageBuffer* dot = imagetest::makeImage(3, 3, 1, 8, 300);
    // 3 * 299 / 300 = 2.99 rounds back to 3. The pixels must still be separate, since both buffers
    // are deleted on their own.
    KTRImageBuffer* same = util().createResizeImageFromScanDataToDPI(dot, 299);
    ASSERT_TRUE(same);
    EXPECT_EQ(util().getWidthOfImageData(same), 3u);
    EXPECT_EQ(util().getResolutionOfImageBuffer(same), 299u);
    EXPECT_NE(util().getPixelsOfImageData(same).data, util().getPixelsOfImageData(dot).data);
    util().deleteImageBuffer(same);
    util().deleteImageBuffer(dot);

    // The tighter side sets the scale: 300 to 100 is one third, so 200 becomes 66.7 and rounds to
    // 67.
    KTRImageBuffer* display = util().createDisplayImageFromImageData(image, 100, 100);
    ASSERT_TRUE(display);
    EXPECT_EQ(util().getWidthOfImageData(display), 100u);
    EXPECT_EQ(util().getHeightOfImageData(display), 67u);
    EXPECT_EQ(util().getBitsPerSampleOfImageData(display), 8);
    EXPECT_EQ(util().getChannelsOfImageData(display), 3);
    KTRImageBuffer* whole = util().createDisplayImageFromImageData(small, 0, 0);
    EXPECT_EQ(util().getWidthOfImageData(whole), 72u) << "never enlarged, no limit";

    // Unlike the display box, a zero width here is an error and not the absence of a limit.
    EXPECT_FALSE(util().resizeImageDataToWidthAndHeight(image, 0, 10));
    EXPECT_FALSE(util().createDisplayImageFromImageData(nullptr, 10, 10));
    // The loop variable is a copy, so the clearing does not reach the four named pointers; they
    // must not be used after this.
    for (KTRImageBuffer* b : {image, small, display, whole}) util().deleteImageBuffer(b);
}
