#pragma once
// The Scan workspace. When it wakes it hands the device's names to the common utility, reads
// its scan settings, hands the selected OCR application to the image utility, clears the scan
// flags and loads and registers the scanner (once per run). Its scan options live in the fields
// below and in the settings files, which it reads and writes only through KTRScanSettingsStore.
// The option controls do not exist yet: updateUIControllers finds none. Main thread only.
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AppKit/NSTextField.h"
#include "AppKit/NSView.h"
#include "Foundation/NotificationCenter.h"
#include "Morvane/KTRScanSettingsStore.h"

// A scan is running (set and cleared by the Scan workspace; read from any thread).
extern std::atomic<bool> gIsScanning;
// A calibration is running.
extern std::atomic<bool> gIsCalibrating;
// The scanner has been registered in this run.
extern std::atomic<bool> gIsScannerRegister;

// The did-scan notification the Scan workspace posts after a scan or an import added images,
// KTRScanUtilityTabViewControllerDidScanNotification, is declared with the scan bridge that
// relays it (Morvane/KTRScanUtility.h).

// The format notification posted at the end of every reading of the scan settings,
// KTRMorvaneDidUpdateFormatToViewUtilityNotification, is declared with the Save workspace
// (Morvane/KTRSaveUtilityTabViewController.h), which posts it too.

class KTRTextField;

class KTRScanUtilityTabViewController : public NSTextFieldDelegate {
 public:
  explicit KTRScanUtilityTabViewController(NSRect frame);
  ~KTRScanUtilityTabViewController() override;
  KTRScanUtilityTabViewController(const KTRScanUtilityTabViewController&) = delete;
  KTRScanUtilityTabViewController& operator=(const KTRScanUtilityTabViewController&) = delete;

  // Reads the settings, sets up the options, registers the OCR format observer and registers
  // the scanner.
  void awakeFromNib();
  std::shared_ptr<NSView> view() const { return view_; }

  // The files behind the scan settings (the utility framework's paths as they are now).
  KTRScanSettingsStore settingsStore() const;

  // ---- Reading and writing the settings ----
  // nAutoRotateMethod from the bundle's "AppSettings" (0 when missing).
  void readAppSettings();
  // The ProfilePlist ("Default" with useDefault, else "Current" or "Default") into the fields;
  // then updateUIControllers and KTRMorvaneDidUpdateFormatToViewUtilityNotification.
  void readScanSettingsForDefault(bool useDefault);
  // scanAreaMax from the SettingsPlist ({{0, 0}, {3600, 5100}} when missing).
  void readScanSettings_Pref();
  // scanAreaCustom from the preview's crop rectangle, with a preview and the Custom area only.
  void retrieveCustomScanAreaFromCropUtilityView();
  // The scan keys into the ProfilePlist's "Current" (after retrieving the custom area).
  void saveScanSettings();
  // "ScanAreaCustom" alone (after retrieving it); nothing for the zero rectangle.
  void saveScanSettings_scanAreaCustom();
  // scanAreaMax into the SettingsPlist.
  void saveScanSettings_Pref();
  // "ScanUtility"/"StartContinuousScan" of the SettingsPlist.
  void writeStartContinuousScanKey(bool start);

  // ---- OCR applications ----
  // Rebuilds OCRApplications and selectedOCRApp from the SettingsPlist.
  void setOCRApplications();
  void setOCRApplications(std::vector<PropertyList> applications);
  const std::vector<PropertyList>& OCRApplications() const { return ocrApplications_; }
  // The entry in use, or null.
  const PropertyList* selectedOCRApp() const;
  // YES when something exists at path.
  bool isOCRAppExist(const std::string& path) const;
  // The first entry of OCRApplications named name, or null.
  const PropertyList* getOCRAppInfoByName(const std::string& name) const;
  // Hands the selected application to the image utility: method, path and name; the language
  // and the output format only for the engines that take them, and only when usable (the
  // reason for leaving one out is logged). No application: the method "".
  void handOffSelectedOCRApplication();
  // KTRImageUtilityDidSaveSupportFormatbyOCRApp: its "SelectFormat" (a non-negative integer)
  // into selectedOCRApp, in memory only.
  void supportFormatbyOCRAppDidSaved(const NSNotification& notification);

  // An alert whose "Do not show the message again." answer is kept under settingsKey in the
  // SettingsPlist: nothing is shown while the key holds NO; the first button stores NO with the
  // box ticked and YES without; another button stores nothing. buttonTitles: titles separated
  // by ","; the message, titles and check-box title are looked up in "MorvaneLocalized".
  void showAlertPanetShowBtnAdditionButtonWithPlistKey(const std::string& messageKey, const std::string& buttonTitles,
                                                        const std::string& checkBoxTitle,
                                                        const std::string& settingsKey);

