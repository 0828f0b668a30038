/*
 * Makes scan lines on demand, each independent of the others. The constructor does the work common
 * to all lines: the corner's pattern coordinates and, for images, the source columns and the tone
 * curve. renderLine() then clears the line and fills it either with computed pattern values or
 * with bilinear samples of the image, packed as 1, 8 or 16 bits per sample.
 */
#include "SimScanRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace simscanner {

// Black-and-white packs eight pixels to a byte and rounds up, so 10 pixels need 2 bytes. It must
// be handled first, since bits / 8 would be 0 for one-bit samples. A colour line of 2550 pixels at
// 8 bits takes 7650 bytes.
uint32_t simDataBytesPerLine(int32_t imageType, uint16_t bits, uint32_t pixels) {
    if (imageType == 0) return (pixels + 7) / 8;
    const uint64_t channels = imageType == 2 ? 3 : 1;
    return static_cast<uint32_t>(pixels * channels * (bits / 8u));
}

SimScanRenderer::SimScanRenderer(std::shared_ptr<const SimImageSource> source, const SimScanGeometry& geometry,
                                 const std::vector<uint16_t>& toneMap, uint32_t entries)
    : source_(std::move(source)), g_(geometry) {
    originX_ = std::lround(g_.left * g_.dpiX);
    originY_ = std::lround(g_.top * g_.dpiY);
    if (!source_ || source_->kind() != SimImageSource::Kind::Image) return;

    const cv::Mat& img = source_->rgb16();
    // The width alone sets the scale and the same value serves for rows, so the original keeps its
    // proportions: 2550 columns over 8.5 inches give 300 dpi.
    imageDpi_ = img.cols / g_.bedWidth;
    columns_.resize(g_.pixels);
    // Samples at the pixel's centre, hence the 0.5. The columns are the same for every line, so
    // they are worked out once.
    for (uint32_t x = 0; x < g_.pixels; ++x) columns_[x] = tap((g_.left + (x + 0.5) / g_.dpiX) * imageDpi_, img.cols);

    // The tone map as a 16-bit curve per channel, interpolated between entries.
    if (entries >= 2 && toneMap.size() >= 3ull * entries) {
        lut_.resize(3 * 65536);
        const double top = entries - 1;
        for (int c = 0; c < 3; ++c) {
            const uint16_t* map = toneMap.data() + static_cast<size_t>(c) * entries;
            for (uint32_t s = 0; s < 65536; ++s) {
                const double pos = s * top / 65535.0;
                const uint32_t i = static_cast<uint32_t>(pos);
                const uint32_t j = std::min(i + 1, entries - 1);
                const double f = pos - i;
                // Table values are expected in the range 0 to entries - 1 and are scaled up to 16
                // bits. With 256 entries and map[i] = i, s = 32896 gives pos = 128 and v = 32896,
                // so an identity table changes nothing.
                const double v = (map[i] * (1 - f) + map[j] * f) * 65535.0 / top;
                lut_[c * 65536 + s] = static_cast<uint16_t>(std::lround(std::clamp(v, 0.0, 65535.0)));
            }
        }
    }
}

SimScanRenderer::Tap SimScanRenderer::tap(double position, int size) {
    Tap t;
    // Written as a negation so that NaN is rejected too; the returned tap keeps first at -1.
    if (!(position >= 0) || position >= size) return t;  // outside the original
    // Sample centres lie at half positions. For size 100, position 10.25 gives u = 9.75: columns 9
    // and 10 with weight 0.75 on the second. The clamp makes the outer half pixel repeat the edge.
    const double u = std::clamp(position - 0.5, 0.0, size - 1.0);
    t.first = static_cast<int32_t>(u);
    t.second = std::min(t.first + 1, size - 1);
    t.weight = static_cast<float>(u - t.first);
    return t;
}

void SimScanRenderer::renderLine(uint32_t y, uint8_t* out) const {
    // Needed for more than the padding: putBlack() only sets bits, so white pixels rely on the
    // line starting at zero.
    std::memset(out, 0, g_.bytesPerLine);
    if (source_ && source_->kind() == SimImageSource::Kind::Image)
        renderImageLine(y, out);
    else
        renderPatternLine(y, out);
}

