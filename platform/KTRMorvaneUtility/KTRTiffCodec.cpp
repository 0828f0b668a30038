/*
 * Decodes and encodes TIFF images held in byte vectors, using libtiff with callbacks that work on
 * memory. decode reads the layout tags, checks the size before allocating pixels, then either
 * copies plain 8 or 16-bit grey and RGB samples directly or lets libtiff's RGBA reader handle
 * other layouts. encode runs the same callbacks over an output vector and writes uncompressed
 * lines. Pixels in memory are grey or B, G, R, so colour is reordered in both directions. Each
 * open file collects its own libtiff error, which feeds the reason strings.
 */
#include "KTRTiffCodec.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "KTRImageBuffer.h"

namespace {

void setReason(std::string* reason, const std::string& text) {
    if (reason) *reason = text;
}

// ---- Memory files ----

struct MemoryFile {
    // One of bytes and out is set, and out decides the mode. Neither vector is owned; both must
    // outlive the TIFF handle.
    const std::vector<uint8_t>* bytes = nullptr;   // reading
    std::vector<uint8_t>* out = nullptr;           // writing
    toff_t position = 0;
    std::string error;                              // the first message libtiff gave

    toff_t size() const { return out ? out->size() : bytes->size(); }
};

tsize_t memoryRead(thandle_t handle, tdata_t data, tsize_t size) {
    auto* file = static_cast<MemoryFile*>(handle);
    const toff_t total = file->size();
    // Also protects the unsigned subtraction below, which would wrap if the position were past the
    // end.
    if (file->position >= total || size <= 0) return 0;
    const tsize_t n = tsize_t(std::min<toff_t>(toff_t(size), total - file->position));
    // libtiff may read back what it has written, so reading works on the output vector too.
    const uint8_t* from = file->out ? file->out->data() : file->bytes->data();
    std::memcpy(data, from + file->position, size_t(n));
    file->position += toff_t(n);
    return n;
}

tsize_t memoryWrite(thandle_t handle, tdata_t data, tsize_t size) {
    auto* file = static_cast<MemoryFile*>(handle);
    if (!file->out || size < 0) return -1;
    try {
        // The position may lie past the end after a seek; resize fills the gap with zeros. With 8
        // bytes present, writing 4 at position 20 gives 24 bytes, of which 8 to 19 are zero.
        if (file->position + toff_t(size) > file->out->size()) file->out->resize(size_t(file->position + toff_t(size)));
    } catch (const std::bad_alloc&) {
        // Reported as a failed write, because an exception must not pass through libtiff's C code.
        return -1;
    }
    std::memcpy(file->out->data() + file->position, data, size_t(size));
    file->position += toff_t(size);
    return size;
}

toff_t memorySeek(thandle_t handle, toff_t offset, int whence) {
    auto* file = static_cast<MemoryFile*>(handle);
    toff_t base = 0;
    if (whence == SEEK_CUR) base = file->position;
    else if (whence == SEEK_END) base = file->size();
    // toff_t is unsigned, so a negative offset arrives as a huge number and the sum wraps to the
    // right place: 100 plus the wrapped form of -10 is 90.
    const toff_t target = base + offset;
    // When reading, a position somewhat past the end is accepted and reads there return 0. For 100
    // bytes, 201 is allowed and 202 refused. When writing there is no such limit, as memoryWrite
    // grows the vector.
    if (!file->out && target > file->size() * 2 + 1) return toff_t(-1);
    file->position = target;
    return target;
}

// Nothing to release: the bytes belong to the caller.
int memoryClose(thandle_t) { return 0; }
toff_t memorySize(thandle_t handle) { return static_cast<MemoryFile*>(handle)->size(); }
// Zero tells libtiff that mapping is unavailable, so it goes through memoryRead.
int memoryMap(thandle_t, tdata_t*, toff_t*) { return 0; }
void memoryUnmap(thandle_t, tdata_t, toff_t) {}

// Errors go to the file's reason; warnings are dropped. Nothing reaches the console.
int keepError(TIFF*, void* user, const char* module, const char* format, va_list arguments) {
    auto* file = static_cast<MemoryFile*>(user);
    if (file && file->error.empty()) {
        char text[512];
        // Cuts messages that do not fit; the text is always terminated.
        std::vsnprintf(text, sizeof text, format, arguments);
        file->error = std::string(module ? module : "TIFF") + ": " + text;
    }
    // Non-zero marks the message as handled, which keeps libtiff from passing it on to its global
    // handler.
    return 1;
}

int dropWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// The address of file goes to libtiff both as the handle and as the error handler's data, so file
// must stay in place until TIFFClose.
TIFF* openMemory(MemoryFile& file, const char* mode) {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options) return nullptr;
    TIFFOpenOptionsSetErrorHandlerExtR(options, keepError, &file);
    TIFFOpenOptionsSetWarningHandlerExtR(options, dropWarning, &file);
    // No single allocation beyond what the largest allowed image needs.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, tmsize_t(ktr::kMaxImagePixels * 8));
    TIFF* tiff = TIFFClientOpenExt("image", mode, &file, memoryRead, memoryWrite, memorySeek, memoryClose, memorySize,
                                   memoryMap, memoryUnmap, options);
    // libtiff has copied the options by now, so they are freed whether or not the open succeeded.
    TIFFOpenOptionsFree(options);
    return tiff;
}

