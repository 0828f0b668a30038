// The simulated scanner's default original: a test chart drawn by code.
#pragma once

#include <opencv2/core.hpp>

namespace simscanner {

// Dots per inch of the drawn chart; it covers an 8.5 x 11.75 inch bed.
inline constexpr int kTestChartDpi = 200;

// The chart as an 8-bit BGR image: a frame with an orientation mark, a title,
// grey steps, colour patches, lines of text, a line wedge and a photo-like
// landscape.
cv::Mat drawTestChart();

}  // namespace simscanner
