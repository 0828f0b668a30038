/*
 * Converts between PNG streams in memory and OpenCV pixels, with libpng reading and writing
 * through callbacks on byte vectors. Any libpng error goes to pngError, which stores the text and
 * jumps back to the setjmp in decode or encode; there the libpng structures are freed and the
 * reason is set. Such a jump runs no destructors, so the objects that own memory are declared
 * before setjmp. In decode the transformations must be requested before png_read_update_info,
 * since the layout checks and the pixel buffer rely on the layout it reports.
 */
#include "KTRPngCodec.h"

#include <bit>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <new>

#include <png.h>
#include <zlib.h>

#include "KTRImageBuffer.h"

namespace {

void setReason(std::string* reason, const std::string& text) {
    if (reason) *reason = text;
}

// The first error's text, kept for the reason.
struct PngErrors {
    std::string message;
};

// libpng requires that an error handler does not return. The jump buffer must already be set, so
// calls that can raise an error belong after setjmp.
[[noreturn]] void pngError(png_structp png, png_const_charp message) {
    auto* errors = static_cast<PngErrors*>(png_get_error_ptr(png));
    if (errors && errors->message.empty()) errors->message = message ? message : "";
    png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {}   // damaged ancillary data is skipped quietly

struct Source {
    const std::vector<uint8_t>* bytes;
    size_t position = 0;
};

void readFromMemory(png_structp png, png_bytep data, png_size_t length) {
    auto* source = static_cast<Source*>(png_get_io_ptr(png));
    // Comparing with the bytes left, instead of adding to position, cannot overflow and keeps
    // position within the vector.
    if (length > source->bytes->size() - source->position) png_error(png, "the stream ends early");
    std::memcpy(data, source->bytes->data() + source->position, length);
    source->position += length;
}

void writeToMemory(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    // A C++ exception must not pass through libpng's C code, so a failed allocation is reported as
    // a libpng error.
    try {
        out->insert(out->end(), data, data + length);
    } catch (const std::bad_alloc&) {
        png_error(png, "not enough memory");
    }
}

// Nothing needs flushing in a vector, but a function must be given: with a null pointer libpng
// would use its default, which takes the io pointer for a FILE.
void flushMemory(png_structp) {}

// Rounding both ways brings common values back unchanged: 300 dpi is stored as 11811 per metre,
// which is 299.9994 dpi and reads as 300 again.
uint64_t dpiFromPerMetre(uint64_t perMetre) { return uint64_t(std::llround(double(perMetre) * 0.0254)); }
uint32_t perMetreFromDpi(uint64_t dpi) { return uint32_t(std::llround(double(dpi) / 0.0254)); }

// What decoding finds; set after setjmp, so kept in memory rather than in locals.
struct Decoding {
    cv::Mat pixels;
    // The pointers lead into pixels, so pixels must not be reallocated once they are filled in.
    std::vector<png_bytep> rows;
    uint64_t resolution = 0;
    bool oneBit = false;
};

}  // namespace

KTRImageBuffer* KTRPngCodec::decode(const std::vector<uint8_t>& bytes, std::string* reason) {
    PngErrors errors;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &errors, pngError, pngWarning);
    if (!png) {
        setReason(reason, "not enough memory for the PNG reader");
        return nullptr;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        setReason(reason, "not enough memory for the PNG reader");
        return nullptr;
    }
    Source source{&bytes};
    Decoding decoding;
    // Passes with 0 at first; a later png_error lands here again with a nonzero value.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        setReason(reason, "damaged PNG data: " + errors.message);
        return nullptr;
    }
    png_set_read_fn(png, &source, readFromMemory);
    // Set before the header is read, so that libpng itself rejects oversized sides before any
    // pixel memory is requested.
    png_set_user_limits(png, uint32_t(ktr::kMaxImageSide), uint32_t(ktr::kMaxImageSide));
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    if (!ktr::imageSizeAllowed(width, height)) png_error(png, "the image is empty or above the size limit");
    const int depth = png_get_bit_depth(png, info);
    const int colour = png_get_color_type(png, info);
    // Taken from the stored format, as the samples are 8-bit after expansion. A two-colour palette
    // image does not count as black and white.
    decoding.oneBit = depth == 1 && colour == PNG_COLOR_TYPE_GRAY;
    png_uint_32 xDensity = 0, yDensity = 0;
    int unit = 0;
    if (png_get_pHYs(png, info, &xDensity, &yDensity, &unit) && unit == PNG_RESOLUTION_METER)
        decoding.resolution = dpiFromPerMetre(xDensity);

    if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colour == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    png_set_strip_alpha(png);
    // PNG stores 16-bit samples with the high byte first, so little-endian machines need them
    // swapped.
    if (depth == 16 && std::endian::native == std::endian::little) png_set_swap(png);
    png_set_bgr(png);
    png_set_interlace_handling(png);
    // From here on libpng reports the layout after the transformations: a 1-bit grey image now has
    // one channel of 8 bits, a palette image three.
    png_read_update_info(png, info);
    const int channels = png_get_channels(png, info);
    const int outDepth = png_get_bit_depth(png, info);
    if ((channels != 1 && channels != 3) || (outDepth != 8 && outDepth != 16))
        png_error(png, "sample layout not supported");
    try {
        decoding.pixels.create(int(height), int(width), outDepth == 16 ? CV_16UC(channels) : CV_8UC(channels));
        decoding.rows.resize(height);
    } catch (...) {
        png_error(png, "not enough memory for the image");
    }
    // libpng writes this many bytes through each row pointer, so a mismatch would overrun the
    // rows. For example, 100 colour pixels of 16 bits need 600 bytes.
    if (png_get_rowbytes(png, info) != decoding.pixels.cols * decoding.pixels.elemSize())
        png_error(png, "row size does not match the image");
    for (png_uint_32 y = 0; y < height; ++y) decoding.rows[y] = decoding.pixels.ptr<uint8_t>(int(y));
    png_read_image(png, decoding.rows.data());
    // Reads on to the end chunk, so a stream cut off after the pixel data still fails.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);

    // Created after the last libpng call, so no error jump can skip over it and leak it. The Mat
    // assignment shares the pixels without copying them.
    auto* buffer = new KTRImageBuffer;
    buffer->pixels = decoding.pixels;
    buffer->resolution = decoding.resolution ? decoding.resolution : 72;
    buffer->blackWhite = decoding.oneBit;
    return buffer;
}

