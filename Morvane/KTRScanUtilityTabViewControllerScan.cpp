// The Scan workspace's scan run: the checks, the scanner's request, the scan and its
// post-processing on a worker behind the progress panel, and what follows a stored run.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>

#include "AppKit/NSApplication.h"
#include "Foundation/Date.h"
#include "Foundation/Dispatch.h"
#include "Foundation/FileManager.h"
#include "Foundation/Localization.h"
#include "Foundation/Path.h"
#include "KTRMorvaneUIKit/KTRAlertPanel.h"
#include "KTRMorvaneUIKit/KTRButton.h"
#include "KTRMorvaneUIKit/KTRThumbItemCell.h"
#include "KTRMorvaneUtility/KTRImageUtility.h"
#include "KTRMorvaneUtility/KTRMorvaneCommonUtility.h"
#include "KTRMorvaneUtility/writeLog.h"
#include "Morvane/KTRSaveUtility.h"
#include "Morvane/KTRScanFileManager.h"
#include "Morvane/KTRScanUtility.h"
#include "Morvane/KTRScanUtilityTabViewController.h"
#include "Morvane/KTRToolbarTabViewController.h"

namespace {

std::string localized(const std::string& key) { return NSLocalizedStringFromTable(key, "MorvaneLocalized"); }

// The most bytes of the save folder the driver's request holds, less its terminating zero.
constexpr size_t kSavePathBytes = sizeof(_tagMYSCANINFO::szSavePath) - 1;

// What the worker of one run tells the main thread; each written before the finisher is queued.
struct ScanRun {
  std::atomic<bool> cancelled{false};   // the scanner reported a cancel
  std::atomic<bool> stored{false};      // the post-processing stored the image (or the preview)
  std::atomic<bool> finished{false};    // the finisher has run
};

// Pages of the whole run; a preview uses a number too. Runs never overlap (gIsScanning).
int32_t gScanCounter = 0;

int64_t truncated(double value) { return static_cast<int64_t>(std::trunc(value)); }

}  // namespace

// ---- The run ----

void KTRScanUtilityTabViewController::onClickScan(NSControl*) {
  bHWScan_ = false;
  s_.applyOneClickCompletion = false;
  clickScan(false);
}

void KTRScanUtilityTabViewController::showMessage(const std::string& key) {
  auto alert = KTRAlertPanel::init();
  alert->setMessage(localized(key));
  alert->addButtonWithTitle(localized("OK"));
  alert->runModal();
}

