// Image files in the layouts other programs write (palettes, 1-bit, interlaced, compressed,
// tiled, white-is-zero, alpha, RLE), made here with the format libraries themselves, read
// back with their samples; and truncated pixel data that a lenient reader would accept.
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <QImage>
#include <png.h>
#include <tiffio.h>

#include "ImageTestSupport.h"
#include "KTRMorvaneUtility/KTRImageUtility.h"
#include "support/TempRoot.h"

using namespace imagetest;

namespace {
KTRImageUtility& util() { return KTRImageUtility::sharedImageUtility(); }

constexpr int kWidth = 37, kHeight = 23;   // odd sizes: partial tiles, padded lines

// The colour every file below shows at (x, y): channel 0, 1, 2 = R, G, B.
int colourAt(int x, int y, int c) { return (x * 7 + y * 13 + c * 50) & 0xFF; }
int greyAt(int x, int y) { return (x * 5 + y * 11) & 0xFF; }
bool blackAt(int x, int y) { return (x + y) % 3 == 0; }
// The row number fills the bits from 9 up and x * 3, at most 108, stays below them, so no two
// pixels share a value. At (10, 2) it is 1024 | 30 = 1054 or 0x041E; swapped bytes would give
// 0x1E04.
int grey16At(int x, int y) { return (y << 9) | (x * 3); }

// ---- Writers ----

bool writePng(const std::string& path, int colourType, int depth, bool interlaced,
              const std::function<void(int y, uint8_t* row)>& fill, const std::vector<png_color>& palette = {}) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // A jump from inside libpng lands here with a non-zero value. The block frees both structs and
    // closes the file, then reports false to the caller.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, kWidth, kHeight, depth, colourType,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!palette.empty()) png_set_PLTE(png, info, palette.data(), int(palette.size()));
    png_write_info(png, info);
    // The row size comes from libpng after the header is set: 37 pixels need 5 bytes at 1 bit and
    // 148 as 8-bit RGBA. All rows stay in memory together because an interlaced image goes over
    // them several times.
    std::vector<std::vector<uint8_t>> rows(kHeight, std::vector<uint8_t>(png_get_rowbytes(png, info)));
    std::vector<png_bytep> pointers;
    for (int y = 0; y < kHeight; ++y) {
        fill(y, rows[size_t(y)].data());
        pointers.push_back(rows[size_t(y)].data());
    }
    png_write_image(png, pointers.data());   // all passes of an interlaced image
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0;
}

// What one TIFF is to look like; the first four values go unchanged into tags of the file. Two or
// four samples mean that the last one is alpha.
struct TiffLayout {
    uint16_t samples, bits, photometric, compression;
    bool tiled;
    std::vector<uint16_t> colourMap;   // palette: 3 x 2^bits entries
};

