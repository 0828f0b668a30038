/*
 * Builds the scan options in code, keeps their values in `s_`, and moves those values between the
 * controls, the settings store, the preview and the scan bridge. `readScanSettingsForDefault`
 * fills `s_` and calls `updateUIControllers`, which runs the option handlers so that a stored
 * value takes the same path as a click; saving goes the other way and first picks up an area
 * dragged on the preview. The same option view serves both the workspace and the shared settings
 * panel, and `bInConfig_` tells the handlers which one they are in. Start-up order matters:
 * settings are read before the controls are built, and the controls exist before the inner tab
 * item takes their view. Notification, timer and control callbacks hold a plain `this`, so the
 * destructor detaches the object from what outlives it.
 */
#include "Morvane/KTRScanUtilityTabViewController.h"

#include <algorithm>
#include <cstdint>

#include "AppKit/NSApplication.h"
#include "AppKit/NSBeep.h"
#include "AppKit/NSButton.h"
#include "AppKit/NSColor.h"
#include "AppKit/NSFont.h"
#include "AppKit/NSImage.h"
#include "Foundation/Bundle.h"
#include "Foundation/Dispatch.h"
#include "Foundation/FileManager.h"
#include "Foundation/Localization.h"
#include "Foundation/Path.h"
#include "Foundation/PropertyList.h"
#include "Foundation/StringScanner.h"
#include "KTRMorvaneUIKit/KTRAlertPanel.h"
#include "KTRMorvaneUIKit/KTRButton.h"
#include "KTRMorvaneUIKit/KTRCabinetItemView.h"
#include "KTRMorvaneUIKit/KTRComboBox.h"
#include "KTRMorvaneUIKit/KTRLabel.h"
#include "KTRMorvaneUIKit/KTRPanelView.h"
#include "KTRMorvaneUIKit/KTRTabViewItem.h"
#include "KTRMorvaneUIKit/KTRTextField.h"
#include "KTRMorvaneUIKit/KTRTimeIntervalPanel.h"
#include "KTRMorvaneUtility/KTRImageUtility.h"
#include "KTRMorvaneUtility/KTRLinkAppCenter.h"
#include "KTRMorvaneUtility/KTRMorvaneCommonUtility.h"
#include "KTRMorvaneUtility/writeLog.h"
#include "Morvane/KTRSaveUtilityTabViewController.h"
#include "Morvane/KTRScanUtility.h"
#include "Morvane/KTRToolbarTabViewController.h"

std::atomic<bool> gIsScanning{false};
std::atomic<bool> gIsCalibrating{false};
// Process-wide, unlike the controller's own flags: once true, `awakeFromNib` does not register the
// scanner again.
std::atomic<bool> gIsScannerRegister{false};
std::atomic<bool> gIsHintDoCalibration{false};

// The scan area code is the index into this table, so the order of the rows is fixed: code 4 gives
// A4, 2482 by 3508. `getScanArea` answers codes 0 and 1 from the settings and reads rows 2 to 8
// only.
const KTRPaperSize g_PaperSizeSupported[9] = {
    {"Max", 0, 0, 2550, 3508},    {"Custom", 0, 0, 2550, 3508}, {"Letter", 0, 0, 2550, 3300},
    {"Legal", 0, 0, 2550, 4200},  {"A4", 0, 0, 2482, 3508},     {"A3", 0, 0, 3508, 4962},
    {"A5", 0, 0, 1750, 2550},     {"B4", 0, 0, 2940, 4170},     {"B5", 0, 0, 2070, 2940},
};

namespace {
// The scan-job panel's width and the gap beside it; the option view's size.
constexpr double kProfileWidth = 237;
// Taken off the inner view's width together with the panel's width while the scan-job panel is
// shown: a workspace 1200 wide leaves 1200 - 5 - 237 = 958.
constexpr double kProfileGap = 5;
constexpr double kOptionWidth = 429;
constexpr double kOptionHeight = 560;
constexpr double kTimerSeconds = 1.0;

std::string localized(const std::string& key) { return NSLocalizedStringFromTable(key, "MorvaneLocalized"); }

NSColor labelGrey() { return NSColor::colorWithDeviceWhite(107.0 / 255.0, 1.0); }

// A heading of the options: bold, grey, sized to its text.
std::shared_ptr<KTRLabel> heading(const std::string& title, NSPoint origin) {
  // The size starts at zero because `sizeToFit` sets it, once the text and the font are known.
  auto label = KTRLabel::initWithFrame(NSMakeRect(origin.x, origin.y, 0, 0));
  label->setStringValue(localized(title));
  label->setFont(NSFont::boldSystemFontOfSize(18));
  label->setTextColor(labelGrey());
  label->sizeToFit();
  return label;
}
}  // namespace

// ---- The resolution field's check ----

bool OnlyUIntegerValueFormatter::isPartialStringValidNewEditingStringErrorDescription(const std::string& partialString,
                                                                                     std::string*,
                                                                                     std::string*) const {
  // An empty field must pass, or the user could not clear it to type another number.
  if (partialString.empty()) return true;
  NSScanner scanner(partialString);
  uint64_t value = 0;
  // Both conditions are needed: for "30a" the scan succeeds with 30 but stops before the "a", so
  // the edit is refused. Only the form is checked here; the range is left to
  // `validateCustomScanResolution`, since "3" has to be accepted on the way to "300".
  if (scanner.scanUnsignedLongLong(&value) && scanner.isAtEnd()) return true;
  NSBeep();
  return false;
}

// ---- Life cycle ----

KTRScanUtilityTabViewController::KTRScanUtilityTabViewController(NSRect frame)
    : view_(std::make_shared<NSView>(frame)), alive_(std::make_shared<bool>(true)) {}

// Each delegate is cleared only if it is still this object, so a controller that has since taken
// over the bridge, the scanner or the shared panel keeps its registration.
KTRScanUtilityTabViewController::~KTRScanUtilityTabViewController() {
  // The observer closures capture `this` directly, so the notification center must drop them
  // before the object goes.
  NSNotificationCenter::defaultCenter().removeObserver(this);
  if (scannerCheckTimer_) scannerCheckTimer_->invalidate();
  KTRScanUtility* bridge = KTRScanUtility::scanUtility();
  if (bridge->delegate() == this) bridge->setDelegate(nullptr);
  KTRScanner& scanner = KTRScanner::defaultScanner();
  if (scanner.delegate() == this) scanner.setDelegate(nullptr);
  if (auto inner = scanUtilityTabView.lock(); inner && inner->delegate() == this) inner->setDelegate(nullptr);
  auto settingsPanel = KTRScanUtilityPanel::sharedScanUtilityPanel();
  if (settingsPanel->delegate() == this) settingsPanel->setDelegate(nullptr);
  if (auto field = customDpiTextField_.lock(); field && field->delegate() == this) field->setDelegate(nullptr);
  cleanupScannedImageData();
  if (thumbListCabinetView_ && thumbListCabinetView_->delegate() == this) thumbListCabinetView_->setDelegate(nullptr);
  if (renameTimer_) renameTimer_->invalidate();
}

