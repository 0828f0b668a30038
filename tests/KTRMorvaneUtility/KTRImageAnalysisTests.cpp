// Scan post-processing on drawn scans: photos on the bed, documents against photos, straightening
// and turning upright.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "KTRMorvaneUtility/KTRImageUtility.h"
#include "KTRMorvaneUtility/writeLog.h"
#include "ScanFixtures.h"
#include "support/TempRoot.h"

using namespace scanfix;

namespace {
KTRImageUtility& util() { return KTRImageUtility::sharedImageUtility(); }

// Owns one buffer and deletes it when the scope ends, also when a failed ASSERT leaves the test
// early. Copying is ruled out because two owners would delete the same buffer twice.
struct Buffer {
    KTRImageBuffer* b = nullptr;
    explicit Buffer(KTRImageBuffer* buffer) : b(buffer) {}
    ~Buffer() { util().deleteImageBuffer(b); }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
};

class ScanAnalysis : public ::testing::Test {
protected:
    // Runs before every test of the fixture, so none depends on the switch as another test left
    // it.
    void SetUp() override { setSaveLogImageEnabled(false); }
    TempRoot root;   // the log goes into a temporary root
};

// Size and type are compared first: absdiff throws on images that do not match, while a scan whose
// sides were swapped by a turn should simply count as different.
bool samePixels(const cv::Mat& a, const cv::Mat& b) {
    if (a.size() != b.size() || a.type() != b.type()) return false;
    cv::Mat diff;
    cv::absdiff(a, b, diff);
    // countNonZero takes single-channel images only, so colour samples are laid out as one channel
    // first. One differing sample is enough for false.
    return cv::countNonZero(diff.reshape(1)) == 0;
}

// Where the patch of `original` lies in `result`, to a fraction of a pixel: searched within
// `reach` pixels around `guess` (the patch's expected top-left corner in result).
cv::Point2d locate(const cv::Mat& original, const cv::Rect& patch, const cv::Mat& result, cv::Point guess,
                   int reach) {
    // The search window is clipped to the result, so a guess near the border is allowed. What
    // remains must still be at least as large as the patch, or matchTemplate throws. Unclipped, a
    // reach of 80 gives 161 x 161 positions to score, whatever the patch size.
    const cv::Rect window = cv::Rect(guess.x - reach, guess.y - reach, patch.width + 2 * reach,
                                     patch.height + 2 * reach) &
                            cv::Rect(0, 0, result.cols, result.rows);
    cv::Mat score;
    // This score takes out the mean and the contrast of both sides, so a slight change of
    // brightness between original and result does not move the best place.
    cv::matchTemplate(result(window), original(patch), score, cv::TM_CCOEFF_NORMED);
    cv::Point best;
    cv::minMaxLoc(score, nullptr, nullptr, nullptr, &best);
    // Puts a parabola through the best score and its two neighbours along one axis and returns how
    // far its top lies from the best pixel. With scores 0.80, 0.90 and 0.86 the curve is -0.14 and
    // the shift 0.5 * -0.06 / -0.14, about 0.21 pixels towards the higher neighbour.
    auto refine = [&](int dx, int dy) {
        const cv::Point a = best - cv::Point(dx, dy), c = best + cv::Point(dx, dy);
        // A best place on the rim of the score map has a neighbour missing, so the whole-pixel
        // position stands.
        if (a.x < 0 || a.y < 0 || c.x >= score.cols || c.y >= score.rows) return 0.0;
        const double l = score.at<float>(a), m = score.at<float>(best), r = score.at<float>(c);
        const double curve = l - 2 * m + r;
        // Three equal scores give a curve of 0. There is no top to find then, and dividing would
        // fail.
        return curve < 0 ? 0.5 * (l - r) / curve : 0.0;
    };
    // Scores are counted from the corner of the clipped window, which has to be added back to get
    // a position in the result.
    return cv::Point2d(window.x + best.x + refine(1, 0), window.y + best.y + refine(0, 1));
}

// The turn (degrees, counter-clockwise positive) still left in result against the straight
// original: two patches of the original side by side are found in the result, and the line
// through them measured. The result holds the original centred on its canvas.
double residualTurn(const cv::Mat& originalGrey, const cv::Mat& resultGrey, const cv::Rect& leftPatch,
                    const cv::Rect& rightPatch) {
    // Straightening may enlarge the canvas, so the expected place moves by half the growth. The
    // rounding of the halves does no harm: this only guides the search.
    const cv::Point offset((resultGrey.cols - originalGrey.cols) / 2, (resultGrey.rows - originalGrey.rows) / 2);
    const cv::Point2d a = locate(originalGrey, leftPatch, resultGrey, leftPatch.tl() + offset, 80);
    const cv::Point2d b = locate(originalGrey, rightPatch, resultGrey, rightPatch.tl() + offset, 80);
    // Only the change in the distance between the two patches counts, so a shift of the whole page
    // cancels out.
    const double dx = (b.x - a.x) - (rightPatch.x - leftPatch.x), dy = (b.y - a.y) - (rightPatch.y - leftPatch.y);
    // Image rows grow downwards, hence the minus sign. With patches 1035 pixels apart, a right one
    // found 1.8 pixels too low gives about -0.1 degrees, a clockwise rest.
    return -std::atan2(dy, double(rightPatch.x - leftPatch.x) + dx) * 180.0 / CV_PI;
}

// The darkness of everything on the page against the paper: what straightening must not lose.
double inkMass(const cv::Mat& grey, int paper) {
    cv::Mat below;
    // Floating point keeps the negative values of pixels brighter than the paper, and the
    // threshold then sets them to 0 with everything up to 12 levels darker. At paper 235 a grey of
    // 225 adds nothing and a grey of 40 adds 195, so scan noise does not pile up over a large
    // page.
    cv::subtract(cv::Scalar(paper), grey, below, cv::noArray(), CV_32F);
    cv::threshold(below, below, 12, 0, cv::THRESH_TOZERO);
    return cv::sum(below)[0];
}

// Parses "{{x, y}, {w, h}}".
cv::Rect parseRect(const std::string& text) {
    // Numbers that cannot be read stay 0. The check is an EXPECT because an ASSERT cannot be used
    // in a function that returns a value; the text is printed with the failure.
    int x = 0, y = 0, w = 0, h = 0;
    EXPECT_EQ(std::sscanf(text.c_str(), "{{%d, %d}, {%d, %d}}", &x, &y, &w, &h), 4) << text;
    return cv::Rect(x, y, w, h);
}

constexpr int kPageDpi = 200;
// Body text patches of the 6 x 8 inch page: 0.75-1.75 and 4.2-5.2 inches across, 3.0-3.8 down.
cv::Rect bodyPatch(double left, int dpi) {
    // At 300 dpi a left edge of 0.75 inches gives x 225, y 900 and a patch of 300 x 240 pixels.
    return cv::Rect(int(left * dpi), int(3.0 * dpi), int(1.0 * dpi), int(0.8 * dpi));
}
}  // namespace

