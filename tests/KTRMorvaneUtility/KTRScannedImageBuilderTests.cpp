// Scanned lines written batch by batch into the image being built: every layout, lines in
// either order, batches large enough to be converted on several threads, and what finish,
// clearLines and out-of-range lines do.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "KTRMorvaneUtility/KTRImageUtility.h"
#include "KTRMorvaneUtility/KTRScannedImageBuilder.h"

namespace {
KTRImageUtility& util() { return KTRImageUtility::sharedImageUtility(); }

// The value that line `line`, pixel x, sample s (R, G, B = 0, 1, 2; 0 for grey) carries in the
// scanned data below; 16-bit samples carry the line in their high byte.
uint32_t scannedValue(uint64_t line, uint64_t x, int s, bool sixteen) {
    const uint32_t low = uint32_t((x * 3 + uint64_t(s) * 85 + line) & 0xFF);
    return sixteen ? ((uint32_t(line & 0xFF) << 8) | low) : low;
}

struct Layout {
    const char* name;
    bool rgb;
    int64_t scanBit;
};

// Lines of the layout: colour R, G, B little-endian samples; 1 bit set (black) when (x + line) % 3 == 0.
std::vector<uint8_t> scannedLines(const Layout& layout, uint64_t pixels, uint64_t lines, uint64_t bytesPerLine) {
    std::vector<uint8_t> data(bytesPerLine * lines, 0xAB);
    const bool sixteen = layout.scanBit == 16 || layout.scanBit == 48;
    const int samples = layout.rgb && layout.scanBit != 1 ? 3 : 1;
    for (uint64_t line = 0; line < lines; ++line) {
        uint8_t* row = data.data() + line * bytesPerLine;
        if (layout.scanBit == 1) {
            std::memset(row, 0, (pixels + 7) / 8);
            for (uint64_t x = 0; x < pixels; ++x)
                if ((x + line) % 3 == 0) row[x / 8] |= uint8_t(0x80 >> (x % 8));
            continue;
        }
        for (uint64_t x = 0; x < pixels; ++x) {
            for (int s = 0; s < samples; ++s) {
                const uint32_t v = scannedValue(line, x, s, sixteen);
                if (sixteen) {
                    row[2 * (x * samples + s)] = uint8_t(v);
                    row[2 * (x * samples + s) + 1] = uint8_t(v >> 8);
                } else {
                    row[x * samples + s] = uint8_t(v);
                }
            }
        }
    }
    return data;
}

// Mismatches of image row `row` against scanned line `line` (colour stored B, G, R).
int64_t rowMismatches(const KTRImagePixels& p, uint64_t row, uint64_t line, const Layout& layout) {
    const bool sixteen = p.bitsPerSample == 16;
    const uint8_t* data = p.data + row * p.bytesPerRow;
    int64_t bad = 0;
    for (uint64_t x = 0; x < p.width; ++x) {
        for (int c = 0; c < p.channels; ++c) {
            uint32_t got = 0;
            if (sixteen) {
                uint16_t v;
                std::memcpy(&v, data + 2 * (x * p.channels + c), 2);
                got = v;
            } else {
                got = data[x * p.channels + c];
            }
            uint32_t want;
            if (layout.scanBit == 1) want = (x + line) % 3 == 0 ? 0 : 255;
            else want = scannedValue(line, x, p.channels == 3 ? 2 - c : 0, sixteen);
            if (got != want) ++bad;
        }
    }
    return bad;
}

const Layout kLayouts[] = {
    {"colour 24", true, 24}, {"colour 48", true, 48}, {"grey 8", false, 8}, {"grey 16", false, 16}, {"1 bit", false, 1},
};

}  // namespace

