// Full-size images kept in files behind the bounded cache: what is read back is exactly what
// was stored, whatever the cache evicted, and a file that is not ours any more is never taken
// for the image.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "Foundation/FileManager.h"
#include "Foundation/Path.h"
#include "ImageTestSupport.h"
#include "KTRMorvaneUtility/KTRImageBufferCache.h"
#include "KTRMorvaneUtility/KTRImageUtility.h"
#include "KTRMorvaneUtility/KTRMorvaneCommonUtility.h"
#include "support/TempRoot.h"

using namespace imagetest;

namespace {

KTRImageUtility& util() { return KTRImageUtility::sharedImageUtility(); }
KTRImageBufferCache& cache() { return KTRImageBufferCache::sharedCache(); }

// Same size, kind, resolution and every sample.
bool identical(const KTRImageBuffer* a, const KTRImageBuffer* b) {
    // A null on either side counts as different, so an image that could not be read back fails the
    // expectation instead of crashing the test.
    if (!a || !b) return false;
    if (util().getModeOfImageData(a) != util().getModeOfImageData(b) ||
        util().getResolutionOfImageBuffer(a) != util().getResolutionOfImageBuffer(b))
        return false;
    const KTRImagePixels pa = util().getPixelsOfImageData(a), pb = util().getPixelsOfImageData(b);
    if (pa.width != pb.width || pa.height != pb.height || pa.channels != pb.channels ||
        pa.bitsPerSample != pb.bitsPerSample)
        return false;
    // Only the bytes that hold samples are compared, row by row: a row of 301 colour pixels at 8
    // bits has 903. Each buffer is stepped by its own bytesPerRow, so different padding does not
    // make equal images differ.
    const size_t row = pa.width * size_t(pa.channels) * size_t(pa.bitsPerSample / 8);
    for (uint64_t y = 0; y < pa.height; ++y)
        if (std::memcmp(pa.data + y * pa.bytesPerRow, pb.data + y * pb.bytesPerRow, row) != 0) return false;
    return true;
}

// A black-and-white scan (one bit per pixel): the mode that only the buffer's flag tells apart.
KTRImageBuffer* makeBlackWhite(int width, int height) {
    // Rounded up to whole bytes: 203 pixels take 26 bytes, whose last 5 bits are unused.
    const int bytesPerLine = (width + 7) / 8;
    std::vector<uint8_t> lines(size_t(bytesPerLine) * height);
    // 37 is odd, so the pattern repeats only after 256 bytes. Rows of 26 bytes therefore start
    // differently from their neighbours, and a shifted or swapped row would be noticed.
    for (size_t i = 0; i < lines.size(); ++i) lines[i] = uint8_t(i * 37u);
    return util().createImageBufferFromScannedDataWithByteAndPixelAndLineAndResolutionAndRGBAndBottomUpAndScanBit(
        lines.data(), bytesPerLine, width, height, 600, false, false, 1);
}

std::vector<std::string> filesOfTheImageFolder() {
    // The tests count these files, which works because the temporary root gives each test a folder
    // of its own.
    const std::string folder = KTRMorvaneCommonUtility::sharedCommonUtility().getMorvaneTempDirectory() + "/.images";
    return NSFileManager::contentsOfDirectoryAtPath(folder);
}

class ImageBufferCacheTest : public ::testing::Test {
protected:
    // The cache is shared by all tests in the process. Without this reset to 256 MiB, the tight or
    // zero bound of one test would apply to the next.
    void TearDown() override { cache().setLimitBytes(uint64_t(256) << 20); }
    TempRoot root;
};

TEST_F(ImageBufferCacheTest, ReadsBackTheSamePixelsModeAndResolutionAfterEviction) {
    struct Case {
        const char* what;
        KTRImageBuffer* image;
    };
    // The widths, sample counts and resolutions all differ, so a value left over from an earlier
    // case would not match.
    const Case cases[] = {
        {"8-bit colour", makeImage(301, 211, 3, 8, 300)},
        {"16-bit colour", makeImage(123, 77, 3, 16, 1200)},
        {"8-bit grey", makeImage(64, 300, 1, 8, 150)},
        {"16-bit grey", makeImage(90, 45, 1, 16, 72)},
        {"black and white", makeBlackWhite(203, 51)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto entry = cache().storeImageBuffer(c.image);
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->width, util().getWidthOfImageData(c.image));
        EXPECT_EQ(entry->height, util().getHeightOfImageData(c.image));
        EXPECT_EQ(entry->resolution, util().getResolutionOfImageBuffer(c.image));
        EXPECT_EQ(entry->mode, util().getModeOfImageData(c.image));
        // With the cache emptied, the next request has to go to the file.
        cache().evictAll();
        // The counter keeps running for the shared cache, so only the increase since this point
        // means anything.
        const uint64_t reads = cache().numberOfFileReads();
        KTRImageBufferRef back = cache().imageBuffer(entry);
        EXPECT_EQ(cache().numberOfFileReads(), reads + 1) << "read from its file";
        EXPECT_TRUE(identical(back.get(), c.image));
        // The two references are compared, not the pixels: the cache has to hand out the same
        // buffer again.
        EXPECT_EQ(cache().imageBuffer(entry), back) << "the second ask is answered from the cache";
        EXPECT_EQ(cache().numberOfFileReads(), reads + 1);
        KTRImageBuffer* image = c.image;
        util().deleteImageBuffer(image);
    }
}

TEST_F(ImageBufferCacheTest, TheBoundEvictsTheLeastRecentlyUsedAndHandedOutBuffersStayValid) {
    KTRImageBuffer* image = makeImage(100, 100, 3, 8, 300);   // 30000 bytes each
    auto a = cache().storeImageBuffer(image);
    auto b = cache().storeImageBuffer(image);
    auto c = cache().storeImageBuffer(image);
    EXPECT_EQ(cache().cachedBytes(), 0u) << "stored in files, read back when asked for";
    // Two images need 60000 bytes and fit, three need 90000 and do not.
    cache().setLimitBytes(70000);   // room for two
    cache().imageBuffer(a);
    KTRImageBufferRef held = cache().imageBuffer(b);
    // The third image pushes out a, the one unused for longest, although b is older than c and
    // held by the test.
    cache().imageBuffer(c);
    EXPECT_LE(cache().cachedBytes(), 70000u);
    const uint64_t reads = cache().numberOfFileReads();
    // Asking for c and then b costs no read but changes the order of use: c is now the older of
    // the two, which is why reading a next drops c and keeps b.
    cache().imageBuffer(c);
    cache().imageBuffer(b);
    EXPECT_EQ(cache().numberOfFileReads(), reads) << "b and c are the two most recent";
    cache().imageBuffer(a);   // evicts c
    EXPECT_EQ(cache().numberOfFileReads(), reads + 1);
    cache().imageBuffer(b);
    EXPECT_EQ(cache().numberOfFileReads(), reads + 1);
    // A lower bound takes effect at once, without waiting for the next request.
    cache().setLimitBytes(0);
    EXPECT_EQ(cache().cachedBytes(), 0u);
    EXPECT_TRUE(identical(held.get(), image)) << "a holder keeps its buffer whatever the cache drops";
    util().deleteImageBuffer(image);
}

// An image the cache takes over is the very buffer handed out, while its file is written and
// while it stays in the cache, and comes back from its file once evicted; an entry let go
// while its file is written leaves no file.
TEST_F(ImageBufferCacheTest, AnAdoptedBufferIsHandedOutItselfUntilEvictedAndThenReadFromItsFile) {
    KTRImageBuffer* image = makeImage(150, 90, 3, 16, 600);
    // The reference copy is taken before the cache becomes owner: once evicted, image may be gone
    // and must not be touched.
    KTRImageBuffer* same = util().copyImageBuffer(image);
    const uint64_t reads = cache().numberOfFileReads();
    auto entry = cache().adoptImageBuffer(image);   // image is the cache's now
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->width, 150u);
    EXPECT_EQ(entry->resolution, 600u);
    EXPECT_EQ(cache().imageBuffer(entry).get(), image) << "nothing copied";
    // The file may still be being written here. Until that is done the pixels exist only in
    // memory, so evicting must not lose them, and the unchanged read count further down proves it
    // did not.
    cache().evictAll();
    ASSERT_TRUE(cache().waitForFileWrites());
    EXPECT_EQ(cache().imageBuffer(entry).get(), image) << "in the cache once written";
    EXPECT_EQ(cache().numberOfFileReads(), reads) << "nothing read";
    EXPECT_EQ(filesOfTheImageFolder().size(), 1u);
    // Now the file exists and no one holds the buffer, so it really goes and the next request
    // reads. The result is compared with the copy, as image is no longer valid.
    cache().evictAll();
    KTRImageBufferRef back = cache().imageBuffer(entry);
    EXPECT_EQ(cache().numberOfFileReads(), reads + 1);
    EXPECT_TRUE(identical(back.get(), same));
    entry.reset();
    back.reset();
    EXPECT_TRUE(filesOfTheImageFolder().empty());
    EXPECT_EQ(cache().adoptImageBuffer(nullptr), nullptr);

