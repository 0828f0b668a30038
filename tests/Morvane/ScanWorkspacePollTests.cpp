// The scanner poll of a woken Scan workspace, called as its timer calls it, over the simulated
// driver: which press of the scanner's buttons scans with which scan job on each workspace, a
// press taken once, a direct call that reads no button, a job that cannot be applied, a press
// made while a scan runs.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Foundation/FileManager.h"
#include "Foundation/RunLoop.h"
#include "Morvane/KTRScanFileManager.h"
#include "Morvane/KTRScanUtility.h"
#include "Morvane/KTRToolbarTabViewController.h"
#include "ScanAPI/ScanAPI.h"
#include "ScanWorkspaceTestSupport.h"

namespace {

// Two small jobs, told apart by their colour: job 1 colour, job 2 grey (A4 at 50 dpi).
constexpr long kColour = 1, kGrey = 2;

class ScanPollTest : public ScanRunTest {
 protected:
  void SetUp() override {
    ScanRunTest::SetUp();
    for (long colour : {kColour, kGrey})
      jobs.push_back(writeScanJob(colour - 1, colour == kColour ? "Colour" : "Grey",
                                  {{"ScanArea", PropertyList(4)}, {"Resolution", PropertyList(-1)},
                                   {"Resolution_Custom", PropertyList(50)}, {"Color", PropertyList(colour)}}));
    // Any timer stands for the poll's own.
    timer = NSTimer::scheduledTimerWithTimeInterval(3600, false, [](NSTimer&) {});
  }
  void TearDown() override {
    timer->invalidate();
    ScanRunTest::TearDown();
  }
  static long current(const std::string& key) { return profile().integerAtKeyPath({"ScanUtility", "Current", key}); }
  void poll(KTRScanUtilityTabViewController& scan) { scan.doScannerStateCheckTimer(timer.get()); }
  // Woken showing that workspace. A waking after the first in a process finds the scanner
  // registered and arms the calibration hint; these polls are not about the hint.
  KTRScanUtilityTabViewController& wakeForPoll(long shown) {
    KTRScanUtilityTabViewController& scan = wakeShowing(shown);
    gIsHintDoCalibration = false;
    return scan;
  }

  std::vector<std::string> jobs;
  std::shared_ptr<NSTimer> timer;
};

TEST_F(ScanPollTest, EachWorkspaceAnswersAPressOnceAsItsRowSays) {
  struct Row {
    const char* name;
    long shown;
    uint8_t button;     // 0: none pressed
    bool nextScan;
    bool scans;
    long colour;        // the colour of the job applied
  };
  // In this order: the Edit row comes before any scanner-button round has started.
  const Row rows[] = {
      {"no press on Scan", WorkspaceTabIndexScan, 0, false, false, 0},
      {"button 2 on Edit without a scanner-button round", WorkspaceTabIndexEdit, 2, false, false, 0},
      {"button 3 with two jobs", WorkspaceTabIndexScan, 3, false, false, 0},
      {"button 2 with a next scan pending", WorkspaceTabIndexScan, 2, true, false, 0},
      {"button 2 on Save", WorkspaceTabIndexSave, 2, false, false, 0},
      {"button 1 on Scan", WorkspaceTabIndexScan, 1, false, true, kColour},
      {"button 2 on Scan", WorkspaceTabIndexScan, 2, false, true, kGrey},
  };

  KTRScanUtilityTabViewController& scan = wakeForPoll(WorkspaceTabIndexScan);
  ASSERT_EQ(scan.thumbListCabinetView()->getCabinetCount(), 2);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    KTRScanFileManager::sharedScanFileManager()->cleanupCurrentRoundScannedFilesInfo();
    setCurrentProfile({{"Resolution_Custom", PropertyList(77)}});   // neither job's
    tabs->selectTabViewItemAtIndex(row.shown);
    KTRScanUtility::scanUtility()->setNextScan(row.nextScan);
    if (row.button) simulatedScanner().PressButton(row.button);
    poll(scan);
    EXPECT_EQ(roundCount(), row.scans ? 1 : 0);
    EXPECT_EQ(scan.bHWScan(), row.scans);
    if (row.scans) {
      EXPECT_EQ(scan.HWScanBtnID(), row.button);
      EXPECT_EQ(current("Color"), row.colour);
    }
    EXPECT_EQ(current("Resolution_Custom"), row.scans ? 50 : 77) << "no job is applied without a scan";
    EXPECT_TRUE(alertMessages().empty());

    // The press was taken: shown Scan again, with no next scan, a poll finds nothing.
    tabs->selectTabViewItemAtIndex(WorkspaceTabIndexScan);
    KTRScanUtility::scanUtility()->setNextScan(false);
    poll(scan);
    EXPECT_EQ(roundCount(), row.scans ? 1 : 0);
  }
}