// ---- Reading ----

struct Layout {
    uint32_t width = 0, height = 0;
    uint16_t bitsPerSample = 1, samplesPerPixel = 1, photometric = PHOTOMETRIC_MINISBLACK;
    uint16_t planar = PLANARCONFIG_CONTIG, sampleFormat = SAMPLEFORMAT_UINT, unit = RESUNIT_INCH;
    float xResolution = 0;
};

// Only a missing width or height is a failure; other absent tags get a default value.
bool readLayout(TIFF* tiff, Layout& layout) {
    if (TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &layout.width) != 1 ||
        TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &layout.height) != 1)
        return false;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &layout.bitsPerSample);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &layout.samplesPerPixel);
    // Photometric has no default in libtiff, so it is chosen from the sample count: three or more
    // mean RGB, fewer mean grey.
    if (TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &layout.photometric) != 1)
        layout.photometric = layout.samplesPerPixel >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &layout.planar);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &layout.sampleFormat);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_RESOLUTIONUNIT, &layout.unit);
    if (TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &layout.xResolution) != 1) layout.xResolution = 0;
    return true;
}

// Gives dots per inch, or 0 when the file states nothing usable.
uint64_t resolutionOf(const Layout& layout) {
    // The negated comparison also catches NaN, which fails every comparison. The upper bound keeps
    // llround within range.
    if (!(layout.xResolution > 0) || !std::isfinite(layout.xResolution) || layout.xResolution > 1e6) return 0;
    // 118.11 dots per centimetre times 2.54 is 299.9994, which rounds to 300.
    if (layout.unit == RESUNIT_CENTIMETER) return uint64_t(std::llround(layout.xResolution * 2.54));
    if (layout.unit == RESUNIT_INCH) return uint64_t(std::llround(layout.xResolution));
    return 0;
}

bool isGreyPhotometric(uint16_t photometric) {
    return photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
}

// Grey or RGB samples of 8 or 16 bits, interleaved: read as they are.
bool readsDirectly(const Layout& l) {
    if (l.sampleFormat != SAMPLEFORMAT_UINT || (l.bitsPerSample != 8 && l.bitsPerSample != 16)) return false;
    // With a single sample per pixel, separate planes and interleaved data are laid out the same,
    // so that case may pass.
    if (l.planar != PLANARCONFIG_CONTIG && l.samplesPerPixel > 1) return false;
    // A second sample beside grey, or a fourth beside RGB, is accepted here and skipped during
    // conversion.
    if (isGreyPhotometric(l.photometric)) return l.samplesPerPixel >= 1 && l.samplesPerPixel <= 2;
    return l.photometric == PHOTOMETRIC_RGB && l.samplesPerPixel >= 3 && l.samplesPerPixel <= 4;
}