    // Each returned entry is dropped at once, possibly before its file is finished. Waiting for
    // the writes comes before counting, or a file that appears late would be missed.
    for (int i = 0; i < 8; ++i) cache().adoptImageBuffer(util().copyImageBuffer(same));   // let go at once
    ASSERT_TRUE(cache().waitForFileWrites());
    EXPECT_TRUE(filesOfTheImageFolder().empty());
    util().deleteImageBuffer(same);
}

TEST_F(ImageBufferCacheTest, AWorkingCopyWithTheSamePixelsIsLinkedInsteadOfWrittenAgain) {
    const std::string temp = KTRMorvaneCommonUtility::sharedCommonUtility().getMorvaneTempDirectory();
    KTRImageBuffer* image = makeImage(200, 120, 3, 16, 300);
    KTRImageBuffer* other = makeImage(200, 120, 3, 16, 300);
    // The different resolution makes sure that this image can be told from the first when it is
    // saved over the working copy later.
    util().setResolutionOfImageBuffer(other, 301);
    ASSERT_TRUE(util().saveImageBufferToPath(image, temp + "/Same.tif"));
    KTRImageBuffer* inverted = util().copyImageBuffer(image);
    {
        // Another image under the name (two imports whose names differ only in their extension).
        KTRImagePixels p = util().getPixelsOfImageData(inverted);
        auto* data = const_cast<uint8_t*>(p.data);
        // One changed byte leaves size, mode and resolution the same, so only a comparison of the
        // pixels can show that the file holds another image.
        data[0] ^= 0xff;
    }
    ASSERT_TRUE(util().saveImageBufferToPath(inverted, temp + "/Other.tif"));

    // The three outcomes: a file with the same pixels is linked, while one with other pixels and
    // one that does not exist both lead to a file of the cache's own. Hence one link and two
    // pixels files.
    auto linked = cache().storeImageBuffer(image, temp + "/Same.tif");
    auto written = cache().storeImageBuffer(image, temp + "/Other.tif");
    auto missing = cache().storeImageBuffer(image, temp + "/Missing.tif");
    ASSERT_TRUE(linked && written && missing);
    std::vector<std::string> files = filesOfTheImageFolder();
    EXPECT_EQ(std::count_if(files.begin(), files.end(), [](auto& f) { return pathExtension(f) == "link"; }), 1);
    EXPECT_EQ(std::count_if(files.begin(), files.end(), [](auto& f) { return pathExtension(f) == "pixels"; }), 2);

    // The working copies are replaced (an edit saved in place) or removed: the images stay.
    ASSERT_TRUE(util().saveImageBufferToPath(other, temp + "/Same.tif"));
    NSFileManager::removeItemAtPath(temp + "/Other.tif");
    // Forces the three images to come from their files, which is what the changes above could have
    // damaged.
    cache().evictAll();
    EXPECT_TRUE(identical(cache().imageBuffer(linked).get(), image));
    EXPECT_TRUE(identical(cache().imageBuffer(written).get(), image));
    EXPECT_TRUE(identical(cache().imageBuffer(missing).get(), image));

    linked.reset();
    written.reset();
    missing.reset();
    EXPECT_TRUE(filesOfTheImageFolder().empty()) << "an entry's file goes with it";
    EXPECT_TRUE(NSFileManager::fileExistsAtPath(temp + "/Same.tif")) << "the working copy is not ours to remove";
    for (KTRImageBuffer* b : {image, other, inverted}) util().deleteImageBuffer(b);
}

