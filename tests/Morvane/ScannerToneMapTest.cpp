// Tone maps, and the two functions the program hands to the driver.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "Morvane/KTRScanner.h"

namespace {

// Checks the tone tables that KTRScanner builds from bit depth, brightness, contrast and gamma,
// and the answers ScanProc gives. Each row of toneCases() names one setting and a sparse list of
// entries with their expected values. WorkedExamples builds the table for each row, compares the
// listed entries of channel 0, then requires the other two channels to repeat it. The remaining
// tests cover the shaping of one channel in place, the accepted depths, unusual gammas and the
// callback's codes.
struct ToneCase {
    const char* name;
    int32_t depth;
    int32_t brightness;
    int32_t contrast;
    double gamma;
    std::vector<std::pair<uint32_t, uint16_t>> entries;   // index -> expected value
};

std::vector<ToneCase> toneCases() {
    std::vector<ToneCase> cases = {
        // Contrast 0 lowers every entry from 1 to mid by one.
        {"neutral", 8, 0, 0, 1.0, {{0, 0}, {1, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 4}, {127, 126}, {128, 127}, {129, 129}, {255, 255}}},
        {"brightness10", 8, 10, 0, 1.0, {{0, 11}, {1, 11}, {2, 12}, {128, 139}, {244, 255}, {255, 255}}},
        {"brightnessMinus10", 8, -10, 0, 1.0, {{0, 0}, {11, 0}, {12, 0}, {129, 117}, {255, 244}}},
        {"contrast50", 8, 0, 50, 1.0, {{0, 0}, {32, 0}, {64, 0}, {65, 2}, {191, 254}, {192, 255}, {255, 255}}},
        {"contrastMinus50", 8, 0, -50, 1.0, {{0, 63}, {1, 64}, {255, 192}}},
        {"contrast100", 8, 0, 100, 1.0, {{0, 0}, {128, 0}, {129, 255}, {255, 255}}},
        {"contrastMinus100", 8, 0, -100, 1.0, {{0, 128}, {1, 128}, {200, 128}, {255, 128}}},
        {"gamma2", 8, 0, 0, 2.0, {{0, 0}, {1, 15}, {2, 22}, {3, 27}, {4, 31}, {5, 35}, {255, 255}}},
        // The brightness step N / 200 is 1, 20 and 327.
        {"depth8Brightness1", 8, 1, 0, 1.0, {{0, 2}}},
        {"depth12Brightness5", 12, 5, 0, 1.0, {{0, 101}, {4095, 4095}}},
        {"depth12Brightness1", 12, 1, 0, 1.0, {{0, 21}}},
        {"depth16Brightness1", 16, 1, 0, 1.0, {{0, 328}, {65535, 65535}}},
    };
    // c = 50 stretches by two around mid: entries 120 to 135 read 112, 114, ... 142.
    for (uint32_t i = 120; i <= 135; ++i) {
        // Index 3 means the contrast50 row by its position, so a row inserted above it would send
        // these entries to another case. Entry 128 reads 112 + 2 * 8 = 128, and its neighbour 129
        // reads 130.
        cases[3].entries.push_back({i, static_cast<uint16_t>(112 + 2 * (i - 120))});
    }
    return cases;
}

TEST(ScannerToneMap, WorkedExamples) {
    for (const ToneCase& c : toneCases()) {
        SCOPED_TRACE(c.name);
        auto map = KTRScanner::createUIMapWithMapBitDepthAndBrightnessAndContrastAndGamma(c.depth, c.brightness,
                                                                                           c.contrast, c.gamma);
        ASSERT_NE(map, nullptr);
        // Each channel has 2^depth entries and the three lie one after the other: at depth 8
        // channel 1 starts at 256 and channel 2 at 512.
        const uint32_t total = 1u << c.depth;
        for (const auto& [index, expected] : c.entries) {
            EXPECT_EQ(map[index], expected) << "entry " << index;
        }
        // The three channels are shaped alike.
        for (uint32_t i = 0; i < total; ++i) {
            ASSERT_EQ(map[total + i], map[i]) << "channel 1, entry " << i;
            ASSERT_EQ(map[2 * total + i], map[i]) << "channel 2, entry " << i;
        }
    }
}

TEST(ScannerToneMap, ShapingOneChannelInPlaceAnswersNo) {
    std::vector<uint16_t> channel(256);
    // The loop stops before index 255 and leaves the vector's zero there, so the 255 expected
    // below has to come from the call.
    for (uint32_t j = 0; j < 255; ++j) channel[j] = static_cast<uint16_t>(j);
    // False is the expected answer here and does not mean the channel was left alone: entry 5
    // still drops to 4, as in the neutral case.
    EXPECT_FALSE(KTRScanner::createMapWithMapAndBrightnessAndContrastAndGammaAndTotal(channel.data(), 0, 0, 1.0, 256));
    EXPECT_EQ(channel[5], 4);
    EXPECT_EQ(channel[255], 255);
}

TEST(ScannerToneMap, DepthIsBounded) {
    // 0 and 17 lie just outside the accepted depths, -1 and 40 further out, and all four give
    // null. Depth 1 still gives a table, and depth 16 is covered by toneCases().
    EXPECT_EQ(KTRScanner::createUIMapWithMapBitDepthAndBrightnessAndContrastAndGamma(0, 0, 0, 1.0), nullptr);
    EXPECT_EQ(KTRScanner::createUIMapWithMapBitDepthAndBrightnessAndContrastAndGamma(17, 0, 0, 1.0), nullptr);
    EXPECT_EQ(KTRScanner::createUIMapWithMapBitDepthAndBrightnessAndContrastAndGamma(-1, 0, 0, 1.0), nullptr);
    EXPECT_EQ(KTRScanner::createUIMapWithMapBitDepthAndBrightnessAndContrastAndGamma(40, 0, 0, 1.0), nullptr);
    EXPECT_NE(KTRScanner::createUIMapWithMapBitDepthAndBrightnessAndContrastAndGamma(1, 0, 0, 1.0), nullptr);
}

TEST(ScannerToneMap, GammaOutsideItsRangeStaysInsideTheChannel) {
    for (double gamma : {0.0, -1.0, 1e-9}) {
        SCOPED_TRACE(gamma);
        auto map = KTRScanner::createUIMapWithMapBitDepthAndBrightnessAndContrastAndGamma(8, 0, 0, gamma);
        ASSERT_NE(map, nullptr);
        // No exact values are fixed for these gammas. The rule is that no entry of the three
        // channels exceeds 255, the largest value at depth 8.
        for (uint32_t i = 0; i < 3 * 256; ++i) ASSERT_LE(map[i], 255);
    }
}

TEST(ScannerDriverCallbacks, ScanProcAnswersByCode) {
    // Codes 0 to 5 answer 0 and the larger ones tried answer -89. 0xFFFFFFFF would be -1 as a
    // signed number, so it shows that the code is compared as unsigned.
    const std::vector<std::pair<uint32_t, int32_t>> cases = {
        {0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, -89}, {100, -89}, {0xFFFFFFFFu, -89}};
    for (const auto& [code, expected] : cases) {
        EXPECT_EQ(ScanProc(code, 12345), expected) << "code " << code;
    }
}

}  // namespace
