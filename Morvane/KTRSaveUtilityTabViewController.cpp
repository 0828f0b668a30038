#include "Morvane/KTRSaveUtilityTabViewController.h"

#include "AppKit/NSApplication.h"
#include "AppKit/NSColorPanel.h"
#include "AppKit/NSImage.h"
#include "Foundation/Bundle.h"
#include "Foundation/Date.h"
#include "Foundation/FileManager.h"
#include "Foundation/Localization.h"
#include "Foundation/Path.h"
#include "Foundation/PropertyList.h"
#include "KTRMorvaneUtility/KTRLinkAppCenter.h"
#include "KTRMorvaneUtility/KTRMorvaneCommonUtility.h"
#include "KTRMorvaneUtility/KTRPreferenceCenter.h"
#include "KTRMorvaneUtility/writeLog.h"
#include "Morvane/KTRSaveUtility.h"
#include "Morvane/KTRToolbarTabViewController.h"

namespace {
constexpr double kOptionWidth = 600;
constexpr double kOptionHeight = 550;
constexpr size_t kHistoryLimit = 10;
constexpr const char kDateFormat[] = "MM-dd-yyyy-HH-mm";

std::string localized(const std::string& key) { return NSLocalizedStringFromTable(key, "MorvaneLocalized"); }

std::string dateText() { return NSDateFormatter::stringFromDate(NSDate::date(), kDateFormat); }

// A one-line text form of a property-list value for the trace.
std::string describe(const PropertyList& value) {
  switch (value.type()) {
    case PropertyList::Type::Dictionary: {
      std::string s = "{";
      for (const auto& [key, item] : value.items()) s += key + " = " + describe(item) + "; ";
      return s + "}";
    }
    case PropertyList::Type::Array: {
      std::string s = "(";
      const auto& items = value.arrayValue();
      for (size_t i = 0; i < items.size(); ++i) s += (i ? ", " : "") + describe(items[i]);
      return s + ")";
    }
    case PropertyList::Type::String: return "\"" + value.stringValue() + "\"";
    case PropertyList::Type::Boolean: return value.boolValue() ? "YES" : "NO";
    case PropertyList::Type::None: return "(none)";
    case PropertyList::Type::Data: return "<" + std::to_string(value.dataValue().size()) + " bytes>";
    default: return value.stringValue();
  }
}

const PropertyList* dictionaryFor(const PropertyList* parent, const std::string& key) {
  const PropertyList* value = parent ? parent->objectForKey(key) : nullptr;
  return value && value->isDictionary() ? value : nullptr;
}

// "Current", or "Default" when "Current" is not there.
const PropertyList* currentOrDefault(const PropertyList* parent) {
  if (const PropertyList* current = dictionaryFor(parent, "Current")) return current;
  return dictionaryFor(parent, "Default");
}

// The dictionary a writer fills: "Current", or a copy of "Default" (or a new one).
PropertyList writableCurrent(const PropertyList& parent) {
  if (const PropertyList* current = dictionaryFor(&parent, "Current")) return *current;
  if (const PropertyList* defaults = dictionaryFor(&parent, "Default")) return *defaults;
  return PropertyList::dictionary();
}

// A base name read from a file: cleaned as typed text, and "." or ".." never names a file.
std::string fileNameFromFile(const std::string& text) {
  std::string name = KTRSaveUtilityTabViewController::cleanedFileName(text);
  return name == "." || name == ".." ? std::string() : name;
}
}  // namespace

KTRSaveUtilityTabViewController::KTRSaveUtilityTabViewController(NSRect frame)
    : view_(std::make_shared<NSView>(frame)) {}

KTRSaveUtilityTabViewController::~KTRSaveUtilityTabViewController() {
  NSNotificationCenter::defaultCenter().removeObserver(this);
  if (KTRSaveUtility::saveUtility()->delegate() == this) KTRSaveUtility::saveUtility()->setDelegate(nullptr);
  auto panel = KTRScanUtilityPanel::sharedScanUtilityPanel();
  if (panel->delegate2() == this) panel->setDelegate2(nullptr);
  if (saveOptionView && panel->saveUtilityView() == saveOptionView) panel->setSaveUtilityView(nullptr);
  fileNameItems.clear();
  saveFormatItems.clear();
  savePathItems.clear();
}

