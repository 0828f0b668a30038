#pragma once
// TIFF images through libtiff (private to the framework). Any thread; failures are results
// with a reason, never exceptions or messages on the console.
#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <tiffio.h>

struct KTRImageBuffer;

class KTRTiffCodec {
public:
    // Header facts of the first image.
    struct Header {
        uint32_t width = 0;
        uint32_t height = 0;
        uint16_t bitsPerSample = 1;
        uint16_t samplesPerPixel = 1;
        uint64_t resolution = 0;   // dpi; 0 when the file gives none (or no usable unit)
    };
    static bool readHeader(const std::vector<uint8_t>& bytes, Header& header, std::string* reason);

    // Decodes the first image. Grey and RGB of 8 or 16 bits (stripped or tiled, any
    // compression libtiff reads) keep their samples; other layouts (palettes, 1 to 4 bits,
    // CMYK, YCbCr, ...) become 8-bit colour, or grey when the image is grey. Extra samples
    // (alpha) are dropped. Null with a reason for damaged, truncated or oversized data.
    static KTRImageBuffer* decode(const std::vector<uint8_t>& bytes, std::string* reason);

    // Encodes grey or B, G, R pixels of 8 or 16 bits as an uncompressed TIFF stream.
    static bool encode(const cv::Mat& pixels, uint64_t dpi, std::vector<uint8_t>& out, std::string* reason);

    // Writes the pixels as the image of a TIFF opened for writing: uncompressed, RGB or grey,
    // top-left, the resolution in dots per inch. false when libtiff fails.
    static bool writeImage(TIFF* tiff, const cv::Mat& pixels, uint64_t dpi);
};
