/*
 * Builds an image from batches of raw scan lines. begin checks the declared layout and allocates
 * the full pixel matrix, writeLines converts batches straight into their rows, clearLines zeroes
 * rows, and finish passes the image to the caller, cut to the given row count. One image is held
 * at a time, and begin or the destructor discards an unfinished one. Lines are numbered in the
 * order of the scan; a bottom-up scan is mirrored when a line is mapped to its row.
 */
#include "KTRMorvaneUtility/KTRScannedImageBuilder.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <new>

#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "KTRImageBuffer.h"

namespace {

// Eight grey samples for each byte of 1-bit data: a set bit (most significant first) is black.
const std::array<uint64_t, 256>& expandedBits() {
    // Built on first use; initialisation of a local static is thread-safe, which matters because
    // convertLine can run on several worker threads.
    static const std::array<uint64_t, 256> table = [] {
        std::array<uint64_t, 256> t{};
        for (int byte = 0; byte < 256; ++byte) {
            uint8_t samples[8];
            for (int bit = 0; bit < 8; ++bit) samples[bit] = (byte & (0x80 >> bit)) ? 0 : 255;
            // Copying the bytes keeps the samples in memory order on either endianness. Byte 0xA0,
            // bits 10100000, becomes 0, 255, 0, 255, 255, 255, 255, 255.
            std::memcpy(&t[size_t(byte)], samples, 8);
        }
        return t;
    }();
    return table;
}

// R, G, B samples to B, G, R while copying one line (8 or 16 bits a sample).
void swapRedBlueScalar(const uint8_t* source, uint8_t* target, uint64_t pixels, int sampleBytes) {
    if (sampleBytes == 1) {
        for (uint64_t x = 0; x < pixels; ++x, source += 3, target += 3) {
            const uint8_t r = source[0], g = source[1], b = source[2];
            target[0] = b;
            target[1] = g;
            target[2] = r;
        }
        return;
    }
    for (uint64_t x = 0; x < pixels; ++x, source += 6, target += 6) {
        uint16_t r, g, b;
        // memcpy because a line may start at an odd address, where a direct uint16_t access is not
        // allowed.
        std::memcpy(&r, source, 2);
        std::memcpy(&g, source + 2, 2);
        std::memcpy(&b, source + 4, 2);
        std::memcpy(target, &b, 2);
        std::memcpy(target + 2, &g, 2);
        std::memcpy(target + 4, &r, 2);
    }
}

#if defined(__x86_64__) || defined(__i386__)
// Sixteen bytes at a time: five 8-bit pixels (or two 16-bit ones) are swapped in one shuffle
// and the step moves on by the pixels completed, so each store's last bytes are written again,
// correctly, by the next one.
__attribute__((target("ssse3"))) void swapRedBlueSsse3(const uint8_t* source, uint8_t* target, uint64_t pixels,
                                                      int sampleBytes) {
    const int pixelBytes = 3 * sampleBytes;
    const int step = sampleBytes == 1 ? 15 : 12;
    const __m128i order = sampleBytes == 1
                              ? _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15)
                              : _mm_setr_epi8(4, 5, 2, 3, 0, 1, 10, 11, 8, 9, 6, 7, 12, 13, 14, 15);
    const uint64_t bytes = pixels * uint64_t(pixelBytes);
    uint64_t done = 0;
    // Needs 16 whole bytes left, so neither load nor store passes the end of the line. Ten 8-bit
    // pixels are 30 bytes: one shuffle completes 15, then 15 + 16 exceeds 30 and the loop stops.
    while (done + 16 <= bytes) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + done));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(target + done), _mm_shuffle_epi8(v, order));
        done += uint64_t(step);
    }
    // Finishes the remaining pixels, five in the 30-byte example. After a shuffle at least one
    // pixel is left, so the unswapped bytes at the end of the last store are always overwritten.
    swapRedBlueScalar(source + done, target + done, (bytes - done) / uint64_t(pixelBytes), sampleBytes);
}
#endif