// ---- Straightening ----

TEST_F(ScanAnalysis, SkewedTextPagesComeBackStraight) {
    // Pages laid on the bed turned a little either way, in every tone a scan can have.
    const int dpi = 300;
    const cv::Mat page = textPage(dpi);
    // The reference the results are measured against: the page as drawn, never turned, in grey.
    const cv::Mat straightGrey = [&] {
        cv::Mat g;
        cv::cvtColor(page, g, cv::COLOR_BGR2GRAY);
        return g;
    }();
    struct Case {
        double degrees;
        Tone tone;
    };
    // Every size of turn comes in both directions. A correction with the wrong sign would double
    // the skew instead of removing it, and residualTurn would show that.
    const Case cases[] = {{0.6, kColour8}, {-0.6, kGrey8},  {2.5, kGrey16}, {-2.5, kColour8},
                          {6.0, kColour16}, {-6.0, kGrey8}, {11.0, kGrey8}, {-11.0, kColour8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.degrees) + " " + c.tone.name);
        Buffer scan(toBuffer(rotatedBy(page, c.degrees, kPaper), c.tone, dpi));
        // Taken before straightening, which works on the buffer in place. Only the ratio of the
        // two masses is tested, both measured against the same 235.
        const double massBefore = inkMass(grey8Of(scan.b), 235);
        if (c.degrees == 2.5) save(scan.b, "text-page-skewed-2.5-grey16");
        // The checks below make sense only for a straightened scan, so a failure ends the test
        // here.
        ASSERT_EQ(util().autoDeskewImageData(scan.b), 0);
        if (c.degrees == 2.5) save(scan.b, "text-page-straightened-grey16");
        EXPECT_EQ(util().getChannelsOfImageData(scan.b), c.tone.channels);
        EXPECT_EQ(util().getBitsPerSampleOfImageData(scan.b), c.tone.bits);
        const cv::Mat result = grey8Of(scan.b);
        // At 300 dpi the patches start 1035 pixels apart, so 0.1 degrees allows the right one to
        // be about 1.8 pixels off in height.
        EXPECT_NEAR(residualTurn(straightGrey, result, bodyPatch(0.75, dpi), bodyPatch(4.2, dpi)), 0.0, 0.1);
        // Nothing cut off, and the new corners are the paper's colour.
        EXPECT_NEAR(inkMass(result, 235) / massBefore, 1.0, 0.03);
        const cv::Mat pixels = pixelsOf(scan.b);
        // 257 is 65535 / 255 and takes an 8-bit level to its 16-bit place: 200 becomes 51400. The
        // tolerance of 6 levels grows with it, to 1542.
        const double scale = c.tone.bits == 16 ? 257.0 : 1.0;
        cv::Mat paperGrey;
        // One paper-coloured pixel is converted to learn which grey level the paper has in a grey
        // scan.
        cv::cvtColor(cv::Mat(1, 1, CV_8UC3, kPaper), paperGrey, cv::COLOR_BGR2GRAY);
        for (cv::Point corner : {cv::Point(0, 0), cv::Point(pixels.cols - 1, pixels.rows - 1)}) {
            const double expected = c.tone.channels == 3 ? kPaper[0] : paperGrey.at<uint8_t>(0);
            // The row is read as single samples, so the column is multiplied by the channels. That
            // gives the first sample of the pixel, compared in colour with the first component of
            // kPaper.
            const double got = c.tone.bits == 16 ? pixels.at<uint16_t>(corner.y, corner.x * c.tone.channels)
                                                 : pixels.at<uint8_t>(corner.y, corner.x * c.tone.channels);
            EXPECT_NEAR(got, expected * scale, 6 * scale);
        }
    }
}

