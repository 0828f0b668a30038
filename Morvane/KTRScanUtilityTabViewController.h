#pragma once
// The Scan workspace. For now it holds its view and, when it wakes, hands the device's names to
// the common utility, clears the scan flags and loads and registers the scanner (once per run).
// Main thread only.
#include <atomic>
#include <memory>

#include "AppKit/NSView.h"
#include "Foundation/NotificationCenter.h"

// A scan is running (set and cleared by the Scan workspace; read from any thread).
extern std::atomic<bool> gIsScanning;
// A calibration is running.
extern std::atomic<bool> gIsCalibrating;
// The scanner has been registered in this run.
extern std::atomic<bool> gIsScannerRegister;

// The did-scan notification the Scan workspace posts after a scan or an import added images,
// KTRScanUtilityTabViewControllerDidScanNotification, is declared with the scan bridge that
// relays it (Morvane/KTRScanUtility.h).

class KTRScanUtilityTabViewController {
 public:
  explicit KTRScanUtilityTabViewController(NSRect frame);
  ~KTRScanUtilityTabViewController();
  KTRScanUtilityTabViewController(const KTRScanUtilityTabViewController&) = delete;
  KTRScanUtilityTabViewController& operator=(const KTRScanUtilityTabViewController&) = delete;

  void awakeFromNib();
  std::shared_ptr<NSView> view() const { return view_; }

 private:
  std::shared_ptr<NSView> view_;
};