// n pixels of interleaved samples to a row of the image (R, G, B to B, G, R; white-is-zero inverted).
template <class Sample>
void convertPixels(const uint8_t* from, uint8_t* to, uint32_t n, const Layout& l, int channels) {
    const auto* s = reinterpret_cast<const Sample*>(from);
    auto* d = reinterpret_cast<Sample*>(to);
    // Advances by the samples stored in the file, so extra ones are stepped over while the target
    // stays packed.
    const uint16_t step = l.samplesPerPixel;
    if (channels == 3) {
        for (uint32_t x = 0; x < n; ++x, s += step, d += 3) {
            d[0] = s[2];
            d[1] = s[1];
            d[2] = s[0];
        }
        return;
    }
    // The highest sample value, 255 or 65535. The outer cast is needed because ~ works on int. An
    // inverted 8-bit sample of 10 becomes 245.
    const Sample top = Sample(~Sample(0));
    const bool invert = l.photometric == PHOTOMETRIC_MINISWHITE;
    for (uint32_t x = 0; x < n; ++x, s += step) d[x] = invert ? Sample(top - s[0]) : s[0];
}

// n counts pixels, not bytes. libtiff has already put 16-bit samples into native byte order, so
// they can be read as uint16_t.
void convertRun(const uint8_t* from, uint8_t* to, uint32_t n, const Layout& l, int channels) {
    if (l.bitsPerSample == 16) convertPixels<uint16_t>(from, to, n, l, channels);
    else convertPixels<uint8_t>(from, to, n, l, channels);
}

bool readDirect(TIFF* tiff, const Layout& l, cv::Mat& pixels, std::string& error) {
    const int channels = l.photometric == PHOTOMETRIC_RGB ? 3 : 1;
    // Bytes per pixel in the file, extra samples included, unlike elem below. For 16-bit RGBA this
    // is 8 while elem is 6.
    const uint64_t pixelBytes = uint64_t(l.samplesPerPixel) * (l.bitsPerSample / 8);
    pixels.create(int(l.height), int(l.width), l.bitsPerSample == 16 ? CV_16UC(channels) : CV_8UC(channels));
    const size_t elem = pixels.elemSize();
    if (TIFFIsTiled(tiff)) {
        uint32_t tileWidth = 0, tileHeight = 0;
        if (TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tileWidth) != 1 || TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tileHeight) != 1 ||
            tileWidth == 0 || tileHeight == 0 || uint64_t(tileWidth) * tileHeight > ktr::kMaxImagePixels) {
            error = "damaged TIFF tile layout";
            return false;
        }
        const uint64_t tileRow = uint64_t(tileWidth) * pixelBytes;
        // convertRun reads tileHeight rows of tileRow bytes at most, so libtiff's tile must be at
        // least that large.
        if (TIFFTileSize64(tiff) < tileRow * tileHeight) {
            error = "damaged TIFF tile layout";
            return false;
        }
        std::vector<uint8_t> tile(size_t(TIFFTileSize64(tiff)));
        for (uint32_t y = 0; y < l.height; y += tileHeight) {
            for (uint32_t x = 0; x < l.width; x += tileWidth) {
                // Leaves error empty; decode then reports the message libtiff gave.
                if (TIFFReadTile(tiff, tile.data(), x, y, 0, 0) < 0) return false;
                // Tiles at the right and bottom edges are stored full size but only partly used.
                // At width 1000 with 256-pixel tiles, the last one starts at 768 and gives 232
                // pixels.
                const uint32_t rows = std::min(tileHeight, l.height - y);
                const uint32_t across = std::min(tileWidth, l.width - x);
                for (uint32_t r = 0; r < rows; ++r)
                    convertRun(tile.data() + r * tileRow, pixels.ptr<uint8_t>(int(y + r)) + x * elem, across, l, channels);
            }
        }
        return true;
    }
    const uint64_t lineBytes = TIFFScanlineSize64(tiff);
    // Makes sure the line buffer covers every sample convertRun will read.
    if (lineBytes < uint64_t(l.width) * pixelBytes) {
        error = "damaged TIFF line layout";
        return false;
    }
    std::vector<uint8_t> line(static_cast<size_t>(lineBytes));
    // Lines are read strictly in order, as compressed data cannot in general be entered at an
    // arbitrary line.
    for (uint32_t y = 0; y < l.height; ++y) {
        if (TIFFReadScanline(tiff, line.data(), y, 0) < 0) return false;
        convertRun(line.data(), pixels.ptr<uint8_t>(int(y)), l.width, l, channels);
    }
    return true;
}