void swapRedBlue(const uint8_t* source, uint8_t* target, uint64_t pixels, int sampleBytes) {
#if defined(__x86_64__) || defined(__i386__)
    // The processor is asked once; the shuffle version may only run where SSSE3 exists.
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    if (ssse3) return swapRedBlueSsse3(source, target, pixels, sampleBytes);
#endif
    swapRedBlueScalar(source, target, pixels, sampleBytes);
}

// Batches of at least this many bytes are converted in parallel.
constexpr uint64_t kParallelBytes = 256 * 1024;

}  // namespace

// Owns image until finish gives it away. The other fields describe the layout set by the last
// successful layout check in begin and mean nothing while image is null.
struct KTRScannedImageBuilder::State {
    KTRImageBuffer* image = nullptr;
    uint64_t bytesPerLine = 0;
    uint64_t pixelsPerLine = 0;
    uint64_t lines = 0;
    int channels = 1;
    bool bottomUp = false;
    bool oneBit = false;
    bool sixteen = false;

    int type() const { return sixteen ? CV_16UC(channels) : CV_8UC(channels); }
    int64_t row(uint64_t line) const { return int64_t(bottomUp ? lines - 1 - line : line); }

    // One line of scanned data into its row.
    void convertLine(const uint8_t* source, uint8_t* target) const {
        if (oneBit) {
            const auto& table = expandedBits();
            // Whole bytes go through the table, the rest bit by bit, so padding bits never write
            // past the row. For 20 pixels, two bytes give 16 samples and the loop adds 4.
            const uint64_t whole = pixelsPerLine / 8;
            for (uint64_t i = 0; i < whole; ++i) std::memcpy(target + 8 * i, &table[source[i]], 8);
            for (uint64_t x = whole * 8; x < pixelsPerLine; ++x)
                target[x] = (source[x >> 3] & (0x80 >> (x & 7))) ? 0 : 255;
        } else if (sixteen && std::endian::native != std::endian::little) {
            // Little-endian samples; colour comes R, G, B and is stored B, G, R.
            auto* samples = reinterpret_cast<uint16_t*>(target);
            for (uint64_t x = 0; x < pixelsPerLine; ++x) {
                for (int c = 0; c < channels; ++c) {
                    // For colour, c = 0 reads the third sample, blue, and c = 2 the first, red;
                    // grey has no offset. Each sample arrives low byte first.
                    const uint8_t* s = source + 2 * (channels * x + (channels == 3 ? 2 - c : 0));
                    samples[channels * x + c] = uint16_t(s[0] | (s[1] << 8));
                }
            }
        } else if (channels == 3) {
            // Colour comes R, G, B and is stored B, G, R.
            swapRedBlue(source, target, pixelsPerLine, sixteen ? 2 : 1);
        } else {
            // Copies the pixels only; padding at the end of a longer source line is left out.
            std::memcpy(target, source, pixelsPerLine * (sixteen ? 2 : 1));
        }
    }
};

KTRScannedImageBuilder::KTRScannedImageBuilder() : state_(new State) {}

KTRScannedImageBuilder::~KTRScannedImageBuilder() {
    discard();
    delete state_;
}

