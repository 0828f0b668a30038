#pragma once
// The Scanner Utility dialog: the lamp's power-save time and the scan origin of a source,
// over the "ScannerUtility" dictionary of the SettingsPlist. Its window comes from the
// interface "ScannerUtility" (ScannerUtilityInterface), which sets the outlets below and
// sends the actions to this view. Main thread only.
//
// Tabs: each tab item's identifier is the name of its Enable key ("Enable Position Alignment",
// "Enable PowerSave Control", "Enable Calibrate Time", "Enable Scan Counter"); a key that is not
// true removes its tab. OK saves every remaining tab, writes its "ScannerUtility" dictionary
// into the settings file as the file is then (other keys are kept; an unreadable file is never
// replaced) and ends the modal loop with 1; Cancel ends it with 0 and writes nothing.
//
// Position alignment: a pre-scan of the area of the source's "Position Alignment" entry, made
// with the origin at (0, 0), shows a window of that image at the current origin; the arrows
// move it by one pre-scan pixel; OK writes the new origin to the driver, but only when the
// user moved the window (an unchanged axis keeps the value the driver gave).
#include <memory>
#include <string>
#include <vector>

#include "AppKit/NSTextField.h"
#include "AppKit/NSView.h"
#include "Foundation/PropertyList.h"
#include "ScanAPI/ScanAPI.h"

class NSBox;
class NSButton;
class NSImage;
class NSImageView;
class NSMatrix;
class NSPopUpButton;
class NSStepper;
class NSTabView;
class NSWindow;
struct KTRImageBuffer;

// The pre-scan settings of each source (one entry per source, 0 to 4).
struct tagALIGNMENT_DATA {
    int DPI[SCANAPI_SOURCE_COUNT];
    int ScanAreaX[SCANAPI_SOURCE_COUNT];   // "Width", 1/300 inch
    int ScanAreaY[SCANAPI_SOURCE_COUNT];   // "Height", 1/300 inch
    int ScanPosX[SCANAPI_SOURCE_COUNT];    // "Pos X", 1/300 inch
    int ScanPosY[SCANAPI_SOURCE_COUNT];    // "Pos Y", 1/300 inch
};

inline constexpr const char kEnablePositionAlignment[] = "Enable Position Alignment";
inline constexpr const char kEnablePowerSaveControl[] = "Enable PowerSave Control";
inline constexpr const char kEnableCalibrateTime[] = "Enable Calibrate Time";
inline constexpr const char kEnableScanCounter[] = "Enable Scan Counter";

class ScannerUtilityView : public NSView, public NSTextFieldDelegate {
public:
    ScannerUtilityView();
    ~ScannerUtilityView() override;

    // ---- Opening ----
    // settings: the whole SettingsPlist (null when it could not be read: nothing is shown);
    // path: its file. Without a "ScannerUtility" dictionary the alert
    // "IDS_Can't_Find_ScannerUtility_Setting" is shown instead. Returns when the dialog closed.
    void openScannerUtilityThePathOSVersionLess105(const PropertyList* settings, const std::string& path,
                                                   bool osVersionLess105);
    void initScannerUtilityTopTabView();

    // ---- Actions ----
    void scanerUtility_OK(void* sender);
    void scanerUtility_Exit(void* sender);
    void scanerUtility_Help(void* sender);
    void ScannerUtilityRadioChange(NSMatrix& sender);
    void stepWaitTime(NSStepper& sender);
    void controlTextDidChange(NSTextField& field) override;
    void scanerUtility_PowerSaveDefault(void* sender);
    void changeAlignmentSource(void* sender);
    void doAlignmentScan(void* sender);
    void doAlignmentUp(void* sender);
    void doAlignmentDown(void* sender);
    void doAlignmentLeft(void* sender);
    void doAlignmentRight(void* sender);
    // Makes the view the minutes field's delegate (the interface does it already).
    void applicationDidFinishLaunching();

    // ---- Power save ----
    void readScannerUtilityPowerSaveSetting();
    void initPowerSave();
    void setPowerSaveCtl();
    void ScannerUtilityChangeMode();
    void ScannerUtilityChangeTime();
    // Enables or disables a control; a text field also takes the (disabled) control text
    // colour; a box passes the state on to every control inside it.
    void SetItemEnabledEnabled(const std::shared_ptr<NSView>& item, bool enabled);
    // state: the tab item's state (0 when in front); powerSave: the "Power Save" dictionary.
    void savePowerSaveTheDist(int state, PropertyList& powerSave);

    // ---- Calibrate time and scan counter: shown as the interface holds them ----
    void initCalibrateTime() {}
    void initScanCounter() {}
    void saveCalibrateTimeTheDist(int, PropertyList*) {}
    void saveScanCounterTheDist(int, PropertyList*) {}

