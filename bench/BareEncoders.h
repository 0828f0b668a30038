/*
 * Encodes one borrowed picture per call, from top row to bottom, into a file or, for JPEG, also
 * into memory. Both JPEG entry points set up an error handler and a destination, then share one
 * routine that configures, compresses and finishes. The PNG and TIFF writers each do all of this
 * themselves. Nothing is kept between calls, so each timed run pays for its own setup and
 * teardown.
 */
#pragma once
// The image libraries called directly, with the settings the program's writers use, as the
// baselines of the save benchmarks: JPEG (libjpeg-turbo, quality 92, JFIF density), PNG (libpng,
// sub filter, fastest deflate level, run-length strategy, pHYs) and TIFF (libtiff,
// uncompressed). Pixels are 8-bit B, G, R rows as the image buffers hold them.
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>
#include <zlib.h>

namespace bare {

// A view that does not own its pixels: data must outlive the call. bytesPerRow is the distance
// between row starts and may include padding, so with 5 pixels (15 bytes) padded to 16, row 2
// starts at byte 32.
struct Pixels {
    const uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    size_t bytesPerRow = 0;
    const uint8_t* row(int y) const { return data + size_t(y) * bytesPerRow; }
};

// Needs info created, with its error handler and destination already set; the caller destroys it.
inline void startJpeg(jpeg_compress_struct& info, const Pixels& p, int dpi) {
    info.image_width = JDIMENSION(p.width);
    info.image_height = JDIMENSION(p.height);
    info.input_components = 3;
    info.in_color_space = JCS_EXT_BGR;
    // Reads in_color_space, so that is set first; it also resets quality and density, so those
    // follow.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 92, TRUE);
    info.write_JFIF_header = TRUE;
    info.density_unit = 1;
    info.X_density = info.Y_density = UINT16(dpi);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<uint8_t*>(p.row(int(info.next_scanline)));
        // Advances next_scanline, which ends the loop.
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
}

inline bool writeJpeg(const std::string& path, const Pixels& p, int dpi) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    // The standard handler exits the process on a fatal libjpeg error, so false below means only
    // that opening or closing failed.
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    startJpeg(info, p, dpi);
    jpeg_destroy_compress(&info);
    return std::fclose(file) == 0;
}

inline std::vector<uint8_t> encodeJpeg(const Pixels& p, int dpi) {
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    // Null and 0 make libjpeg allocate and grow the buffer itself; finishing stores the final
    // address and size here, and the caller must free it.
    unsigned char* memory = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &memory, &size);
    startJpeg(info, p, dpi);
    jpeg_destroy_compress(&info);
    std::vector<uint8_t> out(memory, memory + size);
    std::free(memory);
    return out;
}

inline bool writePng(const std::string& path, const Pixels& p, int dpi) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // A libpng error in any later call jumps back here.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, png_uint_32(p.width), png_uint_32(p.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // pHYs counts pixels per metre: 300 dpi gives 300 / 0.0254, rounded to 11811.
    const auto perMetre = png_uint_32(std::lround(dpi / 0.0254));
    png_set_pHYs(png, info, perMetre, perMetre, PNG_RESOLUTION_METER);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_compression_level(png, Z_BEST_SPEED);
    png_set_compression_strategy(png, Z_RLE);
    png_write_info(png, info);
    // The header declares RGB, so libpng swaps each row as it writes it.
    png_set_bgr(png);
    for (int y = 0; y < p.height; ++y) png_write_row(png, const_cast<uint8_t*>(p.row(y)));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0;
}

inline bool writeTiff(const std::string& path, const Pixels& p, int dpi) {
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    if (!tiff) return false;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(p.width));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(p.height));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, uint16_t(3));
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tiff, TIFFTAG_XRESOLUTION, float(dpi));
    TIFFSetField(tiff, TIFFTAG_YRESOLUTION, float(dpi));
    TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    const size_t rowBytes = size_t(p.width) * 3;
    // Strips hold about 1 MiB, but at least one row: 2480 pixels make 7440 bytes, so 140 rows. The
    // width must not be 0.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, uint32_t(std::max<size_t>(1, (size_t(1) << 20) / rowBytes)));
    std::vector<uint8_t> row(rowBytes);
    bool ok = true;
    for (int y = 0; ok && y < p.height; ++y) {
        const uint8_t* s = p.row(y);
        for (int x = 0; x < p.width; ++x) {
            // Swaps blue and red into a separate row, leaving the source untouched: 10, 20, 30
            // becomes 30, 20, 10.
            row[3 * x] = s[3 * x + 2];
            row[3 * x + 1] = s[3 * x + 1];
            row[3 * x + 2] = s[3 * x];
        }
        ok = TIFFWriteScanline(tiff, row.data(), uint32_t(y), 0) == 1;
    }
    TIFFClose(tiff);
    return ok;
}

}  // namespace bare
