#pragma once
// The commands several places of the program offer: the settings menu behind the title bar's
// help button, the preference, about, link-application and scan-settings panels, the help
// page, calibration, the Scanner Utility dialog, the automatic and the requested update check,
// and the leave-editing guard asked before Scan is entered again and before the application
// quits. Every panel, question or menu it shows, except the link-application panel, is
// bracketed by KTRScanUtility::skipScan (YES before, NO after), so that a scanner button pressed
// meanwhile is discarded. One shared instance; main thread only.
#include <string>

#include "Foundation/NotificationCenter.h"

class KTRCommonOperations {
 public:
  // The shared instance, created on the first call (also when first calls race), never destroyed.
  static KTRCommonOperations& commonOperations();

  // The settings menu at the mouse: Preference, Calibrate (when the "ShowCalibration" setting,
  // read once per run, asks for it), Scanner Utility, About, Help. Calibrate and Scanner Utility
  // are enabled while the scanner is connected.
  void showPrefMenu();
  // Opens the help page (the installation's folder joined with "HelpFileIndex" of the table
  // "InfoPlist") in the desktop's viewer.
  void showHelp(void* sender = nullptr);
  void onShowPreferencePanel(void* sender = nullptr);
  void showPreferencePanel(bool showOCR);
  void showAboutPanel(void* sender = nullptr);
  void showScanSettingsPanel(void* sender = nullptr);
  // The link-application panel's result (not 0: its list changed). No pause of the poll.
  long showLinkAppPanel();
  void doCalibration(void* sender = nullptr);
  void onShowScannerUtility(void* sender = nullptr);

  // Starts the updater when automatic updating is on and no check ran for longer than the
  // preference's interval; records now as the last check time either way.
  void checkAutoUpdate();
  // Starts the updater with "ShowNoNeedUpdateMessage" and records now as the last check time.
  void checkUpdate();
  void preferenceDidChanged(const NSNotification& notification);
  void preferenceCheckUpdate(const NSNotification& notification);

  // The leave-editing guard: 1 stay (refuse the switch to Scan, cancel the quit), 0 go on.
  // With images in the round and the quit message switched on, asks "You could not edit again
  // if exiting Edit page." with Yes (0) and No (1); a question closed without a button answer
  // stays (1).
  int shouldExitEditing();
  // While set, the next shouldExitEditing clears it and answers 0 without asking.
  void skipShouldExitEditing(bool skip);
  // The same question as shouldExitEditing, without the skip flag.
  int shouldSaveWithoutEditing();
  // Sends the scanner the preference's power-saving minutes, or 0 when power saving is off.
  void setScannerPowerSave();

  void applicationWillTerminate(const NSNotification& notification);

  // The help page's path: the executable's path less its last two components, then the
  // "HelpFileIndex" value (which begins with "/").
  static std::string helpFilePath();
  // The updater: "AutoUpdateAppPath" of the bundle's "DeviceInfo" (relative to the installation
  // prefix, or absolute), accepted only when it lies inside the installation once its links
  // are resolved; the resolved path. "" otherwise.
  static std::string autoUpdateApplicationPath();

  KTRCommonOperations(const KTRCommonOperations&) = delete;
  KTRCommonOperations& operator=(const KTRCommonOperations&) = delete;

 private:
  KTRCommonOperations();
  int askLeaveEditing();
};