    // ---- Position alignment ----
    void readScannerUtilityPositionAlignmentSetting();
    // Sets the tab up; YES. The tab stays disabled when the source has no optical resolution,
    // its origin cannot be read or its pre-scan settings are out of range.
    bool initPositionAlignment();
    void doAlignmentScan2();
    // The pre-scan property of the source shown; NO when its settings are out of range.
    bool doPreparePrescanEnvirment(int source, tagSCANAPI_SCAN_PROPERTY* property);
    void DoScanScannerUtility();
    // Cuts the window (half the preview's size, inside the pre-scan) into *handle.
    bool setPreviewSize(KTRImageBuffer** handle);
    void showPreviewImageSavePath(const std::shared_ptr<NSImageView>& view, const std::shared_ptr<NSImage>& image);
    void ctlAlignmentButtonUpDownEnable(int source);
    void ctlAlignmentButtonLeftRightEnable(int source);
    void savePositionAlignmentTheDist(int state, PropertyList* powerSave);
    // YES when the pre-scan settings of the source fit its resolution and bed.
    bool alignmentSettingsUsable(int source);

    // ---- Outlets (set by the interface) ----
    std::shared_ptr<NSWindow> m_ScannerUtilityWindow;
    std::shared_ptr<NSTabView> ScannerUtilityTopView;
    std::shared_ptr<NSButton> ScannerUtilityButtonOK;
    std::shared_ptr<NSButton> ScannerUtilityButtonCancel;
    std::shared_ptr<NSButton> ScannerUtilityButtonHelp;
    std::shared_ptr<NSMatrix> PowerSaveMode;
    std::shared_ptr<NSTextField> txtPowerSaveWaitTime;
    std::shared_ptr<NSStepper> stPowerSaveWaitTime;
    std::shared_ptr<NSButton> PowerSaveButtonDefault;
    std::shared_ptr<NSBox> boxTimeOut;
    std::shared_ptr<NSPopUpButton> cboScannerUtilityAlignmentSource;
    std::shared_ptr<NSImageView> AlignmentPreview;
    std::shared_ptr<NSButton> buttonAlignmentScan;
    std::shared_ptr<NSButton> buttonAlignmentUp;
    std::shared_ptr<NSButton> buttonAlignmentDown;
    std::shared_ptr<NSButton> buttonAlignmentLeft;
    std::shared_ptr<NSButton> buttonAlignmentRight;
    std::shared_ptr<NSTextField> txtAlignmentStatus;   // the tab's hint, or why it cannot be used

    // ---- Settings ----
    PropertyList m_dictMain;                       // the whole SettingsPlist, written on OK
    // Its "ScannerUtility" dictionary, inside m_dictMain (m_dictMain's own keys never change
    // while the dialog is open, so the address holds).
    PropertyList* m_dictScannerUtility = nullptr;
    std::string m_theApPath;
    std::string m_szScannerUtilityHelpFilePath;
    bool m_bOSVersionLess105 = false;

    // ---- Power save ----
    int m_iMinPowerSaveTime = 0;
    int m_iMaxPowerSaveTime = 0;
    int m_iDefaultPowerSaveTime = 0;
    int m_iCurrentPowerSaveMode = 0;
    int m_iSavePowerSaveMode = 0;
    int m_iCurrentPowerSaveMinutes = 0;
    int m_iSavePowerSaveMinutes = 0;
    bool m_bIsLightLamp = false;
    bool m_bIsPowerSave = false;
    int m_iPowerSaveLavel = 0;

    // ---- Position alignment ----
    tagALIGNMENT_DATA AlignmentData{};
    int m_iAlignmentSource = 0;
    double m_dRatio[SCANAPI_SOURCE_COUNT] = {};
    int m_iXPos[SCANAPI_SOURCE_COUNT] = {};
    int m_iYPos[SCANAPI_SOURCE_COUNT] = {};
    int m_iXAdjust[SCANAPI_SOURCE_COUNT] = {};
    int m_iYAdjust[SCANAPI_SOURCE_COUNT] = {};
    KTRImageBuffer* m_pObjOriginal = nullptr;
    KTRImageBuffer* m_pObjScale = nullptr;
    // The origin as the driver gave it at set-up, and the window position it gave.
    tagSCANAPI_XY m_originRead[SCANAPI_SOURCE_COUNT] = {};
    int m_iXPosRead[SCANAPI_SOURCE_COUNT] = {};
    int m_iYPosRead[SCANAPI_SOURCE_COUNT] = {};
    bool m_bAlignmentMoved[SCANAPI_SOURCE_COUNT] = {};   // an arrow moved the window
    bool m_bAlignmentAvailable = false;                 // the tab may scan and save

private:
    PropertyList* powerSaveDictionary();          // null when missing
    int sourceOfSelection() const;                // the selected source item's number, or -1
    void setAlignmentControlsEnabled(bool enabled);
    // The arrows: one pre-scan pixel along an axis (step -1: Up or Left, +1: Down or Right).
    bool alignmentWindowCanStep(int source, bool vertical, int step);
    void stepAlignmentWindow(bool vertical, int step);
    void enableAlignmentArrows(int source, bool vertical);
    void showAlignmentWindow();
    void releaseAlignmentImages();
    void runAlert(const std::string& key);
};
