#pragma once
// The Save workspace, the third item of the main tab view. The main interface creates it with
// its view, connects mainWindow and mainTabView and then wakes it. Main thread only.
//
// Waking (awakeFromNib), in order: hands the device's names from the bundle's DeviceInfo to the
// common utility; builds the page (setupSaveView, which also makes the controller the second
// delegate of the shared scan-settings panel); reads the profile without touching the controls;
// registers its seven observers (once each); becomes the save bridge's delegate.
//
// The options live in the fields below and mirror the ProfilePlist save keys. They are replaced
// from the settings files on every entry into the workspace, on every save request through the
// bridge and whenever the scan-settings panel is about to show; they are written (profile, then
// folder history) on Back, hide, close of the main window, terminate and a change reported by
// the scan-settings panel.
//
// While the scan-settings panel shows, the options view (saveOptionView) is lent to it, with
// the "Save this flow" check box and the Save button hidden; it comes back to its old origin in
// saveUtilityView when the panel closes.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "AppKit/NSView.h"
#include "AppKit/NSWindow.h"
#include "Foundation/NotificationCenter.h"
#include "KTRMorvaneUIKit/KTRButton.h"
#include "KTRMorvaneUIKit/KTRComboBox.h"
#include "KTRMorvaneUIKit/KTRLabel.h"
#include "KTRMorvaneUIKit/KTRPanelView.h"
#include "KTRMorvaneUIKit/KTRProgressPanel.h"
#include "KTRMorvaneUIKit/KTRScanUtilityPanel.h"
#include "KTRMorvaneUIKit/KTRTabView.h"
#include "KTRMorvaneUIKit/KTRTextField.h"
#include "Morvane/KTRSaveUtilityDelegate.h"

// Posted after every read of the Save workspace's profile keys, object the Save controller, no
// user info (the Scan workspace posts it too after reading its settings, object its
// controller). The View workspace observes it to refresh its save-as type.
inline constexpr const char KTRMorvaneDidUpdateFormatToViewUtilityNotification[] =
    "KTRMorvaneDidUpdateFormatToViewUtilityNotification";

