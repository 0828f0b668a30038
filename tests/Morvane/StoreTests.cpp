// The current round: adds and their titles and working copies, the rollback of an add,
// re-adds, deletes, moves, the selection, the readers and adds from a worker thread.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Foundation/FileManager.h"
#include "KTRMorvaneUIKit/KTRThumbItemCell.h"
#include "KTRMorvaneUtility/KTRImageUtility.h"
#include "KTRMorvaneUtility/KTRMorvaneCommonUtility.h"
#include "Morvane/KTRScanFileManager.h"
#include "StoreTestSupport.h"
#include "support/TempRoot.h"

using namespace storetest;

namespace {

// The store is one shared object that outlives each test, so SetUp empties the round before use.
// The temporary root is a member and therefore exists before SetUp asks for any folder.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        store = KTRScanFileManager::sharedScanFileManager();
        store->cleanupCurrentRoundScannedFilesInfo();
        folder = root.file("Scans");
        NSFileManager::createDirectoryAtPath(folder, true);
        // Asked for after the root is in place; the working copies are looked up here.
        temp = KTRMorvaneCommonUtility::sharedCommonUtility().getMorvaneTempDirectory();
    }
    // A round A, B, C, D, E whose image files exist in folder, written for the round after
    // each image joined it (as the program's own files).
    void addFive()
    {
        // The order of the two steps matters. A file found at the address before the add counts as
        // the user's and survives a delete, so the files are created only after each image has
        // joined.
        for (const char* name : {"A.tiff", "B.tiff", "C.tiff", "D.tiff", "E.tiff"}) {
            ASSERT_TRUE(addImage(folder, name));
            touch(folder + "/" + name);
        }
    }
    // Shortens "A.tiff" to "A", which lets the expected orders below be written as letters.
    std::vector<std::string> letters()
    {
        std::vector<std::string> names;
        for (const auto& name : urlNames()) names.push_back(name.substr(0, 1));
        return names;
    }

    TempRoot root;
    KTRScanFileManager* store = nullptr;
    std::string folder;
    std::string temp;
};

}  // namespace

// The title is the drawn number and not the file name, and the working copy takes the URL's base
// name with .tif in the temporary directory: Scan-0003.tiff becomes Scan-0003.tif.
TEST_F(StoreTest, AddKeepsTheImageWithItsCellAndWorkingCopy)
{
    KTRImageBuffer* image = makeImage(12, 9);
    const NSURL url = NSURL::fileURLWithPath(folder + "/Scan-0003.tiff");
    ASSERT_TRUE(store->addCurrentRoundScannedFileAtURLWithImageBufferShowPanel(url, image, nullptr));
    // Freed before the cell is read, so the width check below would notice a cell that still used
    // this buffer.
    freeImage(image);

    ASSERT_EQ(store->numberOfCUrrentRoundScannedFile(), 1);
    auto cell = store->getThumbCellsForCurrentRoundScannedFiles().front();
    EXPECT_EQ(cell->title(), "001");
    EXPECT_EQ(cell->imagePath(), folder + "/Scan-0003.tiff");
    EXPECT_EQ(cell->tempImagePath(), temp + "/Scan-0003.tif");
    EXPECT_TRUE(cell->isModified());
    EXPECT_TRUE(exists(temp + "/Scan-0003.tif"));
    // The URL comes back equal to the one passed in, though no image file was written at its
    // address.
    EXPECT_EQ(store->getCurrentRoundScannedFileURLs().front(), url);
    // The cell keeps its own copy: the caller's buffer is already gone.
    EXPECT_EQ(cell->displayImageWidth(), 12);
    EXPECT_EQ(store->getCurrentRoundScannedFileDisplayInfo(), (std::vector<std::vector<std::int64_t>>{{12, 9, 0}}));
}

