// Produces the lines of one scan from the bed's original at the requested
// area, resolution, colour mode and bit depth.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "SimImageSource.h"

namespace simscanner {

struct SimScanGeometry {
    int32_t imageType = 2;   // 0 black-and-white, 1 grey, 2 colour
    uint16_t bits = 8;       // bits per sample: 1, 8 or 16
    uint32_t dpiX = 300;
    uint32_t dpiY = 300;
    double left = 0;         // inches from the bed's left edge
    double top = 0;          // inches from the bed's top edge
    uint32_t pixels = 0;     // pixels per line
    uint32_t lines = 0;
    uint32_t bytesPerLine = 0;
    double bedWidth = 8.5;   // inches covered by an image original's width
};

// Bytes of one line's data before padding.
uint32_t simDataBytesPerLine(int32_t imageType, uint16_t bits, uint32_t pixels);

class SimScanRenderer {
public:
    // toneMap: 3 channels of `entries` values each, applied to image
    // originals (not to the pattern); empty for none.
    SimScanRenderer(std::shared_ptr<const SimImageSource> source, const SimScanGeometry& geometry,
                    const std::vector<uint16_t>& toneMap, uint32_t entries);

    // Line y (0 = top of the scan area) into out (bytesPerLine bytes; the
    // padding is zeroed).
    void renderLine(uint32_t y, uint8_t* out) const;

private:
    void renderPatternLine(uint32_t y, uint8_t* out) const;
    void renderImageLine(uint32_t y, uint8_t* out) const;

    std::shared_ptr<const SimImageSource> source_;
    SimScanGeometry g_;
    long originX_ = 0, originY_ = 0;     // pattern coordinates of the area's corner
    // Bilinear sampling: the two source columns of each output pixel and the
    // weight of the second (first column -1 outside the original).
    struct Tap {
        int32_t first = -1, second = -1;
        float weight = 0;
    };
    static Tap tap(double position, int size);
    std::vector<Tap> columns_;
    double imageDpi_ = 0;
    std::vector<uint16_t> lut_;          // 3 x 65536 tone curve, empty for none
};

}  // namespace simscanner