void KTRSaveUtilityTabViewController::awakeFromNib() {
  // 1. The device's names for the utility framework (only those the file has).
  auto& utility = KTRMorvaneCommonUtility::sharedCommonUtility();
  if (auto info = PropertyList::dictionaryWithContentsOfFile(NSBundle::mainBundle().pathForResource("DeviceInfo", "plist"))) {
    if (info->hasKey("VendorName")) utility.setVendorName(info->stringForKey("VendorName"));
    if (info->hasKey("ProductName")) utility.setProductName(info->stringForKey("ProductName"));
  }
  // 2. The page.
  setupSaveView();
  // 3. The profile; the controls follow from the first entry on.
  readScanSettingsForDefault(false, false);
  // 4. The observers, each registered once.
  auto& center = NSNotificationCenter::defaultCenter();
  center.addSingletonObserverSelectorNameObject(
      this, [this](const NSNotification& n) { textDidChange(n); }, NSControlTextDidChangeNotification, nullptr);
  center.addSingletonObserverSelectorNameObject(
      this, [this](const NSNotification& n) { viewDidChangeFrame(n); }, NSViewFrameDidChangeNotification,
      static_cast<const void*>(view_.get()));
  center.addSingletonObserverSelectorNameObject(
      this, [this](const NSNotification& n) { windowWillClose(n); }, NSWindowWillCloseNotification,
      static_cast<const void*>(mainWindow));
  center.addSingletonObserverSelectorNameObject(
      this, [this](const NSNotification& n) { applicationWillTerminate(n); }, NSApplicationWillTerminateNotification,
      nullptr);
  center.addSingletonObserverSelectorNameObject(
      this, [this](const NSNotification& n) { applicationWillHide(n); }, NSApplicationWillHideNotification, nullptr);
  center.addSingletonObserverSelectorNameObject(
      this, [this](const NSNotification& n) { morvaneWillMoveToSaveUtility(&n); },
      KTRMorvaneWillMoveToSaveUtilityNotification, nullptr);
  center.addSingletonObserverSelectorNameObject(
      this, [this](const NSNotification& n) { morvaneDidMoveToSaveUtility(n); },
      KTRMorvaneDidMoveToSaveUtilityNotification, nullptr);
  // 5. The save bridge's delegate.
  KTRSaveUtility::saveUtility()->setDelegate(this);
}

// ---- Life cycle ----

void KTRSaveUtilityTabViewController::morvaneWillMoveToSaveUtility(const NSNotification*) {
  KTRLinkAppCenter::sharedLinkAppCenter();
  readScanSettings_Pref();
  readScanSettingsForDefault(false, true);
  readSaveAsType();
}

void KTRSaveUtilityTabViewController::morvaneDidMoveToSaveUtility(const NSNotification&) {}

void KTRSaveUtilityTabViewController::clickBack(NSControl*) {
  saveSettings();
  if (mainTabView) {
    if (scanBit == 48) {
      mainTabView->selectTabViewItemAtIndex(WorkspaceTabIndexScan);
    } else {
      mainTabView->selectPreviousTabViewItem();
    }
  }
  if (NSColorPanel::sharedColorPanelExists()) NSColorPanel::sharedColorPanel().close();
}

void KTRSaveUtilityTabViewController::applicationWillHide(const NSNotification&) { saveSettings(); }

void KTRSaveUtilityTabViewController::windowWillClose(const NSNotification& notification) {
  if (mainWindow && notification.object == static_cast<const void*>(mainWindow)) saveSettings();
}

void KTRSaveUtilityTabViewController::applicationWillTerminate(const NSNotification&) {
  writeLog(__FILE__, __LINE__, "Application is about to terminate.");
  saveSettings();
  NSNotificationCenter::defaultCenter().removeObserver(this);
}

