/*
 * Carries out commands that other parts of the program call on one shared object: it builds the
 * settings menu, opens panels and the help page, starts the updater and asks the question before
 * editing is left. Menu items call back into the same object, while settings changes, update
 * requests and termination reach it as notifications registered in the constructor. Update checks
 * pass through one path test before anything is launched, and both leave questions share
 * askLeaveEditing. The file-level state is the cached calibration setting and the one-shot skip
 * flag, and neither is locked.
 */
#include "Morvane/KTRCommonOperations.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <system_error>

#include "AppKit/NSApplication.h"
#include "AppKit/NSEvent.h"
#include "AppKit/NSMenu.h"
#include "AppKit/NSView.h"
#include "AppKit/NSWindow.h"
#include "AppKit/NSWorkspace.h"
#include "Foundation/Bundle.h"
#include "Foundation/Date.h"
#include "Foundation/Localization.h"
#include "Foundation/Log.h"
#include "Foundation/Path.h"
#include "Foundation/PropertyList.h"
#include "KTRMorvaneUIKit/KTRAboutPanel.h"
#include "KTRMorvaneUIKit/KTRAlertPanel.h"
#include "KTRMorvaneUIKit/KTRLinkAppPanel.h"
#include "KTRMorvaneUIKit/KTRPreferencePanel.h"
#include "KTRMorvaneUtility/KTRImageUtility.h"
#include "KTRMorvaneUtility/KTRMorvaneCommonUtility.h"
#include "KTRMorvaneUtility/KTRPreferenceCenter.h"
#include "Morvane/KTRScanFileManager.h"
#include "Morvane/KTRScanUtility.h"
#include "Morvane/KTRScanner.h"
// The Scanner Utility dialog comes with the scanner's own folder; until it is there the menu
// item reports that it is missing.
#if __has_include("Morvane/ScannerUtility/ScannerUtility.h")
#include "Morvane/ScannerUtility/ScannerUtility.h"
#define KTR_HAS_SCANNER_UTILITY 1
#endif

namespace {
// The "ShowCalibration" setting, read at the first use of the settings menu and kept for the
// run: -1 not read yet, then 0 or 1.
int gShowCalibration = -1;
// The one-shot skip of the leave-editing guard.
bool bSkipShouldExitEditing = false;

// Passes on the state wanted rather than toggling it, so each true needs its false on every way
// out; the functions that use it therefore have a single exit after the first call.
void skipScan(bool skip) { KTRScanUtility::scanUtility()->skipScan(skip); }

// A shared instance as an object, whether it is handed out by pointer, shared pointer or reference.
template <class T>
T& object(T* instance) { return *instance; }
// A shared pointer returned by value is a temporary, which cannot bind to the plain T& overload
// below and so lands here. It lives until the end of the full expression, long enough for a call
// chained onto the result.
template <class T>
T& object(const std::shared_ptr<T>& instance) { return *instance; }
template <class T>
T& object(T& instance) { return instance; }

std::string localized(const char* key) { return NSLocalizedStringFromTable(key, "MorvaneLocalized"); }

// Whether path (standardised, absolute) lies strictly inside folder.
bool liesInside(const std::string& path, const std::string& folder) {
  // The folder and the path are both standardised before they are compared, because the test below
  // is one of plain text.
  const std::string root = stringByStandardizingPath(folder);
  if (!isAbsolutePath(path) || root.empty()) return false;
  // Any ".." component is refused on the path as it was given, before standardising could fold it
  // away; even "/opt/app/a/../b", which leads back inside, is turned down.
  for (const std::string& component : pathComponents(path))
    if (component == "..") return false;
  // The closing slash keeps a sibling out: "/opt/app2/x" begins with "/opt/app" but not with
  // "/opt/app/". The root folder already ends in one, and the size test refuses a path equal to
  // the prefix itself.
  const std::string prefix = root == "/" ? root : root + "/";
  return hasPrefix(stringByStandardizingPath(path), prefix) && stringByStandardizingPath(path).size() > prefix.size();
}
}  // namespace

KTRCommonOperations& KTRCommonOperations::commonOperations() {
  // The observers registered by the constructor capture this, so the object has to stay valid for
  // as long as notifications can arrive.
  static KTRCommonOperations* const instance = new KTRCommonOperations();
  return *instance;
}

KTRCommonOperations::KTRCommonOperations() {
  auto& center = NSNotificationCenter::defaultCenter();
  // A null object means the notification is heard from any sender.
  center.addSingletonObserverSelectorNameObject(
      this, [this](const NSNotification& n) { preferenceDidChanged(n); }, KTRPreferenceDidChangeSettingsNotification,
      nullptr);
  center.addSingletonObserverSelectorNameObject(
      this, [this](const NSNotification& n) { preferenceCheckUpdate(n); }, KTRPreferenceCheckUpdateNotification,
      nullptr);
  center.addSingletonObserverSelectorNameObject(
      this, [this](const NSNotification& n) { applicationWillTerminate(n); }, NSApplicationWillTerminateNotification,
      nullptr);
}