void KTRScanUtilityTabViewController::awakeFromNib() {
  // 1. The device's names.
  auto& utility = KTRMorvaneCommonUtility::sharedCommonUtility();
  // Without a readable DeviceInfo list the names already held by the common utility are left as
  // they are.
  if (auto info = PropertyList::readFile(NSBundle::mainBundle().pathForResource("DeviceInfo", "plist"))) {
    utility.setVendorName(info->stringForKey("VendorName"));
    utility.setProductName(info->stringForKey("ProductName"));
  }
  // 2. Whether the scan-job panel was left open.
  showCabinet_ = settingsStore().settingsFlag({"CabinetState"});
  // 3.
  KTRLinkAppCenter::sharedLinkAppCenter();

  // 4. The settings, then the options.
  readAppSettings();
  // Read ahead of the profile because the largest scan area is what `getScanArea` returns for code
  // 0 and what custom areas are worked out against.
  readScanSettings_Pref();
  // No option control exists yet, so this fills `s_` and sends the update notification;
  // `updateUIControllers` finds empty button lists and null controls and passes over them.
  readScanSettingsForDefault(false);
  // Needs `showCabinet_` from step 2, which decides the width the inner view gets.
  setupScanView();

  // 5.
  gIsScanning = false;
  gIsCalibrating = false;

  // 6. The inner tab view shows its one item's view over all of it.
  const NSRect bounds = view_->bounds();
  auto inner = scanUtilityTabView.lock();
  if (inner) {
    inner->setTabViewHeight(0);
    inner->setType(1);
  }

  // 7. The scan-job panel at the right edge.
  profileView_ = std::make_shared<NSView>(
      NSMakeRect(bounds.size.width - kProfileWidth, 0, kProfileWidth, bounds.size.height));
  view_->addSubview(profileView_);
  profileView_->setHidden(!showCabinet_);

  // 8-9. The one inner tab item, hidden, holding the mode view.
  positiveItem_ = KTRTabViewItem::initWithItemType(KTRTabViewItemTypeIcon);
  positiveItem_->setTitle(localized("Positive"));
  positiveItem_->setImage(NSImage::imageNamed("ScanModeBtns"));
  positiveItem_->setEnableImageRect(NSMakeRect(20, 394, 77, 59));
  positiveItem_->setAlternateImageRect(NSMakeRect(20, 275, 77, 59));
  positiveItem_->setHoverImageRect(NSMakeRect(20, 394, 77, 59));
  // `setupScanView` ran before this item existed and so could not hand it the view; that is done
  // here.
  positiveItem_->setView(positiveModeView_);
  positiveItem_->setViewToTabSpace(0);
  if (inner) {
    inner->addTabViewItem(positiveItem_);
    positiveItem_->setHidden(true);
    inner->setItemWidth(116);
    inner->setItemHeight(119);
    inner->setVerticalSpace(33);
    // Comes after the item has been added and given its view, so that there is something to
    // select.
    inner->selectFirstTabViewItem(this);
    inner->setNeedsDisplay(true);
  }

  // 10.
  readScanSettings_Pref();

  // 11. Observers, once each.
  auto& center = NSNotificationCenter::defaultCenter();
  // Filtered to this controller's own view; frame changes of other views do not lead to a new
  // layout.
  center.addSingletonObserverSelectorNameObject(
      this, [this](const NSNotification& n) { viewDidChangeFrame(&n); }, NSViewFrameDidChangeNotification,
      view_.get());
  // With no window set at this point, closing it is not observed, and the settings are then saved
  // on hide or on termination.
  if (auto window = mainWindow.lock())
    center.addSingletonObserverSelectorNameObject(
        this, [this](const NSNotification& n) { windowWillClose(n); }, NSWindowWillCloseNotification, window.get());
  center.addSingletonObserverSelectorNameObject(
      this, [this](const NSNotification& n) { applicationWillTerminate(n); }, NSApplicationWillTerminateNotification,
      nullptr);
  center.addSingletonObserverSelectorNameObject(
      this, [this](const NSNotification& n) { applicationWillHide(n); }, NSApplicationWillHideNotification, nullptr);
  // A token for callbacks that may run later than the object lives: it expires with `alive_`, so a
  // callback holding the weak pointer can tell that `this` is gone before using it.
  std::weak_ptr<bool> alive = alive_;
  center.addSingletonObserverSelectorNameObject(
      this,
      [this, alive](const NSNotification& notification) {
        // The OCR engine reports from the thread that ran it; the fields belong to the main thread.
        if (isMainThread()) {
          supportFormatbyOCRAppDidSaved(notification);
          return;
        }
        // The notification is captured by value because the reference ends with this call, while
        // the block runs later. The token is tested inside the block, on the main thread, since
        // the controller may go away between queueing and running.
        DispatchQueue::main().async([this, alive, notification] {
          if (alive.lock()) supportFormatbyOCRAppDidSaved(notification);
        });
      },
      KTRImageUtilityDidSaveSupportFormatbyOCRApp, nullptr);
  center.addSingletonObserverSelectorNameObject(
      this, [this](const NSNotification& n) { morvaneDidMoveToScanUtility(n); },
      KTRMorvaneDidMoveToScanUtilityNotification, nullptr);
  center.addSingletonObserverSelectorNameObject(
      this, [this](const NSNotification& n) { morvaneWillLeaveScanUtility(n); },
      KTRMorvaneWillLeaveScanUtilityNotification, nullptr);

  // 12.
  KTRScanUtility::scanUtility()->setDelegate(this);

  // 13.
  isDoingCalibration_ = hasCalibrated_ = isSkipScan_ = bNextScan_ = bHWScan_ = bInConfig_ = setScanAreaToMax_ = false;

  // 15. The driver is loaded and the scanner registered once per run.
  KTRScanner& scanner = KTRScanner::defaultScanner();
  // The driver is loaded on each pass through here, but registration is tried only while no
  // earlier one has succeeded.
  if (scanner.loadScannerDriver() && !gIsScannerRegister) {
    // A scanner that is already connected counts as registered even when `registerScanner` returns
    // false.
    if (scanner.registerScanner() || scanner.isConnected()) {
      gIsScannerRegister = true;
      hasCalibrated_ = scanner.hasCalibrationInfo();
    }
    // Set whether or not the registration above succeeded, as long as the driver was loaded.
    scanner.setDelegate(this);
  }
  // 16.
  if (gIsScannerRegister && !hasCalibrated_) gIsHintDoCalibration = true;

  // 17. The start timer.
  if (scannerCheckTimer_) scannerCheckTimer_->invalidate();
  // Fires once, after one second. An earlier timer is invalidated first so that waking twice does
  // not leave two of them running.
  scannerCheckTimer_ = NSTimer::scheduledTimerWithTimeInterval(
      kTimerSeconds, false, [this, alive](NSTimer&) {
        if (alive.lock()) doScannerStateCheckTimer_TipsPanel();
      });

  // 18. The scan-job panel.
  setupContentView();
  clickShowCabinet(true);
}

// ---- Scan bridge ----

void KTRScanUtilityTabViewController::KTRScanUtilityShowPanel() {
  // The options can be lent once at a time.
  if (!scanOptionView_ || !positiveModeView_ || bInConfig_) return;
  // 1.
  for (const auto& button : {scanButton_, filesOpenButton_}) button->setHidden(true);
  // In the settings panel no preview is scanned, so the custom area can be chosen only if a
  // preview image already exists.
  selectScanAreaButton_->setEnabled(hasScanPreview());
  oneClickCompletionCheck_->setHidden(false);
  oneClickCompletionLabel_->setHidden(false);
  // 2.
  const NSPoint origin = scanOptionView_->frame().origin;
  // The option view is moved, not copied: it leaves the workspace here and comes back after the
  // panel closes. Its origin is kept beforehand because the panel may place it elsewhere.
  scanOptionView_->removeFromSuperview();
  // Must be set before the panel shows: `onChangeScanArea` reads it to avoid starting a preview
  // scan from inside the panel, and the guard at the top uses it to refuse a second loan of the
  // view.
  bInConfig_ = true;
  // 3.
  auto panel = KTRScanUtilityPanel::sharedScanUtilityPanel();
  panel->setScanUtilityView(scanOptionView_);
  // The steps below take the view back, so they depend on this call returning only when the panel
  // has been closed.
  panel->showPanel();
  // The panel gives up the view before it is added to the workspace again, so the two do not hold
  // it at once.
  panel->setScanUtilityView(nullptr);
  // 4.
  positiveModeView_->addSubview(scanOptionView_);
  scanOptionView_->setFrameOrigin(origin);
  // 5.
  for (const auto& button : {scanButton_, filesOpenButton_}) button->setHidden(false);
  // Enabled without looking for a preview, because in the workspace choosing the custom area scans
  // one.
  selectScanAreaButton_->setEnabled(true);
  oneClickCompletionCheck_->setHidden(true);
  oneClickCompletionLabel_->setHidden(true);
  bInConfig_ = false;
}