bool writeTiff(const std::string& path, const TiffLayout& l, const std::function<void(int y, uint8_t* row)>& fill) {
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    if (!tiff) return false;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(kWidth));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(kHeight));
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, l.samples);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, l.bits);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, l.photometric);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, l.compression);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_XRESOLUTION, 200.0f);
    TIFFSetField(tiff, TIFFTAG_YRESOLUTION, 200.0f);
    TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    if (l.samples == 4 || l.samples == 2) {
        // Declares the last sample as alpha that is not multiplied into the colours, so the reader
        // has to return the colours unchanged.
        const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    if (!l.colourMap.empty()) {
        // The map holds all reds, then all greens, then all blues; with 768 entries each part has
        // 256, and libtiff takes a pointer to each.
        const size_t n = l.colourMap.size() / 3;
        TIFFSetField(tiff, TIFFTAG_COLORMAP, l.colourMap.data(), l.colourMap.data() + n, l.colourMap.data() + 2 * n);
    }
    // Rounded up to whole bytes: one 1-bit sample gives (37 + 7) / 8 = 5, three 16-bit samples
    // give 222.
    const size_t rowBytes = (size_t(kWidth) * l.samples * l.bits + 7) / 8;
    bool ok = true;
    if (l.tiled) {
        // TIFF asks for tile sides that are multiples of 16. The 37 x 23 image then needs three
        // tiles across and two down, and the right and bottom ones are only partly filled.
        const uint32_t tile = 16;
        TIFFSetField(tiff, TIFFTAG_TILEWIDTH, tile);
        TIFFSetField(tiff, TIFFTAG_TILELENGTH, tile);
        std::vector<uint8_t> image(rowBytes * kHeight);
        for (int y = 0; y < kHeight; ++y) fill(y, image.data() + size_t(y) * rowBytes);
        const size_t pixelBytes = size_t(l.samples) * l.bits / 8;
        std::vector<uint8_t> buffer(size_t(TIFFTileSize(tiff)));
        for (uint32_t ty = 0; ok && ty < uint32_t(kHeight); ty += tile) {
            for (uint32_t tx = 0; ok && tx < uint32_t(kWidth); tx += tile) {
                // Clears what the tile before left in the buffer, since an edge tile overwrites
                // only part of it.
                std::fill(buffer.begin(), buffer.end(), 0);
                for (uint32_t r = 0; r < tile && ty + r < uint32_t(kHeight); ++r) {
                    // The last column holds 37 - 32 = 5 pixels, 30 bytes at 16-bit RGB, but lines
                    // inside the tile stay 16 pixels apart, which is why the target offset uses
                    // tile and not across.
                    const size_t across = std::min<size_t>(tile, kWidth - tx) * pixelBytes;
                    std::memcpy(buffer.data() + r * tile * pixelBytes, image.data() + (ty + r) * rowBytes + tx * pixelBytes,
                                across);
                }
                ok = TIFFWriteTile(tiff, buffer.data(), tx, ty, 0, 0) >= 0;
            }
        }
    } else {
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, uint32_t(5));
        std::vector<uint8_t> row(rowBytes);
        for (int y = 0; ok && y < kHeight; ++y) {
            fill(y, row.data());
            ok = TIFFWriteScanline(tiff, row.data(), uint32_t(y), 0) == 1;
        }
    }
    TIFFClose(tiff);
    return ok;
}

// ---- Row fillers ----

void rgbRow(int y, uint8_t* row, int samples) {
    for (int x = 0; x < kWidth; ++x) {
        for (int c = 0; c < 3; ++c) row[x * samples + c] = uint8_t(colourAt(x, y, c));
        // The alpha runs from 0 upward, so a reader that blended the colours with it would change
        // them and fail the comparison.
        if (samples == 4) row[x * 4 + 3] = uint8_t(x * 9);   // alpha, dropped on reading
    }
}
void rgb16Row(int y, uint8_t* row) {
    // The samples are written in the machine's own byte order, which libtiff takes on writing.
    // Adding c to the low byte makes a loss of the lower 8 bits visible.
    auto* s = reinterpret_cast<uint16_t*>(row);
    for (int x = 0; x < kWidth; ++x)
        for (int c = 0; c < 3; ++c) s[x * 3 + c] = uint16_t(colourAt(x, y, c) * 256 + c);
}
void greyRow(int y, uint8_t* row) {
    for (int x = 0; x < kWidth; ++x) row[x] = uint8_t(greyAt(x, y));
}
void bitRow(int y, uint8_t* row, bool setIsBlack) {
    // Clearing comes first because bits are only ever set below, leftmost pixel in the highest
    // bit. Row 0 is black at x = 0, 3 and 6, so its first byte is 0x92 with setIsBlack and 0x6D
    // without. The three spare bits at the end stay 0.
    std::memset(row, 0, (kWidth + 7) / 8);
    for (int x = 0; x < kWidth; ++x)
        if (blackAt(x, y) == setIsBlack) row[x / 8] |= uint8_t(0x80 >> (x % 8));
}
// Palette index at (x, y): 0..5, each a colour of the palette below.
int indexAt(int x, int y) { return (x / 4 + y / 3) % 6; }
// Stored as R, G, B; the writers turn it into their own order. The six rows match the % 6 in
// indexAt: at (4, 3) the index is 1 + 1 = 2, the third colour.
const int kPalette[6][3] = {{230, 30, 40}, {30, 200, 60}, {20, 40, 220}, {240, 220, 30}, {200, 40, 200}, {40, 210, 210}};

