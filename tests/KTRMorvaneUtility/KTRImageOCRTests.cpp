#include <gtest/gtest.h>

#include <vector>

#include "Foundation/FileManager.h"
#include "Foundation/NotificationCenter.h"
#include "ImageTestSupport.h"
#include "KTRMorvaneUtility/KTRImageUtility.h"
#include "support/TempRoot.h"

using namespace imagetest;

namespace {
KTRImageUtility& util() { return KTRImageUtility::sharedImageUtility(); }

struct OCRFinished {
    std::vector<int64_t> formats;
    OCRFinished() {
        NSNotificationCenter::defaultCenter().addObserverSelectorNameObject(
            this, [this](const NSNotification& n) { formats.push_back(n.userInfo.integerForKey("SelectFormat", -1)); },
            KTRImageUtilityDidSaveSupportFormatbyOCRApp, nullptr);
    }
    ~OCRFinished() { NSNotificationCenter::defaultCenter().removeObserver(this); }
};

std::string saveWord(const TempRoot& root, const std::string& word) {
    KTRImageBuffer* image = makeWordImage(word);
    const std::string path = root.file(word + ".png");
    EXPECT_TRUE(util().saveImageBufferToPath(image, path));
    util().deleteImageBuffer(image);
    return path;
}
}  // namespace

TEST(KTRImageOCR, FormatsTheEngineMakes) {
    EXPECT_TRUE(util().checkSupportFormatbyOCRApp("spdf"));
    EXPECT_TRUE(util().checkSupportFormatbyOCRApp("txt"));
    for (const char* format : {"jpg", "tiff", "png", "bmp", "pdf", "mpdf", "rtf", ""})
        EXPECT_FALSE(util().checkSupportFormatbyOCRApp(format)) << format;
    util().setOcrExecuteMethod(KTROCRMethodTesseract);
    EXPECT_EQ(util().ocrExecuteMethod(), "DoTesseractOCR:");
    util().setOcrExecuteMethod("");
}

TEST(KTRImageOCR, SearchablePdfHoldsThePrintedWord) {
    TempRoot root;
    OCRFinished finished;
    util().setOcrSelectedFormatIndex(3);
    const std::string image = saveWord(root, "QUILLORY");
    ASSERT_TRUE(util().runOCRJobsFormatIsOCR2One({{image, root.file("word.pdf")}}, "spdf", false));
    EXPECT_EQ(pdfInfo(root.file("word.pdf")).pages, 1);
    EXPECT_NE(pdfText(root.file("word.pdf")).find("QUILLORY"), std::string::npos);
    EXPECT_EQ(finished.formats, std::vector<int64_t>{3});
    util().setOcrSelectedFormatIndex(0);
    for (const auto& name : NSFileManager::contentsOfDirectoryAtPath(root.path()))
        EXPECT_EQ(name.find(".word.pdf."), std::string::npos) << "working file left: " << name;
}

TEST(KTRImageOCR, AllImagesIntoOneFileOrOneFileEach) {
    TempRoot root;
    const std::vector<KTROCRJob> jobs = {{saveWord(root, "HARBOUR"), root.file("one.pdf")},
                                         {saveWord(root, "LANTERN"), root.file("two.pdf")}};
    ASSERT_TRUE(util().runOCRJobsFormatIsOCR2One(jobs, "spdf", true));
    EXPECT_EQ(pdfInfo(root.file("one.pdf")).pages, 2);
    const std::string text = pdfText(root.file("one.pdf"));
    EXPECT_NE(text.find("HARBOUR"), std::string::npos);
    EXPECT_NE(text.find("LANTERN"), std::string::npos);
    EXPECT_FALSE(NSFileManager::fileExistsAtPath(root.file("two.pdf")));

    ASSERT_TRUE(util().runOCRJobsFormatIsOCR2One({{jobs[1].imagePath, root.file("two.txt")}}, "txt", false));
    EXPECT_NE(NSFileManager::contentsAtPath(root.file("two.txt")).value_or("").find("LANTERN"), std::string::npos);
}

TEST(KTRImageOCR, MissingCommandIsAClearFailure) {
    TempRoot root;
    OCRFinished finished;
    const std::string image = saveWord(root, "ABSENT");
    util().setOcrExecuteAppPath(root.file("no-such-tesseract"));
    EXPECT_FALSE(util().runOCRJobsFormatIsOCR2One({{image, root.file("out.pdf")}}, "spdf", false));
    util().setOcrExecuteAppPath("");
    EXPECT_FALSE(NSFileManager::fileExistsAtPath(root.file("out.pdf")));
    EXPECT_EQ(finished.formats.size(), 1u) << "the end is reported even when nothing was made";
    EXPECT_FALSE(util().runOCRJobsFormatIsOCR2One({{image, root.file("out.rtf")}}, "rtf", false));
    EXPECT_FALSE(util().runOCRJobsFormatIsOCR2One({}, "spdf", false));
    // A file that is no image: the engine fails and nothing replaces the target.
    NSFileManager::createFileAtPath(root.file("out.pdf"), "earlier");
    NSFileManager::createFileAtPath(root.file("fake.png"), "not an image");
    EXPECT_FALSE(util().runOCRJobsFormatIsOCR2One({{root.file("fake.png"), root.file("out.pdf")}}, "spdf", false));
    EXPECT_EQ(NSFileManager::contentsAtPath(root.file("out.pdf")).value_or(""), "earlier");
}
