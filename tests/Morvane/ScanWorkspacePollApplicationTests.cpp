// The whole application, started offscreen as main starts it, over the simulated scanner, and
// driven from outside only: the driver's control functions plug the scanner in and press its
// buttons, a person clicks, the modal script answers the panels. Each step waits for what it
// expects, with a deadline: a scanner plugged in after the start, the scanner's buttons on each
// workspace with two scan jobs, a press made while a dialog is open, the calibration hint, and
// the road from the options through a scan, Edit and back to an import.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AppKit/NSApplication.h"
#include "Foundation/FileManager.h"
#include "Foundation/Localization.h"
#include "Foundation/Path.h"
#include "Foundation/RunLoop.h"
#include "KTRMorvaneUIKit/KTRAboutPanel.h"
#include "KTRMorvaneUIKit/KTRAlertPanel.h"
#include "KTRMorvaneUIKit/KTRButton.h"
#include "KTRMorvaneUIKit/KTRThumbItemCell.h"
#include "KTRMorvaneUIKit/KTRThumbListView.h"
#include "KTRMorvaneUIKit/KTRToolbarItem.h"
#include "KTRMorvaneUtility/KTRImageUtility.h"
#include "KTRMorvaneUtility/KTRMorvaneCommonUtility.h"
#include "Morvane/KTRAppDelegate.h"
#include "Morvane/KTREditUtilityViewController.h"
#include "Morvane/KTRScanFileManager.h"
#include "Morvane/KTRScanUtility.h"
#include "Morvane/KTRToolbarTabViewController.h"
#include "ScanAPI/ScanAPI.h"
#include "ApplicationTestSupport.h"
#include "ScanWorkspaceTestSupport.h"
#include "ShellTestSupport.h"
#include "support/Screenshot.h"
#include "support/UserInput.h"

namespace {

// Looks the text up in the application's own string table, so an expectation built with it follows
// the table. Other messages in these tests are compared as literal text.
std::string localized(const std::string& key) { return NSLocalizedStringFromTable(key, "MorvaneLocalized"); }

// A test first prepares jobs, settings and the scanner's state, queues in modal the answers to the
// panels it can foresee, then hands its steps to run(). A step is a name, an action and a
// condition to wait for; either of the last two may be nullptr. The action of one step usually
// checks what the step before it brought about.
class ScanPollApplicationTest : public ApplicationTest {
 protected:
  // The defaults go in before the test body, so the settings a test writes come on top of them. A
  // fatal failure here makes GoogleTest skip the body, and no application is started without its
  // profile.
  void SetUp() override {
    ApplicationTest::SetUp();
    ASSERT_TRUE(KTRMainInterface::installDefaultProfileIfMissing());
    ASSERT_TRUE(KTRMainInterface::installDefaultSettingsIfMissing());
  }

  // The steps in the running application, each within 20 s; the alerts shown until the end
  // are kept in alertsBeforeQuitting.
  int run(std::vector<Step> steps) {
    // The alerts are copied by the callback handed to runSteps. A step that needs them while the
    // application runs must call alertMessages() itself, as the field is filled for the checks
    // after run().
    return runSteps(std::move(steps), std::chrono::seconds(20), [this] { alertsBeforeQuitting = alertMessages(); });
  }

