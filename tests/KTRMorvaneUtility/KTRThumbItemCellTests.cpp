/*
 * Exercises a thumbnail cell from its first image to its last save: the copies it keeps, the
 * thumbnail it derives, the files it writes and its undo history. The tests fill a cell with
 * buffers they own, then ask for images back and compare pixels, sizes, resolutions and content
 * versions. Images pass through a shared cache backed by files, so several tests empty or shrink
 * that cache to force real reads. OCR settings and the cache limit are shared too, and the tests
 * that change them set them again before they end.
 */
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <thread>

#include "Foundation/FileManager.h"
#include "Foundation/Path.h"
#include "ImageTestSupport.h"
#include <opencv2/core.hpp>

#include "KTRMorvaneUIKit/KTRThumbItemCell.h"
#include "KTRMorvaneUtility/KTRCropEffect.h"
#include "KTRMorvaneUtility/KTRImageBufferCache.h"
#include "KTRMorvaneUtility/KTRImageUtility.h"
#include "KTRMorvaneUtility/KTRMorvaneCommonUtility.h"
#include "KTRMorvaneUtility/KTRRotateEffect.h"
#include "support/TempRoot.h"

using namespace imagetest;

namespace {
KTRImageUtility& util() { return KTRImageUtility::sharedImageUtility(); }

// A cell as the store makes it: names, working copy and the image data.
std::shared_ptr<KTRThumbItemCell> makeCell(const TempRoot& root, const std::string& name, KTRImageBuffer* image) {
    auto cell = KTRThumbItemCell::initWithFrame(NSZeroRect);
    cell->setTitle(name);
    cell->setImagePath(root.file("Out/" + name + ".jpg"));
    cell->setTempImagePath(KTRMorvaneCommonUtility::sharedCommonUtility().getMorvaneTempDirectory() + "/" + name + ".tif");
    // Marks the cell as unsaved, so a test can see a successful save clear the flag and a failed
    // one leave it.
    cell->setIsModified(true);
    // EXPECT is used because the ASSERT macros return without a value and so do not compile in a
    // function that returns one. The caller still owns the image and frees it.
    EXPECT_TRUE(cell->setOriginalImageData(image));
    EXPECT_TRUE(cell->setThumbImageData(image));
    return cell;
}
}  // namespace

TEST(KTRThumbItemCell, KeepsItsOwnCopiesAndMakesItsThumbnailOnAnyThread) {
    TempRoot root;
    std::shared_ptr<KTRThumbItemCell> cell;
    std::thread worker([&] {
        KTRImageBuffer* image = makeImage(1200, 600, 3, 8, 300);
        cell = KTRThumbItemCell::initWithFrame(NSZeroRect);
        EXPECT_EQ(cell->getThumbImage(), nullptr) << "no data, no thumbnail";
        cell->setOriginalImageData(image);
        cell->setThumbImageData(image);
        util().deleteImageBuffer(image);   // the caller frees its buffer at once
    });
    // The join orders everything the worker did to the cell before the reads below, so the cell
    // needs no lock here.
    worker.join();
    ASSERT_TRUE(cell->getOriginalImageData());
    EXPECT_EQ(util().getWidthOfImageData(cell->getOriginalImageData().get()), 1200u);
    EXPECT_EQ(cell->displayImageWidth(), 1200);
    EXPECT_EQ(cell->displayImageHeight(), 600);
    EXPECT_EQ(cell->imageResolution(), 300);
    ASSERT_TRUE(cell->getThumbImageData());
    // The thumbnail data is the image at 72 dpi: 1200 pixels at 300 dpi are 4 inches, and 4 * 72 =
    // 288 pixels.
    EXPECT_EQ(util().getResolutionOfImageBuffer(cell->getThumbImageData().get()), 72u);
    EXPECT_EQ(util().getWidthOfImageData(cell->getThumbImageData().get()), 288u);
    ASSERT_TRUE(cell->getThumbImage());
    // The thumbnail itself is smaller than its data: 288 x 144 comes down to 256 x 128, keeping
    // the 2:1 shape.
    EXPECT_EQ(util().getWidthOfImageData(cell->getThumbImage().get()), 256u);
    EXPECT_EQ(util().getHeightOfImageData(cell->getThumbImage().get()), 128u);
    EXPECT_TRUE(cell->isScanned());
    // Until an edit is set, the image for display is the very same buffer as the original, not a
    // second copy.
    EXPECT_EQ(cell->getImageDataForDisplay(), cell->getOriginalImageData());

    KTRImageBuffer* edited = makeImage(100, 50, 1, 8, 300);
    EXPECT_TRUE(cell->setImageDataForDisplay(edited));
    util().deleteImageBuffer(edited);
    EXPECT_EQ(cell->displayImageWidth(), 100);
    cell->setThumbImageData(nullptr);
    EXPECT_EQ(cell->getThumbImage(), nullptr);
}

