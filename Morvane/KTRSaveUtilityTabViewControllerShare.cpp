// The Save workspace's hand-off to Google, the printer, e-mail and the Dropbox folder, its save
// warning and its alerts that remember a "Do not show the message again." answer.
#include <optional>

#include "AppKit/NSApplication.h"
#include "AppKit/NSWorkspace.h"
#include "Foundation/FileManager.h"
#include "Foundation/JSON.h"
#include "Foundation/Localization.h"
#include "Foundation/Path.h"
#include "Foundation/PropertyList.h"
#include "KTRMorvaneUIKit/KTRAlertPanel.h"
#include "KTRMorvaneUIKit/KTRThumbItemCell.h"
#include "KTRMorvaneUtility/KTRImageUtility.h"
#include "KTRMorvaneUtility/KTRMorvaneCommonUtility.h"
#include "KTRMorvaneUtility/KTRPreferenceCenter.h"
#include "KTRMorvaneUtility/writeLog.h"
#include "Morvane/KTRFileSharingTool.h"
#include "Morvane/KTRSaveUtilityTabViewController.h"
#include "Morvane/KTRScanFileManager.h"
#include "Morvane/KTRToolbarTabViewController.h"

namespace {
constexpr const char kCopyFormat[] = "jpg";
constexpr const char kDoNotShowAgain[] = "Do not show the message again.";

std::string localized(const std::string& key) { return NSLocalizedStringFromTable(key, "MorvaneLocalized"); }

KTRMorvaneCommonUtility& utility() { return KTRMorvaneCommonUtility::sharedCommonUtility(); }

// The save-as type of a SaveFormatCode, and what it makes of OCR2One (nothing: left as it is).
struct SaveAsType {
  const char* type;
  std::optional<bool> ocr2One;
};

SaveAsType saveAsTypeForFormat(long code) {
  switch (code) {
    case 0: return {"jpg", {}};
    case 1: return {"tiff", {}};
    case 2: return {"png", {}};
    case 3: return {"bmp", {}};
    case 4: return {"pdf", {}};
    case 5: return {"spdf", false};
    case 6: return {"mpdf", {}};
    case 10: return {"spdf", true};
    default: return {"jpg", {}};
  }
}

// The share copies' folder, removed with its contents and made again. A link standing there is
// removed itself; what it points to is left alone. Failures are logged only: the copies' save
// then reports the folder.
std::string freshShareFolder() {
  const std::string folder = stringByAppendingPathComponent(utility().getMorvaneApplicationSupportDirectory(), "Share");
  FileError error;
  if (NSFileManager::attributesOfItemAtPath(folder) && !NSFileManager::removeItemAtPath(folder, &error))
    writeLog(__FILE__, __LINE__, "The share folder could not be emptied: %s", error.message.c_str());
  if (!NSFileManager::createDirectoryAtPath(folder, true, &error))
    writeLog(__FILE__, __LINE__, "The share folder could not be made: %s", error.message.c_str());
  return folder;
}

// Stores value under key at the root of the SettingsPlist (made when missing; a file that
// cannot be read is left as it is).
void storeSettingsFlag(const std::string& key, bool value) {
  if (!PropertyList::modifyFile(
          utility().getMorvaneSettingsPlist(), [&](PropertyList& root) { return root.setObjectForKey(value, key); },
          true))
    writeLog(__FILE__, __LINE__, "\"%s\" could not be stored in the settings.", key.c_str());
}

// An unticked check box titled title (localised), for below an alert's message.
std::shared_ptr<KTRButton> checkBoxTitled(const std::string& title) {
  auto box = KTRButton::initWithFrameKtrButtonStyle(NSZeroRect, KTRButtonStyleCheckBox);
  box->setTitle(localized(title));
  box->sizeToFit();
  box->setState(NSControlStateValueOff);
  return box;
}

bool isTicked(const std::shared_ptr<KTRButton>& box) { return box && box->state() == NSControlStateValueOn; }

// A relative path that stays below the folder it is joined to.
bool isRelativePathWithoutParent(const std::string& path) {
  if (path.empty() || isAbsolutePath(path)) return false;
  for (const std::string& component : componentsSeparatedByString(path, "/"))
    if (component == "..") return false;
  return true;
}

// The files a save in saveAsType wrote for cells: each image path with the type's extension
// ("pdf" for the PDF kinds; a multi-page PDF is the first image's one file), those that exist.
std::vector<std::string> writtenFiles(const KTRScanFileManager::CellList& cells, const std::string& saveAsType) {
  const std::string extension = saveAsType == "spdf" || saveAsType == "mpdf" ? "pdf" : saveAsType;
  std::vector<std::string> files;
  for (const auto& cell : cells) {
    if (!cell || cell->imagePath().empty()) continue;
    const std::string file = stringByAppendingPathExtension(stringByDeletingPathExtension(cell->imagePath()), extension);
    if (NSFileManager::fileExistsAtPath(file)) files.push_back(file);
    if (saveAsType == "mpdf") break;
  }
  return files;
}
}  // namespace