  // The scanner poll has started.
  static bool polling(KTRMainInterface& ui) {
    // The timer may still be null early in the start, hence the null test first. A one-shot timer
    // does not count as the poll.
    auto timer = ui.scanUtilityController->scannerCheckTimer();
    return timer && timer->isValid() && timer->repeats();
  }
  // A press of the scanner's button (none for 0); the step ends once a poll took it and a later
  // poll asked the driver again (a taken press does not ask the driver).
  Step pressAndLetThePollPass(const std::string& name, uint8_t button) {
    // Both lambdas outlive this call, so the count they share is held by a shared_ptr and not by a
    // local variable.
    auto asked = std::make_shared<uint32_t>(0);
    return {name,
            [asked, button](KTRMainInterface&) {
              *asked = simulatedScanner().CallCount(SCANAPI_SLOT_GET_BUTTON_STATUS);
              if (button) simulatedScanner().PressButton(button);
            },
            [asked](KTRMainInterface&) {
              return simulatedScanner().CallCount(SCANAPI_SLOT_GET_BUTTON_STATUS) > *asked;
            }};
  }
  // Edit's Back, answering Yes to leaving the round.
  void clickBack(KTRMainInterface& ui) {
    // Queued before the click, because the click is what raises the question.
    modal.alertButtonTitled("Yes");
    auto back = ui.editUtilityController->backItem();
    // A failure returns from this helper alone: the calling step goes on without a click and its
    // wait for the Scan workspace runs into the deadline.
    ASSERT_TRUE(back && back->view());
    mouseClick(*back->view(), NSMakePoint(10, back->view()->frame().size.height / 2));
  }
  // Counts scans by the progress panels they showed. The message is compared because other work
  // may show a progress panel too; each match adds 1.
  size_t scanPanels() const {
    size_t n = 0;
    for (const ModalScript::Run& run : modal.runsOf(NSModalKind::ProgressPanel)) n += run.message == "Scanning...";
    return n;
  }