class KTRSaveUtilityTabViewController : public KTRProgressPanelDelegate,
                                        public KTRScanUtilityPanelDelegate2,
                                        public KTRSaveUtilityDelegate,
                                        public NSTextFieldDelegate {
 public:
  // Creates the view only; nothing is built or read before awakeFromNib.
  explicit KTRSaveUtilityTabViewController(NSRect frame);
  // Removes the observers and clears the bridge's and the panel's references to it.
  ~KTRSaveUtilityTabViewController() override;
  KTRSaveUtilityTabViewController(const KTRSaveUtilityTabViewController&) = delete;
  KTRSaveUtilityTabViewController& operator=(const KTRSaveUtilityTabViewController&) = delete;

  // Start-up (above). Once mainWindow and mainTabView are set.
  // pageWhenNeeded: the page (setupSaveView) is left to ensureSaveView, which whatever needs it
  // calls first (the move to this workspace, the panel, a save, the settings being saved), so
  // that a window that does not show it at launch is not kept waiting for it.
  void awakeFromNib(bool pageWhenNeeded = false);
  void ensureSaveView();  // builds the page unless it is built
  std::shared_ptr<NSView> view() const { return view_; }

  // ---- Life cycle ----
  // Entering the workspace, also called with no notification (null) by the panel's will-show and
  // the bridge: makes sure the editor list exists, reloads the folder history, reads the profile
  // and refreshes every control, takes the save-as type from the preference centre. Unsaved
  // changes are dropped.
  void morvaneWillMoveToSaveUtility(const NSNotification* notification);
  void morvaneDidMoveToSaveUtility(const NSNotification& notification);  // nothing
  // Back: saves the settings, then Scan for a 48-bit profile, else the previous tab; closes the
  // shared colour panel if it was created.
  void clickBack(NSControl* sender);
  void applicationWillHide(const NSNotification& notification);     // saves the settings
  using NSWindowDelegate::windowWillClose;
  void windowWillClose(const NSNotification& notification);         // saves when it is the main window
  // Writes "Application is about to terminate.", saves the settings, removes every observer.
  void applicationWillTerminate(const NSNotification& notification);

  // KTRSaveUtilityDelegate: the entry steps, then the save run with the same flags.
  void KTRSaveUtilityDoSave(bool warn, bool force) override;

  // KTRScanUtilityPanelDelegate2.
  bool KTRScanUtilityPanelWillChangeSettings() override;  // YES
  void KTRScanUtilityPanelDidChangeSettings() override;   // takes the chosen folder, saves
  void KTRScanUtilityPanelDidCancel() override;           // nothing
  void KTRScanUtilityPanelWillShow() override;            // entry steps, then lends the options view
  void KTRScanUtilityPanelWillClose() override;           // takes the options view back

  // KTRProgressPanelDelegate: clears the panel's delegate and stops the modal loop.
  void KTRProgressPanelDidCancel(KTRProgressPanel& panel) override;

  // ---- Settings ----
  // Reads the ProfilePlist save keys into the fields ("Default" with forDefault, else "Current",
  // else "Default"); with updateUI the controls follow. Posts
  // KTRMorvaneDidUpdateFormatToViewUtilityNotification. An unreadable file reads as empty.
  void readScanSettingsForDefault(bool forDefault, bool updateUI);
  // Puts the fields into the controls.
  void updateUIControllers();
  // 1 "Google", 2 "DropBox", 3 "Print", 4 "Email", anything else "" (the local folder).
  static std::string KTRSavePathToString(long code);
  // The folder history from the SettingsPlist into the history box (kept when none is stored).
  void readScanSettings_Pref();
  // The fields into "ScanUtility" -> "Current" of the ProfilePlist (made from "Default" when
  // absent; a missing file or one without "ScanUtility" is given one), and "curLinkApp" at the
  // root; every other key kept. A file that cannot be read is never written.
  void saveScanSettings();
  // The history box into "ScanUtility" -> "Current" -> "SavePaths" of the SettingsPlist (an
  // empty box leaves the stored list alone); every other key kept.
  void saveScanSettings_Pref();
  // Puts path at the top of the history and selects it; at most 10 entries result.
  void addSavePath(const std::string& path);
  // The save-as type from the preference centre.
  void readSaveAsType();
  // A file-name base as the name field keeps it: without / \ : ? * | " < >, at most 40 UTF-16
  // units (never splitting a character).
  static std::string cleanedFileName(const std::string& text);

  // ---- The page ----
  // Builds the page once, in fixed frames (AppKit coordinates): the content panel with its
  // background and Back; the options view (600 x 550, hanging from the top, centred less 40
  // points) with the naming radios and name field, the eight format radios, the destination
  // radios (Google and DropBox only when the SettingsPlist's "SaveUtility" flags show them;
  // the second row's shown radios take the slots 36, 149, 262, 375), the folder history and
  // its folder button, the export group (hidden), "Save this flow" and Save. Every radio is
  // off and every control enabled until the first settings sync. Becomes the scan-settings
  // panel's second delegate.
  void setupSaveView();
  // Lays the page out again for the view's frame: the panel fills it, the options view keeps
  // its place from the top, Back stays 22 points below the top.
  void viewDidChangeFrame(const NSNotification& notification);
  // The name field's text changed (any other field is ignored): as changeFileName.
  void textDidChange(const NSNotification& notification);
  // The name field's action: names by the custom name from now on, cleaned (cleanedFileName)
  // into fileName, fileName_Custom and the field itself. The naming radios are not touched.
  void changeFileName(NSTextField* sender);

  // ---- The option rules ----
  // Each keeps the fields and the controls in step and writes no file. A radio handler turns
  // its sender on and the rest of its group off; a null sender does nothing.
  // A naming radio: "Date & Time" (tag 1) names by the date now, "Custom" by the field; both
  // are disabled while the destination is Google.
  void changeFileNameAs(KTRButton* sender);
  // A format radio's click: the format already chosen is ignored unless it is searchable;
  // JPEG, PDF and the PDF kinds then open the preference panel (with its OCR part for the
  // searchable ones), TIFF, PNG and BMP do not.
  void onChangeSaveFormat(KTRButton* sender);
  // Chooses the format; all format radios are disabled for a 48-bit scan or Google.
  void changeSaveFormat(KTRButton* sender);
  // Chooses the destination. A 48-bit scan disables Google; Google forces naming by date and
  // JPEG (leaving it keeps both); the folder controls work for the local folder only.
  void changeSavePathTo(KTRButton* sender);
  // The selected history entry becomes the save folder (nothing without a selection).
  void changeSavePath(KTRComboBox* sender);
  // The folder chooser at the save folder; OK takes the folder and puts it on top of the
  // history, Cancel changes nothing.
  void changeSavePathDir(NSControl* sender);
  // The export check box: the editor box works when it is ticked and there are editors,
  // Modify when it is ticked.
  void clickExportImage(KTRButton* sender);
  // The selected editor (counted from 1) becomes the chosen one; nothing without a selection.
  void changeApp(KTRComboBox* sender);
  // The link-application panel; when it changed the list, the editor box lists the editors
  // again (an emptied list leaves the old names) and works exactly when there are editors.
  void modifyApp(NSControl* sender);

  // ---- The save run ----
  // Each run ends finished (round empty, titles from 001, the job stored when "Save this flow"
  // is ticked, Scan selected) or stopped (the round, the workspace and the box as they were,
  // no job stored; the settings written before the stop stay written).
  // The Save button: the run with the save warning; a declined share stops it.
  void clickSave(NSControl* sender);
  // The "Save this flow" box: nothing (the run reads the box).
  void clickSaveFlow(NSControl* sender);
  // The run. warn: the save warning before saving or sharing; force: a share's after-step
  // even when the target declined (never when its copies were not all written). In order: the
  // "Save this flow" questions; with the export on and no usable editor, "You have to configure
  // the application before scanning." and a stop with gIsScanning NO and nothing written; both
  // settings writers; then by destination, "Print", "Email" (after the mail alert that can be
  // turned off), "Google", "DropBox", anything else the local folder (_clickSave). A
  // destination the sharing tool cannot reach is told in one message and stops the run.
  void _clickSave2(bool warn, bool force);
  // The naming and folder step, then the save warning when warn: whether the share goes on.
  // The first flag is not looked at.
  bool beforeSave(bool dropbox, bool warn);
  // The local save: the naming and folder step, the save warning when warn, every image of the
  // round named into savePath in round order and written in saveAsType. Only a completed save
  // goes on: the files written opened in the editor when the export is on, savePath shown in
  // the file manager, the round finished. A failed save says the images stay in the round
  // (after the store's own message); a cancelled one says nothing.
  void _clickSave(bool warn);
  // The after-step of a share to Google, the printer or e-mail: the round finished.
  void afterGoogle();
  void afterPrint();
  void afterEmail();

  // ---- Scan jobs ("Save this flow") ----
  // The jobs stored in the profile directory, counted by their names ("NN-Profile.plist"); the
  // Scan workspace's job panel counts and numbers them alike (KTRScanJobDirectory).
  int32_t GetProfileCount();
  // The questions at the start of a save run, only while "Save this flow" is ticked. With no
  // room for jobs (maxDeviceButtons 0 or less) a message says so and the box is unticked. With
  // maxDeviceButtons jobs stored, "Saving this flow will overwrite ..." with OK and Cancel;
  // anything but OK unticks the box. While it is still ticked, the naming panel is preset to
  // the localised "New Scan Job" and the new job's position, and shown. The save goes on in
  // every case.
  void askSaveFlowQuestions();
  // After a finished save, while "Save this flow" is ticked: the profile as written, with the
  // naming panel's text as "Name", becomes the new job (the lowest free number, or in place of
  // the highest-numbered job at the limit), written whole and atomically; no other job file is
  // touched. The box is unticked. Once stored, the SettingsPlist's "FirstShowCabinetState"
  // (the first job) or "UpdateCabinetState" (any later one) is set YES for the Scan workspace.
  // An unreadable profile or a failed write stores nothing and is logged.
  void DoSaveFlow();

  // ---- Export to an external editor ----
  // Whether the chosen editor can be started: NO without a message when the export is off or
  // no editor is chosen (curLinkApp outside the editor list); NO after "Application does not
  // exist!!" when the editor's path is empty or nothing is there.
  bool checkLinkAppExist();
  // Opens each file in the chosen editor, in order: the launcher is given "-a" joined to the
  // editor's path, then its command when not empty (one argument, whatever it holds), then the
  // file (never a shell line); after each file that started, a pause of one second (the
  // Foundation clock). A launch that fails is skipped without the pause. NO, launching nothing
  // and showing nothing, when the editor is not usable (as checkLinkAppExist); YES otherwise.
  // Holds the main thread about a second per file.
  bool launchLinkAPP(const std::vector<std::string>& files);

  // ---- Hand-off to sharing destinations (called by the save run) ----
  // forSave YES: choice is a SaveFormatCode; the save-as type (and OCR2One for the searchable
  // formats, with the OCR engine told to give a searchable PDF) follows from it and is stored
  // in the preference centre; answers NO. forSave NO: choice is a share target. The "Share"
  // folder of the application support is made afresh (the folder alone is removed, never what
  // a link in it points to). Google (2), printer (4) and e-mail (5) get JPEG copies of the
  // whole round named there by date from 0001; Dropbox (6) gets the save-as type, set first
  // from the chosen format as for a local save, and the round's cells. The answer is the
  // target's; NO without calling it when the copies were not all written (cancelled or
  // failed), and NO for any other choice.
  bool KTRSaveSharePanelDidSelectForSave(long choice, bool forSave);
  // The save warning: YES at once while "ShowSaveFileMsg" is NO. Otherwise asks with OK and
  // Cancel and an unticked "Do not show the message again." box: OK stores "ShowSaveFileMsg"
  // (NO when ticked) and answers YES; Cancel stores nothing and answers NO; the alert ended
  // any other way stores nothing and answers YES.
  bool ShowMsgWhenSaveFile();
  // An alert with the localised message, one button per piece of buttonTitles (split at ",",
  // each localised) and, when checkBoxTitle is not empty, an unticked check box with that
  // title. Not shown while settingsKey is stored NO. The first button stores settingsKey at
  // the root of the SettingsPlist: NO when the box is ticked, else YES; another answer stores
  // nothing, and so does an empty key.
  void showAlertPanetShowBtnAdditionButtonWithPlistKey(const std::string& messageKey, const std::string& buttonTitles,
                                                       const std::string& checkBoxTitle, const std::string& settingsKey);
  // The Dropbox folder: "path" of the "personal" object of the JSON file at the home folder
  // joined with "File Out" -> "Dropbox" -> "InfoPath" of the SettingsPlist. Only a relative
  // "InfoPath" without ".." is followed, and only an absolute path of an existing folder is
  // answered; anything else (no file, unreadable, malformed) answers "".
  std::string getDropboxPersonalSyncPath();
  // After a Dropbox save: the files written opened in the editor when the export is on, the
  // Dropbox folder shown when there is one, then the round emptied, titles counted from 001
  // again, the job stored when "Save this flow" is ticked, and Scan selected.
  void afterDropBox();

  bool isOCR2One() const { return OCR2One; }
  bool isExportImage() const { return exportImage; }

  // Connected by the main interface before waking (not owned).
  NSWindow* mainWindow = nullptr;
  KTRTabView* mainTabView = nullptr;

  // The page (owned; the views are also held by their parents).
  std::shared_ptr<KTRPanelView> saveUtilityView;
  std::shared_ptr<KTRButton> dateTimeItem;
  std::shared_ptr<KTRTextField> fileNameTextfield;
  std::shared_ptr<KTRButton> savePathButton;
  std::shared_ptr<KTRComboBox> savePathCombobox;
  std::shared_ptr<NSView> saveOptionView;
  std::vector<std::shared_ptr<KTRButton>> fileNameItems;    // "Custom" (tag 0), "Date & Time" (tag 1)
  std::vector<std::shared_ptr<KTRButton>> saveFormatItems;  // tags: SaveFormatCode
  std::vector<std::shared_ptr<KTRButton>> savePathItems;    // tags: SaveDestinationCode
  std::shared_ptr<KTRButton> saveFlowCheck;

  // The options.
  std::string fileName;           // the custom name, or the date "MM-dd-yyyy-HH-mm" when by date
  std::string fileName_Custom;    // default the localised "Document"
  std::string savePath;
  std::string savePathTo;         // "", "Google", "DropBox", "Print" or "Email"
  long saveFormat = 0;            // SaveFormatCode
  bool isSetFileNameByDate = false;
  long scanBit = 0;               // 24 or 48; 0 when the profile has none
  std::string saveAsType;         // "jpg", "tiff", "png", "bmp", "pdf", "spdf" or "mpdf"
  bool OCR2One = false;

  std::shared_ptr<KTRButton> exportImageCheck;
  std::shared_ptr<KTRLabel> appLabel;
  std::shared_ptr<KTRComboBox> appCombobox;
  std::shared_ptr<KTRButton> modifyAppButton;
  bool exportImage = false;
  long maxDeviceButtons = 0;

  std::shared_ptr<KTRButton> saveButton;
  std::shared_ptr<KTRButton> backButton;

 private:
  // Both writers, in their order.
  void saveSettings();
  // The naming and folder step of a run: NO (after "Please input the file name.") when there is
  // no name. With the folder there: the settings written again, the date taken as the name when
  // naming by date, and the current save folder recorded (the dated sub-folder
  // "<savePath>/MM-dd-yyyy/" by date, else savePath). Without it: the folder made, nothing else.
  bool nameAndPrepareFolder();
  // A share by choice (2, 4, 5, 6) with its after-step.
  void shareRound(long choice, bool warn, bool force, void (KTRSaveUtilityTabViewController::*after)());
  // The end of a finished run: the round emptied, titles from 001, the job stored when "Save
  // this flow" is ticked, Scan selected.
  void finishRound();
  // The custom name from field, cleaned, into the fields and back into field.
  void takeCustomName(NSTextField& field);

  std::shared_ptr<NSView> view_;
  // The share copies of the last share were all written (a share that made none counts).
  bool shareCopiesWritten_ = true;
  NSPoint origin_{};  // the options view's origin while it is lent to the panel
};