TEST_F(ImageBufferCacheTest, AFileChangedBehindItsBackReadsAsNoImage) {
    KTRImageBuffer* image = makeImage(80, 60, 1, 8, 300);
    auto entry = cache().storeImageBuffer(image);
    const std::vector<std::string> files = filesOfTheImageFolder();
    // The path below is built from the first name, so there has to be exactly one.
    ASSERT_EQ(files.size(), 1u);
    const std::string path =
        KTRMorvaneCommonUtility::sharedCommonUtility().getMorvaneTempDirectory() + "/.images/" + files[0];
    // The image has 80 x 60 = 4800 bytes of samples, so 100 bytes cannot hold it. The answer must
    // be no image, not one that is partly filled.
    writeBytes(path, readBytes(path).substr(0, 100));   // truncated in place
    cache().evictAll();
    EXPECT_EQ(cache().imageBuffer(entry), nullptr);
    EXPECT_EQ(cache().storeImageBuffer(nullptr), nullptr);
    util().deleteImageBuffer(image);
}

TEST_F(ImageBufferCacheTest, ManyThreadsReadingThroughATightBoundGetTheirOwnImages) {
    constexpr int kImages = 12;
    std::vector<KTRImageBuffer*> images;
    std::vector<KTRImageBufferCache::EntryRef> entries;
    for (int i = 0; i < kImages; ++i) {
        // Width and resolution grow with the index, so another image handed out by mistake is
        // noticed even before the samples are compared.
        images.push_back(makeImage(120 + i, 90, 3, 8, 100 + i));
        entries.push_back(cache().storeImageBuffer(images.back()));
    }
    // 97200 bytes, three times the smallest image. As the others are wider, even the three
    // smallest need 98010, so no three fit and the threads keep evicting each other's images.
    cache().setLimitBytes(3 * 120 * 90 * 3);
    std::vector<std::thread> readers;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 8; ++t)
        readers.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                // 7 and 12 share no factor, so each thread visits all twelve images within twelve
                // rounds, from a start of its own: thread 1 takes 5, 0, 7, 2 and so on.
                const int i = (t * 5 + round * 7) % kImages;
                // The returned reference lives until the comparison ends, so the buffer stays
                // valid even if another thread evicts it meanwhile. Mismatches are counted
                // atomically and judged after the threads are done.
                if (!identical(cache().imageBuffer(entries[i]).get(), images[i])) ++wrong;
            }
        });
    // The readers use images, entries and the counter by reference, so all must have finished
    // before the count is read and the images are deleted.
    for (auto& r : readers) r.join();
    EXPECT_EQ(wrong.load(), 0);
    for (KTRImageBuffer* b : images) util().deleteImageBuffer(b);
}

}  // namespace