TEST_F(ScanPollTest, OnEditTheSameButtonScansTheNextPageAndAnotherIsTold) {
  KTRScanUtilityTabViewController& scan = wakeForPoll(WorkspaceTabIndexScan);
  simulatedScanner().PressButton(2);
  poll(scan);
  ASSERT_EQ(roundCount(), 1);
  ASSERT_EQ(scan.scanColor(), uint64_t(kGrey));
  tabs->selectTabViewItemAtIndex(WorkspaceTabIndexEdit);
  // The job changes on disk meanwhile: the next page is scanned with the options in force.
  writeScanJob(1, "Grey", {{"Color", PropertyList(kColour)}});

  simulatedScanner().PressButton(2);
  poll(scan);
  EXPECT_EQ(roundCount(), 2);
  EXPECT_EQ(scan.scanColor(), uint64_t(kGrey)) << "no job is applied again";

  modal.alertButtonTitled("OK");
  simulatedScanner().PressButton(1);
  poll(scan);
  EXPECT_EQ(roundCount(), 2);
  EXPECT_EQ(alertMessages(), std::vector<std::string>{"Please press the same button to scan!"});
  poll(scan);
  EXPECT_EQ(alertMessages().size(), 1u) << "once per press";

  // The on-screen Scan button ends the scanner-button round.
  scan.scanButton()->performClick();
  EXPECT_FALSE(scan.bHWScan());
  simulatedScanner().PressButton(2);
  poll(scan);
  EXPECT_EQ(roundCount(), 3) << "the Scan button's page only";
}

TEST_F(ScanPollTest, ADirectCallReadsNoButtonAndAJobThatCannotBeAppliedStartsNothing) {
  KTRScanUtilityTabViewController& scan = wakeForPoll(WorkspaceTabIndexScan);
  SimScannerControl& sim = simulatedScanner();
  const uint32_t asked = sim.CallCount(SCANAPI_SLOT_GET_BUTTON_STATUS);
  sim.PressButton(1);
  scan.doScannerStateCheckTimer(nullptr);
  EXPECT_EQ(roundCount(), 0);
  EXPECT_EQ(sim.CallCount(SCANAPI_SLOT_GET_BUTTON_STATUS), asked) << "the driver is not asked";
  poll(scan);
  EXPECT_EQ(roundCount(), 1) << "the press is still there for the timer's poll";
  tabs->selectTabViewItemAtIndex(WorkspaceTabIndexScan);

  // The second job's file goes after the panel listed it: its button starts nothing.
  const PropertyList before = profile();
  ASSERT_TRUE(NSFileManager::removeItemAtPath(jobs[1]));
  sim.PressButton(2);
  poll(scan);
  EXPECT_EQ(roundCount(), 1);
  EXPECT_EQ(scan.HWScanBtnID(), 1) << "still the round of button 1";
  EXPECT_EQ(profile(), before) << "the profile as it was";
}

TEST_F(ScanPollTest, APressWhileSkippingOrScanningIsDroppedForGood) {
  KTRScanUtilityTabViewController& scan = wakeForPoll(WorkspaceTabIndexScan);
  KTRScanUtility& bridge = *KTRScanUtility::scanUtility();

  bridge.skipScan(true);
  simulatedScanner().PressButton(1);
  poll(scan);
  EXPECT_EQ(roundCount(), 0) << "read while skipping";
  simulatedScanner().PressButton(1);
  bridge.skipScan(false);
  EXPECT_FALSE(scan.isSkipScan());
  poll(scan);
  EXPECT_EQ(roundCount(), 0) << "read as the skip ends";

  gIsScanning = true;
  simulatedScanner().PressButton(2);
  poll(scan);
  gIsScanning = false;
  poll(scan);
  EXPECT_EQ(roundCount(), 0) << "pressed while a scan ran";
  EXPECT_TRUE(alertMessages().empty());
}

}  // namespace