// Every other layout libtiff understands, through its RGBA reader (8 bits a sample).
bool readThroughRgba(TIFF* tiff, const Layout& l, cv::Mat& pixels, std::string& error) {
    char message[1024] = {};
    if (!TIFFRGBAImageOK(tiff, message)) {
        error = std::string("TIFF layout not supported: ") + message;
        return false;
    }
    std::vector<uint32_t> raster(size_t(l.width) * l.height);
    // Top-left orientation puts the first raster row at the top, as cv::Mat expects; libtiff's
    // plain RGBA call starts at the bottom. The final 1 stops at the first error.
    if (!TIFFReadRGBAImageOriented(tiff, l.width, l.height, raster.data(), ORIENTATION_TOPLEFT, 1)) return false;
    const bool grey = isGreyPhotometric(l.photometric);
    pixels.create(int(l.height), int(l.width), grey ? CV_8UC1 : CV_8UC3);
    for (uint32_t y = 0; y < l.height; ++y) {
        const uint32_t* s = raster.data() + size_t(y) * l.width;
        uint8_t* d = pixels.ptr<uint8_t>(int(y));
        for (uint32_t x = 0; x < l.width; ++x) {
            if (grey) {
                // Red, green and blue are equal for grey, so one is enough. The RGBA reader has
                // already turned white-is-zero data round, so nothing is inverted here.
                d[x] = uint8_t(TIFFGetR(s[x]));
            } else {
                d[3 * x] = uint8_t(TIFFGetB(s[x]));
                d[3 * x + 1] = uint8_t(TIFFGetG(s[x]));
                d[3 * x + 2] = uint8_t(TIFFGetR(s[x]));
            }
        }
    }
    return true;
}

}  // namespace

// Reads tags only and does not apply the size limit that decode does. A resolution of 0 means
// unknown here, where decode puts in 72.
bool KTRTiffCodec::readHeader(const std::vector<uint8_t>& bytes, Header& header, std::string* reason) {
    MemoryFile file;
    file.bytes = &bytes;
    TIFF* tiff = openMemory(file, "rm");
    if (!tiff) {
        setReason(reason, "damaged TIFF header");
        return false;
    }
    Layout layout;
    const bool ok = readLayout(tiff, layout);
    // Closed before ok is tested so that both outcomes release the handle; layout holds plain
    // copies and stays valid.
    TIFFClose(tiff);
    if (!ok) {
        setReason(reason, "TIFF without image size");
        return false;
    }
    header.width = layout.width;
    header.height = layout.height;
    header.bitsPerSample = layout.bitsPerSample;
    header.samplesPerPixel = layout.samplesPerPixel;
    header.resolution = resolutionOf(layout);
    return true;
}

// The caller owns the returned buffer. Null means failure, with the cause in reason if one was
// given.
KTRImageBuffer* KTRTiffCodec::decode(const std::vector<uint8_t>& bytes, std::string* reason) {
    MemoryFile file;
    file.bytes = &bytes;
    TIFF* tiff = openMemory(file, "rm");
    if (!tiff) {
        setReason(reason, "damaged TIFF header" + (file.error.empty() ? std::string() : ": " + file.error));
        return nullptr;
    }
    Layout layout;
    if (!readLayout(tiff, layout)) {
        TIFFClose(tiff);
        setReason(reason, "TIFF without image size");
        return nullptr;
    }
    // The dimensions come from the file, so they are checked before any memory is sized by them.
    if (!ktr::imageSizeAllowed(layout.width, layout.height)) {
        TIFFClose(tiff);
        setReason(reason, "image size " + std::to_string(layout.width) + " x " + std::to_string(layout.height) +
                              " is empty or above the limit");
        return nullptr;
    }
    cv::Mat pixels;
    std::string error;
    bool ok = false;
    // Both kinds of allocation failure, from the vectors and from cv::Mat, are caught here so that
    // TIFFClose below still runs.
    try {
        ok = readsDirectly(layout) ? readDirect(tiff, layout, pixels, error) : readThroughRgba(tiff, layout, pixels, error);
    } catch (const std::bad_alloc&) {
        error = "not enough memory for the TIFF image";
    } catch (const cv::Exception&) {
        error = "not enough memory for the TIFF image";
    }
    TIFFClose(tiff);
    if (!ok) {
        // The reader's own message comes first, then libtiff's first one, then a general text.
        if (error.empty()) error = file.error.empty() ? "the image data cannot be read" : file.error;
        setReason(reason, "damaged TIFF data: " + error);
        return nullptr;
    }
    auto* buffer = new KTRImageBuffer;
    buffer->pixels = pixels;
    const uint64_t resolution = resolutionOf(layout);
    buffer->resolution = resolution ? resolution : 72;
    // The pixels are 8-bit by now, so the flag records that the file was 1-bit. The channel test
    // leaves out 1-bit palette images, which come back as colour.
    buffer->blackWhite = layout.bitsPerSample == 1 && layout.samplesPerPixel == 1 && pixels.channels() == 1;
    return buffer;
}