// ---- Settings menu ----

void KTRCommonOperations::showPrefMenu() {
  skipScan(true);
  if (gShowCalibration == -1) {
    // An unreadable settings file leaves Calibrate out for the run.
    const auto settings =
        PropertyList::readFile(KTRMorvaneCommonUtility::sharedCommonUtility().getMorvaneSettingsPlist());
    // The condition groups as (settings && flag) ? 1 : 0, so the result is never -1 again and the
    // file is not read a second time; a setting changed while the program runs shows only after a
    // restart.
    gShowCalibration = settings && settings->boolForKey("ShowCalibration") ? 1 : 0;
  }
  // Taken once while the menu is built: the items keep this state even if the scanner is plugged
  // in or out while the menu is open.
  const bool connected = KTRScanner::defaultScanner().isConnected();

  auto menu = std::make_shared<NSMenu>();
  // With automatic enabling on, the menu would work out each item's state itself and override the
  // setEnabled calls below.
  menu->setAutoenablesItems(false);
  auto add = [&](const char* title, void (KTRCommonOperations::*action)(void*), bool enabled) {
    // The action pointer is captured by value because the item's handler runs after this lambda's
    // parameters are gone.
    auto item = menu->addItemWithTitle(localized(title), [this, action](NSMenuItem&) { (this->*action)(nullptr); }, "");
    item->setTarget(this);
    item->setEnabled(enabled);
  };
  add("Preference", &KTRCommonOperations::onShowPreferencePanel, true);
  if (gShowCalibration != 0) add("Calibrate", &KTRCommonOperations::doCalibration, connected);
  add("Scanner Utility", &KTRCommonOperations::onShowScannerUtility, connected);
  add("About", &KTRCommonOperations::showAboutPanel, true);
  add("Help", &KTRCommonOperations::showHelp, true);

  auto keyWindow = NSApplication::sharedApplication().keyWindow();
  auto view = keyWindow ? keyWindow->contentView() : nullptr;
  NSPoint location = NSEvent::mouseLocation();
  // Goes from screen to window to view coordinates, a null source view standing for the window.
  // Without a key window the point stays in screen coordinates, which is what the pop-up call
  // expects when its view is null.
  if (keyWindow && view) location = view->convertPointFromView(keyWindow->convertPointFromScreen(location), nullptr);
  menu->popUpMenuPositioningItem(nullptr, location, view);
  skipScan(false);
}

// ---- Help and panels ----

std::string KTRCommonOperations::helpFilePath() {
  // For "/opt/app/bin/tool" this gives "/opt/app"; a table value of "/help/index.html" then makes
  // "/opt/app/help/index.html".
  const std::string contents =
      stringByDeletingLastPathComponent(stringByDeletingLastPathComponent(NSBundle::mainBundle().executablePath()));
  return stringWithFormat("%s%@", contents.c_str(), NSLocalizedStringFromTable("HelpFileIndex", "InfoPlist", ""));
}

void KTRCommonOperations::showHelp(void*) {
  // Opened in the desktop's viewer by its path, without waiting; the outcome is not checked.
  NSWorkspace::sharedWorkspace().openFile(helpFilePath());
}

void KTRCommonOperations::onShowPreferencePanel(void*) { showPreferencePanel(true); }

void KTRCommonOperations::showPreferencePanel(bool showOCR) {
  skipScan(true);
  auto panel = KTRPreferencePanel::sharedPreferencePanel();
  panel->setShowOCR(showOCR);
  panel->showPanel();
  skipScan(false);
}

void KTRCommonOperations::showAboutPanel(void*) {
  skipScan(true);
  KTRAboutPanel::sharedAboutPanel()->showPanel();
  skipScan(false);
}

void KTRCommonOperations::showScanSettingsPanel(void*) {
  skipScan(true);
  KTRScanUtility::scanUtility()->showScanUtilityUI();
  skipScan(false);
}

long KTRCommonOperations::showLinkAppPanel() { return KTRLinkAppPanel::sharedLinkAppPanel()->showPanel(); }

void KTRCommonOperations::doCalibration(void*) { KTRScanUtility::scanUtility()->doCalibration(); }

void KTRCommonOperations::onShowScannerUtility(void*) {
#ifdef KTR_HAS_SCANNER_UTILITY
  object(ScannerUtility::sharedScannerUtility()).openUtility();
#else
  NSLog("Scanner Utility is not available");
#endif
}

// ---- Update checks ----

