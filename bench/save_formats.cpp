// Saving one A4 page at 300 dpi (2480 x 3508, colour) through the image utility against the
// bare library call it wraps, and a 20-page PDF from JPEG pages against the PDF library alone
// and against copying the page files. Each benchmark times both sides in the same iterations
// and reports wrapper_ms, bare_ms and ratio (wrapper / bare); the aim is a ratio within 1.1.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <hpdf.h>
#include <opencv2/imgproc.hpp>

#include "BareEncoders.h"
#include "KTRMorvaneUtility/KTRImageUtility.h"

namespace {

namespace fs = std::filesystem;

struct Fixture {
    fs::path folder;
    cv::Mat bgr;                       // the page as the image buffer holds it (B, G, R)
    KTRImageBuffer* page = nullptr;    // the same page as an image buffer
    std::vector<std::string> jpegPages;

    Fixture() {
        folder = fs::temp_directory_path() / ("quillory-bench-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        cv::Mat rgb(3508, 2480, CV_8UC3);
        cv::randu(rgb, cv::Scalar::all(0), cv::Scalar::all(255));
        cv::GaussianBlur(rgb, rgb, cv::Size(0, 0), 3);   // photo-like, not pure noise
        cv::putText(rgb, "Quillory benchmark page", cv::Point(200, 600), cv::FONT_HERSHEY_SIMPLEX, 5,
                    cv::Scalar(20, 20, 20), 12);
        page = KTRImageUtility::sharedImageUtility()
                   .createImageBufferFromScannedDataWithByteAndPixelAndLineAndResolutionAndRGBAndBottomUpAndScanBit(
                       rgb.data, int64_t(rgb.step[0]), rgb.cols, rgb.rows, 300, true, false, 24);
        cv::cvtColor(rgb, bgr, cv::COLOR_RGB2BGR);
        for (int i = 0; i < 20; ++i) {
            const std::string path = (folder / ("page-" + std::to_string(i) + ".jpg")).string();
            KTRImageUtility::sharedImageUtility().saveImageBufferToPath(page, path);
            jpegPages.push_back(path);
        }
    }
    ~Fixture() {
        KTRImageUtility::sharedImageUtility().deleteImageBuffer(page);
        std::error_code error;
        fs::remove_all(folder, error);
    }
    std::string file(const std::string& name) const { return (folder / name).string(); }
    bare::Pixels pixels() const { return {bgr.data, bgr.cols, bgr.rows, bgr.step[0]}; }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

using Clock = std::chrono::steady_clock;

void compare(benchmark::State& state, const std::function<void()>& wrapper, const std::function<void()>& bare) {
    double wrapped = 0, direct = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        wrapper();
        const auto t1 = Clock::now();
        bare();
        const auto t2 = Clock::now();
        wrapped += std::chrono::duration<double>(t1 - t0).count();
        direct += std::chrono::duration<double>(t2 - t1).count();
    }
    const double n = double(state.iterations());
    state.counters["wrapper_ms"] = wrapped / n * 1000;
    state.counters["bare_ms"] = direct / n * 1000;
    state.counters["ratio"] = direct > 0 ? wrapped / direct : 0;
}

void saveWithUtility(const std::string& path) {
    if (!KTRImageUtility::sharedImageUtility().saveImageBufferToPath(fixture().page, path))
        throw std::runtime_error("save failed: " + path);
}

void BM_SaveJPEG(benchmark::State& state) {
    Fixture& f = fixture();
    compare(state, [&] { saveWithUtility(f.file("w.jpg")); },
            [&] { bare::writeJpeg(f.file("b.jpg"), f.pixels(), 300); });
}

void BM_SaveTIFF(benchmark::State& state) {
    Fixture& f = fixture();
    compare(state, [&] { saveWithUtility(f.file("w.tiff")); },
            [&] { bare::writeTiff(f.file("b.tiff"), f.pixels(), 300); });
}

void BM_SavePNG(benchmark::State& state) {
    Fixture& f = fixture();
    compare(state, [&] { saveWithUtility(f.file("w.png")); }, [&] { bare::writePng(f.file("b.png"), f.pixels(), 300); });
}

// The bare PDF: the page encoded as JPEG by libjpeg and placed on one page by libharu.
void barePdf(const bare::Pixels& bgr, const std::string& path) {
    const std::vector<uint8_t> jpeg = bare::encodeJpeg(bgr, 300);
    HPDF_Doc pdf = HPDF_New(nullptr, nullptr);
    HPDF_SetCompressionMode(pdf, HPDF_COMP_ALL);
    HPDF_Image image = HPDF_LoadJpegImageFromMem(pdf, jpeg.data(), HPDF_UINT(jpeg.size()));
    HPDF_Page page = HPDF_AddPage(pdf);
    HPDF_Page_SetWidth(page, 2480 * 72.0f / 300);
    HPDF_Page_SetHeight(page, 3508 * 72.0f / 300);
    HPDF_Page_DrawImage(page, image, 0, 0, 2480 * 72.0f / 300, 3508 * 72.0f / 300);
    HPDF_SaveToFile(pdf, path.c_str());
    HPDF_Free(pdf);
}

void BM_SavePDF(benchmark::State& state) {
    Fixture& f = fixture();
    compare(state, [&] { saveWithUtility(f.file("w.pdf")); }, [&] { barePdf(f.pixels(), f.file("b.pdf")); });
}

void BM_MultiPagePdfFromJPEG(benchmark::State& state) {
    Fixture& f = fixture();
    compare(state,
            [&] {
                if (!KTRImageUtility::sharedImageUtility().convertMultiImageToPdfToPath(f.jpegPages, f.file("w-20.pdf")))
                    throw std::runtime_error("multi-page PDF failed");
            },
            [&] {
                HPDF_Doc pdf = HPDF_New(nullptr, nullptr);
                for (const auto& path : f.jpegPages) {
                    HPDF_Image image = HPDF_LoadJpegImageFromFile(pdf, path.c_str());
                    HPDF_Page page = HPDF_AddPage(pdf);
                    HPDF_Page_SetWidth(page, 2480 * 72.0f / 300);
                    HPDF_Page_SetHeight(page, 3508 * 72.0f / 300);
                    HPDF_Page_DrawImage(page, image, 0, 0, 2480 * 72.0f / 300, 3508 * 72.0f / 300);
                }
                HPDF_SaveToFile(pdf, f.file("b-20.pdf").c_str());
                HPDF_Free(pdf);
            });
}

void BM_MultiPagePdfAgainstCopyingThePages(benchmark::State& state) {
    Fixture& f = fixture();
    compare(state,
            [&] { KTRImageUtility::sharedImageUtility().convertMultiImageToPdfToPath(f.jpegPages, f.file("w-20.pdf")); },
            [&] {
                for (size_t i = 0; i < f.jpegPages.size(); ++i)
                    fs::copy_file(f.jpegPages[i], f.file("copy-" + std::to_string(i) + ".jpg"),
                                  fs::copy_options::overwrite_existing);
            });
}

}  // namespace

BENCHMARK(BM_SaveJPEG)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);
BENCHMARK(BM_SaveTIFF)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);
BENCHMARK(BM_SavePNG)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);
BENCHMARK(BM_SavePDF)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);
BENCHMARK(BM_MultiPagePdfFromJPEG)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);
BENCHMARK(BM_MultiPagePdfAgainstCopyingThePages)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);

BENCHMARK_MAIN();
