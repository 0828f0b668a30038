#pragma once
// The Scan workspace. The main interface gives it its outlets (the main window, the workspace
// tab view and the inner tab view made in its view, whose delegate it is) and wakes it once.
// Waking hands the device's names to the common utility, reads the scan settings, builds the
// scan options beside the preview, clears the scan flag, registers its observers, becomes the
// scan bridge's delegate, loads and registers the scanner (once per run) and starts its timers:
// a one-shot 1 s start timer that starts the repeating 1 s scanner poll.
//
// The scan options live in the fields below and in the settings files, which the workspace
// reads and writes only through KTRScanSettingsStore. Each option control carries its stored
// value in its tag (scan-area radios their ScanAreaCode, "Other paper size" -1; resolution
// radios their dpi, Custom -1; colour radios 1 colour, 2 grey); its handler switches the other
// controls of its group off and copies the tag into the option state, and updateUIControllers
// shows the option state through the same handlers.
//
// Layout (AppKit frames, origin bottom left): the inner tab view fills the view, less the
// 237-point scan-job panel and a 5-point gap while that panel is open; the options (429 x 560)
// sit at its top right, the preview 15 points from the left and the top edges, 83 from the
// bottom, and the scan-job panel's show and hide buttons 40 points from its right edge.
//
// Main thread only.
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AppKit/NSTextField.h"
#include "AppKit/NSView.h"
#include "AppKit/NSWindow.h"
#include "Foundation/Dispatch.h"
#include "Foundation/Formatter.h"
#include "Foundation/NotificationCenter.h"
#include "Foundation/Path.h"
#include "Foundation/RunLoop.h"
#include "KTRMorvaneUIKit/KTRCabinetToolbar.h"
#include "KTRMorvaneUIKit/KTRCalibratePanel.h"
#include "KTRMorvaneUIKit/KTRCropUtilityView.h"
#include "KTRMorvaneUIKit/KTRProgressPanel.h"
#include "KTRMorvaneUIKit/KTRProgressPanelLite.h"
#include "KTRMorvaneUIKit/KTRScanUtilityPanel.h"
#include "KTRMorvaneUIKit/KTRTabView.h"
#include "Morvane/KTRScanJobDirectory.h"
#include "Morvane/KTRScanSettingsStore.h"
#include "Morvane/KTRScanUtilityDelegate.h"
#include "Morvane/KTRScanner.h"

// A scan is running (set and cleared by the Scan workspace; read from any thread).
extern std::atomic<bool> gIsScanning;
// A calibration is running.
extern std::atomic<bool> gIsCalibrating;
// The scanner has been registered in this run.
extern std::atomic<bool> gIsScannerRegister;
// The calibration hint is due at the next poll: set when waking finds a registered scanner
// without calibration data, cleared by the poll that looks at it.
extern std::atomic<bool> gIsHintDoCalibration;
// The scan-job button last right-clicked: 1 + its position; 0 before the first right click.
extern int32_t cabitem_click;

// The did-scan notification the Scan workspace posts after a scan or an import added images,
// KTRScanUtilityTabViewControllerDidScanNotification, is declared with the scan bridge that
// relays it (Morvane/KTRScanUtility.h).

// The format notification posted at the end of every reading of the scan settings,
// KTRMorvaneDidUpdateFormatToViewUtilityNotification, is declared with the Save workspace
// (Morvane/KTRSaveUtilityTabViewController.h), which posts it too.

// The paper sizes a scan area code stands for, indexed by ScanAreaCode (0 to 8), in 1/300
// inch from the bed's top-left corner. Rows 0 ("Max") and 1 ("Custom") are placeholders:
// those codes take the workspace's scanAreaMax and scanAreaCustom.
struct KTRPaperSize {
  char name[32];
  uint32_t x, y, width, height;
};
extern const KTRPaperSize g_PaperSizeSupported[9];

class KTRButton;
class KTRCabinetItemView;
class KTRComboBox;
class KTRLabel;
class KTRPanelView;
class KTRTabViewItem;
class KTRTextField;
class NSControl;
class NSMenuItem;

// The resolution field's check: an empty text, or one run of decimal digits with white space
// allowed around it (any length; the resolution limits are checked when a scan starts). Any
// other text is refused with the system beep. It never sets the two out arguments.
class OnlyUIntegerValueFormatter : public NSNumberFormatter {
 public:
  bool isPartialStringValidNewEditingStringErrorDescription(const std::string& partialString,
                                                            std::string* newEditingString,
                                                            std::string* errorDescription) const override;
};

