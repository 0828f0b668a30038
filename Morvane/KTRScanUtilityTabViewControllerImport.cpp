// The Scan workspace's import of image files (also the recovery of the images a crashed run
// left behind) and its calibration flow.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "AppKit/NSApplication.h"
#include "AppKit/NSOpenPanel.h"
#include "Foundation/Dispatch.h"
#include "Foundation/FileManager.h"
#include "Foundation/Localization.h"
#include "Foundation/Log.h"
#include "Foundation/Path.h"
#include "KTRMorvaneUIKit/KTRAlertPanel.h"
#include "KTRMorvaneUIKit/KTRCalibratePanel.h"
#include "KTRMorvaneUIKit/KTRProgressPanelLite.h"
#include "KTRMorvaneUtility/KTRImageUtility.h"
#include "KTRMorvaneUtility/KTRMorvaneCommonUtility.h"
#include "KTRMorvaneUtility/writeLog.h"
#include "Morvane/KTRScanFileManager.h"
#include "Morvane/KTRScanUtility.h"
#include "Morvane/KTRScanUtilityTabViewController.h"
#include "Morvane/KTRToolbarTabViewController.h"

namespace {

std::string localized(const std::string& key) { return NSLocalizedStringFromTable(key, "MorvaneLocalized"); }

void showAlert(const std::string& message) {
  auto alert = KTRAlertPanel::init();
  alert->setMessage(message);
  alert->addButtonWithTitle(localized("OK"));
  alert->runModal();
}

// The numbers of imported images, for the whole run; used by the import queue only.
int32_t gImportCounter = 0;

// What the worker of one import tells the main thread. The worker writes the plain fields
// before it queues the end, and the main thread reads them only after the end has run.
struct ImportRun {
  bool ok = true;                          // the store took every image handed to it
  int stored = 0;                          // images that joined the round
  std::vector<std::string> unreadable;     // paths that are no readable image
  std::atomic<bool> finished{false};       // the end has run
};

bool isHiddenName(const std::string& name) { return !name.empty() && name[0] == '.'; }

}  // namespace

// ---- Import ----

DispatchQueue& KTRScanUtilityTabViewController::sharedSaveFilesQueue() {
  static const std::shared_ptr<DispatchQueue> queue = DispatchQueue::createSerial("Quillory image-file import");
  return *queue;
}

void KTRScanUtilityTabViewController::saveFilesByFileList(const std::vector<std::string>& filePaths) {
  importFiles(filePaths, false);
}

void KTRScanUtilityTabViewController::importFiles(const std::vector<std::string>& filePaths, bool fromCrashFolder) {
  // 1.
  writeLog(__FILE__, __LINE__, "--> saveFilesByFileList:");
  if (filePaths.empty()) {
    writeLog(__FILE__, __LINE__, "<-- saveFilesByFileList:");
    return;
  }
  // 2.
  auto run = std::make_shared<ImportRun>();
  auto panel = KTRProgressPanelLite::initWithIndicatorShowCancel(true, filePaths.size() > 1);
  panel->setDelegate(this);
  panel->setMessage(localized("Processing..."));

  // 3. The worker reads and stores; the end, queued after every move to Edit, ends the loop.
  std::weak_ptr<bool> alive = alive_;
  const std::string crashFolder = fromCrashFolder ? crashFolderPath() : std::string();
  sharedSaveFilesQueue().async([this, alive, run, panel, filePaths, crashFolder] {
    const std::string savePath = KTRMorvaneCommonUtility::sharedCommonUtility().getCurrentSavePath();
    KTRImageUtility& images = KTRImageUtility::sharedImageUtility();
    KTRScanFileManager* store = KTRScanFileManager::sharedScanFileManager();
    std::vector<std::string> imported;
    for (const std::string& path : filePaths) {
      // The image's address names no file: a number whose file exists in the folder is passed
      // over, so that removing the image from the round never touches someone else's file.
      const int32_t before = gImportCounter;
      std::string importedPath;
      do {
        ++gImportCounter;
        importedPath = stringByAppendingPathComponent(savePath, stringWithFormat("%@-%04d.%@", "File", gImportCounter, "tiff"));
      } while (NSFileManager::attributesOfItemAtPath(importedPath));

      if (KTRImageBuffer* buffer = images.createImageBufferAtPath(path)) {
        run->ok = store->addCurrentRoundScannedFileAtURLWithImageBufferShowPanel(NSURL::fileURLWithPath(importedPath), buffer);
        images.deleteImageBuffer(buffer);
        if (run->ok) {
          ++run->stored;
          imported.push_back(path);
          DispatchQueue::main().async([this, alive] {
            if (alive.lock()) moveToEditAfterImport();
          });
        }
      } else {
        run->unreadable.push_back(path);
        gImportCounter = before;
      }
      if (!run->ok || bAddPhotoCancelled_) break;
    }
    // The crash folder keeps every image that did not join the round; it goes when nothing is left.
    if (!crashFolder.empty()) {
      for (const std::string& path : imported) {
        FileError error;
        if (!NSFileManager::removeItemAtPath(path, &error)) NSLog("Delete Crash File Error: %@", error.message);
      }
      // Only a folder seen to hold nothing visible goes.
      FileError listError;
      const bool empty = NSFileManager::contentsOfDirectoryAtPath(crashFolder, true, &listError).empty();
      if (empty && listError.code == FileError::None && isCheckCrashFolderUsable(crashFolder)) deleteCrashFileList();
    }
    DispatchQueue::main().async([run, panel] {
      DispatchQueue::main().async([run, panel] {
        panel->setDelegate(nullptr);
        panel->close();
        run->finished = true;
        NSApplication::sharedApplication().stopModal();
      });
    });
  });
  NSApplication::sharedApplication().runModalForWindow(panel);
  // A loop ended from outside leaves the worker at work: it is told to stop, and waited for.
  while (!run->finished) {
    bAddPhotoCancelled_ = true;
    NSApplication::sharedApplication().runModalForWindow(panel);
  }

  // The end: the Edit workspace hears of the new images; a refusal of the store is told.
  if (!run->ok) showAlert(localized("IDS_SP_Resource_Lack"));
  else if (run->stored > 0)
    NSNotificationCenter::defaultCenter().postNotificationName(KTRScanUtilityTabViewControllerDidScanNotification, this);

  // 4.
  if (!run->unreadable.empty()) {
    std::string message = localized("Loading file format is not supported!") + "\n";
    for (const std::string& path : run->unreadable) message += "\n" + path;
    showAlert(message);
  }
  // 5.
  writeLog(__FILE__, __LINE__, "<-- saveFilesByFileList:");
}

