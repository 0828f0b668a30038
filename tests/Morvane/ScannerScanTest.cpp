// The scan loop over the simulated driver: the records it hands over, chunked reading, line
// placement, images equal to what lies on the bed, driver results, errors and cancel.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "AppKit/NSApplication.h"
#include "Foundation/Localization.h"
#include "Foundation/Log.h"
#include "KTRMorvaneUIKit/KTRProgressPanelLite.h"
#include "KTRMorvaneUtility/KTRImageUtility.h"
#include "KTRMorvaneUtility/writeLog.h"
#include "Morvane/ScannerTestSupport.h"
#include "support/TempRoot.h"

using scannertest::fillRequest;
using scannertest::ImageHolder;
using scannertest::ScannerTest;

namespace {

KTRImageUtility& images() { return KTRImageUtility::sharedImageUtility(); }

// Where the pixel view of a colour buffer keeps R, G and B: learnt from a buffer made of one
// known R, G, B pixel, so that the comparisons below check the colour order of the scan itself.
const std::vector<int>& viewChannelOfColour() {
    // A function-local static runs the lambda once, on first use, and keeps the result for later
    // comparisons.
    static const std::vector<int> order = [] {
        // The three values differ, so each colour can be found again by its value. If the view
        // stored the pixel as 30, 20, 10, the result would be {2, 1, 0}.
        const uint8_t rgb[3] = {10, 20, 30};
        KTRImageBuffer* probe = images().createImageBufferFromScannedDataWithByteAndPixelAndLineAndResolutionAndRGBAndBottomUpAndScanBit(
            rgb, 3, 1, 1, 300, true, false, 24);
        const KTRImagePixels px = images().getPixelsOfImageData(probe);
        // Stays at the plain R, G, B order when the probe yields no pixels.
        std::vector<int> where = {0, 1, 2};
        for (int colour = 0; colour < 3 && px.data; ++colour) {
            for (int c = 0; c < 3; ++c) {
                if (px.data[c] == rgb[colour]) where[colour] = c;
            }
        }
        images().deleteImageBuffer(probe);
        return where;
    }();
    return order;
}

// One sample of an image buffer (top row first); channel 0, 1, 2 = R, G, B.
uint32_t sampleAt(const KTRImagePixels& px, uint64_t x, uint64_t y, int channel) {
    // Rows are found through bytesPerRow, because a row may be longer than its pixels need. The
    // caller has to keep x and y inside the image; nothing is checked here.
    const uint8_t* row = px.data + y * px.bytesPerRow;
    const uint64_t index = x * px.channels + (px.channels == 3 ? viewChannelOfColour()[channel] : channel);
    if (px.bitsPerSample == 16) {
        // Copied with memcpy since the row pointer is a byte pointer with no promise of 16-bit
        // alignment; the value is read in the byte order of the machine.
        uint16_t v;
        std::memcpy(&v, row + 2 * index, 2);
        return v;
    }
    return row[index];
}

// The driver's numbered pattern at bed pixel (X, Y).
uint32_t patternSample(long X, long Y, int channel, bool sixteen) {
    // With 16 bits the high byte counts rows and the low byte columns; with 8 bits both are added.
    // At X = 37, Y = 451, channel 1 this gives 195 * 256 + 122 = 50042, or 573 & 0xFF = 61. The 85
    // between channels makes swapped colours visible.
    if (sixteen) return static_cast<uint32_t>(((Y & 0xFF) << 8) | ((X + 85 * channel) & 0xFF));
    return static_cast<uint32_t>((Y + X + 85 * channel) & 0xFF);
}

// Rows [firstRow, firstRow + rows) of the image hold pattern rows top + firstRow ...; the
// mismatches found (0 when exact).
int64_t patternMismatches(const KTRImageBuffer* image, long left, long top, bool sixteen, uint64_t firstRow,
                          uint64_t rows) {
    const KTRImagePixels px = images().getPixelsOfImageData(image);
    int64_t bad = 0;
    // Rows past the end of the image are skipped and not counted as wrong, so a caller must check
    // the height itself or a short image would pass.
    for (uint64_t y = firstRow; y < firstRow + rows && y < px.height; ++y) {
        for (uint64_t x = 0; x < px.width; ++x) {
            for (int c = 0; c < px.channels; ++c) {
                // Image pixel (0, 0) lies at bed pixel (left, top), so a scan that lost its offset
                // mismatches.
                if (sampleAt(px, x, y, c) != patternSample(left + static_cast<long>(x), top + static_cast<long>(y), c, sixteen)) ++bad;
            }
        }
    }
    return bad;
}

bool rowsAreZero(const KTRImageBuffer* image, uint64_t firstRow, uint64_t rows) {
    const KTRImagePixels px = images().getPixelsOfImageData(image);
    // Counts only the bytes that hold samples, so padding at the end of a row may have any
    // content. Unlike patternMismatches(), the loop is not limited by the image height: the rows
    // asked for must exist.
    const uint64_t bytes = px.width * px.channels * (px.bitsPerSample / 8);
    for (uint64_t y = firstRow; y < firstRow + rows; ++y) {
        const uint8_t* row = px.data + y * px.bytesPerRow;
        for (uint64_t i = 0; i < bytes; ++i) {
            if (row[i] != 0) return false;
        }
    }
    return true;
}

std::vector<std::string> readLines(const std::string& log) {
    std::vector<std::string> lines;
    std::istringstream in(log);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

class ScanTest : public ScannerTest {
protected:
    void SetUp() override {
        // The alerts and the modal loop used by these tests need the application object, so it is
        // created before the base fixture starts.
        NSApplication::sharedApplication();
        ScannerTest::SetUp();
    }
    void TearDown() override {
        ScannerTest::TearDown();
    }
    // A scan at 300 dpi of an area given in 1/300 inch.
    int8_t scan(int32_t colorMode, int32_t bitDepth, int64_t left, int64_t top, int64_t width, int64_t height,
                ImageHolder& out) {
        // At 300 dpi one unit of 1/300 inch is one pixel, so the area passed in is also the size
        // expected of the image. The result is 1 for success, 0 for failure and -1 for cancel.
        fillRequest(request(), colorMode, bitDepth, 300, left, top, width, height);
        return scanner().doScanToImageDataShowProgress(&out.image, true);
    }
    std::vector<std::string> pfnReadLines() {
        std::vector<std::string> reads;
        for (const std::string& line : readLines(callLog())) {
            // The space after the name keeps out slots whose names merely begin with pfnRead.
            if (line.rfind("pfnRead ", 0) == 0) reads.push_back(line);
        }
        return reads;
    }

    TempRoot root;
    // Collects the alerts raised by a scan. Tests that provoke one call expectAlerts() before the
    // scan.
    scannertest::AlertRecorder alerts;
};

// ---- Records --------------------------------------------------------------------------------

TEST_F(ScanTest, PropertyAndStartRecordHoldWhatTheRequestAsks) {
    ImageHolder out;
    // Divided by 300, this area becomes 1/300, 0.5, 8.0 and 0.1 inch in the record checked below.
    // A left edge of 1 is chosen because 1/300 has no exact binary form and so reveals the
    // precision used.
    fillRequest(request(), 2, 24, 300, 1, 2550 - 2400, 2400, 30);
    request().iBrightness = 10;
    ASSERT_EQ(scanner().doScanToImageDataShowProgress(&out.image, true), 1);
    EXPECT_EQ(sim.Rejections(), 0u) << callLog();

    tagSCANAPI_SCAN_PROPERTY property;
    ASSERT_TRUE(lastRecord(SIMSCANNER_RECORD_SCAN_PROPERTY, property));
    EXPECT_EQ(scannertest::value(property.inputSource.source), 0);
    EXPECT_EQ(scannertest::value(property.inputSource.dwReserved), 0u);
    EXPECT_EQ(scannertest::value(property.imageType), 2);
    EXPECT_EQ(scannertest::value(property.wBitsPerChannel), 8);
    EXPECT_EQ(scannertest::value(property.dwXResolution), 300u);
    EXPECT_EQ(scannertest::value(property.dwYResolution), 300u);
    const tagSCANAPI_SCAN_AREA area = property.area;
    EXPECT_EQ(scannertest::value(area.origin.x), static_cast<double>(1.0f / 300.0f));   // single precision, widened
    EXPECT_EQ(scannertest::value(area.origin.x), 0.0033333334140479565);
    EXPECT_EQ(scannertest::value(area.origin.y), 0.5);
    EXPECT_EQ(scannertest::value(area.extent.x), 8.0);
    // Here too the division was made in single precision; the double 0.1 would not compare equal.
    EXPECT_EQ(scannertest::value(area.extent.y), 0.1f);
    EXPECT_EQ(scannertest::value(area.unit), 1);
    EXPECT_EQ(scannertest::value(property.byTrailing58), 2);
    EXPECT_EQ(scannertest::value(property.byTrailing59), 0);

    tagSCANAPI_STARTSCAN start;
    ASSERT_TRUE(lastRecord(SIMSCANNER_RECORD_STARTSCAN_IN, start));
    EXPECT_EQ(scannertest::value(start.dwOption), 0x4051u);
    EXPECT_EQ(scannertest::value(start.pUserData), nullptr);
    EXPECT_EQ(scannertest::value(start.pfnProgress), &ScanProc);
    // The pointers are only tested for null at this point. What they lead to was recorded
    // separately: the scan property is checked above, the tone map below.
    EXPECT_NE(scannertest::value(start.pToneMap), nullptr);
    EXPECT_NE(scannertest::value(start.pScanProperty), nullptr);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&start);
    // The rest of the structure has to go to the driver zeroed, so a field left unset there would
    // be caught.
    for (size_t i = 36; i < sizeof start; ++i) EXPECT_EQ(bytes[i], 0) << "byte " << i;

    // The tone map handed over: three channels of 2^8 entries shaped with brightness 10.
    std::vector<uint16_t> toneMap(3 * 256);
    // The size is passed and answered in bytes: 3 x 256 entries of two bytes are 1536. Comparing
    // the answer makes sure the driver was given a complete map.
    ASSERT_EQ(sim.LastRecord(SIMSCANNER_RECORD_TONE_MAP, toneMap.data(), toneMap.size() * 2), toneMap.size() * 2);
    auto expected = KTRScanner::createUIMapWithMapBitDepthAndBrightnessAndContrastAndGamma(8, 10, 0, 1.0);
    for (size_t i = 0; i < toneMap.size(); ++i) ASSERT_EQ(toneMap[i], expected[i]) << "entry " << i;
    // The expected map comes from the same function the scanner offers, so a fixed number is
    // checked as well; a mistake in that function would not show in the comparison alone.
    EXPECT_EQ(toneMap[0], 11);
}

TEST_F(ScanTest, ColourModeAndBitDepthChooseTypeAndBits) {
    struct Case {
        int32_t mode;
        int32_t depth;
        int32_t type;
        uint16_t bits;
    };
    // The bit depth counts three channels even for grey: 24 means 8 bits per channel and 48 means
    // 16. Modes other than 1 and 2, including numbers out of range such as 7 and -1, become type 0
    // with one bit whatever the depth.
    for (const Case& c : {Case{0, 24, 0, 1}, Case{1, 24, 1, 8}, Case{1, 48, 1, 16}, Case{2, 48, 2, 16},
                          Case{7, 48, 0, 1}, Case{-1, 24, 0, 1}}) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " depth " << c.depth);
        ImageHolder out;
        EXPECT_EQ(scan(c.mode, c.depth, 0, 0, 90, 30, out), 1);
        tagSCANAPI_SCAN_PROPERTY property;
        ASSERT_TRUE(lastRecord(SIMSCANNER_RECORD_SCAN_PROPERTY, property));
        EXPECT_EQ(scannertest::value(property.imageType), c.type);
        EXPECT_EQ(scannertest::value(property.wBitsPerChannel), c.bits);
    }
}

