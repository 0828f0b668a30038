// Saving a round of 20 A4 pages scanned at 300 dpi as JPEG: the store's save flow (naming, the
// modal progress panel, images written side by side and named in order) against the bare
// encoder (libjpeg-turbo, the same settings) called on the same images one after another.
// Aim: the flow under 0.5x the bare loop on this machine's cores.
//
//   build/bin/bench_save_round [--rounds=N] [--warmup=N]
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "AppKit/NSApplication.h"
#include "BareEncoders.h"
#include "BenchSupport.h"
#include "UnattendedRuns.h"
#include "Foundation/FileManager.h"
#include "Foundation/Path.h"
#include "KTRMorvaneUIKit/KTRThumbItemCell.h"
#include "KTRMorvaneUtility/KTRImageUtility.h"
#include "KTRMorvaneUtility/KTRMorvaneCommonUtility.h"
#include "KTRMorvaneUtility/writeLog.h"
#include "Morvane/KTRScanFileManager.h"

namespace {

constexpr int kImages = 20;
constexpr int kWidth = 2480;   // A4 at 300 dpi
constexpr int kHeight = 3508;

KTRImageUtility& images() { return KTRImageUtility::sharedImageUtility(); }

// A page-like image: a soft gradient with some texture, different for every page.
KTRImageBuffer* makePage(int page) {
    std::vector<std::uint8_t> lines(static_cast<size_t>(kWidth) * kHeight * 3);
    std::uint32_t noise = 12345u + static_cast<std::uint32_t>(page) * 7919u;
    for (int y = 0; y < kHeight; ++y) {
        std::uint8_t* row = lines.data() + static_cast<size_t>(y) * kWidth * 3;
        for (int x = 0; x < kWidth; ++x) {
            noise = noise * 1664525u + 1013904223u;
            const int grain = static_cast<int>(noise >> 28);
            row[3 * x] = static_cast<std::uint8_t>(180 + (x * 60) / kWidth + grain);
            row[3 * x + 1] = static_cast<std::uint8_t>(170 + (y * 70) / kHeight + grain);
            row[3 * x + 2] = static_cast<std::uint8_t>(150 + ((x + y + page * 97) % 90) + grain);
        }
    }
    return images().createImageBufferFromScannedDataWithByteAndPixelAndLineAndResolutionAndRGBAndBottomUpAndScanBit(
        lines.data(), kWidth * 3, kWidth, kHeight, 300, true, false, 24);
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    bench::Runner runner(argc, argv, "save_round");
    const std::string root = runner.folder("round");
    if (root.empty()) return runner.finish();
    const std::string folder = root + "/Saved";
    KTRMorvaneCommonUtility::sharedCommonUtility().setRootForTesting(root);
    setSaveLogImageEnabled(false);
    NSApplication::sharedApplication();
    bench::UnattendedRuns unattended;
    images().setOcrExecuteMethod("");

    // The round: 20 pages, added as the scan post-processing adds them.
    KTRScanFileManager* store = KTRScanFileManager::sharedScanFileManager();
    for (int page = 0; page < kImages && !runner.failed(); ++page) {
        KTRImageBuffer* buffer = makePage(page);
        const std::string scan = root + "/Scans/" + stringWithFormat("Scan-%04d.tiff", page + 1);
        if (!store->addCurrentRoundScannedFileAtURLWithImageBufferShowPanel(NSURL::fileURLWithPath(scan), buffer))
            runner.fail("could not build the round");
        images().deleteImageBuffer(buffer);
    }
    // The bare loop encodes the very pixels the cells hold.
    std::vector<KTRImageBufferRef> pixels;
    for (const auto& cell : store->getThumbCellsForCurrentRoundScannedFiles()) pixels.push_back(cell->getImageDataForDisplay());

    auto freshFolder = [&] {
        NSFileManager::removeItemAtPath(folder);
        NSFileManager::createDirectoryAtPath(folder, true);
    };
    runner.leg(
        "store save flow",
        [&] {
            bool needFind = true;
            std::int32_t index = 0;
            for (const auto& cell : store->getThumbCellsForCurrentRoundScannedFiles())
                store->assignNewSaveFileNameFolderExtensionNeedFindAlwaysUseTimeNameIndexPdf(cell, folder, "jpg", &needFind,
                                                                                             false, &index, nullptr);
            if (store->saveEditedFilesAsSelectedArray("jpg", {}) != KTRSaveOutcome::Completed) {
                const std::vector<std::string> alerts = unattended.takeAlerts();
                runner.fail("the save did not complete" + (alerts.empty() ? std::string() : ": " + alerts.back()));
            }
        },
        freshFolder);
    runner.leg(
        "bare encoder, one by one",
        [&] {
            int n = 0;
            for (const auto& image : pixels) {
                const KTRImagePixels p = images().getPixelsOfImageData(image.get());
                const bare::Pixels page{p.data, int(p.width), int(p.height), size_t(p.bytesPerRow)};
                if (!bare::writeJpeg(folder + "/" + stringWithFormat("Bare-%04d.jpg", ++n), page, 300))
                    runner.fail("the bare encoder failed");
            }
        },
        freshFolder);

    const bench::Timings timings = runner.interleave();
    std::printf("  (%u cores)\n", std::thread::hardware_concurrency());
    runner.aim("store save flow / bare encoder loop", timings.ratio("store save flow", "bare encoder, one by one"), 0.5);
    runner.peakGrowth("store save flow");
    const int status = runner.finish();
    pixels.clear();
    store->cleanupCurrentRoundScannedFilesInfo();
    return status;
}
