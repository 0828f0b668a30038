// The save flows: each runs on the global queue behind its modal "Saving..." panel, shows the
// round's progress steps, stops at a scripted Cancel, makes multi-page PDFs in the right order,
// hands off to OCR, and tells its caller whether everything was written.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "AppKit/NSApplication.h"
#include "Foundation/Dispatch.h"
#include "Foundation/FileManager.h"
#include "Foundation/NotificationCenter.h"
#include "Foundation/Task.h"
#include "KTRMorvaneUIKit/KTRAlertPanel.h"
#include "KTRMorvaneUIKit/KTRProgressPanel.h"
#include "KTRMorvaneUIKit/KTRProgressPanelLite.h"
#include "KTRMorvaneUIKit/KTRThumbItemCell.h"
#include "KTRMorvaneUtility/KTRImageUtility.h"
#include "KTRMorvaneUtility/KTRMorvaneCommonUtility.h"
#include "KTRMorvaneUtility/writeLog.h"
#include "Morvane/KTRScanFileManager.h"
#include "StoreTestSupport.h"
#include "support/EventLoop.h"
#include "support/ModalScript.h"
#include "support/Screenshot.h"
#include "support/TempRoot.h"

using namespace storetest;
using CellList = KTRScanFileManager::CellList;

namespace {

// Each test gets a new fixture object, and with it its own temporary folder and modal script, but
// the store and the image utility are shared by the whole process. A test usually builds a round
// with makeRound, names it with nameAll, queues the script's answers, calls one save and then
// compares the outcome, the recorded panel runs and the folder's contents.
class SaveFlowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        NSApplication::sharedApplication();
        setSaveLogImageEnabled(false);
        // The OCR method sits on a shared object and would outlive the test, so it is cleared both
        // here and in TearDown. A method left over would send the later spdf tests into an OCR
        // hand-off.
        KTRImageUtility::sharedImageUtility().setOcrExecuteMethod("");
        store = KTRScanFileManager::sharedScanFileManager();
        // The store still holds the round of the preceding test. Without this, the new images
        // would be added behind the old ones, and both the progress steps and the cell indexes
        // would be off.
        store->cleanupCurrentRoundScannedFilesInfo();
        folder = root.file("Saved");
        NSFileManager::createDirectoryAtPath(folder, true);
        // A custom name keeps the expected file names fixed. Without one the base would be the
        // current date and time.
        setProfileFileName("Holiday");
    }
    void TearDown() override { KTRImageUtility::sharedImageUtility().setOcrExecuteMethod(""); }

    // A round of images of the given sizes (pixels at 72 dpi, so a PDF page is as many points).
    CellList makeRound(const std::vector<std::pair<int, int>>& sizes)
    {
        // The counter is read before it is raised for the colour and after it for the file name,
        // so the first image has colour value 0 and the name Scan-1, the second 40 and Scan-2. The
        // cast holds up to seven images (40 * 6 = 240); an eighth would wrap to 24.
        int i = 0;
        for (auto [width, height] : sizes) {
            KTRImageBuffer* image = makeImage(width, height, 72, static_cast<std::uint8_t>(40 * i), 90, 160);
            const std::string scan = root.file("Logs/Scan-" + std::to_string(++i) + ".tiff");
            EXPECT_TRUE(store->addCurrentRoundScannedFileAtURLWithImageBufferShowPanel(NSURL::fileURLWithPath(scan), image));
            // The buffer made here is released here, once the store's call has returned. Tests go
            // on with the cells, not with this pointer.
            freeImage(image);
        }
        return store->getThumbCellsForCurrentRoundScannedFiles();
    }
    // Names the cells into the folder as one batch, as the Save workspace does before saving.
    std::vector<std::string> nameAll(const CellList& cells, const std::string& format)
    {
        // Both variables live across the loop, which is what makes it one batch: the first call
        // searches the folder and clears needFind, later calls only count on. With
        // Holiday-0003.pdf present, three images get 0004, 0005 and 0006. Declared inside the
        // loop, they would start a new search for each image. An image past 0999 contributes an
        // empty string.
        bool needFind = true;
        std::int32_t index = 0;
        std::vector<std::string> names;
        for (const auto& cell : cells)
            names.push_back(store->assignNewSaveFileNameFolderExtensionNeedFindAlwaysUseTimeNameIndexPdf(
                cell, folder, format, &needFind, false, &index, nullptr));
        return names;
    }
    // The record of the store's progress panel (the first one shown).
    ModalScript::Run progressRun() const
    {
        // Both kinds of panel are recorded as ProgressPanel, so the source name tells them apart.
        // A test that saves twice gets the first save's run here and must take the last recorded
        // run to see the second.
        for (const auto& run : script.runsOf(NSModalKind::ProgressPanel))
            if (run.source == "KTRProgressPanel") return run;
        // ASSERT macros cannot be used in a function that returns a value, so the failure is added
        // by hand and an empty run is returned, which lets the caller's comparisons go on.
        ADD_FAILURE() << "no progress panel was shown";
        return {};
    }
    std::vector<ModalScript::Run> lightPanelRuns() const
    {
        std::vector<ModalScript::Run> runs;
        for (const auto& run : script.runsOf(NSModalKind::ProgressPanel))
            if (run.source == "KTRProgressPanelLite") runs.push_back(run);
        return runs;
    }
    std::string convertFolder() const
    {
        // Multi-page saves must not leave this folder behind, so the tests check that it does not
        // exist once such a save has ended.
        return KTRMorvaneCommonUtility::sharedCommonUtility().getMorvaneApplicationSupportDirectory() + "/Convert";
    }

    // Declared before the script and therefore destroyed after it, since members go in reverse
    // order.
    TempRoot root;
    // Answers have to be queued before the save is called, because the call does not return until
    // its modal loops have ended. The same object keeps the record of runs, which grows over the
    // whole test.
    ModalScript script;
    // Not owned: this points at the shared store, which is why SetUp has to empty its round.
    KTRScanFileManager* store = nullptr;
    std::string folder;
};

}  // namespace

