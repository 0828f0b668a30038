// The Scan workspace's timers: the start timer and the once-a-second scanner poll that raises
// the calibration hint, registers a scanner plugged in after the start and turns presses of
// the scanner's buttons into scans of the matching scan job.
#include <cstdint>
#include <memory>

#include "AppKit/NSWindow.h"
#include "Foundation/RunLoop.h"
#include "KTRMorvaneUIKit/KTRCabinetItemView.h"
#include "KTRMorvaneUIKit/KTRToolbarItem.h"
#include "KTRMorvaneUtility/writeLog.h"
#include "Morvane/KTRScanUtilityTabViewController.h"
#include "Morvane/KTRScanner.h"
#include "Morvane/KTRToolbarTabViewController.h"

namespace {
constexpr double kPollSeconds = 1.0;
}  // namespace

void KTRScanUtilityTabViewController::doScannerStateCheckTimer_TipsPanel() {
  // 1.
  if (scannerCheckTimer_) scannerCheckTimer_->invalidate();
  // 2. The import runs its progress panel before the poll starts.
  recoverCrashFiles();
  // 3.
  std::weak_ptr<bool> alive = alive_;
  scannerCheckTimer_ = NSTimer::scheduledTimerWithTimeInterval(kPollSeconds, true, [this, alive](NSTimer& timer) {
    if (alive.lock()) doScannerStateCheckTimer(&timer);
  });
}

void KTRScanUtilityTabViewController::doScannerStateCheckTimer(NSTimer* timer) {
  KTRScanner& scanner = KTRScanner::defaultScanner();

  // 1. The calibration hint, when one is due.
  if (gIsHintDoCalibration.exchange(false)) {
    if (!isDoingCalibration_ && !hasCalibrated_) hasCalibrated_ = scanner.hasCalibrationInfo();
    if (isDoingCalibration_ || hasCalibrated_) return;
    auto window = mainWindow.lock();
    if (window && window->isVisible()) {
      showMessage("IDS_SP_CalibrateFirst");
      clickDoCalibration();
    }
    return;
  }

  // 2. A press made during a scan is not kept for after it.
  if (gIsScanning) {
    if (timer && gIsScannerRegister) {
      uint8_t dropped = 0;
      scanner.getButtonStatusForButtonIDAndLedID(&dropped, nullptr);
    }
    return;
  }

  // 3. A scanner that was not there at the start.
  if (!gIsScannerRegister) {
    if (scanner.registerScanner()) gIsScannerRegister = true;
    return;
  }

  // 4. The button pressed, taken once.
  uint8_t buttonID = 0;
  if (timer) {
    scanner.getButtonStatusForButtonIDAndLedID(&buttonID, nullptr);
    writeLog(__FILE__, __LINE__, "getButtonStatusForButtonID:%d", static_cast<int>(buttonID));
    if (isSkipScan_) buttonID = 0;
  }
  if (buttonID == 0) return;

  // 5.
  auto tabs = mainTabView.lock();
  const long shown = tabs ? tabs->indexOfSelectedTabViewItem() : -1;

  // 6. On Scan, button n scans with the n-th scan job.
  if (shown == WorkspaceTabIndexScan) {
    const long jobs = thumbListCabinetView_ ? thumbListCabinetView_->getCabinetCount() : 0;
    if (buttonID > jobs || bNextScan_) return;
    auto item = cabinetItemAtPosition(static_cast<long>(buttonID) - 1);
    if (!item || !applyProfile(item->cabinetView().get())) return;
    bHWScan_ = true;
    HWScanBtnID_ = buttonID;
    clickScan(false);
    return;
  }

  // 7. On Edit, during a scanner-button round: the same button scans the next page.
  if (shown == WorkspaceTabIndexEdit && bHWScan_) {
    if (buttonID == HWScanBtnID_) clickScan(false);
    else showMessage("Please press the same button to scan!");
  }
  // 8. Anywhere else the press is dropped.
}