class KTRScanUtilityTabViewController : public NSTextFieldDelegate,
                                        public KTRScanUtilityDelegate,
                                        public KTRTabViewDelegate,
                                        public KTRCropUtilityViewDelegate,
                                        public KTRScannerDelegate,
                                        public KTRProgressPanelDelegate,
                                        public KTRProgressPanelLiteDelegate,
                                        public KTRScanUtilityPanelDelegate,
                                        public KTRCalibratePanelDelegate,
                                        public KTRCabinetDelegate {
 public:
  explicit KTRScanUtilityTabViewController(NSRect frame);
  ~KTRScanUtilityTabViewController() override;
  KTRScanUtilityTabViewController(const KTRScanUtilityTabViewController&) = delete;
  KTRScanUtilityTabViewController& operator=(const KTRScanUtilityTabViewController&) = delete;

  // Outlets, set by the main interface before waking (not owned).
  std::weak_ptr<NSWindow> mainWindow;
  std::weak_ptr<KTRTabView> mainTabView;          // its selected index is a WorkspaceTabIndex
  std::weak_ptr<KTRTabView> scanUtilityTabView;   // the inner tab view, inside view()

  // The set-up, once, with the outlets set (see the top of this file).
  void awakeFromNib();
  std::shared_ptr<NSView> view() const { return view_; }

  // ---- Timers ----
  // The start timer (one-shot, 1 s after waking) and then the poll timer (repeating, 1 s);
  // null once the application terminates.
  std::shared_ptr<NSTimer> scannerCheckTimer() const { return scannerCheckTimer_; }
  // (Morvane/KTRScanUtilityTabViewControllerPoll.cpp)
  // The start timer's work: ends itself, recovers the images of a crashed run
  // (recoverCrashFiles, its panel run to the end) and then starts the repeating poll.
  void doScannerStateCheckTimer_TipsPanel();
  // The scanner poll; timer is the firing timer, or null when called directly. In this order,
  // each step ending the poll when it acts:
  // 1. A due calibration hint is taken: unless the scanner is calibrating or calibrated (asked
  //    again), a visible window shows "IDS_SP_CalibrateFirst" and opens the calibration panel;
  //    a window not visible drops the hint silently.
  // 2. While a scan runs, a pending press is taken and dropped.
  // 3. No scanner registered yet: it is tried (buttons are read from the next poll on).
  // 4. With a timer only, the scanner's button is read (taken once; dropped while skipping).
  //    On Scan, button n of 1 .. the job buttons applies the n-th job and scans it as a
  //    scanner-button round, unless a next scan is pending (a job that cannot be applied
  //    starts nothing). On Edit, during a scanner-button round, the same button scans the next
  //    page into the round and another one says "Please press the same button to scan!".
  //    Anywhere else a press does nothing.
  void doScannerStateCheckTimer(NSTimer* timer);

  // ---- Scan bridge (KTRScanUtilityDelegate) ----
  // Lends the options to the shared scan-settings panel and shows it: the Scan and Load-image
  // buttons hidden, the one-click controls shown, "Custom scan area" usable only with a
  // preview; when the panel has closed, the options are back at their place as they were.
  // Nothing while they are lent already.
  void KTRScanUtilityShowPanel() override;
  ScanRunResult KTRScanUtilityDoScan() override;     // clickScan(NO)
  void KTRScanUtilityDoCalibration() override;       // clickDoCalibration
  // Ending a skip first runs the poll once with the poll's timer, then stores skip.
  void KTRScanUtilitySkipScan(bool skip) override;
  void KTRScanUtilitySetNextScan(bool pending) override;
  bool KTRScanUtilityIsHWScan() override;
  void KTRScanUtilityAddPhoto(const std::vector<std::string>& filePaths) override;

  // ---- Inner tab view (KTRTabViewDelegate) ----
  // Should answers YES; will does nothing; did touches the editor list centre, re-reads the
  // settings and clears the key window's first responder.
  bool KTRTabViewShouldSelectTabViewItem(KTRTabView& tabView, KTRTabViewItem& item) override;
  void KTRTabViewWillSelectTabViewItem(KTRTabView& tabView, KTRTabViewItem& item) override;
  void KTRTabViewDidSelectTabViewItem(KTRTabView& tabView, KTRTabViewItem& item) override;

  // ---- The shared scan-settings panel (KTRScanUtilityPanelDelegate) ----
  // OK is taken only with a resolution in range (else its message, and the panel stays).
  bool KTRScanUtilityPanelWillChangeSettings() override;
  // The scan area shown again (a custom area dragged on the preview kept), the options saved
  // into the ProfilePlist and read back.
  void KTRScanUtilityPanelDidChangeSettings() override;
  // The options read back from the ProfilePlist, as they were before the panel.
  void KTRScanUtilityPanelDidCancel() override;
  void KTRScanUtilityPanelDidResetSettings() override;   // nothing
  // The workspace's rectangle on the screen; the zero rectangle without a window.
  NSRect KTRScanUtilityPanelWillShow() override;

  // KTRProgressPanelDelegate: clears the panel's delegate and stops the modal loop.
  void KTRProgressPanelDidCancel(KTRProgressPanel& panel) override;

  // KTRProgressPanelLiteDelegate, the Cancel of the scan's (and the import's) panel: the
  // scanner's cancel flag and the import's are set, and the panel says "Cancelling..." until
  // the work has ended.
  void KTRProgressPanelLiteDidCancel(KTRProgressPanelLite& panel) override;

  // ---- Scanning, importing and calibrating ----
  // One scan run (Morvane/KTRScanUtilityTabViewControllerScan.cpp), on the main thread. A scan
  // takes the chosen area, resolution and depth, and its image joins the round; a preview
  // takes the scanner's whole area at 300 dpi and 24 bits, becomes the preview file and sets
  // the custom area around the photos found on it. Refused with 0 (after its message): a run
  // already going (no message), a resolution out of range, a round at the photo limit, no
  // scanner, an empty scan area (no message). Otherwise the settings are saved, the scan and
  // its post-processing run on a worker behind a progress panel (Cancel only for a scan), and
  // then: a preview is shown on the crop view with automatic size chosen (the file keeps a
  // plain image); a 48-bit scan moves to Save; with one-click completion the save bridge
  // saves at once; from Scan the window moves to Edit ("StartContinuousScan" set); from Edit
  // the did-scan notification is posted. Answers 1 when the image was stored or the failure
  // was told ("IDS_SP_Resource_Lack"), 255 when cancelled before anything was stored.
  ScanRunResult clickScan(bool preview);
  // YES when the resolution in force (the typed one for Custom) lies within [minCustomDPI,
  // maxCustomDPI]; otherwise the message "Please enter a valid resolution between %d and %d."
  // with "OK", and NO.
  bool validateCustomScanResolution();
  // The Scan button: a scan from the screen is no scanner-button round and saves nothing at once.
  void onClickScan(NSControl* sender);

  // ---- Importing image files and recovering a crashed run's images ----
  // (Morvane/KTRScanUtilityTabViewControllerImport.cpp)
  // The one queue imports run on, one at a time; made on first use.
  static DispatchQueue& sharedSaveFilesQueue();
  // Imports the image files, in order, behind a progress panel ("Processing...", Cancel for
  // more than one file); returns when the import has ended and its messages are closed. Each
  // readable file joins the round as "File-NNNN.tiff" in the current save folder (numbers run
  // through the whole run; one whose file exists there is passed over; nothing is written
  // there). The first image of an import started on Scan moves the window to Edit (the preview
  // and the scan area shown again, "StartContinuousScan" cleared). Cancel, or a refusal of the
  // store, stops after the file in hand. Then: a refusal is told ("IDS_SP_Resource_Lack"),
  // otherwise the did-scan notification is posted when an image joined the round; files that
  // are no readable image are named in one message. Nothing for an empty list.
  void saveFilesByFileList(const std::vector<std::string>& filePaths);
  // The Load image button: with the resolution in range (else its message) the settings are
  // saved, the open panel takes image files (scanner buttons discarded meanwhile), and the
  // choice is imported through the scan bridge unless it would take the round past the photo
  // limit (then its message, and nothing is imported).
  void clickFilesOpen(NSControl* sender);
  // YES when the crash folder ("CrashTempFolder" beside the TempDirectory; a folder, not a
  // link) holds an entry that is not hidden.
  bool isCheckCrashFileExisted() const;
  // The crash folder's regular files that are not hidden, in name order (links, folders and
  // other entries are left out); empty when there are none.
  std::vector<std::string> getCrashFileList() const;
  // Removes the crash folder with what it holds; NO (logged "Delete TempFolder Error: ...")
  // when that fails.
  bool deleteCrashFileList() const;
  // With isCheckCrashFileExisted, imports getCrashFileList. The images that joined the round
  // leave the crash folder; the others (not reached, refused, unreadable, not a regular file)
  // stay, and the folder is removed once nothing visible is left in it. No other import
  // touches the crash folder.
  void recoverCrashFiles();

  // ---- Calibration (Morvane/KTRScanUtilityTabViewControllerImport.cpp) ----
  // Runs the calibration panel modally ("Calibrate", its description, Start) until the user
  // closes it; isDoingCalibration meanwhile.
  void clickDoCalibration();
  // Start: with no scanner, or no calibration sheet on the flatbed, its message and Start
  // again; otherwise clickCalibration.
  void KTRCalibratePanelDidStart(KTRCalibratePanel& panel) override;
  // Calibrates the flatbed on a worker ("Calibrating scanner..."): nothing without a scanner;
  // at the end "Calibration is complete." (Start hidden) when the scanner calibrated, else
  // the failure message and Start again; hasCalibrated is then read from the scanner.
  void clickCalibration(KTRCalibratePanel& panel);

  // ---- Post-processing of a scanned image (on the scan worker) ----
  // Names the page "Scan-NNNN.tiff" (in the log folder, by a counter of the whole run that a
  // preview uses up too) and works on the buffer behind imageData, which must be the
  // controller's own scannedImageData: keeps it as "<name>-Scan.tiff", then (each step kept as
  // its diagnostic image) straightens it with automatic size (not for a preview; a failure is
  // told through the "ShowCropFailMsg" alert on the main queue and the work goes on), judges
  // document or photo, turns it upright when auto rotate is on (not for a preview; the form
  // for above 300 dpi above that), applies the colour profile when it is on and its file is
  // one of the profile list's, and turns it grey for a grey scan. A preview sets
  // scanAreaCustom around the photos found (the whole area when none) and replaces the
  // preview file; a scan joins the round with its kind. The buffer is released at the end.
  // YES when stored (always for a preview, and with no buffer). rectList is not read.
  bool saveFilesByRectListWithImageData(const std::vector<std::string>& rectList, KTRImageBuffer** imageData,
                                        bool preview);
  // Releases the buffer of the scan in progress, if any.
  void cleanupScannedImageData();
  // The buffer of the scan in progress; null between runs.
  KTRImageBuffer* scannedImageData() const { return scannedImageData_; }
  KTRImageBuffer** scannedImageDataAddress() { return &scannedImageData_; }
  // The area around the photos of a preview: the union of their rectangles ("{{x, y}, {w,
  // h}}", top-left origin), each edge truncated toward zero; none for an empty list.
  static std::optional<NSRect> scanAreaAroundPhotoRects(const std::vector<std::string>& photoRects);
  // The save folder as the driver's request holds it: at most 259 bytes of UTF-8, cut before
  // a character that would not fit whole.
  static std::string savePathForScanInfo(const std::string& path);

  // ---- Layout and workspace events ----
  // Lays the parts out for the view's bounds (see the top of this file); the argument is not read.
  void viewDidChangeFrame(const NSNotification* notification = nullptr);
  // Save the profile and the settings file's scan area.
  void applicationWillHide(const NSNotification& notification);
  void windowWillClose(const NSNotification& notification);   // only for the main window
  // Logs, stops the poll, saves as above and removes every observer.
  void applicationWillTerminate(const NSNotification& notification);
  // Entering Scan: the depth list is enabled unless a next scan is pending; after Scan has been
  // left once, the scan area returns to automatic size.
  void morvaneDidMoveToScanUtility(const NSNotification& notification);
  void morvaneWillLeaveScanUtility(const NSNotification& notification);

  // ---- The files behind the scan settings (the utility framework's paths as they are now) ----
  KTRScanSettingsStore settingsStore() const;

  // ---- Reading and writing the settings ----
  // nAutoRotateMethod from the bundle's "AppSettings" (0 when missing).
  void readAppSettings();
  // The ProfilePlist ("Default" with useDefault, else "Current" or "Default") into the fields;
  // then updateUIControllers and KTRMorvaneDidUpdateFormatToViewUtilityNotification.
  void readScanSettingsForDefault(bool useDefault);
  // scanAreaMax from the SettingsPlist ({{0, 0}, {3600, 5100}} when missing).
  void readScanSettings_Pref();
  // scanAreaCustom from the preview's crop rectangle, with a preview and the Custom area only.
  void retrieveCustomScanAreaFromCropUtilityView();
  // The scan keys into the ProfilePlist's "Current" (after retrieving the custom area).
  void saveScanSettings();
  // "ScanAreaCustom" alone (after retrieving it); nothing for the zero rectangle.
  void saveScanSettings_scanAreaCustom();
  // scanAreaMax into the SettingsPlist.
  void saveScanSettings_Pref();
  // "ScanUtility"/"StartContinuousScan" of the SettingsPlist.
  void writeStartContinuousScanKey(bool start);

  // ---- OCR applications ----
  // Rebuilds OCRApplications and selectedOCRApp from the SettingsPlist.
  void setOCRApplications();
  void setOCRApplications(std::vector<PropertyList> applications);
  const std::vector<PropertyList>& OCRApplications() const { return ocrApplications_; }
  // The entry in use, or null.
  const PropertyList* selectedOCRApp() const;
  // YES when something exists at path.
  bool isOCRAppExist(const std::string& path) const;
  // The first entry of OCRApplications named name, or null.
  const PropertyList* getOCRAppInfoByName(const std::string& name) const;
  // Hands the selected application to the image utility: method, path and name; the language
  // and the output format only for the engines that take them, and only when usable (the
  // reason for leaving one out is logged). No application: the method "".
  void handOffSelectedOCRApplication();
  // KTRImageUtilityDidSaveSupportFormatbyOCRApp: its "SelectFormat" (a non-negative integer)
  // into selectedOCRApp, in memory only.
  void supportFormatbyOCRAppDidSaved(const NSNotification& notification);

  // An alert whose "Do not show the message again." answer is kept under settingsKey in the
  // SettingsPlist: nothing is shown while the key holds NO; the first button stores NO with the
  // box ticked and YES without; another button stores nothing. buttonTitles: titles separated
  // by ","; the message, titles and check-box title are looked up in "MorvaneLocalized".
  void showAlertPanetShowBtnAdditionButtonWithPlistKey(const std::string& messageKey, const std::string& buttonTitles,
                                                        const std::string& checkBoxTitle,
                                                        const std::string& settingsKey);

  // ---- Options panel ----
  // Builds, once, the panel view with the options, the preview, the scan-job panel's buttons
  // and their caption, then the OCR application list and its hand-off, and becomes the shared
  // scan-settings panel's delegate. A3 mode (the settings'
  // "ScanUtility"/"ShowA3ScanArea") adds the A3 radio and the Legal and B4 paper sizes.
  void setupScanView();
  // Shows the option state on the controls, in this order: scan area, resolution, the
  // resolution field's text, depth (and its enabling), colour, colour restoration, the profile
  // list, the three check boxes (states only), the show or hide button. Nothing before the
  // panel exists.
  void updateUIControllers();
  // The control of a scan area: for a paper-list code, the "Other paper size" radio with that
  // paper selected; else the radio tagged code; null for none (a negative code finds none).
  std::shared_ptr<KTRButton> getScanAreaBtn(int32_t code) const;
  // The radio tagged dpi, else the Custom radio; null only before the panel exists.
  std::shared_ptr<KTRButton> getResolutionBtn(int64_t dpi) const;
  // The preview image "Preview.tif" in the application-support folder; it exists exactly when
  // there is a preview.
  std::string getPreviewImagePath() const;
  bool hasScanPreview() const;
  // With a preview: no areas, and the preview file shown.
  void reloadScanPreview();
  // With a preview: the area of code drawn on it, alone; editable only for the custom area (1).
  // Without a preview nothing is drawn.
  void updateScanArea(int32_t code);
  // The bed rectangle of a code (1/300 inch, top-left origin): 0 scanAreaMax, 1 scanAreaCustom,
  // 2 to 8 the paper sizes; the zero rectangle for any other code.
  NSRect getScanArea(int32_t code) const;
  // The crop rectangle of the preview (1/300 inch, the bed's coordinates); the zero rectangle
  // while there is no preview view.
  NSRect cropRectOfCropUtilityView() const;
  // NSTextFieldDelegate: typing in the custom-resolution field; other fields are ignored.
  void controlTextDidChange(NSTextField& field) override;

  // The option controls' handlers (sender: the control; null where a handler allows none).
  // Their rules: one radio on in each group; the paper list usable only with "Other paper
  // size"; "Auto Rotate" usable only with "Auto size" (switched off otherwise); "Auto size"
  // unusable at 48 bits; the typed resolution only with "Custom"; the profile list only with
  // "Color Restoration"; continuous scanning and one-click completion never both on.
  //
  // A scan-area radio. Leaving the custom area stores it first (outside the settings panel).
  // "Custom scan area" needs a preview: outside the settings panel it runs a preview scan and
  // goes off again when there is still no preview; inside it, an unset custom area becomes the
  // scanner's whole area.
  void onChangeScanArea(NSControl* sender);
  // Applies a scan-area radio (null does nothing): the group switched, the code in force
  // (for "Other paper size" the paper list's) and drawn, the paper list, "Auto Rotate" and
  // "Auto size" enabled as the rules say.
  void changeScanArea(NSControl* sender);
  void changePaperSize(NSControl* sender);        // the paper list's code becomes the scan area
  void changeScanResolution(NSControl* sender);   // the field usable only with Custom (-1)
  // Grey titles the depths "8-Bit" and "16-Bit", colour "24-Bit" and "48-Bit"; the selected
  // depth stays.
  void changeScanColor(NSControl* sender);
  // The depth list: item 0 is 24 bits, else 48. 48 bits move automatic size to A3 (when there
  // is an A3 radio) and make "Load image" unusable.
  void changeScanBit(NSControl* sender);
  void clickICC(NSControl* sender);
  void changeICCFile(NSControl* sender);          // the profile list's file name becomes iccFile
  // On: the time-interval panel within the profile's bounds gives the seconds; one-click
  // completion goes off. Off: no panel, the seconds kept.
  void clickContinuousScan(NSControl* sender);
  void clickOneClickCompletionButton(NSControl* sender);   // on: continuous scanning goes off
  void clickAutoRotateCheck(NSControl* sender);   // null counts as off
  // The factory profile ("Default") read into the options.
  void restoreScanSettings(NSControl* sender);

  // ---- Scan-job panel (Morvane/KTRScanUtilityTabViewControllerJobs.cpp) ----
  // The panel at the right edge lists the scan jobs of its root folder as buttons; the n-th
  // job answers the scanner's button n. The root folder is the settings' "CabinetRoot" when it
  // names an existing folder, else the profile directory; it is settled at the first fill of a
  // run. Jobs are the job files of KTRScanJobDirectory; nothing else there is listed or touched.
  //
  // Creates the bar once, filling profileView (background 17, 147, 171, no information line,
  // its delegate this controller).
  void setupContentView();
  void cabinetViewForThumbListView();
  // show YES: settles the root folder, lists its jobs and enables the show button exactly when
  // there is one. NO: only empties the bar (made when missing).
  void clickShowCabinet(bool show);
  // The job items of root, in listing order, then the current-folder item; laid out with an
  // x margin of 60 and 30 between items.
  void getAllCabinets(const std::string& root);
  void removeAllCabinetItems();
  // The caption of a job: its root "Name"; else the localised "Utility", which is then stored
  // into the job.
  std::string getProfileName(const std::string& path);
  // The second label ("<format>, <dpi> DPI") and the tool tip ("<format>\n<dpi> DPI\n<where>")
  // of a job; a format without a name, or a missing destination, leaves its part out.
  struct ProfileInfo {
    std::string dateLabel, toolTip;
  };
  ProfileInfo getProfileInfo(const std::string& path) const;
  // Stores name as root "Name" of the job file at path (a failure is logged).
  bool writeProfileNameAndTitle(const std::string& path, const std::string& name);
  // The show and hide buttons of the scan-job panel: opens a closed panel, closes an open one,
  // lays the workspace out and stores "CabinetState".
  void onClickShowCabinet(NSControl* sender);
  void writeCabinetState();
  // A press on a job button (sender: its view). One click on the caption starts renaming it;
  // with Control held, the button's menu; elsewhere the job is applied and scanned. A press that
  // is not a mouse click (keyboard, assistive technology) applies and scans. Other clicks do
  // nothing.
  void clickModifyCabinetLabel(NSControl* sender);
  // KTRCabinetDelegate: the menu of a job button at the mouse: "Move to Button N" for every
  // other button, Apply, Rename and Configuration.
  void DidRightMouseDown(KTRToolbarItem& item) override;
  // The job of the button last right-clicked and the job of button tag + 1 exchange their
  // contents (their files keep their names); both buttons show their new jobs.
  void exchangeProfile(NSMenuItem& sender);
  // Makes the job of view the ProfilePlist (with an empty "Name") and reads its scan options.
  // NO, with the profile as it was and the reason logged, when the job cannot be applied.
  bool applyProfile(KTRCabinetItemView* view);
  // Apply, from the menu: the job of the button last right-clicked is applied and scanned.
  void applyProfileByMenu(NSMenuItem* sender);
  // Rename, from the menu: the caption of the button last right-clicked is edited once the menu
  // has closed (a timer of 0 s).
  void renameProfile(NSMenuItem* sender);
  void delayEditCabinetLabelTimer(NSTimer& timer);
  // editing YES: the caption becomes an editable bordered field, black on white, with the
  // keyboard focus and the insertion point at its start; Return stores it. NO: back to a label,
  // white on 50, 177, 198, and the focus cleared.
  void editCabinetLabelIsEdited(KTRLabel& label, bool editing);
  // A caption's Return: editing ends, the caption is stored.
  void clickUpdateCabinetLabel(NSControl& label);
  // Stores the caption of the job whose caption label is label ("Utility" for an empty one).
  // Always NO.
  bool moveCabinetItem(KTRLabel& label);
  // Configuration, from the menu: the job of the button last right-clicked is edited in the
  // scan-settings panel in the ProfilePlist's place. The current options are saved first; the
  // profile is set aside while the job stands in for it; the panel's OK stores the edited scan
  // and output options into the job, Cancel leaves it as it was; either way the profile comes
  // back. The panel is not opened when the profile cannot be set aside or the job copied.
  void modifyProfile(NSMenuItem* sender);
  // No name field is ever added here: always NO.
  bool removeAddCabinetItemTextField();

  // The panel's parts (null before the bar is made).
  std::shared_ptr<KTRCabinetToolbar> thumbListCabinetView() const { return thumbListCabinetView_; }
  std::shared_ptr<KTRToolbarItem> currentFolder() const { return currentFolder_; }
  const std::string& rootCabinetPath() const { return rootCabinetPath_; }
  // The job item at a listing position; null when there is none.
  std::shared_ptr<KTRToolbarItem> cabinetItemAtPosition(long position) const;
  // During a configuration: the profile set aside and the job edited; "" otherwise.
  const std::string& currentSettingFilePath() const { return currentSettingFilePath_; }
  const std::string& modifiedSettingFilePath() const { return modifiedSettingFilePath_; }

  // The lists of the options panel, in building order. scanAreaItems ends with the "Other
  // paper size" radio, resolutionItems with the Custom radio; paperSizeItems holds the
  // ScanAreaCode of each paper-list item; iccFileURLs the file of each profile-list item.
  const std::vector<std::shared_ptr<KTRButton>>& scanAreaItems() const { return scanAreaItems_; }
  const std::vector<int32_t>& paperSizeItems() const { return paperSizeItems_; }
  const std::vector<std::shared_ptr<KTRButton>>& resolutionItems() const { return resolutionItems_; }
  const std::vector<std::shared_ptr<KTRButton>>& scanColorItems() const { return scanColorItems_; }
  const std::vector<NSURL>& iccFileURLs() const { return iccFileURLs_; }

  // The views and controls (null before setupScanView).
  std::shared_ptr<KTRPanelView> positiveModeView() const { return positiveModeView_; }
  std::shared_ptr<KTRPanelView> negativeModeView() const { return positiveModeView_; }
  std::shared_ptr<KTRPanelView> customModeView() const { return positiveModeView_; }
  std::shared_ptr<KTRTabViewItem> positiveItem() const { return positiveItem_; }
  std::shared_ptr<NSView> scanOptionView() const { return scanOptionView_; }
  std::shared_ptr<NSView> profileView() const { return profileView_; }
  std::shared_ptr<KTRCropUtilityView> cropUtilityView() const { return cropUtilityView_; }
  std::shared_ptr<KTRButton> selectScanAreaButton() const { return selectScanAreaButton_; }
  std::shared_ptr<KTRComboBox> paperSizeCombobox() const { return paperSizeCombobox_; }
  std::shared_ptr<KTRComboBox> bitCombobox() const { return bitCombobox_; }
  std::shared_ptr<KTRComboBox> iccCombobox() const { return iccCombobox_; }
  std::shared_ptr<KTRButton> iccCheck() const { return iccCheck_; }
  std::shared_ptr<KTRButton> continuousScanButton() const { return continuousScanButton_; }
  std::shared_ptr<KTRButton> oneClickCompletionCheck() const { return oneClickCompletionCheck_; }
  std::shared_ptr<KTRLabel> oneClickCompletionLabel() const { return oneClickCompletionLabel_; }
  std::shared_ptr<KTRButton> autoRotateCheck() const { return autoRotateCheck_; }
  std::shared_ptr<KTRButton> scanButton() const { return scanButton_; }
  std::shared_ptr<KTRButton> filesOpenButton() const { return filesOpenButton_; }
  std::shared_ptr<KTRButton> showProfileViewButton() const { return showProfileViewButton_; }
  std::shared_ptr<KTRButton> hideProfileViewButton() const { return hideProfileViewButton_; }
  std::shared_ptr<KTRLabel> buttonListLabel() const { return buttonListLabel_; }
  // The custom-resolution field (held by the option view); its typing follows into
  // scanResolution_Custom.
  void setCustomDpiTextField(const std::shared_ptr<KTRTextField>& field) { customDpiTextField_ = field; }
  std::shared_ptr<KTRTextField> customDpiTextField() const { return customDpiTextField_.lock(); }

  // ---- Settings fields (plain values) ----
  int32_t scanArea() const { return s_.scanArea; }
  void setScanArea(int32_t v) { s_.scanArea = v; }
  NSRect scanAreaCustom() const { return s_.scanAreaCustom; }
  void setScanAreaCustom(const NSRect& v) { s_.scanAreaCustom = v; }
  NSRect scanAreaMax() const { return scanAreaMax_; }
  void setScanAreaMax(const NSRect& v) { scanAreaMax_ = v; }
  int64_t scanResolution() const { return s_.scanResolution; }
  void setScanResolution(int64_t v) { s_.scanResolution = v; }
  int64_t scanResolution_Custom() const { return s_.scanResolution_Custom; }
  void setScanResolution_Custom(int64_t v) { s_.scanResolution_Custom = v; }
  int64_t maxCustomDPI() const { return s_.maxCustomDPI; }
  void setMaxCustomDPI(int64_t v) { s_.maxCustomDPI = v; }
  int64_t minCustomDPI() const { return s_.minCustomDPI; }
  void setMinCustomDPI(int64_t v) { s_.minCustomDPI = v; }
  uint64_t scanColor() const { return s_.scanColor; }
  void setScanColor(uint64_t v) { s_.scanColor = v; }
  int64_t scanBit() const { return s_.scanBit; }
  void setScanBit(int64_t v) { s_.scanBit = v; }
  bool isApplyICC() const { return s_.applyICC; }
  void setApplyICC(bool v) { s_.applyICC = v; }
  const std::string& iccFile() const { return s_.iccFile; }
  void setIccFile(const std::string& v) { s_.iccFile = v; }
  float gammaICM() const { return s_.gammaICM; }
  void setGammaICM(float v) { s_.gammaICM = v; }
  bool isApplyContinuousScan() const { return s_.applyContinuousScan; }
  void setApplyContinuousScan(bool v) { s_.applyContinuousScan = v; }
  int64_t continuousScanSeconds() const { return s_.continuousScanSeconds; }
  void setContinuousScanSeconds(int64_t v) { s_.continuousScanSeconds = v; }
  int64_t maxContinuousScanSeconds() const { return s_.maxContinuousScanSeconds; }
  void setMaxContinuousScanSeconds(int64_t v) { s_.maxContinuousScanSeconds = v; }
  int64_t minContinuousScanSeconds() const { return s_.minContinuousScanSeconds; }
  void setMinContinuousScanSeconds(int64_t v) { s_.minContinuousScanSeconds = v; }
  bool isApplyOneClickCompletion() const { return s_.applyOneClickCompletion; }
  void setApplyOneClickCompletion(bool v) { s_.applyOneClickCompletion = v; }
  bool isApplyAutoRotate() const { return s_.applyAutoRotate; }
  void setApplyAutoRotate(bool v) { s_.applyAutoRotate = v; }
  int64_t photoLimitForEdit() const { return s_.photoLimitForEdit; }
  void setPhotoLimitForEdit(int64_t v) { s_.photoLimitForEdit = v; }
  // All the profile's fields at once.
  const KTRScanSettings& scanSettings() const { return s_; }

  // ---- Workspace state ----
  bool showCabinet() const { return showCabinet_; }             // the scan-job panel is open
  void setShowCabinet(bool v) { showCabinet_ = v; }
  bool bNextScan() const { return bNextScan_; }                 // Edit has a next scan pending
  bool isSkipScan() const { return isSkipScan_; }               // scanner-button presses are discarded
  bool bHWScan() const { return bHWScan_; }                     // the round was started by a scanner button
  int32_t HWScanBtnID() const { return HWScanBtnID_; }
  bool bInConfig() const { return bInConfig_; }                 // the options are lent to the settings panel
  bool isDoingCalibration() const { return isDoingCalibration_; }
  bool hasCalibrated() const { return hasCalibrated_; }         // the scanner reports calibration data
  bool setScanAreaToMax() const { return setScanAreaToMax_; }   // the next entry returns to automatic size
  bool bAddPhotoCancelled() const { return bAddPhotoCancelled_; }

  // The auto-rotate method handed to the image utility.
  int32_t nAutoRotateMethod = 0;

 private:
  void buildOptionControls(bool a3Mode);
  void buildColorProfileList();
  // Sets sender on and every other control of group that is on off.
  static void switchGroup(const std::vector<std::shared_ptr<KTRButton>>& group, NSControl* sender);
  void saveBothSettings();
  // The follow-up of a stored run, on the main thread.
  void afterStoredScan(bool preview);
  // An alert with the localised message and "OK".
  static void showMessage(const std::string& key);
  // The import of saveFilesByFileList; from the crash folder, the images that joined the
  // round leave it.
  void importFiles(const std::vector<std::string>& filePaths, bool fromCrashFolder);
  // The step of each stored image of an import, on the main thread: only on Scan, to Edit.
  void moveToEditAfterImport();
  static std::string crashFolderPath();
  static bool isCheckCrashFolderUsable(const std::string& folder);
  // Entering Scan: the job panel is filled again, and switched once after a first saved job.
  void reloadCabinetOnEntry();
  // Ends a pending configuration (changed: OK) and answers the job it edited; "" when none was
  // pending.
  std::string endCabinetConfiguration(bool changed);
  // Caption, second label and tool tip of a job item, from its file.
  void refreshCabinetItem(KTRToolbarItem& item, bool caption = true);

  std::shared_ptr<NSView> view_;
  KTRScanSettings s_;
  NSRect scanAreaMax_ = KTRScanSettingsStore::kDefaultScanAreaMax;
  std::vector<PropertyList> ocrApplications_;
  std::optional<size_t> selectedOCRApp_;

  std::shared_ptr<NSTimer> scannerCheckTimer_;
  KTRImageBuffer* scannedImageData_ = nullptr;   // owned; see saveFilesByRectListWithImageData

  std::shared_ptr<KTRPanelView> positiveModeView_;
  std::shared_ptr<KTRTabViewItem> positiveItem_;
  std::shared_ptr<NSView> scanOptionView_;
  std::shared_ptr<NSView> profileView_;
  std::shared_ptr<KTRCropUtilityView> cropUtilityView_;
  std::shared_ptr<KTRButton> selectScanAreaButton_;
  std::shared_ptr<KTRComboBox> paperSizeCombobox_, bitCombobox_, iccCombobox_;
  std::weak_ptr<KTRTextField> customDpiTextField_;
  std::shared_ptr<KTRButton> iccCheck_, continuousScanButton_, oneClickCompletionCheck_, autoRotateCheck_;
  std::shared_ptr<KTRLabel> oneClickCompletionLabel_, buttonListLabel_;
  std::shared_ptr<KTRButton> scanButton_, filesOpenButton_, showProfileViewButton_, hideProfileViewButton_;
  std::vector<std::shared_ptr<KTRButton>> scanAreaItems_, resolutionItems_, scanColorItems_;
  std::vector<int32_t> paperSizeItems_;
  std::vector<NSURL> iccFileURLs_;

  bool showCabinet_ = false;
  bool isDoingCalibration_ = false;
  bool hasCalibrated_ = false;
  bool isSkipScan_ = false;
  bool bNextScan_ = false;
  bool bHWScan_ = false;
  int32_t HWScanBtnID_ = 0;
  bool bInConfig_ = false;
  bool setScanAreaToMax_ = false;
  std::atomic<bool> bAddPhotoCancelled_{false};   // set on the main thread, read by the import

  std::shared_ptr<KTRCabinetToolbar> thumbListCabinetView_;
  std::shared_ptr<KTRToolbarItem> currentFolder_;
  std::string rootCabinetPath_;
  std::string currentSettingFilePath_, modifiedSettingFilePath_;
  std::optional<KTRScanJobDirectory::Configuration> cabinetConfiguration_;
  std::shared_ptr<NSTimer> renameTimer_;

  std::shared_ptr<bool> alive_;  // blocks queued for the main thread run only while it lives
};
