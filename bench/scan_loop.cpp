// The scan loop: an A4 colour scan at 600 dpi from the simulated driver into an image buffer,
// beside what bounds it, leg by leg in the same rounds:
//   scan loop      KTRScanner::doScanToImageDataShowProgress, the driver loaded as the program does
//   driver alone   the same driver calls (property, start, chunked reads, stop) with the lines
//                  left in the chunk buffer: the driver's own cost
//   plain copy     the image's bytes moved once, chunk by chunk, from a chunk buffer into a new
//                  image-sized buffer
// The scan loop's own work is "scan loop" minus "driver alone"; its aim is 1.2 times the plain
// copy. Its peak memory, in a process of its own, aims at the image plus its chunk buffer
// (+10%).
//
//   build/bin/bench_scan_loop [--rounds=N] [--warmup=N]
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.h"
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

struct Driver {
    bool ready = false;
    std::shared_ptr<NSBundle> bundle;
    SimScannerControl sim;
    tagSCANAPI_FUNCTION_TABLE* table = nullptr;

    bool load() {
        KTRScanner& scanner = KTRScanner::defaultScanner();
        if (!scanner.loadScannerDriver() || !scanner.hasFunctionTable() || !scanner.registerScanner()) return false;
        bundle = NSBundle::bundleWithPath(NSBundle::mainBundle().bundlePath() + "/lib/quillory/SimScanner.bundle");
        if (!bundle || !bundle->load()) return false;
        if (!sim.resolve([&](const char* name) { return bundle->functionPointerForName(name); })) return false;
        auto entry = reinterpret_cast<PFN_SCANAPI_GET_FUNCTION_TABLE>(bundle->functionPointerForName(SCANAPI_ENTRY_POINT_NAME));
        table = entry ? entry() : nullptr;
        if (!table) return false;
        sim.Reset();
        sim.SetImage(0, "pattern:rows");
        return true;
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

}  // namespace

int main(int argc, char** argv) {
    bench::Runner runner(argc, argv, "scan_loop");
    // The application log of the scans stays out of the user's folders.
    runner.useTemporaryHome();
    Driver driver;
    if (!driver.load()) {
        runner.fail("the simulated driver could not be loaded");
        return runner.finish();
    }
    KTRScanner& scanner = KTRScanner::defaultScanner();
    KTRImageUtility& images = KTRImageUtility::sharedImageUtility();

    // The image's geometry as the driver announces it.
    fillA4Request(*scanner.MyScanInfo());
    tagSCANAPI_SCAN_PROPERTY property{};
    tagSCANAPI_IMAGE_INFO info{};
    scanner.setScanProperty(&property);
    if (driver.table->pfnSetScanProperty(&property, &info) != 0) {
        runner.fail("the driver refused the property");
        return runner.finish();
    }
    const uint64_t lines = info.dwLines;
    const uint64_t bytesPerLine = info.dwBytesPerLine;
    const uint64_t chunkLines = std::min<uint64_t>(lines / 10, 100);
    const uint64_t imageBytes = lines * bytesPerLine;
    const uint64_t chunkBytes = chunkLines * bytesPerLine;
    std::printf("A4 colour at %lld dpi: %llu lines of %llu bytes, image %.1f MB, chunk %.2f MB\n",
                static_cast<long long>(kDpi), static_cast<unsigned long long>(lines),
                static_cast<unsigned long long>(bytesPerLine), imageBytes / 1e6, chunkBytes / 1e6);

    runner.leg("scan loop", [&] {
        fillA4Request(*scanner.MyScanInfo());
        KTRScanner::clearScanCancelled();
        KTRImageBuffer* image = nullptr;
        if (scanner.doScanToImageDataShowProgress(&image, true) != 1) return runner.fail("the scan failed");
        if (images.getWidthOfImageData(image) * images.getHeightOfImageData(image) * 3 != imageBytes)
            runner.fail("the scanned image has another size");
        images.deleteImageBuffer(image);
    });

    std::vector<uint8_t> driverChunk(chunkBytes);
    runner.leg("driver alone", [&] {
        tagSCANAPI_SCAN_PROPERTY p{};
        tagSCANAPI_IMAGE_INFO i{};
        tagSCANAPI_STARTSCAN start{};
        fillA4Request(*scanner.MyScanInfo());
        scanner.setScanProperty(&p);
        if (driver.table->pfnSetScanProperty(&p, &i) != 0) return runner.fail("the driver refused the property");
        scanner.setStartScanWithScanProperty(&start, &p);
        auto toneMap = KTRScanner::createUIMapWithMapBitDepthAndBrightnessAndContrastAndGamma(8, 0, 0, 1.0);
        start.pToneMap = toneMap.get();
        start.dwOption = (start.dwOption & ~SCANAPI_OPTION_MEMBER13_MASK) | (2u << SCANAPI_OPTION_MEMBER13_SHIFT);
        if (driver.table->pfnStartScan(&start) != 0) return runner.fail("the driver did not start");
        uint64_t left = lines;
        while (left > 0) {
            uint32_t count = 0;
            if (driver.table->pfnRead(driverChunk.data(), static_cast<uint32_t>(chunkBytes), &count) != 0 || count == 0)
                break;
            left -= std::min<uint64_t>(count, left);
        }
        driver.table->pfnStopScan();
        if (left != 0) runner.fail("the driver delivered fewer lines");
    });

    std::vector<uint8_t> copyChunk(chunkBytes);
    for (size_t i = 0; i < copyChunk.size(); ++i) copyChunk[i] = static_cast<uint8_t>(i * 7);
    runner.leg("plain copy", [&] {
        std::unique_ptr<uint8_t[]> target(new uint8_t[imageBytes]);
        for (uint64_t at = 0; at < imageBytes; at += chunkBytes)
            std::memcpy(target.get() + at, copyChunk.data(), std::min(chunkBytes, imageBytes - at));
        volatile uint8_t sink = target[imageBytes / 2];
        (void)sink;
    });

    const bench::Timings t = runner.interleave();
    const double ownWork = t.medianOf([&](size_t r) {
        return (t.seconds("scan loop", r) - t.seconds("driver alone", r)) / t.seconds("plain copy", r);
    });
    std::printf("  own work (scan loop - driver alone)      median %9.2f ms\n",
                t.medianOf([&](size_t r) { return t.seconds("scan loop", r) - t.seconds("driver alone", r); }) * 1e3);
    const double scanPeak = runner.peakGrowth("scan loop");
    runner.peakGrowth("plain copy");
    runner.aim("own work / plain copy", ownWork, 1.2);
    runner.aim("scan peak memory / (image + chunk)", scanPeak / double(imageBytes + chunkBytes), 1.1);
    return runner.finish();
}
