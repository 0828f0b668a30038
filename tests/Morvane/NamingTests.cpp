// Output file naming: the base (custom name or date), the search for the highest number, the
// batch variables, the format table, the 0999 limit and the multi-page PDF record.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "Foundation/Date.h"
#include "Foundation/FileManager.h"
#include "Foundation/PropertyList.h"
#include "KTRMorvaneUIKit/KTRThumbItemCell.h"
#include "KTRMorvaneUtility/KTRMorvaneCommonUtility.h"
#include "Morvane/KTRScanFileManager.h"
#include "StoreTestSupport.h"
#include "support/TempRoot.h"

using namespace storetest;

namespace {

// 2025-03-07 14:05:30 UTC.
constexpr double kMarch7 = 1741356330.0;

class NamingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("TZ", "UTC", 1);
        tzset();
        Clock::setNow(kMarch7);
        store = KTRScanFileManager::sharedScanFileManager();
        folder = root.file("Out");
        NSFileManager::createDirectoryAtPath(folder, true);
        cell = KTRThumbItemCell::initWithFrame(NSZeroRect);
        cell->setImagePath("/somewhere/Scan-0001.tiff");
    }
    void TearDown() override { Clock::useSystemClock(); }

    // One call of the current batch.
    std::string name(const std::string& format, bool alwaysUseTimeName = false, std::string* pdf = nullptr)
    {
        return store->assignNewSaveFileNameFolderExtensionNeedFindAlwaysUseTimeNameIndexPdf(
            cell, folder, format, &needFind, alwaysUseTimeName, &index, pdf);
    }
    void newBatch()
    {
        needFind = true;
        index = 0;
    }

    TempRoot root;
    KTRScanFileManager* store = nullptr;
    std::string folder;
    std::shared_ptr<KTRThumbItemCell> cell;
    bool needFind = true;
    std::int32_t index = 0;
};

}  // namespace

TEST_F(NamingTest, ABatchSearchesOnceAndCountsOn)
{
    setProfileFileName("Holiday");
    EXPECT_EQ(name("jpg"), folder + "/Holiday-0001.jpg");
    EXPECT_EQ(cell->imagePath(), folder + "/Holiday-0001.jpg");
    EXPECT_FALSE(needFind);
    EXPECT_EQ(index, 2);
    // Later calls do not search again: a higher number appearing now does not move the batch.
    touch(folder + "/Holiday-0007.jpg");
    EXPECT_EQ(name("jpg"), folder + "/Holiday-0002.jpg");
    EXPECT_EQ(index, 3);
}

TEST_F(NamingTest, TheFirstNumberIsOnePastTheHighestOfTheSameBaseAndExtension)
{
    setProfileFileName("Holiday");
    struct Case {
        std::vector<std::string> files;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {{}, "Holiday-0001.jpg"},
        {{"Holiday-0003.jpg", "Holiday-0010.jpg"}, "Holiday-0011.jpg"},
        {{"Holiday-0010.JPG"}, "Holiday-0001.jpg"},       // letter case of the extension counts
        {{"Holiday-10.jpg"}, "Holiday-0001.jpg"},         // four digits
        {{"Holiday-00a1.jpg"}, "Holiday-0001.jpg"},       // digits only
        {{"Holiday-0010.png"}, "Holiday-0001.jpg"},       // another extension
        {{"Holidax-0010.jpg", "Other-0010.jpg"}, "Holiday-0001.jpg"},
        {{".Holiday-0050.jpg", "Sub/Holiday-0060.jpg"}, "Holiday-0001.jpg"},   // hidden, subfolder
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected + " after " + std::to_string(c.files.size()) + " files");
        NSFileManager::removeItemAtPath(folder);
        NSFileManager::createDirectoryAtPath(folder, true);
        for (const auto& file : c.files) touch(folder + "/" + file);
        newBatch();
        EXPECT_EQ(name("jpg"), folder + "/" + c.expected);
    }
    EXPECT_EQ(store->getFileNameIndexFilenameExtension(root.file("Missing"), "Holiday", "jpg"), 0);
}

TEST_F(NamingTest, TheDateNamesWhenThereIsNoUsableCustomName)
{
    // No profile at all, an empty name, and alwaysUseTimeName over a custom name.
    EXPECT_EQ(name("tiff"), folder + "/03-07-2025-14-05-0001.tiff");
    setProfileFileName("");
    newBatch();
    EXPECT_EQ(name("tiff"), folder + "/03-07-2025-14-05-0001.tiff");
    setProfileFileName("Holiday");
    newBatch();
    EXPECT_EQ(name("tiff", true), folder + "/03-07-2025-14-05-0001.tiff");

    // The hyphens of the date do not disturb the search.
    touch(folder + "/03-07-2025-14-05-0004.tiff");
    newBatch();
    EXPECT_EQ(name("tiff", true), folder + "/03-07-2025-14-05-0005.tiff");
    // The date is read at every call: a new minute gives the later images the later date.
    Clock::advance(60);
    EXPECT_EQ(name("tiff", true), folder + "/03-07-2025-14-06-0006.tiff");
}