TEST_F(SaveFlowTest, ARoundOfThreeSavedAsJpegShowsItsStepsThen100)
{
    const CellList cells = makeRound({{30, 20}, {20, 30}, {40, 40}});
    EXPECT_EQ(nameAll(cells, "jpg"),
              (std::vector<std::string>{folder + "/Holiday-0001.jpg", folder + "/Holiday-0002.jpg", folder + "/Holiday-0003.jpg"}));

    // An empty list stands for the whole round, so all three images are written.
    EXPECT_EQ(store->saveEditedFilesAsSelectedArray("jpg", {}), KTRSaveOutcome::Completed);

    const auto run = progressRun();
    EXPECT_EQ(run.message, "Saving...");
    // The steps are truncated single-precision values, so the third of three shows 99 and not 100.
    // The last entry is the separate 100 set when the job finishes.
    EXPECT_EQ(run.percentages, (std::vector<int>{33, 66, 99, 100}));
    EXPECT_EQ(listFolder(folder), (std::vector<std::string>{"Holiday-0001.jpg", "Holiday-0002.jpg", "Holiday-0003.jpg"}));
    // The panel is gone and its loop ended: nothing modal is left.
    EXPECT_EQ(NSApp().modalWindow(), nullptr);
    // The round is the caller's to end.
    EXPECT_EQ(store->numberOfCUrrentRoundScannedFile(), 3);
}

TEST_F(SaveFlowTest, TheMainThreadWaitsInThePanelsLoopWhileTheJobRuns)
{
    const CellList cells = makeRound({{8, 8}, {8, 8}});
    nameAll(cells, "png");
    // A main-queue block runs only once the main thread is back in an event loop: here the
    // progress panel's modal loop, while the job works on the global queue.
    std::shared_ptr<NSWindow> modal;
    std::string screenshot;
    DispatchQueue::main().async([&] {
        // The shared pointer keeps the panel alive after the save has closed it, so its type can
        // still be checked below. Capturing by reference works because the block runs while the
        // save call is still on this stack frame.
        modal = NSApp().modalWindow();
        if (modal) screenshot = saveScreenshot(*modal, "SaveFlow-progress-panel");
    });
    EXPECT_EQ(store->saveEditedFilesAsSelectedArray("png", {}), KTRSaveOutcome::Completed);
    ASSERT_NE(modal, nullptr);
    EXPECT_FALSE(screenshot.empty());
    EXPECT_NE(dynamic_cast<KTRProgressPanel*>(modal.get()), nullptr);
    // Two images give 50 and 100, and the closing 100 follows as an entry of its own, so the value
    // appears twice.
    EXPECT_EQ(progressRun().percentages, (std::vector<int>{50, 100, 100}));
}

TEST_F(SaveFlowTest, ALoopEndedFromOutsideCancelsTheJobWithoutHanging)
{
    const CellList cells = makeRound({{8, 8}, {8, 8}, {8, 8}});
    nameAll(cells, "png");
    script.windowReturn(0);   // the panel's loop ends at once, as when something aborts it
    EXPECT_EQ(store->saveEditedFilesAsSelectedArray("png", {}), KTRSaveOutcome::Cancelled);
    // The job stops at its next image and closes its panel by itself; the round may be emptied.
    store->cleanupCurrentRoundScannedFilesInfo();
    // The save has returned while its job may still be winding down. The main thread must keep
    // running events until the panel is off the screen; checking the windows once, right away,
    // would depend on timing.
    EXPECT_TRUE(pumpUntil([] {
        for (const auto& window : NSApp().windows())
            if (window->isVisible()) return false;
        return true;
    }));
    // The job may or may not have written its first image before it noticed the cancel, so zero or
    // one file is right and an exact count would make the test flaky.
    EXPECT_LE(listFolder(folder).size(), 1u);
}

TEST_F(SaveFlowTest, IntoAChosenFolderNamesTheWholeRound)
{
    // The cells are left unnamed on purpose: this form of the save asks for the folder and then
    // names the round itself.
    makeRound({{8, 8}, {8, 8}});
    script.openPanelCancel();
    EXPECT_EQ(store->saveEditedFiles("png"), KTRSaveOutcome::Cancelled);
    EXPECT_TRUE(listFolder(folder).empty());

    script.openPanelChoose({folder});
    EXPECT_EQ(store->saveEditedFiles("png"), KTRSaveOutcome::Completed);
    EXPECT_EQ(listFolder(folder), (std::vector<std::string>{"Holiday-0001.png", "Holiday-0002.png"}));
    const auto panels = script.runsOf(NSModalKind::OpenPanel);
    // One run for the cancelled panel and one for the accepted one: the second save asks again and
    // does not reuse an earlier answer.
    ASSERT_EQ(panels.size(), 2u);
}

TEST_F(SaveFlowTest, ProgressStepsFollowTheRoundNotTheList)
{
    const CellList cells = makeRound({{8, 8}, {8, 8}, {8, 8}, {8, 8}});
    nameAll(cells, "png");
    // The files keep the numbers given to them when the whole round was named, so the second and
    // fourth images appear as 0002 and 0004 with a gap between them.
    EXPECT_EQ(store->saveEditedFilesAsSelectedArray("png", {cells[1], cells[3]}), KTRSaveOutcome::Completed);
    // The divisor is the round's four images, not the list's two: 1/4 and 2/4 give 25 and 50, then
    // the end sets 100.
    EXPECT_EQ(progressRun().percentages, (std::vector<int>{25, 50, 100}));
    EXPECT_EQ(listFolder(folder), (std::vector<std::string>{"Holiday-0002.png", "Holiday-0004.png"}));
}