void KTRSaveUtilityTabViewController::KTRSaveUtilityDoSave(bool warn, bool force) {
  morvaneWillMoveToSaveUtility(nullptr);
  _clickSave2(warn, force);
}

bool KTRSaveUtilityTabViewController::KTRScanUtilityPanelWillChangeSettings() { return true; }

void KTRSaveUtilityTabViewController::KTRScanUtilityPanelDidChangeSettings() {
  changeSavePath(savePathCombobox.get());
  saveSettings();
}

void KTRSaveUtilityTabViewController::KTRScanUtilityPanelDidCancel() {}

void KTRSaveUtilityTabViewController::KTRScanUtilityPanelWillShow() {
  morvaneWillMoveToSaveUtility(nullptr);
  if (saveFlowCheck) saveFlowCheck->setHidden(true);
  if (saveButton) saveButton->setHidden(true);
  if (!saveOptionView) return;
  origin_ = saveOptionView->frame().origin;
  saveOptionView->removeFromSuperview();
  KTRScanUtilityPanel::sharedScanUtilityPanel()->setSaveUtilityView(saveOptionView);
}

void KTRSaveUtilityTabViewController::KTRScanUtilityPanelWillClose() {
  KTRScanUtilityPanel::sharedScanUtilityPanel()->setSaveUtilityView(nullptr);
  if (saveOptionView) {
    saveOptionView->setFrameOrigin(origin_);
    if (saveUtilityView) saveUtilityView->addSubview(saveOptionView);
  }
  if (saveFlowCheck) saveFlowCheck->setHidden(false);
  if (saveButton) saveButton->setHidden(false);
}

void KTRSaveUtilityTabViewController::KTRProgressPanelDidCancel(KTRProgressPanel& panel) {
  panel.setDelegate(nullptr);
  NSApplication::sharedApplication().stopModal();
}

void KTRSaveUtilityTabViewController::saveSettings() {
  saveScanSettings();
  saveScanSettings_Pref();
}

// ---- Settings ----

void KTRSaveUtilityTabViewController::readScanSettingsForDefault(bool forDefault, bool updateUI) {
  const char* flag = forDefault ? "YES" : "NO";
  writeLog(__FILE__, __LINE__, "--> readScanSettingsForDefault:%s", flag);
  auto& utility = KTRMorvaneCommonUtility::sharedCommonUtility();
  // An unreadable profile reads as an empty one: every value takes its default.
  const PropertyList root =
      PropertyList::dictionaryWithContentsOfFile(utility.getProfilePlist()).value_or(PropertyList::dictionary());
  const PropertyList* scanUtility = dictionaryFor(&root, "ScanUtility");
  const PropertyList* found = forDefault ? dictionaryFor(scanUtility, "Default") : currentOrDefault(scanUtility);
  const PropertyList profile = found ? *found : PropertyList::dictionary();
  writeLog(__FILE__, __LINE__, "%s", describe(profile).c_str());

  scanBit = static_cast<long>(profile.integerForKey("Bit"));

  fileName = fileNameFromFile(profile.stringForKey("FileName"));
  isSetFileNameByDate = false;
  if (forDefault || fileName.empty()) {
    isSetFileNameByDate = true;
    fileName = dateText();
  }

  fileName_Custom = fileNameFromFile(profile.stringForKey("FileName_Custom"));
  if (fileName_Custom.empty()) fileName_Custom = localized("Document");

  // Only an absolute folder is taken (and made when missing); anything else is the default.
  savePath = forDefault ? std::string() : profile.stringForKey("SavePath");
  if (savePath.empty() || !isAbsolutePath(savePath)) savePath = utility.getDefaultSavePath();

  savePathTo = profile.stringForKey("SavePathTo");
  if (scanBit == 48 && savePathTo == "Google") savePathTo.clear();

  if (!NSFileManager::fileExistsAtPath(savePath)) NSFileManager::createDirectoryAtPath(savePath, true);

  saveFormat = static_cast<long>(profile.integerForKey("Format"));
  if (scanBit == 48 && saveFormat != 1) saveFormat = 1;
  if (savePathTo == "Google") saveFormat = 0;

  exportImage = scanBit == 48 && profile.boolForKey("ExportFile");

  maxDeviceButtons = scanUtility ? static_cast<long>(scanUtility->integerForKey("MaxDeviceButtons")) : 0;

  if (updateUI) updateUIControllers();

  NSNotificationCenter::defaultCenter().postNotificationName(KTRMorvaneDidUpdateFormatToViewUtilityNotification,
                                                             static_cast<const void*>(this));
  writeLog(__FILE__, __LINE__, "<-- readScanSettingsForDefault:%s", flag);
}

