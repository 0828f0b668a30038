#include "Morvane/KTRSaveUtilityTabViewController.h"

#include "AppKit/NSApplication.h"
#include "AppKit/NSColorPanel.h"
#include "AppKit/NSImage.h"
#include "AppKit/NSOpenPanel.h"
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
#include "Morvane/KTRCommonOperations.h"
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

// The page's grey for captions and labels.
NSColor captionGrey() { return NSColor::colorWithDeviceWhite(static_cast<float>(107) / 255.0f, 1); }

// A section caption: bold 18 points, sized to fit, placed by its origin.
std::shared_ptr<KTRLabel> makeCaption(const std::string& text, NSPoint origin) {
  auto label = KTRLabel::initWithFrame(NSZeroRect);
  label->setFont(NSFont::boldSystemFontOfSize(18));
  label->setTextColor(captionGrey());
  label->setStringValue(text);
  label->sizeToFit();
  label->setFrameOrigin(origin);
  return label;
}

// A plain label: 18 points, sized to fit; the caller places it.
std::shared_ptr<KTRLabel> makePlainLabel(const std::string& text) {
  auto label = KTRLabel::initWithFrame(NSZeroRect);
  label->setFont(NSFont::systemFontOfSize(18));
  label->setTextColor(captionGrey());
  label->setStringValue(text);
  label->sizeToFit();
  return label;
}

// A radio button of the page, off, with its tag.
std::shared_ptr<KTRButton> makeRadio(const std::string& title, NSRect frame, long tag) {
  auto radio = KTRButton::initWithFrameKtrButtonStyle(frame, KTRButtonStyleRadio);
  radio->setButtonType(NSButtonTypeRadio);
  radio->setTitle(title);
  radio->setTag(tag);
  radio->setState(NSControlStateValueOff);
  return radio;
}

// A check box: made with a zero frame, sized to its title, placed by its origin.
std::shared_ptr<KTRButton> makeCheckBox(const std::string& title, NSPoint origin) {
  auto box = KTRButton::initWithFrameKtrButtonStyle(NSZeroRect, KTRButtonStyleCheckBox);
  box->setTitle(title);
  box->sizeToFit();
  box->setFrameOrigin(origin);
  return box;
}

// A sprite button whose four looks are stacked in its image: enable at y 96, alternate at 64,
// disable at 32 and hover at 0, each as large as the button.
void setStackedLooks(KTRButton& button, const std::string& imageName) {
  const NSSize size = button.frame().size;
  button.setButtonType(NSButtonTypeMomentaryPushIn);
  button.setImagePosition(NSImageOnly);
  if (auto image = NSImage::imageNamed(imageName)) button.setImage(image);
  button.setEnableImageRect(NSMakeRect(0, 96, size.width, size.height));
  button.setDisableImageRect(NSMakeRect(0, 32, size.width, size.height));
  button.setAlternateImageRect(NSMakeRect(0, 64, size.width, size.height));
  button.setHoverImageRect(NSMakeRect(0, 0, size.width, size.height));
}

// Turns sender on and every other radio of its group off.
void selectInGroup(const std::vector<std::shared_ptr<KTRButton>>& group, KTRButton& sender) {
  for (const auto& radio : group)
    if (radio && radio.get() != &sender && radio->state() == NSControlStateValueOn) radio->setState(NSControlStateValueOff);
  sender.setState(NSControlStateValueOn);
}

// The first radio of a group with this tag, or null.
KTRButton* radioWithTag(const std::vector<std::shared_ptr<KTRButton>>& group, long tag) {
  for (const auto& radio : group)
    if (radio && radio->tag() == tag) return radio.get();
  return nullptr;
}

// The "SaveUtility" flag of the SettingsPlist that shows a destination radio; NO when the file,
// the dictionary or the key is missing.
bool showsDestination(const PropertyList* settings, const char* key) {
  const PropertyList* saveUtility = dictionaryFor(settings, "SaveUtility");
  return saveUtility && saveUtility->boolForKey(key);
}