TEST_F(ScanAnalysis, StraightBlankAndOverTurnedPagesAreLeftAsTheyAre) {
    const cv::Mat page = textPage(kPageDpi);
    cv::Mat blank(page.size(), CV_8UC3, kPaper);
    // The fixed seed draws the same noise on every run. The upper bound is exclusive, so each
    // sample is raised by 0, 1 or 2: a blank page that is not perfectly flat.
    cv::RNG rng(5);
    cv::Mat noise(blank.size(), CV_8UC3);
    rng.fill(noise, cv::RNG::UNIFORM, 0, 3);
    blank += noise;
    struct Case {
        const char* name;
        cv::Mat image;
        Tone tone;
    };
    // Nothing here may be turned: there is no skew to remove, no page or photo edge to go by, or,
    // at 25 degrees, far more skew than the 11 degrees the test above expects to be corrected.
    const Case cases[] = {{"straight page", page, kColour8},
                          {"straight page", page, kGrey16},
                          {"blank page", blank, kColour16},
                          {"blank page", blank, kGrey8},
                          {"photo filling the scan",
                           rotatedBy(photoScene(1200, 800, 6), 3, kBed)(cv::Rect(60, 60, 1080, 740)), kColour8},
                          {"page turned 25 degrees", rotatedBy(page, 25, kPaper), kGrey8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.tone.name);
        Buffer scan(toBuffer(c.image, c.tone, kPageDpi));
        const cv::Mat before = pixelsOf(scan.b);
        // Leaving a scan alone is a success too and also returns 0, so only the pixels tell
        // whether something was turned.
        EXPECT_EQ(util().autoDeskewImageData(scan.b), 0);
        EXPECT_TRUE(samePixels(pixelsOf(scan.b), before));
    }
}