TEST_F(NamingTest, ACustomNameThatIsNoFileNameFallsBackToTheDate)
{
    const std::vector<std::string> refused = {"../evil",  "a/b", "/etc/passwd", ".", "..", "line\nbreak",
                                              "tab\there", "del\x7f"};
    for (const std::string& custom : refused) {
        SCOPED_TRACE(custom);
        setProfileFileName(custom);
        newBatch();
        EXPECT_EQ(name("jpg"), folder + "/03-07-2025-14-05-0001.jpg");
        EXPECT_EQ(stringByDeletingLastPathComponent(cell->imagePath()), folder);
    }
    for (const std::string& custom : std::vector<std::string>{"Urlaub am Meer", "Été-2025", "a.b"}) {
        SCOPED_TRACE(custom);
        setProfileFileName(custom);
        newBatch();
        EXPECT_EQ(name("png"), folder + "/" + custom + "-0001.png");
    }
    EXPECT_FALSE(KTRScanFileManager::isUsableFileNameBase(""));
    // A property list cannot carry a NUL, but a name handed over in memory can.
    EXPECT_FALSE(KTRScanFileManager::isUsableFileNameBase(std::string("nul\0cut", 7)));
    EXPECT_TRUE(KTRScanFileManager::isUsableFileNameBase("..."));
}

TEST_F(NamingTest, ACustomNameTooLongForAFileNameFallsBackToTheDate)
{
    // A file name holds at most 255 bytes: the base, "-NNNN", the dot and the longer of the
    // returned extension and the image path's "jpg".
    struct Case {
        std::string base;
        const char* format;
        bool kept;
    };
    const std::string e = "\xc3\xa9";   // one letter, two bytes
    std::string accented;
    for (int i = 0; i < 124; ++i) accented += e;
    const std::vector<Case> cases = {
        {std::string(246, 'a'), "jpg", true},  {std::string(247, 'a'), "jpg", false},
        {std::string(245, 'a'), "tiff", true}, {std::string(246, 'a'), "tiff", false},
        {std::string(246, 'a'), "tif", true},  {std::string(246, 'a'), "pdf", true},
        {accented, "jpg", false},              {std::string(1000, 'a'), "png", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.base.size()) + " bytes as " + c.format);
        setProfileFileName(c.base);
        newBatch();
        const std::string named = name(c.format);
        if (c.kept) {
            EXPECT_EQ(named, folder + "/" + c.base + "-0001." + c.format);
            // The longest kept name can really be written here.
            EXPECT_TRUE(NSFileManager::createFileAtPath(named, "x", false));
            NSFileManager::removeItemAtPath(named);
        } else {
            EXPECT_EQ(named, folder + "/03-07-2025-14-05-0001." + c.format);
        }
    }
}

