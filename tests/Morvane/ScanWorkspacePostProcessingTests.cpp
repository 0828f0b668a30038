// Post-processing of each scanned page over the simulated driver: which image operations run,
// in which order and with which diagnostic images, by the kind of run and its options; the
// page numbers; the custom area found on a preview; the straightening failure's message.
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Foundation/FileManager.h"
#include "Foundation/Path.h"
#include "KTRMorvaneUIKit/KTRButton.h"
#include "KTRMorvaneUIKit/KTRThumbItemCell.h"
#include "KTRMorvaneUtility/KTRImageUtility.h"
#include "KTRMorvaneUtility/KTRMorvaneCommonUtility.h"
#include "KTRMorvaneUtility/writeLog.h"
#include "Morvane/KTRScanFileManager.h"
#include "ScanWorkspaceTestSupport.h"
#include "support/EventLoop.h"

namespace {

// Every page operation the image utility is asked for, as "name argument"; straightening
// answers the code set here instead of working.
class OperationLog {
 public:
  // The hook captures this object by address, so the log has to stay alive and in place for as
  // long as the hook is set.
  OperationLog() {
    KTRImageUtility::sharedImageUtility().setOperationHookForTesting(
        [this](const std::string& operation, const std::string& argument) -> std::optional<int> {
          // The hook and take() both touch calls_, so both hold the mutex, which keeps the list
          // whole should an operation run on another thread.
          std::lock_guard lock(mutex_);
          calls_.push_back(argument.empty() ? operation : operation + " " + argument);
          // The code 0 is returned as an answer too, so straightening is answered from here even
          // when it is to succeed. The empty optional below gives no answer for the other
          // operations, which are only recorded.
          if (operation == "autoDeskewImageData") return deskewCode;
          return std::nullopt;
        });
  }
  // Without this the shared utility, which outlives the log, would keep a hook pointing at a
  // destroyed object.
  ~OperationLog() { KTRImageUtility::sharedImageUtility().setOperationHookForTesting(nullptr); }
  // Swaps the list out under the lock: each call returns only what was recorded since the last one
  // and leaves the log empty for the next case.
  std::vector<std::string> take() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> calls;
    calls.swap(calls_);
    return calls;
  }
  // Read at the moment the hook runs, so it is enough to set it before the scan it is meant for.
  int deskewCode = 0;