ScanRunResult KTRScanUtilityTabViewController::clickScan(bool preview) {
  // 1-2.
  if (gIsScanning) return 0;
  writeLog(__FILE__, __LINE__, "--> clickScan");
  gIsScanning = true;
  auto refuse = [](const char* messageKey) -> ScanRunResult {
    if (messageKey) showMessage(messageKey);
    gIsScanning = false;
    writeLog(__FILE__, __LINE__, "<-- clickScan");
    return 0;
  };

  // 3-4.
  if (!validateCustomScanResolution()) return refuse(nullptr);
  KTRScanFileManager* store = KTRScanFileManager::sharedScanFileManager();
  if (s_.photoLimitForEdit >= 1 && store->numberOfCUrrentRoundScannedFile() >= s_.photoLimitForEdit)
    return refuse(
        "Please remove the inserted photo and save all the scanned images first then start the scanning process "
        "again.");

  // 5.
  retrieveCustomScanAreaFromCropUtilityView();
  saveScanSettings();

  // 6. Documents, then the date as month-day-year; the folder is made by whoever writes into it.
  auto& utility = KTRMorvaneCommonUtility::sharedCommonUtility();
  const std::string date = NSDateFormatter::stringFromDate(NSDate::date(), "MM-dd-yyyy-HH-mm");
  std::vector<std::string> parts;
  for (size_t start = 0;;) {
    const size_t dash = date.find('-', start);
    parts.push_back(date.substr(start, dash == std::string::npos ? std::string::npos : dash - start));
    if (dash == std::string::npos) break;
    start = dash + 1;
  }
  parts.resize(std::max<size_t>(parts.size(), 3));
  utility.setCurrentSavePath(
      stringWithFormat("%@/%@-%@-%@/", utility.getUserDocumentsDirectory(), parts[0], parts[1], parts[2]));

  // 7.
  KTRScanner& scanner = KTRScanner::defaultScanner();
  if (!scanner.isConnected()) return refuse("Please connect the scanner or click any button to call scanner up.");

  // 8.
  scanAreaMax_ = scanner.getDimensionForSource(0);
  saveScanSettings_Pref();

  // 9. Only what lies on the bed is asked of the driver.
  const NSRect wanted = preview ? scanAreaMax_ : getScanArea(s_.scanArea);
  const NSRect onBed = NSIntersectionRect(wanted, scanAreaMax_);
  const int64_t left = truncated(onBed.origin.x), top = truncated(onBed.origin.y);
  const int64_t width = truncated(onBed.size.width), height = truncated(onBed.size.height);
  if (width <= 0 || height <= 0) return refuse(nullptr);

  // 10.
  _tagMYSCANINFO* info = scanner.MyScanInfo();
  info->bySource = 0;
  info->byReserved = 0;
  info->iColorMode = 2;   // colour; a grey scan is turned grey afterwards
  info->lResolution = preview ? 300 : (s_.scanResolution == -1 ? s_.scanResolution_Custom : s_.scanResolution);
  info->iBrightness = 0;
  info->iContrast = 0;
  info->dGamma = 1.0;
  info->lLeft = left;
  info->lTop = top;
  info->lWidth = width;
  info->lHeight = height;
  info->iBitDepth = preview ? 24 : static_cast<int32_t>(s_.scanBit);
  const std::string savePath = savePathForScanInfo(utility.getCurrentSavePath());
  std::memset(info->szSavePath, 0, sizeof info->szSavePath);
  std::memcpy(info->szSavePath, savePath.data(), savePath.size());

  // 11.
  auto panel = KTRProgressPanelLite::initWithIndicatorShowCancel(true, !preview);
  panel->setDelegate(this);
  panel->setMessage(localized("Scanning..."));

  // 12. The worker scans and post-processes; the finisher ends the modal loop.
  auto run = std::make_shared<ScanRun>();
  KTRScanner::clearScanCancelled();
  DispatchQueue::global().async([this, run, panel, preview] {
    KTRScanner& worker = KTRScanner::defaultScanner();
    if (worker.doScanToImageDataShowProgress(&scannedImageData_, true) == KTRScanResultCancelled) run->cancelled = true;
    if (scannedImageData_) run->stored = saveFilesByRectListWithImageData({}, &scannedImageData_, preview);
    DispatchQueue::main().async([run, panel] {
      panel->setDelegate(nullptr);
      panel->close();
      run->finished = true;
      NSApplication::sharedApplication().stopModal();
    });
  });
  NSApplication::sharedApplication().runModalForWindow(panel);
  // A loop ended from outside leaves the worker at work: it is told to stop, and waited for.
  while (!run->finished) {
    scanner.CancelScan();
    NSApplication::sharedApplication().runModalForWindow(panel);
  }

  // 13.
  if (run->stored) {
    afterStoredScan(preview);
    gIsScanning = false;
    writeLog(__FILE__, __LINE__, "<-- clickScan");
    return 1;
  }
  // 14.
  const bool cancelled = run->cancelled;
  if (!cancelled) showMessage("IDS_SP_Resource_Lack");
  cleanupScannedImageData();
  gIsScanning = false;
  writeLog(__FILE__, __LINE__, "<-- clickScan");
  return cancelled ? 255 : 1;
}