TEST_F(SaveFlowTest, SelectedIntoAFolderNamesAndSavesOnlyTheSelection)
{
    makeRound({{8, 8}, {8, 8}, {8, 8}, {8, 8}});
    touch(folder + "/Holiday-0007.jpg");
    // The fourth image is selected before the second, yet the second gets the lower number below.
    // With no selection index set on the cells, naming goes in round order.
    store->selectedCurrentRoundScannedFileAtIndex(3);
    store->selectedCurrentRoundScannedFileAtIndex(1);

    EXPECT_EQ(store->saveSelectedFileAsTo("jpg", folder), KTRSaveOutcome::Completed);
    // The unselected images are stepped over too: four steps for a round of four, although only
    // two files are written, and then the closing 100.
    EXPECT_EQ(progressRun().percentages, (std::vector<int>{25, 50, 75, 100, 100}));
    // The search finds 0007 as the highest number, so the selection starts at 0008.
    EXPECT_EQ(listFolder(folder), (std::vector<std::string>{"Holiday-0007.jpg", "Holiday-0008.jpg", "Holiday-0009.jpg"}));
    const auto cells = store->getThumbCellsForCurrentRoundScannedFiles();
    EXPECT_EQ(cells[1]->imagePath(), folder + "/Holiday-0008.jpg");
    EXPECT_EQ(cells[3]->imagePath(), folder + "/Holiday-0009.jpg");
    EXPECT_EQ(cells[0]->imagePath(), root.file("Logs/Scan-1.tiff"));   // not selected: untouched
    EXPECT_EQ(KTRScanFileManager::get_MdfName(), std::nullopt);       // no settings file yet
}

TEST_F(SaveFlowTest, CancelStopsBeforeTheNextImage)
{
    const CellList cells = makeRound({{8, 8}, {8, 8}, {8, 8}, {8, 8}, {8, 8}});
    nameAll(cells, "png");
    // A step is shown after its image has been handled, so a Cancel at the second step leaves
    // exactly two files, matching the 20 and 40 of a round of five.
    script.progressCancelAfter(2);   // pressed once the second image is shown as written

    EXPECT_EQ(store->saveEditedFilesAsSelectedArray("png", {}), KTRSaveOutcome::Cancelled);
    const auto run = progressRun();
    EXPECT_TRUE(run.cancelPressed);
    EXPECT_EQ(run.percentages, (std::vector<int>{20, 40}));   // closed without 100
    EXPECT_EQ(listFolder(folder), (std::vector<std::string>{"Holiday-0001.png", "Holiday-0002.png"}));
    EXPECT_EQ(NSApp().modalWindow(), nullptr);
}

TEST_F(SaveFlowTest, InPlaceSaveWritesEveryWorkingCopyAndCanBeCancelled)
{
    const CellList cells = makeRound({{8, 8}, {8, 8}, {8, 8}});
    // With the working copies deleted, a copy that exists afterwards can only have been written by
    // the save under test. This form of the save writes to tempImagePath and takes no format or
    // folder.
    for (const auto& cell : cells) NSFileManager::removeItemAtPath(cell->tempImagePath());
    script.progressCancelAfter(1);
    EXPECT_EQ(store->saveEditedFiles(), KTRSaveOutcome::Cancelled);
    EXPECT_TRUE(exists(cells[0]->tempImagePath()));
    EXPECT_FALSE(exists(cells[1]->tempImagePath()));

    // The earlier Cancel must not carry over: the same round now runs to its end and also writes
    // the copies that were skipped.
    EXPECT_EQ(store->saveEditedFiles(), KTRSaveOutcome::Completed);
    for (const auto& cell : cells) EXPECT_TRUE(exists(cell->tempImagePath()));
    // The last run is needed here, as progressRun() would return the cancelled one.
    EXPECT_EQ(script.runsOf(NSModalKind::ProgressPanel).back().percentages, (std::vector<int>{33, 66, 99, 100}));
}

TEST_F(SaveFlowTest, AMultiPagePdfOfThreeImagesHasThemInRoundOrder)
{
    const CellList cells = makeRound({{30, 20}, {20, 30}, {40, 40}});
    // An existing PDF moves the batch to 0004. Each image still takes a number (0004 to 0006)
    // although only the first one names a file.
    touch(folder + "/Holiday-0003.pdf");
    EXPECT_EQ(nameAll(cells, "mpdf").front(), folder + "/Holiday-0004.pdf");
    EXPECT_EQ(cells[2]->imagePath(), folder + "/Holiday-0006.jpg");

    EXPECT_EQ(store->saveEditedFilesAsSelectedArrayIsOCR2One("mpdf", {}, false), KTRSaveOutcome::Completed);
    const PdfPages pdf = pdfPages(folder + "/Holiday-0004.pdf");
    EXPECT_EQ(pdf.pages, 3);
    // Each image has a different size, so the page sizes reveal the page order.
    EXPECT_EQ(pdf.sizes, (std::vector<std::pair<double, double>>{{30, 20}, {20, 30}, {40, 40}}));
    // The numbers 0005 and 0006 were used up by naming but leave no files of their own.
    EXPECT_EQ(listFolder(folder), (std::vector<std::string>{"Holiday-0003.pdf", "Holiday-0004.pdf"}));
    EXPECT_FALSE(exists(convertFolder()));
    EXPECT_EQ(progressRun().percentages, (std::vector<int>{33, 66, 99, 100}));
}