void KTRScanUtilityTabViewController::moveToEditAfterImport() {
  auto tabs = mainTabView.lock();
  if (!tabs || tabs->indexOfSelectedTabViewItem() != WorkspaceTabIndexScan) return;
  reloadScanPreview();
  changeScanArea(getScanAreaBtn(s_.scanArea).get());
  // An import never starts continuous scanning.
  writeStartContinuousScanKey(false);
  tabs->selectTabViewItemAtIndex(WorkspaceTabIndexEdit);
}

void KTRScanUtilityTabViewController::clickFilesOpen(NSControl*) {
  // 1.
  bHWScan_ = false;
  s_.applyOneClickCompletion = false;
  // 2.
  if (!validateCustomScanResolution()) return;
  // 3.
  saveScanSettings();
  // 4.
  KTRScanUtility* bridge = KTRScanUtility::scanUtility();
  bridge->skipScan(true);
  // 5.
  auto panel = NSOpenPanel::openPanel();
  panel->setCanChooseFiles(true);
  panel->setCanChooseDirectories(false);
  panel->setAllowsMultipleSelection(true);
  panel->setAllowedFileTypes({"png", "PNG", "bmp", "BMP", "jpeg", "JPEG", "jpg", "JPG", "tif", "TIF", "tiff", "TIFF"});
  const std::vector<std::string> chosen =
      panel->runModal() == NSModalResponseOK ? panel->paths() : std::vector<std::string>();
  // 6-8.
  if (!chosen.empty()) {
    const int64_t inRound = KTRScanFileManager::sharedScanFileManager()->numberOfCUrrentRoundScannedFile();
    if (s_.photoLimitForEdit > 0 && inRound + static_cast<int64_t>(chosen.size()) > s_.photoLimitForEdit)
      showAlert(localized(
          "Please remove the inserted photo and save all the scanned images first then start the scanning process "
          "again."));
    else
      bridge->addPhoto(chosen);
  }
  // 9.
  bridge->skipScan(false);
}

// ---- Crash recovery ----

std::string KTRScanUtilityTabViewController::crashFolderPath() {
  const std::string temp = KTRMorvaneCommonUtility::sharedCommonUtility().getMorvaneTempDirectory();
  if (temp.empty()) return "";
  return stringByAppendingPathComponent(stringByDeletingLastPathComponent(temp), "CrashTempFolder");
}

