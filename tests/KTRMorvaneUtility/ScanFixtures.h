#pragma once
// Scans drawn by the tests: a page of real text, a photo scene and a bed holding photos, in the
// tones a scanner gives (colour or grey, 8 or 16 bits). Images are BGR 8-bit cv::Mat until
// toBuffer makes a scanned buffer of them.
#include <string>
#include <vector>

#include <opencv2/core.hpp>

struct KTRImageBuffer;

namespace scanfix {

// Colour or grey, 8 or 16 bits a sample.
struct Tone {
    int channels;
    int bits;
    const char* name;
};
inline constexpr Tone kColour8{3, 8, "colour8"};
inline constexpr Tone kColour16{3, 16, "colour16"};
inline constexpr Tone kGrey8{1, 8, "grey8"};
inline constexpr Tone kGrey16{1, 16, "grey16"};

// The off-white of the page and the light grey of the scanner's bed (BGR).
inline const cv::Scalar kPaper(226, 238, 244);
inline const cv::Scalar kBed(232, 236, 236);

// A 6 x 8 inch page at dpi: a bold heading and paragraphs of English text, left-aligned, dark
// ink on off-white, with a little scanner noise. The text block lies between 0.7 and 5.3 inches
// across.
cv::Mat textPage(int dpi);
// A landscape: blue sky with a sun and a cloud above a horizon at 55 % of the height, textured
// ground with grass, a path and trees below. seed varies the details.
cv::Mat photoScene(int width, int height, unsigned seed);
// The image turned by degrees (positive: counter-clockwise, as a page laid on the bed turned to
// the left) on a canvas that holds all of it, the corners filled with fill.
cv::Mat rotatedBy(const cv::Mat& image, double degrees, const cv::Scalar& fill);
// The image turned clockwise by quarter turns (0-3).
cv::Mat turned(const cv::Mat& image, int quarterTurns);

// A bed of widthInches x heightInches at dpi with photos laid on it: each photo's centre (in
// inches), size (inches) and small turn (degrees, counter-clockwise). photos holds where each
// photo ended up: the bounding rectangle of its turned corners, in pixels.
struct Placed {
    double centreX, centreY, width, height, degrees;
};
struct Bed {
    cv::Mat image;
    std::vector<cv::Rect> photos;
};
Bed bedWithPhotos(double widthInches, double heightInches, int dpi, const std::vector<Placed>& placed);

// A scanned buffer of the image at dpi: grey by luma, 16-bit samples widened from 8 bits with
// fine detail in the low byte.
KTRImageBuffer* toBuffer(const cv::Mat& bgr8, const Tone& tone, int dpi);
// A scanned buffer holding exactly these pixels (CV_8U or CV_16U, BGR or grey).
KTRImageBuffer* bufferOf(const cv::Mat& pixels, int dpi);
// A copy of the buffer's pixels as they are (depth and channels kept).
cv::Mat pixelsOf(const KTRImageBuffer* buffer);
// The buffer as 8-bit grey.
cv::Mat grey8Of(const KTRImageBuffer* buffer);
// Saves the buffer as <build>/fixtures/scan/<name>.png and returns the path ("" on failure).
std::string save(const KTRImageBuffer* buffer, const std::string& name);

}  // namespace scanfix