// Any earlier image is dropped before the checks, so a failed call leaves no image. Depths 8 and
// 24 both mean 8-bit samples, 16 and 48 both mean 16-bit ones; rgb decides the channel count,
// except that 1-bit data is always grey.
bool KTRScannedImageBuilder::begin(int64_t bytesPerLine, int64_t pixelsPerLine, int64_t lines, int64_t resolution,
                                   bool rgb, bool bottomUp, int64_t scanBit) {
    discard();
    if (bytesPerLine <= 0 || pixelsPerLine <= 0 || lines <= 0) return false;
    if (!ktr::imageSizeAllowed(uint64_t(pixelsPerLine), uint64_t(lines))) return false;
    const bool oneBit = scanBit == 1;
    const bool sixteen = scanBit == 16 || scanBit == 48;
    if (!oneBit && !sixteen && scanBit != 8 && scanBit != 24) return false;
    const int channels = (rgb && !oneBit) ? 3 : 1;
    // The smallest line that holds the pixels; longer lines count as padded. 2550 pixels need 319
    // bytes at 1 bit and 7650 in 8-bit colour.
    const int64_t needed = oneBit ? (pixelsPerLine + 7) / 8 : pixelsPerLine * channels * (sixteen ? 2 : 1);
    if (bytesPerLine < needed) return false;

    State& s = *state_;
    s.bytesPerLine = uint64_t(bytesPerLine);
    s.pixelsPerLine = uint64_t(pixelsPerLine);
    s.lines = uint64_t(lines);
    s.channels = channels;
    s.bottomUp = bottomUp;
    s.oneBit = oneBit;
    s.sixteen = sixteen;
    auto* image = new (std::nothrow) KTRImageBuffer;
    if (!image) return false;
    try {
        // create does not clear the pixels, so each row needs writeLines or clearLines before its
        // content means anything.
        image->pixels.create(int(lines), int(pixelsPerLine), s.type());
    } catch (const cv::Exception&) {
        delete image;
        return false;
    }
    image->resolution = resolution > 0 ? uint64_t(resolution) : 72;
    image->blackWhite = oneBit;
    s.image = image;
    return true;
}

bool KTRScannedImageBuilder::hasImage() const { return state_->image != nullptr; }

// data starts at line first, with bytesPerLine between lines. Lines beyond the declared count are
// dropped without notice.
void KTRScannedImageBuilder::writeLines(const void* data, uint64_t first, uint64_t count) {
    State& s = *state_;
    if (!s.image || !data || first >= s.lines) return;
    // Subtracting avoids overflow in first + count. With 100 lines, first 90 and count 20 are cut
    // to 10.
    if (count > s.lines - first) count = s.lines - first;
    if (count == 0) return;
    const auto* bytes = static_cast<const uint8_t*>(data);
    // Each line has its own target row and the state is only read, so ranges can run at once
    // without a lock. At 7650 bytes a line, 35 lines reach the parallel threshold and 34 do not.
    const auto convert = [&](const cv::Range& range) {
        for (int i = range.start; i < range.end; ++i)
            s.convertLine(bytes + uint64_t(i) * s.bytesPerLine, s.image->pixels.ptr<uint8_t>(int(s.row(first + uint64_t(i)))));
    };
    // A large batch is spread over OpenCV's worker threads, a few lines each.
    if (count * s.bytesPerLine >= kParallelBytes) cv::parallel_for_(cv::Range(0, int(count)), convert, double(count) / 4);
    else convert(cv::Range(0, int(count)));
}

// Zero is black in grey and colour alike, 1-bit scans included, as they are stored as 8-bit grey.
void KTRScannedImageBuilder::clearLines(uint64_t first, uint64_t count) {
    State& s = *state_;
    if (!s.image || first >= s.lines) return;
    if (count > s.lines - first) count = s.lines - first;
    const size_t rowBytes = s.image->pixels.cols * s.image->pixels.elemSize();
    for (uint64_t i = 0; i < count; ++i) std::memset(s.image->pixels.ptr<uint8_t>(int(s.row(first + i))), 0, rowBytes);
}

// The caller owns the returned image. The state lets go of it first, so later writes are ignored
// until the next begin; zero rows delete it and return null.
KTRImageBuffer* KTRScannedImageBuilder::finish(uint64_t rows) {
    State& s = *state_;
    KTRImageBuffer* image = s.image;
    s.image = nullptr;
    if (!image || rows == 0) {
        delete image;
        return nullptr;
    }
    // rowRange is only a view that would keep the full allocation alive; clone copies the kept
    // rows so that the rest can be freed.
    if (rows < s.lines) {
        try {
            image->pixels = image->pixels.rowRange(0, int(rows)).clone();
        } catch (const cv::Exception&) {
            delete image;
            return nullptr;
        }
    }
    return image;
}

void KTRScannedImageBuilder::discard() {
    delete state_->image;
    state_->image = nullptr;
}