TEST_F(NamingTest, FormatsPickTheirSearchAndNameExtensions)
{
    setProfileFileName("X");
    struct Case {
        std::string format;
        std::string existing;
        std::string returned;
    };
    const std::vector<Case> cases = {
        {"tiff", "X-0002.tiff", "X-0003.tiff"}, {"png", "X-0002.png", "X-0003.png"},
        {"bmp", "X-0002.bmp", "X-0003.bmp"},    {"pdf", "X-0002.pdf", "X-0003.pdf"},
        {"spdf", "X-0002.pdf", "X-0003.pdf"},   {"mpdf", "X-0002.pdf", "X-0003.pdf"},
        {"txt", "X-0002.txt", "X-0003.txt"},    {"rtf", "X-0002.rtf", "X-0003.rtf"},
        // Another format is searched among its own files but probed among JPEG names.
        {"tif", "X-0005.tif", "X-0001.tif"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        NSFileManager::removeItemAtPath(folder);
        touch(folder + "/" + c.existing);
        newBatch();
        EXPECT_EQ(name(c.format), folder + "/" + c.returned);
        EXPECT_EQ(pathExtension(cell->imagePath()), "jpg");
        EXPECT_EQ(stringByDeletingPathExtension(cell->imagePath()), stringByDeletingPathExtension(folder + "/" + c.returned));
        // Every later image of the batch as well.
        EXPECT_EQ(pathExtension(name(c.format)), pathExtension(c.returned));
        EXPECT_EQ(pathExtension(cell->imagePath()), "jpg");
    }
}

TEST_F(NamingTest, TheFirstMultiPageNameNamesThePdf)
{
    setProfileFileName("Holiday");
    std::string pdf;
    EXPECT_EQ(name("mpdf", false, &pdf), folder + "/Holiday-0001.pdf");
    EXPECT_EQ(pdf, folder + "/Holiday-0001.pdf");
    EXPECT_EQ(name("mpdf", false, &pdf), folder + "/Holiday-0002.pdf");
    EXPECT_EQ(pdf, folder + "/Holiday-0001.pdf");
    // Other formats leave the PDF path alone; a missing address is fine.
    std::string untouched;
    EXPECT_EQ(name("jpg", false, &untouched), folder + "/Holiday-0003.jpg");
    EXPECT_TRUE(untouched.empty());
    EXPECT_EQ(name("mpdf", false, nullptr), folder + "/Holiday-0004.pdf");
}

TEST_F(NamingTest, NumbersStopAt0999WithoutReusingANameAndWithoutOverwriting)
{
    setProfileFileName("Holiday");
    // A batch that reaches 0999: the next image gets no name and its stale imagePath is cleared.
    touch(folder + "/Holiday-0997.jpg");
    EXPECT_EQ(name("jpg"), folder + "/Holiday-0998.jpg");
    EXPECT_EQ(name("jpg"), folder + "/Holiday-0999.jpg");
    EXPECT_EQ(name("jpg"), "");
    EXPECT_EQ(cell->imagePath(), "");
    EXPECT_EQ(name("jpg"), "");

    // A folder already holding 0999, or a higher four-digit number: no name at all.
    for (const char* highest : {"Holiday-0999.jpg", "Holiday-1500.jpg", "Holiday-9999.jpg"}) {
        SCOPED_TRACE(highest);
        NSFileManager::removeItemAtPath(folder);
        touch(folder + "/" + std::string(highest));
        cell->setImagePath(folder + "/Holiday-0999.jpg");
        newBatch();
        EXPECT_EQ(name("jpg"), "");
        EXPECT_EQ(cell->imagePath(), "");
        EXPECT_TRUE(exists(folder + "/" + std::string(highest)));
    }

    // A name that appeared after the search is skipped, not reused.
    NSFileManager::removeItemAtPath(folder);
    NSFileManager::createDirectoryAtPath(folder, true);
    newBatch();
    EXPECT_EQ(name("jpg"), folder + "/Holiday-0001.jpg");
    touch(folder + "/Holiday-0002.jpg");
    EXPECT_EQ(name("jpg"), folder + "/Holiday-0003.jpg");
    EXPECT_EQ(index, 4);
}

TEST_F(NamingTest, TheMultiPageRecordLivesInTheSettings)
{
    const std::string settings = KTRMorvaneCommonUtility::sharedCommonUtility().getMorvaneSettingsPlist();
    // No settings file: nothing is written, nothing is recorded.
    KTRScanFileManager::write_MdfName("/a/b.pdf");
    EXPECT_FALSE(exists(settings));
    EXPECT_EQ(KTRScanFileManager::get_MdfName(), std::nullopt);

    // Without "ScanUtility" / "Current": the file is written back as read.
    PropertyList root = PropertyList::dictionary();
    root.setObjectForKey(PropertyList("kept"), "Other");
    ASSERT_TRUE(PropertyList::writeFileAtomically(settings, root));
    KTRScanFileManager::write_MdfName("/a/b.pdf");
    EXPECT_EQ(PropertyList::readFile(settings), root);
    EXPECT_EQ(KTRScanFileManager::get_MdfName(), std::nullopt);

    root.setValueForKeyPath(PropertyList(true), {"ScanUtility", "Current", "Other"});
    ASSERT_TRUE(PropertyList::writeFileAtomically(settings, root));
    KTRScanFileManager::write_MdfName("/a/b.pdf");
    EXPECT_EQ(KTRScanFileManager::get_MdfName(), std::optional<std::string>("/a/b.pdf"));
    KTRScanFileManager::write_MdfName("");
    EXPECT_EQ(KTRScanFileManager::get_MdfName(), std::optional<std::string>(""));
    auto after = PropertyList::readFile(settings);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->stringForKey("Other"), "kept");
    EXPECT_TRUE(after->boolAtKeyPath({"ScanUtility", "Current", "Other"}));

    // A corrupt file is never overwritten.
    touch(settings, "not a property list");
    KTRScanFileManager::write_MdfName("/c.pdf");
    EXPECT_EQ(NSFileManager::contentsAtPath(settings), std::optional<std::string>("not a property list"));
}

TEST(ProgressTest, SinglePrecisionStepsStayWithin0To100)
{
    struct Case {
        std::int64_t round;
        std::vector<int> shown;   // after image 1, 2, ...
    };
    const std::vector<Case> cases = {
        {6, {16, 33, 49, 66, 83, 99}},
        {3, {33, 66, 99}},
        {4, {25, 50, 75, 100}},
        {7, {14, 28, 42, 57, 71, 85, 99}},
        {0, {100, 100}},          // a list saved while the round is empty
        {2, {50, 100, 100, 100}}, // a list longer than the round
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.round);
        for (size_t k = 0; k < c.shown.size(); ++k)
            EXPECT_EQ(KTRScanFileManager::progressPercentage(static_cast<std::int64_t>(k + 1), c.round), c.shown[k]);
        EXPECT_EQ(KTRScanFileManager::progressPercentage(0, c.round), 0);
    }
}