// A round of full-size pages does not live in memory: the cell reads its images back from
// files, the same pixels as given, also after its working copy was saved over.
TEST(KTRThumbItemCell, FullSizeImagesComeBackFromFilesAfterTheCacheLetThemGo) {
    TempRoot root;
    KTRImageBuffer* image = makeImage(400, 300, 3, 16, 300);
    auto cell = makeCell(root, "Page-0001", image);
    ASSERT_TRUE(util().saveImageBufferToPath(image, cell->tempImagePath()));
    ASSERT_TRUE(cell->setOriginalImageData(image));   // as the store adds: working copy, then the data
    KTRImageBuffer* edited = makeImage(300, 400, 1, 8, 300);
    ASSERT_TRUE(cell->setImageDataForDisplay(edited));
    ASSERT_TRUE(cell->saveEditedImage()) << "the working copy now holds the edited image";

    auto& cache = KTRImageBufferCache::sharedCache();
    cache.evictAll();
    // Taken after the eviction, so each read counted from here on is caused by the calls below.
    const uint64_t reads = cache.numberOfFileReads();
    EXPECT_EQ(cell->displayImageWidth(), 300);
    EXPECT_EQ(cell->displayImageHeight(), 400);
    EXPECT_EQ(cell->imageResolution(), 300);
    EXPECT_EQ(cache.numberOfFileReads(), reads) << "sizes are known without reading";
    // The working copy file holds the edit by now, so the original has to come back from a
    // different file.
    EXPECT_EQ(maxDifference8(cell->getOriginalImageData().get(), image), 0);
    EXPECT_EQ(util().getBitsPerSampleOfImageData(cell->getOriginalImageData().get()), 16);
    EXPECT_EQ(maxDifference8(cell->getImageDataForDisplay().get(), edited), 0);
    // Three fetches cost two reads: the original is read once and found in the cache the second
    // time, and the edited image is read once.
    EXPECT_EQ(cache.numberOfFileReads(), reads + 2);
    util().deleteImageBuffer(image);
    util().deleteImageBuffer(edited);
}

TEST(KTRThumbItemCell, EveryImageChangeGivesANewContentVersion) {
    TempRoot root;
    KTRImageBuffer* image = makeImage(60, 40, 3, 8, 300);
    auto a = KTRThumbItemCell::initWithFrame(NSZeroRect);
    auto b = KTRThumbItemCell::initWithFrame(NSZeroRect);
    std::set<uint64_t> seen{a->contentVersion(), b->contentVersion()};
    EXPECT_EQ(seen.size(), 2u) << "no two cells share a version";
    // Each change runs on the same cell in turn. Setting the same image again still counts as a
    // change, and so does taking the thumbnail data away.
    const std::function<bool(KTRThumbItemCell&)> changes[] = {
        [&](KTRThumbItemCell& c) { return c.setOriginalImageData(image); },
        [&](KTRThumbItemCell& c) { return c.setThumbImageData(image); },
        [&](KTRThumbItemCell& c) { return c.setImageDataForDisplay(image); },
        [&](KTRThumbItemCell& c) { return c.setThumbImageData(nullptr); },
    };
    for (const auto& change : changes) {
        ASSERT_TRUE(change(*a));
        // insert reports false for a value already in the set, so a version is checked against all
        // earlier ones, the other cell's included, and not just the one before.
        EXPECT_TRUE(seen.insert(a->contentVersion()).second);
    }
    const uint64_t version = a->contentVersion();
    a->setTitle("renamed");
    a->setImagePath(root.file("elsewhere.jpg"));
    EXPECT_EQ(a->contentVersion(), version) << "only images count";
    util().deleteImageBuffer(image);
}

