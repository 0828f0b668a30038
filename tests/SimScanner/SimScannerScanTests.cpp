// Scans through the simulated driver: line data, placement, chunking, pages,
// image originals.
#include <cstdio>
#include <filesystem>

#include <opencv2/imgproc.hpp>

#include <QImage>

#include "SimScannerHarness.h"

using namespace simtest;

namespace {

// Writes 8-bit R, G, B pixels as a PNG file.
bool savePng(const cv::Mat& rgb, const std::string& path) {
    // The QImage borrows the matrix's memory and takes its row step, so padded rows are read
    // correctly and nothing is copied. The matrix must hold red first, not OpenCV's customary blue
    // first.
    const QImage image(rgb.data, rgb.cols, rgb.rows, int(rgb.step[0]), QImage::Format_RGB888);
    return image.save(QString::fromStdString(path), "PNG");
}

// The documented row pattern, computed independently of the driver.
uint8_t pattern8(long X, long Y, int c) { return static_cast<uint8_t>((Y + X + 85 * c) & 0xFF); }
// The high byte carries the line and the low byte the column, shifted by 85 per channel. For X =
// 3, Y = 2, c = 1 the value is 0x0258, since 3 + 85 = 88 = 0x58.
uint16_t pattern16(long X, long Y, int c) { return static_cast<uint16_t>(((Y & 0xFF) << 8) | ((X + 85 * c) & 0xFF)); }
// One pixel in three is black, and the black ones move one column to the left with each line, so a
// shift by one pixel or one line shows.
bool patternBlack(long X, long Y) { return (X + Y) % 3 == 0; }

// Checks every byte of one line against the pattern; "" when it matches.
std::string checkPatternLine(const uint8_t* line, const tagSCANAPI_IMAGE_INFO& info, int type, int bits, long X0, long Y) {
    // X0 and Y are positions on the scanner bed in pixels, not within the scan, while x below
    // counts from the start of the line. The expected line starts as zeros, so padding bytes and
    // the unused low bits of a last one-bit byte must be zero too.
    const uint32_t P = info.dwPixelsPerLine;
    const int channels = type == 2 ? 3 : 1;
    std::vector<uint8_t> expected(info.dwBytesPerLine, 0);
    // One-bit lines are packed from the highest bit down: pixel 0 is bit 0x80 of byte 0, and pixel
    // 9 is bit 0x40 of byte 1.
    for (uint32_t x = 0; x < P; ++x) {
        if (type == 0) {
            if (patternBlack(X0 + x, Y)) expected[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
            continue;
        }
        for (int c = 0; c < channels; ++c) {
            // The channels of a pixel lie side by side, so channel 1 of colour pixel 2 is sample
            // 7.
            const size_t i = static_cast<size_t>(x) * channels + c;
            if (bits == 16) {
                const uint16_t v = pattern16(X0 + x, Y, c);
                // 16-bit samples are stored low byte first: 0x0258 becomes 0x58, 0x02.
                expected[2 * i] = static_cast<uint8_t>(v & 0xFF);
                expected[2 * i + 1] = static_cast<uint8_t>(v >> 8);
            } else {
                expected[i] = pattern8(X0 + x, Y, c);
            }
        }
    }
    for (uint32_t i = 0; i < info.dwBytesPerLine; ++i)
        if (line[i] != expected[i])
            return "line " + std::to_string(Y) + " byte " + std::to_string(i) + ": " + std::to_string(line[i]) +
                   " != " + std::to_string(expected[i]);
    return "";
}

}  // namespace

// Gives each test the row pattern as the original on source 0. The base SetUp goes first, because
// it checks that the driver is loaded and resets the simulator.
class ScanTest : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        ASSERT_EQ(sim().SetImage(0, "pattern:rows"), 0);
    }
};