// The tags must all be set before the first line is written, since libtiff fixes the layout at
// that point.
bool KTRTiffCodec::writeImage(TIFF* tiff, const cv::Mat& pixels, uint64_t dpi) {
    const int channels = pixels.channels();
    const int bits = pixels.depth() == CV_16U ? 16 : 8;
    const float resolution = float(dpi ? dpi : 72);
    const size_t rowBytes = size_t(pixels.cols) * size_t(channels) * size_t(bits / 8);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(pixels.cols));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(pixels.rows));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, uint16_t(bits));
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, uint16_t(channels));
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, channels == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(tiff, TIFFTAG_XRESOLUTION, resolution);
    TIFFSetField(tiff, TIFFTAG_YRESOLUTION, resolution);
    TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    // Aims at strips of up to 1 MiB, with at least one row and no more than the image has. At 7650
    // bytes a row that is 137 rows.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP,
                 uint32_t(std::max<size_t>(1, std::min<size_t>(size_t(pixels.rows), (size_t(1) << 20) / rowBytes))));
    std::vector<uint8_t> row(rowBytes);
    for (int y = 0; y < pixels.rows; ++y) {
        const uint8_t* source = pixels.ptr<uint8_t>(y);
        // Colour is put into R, G, B order in a separate row buffer, so the caller's pixels are
        // not changed.
        if (channels == 3 && bits == 8) {
            for (int x = 0; x < pixels.cols; ++x) {
                row[3 * x] = source[3 * x + 2];
                row[3 * x + 1] = source[3 * x + 1];
                row[3 * x + 2] = source[3 * x];
            }
        } else if (channels == 3) {
            const auto* s = reinterpret_cast<const uint16_t*>(source);
            auto* d = reinterpret_cast<uint16_t*>(row.data());
            for (int x = 0; x < pixels.cols; ++x) {
                d[3 * x] = s[3 * x + 2];
                d[3 * x + 1] = s[3 * x + 1];
                d[3 * x + 2] = s[3 * x];
            }
        } else {
            std::memcpy(row.data(), source, rowBytes);
        }
        if (TIFFWriteScanline(tiff, row.data(), uint32_t(y), 0) != 1) return false;
    }
    // Flushes here because TIFFClose returns nothing, so a failure in writing the last data or the
    // directory would go unnoticed there.
    return TIFFFlush(tiff) == 1;
}

bool KTRTiffCodec::encode(const cv::Mat& pixels, uint64_t dpi, std::vector<uint8_t>& out, std::string* reason) {
    // Unsupported pixels are refused, not converted, and out keeps its earlier content in that
    // case.
    if (pixels.empty() || (pixels.depth() != CV_8U && pixels.depth() != CV_16U) ||
        (pixels.channels() != 1 && pixels.channels() != 3)) {
        setReason(reason, "TIFF takes grey or colour pixels of 8 or 16 bits");
        return false;
    }
    out.clear();
    MemoryFile file;
    file.out = &out;
    TIFF* tiff = openMemory(file, "w");
    if (!tiff) {
        setReason(reason, "the TIFF writer could not start: " + file.error);
        return false;
    }
    const bool ok = writeImage(tiff, pixels, dpi);
    // Closing can still write into out, so it has to come before out is cleared below or used by
    // the caller.
    TIFFClose(tiff);
    if (!ok) {
        // A failed encode leaves an empty vector and not part of a file.
        out.clear();
        setReason(reason, "the image could not be encoded: " + file.error);
    }
    return ok;
}