  // ---- Options panel ----
  // Builds the options; for now only the OCR application list and its hand-off.
  void setupScanView();
  // Sets the option controls from the fields; there are no controls yet.
  void updateUIControllers();
  // The preview image "Preview.tif" in the application-support folder; it exists exactly when
  // there is a preview.
  std::string getPreviewImagePath() const;
  bool hasScanPreview() const;
  // The crop rectangle of the preview (1/300 inch); the zero rectangle while there is no crop
  // view.
  NSRect cropRectOfCropUtilityView() const;
  // The custom-resolution field (not owned); its typing follows into scanResolution_Custom.
  void setCustomDpiTextField(const std::shared_ptr<KTRTextField>& field) { customDpiTextField_ = field; }
  std::shared_ptr<KTRTextField> customDpiTextField() const { return customDpiTextField_.lock(); }
  // NSTextFieldDelegate: typing in the custom-resolution field; other fields are ignored.
  void controlTextDidChange(NSTextField& field) override;

  // ---- Settings fields (plain values) ----
  int32_t scanArea() const { return s_.scanArea; }
  void setScanArea(int32_t v) { s_.scanArea = v; }
  NSRect scanAreaCustom() const { return s_.scanAreaCustom; }
  void setScanAreaCustom(const NSRect& v) { s_.scanAreaCustom = v; }
  NSRect scanAreaMax() const { return scanAreaMax_; }
  void setScanAreaMax(const NSRect& v) { scanAreaMax_ = v; }
  int64_t scanResolution() const { return s_.scanResolution; }
  void setScanResolution(int64_t v) { s_.scanResolution = v; }
  int64_t scanResolution_Custom() const { return s_.scanResolution_Custom; }
  void setScanResolution_Custom(int64_t v) { s_.scanResolution_Custom = v; }
  int64_t maxCustomDPI() const { return s_.maxCustomDPI; }
  void setMaxCustomDPI(int64_t v) { s_.maxCustomDPI = v; }
  int64_t minCustomDPI() const { return s_.minCustomDPI; }
  void setMinCustomDPI(int64_t v) { s_.minCustomDPI = v; }
  uint64_t scanColor() const { return s_.scanColor; }
  void setScanColor(uint64_t v) { s_.scanColor = v; }
  int64_t scanBit() const { return s_.scanBit; }
  void setScanBit(int64_t v) { s_.scanBit = v; }
  bool isApplyICC() const { return s_.applyICC; }
  void setApplyICC(bool v) { s_.applyICC = v; }
  const std::string& iccFile() const { return s_.iccFile; }
  void setIccFile(const std::string& v) { s_.iccFile = v; }
  float gammaICM() const { return s_.gammaICM; }
  void setGammaICM(float v) { s_.gammaICM = v; }
  bool isApplyContinuousScan() const { return s_.applyContinuousScan; }
  void setApplyContinuousScan(bool v) { s_.applyContinuousScan = v; }
  int64_t continuousScanSeconds() const { return s_.continuousScanSeconds; }
  void setContinuousScanSeconds(int64_t v) { s_.continuousScanSeconds = v; }
  int64_t maxContinuousScanSeconds() const { return s_.maxContinuousScanSeconds; }
  void setMaxContinuousScanSeconds(int64_t v) { s_.maxContinuousScanSeconds = v; }
  int64_t minContinuousScanSeconds() const { return s_.minContinuousScanSeconds; }
  void setMinContinuousScanSeconds(int64_t v) { s_.minContinuousScanSeconds = v; }
  bool isApplyOneClickCompletion() const { return s_.applyOneClickCompletion; }
  void setApplyOneClickCompletion(bool v) { s_.applyOneClickCompletion = v; }
  bool isApplyAutoRotate() const { return s_.applyAutoRotate; }
  void setApplyAutoRotate(bool v) { s_.applyAutoRotate = v; }
  int64_t photoLimitForEdit() const { return s_.photoLimitForEdit; }
  void setPhotoLimitForEdit(int64_t v) { s_.photoLimitForEdit = v; }
  // All the profile's fields at once.
  const KTRScanSettings& scanSettings() const { return s_; }

  // The auto-rotate method handed to the image utility.
  int32_t nAutoRotateMethod = 0;

 private:
  std::shared_ptr<NSView> view_;
  KTRScanSettings s_;
  NSRect scanAreaMax_ = KTRScanSettingsStore::kDefaultScanAreaMax;
  std::vector<PropertyList> ocrApplications_;
  std::optional<size_t> selectedOCRApp_;
  std::weak_ptr<KTRTextField> customDpiTextField_;
  std::shared_ptr<bool> alive_;  // blocks queued for the main thread run only while it lives
};
