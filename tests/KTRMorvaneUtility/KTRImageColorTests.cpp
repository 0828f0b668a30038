// Colour operations: ICC profile conversion, grey, plain fill, profile descriptions and folder.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <lcms2.h>
#include <opencv2/imgproc.hpp>

#include "KTRMorvaneUtility/KTRImageUtility.h"
#include "KTRMorvaneUtility/writeLog.h"
#include "ScanFixtures.h"
#include "support/TempRoot.h"

using namespace scanfix;

namespace {
// One shared instance serves all these tests, so a setting made through it, such as the profile
// folder, outlives the test that made it unless that test puts it back.
KTRImageUtility& util() { return KTRImageUtility::sharedImageUtility(); }

// Owns one image buffer for a scope. A failed ASSERT returns from the test at once, and the
// destructor still gives the buffer back. Copying is forbidden because two owners would delete the
// same buffer.
struct Buffer {
    KTRImageBuffer* b = nullptr;
    explicit Buffer(KTRImageBuffer* buffer) : b(buffer) {}
    ~Buffer() { util().deleteImageBuffer(b); }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
};

// The folder already ends in a slash, so the name is simply appended. It is looked up on each call
// and so follows the environment and any folder set for testing at that moment.
std::string installed(const std::string& name) { return util().getColorProfileDirectory() + name; }

bool samePixels(const cv::Mat& a, const cv::Mat& b) {
    // absdiff throws on unlike sizes or types, so a mismatch has to be answered as false before
    // it.
    if (a.size() != b.size() || a.type() != b.type()) return false;
    cv::Mat diff;
    cv::absdiff(a, b, diff);
    // countNonZero takes a single channel; reshape(1) lays the channels side by side, so a
    // difference in any one of them counts.
    return cv::countNonZero(diff.reshape(1)) == 0;
}

// The result is in the samples' own units, up to 255 or 65535, which is why callers multiply their
// 8-bit limits by 257 for 16-bit images. Both images must have the same size and type.
double largestDifference(const cv::Mat& a, const cv::Mat& b) {
    cv::Mat diff;
    cv::absdiff(a, b, diff);
    double most = 0;
    cv::minMaxLoc(diff.reshape(1), nullptr, &most);
    return most;
}

// A file that cannot be opened gives no text rather than an error, so a missing log shows up as a
// failed search in the test.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Every colour of a coarse cube, 8-bit BGR, with a photo below it.
cv::Mat colourChart() {
    // The top 64 rows hold the cube and the lower 300 the photo.
    cv::Mat chart(64 + 300, 512, CV_8UC3);
    for (int i = 0; i < 64 * 512; ++i) {
        const int y = i / 512, x = i % 512;
        // Blue climbs by 4 within each block of 64 columns, green by 36 from block to block, red
        // by 4 from row to row. At x = 130, y = 10 that gives blue 8, green 72, red 40. The
        // highest value is 252 in each channel, so nothing wraps.
        chart.at<cv::Vec3b>(y, x) = cv::Vec3b(uint8_t((x % 64) * 4), uint8_t((x / 64) * 36), uint8_t(y * 4));
    }
    // rowRange is a view, so copyTo writes into the chart itself; the photo has to match it in
    // size and type.
    photoScene(512, 300, 9).copyTo(chart.rowRange(64, 364));
    return chart;
}

// GoogleTest builds a new fixture object for each test, so SetUp runs again and root is made anew
// every time.
class Colour : public ::testing::Test {
protected:
    void SetUp() override { setSaveLogImageEnabled(false); }
    TempRoot root;
};
}  // namespace

