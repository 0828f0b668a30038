/*
 * Saves generated images through the shared image utility, reads the results back from a temporary
 * folder, and compares pixels, sizes, resolution fields and raw bytes. Refusals count as much as
 * successes: damaged input must give a null buffer, and a failed save, PDF or move must leave the
 * file already under that name as it was. Buffers from makeImage and createImageBufferAtPath
 * belong to the test and go back through deleteImageBuffer. The last test writes a temporary file
 * first and then moves it to its final name.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>

#include "Foundation/FileManager.h"
#include "Foundation/Path.h"
#include "Foundation/Task.h"
#include "ImageTestSupport.h"
#include "KTRMorvaneUtility/KTRImageUtility.h"
#include "support/TempRoot.h"

using namespace imagetest;

namespace {
KTRImageUtility& util() { return KTRImageUtility::sharedImageUtility(); }

struct Kind {
    const char* name;
    int channels, bits;
};
const Kind kKinds[] = {{"rgb8", 3, 8}, {"rgb16", 3, 16}, {"grey8", 1, 8}, {"grey16", 1, 16}};
const char* const kExtensions[] = {"jpg", "jpeg", "tif", "tiff", "png", "bmp"};

bool keepsSixteenBits(const std::string& extension) {
    return extension == "png" || extension == "tif" || extension == "tiff";
}

// Reads four bytes, highest first, so 00 00 5C 46 gives 23622. The cast to uint8_t comes first
// because a plain char may be signed and a byte from 0x80 up would then spread ones over the
// higher bits. The caller makes sure that at + 3 lies inside the string.
uint32_t be32(const std::string& s, size_t at) {
    return (uint32_t(uint8_t(s[at])) << 24) | (uint32_t(uint8_t(s[at + 1])) << 16) |
           (uint32_t(uint8_t(s[at + 2])) << 8) | uint8_t(s[at + 3]);
}
}  // namespace

TEST(KTRImageFiles, RoundTripsKeepSizeDepthAndResolution) {
    TempRoot root;
    for (const Kind& kind : kKinds) {
        KTRImageBuffer* image = makeImage(123, 77, kind.channels, kind.bits, 300);
        ASSERT_TRUE(image);
        for (const std::string extension : kExtensions) {
            SCOPED_TRACE(std::string(kind.name) + "." + extension);
            const std::string path = root.file(std::string(kind.name) + "." + extension);
            ASSERT_TRUE(util().saveImageBufferToPath(image, path));
            KTRImageBuffer* back = util().createImageBufferAtPath(path);
            ASSERT_TRUE(back);
            EXPECT_EQ(util().getWidthOfImageData(back), 123u);
            EXPECT_EQ(util().getHeightOfImageData(back), 77u);
            EXPECT_EQ(util().getChannelsOfImageData(back), kind.channels);
            EXPECT_EQ(util().getBitsPerSampleOfImageData(back), keepsSixteenBits(extension) ? kind.bits : 8);
            EXPECT_EQ(util().getResolutionOfImageBuffer(back), 300u);
            if (extension == "jpg" || extension == "jpeg") {
                EXPECT_GT(psnr8(image, back), 30.0);
            } else {
                EXPECT_EQ(maxDifference8(image, back), 0);
            }
            util().deleteImageBuffer(back);
        }
        util().deleteImageBuffer(image);
    }
}

TEST(KTRImageFiles, ResolutionIsWrittenWhereEachFormatKeepsIt) {
    TempRoot root;
    KTRImageBuffer* image = makeImage(20, 10, 3, 8, 600);
    // The upper-case extension also shows that the format is chosen without regard to case.
    ASSERT_TRUE(util().saveImageBufferToPath(image, root.file("a.JPG")));
    const std::string jpeg = readBytes(root.file("a.JPG"));
    ASSERT_GT(jpeg.size(), 18u);
    // The JFIF name follows the start marker, the segment marker and the length, two bytes each.
    // The explicit 5 keeps the closing zero byte in the expected string; without it the
    // constructor would stop at four characters.
    EXPECT_EQ(jpeg.substr(6, 5), std::string("JFIF\0", 5));
    EXPECT_EQ(jpeg[13], 1) << "density in dots per inch";
    EXPECT_EQ((uint8_t(jpeg[14]) << 8) | uint8_t(jpeg[15]), 600);
    EXPECT_EQ((uint8_t(jpeg[16]) << 8) | uint8_t(jpeg[17]), 600);

    ASSERT_TRUE(util().saveImageBufferToPath(image, root.file("a.png")));
    const std::string png = readBytes(root.file("a.png"));
    // A chunk's data starts four bytes after its name: the horizontal density, the vertical one,
    // then a unit byte where 1 means metre. The chunk has to come before the pixel data to be
    // valid.
    const size_t phys = png.find("pHYs");
    ASSERT_NE(phys, std::string::npos);
    EXPECT_LT(phys, png.find("IDAT"));
    EXPECT_EQ(be32(png, phys + 4), 23622u);   // 600 dpi in pixels per metre
    EXPECT_EQ(be32(png, phys + 8), 23622u);
    EXPECT_EQ(png[phys + 12], 1);

    ASSERT_TRUE(util().saveImageBufferToPath(image, root.file("a.bmp")));
    const std::string bmp = readBytes(root.file("a.bmp"));
    // BMP stores pixels per metre with the low byte first, at 14 bytes of file header plus 24. The
    // value 23622 fits into two bytes, so the upper two are not read.
    EXPECT_EQ(uint8_t(bmp[38]) | (uint8_t(bmp[39]) << 8), 23622);
    util().deleteImageBuffer(image);
}

TEST(KTRImageFiles, DamagedOrHostileFilesGiveNothing) {
    TempRoot root;
    KTRImageBuffer* image = makeImage(64, 48, 3, 8, 300);
    std::vector<std::pair<std::string, std::string>> files;   // name, bytes
    for (const std::string extension : {"jpg", "png", "tif", "bmp"}) {
        ASSERT_TRUE(util().saveImageBufferToPath(image, root.file("good." + extension)));
        const std::string good = readBytes(root.file("good." + extension));
        // Each format is cut at three depths: in the middle, near the start, and 16 bytes before
        // the end. For PNG the last cut takes the 12-byte end chunk and four bytes of the chunk
        // before it.
        files.push_back({"half." + extension, good.substr(0, good.size() / 2)});
        files.push_back({"header." + extension, good.substr(0, 40)});
        files.push_back({"nearly." + extension, good.substr(0, good.size() - 16)});
        std::string scrambled = good;
        for (size_t i = 4; i < scrambled.size(); ++i) scrambled[i] = char((i * 131) ^ (i >> 3));   // magic kept
        files.push_back({"scrambled." + extension, scrambled});
    }
    // Headers that promise images far above the size limit.
    std::string png = readBytes(root.file("good.png"));
    // Width and height sit at offset 16, after the 8-byte signature and the length and name of the
    // first chunk. The count of 8 is needed because the bytes begin with zeros.
    png.replace(16, 8, std::string("\x00\x00\xEA\x60\x00\x00\xEA\x60", 8));   // 60000 x 60000
    files.push_back({"huge.png", png});
    std::string jpeg = readBytes(root.file("good.jpg"));
    // The frame marker is followed by two length bytes and one precision byte, so height and width
    // start at sof + 5.
    const size_t sof = jpeg.find("\xFF\xC0");
    ASSERT_NE(sof, std::string::npos);
    jpeg.replace(sof + 5, 4, std::string("\xFD\xE8\xFD\xE8", 4));              // 65000 x 65000
    files.push_back({"huge.jpg", jpeg});
    std::string bmp = readBytes(root.file("good.bmp"));
    bmp.replace(18, 8, std::string("\x30\x75\x00\x00\x30\x75\x00\x00", 8));   // 30000 x 30000
    files.push_back({"huge.bmp", bmp});
    const unsigned char tiff[] = {'I', 'I', 42, 0, 8, 0, 0, 0, 5, 0,
                                  0x00, 0x01, 4, 0, 1, 0, 0, 0, 0x60, 0xEA, 0, 0,   // width 60000
                                  0x01, 0x01, 4, 0, 1, 0, 0, 0, 0x60, 0xEA, 0, 0,   // height 60000
                                  0x02, 0x01, 3, 0, 1, 0, 0, 0, 8, 0, 0, 0,
                                  0x11, 0x01, 4, 0, 1, 0, 0, 0, 0, 1, 0, 0,
                                  0x17, 0x01, 4, 0, 1, 0, 0, 0, 0, 0, 0, 0xF0,
                                  0, 0, 0, 0};
    // The size is passed because the table holds zeros; read as a C string it would end after
    // three bytes.
    files.push_back({"huge.tif", std::string(reinterpret_cast<const char*>(tiff), sizeof tiff)});
    files.push_back({"empty.png", ""});
    files.push_back({"text.jpg", "this is no image at all"});
    files.push_back({"magic-only.png", "\x89PNG\r\n\x1a\n"});

    for (const auto& [name, bytes] : files) {
        writeBytes(root.file(name), bytes);
        // Each file is read from disk like a user's file, and null is the expected answer. The
        // delete call therefore gets null in the normal case, and frees a buffer only when the
        // expectation has failed.
        KTRImageBuffer* read = util().createImageBufferAtPath(root.file(name));
        EXPECT_EQ(read, nullptr) << name;
        util().deleteImageBuffer(read);
    }
    EXPECT_FALSE(util().createImageBufferAtPath(root.file("missing.png")));
    EXPECT_FALSE(util().createImageBufferAtPath(root.path()));
    EXPECT_FALSE(util().createImageBufferAtPath(""));
    util().deleteImageBuffer(image);
}

TEST(KTRImageFiles, OnlyRegularFilesAreReadAsImages) {
    TempRoot root;
    // Without a writer a FIFO would block the reader for ever, and a device never ends.
    ASSERT_EQ(::mkfifo(root.file("scan.png").c_str(), 0600), 0);
    // No process writes to the FIFO, so a reader that opened it in the usual way would hang the
    // test rather than fail it.
    for (const std::string path : {root.file("scan.png"), std::string("/dev/zero")}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(util().createImageBufferAtPath(path));
    }
}

TEST(KTRImageFiles, FailedSavesReportFalseAndLeaveTheOldFile) {
    TempRoot root;
    KTRImageBuffer* image = makeImage(400, 300, 3, 16, 300);
    ASSERT_TRUE(image);
    EXPECT_FALSE(util().saveImageBufferToPath(image, root.file("no/such/folder/a.png")));
    EXPECT_FALSE(NSFileManager::fileExistsAtPath(root.file("no")));
    EXPECT_FALSE(util().saveImageBufferToPath(image, root.file("a.gif")));
    EXPECT_FALSE(util().saveImageBufferToPath(image, root.file("noextension")));
    EXPECT_FALSE(util().saveImageBufferToPath(nullptr, root.file("a.png")));
    ASSERT_TRUE(NSFileManager::createDirectoryAtPath(root.file("folder.png"), true));
    EXPECT_FALSE(util().saveImageBufferToPath(image, root.file("folder.png")));
    EXPECT_TRUE(NSFileManager::isDirectoryAtPath(root.file("folder.png")));

    // A full disk: the file-size limit makes every larger write fail.
    const std::string kept = root.file("kept");
    ASSERT_TRUE(NSFileManager::createDirectoryAtPath(kept, true));
    // The small image makes the file to be kept, while the big one, 400 * 300 * 3 * 2 = 720000
    // bytes of samples, is meant to run into the limit.
    KTRImageBuffer* small = makeImage(8, 8, 1, 8, 72);
    for (const std::string extension : {"png", "tiff", "jpg", "bmp", "pdf"}) {
        const std::string path = kept + "/page." + extension;
        ASSERT_TRUE(util().saveImageBufferToPath(small, path));
        const std::string before = readBytes(path);
        struct rlimit old {};
        ::getrlimit(RLIMIT_FSIZE, &old);
        // By default this signal ends the process when a write passes the limit. Ignored, it lets
        // the write fail with an error that the save can report.
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit tight = old;
        // Only the soft limit goes down; the hard one stays, so the process may raise the soft
        // limit again afterwards.
        tight.rlim_cur = 4096;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
        // The result is kept and the limit lifted before any check, because the limit covers the
        // whole process, test output included.
        const bool saved = util().saveImageBufferToPath(image, path);
        ::setrlimit(RLIMIT_FSIZE, &old);
        EXPECT_FALSE(saved) << extension;
        EXPECT_EQ(readBytes(path), before) << extension;
    }
    EXPECT_EQ(NSFileManager::contentsOfDirectoryAtPath(kept).size(), 5u) << "no temporary files left";
    util().deleteImageBuffer(small);
    util().deleteImageBuffer(image);
}

TEST(KTRImageFiles, PdfPagesAreSizedByResolution) {
    TempRoot root;
    KTRImageBuffer* image = makeImage(600, 300, 3, 8, 150);
    ASSERT_TRUE(util().saveImageBufferToPath(image, root.file("one.pdf")));
    PdfInfo info = pdfInfo(root.file("one.pdf"));
    EXPECT_EQ(info.pages, 1);
    // A PDF point is 1/72 inch: 600 pixels at 150 dpi are 4 inches or 288 points, and 300 pixels
    // are 144.
    EXPECT_NEAR(info.width, 288, 0.5);
    EXPECT_NEAR(info.height, 144, 0.5);

    KTRImageBuffer* tall = makeImage(600, 900, 1, 16, 300);
    ASSERT_TRUE(util().saveImageBufferToPath(tall, root.file("a.jpg")));
    ASSERT_TRUE(util().saveImageBufferToPath(image, root.file("b.png")));
    ASSERT_TRUE(util().saveImageBufferToPath(image, root.file("c.tif")));
    const std::vector<std::string> pages = {root.file("a.jpg"), root.file("b.png"), root.file("c.tif")};
    ASSERT_TRUE(util().convertMultiImageToPdfToPath(pages, root.file("all.pdf")));
    info = pdfInfo(root.file("all.pdf"));
    EXPECT_EQ(info.pages, 3);
    // These are the sides of the first page, from a.jpg: 600 / 300 * 72 = 144 and 900 / 300 * 72 =
    // 216. The other two pages would be 288 by 144.
    EXPECT_NEAR(info.width, 144, 0.5);
    EXPECT_NEAR(info.height, 216, 0.5);
    // The JPEG page is embedded as it is, not encoded again.
    const std::string jpeg = readBytes(root.file("a.jpg"));
    EXPECT_NE(readBytes(root.file("all.pdf")).find(jpeg), std::string::npos);

    // A broken page or no page makes no PDF and keeps the earlier one.
    const std::string before = readBytes(root.file("all.pdf"));
    writeBytes(root.file("broken.jpg"), jpeg.substr(0, jpeg.size() / 2));
    EXPECT_FALSE(util().convertMultiImageToPdfToPath({root.file("a.jpg"), root.file("broken.jpg")}, root.file("all.pdf")));
    EXPECT_FALSE(util().convertMultiImageToPdfToPath({}, root.file("all.pdf")));
    EXPECT_FALSE(util().convertMultiImageToPdfToPath({root.file("missing.jpg")}, root.file("none.pdf")));
    EXPECT_EQ(readBytes(root.file("all.pdf")), before);
    EXPECT_FALSE(NSFileManager::fileExistsAtPath(root.file("none.pdf")));
    util().deleteImageBuffer(image);
    util().deleteImageBuffer(tall);
}

TEST(KTRImageFiles, JpegPagesKeepTheirImageStreamByteForByte) {
    if (NSTask::findExecutable("pdfimages").empty()) GTEST_SKIP() << "pdfimages (poppler-utils) is not installed";
    TempRoot root;
    KTRImageBuffer* colour = makeImage(320, 200, 3, 8, 200);
    KTRImageBuffer* grey = makeImage(90, 140, 1, 8, 100);
    ASSERT_TRUE(util().saveImageBufferToPath(colour, root.file("colour.jpg")));
    ASSERT_TRUE(util().saveImageBufferToPath(grey, root.file("grey.jpg")));
    // The PNG page between the two JPEG pages takes index 1, so the JPEG streams are expected at 0
    // and 2, and nothing is asked of the middle one.
    ASSERT_TRUE(util().saveImageBufferToPath(colour, root.file("between.png")));
    ASSERT_TRUE(util().convertMultiImageToPdfToPath(
        {root.file("colour.jpg"), root.file("between.png"), root.file("grey.jpg")}, root.file("pages.pdf")));

    // pdfimages -j writes each JPEG (DCT) image stream of the PDF as it is held there.
    ASSERT_TRUE(NSFileManager::createDirectoryAtPath(root.file("out"), true));
    ASSERT_EQ(NSTask::runAndWait("pdfimages", {"-j", root.file("pages.pdf"), root.file("out/page")}), 0);
    const std::vector<std::string> streams = NSFileManager::contentsOfDirectoryAtPath(root.file("out"));
    ASSERT_EQ(streams.size(), 3u);
    EXPECT_EQ(streams[0], "page-000.jpg");
    EXPECT_EQ(streams[2], "page-002.jpg");
    EXPECT_EQ(readBytes(root.file("out/" + streams[0])), readBytes(root.file("colour.jpg")));
    EXPECT_EQ(readBytes(root.file("out/" + streams[2])), readBytes(root.file("grey.jpg")));
    util().deleteImageBuffer(colour);
    util().deleteImageBuffer(grey);
}

TEST(KTRImageFiles, ANewFileNeverReplacesOneThatTookItsName) {
    TempRoot root;
    const std::string out = root.file("Out");
    ASSERT_TRUE(NSFileManager::createDirectoryAtPath(out, true));
    KTRImageBuffer* image = makeImage(40, 30, 3, 8, 150);
    auto file = [&out](const std::string& name) { return out + "/" + name; };
    std::string reason;
    // The pixels are written in full to a temporary file in the target's own folder, so the later
    // move stays on one file system.
    const std::string temporary = util().writeImageBufferBesidePath(image, file("Scan-0001.jpg"), &reason);
    ASSERT_FALSE(temporary.empty()) << reason;
    EXPECT_EQ(stringByDeletingLastPathComponent(temporary), out);
    EXPECT_LE(lastPathComponent(temporary).size(), 10u) << "the temporary name stays short";

    // Someone writes the name after it was chosen: it stays theirs.
    writeBytes(file("Scan-0001.jpg"), "the user's");
    EXPECT_EQ(util().moveWrittenFileToNewPath(temporary, file("Scan-0001.jpg"), &reason), KTRFileWriteResult::NameTaken);
    EXPECT_EQ(readBytes(file("Scan-0001.jpg")), "the user's");
    ASSERT_TRUE(NSFileManager::fileExistsAtPath(temporary)) << "kept for another name";
    EXPECT_EQ(util().moveWrittenFileToNewPath(temporary, file("Scan-0002.jpg"), &reason), KTRFileWriteResult::Written);
    KTRImageBuffer* back = util().createImageBufferAtPath(file("Scan-0002.jpg"));
    EXPECT_EQ(util().getWidthOfImageData(back), 40u);
    util().deleteImageBuffer(back);

    // A name longer than the file system allows fails plainly and leaves nothing behind.
    const std::string second = util().writeImageBufferBesidePath(image, file("x.png"), &reason);
    ASSERT_FALSE(second.empty());
    // 252 letters and .png make 256 bytes, one more than the 255 that common file systems allow
    // for a name.
    EXPECT_EQ(util().moveWrittenFileToNewPath(second, root.file(std::string(252, 'n') + ".png"), &reason),
              KTRFileWriteResult::Failed);
    EXPECT_EQ(reason, "the file name is too long");
    // The exact list also proves that the temporary file is gone in both cases: moved after the
    // success, removed after the failure.
    EXPECT_EQ(NSFileManager::contentsOfDirectoryAtPath(out),
              (std::vector<std::string>{"Scan-0001.jpg", "Scan-0002.jpg"}));
    util().deleteImageBuffer(image);
}
