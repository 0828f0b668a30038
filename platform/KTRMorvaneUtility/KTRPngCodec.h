#pragma once
// PNG streams through libpng (private to the framework). Any thread; failures are results
// with a reason, never exceptions or messages on the console.
#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

struct KTRImageBuffer;

class KTRPngCodec {
public:
    // Decodes a whole stream (up to its end chunk). 16-bit samples stay 16-bit; palettes
    // become colour; grey below 8 bits is scaled to 8; alpha is dropped. The resolution comes
    // from pHYs (72 when it is missing or not per metre). Null with a reason for a damaged,
    // truncated or oversized stream.
    static KTRImageBuffer* decode(const std::vector<uint8_t>& bytes, std::string* reason);
    // Encodes grey or B, G, R pixels of 8 or 16 bits with a pHYs resolution of dpi, tuned for
    // speed (sub filter, fastest deflate level, run-length strategy).
    static bool encode(const cv::Mat& pixels, uint64_t dpi, std::vector<uint8_t>& out, std::string* reason);
};
