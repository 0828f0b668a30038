// Scan post-processing: straightening a skewed A4 colour page and converting it from a colour
// profile, each beside the bare library call that bounds it, leg by leg in the same rounds:
//   deskew 300 / 600 dpi       KTRImageUtility::autoDeskewImageData on a page turned 2.3 degrees
//                               (the skew measured, then the page rotated back)
//   warpAffine 300 / 600 dpi   one OpenCV warpAffine of the same page by the same angle onto the
//                               same enlarged canvas (bilinear, constant border)
//   profile gamma 1.0 / 2.2    KTRImageUtility::applyICCToImageDataWithProfileWithMasterGamma from
//                               the AdobeRGB-compatible profile to sRGB (2.2 is the stored default)
//   bare lcms2 transform       the profile opened, the transform made and run over the same
//                               pixels in one cmsDoTransform call
// Aims: deskew within 2x of the rotation; the conversion within 1.1x of the bare transform.
//
//   build/bin/bench_scan_postprocess [--rounds=N] [--warmup=N]
#include <cmath>
#include <cstdlib>
#include <string>

#include <lcms2.h>
#include <opencv2/imgproc.hpp>

#include "BenchSupport.h"
#include "KTRMorvaneUtility/KTRImageUtility.h"
#include "KTRMorvaneUtility/writeLog.h"