bool KTRPngCodec::encode(const cv::Mat& pixels, uint64_t dpi, std::vector<uint8_t>& out, std::string* reason) {
    const bool sixteen = pixels.depth() == CV_16U;
    if (pixels.empty() || (pixels.depth() != CV_8U && !sixteen) || (pixels.channels() != 1 && pixels.channels() != 3)) {
        setReason(reason, "PNG takes grey or colour pixels of 8 or 16 bits");
        return false;
    }
    PngErrors errors;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &errors, pngError, pngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // A null info covers both failures, as it also stays null when png could not be created; the
    // destroy call accepts a null png.
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        setReason(reason, "not enough memory for the PNG writer");
        return false;
    }
    out.clear();
    std::vector<png_bytep> rows(size_t(pixels.rows));
    // libpng's row type is not const, but it transforms a copy of each row, so the caller's pixels
    // stay unchanged.
    for (int y = 0; y < pixels.rows; ++y) rows[size_t(y)] = const_cast<uint8_t*>(pixels.ptr<uint8_t>(y));
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        // Drops the part already written, so a failed call leaves out empty.
        out.clear();
        setReason(reason, "the image could not be encoded: " + errors.message);
        return false;
    }
    png_set_write_fn(png, &out, writeToMemory, flushMemory);
    png_set_IHDR(png, info, png_uint_32(pixels.cols), png_uint_32(pixels.rows), sixteen ? 16 : 8,
                 pixels.channels() == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    const uint32_t perMetre = perMetreFromDpi(dpi);
    png_set_pHYs(png, info, perMetre, perMetre, PNG_RESOLUTION_METER);
    // The sub filter stores differences from the pixel to the left, which turns flat areas into
    // runs of zeros that the run-length strategy packs quickly.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_compression_level(png, Z_BEST_SPEED);
    png_set_compression_strategy(png, Z_RLE);
    png_write_info(png, info);
    // On the writing side, libpng expects the sample transformations after png_write_info and
    // before the first row.
    if (sixteen && std::endian::native == std::endian::little) png_set_swap(png);
    if (pixels.channels() == 3) png_set_bgr(png);
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}