TEST_F(Colour, AProfileConversionEqualsTheDirectLcmsTransform) {
    const std::string profile = installed("compatibleWithAdobeRGB1998.icc");
    for (const Tone& tone : {kColour8, kColour16}) {
        SCOPED_TRACE(tone.name);
        Buffer image(toBuffer(colourChart(), tone, 300));
        // Taken before the conversion, as it is both the input of the direct transform and the
        // base of the last check.
        const cv::Mat before = pixelsOf(image.b);
        ASSERT_TRUE(util().applyICCToImageDataWithProfileWithMasterGamma(image.b, profile, 1.0));

        cmsHPROFILE from = cmsOpenProfileFromFile(profile.c_str(), "r");
        cmsHPROFILE to = cmsCreate_sRGBProfile();
        // lcms must be told the depth and channel order in which the samples lie in memory;
        // OpenCV's order here is B, G, R.
        const cmsUInt32Number format = tone.bits == 16 ? TYPE_BGR_16 : TYPE_BGR_8;
        // Intent and flags affect how lcms computes and rounds, so sample-for-sample equality
        // holds only while the utility converts with settings that give the same results.
        cmsHTRANSFORM direct = cmsCreateTransform(from, format, to, format, INTENT_PERCEPTUAL, 0);
        ASSERT_TRUE(direct);
        cv::Mat expected(before.size(), before.type());
        // The size counts pixels, not bytes, and one call over total() reads the image as a single
        // run, so the rows must follow one another without padding.
        cmsDoTransform(direct, before.data, expected.data, cmsUInt32Number(before.total()));
        cmsDeleteTransform(direct);
        cmsCloseProfile(to);
        cmsCloseProfile(from);

        EXPECT_EQ(util().getBitsPerSampleOfImageData(image.b), tone.bits);
        EXPECT_TRUE(samePixels(pixelsOf(image.b), expected));
        // Equality alone would also hold if both ways had left the image as it was. A change of
        // more than 10 levels somewhere, 2570 at 16 bits, shows that a conversion took place.
        EXPECT_GT(largestDifference(pixelsOf(image.b), before), 10 * (tone.bits == 16 ? 257 : 1));
    }
}

TEST_F(Colour, SRGBToSRGBChangesNothingButRounding) {
    for (const Tone& tone : {kColour8, kColour16}) {
        SCOPED_TRACE(tone.name);
        Buffer image(toBuffer(colourChart(), tone, 300));
        const cv::Mat before = pixelsOf(image.b);
        ASSERT_TRUE(util().applyICCToImageDataWithProfileWithMasterGamma(image.b, installed("sRGB.icc"), 1.0));
        // 514 of 65535 is the same step as 2 of 255, so both depths get the same relative room for
        // rounding.
        EXPECT_LE(largestDifference(pixelsOf(image.b), before), tone.bits == 16 ? 2 * 257 : 2);
    }
}

