// The simulated scanner takes its originals from PNG, JPEG and TIFF files only: the program's
// BMP codec sits on Qt, which a driver bundle does not load. This stands in for it inside the
// bundle.
#include "KTRBmpCodec.h"

KTRImageBuffer* KTRBmpCodec::decode(const std::vector<uint8_t>&, std::string* reason) {
    if (reason) *reason = "BMP originals are not read by the simulated scanner";
    return nullptr;
}

bool KTRBmpCodec::encode(const cv::Mat&, uint64_t, std::vector<uint8_t>&, std::string* reason) {
    if (reason) *reason = "BMP is not written by the simulated scanner";
    return false;
}

bool KTRBmpCodec::write(const cv::Mat&, uint64_t, int, std::string* reason) {
    if (reason) *reason = "BMP is not written by the simulated scanner";
    return false;
}
