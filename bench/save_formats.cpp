// Saving one A4 page at 300 dpi (2480 x 3508, colour) through the image utility, per format,
// against the bare library call it wraps with the same settings (libjpeg-turbo, libpng,
// libtiff, Qt's BMP writer, libjpeg-turbo and libharu for a one-page PDF), and a 20-page PDF of
// JPEG pages against libharu alone. Aim per format: within 1.1x the bare call.
//
//   build/bin/bench_save_formats [--rounds=N] [--warmup=N]
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <QImage>
#include <QImageWriter>
#include <hpdf.h>
#include <opencv2/imgproc.hpp>

#include "BareEncoders.h"
#include "BenchSupport.h"
#include "KTRMorvaneUtility/KTRImageUtility.h"

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 2480;
constexpr int kHeight = 3508;
constexpr float kPageWidth = kWidth * 72.0f / 300;
constexpr float kPageHeight = kHeight * 72.0f / 300;

KTRImageUtility& images() { return KTRImageUtility::sharedImageUtility(); }

// The bare one-page PDF: the page encoded as JPEG by libjpeg and placed on one page by libharu.
bool barePdf(const bare::Pixels& bgr, const std::string& path) {
    const std::vector<uint8_t> jpeg = bare::encodeJpeg(bgr, 300);
    HPDF_Doc pdf = HPDF_New(nullptr, nullptr);
    HPDF_SetCompressionMode(pdf, HPDF_COMP_ALL);
    HPDF_Image image = HPDF_LoadJpegImageFromMem(pdf, jpeg.data(), HPDF_UINT(jpeg.size()));
    HPDF_Page page = HPDF_AddPage(pdf);
    HPDF_Page_SetWidth(page, kPageWidth);
    HPDF_Page_SetHeight(page, kPageHeight);
    HPDF_Page_DrawImage(page, image, 0, 0, kPageWidth, kPageHeight);
    const bool ok = HPDF_SaveToFile(pdf, path.c_str()) == HPDF_OK;
    HPDF_Free(pdf);
    return ok;
}

bool bareMultiPagePdf(const std::vector<std::string>& pages, const std::string& path) {
    HPDF_Doc pdf = HPDF_New(nullptr, nullptr);
    HPDF_SetCompressionMode(pdf, HPDF_COMP_ALL);
    for (const auto& file : pages) {
        HPDF_Image image = HPDF_LoadJpegImageFromFile(pdf, file.c_str());
        HPDF_Page page = HPDF_AddPage(pdf);
        HPDF_Page_SetWidth(page, kPageWidth);
        HPDF_Page_SetHeight(page, kPageHeight);
        HPDF_Page_DrawImage(page, image, 0, 0, kPageWidth, kPageHeight);
    }
    const bool ok = HPDF_SaveToFile(pdf, path.c_str()) == HPDF_OK;
    HPDF_Free(pdf);
    return ok;
}

// Qt's BMP writer on the pixels as they are (B, G, R lines), with the resolution.
bool bareBmp(const bare::Pixels& bgr, const std::string& path) {
    QImage image(bgr.data, bgr.width, bgr.height, qsizetype(bgr.bytesPerRow), QImage::Format_BGR888);
    const int perMetre = int(std::lround(300 / 0.0254));
    image.setDotsPerMeterX(perMetre);
    image.setDotsPerMeterY(perMetre);
    QImageWriter writer(QString::fromStdString(path), "bmp");
    return writer.write(image);
}

}  // namespace

int main(int argc, char** argv) {
    bench::Runner runner(argc, argv, "save_formats");
    const fs::path folder = runner.folder("formats");
    auto file = [&](const std::string& name) { return (folder / name).string(); };

    // A photo-like page with a line of text.
    cv::Mat rgb(kHeight, kWidth, CV_8UC3);
    cv::randu(rgb, cv::Scalar::all(0), cv::Scalar::all(255));
    cv::GaussianBlur(rgb, rgb, cv::Size(0, 0), 3);
    cv::putText(rgb, "Quillory benchmark page", cv::Point(200, 600), cv::FONT_HERSHEY_SIMPLEX, 5, cv::Scalar(20, 20, 20), 12);
    KTRImageBuffer* page =
        images().createImageBufferFromScannedDataWithByteAndPixelAndLineAndResolutionAndRGBAndBottomUpAndScanBit(
            rgb.data, int64_t(rgb.step[0]), rgb.cols, rgb.rows, 300, true, false, 24);
    if (!page) runner.fail("the page could not be made");
    const KTRImagePixels held = images().getPixelsOfImageData(page);
    const bare::Pixels pixels{held.data, int(held.width), int(held.height), size_t(held.bytesPerRow)};
    std::vector<std::string> jpegPages;
    for (int i = 0; i < 20 && page; ++i) {
        jpegPages.push_back(file("page-" + std::to_string(i) + ".jpg"));
        if (!images().saveImageBufferToPath(page, jpegPages.back())) runner.fail("the JPEG pages could not be made");
    }

    // Every run writes a new file, as a save does (the file of the run before is removed first,
    // untimed): replacing a large file would time the file system's freeing of the old one.
    auto removing = [&](const std::string& name) { return [&, name] { ::unlink(file(name).c_str()); }; };
    auto utility = [&](const std::string& name) {
        return [&, name] {
            if (!images().saveImageBufferToPath(page, file(name))) runner.fail("the utility did not save " + name);
        };
    };
    auto check = [&](bool ok, const std::string& what) {
        if (!ok) runner.fail("the bare call did not write " + what);
    };
    runner.leg("utility jpg", utility("w.jpg"), removing("w.jpg"));
    runner.leg("bare jpg", [&] { check(bare::writeJpeg(file("b.jpg"), pixels, 300), "b.jpg"); }, removing("b.jpg"));
    runner.leg("utility png", utility("w.png"), removing("w.png"));
    runner.leg("bare png", [&] { check(bare::writePng(file("b.png"), pixels, 300), "b.png"); }, removing("b.png"));
    runner.leg("utility tiff", utility("w.tiff"), removing("w.tiff"));
    runner.leg("bare tiff", [&] { check(bare::writeTiff(file("b.tiff"), pixels, 300), "b.tiff"); }, removing("b.tiff"));
    runner.leg("utility bmp", utility("w.bmp"), removing("w.bmp"));
    runner.leg("bare bmp", [&] { check(bareBmp(pixels, file("b.bmp")), "b.bmp"); }, removing("b.bmp"));
    runner.leg("utility pdf", utility("w.pdf"), removing("w.pdf"));
    runner.leg("bare pdf", [&] { check(barePdf(pixels, file("b.pdf")), "b.pdf"); }, removing("b.pdf"));
    runner.leg(
        "utility 20-page pdf",
        [&] {
            if (!images().convertMultiImageToPdfToPath(jpegPages, file("w-20.pdf"))) runner.fail("the utility made no PDF");
        },
        removing("w-20.pdf"));
    runner.leg("bare 20-page pdf", [&] { check(bareMultiPagePdf(jpegPages, file("b-20.pdf")), "b-20.pdf"); },
               removing("b-20.pdf"));

    const bench::Timings timings = runner.interleave();
    for (const char* format : {"jpg", "png", "tiff", "bmp", "pdf", "20-page pdf"}) {
        const std::string name = format;
        runner.aim(name + " utility / bare", timings.ratio("utility " + name, "bare " + name), 1.1);
    }
    const int status = runner.finish();
    images().deleteImageBuffer(page);
    return status;
}
