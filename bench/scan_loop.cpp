// The scan loop: an A4 colour scan at 600 dpi from the simulated driver into an image buffer,
// beside what bounds it in the same run:
//   BM_ScanLoop        KTRScanner::doScanToImageDataShowProgress, driver loaded as the program does
//   BM_DriverOnly      the same driver calls (property, start, chunked reads, stop) with the lines
//                      left in the chunk buffer: the driver's own cost
//   BM_PlainCopy       one copy of the image's bytes into a new buffer
// The scan loop's own work is BM_ScanLoop minus BM_DriverOnly; it moves the bytes twice (chunk to
// whole-image buffer, whole-image buffer to the image), so compare it with twice BM_PlainCopy.
// Each benchmark reports the process's peak resident memory (peak_rss_MB) after it ran, and the
// image size (image_MB).
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Foundation/Bundle.h"
#include "KTRMorvaneUtility/KTRImageUtility.h"
#include "Morvane/KTRScanner.h"
#include "ScanAPI/ScanAPI.h"
#include "ScanAPI/SimScannerControl.h"

namespace {

// A4 in 1/300 inch.
constexpr int64_t kA4Width = 2480;
constexpr int64_t kA4Height = 3508;
constexpr int64_t kDpi = 600;

double peakRssMB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

struct Driver {
    bool ready = false;
    std::shared_ptr<NSBundle> bundle;
    SimScannerControl sim;

    static Driver& shared() {
        static Driver* driver = [] {
            auto* d = new Driver();
            KTRScanner& scanner = KTRScanner::defaultScanner();
            if (!scanner.loadScannerDriver() || !scanner.hasFunctionTable() || !scanner.registerScanner()) return d;
            d->bundle = NSBundle::bundleWithPath(NSBundle::mainBundle().bundlePath() + "/lib/quillory/SimScanner.bundle");
            if (!d->bundle || !d->bundle->load()) return d;
            if (!d->sim.resolve([&](const char* name) { return d->bundle->functionPointerForName(name); })) return d;
            d->sim.Reset();
            d->sim.SetImage(0, "pattern:rows");
            d->ready = true;
            return d;
        }();
        return *driver;
    }
};

void fillA4Request(_tagMYSCANINFO& info) {
    std::memset(&info, 0, sizeof info);
    info.iColorMode = 2;
    info.lResolution = kDpi;
    info.dGamma = 1.0;
    info.lWidth = kA4Width;
    info.lHeight = kA4Height;
    info.iBitDepth = 24;
}

void BM_ScanLoop(benchmark::State& state) {
    Driver& driver = Driver::shared();
    if (!driver.ready) {
        state.SkipWithError("the simulated driver could not be loaded");
        return;
    }
    KTRScanner& scanner = KTRScanner::defaultScanner();
    KTRImageUtility& images = KTRImageUtility::sharedImageUtility();
    uint64_t bytes = 0;
    for (auto _ : state) {
        fillA4Request(*scanner.MyScanInfo());
        KTRScanner::clearScanCancelled();
        KTRImageBuffer* image = nullptr;
        if (scanner.doScanToImageDataShowProgress(&image, true) != 1) {
            state.SkipWithError("the scan failed");
            break;
        }
        bytes = images.getWidthOfImageData(image) * images.getHeightOfImageData(image) * 3;
        images.deleteImageBuffer(image);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    state.counters["image_MB"] = bytes / 1e6;
    state.counters["peak_rss_MB"] = peakRssMB();
}

void BM_DriverOnly(benchmark::State& state) {
    Driver& driver = Driver::shared();
    if (!driver.ready) {
        state.SkipWithError("the simulated driver could not be loaded");
        return;
    }
    auto entry = reinterpret_cast<PFN_SCANAPI_GET_FUNCTION_TABLE>(driver.bundle->functionPointerForName(SCANAPI_ENTRY_POINT_NAME));
    tagSCANAPI_FUNCTION_TABLE* table = entry();
    KTRScanner& scanner = KTRScanner::defaultScanner();
    fillA4Request(*scanner.MyScanInfo());
    uint64_t bytes = 0;
    std::vector<uint8_t> chunk;
    for (auto _ : state) {
        tagSCANAPI_SCAN_PROPERTY property{};
        tagSCANAPI_IMAGE_INFO info{};
        tagSCANAPI_STARTSCAN start{};
        scanner.setScanProperty(&property);
        if (table->pfnSetScanProperty(&property, &info) != 0) {
            state.SkipWithError("the driver refused the property");
            break;
        }
        scanner.setStartScanWithScanProperty(&start, &property);
        auto toneMap = KTRScanner::createUIMapWithMapBitDepthAndBrightnessAndContrastAndGamma(8, 0, 0, 1.0);
        start.pToneMap = toneMap.get();
        start.dwOption = (start.dwOption & ~SCANAPI_OPTION_MEMBER13_MASK) | (2u << SCANAPI_OPTION_MEMBER13_SHIFT);
        const uint64_t lines = info.dwLines;
        const uint64_t chunkLines = std::min<uint64_t>(lines / 10, 100);
        chunk.resize(chunkLines * info.dwBytesPerLine);
        bytes = lines * info.dwBytesPerLine;
        if (table->pfnStartScan(&start) != 0) {
            state.SkipWithError("the driver did not start");
            break;
        }
        uint64_t left = lines;
        while (left > 0) {
            uint32_t count = 0;
            if (table->pfnRead(chunk.data(), static_cast<uint32_t>(chunk.size()), &count) != 0 || count == 0) break;
            left -= std::min<uint64_t>(count, left);
            benchmark::DoNotOptimize(chunk.data());
        }
        table->pfnStopScan();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    state.counters["image_MB"] = bytes / 1e6;
    state.counters["peak_rss_MB"] = peakRssMB();
}

void BM_PlainCopy(benchmark::State& state) {
    // The bytes of an A4 600 dpi colour image (4960 x 7016 x 3).
    const size_t bytes = static_cast<size_t>(4960) * 7016 * 3;
    std::unique_ptr<uint8_t[]> source(new uint8_t[bytes]);
    for (size_t i = 0; i < bytes; ++i) source[i] = static_cast<uint8_t>(i * 7);
    for (auto _ : state) {
        std::unique_ptr<uint8_t[]> target(new uint8_t[bytes]);
        std::memcpy(target.get(), source.get(), bytes);
        benchmark::DoNotOptimize(target.get());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    state.counters["image_MB"] = bytes / 1e6;
    state.counters["peak_rss_MB"] = peakRssMB();
}

// The scan loop runs first, so that its peak memory is its own.
BENCHMARK(BM_ScanLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DriverOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Keep the application log of the scans out of the user's folders.
    char root[] = "/tmp/quillory-bench-XXXXXX";
    if (mkdtemp(root)) {
        const std::string base(root);
        setenv("HOME", base.c_str(), 1);
        setenv("XDG_DATA_HOME", (base + "/data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (base + "/config").c_str(), 1);
        setenv("XDG_CACHE_HOME", (base + "/cache").c_str(), 1);
        setenv("XDG_STATE_HOME", (base + "/state").c_str(), 1);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