// Takes the same path as the workspace's own scanning; the argument true, as in
// `onChangeScanArea`, asks for a preview instead.
ScanRunResult KTRScanUtilityTabViewController::KTRScanUtilityDoScan() { return clickScan(false); }

void KTRScanUtilityTabViewController::KTRScanUtilityDoCalibration() { clickDoCalibration(); }

void KTRScanUtilityTabViewController::KTRScanUtilitySkipScan(bool skip) {
  // A press made while skipping is read now, and discarded.
  if (isSkipScan_ && !skip) doScannerStateCheckTimer(scannerCheckTimer_.get());
  // Changed only after the poll above, which must still find the flag true; otherwise the press
  // made while skipping would count as a real one.
  isSkipScan_ = skip;
}

// Only stores the flag. The depth list, which is disabled while a next scan is pending, follows at
// the next `updateUIControllers` or the next entry into the workspace.
void KTRScanUtilityTabViewController::KTRScanUtilitySetNextScan(bool pending) { bNextScan_ = pending; }

bool KTRScanUtilityTabViewController::KTRScanUtilityIsHWScan() { return bHWScan_; }

void KTRScanUtilityTabViewController::KTRScanUtilityAddPhoto(const std::vector<std::string>& filePaths) {
  // Cleared before the import so that a cancel left over from an earlier one does not carry into
  // this run.
  bAddPhotoCancelled_ = false;
  saveFilesByFileList(filePaths);
}

// ---- Inner tab view ----

bool KTRScanUtilityTabViewController::KTRTabViewShouldSelectTabViewItem(KTRTabView&, KTRTabViewItem&) { return true; }

void KTRScanUtilityTabViewController::KTRTabViewWillSelectTabViewItem(KTRTabView&, KTRTabViewItem&) {}

// Reads the largest area first and the profile second, as at start-up, so the controls are filled
// from what the store holds now.
void KTRScanUtilityTabViewController::KTRTabViewDidSelectTabViewItem(KTRTabView&, KTRTabViewItem&) {
  KTRLinkAppCenter::sharedLinkAppCenter();
  readScanSettings_Pref();
  readScanSettingsForDefault(false);
  // Taking the first responder away ends text editing, so the resolution field does not keep the
  // cursor after the switch.
  if (auto key = NSApplication::sharedApplication().keyWindow()) key->makeFirstResponder(nullptr);
}

// ---- The shared scan-settings panel ----

bool KTRScanUtilityTabViewController::KTRScanUtilityPanelWillChangeSettings() { return validateCustomScanResolution(); }

void KTRScanUtilityTabViewController::KTRScanUtilityPanelDidChangeSettings() {
  // A custom area dragged on the preview before the panel opened is kept: drawing the area in
  // force again would otherwise put the stored one back over it.
  retrieveCustomScanAreaFromCropUtilityView();
  // Runs the radio's handler again for the area in force, which redraws it on the preview. If no
  // radio matches the code, the null sender makes this do nothing.
  changeScanArea(getScanAreaBtn(s_.scanArea).get());
  // Saving has to come before the configuration is ended, because the scan job takes the options
  // from what was saved.
  saveScanSettings();
  // A scan job being configured takes the options just saved.
  const std::string configured = endCabinetConfiguration(true);
  readScanSettingsForDefault(false);
  // An empty path means no scan job was being configured; otherwise only the item with that path
  // is refreshed.
  if (!configured.empty() && thumbListCabinetView_)
    for (const auto& item : thumbListCabinetView_->items())
      if (auto view = item->cabinetView(); view && view->cabinetPath() == configured) refreshCabinetItem(*item, false);
}

void KTRScanUtilityTabViewController::KTRScanUtilityPanelDidCancel() {
  // Ends the configuration without handing the options to the scan job; reading the profile again
  // then puts the stored values back over the edits held in `s_`.
  endCabinetConfiguration(false);
  readScanSettingsForDefault(false);
}

void KTRScanUtilityTabViewController::KTRScanUtilityPanelDidResetSettings() {}

NSRect KTRScanUtilityTabViewController::KTRScanUtilityPanelWillShow() {
  auto window = mainWindow.lock();
  if (!window) return NSZeroRect;
  // The workspace's rectangle in the window, then on the screen.
  return window->convertRectToScreen(view_->convertRectToView(view_->bounds(), nullptr));
}

void KTRScanUtilityTabViewController::KTRProgressPanelDidCancel(KTRProgressPanel& panel) {
  // The delegate is detached first so that the panel does not report to this object again while
  // the modal session ends.
  panel.setDelegate(nullptr);
  NSApplication::sharedApplication().stopModal();
}

// ---- Scanning, importing and calibrating ----

bool KTRScanUtilityTabViewController::validateCustomScanResolution() {
  // -1 marks the custom choice, so the typed number is checked in its place. The fixed resolutions
  // are held to the same bounds: with bounds of 100 and 500, both a typed 700 and the 600 button
  // would bring up the alert and return false.
  const int64_t dpi = s_.scanResolution == -1 ? s_.scanResolution_Custom : s_.scanResolution;
  if (dpi >= s_.minCustomDPI && dpi <= s_.maxCustomDPI) return true;
  auto alert = KTRAlertPanel::init();
  alert->setMessage(stringWithFormat(localized("Please enter a valid resolution between %d and %d."), s_.minCustomDPI,
                                     s_.maxCustomDPI));
  alert->addButtonWithTitle(localized("OK"));
  alert->runModal();
  return false;
}


// ---- Layout and workspace events ----

void KTRScanUtilityTabViewController::viewDidChangeFrame(const NSNotification*) {
  const NSRect bounds = view_->bounds();
  const double W = bounds.size.width, H = bounds.size.height;
  // With the panel open and W at 1200 this is 958, and the inner view ends 5 short of the panel,
  // which starts at 963.
  const double innerWidth = showCabinet_ ? W - kProfileGap - kProfileWidth : W;
  if (auto inner = scanUtilityTabView.lock()) inner->setFrame(NSMakeRect(0, 0, innerWidth, H));
  if (positiveModeView_) {
    auto inner = scanUtilityTabView.lock();
    // Uses the inner view's bounds, so the inner view has to be resized first, as above; without
    // one the same width is worked out directly.
    positiveModeView_->setFrame(inner ? inner->bounds() : NSMakeRect(0, 0, innerWidth, H));
    const NSRect mode = positiveModeView_->bounds();
    const double PW = mode.size.width, PH = mode.size.height;
    // Keeps the options at the top right: in a mode view of 958 by 700 the origin is (529, 140),
    // and 140 + 560 reaches the top edge.
    if (scanOptionView_) scanOptionView_->setFrameOrigin(NSMakePoint(PW - kOptionWidth, PH - kOptionHeight));
    // The width left for the preview is PW - 530, the same as in `setupScanView`: 958 gives 428,
    // and a height of 700 gives 602. The lower limit of zero keeps a small window from producing a
    // negative size.
    if (cropUtilityView_)
      cropUtilityView_->setFrame(
          NSMakeRect(15, 83, std::max(0.0, PW - 15 - kOptionWidth - 66 - 20), std::max(0.0, PH - 83 - 15)));
    // The show and hide buttons share one place; `updateUIControllers` hides one of them according
    // to `showCabinet_`.
    for (const auto& button : {showProfileViewButton_, hideProfileViewButton_})
      if (button) button->setFrameOrigin(NSMakePoint(PW - 6 - 34, 10));
    // Placed from the button's new position, so it must follow the loop above: a button at x 918
    // puts the 140-wide caption at 772, with a gap of 6.
    if (buttonListLabel_ && showProfileViewButton_)
      buttonListLabel_->setFrameOrigin(NSMakePoint(showProfileViewButton_->frame().origin.x - 6 - 140, 10));
  }
  if (profileView_) {
    profileView_->setFrame(NSMakeRect(W - kProfileWidth, 0, kProfileWidth, H));
    if (thumbListCabinetView_) thumbListCabinetView_->setFrameSize(profileView_->frame().size);
    profileView_->setHidden(!showCabinet_);
  }
}