void KTRSaveUtilityTabViewController::updateUIControllers() {
  // 1. The custom name.
  if (fileNameTextfield) fileNameTextfield->setStringValue(fileName_Custom);
  // 2. The naming radio.
  const size_t naming = isSetFileNameByDate ? 1 : 0;
  if (naming < fileNameItems.size()) changeFileNameAs(fileNameItems[naming].get());
  // 3. The format radio whose tag is the format.
  for (const auto& radio : saveFormatItems) {
    if (radio && radio->tag() == saveFormat) {
      changeSaveFormat(radio.get());
      break;
    }
  }
  // 4. The destination radio whose text is the destination.
  for (const auto& radio : savePathItems) {
    if (radio && KTRSavePathToString(radio->tag()) == savePathTo) {
      changeSavePathTo(radio.get());
      break;
    }
  }
  // 5. The folder at the top of the history.
  addSavePath(savePath);
  // 6. The export check box, for 48-bit scans only.
  if (exportImageCheck) {
    exportImageCheck->setEnabled(scanBit == 48);
    exportImageCheck->setState(exportImage ? NSControlStateValueOn : NSControlStateValueOff);
    clickExportImage(exportImageCheck.get());
  }
  // 7. The editors; an empty list leaves the box alone.
  const auto& linkApps = KTRLinkAppCenter::sharedLinkAppCenter();
  const std::vector<KTRLinkApp> apps = linkApps.linkAppList();
  if (appCombobox && !apps.empty()) {
    appCombobox->removeAllItems();
    for (const KTRLinkApp& app : apps) appCombobox->addItemWithTitle(app.name);
    const long chosen = linkApps.curLinkApp();
    appCombobox->selectItemAtIndex(chosen >= 1 && chosen <= static_cast<long>(apps.size()) ? chosen - 1 : -1);
  }
  // 8. The example name of the date radio.
  if (dateTimeItem) dateTimeItem->setTitle(stringWithFormat(localized("Date & Time (e.g., %@-0001)"), dateText()));
}

std::string KTRSaveUtilityTabViewController::KTRSavePathToString(long code) {
  switch (code) {
    case 1: return "Google";
    case 2: return "DropBox";
    case 3: return "Print";
    case 4: return "Email";
    default: return "";
  }
}

void KTRSaveUtilityTabViewController::readScanSettings_Pref() {
  writeLog(__FILE__, __LINE__, "--> readScanSettings_Pref");
  const auto root =
      PropertyList::dictionaryWithContentsOfFile(KTRMorvaneCommonUtility::sharedCommonUtility().getMorvaneSettingsPlist());
  const PropertyList* current = root ? currentOrDefault(dictionaryFor(&*root, "ScanUtility")) : nullptr;
  const PropertyList* paths = current ? current->objectForKey("SavePaths") : nullptr;
  if (savePathCombobox && paths && paths->count() > 0) {
    savePathCombobox->removeAllItems();
    for (const PropertyList& path : paths->arrayValue())
      if (path.isString()) savePathCombobox->addItemWithTitle(path.stringValue());
  }
  writeLog(__FILE__, __LINE__, "<-- readScanSettings_Pref");
}

