// Saving a round of 20 A4 pages scanned at 300 dpi as JPEG: the store's save flow (global
// queue, modal progress panel, per-image progress) against the bare encoder loop over the same
// images, in the same run. Prints the ratio of the two at the end.
//
//   build/bin/bench_save_round [--benchmark_repetitions=N]
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>


#include "AppKit/NSApplication.h"
#include "Foundation/FileManager.h"
#include "Foundation/Path.h"
#include "KTRMorvaneUIKit/KTRThumbItemCell.h"
#include "KTRMorvaneUtility/KTRImageUtility.h"
#include "KTRMorvaneUtility/KTRMorvaneCommonUtility.h"
#include "KTRMorvaneUtility/writeLog.h"
#include "Morvane/KTRScanFileManager.h"

namespace {

constexpr int kImages = 20;
constexpr int kWidth = 2480;    // A4 at 300 dpi
constexpr int kHeight = 3508;

std::string gRoot;
std::string gFolder;
double gStoreSeconds = 0, gEncoderSeconds = 0;
int gStoreRuns = 0, gEncoderRuns = 0;

KTRImageUtility& images() { return KTRImageUtility::sharedImageUtility(); }

// A page-like image: a soft gradient with some texture, different for every page.
KTRImageBuffer* makePage(int page)
{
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

void freshFolder()
{
    NSFileManager::removeItemAtPath(gFolder);
    NSFileManager::createDirectoryAtPath(gFolder, true);
}

void BM_StoreSaveFlow(benchmark::State& state)
{
    KTRScanFileManager* store = KTRScanFileManager::sharedScanFileManager();
    for (auto _ : state) {
        state.PauseTiming();
        freshFolder();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        bool needFind = true;
        std::int32_t index = 0;
        for (const auto& cell : store->getThumbCellsForCurrentRoundScannedFiles())
            store->assignNewSaveFileNameFolderExtensionNeedFindAlwaysUseTimeNameIndexPdf(cell, gFolder, "jpg", &needFind,
                                                                                         false, &index, nullptr);
        if (store->saveEditedFilesAsSelectedArray("jpg", {}) != KTRSaveOutcome::Completed)
            state.SkipWithError("the save did not complete");
        gStoreSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++gStoreRuns;
    }
}

// The same encoder the cells use, called directly on the same images, one after another.
void BM_BareEncoderLoop(benchmark::State& state)
{
    const auto cells = KTRScanFileManager::sharedScanFileManager()->getThumbCellsForCurrentRoundScannedFiles();
    for (auto _ : state) {
        state.PauseTiming();
        freshFolder();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        int n = 0;
        for (const auto& cell : cells) {
            const std::string path = gFolder + "/" + stringWithFormat("Bare-%04d.jpg", ++n);
            if (!images().saveImageBufferToPath(cell->getImageDataForDisplay().get(), path))
                state.SkipWithError("the encoder failed");
        }
        gEncoderSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++gEncoderRuns;
    }
}

BENCHMARK(BM_StoreSaveFlow)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_BareEncoderLoop)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    char rootTemplate[] = "/tmp/quillory-bench-XXXXXX";
    if (!mkdtemp(rootTemplate)) return 1;
    gRoot = rootTemplate;
    gFolder = gRoot + "/Saved";
    KTRMorvaneCommonUtility::sharedCommonUtility().setRootForTesting(gRoot);
    setSaveLogImageEnabled(false);
    NSApplication::sharedApplication();
    images().setOcrExecuteMethod("");

    // The round: 20 pages, added as the scan post-processing adds them.
    KTRScanFileManager* store = KTRScanFileManager::sharedScanFileManager();
    for (int page = 0; page < kImages; ++page) {
        KTRImageBuffer* buffer = makePage(page);
        const std::string scan = gRoot + "/Scans/" + stringWithFormat("Scan-%04d.tiff", page + 1);
        if (!store->addCurrentRoundScannedFileAtURLWithImageBufferShowPanel(NSURL::fileURLWithPath(scan), buffer)) {
            std::fprintf(stderr, "could not build the round\n");
            return 1;
        }
        images().deleteImageBuffer(buffer);
    }

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    if (gStoreRuns && gEncoderRuns) {
        const double store = gStoreSeconds / gStoreRuns, encoder = gEncoderSeconds / gEncoderRuns;
        std::printf("store save flow %.0f ms, bare encoder loop %.0f ms: ratio %.3f\n", store * 1000, encoder * 1000,
                    store / encoder);
    }
    store->cleanupCurrentRoundScannedFilesInfo();
    NSFileManager::removeItemAtPath(gRoot);
    return 0;
}