TEST(KTRThumbItemCell, SavesInPlaceAndAsEveryFormat) {
    TempRoot root;
    ASSERT_TRUE(NSFileManager::createDirectoryAtPath(root.file("Out"), true));
    KTRImageBuffer* image = makeImage(300, 200, 3, 16, 200);
    auto cell = makeCell(root, "Holiday-0004", image);

    ASSERT_TRUE(cell->saveEditedImage());
    EXPECT_FALSE(cell->isModified());
    // A buffer created from a path belongs to the caller, so each one read back here is deleted
    // after its checks.
    KTRImageBuffer* working = util().createImageBufferAtPath(cell->tempImagePath());
    EXPECT_EQ(maxDifference8(working, image), 0);
    EXPECT_EQ(util().getBitsPerSampleOfImageData(working), 16);
    util().deleteImageBuffer(working);

    for (const std::string format : {"jpg", "tif", "tiff", "png", "bmp"}) {
        EXPECT_TRUE(cell->saveEditedImageAs(format)) << format;
        // The format string is also the file's extension, so "tif" and "tiff" give two separate
        // files.
        KTRImageBuffer* back = util().createImageBufferAtPath(root.file("Out/Holiday-0004." + format));
        EXPECT_TRUE(back) << format;
        EXPECT_EQ(util().getResolutionOfImageBuffer(back), 200u) << format;
        util().deleteImageBuffer(back);
    }
    EXPECT_TRUE(cell->saveEditedImageAs("pdf"));
    EXPECT_EQ(pdfInfo(root.file("Out/Holiday-0004.pdf")).pages, 1);
    // A format the cell cannot write is refused with false.
    EXPECT_FALSE(cell->saveEditedImageAs("rtf"));
    EXPECT_FALSE(cell->saveEditedImageAs("gif"));

    // The page goes to the Convert folder under the application support directory, not beside the
    // cell's image path, and the full path is returned.
    const std::string page = cell->saveIamgeForMPDF();
    EXPECT_EQ(stringByDeletingLastPathComponent(page),
              KTRMorvaneCommonUtility::sharedCommonUtility().getMorvaneApplicationSupportDirectory() + "/Convert");
    KTRImageBuffer* pageImage = util().createImageBufferAtPath(page);
    EXPECT_TRUE(pageImage);
    EXPECT_EQ(util().getResolutionOfImageBuffer(pageImage), 200u);
    util().deleteImageBuffer(pageImage);
    util().deleteImageBuffer(image);
}

TEST(KTRThumbItemCell, FailedWritesAreReported) {
    TempRoot root;
    KTRImageBuffer* image = makeImage(30, 20, 3, 8, 100);
    auto cell = makeCell(root, "Lost", image);   // its folder "Out" does not exist
    EXPECT_FALSE(cell->saveEditedImageAs("png"));
    // The folder "missing" is not there, so writing the working copy fails and the edits must stay
    // marked as unsaved.
    cell->setTempImagePath(root.file("missing/Lost.tif"));
    EXPECT_FALSE(cell->saveEditedImage());
    EXPECT_TRUE(cell->isModified());
    // This cell has a path but no image, so it is the missing image data that makes each save
    // fail; the page save reports that with an empty path.
    auto empty = KTRThumbItemCell::initWithFrame(NSZeroRect);
    empty->setImagePath(root.file("x.jpg"));
    EXPECT_FALSE(empty->saveEditedImageAs("jpg"));
    EXPECT_EQ(empty->saveIamgeForMPDF(), "");
    EXPECT_FALSE(empty->image2MPDF("spdf"));
    util().deleteImageBuffer(image);
}

