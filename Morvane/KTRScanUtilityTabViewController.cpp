#include "Morvane/KTRScanUtilityTabViewController.h"

#include "Foundation/Bundle.h"
#include "Foundation/Dispatch.h"
#include "Foundation/FileManager.h"
#include "Foundation/Localization.h"
#include "Foundation/Path.h"
#include "Foundation/PropertyList.h"
#include "KTRMorvaneUIKit/KTRAlertPanel.h"
#include "KTRMorvaneUIKit/KTRButton.h"
#include "KTRMorvaneUIKit/KTRTextField.h"
#include "KTRMorvaneUtility/KTRImageUtility.h"
#include "KTRMorvaneUtility/KTRMorvaneCommonUtility.h"
#include "KTRMorvaneUtility/writeLog.h"
#include "Morvane/KTRSaveUtilityTabViewController.h"
#include "Morvane/KTRScanner.h"

std::atomic<bool> gIsScanning{false};
std::atomic<bool> gIsCalibrating{false};
std::atomic<bool> gIsScannerRegister{false};

namespace {
std::string localized(const std::string& key) { return NSLocalizedStringFromTable(key, "MorvaneLocalized"); }
}  // namespace

KTRScanUtilityTabViewController::KTRScanUtilityTabViewController(NSRect frame)
    : view_(std::make_shared<NSView>(frame)), alive_(std::make_shared<bool>(true)) {}

KTRScanUtilityTabViewController::~KTRScanUtilityTabViewController() {
  NSNotificationCenter::defaultCenter().removeObserver(this);
}

void KTRScanUtilityTabViewController::awakeFromNib() {
  auto& utility = KTRMorvaneCommonUtility::sharedCommonUtility();
  if (auto info = PropertyList::readFile(NSBundle::mainBundle().pathForResource("DeviceInfo", "plist"))) {
    utility.setVendorName(info->stringForKey("VendorName"));
    utility.setProductName(info->stringForKey("ProductName"));
  }

  readAppSettings();
  readScanSettings_Pref();
  readScanSettingsForDefault(false);
  setupScanView();

  gIsScanning = false;
  gIsCalibrating = false;
  readScanSettings_Pref();

  std::weak_ptr<bool> alive = alive_;
  NSNotificationCenter::defaultCenter().addSingletonObserverSelectorNameObject(
      this,
      [this, alive](const NSNotification& notification) {
        // The OCR engine reports from the thread that ran it; the fields belong to the main thread.
        if (isMainThread()) {
          supportFormatbyOCRAppDidSaved(notification);
          return;
        }
        DispatchQueue::main().async([this, alive, notification] {
          if (alive.lock()) supportFormatbyOCRAppDidSaved(notification);
        });
      },
      KTRImageUtilityDidSaveSupportFormatbyOCRApp, nullptr);

  // The driver is loaded and the scanner registered once per run.
  KTRScanner& scanner = KTRScanner::defaultScanner();
  if (scanner.loadScannerDriver() && !gIsScannerRegister) {
    if (scanner.registerScanner() || scanner.isConnected()) gIsScannerRegister = true;
  }
}

KTRScanSettingsStore KTRScanUtilityTabViewController::settingsStore() const { return KTRScanSettingsStore::standard(); }

// ---- Reading and writing the settings ----

void KTRScanUtilityTabViewController::readAppSettings() {
  nAutoRotateMethod = 0;
  nAutoRotateMethod = settingsStore().readAutoRotateMethod();
}

void KTRScanUtilityTabViewController::readScanSettingsForDefault(bool useDefault) {
  const char* flag = useDefault ? "YES" : "NO";
  writeLog(__FILE__, __LINE__, "--> readScanSettingsForDefault:%s", flag);
  settingsStore().readProfile(useDefault, s_);
  updateUIControllers();
  NSNotificationCenter::defaultCenter().postNotificationName(KTRMorvaneDidUpdateFormatToViewUtilityNotification, this);
  writeLog(__FILE__, __LINE__, "<-- readScanSettingsForDefault:%s", flag);
}

void KTRScanUtilityTabViewController::readScanSettings_Pref() {
  writeLog(__FILE__, __LINE__, "--> readScanSettings_Pref");
  scanAreaMax_ = settingsStore().readScanAreaMax();
  writeLog(__FILE__, __LINE__, "<-- readScanSettings_Pref");
}

void KTRScanUtilityTabViewController::retrieveCustomScanAreaFromCropUtilityView() {
  const bool preview = hasScanPreview();
  const NSRect crop = preview && s_.scanArea == 1 ? cropRectOfCropUtilityView() : NSZeroRect;
  s_.scanAreaCustom = KTRScanSettingsStore::customAreaFromCropRect(preview, s_.scanArea, crop, s_.scanAreaCustom);
}

void KTRScanUtilityTabViewController::saveScanSettings() {
  writeLog(__FILE__, __LINE__, "--> saveScanSettings");
  retrieveCustomScanAreaFromCropUtilityView();
  settingsStore().saveProfile(s_);
  writeLog(__FILE__, __LINE__, "<-- saveScanSettings");
}

void KTRScanUtilityTabViewController::saveScanSettings_scanAreaCustom() {
  retrieveCustomScanAreaFromCropUtilityView();
  if (s_.scanAreaCustom == NSZeroRect) return;
  writeLog(__FILE__, __LINE__, "--> saveScanSettings");
  settingsStore().saveCustomArea(s_.scanAreaCustom);
  writeLog(__FILE__, __LINE__, "<-- saveScanSettings");
}

void KTRScanUtilityTabViewController::saveScanSettings_Pref() {
  writeLog(__FILE__, __LINE__, "--> saveScanSettings_Pref");
  settingsStore().saveScanAreaMax(scanAreaMax_);
  writeLog(__FILE__, __LINE__, "<-- saveScanSettings_Pref");
}