namespace {

void putSample(uint8_t* out, uint32_t index, uint16_t bits, uint16_t value16) {
    if (bits == 16) {
        // 16-bit samples are stored low byte first.
        out[2 * index] = static_cast<uint8_t>(value16 & 0xFF);
        out[2 * index + 1] = static_cast<uint8_t>(value16 >> 8);
    } else {
        out[index] = static_cast<uint8_t>(value16 >> 8);
    }
}

// The leftmost pixel is the highest bit, and a set bit means black. Pixel 10 goes to byte 1 as
// 0x20.
void putBlack(uint8_t* out, uint32_t x) { out[x / 8] |= static_cast<uint8_t>(0x80u >> (x % 8)); }

}  // namespace

void SimScanRenderer::renderPatternLine(uint32_t y, uint8_t* out) const {
    // Coordinates count from the bed's corner, not the scan area's, so the values show where an
    // area was taken from.
    const long Y = originY_ + y;
    const uint32_t channels = g_.imageType == 2 ? 3 : 1;
    for (uint32_t x = 0; x < g_.pixels; ++x) {
        const long X = originX_ + x;
        if (g_.imageType == 0) {
            if ((X + Y) % 3 == 0) putBlack(out, x);
            continue;
        }
        for (uint32_t c = 0; c < channels; ++c) {
            const uint32_t i = x * channels + c;
            if (g_.bits == 16) {
                // Row in the high byte, column plus channel offset in the low one. Y = 2, X = 5, c
                // = 1 gives 602, stored as 90 then 2; the 8-bit form gives 92.
                const uint16_t v = static_cast<uint16_t>(((Y & 0xFF) << 8) | ((X + 85 * c) & 0xFF));
                out[2 * i] = static_cast<uint8_t>(v & 0xFF);
                out[2 * i + 1] = static_cast<uint8_t>(v >> 8);
            } else {
                out[i] = static_cast<uint8_t>((Y + X + 85 * c) & 0xFF);
            }
        }
    }
}

void SimScanRenderer::renderImageLine(uint32_t y, uint8_t* out) const {
    const cv::Mat& img = source_->rgb16();
    const Tap row = tap((g_.top + (y + 0.5) / g_.dpiY) * imageDpi_, img.rows);
    // Rows outside the original leave both pointers null, and the pixels stay white.
    const uint16_t* top = row.first >= 0 ? img.ptr<uint16_t>(row.first) : nullptr;
    const uint16_t* bottom = row.first >= 0 ? img.ptr<uint16_t>(row.second) : nullptr;
    const bool tone = !lut_.empty();
    for (uint32_t x = 0; x < g_.pixels; ++x) {
        uint16_t rgb[3] = {65535, 65535, 65535};  // white outside the original
        const Tap& col = columns_[x];
        if (top && col.first >= 0) {
            const uint16_t *a = top + 3 * col.first, *b = top + 3 * col.second;
            const uint16_t *c = bottom + 3 * col.first, *d = bottom + 3 * col.second;
            for (int k = 0; k < 3; ++k) {
                const float upper = a[k] + (b[k] - a[k]) * col.weight;
                const float lower = c[k] + (d[k] - c[k]) * col.weight;
                rgb[k] = static_cast<uint16_t>(upper + (lower - upper) * row.weight + 0.5f);
            }
        }
        uint16_t r = rgb[0], gr = rgb[1], b = rgb[2];
        if (g_.imageType == 2) {
            if (tone) {
                r = lut_[r];
                gr = lut_[65536 + gr];
                b = lut_[2 * 65536 + b];
            }
            putSample(out, 3 * x, g_.bits, r);
            putSample(out, 3 * x + 1, g_.bits, gr);
            putSample(out, 3 * x + 2, g_.bits, b);
            continue;
        }
        uint16_t luma = static_cast<uint16_t>((299u * r + 587u * gr + 114u * b) / 1000u);
        // Grey and black-and-white use only the first channel's curve. It is applied before the
        // threshold below, so it also moves the point where black begins.
        if (tone) luma = lut_[luma];
        // The threshold is exclusive: 32767 prints black and 32768 stays white.
        if (g_.imageType == 1)
            putSample(out, x, g_.bits, luma);
        else if (luma < 0x8000)
            putBlack(out, x);
    }
}

}  // namespace simscanner