TEST_F(SaveFlowTest, SelectedIntoAFolderAsOnePdfFollowsTheSelectionOrderAndIsRecorded)
{
    const CellList cells = makeRound({{30, 20}, {20, 30}, {40, 40}});   // A, B, C
    PropertyList settings = PropertyList::dictionary();
    // The path ScanUtility / Current has to exist beforehand, because write_MdfName leaves the
    // settings unchanged without it. The old value shows that the save really replaces the entry.
    settings.setValueForKeyPath(PropertyList("old.pdf"), {"ScanUtility", "Current", "MpdfFileName"});
    ASSERT_TRUE(PropertyList::writeFileAtomically(KTRMorvaneCommonUtility::sharedCommonUtility().getMorvaneSettingsPlist(),
                                                  settings));
    // C is selected first, then A.
    store->selectedCurrentRoundScannedFileAtIndex(2);
    // The page order comes from this index, not from the order of the select calls alone: C has 1
    // and A has 2, so the PDF starts with the 40 x 40 page. Round order would put A first.
    cells[2]->setShowSelectedIndex(1);
    store->selectedCurrentRoundScannedFileAtIndex(0);
    cells[0]->setShowSelectedIndex(2);

    EXPECT_EQ(store->saveSelectedFileAsTo("mpdf", folder), KTRSaveOutcome::Completed);
    const std::string pdfPath = folder + "/Holiday-0001.pdf";
    EXPECT_EQ(pdfPages(pdfPath).sizes, (std::vector<std::pair<double, double>>{{40, 40}, {30, 20}}));
    EXPECT_EQ(KTRScanFileManager::get_MdfName(), std::optional<std::string>(pdfPath));
    EXPECT_FALSE(exists(convertFolder()));
    EXPECT_EQ(listFolder(folder), (std::vector<std::string>{"Holiday-0001.pdf"}));

    // The same flow with another format records that there is no PDF.
    EXPECT_EQ(store->saveSelectedFileAsTo("jpg", folder), KTRSaveOutcome::Completed);
    // An empty string, not a missing entry: the save replaces the earlier PDF's path so that it
    // cannot be taken for the result of this one.
    EXPECT_EQ(KTRScanFileManager::get_MdfName(), std::optional<std::string>(""));
}

TEST_F(SaveFlowTest, AMultiPageSaveWithoutPagesWritesNoPdf)
{
    PropertyList settings = PropertyList::dictionary();
    // A stale entry is planted so that the empty string expected at the end proves that a save
    // without pages clears the record.
    settings.setValueForKeyPath(PropertyList("old.pdf"), {"ScanUtility", "Current", "MpdfFileName"});
    ASSERT_TRUE(PropertyList::writeFileAtomically(KTRMorvaneCommonUtility::sharedCommonUtility().getMorvaneSettingsPlist(),
                                                  settings));
    // An empty round: the panel still shows and ends at 100.
    EXPECT_EQ(store->saveEditedFilesAsSelectedArray("mpdf", {}), KTRSaveOutcome::Completed);
    // With no images there are no steps, only the closing 100.
    EXPECT_EQ(progressRun().percentages, (std::vector<int>{100}));
    // Nothing selected in a round of two.
    makeRound({{8, 8}, {8, 8}});
    // Here an empty selection means no images, unlike the empty list of
    // saveEditedFilesAsSelectedArray, which means the whole round.
    EXPECT_EQ(store->saveSelectedFileAsTo("mpdf", folder), KTRSaveOutcome::Completed);
    EXPECT_TRUE(listFolder(folder).empty());
    EXPECT_EQ(KTRScanFileManager::get_MdfName(), std::optional<std::string>(""));
    EXPECT_FALSE(exists(convertFolder()));
}

TEST_F(SaveFlowTest, AFailedWriteMakesTheOutcomeFailedAndTheOthersAreStillWritten)
{
    const CellList cells = makeRound({{8, 8}, {8, 8}, {8, 8}});
    nameAll(cells, "png");
    // Only the second image is redirected. Its path ends in jpg, while the message below names
    // Lost-0001.png: the extension is replaced by that of the saved format.
    cells[1]->setImagePath(root.file("NoSuchFolder/Lost-0001.jpg"));
    script.alertButton(0);
    EXPECT_EQ(store->saveEditedFilesAsSelectedArray("png", {}), KTRSaveOutcome::Failed);
    EXPECT_EQ(listFolder(folder), (std::vector<std::string>{"Holiday-0001.png", "Holiday-0003.png"}));
    // A failed image still advances the progress, so the steps are the same as for a save that
    // succeeds.
    EXPECT_EQ(progressRun().percentages, (std::vector<int>{33, 66, 99, 100}));
    // One message, naming the image and why.
    const auto alerts = script.runsOf(NSModalKind::Alert);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].message, "Some images were not saved:\nLost-0001.png: the folder does not exist");
}

TEST_F(SaveFlowTest, ImagesWithoutAFreeNumberAreNotWrittenAndTheUserIsTold)
{
    const CellList cells = makeRound({{8, 8}, {8, 8}, {8, 8}});
    touch(folder + "/Holiday-0998.jpg", "the user's photo");
    // With 0998 taken only 0999 is left. The second and third images get an empty name and an
    // empty imagePath, which the save has to treat as failures and not as paths to write to.
    EXPECT_EQ(nameAll(cells, "jpg"), (std::vector<std::string>{folder + "/Holiday-0999.jpg", "", ""}));
    script.alertButton(0);

    EXPECT_EQ(store->saveEditedFilesAsSelectedArray("jpg", {}), KTRSaveOutcome::Failed);
    EXPECT_EQ(listFolder(folder), (std::vector<std::string>{"Holiday-0998.jpg", "Holiday-0999.jpg"}));
    EXPECT_EQ(NSFileManager::contentsAtPath(folder + "/Holiday-0998.jpg"), std::optional<std::string>("the user's photo"));
    const auto alerts = script.runsOf(NSModalKind::Alert);
    ASSERT_EQ(alerts.size(), 1u);
    // Two images went without a number, but they share one alert, which names the limit.
    EXPECT_NE(alerts[0].message.find("0999"), std::string::npos);
    EXPECT_EQ(alerts[0].buttons, (std::vector<std::string>{"OK"}));
}