TEST_F(ScanTest, LinesMatchThePatternForEveryModeAndDepth) {
    struct Case {
        const char* name;
        int type, bitDepth, expectBits;
        uint32_t dpi, align;
        int64_t left, top, width, height;
        uint32_t expectPixels, expectBytes;
    };
    // Pixels are width / 300 * dpi, and bytes follow from channels, depth and alignment. "colour
    // padded" has 210 / 300 * 50 = 35 pixels, 105 bytes, rounded up to 112 by an alignment of 8.
    // "bw odd width" has 13 pixels, which need 2 bytes.
    const Case cases[] = {
        {"colour 8", 2, 24, 8, 100, 1, 0, 0, 300, 150, 100, 300},
        {"colour 16", 2, 48, 16, 100, 1, 0, 0, 300, 150, 100, 600},
        {"grey 8", 1, 24, 8, 150, 1, 30, 60, 200, 100, 100, 100},
        {"grey 16", 1, 48, 16, 75, 1, 0, 0, 300, 120, 75, 150},
        {"bw odd width", 0, 24, 1, 39, 1, 0, 0, 100, 300, 13, 2},
        {"bw offset", 0, 24, 1, 300, 1, 7, 11, 50, 20, 50, 7},
        {"colour padded", 2, 24, 8, 50, 8, 0, 0, 210, 60, 35, 112},
        {"grey 16 padded", 1, 48, 16, 50, 4, 12, 0, 90, 60, 15, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The alignment has to be set before the scan, since the bytes per line are reported when
        // the scan property is set.
        sim().SetLineAlign(c.align);
        const Request r{.type = c.type, .bitDepth = c.bitDepth, .dpi = c.dpi, .left = c.left, .top = c.top,
                        .width = c.width, .height = c.height};
        const Scan s = runScan(table(), r);
        ASSERT_EQ(s.setResult, 0) << driver().log();
        ASSERT_EQ(s.startResult, 0) << driver().log();
        ASSERT_EQ(s.readResult, 0);
        // The unary plus hands EXPECT_EQ a temporary value instead of a reference to the record's
        // field.
        EXPECT_EQ(+s.info.dwPixelsPerLine, c.expectPixels);
        EXPECT_EQ(+s.info.dwBytesPerLine, c.expectBytes);
        EXPECT_EQ(+s.info.dwLines, static_cast<uint32_t>(std::lround(c.height / 300.0 * c.dpi)));
        EXPECT_EQ(s.option & SCANAPI_OPTION_COLOR, c.type == 2 ? SCANAPI_OPTION_COLOR : 0u) << "colour bit";
        EXPECT_EQ(s.linesRead, s.info.dwLines);
        const long X0 = std::lround(c.left / 300.0 * c.dpi), Y0 = std::lround(c.top / 300.0 * c.dpi);
        for (uint32_t y = 0; y < s.linesInImage; ++y) {
            const std::string err = checkPatternLine(s.row(y), s.info, c.type, c.expectBits, X0, Y0 + y);
            ASSERT_EQ(err, "");
        }
    }
}

// Each option-bit combination the driver may set: the program's placement
// gives the upright image, with open length only from the lines delivered.
TEST_F(ScanTest, LinePlacementForEachOptionCombination) {
    struct Case {
        const char* name;
        uint32_t bits;
        int32_t deliver;
        uint32_t maxPerRead;
        uint32_t expectLines;
    };
    // The area gives 600 / 300 * 100 = 200 lines, which runScan reads in chunks of 20. In "open
    // length short reads" a read brings at most 9 lines, taken from the end of the chunk. The
    // first read fills rows 191 to 199; after twelve reads of 9 and one of 5, rows 87 to 199 are
    // filled, and these 113 are turned over to make the image.
    const Case cases[] = {
        {"top-down", 0, -1, 0, 200},
        {"bottom-up", SCANAPI_OPTION_BOTTOM_UP, -1, 0, 200},
        {"bottom-up short reads", SCANAPI_OPTION_BOTTOM_UP, -1, 7, 200},
        {"bottom-up open length", SCANAPI_OPTION_BOTTOM_UP | SCANAPI_OPTION_OPEN_LENGTH, -1, 0, 200},
        {"open length early end", SCANAPI_OPTION_BOTTOM_UP | SCANAPI_OPTION_OPEN_LENGTH, 120, 0, 120},
        {"open length short reads", SCANAPI_OPTION_BOTTOM_UP | SCANAPI_OPTION_OPEN_LENGTH, 113, 9, 113},
        {"open length without bottom-up", SCANAPI_OPTION_OPEN_LENGTH, 50, 0, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim().SetOptionBits(c.bits, 0, 0);
        sim().SetDelivery(c.deliver, c.maxPerRead, 0);
        const Scan s = runScan(table(), Request{.type = 1, .dpi = 100, .width = 60, .height = 600});
        ASSERT_EQ(s.startResult, 0) << driver().log();
        // The scan is grey, so the driver clears the colour bit of the program's default and adds
        // the case's bits; the other bits must come back unchanged.
        EXPECT_EQ(s.option, (SCANAPI_OPTION_PROGRAM_DEFAULT & ~SCANAPI_OPTION_COLOR) | c.bits);
        EXPECT_EQ(s.linesInImage, c.expectLines);
        // The lambda lets the loop stop at the first wrong row. Pixel 0 of line y is y itself,
        // unique below 256, so the message can say which line landed in that row. Byte 19 is the
        // last of the 20 pixels.
        const std::string err = [&]() -> std::string {
            for (uint32_t y = 0; y < s.linesInImage; ++y)
                if (s.row(y)[0] != pattern8(0, y, 0) || s.row(y)[19] != pattern8(19, y, 0))
                    return "row " + std::to_string(y) + " holds line " + std::to_string(s.row(y)[0]);
            return "";
        }();
        EXPECT_EQ(err, "");
    }
}

TEST_F(ScanTest, ChunkedReadsAndTheEndOfData) {
    // 1000 lines read in chunks of 100 lines: ten reads.
    Scan s = runScan(table(), Request{.type = 1, .dpi = 100, .width = 30, .height = 3000});
    // 3000 / 300 * 100 gives 1000 lines, and runScan's chunk is min(1000 / 10, 100) = 100.
    EXPECT_EQ(+s.info.dwLines, 1000u);
    EXPECT_EQ(s.reads, 10);
    EXPECT_EQ(sim().CallCount(SCANAPI_SLOT_READ), 10u);

    // The read after the data ends answers the configured status with 0 lines.
    sim().SetDelivery(30, 0, SCANAPI_RET_NO_MORE_PAGE);
    // The area promises 100 lines but only 30 arrive. In chunks of 10 that makes three reads with
    // data and a fourth that answers the end status, which runScan counts before it leaves the
    // loop.
    s = runScan(table(), Request{.type = 1, .dpi = 100, .width = 30, .height = 300}, identityToneMap(), 10);
    EXPECT_EQ(s.reads, 4);
    EXPECT_EQ(s.linesRead, 30u);
    const std::string log = driver().log();
    // A line is 10 grey pixels, so the chunk of 10 lines asks for 100 bytes.
    EXPECT_NE(log.find("pfnRead size=100 lines=0 (end) -> 2"), std::string::npos) << log;

    // A driver that claims more lines than it delivers.
    sim().SetReadOvercount(5);
    // The driver is called directly here because runScan cuts the reported count down to its chunk
    // size, which would hide the false number. The buffer holds 10 lines, and with 5 added the
    // driver reports 15.
    tagSCANAPI_SCAN_PROPERTY p = programProperty(Request{.type = 1});
    tagSCANAPI_IMAGE_INFO info{};
    ASSERT_EQ(table()->pfnSetScanProperty(&p, &info), 0);
    auto map = identityToneMap();
    auto start = programStart(&p, map.data());
    ASSERT_EQ(table()->pfnStartScan(&start), 0);
    std::vector<uint8_t> chunk(info.dwBytesPerLine * 10);
    uint32_t lines = 0;
    EXPECT_EQ(table()->pfnRead(chunk.data(), static_cast<uint32_t>(chunk.size()), &lines), 0);
    EXPECT_EQ(lines, 15u);
}

TEST_F(ScanTest, ProgressCallbackIsCalledAndCanStopTheRead) {
    tagSCANAPI_SCAN_PROPERTY p = programProperty(Request{.type = 1});
    tagSCANAPI_IMAGE_INFO info{};
    ASSERT_EQ(table()->pfnSetScanProperty(&p, &info), 0);
    auto map = identityToneMap();
    auto start = programStart(&p, map.data());
    ASSERT_EQ(table()->pfnStartScan(&start), 0);
    std::vector<uint8_t> chunk(info.dwBytesPerLine * 10);
    // Starts at a value no read here gives, so the 0 checked below must have been written by the
    // driver.
    uint32_t lines = 99;
    sim().SetProgressCode(6);  // the program's progress callback answers -89 above 5
    EXPECT_EQ(table()->pfnRead(chunk.data(), static_cast<uint32_t>(chunk.size()), &lines), SCANAPI_RET_GENERAL_ERROR);
    EXPECT_EQ(lines, 0u);
    // 5 is the highest code the callback answers with 0. The same scan goes on without a new
    // start, so a read stopped by the callback does not end it.
    sim().SetProgressCode(5);
    EXPECT_EQ(table()->pfnRead(chunk.data(), static_cast<uint32_t>(chunk.size()), &lines), 0);
    EXPECT_EQ(lines, 10u);
}

TEST_F(ScanTest, SourceThreeServesPagesThenNoFurtherPage) {
    sim().SetSource(3, 1, 600, 8.5, 11.0, 14.0, 8);
    sim().SetImage(3, "pattern:rows");
    // Two starts succeed and the third answers the status given here.
    sim().SetPages(2, SCANAPI_RET_CONTINUE);
    tagSCANAPI_SCAN_PROPERTY p = programProperty(Request{.source = 3, .type = 1, .dpi = 50});
    tagSCANAPI_IMAGE_INFO info{};
    ASSERT_EQ(table()->pfnSetScanProperty(&p, &info), 0) << driver().log();
    auto map = identityToneMap();
    for (int page = 0; page < 2; ++page) {
        // The driver changes dwOption in the record it is given, so each page gets a freshly
        // filled one. The scan property is set once and serves all the pages.
        auto start = programStart(&p, map.data());
        ASSERT_EQ(table()->pfnStartScan(&start), 0) << "page " << page;
        table()->pfnStopScan();
    }
    auto start = programStart(&p, map.data());
    EXPECT_EQ(table()->pfnStartScan(&start), SCANAPI_RET_CONTINUE);

    // The start record as received and as left, and the tone map, are kept.
    tagSCANAPI_STARTSCAN in{}, out{};
    ASSERT_EQ(sim().LastRecord(SIMSCANNER_RECORD_STARTSCAN_IN, &in, sizeof in), sizeof in);
    ASSERT_EQ(sim().LastRecord(SIMSCANNER_RECORD_STARTSCAN_OUT, &out, sizeof out), sizeof out);
    EXPECT_EQ(+in.dwOption, SCANAPI_OPTION_PROGRAM_DEFAULT);
    EXPECT_EQ(+out.dwOption, SCANAPI_OPTION_PROGRAM_DEFAULT & ~SCANAPI_OPTION_COLOR);
    // With no buffer the call answers just the size: 3 channels of 256 entries of 2 bytes, 1536
    // bytes.
    EXPECT_EQ(sim().LastRecord(SIMSCANNER_RECORD_TONE_MAP, nullptr, 0), 3u * 256 * sizeof(uint16_t));
    tagSCANAPI_SCAN_PROPERTY seen{};
    ASSERT_EQ(sim().LastRecord(SIMSCANNER_RECORD_SCAN_PROPERTY, &seen, sizeof seen), sizeof seen);
    // memcmp looks at unused bytes as well as fields; programProperty clears the whole record
    // before filling it.
    EXPECT_EQ(std::memcmp(&seen, &p, sizeof p), 0);
}

TEST_F(ScanTest, AreaValuesInSinglePrecisionAreAccepted) {
    // 2550/300 is exactly 8.5; 1/300 arrives rounded to single precision.
    const Scan full = runScan(table(), Request{.type = 1, .dpi = 30, .width = 2550, .height = 3525});
    EXPECT_EQ(full.setResult, 0) << driver().log();
    EXPECT_EQ(+full.info.dwPixelsPerLine, 255u);
    // 3525 / 300 * 30 is 352.5, which is rounded up to 353 lines.
    EXPECT_EQ(+full.info.dwLines, 353u);
    tagSCANAPI_SCAN_PROPERTY p = programProperty(Request{.left = 1, .top = 1});
    // The division is done in float and then widened, so the origin differs slightly from 1.0 /
    // 300.0 in double precision. The driver has to accept that value.
    EXPECT_EQ(+p.area.origin.x, static_cast<double>(1.0f / 300.0f));
    tagSCANAPI_IMAGE_INFO info{};
    EXPECT_EQ(table()->pfnSetScanProperty(&p, &info), 0) << driver().log();
}

// Image originals: the built-in chart and a file, with the tone map applied.
TEST_F(ScanTest, ImageOriginalsAndToneMap) {
    // A null path selects the built-in chart in place of the fixture's pattern.
    ASSERT_EQ(sim().SetImage(0, nullptr), 0);
    const Scan chart = runScan(table(), Request{.dpi = 50, .width = 2550, .height = 3525});
    ASSERT_EQ(chart.readResult, 0) << driver().log();
    // 3525 / 300 * 50 is 587.5, rounded up to 588.
    ASSERT_EQ(chart.linesInImage, 588u);
    // The matrix is a view of the scan's bytes with the driver's line length as its step, so chart
    // has to outlive it.
    cv::Mat rgb(static_cast<int>(chart.linesInImage), static_cast<int>(chart.info.dwPixelsPerLine), CV_8UC3,
                const_cast<uint8_t*>(chart.image.data()), chart.info.dwBytesPerLine);
    std::filesystem::create_directories(buildDir() + "/screenshots");
    savePng(rgb, buildDir() + "/screenshots/simscanner_test_chart.png");
    cv::Scalar mean, stddev;
    cv::meanStdDev(rgb, mean, stddev);
    EXPECT_GT(stddev[0], 30) << "the chart has contrast";
    EXPECT_GT(mean[0], 60);
    // The orientation mark is in the top-left corner.
    EXPECT_LT(rgb.at<cv::Vec3b>(20, 20)[0], 80);
    // at takes the row first, so this is column 400 of 425, near the right edge.
    EXPECT_GT(rgb.at<cv::Vec3b>(20, 400)[0], 200);

    // A file: left half red, right half blue, at 100 dpi over the bed's width.
    const std::string path = buildDir() + "/simscanner_original.png";
    // The pixels are in red, green, blue order: all blue first, then the left 425 of 850 columns
    // red.
    cv::Mat file(400, 850, CV_8UC3, cv::Scalar(0, 0, 255));
    file(cv::Rect(0, 0, 425, 400)).setTo(cv::Scalar(255, 0, 0));
    ASSERT_TRUE(savePng(file, path));
    ASSERT_EQ(sim().SetImage(0, path.c_str()), 0);
    Scan s = runScan(table(), Request{.dpi = 100, .width = 2550, .height = 1500});
    ASSERT_EQ(s.readResult, 0);
    auto px = [&](const Scan& scan, uint32_t x, uint32_t y, int c) { return scan.row(y)[3 * x + c]; };
    EXPECT_EQ(px(s, 10, 10, 0), 255);
    EXPECT_EQ(px(s, 10, 10, 2), 0);
    EXPECT_EQ(px(s, 800, 10, 0), 0);
    EXPECT_EQ(px(s, 800, 10, 2), 255);
    EXPECT_EQ(px(s, 10, 450, 1), 255) << "white below the original";

    // An inverting tone map.
    auto invert = identityToneMap();
    // Each entry j becomes 255 - j, so red (255, 0, 0) is expected to come out as (0, 255, 255).
    for (auto& v : invert) v = static_cast<uint16_t>(255 - v);
    s = runScan(table(), Request{.dpi = 100, .width = 2550, .height = 300}, invert);
    EXPECT_EQ(px(s, 10, 10, 0), 0);
    EXPECT_EQ(px(s, 10, 10, 2), 255);

    // A file that is no image leaves the previous original.
    const std::string broken = buildDir() + "/simscanner_broken.png";
    FILE* f = std::fopen(broken.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("not an image", f);
    std::fclose(f);
    EXPECT_EQ(sim().SetImage(0, broken.c_str()), SCANAPI_RET_DRIVER_BAD_PARAMETER);
    s = runScan(table(), Request{.dpi = 100, .width = 300, .height = 300});
    // Red at the left shows that the two-colour file is still in place after the refused one.
    EXPECT_EQ(px(s, 10, 10, 0), 255);
}
