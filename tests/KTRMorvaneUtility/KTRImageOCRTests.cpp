/*
 * Runs text recognition on generated pictures of words and checks the PDF, text or RTF that comes
 * out. Some tests call the installed engine; others put a shell script in its place to control its
 * answer and see how it is run. The utility is one object for the whole process, so settings a
 * test changes are reset before it ends. A run takes pairs of image and output, a format code and
 * a flag that joins all pages into the first pair's output.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <thread>
#include <vector>

#include "Foundation/FileManager.h"
#include "Foundation/NotificationCenter.h"
#include "Foundation/Task.h"
#include "ImageTestSupport.h"
#include "KTRMorvaneUtility/KTRImageUtility.h"
#include "support/TempRoot.h"

using namespace imagetest;

namespace {
KTRImageUtility& util() { return KTRImageUtility::sharedImageUtility(); }

// Collects the format index from each end-of-run notification while it lives; -1 stands for a
// missing value. The observer holds the address of this object, so it must not be copied or moved,
// and the destructor has to sign it off before the memory goes.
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
    // EXPECT and not ASSERT, because a fatal check returns without a value and does not compile in
    // a function that returns a string.
    EXPECT_TRUE(util().saveImageBufferToPath(image, path));
    util().deleteImageBuffer(image);
    return path;
}
}  // namespace

TEST(KTRImageOCR, FormatsTheEngineMakes) {
    for (const char* format : {"spdf", "txt", "rtf"}) EXPECT_TRUE(util().checkSupportFormatbyOCRApp(format)) << format;
    for (const char* format : {"jpg", "tiff", "png", "bmp", "pdf", "mpdf", "docx", ""})
        EXPECT_FALSE(util().checkSupportFormatbyOCRApp(format)) << format;
    util().setOcrExecuteMethod(KTROCRMethodTesseract);
    EXPECT_EQ(util().ocrExecuteMethod(), "DoTesseractOCR:");
    util().setOcrExecuteMethod("");
}

// The output the engine is asked for: recorded with its index, or refused with -1 and the
// earlier choice kept.
TEST(KTRImageOCR, OutputFormatRecordedByTheEnginesName) {
    struct Case {
        const char* method;
        const char* name;
        int64_t index;          // answered
        const char* recorded;   // the selected file format afterwards
    };
    // Names match exactly, including case. The code spdf is what gets recorded, not a name that
    // may be passed in, and without the known method even a right name is refused.
    const Case cases[] = {
        {KTROCRMethodTesseract, "Searchable PDF", 0, "spdf"},
        {KTROCRMethodTesseract, "TXT", 1, "txt"},
        {KTROCRMethodTesseract, "RTF", 2, "rtf"},
        {KTROCRMethodTesseract, "DOCX", -1, "before"},
        {KTROCRMethodTesseract, "spdf", -1, "before"},
        {KTROCRMethodTesseract, "searchable pdf", -1, "before"},
        {KTROCRMethodTesseract, "", -1, "before"},
        {"", "Searchable PDF", -1, "before"},
        {"DoFineReaderOCR:", "Searchable PDF", -1, "before"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " / " + c.name);
        util().setOcrExecuteMethod(c.method);
        // Both marks are values that no successful case gives, so a refusal that changed either of
        // them would show.
        util().setOcrSelectedFileFormat("before");
        util().setOcrSelectedFormatIndex(7);
        EXPECT_EQ(util().saveSupportFormatbyOCRApp(c.name), c.index);
        EXPECT_EQ(util().ocrSelectedFileFormat(), c.recorded);
        EXPECT_EQ(util().ocrSelectedFormatIndex(), c.index < 0 ? 7 : c.index);
    }
    util().setOcrExecuteMethod("");
    util().setOcrSelectedFileFormat("");
    util().setOcrSelectedFormatIndex(0);
}

TEST(KTRImageOCR, SearchablePdfHoldsThePrintedWord) {
    TempRoot root;
    OCRFinished finished;
    // An index other than 0 or -1 shows that the notification carries the selected one.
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
    // With true every page goes into the first job's file, and the output path of the second job
    // stays unused.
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
    // A path inside the temporary root that is never created, so starting the engine has to fail.
    util().setOcrExecuteAppPath(root.file("no-such-tesseract"));
    EXPECT_FALSE(util().runOCRJobsFormatIsOCR2One({{image, root.file("out.pdf")}}, "spdf", false));
    util().setOcrExecuteAppPath("");
    EXPECT_FALSE(NSFileManager::fileExistsAtPath(root.file("out.pdf")));
    EXPECT_EQ(finished.formats.size(), 1u) << "the end is reported even when nothing was made";
    EXPECT_FALSE(util().runOCRJobsFormatIsOCR2One({{image, root.file("out.docx")}}, "docx", false));
    EXPECT_FALSE(util().runOCRJobsFormatIsOCR2One({}, "spdf", false));
    // A file that is no image: the engine fails and nothing replaces the target.
    NSFileManager::createFileAtPath(root.file("out.pdf"), "earlier");
    // The target already has content, and it must be the same afterwards, so output may replace it
    // only after the engine has succeeded.
    NSFileManager::createFileAtPath(root.file("fake.png"), "not an image");
    EXPECT_FALSE(util().runOCRJobsFormatIsOCR2One({{root.file("fake.png"), root.file("out.pdf")}}, "spdf", false));
    EXPECT_EQ(NSFileManager::contentsAtPath(root.file("out.pdf")).value_or(""), "earlier");
}

TEST(KTRImageOCR, RichTextHoldsTheRecognisedText) {
    TempRoot root;
    const std::string image = saveWord(root, "MERIDIAN");
    ASSERT_TRUE(util().runOCRJobsFormatIsOCR2One({{image, root.file("word.rtf")}}, "rtf", false));
    const std::string rtf = NSFileManager::contentsAtPath(root.file("word.rtf")).value_or("");
    EXPECT_EQ(rtf.rfind("{\\rtf1", 0), 0u) << rtf;
    EXPECT_NE(rtf.find("MERIDIAN"), std::string::npos) << rtf;
    EXPECT_EQ(rtf.back(), '\n');

    // What the engine says is escaped for rich text: braces, backslashes, letters outside
    // ASCII, lines and pages. An engine that stands in for tesseract says it.
    const std::string command = root.file("fake-ocr");
    // $2 is the output path without extension, as tesseract expects it. The octal escapes are
    // UTF-8 bytes, which keeps the script itself ASCII: \303\251 is U+00E9. The form feed at the
    // end marks the page and has to become \page.
    ASSERT_TRUE(NSFileManager::createFileAtPath(
        command, "#!/bin/sh\nprintf 'a{b}c\\\\d\\n\\303\\251t\\303\\251 \\360\\237\\223\\204\\n\\f' > \"$2.txt\"\n"));
    ASSERT_EQ(::chmod(command.c_str(), 0755), 0);
    util().setOcrExecuteAppPath(command);
    const bool made = util().runOCRJobsFormatIsOCR2One({{image, root.file("text.rtf")}}, "rtf", false);
    // Reset before the check, because a fatal failure would leave the script in place for later
    // tests.
    util().setOcrExecuteAppPath("");
    ASSERT_TRUE(made);
    const std::string text = NSFileManager::contentsAtPath(root.file("text.rtf")).value_or("");
    // U+00E9 is 233; U+1F4C4 is the surrogate pair D83D DCC4, written as signed 16-bit values.
    EXPECT_NE(text.find("a\\{b\\}c\\\\d\\par\n\\u233?t\\u233? \\u-10179?\\u-9020?\\par\n\\page\n}"), std::string::npos)
        << text;
}

TEST(KTRImageOCR, PagesAreRecognisedSideBySideOneCoreEachAndJoinedInOrder) {
    TempRoot root;
    // hardware_concurrency may answer 0, which becomes 1; eight cores give 4. The test thus asks
    // for no more engines at once than there are cores.
    const size_t together = std::min<size_t>(4, std::max(1u, std::thread::hardware_concurrency()));
    // Stands in for tesseract: waits until `together` engines run at once (or a deadline passes),
    // then says which page it read, its thread limit and how many ran with it.
    const std::string gate = root.file("gate");
    const std::string command = root.file("fake-ocr");
    // Each engine leaves a file named after its process id and waits until enough are there, at
    // most 3000 pauses of 0.01 s, about 30 seconds. Engines run one after another would thus wait
    // for the deadline rather than for ever. The empty loop leaves the last argument in kind,
    // which becomes the extension.
    ASSERT_TRUE(NSFileManager::createFileAtPath(
        command, "#!/bin/sh\nmkdir -p '" + gate + "'; touch '" + gate + "/'$$\nn=0\n"
                 "while [ $(ls '" + gate + "' | wc -l) -lt " + std::to_string(together) +
                 " ] && [ $n -lt 3000 ]; do sleep 0.01; n=$((n+1)); done\n"
                 "for kind; do :; done\n"
                 "printf '%s threads=%s\\f' \"$(basename \"$1\")\" \"$OMP_THREAD_LIMIT\" > \"$2.$kind\"\n"));
    ASSERT_EQ(::chmod(command.c_str(), 0755), 0);
    std::vector<KTROCRJob> jobs;
    for (size_t i = 0; i < together; ++i) {
        const std::string image = root.file("page" + std::to_string(i) + ".png");
        KTRImageBuffer* page = makeImage(20, 20, 1, 8, 300);
        ASSERT_TRUE(util().saveImageBufferToPath(page, image));
        util().deleteImageBuffer(page);
        jobs.push_back({image, root.file("page" + std::to_string(i) + ".txt")});
    }
    util().setOcrExecuteAppPath(command);
    const bool joined = util().runOCRJobsFormatIsOCR2One(jobs, "txt", true);
    // Read now, because the second run writes page 0 to the same path.
    const std::optional<std::string> one = NSFileManager::contentsAtPath(jobs.front().outputPath);
    // The second run has to gather its engines anew; old files would open the gate at once and
    // spoil the final count.
    NSFileManager::removeItemAtPath(gate);
    const bool each = util().runOCRJobsFormatIsOCR2One(jobs, "txt", false);
    util().setOcrExecuteAppPath("");
    ASSERT_TRUE(joined);
    ASSERT_TRUE(each);

    std::string expected;
    // The pages are joined with nothing between them but the form feed each engine wrote.
    for (size_t i = 0; i < together; ++i) expected += "page" + std::to_string(i) + ".png threads=1\f";
    EXPECT_EQ(one, std::optional<std::string>(expected)) << "one file, the pages in their order, every engine on one core";
    for (size_t i = 0; i < together; ++i)
        EXPECT_EQ(NSFileManager::contentsAtPath(jobs[i].outputPath),
                  std::optional<std::string>("page" + std::to_string(i) + ".png threads=1\f"));
    EXPECT_EQ(NSFileManager::contentsOfDirectoryAtPath(gate).size(), together) << "they ran at once";
}

TEST(KTRImageOCR, OneSearchablePdfHoldsEveryPagesJpegAsItIs) {
    if (NSTask::findExecutable("tesseract").empty() || NSTask::findExecutable("pdfimages").empty())
        GTEST_SKIP() << "tesseract or pdfimages is not installed";
    TempRoot root;
    std::vector<KTROCRJob> jobs;
    for (const std::string word : {"HARBOUR", "LANTERN", "MERIDIAN"}) {
        KTRImageBuffer* image = makeWordImage(word);
        jobs.push_back({root.file(word + ".jpg"), root.file(word + ".pdf")});
        ASSERT_TRUE(util().saveImageBufferToPath(image, jobs.back().imagePath));
        util().deleteImageBuffer(image);
    }
    // The pages are joined without help: no pdfunite on the way.
    ASSERT_TRUE(NSFileManager::createDirectoryAtPath(root.file("bin"), true));
    // Looked up while PATH is still whole. The folder holds just this link, so no other helper can
    // be found by name once PATH points to it.
    ASSERT_EQ(::symlink(NSTask::findExecutable("tesseract").c_str(), root.file("bin/tesseract").c_str()), 0);
    // Copied to a string, since setenv may invalidate the pointer from getenv.
    const std::string path = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", root.file("bin").c_str(), 1);
    const bool made = util().runOCRJobsFormatIsOCR2One(jobs, "spdf", true);
    setenv("PATH", path.c_str(), 1);
    ASSERT_TRUE(made);

    const std::string pdf = jobs.front().outputPath;
    EXPECT_EQ(pdfInfo(pdf).pages, 3);
    const std::string text = pdfText(pdf);
    for (const char* word : {"HARBOUR", "LANTERN", "MERIDIAN"}) EXPECT_NE(text.find(word), std::string::npos) << word;
    ASSERT_TRUE(NSFileManager::createDirectoryAtPath(root.file("out"), true));
    ASSERT_EQ(NSTask::runAndWait("pdfimages", {"-j", pdf, root.file("out/page")}), 0);
    const std::vector<std::string> streams = NSFileManager::contentsOfDirectoryAtPath(root.file("out"));
    // The size is checked first because the loop uses one index for streams and jobs; sorted names
    // put page 0 at the first job.
    ASSERT_EQ(streams.size(), jobs.size());
    for (size_t i = 0; i < jobs.size(); ++i)
        EXPECT_EQ(readBytes(root.file("out/" + streams[i])), readBytes(jobs[i].imagePath)) << streams[i];
}