// ---- Chunks ---------------------------------------------------------------------------------

TEST_F(ScanTest, LinesAreReadInChunksOfATenthUpToAHundredLines) {
    struct Case {
        int64_t width;   // 1/300 inch = pixels at 300 dpi
        int64_t height;  // lines
        uint32_t chunkBytes;
        size_t reads;
    };
    // A chunk holds a tenth of the lines, at least 1 and at most 100. So 950 lines are read 95 at
    // a time, 3500 lines would give 350 and are held to 100, making 35 reads, and 9 lines would
    // give 0 and are raised to 1.
    const Case cases[] = {
        {1000, 1000, 300000, 10},   // 1000 lines of 3000 bytes
        {1000, 950, 95 * 3000, 10},
        {10, 3500, 100 * 30, 35},
        {10, 9, 30, 9},             // under 10 lines: one line at a time
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        // Empties the call log, so that only the reads of this case are counted.
        sim.Reset();
        ImageHolder out;
        ASSERT_EQ(scan(2, 24, 0, 0, c.width, c.height, out), 1);
        const auto reads = pfnReadLines();
        ASSERT_EQ(reads.size(), c.reads);
        for (const std::string& line : reads) {
            // The space after the number makes the match exact: without it, size=30 would also be
            // found in size=300.
            EXPECT_NE(line.find("size=" + std::to_string(c.chunkBytes) + " "), std::string::npos) << line;
        }
        EXPECT_EQ(images().getHeightOfImageData(out.image), static_cast<uint64_t>(c.height));
    }
}

