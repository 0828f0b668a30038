// The Save workspace's save run: the round saved into the save folder or handed to a sharing
// destination, then emptied, with the window back on Scan.
#include "AppKit/NSWorkspace.h"
#include "Foundation/Date.h"
#include "Foundation/FileManager.h"
#include "Foundation/Localization.h"
#include "Foundation/Path.h"
#include "KTRMorvaneUIKit/KTRAlertPanel.h"
#include "KTRMorvaneUtility/KTRMorvaneCommonUtility.h"
#include "KTRMorvaneUtility/writeLog.h"
#include "Morvane/KTRFileSharingTool.h"
#include "Morvane/KTRSaveUtilityTabViewController.h"
#include "Morvane/KTRScanFileManager.h"
#include "Morvane/KTRScanUtilityTabViewController.h"
#include "Morvane/KTRToolbarTabViewController.h"

namespace {
constexpr const char kDateFormat[] = "MM-dd-yyyy-HH-mm";
constexpr const char kKeptInRound[] =
    "The round was not saved completely. Its images stay in the round, and nothing was removed.";
constexpr const char kNotReachable[] = "Saving to %@ is not available yet. Nothing was sent, and the images stay in the round.";

std::string localized(const std::string& key) { return NSLocalizedStringFromTable(key, "MorvaneLocalized"); }

void showMessage(const std::string& key) {
  auto alert = KTRAlertPanel::init();
  alert->setMessage(localized(key));
  alert->addButtonWithTitle(localized("OK"));
  alert->runModal();
}

// The name of a share target in the message that it cannot be reached.
std::string targetName(long choice) {
  switch (choice) {
    case 2: return localized("Google Drive");
    case 4: return localized("the printer");
    case 5: return localized("e-mail");
    default: return localized("Dropbox");
  }
}
}  // namespace

void KTRSaveUtilityTabViewController::clickSave(NSControl*) { _clickSave2(true, false); }

void KTRSaveUtilityTabViewController::clickSaveFlow(NSControl*) {}

void KTRSaveUtilityTabViewController::_clickSave2(bool warn, bool force) {
  // 1. "Save this flow".
  askSaveFlowQuestions();
  // 2. An export needs an editor that can be started.
  if (exportImage && !checkLinkAppExist()) {
    showMessage("You have to configure the application before scanning.");
    gIsScanning = false;
    return;
  }
  // 3. The settings as they stand.
  saveSettings();
  // 4. By destination.
  if (savePathTo == "Print") {
    shareRound(4, warn, force, &KTRSaveUtilityTabViewController::afterPrint);
  } else if (savePathTo == "Email") {
    shareRound(5, warn, force, &KTRSaveUtilityTabViewController::afterEmail);
  } else if (savePathTo == "Google") {
    shareRound(2, warn, force, &KTRSaveUtilityTabViewController::afterGoogle);
  } else if (savePathTo == "DropBox") {
    shareRound(6, warn, force, &KTRSaveUtilityTabViewController::afterDropBox);
  } else {
    KTRSaveSharePanelDidSelectForSave(saveFormat, true);
    _clickSave(warn);
  }
}

void KTRSaveUtilityTabViewController::shareRound(long choice, bool warn, bool force,
                                                 void (KTRSaveUtilityTabViewController::*after)()) {
  // A target that cannot be reached would only decline: the user hears it once, and the round
  // stays whatever force says, since nothing of it went anywhere.
  if (!KTRFileSharingTool::shareTool()->canShareToTarget(choice)) {
    writeLog(__FILE__, __LINE__, "Save run stopped: share target %ld cannot be reached.", choice);
    auto alert = KTRAlertPanel::init();
    alert->setMessage(stringWithFormat(localized(kNotReachable), targetName(choice)));
    alert->addButtonWithTitle(localized("OK"));
    alert->runModal();
    return;
  }
  if (choice == 5)
    showAlertPanetShowBtnAdditionButtonWithPlistKey("Please set up your Mail properly.", "OK",
                                                    "Do not show the message again.", "ShowSetUpMailMsg");
  if (!beforeSave(choice == 6, warn)) return;
  if (!KTRSaveSharePanelDidSelectForSave(choice, false)) {
    // Copies that were not all written never stand for the round.
    if (!force || !shareCopiesWritten_) return;
  }
  (this->*after)();
}