TEST(KTRScannedImageBuilder, BatchesInAnyOrderGiveEveryRowItsLine) {
    // 1203 pixels: wide enough that a 100-line batch is converted on several threads, and not
    // a multiple of any vector width; lines padded by 5 bytes.
    const uint64_t pixels = 1203, lines = 310;
    const uint64_t batches[] = {100, 100, 7, 100, 3};   // 310 lines
    for (const Layout& layout : kLayouts) {
        const bool sixteen = layout.scanBit == 16 || layout.scanBit == 48;
        const uint64_t lineBytes =
            layout.scanBit == 1 ? (pixels + 7) / 8 : pixels * (layout.rgb ? 3 : 1) * (sixteen ? 2 : 1);
        const uint64_t bytesPerLine = lineBytes + 5;
        const std::vector<uint8_t> data = scannedLines(layout, pixels, lines, bytesPerLine);
        for (bool bottomUp : {false, true}) {
            SCOPED_TRACE(testing::Message() << layout.name << (bottomUp ? ", bottom-up" : ", top-down"));
            KTRScannedImageBuilder builder;
            ASSERT_TRUE(builder.begin(int64_t(bytesPerLine), int64_t(pixels), int64_t(lines), 600, layout.rgb, bottomUp,
                                      layout.scanBit));
            // The batches arrive last line first, as a driver filling the image from its end does.
            uint64_t end = lines;
            for (uint64_t batch : batches) {
                end -= batch;
                builder.writeLines(data.data() + end * bytesPerLine, end, batch);
            }
            KTRImageBuffer* image = builder.finish(lines);
            ASSERT_NE(image, nullptr);
            EXPECT_FALSE(builder.hasImage());
            const KTRImagePixels p = util().getPixelsOfImageData(image);
            ASSERT_EQ(p.width, pixels);
            ASSERT_EQ(p.height, lines);
            EXPECT_EQ(p.channels, layout.rgb && layout.scanBit != 1 ? 3 : 1);
            EXPECT_EQ(p.bitsPerSample, sixteen ? 16 : 8);
            EXPECT_EQ(util().getResolutionOfImageBuffer(image), 600u);
            int64_t bad = 0;
            for (uint64_t row = 0; row < lines; ++row) bad += rowMismatches(p, row, bottomUp ? lines - 1 - row : row, layout);
            EXPECT_EQ(bad, 0);
            util().deleteImageBuffer(image);
        }
    }
}

TEST(KTRScannedImageBuilder, FinishKeepsTheTopRowsAndClearedLinesAreBlack) {
    const Layout layout = kLayouts[0];
    const uint64_t pixels = 40, lines = 20, bytesPerLine = pixels * 3;
    const std::vector<uint8_t> data = scannedLines(layout, pixels, lines, bytesPerLine);
    for (bool bottomUp : {false, true}) {
        SCOPED_TRACE(bottomUp ? "bottom-up" : "top-down");
        KTRScannedImageBuilder builder;
        ASSERT_TRUE(builder.begin(int64_t(bytesPerLine), int64_t(pixels), int64_t(lines), 300, true, bottomUp, 24));
        builder.writeLines(data.data(), 0, lines);
        builder.writeLines(data.data(), lines - 2, 5);   // only the two lines inside the image are taken
        builder.clearLines(5, 3);
        builder.clearLines(lines, 4);                    // beyond the image: nothing
        KTRImageBuffer* image = builder.finish(12);
        ASSERT_NE(image, nullptr);
        const KTRImagePixels p = util().getPixelsOfImageData(image);
        ASSERT_EQ(p.height, 12u);
        for (uint64_t row = 0; row < 12; ++row) {
            const uint64_t line = bottomUp ? lines - 1 - row : row;
            const bool cleared = line >= 5 && line < 8;
            const uint64_t source = line >= lines - 2 ? line - (lines - 2) : line;   // rewritten from data's first lines
            if (cleared) {
                for (uint64_t i = 0; i < p.width * 3; ++i) ASSERT_EQ(p.data[row * p.bytesPerRow + i], 0) << "row " << row;
            } else {
                EXPECT_EQ(rowMismatches(p, row, source, layout), 0) << "row " << row;
            }
        }
        util().deleteImageBuffer(image);
    }

    // No rows, or nothing begun: nothing handed over.
    KTRScannedImageBuilder builder;
    EXPECT_EQ(builder.finish(10), nullptr);
    ASSERT_TRUE(builder.begin(int64_t(bytesPerLine), int64_t(pixels), int64_t(lines), 300, true, false, 24));
    EXPECT_EQ(builder.finish(0), nullptr);
    EXPECT_FALSE(builder.hasImage());
    builder.writeLines(data.data(), 0, lines);   // no image: ignored
}
