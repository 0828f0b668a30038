#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <thread>

#include "Foundation/FileManager.h"
#include "Foundation/Path.h"
#include "ImageTestSupport.h"
#include "KTRMorvaneUIKit/KTRThumbItemCell.h"
#include "KTRMorvaneUtility/KTRImageBufferCache.h"
#include "KTRMorvaneUtility/KTRImageUtility.h"
#include "KTRMorvaneUtility/KTRMorvaneCommonUtility.h"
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
    cell->setIsModified(true);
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
    worker.join();
    ASSERT_TRUE(cell->getOriginalImageData());
    EXPECT_EQ(util().getWidthOfImageData(cell->getOriginalImageData().get()), 1200u);
    EXPECT_EQ(cell->displayImageWidth(), 1200);
    EXPECT_EQ(cell->displayImageHeight(), 600);
    EXPECT_EQ(cell->imageResolution(), 300);
    ASSERT_TRUE(cell->getThumbImageData());
    EXPECT_EQ(util().getResolutionOfImageBuffer(cell->getThumbImageData().get()), 72u);
    EXPECT_EQ(util().getWidthOfImageData(cell->getThumbImageData().get()), 288u);
    ASSERT_TRUE(cell->getThumbImage());
    EXPECT_EQ(util().getWidthOfImageData(cell->getThumbImage().get()), 256u);
    EXPECT_EQ(util().getHeightOfImageData(cell->getThumbImage().get()), 128u);
    EXPECT_TRUE(cell->isScanned());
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
    const uint64_t reads = cache.numberOfFileReads();
    EXPECT_EQ(cell->displayImageWidth(), 300);
    EXPECT_EQ(cell->displayImageHeight(), 400);
    EXPECT_EQ(cell->imageResolution(), 300);
    EXPECT_EQ(cache.numberOfFileReads(), reads) << "sizes are known without reading";
    EXPECT_EQ(maxDifference8(cell->getOriginalImageData().get(), image), 0);
    EXPECT_EQ(util().getBitsPerSampleOfImageData(cell->getOriginalImageData().get()), 16);
    EXPECT_EQ(maxDifference8(cell->getImageDataForDisplay().get(), edited), 0);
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
    const std::function<bool(KTRThumbItemCell&)> changes[] = {
        [&](KTRThumbItemCell& c) { return c.setOriginalImageData(image); },
        [&](KTRThumbItemCell& c) { return c.setThumbImageData(image); },
        [&](KTRThumbItemCell& c) { return c.setImageDataForDisplay(image); },
        [&](KTRThumbItemCell& c) { return c.setThumbImageData(nullptr); },
    };
    for (const auto& change : changes) {
        ASSERT_TRUE(change(*a));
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
    KTRImageBuffer* working = util().createImageBufferAtPath(cell->tempImagePath());
    EXPECT_EQ(maxDifference8(working, image), 0);
    EXPECT_EQ(util().getBitsPerSampleOfImageData(working), 16);
    util().deleteImageBuffer(working);

    for (const std::string format : {"jpg", "tif", "tiff", "png", "bmp"}) {
        EXPECT_TRUE(cell->saveEditedImageAs(format)) << format;
        KTRImageBuffer* back = util().createImageBufferAtPath(root.file("Out/Holiday-0004." + format));
        EXPECT_TRUE(back) << format;
        EXPECT_EQ(util().getResolutionOfImageBuffer(back), 200u) << format;
        util().deleteImageBuffer(back);
    }
    EXPECT_TRUE(cell->saveEditedImageAs("pdf"));
    EXPECT_EQ(pdfInfo(root.file("Out/Holiday-0004.pdf")).pages, 1);
    EXPECT_FALSE(cell->saveEditedImageAs("rtf"));
    EXPECT_FALSE(cell->saveEditedImageAs("gif"));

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
    cell->setTempImagePath(root.file("missing/Lost.tif"));
    EXPECT_FALSE(cell->saveEditedImage());
    EXPECT_TRUE(cell->isModified());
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
    ASSERT_TRUE(NSFileManager::removeItemAtPath(root.file("Out/Scan-0001.pdf")));

    util().setOcrExecuteMethod(KTROCRMethodTesseract);
    ASSERT_TRUE(a->saveEditedImageAs("spdf"));
    ASSERT_TRUE(b->saveEditedImageAs("spdf"));
    EXPECT_TRUE(NSFileManager::fileExistsAtPath(root.file("Out/Scan-0002.pdf")));
    // All into one file: the first image's PDF holds both pages as text.
    ASSERT_TRUE(a->image2MPDFIsOCR2One("spdf", true, {a, b}));
    EXPECT_EQ(pdfInfo(root.file("Out/Scan-0001.pdf")).pages, 2);
    const std::string text = pdfText(root.file("Out/Scan-0001.pdf"));
    EXPECT_NE(text.find("HARBOUR"), std::string::npos);
    EXPECT_NE(text.find("LANTERN"), std::string::npos);
    EXPECT_FALSE(NSFileManager::fileExistsAtPath(root.file("Out/Scan-0002.pdf")));
    EXPECT_FALSE(a->image2MPDFIsOCR2One("spdf", true, {a, b})) << "each kept image is handed off once";

    // One cell's own hand-off, also after the cell that queued it is gone from the round.
    ASSERT_TRUE(b->saveEditedImageAs("spdf"));
    ASSERT_TRUE(b->image2MPDF("spdf"));
    EXPECT_NE(pdfText(root.file("Out/Scan-0002.pdf")).find("LANTERN"), std::string::npos);
    const std::string queue = KTRMorvaneCommonUtility::sharedCommonUtility().getMorvaneTempDirectory() + "/OCR";
    EXPECT_TRUE(NSFileManager::contentsOfDirectoryAtPath(queue).empty()) << "OCR inputs are cleaned up";
    util().setOcrExecuteMethod("");
    util().deleteImageBuffer(first);
    util().deleteImageBuffer(second);
}
