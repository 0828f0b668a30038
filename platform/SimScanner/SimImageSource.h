// What lies on the simulated scanner's bed: a decoded image, the built-in test
// chart, or the exact numbered pattern used by tests.
#pragma once

#include <memory>
#include <string>

#include <opencv2/core.hpp>

namespace simscanner {

class SimImageSource {
public:
    enum class Kind { Image, Pattern };

    // The built-in test chart (drawn once, shared).
    static std::shared_ptr<const SimImageSource> testChart();
    // The numbered row pattern.
    static std::shared_ptr<const SimImageSource> pattern();
    // An image file; null (and a reason in *error) when it cannot be decoded.
    static std::shared_ptr<const SimImageSource> fromFile(const std::string& path, std::string* error);
    // An image already in memory (any depth, 1, 3 or 4 channels in BGR order).
    static std::shared_ptr<const SimImageSource> fromMat(const cv::Mat& bgr);

    Kind kind() const { return kind_; }
    // RGB, 16 bits per sample; empty for the pattern.
    const cv::Mat& rgb16() const { return rgb16_; }

private:
    Kind kind_ = Kind::Pattern;
    cv::Mat rgb16_;
};

}  // namespace simscanner