void KTRScanUtilityTabViewController::saveBothSettings() {
  saveScanSettings();
  saveScanSettings_Pref();
}

void KTRScanUtilityTabViewController::applicationWillHide(const NSNotification&) { saveBothSettings(); }

void KTRScanUtilityTabViewController::windowWillClose(const NSNotification& notification) {
  auto window = mainWindow.lock();
  // Closing some other window must not save the settings, and neither must a notification that
  // arrives once the window is gone.
  if (!window || notification.object != window.get()) return;
  saveBothSettings();
}

void KTRScanUtilityTabViewController::applicationWillTerminate(const NSNotification&) {
  writeLog(__FILE__, __LINE__, "Application is about to terminate.");
  // The timer is stopped before saving so that no scanner check starts while the program is
  // shutting down.
  if (scannerCheckTimer_) scannerCheckTimer_->invalidate();
  scannerCheckTimer_.reset();
  saveBothSettings();
  // Removed last; a notification sent later in the shutdown no longer reaches this controller or
  // saves again.
  NSNotificationCenter::defaultCenter().removeObserver(this);
}

void KTRScanUtilityTabViewController::morvaneDidMoveToScanUtility(const NSNotification&) {
  reloadCabinetOnEntry();
  if (bitCombobox_) bitCombobox_->setEnabled(!bNextScan_);
  // The flag is set on leaving, so the first entry keeps the stored area and a later one starts
  // from "Auto size". Only `s_` and the controls change here; nothing is written to the store.
  if (setScanAreaToMax_) {
    s_.scanArea = 0;
    changeScanArea(getScanAreaBtn(0).get());
  }
}

void KTRScanUtilityTabViewController::morvaneWillLeaveScanUtility(const NSNotification&) { setScanAreaToMax_ = true; }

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
  // Runs the handlers with the values just read. The notification follows it, so observers that
  // look at this controller find the settings and the controls already updated.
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
  // The drawn rectangle counts only while a preview exists and the custom area is the one in
  // force. With a paper size chosen, the rectangle on the preview is that paper's and must not
  // become the custom area.
  const NSRect crop = preview && s_.scanArea == 1 ? cropRectOfCropUtilityView() : NSZeroRect;
  // Relies on `s_.scanArea` still holding the old choice, so callers that are about to change the
  // area call this first. The present custom area is passed along with the drawn one.
  s_.scanAreaCustom = KTRScanSettingsStore::customAreaFromCropRect(preview, s_.scanArea, crop, scanAreaMax_, s_.scanAreaCustom);
}

void KTRScanUtilityTabViewController::saveScanSettings() {
  writeLog(__FILE__, __LINE__, "--> saveScanSettings");
  // Brings an area dragged on the preview into `s_` first; without this the profile would be saved
  // with the custom area from before the drag.
  retrieveCustomScanAreaFromCropUtilityView();
  settingsStore().saveProfile(s_);
  writeLog(__FILE__, __LINE__, "<-- saveScanSettings");
}

void KTRScanUtilityTabViewController::saveScanSettings_scanAreaCustom() {
  retrieveCustomScanAreaFromCropUtilityView();
  // A zero rectangle means that no custom area has been set, and it must not replace one in the
  // store.
  if (s_.scanAreaCustom == NSZeroRect) return;
  writeLog(__FILE__, __LINE__, "--> saveScanSettings");
  // Writes the custom area alone, so other option changes that are not yet saved stay in `s_`
  // only.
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
  // The applications and the selected index come from the same reading, so the index fits the list
  // it is stored with.
  KTRScanSettingsStore::OCRApplications list = settingsStore().readOCRApplications();
  ocrApplications_ = std::move(list.applications);
  selectedOCRApp_ = list.selected;
}

void KTRScanUtilityTabViewController::setOCRApplications(std::vector<PropertyList> applications) {
  // Replaces the list but keeps the selected index, which may now lie past the end;
  // `selectedOCRApp` tests for that. Pointers obtained from the old list are no longer valid.
  ocrApplications_ = std::move(applications);
}

const PropertyList* KTRScanUtilityTabViewController::selectedOCRApp() const {
  // Null stands both for no selection and for an index beyond the list.
  if (!selectedOCRApp_ || *selectedOCRApp_ >= ocrApplications_.size()) return nullptr;
  return &ocrApplications_[*selectedOCRApp_];
}

bool KTRScanUtilityTabViewController::isOCRAppExist(const std::string& path) const {
  return KTRScanSettingsStore::isOCRAppExist(path);
}

const PropertyList* KTRScanUtilityTabViewController::getOCRAppInfoByName(const std::string& name) const {
  // The first entry with the name wins. The returned pointer refers into `ocrApplications_` and
  // lasts only until that list is replaced.
  for (const PropertyList& entry : ocrApplications_)
    if (entry.stringForKey("ApplicationName") == name) return &entry;
  return nullptr;
}

void KTRScanUtilityTabViewController::handOffSelectedOCRApplication() {
  auto& images = KTRImageUtility::sharedImageUtility();
  const PropertyList* selected = selectedOCRApp();
  // With no application selected only the method is reset; path, name, language and format in the
  // image utility are not touched.
  if (!selected) {
    images.setOcrExecuteMethod("");
    return;
  }
  const KTROCRHandOff handOff = KTRScanSettingsStore::ocrHandOffForApplication(selected);
  images.setOcrExecuteMethod(handOff.method);
  images.setOcrExecuteAppPath(handOff.appPath);
  images.setOcrExecuteAppName(handOff.appName);
  if (handOff.language) images.setOcrSelectedLanguage(*handOff.language);
  // `formatIndex` is read without a test of its own, so whoever fills the hand-off must set it
  // whenever `fileFormat` is set.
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
  // A missing value, one that is not an integer and a negative one are all ignored, leaving the
  // entry's earlier format in place.
  if (!format || format->type() != PropertyList::Type::Integer || format->integerValue() < 0) return;
  // Changes the entry in memory; this method does not write it to the store.
  ocrApplications_[*selectedOCRApp_].setObjectForKey(PropertyList(static_cast<long long>(format->integerValue())),
                                                     "SelectFormat");
}

// ---- The remembering alert ----

