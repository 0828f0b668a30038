#pragma once
// The image buffer behind the opaque handle of KTRImageUtility.h (private to the framework).
#include <cstdint>

#include <opencv2/core.hpp>

struct KTRImageBuffer {
    cv::Mat pixels;             // CV_8UC1, CV_8UC3, CV_16UC1 or CV_16UC3; colour in B, G, R order
    uint64_t resolution = 72;   // dots per inch
    bool blackWhite = false;    // 8-bit grey holding only 0 and 255 (from 1-bit data)
};

namespace ktr {
// Limits for any image the framework makes or reads.
inline constexpr uint64_t kMaxImageSide = 65535;
inline constexpr uint64_t kMaxImagePixels = uint64_t(1) << 28;
inline constexpr uint64_t kMaxImageFileBytes = uint64_t(1) << 30;

inline bool imageSizeAllowed(uint64_t width, uint64_t height) {
    return width > 0 && height > 0 && width <= kMaxImageSide && height <= kMaxImageSide &&
           width * height <= kMaxImagePixels;
}
}  // namespace ktr
