/*
 * Turns originals of various layouts into one form, 16-bit RGB, so that the renderer needs a
 * single sampling path. Files are decoded first and then take the same route as images in memory.
 * The pattern and the chart are each created on first use and shared from then on.
 */
#include "SimImageSource.h"

#include <vector>

#include <opencv2/imgproc.hpp>

#include "KTRImageBuffer.h"
#include "KTRImageCodec.h"
#include "SimTestChart.h"

namespace simscanner {

std::shared_ptr<const SimImageSource> SimImageSource::fromMat(const cv::Mat& bgr) {
    if (bgr.empty()) return nullptr;
    cv::Mat rgb;
    switch (bgr.channels()) {
    case 1: cv::cvtColor(bgr, rgb, cv::COLOR_GRAY2RGB); break;
    case 3: cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB); break;
    case 4: cv::cvtColor(bgr, rgb, cv::COLOR_BGRA2RGB); break;
    default: return nullptr;
    }
    auto source = std::make_shared<SimImageSource>();
    source->kind_ = Kind::Image;
    switch (rgb.depth()) {
    // The factor 257 maps the full range exactly: 255 becomes 65535 and 128 becomes 32896.
    case CV_8U: rgb.convertTo(source->rgb16_, CV_16U, 257.0); break;
    case CV_16U: source->rgb16_ = rgb; break;
    case CV_32F:
    // Floating-point samples are taken to run from 0 to 1; convertTo saturates whatever falls
    // outside.
    case CV_64F: rgb.convertTo(source->rgb16_, CV_16U, 65535.0); break;
    default: rgb.convertTo(source->rgb16_, CV_16U); break;
    }
    return source;
}

std::shared_ptr<const SimImageSource> SimImageSource::fromFile(const std::string& path, std::string* error) {
    // The program's own codecs, compiled into the bundle.
    std::vector<uint8_t> bytes;
    std::string reason;
    KTRImageBuffer* image = KTRImageCodec::readFile(path, bytes, &reason) ? KTRImageCodec::decode(bytes, &reason) : nullptr;
    if (!image) {
        if (error) *error = "cannot decode image file " + path + ": " + reason;
        return nullptr;
    }
    // Copying a cv::Mat shares its reference-counted pixels, so this copy must be made before the
    // image is deleted.
    const cv::Mat decoded = image->pixels;
    delete image;
    auto source = fromMat(decoded);
    if (!source && error) *error = "unsupported image layout in " + path;
    return source;
}

std::shared_ptr<const SimImageSource> SimImageSource::pattern() {
    // A default-constructed source already has the kind Pattern and no pixels.
    static const auto instance = std::make_shared<const SimImageSource>();
    return instance;
}

std::shared_ptr<const SimImageSource> SimImageSource::testChart() {
    static const auto instance = fromMat(drawTestChart());
    return instance;
}

}  // namespace simscanner