TEST_F(ScanTest, TraceLinesGoToTheApplicationLog) {
    ImageHolder out;
    ASSERT_EQ(scan(1, 24, 0, 0, 30, 200, out), 1);   // 200 lines: chunks of 20
    std::ifstream file(currentLogFilePath());
    std::stringstream text;
    text << file.rdbuf();
    std::vector<std::string> trace;
    for (const std::string& line : readLines(text.str())) {
        // The message starts behind the first "] " of a log line. Lines from other source files
        // are left out, as the log belongs to the whole application.
        const size_t at = line.find("] ");
        if (line.find("[KTRScanner.cpp:") != std::string::npos && at != std::string::npos) trace.push_back(line.substr(at + 2));
    }
    std::vector<std::string> expected = {"--> pfnStartScan", "<-- pfnStartScan"};
    // 200 lines in chunks of 20 take ten reads. The whole list is compared, so it also shows that
    // no further read follows once the last line has arrived.
    for (int i = 0; i < 10; ++i) {
        expected.push_back("--> pfnRead");
        expected.push_back("<-- pfnRead, read line:20");
    }
    expected.push_back("--> pfnStopScan");
    expected.push_back("<-- pfnStopScan");
    EXPECT_EQ(trace, expected);
}

// ---- Images equal to the bed ----------------------------------------------------------------