  std::vector<std::string> alertsBeforeQuitting;
};

// A small job: A4 at 50 dpi, in the colour given (1 colour, 2 grey), at the depth given.
std::vector<std::pair<std::string, PropertyList>> smallJob(long colour, long bits = 24) {
  // Resolution -1 goes together with Resolution_Custom: the page scanned from such a job is
  // checked at 50 dpi further down. The low resolution keeps the pages small.
  return {{"ScanArea", PropertyList(4)},
          {"Resolution", PropertyList(-1)},
          {"Resolution_Custom", PropertyList(50)},
          {"Color", PropertyList(colour)},
          {"Bit", PropertyList(bits)}};
}

// The jobs are numbered from 0 and the buttons from 1, so button 1 scans with job 0.
TEST_F(ScanPollApplicationTest, AScannerPluggedInAfterTheStartIsRegisteredAndItsButtonsActFromThePollAfter) {
  ScanWorkspaceTest::writeScanJob(0, "Notes", smallJob(2));
  SimScannerControl& sim = simulatedScanner();
  sim.SetConnected(0);
  // Two things keep the scanner away, the missing connection and this injected result. The step
  // that plugs it in has to undo both.
  sim.InjectResult(SCANAPI_SLOT_INIT, SCANAPI_RET_SCANNER_NOT_FOUND, 0, -1);
  sim.SetCalibration(5, 0);   // no hint for a scanner registered late

  const int code = run({
      {"the poll tries a scanner that is not there",
       nullptr,
       [&](KTRMainInterface& ui) { return polling(ui) && sim.CallCount(SCANAPI_SLOT_INIT) >= 2; }},
      {"the scanner is plugged in and registered",
       [&](KTRMainInterface&) {
         // Still unregistered after at least two attempts to initialise, so the registration
         // awaited next comes from a later attempt.
         EXPECT_FALSE(gIsScannerRegister);
         sim.ClearFaults();
         sim.SetConnected(1);
       },
       [](KTRMainInterface&) { return gIsScannerRegister.load(); }},
      {"its button 1 scans the job into Edit",
       [&](KTRMainInterface&) {
         // Has to be checked before the press and at the start of the step, since later polls do
         // read the buttons.
         EXPECT_EQ(sim.CallCount(SCANAPI_SLOT_GET_BUTTON_STATUS), 0u) << "the registering poll reads no button";
         sim.PressButton(1);
       },
       [](KTRMainInterface& ui) { return editShows(ui, 1); }},
  });

  EXPECT_EQ(code, 0);
  EXPECT_EQ(scanPanels(), 1u);
  EXPECT_TRUE(alertsBeforeQuitting.empty()) << "no calibration hint for a scanner registered late";
}

// Follows one round after another and keeps a running total of scans: button 2 makes the first
// page, button 2 on Edit the second, button 1 on Edit gives an alert, and button 1 back on Scan
// makes the third. The refused presses in between must leave the total alone.
TEST_F(ScanPollApplicationTest, TheScannersButtonsScanWithTheirJobsOnScanAndTheSameButtonOnEdit) {
  ScanWorkspaceTest::setSetting({"CabinetState"}, true);
  const std::string deepJob = ScanWorkspaceTest::writeScanJob(0, "Deep colour", smallJob(1, 48));
  ScanWorkspaceTest::writeScanJob(1, "Grey notes", smallJob(2));
  std::string scanShot, editShot;

  const int code = run({
      {"the poll runs", nullptr, polling},
      pressAndLetThePollPass("button 3 with two jobs", 3),
      {"button 2 on Scan",
       [&](KTRMainInterface& ui) {
         // The step before has already seen the press taken, so an empty round here shows that
         // button 3, which has no job, was ignored.
         EXPECT_EQ(shown(ui), WorkspaceTabIndexScan);
         EXPECT_EQ(roundCount(), 0) << "button 3 scanned nothing";
         EXPECT_EQ(scanPanels(), 0u);
         scanShot = saveScreenshot(*ui.window, "scanner-buttons-scan-with-two-jobs");
         simulatedScanner().PressButton(2);
       },
       [](KTRMainInterface& ui) { return editShows(ui, 1); }},
      {"button 2 again on Edit",
       [&](KTRMainInterface& ui) {
         KTRScanUtilityTabViewController& scan = *ui.scanUtilityController;
         EXPECT_EQ(scan.scanColor(), 2u) << "the second job's grey";
         EXPECT_EQ(ScanWorkspaceTest::profile().integerAtKeyPath({"ScanUtility", "Current", "Color"}), 2);
         const auto cells = KTRScanFileManager::sharedScanFileManager()->getThumbCellsForCurrentRoundScannedFiles();
         // A failure leaves the lambda before the next press, so the step then waits for a second
         // page until its deadline.
         ASSERT_EQ(cells.size(), 1u);
         const std::string copy = cells[0]->tempImagePath();
         // The cell must point at a copy in the application's temporary directory.
         EXPECT_EQ(stringByDeletingLastPathComponent(copy),
                   KTRMorvaneCommonUtility::sharedCommonUtility().getMorvaneTempDirectory());
         KTRImageUtility& images = KTRImageUtility::sharedImageUtility();
         // The buffer is a raw pointer that the caller has to give back with deleteImageBuffer.
         KTRImageBuffer* page = images.createImageBufferAtPath(copy);
         ASSERT_TRUE(page) << "the working copy " << copy;
         // One channel is the grey of job 1, and 50 is its Resolution_Custom, so the job reached
         // the scanned page and not just the options on screen.
         EXPECT_EQ(images.getChannelsOfImageData(page), 1);
         EXPECT_EQ(images.getResolutionOfImageBuffer(page), 50u);
         images.deleteImageBuffer(page);
         simulatedScanner().PressButton(2);
       },
       [](KTRMainInterface& ui) { return editShows(ui, 2); }},
      {"button 1 on Edit",
       [&](KTRMainInterface& ui) {
         // rfind with position 0 finds the text only at the very beginning, which makes this a
         // prefix test. Whatever follows the count is left open, and is printed on failure.
         EXPECT_EQ(ui.editUtilityController->thumbListFooterView()->info().rfind("1 of 2 images", 0), 0u)
             << ui.editUtilityController->thumbListFooterView()->info();
         editShot = saveScreenshot(*ui.window, "scanner-button-pages-in-edit");
         // The answer must be waiting before the press, since the alert comes up from a poll and
         // not from a call made here.
         modal.alertButtonTitled("OK");
         simulatedScanner().PressButton(1);
       },
       [&](KTRMainInterface&) { return !alertMessages().empty(); }},
      {"back to Scan",
       [&](KTRMainInterface& ui) {
         // The round still has its two pages: the other button brought the message and no scan.
         EXPECT_EQ(alertMessages(), std::vector<std::string>{"Please press the same button to scan!"});
         EXPECT_EQ(roundCount(), 2);
         clickBack(ui);
       },
       [](KTRMainInterface& ui) { return shown(ui) == WorkspaceTabIndexScan && roundCount() == 0; }},
      // No control of the application leaves a next scan pending: the scan bridge records one
      // as the Edit workspace would hand it over when it is left.
      {"a next scan pending",
       [](KTRMainInterface&) { KTRScanUtility::scanUtility()->setNextScan(true); },
       [](KTRMainInterface& ui) { return ui.scanUtilityController->bNextScan(); }},
      pressAndLetThePollPass("button 2 with a next scan pending", 2),
      {"button 1 on Scan: the 48-bit job goes to Save",
       [&](KTRMainInterface& ui) {
         EXPECT_EQ(shown(ui), WorkspaceTabIndexScan);
         // The two panels are those of button 2's two pages.
         EXPECT_EQ(scanPanels(), 2u) << "no scan with a next scan pending";
         // Must be cleared before the press, or button 1 would be refused just as button 2 was.
         KTRScanUtility::scanUtility()->setNextScan(false);
         simulatedScanner().PressButton(1);
       },
       [](KTRMainInterface& ui) { return shown(ui) == WorkspaceTabIndexSave && roundCount() == 1; }},
      pressAndLetThePollPass("button 2 on Save", 2),
  });

  EXPECT_EQ(code, 0);
  EXPECT_EQ(scanPanels(), 3u) << "buttons 2, 2 again and 1; nothing on Save";
  // The list is compared whole and in order, so an additional alert from a refused press would
  // fail here as well.
  EXPECT_EQ(alertsBeforeQuitting, (std::vector<std::string>{"Please press the same button to scan!",
                                                           "You could not edit again if exiting Edit page."}))
      << "button 1 on Edit, then Back";
  // Applying a job must not consume its file.
  EXPECT_TRUE(NSFileManager::fileExistsAtPath(deepJob));
  EXPECT_FALSE(scanShot.empty());
  EXPECT_FALSE(editShot.empty());
}

// The press falls inside the About panel's modal run. The last step then waits for a poll that
// asks the driver again, so a press merely held back until the panel closed would have had its
// chance to scan.
TEST_F(ScanPollApplicationTest, APressWhileADialogIsOpenDoesNotScanWhenItCloses) {
  ScanWorkspaceTest::writeScanJob(0, "Notes", smallJob(2));
  bool aboutShown = false;
  modal.menuItemTitled("About");
  // Runs while the panel is open. It has to click OK itself, as nothing else closes the panel, and
  // aboutShown tells the waiting step that this point was reached.
  modal.windowDuring([&] {
    auto about = KTRAboutPanel::sharedAboutPanel();
    aboutShown = about->isVisible();
    simulatedScanner().PressButton(1);
    about->okButton()->performClick();
  });

  const int code = run({
      {"the poll runs", nullptr, polling},
      {"About from the settings menu, the scanner's button pressed while it is open",
       [](KTRMainInterface& ui) { ui.appDelegate->helpButton->performClick(); },
       [&](KTRMainInterface&) { return aboutShown; }},
      pressAndLetThePollPass("the polls after it", 0),
  });

  EXPECT_EQ(code, 0);
  EXPECT_EQ(scanPanels(), 0u);
  EXPECT_EQ(roundCount(), 0);
  // Both the menu choice and the window action were used up, so the panel really came from the
  // menu.
  EXPECT_EQ(modal.pendingAnswers(), 0u);
}

TEST_F(ScanPollApplicationTest, AnUncalibratedScannerIsHintedAndCalibratedWhenTheWindowIsVisible) {
  SimScannerControl& sim = simulatedScanner();
  sim.SetCalibration(5, 0);
  sim.SetPaper(0, 1);   // the calibration sheet
  std::string hintShot;
  // Runs while the hint is on screen. The cast gives null if the modal window is some other kind
  // of panel, and the assertion then stops before the window is used.
  modal.alertShowDuring([&] {
    auto hint = std::dynamic_pointer_cast<KTRAlertPanel>(NSApplication::sharedApplication().modalWindow());
    ASSERT_TRUE(hint);
    hintShot = saveScreenshot(*hint, "calibration-hint");
    // The panel the hint opens, once the hint's own window runs.
    modal.calibratePanelStart(localized("Calibration is complete."));
    // Clicked last: this closes the hint and leads to the calibration panel, whose answer must
    // already be queued.
    hint->buttons().at(0)->performClick();
  });

  const int code = run({
      {"the first poll hints and the panel calibrates",
       [](KTRMainInterface&) { EXPECT_TRUE(gIsHintDoCalibration); },
       [&](KTRMainInterface& ui) {
         // Two conditions, because the queued answers can be used up while the calibration is
         // still going on.
         return modal.pendingAnswers() == 0 && !ui.scanUtilityController->isDoingCalibration();
       }},
  });

  EXPECT_EQ(code, 0);
  EXPECT_EQ(alertsBeforeQuitting, std::vector<std::string>{localized("IDS_SP_CalibrateFirst")});
  EXPECT_EQ(sim.CallCount(SCANAPI_SLOT_CALIBRATE), 1u);
  // The calibration brought the scanner's value from the 5 set above down to 0.
  EXPECT_EQ(sim.GetCalibration(), 0u);
  EXPECT_FALSE(hintShot.empty());
}

TEST_F(ScanPollApplicationTest, TheHintIsDroppedWithoutAMessageWhileTheWindowIsMiniaturised) {
  SimScannerControl& sim = simulatedScanner();
  sim.SetCalibration(5, 0);

  const int code = run({
      {"miniaturised before the first poll",
       [](KTRMainInterface& ui) {
         EXPECT_TRUE(gIsHintDoCalibration);
         // Done in the first step, ahead of the first poll, which would otherwise show the hint.
         // The flag turning false is the sign that a poll has dealt with it.
         ui.window->miniaturize();
       },
       [](KTRMainInterface&) { return !gIsHintDoCalibration; }},
      {"shown again", [](KTRMainInterface& ui) { ui.window->deminiaturize(); },
       [](KTRMainInterface& ui) { return ui.window->isVisible(); }},
      pressAndLetThePollPass("the polls after it", 0),
  });

  EXPECT_EQ(code, 0);
  // Checked after the window was visible again and a further poll had passed, so the hint was
  // dropped and not postponed.
  EXPECT_TRUE(alertsBeforeQuitting.empty()) << "the hint is gone for good";
  EXPECT_EQ(sim.CallCount(SCANAPI_SLOT_CALIBRATE), 0u);
}

// The hint is armed at the start, but the user calibrates from the menu first. The flag must fall
// without the alert, and later polls must not bring it up.
TEST_F(ScanPollApplicationTest, AfterACalibrationAHintStillDueShowsNothing) {
  ShellTest::setSetting("ShowCalibration", true);
  SimScannerControl& sim = simulatedScanner();
  sim.SetCalibration(5, 0);
  sim.SetPaper(0, 1);
  // Queued in the order of use: the menu choice first, then the panel that it opens.
  modal.menuItemTitled("Calibrate");
  modal.calibratePanelStart(localized("Calibration is complete."));

  const int code = run({
      {"calibrated from the settings menu before the first poll",
       [](KTRMainInterface& ui) {
         EXPECT_TRUE(gIsHintDoCalibration);
         ui.appDelegate->helpButton->performClick();
       },
       [](KTRMainInterface& ui) { return polling(ui) && !gIsHintDoCalibration; }},
      pressAndLetThePollPass("the polls after it", 0),
  });

  EXPECT_EQ(code, 0);
  EXPECT_TRUE(alertsBeforeQuitting.empty());
  // The one calibration is the user's own; a second would mean that the hint had started another.
  EXPECT_EQ(sim.CallCount(SCANAPI_SLOT_CALIBRATE), 1u);
}

TEST_F(ScanPollApplicationTest, OptionsScanEditBackAndLoadImageFromTheUsersSide) {
  writePhoto(root->file("Pictures/harbour.png"), 0);
  writePhoto(root->file("Pictures/market.jpg"), 2);
  std::string scanShot, editShot;
  // Filled inside a step, while the page still exists, and checked after the run. The zeros match
  // neither expected value, so a page that could not be read fails those checks.
  uint64_t pageResolution = 0;
  int pageChannels = 0;

  const int code = run({
      {"Gray, 200 dpi and A4 chosen",
       [&](KTRMainInterface& ui) {
         KTRScanUtilityTabViewController& scan = *ui.scanUtilityController;
         // The index is zero-based while the colour value is not: item 1 gives colour 2, grey.
         click(scan.scanColorItems()[1]);
         click(scan.getResolutionBtn(200));
         click(scan.getScanAreaBtn(4));
         EXPECT_EQ(scan.scanColor(), 2u);
         EXPECT_EQ(scan.scanResolution(), 200);
         EXPECT_EQ(scan.scanArea(), 4);
         scanShot = saveScreenshot(*ui.window, "scan-workspace-before-the-scan");
       },
       nullptr},
      {"Scan pressed: the page in Edit",
       [](KTRMainInterface& ui) { click(ui.scanUtilityController->scanButton()); },
       [](KTRMainInterface& ui) { return editShows(ui, 1); }},
      {"back to Scan: the round emptied, automatic size again",
       [&](KTRMainInterface& ui) {
         // The page has to be read before Back, which empties the round and takes the cells with
         // it.
         const auto cells = KTRScanFileManager::sharedScanFileManager()->getThumbCellsForCurrentRoundScannedFiles();
         ASSERT_EQ(cells.size(), 1u);
         KTRImageUtility& images = KTRImageUtility::sharedImageUtility();
         // A plain if and not an assertion, so that the click on Back still happens and the later
         // steps can run.
         if (KTRImageBuffer* page = images.createImageBufferAtPath(cells[0]->tempImagePath())) {
           pageResolution = images.getResolutionOfImageBuffer(page);
           pageChannels = images.getChannelsOfImageData(page);
           images.deleteImageBuffer(page);
         }
         clickBack(ui);
       },
       [](KTRMainInterface& ui) {
         // Waits for the scan area as well as the workspace: the 4 chosen earlier must have gone
         // back to 0.
         return shown(ui) == WorkspaceTabIndexScan && roundCount() == 0 && ui.scanUtilityController->scanArea() == 0;
       }},
      {"two files through Load image",
       [&](KTRMainInterface& ui) {
         EXPECT_EQ(ui.scanUtilityController->getScanAreaBtn(0)->state(), NSControlStateValueOn);
         // The files are queued before the click that opens the panel.
         modal.openPanelChoose({root->file("Pictures/harbour.png"), root->file("Pictures/market.jpg")});
         click(ui.scanUtilityController->filesOpenButton());
       },
       [](KTRMainInterface& ui) { return editShows(ui, 2); }},
      {"Edit after", [&](KTRMainInterface& ui) { editShot = saveScreenshot(*ui.window, "edit-after-scan-and-load-image"); },
       nullptr},
  });

  EXPECT_EQ(code, 0);
  EXPECT_EQ(pageResolution, 200u);
  EXPECT_EQ(pageChannels, 1);
  // Two files were imported after the scan, yet the count stays at 1: an import shows no scanning
  // panel.
  EXPECT_EQ(scanPanels(), 1u);
  EXPECT_EQ(modal.runsOf(NSModalKind::OpenPanel).size(), 1u);
  EXPECT_EQ(alertsBeforeQuitting, std::vector<std::string>{"You could not edit again if exiting Edit page."});
  EXPECT_FALSE(scanShot.empty());
  EXPECT_FALSE(editShot.empty());
}

}  // namespace