bool KTRSaveUtilityTabViewController::nameAndPrepareFolder() {
  writeLog(__FILE__, __LINE__, "--> clickSave");
  if (fileName.empty()) {
    showMessage("Please input the file name.");
    return false;
  }
  if (NSFileManager::fileExistsAtPath(savePath)) {
    saveSettings();
    std::string target = savePath;
    if (isSetFileNameByDate) {
      fileName = NSDateFormatter::stringFromDate(NSDate::date(), kDateFormat);
      const std::vector<std::string> parts = componentsSeparatedByString(fileName, "-");
      if (parts.size() >= 3) target = stringWithFormat("%@/%@-%@-%@/", savePath, parts[0], parts[1], parts[2]);
    }
    KTRMorvaneCommonUtility::sharedCommonUtility().setCurrentSavePath(target);
  } else {
    // A folder that cannot be made is told by the save that cannot write into it.
    FileError error;
    if (!NSFileManager::createDirectoryAtPath(savePath, true, &error))
      writeLog(__FILE__, __LINE__, "The save folder could not be made: %s", error.message.c_str());
  }
  return true;
}

bool KTRSaveUtilityTabViewController::beforeSave(bool, bool warn) {
  if (!nameAndPrepareFolder()) return false;
  return !warn || ShowMsgWhenSaveFile();
}

void KTRSaveUtilityTabViewController::_clickSave(bool warn) {
  if (!nameAndPrepareFolder()) return;
  if (warn && !ShowMsgWhenSaveFile()) return;

  // Every image named into the save folder, in round order; only the first looks for the
  // highest number already there.
  KTRScanFileManager* store = KTRScanFileManager::sharedScanFileManager();
  const KTRScanFileManager::CellList cells = store->getThumbCellsForCurrentRoundScannedFiles();
  std::vector<std::string> names;
  bool needFind = true;
  int32_t index = 0;
  for (const auto& cell : cells)
    names.push_back(store->assignNewSaveFileNameFolderExtensionNeedFindAlwaysUseTimeNameIndexPdf(
        cell, savePath, saveAsType, &needFind, false, &index, nullptr));

  const KTRSaveOutcome outcome = store->saveEditedFilesAsSelectedArrayIsOCR2One(saveAsType, {}, OCR2One);
  if (outcome != KTRSaveOutcome::Completed) {
    writeLog(__FILE__, __LINE__, "Save run stopped: the save was %s; the round is kept.",
             outcome == KTRSaveOutcome::Cancelled ? "cancelled" : "not completed");
    if (outcome == KTRSaveOutcome::Failed) showMessage(kKeptInRound);
    return;
  }

  if (exportImage) {
    // The files written: one per image, or the one PDF of a multi-page save.
    const bool oneFile = saveAsType == "mpdf" || (saveAsType == "spdf" && OCR2One);
    std::vector<std::string> written;
    for (const std::string& name : names) {
      if (name.empty()) continue;
      written.push_back(name);
      if (oneFile) break;
    }
    launchLinkAPP(written);
  }
  NSWorkspace::sharedWorkspace().openFileWithApplication(savePath, "Finder");
  finishRound();
}

void KTRSaveUtilityTabViewController::afterGoogle() { finishRound(); }
void KTRSaveUtilityTabViewController::afterPrint() { finishRound(); }
void KTRSaveUtilityTabViewController::afterEmail() { finishRound(); }

void KTRSaveUtilityTabViewController::finishRound() {
  KTRScanFileManager::sharedScanFileManager()->cleanupCurrentRoundScannedFilesInfo();
  KTRScanFileManager::do_ResetIndex();
  DoSaveFlow();
  if (mainTabView) mainTabView->selectTabViewItemAtIndex(WorkspaceTabIndexScan);
}