namespace {

constexpr double kSkewDegrees = 2.3;
const char* const kWords[] = {"orchard", "survey", "the", "of", "blossom", "and", "trees", "were", "along",
                              "fence", "during", "a", "long", "frost", "with", "light", "rows", "in"};

// An A4 page at dpi: lines of words, dark on off-white, turned by kSkewDegrees (BGR, 8 bits).
cv::Mat skewedPage(int dpi) {
    const int width = int(8.27 * dpi), height = int(11.69 * dpi);
    cv::Mat page(height, width, CV_8UC3, cv::Scalar(226, 238, 244));
    const double scale = dpi / 300.0;
    const int lineHeight = int(50 * scale);
    unsigned n = 0;
    for (int y = int(1.0 * dpi); y < height - dpi; y += lineHeight) {
        std::string line;
        while (line.size() < 60) line += std::string(kWords[(n++ * 7) % (sizeof kWords / sizeof *kWords)]) + " ";
        cv::putText(page, line, cv::Point(int(0.8 * dpi), y), cv::FONT_HERSHEY_COMPLEX, 1.0 * scale,
                    cv::Scalar(30, 28, 34), std::max(1, int(2 * scale)), cv::LINE_AA);
    }
    const double a = kSkewDegrees * CV_PI / 180.0;
    const int w = int(std::ceil(width * std::cos(a) + height * std::sin(a)));
    const int h = int(std::ceil(width * std::sin(a) + height * std::cos(a)));
    cv::Mat m = cv::getRotationMatrix2D(cv::Point2f(width / 2.0f, height / 2.0f), kSkewDegrees, 1.0);
    m.at<double>(0, 2) += (w - width) / 2.0;
    m.at<double>(1, 2) += (h - height) / 2.0;
    cv::Mat skewed;
    cv::warpAffine(page, skewed, m, cv::Size(w, h), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(226, 238, 244));
    return skewed;
}

KTRImageBuffer* bufferOf(const cv::Mat& bgr, int dpi) {
    cv::Mat rgb;
    cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
    return KTRImageUtility::sharedImageUtility()
        .createImageBufferFromScannedDataWithByteAndPixelAndLineAndResolutionAndRGBAndBottomUpAndScanBit(
            rgb.data, int64_t(rgb.step[0]), rgb.cols, rgb.rows, dpi, true, false, 24);
}

cv::Mat viewOf(const KTRImageBuffer* buffer) {
    const KTRImagePixels p = KTRImageUtility::sharedImageUtility().getPixelsOfImageData(buffer);
    return cv::Mat(int(p.height), int(p.width), CV_8UC3, const_cast<uint8_t*>(p.data), size_t(p.bytesPerRow));
}

// The rotation deskew makes, as one library call: the page turned back onto a canvas holding it.
cv::Mat plainRotation(const cv::Mat& src) {
    const double a = kSkewDegrees * CV_PI / 180.0;
    const int w = int(std::ceil(src.cols * std::cos(a) + src.rows * std::sin(a)));
    const int h = int(std::ceil(src.cols * std::sin(a) + src.rows * std::cos(a)));
    cv::Mat m = cv::getRotationMatrix2D(cv::Point2f((src.cols - 1) / 2.0f, (src.rows - 1) / 2.0f), -kSkewDegrees, 1.0);
    m.at<double>(0, 2) += (w - src.cols) / 2.0;
    m.at<double>(1, 2) += (h - src.rows) / 2.0;
    cv::Mat out;
    cv::warpAffine(src, out, m, cv::Size(w, h), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(226, 238, 244));
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    bench::Runner runner(argc, argv, "scan_postprocess");
    runner.useTemporaryHome();
    setSaveLogImageEnabled(false);
    KTRImageUtility& images = KTRImageUtility::sharedImageUtility();
    const std::string profile = images.getColorProfileDirectory() + "compatibleWithAdobeRGB1998.icc";

    struct Page {
        int dpi;
        KTRImageBuffer* original = nullptr;
        KTRImageBuffer* work = nullptr;
    };
    Page pages[] = {{300}, {600}};
    for (Page& page : pages) {
        page.original = bufferOf(skewedPage(page.dpi), page.dpi);
        if (!page.original) runner.fail("the page could not be made");
    }
    if (runner.failed()) return runner.finish();
    std::printf("A4 colour pages turned %.1f degrees: %llu x %llu and %llu x %llu pixels\n", kSkewDegrees,
                static_cast<unsigned long long>(images.getWidthOfImageData(pages[0].original)),
                static_cast<unsigned long long>(images.getHeightOfImageData(pages[0].original)),
                static_cast<unsigned long long>(images.getWidthOfImageData(pages[1].original)),
                static_cast<unsigned long long>(images.getHeightOfImageData(pages[1].original)));

    cv::Mat rotated;
    for (Page& page : pages) {
        const std::string dpi = std::to_string(page.dpi) + " dpi";
        auto fresh = [&images, &page] {
            images.deleteImageBuffer(page.work);
            page.work = images.copyImageBuffer(page.original);
        };
        runner.leg("deskew " + dpi, [&] {
            const uint64_t before = images.getWidthOfImageData(page.work);
            if (images.autoDeskewImageData(page.work) != 0 || images.getWidthOfImageData(page.work) == before)
                runner.fail("the page was not straightened at " + std::to_string(page.dpi) + " dpi");
        }, fresh);
        runner.leg("warpAffine " + dpi, [&] { rotated = plainRotation(viewOf(page.original)); },
                   [&] { rotated.release(); });
    }

    // The conversion works on the 300 dpi page.
    KTRImageBuffer* colour = nullptr;
    cv::Mat bare;
    auto freshColour = [&] {
        images.deleteImageBuffer(colour);
        colour = images.copyImageBuffer(pages[0].original);
    };
    for (double gamma : {1.0, 2.2}) {
        char name[64];
        std::snprintf(name, sizeof name, "profile gamma %.1f", gamma);
        runner.leg(name, [&, gamma] {
            if (!images.applyICCToImageDataWithProfileWithMasterGamma(colour, profile, gamma))
                runner.fail("the profile was not applied");
        }, freshColour);
    }
    runner.leg("bare lcms2 transform", [&] {
        cmsHPROFILE from = cmsOpenProfileFromFile(profile.c_str(), "r");
        cmsHPROFILE to = cmsCreate_sRGBProfile();
        cmsHTRANSFORM transform =
            from ? cmsCreateTransform(from, TYPE_BGR_8, to, TYPE_BGR_8, INTENT_PERCEPTUAL, 0) : nullptr;
        if (transform) cmsDoTransform(transform, bare.data, bare.data, cmsUInt32Number(bare.total()));
        else runner.fail("the bare transform could not be made");
        if (transform) cmsDeleteTransform(transform);
        cmsCloseProfile(to);
        if (from) cmsCloseProfile(from);
    }, [&] { bare = viewOf(pages[0].original).clone(); });

    const bench::Timings timings = runner.interleave();
    runner.aim("deskew 300 dpi / warpAffine", timings.ratio("deskew 300 dpi", "warpAffine 300 dpi"), 2.0);
    runner.aim("deskew 600 dpi / warpAffine", timings.ratio("deskew 600 dpi", "warpAffine 600 dpi"), 2.0);
    runner.aim("profile gamma 1.0 / bare lcms2", timings.ratio("profile gamma 1.0", "bare lcms2 transform"), 1.1);
    runner.aim("profile gamma 2.2 / bare lcms2", timings.ratio("profile gamma 2.2", "bare lcms2 transform"), 1.1);
    images.deleteImageBuffer(colour);
    for (Page& page : pages) {
        images.deleteImageBuffer(page.work);
        images.deleteImageBuffer(page.original);
    }
    return runner.finish();
}