// Numbers come from a running counter and not from the position in the round. Twelve adds bring it
// to 12, and emptying the round starts it again at 001.
TEST_F(StoreTest, TitlesCountOnWithinARoundAndRestartInAnEmptyOne)
{
    for (int i = 0; i < 12; ++i) ASSERT_TRUE(addImage(folder, "P" + std::to_string(i) + ".tiff"));
    EXPECT_EQ(titles().back(), "012");
    EXPECT_EQ(KTRScanFileManager::get_Index(), 12);

    store->cleanupCurrentRoundScannedFilesInfo();
    ASSERT_TRUE(addImage(folder, "A.tiff"));
    ASSERT_TRUE(addImage(folder, "B.tiff"));
    ASSERT_TRUE(addImage(folder, "C.tiff"));
    // Removes "002". The next add draws 4, since a number freed by a delete is not reused.
    store->deleteCurrentRoundScannedFileAtIndexFromDisk(1);
    ASSERT_TRUE(addImage(folder, "D.tiff"));
    EXPECT_EQ(titles(), (std::vector<std::string>{"001", "003", "004"}));

    // An explicit reset restarts the counter even in a round that is not empty, so "001" now
    // appears twice. Titles are therefore no key for finding a cell.
    KTRScanFileManager::do_ResetIndex();
    ASSERT_TRUE(addImage(folder, "E.tiff"));
    EXPECT_EQ(titles().back(), "001");
}

// Three digits are a minimum width and not a limit: index 98 gives "099" and index 999 gives
// "1000". The images are 1 x 1 to keep a thousand adds cheap.
TEST_F(StoreTest, TitlesGoPast999WithAtLeastThreeDigits)
{
    for (int i = 0; i < 1000; ++i) ASSERT_TRUE(addImage(folder, "F" + std::to_string(i) + ".tiff", 1, 1));
    const auto all = titles();
    EXPECT_EQ(all[0], "001");
    EXPECT_EQ(all[98], "099");
    EXPECT_EQ(all[998], "999");
    EXPECT_EQ(all[999], "1000");
}

// A null buffer makes the add fail after its number was drawn. The URL list and the selection must
// then read as before, while the counter keeps its step.
TEST_F(StoreTest, AnAddWithoutImageDataIsUndone)
{
    ASSERT_TRUE(addImage(folder, "A.tiff"));
    store->selectedCurrentRoundScannedFileAtIndex(0);
    const std::string own = folder + "/Broken.tiff";
    const std::string working = temp + "/Broken.tif";
    // Both files are in place before the add, so a rollback that removed too much would show.
    touch(own);
    touch(working);

    EXPECT_FALSE(store->addCurrentRoundScannedFileAtURLWithImageBufferShowPanel(NSURL::fileURLWithPath(own), nullptr));
    EXPECT_EQ(urlNames(), (std::vector<std::string>{"A.tiff"}));
    EXPECT_EQ(store->getCurrentRoundSelectedFileIndexs(), (std::vector<std::uint64_t>{0}));
    EXPECT_TRUE(exists(own));       // a file that was there before the add is not the round's
    EXPECT_TRUE(exists(working));   // and the working copy stays
    // The number drawn for it is not given again.
    ASSERT_TRUE(addImage(folder, "C.tiff"));
    // A.tiff drew 1, the failed add drew 2, and C.tiff gets 3.
    EXPECT_EQ(titles(), (std::vector<std::string>{"001", "003"}));
}

