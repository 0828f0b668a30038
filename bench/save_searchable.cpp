// A searchable PDF of 10 A4 pages (300 dpi, printed text): the store's save flow (each page
// written as a JPEG file and an image-only PDF, the pages recognised side by side and joined in
// order) against the same pages as JPEG files recognised by hand, one tesseract process a page
// on one core each, as many at once as there are cores; and against OCRmyPDF on the same pages
// (their image-only PDF) and language when it is installed.
// Aims: within 1.1x the runs by hand; under 0.5x OCRmyPDF.
//
// OCRmyPDF is not part of Quillory's set-up; for this comparison install it by hand:
//     apt-get install ocrmypdf
//
//   build/bin/bench_save_searchable [--rounds=N] [--warmup=N]     (3 rounds unless given)
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "AppKit/NSApplication.h"
#include "BenchSupport.h"
#include "Foundation/FileManager.h"
#include "Foundation/Path.h"
#include "Foundation/Task.h"
#include "KTRMorvaneUIKit/KTRThumbItemCell.h"
#include "KTRMorvaneUtility/KTRImageUtility.h"
#include "KTRMorvaneUtility/KTRMorvaneCommonUtility.h"
#include "KTRMorvaneUtility/writeLog.h"
#include "Morvane/KTRScanFileManager.h"
#include "UnattendedRuns.h"