// ---- The hand-off ----

bool KTRSaveUtilityTabViewController::KTRSaveSharePanelDidSelectForSave(long choice, bool forSave) {
  if (forSave) {
    const SaveAsType chosen = saveAsTypeForFormat(choice);
    saveAsType = chosen.type;
    if (chosen.ocr2One) {
      OCR2One = *chosen.ocr2One;
      KTRImageUtility::sharedImageUtility().saveSupportFormatbyOCRApp("Searchable PDF");
    }
    auto& preferences = KTRPreferenceCenter::sharedPreferenceCenter();
    preferences.setSaveFormat(saveAsType);
    preferences.savePreferenceSetting();
    return false;
  }

  shareCopiesWritten_ = true;
  const std::string folder = freshShareFolder();
  KTRScanFileManager* store = KTRScanFileManager::sharedScanFileManager();
  const KTRScanFileManager::CellList cells = store->getThumbCellsForCurrentRoundScannedFiles();
  KTRFileSharingTool* tool = KTRFileSharingTool::shareTool();

  if (choice == 6) {
    // Dropbox gets the format chosen on the page, as a local save would.
    KTRSaveSharePanelDidSelectForSave(saveFormat, true);
    return tool->shareFilesToDropbox(saveAsType, cells);
  }

  // JPEG copies, always named by date, numbered from one past the highest in the folder.
  std::vector<NSURL> files;
  bool needFind = true;
  int32_t index = 0;
  for (const auto& cell : cells) {
    const std::string copy = store->assignNewSaveFileNameFolderExtensionNeedFindAlwaysUseTimeNameIndexPdf(
        cell, folder, kCopyFormat, &needFind, true, &index, nullptr);
    if (!copy.empty()) files.push_back(NSURL::fileURLWithPath(copy));
  }
  if (!cells.empty()) {
    const KTRSaveOutcome outcome = store->saveEditedFilesAsSelectedArray(kCopyFormat, cells);
    if (outcome != KTRSaveOutcome::Completed) {
      shareCopiesWritten_ = false;
      writeLog(__FILE__, __LINE__, "Nothing shared: the copies were %s.",
               outcome == KTRSaveOutcome::Cancelled ? "cancelled" : "not all written");
      return false;
    }
  }

  switch (choice) {
    case 2: return tool->shareFilesToPicasa(files);
    case 4: return tool->shareFilesToPrinter(files);
    case 5: return tool->shareFilesToEMAIL(files);
    default: return false;
  }
}

// ---- Alerts ----