// This way in starts from a working copy already on disk. The cell takes its title from the URL's
// file name, and the counter stays where First.tiff left it, at 1.
TEST_F(StoreTest, ReAddFromAWorkingCopy)
{
    KTRImageBuffer* image = makeImage(5, 4);
    const std::string working = temp + "/Scan-0003.tif";
    // The 5 x 4 image differs from the 8 x 6 default, so the width read later proves that the
    // picture came from this file.
    ASSERT_TRUE(KTRImageUtility::sharedImageUtility().saveImageBufferToPath(image, working));
    freeImage(image);
    ASSERT_TRUE(addImage(folder, "First.tiff"));

    const NSURL url = NSURL::fileURLWithPath(folder + "/Scan-0003.tiff");
    EXPECT_TRUE(store->addCurrentRoundScannedFileAtURLAndTempImagePathShowPanel(url, working, nullptr));
    ASSERT_EQ(store->numberOfCUrrentRoundScannedFile(), 2);
    auto cell = store->getThumbCellsForCurrentRoundScannedFiles().back();
    EXPECT_EQ(cell->title(), "Scan-0003.tiff");
    // The given path itself becomes the cell's working copy; no second one is named after the URL.
    EXPECT_EQ(cell->tempImagePath(), working);
    EXPECT_EQ(cell->displayImageWidth(), 5);
    EXPECT_EQ(KTRScanFileManager::get_Index(), 1);   // no number is drawn

    // Missing working copy, missing path or missing URL: NO and no change.
    EXPECT_FALSE(store->addCurrentRoundScannedFileAtURLAndTempImagePathShowPanel(url, temp + "/Gone.tif"));
    EXPECT_FALSE(store->addCurrentRoundScannedFileAtURLAndTempImagePathShowPanel(url, ""));
    EXPECT_FALSE(store->addCurrentRoundScannedFileAtURLAndTempImagePathShowPanel(NSURL(), working));
    EXPECT_EQ(store->numberOfCUrrentRoundScannedFile(), 2);
}

// The images are selected as 3 and then 1. Removing position 1 first would shift D down to 2, and
// position 3 would then hit E; going from the highest position down keeps the remaining positions
// valid.
TEST_F(StoreTest, DeletingTheSelectionWorksFromTheHighestPositionDown)
{
    addFive();
    store->selectedCurrentRoundScannedFileAtIndex(3);
    store->selectedCurrentRoundScannedFileAtIndex(1);
    EXPECT_EQ(store->numberOfCurrentRoundSelectedFile(), 2);
    store->deleteCurrentRoundSelectedFilesFromDisk();

    EXPECT_EQ(urlNames(), (std::vector<std::string>{"A.tiff", "C.tiff", "E.tiff"}));
    // The survivors keep their titles; nothing is renumbered to close the gaps.
    EXPECT_EQ(titles(), (std::vector<std::string>{"001", "003", "005"}));
    EXPECT_EQ(store->numberOfCurrentRoundSelectedFile(), 0);
    EXPECT_FALSE(exists(folder + "/B.tiff"));
    EXPECT_FALSE(exists(folder + "/D.tiff"));
    EXPECT_TRUE(exists(folder + "/C.tiff"));
    // Working copies stay for the undo.
    EXPECT_TRUE(exists(temp + "/B.tif"));
}

// Here a folder stands at an image's address before the add. Deleting that image takes it out of
// the round but must leave the folder and its contents.
TEST_F(StoreTest, DeleteAndCleanupLeaveFoldersAndWorkingCopiesAlone)
{
    NSFileManager::createDirectoryAtPath(folder + "/Album.tiff", true);
    touch(folder + "/Album.tiff/keep.jpg");
    ASSERT_TRUE(addImage(folder, "Album.tiff"));
    ASSERT_TRUE(addImage(folder, "B.tiff"));
    touch(folder + "/B.tiff");
    // B.tiff moves up to position 0 and is the only image left, which puts position 7 well outside
    // the round.
    store->deleteCurrentRoundScannedFileAtIndexFromDisk(0);
    EXPECT_TRUE(exists(folder + "/Album.tiff/keep.jpg"));
    // A position outside the round changes nothing.
    store->deleteCurrentRoundScannedFileAtIndexFromDisk(7);
    EXPECT_EQ(urlNames(), (std::vector<std::string>{"B.tiff"}));

    // Cleanup forgets the round without touching the disk, unlike a delete: B.tiff was written
    // after its add and would have been removed by one.
    store->cleanupCurrentRoundScannedFilesInfo();
    EXPECT_EQ(store->numberOfCUrrentRoundScannedFile(), 0);
    EXPECT_TRUE(exists(folder + "/B.tiff"));
    EXPECT_TRUE(exists(temp + "/B.tif"));
    EXPECT_TRUE(store->getCurrentRoundScannedFileDisplayInfo().empty());
}