TEST_F(SaveFlowTest, WithoutAnOcrEngineSearchablePdfIsWrittenWithoutHandOff)
{
    const CellList cells = makeRound({{8, 8}});
    nameAll(cells, "spdf");
    // With no OCR method set, spdf is written as an ordinary PDF and the save counts as completed,
    // with no light panel shown.
    EXPECT_EQ(store->saveEditedFilesAsSelectedArrayIsOCR2One("spdf", {}, true), KTRSaveOutcome::Completed);
    EXPECT_TRUE(lightPanelRuns().empty());
    EXPECT_EQ(progressRun().percentages, (std::vector<int>{100, 100}));
    EXPECT_EQ(listFolder(folder), (std::vector<std::string>{"Holiday-0001.pdf"}));
}

TEST_F(SaveFlowTest, TesseractFormatWithoutOcrNeedEndsAt100WithoutLightPanel)
{
    KTRImageUtility::sharedImageUtility().setOcrExecuteMethod(KTROCRMethodTesseract);
    const CellList cells = makeRound({{8, 8}, {8, 8}});
    nameAll(cells, "jpg");
    EXPECT_EQ(store->saveEditedFilesAsSelectedArray("jpg", {}), KTRSaveOutcome::Completed);
    EXPECT_TRUE(lightPanelRuns().empty());
    // Choosing an OCR method does not change the saves of formats that need no text: the closing
    // 100 is there, unlike in the hand-over to the light panel, where the steps end without it.
    EXPECT_EQ(progressRun().percentages, (std::vector<int>{50, 100, 100}));
}

TEST_F(SaveFlowTest, TesseractSaveOfAnEmptyRoundHandsNothingOver)
{
    KTRImageUtility::sharedImageUtility().setOcrExecuteMethod(KTROCRMethodTesseract);
    EXPECT_EQ(store->saveEditedFilesAsSelectedArrayIsOCR2One("spdf", {}, true), KTRSaveOutcome::Completed);
    // Gives a loop that might still be open the chance to end before the folder is read; an empty
    // round must not leave the user behind a modal panel.
    ASSERT_TRUE(pumpUntil([] { return NSApp().modalWindow() == nullptr; }, 30));
    EXPECT_TRUE(listFolder(folder).empty());
}

TEST_F(SaveFlowTest, TesseractHandOverMovesToTheLightPanelAndAnswersOnceTheTextIsMade)
{
    if (NSTask::findExecutable("tesseract").empty()) GTEST_SKIP() << "the tesseract command is not installed";
    KTRImageUtility::sharedImageUtility().setOcrExecuteMethod(KTROCRMethodTesseract);
    CellList cells = makeRound({{60, 40}, {40, 60}});
    nameAll(cells, "spdf");
    std::atomic<int> handOffsDone{0};
    // Only the address of this variable matters: it identifies the observer when it is added and
    // removed.
    int observer = 0;
    NSNotificationCenter::defaultCenter().addObserverSelectorNameObject(
        &observer, [&](const NSNotification&) { ++handOffsDone; }, KTRImageUtilityDidSaveSupportFormatbyOCRApp, nullptr);

    // Behind the light panel, while the text is recognised: the progress panel is closed, and
    // emptying the round meanwhile changes nothing for the save, which holds its own images.
    std::shared_ptr<NSWindow> modalDuringOcr;
    // Starts as true so that the test fails if the second callback is never run.
    bool progressPanelOpen = true;
    // Callbacks are used up one per modal loop, in order. This empty one is spent on the progress
    // panel so that the next runs behind the light panel.
    script.windowDuring([] {});   // the progress panel's loop
    script.windowDuring([&] {
        modalDuringOcr = NSApp().modalWindow();
        progressPanelOpen = false;
        for (const auto& window : NSApp().windows())
            if (dynamic_cast<KTRProgressPanel*>(window.get()) && window->isVisible()) progressPanelOpen = true;
        // The round and the test's own cell pointers are both dropped while OCR is running, so the
        // finished PDF shows that the save keeps hold of what it needs.
        store->cleanupCurrentRoundScannedFilesInfo();
        cells.clear();
    });

    EXPECT_EQ(store->saveEditedFilesAsSelectedArrayIsOCR2One("spdf", {}, true), KTRSaveOutcome::Completed);
    // The callback refers to a local counter, so it must be removed before this function returns;
    // a later notification would otherwise write to a dead stack variable.
    NSNotificationCenter::defaultCenter().removeObserver(&observer);
    ASSERT_NE(modalDuringOcr, nullptr);
    EXPECT_NE(dynamic_cast<KTRProgressPanelLite*>(modalDuringOcr.get()), nullptr);
    EXPECT_FALSE(progressPanelOpen);
    // There is no closing 100 here, because the progress panel gives way to the light panel: 50
    // and 100 are the two image steps.
    EXPECT_EQ(progressRun().percentages, (std::vector<int>{50, 100}));
    // The answer came after the hand-off had run, with nothing modal left.
    EXPECT_EQ(handOffsDone, 1);
    EXPECT_EQ(NSApp().modalWindow(), nullptr);
    EXPECT_EQ(NSApp().modalDepth(), 0);
    EXPECT_EQ(lightPanelRuns().size(), 1u);
    // One searchable PDF holding both images.
    EXPECT_EQ(listFolder(folder), (std::vector<std::string>{"Holiday-0001.pdf"}));
    // The true passed to the save joins both images into one file. With false, as in the next
    // test, each image gets its own.
    EXPECT_EQ(pdfPages(folder + "/Holiday-0001.pdf").pages, 2);
}

// ---- Outcomes that tell the truth ----