void KTRScanUtilityTabViewController::afterStoredScan(bool preview) {
  auto tabs = mainTabView.lock();
  if (preview) {
    // The crop view shows the new preview; the file keeps a plain image of the same size.
    reloadScanPreview();
    s_.scanArea = 0;
    changeScanArea(getScanAreaBtn(0).get());
    KTRImageUtility& images = KTRImageUtility::sharedImageUtility();
    const std::string path = getPreviewImagePath();
    if (KTRImageBuffer* plain = images.createImageBufferAtPath(path)) {
      images.fillImageDataWithPlainColor(plain, 240);
      // Written beside the file and renamed over it: a failed write keeps the preview there.
      images.saveImageBufferToPath(plain, path);
      images.deleteImageBuffer(plain);
    }
    return;
  }
  if (s_.scanBit == 48) {
    reloadScanPreview();
    if (tabs) tabs->selectTabViewItemAtIndex(WorkspaceTabIndexSave);
    return;
  }
  if (s_.applyOneClickCompletion) {
    KTRSaveUtility::saveUtility()->doSave(false, true);
    return;
  }
  const long shown = tabs ? tabs->indexOfSelectedTabViewItem() : -1;
  if (shown == WorkspaceTabIndexScan) {
    reloadScanPreview();
    writeStartContinuousScanKey(true);
    tabs->selectTabViewItemAtIndex(WorkspaceTabIndexEdit);
  } else if (shown == WorkspaceTabIndexEdit) {
    NSNotificationCenter::defaultCenter().postNotificationName(KTRScanUtilityTabViewControllerDidScanNotification, this);
  }
}

void KTRScanUtilityTabViewController::KTRProgressPanelLiteDidCancel(KTRProgressPanelLite& panel) {
  KTRScanner::defaultScanner().CancelScan();
  bAddPhotoCancelled_ = true;
  panel.setMessage(localized("Cancelling..."));
}

// ---- Post-processing ----

bool KTRScanUtilityTabViewController::saveFilesByRectListWithImageData(const std::vector<std::string>&,
                                                                       KTRImageBuffer** imageData, bool preview) {
  // 1.
  writeLog(__FILE__, __LINE__, "--> saveFilesByRectList:withImageData:");
  if (!imageData || !*imageData) {
    writeLog(__FILE__, __LINE__, "<-- saveFilesByRectList:withImageData:");
    return true;
  }
  KTRImageUtility& images = KTRImageUtility::sharedImageUtility();
  // Every operation gets the working handle and may replace the buffer behind it; the
  // controller's handle always names the buffer in hand.
  KTRImageBuffer* working = *imageData;
  auto follow = [&] {
    if (working != scannedImageData_) scannedImageData_ = working;
    *imageData = working;
  };
  follow();

  // 2.
  const int32_t number = ++gScanCounter;
  const std::string base = stringWithFormat("%@-%04d", "Scan", number);
  const std::string pagePath = stringByAppendingPathComponent(
      KTRMorvaneCommonUtility::sharedCommonUtility().getMorvaneLogDirectory(), stringWithFormat("%@.%@", base, "tiff"));
  auto keep = [&](const char* step) { saveLogImage(working, stringWithFormat("%@-%@.tiff", base, step).c_str()); };
  keep("Scan");

  // 3-4.
  bool autoRotate = s_.applyAutoRotate;
  if (preview) {
    s_.scanAreaCustom = scanAreaMax_;
    if (const std::optional<NSRect> photos = scanAreaAroundPhotoRects(images.getPhotoRect(working)))
      s_.scanAreaCustom = *photos;
    autoRotate = false;
  }

  // 5. Straightening, for automatic size only; its failure is told and the work goes on.
  if (s_.scanArea == 0 && !preview) {
    const int code = images.autoDeskewImageData(working);
    follow();
    if (code != 0) {
      const std::string message =
          code == 2 ? std::string("OUT OF MEMORY !!!! Please refer to the Spec on product webpage.")
                    : stringWithFormat(
                          localized("An Error accurred(ErrorCode:%d). Please look Hovanta Technical Support for help."),
                          code);
      std::weak_ptr<bool> alive = alive_;
      DispatchQueue::main().async([this, alive, message] {
        if (alive.lock())
          showAlertPanetShowBtnAdditionButtonWithPlistKey(message, "OK", "Do not show the message again.",
                                                          "ShowCropFailMsg");
      });
    }
    keep("Deskew");
  }

  // 6.
  const int64_t kind = images.isImageDataDocumentType(working) ? 2 : 1;

  // 7.
  if (autoRotate) {
    if (images.getResolutionOfImageBuffer(working) <= 300) images.applyAutoRotateToImageData(working, nAutoRotateMethod);
    else images.applyAutoRotateExToImageData(working, nAutoRotateMethod);
    follow();
    keep("AutoRotate");
  }

  // 8. Only a profile of the list is applied: the stored name is a file name of that folder.
  if (s_.applyICC && !s_.iccFile.empty()) {
    const std::string name = lastPathComponent(s_.iccFile);
    std::string profilePath;
    for (const NSURL& url : iccFileURLs_)
      if (url.lastPathComponent() == name) {
        profilePath = url.path();
        break;
      }
    if (profilePath.empty()) {
      writeLog(__FILE__, __LINE__, "colour profile \"%s\" not applied: it is not in the colour-profile list",
               s_.iccFile.c_str());
    } else {
      images.applyICCToImageDataWithProfileWithMasterGamma(working, profilePath, static_cast<double>(s_.gammaICM));
      follow();
      keep("ICC");
    }
  }

  // 9.
  if (s_.scanColor == 2) {
    images.convertImageDataToGrayscaleImage(working);
    follow();
    keep("Gray");
  }

  bool result = true;
  if (preview) {
    // 10. Whether the file could be written is not looked at: a preview exists when it is there.
    const std::string path = getPreviewImagePath();
    NSFileManager::removeItemAtPath(path);
    images.saveImageBufferToPath(working, path);
  } else {
    // 11.
    KTRScanFileManager* store = KTRScanFileManager::sharedScanFileManager();
    result = store->addCurrentRoundScannedFileAtURLWithImageBufferShowPanel(NSURL::fileURLWithPath(pagePath), working);
    if (result) {
      const KTRScanFileManager::CellList cells = store->getThumbCellsForCurrentRoundScannedFiles();
      if (!cells.empty()) cells.back()->setImageType(kind);
    }
  }

  // 12.
  cleanupScannedImageData();
  *imageData = nullptr;
  writeLog(__FILE__, __LINE__, "<-- saveFilesByRectList:withImageData:");
  return result;
}

