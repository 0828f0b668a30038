/*
 * Makes test images in memory, compares two images sample by sample, and reads files and PDFs back
 * for checking. Images are built through the shared KTRImageUtility, and the caller has to delete
 * them with it. Both comparisons first turn their images into 8-bit OpenCV copies, so an 8-bit
 * image can be held against a 16-bit one. The PDF helpers start the pdfinfo and pdftotext commands
 * and use what they print.
 */
#include "ImageTestSupport.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <opencv2/imgproc.hpp>

#include "Foundation/Task.h"
#include "KTRMorvaneUtility/KTRImageUtility.h"

namespace imagetest {

KTRImageBuffer* makeImage(int width, int height, int channels, int bits, int dpi) {
    const int bytes = bits / 8;
    std::vector<uint8_t> data(size_t(width) * height * channels * bytes);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c) {
                // A smooth gradient (photo-like for JPEG) with fine detail in the low byte of
                // 16-bit samples, so that a lost low byte shows.
                const uint32_t coarse = uint32_t(x * 200 / width + y * 50 / height + c * 2) & 0xFF;
                // The coarse part is at most 199 + 49 + 4 = 252, so the gradient doesn't wrap. In
                // a 100 x 100 image, x 50, y 20, c 1 gives coarse 112 and fine 791 & 255 = 23, so
                // 0x7017, stored low byte first.
                const uint32_t v = bits == 16 ? (coarse << 8) | (uint32_t(x * 13 + y * 7 + c) & 0xFF) : coarse;
                const size_t at = ((size_t(y) * width + x) * channels + c) * bytes;
                data[at] = uint8_t(v);
                if (bytes == 2) data[at + 1] = uint8_t(v >> 8);
            }
    return KTRImageUtility::sharedImageUtility()
        .createImageBufferFromScannedDataWithByteAndPixelAndLineAndResolutionAndRGBAndBottomUpAndScanBit(
            data.data(), int64_t(width) * channels * bytes, width, height, dpi, channels == 3, false,
            channels * bits);
}

// The word starts at x 60 on a page 1400 wide and is cut off at the right edge, so it has to be
// short.
KTRImageBuffer* makeWordImage(const std::string& word) {
    cv::Mat page(400, 1400, CV_8UC1, cv::Scalar(255));
    cv::putText(page, word, cv::Point(60, 260), cv::FONT_HERSHEY_DUPLEX, 5.0, cv::Scalar(0), 10, cv::LINE_AA);
    return KTRImageUtility::sharedImageUtility()
        .createImageBufferFromScannedDataWithByteAndPixelAndLineAndResolutionAndRGBAndBottomUpAndScanBit(
            page.data, int64_t(page.step[0]), page.cols, page.rows, 300, false, false, 8);
}

namespace {
cv::Mat eight(const KTRImageBuffer* buffer) {
    const KTRImagePixels p = KTRImageUtility::sharedImageUtility().getPixelsOfImageData(buffer);
    if (!p.data) return cv::Mat();
    const int type = (p.bitsPerSample == 16 ? CV_16UC(p.channels) : CV_8UC(p.channels));
    // Only a view of the buffer's own memory, with its row length; the results below are copies
    // that outlive it.
    cv::Mat view(int(p.height), int(p.width), type, const_cast<uint8_t*>(p.data), size_t(p.bytesPerRow));
    cv::Mat out;
    // Dividing by 257 maps 65535 to exactly 255.
    if (p.bitsPerSample == 16) view.convertTo(out, CV_8U, 1.0 / 257.0);
    else out = view.clone();
    return out;
}
}  // namespace

int maxDifference8(const KTRImageBuffer* a, const KTRImageBuffer* b) {
    const cv::Mat x = eight(a), y = eight(b);
    // Must come before absdiff, which throws on different sizes or channels.
    if (x.empty() || x.size() != y.size() || x.type() != y.type()) return 255;
    cv::Mat diff;
    cv::absdiff(x, y, diff);
    double most = 0;
    // minMaxLoc takes one channel only, so the channels are laid side by side.
    cv::minMaxLoc(diff.reshape(1), nullptr, &most);
    return int(most);
}

double psnr8(const KTRImageBuffer* a, const KTRImageBuffer* b) {
    const cv::Mat x = eight(a), y = eight(b);
    if (x.empty() || x.size() != y.size() || x.type() != y.type()) return 0;
    return cv::PSNR(x, y);
}

std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string run(const std::string& program, const std::vector<std::string>& arguments, int* status) {
    std::string output;
    const int result = NSTask::runAndWait(program, arguments, &output);
    if (status) *status = result;
    return output;
}

PdfInfo pdfInfo(const std::string& path) {
    PdfInfo info;
    std::istringstream lines(run("pdfinfo", {path}));
    std::string line;
    while (std::getline(lines, line)) {
        // A failed pdfinfo prints no such line and leaves the zeros.
        if (line.rfind("Pages:", 0) == 0) info.pages = std::stoi(line.substr(6));
        // From "Page size:  595 x 842 pts", the text after the 10 characters of the label gives
        // 595 and 842.
        if (line.rfind("Page size:", 0) == 0) std::sscanf(line.c_str() + 10, " %lf x %lf", &info.width, &info.height);
    }
    return info;
}

std::string pdfText(const std::string& path) { return run("pdftotext", {path, "-"}); }

}  // namespace imagetest