struct Placement {
    const char* name;
    // Handed to SetOptionBits(), and so it decides how the driver says it delivers lines: from the
    // top or the bottom, with a fixed or an open length.
    uint32_t optionBits;
};
const Placement kPlacements[] = {
    {"top-down", 0},
    {"bottom-up", SCANAPI_OPTION_BOTTOM_UP},
    {"bottom-up open length", SCANAPI_OPTION_BOTTOM_UP | SCANAPI_OPTION_OPEN_LENGTH},
    {"open length", SCANAPI_OPTION_OPEN_LENGTH},
};

TEST_F(ScanTest, RowPatternScansExactlyInEveryModeAndPlacement) {
    // Both offsets are nonzero and differ, so an offset that is dropped or swapped shows up in the
    // comparison.
    const long left = 37, top = 451;   // bed pixels at 300 dpi
    for (const Placement& placement : kPlacements) {
        for (int32_t mode : {2, 1}) {
            for (int32_t depth : {24, 48}) {
                SCOPED_TRACE(testing::Message() << placement.name << ", mode " << mode << ", depth " << depth);
                // Reset() comes before the image and the option bits are set, because what the
                // previous round arranged must not carry over.
                sim.Reset();
                ASSERT_EQ(sim.SetImage(0, "pattern:rows"), 0);
                sim.SetOptionBits(placement.optionBits, 0, 0);
                ImageHolder out;
                // The size is uneven on purpose. A tenth of 257 lines is 25, so ten full chunks
                // leave 7 lines for a short last one, and a colour row of 301 pixels takes 903
                // bytes, which is no multiple of four.
                ASSERT_EQ(scan(mode, depth, left, top, 301, 257, out), 1) << callLog();
                ASSERT_EQ(images().getWidthOfImageData(out.image), 301u);
                // Checked before the pixels, since the comparison below passes over rows the image
                // does not have.
                ASSERT_EQ(images().getHeightOfImageData(out.image), 257u);
                EXPECT_EQ(images().getChannelsOfImageData(out.image), mode == 2 ? 3 : 1);
                EXPECT_EQ(images().getBitsPerSampleOfImageData(out.image), depth == 48 ? 16 : 8);
                EXPECT_EQ(images().getResolutionOfImageBuffer(out.image), 300u);
                // The image is compared from its top row down in each placement, so lines
                // delivered from the bottom must have ended up in the same order as the others.
                EXPECT_EQ(patternMismatches(out.image, left, top, depth == 48, 0, 257), 0);
            }
        }
    }
}

TEST_F(ScanTest, BlackAndWhiteScanBecomesAnImage) {
    ASSERT_EQ(sim.SetImage(0, "pattern:rows"), 0);
    ImageHolder out;
    // Mode 0 asks the driver for one bit per pixel, but the finished image is read here with one
    // byte per pixel, 0 or 255.
    ASSERT_EQ(scan(0, 24, 10, 20, 100, 40, out), 1);
    const KTRImagePixels px = images().getPixelsOfImageData(out.image);
    ASSERT_EQ(px.width, 100u);
    ASSERT_EQ(px.channels, 1);
    int64_t bad = 0;
    for (uint64_t y = 0; y < px.height; ++y) {
        for (uint64_t x = 0; x < px.width; ++x) {
            // Pixels are black where the sum of the bed coordinates is divisible by 3. Image pixel
            // (0, 0) lies at (10, 20): 30 % 3 is 0, so it is black, and its neighbour with 31 is
            // white.
            const bool black = (10 + x + 20 + y) % 3 == 0;
            if (sampleAt(px, x, y, 0) != (black ? 0u : 255u)) ++bad;
        }
    }
    EXPECT_EQ(bad, 0);
}