void KTRScanUtilityTabViewController::showAlertPanetShowBtnAdditionButtonWithPlistKey(
    const std::string& messageKey, const std::string& buttonTitles, const std::string& checkBoxTitle,
    const std::string& settingsKey) {
  const KTRScanSettingsStore store = settingsStore();
  // A message that the user has earlier chosen not to see again returns here, before the alert is
  // built.
  if (!store.shouldShowMessage(settingsKey)) return;

  auto alert = KTRAlertPanel::init();
  alert->setMessage(localized(messageKey));
  size_t start = 0;
  // Splits the titles at the commas. "OK,Cancel" gives "OK" and moves `start` to 3; the second
  // search finds no comma, so the end, 9, is used, "Cancel" is added and `start` becomes 10, which
  // ends the loop. Empty pieces add no button.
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
  // Only the first button records the choice; with another button the tick is dropped and the
  // message appears again next time.
  if (alert->runModal() != NSAlertFirstButtonReturn) return;
  const bool ticked = box && box->state() == NSControlStateValueOn;
  // The stored value means "show", the opposite of the tick. Without a check box `ticked` is false
  // and the message stays enabled.
  store.storeShowMessage(settingsKey, !ticked);
}

// ---- Options panel ----

void KTRScanUtilityTabViewController::setupScanView() {
  const bool a3Mode = settingsStore().settingsFlag({"ScanUtility", "ShowA3ScanArea"});
  const NSRect bounds = view_->bounds();
  const double W = bounds.size.width, H = bounds.size.height;

  // 2-3. The inner tab view and the panel view over it.
  auto inner = scanUtilityTabView.lock();
  const NSRect innerFrame = NSMakeRect(0, 0, showCabinet_ ? W - kProfileGap - kProfileWidth : W, H);
  if (inner) inner->setFrame(innerFrame);
  // The panel lies inside the inner view, so it takes that view's bounds, read after the frame has
  // been set.
  const NSRect panelFrame = inner ? inner->bounds() : NSMakeRect(0, 0, innerFrame.size.width, innerFrame.size.height);
  auto panel = KTRPanelView::initWithFrame(panelFrame);
  panel->setBackgroundImage(NSImage::imageNamed("ScanOptionBg.png"));
  const double PW = panelFrame.size.width, PH = panelFrame.size.height;

  // 4-5. The options, flush with the top.
  scanOptionView_ = std::make_shared<NSView>(NSMakeRect(PW - 449, PH - kOptionHeight, kOptionWidth, kOptionHeight));
  panel->addSubview(scanOptionView_);
  buildOptionControls(a3Mode);

  // 6. The preview.
  cropUtilityView_ =
      KTRCropUtilityView::initWithFrame(NSMakeRect(15, 83, std::max(0.0, PW - 530), std::max(0.0, PH - 98)));
  cropUtilityView_->setAccessibilityLabel(localized("Preview"));
  // Must follow the creation of the crop view, as it returns at once without one; it also leaves
  // the view empty if there is no preview file.
  reloadScanPreview();
  panel->addSubview(cropUtilityView_);

  // 7. The scan-job panel's buttons: one sprite sheet, the show button's column at x 34.
  auto cabinetButton = [&](double column, const char* label) {
    // Both buttons are made at the same place from one image: the column selects the button and
    // the row its state, 102 for enabled, 34 for disabled, 68 for pressed and 0 for hover.
    auto button = KTRButton::initWithFrameKtrButtonStyle(NSMakeRect(PW - 40, 10, 34, 34), KTRButtonStyleImage);
    button->setImage(NSImage::imageNamed("CabinetPathFolderIcon.png"));
    button->setEnableImageRect(NSMakeRect(column, 102, 34, 34));
    button->setDisableImageRect(NSMakeRect(column, 34, 34, 34));
    button->setAlternateImageRect(NSMakeRect(column, 68, 34, 34));
    button->setHoverImageRect(NSMakeRect(column, 0, 34, 34));
    button->setAccessibilityLabel(localized(label));
    button->setTarget(this);
    button->setAction([this](NSControl& sender) { onClickShowCabinet(&sender); });
    panel->addSubview(button);
    return button;
  };
  showProfileViewButton_ = cabinetButton(34, "Show Scan Jobs");
  hideProfileViewButton_ = cabinetButton(0, "Hide Scan Jobs");

  // 8. The caption of the scan-job buttons, shown only when the bundle says so.
  buttonListLabel_ = KTRLabel::initWithFrame(NSMakeRect(showProfileViewButton_->frame().origin.x - 146, 10, 140, 34));
  buttonListLabel_->setFont(NSFont::systemFontOfSize(18));
  buttonListLabel_->setTextColor(labelGrey());
  buttonListLabel_->setAlignment(NSTextAlignmentRight);
  buttonListLabel_->setStringValue(localized("Button Setting"));
  panel->addSubview(buttonListLabel_);
  // The text from the bundle is read as a number, and anything but 1 hides the caption.
  const int64_t showCaption = PropertyList(NSLocalizedStringFromTable("ShowButtonSettingDesc", "InfoPlist")).integerValue();
  buttonListLabel_->setHidden(showCaption != 1);

  // 9. The OCR application.
  setOCRApplications();
  // Hands on the application that the line above has just selected, so the two cannot change
  // places.
  handOffSelectedOCRApplication();

  // 10.
  positiveModeView_ = panel;
  // Null on the first run from `awakeFromNib`, which gives the item its view itself.
  if (positiveItem_) positiveItem_->setView(positiveModeView_);
  KTRScanUtilityPanel::sharedScanUtilityPanel()->setDelegate(this);
}