bool KTRScanUtilityTabViewController::isCheckCrashFolderUsable(const std::string& folder) {
  // A link in the folder's place is never followed.
  const auto attributes = folder.empty() ? std::nullopt : NSFileManager::attributesOfItemAtPath(folder);
  return attributes && attributes->isDirectory && !attributes->isSymbolicLink;
}

bool KTRScanUtilityTabViewController::isCheckCrashFileExisted() const {
  const std::string folder = crashFolderPath();
  return isCheckCrashFolderUsable(folder) && !NSFileManager::contentsOfDirectoryAtPath(folder, true).empty();
}

std::vector<std::string> KTRScanUtilityTabViewController::getCrashFileList() const {
  const std::string folder = crashFolderPath();
  std::vector<std::string> files;
  if (!isCheckCrashFolderUsable(folder)) return files;
  for (const std::string& name : NSFileManager::contentsOfDirectoryAtPath(folder, true)) {
    if (isHiddenName(name)) continue;
    const std::string path = stringByAppendingPathComponent(folder, name);
    // Regular files only: links, folders and other entries stay where they are, unread.
    const auto attributes = NSFileManager::attributesOfItemAtPath(path);
    if (attributes && attributes->isRegularFile && !attributes->isSymbolicLink) files.push_back(path);
  }
  return files;
}

bool KTRScanUtilityTabViewController::deleteCrashFileList() const {
  FileError error;
  if (!NSFileManager::removeItemAtPath(crashFolderPath(), &error)) {
    NSLog("Delete TempFolder Error: %@", error.message);
    return false;
  }
  return true;
}

void KTRScanUtilityTabViewController::recoverCrashFiles() {
  if (!isCheckCrashFileExisted()) return;
  bAddPhotoCancelled_ = false;
  importFiles(getCrashFileList(), true);
}

// ---- Calibration ----

void KTRScanUtilityTabViewController::clickDoCalibration() {
  // 1.
  isDoingCalibration_ = true;
  // 2.
  auto panel = KTRCalibratePanel::init();
  panel->setDelegate(this);
  panel->setTitle(localized("Calibrate"));
  panel->setDescription(localized("IDS_Description_Calibration_Do"));
  panel->showStartButton(true);
  // 3. The panel ends the loop when the user closes it.
  panel->center();
  NSApplication::sharedApplication().runModalForWindow(panel);
  if (panel->isVisible()) panel->close();
  panel->setDelegate(nullptr);
  // 4.
  isDoingCalibration_ = false;
}

void KTRScanUtilityTabViewController::KTRCalibratePanelDidStart(KTRCalibratePanel& panel) {
  KTRScanner& scanner = KTRScanner::defaultScanner();
  const char* refusal = nullptr;
  if (!scanner.isConnected()) refusal = "Please connect the scanner or click any button to call scanner up.";
  else if (!scanner.isPaperReady(0)) refusal = "Please insert the Calibration Sheet.";
  if (!refusal) {
    clickCalibration(panel);
    return;
  }
  auto keep = panel.weak_from_this().lock();
  showAlert(localized(refusal));
  panel.showStartButton(true);
}

void KTRScanUtilityTabViewController::clickCalibration(KTRCalibratePanel& panel) {
  // 1.
  writeLog(__FILE__, __LINE__, "--> clickCalibration");
  KTRScanner& scanner = KTRScanner::defaultScanner();
  // 2.
  if (!scanner.isConnected()) return;
  // 3.
  if (!scanner.isPaperReady(0) && !scanner.isReflection(0)) {
    showAlert(localized("Please insert the Calibration Sheet."));
    return;
  }
  // 4.
  panel.setMessage(localized("Calibrating scanner..."));
  // 5. The completion is queued twice, so that it runs after what the worker queued before it.
  auto shown = std::static_pointer_cast<KTRCalibratePanel>(panel.weak_from_this().lock());
  std::weak_ptr<bool> alive = alive_;
  gIsCalibrating = true;
  DispatchQueue::global().async([this, alive, shown] {
    const bool calibrated = KTRScanner::defaultScanner().doCalibration(0);
    DispatchQueue::main().async([this, alive, shown, calibrated] {
      DispatchQueue::main().async([this, alive, shown, calibrated] {
        // 6. What the scanner says of its calibration data, now that it has ended.
        gIsCalibrating = false;
        if (alive.lock()) hasCalibrated_ = KTRScanner::defaultScanner().hasCalibrationInfo();
        if (shown) {
          shown->setMessage(localized(calibrated ? "Calibration is complete." : "IDS_SP_Calibration_Failed"));
          shown->showStartButton(!calibrated);
        }
        writeLog(__FILE__, __LINE__, "<-- clickCalibration");
      });
    });
  });
}