bool KTRSaveUtilityTabViewController::ShowMsgWhenSaveFile() {
  if (!utility().shouldShowMsgWhenSaveFile()) return true;
  auto alert = KTRAlertPanel::init();
  alert->setMessage(localized("IDS_WARN_SAVE_FILE"));
  alert->addButtonWithTitle(localized("OK"));
  alert->addButtonWithTitle(localized("Cancel"));
  const auto box = checkBoxTitled(kDoNotShowAgain);
  alert->addOtherViewBelowMessageText(box);
  switch (alert->runModal()) {
    case NSAlertFirstButtonReturn: storeSettingsFlag("ShowSaveFileMsg", !isTicked(box)); return true;
    case NSAlertSecondButtonReturn: return false;
    default: return true;
  }
}

void KTRSaveUtilityTabViewController::showAlertPanetShowBtnAdditionButtonWithPlistKey(const std::string& messageKey,
                                                                                      const std::string& buttonTitles,
                                                                                      const std::string& checkBoxTitle,
                                                                                      const std::string& settingsKey) {
  if (!settingsKey.empty()) {
    const auto settings = PropertyList::dictionaryWithContentsOfFile(utility().getMorvaneSettingsPlist());
    const PropertyList* show = settings ? settings->objectForKey(settingsKey) : nullptr;
    if (show && !show->boolValue()) return;
  }
  auto alert = KTRAlertPanel::init();
  alert->setMessage(localized(messageKey));
  for (const std::string& title : componentsSeparatedByString(buttonTitles, ","))
    if (!title.empty()) alert->addButtonWithTitle(localized(title));
  std::shared_ptr<KTRButton> box;
  if (!checkBoxTitle.empty()) {
    box = checkBoxTitled(checkBoxTitle);
    alert->addOtherViewBelowMessageText(box);
  }
  if (alert->runModal() != NSAlertFirstButtonReturn || settingsKey.empty()) return;
  storeSettingsFlag(settingsKey, !isTicked(box));
}

// ---- Dropbox ----

std::string KTRSaveUtilityTabViewController::getDropboxPersonalSyncPath() {
  const auto settings = PropertyList::dictionaryWithContentsOfFile(utility().getMorvaneSettingsPlist());
  const PropertyList* dropbox = settings ? settings->valueForKeyPath({"File Out", "Dropbox"}) : nullptr;
  const PropertyList* infoPath = dropbox && dropbox->isDictionary() ? dropbox->objectForKey("InfoPath") : nullptr;
  if (!infoPath || !infoPath->isString()) return "";
  if (!isRelativePathWithoutParent(infoPath->stringValue())) {
    writeLog(__FILE__, __LINE__, "The Dropbox information file is not looked for at \"%s\": not a path inside the home folder.",
             infoPath->stringValue().c_str());
    return "";
  }
  const std::string infoFile = stringWithFormat("%@/%@", utility().rootDirectory(), infoPath->stringValue());
  const auto text = NSFileManager::contentsAtPath(infoFile);
  if (!text) return "";
  const auto info = NSJSONSerialization::JSONObjectWithData(*text);
  const PropertyList* personal = info && info->isDictionary() ? info->objectForKey("personal") : nullptr;
  if (!personal || !personal->isDictionary() || personal->count() == 0) return "";
  const PropertyList* path = personal->objectForKey("path");
  if (!path || !path->isString() || path->stringValue().empty()) return "";
  const std::string folder = path->stringValue();
  if (!isAbsolutePath(folder) || !NSFileManager::isDirectoryAtPath(folder)) {
    writeLog(__FILE__, __LINE__, "The Dropbox folder \"%s\" is not an existing folder.", folder.c_str());
    return "";
  }
  return folder;
}

void KTRSaveUtilityTabViewController::afterDropBox() {
  const std::string folder = getDropboxPersonalSyncPath();
  KTRScanFileManager* store = KTRScanFileManager::sharedScanFileManager();
  if (exportImage) launchLinkAPP(writtenFiles(store->getThumbCellsForCurrentRoundScannedFiles(), saveAsType));
  if (!folder.empty()) NSWorkspace::sharedWorkspace().openFileWithApplication(folder, "Finder");
  finishRound();
}
