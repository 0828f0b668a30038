// The scan run over the simulated driver: what refuses a run, what the driver is asked for, what
// follows a stored scan in each workspace, and Cancel before and after the image was stored.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "AppKit/NSApplication.h"
#include "Foundation/Date.h"
#include "Foundation/FileManager.h"
#include "KTRMorvaneUIKit/KTRButton.h"
#include "KTRMorvaneUIKit/KTRComboBox.h"
#include "KTRMorvaneUIKit/KTRProgressPanelLite.h"
#include "KTRMorvaneUIKit/KTRTabView.h"
#include "KTRMorvaneUIKit/KTRTabViewItem.h"
#include "KTRMorvaneUIKit/KTRThumbItemCell.h"
#include "KTRMorvaneUtility/KTRImageUtility.h"
#include "KTRMorvaneUtility/KTRMorvaneCommonUtility.h"
#include "KTRMorvaneUtility/writeLog.h"
#include "Morvane/KTRSaveUtility.h"
#include "Morvane/KTRScanFileManager.h"
#include "Morvane/KTRScanUtility.h"
#include "ScanWorkspaceTestSupport.h"
#include "ShellTestSupport.h"
#include "support/EventLoop.h"

namespace {

// A file that cannot be opened gives an empty string rather than an error, so a log that does not
// exist yet counts as holding no lines.
std::string readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The search resumes one character after each hit, not after its end, so overlapping hits count
// too: "aa" is found twice in "aaa".
size_t occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Registers itself with the shared save utility for as long as it lives. Leaving scope clears the
// delegate instead of restoring an earlier one, so two of these must not overlap, and a loop that
// declares one per row starts each row with no recorded calls.
class RecordingSaveDelegate : public KTRSaveUtilityDelegate {
 public:
  RecordingSaveDelegate() { KTRSaveUtility::saveUtility()->setDelegate(this); }
  ~RecordingSaveDelegate() override { KTRSaveUtility::saveUtility()->setDelegate(nullptr); }
  void KTRSaveUtilityDoSave(bool warnFirst, bool finishAnyway) override { calls.push_back({warnFirst, finishAnyway}); }
  std::vector<std::pair<bool, bool>> calls;
};

// ---- Refusals ----

TEST_F(ScanRunTest, RefusalsAnswerNotStartedAndSayWhy) {
  const std::string resolution = "Please enter a valid resolution between 50 and 1200.";
  const std::string limit =
      "Please remove the inserted photo and save all the scanned images first then start the scanning process again.";
  const std::string unplugged = "Please connect the scanner or click any button to call scanner up.";
  struct Case {
    std::string name;
    bool preview;
    int64_t dpi;             // -1 keeps 300
    int64_t photoLimit;      // with three images in the round
    // The accepted rows for resolution and limit run unplugged on purpose: the run passes the
    // check under test and then stops at the missing scanner, so no row ever starts a scan.
    bool connected;
    int32_t area;            // -1 keeps automatic size
    std::string message;     // "" for none
    bool saved;              // the profile was written
  };
  const Case cases[] = {
      {"one below the least resolution", false, 49, 0, true, -1, resolution, false},
      {"one above the most resolution", false, 1201, 0, true, -1, resolution, false},
      {"the least resolution, accepted", false, 50, 0, false, -1, unplugged, true},
      {"the most resolution, accepted", false, 1200, 0, false, -1, unplugged, true},
      {"a scan at the photo limit", false, -1, 3, true, -1, limit, false},
      {"a preview at the photo limit", true, -1, 3, true, -1, limit, false},
      {"no limit with 0", false, -1, 0, false, -1, unplugged, true},
      {"no scanner", false, -1, 0, false, -1, unplugged, true},
      {"a code with no area", false, -1, 0, true, 9, "", true},
      {"a custom area off the bed", false, -1, 0, true, 1, "", true},
  };
  // Filled once for all rows, because refused runs add nothing. With three images a limit of 3 is
  // already reached, while a limit of 0 lets the run go on to the next check.
  addImagesToRound(3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    simulatedScanner().SetConnected(c.connected ? 1 : 0);
    KTRScanUtilityTabViewController& scan = wake();
    // The button for -1 selects the custom resolution, and only then does the number set after it
    // count. Rows with -1 in the table take the fixed 300 instead.
    if (c.dpi > 0) {
      scan.getResolutionBtn(-1)->performClick();
      scan.setScanResolution_Custom(c.dpi);
    } else {
      scan.getResolutionBtn(300)->performClick();
    }
    scan.setPhotoLimitForEdit(c.photoLimit);
    if (c.area >= 0) scan.setScanArea(c.area);
    // Only the row with area 1 uses this rectangle. It starts at x = 3000, beyond the right edge
    // of a bed 2550 wide, so no part of it is left to scan.
    scan.setScanAreaCustom(NSMakeRect(3000, 100, 200, 200));
    // A value of this row alone, which only a save of the settings puts into the profile.
    const int64_t mark = 10 + (&c - cases);
    scan.setContinuousScanSeconds(mark);
    // The record of modal runs grows over the whole loop, so each row compares against the count
    // taken just before its own run.
    const size_t alerts = modal.runsOf(NSModalKind::Alert).size();
    // The answer has to be queued before clickScan, since the alert is shown and answered inside
    // that call. Rows without a message queue none.
    if (!c.message.empty()) modal.alertButton(0);

    EXPECT_EQ(scan.clickScan(c.preview), 0);
    EXPECT_FALSE(gIsScanning);
    const std::vector<ModalScript::Run> shown = modal.runsOf(NSModalKind::Alert);
    // This has to be an assertion that stops the test, because the next check reads the last
    // element of the list.
    ASSERT_EQ(shown.size(), alerts + (c.message.empty() ? 0 : 1));
    if (!c.message.empty()) {
      EXPECT_EQ(shown.back().message, c.message);
    }
    // The list must stay in a named variable, as the pointer fetched from it on the next line
    // leads into it.
    const PropertyList written = profile();
    const PropertyList* stored = written.valueForKeyPath({"ScanUtility", "Current", "ContinuousScanSeconds"});
    // Checks both directions at once: accepted rows must have written their mark, refused ones
    // must not, and a missing key counts as not written. Together the rows show the order in the
    // run: resolution and photo limit are checked before the settings are saved, the scanner and
    // the area afterwards.
    EXPECT_EQ(stored && stored->integerValue() == mark, c.saved);
    EXPECT_EQ(roundCount(), 3);
    EXPECT_EQ(simulatedScanner().CallCount(SCANAPI_SLOT_START_SCAN), 0u);
  }
}

TEST_F(ScanRunTest, ARunGoingRefusesASecondAtOnceWithoutALogLine) {
  KTRScanUtilityTabViewController& scan = wake();
  const std::string log = currentLogFilePath();
  const size_t lines = occurrences(readWhole(log), "--> clickScan");
  // Setting the flag by hand stands for a run in progress. Both ways in, the controller's
  // clickScan and the utility's doScan, must then answer 0 without touching the flag.
  gIsScanning = true;
  EXPECT_EQ(scan.clickScan(false), 0);
  EXPECT_EQ(KTRScanUtility::scanUtility()->doScan(), 0);
  EXPECT_TRUE(gIsScanning) << "the run going keeps its flag";
  // The count is compared with the one taken before the calls, so earlier lines in the same log do
  // not matter.
  EXPECT_EQ(occurrences(readWhole(log), "--> clickScan"), lines);
  EXPECT_TRUE(modal.runs().empty());
}

TEST_F(ScanRunTest, AnUnpluggedScannerIsToldBeforeTheAreaIsMeasured) {
  // A size that differs from the simulated bed's 2550 x 3525. Had the run measured the bed before
  // noticing the missing scanner, this value would have been replaced.
  setSetting({"ScanUtility", "ScanAreaMax"}, "{{0, 0}, {1000, 1000}}");
  simulatedScanner().SetConnected(0);
  KTRScanUtilityTabViewController& scan = wake();
  modal.alertButton(0);
  EXPECT_EQ(scan.clickScan(false), 0);
  EXPECT_EQ(scan.scanAreaMax(), NSMakeRect(0, 0, 1000, 1000));
  EXPECT_EQ(KTRMorvaneCommonUtility::sharedCommonUtility().getCurrentSavePath(),
            KTRMorvaneCommonUtility::sharedCommonUtility().getUserDocumentsDirectory() + "/03-09-2026/");
}

// ---- What the driver is asked for ----

TEST_F(ScanRunTest, TheDriverGetsTheChosenScanAndAPreviewOfTheWholeBed) {
  SimScannerControl& sim = simulatedScanner();
  // The Save workspace is shown because a stored scan has no follow-up there: the tab stays and
  // nothing is saved, so the second run starts from the same place.
  KTRScanUtilityTabViewController& scan = wakeShowing(2);
  scan.getScanAreaBtn(4)->performClick();        // A4: 2482 x 3508
  scan.getResolutionBtn(200)->performClick();
  scan.scanColorItems()[1]->performClick();      // grey is made from a colour scan
  ASSERT_EQ(scan.clickScan(false), 1);
  auto& utility = KTRMorvaneCommonUtility::sharedCommonUtility();
  EXPECT_STREQ(KTRScanner::defaultScanner().MyScanInfo()->szSavePath,
               (utility.getUserDocumentsDirectory() + "/03-09-2026/").c_str());
  EXPECT_FALSE(NSFileManager::fileExistsAtPath(utility.getUserDocumentsDirectory() + "/03-09-2026"))
      << "the folder is made by whoever saves into it";

  struct Expected {
    std::string name;
    bool preview;
    double width, height;   // 1/300 inch
    uint32_t dpi;
    uint16_t bits;
  };
  // The preview row expects 300 dpi, 8 bits and the full bed although 600 dpi and 48 bits are
  // selected right before it, which shows that a preview ignores the chosen options.
  const Expected runs[] = {{"the scan", false, 2482, 3508, 200, 8}, {"the preview", true, 2550, 3525, 300, 8}};
  for (const Expected& e : runs) {
    SCOPED_TRACE(e.name);
    // The scan itself already ran above the loop. The preview may start only in its own pass,
    // because LastRecord returns the latest record and would otherwise hide the scan's.
    if (e.preview) {
      scan.getResolutionBtn(600)->performClick();
      scan.bitCombobox()->userSelectedItemAtIndex(1);
      ASSERT_EQ(scan.scanBit(), 48);
      ASSERT_EQ(scan.clickScan(true), 1);
    }
    tagSCANAPI_SCAN_PROPERTY property{};
    // The returned size must equal the whole structure, otherwise the fields read below could
    // still be the zeros they were initialised with.
    ASSERT_EQ(sim.LastRecord(SIMSCANNER_RECORD_SCAN_PROPERTY, &property, sizeof property), sizeof property);
    EXPECT_EQ(static_cast<int32_t>(property.imageType), 2) << "colour";
    EXPECT_EQ(static_cast<uint16_t>(property.wBitsPerChannel), e.bits);
    EXPECT_EQ(static_cast<uint32_t>(property.dwXResolution), e.dpi);
    EXPECT_EQ(static_cast<uint32_t>(property.dwYResolution), e.dpi);
    const tagSCANAPI_SCAN_AREA area = property.area;
    EXPECT_EQ(area.origin.x, 0);
    EXPECT_EQ(area.origin.y, 0);
    // The driver takes inches while the workspace counts in 1/300 inch, so the A4 width of 2482
    // arrives as about 8.273 and is multiplied back for the comparison.
    EXPECT_NEAR(area.extent.x * 300, e.width, 0.01);
    EXPECT_NEAR(area.extent.y * 300, e.height, 0.01);
    tagSCANAPI_STARTSCAN start{};
    ASSERT_EQ(sim.LastRecord(SIMSCANNER_RECORD_STARTSCAN_IN, &start, sizeof start), sizeof start);
    EXPECT_TRUE(start.dwOption & SCANAPI_OPTION_COLOR);
  }
  EXPECT_EQ(scan.scanResolution(), 600) << "the options stay as they were";
  EXPECT_EQ(scan.scanBit(), 48);
  EXPECT_EQ(scan.scanArea(), 0) << "after a preview, automatic size";
  EXPECT_EQ(sim.Rejections(), 0u);
}

TEST_F(ScanRunTest, OnlyThePartOfTheAreaOnTheBedIsScanned) {
  SimScannerControl& sim = simulatedScanner();
  KTRScanUtilityTabViewController& scan = wakeShowing(2);
  scan.getResolutionBtn(-1)->performClick();
  scan.setScanResolution_Custom(50);
  scan.setScanArea(1);
  // Fractions are dropped, not rounded: the origin becomes 2000, 3000. What remains up to the
  // bed's edges is 2550 - 2000.7 = 549.3 and 3525 - 3000.2 = 524.8, which give 549 and 524.
  scan.setScanAreaCustom(NSMakeRect(2000.7, 3000.2, 900, 900));   // over the bed's corner
  ASSERT_EQ(scan.clickScan(false), 1);
  tagSCANAPI_SCAN_PROPERTY property{};
  ASSERT_EQ(sim.LastRecord(SIMSCANNER_RECORD_SCAN_PROPERTY, &property, sizeof property), sizeof property);
  const tagSCANAPI_SCAN_AREA area = property.area;
  EXPECT_NEAR(area.origin.x * 300, 2000, 0.01);
  EXPECT_NEAR(area.origin.y * 300, 3000, 0.01);
  EXPECT_NEAR(area.extent.x * 300, 549, 0.01);
  EXPECT_NEAR(area.extent.y * 300, 524, 0.01);
  EXPECT_EQ(sim.Rejections(), 0u);
}

TEST(ScanRunSavePath, TheDriversSaveFolderIsCutBeforeACharacterThatWouldNotFit) {
  const std::string e = "\xC3\xA9", euro = "\xE2\x82\xAC";
  struct Case {
    std::string name, path, kept;
  };
  // At most 259 bytes are kept, and a character is kept whole or not at all. After 258 letters a
  // two-byte character would end at byte 260, so it goes entirely; after 257 it ends exactly at
  // 259 and stays, and only the "b" is lost. A three-byte sign after 257 letters would also need
  // 260.
  const Case cases[] = {
      {"short", "/home/a/Documents/03-09-2026/", "/home/a/Documents/03-09-2026/"},
      {"259 bytes", std::string(259, 'a'), std::string(259, 'a')},
      {"260 bytes", std::string(260, 'a'), std::string(259, 'a')},
      {"a two-byte letter across the end", std::string(258, 'a') + e + "b", std::string(258, 'a')},
      {"a two-byte letter ending there", std::string(257, 'a') + e + "b", std::string(257, 'a') + e},
      {"a three-byte sign across the end", std::string(257, 'a') + euro, std::string(257, 'a')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(KTRScanUtilityTabViewController::savePathForScanInfo(c.path), c.kept);
  }
}

// ---- What follows a stored scan ----

TEST_F(ScanRunTest, EachWorkspaceFollowsAStoredScanByItsRow) {
  struct Case {
    std::string name;
    // Tab index: 0 is Scan, 1 is Edit and 2 is Save.
    long shown;
    bool fortyEight, oneClick;
    long shownAfter;
    size_t saves, didScans;
    bool continuous;   // "StartContinuousScan" written YES
  };
  // The rows also fix the precedence. 48 bits wins over one-click completion, one-click completion
  // wins over the shown workspace, and only when neither applies does the shown tab decide.
  const Case cases[] = {
      {"48 bits from Edit go to Save", 1, true, false, 2, 0, 0, false},
      {"48 bits before one-click completion", 0, true, true, 2, 0, 0, false},
      {"one-click completion from Scan saves at once", 0, false, true, 0, 1, 0, false},
      {"one-click completion from Edit saves at once", 1, false, true, 1, 1, 0, false},
      {"from Scan to Edit", 0, false, false, 1, 0, 0, true},
      {"in Edit, the did-scan notification", 1, false, false, 1, 0, 1, false},
      {"in Save, nothing", 2, false, false, 2, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Reset for every row, since the row from Scan to Edit leaves YES behind and the rows after it
    // expect NO.
    setSetting({"ScanUtility", "StartContinuousScan"}, false);
    KTRScanUtilityTabViewController& scan = wakeShowing(c.shown);
    chooseSmallScan(scan);
    scan.bitCombobox()->userSelectedItemAtIndex(c.fortyEight ? 1 : 0);
    scan.setApplyOneClickCompletion(c.oneClick);
    // Created after the options are set, so that only calls made by the run itself are recorded.
    RecordingSaveDelegate saves;
    NotificationRecorder didScan({KTRScanUtilityTabViewControllerDidScanNotification});
    const int64_t before = roundCount();

    EXPECT_EQ(scan.clickScan(false), 1);
    EXPECT_FALSE(gIsScanning);
    EXPECT_EQ(roundCount(), before + 1);
    EXPECT_EQ(tabs->indexOfSelectedTabViewItem(), c.shownAfter);
    ASSERT_EQ(saves.calls.size(), c.saves);
    if (c.saves) {
      EXPECT_EQ(saves.calls[0], std::make_pair(false, true)) << "no warning, and the round ends anyway";
    }
    ASSERT_EQ(didScan.notifications().size(), c.didScans);
    if (c.didScans) {
      EXPECT_EQ(didScan.notifications()[0].object, &scan);
    }
    // The value can be read without a null check because the key was written at the top of the
    // row.
    EXPECT_EQ(settings().valueForKeyPath({"ScanUtility", "StartContinuousScan"})->boolValue(), c.continuous);
    EXPECT_TRUE(alertMessages().empty());
  }
}

TEST_F(ScanRunTest, TheOnScreenScanButtonTurnsOneClickCompletionOffAndIsNoButtonRound) {
  KTRScanUtilityTabViewController& scan = wakeShowing(0);
  chooseSmallScan(scan);
  // A direct clickScan would keep this choice and save at once, as in the table above. The button
  // clears it before the run, so the scan goes on to Edit like a plain one.
  scan.setApplyOneClickCompletion(true);
  RecordingSaveDelegate saves;
  scan.scanButton()->performClick();
  EXPECT_FALSE(scan.bHWScan());
  EXPECT_TRUE(saves.calls.empty());
  EXPECT_EQ(tabs->indexOfSelectedTabViewItem(), 1);
  EXPECT_FALSE(profile().valueForKeyPath({"ScanUtility", "Current", "ApplyOneClickCompletion"})->boolValue())
      << "saved off with the settings";
  EXPECT_EQ(roundCount(), 1);
}

// ---- Failures and Cancel ----

TEST_F(ScanRunTest, ADriverFailureIsToldAndStoresNothing) {
  SimScannerControl& sim = simulatedScanner();
  KTRScanUtilityTabViewController& scan = wakeShowing(0);
  chooseSmallScan(scan);
  sim.InjectResult(SCANAPI_SLOT_SET_SCAN_PROPERTY, SCANAPI_RET_DRIVER_PAPER_JAM, 0, 1);
  // Two alerts follow the failure, and each needs an answer queued. Only the text of the second is
  // checked below.
  modal.alertButton(0).alertButton(0);
  // clickScan answers 0 when no run started, 255 when it was cancelled and 1 when it ran, even if
  // the driver failed on the way.
  EXPECT_EQ(scan.clickScan(false), 1) << "the run took place";
  const std::vector<std::string> messages = alertMessages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[1], "There is not enough memory to complete the scan.");
  EXPECT_EQ(roundCount(), 0);
  EXPECT_EQ(tabs->indexOfSelectedTabViewItem(), 0);
  EXPECT_EQ(scan.scannedImageData(), nullptr);
  EXPECT_FALSE(gIsScanning);
}

TEST_F(ScanRunTest, CancelBeforeTheDataAnswersCancelledAndStoresNothing) {
  SimScannerControl& sim = simulatedScanner();
  KTRScanUtilityTabViewController& scan = wakeShowing(0);
  chooseSmallScan(scan);
  // The read is held before the run starts, so Cancel is certain to come before any image data has
  // arrived.
  sim.Hold(SCANAPI_SLOT_READ);
  std::string message;
  // The block is only registered here; it runs while clickScan below shows its progress panel.
  // Cancel is pressed before the read is released, so the driver returns into a run that is
  // already cancelled.
  modal.windowDuring([&] {
    ASSERT_EQ(sim.WaitBlocked(SCANAPI_SLOT_READ, 10000), 1);
    auto panel = runningPanel();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->message(), "Scanning...");
    EXPECT_TRUE(panel->showsCancelButton());
    EXPECT_TRUE(panel->performCancel());
    message = panel->message();
    sim.Release(SCANAPI_SLOT_READ);
  });
  EXPECT_EQ(scan.clickScan(false), 255);
  EXPECT_EQ(message, "Cancelling...");
  EXPECT_TRUE(scan.bAddPhotoCancelled()) << "the import's flag too";
  EXPECT_TRUE(alertMessages().empty());
  EXPECT_EQ(roundCount(), 0);
  EXPECT_EQ(tabs->indexOfSelectedTabViewItem(), 0);
  EXPECT_FALSE(gIsScanning);
}

TEST_F(ScanRunTest, ACancelAfterTheImageWasStoredAnswersThatTheRunTookPlace) {
  KTRScanUtilityTabViewController& scan = wakeShowing(0);
  chooseSmallScan(scan);
  modal.windowDuring([&] {
    // The main thread is held here, so the run cannot end before Cancel is pressed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (roundCount() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    // The wait ends either with a stored image or after 20 seconds, and this check tells the two
    // apart before Cancel is pressed.
    ASSERT_EQ(roundCount(), 1);
    EXPECT_TRUE(runningPanel()->performCancel());
  });
  // The cancel comes too late to count: the answer is 1 and not 255, the image stays in the round
  // and the tab moves on to Edit.
  EXPECT_EQ(scan.clickScan(false), 1);
  EXPECT_EQ(roundCount(), 1);
  EXPECT_EQ(tabs->indexOfSelectedTabViewItem(), 1);
  EXPECT_TRUE(alertMessages().empty());
}

TEST_F(ScanRunTest, APreviewHasNoCancelAndLeavesAPlainPreviewFileBehindTheShownScan) {
  KTRScanUtilityTabViewController& scan = wakeShowing(0);
  // Starts as true so that the test fails if the block never runs.
  bool cancelShown = true;
  modal.windowDuring([&] { cancelShown = runningPanel()->showsCancelButton(); });
  ASSERT_EQ(scan.clickScan(true), 1);
  EXPECT_FALSE(cancelShown);
  EXPECT_EQ(roundCount(), 0) << "a preview joins no round";
  EXPECT_EQ(tabs->indexOfSelectedTabViewItem(), 0);
  auto crop = scan.cropUtilityView();
  // The preview loads in the background and needs the event loop, so size and areas can be read
  // only once loading has ended.
  ASSERT_TRUE(pumpUntil([&] { return !crop->isLoadingPreview(); }));
  EXPECT_EQ(crop->previewImageSize(), NSMakeSize(2550, 3525));
  ASSERT_EQ(crop->areas().size(), 1u) << "automatic size drawn";
  EXPECT_EQ(crop->areas()[0].rect, NSMakeRect(0, 0, 2550, 3525));

  KTRImageUtility& images = KTRImageUtility::sharedImageUtility();
  // The caller owns this buffer and has to give it back with deleteImageBuffer at the end.
  KTRImageBuffer* file = images.createImageBufferAtPath(scan.getPreviewImagePath());
  ASSERT_TRUE(file);
  EXPECT_EQ(images.getWidthOfImageData(file), 2550u);
  EXPECT_EQ(images.getHeightOfImageData(file), 3525u);
  const KTRImagePixels pixels = images.getPixelsOfImageData(file);
  bool plain = true;
  // Looks at a sample of the file only and stops at the first value that differs. Rows are
  // addressed through bytesPerRow because they may be padded. The step of 13 shares no factor with
  // 3 or 4 channels, so it passes through all of them.
  for (uint64_t y = 0; y < pixels.height && plain; y += 97)
    for (uint64_t x = 0; x < pixels.width * uint64_t(pixels.channels) && plain; x += 13)
      plain = pixels.data[y * pixels.bytesPerRow + x] == 240;
  EXPECT_TRUE(plain) << "the file holds the plain image";
  images.deleteImageBuffer(file);
}

}  // namespace