// Both positions refer to the round before the move. For "1 after 3", B is taken out, D slides
// from 3 to 2, and B goes in behind it at 3, giving A, C, D, B, E.
TEST_F(StoreTest, MovesKeepURLsAndCellsInStep)
{
    struct Case {
        const char* what;
        bool after;
        std::uint64_t from, to;
        std::vector<std::string> expected;
    };
    // A target equal to the count, 5 here, is accepted as the end, while a source outside the
    // round changes nothing. "2 before 3" and "2 after 2" already describe the present order.
    const std::vector<Case> cases = {
        {"4 before 1", false, 4, 1, {"A", "E", "B", "C", "D"}},
        {"1 after 3", true, 1, 3, {"A", "C", "D", "B", "E"}},
        {"2 before 3", false, 2, 3, {"A", "B", "C", "D", "E"}},
        {"2 after 2", true, 2, 2, {"A", "B", "C", "D", "E"}},
        {"0 before 5 (the end)", false, 0, 5, {"B", "C", "D", "E", "A"}},
        {"3 before 0", false, 3, 0, {"D", "A", "B", "C", "E"}},
        {"outside the round", false, 9, 0, {"A", "B", "C", "D", "E"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        store->cleanupCurrentRoundScannedFilesInfo();
        addFive();
        // Selected before the move, to see what a move does to the selection.
        store->selectedCurrentRoundScannedFileAtIndex(2);
        if (c.after) store->moveCurrentRoundScannedFileAtIndexAfter(c.from, c.to);
        else store->moveCurrentRoundScannedFileAtIndexBefore(c.from, c.to);
        EXPECT_EQ(letters(), c.expected);
        // The cells moved with their URLs.
        const auto cells = store->getThumbCellsForCurrentRoundScannedFiles();
        const auto urls = store->getCurrentRoundScannedFileURLs();
        for (size_t i = 0; i < cells.size(); ++i) EXPECT_EQ(cells[i]->imagePath(), urls[i].path());
        // The selection is held by position and doesn't follow the image: after "4 before 1"
        // position 2 stays selected, though B stands there now and not C.
        EXPECT_EQ(store->getCurrentRoundSelectedFileIndexs(), (std::vector<std::uint64_t>{2}));
    }
}

// Whether a file is the round's to delete depends on its having been absent when the image joined.
// The test sends both kinds through each way of deleting: by position, by selection and by cells.
TEST_F(StoreTest, AUsersFileAtAnImagesAddressIsNeverRemoved)
{
    // Files the user had at the addresses the images take: an import named File-0001.tiff in a
    // folder that already holds one, say.
    for (const char* name : {"File-0001.tiff", "File-0002.tiff", "File-0003.tiff"}) touch(folder + "/" + name, "user's");
    // Added over the existing files, whose text "user's" makes an overwrite visible as well as a
    // removal.
    for (const char* name : {"File-0001.tiff", "File-0002.tiff", "File-0003.tiff"}) ASSERT_TRUE(addImage(folder, name));
    ASSERT_TRUE(addImage(folder, "Own.tiff"));
    touch(folder + "/Own.tiff");   // written for the round after it joined

    store->deleteCurrentRoundScannedFileAtIndexFromDisk(0);
    // Position 0 is File-0002.tiff by now. The call by cells below then takes the last two,
    // File-0003.tiff and Own.tiff.
    store->selectedCurrentRoundScannedFileAtIndex(0);
    store->deleteCurrentRoundSelectedFilesFromDisk();
    store->deleteCurrentRoundThumbCellsFromDisk(store->getThumbCellsForCurrentRoundScannedFiles());
    EXPECT_EQ(store->numberOfCUrrentRoundScannedFile(), 0);
    for (const char* name : {"File-0001.tiff", "File-0002.tiff", "File-0003.tiff"})
        EXPECT_EQ(NSFileManager::contentsAtPath(folder + "/" + name), std::optional<std::string>("user's")) << name;
    EXPECT_FALSE(exists(folder + "/Own.tiff"));

    // An image moved keeps what it knows of its file; an undone add leaves the user's file.
    ASSERT_TRUE(addImage(folder, "Own.tiff"));
    touch(folder + "/Own.tiff");
    ASSERT_TRUE(addImage(folder, "File-0001.tiff"));
    // The round becomes File-0001.tiff, Own.tiff. If the knowledge about the files stayed with the
    // positions, the two deletes below would remove the user's file and keep the other.
    store->moveCurrentRoundScannedFileAtIndexBefore(1, 0);
    store->deleteCurrentRoundScannedFileAtIndexFromDisk(0);
    EXPECT_TRUE(exists(folder + "/File-0001.tiff"));
    store->deleteCurrentRoundScannedFileAtIndexFromDisk(0);
    EXPECT_FALSE(exists(folder + "/Own.tiff"));
    EXPECT_FALSE(store->addCurrentRoundScannedFileAtURLWithImageBufferShowPanel(
        NSURL::fileURLWithPath(folder + "/File-0002.tiff"), nullptr));
    EXPECT_EQ(NSFileManager::contentsAtPath(folder + "/File-0002.tiff"), std::optional<std::string>("user's"));
}

// The target is a position in the round before the drag. An image dragged up lands in front of the
// image there, one dragged down lands behind it: D onto 1 goes before B, and B onto 3 goes after
// D. Several images arrive side by side in round order: B and D onto 4 leave A, C, E and follow E.
TEST_F(StoreTest, DraggedImagesAreMovedAsOneBlockByTheStore)
{
    // Round A, B, C, D, E; the dragged images and the drop position.
    struct Case {
        std::vector<std::uint64_t> dragged;
        std::int32_t target;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {{3}, 1, {"A", "D", "B", "C", "E"}},
        {{1}, 3, {"A", "C", "D", "B", "E"}},
        {{4}, 0, {"E", "A", "B", "C", "D"}},
        {{0}, 0, {"A", "B", "C", "D", "E"}},
        {{1, 3}, 4, {"A", "C", "E", "B", "D"}},
        {{0}, 5, {"B", "C", "D", "E", "A"}},   // dropped past the last image
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        store->cleanupCurrentRoundScannedFilesInfo();
        addFive();
        // Read again for each case, because a cell is recognised by identity and addFive makes new
        // ones.
        const auto round = store->getThumbCellsForCurrentRoundScannedFiles();
        KTRScanFileManager::CellList dragged;
        for (std::uint64_t position : c.dragged) dragged.push_back(round[position]);
        // The result gives the new position of each dragged cell, in the order passed in: for B
        // and D onto 4 it is 3 and 4.
        const auto positions = store->moveCurrentRoundThumbCellsToIndex(dragged, c.target);
        EXPECT_EQ(letters(), c.expected);
        // Fatal, as the loop below indexes positions by the dragged cells.
        ASSERT_EQ(positions.size(), dragged.size());
        for (size_t i = 0; i < dragged.size(); ++i) {
            EXPECT_EQ(store->indexOfCurrentRoundThumbCell(dragged[i]), std::optional<std::uint64_t>(positions[i]));
            EXPECT_EQ(store->getCurrentRoundScannedFileURLs()[positions[i]].path(), dragged[i]->imagePath());
        }
    }
    // A cell that is not in the round is not found and moves nothing.
    auto stranger = KTRThumbItemCell::initWithFrame(NSZeroRect);
    EXPECT_EQ(store->indexOfCurrentRoundThumbCell(stranger), std::nullopt);
    // The round still holds the five images of the last case, so an empty result means that the
    // cell was not found, not that the round was empty.
    EXPECT_TRUE(store->moveCurrentRoundThumbCellsToIndex({stranger}, 0).empty());
    store->deleteCurrentRoundThumbCellsFromDisk({stranger});
    EXPECT_EQ(store->numberOfCUrrentRoundScannedFile(), 5);
}

// The selection behaves as a sorted set: selecting 4, 1 and 1 again yields two entries, B and then
// E, in round order and not in the order of the clicks.
TEST_F(StoreTest, SelectionReadersGiveCopiesOfURLsAndTheRoundsOwnCells)
{
    addFive();
    store->selectedCurrentRoundScannedFileAtIndex(4);
    store->selectedCurrentRoundScannedFileAtIndex(1);
    store->selectedCurrentRoundScannedFileAtIndex(1);
    auto urls = store->getCurrentRoundSelectedFileURLs();
    ASSERT_EQ(urls.size(), 2u);
    EXPECT_EQ(urls[0].lastPathComponent(), "B.tiff");
    EXPECT_EQ(urls[1].lastPathComponent(), "E.tiff");
    // Writes only to the returned vector; the next read must still give B.tiff.
    urls[0] = NSURL::fileURLWithPath("/elsewhere.tiff");
    EXPECT_EQ(store->getCurrentRoundSelectedFileURLs()[0].lastPathComponent(), "B.tiff");

    const auto selected = store->getThumbCellsForCurrentRoundSelectedFile();
    const auto all = store->getThumbCellsForCurrentRoundScannedFiles();
    // Compares pointers and not contents: a change made through either list reaches the same cell.
    EXPECT_EQ(selected[0], all[1]);
    EXPECT_EQ(selected[1], all[4]);

    store->deselectCurrentRoundScannedFileAtIndex(4);
    EXPECT_EQ(store->getCurrentRoundSelectedFileIndexs(), (std::vector<std::uint64_t>{1}));
    // Clears the selection alone; the five images stay in the round.
    store->cleanupCurrentRoundSelectedFilesInfo();
    EXPECT_EQ(store->numberOfCurrentRoundSelectedFile(), 0);
    EXPECT_EQ(store->numberOfCUrrentRoundScannedFile(), 5);

    // A snapshot does not follow later changes; its cells are still the round's.
    store->cleanupCurrentRoundScannedFilesInfo();
    // The list taken earlier shares ownership of its cells, so they remain usable after the store
    // has let the round go.
    EXPECT_EQ(all.size(), 5u);
    EXPECT_EQ(all[0]->title(), "001");
}

// One thread adds while this one keeps reading, as a scan and the interface do. It fails if a
// reader meets a half-added image as a null cell or if an add gets lost.
TEST_F(StoreTest, AWorkerAddsWhileTheInterfaceReads)
{
    constexpr int kImages = 150;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (int i = 0; i < kImages; ++i) addImage(folder, "W" + std::to_string(i) + ".tiff", 2, 2);
        // Set after the last add, so the reading loop covers the whole time the worker is adding.
        done = true;
    });
    size_t reads = 0;
    while (!done) {
        // These are two separate snapshots and an add may fall between them, so their sizes may
        // differ. Each is checked only against the upper bound.
        const auto cells = store->getThumbCellsForCurrentRoundScannedFiles();
        const auto info = store->getCurrentRoundScannedFileDisplayInfo();
        for (const auto& cell : cells) ASSERT_NE(cell, nullptr);
        ASSERT_LE(cells.size(), static_cast<size_t>(kImages));
        ASSERT_LE(info.size(), static_cast<size_t>(kImages));
        ++reads;
    }
    // The final counts are taken only after the join, when no add can still be under way.
    worker.join();
    EXPECT_GT(reads, 0u);
    // The worker ignores the result of addImage, so a failed add would show up here as a missing
    // image.
    EXPECT_EQ(store->numberOfCUrrentRoundScannedFile(), kImages);
    EXPECT_EQ(store->getCurrentRoundScannedFileURLs().size(), static_cast<size_t>(kImages));
    // The numbers ran from 001 without a gap, so the last title equals the number of images.
    EXPECT_EQ(titles().back(), "150");
}