TEST_F(Colour, ProfilesThatDoNotFitTheImageAreRefused) {
    const std::string garbage = root.file("garbage.icc");
    {
        std::ofstream out(garbage, std::ios::binary);
        // The bytes follow a fixed rule, so every run gets the same file. 4000 of them are far
        // more than the 128-byte ICC header, so the file is not refused merely for being too
        // short.
        for (int i = 0; i < 4000; ++i) out.put(char((i * 7919) & 0xFF));
    }
    const std::string folder = root.file("folder.icc");
    // A check of the name or of mere existence would accept this path; only looking at what it is
    // tells it from a file.
    std::filesystem::create_directory(folder);
    struct Case {
        const char* name;
        std::string profile;
        Tone tone;
        // Both the expected return value and whether the pixels must differ afterwards.
        bool converts;
    };
    // A profile has to match the image's channels: grey for grey, RGB for colour. Lab and XYZ
    // profiles fit neither. The last two rows show that the same grey profile is accepted once the
    // image is grey.
    const Case cases[] = {
        {"grey profile on colour", installed("Gray.icc"), kColour8, false},
        {"grey profile on 16-bit colour", installed("Gray.icc"), kColour16, false},
        {"Lab profile", installed("ITULab.icc"), kColour8, false},
        {"XYZ profile", installed("LCMSXYZI.ICM"), kColour8, false},
        {"RGB profile on grey", installed("sRGB.icc"), kGrey8, false},
        {"garbage named .icc", garbage, kColour8, false},
        {"folder named .icc", folder, kColour8, false},
        {"missing file", root.file("none.icc"), kColour16, false},
        {"grey profile on grey", installed("Gray.icc"), kGrey8, true},
        {"grey profile on 16-bit grey", installed("Gray.icc"), kGrey16, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Buffer image(toBuffer(colourChart(), c.tone, 300));
        const cv::Mat before = pixelsOf(image.b);
        EXPECT_EQ(util().applyICCToImageDataWithProfileWithMasterGamma(image.b, c.profile, 1.0), c.converts);
        const cv::Mat after = pixelsOf(image.b);
        EXPECT_EQ(after.type(), before.type());
        // A refusal must come before any sample is written, so the image is compared as a whole
        // and not just the return value.
        if (!c.converts) EXPECT_TRUE(samePixels(after, before));
        else EXPECT_FALSE(samePixels(after, before));   // a gamma-2.2 grey into the sRGB curve
    }
    // Each refusal says why in the log.
    const std::string log = readFile(currentLogFilePath());
    // Only the file name and the reason are searched for, so the folder in front may vary. The
    // three texts cover an unreadable file, a wrong space for colour and a wrong space for grey.
    EXPECT_NE(log.find("garbage.icc not applied: no readable ICC profile"), std::string::npos) << log;
    EXPECT_NE(log.find("ITULab.icc not applied: its colour space does not fit a colour image"), std::string::npos);
    EXPECT_NE(log.find("sRGB.icc not applied: its colour space does not fit a grey image"), std::string::npos);
}

TEST_F(Colour, TheMasterGammaShapesTheToneFirst) {
    // s -> M (s / M)^(1 / g); through sRGB.icc, which changes nothing but rounding.
    struct Case {
        double gamma;
        int sample, expected8, expected16;
    };
    // For gamma 0.5 the exponent is 2: 128 / 255 = 0.502, squared 0.252, times 255 gives 64 and
    // times 65535 gives 16513. For gamma 2.2 the same sample rises to 0.731, which is 186 or
    // 47909. Gamma 1.0 leaves it alone.
    const Case cases[] = {{2.2, 64, 136, 34961}, {2.2, 128, 186, 47909}, {2.2, 200, 228, 58683},
                          {0.5, 128, 64, 16513}, {1.8, 32, 80, 20687},   {1.0, 128, 128, 32896}};
    for (const Case& c : cases) {
        for (const Tone& tone : {kColour8, kColour16}) {
            SCOPED_TRACE(std::to_string(c.gamma) + " " + std::to_string(c.sample) + " " + tone.name);
            // A plain grey patch (no low-byte detail): the 16-bit sample is 257 times the 8-bit one.
            cv::Mat patch(4, 4, tone.bits == 16 ? CV_16UC3 : CV_8UC3,
                          cv::Scalar::all(c.sample * (tone.bits == 16 ? 257 : 1)));
            Buffer image(bufferOf(patch, 300));
            ASSERT_TRUE(util().applyICCToImageDataWithProfileWithMasterGamma(image.b, installed("sRGB.icc"), c.gamma));
            const cv::Mat after = pixelsOf(image.b);
            // The patch is one plain grey, so a single sample stands for all of it.
            const double got = tone.bits == 16 ? after.at<cv::Vec3w>(1, 1)[1] : after.at<cv::Vec3b>(1, 1)[1];
            EXPECT_NEAR(got, tone.bits == 16 ? c.expected16 : c.expected8, tone.bits == 16 ? 2 * 257 : 2);
        }
    }
    // The exponent is 1 / gamma, so zero has none and a negative value would turn the tones round.
    // NaN compares false with every number, so a test for gamma <= 0 alone would let it through.
    for (double gamma : {0.0, -2.2, std::nan("")}) {
        Buffer image(toBuffer(colourChart(), kColour8, 300));
        const cv::Mat before = pixelsOf(image.b);
        EXPECT_FALSE(util().applyICCToImageDataWithProfileWithMasterGamma(image.b, installed("sRGB.icc"), gamma));
        EXPECT_TRUE(samePixels(pixelsOf(image.b), before));
    }
}

TEST_F(Colour, GreyConversionKeepsTheSampleDepth) {
    // Luma 0.299 R + 0.587 G + 0.114 B, given as B, G, R.
    struct Case {
        cv::Scalar bgr;
        int grey8, grey16;
    };
    // For the last row, 0.114 x 50 + 0.587 x 100 + 0.299 x 200 = 124.2, so 124 at 8 bits and 124.2
    // x 257 = 31919 at 16.
    const Case cases[] = {{{0, 0, 255}, 76, 19595},   {{0, 255, 0}, 150, 38469},  {{255, 0, 0}, 29, 7471},
                          {{255, 255, 255}, 255, 65535}, {{0, 0, 0}, 0, 0}, {{50, 100, 200}, 124, 31919}};
    for (const Case& c : cases) {
        for (int bits : {8, 16}) {
            SCOPED_TRACE(std::to_string(c.grey8) + " at " + std::to_string(bits));
            const double scale = bits == 16 ? 257 : 1;
            // The factor 257 maps 255 exactly onto 65535, so full white stays full white at 16
            // bits.
            cv::Mat patch(3, 5, bits == 16 ? CV_16UC3 : CV_8UC3, c.bgr * scale);
            Buffer image(bufferOf(patch, 300));
            ASSERT_TRUE(util().convertImageDataToGrayscaleImage(image.b));
            EXPECT_EQ(util().getChannelsOfImageData(image.b), 1);
            EXPECT_EQ(util().getBitsPerSampleOfImageData(image.b), bits);
            const cv::Mat after = pixelsOf(image.b);
            const double got = bits == 16 ? after.at<uint16_t>(1, 2) : after.at<uint8_t>(1, 2);
            // The limit of 2 catches a detour through 8 bits: pure red would come back as 76 x 257
            // = 19532, which is 63 away from 19595.
            EXPECT_NEAR(got, bits == 16 ? c.grey16 : c.grey8, bits == 16 ? 2 : 1);
        }
    }
    // An image that is already grey counts as success and keeps its samples exactly.
    for (const Tone& tone : {kGrey8, kGrey16}) {
        Buffer image(toBuffer(colourChart(), tone, 300));
        const cv::Mat before = pixelsOf(image.b);
        EXPECT_TRUE(util().convertImageDataToGrayscaleImage(image.b));
        EXPECT_TRUE(samePixels(pixelsOf(image.b), before));
    }
}

TEST_F(Colour, APlainFillSetsEverySample) {
    for (const Tone& tone : {kColour8, kColour16, kGrey8, kGrey16}) {
        SCOPED_TRACE(tone.name);
        Buffer image(toBuffer(colourChart(), tone, 300));
        ASSERT_TRUE(util().fillImageDataWithPlainColor(image.b, 240));
        const cv::Mat after = pixelsOf(image.b);
        double low = 0, high = 0;
        cv::minMaxLoc(after.reshape(1), &low, &high);
        // The fill value is given on the 8-bit scale at either depth, so 240 is stored as 61680 in
        // a 16-bit image.
        EXPECT_EQ(low, tone.bits == 16 ? 240 * 257 : 240);
        EXPECT_EQ(high, low);
        // The values just outside 0 to 255 are refused, and the earlier fill stays in place.
        for (int value : {-1, 256}) {
            EXPECT_FALSE(util().fillImageDataWithPlainColor(image.b, value));
            EXPECT_TRUE(samePixels(pixelsOf(image.b), after));
        }
    }
    // A black-and-white scan filled with a grey is a grey image.
    const uint8_t line[2] = {0xF0, 0x0F};
    // One line of 16 pixels at 1 bit each, hence 2 bytes per line.
    Buffer owner(util().createImageBufferFromScannedDataWithByteAndPixelAndLineAndResolutionAndRGBAndBottomUpAndScanBit(
        line, 2, 16, 1, 300, false, false, 1));
    ASSERT_EQ(util().getModeOfImageData(owner.b), KTRImageModeBlackWhite);
    ASSERT_TRUE(util().fillImageDataWithPlainColor(owner.b, 240));
    // One bit per pixel cannot hold the level 240, so the fill has to change the buffer's mode as
    // well.
    EXPECT_EQ(util().getModeOfImageData(owner.b), KTRImageModeGray8);
}

TEST_F(Colour, ProfileDescriptionsAreRead) {
    // A profile of our own whose description needs more than ASCII.
    const std::string own = root.file("own.icc");
    {
        cmsHPROFILE profile = cmsCreate_sRGBProfile();
        cmsMLU* text = cmsMLUalloc(nullptr, 1);
        cmsMLUsetWide(text, "en", "US", L"Écran Ü 2");
        // lcms keeps its own copy of the tag, so the text can be freed right after, before the
        // profile is saved.
        cmsWriteTag(profile, cmsSigProfileDescriptionTag, text);
        cmsMLUfree(text);
        ASSERT_TRUE(cmsSaveProfileToFile(profile, own.c_str()));
        cmsCloseProfile(profile);
    }
    const std::string garbage = root.file("garbage.icc");
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // anything reads it.
    std::ofstream(garbage) << "not a profile at all";
    const std::string fifo = root.file("pipe.icc");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);   // opening it would wait for a writer
    struct Case {
        std::string path, description;
    };
    // Descriptions are expected as UTF-8, where É is C3 89. Its literal is split in two because
    // the c that follows is a hex digit and would be taken into the escape.
    const Case cases[] = {{installed("sRGB.icc"), "sRGB"},
                          {installed("compatibleWithAdobeRGB1998.icc"), "Compatible with Adobe RGB (1998)"},
                          {installed("Gray.icc"), "Gray"},
                          {own, "\xC3\x89" "cran \xC3\x9C 2"},
                          {garbage, ""},
                          {root.file("missing.icc"), ""},
                          {root.path(), ""},
                          {fifo, ""},
                          {"", ""}};
    for (const Case& c : cases) EXPECT_EQ(util().getICCFileDesc(c.path), c.description) << c.path;
}