std::string KTRCommonOperations::autoUpdateApplicationPath() {
  NSBundle& bundle = NSBundle::mainBundle();
  const auto info = PropertyList::readFile(bundle.pathForResource("DeviceInfo", "plist"));
  if (!info) return "";
  const std::string value = info->stringForKey("AutoUpdateAppPath");
  if (value.empty()) return "";
  const std::string prefix = bundle.bundlePath();
  const std::string path = isAbsolutePath(value) ? value : stringByAppendingPathComponent(prefix, value);
  // Checked as the file system resolves it: a link inside the installation may point anywhere.
  std::error_code pathError, prefixError;
  // Resolves links in the part of the path that exists and only normalises the rest, so a missing
  // file alone is no error. The error_code form reports failures without throwing, and both codes
  // are tested before the results are used.
  const std::string resolved = std::filesystem::weakly_canonical(path, pathError).string();
  const std::string resolvedPrefix = std::filesystem::weakly_canonical(prefix, prefixError).string();
  // Both spellings have to pass. A link "/opt/app/updater" to "/usr/bin/other" passes as written
  // but fails once resolved, while ".." is caught only in the written form, since resolving
  // removes it.
  if (!liesInside(path, prefix) || pathError || prefixError || !liesInside(resolved, resolvedPrefix)) {
    NSLog("AutoUpdateAppPath %@ lies outside the installation %@: not started", value, prefix);
    return "";
  }
  // The resolved form is returned so that the path launched is the one that was checked.
  return resolved;
}

void KTRCommonOperations::checkAutoUpdate() {
  KTRPreferenceCenter& preferences = KTRPreferenceCenter::sharedPreferenceCenter();
  if (!preferences.isAutoUpdateEnabled()) return;
  // If the clock was set back, the difference is negative and no updater starts; the time recorded
  // at the end then follows the new clock.
  const double sinceLastCheck = NSDate().timeIntervalSince1970() - preferences.getAutoUpdateLastCheckTime();
  // Whole days as seconds, formed in double: a day count read from the preferences file may be
  // too large for 64-bit seconds.
  const double interval = static_cast<double>(preferences.getDaysForAutoUpdate()) * 24 * 60 * 60;
  // Strictly longer: with 7 days the interval is 604800 seconds, and a difference of exactly that
  // does not start the updater yet.
  if (sinceLastCheck > interval) {
    const std::string updater = autoUpdateApplicationPath();
    if (!updater.empty()) NSWorkspace::sharedWorkspace().launchApplication(updater);
  }
  preferences.updateAutoUpdateLastCheckTime();
}

void KTRCommonOperations::checkUpdate() {
  const std::string updater = autoUpdateApplicationPath();
  if (!updater.empty()) NSWorkspace::sharedWorkspace().launchApplicationAtURL(updater, {"ShowNoNeedUpdateMessage"});
  KTRPreferenceCenter::sharedPreferenceCenter().updateAutoUpdateLastCheckTime();
}

void KTRCommonOperations::preferenceDidChanged(const NSNotification&) { checkAutoUpdate(); }

void KTRCommonOperations::preferenceCheckUpdate(const NSNotification&) { checkUpdate(); }

// ---- Leave-editing guard ----

int KTRCommonOperations::askLeaveEditing() {
  skipScan(true);
  // Stays 0, go on, when the round is empty or the quit message is switched off, since no question
  // is asked then.
  int answer = 0;
  const bool hasImages = !KTRScanFileManager::sharedScanFileManager()->getThumbCellsForCurrentRoundScannedFiles().empty();
  if (hasImages && KTRMorvaneCommonUtility::sharedCommonUtility().shouldShowMsgWhenQuit()) {
    auto alert = KTRAlertPanel::init();
    alert->setMessage(localized("You could not edit again if exiting Edit page."));
    alert->addButtonWithTitle(localized("Yes"));
    alert->addButtonWithTitle(localized("No"));
    // Yes goes on; No stays, and so does a question closed without a button answer.
    answer = alert->runModal() == NSAlertFirstButtonReturn ? 0 : 1;
  }
  KTRImageUtility::sharedImageUtility().UnDistributionNotificationCenter();
  skipScan(false);
  return answer;
}

int KTRCommonOperations::shouldExitEditing() {
  if (bSkipShouldExitEditing) {
    bSkipShouldExitEditing = false;
    return 0;
  }
  return askLeaveEditing();
}

void KTRCommonOperations::skipShouldExitEditing(bool skip) { bSkipShouldExitEditing = skip; }

int KTRCommonOperations::shouldSaveWithoutEditing() { return askLeaveEditing(); }

void KTRCommonOperations::setScannerPowerSave() {
  KTRPreferenceCenter& preferences = KTRPreferenceCenter::sharedPreferenceCenter();
  const int64_t minutes = preferences.isPowerSavingEnabled() ? preferences.getPowerSavingMinutes() : 0;
  // A negative count is raised to 0 before the cast; -1 would otherwise wrap to 4294967295
  // minutes.
  KTRScanner::defaultScanner().setEnergySaveTime(static_cast<uint32_t>(minutes < 0 ? 0 : minutes));
}

void KTRCommonOperations::applicationWillTerminate(const NSNotification&) {
  // The shared instance has no destruction in which to unregister, so all its registrations end
  // here.
  NSNotificationCenter::defaultCenter().removeObserver(this);
}