void KTRScanUtilityTabViewController::writeStartContinuousScanKey(bool start) {
  writeLog(__FILE__, __LINE__, "--> writeStartContinuousScanKey");
  settingsStore().writeStartContinuousScan(start);
  writeLog(__FILE__, __LINE__, "<-- writeStartContinuousScanKey");
}

// ---- OCR applications ----

void KTRScanUtilityTabViewController::setOCRApplications() {
  KTRScanSettingsStore::OCRApplications list = settingsStore().readOCRApplications();
  ocrApplications_ = std::move(list.applications);
  selectedOCRApp_ = list.selected;
}

void KTRScanUtilityTabViewController::setOCRApplications(std::vector<PropertyList> applications) {
  ocrApplications_ = std::move(applications);
}

const PropertyList* KTRScanUtilityTabViewController::selectedOCRApp() const {
  if (!selectedOCRApp_ || *selectedOCRApp_ >= ocrApplications_.size()) return nullptr;
  return &ocrApplications_[*selectedOCRApp_];
}

bool KTRScanUtilityTabViewController::isOCRAppExist(const std::string& path) const {
  return KTRScanSettingsStore::isOCRAppExist(path);
}

const PropertyList* KTRScanUtilityTabViewController::getOCRAppInfoByName(const std::string& name) const {
  for (const PropertyList& entry : ocrApplications_)
    if (entry.stringForKey("ApplicationName") == name) return &entry;
  return nullptr;
}

void KTRScanUtilityTabViewController::handOffSelectedOCRApplication() {
  auto& images = KTRImageUtility::sharedImageUtility();
  const PropertyList* selected = selectedOCRApp();
  if (!selected) {
    images.setOcrExecuteMethod("");
    return;
  }
  const KTROCRHandOff handOff = KTRScanSettingsStore::ocrHandOffForApplication(selected);
  images.setOcrExecuteMethod(handOff.method);
  images.setOcrExecuteAppPath(handOff.appPath);
  images.setOcrExecuteAppName(handOff.appName);
  if (handOff.language) images.setOcrSelectedLanguage(*handOff.language);
  if (handOff.fileFormat) {
    images.setOcrSelectedFileFormat(*handOff.fileFormat);
    images.setOcrSelectedFormatIndex(*handOff.formatIndex);
  }
  for (const std::string& reason : handOff.notHandedOn)
    writeLog(__FILE__, __LINE__, "OCR application \"%s\": %s; the engine keeps its own", handOff.appName.c_str(),
             reason.c_str());
}

void KTRScanUtilityTabViewController::supportFormatbyOCRAppDidSaved(const NSNotification& notification) {
  if (!selectedOCRApp_ || *selectedOCRApp_ >= ocrApplications_.size()) return;
  const PropertyList* format = notification.userInfo.objectForKey("SelectFormat");
  if (!format || format->type() != PropertyList::Type::Integer || format->integerValue() < 0) return;
  ocrApplications_[*selectedOCRApp_].setObjectForKey(PropertyList(static_cast<long long>(format->integerValue())),
                                                     "SelectFormat");
}

// ---- The remembering alert ----

void KTRScanUtilityTabViewController::showAlertPanetShowBtnAdditionButtonWithPlistKey(
    const std::string& messageKey, const std::string& buttonTitles, const std::string& checkBoxTitle,
    const std::string& settingsKey) {
  const KTRScanSettingsStore store = settingsStore();
  if (!store.shouldShowMessage(settingsKey)) return;

  auto alert = KTRAlertPanel::init();
  alert->setMessage(localized(messageKey));
  size_t start = 0;
  while (start <= buttonTitles.size()) {
    size_t comma = buttonTitles.find(',', start);
    if (comma == std::string::npos) comma = buttonTitles.size();
    const std::string title = buttonTitles.substr(start, comma - start);
    if (!title.empty()) alert->addButtonWithTitle(localized(title));
    start = comma + 1;
  }
  std::shared_ptr<KTRButton> box;
  if (!checkBoxTitle.empty()) {
    box = KTRButton::initWithFrameKtrButtonStyle(NSZeroRect, KTRButtonStyleCheckBox);
    box->setTitle(localized(checkBoxTitle));
    box->sizeToFit();
    box->setState(NSControlStateValueOff);
    alert->addOtherViewBelowMessageText(box);
  }
  if (alert->runModal() != NSAlertFirstButtonReturn) return;
  const bool ticked = box && box->state() == NSControlStateValueOn;
  store.storeShowMessage(settingsKey, !ticked);
}

// ---- Options panel ----

void KTRScanUtilityTabViewController::setupScanView() {
  // The option controls, the preview and the scan-job buttons come with the options panel.
  setOCRApplications();
  handOffSelectedOCRApplication();
}

void KTRScanUtilityTabViewController::updateUIControllers() {
  // No option control exists yet; the options panel sets its controls from the fields here.
}

std::string KTRScanUtilityTabViewController::getPreviewImagePath() const {
  return stringByAppendingPathComponent(
      KTRMorvaneCommonUtility::sharedCommonUtility().getMorvaneApplicationSupportDirectory(), "Preview.tif");
}

bool KTRScanUtilityTabViewController::hasScanPreview() const {
  return NSFileManager::fileExistsAtPath(getPreviewImagePath());
}

NSRect KTRScanUtilityTabViewController::cropRectOfCropUtilityView() const { return NSZeroRect; }

void KTRScanUtilityTabViewController::controlTextDidChange(NSTextField& field) {
  const auto custom = customDpiTextField_.lock();
  if (!custom || &field != custom.get()) return;
  s_.scanResolution_Custom = field.integerValue();
}