TEST_F(ScanAnalysis, APhotoOnTheBedIsStraightenedByItsEdges) {
    const int dpi = 150;
    // The same layout with no turn is the reference. The photo sits in the middle of the 8.5 x 11
    // inch bed (4.25 and 5.5), so it stays there when straightened, as residualTurn expects of its
    // original.
    const Bed straight = bedWithPhotos(8.5, 11.0, dpi, {{4.25, 5.5, 6.0, 4.0, 0.0}});
    cv::Mat straightGrey;
    cv::cvtColor(straight.image, straightGrey, cv::COLOR_BGR2GRAY);
    // At 150 dpi the photo is about 900 pixels wide, which puts the starts of the two patches
    // about 640 pixels apart.
    const cv::Rect photo = straight.photos[0];
    // Patches in the upper part of the photo, near its left and right ends.
    const cv::Rect left(photo.x + 40, photo.y + 60, 180, 150), right(photo.br().x - 220, photo.y + 60, 180, 150);
    for (double degrees : {3.0, -1.5}) {
        for (const Tone& tone : {kColour8, kGrey16}) {
            SCOPED_TRACE(std::to_string(degrees) + " " + tone.name);
            const Bed bed = bedWithPhotos(8.5, 11.0, dpi, {{4.25, 5.5, 6.0, 4.0, degrees}});
            Buffer scan(toBuffer(bed.image, tone, dpi));
            if (degrees == 3.0 && tone.bits == 8) save(scan.b, "bed-photo-skewed-3-colour8");
            ASSERT_EQ(util().autoDeskewImageData(scan.b), 0);
            if (degrees == 3.0 && tone.bits == 8) save(scan.b, "bed-photo-straightened-colour8");
            // Over 640 pixels, 0.25 degrees is a height difference of about 2.8 pixels.
            EXPECT_NEAR(residualTurn(straightGrey, grey8Of(scan.b), left, right), 0.0, 0.25);
        }
    }
}

// ---- Turning upright ----

TEST_F(ScanAnalysis, QuarterTurnedPagesAndPhotosComeUpright) {
    const cv::Mat page = textPage(kPageDpi);
    const cv::Mat scene = photoScene(900, 600, 1);
    struct Case {
        const char* name;
        cv::Mat upright;
        Tone tone;
    };
    const Case cases[] = {{"text page", page, kColour8}, {"text page", page, kGrey16},
                          {"photo", scene, kColour8},    {"photo", scene, kGrey8},
                          {"photo", scene, kColour16}};
    for (const Case& c : cases) {
        for (int turns = 0; turns < 4; ++turns) {
            SCOPED_TRACE(std::string(c.name) + " " + c.tone.name + " turned " + std::to_string(90 * turns));
            // The upright image goes through the tone conversion once and the turned scan is made
            // from its pixels. Quarter turns only move pixels, so the result can be demanded to be
            // equal sample for sample.
            Buffer upright(toBuffer(c.upright, c.tone, kPageDpi));
            Buffer scan(bufferOf(turned(pixelsOf(upright.b), turns), kPageDpi));
            if (turns == 1 && c.tone.bits == 8) save(scan.b, std::string(c.name) + "-turned-90-" + c.tone.name);
            // Turned clockwise by `turns`, it needs the rest of a full turn.
            EXPECT_EQ(util().applyAutoRotateToImageData(scan.b, 0), (4 - turns) % 4);
            EXPECT_TRUE(samePixels(pixelsOf(scan.b), pixelsOf(upright.b)));
        }
    }
}

