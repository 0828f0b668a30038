#include "Morvane/KTRScanUtilityTabViewController.h"

#include "Foundation/Bundle.h"
#include "Foundation/PropertyList.h"
#include "KTRMorvaneUtility/KTRMorvaneCommonUtility.h"
#include "Morvane/KTRScanner.h"

std::atomic<bool> gIsScanning{false};
std::atomic<bool> gIsCalibrating{false};
std::atomic<bool> gIsScannerRegister{false};

KTRScanUtilityTabViewController::KTRScanUtilityTabViewController(NSRect frame)
    : view_(std::make_shared<NSView>(frame)) {}

KTRScanUtilityTabViewController::~KTRScanUtilityTabViewController() = default;

void KTRScanUtilityTabViewController::awakeFromNib() {
  auto& utility = KTRMorvaneCommonUtility::sharedCommonUtility();
  if (auto info = PropertyList::readFile(NSBundle::mainBundle().pathForResource("DeviceInfo", "plist"))) {
    utility.setVendorName(info->stringForKey("VendorName"));
    utility.setProductName(info->stringForKey("ProductName"));
  }
  gIsScanning = false;
  gIsCalibrating = false;

  // The driver is loaded and the scanner registered once per run.
  KTRScanner& scanner = KTRScanner::defaultScanner();
  if (scanner.loadScannerDriver() && !gIsScannerRegister) {
    if (scanner.registerScanner() || scanner.isConnected()) gIsScannerRegister = true;
  }
}
