// Images of buffers for display.
#include <opencv2/core.hpp>

#include "KTRImageBuffer.h"
#include "KTRImageCodec.h"
#include "KTRMorvaneUtility/KTRImageUtility.h"

std::vector<uint8_t> KTRImageUtility::createImageFromScanData(const KTRImageBuffer* buffer) {
    std::vector<uint8_t> png;
    if (!buffer || buffer->pixels.empty()) return png;
    KTRImageBuffer display;
    display.resolution = buffer->resolution;
    display.blackWhite = buffer->blackWhite;
    // 65535 / 257 is 255, so the full 16-bit range fits 8 bits: 257 becomes 1 and 65535 becomes
    // 255. Pixels that are already 8-bit are not copied; cv::Mat assignment shares the source's
    // storage.
    if (buffer->pixels.depth() != CV_8U) buffer->pixels.convertTo(display.pixels, CV_8U, 1.0 / 257.0);
    else display.pixels = buffer->pixels;
    if (!KTRImageCodec::encode(display, KTRImageCodec::Format::PNG, png, nullptr)) png.clear();
    return png;
}