void KTRScanUtilityTabViewController::buildOptionControls(bool a3Mode) {
  NSView& options = *scanOptionView_;
  // The tag carries the button's value, an area code, a resolution or a colour, and the handlers
  // read it from the sender. The closure copies `handler` because it outlives this method.
  auto radio = [&](const std::string& title, long tag, NSRect frame, void (KTRScanUtilityTabViewController::*handler)(NSControl*)) {
    auto button = KTRButton::initWithFrameKtrButtonStyle(frame, KTRButtonStyleRadio);
    button->setButtonType(NSButtonTypeRadio);
    button->setTitle(title);
    button->setTag(tag);
    button->setTarget(this);
    button->setAction([this, handler](NSControl& sender) { (this->*handler)(&sender); });
    options.addSubview(button);
    return button;
  };
  auto checkBox = [&](const std::string& title, NSPoint origin, void (KTRScanUtilityTabViewController::*handler)(NSControl*)) {
    auto button = KTRButton::initWithFrameKtrButtonStyle(NSZeroRect, KTRButtonStyleCheckBox);
    button->setTitle(localized(title));
    button->sizeToFit();
    button->setFrameOrigin(origin);
    button->setTarget(this);
    button->setAction([this, handler](NSControl& sender) { (this->*handler)(&sender); });
    options.addSubview(button);
    return button;
  };
  auto comboBox = [&](NSRect frame, const std::vector<std::string>& titles,
                      void (KTRScanUtilityTabViewController::*handler)(NSControl*)) {
    auto box = KTRComboBox::initWithFrame(frame);
    for (const std::string& title : titles) box->addItemWithTitle(title);
    box->setTarget(this);
    box->setAction([this, handler](NSControl& sender) { (this->*handler)(&sender); });
    options.addSubview(box);
    return box;
  };
  using C = KTRScanUtilityTabViewController;

  // Scan area.
  options.addSubview(heading("Scan Area", NSMakePoint(0, 509)));
  scanAreaItems_.clear();
  scanAreaItems_.push_back(radio(localized("Auto size"), 0, NSMakeRect(111, 504, 270, 32), &C::onChangeScanArea));
  // The A3 button takes the place that A4 has otherwise, and A4 then moves from x 111 to 205.
  if (a3Mode) scanAreaItems_.push_back(radio("A3", 5, NSMakeRect(111, 468, 270, 32), &C::onChangeScanArea));
  scanAreaItems_.push_back(radio("A4", 4, NSMakeRect(a3Mode ? 205 : 111, 468, 270, 32), &C::onChangeScanArea));
  selectScanAreaButton_ = radio(localized("Custom scan area"), 1, NSMakeRect(111, 432, 270, 32), &C::onChangeScanArea);
  scanAreaItems_.push_back(selectScanAreaButton_);
  // Must stay the last entry: `getScanAreaBtn` returns the last button for codes that belong to
  // the paper list. Its tag of -1 tells `changeScanArea` to take the code from that list.
  scanAreaItems_.push_back(radio(localized("Other paper size"), -1, NSMakeRect(111, 396, 270, 32), &C::onChangeScanArea));
  // The paper list and the ScanAreaCode of each item; Legal and B4 only in A3 mode.
  struct Paper {
    const char* title;
    int32_t code;
    bool a3Only;
  };
  const Paper kPapers[] = {{"Letter", 2, false}, {"Legal", 3, true}, {"A5", 6, false}, {"B4", 7, true}, {"B5", 8, false}};
  std::vector<std::string> papers;
  paperSizeItems_.clear();
  for (const Paper& paper : kPapers) {
    // Skips title and code together so that an item's position in the list is also its position in
    // `paperSizeItems_`. Without A3 mode the codes are 2, 6 and 8 for Letter, A5 and B5.
    if (paper.a3Only && !a3Mode) continue;
    papers.push_back(localized(paper.title));
    paperSizeItems_.push_back(paper.code);
  }
  paperSizeCombobox_ = comboBox(NSMakeRect(141, 357, 260, 32), papers, &C::changePaperSize);
  paperSizeCombobox_->selectItemAtIndex(0);

  // Resolution.
  options.addSubview(heading("Resolution", NSMakePoint(0, 315)));
  resolutionItems_.clear();
  resolutionItems_.push_back(radio("200", 200, NSMakeRect(111, 309, 270, 32), &C::changeScanResolution));
  resolutionItems_.push_back(radio("300", 300, NSMakeRect(195, 309, 270, 32), &C::changeScanResolution));
  resolutionItems_.push_back(radio("600", 600, NSMakeRect(278, 309, 270, 32), &C::changeScanResolution));
  // Must stay last, because `getResolutionBtn` falls back to the last button for a resolution that
  // has none of its own.
  resolutionItems_.push_back(radio(localized("Custom"), -1, NSMakeRect(111, 273, 270, 32), &C::changeScanResolution));
  auto field = KTRTextField::initWithFrame(NSMakeRect(222, 273, 128, 32));
  field->setStringValue("100");
  field->setEnabled(true);
  field->setEditable(true);
  field->setTextColor(labelGrey());
  field->setXMargin(10);
  field->setFormatter(std::make_shared<OnlyUIntegerValueFormatter>());
  // Makes `controlTextDidChange` receive each edit, which is how the typed number gets into `s_`.
  field->setDelegate(this);
  field->setTarget(this);
  field->setAccessibilityLabel(localized("Custom resolution"));
  options.addSubview(field);
  customDpiTextField_ = field;

  // Depth (never shown).
  auto depthHeading = heading("Output Color Depth", NSMakePoint(-12, 133));
  depthHeading->setHidden(true);
  options.addSubview(depthHeading);
  // Though hidden, the list is in use: `changeScanBit` reads the depth from its selected index and
  // `changeScanColor` renames its items.
  bitCombobox_ = comboBox(NSMakeRect(162, 126, 145, 32), {"24-Bit", "48-Bit"}, &C::changeScanBit);
  bitCombobox_->selectItemAtIndex(0);
  bitCombobox_->setHidden(true);

  // Colour restoration, its profile list (never shown), colour or grey.
  iccCheck_ = checkBox("Color Restoration", NSMakePoint(30, 183), &C::clickICC);
  iccCombobox_ = comboBox(NSMakeRect(163, 178, 225, 32), {}, &C::changeICCFile);
  // The list has to exist first, since this call returns early without it.
  buildColorProfileList();
  iccCombobox_->selectItemAtIndex(0);
  iccCombobox_->setHidden(true);
  scanColorItems_.clear();
  scanColorItems_.push_back(radio(localized("Color"), 1, NSMakeRect(111, 237, 270, 32), &C::changeScanColor));
  scanColorItems_.push_back(radio(localized("Gray"), 2, NSMakeRect(195, 237, 270, 32), &C::changeScanColor));
  options.addSubview(heading("Scan Type", NSMakePoint(0, 242)));

  // Continuous scanning, one-click completion (only in the scan-settings panel), auto rotate.
  continuousScanButton_ = checkBox("Scan continuously", NSMakePoint(30, 147), &C::clickContinuousScan);
  oneClickCompletionCheck_ = checkBox("One-click Completion", NSMakePoint(30, 111), &C::clickOneClickCompletionButton);
  oneClickCompletionCheck_->setHidden(true);
  // The note is placed from the check box's final position, 52 below it, so moving the check box
  // moves the note too.
  const NSPoint check = oneClickCompletionCheck_->frame().origin;
  oneClickCompletionLabel_ = KTRLabel::initWithFrame(NSMakeRect(check.x, check.y - 52, 340, 52));
  oneClickCompletionLabel_->setFont(NSFont::systemFontOfSize(18));
  oneClickCompletionLabel_->setTextColor(labelGrey());
  oneClickCompletionLabel_->setAlignment(NSTextAlignmentLeft);
  oneClickCompletionLabel_->setStringValue(
      localized("*Continuous scan and One-click Completion\n  can only be enabled by one."));
  oneClickCompletionLabel_->sizeToFit();
  oneClickCompletionLabel_->setHidden(true);
  options.addSubview(oneClickCompletionLabel_);
  autoRotateCheck_ = checkBox("Auto Rotate", NSMakePoint(220, 183), &C::clickAutoRotateCheck);

  // The two commands.
  auto command = [&](const std::string& title, NSRect frame, void (C::*handler)(NSControl*)) {
    auto button = KTRButton::initWithFrameKtrButtonStyle(frame, KTRButtonStyleCommand);
    button->setTitle(localized(title));
    button->setTarget(this);
    button->setAction([this, handler](NSControl& sender) { (this->*handler)(&sender); });
    options.addSubview(button);
    return button;
  };
  scanButton_ = command("Scan", NSMakeRect(57, 48, 90, 35), &C::onClickScan);
  filesOpenButton_ = command("Load image", NSMakeRect(185, 48, 200, 35), &C::clickFilesOpen);
}

void KTRScanUtilityTabViewController::buildColorProfileList() {
  // The files and the list are emptied and filled together, because an item's index in the list is
  // used as the index of its file.
  iccFileURLs_.clear();
  if (!iccCombobox_) return;
  iccCombobox_->removeAllItems();
  KTRImageUtility& images = KTRImageUtility::sharedImageUtility();
  const std::string folder = images.getColorProfileDirectory();
  for (const std::string& name : NSFileManager::contentsOfDirectoryAtPath(folder, true)) {
    const std::string extension = pathExtension(name);
    // The comparison is exact, so an extension in capitals, such as "ICC", is left out.
    if (extension != "icc" && extension != "icm") continue;
    const std::string path = stringByAppendingPathComponent(folder, name);
    iccFileURLs_.push_back(NSURL::fileURLWithPath(path));
    const std::string description = images.getICCFileDesc(path);
    // Titles of a list are unique, and a title given twice would drop the first item: a
    // description met again names its file too, so the items stay in step with the files.
    std::string title = description.empty() ? name : description;
    // Two files "a.icc" and "b.icc" that share the description "Scanner" become "Scanner" and
    // "Scanner (b.icc)". If that longer title is taken as well, the file name alone is used.
    if (iccCombobox_->indexOfItemWithTitle(title) >= 0) title += " (" + name + ")";
    if (iccCombobox_->indexOfItemWithTitle(title) >= 0) title = name;
    iccCombobox_->addItemWithTitle(title);
  }
}