namespace {
// Saves an sRGB profile under the given description, replacing a file already there. A failed
// ASSERT leaves only this helper, and the calling test goes on.
void writeProfile(const std::string& path, const wchar_t* description) {
    cmsHPROFILE profile = cmsCreate_sRGBProfile();
    cmsMLU* text = cmsMLUalloc(nullptr, 1);
    cmsMLUsetWide(text, "en", "US", description);
    cmsWriteTag(profile, cmsSigProfileDescriptionTag, text);
    cmsMLUfree(text);
    ASSERT_TRUE(cmsSaveProfileToFile(profile, path.c_str()));
    cmsCloseProfile(profile);
}
}  // namespace

TEST_F(Colour, DescriptionsReadAheadHoldOnlyWhileTheFileIsUnchanged) {
    std::filesystem::create_directories(root.file("icc"));
    const std::string first = root.file("icc/first.icc"), later = root.file("icc/later.icm");
    writeProfile(first, L"First");
    std::ofstream(root.file("icc/garbage.icc")) << "not a profile at all";
    ASSERT_EQ(mkfifo(root.file("icc/pipe.icc").c_str(), 0600), 0);   // the worker must not wait on it
    // The folder is set first because the reading ahead works on the current profile folder.
    // later.icm does not exist yet at this point.
    util().setColorProfileDirectoryForTesting(root.file("icc"));
    util().prefetchColorProfileDescriptions();
    // The lookups follow without any wait, so the answers must be right however far the worker has
    // come.
    EXPECT_EQ(util().getICCFileDesc(first), "First");
    EXPECT_EQ(util().getICCFileDesc(root.file("icc/garbage.icc")), "");
    EXPECT_EQ(util().getICCFileDesc(root.file("icc/pipe.icc")), "");

    // The longer text changes the file's size too, so the rewrite can be noticed even if both
    // writes carry the same time stamp.
    writeProfile(first, L"Second, longer");   // rewritten in place
    EXPECT_EQ(util().getICCFileDesc(first), "Second, longer");
    // This file was not there for the reading ahead, so its description has to be read on demand.
    writeProfile(later, L"Added");
    EXPECT_EQ(util().getICCFileDesc(later), "Added");
    std::filesystem::remove(first);
    // A description remembered from before must not outlive its file.
    EXPECT_EQ(util().getICCFileDesc(first), "");
    util().setColorProfileDirectoryForTesting("");
}