 private:
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

// Adds to the scan-run fixture what the diagnostic images and the colour profile steps need:
// saving of log images turned on, and a profile directory whose content the test controls.
class PostProcessingTest : public ScanRunTest {
 protected:
  void SetUp() override {
    ScanRunTest::SetUp();
    // The expected steps include the saveLogImage entries, and the files are looked for on disk,
    // so saving has to be on before the first scan.
    setSaveLogImageEnabled(true);
    // One profile in the colour-profile list.
    profiles = root->file("profiles");
    ASSERT_TRUE(NSFileManager::createDirectoryAtPath(profiles, true));
    // The profile is copied from the system. Where that file is absent, the fatal assertion stops
    // the test here in the set-up, before missing colour steps could confuse the result.
    ASSERT_TRUE(NSFileManager::copyItemAtPath("/usr/share/color/icc/sRGB.icc", profiles + "/sRGB.icc"));
    KTRImageUtility::sharedImageUtility().setColorProfileDirectoryForTesting(profiles);
  }
  static std::string logDirectory() { return KTRMorvaneCommonUtility::sharedCommonUtility().getMorvaneLogDirectory(); }
  // Reads the current log file whole; a file that cannot be opened gives an empty string, on which
  // a later search finds nothing.
  static std::string logText() {
    std::ifstream in(currentLogFilePath());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::string profiles;
};

// All cases run in turn on one woken workspace, so their order matters: the page number counts on
// from case to case, and every case sets again the area, rotation, resolution, profile, colour and
// straightening code it depends on.
TEST_F(PostProcessingTest, TheStepsOfEachKindOfRunInOrderWithTheirDiagnosticImages) {
  // The trailing space matches the way OperationLog joins an operation and its argument; the "$"
  // written after it in the cases is replaced by the profile directory.
  const std::string icc = "applyICCToImageDataWithProfileWithMasterGamma ";
  struct Case {
    std::string name;
    bool preview;
    int32_t area;          // ScanAreaCode
    int64_t dpi;
    bool applyICC;
    std::string iccFile;
    bool grey;
    int deskewCode;
    std::vector<std::string> steps;   // "%" stands for the page's base name
    std::string message;              // the straightening failure's alert, "" for none
  };
  // A failed straightening does not shorten the list: with codes 2 and 7 the page is still saved,
  // judged and turned. The cases at 300 and 301 dpi stand on either side of the limit between the
  // two rotation calls.
  const Case cases[] = {
      {"automatic size: straightened, judged, turned upright", false, 0, 100, false, "", false, 0,
       {"saveLogImage %-Scan.tiff", "autoDeskewImageData", "saveLogImage %-Deskew.tiff", "isImageDataDocumentType",
        "applyAutoRotateToImageData method 2", "saveLogImage %-AutoRotate.tiff"},
       ""},
      {"A4: no straightening; the profile, then grey", false, 4, 100, true, "sRGB.icc", true, 0,
       {"saveLogImage %-Scan.tiff", "isImageDataDocumentType", icc + "$/sRGB.icc, gamma 2.2",
        "saveLogImage %-ICC.tiff", "convertImageDataToGrayscaleImage", "saveLogImage %-Gray.tiff"},
       ""},
      {"the custom area, a profile flag without a file", false, 1, 100, true, "", false, 0,
       {"saveLogImage %-Scan.tiff", "isImageDataDocumentType"}, ""},
      {"a profile that is not in the list", false, 4, 100, true, "Elsewhere.icc", false, 0,
       {"saveLogImage %-Scan.tiff", "isImageDataDocumentType"}, ""},
      {"a path in the profile's name: only its file name counts", false, 4, 100, true, "../../tmp/sRGB.icc", false,
       0, {"saveLogImage %-Scan.tiff", "isImageDataDocumentType", icc + "$/sRGB.icc, gamma 2.2", "saveLogImage %-ICC.tiff"},
       ""},
      {"out of memory while straightening", false, 0, 100, false, "", false, 2,
       {"saveLogImage %-Scan.tiff", "autoDeskewImageData", "saveLogImage %-Deskew.tiff", "isImageDataDocumentType",
        "applyAutoRotateToImageData method 2", "saveLogImage %-AutoRotate.tiff"},
       "OUT OF MEMORY !!!! Please refer to the Spec on product webpage."},
      {"another straightening failure", false, 0, 100, false, "", true, 7,
       {"saveLogImage %-Scan.tiff", "autoDeskewImageData", "saveLogImage %-Deskew.tiff", "isImageDataDocumentType",
        "applyAutoRotateToImageData method 2", "saveLogImage %-AutoRotate.tiff", "convertImageDataToGrayscaleImage",
        "saveLogImage %-Gray.tiff"},
       "An Error accurred(ErrorCode:7). Please look Hovanta Technical Support for help."},
      {"300 dpi turns upright with the first form", false, 0, 300, false, "", false, 0,
       {"saveLogImage %-Scan.tiff", "autoDeskewImageData", "saveLogImage %-Deskew.tiff", "isImageDataDocumentType",
        "applyAutoRotateToImageData method 2", "saveLogImage %-AutoRotate.tiff"},
       ""},
      {"301 dpi with the form for higher resolutions", false, 0, 301, false, "", false, 0,
       {"saveLogImage %-Scan.tiff", "autoDeskewImageData", "saveLogImage %-Deskew.tiff", "isImageDataDocumentType",
        "applyAutoRotateExToImageData method 2", "saveLogImage %-AutoRotate.tiff"},
       ""},
      {"a preview: photos looked for, neither straightened nor turned; the profile and grey", true, 0, 600, true,
       "sRGB.icc", true, 0,
       {"saveLogImage %-Scan.tiff", "getPhotoRect", "isImageDataDocumentType", icc + "$/sRGB.icc, gamma 2.2",
        "saveLogImage %-ICC.tiff", "convertImageDataToGrayscaleImage", "saveLogImage %-Gray.tiff",
        "fillImageDataWithPlainColor 240"},
       ""},
      {"a scan after the preview takes the next number", false, 4, 100, false, "", false, 0,
       {"saveLogImage %-Scan.tiff", "isImageDataDocumentType"}, ""},
  };

  KTRScanUtilityTabViewController& scan = wakeShowing(2);
  // This value is the "method 2" in the expected rotation steps.
  scan.nAutoRotateMethod = 2;
  scan.setScanAreaCustom(NSMakeRect(300, 300, 900, 600));
  OperationLog operations;
  std::vector<std::string> messages;
  // Raised once for every case, the preview included: the preview is Scan-0010 and the scan after
  // it Scan-0011.
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scan.setScanArea(c.area);
    scan.changeScanArea(scan.getScanAreaBtn(c.area).get());
    // Set after the area, because choosing a paper size switches auto rotate off and going back to
    // automatic size does not switch it on again.
    scan.setApplyAutoRotate(c.area == 0);
    if (c.dpi == 300) {
      scan.getResolutionBtn(300)->performClick();
    } else {
      // Every resolution except 300 goes through the custom choice, -1, which takes its number
      // from the custom field.
      scan.getResolutionBtn(-1)->performClick();
      scan.setScanResolution_Custom(c.dpi);
    }
    scan.setApplyICC(c.applyICC);
    scan.setIccFile(c.iccFile);
    scan.scanColorItems()[c.grey ? 1 : 0]->performClick();
    operations.deskewCode = c.deskewCode;
    // An answer is scripted only where an alert is expected. The messages are collected in case
    // order and compared after the loop, so an extra alert in any case shows there.
    if (!c.message.empty()) {
      modal.alertButton(0);
      messages.push_back(c.message);
    }
    const int64_t before = roundCount();

    ASSERT_EQ(scan.clickScan(c.preview), 1);
    pumpEvents();
    const std::string base = stringWithFormat("Scan-%04d", ++number);
    std::vector<std::string> expected;
    for (std::string step : c.steps) {
      // In the second case, for example, "saveLogImage %-ICC.tiff" becomes "saveLogImage
      // Scan-0002-ICC.tiff". Only the first mark is replaced, and no step holds more than one of a
      // kind.
      if (size_t at = step.find('%'); at != std::string::npos) step.replace(at, 1, base);
      if (size_t at = step.find('$'); at != std::string::npos) step.replace(at, 1, profiles);
      expected.push_back(step);
    }
    EXPECT_EQ(operations.take(), expected);
    for (const std::string& step : expected) {
      if (step.rfind("saveLogImage ", 0) == 0) {
        // The prefix "saveLogImage " is 13 characters long, so the rest is the bare file name.
        EXPECT_TRUE(NSFileManager::fileExistsAtPath(logDirectory() + "/" + step.substr(13))) << step;
      }
    }
    EXPECT_EQ(scan.scannedImageData(), nullptr) << "released";

    if (c.preview) {
      // A preview adds nothing to the round, so the checks on a stored page further down are
      // skipped for it.
      EXPECT_EQ(roundCount(), before);
      EXPECT_TRUE(scan.hasScanPreview());
      continue;
    }
    // Fatal, because the calls of back() below need at least one stored page.
    ASSERT_EQ(roundCount(), before + 1) << "stored, also after a failed step";
    const auto urls = KTRScanFileManager::sharedScanFileManager()->getCurrentRoundScannedFileURLs();
    EXPECT_EQ(urls.back().path(), logDirectory() + "/" + base + ".tiff");
    EXPECT_FALSE(NSFileManager::fileExistsAtPath(urls.back().path())) << "the page's own address holds no file";
    const int64_t kind = KTRScanFileManager::sharedScanFileManager()->getThumbCellsForCurrentRoundScannedFiles().back()->imageType();
    // Either judgement is accepted; what is checked is that the page was given one of the two
    // kinds at all.
    EXPECT_TRUE(kind == 1 || kind == 2) << kind;
  }
  EXPECT_EQ(alertMessages(), messages);
  const std::string log = logText();
  EXPECT_NE(log.find("colour profile \"Elsewhere.icc\" not applied"), std::string::npos);
}

// Three scans in a row fail with code 4, but only the first alert is answered, with its check box
// ticked. The later two must stay silent and still store their pages.
TEST_F(PostProcessingTest, TheStraighteningFailureIsToldUntilTheUserAsksNotTo) {
  KTRScanUtilityTabViewController& scan = wakeShowing(2);
  scan.getResolutionBtn(-1)->performClick();
  scan.setScanResolution_Custom(50);
  OperationLog operations;
  operations.deskewCode = 4;
  modal.alertButton(0, /*checkbox=*/true);
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    ASSERT_EQ(scan.clickScan(false), 1);
    pumpEvents();
  }
  const std::vector<ModalScript::Run> alerts = modal.runsOf(NSModalKind::Alert);
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].message, "An Error accurred(ErrorCode:4). Please look Hovanta Technical Support for help.");
  EXPECT_EQ(alerts[0].buttons, std::vector<std::string>{"OK"});
  EXPECT_EQ(alerts[0].checkboxTitle, "Do not show the message again.");
  // The tick is written to the settings, which is what silences the next runs.
  EXPECT_FALSE(settings().valueForKeyPath({"ShowCropFailMsg"})->boolValue());
  EXPECT_EQ(roundCount(), 3);
}

TEST(PreviewPhotoArea, TheCustomAreaHoldsEveryPhotoFoundEachEdgeTruncated) {
  struct Case {
    std::string name;
    std::vector<std::string> photos;
    std::optional<NSRect> area;
  };
  // Left and top are the smallest edges, right and bottom the largest, each cut to a whole number
  // before the size is taken. Two photos: the right edges 500.7 and 1100 give 1100, the left is
  // 100, so the width is 1000. One photo: 12.9 + 100.6 = 113.5 is cut to 113, and 113 - 12 = 101,
  // although the photo's own width is 100.6.
  const Case cases[] = {
      {"two photos", {"{{100.7, 50}, {400, 300}}", "{{600, 20.9}, {500, 200}}"}, NSMakeRect(100, 20, 1000, 330)},
      {"one photo", {"{{12.9, 7.5}, {100.6, 50.2}}"}, NSMakeRect(12, 7, 101, 50)},
      {"one inside another", {"{{0, 0}, {2550, 3525}}", "{{10, 10}, {20, 20}}"}, NSMakeRect(0, 0, 2550, 3525)},
      {"none", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(KTRScanUtilityTabViewController::scanAreaAroundPhotoRects(c.photos), c.area);
  }
}

}  // namespace
