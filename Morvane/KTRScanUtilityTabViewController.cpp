#include "Morvane/KTRScanUtilityTabViewController.h"

#include "Foundation/Bundle.h"
#include "Foundation/PropertyList.h"
#include "KTRMorvaneUtility/KTRMorvaneCommonUtility.h"

std::atomic<bool> gIsScanning{false};
std::atomic<bool> gIsCalibrating{false};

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
}