namespace {

constexpr int kPages = 10;
constexpr int kWidth = 2480;   // A4 at 300 dpi
constexpr int kHeight = 3508;

KTRImageUtility& images() { return KTRImageUtility::sharedImageUtility(); }

// A page of printed text, different on every page.
KTRImageBuffer* makePage(int page) {
    cv::Mat rgb(kHeight, kWidth, CV_8UC3, cv::Scalar(250, 248, 244));
    const char* words[] = {"harbour", "lantern", "meridian", "quill", "archive", "ledger", "voyage", "parchment"};
    for (int line = 0; line < 48; ++line) {
        std::string text;
        for (int w = 0; w < 7; ++w) text += std::string(words[(page * 7 + line * 3 + w) % 8]) + " ";
        cv::putText(rgb, text, cv::Point(180, 260 + line * 66), cv::FONT_HERSHEY_DUPLEX, 1.6, cv::Scalar(25, 25, 30), 2,
                    cv::LINE_AA);
    }
    return images().createImageBufferFromScannedDataWithByteAndPixelAndLineAndResolutionAndRGBAndBottomUpAndScanBit(
        rgb.data, int64_t(rgb.step[0]), rgb.cols, rgb.rows, 300, true, false, 24);
}

// Runs the commands, as many at once as there are cores; false when one failed.
bool runSideBySide(const std::vector<std::vector<std::string>>& commands, bool oneThreadEach) {
    std::atomic<size_t> next{0};
    std::atomic<bool> ok{true};
    std::vector<std::thread> workers;
    const size_t count = std::min<size_t>(commands.size(), std::max(1u, std::thread::hardware_concurrency()));
    for (size_t w = 0; w < count; ++w) {
        workers.emplace_back([&] {
            for (size_t i; (i = next++) < commands.size();) {
                NSTask task;
                task.setLaunchPath(commands[i].front());
                task.setArguments({commands[i].begin() + 1, commands[i].end()});
                task.setStandardOutputPath("/dev/null");
                task.setStandardErrorPath("/dev/null");
                if (oneThreadEach) task.setEnvironmentVariable("OMP_THREAD_LIMIT", "1");
                if (!task.launch()) {
                    ok = false;
                    continue;
                }
                task.waitUntilExit();
                if (task.terminationStatus() != 0) ok = false;
            }
        });
    }
    for (auto& worker : workers) worker.join();
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    std::vector<char*> arguments(argv, argv + argc);
    std::string rounds = "--rounds=3";
    bool roundsGiven = false;
    for (int i = 1; i < argc; ++i) roundsGiven = roundsGiven || std::string(argv[i]).rfind("--rounds=", 0) == 0;
    if (!roundsGiven) arguments.push_back(rounds.data());
    bench::Runner runner(int(arguments.size()), arguments.data(), "save_searchable");

    const std::string root = runner.folder("round");
    if (root.empty()) return runner.finish();
    const std::string folder = root + "/Saved";
    const std::string byHand = root + "/ByHand";
    KTRMorvaneCommonUtility::sharedCommonUtility().setRootForTesting(root);
    setSaveLogImageEnabled(false);
    NSApplication::sharedApplication();
    bench::UnattendedRuns unattended;
    const std::string tesseract = NSTask::findExecutable("tesseract");
    if (tesseract.empty()) runner.fail("the tesseract command is not installed");
    images().setOcrExecuteMethod(KTROCRMethodTesseract);
    images().setOcrSelectedLanguage("eng");

    // The round, and the same pages as JPEG files and as an image-only PDF.
    KTRScanFileManager* store = KTRScanFileManager::sharedScanFileManager();
    std::vector<std::string> jpegPages;
    NSFileManager::createDirectoryAtPath(root + "/Pages", true);
    for (int page = 0; page < kPages && !runner.failed(); ++page) {
        KTRImageBuffer* buffer = makePage(page);
        const std::string name = stringWithFormat("Page-%04d", page + 1);
        if (!store->addCurrentRoundScannedFileAtURLWithImageBufferShowPanel(
                NSURL::fileURLWithPath(root + "/Scans/" + name + ".tiff"), buffer))
            runner.fail("could not build the round");
        jpegPages.push_back(root + "/Pages/" + name + ".jpg");
        if (!images().saveImageBufferToPath(buffer, jpegPages.back())) runner.fail("could not write the pages");
        images().deleteImageBuffer(buffer);
    }
    const std::string imageOnlyPdf = root + "/Pages/ImageOnly.pdf";
    if (!runner.failed() && !images().convertMultiImageToPdfToPath(jpegPages, imageOnlyPdf))
        runner.fail("could not make the image-only PDF");

    auto freshFolder = [](const std::string& path) {
        return [path] {
            NSFileManager::removeItemAtPath(path);
            NSFileManager::createDirectoryAtPath(path, true);
        };
    };
    runner.leg(
        "searchable save",
        [&] {
            bool needFind = true;
            std::int32_t index = 0;
            for (const auto& cell : store->getThumbCellsForCurrentRoundScannedFiles())
                store->assignNewSaveFileNameFolderExtensionNeedFindAlwaysUseTimeNameIndexPdf(cell, folder, "spdf", &needFind,
                                                                                             false, &index, nullptr);
            if (store->saveEditedFilesAsSelectedArrayIsOCR2One("spdf", {}, true) != KTRSaveOutcome::Completed) {
                const std::vector<std::string> alerts = unattended.takeAlerts();
                runner.fail("the searchable save did not complete" + (alerts.empty() ? std::string() : ": " + alerts.back()));
            }
        },
        freshFolder(folder));
    runner.leg(
        "tesseract by hand, page by page side by side",
        [&] {
            std::vector<std::vector<std::string>> commands;
            for (size_t i = 0; i < jpegPages.size(); ++i)
                commands.push_back({tesseract, jpegPages[i], byHand + "/" + std::to_string(i), "-l", "eng", "pdf"});
            if (!runSideBySide(commands, true)) runner.fail("tesseract failed");
        },
        freshFolder(byHand));
    const std::string ocrmypdf = NSTask::findExecutable("ocrmypdf");
    const std::string cores = std::to_string(std::max(1u, std::thread::hardware_concurrency()));
    if (ocrmypdf.empty()) {
        std::printf("save_searchable: ocrmypdf is not installed, its leg is skipped (apt-get install ocrmypdf)\n");
    } else {
        runner.leg(
            "ocrmypdf",
            [&] {
                if (!runSideBySide({{ocrmypdf, "-q", "-l", "eng", "--jobs", cores, imageOnlyPdf, byHand + "/out.pdf"}}, false))
                    runner.fail("ocrmypdf failed");
            },
            freshFolder(byHand));
    }

    const bench::Timings timings = runner.interleave();
    std::printf("  (%d pages, %s cores)\n", kPages, cores.c_str());
    runner.aim("searchable save / tesseract by hand",
               timings.ratio("searchable save", "tesseract by hand, page by page side by side"), 1.1);
    if (!ocrmypdf.empty()) runner.aim("searchable save / ocrmypdf", timings.ratio("searchable save", "ocrmypdf"), 0.5);
    const int status = runner.finish();
    store->cleanupCurrentRoundScannedFilesInfo();
    return status;
}