TEST_F(SaveFlowTest, ASearchableSaveIsFailedWhenItsTextIsNotMade)
{
    struct Case {
        const char* what;
        std::string command;   // the OCR command
        const char* format;
        std::vector<std::string> left;   // what the folder holds afterwards
        const char* reason;
        const char* kept;
    };
    // The cases separate two results: a failed spdf save leaves the plain PDFs in place, while a
    // failed txt save leaves nothing, since its only product would have been the text.
    const std::vector<Case> cases = {
        {"a command that exits 1", fakeOcrCommand(root.path(), "fail"), "spdf",
         {"Holiday-0001.pdf", "Holiday-0002.pdf"}, "the OCR command failed", "The PDF files were kept without searchable text."},
        {"no command", root.file("no-such-tesseract"), "spdf", {"Holiday-0001.pdf", "Holiday-0002.pdf"},
         "the OCR command (tesseract) is not installed", "The PDF files were kept without searchable text."},
        {"a command that makes nothing", fakeOcrCommand(root.path(), "silent"), "txt", {}, "the OCR command failed",
         "No text file was made."},
    };
    KTRImageUtility::sharedImageUtility().setOcrExecuteMethod(KTROCRMethodTesseract);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        store->cleanupCurrentRoundScannedFilesInfo();
        // The folder is emptied so that numbering starts at 0001 again; otherwise the PDFs kept by
        // the first case would push the second to 0003.
        for (const auto& name : listFolder(folder)) NSFileManager::removeItemAtPath(folder + "/" + name);
        KTRImageUtility::sharedImageUtility().setOcrExecuteAppPath(c.command);
        nameAll(makeRound({{30, 20}, {20, 30}}), c.format);
        // The script's record spans the whole loop, so each case is measured against the count
        // before it.
        const size_t alertsBefore = script.runsOf(NSModalKind::Alert).size();
        script.alertButton(0);

        EXPECT_EQ(store->saveEditedFilesAsSelectedArrayIsOCR2One(c.format, {}, false), KTRSaveOutcome::Failed);
        // The answer comes after the OCR step: its light panel is gone, and the user was told.
        EXPECT_EQ(NSApp().modalWindow(), nullptr);
        EXPECT_EQ(listFolder(folder), c.left);
        const auto alerts = script.runsOf(NSModalKind::Alert);
        ASSERT_EQ(alerts.size(), alertsBefore + 1);
        EXPECT_EQ(alerts.back().message,
                  std::string("The text could not be recognised: ") + c.reason + ". " + c.kept);
    }
    // SetUp and TearDown reset the OCR method but not the command path, so a test that sets the
    // path has to clear it itself, or later tests would run its command.
    KTRImageUtility::sharedImageUtility().setOcrExecuteAppPath("");
    // The light panel appears once per case, even when the command does not exist.
    EXPECT_EQ(lightPanelRuns().size(), cases.size());
}

TEST_F(SaveFlowTest, ACancelInAOnePdfSaveIntoAFolderJoinsNoFurtherPage)
{
    const CellList cells = makeRound({{30, 20}, {20, 30}, {40, 40}});
    for (std::uint64_t i = 0; i < 3; ++i) {
        // All three images are selected, with page indexes 1 to 3 in round order, so the completed
        // save further down has three pages.
        store->selectedCurrentRoundScannedFileAtIndex(i);
        cells[i]->setShowSelectedIndex(static_cast<std::int64_t>(i) + 1);
    }
    script.progressCancelAfter(1);   // pressed once the first of the three is handled

    EXPECT_EQ(store->saveSelectedFileAsTo("mpdf", folder), KTRSaveOutcome::Cancelled);
    EXPECT_EQ(progressRun().percentages, (std::vector<int>{33}));
    // One image had already been stepped when Cancel was pressed, yet there is no one-page PDF: a
    // cancelled save must not leave a partial document.
    EXPECT_TRUE(listFolder(folder).empty()) << "no page was joined after the Cancel";
    EXPECT_EQ(KTRScanFileManager::get_MdfName(), std::nullopt);   // nothing recorded: no settings file
    EXPECT_FALSE(exists(convertFolder()));

    // The next save starts afresh: its own Cancel flag is clear.
    EXPECT_EQ(store->saveSelectedFileAsTo("mpdf", folder), KTRSaveOutcome::Completed);
    EXPECT_EQ(pdfPages(folder + "/Holiday-0001.pdf").pages, 3);
}

TEST_F(SaveFlowTest, AOnePdfSaveIntoAFolderJoinsOnlyTheImagesItNamed)
{
    const CellList cells = makeRound({{30, 20}, {20, 30}});
    // Leaves 0999 as the only free number for two images.
    touch(folder + "/Holiday-0998.pdf", "the user's");
    store->selectedCurrentRoundScannedFileAtIndex(0);
    store->selectedCurrentRoundScannedFileAtIndex(1);
    // This old path lies in the same folder and looks usable. Naming clears it when no number is
    // left; if it stayed, the second image would be joined as a page although this save never
    // named it.
    cells[1]->setImagePath(folder + "/Elsewhere-0005.jpg");   // named by an earlier save
    script.alertButton(0);

    EXPECT_EQ(store->saveSelectedFileAsTo("mpdf", folder), KTRSaveOutcome::Failed);
    // The first image got the last number; the second got none and is not a page.
    EXPECT_EQ(listFolder(folder), (std::vector<std::string>{"Holiday-0998.pdf", "Holiday-0999.pdf"}));
    // The outcome is Failed although a PDF was written: it holds the one image that got a number,
    // and the alert accounts for the other.
    EXPECT_EQ(pdfPages(folder + "/Holiday-0999.pdf").pages, 1);
    const auto alerts = script.runsOf(NSModalKind::Alert);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_NE(alerts[0].message.find("no free file number up to 0999"), std::string::npos) << alerts[0].message;
}