TEST(KTRThumbItemCell, SearchablePdfsThroughTheOCRHandOff) {
    TempRoot root;
    ASSERT_TRUE(NSFileManager::createDirectoryAtPath(root.file("Out"), true));
    KTRImageBuffer* first = makeWordImage("HARBOUR");
    KTRImageBuffer* second = makeWordImage("LANTERN");
    auto a = makeCell(root, "Scan-0001", first);
    auto b = makeCell(root, "Scan-0002", second);

    // Without an OCR application "spdf" gives an image-only PDF and queues nothing.
    util().setOcrExecuteMethod("");
    ASSERT_TRUE(a->saveEditedImageAs("spdf"));
    EXPECT_EQ(pdfInfo(root.file("Out/Scan-0001.pdf")).pages, 1);
    EXPECT_FALSE(a->image2MPDF("spdf"));
    EXPECT_FALSE(a->saveEditedImageAs("txt"));

    // A file at the name is never replaced.
    EXPECT_FALSE(a->saveEditedImageAs("spdf"));
    EXPECT_EQ(pdfInfo(root.file("Out/Scan-0001.pdf")).pages, 1);
    // Clears the name, because the next save would otherwise be refused for the file already
    // there.
    ASSERT_TRUE(NSFileManager::removeItemAtPath(root.file("Out/Scan-0001.pdf")));

    util().setOcrExecuteMethod(KTROCRMethodTesseract);
    // With an OCR method set, each of these saves writes its PDF at once and also queues the image
    // for the hand-off below.
    ASSERT_TRUE(a->saveEditedImageAs("spdf"));
    ASSERT_TRUE(b->saveEditedImageAs("spdf"));
    EXPECT_TRUE(NSFileManager::fileExistsAtPath(root.file("Out/Scan-0002.pdf")));
    // All into one file: the first image's PDF holds both pages as text.
    ASSERT_TRUE(a->image2MPDFIsOCR2One("spdf", true, {a, b}));
    EXPECT_EQ(pdfInfo(root.file("Out/Scan-0001.pdf")).pages, 2);
    const std::string text = pdfText(root.file("Out/Scan-0001.pdf"));
    EXPECT_NE(text.find("HARBOUR"), std::string::npos);
    EXPECT_NE(text.find("LANTERN"), std::string::npos);
    // The second cell's own PDF goes once its page is in the joint file. That also frees the name
    // for the save below, which would be refused if the file remained.
    EXPECT_FALSE(NSFileManager::fileExistsAtPath(root.file("Out/Scan-0002.pdf")));
    EXPECT_FALSE(a->image2MPDFIsOCR2One("spdf", true, {a, b})) << "each kept image is handed off once";

    // One cell's own hand-off, also after the cell that queued it is gone from the round.
    ASSERT_TRUE(b->saveEditedImageAs("spdf"));
    ASSERT_TRUE(b->image2MPDF("spdf"));
    EXPECT_NE(pdfText(root.file("Out/Scan-0002.pdf")).find("LANTERN"), std::string::npos);
    const std::string queue = KTRMorvaneCommonUtility::sharedCommonUtility().getMorvaneTempDirectory() + "/OCR";
    EXPECT_TRUE(NSFileManager::contentsOfDirectoryAtPath(queue).empty()) << "OCR inputs are cleaned up";
    // The method is held by the shared image utility and not by a cell, so it is set back before
    // the test ends.
    util().setOcrExecuteMethod("");
    util().deleteImageBuffer(first);
    util().deleteImageBuffer(second);
}

namespace {
// The pixels of a buffer as OpenCV holds them (a copy).
cv::Mat pixelsOf(const KTRImageBuffer* buffer) {
    const KTRImagePixels p = util().getPixelsOfImageData(buffer);
    // A buffer without pixels gives an empty Mat, which samePixels treats as a mismatch.
    if (!p.data) return {};
    const int type = p.bitsPerSample == 16 ? CV_16UC(p.channels) : CV_8UC(p.channels);
    // The Mat first only wraps the buffer, with bytesPerRow as its step so that row padding is
    // skipped; clone then makes it independent, so it stays valid after the buffer is freed. The
    // const_cast is there because the constructor takes a non-const pointer, and nothing is
    // written through it.
    return cv::Mat(int(p.height), int(p.width), type, const_cast<uint8_t*>(p.data), size_t(p.bytesPerRow)).clone();
}
bool samePixels(const cv::Mat& a, const cv::Mat& b) {
    // Two empty images do not count as equal, or a pair of failed reads would pass. Size and type
    // are compared first because cv::norm throws when they differ.
    return !a.empty() && a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}
std::shared_ptr<KTRRotateEffect> turns(std::initializer_list<int64_t> steps) {
    auto effect = KTRRotateEffect::effect();
    for (int64_t s : steps) {
        // Each step is entered twice in the same order, in the list rotateModes() gives and
        // through appendRotateMode, so the effect's two records agree.
        effect->rotateModes().push_back(s);
        effect->appendRotateMode(s);
    }
    return effect;
}
// The rectangle is in points with its origin at the bottom left, not in pixels from the top.
std::shared_ptr<KTRCropEffect> cropTo(const NSRect& points) {
    auto effect = KTRCropEffect::effect();
    effect->setCropArea(points);
    return effect;
}
}  // namespace