// ---- Expectations ----

struct Expect {
    int channels;
    int bits;
    bool blackWhite;
    std::function<int(int x, int y, int c)> sample;   // c: R, G, B (or 0 for grey)
};

const Expect kColour8{3, 8, false, colourAt};
const Expect kPaletteColour{3, 8, false, [](int x, int y, int c) { return kPalette[indexAt(x, y)][c]; }};
const Expect kGrey8{1, 8, false, [](int x, int y, int) { return greyAt(x, y); }};
// Whatever a set bit means in the file, black is read as 0 and white as 255, one byte per pixel.
const Expect kBlackWhite{1, 8, true, [](int x, int y, int) { return blackAt(x, y) ? 0 : 255; }};

int64_t mismatches(const KTRImageBuffer* image, const Expect& e) {
    // Counts wrong samples instead of stopping at the first. The image must already have the size,
    // channels and depth of the case, because the loops go by the constants and by e. Rows are
    // found through bytesPerRow, as they may be padded.
    const KTRImagePixels p = util().getPixelsOfImageData(image);
    int64_t bad = 0;
    for (int y = 0; y < kHeight; ++y) {
        const uint8_t* row = p.data + size_t(y) * p.bytesPerRow;
        for (int x = 0; x < kWidth; ++x) {
            for (int c = 0; c < e.channels; ++c) {
                const int stored = e.channels == 3 ? 2 - c : 0;   // B, G, R order
                int got;
                if (e.bits == 16) {
                    // Copied with memcpy because the address need not be aligned for 16 bits. For
                    // red at x = 1 of an RGB image the offset is 2 * (3 + 2) = 10.
                    uint16_t v;
                    std::memcpy(&v, row + 2 * (x * e.channels + stored), 2);
                    got = v;
                } else {
                    got = row[x * e.channels + stored];
                }
                if (got != e.sample(x, y, c)) ++bad;
            }
        }
    }
    return bad;
}

std::vector<uint16_t> tiffPalette() {
    // One block of 256 per channel, so green of index 1 is at 257. Multiplying by 257 stretches 8
    // bits to 16 with both ends exact: 255 becomes 65535, 230 becomes 59110. Indices from 6 up
    // stay black.
    std::vector<uint16_t> map(3 * 256, 0);
    for (int i = 0; i < 6; ++i)
        for (int c = 0; c < 3; ++c) map[size_t(c * 256 + i)] = uint16_t(kPalette[i][c] * 257);
    return map;
}

std::vector<png_color> pngPalette() {
    std::vector<png_color> palette;
    for (const auto& p : kPalette) palette.push_back({uint8_t(p[0]), uint8_t(p[1]), uint8_t(p[2])});
    return palette;
}

// An 8-bit RLE BMP of kWidth x kHeight pixels: each line one run of its grey, then end of
// line; the end-of-bitmap marker last.
std::string rleBmp() {
    std::string pixels;
    for (int y = 0; y < kHeight; ++y) {
        // Each line is a count, a value and a zero pair that ends it, 4 bytes, so the 23 lines and
        // the closing marker make 94. The lengths given to std::string keep the zeros.
        pixels += char(kWidth);
        pixels += char(y * 10);
        pixels += std::string("\0\0", 2);
    }
    pixels += std::string("\0\1", 2);
    auto le32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    auto le16 = [](uint16_t v) { return std::string{char(v), char(v >> 8)}; };
    const uint32_t offset = 14 + 40 + 256 * 4;
    std::string bmp = "BM" + le32(uint32_t(offset + pixels.size())) + le32(0) + le32(offset);
    bmp += le32(40) + le32(kWidth) + le32(kHeight) + le16(1) + le16(8) + le32(1) + le32(uint32_t(pixels.size())) +
           le32(7874) + le32(7874) + le32(256) + le32(0);
    // The palette maps each index to the same grey, so a run value is also the expected sample.
    for (int i = 0; i < 256; ++i) bmp += std::string{char(i), char(i), char(i), 0};
    return bmp + pixels;
}

}  // namespace