TEST_F(SaveFlowTest, OverlappingOcrSavesEachHandOffTheirOwnImages)
{
    KTRImageUtility::sharedImageUtility().setOcrExecuteMethod(KTROCRMethodTesseract);
    KTRImageUtility::sharedImageUtility().setOcrExecuteAppPath(fakeOcrCommand(root.path(), "record"));
    const CellList cells = makeRound({{30, 20}, {20, 30}, {40, 40}, {10, 10}});
    nameAll(cells, "txt");   // Holiday-0001 ... Holiday-0004
    // While the first save waits for its text, a second save of other images runs to its end.
    KTRSaveOutcome second = KTRSaveOutcome::Failed;
    script.windowDuring([] {});   // the first save's progress panel
    // The second save runs nested inside the first one's light-panel loop and opens and ends its
    // own panels there. If the list of images to hand over were shared between saves, the two
    // would mix or lose entries at this point.
    script.windowDuring([&] { second = store->saveEditedFilesAsSelectedArrayIsOCR2One("txt", {cells[2], cells[3]}, true); });

    EXPECT_EQ(store->saveEditedFilesAsSelectedArrayIsOCR2One("txt", {cells[0], cells[1]}, true), KTRSaveOutcome::Completed);
    KTRImageUtility::sharedImageUtility().setOcrExecuteAppPath("");
    EXPECT_EQ(second, KTRSaveOutcome::Completed);
    // Each save joins its two images into one text named after the first of them, hence 0001 and
    // 0003 only.
    EXPECT_EQ(listFolder(folder), (std::vector<std::string>{"Holiday-0001.txt", "Holiday-0003.txt"}));
    // Each output lists the images its own save handed over, in order, and no other.
    auto handedOver = [&](const std::string& name) {
        std::vector<std::string> stems;
        // The recording command writes one image path per line. Blank lines, such as the piece
        // after a final newline, are dropped, and the first 12 characters of the file name are
        // kept: "Holiday-" is 8 and the number 4.
        for (const auto& line : componentsSeparatedByString(NSFileManager::contentsAtPath(folder + "/" + name).value_or(""), "\n"))
            if (!line.empty()) stems.push_back(lastPathComponent(line).substr(0, 12));
        return stems;
    };
    EXPECT_EQ(handedOver("Holiday-0001.txt"), (std::vector<std::string>{"Holiday-0001", "Holiday-0002"}));
    EXPECT_EQ(handedOver("Holiday-0003.txt"), (std::vector<std::string>{"Holiday-0003", "Holiday-0004"}));
}

TEST_F(SaveFlowTest, RichTextGoesThroughTheOcrHandOffOrIsRefused)
{
    const CellList cells = makeRound({{30, 20}, {20, 30}});
    nameAll(cells, "rtf");
    // Without an OCR application there is no text: refused, and the user is told.
    script.alertButton(0);
    // The refusal comes before anything is written, so the names stay free and the same cells can
    // be saved below without naming them again.
    EXPECT_EQ(store->saveEditedFilesAsSelectedArray("rtf", {}), KTRSaveOutcome::Failed);
    EXPECT_TRUE(listFolder(folder).empty());
    ASSERT_EQ(script.runsOf(NSModalKind::Alert).size(), 1u);
    EXPECT_EQ(script.runsOf(NSModalKind::Alert)[0].message,
              "Some images were not saved:\nHoliday-0001.rtf: no OCR application is chosen to read its text\n"
              "Holiday-0002.rtf: no OCR application is chosen to read its text");

    // With one, each image gives its rich-text file.
    KTRImageUtility::sharedImageUtility().setOcrExecuteMethod(KTROCRMethodTesseract);
    KTRImageUtility::sharedImageUtility().setOcrExecuteAppPath(fakeOcrCommand(root.path(), "record"));
    EXPECT_EQ(store->saveEditedFilesAsSelectedArray("rtf", {}), KTRSaveOutcome::Completed);
    KTRImageUtility::sharedImageUtility().setOcrExecuteAppPath("");
    EXPECT_EQ(listFolder(folder), (std::vector<std::string>{"Holiday-0001.rtf", "Holiday-0002.rtf"}));
    for (const char* name : {"Holiday-0001.rtf", "Holiday-0002.rtf"}) {
        const std::string rtf = NSFileManager::contentsAtPath(folder + "/" + name).value_or("");
        // rfind with position 0 can only match at the start, so this tests for the RTF header as a
        // prefix.
        EXPECT_EQ(rtf.rfind("{\\rtf1", 0), 0u) << rtf;
        // The recording command puts the image path into its output, so finding the image's own
        // stem shows that each file holds the text of its own image.
        EXPECT_NE(rtf.find(std::string(name).substr(0, 12)), std::string::npos) << rtf;
    }
}

// ---- Failing disks and names taken meanwhile ----

TEST_F(SaveFlowTest, ANameTakenBeforeTheWriteSurvivesAndTheImageTakesTheNextNumber)
{
    const CellList cells = makeRound({{8, 8}, {8, 8}, {8, 8}});
    nameAll(cells, "png");   // 0001, 0002, 0003
    // The name is taken after naming but before the save, so the number search could not have seen
    // it; only a check at the time of writing can protect the file.
    touch(folder + "/Holiday-0002.png", "the user's");
    EXPECT_EQ(store->saveEditedFilesAsSelectedArray("png", {}), KTRSaveOutcome::Completed);
    EXPECT_EQ(listFolder(folder), (std::vector<std::string>{"Holiday-0001.png", "Holiday-0002.png", "Holiday-0003.png",
                                                            "Holiday-0004.png"}));
    EXPECT_EQ(NSFileManager::contentsAtPath(folder + "/Holiday-0002.png"), std::optional<std::string>("the user's"));
    // The image moves to 0004 and not 0003: that name was already given to the third image,
    // although its file did not exist yet when the second was written. The cell's path follows the
    // move.
    EXPECT_EQ(cells[1]->imagePath(), folder + "/Holiday-0004.jpg");
    EXPECT_EQ(progressRun().percentages, (std::vector<int>{33, 66, 99, 100}));

    // The same for the one PDF of a multi-page save.
    for (const auto& name : listFolder(folder)) NSFileManager::removeItemAtPath(folder + "/" + name);
    nameAll(cells, "mpdf");
    touch(folder + "/Holiday-0001.pdf", "the user's");
    EXPECT_EQ(store->saveEditedFilesAsSelectedArray("mpdf", {}), KTRSaveOutcome::Completed);
    // Here 0002 is free to take, because the later images are pages of the one PDF and write no
    // files under their own numbers.
    EXPECT_EQ(listFolder(folder), (std::vector<std::string>{"Holiday-0001.pdf", "Holiday-0002.pdf"}));
    EXPECT_EQ(NSFileManager::contentsAtPath(folder + "/Holiday-0001.pdf"), std::optional<std::string>("the user's"));
    EXPECT_EQ(pdfPages(folder + "/Holiday-0002.pdf").pages, 3);
}

