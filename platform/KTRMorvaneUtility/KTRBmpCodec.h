#pragma once
// BMP images through Qt's image reader and writer (private to the framework). Any thread;
// failures are results with a reason.
#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

struct KTRImageBuffer;

class KTRBmpCodec {
public:
    // Decodes a BMP file. The header is checked against the size limits and the pixel data
    // must be complete (every line, or an RLE stream up to its end marker) before the reader
    // sees it. Palette images with a grey palette become grey, everything else B, G, R; alpha
    // is dropped. The resolution is the header's (72 when it has none). Null with a reason.
    static KTRImageBuffer* decode(const std::vector<uint8_t>& bytes, std::string* reason);
    // Encodes 8-bit grey (as an 8-bit grey palette) or B, G, R pixels (24 bits) with the
    // resolution in pixels per metre.
    static bool encode(const cv::Mat& pixels, uint64_t dpi, std::vector<uint8_t>& out, std::string* reason);
    // The same file written straight into fd from its current offset (fd stays open). false
    // with a reason, and errno set when the file itself could not be written.
    static bool write(const cv::Mat& pixels, uint64_t dpi, int fd, std::string* reason);
};