TEST_F(ScanAnalysis, ScansAbove300DpiAreTurnedByAReducedCopyWithTheSameAnswer) {
    const int dpi = 600;
    const cv::Mat page = textPage(dpi);
    for (int turns : {1, 2}) {
        SCOPED_TRACE(turns);
        // Each call turns its buffer in place, so the two need a scan of their own.
        Buffer plain(toBuffer(turned(page, turns), kColour8, dpi));
        Buffer ex(toBuffer(turned(page, turns), kColour8, dpi));
        const int answer = util().applyAutoRotateToImageData(plain.b, 0);
        // No modulo is needed as 0 turns is not tried: the answers are 3 and 2.
        EXPECT_EQ(answer, 4 - turns);
        EXPECT_EQ(util().applyAutoRotateExToImageData(ex.b, 0), answer);
        EXPECT_TRUE(samePixels(pixelsOf(ex.b), pixelsOf(plain.b)));
    }
}

TEST_F(ScanAnalysis, UndecidedOrientationLeavesTheImageAlone) {
    cv::Mat blank(1600, 1200, CV_8UC3, kPaper);
    cv::Mat flat(600, 900, CV_8UC3, cv::Scalar(90, 120, 140));
    struct Case {
        const char* name;
        cv::Mat image;
        int method;
    };
    // The first two show nothing to decide by. The others have a clear orientation, but the method
    // number forces the analysis meant for the other kind of image, which must not guess.
    const Case cases[] = {{"blank page", blank, 0},
                          {"flat colour", flat, 0},
                          {"a photo read as text", photoScene(900, 600, 2), 1},
                          {"a page read as a scene", textPage(kPageDpi), 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Buffer scan(toBuffer(turned(c.image, 1), kColour8, kPageDpi));
        const cv::Mat before = pixelsOf(scan.b);
        // -1 means undecided and is kept apart from 0, which says that the image is upright
        // already. The scans are a quarter turned, so 0 would be a wrong answer here.
        EXPECT_EQ(util().applyAutoRotateToImageData(scan.b, c.method), -1);
        EXPECT_TRUE(samePixels(pixelsOf(scan.b), before));
    }
}

TEST_F(ScanAnalysis, MethodNumbersChooseTheAnalysis) {
    // The page has two clockwise turns and so needs 2 more; the photo has three and needs 1.
    const cv::Mat page = turned(textPage(kPageDpi), 2), scene = turned(photoScene(900, 600, 3), 3);
    struct Case {
        const char* name;
        // A reference is enough: page and scene outlive the table.
        const cv::Mat& image;
        int method, answer;
    };
    // Numbers other than 1 and 2 act like 0, where the image itself decides between text and
    // scene. Both 7 and -3 are tried, on one kind of image each.
    const Case cases[] = {{"page, default", page, 0, 2},  {"page, text", page, 1, 2},
                          {"page, unknown number", page, 7, 2}, {"photo, default", scene, 0, 1},
                          {"photo, scene", scene, 2, 1},  {"photo, unknown number", scene, -3, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Buffer scan(toBuffer(c.image, kColour8, kPageDpi));
        EXPECT_EQ(util().applyAutoRotateToImageData(scan.b, c.method), c.answer);
    }
}

// ---- Documents and photos ----

TEST_F(ScanAnalysis, DocumentsAreToldFromPhotos) {
    const cv::Mat page = textPage(kPageDpi);
    const Bed bed = bedWithPhotos(8.5, 11.0, 150, {{4.25, 5.5, 6.0, 4.0, 2.0}});
    cv::Mat blank(1600, 1200, CV_8UC3, kPaper);
    struct Case {
        const char* name;
        cv::Mat image;
        bool document;
    };
    // A blank page counts as a document, and neither skew nor a quarter turn may change the
    // answer. The bed with a photo on it is a photo although bare bed surrounds it.
    const Case cases[] = {{"text page", page, true},
                          {"skewed text page", rotatedBy(page, -4, kPaper), true},
                          {"text page on its side", turned(page, 3), true},
                          {"blank page", blank, true},
                          {"photo", photoScene(1200, 800, 4), false},
                          {"photo on its side", turned(photoScene(1200, 800, 5), 1), false},
                          {"photo lying on the bed", bed.image, false}};
    // All seven images are tried in all four tones, since the answer may not hang on colour or bit
    // depth.
    for (const Case& c : cases)
        for (const Tone& tone : {kColour8, kGrey8, kColour16, kGrey16}) {
            SCOPED_TRACE(std::string(c.name) + " " + tone.name);
            Buffer scan(toBuffer(c.image, tone, kPageDpi));
            EXPECT_EQ(util().isImageDataDocumentType(scan.b), c.document);
        }
}

// ---- Photos on the bed ----

TEST_F(ScanAnalysis, PhotosOnTheBedAreFound) {
    const int dpi = 300;   // a preview of the whole bed
    // A tenth of an inch, 30 pixels at this resolution.
    const int margin = dpi / 10;
    struct Case {
        const char* name;
        std::vector<Placed> photos;
        Tone tone;
    };
    const Case cases[] = {
        {"two photos, straight", {{2.6, 2.4, 4.0, 3.0, 0.0}, {5.6, 7.6, 4.0, 5.0, 0.0}}, kColour8},
        {"two photos, turned both ways", {{2.6, 2.4, 4.0, 3.0, 2.5}, {5.6, 7.6, 4.0, 5.0, -4.0}}, kColour8},
        {"two photos, grey 16-bit", {{2.6, 2.4, 4.0, 3.0, -1.5}, {5.6, 7.6, 4.0, 5.0, 3.0}}, kGrey16},
        {"side by side", {{2.3, 3.0, 3.6, 5.0, 1.0}, {6.3, 3.2, 3.6, 5.0, -1.0}}, kColour16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.tone.name);
        const Bed bed = bedWithPhotos(8.5, 11.7, dpi, c.photos);
        Buffer scan(toBuffer(bed.image, c.tone, dpi));
        if (c.photos[0].degrees == 2.5) save(scan.b, "bed-two-photos");
        // Finding photos must only read the scan; this is compared with its pixels after the
        // search.
        const cv::Mat before = pixelsOf(scan.b);
        const std::vector<std::string> found = util().getPhotoRect(scan.b);
        EXPECT_TRUE(samePixels(pixelsOf(scan.b), before));
        // Must stop the test when it fails, because the first two entries are read next.
        ASSERT_EQ(found.size(), 2u);
        // Each photo lies inside its rectangle, which is no more than the margin larger.
        std::vector<cv::Rect> expected = bed.photos;
        std::vector<cv::Rect> rects = {parseRect(found[0]), parseRect(found[1])};
        // Found and expected rectangles are paired by index, so getPhotoRect has to keep to the
        // order of bed.photos: the upper photo first and, side by side, the left one.
        for (size_t i = 0; i < 2; ++i) {
            // A photo can be found only as far as the scan shows it, so the expected rectangle is
            // limited to the image.
            const cv::Rect want = expected[i] & cv::Rect(0, 0, bed.image.cols, bed.image.rows);
            const cv::Rect got = rects[i];
            SCOPED_TRACE(found[i]);
            // The overlap equals the wanted rectangle only if the found one contains it whole. The
            // four differences below then cannot be negative, and each side is held to the margin
            // by itself.
            EXPECT_EQ((want & got), want) << "the photo is cut";
            EXPECT_LE(want.x - got.x, margin);
            EXPECT_LE(want.y - got.y, margin);
            EXPECT_LE(got.br().x - want.br().x, margin);
            EXPECT_LE(got.br().y - want.br().y, margin);
        }
    }
}

TEST_F(ScanAnalysis, AnEmptyBedOrOneWithSpecksHasNoPhotos) {
    const int dpi = 300;
    const Bed empty = bedWithPhotos(8.5, 11.7, dpi, {});
    // Copying a cv::Mat shares its pixels; without the clone the specks would be drawn on the
    // empty bed as well.
    cv::Mat specks = empty.image.clone();
    // Dust and a hair: dark, but far smaller than any photo.
    cv::circle(specks, cv::Point(400, 500), 6, cv::Scalar(40, 40, 40), cv::FILLED);
    cv::circle(specks, cv::Point(1900, 2700), 10, cv::Scalar(70, 60, 60), cv::FILLED);
    cv::line(specks, cv::Point(1200, 1000), cv::Point(1290, 1060), cv::Scalar(50, 50, 50), 2);
    for (const cv::Mat& image : {empty.image, specks}) {
        Buffer scan(toBuffer(image, kColour8, dpi));
        EXPECT_TRUE(util().getPhotoRect(scan.b).empty());
    }
}

// ---- Buffers with nothing or almost nothing in them ----

TEST_F(ScanAnalysis, NullAndTinyBuffersGiveTheirResultWithoutHarm) {
    // Each call reports null in its own way: false, an empty list, 1 from straightening and -1
    // from turning. For straightening this differs from the 0 of an image too small to judge,
    // further down.
    KTRImageBuffer* none = nullptr;
    EXPECT_FALSE(util().fillImageDataWithPlainColor(none, 240));
    EXPECT_TRUE(util().getPhotoRect(none).empty());
    EXPECT_EQ(util().autoDeskewImageData(none), 1);
    EXPECT_FALSE(util().isImageDataDocumentType(none));
    EXPECT_EQ(util().applyAutoRotateToImageData(none, 0), -1);
    EXPECT_EQ(util().applyAutoRotateExToImageData(none, 0), -1);
    EXPECT_FALSE(util().convertImageDataToGrayscaleImage(none));
    const std::string srgb = util().getColorProfileDirectory() + "sRGB.icc";
    EXPECT_FALSE(util().applyICCToImageDataWithProfileWithMasterGamma(none, srgb, 1.0));
    // After all these calls there is still no buffer: none was made in its place.
    EXPECT_EQ(none, nullptr);

    // One pixel, a single column, a single row and a few pixels, in each tone: sizes where an
    // analysis that shrinks the image or looks at neighbours could run out of pixels.
    for (const Tone& tone : {kColour8, kColour16, kGrey8, kGrey16})
        for (cv::Size size : {cv::Size(1, 1), cv::Size(1, 40), cv::Size(40, 1), cv::Size(3, 2)}) {
            SCOPED_TRACE(std::string(tone.name) + " " + std::to_string(size.width) + "x" + std::to_string(size.height));
            const cv::Mat image(size, CV_8UC3, cv::Scalar(30, 60, 90));
            Buffer scan(toBuffer(image, tone, 600));
            ASSERT_TRUE(scan.b);
            const cv::Mat before = pixelsOf(scan.b);
            EXPECT_TRUE(util().getPhotoRect(scan.b).empty());
            EXPECT_EQ(util().autoDeskewImageData(scan.b), 0);
            // Either answer will do for so few pixels; the call only has to return and leave them
            // unchanged.
            util().isImageDataDocumentType(scan.b);
            EXPECT_EQ(util().applyAutoRotateToImageData(scan.b, 0), -1);
            EXPECT_EQ(util().applyAutoRotateExToImageData(scan.b, 0), -1);
            EXPECT_TRUE(samePixels(pixelsOf(scan.b), before));
            // These two write to the buffer, so they come after the comparison with the earlier
            // pixels. The size must survive both.
            EXPECT_TRUE(util().convertImageDataToGrayscaleImage(scan.b));
            EXPECT_TRUE(util().fillImageDataWithPlainColor(scan.b, 240));
            EXPECT_EQ(util().getWidthOfImageData(scan.b), uint64_t(size.width));
            EXPECT_EQ(util().getHeightOfImageData(scan.b), uint64_t(size.height));
        }
}