TEST_F(SaveFlowTest, AnOverLongCustomNameSavesUnderTheDateName)
{
    // 300 bytes are over the 255 a file name may have, so the base falls back to the date.
    setProfileFileName(std::string(300, 'x'));
    nameAll(makeRound({{8, 8}}), "tiff");
    EXPECT_EQ(store->saveEditedFilesAsSelectedArray("tiff", {}), KTRSaveOutcome::Completed);
    const auto saved = listFolder(folder);
    ASSERT_EQ(saved.size(), 1u);
    // MM-dd-yyyy-HH-mm-0001.tiff
    EXPECT_EQ(saved[0].size(), std::string("03-07-2025-14-05-0001.tiff").size()) << saved[0];
    EXPECT_TRUE(hasSuffix(saved[0], "-0001.tiff")) << saved[0];
}

TEST_F(SaveFlowTest, AFullReadOnlyOrMissingFolderFailsTheSaveInOneMessageAndLeavesNothingPartial)
{
    // A full disk and a read-only folder are tmpfs mounts of their own where this process may
    // mount them (root, as CI runs, is refused by a read-only mount); otherwise a file-size
    // limit stands for the full disk and a file in the folder's place for the read-only one.
    MountedFolder full(root.file("Full"), 128 * 1024, false);
    MountedFolder readOnly(root.file("ReadOnly"), 64 * 1024, true);
    // Without the mount, a plain file takes the folder's place. Writing below it fails too, but
    // with another reason, which is why the read-only case accepts two texts.
    if (!readOnly.mounted()) {
        NSFileManager::removeItemAtPath(readOnly.path());
        touch(readOnly.path(), "not a folder");
    }
    struct Case {
        const char* what;
        std::string folder;
        std::vector<std::string> reasons;   // what the message may say, as the system reports it
    };
    const std::vector<Case> cases = {
        {"full", full.path(), {"the disk is full", "the file is larger than the disk allows"}},
        {"read-only", readOnly.path(), {"the folder is read-only", "the folder does not exist"}},
        {"missing", root.file("Gone"), {"the folder does not exist"}},
    };
    // A small first image that fits, then two that do not fit a full disk.
    const CellList cells = makeRound({{20, 20}, {420, 300}, {420, 300}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // nameAll writes into this member, so it has to point at the folder of the current case.
        // Naming again also replaces the paths the cells kept from the case before.
        folder = c.folder;
        nameAll(cells, "tiff");
        script.alertButton(0);
        KTRSaveOutcome outcome;
        {
            // The limit is held in a block of its own so that it is lifted as soon as the save
            // returns; the checks and the screenshot that follow must be able to write files
            // normally.
            std::unique_ptr<FileSizeLimit> limit;
            if (c.what == std::string("full") && !full.mounted()) limit = std::make_unique<FileSizeLimit>(128 * 1024);
            outcome = store->saveEditedFilesAsSelectedArray("tiff", {});
        }
        EXPECT_EQ(outcome, KTRSaveOutcome::Failed);
        EXPECT_EQ(progressRun().percentages, (std::vector<int>{33, 66, 99, 100}));

        const auto alert = script.runsOf(NSModalKind::Alert).back();
        std::vector<std::string> lines = componentsSeparatedByString(alert.message, "\n");
        ASSERT_GE(lines.size(), 3u) << alert.message;
        EXPECT_EQ(lines[0], "Some images were not saved:");
        const bool isFull = c.what == std::string("full");
        // The heading plus one line per failed image: two on the full disk, where the small first
        // image fits, and three in the other folders.
        ASSERT_EQ(lines.size(), isFull ? 3u : 4u) << alert.message;
        for (size_t i = 1; i < lines.size(); ++i) {
            const std::string image = "Holiday-000" + std::to_string(isFull ? i + 1 : i) + ".tiff: ";
            EXPECT_EQ(lines[i].rfind(image, 0), 0u) << lines[i];
            // The min keeps substr within the line: a line shorter than the expected prefix gives
            // an empty reason and a failed check, not an exception.
            const std::string reason = lines[i].substr(std::min(lines[i].size(), image.size()));
            EXPECT_NE(std::find(c.reasons.begin(), c.reasons.end(), reason), c.reasons.end()) << lines[i];
        }
        // Nothing partial: only the image that was written whole, no temporary file.
        if (NSFileManager::isDirectoryAtPath(c.folder)) {
            const auto left = listFolder(c.folder);
            EXPECT_EQ(left, isFull ? std::vector<std::string>{"Holiday-0001.tiff"} : std::vector<std::string>{});
            for (const auto& name : left) {
                // Reading the file back shows that it is a complete image; its name in the listing
                // alone would not.
                KTRImageBuffer* back = KTRImageUtility::sharedImageUtility().createImageBufferAtPath(c.folder + "/" + name);
                EXPECT_NE(back, nullptr) << name;
                freeImage(back);
            }
        }
    }
    EXPECT_EQ(script.runsOf(NSModalKind::Alert).size(), cases.size()) << "one message per save";
    // The save must report a missing folder, not create it.
    EXPECT_FALSE(exists(root.file("Gone")));

    // The message as the user sees it.
    auto panel = KTRAlertPanel::init();
    // The last alert is that of the missing folder, with the heading and three lines. The panel is
    // only drawn for the screenshot and never run as a modal.
    panel->setMessage(script.runsOf(NSModalKind::Alert).back().message);
    panel->addButtonWithTitle("OK");
    EXPECT_FALSE(saveScreenshot(*panel, "SaveFlow-not-saved-message").empty());
}