// The editors' names into the box, the chosen one selected (none when the number is outside
// the list). An empty list leaves the box as it is. Answers whether there are editors.
bool listEditors(KTRComboBox& box) {
  const auto& center = KTRLinkAppCenter::sharedLinkAppCenter();
  const std::vector<KTRLinkApp> apps = center.linkAppList();
  if (apps.empty()) return false;
  box.removeAllItems();
  for (const KTRLinkApp& app : apps) box.addItemWithTitle(app.name);
  const long chosen = center.curLinkApp();
  box.selectItemAtIndex(chosen >= 1 && chosen <= static_cast<long>(apps.size()) ? chosen - 1 : -1);
  return true;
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

void KTRSaveUtilityTabViewController::awakeFromNib(bool pageWhenNeeded) {
  // 1. The device's names for the utility framework (only those the file has).
  auto& utility = KTRMorvaneCommonUtility::sharedCommonUtility();
  if (auto info = PropertyList::dictionaryWithContentsOfFile(NSBundle::mainBundle().pathForResource("DeviceInfo", "plist"))) {
    if (info->hasKey("VendorName")) utility.setVendorName(info->stringForKey("VendorName"));
    if (info->hasKey("ProductName")) utility.setProductName(info->stringForKey("ProductName"));
  }
  // 2. The page, or, when it waits until it is needed, the panel's second delegate it sets.
  if (pageWhenNeeded) {
    KTRScanUtilityPanel::sharedScanUtilityPanel()->setDelegate2(this);
  } else {
    setupSaveView();
  }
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

void KTRSaveUtilityTabViewController::ensureSaveView() {
  if (saveUtilityView) return;
  setupSaveView();
  // Laid out for the view's frame now, as a page built earlier was when that frame was set.
  viewDidChangeFrame(NSNotification{NSViewFrameDidChangeNotification, view_.get(), {}});
}

// ---- Life cycle ----

void KTRSaveUtilityTabViewController::morvaneWillMoveToSaveUtility(const NSNotification*) {
  ensureSaveView();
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
  ensureSaveView();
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
  ensureSaveView();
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
  ensureSaveView();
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
  if (appCombobox) listEditors(*appCombobox);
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
  // 1. The content panel over the whole view, with its background.
  saveUtilityView = KTRPanelView::initWithFrame(view_->bounds());
  // The bundle's image, read from its file when it is first drawn (the Scan page draws the same).
  if (auto image = NSImage::imageNamed("ScanOptionBg.png")) saveUtilityView->setBackgroundImage(image);

  // 2. Back, then the untitled label.
  backButton = KTRButton::initWithFrameKtrButtonStyle(NSMakeRect(42, 548, 81, 32), KTRButtonStyleImage);
  backButton->setTitle(localized("Back"));
  backButton->setFont(NSFont::systemFontOfSize(18));
  backButton->setTitleColor(NSColor::whiteColor());
  backButton->setTitleHoverColor(NSColor::whiteColor());
  backButton->setTitleHighlightColor(NSColor::whiteColor());
  setStackedLooks(*backButton, "backicoEx");
  backButton->setAction([this](NSControl& sender) { clickBack(&sender); });
  saveUtilityView->addSubview(backButton);
  auto untitled = makePlainLabel(localized(""));
  untitled->setFrameOrigin(NSMakePoint(25, 18));
  saveUtilityView->addSubview(untitled);

  // 3. The options view, hanging from the top edge, centred and moved 40 points to the left.
  const NSRect page = saveUtilityView->frame();
  saveOptionView = std::make_shared<NSView>(NSMakeRect((page.size.width - kOptionWidth) / 2 - 40,
                                                       saveUtilityView->bounds().size.height - kOptionHeight,
                                                       kOptionWidth, kOptionHeight));
  saveUtilityView->addSubview(saveOptionView);
  NSView& options = *saveOptionView;
  fileNameItems.clear();
  saveFormatItems.clear();
  savePathItems.clear();

  // 4a. The file name.
  options.addSubview(makeCaption(localized("File Name"), NSMakePoint(0, 499)));
  auto custom = makeRadio(localized("Custom"), NSMakeRect(36, 465, 270, 32), 0);
  dateTimeItem = makeRadio(localized("Date & Time"), NSMakeRect(36, 427, 470, 32), 1);
  for (const auto& radio : {custom, dateTimeItem}) {
    radio->setAction([this](NSControl& sender) { changeFileNameAs(static_cast<KTRButton*>(&sender)); });
    fileNameItems.push_back(radio);
  }
  options.addSubview(custom);
  options.addSubview(dateTimeItem);
  // The field lies over the right part of the "Custom" radio and above it, so clicks there
  // reach the field.
  fileNameTextfield = KTRTextField::initWithFrame(NSMakeRect(147, 465, 270, 32));
  fileNameTextfield->setStringValue("");
  fileNameTextfield->setAction([this](NSControl& sender) { changeFileName(static_cast<NSTextField*>(&sender)); });
  options.addSubview(fileNameTextfield);
  auto suffix = makePlainLabel(localized("-0001"));
  const NSRect field = fileNameTextfield->frame();
  suffix->setFrameOrigin(NSMakePoint(NSMaxX(field) + 4, field.origin.y + (field.size.height - suffix->frame().size.height) / 2));
  options.addSubview(suffix);

  // 4b. The format: rows of radios 91 points apart, each reaching under its right-hand
  // neighbours, which lie above it.
  options.addSubview(makeCaption(localized("File format"), NSMakePoint(0, 383)));
  struct Format {
    const char* title;
    long tag;
    double x, y;
  };
  static const Format formats[] = {{"BMP", 3, 36, 349},           {"JPEG", 0, 127, 349},
                                   {"TIFF", 1, 218, 349},         {"PNG", 2, 309, 349},
                                   {"PDF", 4, 36, 311},           {"Multi-Page PDF", 6, 127, 311},
                                   {"Searchable PDF", 5, 36, 273}, {"Searchable Multi-Page PDF", 10, 218, 273}};
  for (const Format& format : formats) {
    auto radio = makeRadio(localized(format.title), NSMakeRect(format.x, format.y, 270, 32), format.tag);
    radio->setAction([this](NSControl& sender) { onChangeSaveFormat(static_cast<KTRButton*>(&sender)); });
    saveFormatItems.push_back(radio);
    options.addSubview(radio);
  }

  // 4c. The destination. Google and DropBox show only when the settings ask for them; the
  // second row's shown radios take the slots 36, 149, 262, 375 from the left.
  options.addSubview(makeCaption(localized("Save Path"), NSMakePoint(0, 221)));
  const auto settings =
      PropertyList::dictionaryWithContentsOfFile(KTRMorvaneCommonUtility::sharedCommonUtility().getMorvaneSettingsPlist());
  const PropertyList* settingsRoot = settings ? &*settings : nullptr;
  const bool showGoogle = showsDestination(settingsRoot, "ShowSaveToGoogle");
  const bool showDropbox = showsDestination(settingsRoot, "ShowSaveToDropbox");
  auto local = makeRadio("", NSMakeRect(36, 182, 270, 32), 0);
  local->setAccessibilityLabel(localized("Save Path"));
  struct Destination {
    std::string title;
    long tag;
    bool shown;
  };
  const Destination row[] = {{"Google", 1, showGoogle},
                             {"DropBox", 2, showDropbox},
                             {localized("Printer"), 3, true},
                             {localized("Email"), 4, true}};
  savePathItems.push_back(local);
  options.addSubview(local);
  int slot = 0;
  for (const Destination& destination : row) {
    const double x = destination.tag == 1 ? 36 : 36 + 113 * slot;
    auto radio = makeRadio(destination.title, NSMakeRect(x, 137, 270, 32), destination.tag);
    radio->setHidden(!destination.shown);
    if (destination.shown) ++slot;
    savePathItems.push_back(radio);
    options.addSubview(radio);
  }
  for (const auto& radio : savePathItems)
    radio->setAction([this](NSControl& sender) { changeSavePathTo(static_cast<KTRButton*>(&sender)); });
  // The history lies over the right part of the local radio and above it.
  savePathCombobox = KTRComboBox::initWithFrame(NSMakeRect(69, 181, 480, 32));
  savePathCombobox->setAction([this](NSControl&) { changeSavePath(savePathCombobox.get()); });
  options.addSubview(savePathCombobox);
  savePathButton = KTRButton::initWithFrameKtrButtonStyle(NSMakeRect(555, 181, 40, 32), KTRButtonStyleFlat);
  setStackedLooks(*savePathButton, "ScanFilePathBtn");
  savePathButton->setAccessibilityLabel(localized("Choose a folder"));
  savePathButton->setAction([this](NSControl& sender) { changeSavePathDir(&sender); });
  options.addSubview(savePathButton);

  // 4d. The export to an editor: built hidden, never shown.
  exportImageCheck = makeCheckBox(localized("Export to 3rd party image editing software"), NSMakePoint(127, 147));
  exportImageCheck->setAction([this](NSControl& sender) { clickExportImage(static_cast<KTRButton*>(&sender)); });
  appCombobox = KTRComboBox::initWithFrame(NSMakeRect(280, 75, 194, 32));
  appCombobox->addItemWithTitle(localized(""));
  appCombobox->selectItemAtIndex(0);
  appCombobox->setAction([this](NSControl&) { changeApp(appCombobox.get()); });
  appLabel = makeCaption(localized("Application"), NSMakePoint(160, 80));
  modifyAppButton = KTRButton::initWithFrameKtrButtonStyle(NSMakeRect(497, 73, 90, 35), KTRButtonStyleCommand);
  modifyAppButton->setTitle("Modify");
  modifyAppButton->setAction([this](NSControl& sender) { modifyApp(&sender); });
  for (const std::shared_ptr<NSView>& view : std::initializer_list<std::shared_ptr<NSView>>{
           exportImageCheck, appCombobox, appLabel, modifyAppButton}) {
    view->setHidden(true);
    options.addSubview(view);
  }

  // 4e. The last row.
  saveFlowCheck = makeCheckBox(localized("Save this flow"), NSMakePoint(36, 23));
  saveFlowCheck->setAction([this](NSControl& sender) { clickSaveFlow(&sender); });
  options.addSubview(saveFlowCheck);
  saveButton = KTRButton::initWithFrameKtrButtonStyle(
      NSMakeRect((kOptionWidth - 240) / 2 + 40, 16, 240, 32), KTRButtonStyleCommand);
  saveButton->setTitle(localized("Save & Open save folder"));
  saveButton->setAction([this](NSControl& sender) { clickSave(&sender); });
  options.addSubview(saveButton);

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
  if (!fileNameTextfield || notification.object != static_cast<const void*>(static_cast<NSTextField*>(fileNameTextfield.get())))
    return;
  takeCustomName(*fileNameTextfield);
}

void KTRSaveUtilityTabViewController::changeFileName(NSTextField* sender) {
  if (sender) takeCustomName(*sender);
}

void KTRSaveUtilityTabViewController::takeCustomName(NSTextField& field) {
  // Typing a name, or ending the edit, names by the custom name; the radios stay as they are.
  isSetFileNameByDate = false;
  fileName = cleanedFileName(field.stringValue());
  fileName_Custom = fileName;
  field.setStringValue(fileName);
}

// ---- The option rules ----

void KTRSaveUtilityTabViewController::changeFileNameAs(KTRButton* sender) {
  if (!sender) return;
  selectInGroup(fileNameItems, *sender);
  if (sender->tag() == 1) {
    isSetFileNameByDate = true;
    fileName = dateText();
  } else {
    changeFileName(fileNameTextfield.get());
  }
  const bool enabled = savePathTo != "Google";
  for (const auto& radio : fileNameItems) radio->setEnabled(enabled);
}

void KTRSaveUtilityTabViewController::onChangeSaveFormat(KTRButton* sender) {
  if (!sender) return;
  const long tag = sender->tag();
  const bool searchable = tag == 5 || tag == 10;
  // The format already chosen is ignored, except the searchable ones (their panel again).
  if (tag == saveFormat && !searchable) return;
  changeSaveFormat(sender);
  if (tag == 3 || tag == 1 || tag == 2) return;
  KTRCommonOperations::commonOperations().showPreferencePanel(searchable);
}

void KTRSaveUtilityTabViewController::changeSaveFormat(KTRButton* sender) {
  if (!sender) return;
  selectInGroup(saveFormatItems, *sender);
  saveFormat = sender->tag();
  const bool enabled = !(scanBit == 48 || savePathTo == "Google");
  for (const auto& radio : saveFormatItems) radio->setEnabled(enabled);
}

void KTRSaveUtilityTabViewController::changeSavePathTo(KTRButton* sender) {
  if (!sender) return;
  selectInGroup(savePathItems, *sender);
  savePathTo = KTRSavePathToString(sender->tag());
  // A 48-bit scan never goes to Google; nothing else is barred.
  for (const auto& radio : savePathItems) {
    if (scanBit != 48) radio->setEnabled(true);
    else if (KTRSavePathToString(radio->tag()) == "Google") radio->setEnabled(false);
  }
  if (savePathTo == "Google") {
    // Google takes JPEG files named by date.
    if (fileNameItems.size() > 1) changeFileNameAs(fileNameItems[1].get());
    changeSaveFormat(radioWithTag(saveFormatItems, 0));
  } else {
    const size_t naming = isSetFileNameByDate ? 1 : 0;
    if (naming < fileNameItems.size()) changeFileNameAs(fileNameItems[naming].get());
    changeSaveFormat(radioWithTag(saveFormatItems, saveFormat));
  }
  const bool local = savePathTo.empty();
  if (savePathCombobox) savePathCombobox->setEnabled(local);
  if (savePathButton) savePathButton->setEnabled(local);
}

void KTRSaveUtilityTabViewController::changeSavePath(KTRComboBox* sender) {
  if (!sender || sender->numberOfItems() == 0 || sender->indexOfSelectedItem() < 0) return;
  savePath = sender->titleOfSelectedItem();
}

void KTRSaveUtilityTabViewController::changeSavePathDir(NSControl*) {
  auto panel = NSOpenPanel::openPanel();
  panel->setDirectoryURL(NSURL::fileURLWithPath(savePath, true));
  panel->setCanChooseDirectories(true);
  panel->setCanCreateDirectories(true);
  panel->setCanChooseFiles(false);
  if (panel->runModal() != NSModalResponseOK) return;
  const std::vector<NSURL> chosen = panel->URLs();
  if (chosen.empty()) return;
  savePath = chosen.front().path();
  addSavePath(savePath);
}

void KTRSaveUtilityTabViewController::clickExportImage(KTRButton* sender) {
  if (!sender) return;
  exportImage = sender->state() == NSControlStateValueOn;
  const bool hasEditors = !KTRLinkAppCenter::sharedLinkAppCenter().linkAppList().empty();
  if (appCombobox) appCombobox->setEnabled(exportImage && hasEditors);
  if (modifyAppButton) modifyAppButton->setEnabled(exportImage);
}

void KTRSaveUtilityTabViewController::changeApp(KTRComboBox* sender) {
  if (!sender || sender->indexOfSelectedItem() < 0) return;
  KTRLinkAppCenter::sharedLinkAppCenter().setCurLinkApp(sender->indexOfSelectedItem() + 1);
}

void KTRSaveUtilityTabViewController::modifyApp(NSControl*) {
  if (KTRCommonOperations::commonOperations().showLinkAppPanel() == 0) return;
  if (!appCombobox) return;
  // An emptied list leaves the old names in the box, disabled, whatever the check box says.
  appCombobox->setEnabled(listEditors(*appCombobox));
}