// Every state of the history comes back byte for byte, read from its file, however many steps
// away; the sizes and thumbnails follow; steps that change nothing are no steps.
TEST(KTRThumbItemCellHistory, UndoAndRedoRestoreTheExactPixelsOfEveryState) {
    TempRoot root;
    auto& cache = KTRImageBufferCache::sharedCache();
    KTRImageBuffer* image = makeImage(360, 240, 3, 16, 144);   // 2 pixels a point
    auto cell = makeCell(root, "Page-0001", image);
    // makeCell leaves the flag set; clearing it lets the check after the first turn prove that an
    // edit sets it.
    cell->setIsModified(false);
    const cv::Mat original = pixelsOf(image);
    const cv::Mat originalThumb = pixelsOf(cell->getThumbImageData().get());
    const uint64_t originalVersion = cell->contentVersion();
    EXPECT_FALSE(cell->canUndoEffect());
    EXPECT_FALSE(cell->undoEffect());
    EXPECT_FALSE(cell->removeAllEffects());

    // A right turn, then a left one: the image as it was.
    ASSERT_TRUE(cell->applyEffect(turns({RotateModeRight})));
    cv::Mat right;
    // The expected pixels come from OpenCV, so the cell's turn is not checked against its own
    // code.
    cv::rotate(original, right, cv::ROTATE_90_CLOCKWISE);
    EXPECT_TRUE(samePixels(pixelsOf(cell->getImageDataForDisplay().get()), right));
    EXPECT_EQ(cell->displayImageWidth(), 240);
    EXPECT_EQ(cell->displayImageHeight(), 360);
    // 360 x 240 pixels at 144 dpi make a 180 x 120 thumbnail at 72 dpi, which is 120 x 180 after
    // the turn.
    EXPECT_EQ(util().getWidthOfImageData(cell->getThumbImageData().get()), 120u) << "the thumbnail turns too";
    EXPECT_EQ(util().getHeightOfImageData(cell->getThumbImage().get()), 180u);
    EXPECT_TRUE(cell->isModified());
    const uint64_t rightVersion = cell->contentVersion();
    EXPECT_NE(rightVersion, originalVersion);
    // The pixels are the original's again, but this still counts as a second step: the history
    // compares edits, not their combined result.
    ASSERT_TRUE(cell->applyEffect(turns({RotateModeLeft})));
    EXPECT_TRUE(samePixels(pixelsOf(cell->getImageDataForDisplay().get()), original));

    // Four right turns in one edit, and an empty crop, change nothing: no step.
    EXPECT_FALSE(cell->applyEffect(turns({RotateModeRight, RotateModeRight, RotateModeRight, RotateModeRight})));
    // The image is 180 x 120 points, so a rectangle starting at 500, 500 misses it entirely.
    EXPECT_FALSE(cell->applyEffect(cropTo(NSMakeRect(500, 500, 20, 20))));
    EXPECT_FALSE(cell->applyEffect(KTRCropEffect::effect()));
    EXPECT_EQ(cell->appliedEffects().size(), 2u);

    // A crop hanging over the image's top right corner is clamped to it.
    ASSERT_TRUE(cell->applyEffect(cropTo(NSMakeRect(100, 70, 200, 200))));   // pixels x 200.., y 140.. from the bottom
    // Doubled to pixels, the crop spans x 200 to 600 and y 140 to 540 from the bottom. Clamped to
    // 360 x 240 that leaves 160 x 100, and its top edge is the image's, hence row 0 here.
    const cv::Mat cropped = original(cv::Rect(200, 0, 160, 100));
    EXPECT_TRUE(samePixels(pixelsOf(cell->getImageDataForDisplay().get()), cropped));
    EXPECT_EQ(cell->displayImageWidth(), 160);
    EXPECT_EQ(cell->displayImageHeight(), 100);
    EXPECT_EQ(cell->imageResolution(), 144);

    // Back through every state, each read again from its file.
    ASSERT_TRUE(cache.waitForFileWrites());
    cache.setLimitBytes(0);
    ASSERT_TRUE(cell->undoEffect());
    EXPECT_TRUE(samePixels(pixelsOf(cell->getImageDataForDisplay().get()), original));
    ASSERT_TRUE(cell->undoEffect());
    EXPECT_TRUE(samePixels(pixelsOf(cell->getImageDataForDisplay().get()), right));
    EXPECT_EQ(cell->contentVersion(), rightVersion) << "a state comes back with its version";
    ASSERT_TRUE(cell->undoEffect());
    EXPECT_TRUE(samePixels(pixelsOf(cell->getImageDataForDisplay().get()), original));
    EXPECT_TRUE(samePixels(pixelsOf(cell->getThumbImageData().get()), originalThumb));
    EXPECT_EQ(cell->contentVersion(), originalVersion);
    EXPECT_FALSE(cell->undoEffect());
    // Redo walks forward through the three steps in the order they were applied: right turn, left
    // turn, crop.
    for (const cv::Mat* expected : std::initializer_list<const cv::Mat*>{&right, &original, &cropped}) {
        ASSERT_TRUE(cell->redoEffect());
        EXPECT_TRUE(samePixels(pixelsOf(cell->getImageDataForDisplay().get()), *expected));
    }
    EXPECT_FALSE(cell->redoEffect());
    EXPECT_EQ(cache.cachedBytes(), 0u) << "the states live in files";

    // What a save writes is the image with its edits.
    ASSERT_TRUE(NSFileManager::createDirectoryAtPath(root.file("Out"), true));
    ASSERT_TRUE(cell->saveEditedImageAs("png"));
    KTRImageBuffer* saved = util().createImageBufferAtPath(root.file("Out/Page-0001.png"));
    // samePixels also compares the type, so the PNG must have kept all 16 bits per sample.
    EXPECT_TRUE(samePixels(pixelsOf(saved), cropped));
    util().deleteImageBuffer(saved);

    // A new edit after an undo drops the undone steps.
    ASSERT_TRUE(cell->undoEffect());
    ASSERT_TRUE(cell->applyEffect(turns({RotateModeMirrorLeftRight})));
    EXPECT_FALSE(cell->canRedoEffect());
    // The undo left two of three steps, and the new one makes three again in place of the crop.
    ASSERT_EQ(cell->appliedEffects().size(), 3u);
    // A mirror is one of the rotate modes, so its type is rotate; a crop here would mean the
    // undone step had stayed.
    EXPECT_EQ(cell->appliedEffects().back()->type(), EffectTypeRotate);

    // The reset: the unedited image and its thumbnail, and no history either way.
    ASSERT_TRUE(cell->removeAllEffects());
    EXPECT_TRUE(samePixels(pixelsOf(cell->getImageDataForDisplay().get()), original));
    EXPECT_TRUE(samePixels(pixelsOf(cell->getThumbImageData().get()), originalThumb));
    EXPECT_EQ(cell->displayImageWidth(), 360);
    EXPECT_FALSE(cell->canUndoEffect());
    EXPECT_FALSE(cell->canRedoEffect());
    EXPECT_TRUE(cell->appliedEffects().empty());
    // The cache is shared, so the limit of 0 must not outlast this test; 256 << 20 is 256 MiB.
    cache.setLimitBytes(uint64_t(256) << 20);
    // Drops the test's only reference to the cell; the folder is listed only after pending file
    // writes are done.
    cell.reset();
    ASSERT_TRUE(cache.waitForFileWrites());
    const std::string images = KTRMorvaneCommonUtility::sharedCommonUtility().getMorvaneTempDirectory() + "/.images";
    EXPECT_TRUE(NSFileManager::contentsOfDirectoryAtPath(images).empty()) << "a cell's states go with it";
    util().deleteImageBuffer(image);
}

