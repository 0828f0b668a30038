// Quarter turns and mirrors of image buffers: pixels moved, never resampled.
#include <opencv2/core.hpp>

#include <algorithm>
#include <exception>

#include "KTRImageBuffer.h"
#include "KTRMorvaneUtility/KTRImageUtility.h"

namespace {

// Rows of the result made by one task; the bands are independent, so they run in parallel.
constexpr int kBandRows = 64;

// dst := src mirrored left to right (when mirror), then turned by turns (0-3) clockwise
// quarter turns. dst has the turned size already.
void turnInto(const cv::Mat& src, cv::Mat& dst, int turns, bool mirror) {
    const int width = src.cols, height = src.rows;
    cv::parallel_for_(cv::Range(0, (dst.rows + kBandRows - 1) / kBandRows), [&](const cv::Range& range) {
        for (int band = range.start; band < range.end; ++band) {
            const int a = band * kBandRows, b = std::min(dst.rows, a + kBandRows);
            cv::Mat out = dst.rowRange(a, b);
            switch (turns * 2 + (mirror ? 1 : 0)) {
                case 0:   // as it is
                    src.rowRange(a, b).copyTo(out);
                    break;
                case 1:   // mirrored: each row reversed
                    cv::flip(src.rowRange(a, b), out, 1);
                    break;
                case 2:   // a quarter turn clockwise: row y of the result is column y, bottom up
                    cv::rotate(src.colRange(a, b), out, cv::ROTATE_90_CLOCKWISE);
                    break;
                case 3:   // mirrored, then a quarter turn: row y is column width-1-y, bottom up
                    cv::transpose(src.colRange(width - b, width - a), out);
                    cv::flip(out, out, -1);
                    break;
                case 4:   // a half turn: row y is row height-1-y reversed
                    cv::flip(src.rowRange(height - b, height - a), out, -1);
                    break;
                case 5:   // mirrored, then a half turn: the rows upside down
                    cv::flip(src.rowRange(height - b, height - a), out, 0);
                    break;
                case 6:   // three quarter turns: row y is column width-1-y, top down
                    cv::rotate(src.colRange(width - b, width - a), out, cv::ROTATE_90_COUNTERCLOCKWISE);
                    break;
                case 7:   // mirrored, then three quarter turns: the image transposed
                    cv::transpose(src.colRange(a, b), out);
                    break;
            }
        }
    });
}

}  // namespace

KTRImageBuffer* KTRImageUtility::createRotatedImageFromImageData(const KTRImageBuffer* buffer, int64_t quarterTurns,
                                                                 bool mirror) {
    if (!buffer || buffer->pixels.empty()) return nullptr;
    const int turns = int(((quarterTurns % 4) + 4) % 4);
    const cv::Mat& src = buffer->pixels;
    auto* turned = new KTRImageBuffer;
    turned->resolution = buffer->resolution;
    turned->blackWhite = buffer->blackWhite;
    try {
        if (turns % 2) turned->pixels.create(src.cols, src.rows, src.type());
        else turned->pixels.create(src.rows, src.cols, src.type());
        turnInto(src, turned->pixels, turns, mirror);
    } catch (const std::exception&) {
        delete turned;
        return nullptr;
    }
    return turned;
}

bool KTRImageUtility::rotateImageDataWithQuarterTurnsAndMirror(KTRImageBuffer*& buffer, int64_t quarterTurns,
                                                               bool mirror) {
    KTRImageBuffer* turned = createRotatedImageFromImageData(buffer, quarterTurns, mirror);
    if (!turned) return false;
    buffer->pixels = std::move(turned->pixels);
    delete turned;
    return true;
}