TEST_F(ScanTest, EarlyEndKeepsOnlyTheLinesRead) {
    struct Case {
        const char* name;
        uint32_t bits;
        uint64_t height;   // of the image
    };
    // Only the open length bit lets the image shrink to the 600 lines delivered; without it the
    // image keeps the 1000 lines announced.
    const Case cases[] = {
        {"open length from the end of the buffer", SCANAPI_OPTION_BOTTOM_UP | SCANAPI_OPTION_OPEN_LENGTH, 600},
        {"open length top-down", SCANAPI_OPTION_OPEN_LENGTH, 600},
        {"bottom-up", SCANAPI_OPTION_BOTTOM_UP, 1000},
        {"top-down", 0, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A scan before leaves its lines in the reused buffer.
        sim.Reset();
        ASSERT_EQ(sim.SetImage(0, "pattern:rows"), 0);
        {
            ImageHolder before;
            // This full scan starts 100 pixels further right, so its leftovers differ from the
            // rows expected of the next scan. The inner block releases its image before that scan
            // begins.
            ASSERT_EQ(scan(1, 24, 100, 0, 40, 1000, before), 1);
        }
        sim.SetOptionBits(c.bits, 0, 0);
        // Delivery stops after 600 of the 1000 lines. It is set only now because the scan before
        // had to fill the buffer completely.
        sim.SetDelivery(600, 0, 0);
        ImageHolder out;
        ASSERT_EQ(scan(1, 24, 0, 0, 40, 1000, out), 1);
        ASSERT_EQ(images().getHeightOfImageData(out.image), c.height);
        // Whatever the placement, the lines delivered have to be the first 600 rows of the image,
        // in order.
        EXPECT_EQ(patternMismatches(out.image, 0, 0, false, 0, 600), 0);
        // Lines announced but never delivered are blank, not the earlier scan's.
        if (c.height > 600) { EXPECT_TRUE(rowsAreZero(out.image, 600, c.height - 600)); }
    }
}

// A chart file lying on the bed from its top-left corner at 300 dpi.
std::string writeChart(const TempRoot& root, bool colour) {
    // 2550 pixels are 8.5 inches at 300 dpi, the full width of the simulated flatbed.
    const int64_t width = 2550, height = 420;
    std::vector<uint8_t> rgb(static_cast<size_t>(width * height * 3));
    for (int64_t y = 0; y < height; ++y) {
        for (int64_t x = 0; x < width; ++x) {
            uint8_t* p = &rgb[static_cast<size_t>((y * width + x) * 3)];
            // Bands 40 pixels wide rise by 17 each, from 0 to 255 over sixteen bands. After that
            // the cast to a byte wraps: the band starting at x = 640 would be 272 and becomes 16.
            const uint8_t step = static_cast<uint8_t>((x / 40) * 17);          // grey steps
            // Each row is shifted by 3 against the one above, so a scan that is one row off does
            // not match.
            const uint8_t ramp = static_cast<uint8_t>((x + 3 * y) & 0xFF);    // gradient
            if (!colour) {
                // The three channels are equal, so in the grey comparison it makes no difference
                // which of them is read from the chart.
                p[0] = p[1] = p[2] = y < 200 ? step : ramp;
            } else if (y < 140) {
                p[0] = step;
                p[1] = static_cast<uint8_t>(255 - step);
                p[2] = ramp;
            } else {
                // At x = 300, y = 210 this is (2 + 3) % 6 = 5, the last patch. The blue channel
                // takes the ramp instead of the patch colour, so rows inside a patch still differ
                // from each other.
                const int patch = static_cast<int>((x / 150 + y / 70) % 6);   // colour patches
                const uint8_t patches[6][3] = {{230, 30, 40}, {30, 200, 60}, {20, 40, 220},
                                               {240, 220, 30}, {200, 40, 200}, {40, 210, 210}};
                p[0] = patches[patch][0];
                p[1] = patches[patch][1];
                p[2] = ramp;
            }
        }
    }
    KTRImageBuffer* chart = images().createImageBufferFromScannedDataWithByteAndPixelAndLineAndResolutionAndRGBAndBottomUpAndScanBit(
        rgb.data(), width * 3, width, height, 300, true, false, 24);
    const std::string path = root.file(colour ? "chart-colour.png" : "chart-grey.png");
    // PNG keeps pixels without loss, which the exact comparison of scan and chart depends on.
    const bool saved = images().saveImageBufferToPath(chart, path);
    images().deleteImageBuffer(chart);
    // An empty path tells the caller that the chart could not be saved.
    return saved ? path : std::string();
}

TEST_F(ScanTest, TestChartScansEqualToTheChartThroughTheToneMap) {
    // The area lies inside the chart: 300 + 900 is below 2550 and 60 + 330 below 420. It also
    // crosses the rows where the chart changes its design, 200 for grey and 140 for colour.
    const int64_t left = 300, top = 60, width = 900, height = 330;
    // The scan's tone map (neutral request), as the driver applies it.
    auto toneMap = KTRScanner::createUIMapWithMapBitDepthAndBrightnessAndContrastAndGamma(8, 0, 0, 1.0);
    for (bool colour : {true, false}) {
        const std::string chartPath = writeChart(root, colour);
        ASSERT_FALSE(chartPath.empty());
        KTRImageBuffer* chart = images().createImageBufferAtPath(chartPath);
        ASSERT_NE(chart, nullptr);
        // This view points into the chart buffer, so the chart is deleted only after the last
        // placement has been compared.
        const KTRImagePixels source = images().getPixelsOfImageData(chart);
        for (const Placement& placement : kPlacements) {
            for (int32_t depth : {24, 48}) {
                SCOPED_TRACE(testing::Message() << (colour ? "colour" : "grey") << ", " << placement.name << ", depth "
                                                << depth);
                sim.Reset();
                ASSERT_EQ(sim.SetImage(0, chartPath.c_str()), 0);
                sim.SetOptionBits(placement.optionBits, 0, 0);
                ImageHolder out;
                ASSERT_EQ(scan(colour ? 2 : 1, depth, left, top, width, height, out), 1) << callLog();
                const KTRImagePixels px = images().getPixelsOfImageData(out.image);
                ASSERT_EQ(px.width, static_cast<uint64_t>(width));
                ASSERT_EQ(px.height, static_cast<uint64_t>(height));
                int64_t bad = 0;
                for (uint64_t y = 0; y < px.height; ++y) {
                    for (uint64_t x = 0; x < px.width; ++x) {
                        for (int c = 0; c < px.channels; ++c) {
                            const uint32_t original =
                                sampleAt(source, static_cast<uint64_t>(left) + x, static_cast<uint64_t>(top) + y, c);
                            // The map holds 256 entries for each channel one after another, so a
                            // green sample of 200 is looked up at 256 + 200 = 456.
                            const uint32_t mapped = toneMap[c * 256 + original];
                            // The chart has 8 bits per channel, so a 16-bit scan holds the mapped
                            // value times 257. That spreads 0 to 255 over the whole range: 255 x
                            // 257 = 65535.
                            const uint32_t expected = depth == 48 ? mapped * 257 : mapped;
                            if (sampleAt(px, x, y, c) != expected) ++bad;
                        }
                    }
                }
                EXPECT_EQ(bad, 0);
            }
        }
        images().deleteImageBuffer(chart);
    }
}

// ---- Driver results -------------------------------------------------------------------------

TEST_F(ScanTest, ReadEndStatusesCountAsSuccess) {
    struct Case {
        const char* name;
        int32_t deliver;
        int32_t endStatus;
    };
    // Deliver -1 leaves the number of lines alone. With 50 lines and chunks of 20, delivery ends
    // in the middle of the third chunk.
    for (const Case& c : {Case{"6 at the end", -1, 6}, Case{"2 at the end", -1, 2}, Case{"2 after 50 lines", 50, 2}}) {
        SCOPED_TRACE(c.name);
        sim.Reset();
        sim.SetDelivery(c.deliver, 0, c.endStatus);
        ImageHolder out;
        EXPECT_EQ(scan(2, 24, 0, 0, 30, 200, out), 1);
        EXPECT_NE(out.image, nullptr);
        EXPECT_EQ(calls(SCANAPI_SLOT_STOP_SCAN), 1u);
    }
    // A read answering 2 ends reading; the image is still built.
    sim.Reset();
    // Three reads go through and the fourth answers 2, so four are counted where the full 200
    // lines would have taken ten.
    sim.InjectResult(SCANAPI_SLOT_READ, 2, 3, 1);
    ImageHolder out;
    EXPECT_EQ(scan(2, 24, 0, 0, 30, 200, out), 1);
    EXPECT_EQ(calls(SCANAPI_SLOT_READ), 4u);
    EXPECT_TRUE(alerts.requests().empty());
}

TEST_F(ScanTest, NoPageFromTheStartIsResourceLack) {
    // The same two codes that end reading successfully are a failure when the start answers them
    // and no page has been scanned yet.
    for (int32_t code : {2, 6}) {
        SCOPED_TRACE(code);
        sim.Reset();
        // The recorder keeps adding alerts, so it is emptied for each code; the count of one below
        // is meant per scan.
        alerts.clear();
        alerts.expectAlerts();
        sim.InjectResult(SCANAPI_SLOT_START_SCAN, code, 0, 1);
        ConsoleCapture console;
        ImageHolder out;
        EXPECT_EQ(scan(2, 24, 0, 0, 30, 30, out), 0);
        EXPECT_EQ(out.image, nullptr);
        EXPECT_EQ(console.text(), "ERROR: SCANAPI_RET_DRIVER_RESOURCE_LACK\n");
        ASSERT_EQ(alerts.requests().size(), 1u);
        EXPECT_EQ(alerts.requests()[0].message, NSLocalizedStringFromTable("IDS_SP_Resource_Lack", "MorvaneLocalized"));
        EXPECT_EQ(calls(SCANAPI_SLOT_READ), 0u);
        // The start did not succeed, so there is no running scan to stop.
        EXPECT_EQ(calls(SCANAPI_SLOT_STOP_SCAN), 0u);
    }
}

TEST_F(ScanTest, StartAndReadErrorsFailWithoutReport) {
    struct Case {
        const char* name;
        int32_t slot;
        int32_t code;
        // Number of calls to the slot that are answered normally before the failure.
        int32_t skip;
        uint32_t stops;
    };
    // An error from the start needs no stop, while an error from a read comes after a successful
    // start and must be followed by exactly one. The first read case fails at the third chunk, the
    // second at the very first.
    const Case cases[] = {
        {"start paper jam", SCANAPI_SLOT_START_SCAN, SCANAPI_RET_DRIVER_PAPER_JAM, 0, 0},
        {"start cover open", SCANAPI_SLOT_START_SCAN, SCANAPI_RET_ADF_COVER_OPENED, 0, 0},
        {"start no paper", SCANAPI_SLOT_START_SCAN, SCANAPI_RET_PAPER_NOT_ON_DOCUMENT_TRAY, 0, 0},
        {"read paper jam", SCANAPI_SLOT_READ, SCANAPI_RET_DRIVER_PAPER_JAM, 2, 1},
        {"read scanner lost", SCANAPI_SLOT_READ, SCANAPI_RET_SCANNER_NOT_FOUND, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim.Reset();
        alerts.clear();
        sim.InjectResult(c.slot, c.code, c.skip, 1);
        ConsoleCapture console;
        ImageHolder out;
        EXPECT_EQ(scan(2, 24, 0, 0, 30, 200, out), 0);
        EXPECT_EQ(out.image, nullptr);
        // These errors come back only as the result 0. Neither the console line nor the alert of
        // the resource lack case may appear.
        EXPECT_EQ(console.text(), "");
        EXPECT_TRUE(alerts.requests().empty());
        EXPECT_EQ(calls(SCANAPI_SLOT_STOP_SCAN), c.stops);
    }
}

TEST_F(ScanTest, DriverFaultsEndTheRunAsResourceLack) {
    struct Case {
        const char* name;
        // Called after Reset(), which would otherwise undo what it sets up.
        std::function<void(SimScannerControl&)> arrange;
        int32_t colorMode, bitDepth, dpi;
        int64_t width, height;
        bool started;
    };
    // At 2400 dpi the bed is 20400 x 28200 pixels of 6 bytes, 3,451,680,000 bytes, which still
    // fits an unsigned 32-bit number. At 9600 dpi it is 81600 x 112800 x 6, about 55 billion, so
    // the size has to be computed in 64 bits for the refusal to work.
    const Case cases[] = {
        // More lines reported than the chunk holds.
        {"line count beyond the chunk", [](SimScannerControl& s) { s.SetReadOvercount(1); }, 2, 24, 300, 30, 200, true},
        // 2400 dpi colour, 48 bits, over the whole bed: 3.4 GB.
        {"whole image too large", [](SimScannerControl&) {}, 2, 48, 2400, 2550, 3525, false},
        // 9600 dpi: the size would wrap around in 32 bits.
        {"whole image beyond 32 bits",
         [](SimScannerControl& s) { s.SetSource(0, 1, 4800, 8.5, 11.75, 14.0, 8); }, 2, 48, 9600, 2550, 3525, false},
        {"capability answer fails",
         [](SimScannerControl& s) { s.InjectResult(SCANAPI_SLOT_GET_DEVICE_CAPABILITY, SCANAPI_RET_GENERAL_ERROR, 0, -1); },
         2, 24, 300, 30, 30, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim.Reset();
        alerts.clear();
        alerts.expectAlerts();
        c.arrange(sim);
        fillRequest(request(), c.colorMode, c.bitDepth, c.dpi, 0, 0, c.width, c.height);
        ConsoleCapture console;
        ImageHolder out;
        EXPECT_EQ(scanner().doScanToImageDataShowProgress(&out.image, true), 0);
        EXPECT_EQ(out.image, nullptr);
        EXPECT_EQ(console.text(), "ERROR: SCANAPI_RET_DRIVER_RESOURCE_LACK\n");
        ASSERT_EQ(alerts.requests().size(), 1u);
        // The size and the capabilities are judged before the driver is started. The wrong line
        // count can be noticed only while reading, so that case alone has a start, and with it a
        // stop.
        EXPECT_EQ(calls(SCANAPI_SLOT_START_SCAN), c.started ? 1u : 0u);
        EXPECT_EQ(calls(SCANAPI_SLOT_STOP_SCAN), c.started ? 1u : 0u);
    }
}

TEST_F(ScanTest, SourceThreeRepeatsPagesAndHandsBackTheLast) {
    ASSERT_EQ(sim.SetSource(3, 1, 1200, 8.5, 11.75, 14.0, 8), 0);
    ASSERT_EQ(sim.SetImage(3, "pattern:rows"), 0);
    sim.SetPages(3, 2);
    fillRequest(request(), 2, 24, 300, 0, 0, 60, 60);
    request().bySource = 3;
    ImageHolder out;
    EXPECT_EQ(scanner().doScanToImageDataShowProgress(&out.image, true), 1);
    // Three starts bring a page and each is stopped. The fourth finds none and ends the loop
    // without a stop; after pages have been scanned this is the normal end, so the result is 1 and
    // no alert appears.
    EXPECT_EQ(calls(SCANAPI_SLOT_START_SCAN), 4u);
    EXPECT_EQ(calls(SCANAPI_SLOT_STOP_SCAN), 3u);
    EXPECT_EQ(patternMismatches(out.image, 0, 0, false, 0, 60), 0);
    EXPECT_TRUE(alerts.requests().empty());
}

// ---- Cancel ---------------------------------------------------------------------------------

TEST_F(ScanTest, CancelWhileTheStartIsHeldStopsAsSoonAsItReturns) {
    // The driver keeps the call waiting until Release(), which fixes the order of the two threads
    // without any sleeping.
    sim.Hold(SCANAPI_SLOT_START_SCAN);
    fillRequest(request(), 2, 24, 300, 0, 0, 30, 200);
    int8_t result = 0;
    ImageHolder out;
    std::thread worker([&] { result = scanner().doScanToImageDataShowProgress(&out.image, true); });
    // Waits until the worker is inside the start call, so the cancel that follows surely falls
    // between the start and the first read.
    ASSERT_EQ(sim.WaitBlocked(SCANAPI_SLOT_START_SCAN, 10000), 1);
    scanner().CancelScan();
    sim.Release(SCANAPI_SLOT_START_SCAN);
    worker.join();
    // The result and the image are written by the worker, so they are looked at only after join().
    EXPECT_EQ(result, -1);
    EXPECT_EQ(out.image, nullptr);
    EXPECT_EQ(calls(SCANAPI_SLOT_READ), 0u);
    // The start itself succeeded, so the driver must be told to stop even though nothing was read.
    EXPECT_EQ(calls(SCANAPI_SLOT_STOP_SCAN), 1u);
    EXPECT_TRUE(alerts.requests().empty());
}

TEST_F(ScanTest, CancelBetweenReadsTakesEffectAtTheNextChunk) {
    sim.Hold(SCANAPI_SLOT_READ);
    fillRequest(request(), 2, 24, 300, 0, 0, 30, 200);
    int8_t result = 0;
    ImageHolder out;
    std::thread worker([&] { result = scanner().doScanToImageDataShowProgress(&out.image, true); });
    ASSERT_EQ(sim.WaitBlocked(SCANAPI_SLOT_READ, 10000), 1);
    scanner().CancelScan();
    sim.Release(SCANAPI_SLOT_READ);
    worker.join();
    EXPECT_EQ(result, -1);
    EXPECT_EQ(out.image, nullptr);
    // The read under way is finished and no other follows: one chunk of 20 lines out of the ten
    // that 200 lines would take.
    EXPECT_EQ(calls(SCANAPI_SLOT_READ), 1u);
    EXPECT_EQ(calls(SCANAPI_SLOT_STOP_SCAN), 1u);
}

TEST_F(ScanTest, CancelPressedBeforeTheWorkerRunsIsKept) {
    // The caller clears the flag before queueing; a Cancel arriving before the run starts stays.
    KTRScanner::clearScanCancelled();
    scanner().CancelScan();
    ImageHolder out;
    // The run does not clear the flag when it begins. If it did, this cancel would be lost and the
    // scan would go through.
    EXPECT_EQ(scan(2, 24, 0, 0, 30, 200, out), -1);
    EXPECT_EQ(out.image, nullptr);
    EXPECT_EQ(calls(SCANAPI_SLOT_READ), 0u);
    // The next run, cleared by its caller, scans.
    KTRScanner::clearScanCancelled();
    EXPECT_EQ(scan(2, 24, 0, 0, 30, 200, out), 1);
}

// ---- Errors from the worker -----------------------------------------------------------------

// The scan runs on a global-queue worker while the main thread sits in a progress panel's
// modal loop, as in the Scan workspace: the error alert is shown on the main thread and the
// worker goes on only after it has closed.
TEST_F(ScanTest, ErrorAlertOfAWorkerScanRunsOnTheMainThread) {
    // The failure is placed on setting the scan property, where it is reported with an alert. The
    // same code from the start or a read is passed back silently, as the error test above shows.
    sim.InjectResult(SCANAPI_SLOT_SET_SCAN_PROPERTY, SCANAPI_RET_DRIVER_PAPER_JAM, 0, 1);
    fillRequest(request(), 2, 24, 300, 0, 0, 30, 30);
    alerts.expectAlerts();
    auto panel = KTRProgressPanelLite::initWithIndicatorShowCancel(true, true);
    // 99 is no result a scan gives in these tests, so it would show that the worker never stored
    // one. Both values are atomic because one thread writes them and another reads them.
    std::atomic<int> result{99};
    std::atomic<size_t> alertsWhenDone{0};
    // The lambda uses locals by reference. They stay alive because this function is held in the
    // modal loop until the block, as its last step, has asked for the loop to stop.
    DispatchQueue::global().async([&] {
        ImageHolder out;
        result = scanner().doScanToImageDataShowProgress(&out.image, true);
        // Counted on the worker right after the scan returns: the alert must already be recorded
        // by then, which shows that the worker waited for it.
        alertsWhenDone = alerts.requests().size();
        // Stopping is queued to the main thread, which owns the modal loop, and only after both
        // values have been stored.
        DispatchQueue::main().async([] { NSApp().stopModal(); });
    });
    // The main thread serves its queue inside this loop. Were it simply blocked waiting for the
    // worker, the alert could not be shown and both threads would wait for each other.
    NSApp().runModalForWindow(panel);
    panel->closePanel();
    EXPECT_EQ(result.load(), 0);
    EXPECT_EQ(alertsWhenDone.load(), 1u);
    ASSERT_EQ(alerts.requests().size(), 1u);
    EXPECT_TRUE(alerts.onMainThread()[0]);
    EXPECT_EQ(alerts.requests()[0].message, NSLocalizedStringFromTable("IDS_SP_PaperJam", "MorvaneLocalized"));
}

}  // namespace