void KTRSaveUtilityTabViewController::saveScanSettings() {
  writeLog(__FILE__, __LINE__, "--> saveScanSettings");
  const long linkApp = KTRLinkAppCenter::sharedLinkAppCenter().curLinkApp();
  // A missing file is made; one that cannot be read is left as it is.
  PropertyList::modifyFile(
      KTRMorvaneCommonUtility::sharedCommonUtility().getProfilePlist(),
      [&](PropertyList& root) {
        const PropertyList* existing = root.objectForKey("ScanUtility");
        if (!existing || existing->isDictionary()) {
          PropertyList& scanUtility = root.mutableDictionaryForKey("ScanUtility");
          PropertyList current = writableCurrent(scanUtility);
          current.setObjectForKey(isSetFileNameByDate ? std::string() : fileName, "FileName");
          current.setObjectForKey(fileName_Custom, "FileName_Custom");
          current.setObjectForKey(savePath, "SavePath");
          current.setObjectForKey(savePathTo, "SavePathTo");
          current.setObjectForKey(static_cast<long long>(saveFormat), "Format");
          current.setObjectForKey(exportImage, "ExportFile");
          writeLog(__FILE__, __LINE__, "%s", describe(current).c_str());
          scanUtility.setObjectForKey(std::move(current), "Current");
        }
        root.setObjectForKey(static_cast<long long>(linkApp), "curLinkApp");
        return true;
      },
      true);
  writeLog(__FILE__, __LINE__, "<-- saveScanSettings");
}

void KTRSaveUtilityTabViewController::saveScanSettings_Pref() {
  writeLog(__FILE__, __LINE__, "--> saveScanSettings_Pref");
  std::vector<std::string> history = savePathCombobox ? savePathCombobox->itemTitles() : std::vector<std::string>();
  PropertyList::modifyFile(
      KTRMorvaneCommonUtility::sharedCommonUtility().getMorvaneSettingsPlist(),
      [&](PropertyList& root) {
        const PropertyList* existing = root.objectForKey("ScanUtility");
        if (existing && !existing->isDictionary()) return false;
        PropertyList& scanUtility = root.mutableDictionaryForKey("ScanUtility");
        PropertyList current = writableCurrent(scanUtility);
        if (!history.empty()) {
          PropertyList paths = PropertyList::array();
          for (const std::string& path : history) paths.addObject(path);
          current.setObjectForKey(std::move(paths), "SavePaths");
        }
        scanUtility.setObjectForKey(std::move(current), "Current");
        return true;
      },
      true);
  writeLog(__FILE__, __LINE__, "<-- saveScanSettings_Pref");
}

void KTRSaveUtilityTabViewController::addSavePath(const std::string& path) {
  if (!savePathCombobox) return;
  KTRComboBox& box = *savePathCombobox;
  if (box.numberOfItems() == 0) readScanSettings_Pref();
  const auto titles = box.itemTitles();
  for (size_t i = 0; i < titles.size(); ++i) {
    if (titles[i] == path) {
      box.removeItemAtIndex(static_cast<long>(i));
      break;
    }
  }
  box.insertItemWithTitleAtIndex(path, 0);
  box.selectItemAtIndex(0);
  if (box.numberOfItems() > static_cast<long>(kHistoryLimit)) box.removeItemAtIndex(kHistoryLimit);
}

void KTRSaveUtilityTabViewController::readSaveAsType() {
  saveAsType = KTRPreferenceCenter::sharedPreferenceCenter().saveFormat();
}

std::string KTRSaveUtilityTabViewController::cleanedFileName(const std::string& text) {
  static const std::string forbidden = "/\\:?*|\"<>";
  std::string kept;
  kept.reserve(text.size());
  for (char c : text)
    if (forbidden.find(c) == std::string::npos) kept.push_back(c);
  return substringToUTF16Index(kept, 40);
}

// ---- The page ----