void KTRScanUtilityTabViewController::updateUIControllers() {
  // 1-2. Scan area and resolution, through their handlers.
  changeScanArea(getScanAreaBtn(s_.scanArea).get());
  changeScanResolution(getResolutionBtn(s_.scanResolution).get());
  // 3.
  if (auto field = customDpiTextField_.lock()) field->setStringValue(std::to_string(s_.scanResolution_Custom));
  // 4. Depth.
  if (bitCombobox_) {
    // Depths other than 24 select the second item. This goes before the colour step, which carries
    // the selected index over to the renamed items.
    bitCombobox_->selectItemAtIndex(s_.scanBit == 24 ? 0 : 1);
    bitCombobox_->setEnabled(!bNextScan_);
  }
  // 5. Colour.
  for (const auto& button : scanColorItems_)
    if (static_cast<uint64_t>(button->tag()) == s_.scanColor) {
      changeScanColor(button.get());
      break;
    }
  // 6. Colour restoration.
  if (iccCheck_) {
    // The state must be set before the handler is called, because `clickICC` takes the setting
    // from the button's state.
    iccCheck_->setState(s_.applyICC ? NSControlStateValueOn : NSControlStateValueOff);
    clickICC(iccCheck_.get());
  }
  // 7. The profile of the stored file name, else the first.
  if (iccCombobox_) {
    // If the stored file is not in the folder, the list shows the first profile while `s_.iccFile`
    // keeps its name.
    long index = 0;
    for (size_t i = 0; i < iccFileURLs_.size(); ++i)
      if (iccFileURLs_[i].lastPathComponent() == s_.iccFile) {
        index = static_cast<long>(i);
        break;
      }
    iccCombobox_->selectItemAtIndex(index);
  }
  // 8. Check boxes: states only.
  auto state = [](bool on) { return on ? NSControlStateValueOn : NSControlStateValueOff; };
  // The handlers are not called here: `clickContinuousScan` would open the interval panel each
  // time the settings are read with continuous scanning on.
  if (continuousScanButton_) continuousScanButton_->setState(state(s_.applyContinuousScan));
  if (oneClickCompletionCheck_) oneClickCompletionCheck_->setState(state(s_.applyOneClickCompletion));
  if (autoRotateCheck_) autoRotateCheck_->setState(state(s_.applyAutoRotate));
  // 9.
  if (showProfileViewButton_) showProfileViewButton_->setHidden(showCabinet_);
  if (hideProfileViewButton_) hideProfileViewButton_->setHidden(!showCabinet_);
}

std::shared_ptr<KTRButton> KTRScanUtilityTabViewController::getScanAreaBtn(int32_t code) const {
  // The code is compared as an unsigned 32-bit number: a negative code matches no tag.
  const int64_t wanted = static_cast<int64_t>(static_cast<uint32_t>(code));
  // The paper list is searched first. Without A3 mode, code 6 is found at index 1, A5 is selected
  // in the list and the "Other paper size" button is returned; `changeScanArea` then reads 6 back
  // from the list.
  for (size_t i = 0; i < paperSizeItems_.size(); ++i)
    if (paperSizeItems_[i] == wanted) {
      if (paperSizeCombobox_) paperSizeCombobox_->selectItemAtIndex(static_cast<long>(i));
      return scanAreaItems_.empty() ? nullptr : scanAreaItems_.back();
    }
  for (const auto& button : scanAreaItems_)
    if (button->tag() == wanted) return button;
  // Reached for a size that the present mode does not offer, such as code 3, Legal, without A3
  // mode. The handlers ignore the null result, so the area in force stays unchanged.
  return nullptr;
}

std::shared_ptr<KTRButton> KTRScanUtilityTabViewController::getResolutionBtn(int64_t dpi) const {
  for (const auto& button : resolutionItems_)
    if (button->tag() == dpi) return button;
  // A resolution without a button counts as custom: 150 returns the last button, and
  // `changeScanResolution` then stores its tag, -1. The result is null only before the buttons are
  // built.
  return resolutionItems_.empty() ? nullptr : resolutionItems_.back();
}

std::string KTRScanUtilityTabViewController::getPreviewImagePath() const {
  return stringByAppendingPathComponent(
      KTRMorvaneCommonUtility::sharedCommonUtility().getMorvaneApplicationSupportDirectory(), "Preview.tif");
}

bool KTRScanUtilityTabViewController::hasScanPreview() const {
  return NSFileManager::fileExistsAtPath(getPreviewImagePath());
}

void KTRScanUtilityTabViewController::reloadScanPreview() {
  if (!cropUtilityView_ || !hasScanPreview()) return;
  // The areas belong to the old image, so they are removed before the new one is loaded.
  cropUtilityView_->deleteAllAreas();
  cropUtilityView_->setPreviewImageWithFile(getPreviewImagePath());
}

void KTRScanUtilityTabViewController::updateScanArea(int32_t code) {
  if (!cropUtilityView_ || !hasScanPreview()) return;
  const NSRect area = getScanArea(code);
  // Removed first so that the preview shows just the area in force; the second argument below is
  // true for the custom area alone.
  cropUtilityView_->deleteAllAreas();
  cropUtilityView_->addArea(area, code == 1);
}

NSRect KTRScanUtilityTabViewController::getScanArea(int32_t code) const {
  if (code == 0) return scanAreaMax_;
  if (code == 1) return s_.scanAreaCustom;
  // Codes outside the table give a zero rectangle and never reach the index below.
  if (code < 2 || code > 8) return NSZeroRect;
  const KTRPaperSize& paper = g_PaperSizeSupported[code];
  return NSMakeRect(paper.x, paper.y, paper.width, paper.height);
}

NSRect KTRScanUtilityTabViewController::cropRectOfCropUtilityView() const {
  return cropUtilityView_ ? cropUtilityView_->getCropRect() : NSZeroRect;
}

void KTRScanUtilityTabViewController::controlTextDidChange(NSTextField& field) {
  const auto custom = customDpiTextField_.lock();
  // Edits of other fields are ignored, and so is a call after the custom field has gone.
  if (!custom || &field != custom.get()) return;
  // Stored at each edit without a range check, so a half-typed number can be in `s_`;
  // `validateCustomScanResolution` checks it before the settings are accepted. An edit does not
  // change which resolution button is chosen.
  s_.scanResolution_Custom = field.integerValue();
}

// ---- Option handlers ----

void KTRScanUtilityTabViewController::switchGroup(const std::vector<std::shared_ptr<KTRButton>>& group,
                                                  NSControl* sender) {
  // Leaves exactly the sender on when it belongs to the group; a sender from outside would turn
  // the whole group off.
  for (const auto& button : group) {
    if (button.get() == sender) button->setState(NSControlStateValueOn);
    else if (button->state() == NSControlStateValueOn) button->setState(NSControlStateValueOff);
  }
}

namespace {
bool isOn(const NSControl* sender) {
  // A null sender or a control that is not a button counts as off, which `changeScanArea` uses to
  // clear auto rotate.
  const auto* button = dynamic_cast<const KTRButton*>(sender);
  return button && button->state() == NSControlStateValueOn;
}
}  // namespace