TEST(KTRImageFormats, LayoutsOfOtherProgramsAreReadWithTheirSamples) {
    TempRoot root;
    struct Case {
        std::string name;
        std::function<bool(const std::string& path)> write;
        Expect expect;
    };
    const std::vector<Case> cases = {
        {"palette.png", [](const std::string& p) {
             return writePng(p, PNG_COLOR_TYPE_PALETTE, 8, false,
                             [](int y, uint8_t* row) { for (int x = 0; x < kWidth; ++x) row[x] = uint8_t(indexAt(x, y)); },
                             pngPalette());
         }, kPaletteColour},
        {"one-bit.png", [](const std::string& p) {
             // Grey 1 bit: a set bit is white.
             return writePng(p, PNG_COLOR_TYPE_GRAY, 1, false, [](int y, uint8_t* row) { bitRow(y, row, false); });
         }, kBlackWhite},
        {"interlaced-rgba.png", [](const std::string& p) {
             return writePng(p, PNG_COLOR_TYPE_RGB_ALPHA, 8, true, [](int y, uint8_t* row) { rgbRow(y, row, 4); });
         }, kColour8},
        {"grey16.png", [](const std::string& p) {
             return writePng(p, PNG_COLOR_TYPE_GRAY, 16, false, [](int y, uint8_t* row) {
                 for (int x = 0; x < kWidth; ++x) {   // big-endian in the file
                     row[2 * x] = uint8_t(grey16At(x, y) >> 8);
                     row[2 * x + 1] = uint8_t(grey16At(x, y));
                 }
             });
         }, Expect{1, 16, false, [](int x, int y, int) { return grey16At(x, y); }}},
        {"lzw.tif", [](const std::string& p) {
             return writeTiff(p, {3, 8, PHOTOMETRIC_RGB, COMPRESSION_LZW, false, {}}, [](int y, uint8_t* row) { rgbRow(y, row, 3); });
         }, kColour8},
        {"rgba-deflate.tif", [](const std::string& p) {
             return writeTiff(p, {4, 8, PHOTOMETRIC_RGB, COMPRESSION_ADOBE_DEFLATE, false, {}},
                              [](int y, uint8_t* row) { rgbRow(y, row, 4); });
         }, kColour8},
        {"tiled16.tif", [](const std::string& p) {
             return writeTiff(p, {3, 16, PHOTOMETRIC_RGB, COMPRESSION_NONE, true, {}}, rgb16Row);
         }, Expect{3, 16, false, [](int x, int y, int c) { return colourAt(x, y, c) * 256 + c; }}},
        {"white-is-zero.tif", [](const std::string& p) {
             return writeTiff(p, {1, 8, PHOTOMETRIC_MINISWHITE, COMPRESSION_PACKBITS, false, {}}, [](int y, uint8_t* row) {
                 // Stored inverted, so grey 40 is held as 215 and has to come back as 40.
                 for (int x = 0; x < kWidth; ++x) row[x] = uint8_t(255 - greyAt(x, y));
             });
         }, kGrey8},
        {"palette.tif", [](const std::string& p) {
             return writeTiff(p, {1, 8, PHOTOMETRIC_PALETTE, COMPRESSION_NONE, false, tiffPalette()},
                              [](int y, uint8_t* row) { for (int x = 0; x < kWidth; ++x) row[x] = uint8_t(indexAt(x, y)); });
         }, kPaletteColour},
        {"bilevel.tif", [](const std::string& p) {
             // Fax-style: white is zero, a set bit is black.
             return writeTiff(p, {1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4, false, {}},
                              [](int y, uint8_t* row) { bitRow(y, row, true); });
         }, kBlackWhite},
        {"grey-palette.bmp", [](const std::string& p) {
             QImage image(kWidth, kHeight, QImage::Format_Indexed8);
             QList<QRgb> table;
             // With equal parts of red, green and blue in every entry, the result is expected as
             // one grey channel and not as colour.
             for (int i = 0; i < 256; ++i) table.append(qRgb(i, i, i));
             image.setColorTable(table);
             for (int y = 0; y < kHeight; ++y) greyRow(y, image.scanLine(y));
             return image.save(QString::fromStdString(p), "BMP");
         }, kGrey8},
        {"colour-palette.bmp", [](const std::string& p) {
             QImage image(kWidth, kHeight, QImage::Format_Indexed8);
             QList<QRgb> table;
             for (const auto& c : kPalette) table.append(qRgb(c[0], c[1], c[2]));
             image.setColorTable(table);
             for (int y = 0; y < kHeight; ++y)
                 for (int x = 0; x < kWidth; ++x) image.scanLine(y)[x] = uint8_t(indexAt(x, y));
             return image.save(QString::fromStdString(p), "BMP");
         }, kPaletteColour},
        {"one-bit.bmp", [](const std::string& p) {
             QImage image(kWidth, kHeight, QImage::Format_Mono);
             // The table makes index 1 black, the reverse of the one-bit PNG above; both have to
             // read alike.
             image.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});   // a set bit is black
             for (int y = 0; y < kHeight; ++y) bitRow(y, image.scanLine(y), true);
             return image.save(QString::fromStdString(p), "BMP");
         }, kBlackWhite},
        {"alpha.bmp", [](const std::string& p) {
             QImage image(kWidth, kHeight, QImage::Format_ARGB32);
             for (int y = 0; y < kHeight; ++y)
                 for (int x = 0; x < kWidth; ++x)
                     image.setPixel(x, y, qRgba(colourAt(x, y, 0), colourAt(x, y, 1), colourAt(x, y, 2), 255));
             return image.save(QString::fromStdString(p), "BMP");
         }, kColour8},
        {"rle8.bmp", [](const std::string& p) {
             // The first line in the file is the bottom one, so the top line, y = 0, has the last
             // run's value, 22 * 10 = 220.
             writeBytes(p, rleBmp());
             return true;
         }, Expect{1, 8, false, [](int, int y, int) { return (kHeight - 1 - y) * 10; }}},   // bottom line first
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = root.file(c.name);
        ASSERT_TRUE(c.write(path));
        KTRImageBuffer* image = util().createImageBufferAtPath(path);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(util().getWidthOfImageData(image), uint64_t(kWidth));
        EXPECT_EQ(util().getHeightOfImageData(image), uint64_t(kHeight));
        EXPECT_EQ(util().getChannelsOfImageData(image), c.expect.channels);
        EXPECT_EQ(util().getBitsPerSampleOfImageData(image), c.expect.bits);
        // Comparing two truth values also catches a grey image wrongly classed as black and white.
        EXPECT_EQ(util().getModeOfImageData(image) == KTRImageModeBlackWhite, c.expect.blackWhite);
        EXPECT_EQ(mismatches(image, c.expect), 0);
        util().deleteImageBuffer(image);
    }
}