void KTRSaveUtilityTabViewController::setupSaveView() {
  // 1. The content panel over the whole view.
  saveUtilityView = KTRPanelView::initWithFrame(view_->bounds());
  const std::string background = NSBundle::mainBundle().pathForResource("ScanOptionBg", "png");
  if (!background.empty()) saveUtilityView->setBackgroundImage(NSImage::imageWithContentsOfFile(background));

  // 3. The options view, hanging from the top edge, centred and moved 40 points to the left.
  const NSRect page = saveUtilityView->frame();
  saveOptionView = std::make_shared<NSView>(NSMakeRect((page.size.width - kOptionWidth) / 2 - 40,
                                                       saveUtilityView->bounds().size.height - kOptionHeight,
                                                       kOptionWidth, kOptionHeight));
  saveUtilityView->addSubview(saveOptionView);

  // 4. Its contents: the folder history and the last row.
  savePathCombobox = KTRComboBox::initWithFrame(NSMakeRect(69, 181, 480, 32));
  savePathCombobox->setAction([this](NSControl&) { changeSavePath(savePathCombobox.get()); });
  saveOptionView->addSubview(savePathCombobox);

  saveFlowCheck = KTRButton::initWithFrameKtrButtonStyle(NSZeroRect, KTRButtonStyleCheckBox);
  saveFlowCheck->setTitle(localized("Save this flow"));
  saveFlowCheck->sizeToFit();
  saveFlowCheck->setFrameOrigin(NSMakePoint(36, 23));
  saveFlowCheck->setAction([this](NSControl& sender) { clickSaveFlow(&sender); });
  saveOptionView->addSubview(saveFlowCheck);

  saveButton = KTRButton::initWithFrameKtrButtonStyle(
      NSMakeRect((kOptionWidth - 240) / 2 + 40, 16, 240, 32), KTRButtonStyleCommand);
  saveButton->setTitle(localized("Save & Open save folder"));
  saveButton->setAction([this](NSControl& sender) { clickSave(&sender); });
  saveOptionView->addSubview(saveButton);

  // 5. Into the workspace view.
  view_->addSubview(saveUtilityView);

  // 6. The second delegate of the shared scan-settings panel.
  KTRScanUtilityPanel::sharedScanUtilityPanel()->setDelegate2(this);
}

void KTRSaveUtilityTabViewController::viewDidChangeFrame(const NSNotification&) {
  if (!saveUtilityView) return;
  const NSRect bounds = view_->bounds();
  saveUtilityView->setFrame(NSMakeRect(0, 0, bounds.size.width, bounds.size.height));
  const NSRect page = saveUtilityView->frame();
  // A lent options view keeps its place in the panel; it comes back to this origin.
  const NSPoint options = NSMakePoint((page.size.width - kOptionWidth) / 2 - 40, page.size.height - kOptionHeight);
  if (saveOptionView && saveOptionView->superview() == saveUtilityView) {
    saveOptionView->setFrameOrigin(options);
  } else {
    origin_ = options;
  }
  if (backButton)
    backButton->setFrameOrigin(NSMakePoint(42, saveUtilityView->bounds().size.height - 22 - backButton->frame().size.height));
}

void KTRSaveUtilityTabViewController::textDidChange(const NSNotification& notification) {
  if (!fileNameTextfield || notification.object != static_cast<const void*>(fileNameTextfield.get())) return;
}

void KTRSaveUtilityTabViewController::changeFileName(NSTextField*) {}
void KTRSaveUtilityTabViewController::changeFileNameAs(KTRButton*) {}
void KTRSaveUtilityTabViewController::onChangeSaveFormat(KTRButton*) {}
void KTRSaveUtilityTabViewController::changeSaveFormat(KTRButton*) {}
void KTRSaveUtilityTabViewController::changeSavePathTo(KTRButton*) {}

void KTRSaveUtilityTabViewController::changeSavePath(KTRComboBox* sender) {
  if (!sender || sender->numberOfItems() == 0 || sender->indexOfSelectedItem() < 0) return;
  savePath = sender->titleOfSelectedItem();
}

void KTRSaveUtilityTabViewController::changeSavePathDir(NSControl*) {}
void KTRSaveUtilityTabViewController::clickExportImage(KTRButton*) {}
void KTRSaveUtilityTabViewController::changeApp(KTRComboBox*) {}
void KTRSaveUtilityTabViewController::modifyApp(NSControl*) {}

// ---- The save run ----

void KTRSaveUtilityTabViewController::clickSave(NSControl*) { _clickSave2(true, false); }
void KTRSaveUtilityTabViewController::clickSaveFlow(NSControl*) {}
void KTRSaveUtilityTabViewController::_clickSave2(bool, bool) {}
