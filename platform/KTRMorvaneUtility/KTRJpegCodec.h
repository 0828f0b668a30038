#pragma once
// JPEG streams through libjpeg-turbo (private to the framework). Any thread; failures are
// results with a reason, never exceptions or messages on the console.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

struct KTRImageBuffer;

class KTRJpegCodec {
public:
    // Header facts, read without decoding the image data.
    struct Header {
        uint64_t width = 0;
        uint64_t height = 0;
        int components = 0;
        uint64_t resolution = 0;   // dpi from the JFIF density; 0 when the stream gives none
        size_t scanStart = 0;      // offset where the entropy-coded data begins
    };

    // Reads the header of a JPEG stream; false (with a reason) for no JPEG, a damaged header
    // or an image above the size limits.
    static bool readHeader(const uint8_t* data, size_t size, Header& header, std::string* reason);
    // Decodes a whole stream strictly: any corrupt-data warning (a premature end included) is a
    // failure. Grey stays grey; colour and CMYK become B, G, R. Null with a reason on failure.
    static KTRImageBuffer* decode(const std::vector<uint8_t>& bytes, std::string* reason);
    // Encodes 8-bit grey or B, G, R pixels at quality (1-100) with a JFIF density of dpi.
    static bool encode(const cv::Mat& pixels, uint64_t dpi, int quality, std::vector<uint8_t>& out,
                       std::string* reason);
};