void KTRScanUtilityTabViewController::cleanupScannedImageData() {
  if (scannedImageData_) KTRImageUtility::sharedImageUtility().deleteImageBuffer(scannedImageData_);
  scannedImageData_ = nullptr;
}

std::optional<NSRect> KTRScanUtilityTabViewController::scanAreaAroundPhotoRects(const std::vector<std::string>& photoRects) {
  if (photoRects.empty()) return std::nullopt;
  int64_t left = 0, top = 0, right = 0, bottom = 0;
  for (size_t i = 0; i < photoRects.size(); ++i) {
    const NSRect r = NSRectFromString(photoRects[i]);
    const int64_t l = truncated(r.origin.x), t = truncated(r.origin.y);
    const int64_t rr = truncated(r.origin.x + r.size.width), b = truncated(r.origin.y + r.size.height);
    if (i == 0) {
      left = l, top = t, right = rr, bottom = b;
      continue;
    }
    left = std::min(left, l);
    top = std::min(top, t);
    right = std::max(right, rr);
    bottom = std::max(bottom, b);
  }
  return NSMakeRect(static_cast<double>(left), static_cast<double>(top), static_cast<double>(right - left),
                    static_cast<double>(bottom - top));
}

std::string KTRScanUtilityTabViewController::savePathForScanInfo(const std::string& path) {
  if (path.size() <= kSavePathBytes) return path;
  // The first byte left out must begin a character: back over UTF-8 continuation bytes.
  size_t end = kSavePathBytes;
  while (end > 0 && (static_cast<unsigned char>(path[end]) & 0xC0) == 0x80) --end;
  return path.substr(0, end);
}