void KTRScanUtilityTabViewController::onChangeScanArea(NSControl* sender) {
  if (!sender) return;
  // 1. Leaving the custom area keeps what was drawn on the preview.
  if (s_.scanArea == 1 && !bInConfig_) saveScanSettings_scanAreaCustom();
  const bool custom = sender->tag() == 1;
  // 2. Inside the settings panel no preview is scanned: an unset custom area is the whole bed.
  if (custom && bInConfig_ && s_.scanAreaCustom == NSZeroRect) {
    // Filled in and stored at once, so that the custom choice made in the panel has a usable area
    // although nothing can be drawn there.
    s_.scanAreaCustom = scanAreaMax_;
    saveScanSettings_scanAreaCustom();
  }
  // 3. Outside it, the custom area is drawn on a fresh preview.
  if (custom && !bInConfig_) {
    clickScan(true);
    // A cancelled or failed preview may leave no image to draw on. The button is turned off again
    // and the method ends with `s_.scanArea` still holding the earlier choice.
    if (!hasScanPreview()) {
      if (auto* button = dynamic_cast<KTRButton*>(sender)) button->setState(NSControlStateValueOff);
      return;
    }
  }
  // 4.
  changeScanArea(sender);
}

void KTRScanUtilityTabViewController::changeScanArea(NSControl* sender) {
  if (!sender) return;
  switchGroup(scanAreaItems_, sender);
  const long tag = sender->tag();
  if (tag == -1) {
    // "Other paper size" has no code of its own; the list's selected item supplies it, and
    // `changePaperSize` updates the preview as well.
    changePaperSize(paperSizeCombobox_.get());
  } else {
    s_.scanArea = static_cast<int32_t>(tag);
    updateScanArea(s_.scanArea);
  }
  if (paperSizeCombobox_) paperSizeCombobox_->setEnabled(tag == -1);
  if (autoRotateCheck_) {
    // Auto rotate is available only with "Auto size". For another area a ticked box is cleared,
    // and the null sender makes the handler clear the setting too, since changing the state alone
    // would leave it on.
    autoRotateCheck_->setEnabled(tag == 0);
    if (tag != 0 && autoRotateCheck_->state() == NSControlStateValueOn) {
      autoRotateCheck_->setState(NSControlStateValueOff);
      clickAutoRotateCheck(nullptr);
    }
  }
  // At 48 bits "Auto size" cannot be chosen; `changeScanBit` sets the depth before it comes here,
  // so the button follows the new value.
  for (const auto& button : scanAreaItems_)
    if (button->tag() == 0) button->setEnabled(s_.scanBit != 48);
}

void KTRScanUtilityTabViewController::changePaperSize(NSControl*) {
  if (!paperSizeCombobox_) return;
  const long index = paperSizeCombobox_->indexOfSelectedItem();
  // Covers an empty selection, which gives a negative index, and a list longer than the codes; the
  // area then stays as it was.
  if (index < 0 || static_cast<size_t>(index) >= paperSizeItems_.size()) return;
  s_.scanArea = paperSizeItems_[static_cast<size_t>(index)];
  updateScanArea(s_.scanArea);
}

void KTRScanUtilityTabViewController::changeScanResolution(NSControl* sender) {
  if (!sender) return;
  switchGroup(resolutionItems_, sender);
  // The number can be typed only while "Custom" is chosen; with a fixed resolution it is kept but
  // not used.
  if (auto field = customDpiTextField_.lock()) field->setEnabled(sender->tag() == -1);
  s_.scanResolution = sender->tag();
}

void KTRScanUtilityTabViewController::changeScanColor(NSControl* sender) {
  if (!sender) return;
  switchGroup(scanColorItems_, sender);
  s_.scanColor = static_cast<uint64_t>(sender->tag());
  if (!bitCombobox_) return;
  // The titles follow the colour; the stored depth stays 24 or 48.
  const long selected = bitCombobox_->indexOfSelectedItem();
  // The selected index is saved beforehand because emptying the list loses it. With 48 bits
  // chosen, index 1 reads "48-Bit" in colour and "16-Bit" in grey, while `s_.scanBit` remains 48.
  bitCombobox_->removeAllItems();
  if (s_.scanColor == 2) {
    bitCombobox_->addItemWithTitle("8-Bit");
    bitCombobox_->addItemWithTitle("16-Bit");
  } else {
    bitCombobox_->addItemWithTitle("24-Bit");
    bitCombobox_->addItemWithTitle("48-Bit");
  }
  bitCombobox_->selectItemAtIndex(selected);
}

void KTRScanUtilityTabViewController::changeScanBit(NSControl*) {
  if (!bitCombobox_ || bitCombobox_->numberOfItems() == 0) return;
  // Goes by position, not by title: the first item means 24 even when it reads "8-Bit".
  s_.scanBit = bitCombobox_->indexOfSelectedItem() == 0 ? 24 : 48;
  int32_t area = s_.scanArea;
  // With "Auto size" in force and the second item chosen, the area becomes 5, the A3 button is
  // found, and `changeScanArea` stores 5 and disables "Auto size".
  if (s_.scanBit == 48 && area == 0) area = 5;   // 48 bits scan a paper size, not the whole bed
  else if (area == 1) retrieveCustomScanAreaFromCropUtilityView();
  // Without an A3 radio (A3 mode off) the area stays as it is.
  changeScanArea(getScanAreaBtn(area).get());
  // Loading images is switched off at 48 bits and comes back with 24.
  if (filesOpenButton_) filesOpenButton_->setEnabled(s_.scanBit != 48);
}

void KTRScanUtilityTabViewController::clickICC(NSControl* sender) {
  s_.applyICC = isOn(sender);
  if (iccCombobox_) iccCombobox_->setEnabled(s_.applyICC);
}

void KTRScanUtilityTabViewController::changeICCFile(NSControl*) {
  if (!iccCombobox_) return;
  // The file's name is stored, not its index, so the choice still holds when the folder's contents
  // change; an index without a file leaves the old name.
  const long index = iccCombobox_->indexOfSelectedItem();
  if (index >= 0 && static_cast<size_t>(index) < iccFileURLs_.size())
    s_.iccFile = iccFileURLs_[static_cast<size_t>(index)].lastPathComponent();
}

void KTRScanUtilityTabViewController::clickContinuousScan(NSControl* sender) {
  s_.applyContinuousScan = isOn(sender);
  if (s_.applyContinuousScan) {
    auto panel = KTRTimeIntervalPanel::timeIntervalPanel();
    panel->setMaximum(static_cast<long>(s_.maxContinuousScanSeconds));
    panel->setMinimum(static_cast<long>(s_.minContinuousScanSeconds));
    // The panel opens with the present interval, so closing it without a change keeps the same
    // number.
    panel->secondsField()->setIntegerValue(static_cast<long>(s_.continuousScanSeconds));
    panel->showPanel();
    // However the panel was closed; within the profile's bounds while they are sane.
    s_.continuousScanSeconds = panel->secondsField()->integerValue();
  }
  // The two options exclude each other and the one clicked last wins; here one-click completion
  // gives way, both in `s_` and on its check box.
  if (s_.applyOneClickCompletion && s_.applyContinuousScan) {
    s_.applyOneClickCompletion = false;
    if (oneClickCompletionCheck_) oneClickCompletionCheck_->setState(NSControlStateValueOff);
  }
}

void KTRScanUtilityTabViewController::clickOneClickCompletionButton(NSControl* sender) {
  s_.applyOneClickCompletion = isOn(sender);
  // The counterpart of the rule in `clickContinuousScan`. The other box's state is set directly,
  // without its handler, so no interval panel opens.
  if (s_.applyOneClickCompletion && s_.applyContinuousScan) {
    s_.applyContinuousScan = false;
    if (continuousScanButton_) continuousScanButton_->setState(NSControlStateValueOff);
  }
}

void KTRScanUtilityTabViewController::clickAutoRotateCheck(NSControl* sender) { s_.applyAutoRotate = isOn(sender); }

// Loads the default values into `s_` and the controls; this method itself does not save them as
// the current profile.
void KTRScanUtilityTabViewController::restoreScanSettings(NSControl*) { readScanSettingsForDefault(true); }