TEST_F(Colour, TheProfileFolderIsTheSystemsColourFolder) {
    // Without the variable the standard data folders /usr/local/share and /usr/share apply, in
    // that order.
    unsetenv("XDG_DATA_DIRS");
    const std::string system = util().getColorProfileDirectory();
    EXPECT_TRUE(system == "/usr/local/share/color/icc/" || system == "/usr/share/color/icc/") << system;
    EXPECT_TRUE(std::filesystem::is_regular_file(system + "sRGB.icc")) << "the set-up script installs the profiles";

    // The first data folder holding color/icc wins; relative entries do not count.
    std::filesystem::create_directories(root.file("second/color/icc"));
    // A decoy: root itself is the last entry of the list below, so this folder would be returned
    // if the search did not stop at its first hit.
    std::filesystem::create_directories(root.file("color/icc"));
    // In order: a folder without color/icc, a relative entry, the one to be found, written with a
    // trailing slash, and the decoy. The expected path shows that the extra slash is not doubled.
    const std::string dirs = root.file("first") + ":relative:" + root.file("second") + "/:" + root.path();
    setenv("XDG_DATA_DIRS", dirs.c_str(), 1);
    EXPECT_EQ(util().getColorProfileDirectory(), root.file("second/color/icc/"));
    setenv("XDG_DATA_DIRS", root.file("first").c_str(), 1);
    // With no hit in the list, the answer falls back to the folder under /usr/share.
    EXPECT_EQ(util().getColorProfileDirectory(), "/usr/share/color/icc/");

    // The folder set for testing wins over the environment. It is never created here, so it is
    // taken as given, with a slash added.
    util().setColorProfileDirectoryForTesting(root.file("fixtures"));
    EXPECT_EQ(util().getColorProfileDirectory(), root.file("fixtures/"));
    util().setColorProfileDirectoryForTesting("");
    // XDG_DATA_DIRS still names the folder without profiles, so the fallback shows again once the
    // testing folder is gone.
    EXPECT_EQ(util().getColorProfileDirectory(), "/usr/share/color/icc/");
    // The environment belongs to the whole process and would steer the profile lookups of later
    // tests.
    unsetenv("XDG_DATA_DIRS");
}