// The history keeps its own copy of each effect: the tool may go on changing its effect.
TEST(KTRThumbItemCellHistory, KeepsACopyOfEachEffectAndRefusesWithoutAnImage) {
    TempRoot root;
    KTRImageBuffer* image = makeImage(100, 80, 1, 8, 72);
    auto cell = makeCell(root, "Page-0002", image);
    auto effect = turns({RotateModeHalf});
    ASSERT_TRUE(cell->applyEffect(effect));
    effect->appendRotateMode(RotateModeRight);
    // The history hands out effects by their base type, so the cast gives null if the kept one is
    // not a rotation.
    auto kept = std::dynamic_pointer_cast<KTRRotateEffect>(cell->appliedEffects().front());
    ASSERT_TRUE(kept);
    EXPECT_NE(kept, effect);
    EXPECT_EQ(kept->appliedRotateModes(), std::vector<int64_t>{RotateModeHalf});
    EXPECT_FALSE(cell->applyEffect(nullptr));

    auto empty = KTRThumbItemCell::initWithFrame(NSZeroRect);
    EXPECT_FALSE(empty->applyEffect(turns({RotateModeRight})));
    EXPECT_FALSE(empty->canUndoEffect());

    // A new original starts a new history.
    ASSERT_TRUE(cell->setOriginalImageData(image));
    EXPECT_FALSE(cell->canUndoEffect());
    EXPECT_EQ(cell->displayImageWidth(), 100);
    util().deleteImageBuffer(image);
}
