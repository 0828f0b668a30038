// The calibration flow over the simulated driver: what Start does with and without a scanner
// and a calibration sheet, a calibration that fails or succeeds, a scanner unplugged between
// Start's check and the calibration, a retry, and the panel while the calibration runs. A
// screenshot of the panel is kept after each outcome.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Foundation/Localization.h"
#include "KTRMorvaneUIKit/KTRCalibratePanel.h"
#include "Morvane/KTRScanUtility.h"
#include "ScanAPI/ScanAPI.h"
#include "ScanWorkspaceTestSupport.h"
#include "support/EventLoop.h"
#include "support/Screenshot.h"

namespace {

// Expectations are compared with text looked up in the same table the panel uses, so they hold for
// whatever wording the table gives a key.
std::string localized(const std::string& key) { return NSLocalizedStringFromTable(key, "MorvaneLocalized"); }

const std::string kNoScanner = "Please connect the scanner or click any button to call scanner up.";
const std::string kNoSheet = "Please insert the Calibration Sheet.";

using CalibrationTest = ScanRunTest;

// Each case puts the simulated scanner in a state, presses Start once in the open panel and lets
// the outcome settle. The values gathered inside the panel are compared after it has closed.
TEST_F(CalibrationTest, EachOutcomeOfStartWithItsMessageAndTheStartButton) {
  struct Case {
    std::string what, screenshot;
    bool connected, paper;
    // skip is the number of calls to the slot that get their ordinary answer before code is
    // returned. In the unplugged case skip is 1: Start's connection check passes and the next
    // check finds no scanner.
    int32_t slot, code, skip;     // an injected driver answer (code 0: none)
    std::string alert;            // the message shown over the panel ("" none)
    std::string message;          // the panel's message line afterwards
    bool startShown;
    bool hasCalibrated;           // what the workspace then knows of the scanner
    uint32_t calibrations;        // calls of the driver's calibration
  };
  const std::vector<Case> cases = {
      {"no scanner", "no-scanner", false, true, 0, 0, 0, kNoScanner, "", true, false, 0},
      {"no calibration sheet", "no-sheet", true, false, 0, 0, 0, kNoSheet, "", true, false, 0},
      {"calibrated", "complete", true, true, 0, 0, 0, "", "Calibration is complete.", false, true, 1},
      {"the calibration fails", "failed", true, true, SCANAPI_SLOT_CALIBRATE, SCANAPI_RET_SCANNER_MALFUNCTION, 0, "",
       "IDS_SP_Calibration_Failed", true, false, 1},
      // Start's own check passes; the scanner is gone when the calibration would begin.
      {"unplugged between the check and the calibration", "unplugged", true, true, SCANAPI_SLOT_CHECK_CONNECTION,
       SCANAPI_RET_SCANNER_NOT_FOUND, 1, "", "", false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SimScannerControl& sim = simulatedScanner();
    sim.Reset();
    // Set before the workspace wakes, so that it starts out uncalibrated; a true hasCalibrated()
    // at the end can then only come from this case's own run.
    sim.SetCalibration(7, 0);   // the scanner asks to be calibrated
    KTRScanUtilityTabViewController& scan = wakeShowing(0);
    ASSERT_FALSE(scan.hasCalibrated());
    sim.SetConnected(c.connected);
    sim.SetPaper(0, c.paper);
    if (c.code) sim.InjectResult(c.slot, c.code, c.skip, -1);
    if (!c.alert.empty()) modal.alertButton(0);
    // The list of alerts grows over all the cases, so its present length marks where this case's
    // alerts begin.
    const size_t alertsBefore = alertMessages().size();

    std::string description, title, shot;
    bool doingWhileOpen = false;
    // An empty message stands for an empty line in the panel and is not used as a key.
    const std::string expectedMessage = c.message.empty() ? "" : localized(c.message);
    // The lambda runs while doCalibration() below has the panel open. It must therefore be
    // registered first, and the locals it fills are read only after that call has returned.
    modal.calibratePanelDuring([&](KTRCalibratePanel& panel) {
      title = panel.title();
      description = panel.description();
      doingWhileOpen = scan.isDoingCalibration();
      EXPECT_TRUE(panel.isStartButtonShown());
      panel.startButton()->performClick();
      // The message alone can't tell that the run has ended: the unplugged case finishes with an
      // empty line. The wait therefore also needs the Start button in its final state and
      // gIsCalibrating cleared.
      EXPECT_TRUE(pumpUntil([&] {
        return panel.message() == expectedMessage && panel.isStartButtonShown() == c.startShown && !gIsCalibrating;
      })) << "message \"" << panel.message() << "\", Start " << (panel.isStartButtonShown() ? "shown" : "hidden");
      shot = saveScreenshot(panel, "KTRCalibratePanel-" + c.screenshot);
      panel.performClose();
    });

    KTRScanUtility::scanUtility()->doCalibration();

    EXPECT_EQ(title, localized("Calibrate"));
    EXPECT_EQ(description, localized("IDS_Description_Calibration_Do"));
    EXPECT_TRUE(doingWhileOpen);
    EXPECT_FALSE(scan.isDoingCalibration());
    EXPECT_FALSE(shot.empty());
    const std::vector<std::string> alerts = alertMessages();
    EXPECT_EQ(std::vector<std::string>(alerts.begin() + long(alertsBefore), alerts.end()),
              c.alert.empty() ? std::vector<std::string>{} : std::vector<std::string>{localized(c.alert)});
    EXPECT_EQ(scan.hasCalibrated(), c.hasCalibrated);
    // The expected counts are for this case alone, because sim.Reset() at its start also starts
    // the count again.
    EXPECT_EQ(sim.CallCount(SCANAPI_SLOT_CALIBRATE), c.calibrations);
  }
}

// The sheet is missing at the first press and inserted before the second, all within one opening
// of the panel. One alert answer is queued, since only the first press may show a message.
TEST_F(CalibrationTest, StartAgainAfterTheSheetIsInsertedCalibrates) {
  SimScannerControl& sim = simulatedScanner();
  KTRScanUtilityTabViewController& scan = wakeShowing(0);
  modal.alertButton(0);
  modal.calibratePanelDuring([&](KTRCalibratePanel& panel) {
    panel.startButton()->performClick();
    EXPECT_EQ(alertMessages(), std::vector<std::string>{localized(kNoSheet)});
    ASSERT_TRUE(panel.isStartButtonShown());
    sim.SetPaper(0, 1);
    panel.startButton()->performClick();
    EXPECT_TRUE(pumpUntil([&] { return panel.message() == localized("Calibration is complete."); }));
    panel.performClose();
  });
  scan.clickDoCalibration();
  // The refused first press never reached the driver's calibration, so two presses make one call.
  EXPECT_EQ(sim.CallCount(SCANAPI_SLOT_CALIBRATE), 1u);
}

TEST_F(CalibrationTest, WhileTheCalibrationRunsThePanelSaysSoAndTheScannerIsAskedOnlyAfterwards) {
  SimScannerControl& sim = simulatedScanner();
  sim.SetCalibration(7, 0);
  KTRScanUtilityTabViewController& scan = wakeShowing(0);
  sim.SetPaper(0, 1);
  // The hold must be in place before Start is pressed, or the calibration could finish before the
  // running state is looked at.
  sim.Hold(SCANAPI_SLOT_CALIBRATE);
  std::string shot;
  modal.calibratePanelDuring([&](KTRCalibratePanel& panel) {
    panel.startButton()->performClick();
    // The driver call blocks on another thread while this one waits for it, so from here until
    // Release the calibration is certainly under way.
    EXPECT_EQ(sim.WaitBlocked(SCANAPI_SLOT_CALIBRATE, 10000), 1);
    // Lets the main loop handle what the start of the calibration has posted to it, so that the
    // panel is up to date when it is checked.
    pumpEvents();
    EXPECT_EQ(panel.message(), localized("Calibrating scanner..."));
    EXPECT_FALSE(panel.isStartButtonShown());
    EXPECT_TRUE(scan.isDoingCalibration());
    // Still false with the driver call held: the workspace may not take the scanner as calibrated
    // merely because a calibration has begun.
    EXPECT_FALSE(scan.hasCalibrated());
    shot = saveScreenshot(panel, "KTRCalibratePanel-calibrating");
    // Without the release the held call would not return, and the wait for the completion message
    // below would fail.
    sim.Release(SCANAPI_SLOT_CALIBRATE);
    EXPECT_TRUE(pumpUntil([&] { return panel.message() == localized("Calibration is complete."); }));
    EXPECT_TRUE(scan.hasCalibrated()) << "read from the scanner once the calibration had ended";
    panel.performClose();
  });
  scan.clickDoCalibration();
  EXPECT_FALSE(shot.empty());
}

}  // namespace