TEST(KTRImageFormats, BmpPixelDataCutShortGivesNothing) {
    TempRoot root;
    // Lines missing at the end of an uncompressed BMP, an RLE BMP without its end.
    const std::string rle = rleBmp();
    QImage colour(kWidth, kHeight, QImage::Format_RGB32);
    colour.fill(qRgb(10, 20, 30));
    ASSERT_TRUE(colour.save(QString::fromStdString(root.file("full.bmp")), "BMP"));
    const std::string bmp = readBytes(root.file("full.bmp"));
    // The first file lacks its last 111 bytes. Taking 2 bytes off the RLE data removes just the
    // end marker; taking 7 also removes the last line and one byte of the line before it.
    const struct {
        const char* name;
        std::string bytes;
    } files[] = {
        {"short.bmp", bmp.substr(0, bmp.size() - 3 * kWidth)},
        {"no-end-marker.bmp", rle.substr(0, rle.size() - 2)},
        {"cut-in-a-run.bmp", rle.substr(0, rle.size() - 7)},
    };
    for (const auto& f : files) {
        writeBytes(root.file(f.name), f.bytes);
        EXPECT_EQ(util().createImageBufferAtPath(root.file(f.name)), nullptr) << f.name;
    }
    // The complete file is read.
    KTRImageBuffer* image = util().createImageBufferAtPath(root.file("full.bmp"));
    // The uncut file has to load, otherwise the failures above could come from the format and not
    // from the cut.
    EXPECT_NE(image, nullptr);
    util().deleteImageBuffer(image);
}
