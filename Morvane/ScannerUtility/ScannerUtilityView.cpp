/*
 * Runs the dialog in a modal loop over a copy of the settings, reading the scanner's values on
 * opening and writing them back on OK. initScannerUtilityTopTabView prepares the enabled tabs;
 * user actions then change member fields, from which the controls are redrawn. OK saves tab by tab
 * and then merges the dialog's dictionary into the file. Position alignment counts in pre-scan
 * pixels, which m_dRatio converts to and from the driver's units, while power save counts in
 * minutes and modes. Origin writes that follow a pre-scan go through Scanner.afterPrescan, so that
 * they wait for a scan still running.
 */
#include "Morvane/ScannerUtility/ScannerUtilityView.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "AppKit/NSAlert.h"
#include "AppKit/NSApplication.h"
#include "AppKit/NSBox.h"
#include "AppKit/NSButton.h"
#include "AppKit/NSColor.h"
#include "AppKit/NSImage.h"
#include "AppKit/NSImageView.h"
#include "AppKit/NSMatrix.h"
#include "AppKit/NSPopUpButton.h"
#include "AppKit/NSStepper.h"
#include "AppKit/NSTabView.h"
#include "AppKit/NSTabViewItem.h"
#include "AppKit/NSWindow.h"
#include "Foundation/Bundle.h"
#include "Foundation/FileManager.h"
#include "Foundation/Localization.h"
#include "Foundation/Log.h"
#include "Foundation/Path.h"
#include "Foundation/Task.h"
#include "KTRMorvaneUtility/KTRImageUtility.h"
#include "Morvane/ScannerUtility/Scanner.h"
#include "Morvane/ScannerUtility/ScannerUtilityInterface.h"

namespace {

constexpr const char* kLocalizedTable = "MorvaneLocalized";
constexpr const char* kInfoPlistTable = "InfoPlist";
constexpr const char* kScannerUtilityKey = "ScannerUtility";
constexpr const char* kPowerSaveKey = "Power Save";
constexpr const char* kPositionAlignmentKey = "Position Alignment";

KTRImageUtility& imageUtility() { return KTRImageUtility::sharedImageUtility(); }

// A number of 0 counts as not set.
int orDefault(int value, int fallback) { return value != 0 ? value : fallback; }

_SCANAPI_INPUT_SOURCE inputSource(int source) {
    _SCANAPI_INPUT_SOURCE input{};
    input.source = source;
    input.dwReserved = 0;
    return input;
}

// A driver value converted to pre-scan pixels (or back), truncated toward zero; values no int
// can hold are cut to its range.
int truncated(double value) {
    // NaN and infinity become 0, because casting them to int is undefined. Truncation goes toward
    // zero: 10.9 gives 10 and -10.9 gives -10.
    if (!std::isfinite(value)) return 0;
    return static_cast<int>(std::clamp(std::trunc(value), -2147483648.0, 2147483647.0));
}

// Guards the arrays that are indexed by source, here and in AlignmentData.
bool validSource(int source) { return source >= 0 && source < SCANAPI_SOURCE_COUNT; }

}  // namespace

// The frame can be empty, because the controls live in the window's content view and not in this
// one.
ScannerUtilityView::ScannerUtilityView() : NSView(NSRect{}) {}

// Both pre-scan buffers are raw pointers owned by this object.
ScannerUtilityView::~ScannerUtilityView() { releaseAlignmentImages(); }

// ---------------------------------------------------------------------------------------------
// Opening, tabs, OK, Cancel, Help
// ---------------------------------------------------------------------------------------------

void ScannerUtilityView::openScannerUtilityThePathOSVersionLess105(const PropertyList* settings,
                                                                   const std::string& path, bool osVersionLess105) {
    if (!settings) return;
    m_dictMain = *settings;
    // Points into m_dictMain, so m_dictMain must not be assigned again while the dialog is open;
    // changes made through the pointer land in m_dictMain.
    m_dictScannerUtility = m_dictMain.objectForKey(kScannerUtilityKey);
    m_bOSVersionLess105 = osVersionLess105;
    if (!m_dictScannerUtility || !m_dictScannerUtility->isDictionary()) {
        // Also set to null for an entry that is not a dictionary, because the other methods test
        // only the pointer.
        m_dictScannerUtility = nullptr;
        runAlert("IDS_Can't_Find_ScannerUtility_Setting");
        return;
    }
    m_theApPath = path;
    if (!ScannerUtilityInterface::loadNibNamedOwner("ScannerUtility", *this) || !m_ScannerUtilityWindow) return;
    initScannerUtilityTopTabView();

    const NSRect dialog = m_ScannerUtilityWindow->frame();
    if (auto main = NSApp().mainWindow(); main && main != m_ScannerUtilityWindow) {
        const NSRect frame = main->frame();
        // Centered over the main window: with a main window at x 100 and 1000 wide, a dialog 560
        // wide goes to 100 + (1000 - 560) / 2 = 320.
        m_ScannerUtilityWindow->setFrameOrigin(NSMakePoint(frame.origin.x + (frame.size.width - dialog.size.width) / 2,
                                                           frame.origin.y + (frame.size.height - dialog.size.height) / 2));
    } else {
        m_ScannerUtilityWindow->center();
    }
    // Returns when OK or Cancel stops the loop. The result code is not needed, because OK has
    // saved everything before it stops.
    NSApp().runModalForWindow(m_ScannerUtilityWindow);
    m_ScannerUtilityWindow->close();
}

void ScannerUtilityView::initScannerUtilityTopTabView() {
    if (ScannerUtilityTopView && m_dictScannerUtility) {
        for (const auto& item : ScannerUtilityTopView->tabViewItems()) {
            const std::string key = item->identifier();
            // A tab stays only if its identifier is true in the settings. A removed tab is neither
            // read here nor saved at OK.
            if (!m_dictScannerUtility->boolForKey(key)) {
                ScannerUtilityTopView->removeTabViewItem(item);
                continue;
            }
            if (key == kEnablePositionAlignment) {
                // Reading comes first, since the setup computes from the fields it fills; power
                // save below follows the same order.
                readScannerUtilityPositionAlignmentSetting();
                initPositionAlignment();
            } else if (key == kEnablePowerSaveControl) {
                readScannerUtilityPowerSaveSetting();
                initPowerSave();
            } else if (key == kEnableCalibrateTime) {
                initCalibrateTime();
            } else if (key == kEnableScanCounter) {
                initScanCounter();
            }
        }
    }

    // The bundle's contents folder (the executable's path without its last two components)
    // followed directly by the help file's relative path.
    const std::string contents =
        stringByDeletingLastPathComponent(stringByDeletingLastPathComponent(NSBundle::mainBundle().executablePath()));
    // For an executable at App/Contents/MacOS/Name the folder is App/Contents. Nothing puts a
    // slash between the two parts, so the localized string has to begin with one.
    m_szScannerUtilityHelpFilePath = contents + NSLocalizedStringFromTable("ScannerUtilityHelpFilePath", kInfoPlistTable);
    if (ScannerUtilityButtonHelp) {
        bool isDirectory = false;
        // A folder of that name does not count as the help file.
        const bool exists = NSFileManager::fileExistsAtPath(m_szScannerUtilityHelpFilePath, &isDirectory) && !isDirectory;
        ScannerUtilityButtonHelp->setHidden(!exists);
    }
}

// The tabs save first, to the driver and to the dictionary in memory, and the file is written
// after them. A failed write is logged and the dialog closes all the same, with the driver's new
// values in force.
void ScannerUtilityView::scanerUtility_OK(void*) {
    if (ScannerUtilityTopView && m_dictScannerUtility) {
        for (const auto& item : ScannerUtilityTopView->tabViewItems()) {
            const std::string key = item->identifier();
            const int state = item->tabState();
            if (key == kEnablePositionAlignment) {
                // The method ignores both arguments: the origin goes to the driver and not into
                // the settings.
                savePositionAlignmentTheDist(state, powerSaveDictionary());
            } else if (key == kEnablePowerSaveControl) {
                // Created when missing, so that the choice is kept.
                savePowerSaveTheDist(state, m_dictScannerUtility->mutableDictionaryForKey(kPowerSaveKey));
            } else if (key == kEnableCalibrateTime) {
                saveCalibrateTimeTheDist(state, powerSaveDictionary());
            } else if (key == kEnableScanCounter) {
                saveScanCounterTheDist(state, powerSaveDictionary());
            }
        }
    }
    // The file is read again and only the dialog's own dictionary replaced, so that what
    // others wrote while the dialog was open is kept; a file that has become unreadable is
    // never replaced. One that has gone is written whole.
    bool written = PropertyList::modifyFile(m_theApPath, [this](PropertyList& root) {
        if (m_dictScannerUtility) root.setObjectForKey(*m_dictScannerUtility, kScannerUtilityKey);
        return true;
    });
    // Only a path without attributes counts as gone; a file that exists but could not be read
    // still has them.
    if (!written && !NSFileManager::attributesOfItemAtPath(m_theApPath))
        written = PropertyList::writeFileAtomically(m_theApPath, m_dictMain);
    if (!written) NSLog("Scanner Utility: the settings could not be written to %@", m_theApPath);
    NSApp().stopModalWithCode(1);
}

// Cancel saves nothing, but a lamp time that initPowerSave sent to the driver on opening is not
// taken back.
void ScannerUtilityView::scanerUtility_Exit(void*) { NSApp().stopModalWithCode(0); }

void ScannerUtilityView::scanerUtility_Help(void*) {
    // The help page opens in the desktop's browser; the path is one argument, no shell.
    if (!Launcher::shared().openFile(m_szScannerUtilityHelpFilePath))
        NSLog("Scanner Utility: the help file %@ could not be opened", m_szScannerUtilityHelpFilePath);
}

void ScannerUtilityView::applicationDidFinishLaunching() {
    if (txtPowerSaveWaitTime) txtPowerSaveWaitTime->setDelegate(this);
}

// ---------------------------------------------------------------------------------------------
// Power save
// ---------------------------------------------------------------------------------------------

PropertyList* ScannerUtilityView::powerSaveDictionary() {
    if (!m_dictScannerUtility) return nullptr;
    PropertyList* powerSave = m_dictScannerUtility->objectForKey(kPowerSaveKey);
    // An entry of another type counts as missing, so callers need to test only for null.
    return powerSave && powerSave->isDictionary() ? powerSave : nullptr;
}

void ScannerUtilityView::readScannerUtilityPowerSaveSetting() {
    // Used when the Power Save entry is missing, so that the reads below need no branch of their
    // own and take their fallbacks.
    static const PropertyList kEmpty = PropertyList::dictionary();
    const PropertyList* found = powerSaveDictionary();
    const PropertyList& powerSave = found ? *found : kEmpty;

    m_iMaxPowerSaveTime = orDefault(powerSave.intForKey("Max PowerSave Time"), 120);
    m_iMinPowerSaveTime = orDefault(powerSave.intForKey("Min PowerSave Time"), 5);
    // Without a stored time the wait is 60 minutes, or the maximum if that is lower: a maximum of
    // 30 gives 30. Stored times are cut as well, so 200 under a maximum of 120 becomes 120.
    const int unset = m_iMaxPowerSaveTime < 60 ? m_iMaxPowerSaveTime : 60;
    m_iCurrentPowerSaveMinutes = std::min(orDefault(powerSave.intForKey("PowerSave Time"), unset), m_iMaxPowerSaveTime);
    m_iSavePowerSaveMinutes = m_iCurrentPowerSaveMinutes;
    m_iDefaultPowerSaveTime =
        std::min(orDefault(powerSave.intForKey("Default PowerSave Time"), unset), m_iMaxPowerSaveTime);
    // The m_iSave fields hold the state last read or saved; savePowerSaveTheDist compares the
    // user's choice with them.
    m_iCurrentPowerSaveMode = m_iSavePowerSaveMode = powerSave.intForKey("PowerSave Mode");
    m_bIsLightLamp = powerSave.boolForKey("Light From The Lamp");
    m_bIsPowerSave = powerSave.boolForKey("Enable Power Save Mode");

    uint32_t minutes = 0;
    if (m_bIsLightLamp) {
        Scanner.LampOffTime(&minutes, 0, LAMPTIME_TYPE_OFF);
        // Only the current minutes take the driver's value here. initPowerSave uses them to see
        // whether they are 0 and then returns to the saved minutes. The unsigned value is cut
        // before the cast, so that it cannot turn negative.
        m_iCurrentPowerSaveMinutes = static_cast<int>(std::min<uint32_t>(minutes, INT32_MAX));
    } else {
        Scanner.LampOffTime(&minutes, 0, LAMPTIME_TYPE_OFF);
        // A driver time of 0 leaves the minutes from the settings in place. Any other value
        // replaces both the current and the saved minutes, and is not cut to the maximum here.
        if (minutes != 0) {
            m_iCurrentPowerSaveMinutes = m_iSavePowerSaveMinutes = static_cast<int>(std::min<uint32_t>(minutes, INT32_MAX));
        }
        // The level is the same lamp time read once more, kept so that it can be written back
        // ahead of the minutes.
        if (m_bIsPowerSave) {
            uint32_t level = 0;
            Scanner.LampOffTime(&level, 0, LAMPTIME_TYPE_OFF);
            m_iPowerSaveLavel = static_cast<int>(std::min<uint32_t>(level, INT32_MAX));
        }
    }
}

void ScannerUtilityView::initPowerSave() {
    // Zero minutes mean that the lamp stays on, which is mode 0. This has to come before the
    // minutes are refilled below, or the 0 would be lost.
    if (m_iCurrentPowerSaveMinutes == 0) m_iCurrentPowerSaveMode = 0;
    ScannerUtilityChangeMode();
    if (PowerSaveMode) {
        // GetPeripheralPowerSaving answers false, so the choice with tag 2 stays visible but is
        // disabled.
        if (auto cell = PowerSaveMode->cellWithTag(2)) cell->setEnabled(Scanner.GetPeripheralPowerSaving());
    }

    // The saved minutes win if there are any; otherwise the start value is 1 minute with the light
    // lamp setting and 5 without it.
    m_iCurrentPowerSaveMinutes = m_iSavePowerSaveMinutes > 0 ? m_iSavePowerSaveMinutes : (m_bIsLightLamp ? 1 : 5);
    // A default of 0 is left alone, because scanerUtility_PowerSaveDefault takes it as mode 0. Any
    // other default under the minimum is raised, for example from 3 to 5.
    if (m_iDefaultPowerSaveTime != 0 && m_iDefaultPowerSaveTime < m_iMinPowerSaveTime)
        m_iDefaultPowerSaveTime = m_iMinPowerSaveTime;

    // The driver gets the short time as it stands, 3 minutes for example; the corrections below
    // change only the dialog's value.
    if (m_iCurrentPowerSaveMinutes != 0 && m_iCurrentPowerSaveMinutes < m_iMinPowerSaveTime) {
        if (!m_bIsLightLamp && m_bIsPowerSave) {
            uint32_t level = static_cast<uint32_t>(m_iPowerSaveLavel);
            Scanner.LampOffTime(&level, 1, LAMPTIME_TYPE_OFF);
        }
        uint32_t minutes = static_cast<uint32_t>(m_iCurrentPowerSaveMinutes);
        Scanner.LampOffTime(&minutes, 1, LAMPTIME_TYPE_OFF);
    }

    const bool outside =
        m_iCurrentPowerSaveMinutes < m_iMinPowerSaveTime || m_iCurrentPowerSaveMinutes > m_iMaxPowerSaveTime;
    // With limits of 5 to 120 and a default of 60, both 3 and 200 become 60, while 30 stays. In
    // mode 0 the minimum is used instead when the default and the current time both lie under it.
    if (m_iCurrentPowerSaveMode == 0) {
        if (m_iDefaultPowerSaveTime < m_iMinPowerSaveTime && m_iCurrentPowerSaveMinutes < m_iMinPowerSaveTime)
            m_iCurrentPowerSaveMinutes = m_iMinPowerSaveTime;
        else if (outside)
            m_iCurrentPowerSaveMinutes = m_iDefaultPowerSaveTime;
    } else if (m_iCurrentPowerSaveMinutes != m_iDefaultPowerSaveTime && outside) {
        m_iCurrentPowerSaveMinutes = m_iDefaultPowerSaveTime;
    }

    if (stPowerSaveWaitTime) {
        stPowerSaveWaitTime->setMinValue(m_iMinPowerSaveTime);
        // Taking the larger value keeps the range from turning round when the settings hold a
        // maximum below the minimum. Both limits are set before the value, since the stepper still
        // has the loader's range.
        stPowerSaveWaitTime->setMaxValue(std::max(m_iMinPowerSaveTime, m_iMaxPowerSaveTime));
    }
    ScannerUtilityChangeTime();
    setPowerSaveCtl();
}

void ScannerUtilityView::ScannerUtilityChangeMode() {
    if (!PowerSaveMode) return;
    const auto cells = PowerSaveMode->cells();
    // Cells are matched by index, so a mode outside 0 to 2 read from the settings leaves all three
    // off.
    for (size_t i = 0; i < cells.size(); ++i)
        cells[i]->setState(static_cast<int>(i) == m_iCurrentPowerSaveMode ? NSControlStateValueOn : NSControlStateValueOff);
}

// The field and the stepper both show m_iCurrentPowerSaveMinutes; callers change that field first
// and then call this.
void ScannerUtilityView::ScannerUtilityChangeTime() {
    if (txtPowerSaveWaitTime) txtPowerSaveWaitTime->setIntValue(m_iCurrentPowerSaveMinutes);
    if (stPowerSaveWaitTime) stPowerSaveWaitTime->setIntValue(m_iCurrentPowerSaveMinutes);
}

void ScannerUtilityView::setPowerSaveCtl() {
    // Mode 0 uses no wait time, so everything in the box is switched off.
    SetItemEnabledEnabled(boxTimeOut, m_iCurrentPowerSaveMode != 0);
    if (PowerSaveButtonDefault) {
        // The button is on only where it would change something: in mode 0 if the default has a
        // time, otherwise if the minutes differ from it, such as 30 against 60.
        PowerSaveButtonDefault->setEnabled(m_iCurrentPowerSaveMode == 0
                                               ? m_iDefaultPowerSaveTime > 0
                                               : m_iCurrentPowerSaveMinutes != m_iDefaultPowerSaveTime);
    }
}

void ScannerUtilityView::SetItemEnabledEnabled(const std::shared_ptr<NSView>& item, bool enabled) {
    if (!item) return;
    // Tested before NSControl, because a text field is a control too and would otherwise miss its
    // change of color.
    if (auto field = std::dynamic_pointer_cast<NSTextField>(item)) {
        field->setEnabled(enabled);
        field->setTextColor(enabled ? NSColor::controlTextColor() : NSColor::disabledControlTextColor());
        return;
    }
    if (auto control = std::dynamic_pointer_cast<NSControl>(item)) {
        control->setEnabled(enabled);
        return;
    }
    if (std::dynamic_pointer_cast<NSBox>(item)) {
        // Everything the box holds, however deep.
        std::vector<std::shared_ptr<NSView>> pending = item->subviews();
        // A work list in place of recursion: controls are switched and not opened, while other
        // views are replaced by their children until none are left.
        while (!pending.empty()) {
            std::shared_ptr<NSView> view = pending.back();
            pending.pop_back();
            if (std::dynamic_pointer_cast<NSControl>(view)) {
                SetItemEnabledEnabled(view, enabled);
            } else {
                for (const auto& child : view->subviews()) pending.push_back(child);
            }
        }
    }
}

void ScannerUtilityView::ScannerUtilityRadioChange(NSMatrix& sender) {
    const long tag = sender.selectedTag();
    // The tag is stored as the mode, so a value outside 0 to 2 changes nothing.
    if (tag < 0 || tag > 2) return;
    m_iCurrentPowerSaveMode = static_cast<int>(tag);
    setPowerSaveCtl();
    if (ScannerUtilityButtonOK) ScannerUtilityButtonOK->setEnabled(true);
    // Modes 1 and 2 need a time, so the focus goes to the minutes field.
    if ((tag == 1 || tag == 2) && m_ScannerUtilityWindow) m_ScannerUtilityWindow->makeFirstResponder(txtPowerSaveWaitTime);
}

void ScannerUtilityView::stepWaitTime(NSStepper& sender) {
    const int value = sender.intValue();
    if (ScannerUtilityButtonOK)
        ScannerUtilityButtonOK->setEnabled(value >= m_iMinPowerSaveTime && value <= m_iMaxPowerSaveTime);
    // Unlike a typed value, a stepped one is stored even outside the limits; OK is off in that
    // case.
    m_iCurrentPowerSaveMinutes = value;
    ScannerUtilityChangeTime();
    setPowerSaveCtl();
    if (m_ScannerUtilityWindow) m_ScannerUtilityWindow->makeFirstResponder(txtPowerSaveWaitTime);
}

void ScannerUtilityView::controlTextDidChange(NSTextField& field) {
    // Other text fields may report to the same delegate; only the minutes field matters here.
    if (&field != txtPowerSaveWaitTime.get()) return;
    const int value = field.intValue();
    // A number can be out of range while it is being typed: with a minimum of 5, entering 15
    // passes through 1, which turns OK off until the second digit. Meanwhile
    // m_iCurrentPowerSaveMinutes keeps the last value that was in range.
    if (value < m_iMinPowerSaveTime || value > m_iMaxPowerSaveTime) {
        if (ScannerUtilityButtonOK) ScannerUtilityButtonOK->setEnabled(false);
    } else {
        if (ScannerUtilityButtonOK) ScannerUtilityButtonOK->setEnabled(true);
        m_iCurrentPowerSaveMinutes = value;
        ScannerUtilityChangeTime();
    }
    // On after any edit, because the field may show text that m_iCurrentPowerSaveMinutes has not
    // taken over, which the comparison in setPowerSaveCtl would miss.
    if (PowerSaveButtonDefault) PowerSaveButtonDefault->setEnabled(true);
}

void ScannerUtilityView::scanerUtility_PowerSaveDefault(void*) {
    // The default becomes both the current and the saved state and goes into the dictionary in
    // memory. The driver and the file change only at OK.
    m_iCurrentPowerSaveMinutes = m_iSavePowerSaveMinutes = m_iDefaultPowerSaveTime;
    m_iCurrentPowerSaveMode = m_iSavePowerSaveMode = m_iDefaultPowerSaveTime != 0 ? 1 : 0;
    ScannerUtilityChangeMode();
    ScannerUtilityChangeTime();
    if (m_dictScannerUtility) {
        PropertyList& powerSave = m_dictScannerUtility->mutableDictionaryForKey(kPowerSaveKey);
        powerSave.setObjectForKey(m_iCurrentPowerSaveMode, "PowerSave Mode");
        powerSave.setObjectForKey(m_iCurrentPowerSaveMinutes, "PowerSave Time");
    }
    setPowerSaveCtl();
    if (ScannerUtilityButtonOK) ScannerUtilityButtonOK->setEnabled(true);
}

void ScannerUtilityView::savePowerSaveTheDist(int state, PropertyList& powerSave) {
    // The driver gets 0 minutes in mode 0, while the settings keep the chosen minutes, so that
    // they are there when the dialog opens again.
    const int apply = m_iCurrentPowerSaveMode == 0 ? 0 : m_iCurrentPowerSaveMinutes;
    // The check is left out only when the tab's state is not 0, the mode has changed and the
    // minutes have not.
    const bool check = state == 0 || m_iSavePowerSaveMode == m_iCurrentPowerSaveMode ||
                       m_iCurrentPowerSaveMinutes != m_iSavePowerSaveMinutes;
    // Warns when the lamp would stay on or wait longer than the default: with a default of 60,
    // both 0 and 90 warn and 30 does not. The alert offers no way back, so saving goes on after
    // it.
    if (check && m_iDefaultPowerSaveTime != 0 && (apply == 0 || apply > m_iDefaultPowerSaveTime))
        runAlert("IDS_PowerSaveWarning");

    uint32_t minutes = static_cast<uint32_t>(std::max(apply, 0));
    // The level has to go first: both writes reach the same lamp time, and the one that comes
    // last, the minutes, is what remains.
    if (!m_bIsLightLamp && m_bIsPowerSave) {
        uint32_t level = static_cast<uint32_t>(m_iPowerSaveLavel);
        Scanner.LampOffTime(&level, 1, LAMPTIME_TYPE_OFF);
    }
    Scanner.LampOffTime(&minutes, 1, LAMPTIME_TYPE_OFF);

    m_iSavePowerSaveMinutes = m_iCurrentPowerSaveMinutes;
    m_iSavePowerSaveMode = m_iCurrentPowerSaveMode;
    powerSave.setObjectForKey(m_iCurrentPowerSaveMode, "PowerSave Mode");
    powerSave.setObjectForKey(m_iCurrentPowerSaveMinutes, "PowerSave Time");
}

// ---------------------------------------------------------------------------------------------
// Position alignment
// ---------------------------------------------------------------------------------------------

void ScannerUtilityView::readScannerUtilityPositionAlignmentSetting() {
    // Reset first, so that a source without an entry does not keep values from an earlier read.
    AlignmentData = tagALIGNMENT_DATA{};
    const PropertyList* alignment = m_dictScannerUtility ? m_dictScannerUtility->objectForKey(kPositionAlignmentKey) : nullptr;
    for (int i = 0; i < SCANAPI_SOURCE_COUNT; ++i) {
        // Entries are keyed by the source number as text, beginning with "0".
        const PropertyList* entry = alignment ? alignment->objectForKey(std::to_string(i)) : nullptr;
        if (!entry || !entry->isDictionary()) continue;
        // A missing or zero resolution or size becomes 300. The positions get no fallback, because
        // 0 is a valid position.
        AlignmentData.DPI[i] = orDefault(entry->intForKey("DPI"), 300);
        AlignmentData.ScanAreaX[i] = orDefault(entry->intForKey("Width"), 300);
        AlignmentData.ScanAreaY[i] = orDefault(entry->intForKey("Height"), 300);
        AlignmentData.ScanPosX[i] = entry->intForKey("Pos X");
        AlignmentData.ScanPosY[i] = entry->intForKey("Pos Y");
    }
}

bool ScannerUtilityView::alignmentSettingsUsable(int source) {
    if (!validSource(source)) return false;
    const auto s = static_cast<tagSCANAPI_SOURCE>(source);
    const uint32_t optical = Scanner.getOpticalResolutionForSource(s);
    const NSRect bed = Scanner.getDimensionForSource(s);
    // The settings of the source on show are tested against the resolution and bed of the source
    // asked for; an invalid shown source falls back to the latter.
    const int shown = validSource(m_iAlignmentSource) ? m_iAlignmentSource : source;
    const double dpi = AlignmentData.DPI[shown];
    const double left = AlignmentData.ScanPosX[shown], top = AlignmentData.ScanPosY[shown];
    const double width = AlignmentData.ScanAreaX[shown], height = AlignmentData.ScanAreaY[shown];
    // The area has to lie inside the bed, counted in the bed's units: left 100 and width 300 need
    // a bed at least 400 wide. Requiring a dpi of 1 or more also keeps initPositionAlignment from
    // dividing by zero.
    return optical > 0 && dpi >= 1 && dpi <= optical && left >= 0 && top >= 0 && width > 0 && height > 0 &&
           left + width <= bed.size.width && top + height <= bed.size.height;
}

bool ScannerUtilityView::initPositionAlignment() {
    // Stays off until a scan or a change on the power save page turns it on.
    if (ScannerUtilityButtonOK) ScannerUtilityButtonOK->setEnabled(false);
    if (cboScannerUtilityAlignmentSource) {
        cboScannerUtilityAlignmentSource->removeAllItems();
        cboScannerUtilityAlignmentSource->addItemWithTitle(NSLocalizedStringFromTable("Flatbed", kInfoPlistTable));
        cboScannerUtilityAlignmentSource->selectItemAtIndex(0);
        // The identifier carries the source number that sourceOfSelection reads back; the title is
        // only for display.
        if (auto item = cboScannerUtilityAlignmentSource->selectedItem()) item->setIdentifier(std::to_string(0));
    }
    m_iAlignmentSource = 0;

    tagSCANAPI_XY origin{}, adjustment{};
    const bool read = Scanner.scannerOrigin(inputSource(0), SCANAPI_UNIT_ORIGIN, &origin, &adjustment, ORIGIN_METHOD_GET);
    const uint32_t optical = Scanner.getOpticalResolutionForSource(SCANAPI_SOURCE_FLATBED);
    std::string problem;
    if (!read) problem = "the scanner's origin could not be read";
    else if (optical == 0) problem = "the scanner reports no optical resolution";
    else if (!alignmentSettingsUsable(0)) problem = "the pre-scan settings do not fit the scanner";

    if (problem.empty()) {
        // The ratio is driver units per pre-scan pixel. An optical resolution of 600 and a
        // pre-scan at 300 give 2, so a driver origin of 45 becomes pixel 22. Because of that loss
        // the exact origin is kept in m_originRead.
        m_dRatio[0] = static_cast<double>(optical) / AlignmentData.DPI[0];
        m_iXPos[0] = truncated(origin.x / m_dRatio[0]);
        m_iYPos[0] = truncated(origin.y / m_dRatio[0]);
        m_iXAdjust[0] = truncated(adjustment.x / m_dRatio[0]);
        m_iYAdjust[0] = truncated(adjustment.y / m_dRatio[0]);
        m_originRead[0] = origin;
        m_iXPosRead[0] = m_iXPos[0];
        m_iYPosRead[0] = m_iYPos[0];
    } else {
        NSLog("Scanner Utility: position alignment is not available: %@", problem);
        // A ratio of 0 means that there is no conversion; savePositionAlignmentTheDist then writes
        // nothing.
        m_dRatio[0] = 0;
    }
    m_bAlignmentMoved[0] = false;
    m_bAlignmentAvailable = problem.empty();
    setAlignmentControlsEnabled(m_bAlignmentAvailable);
    if (txtAlignmentStatus && !m_bAlignmentAvailable) {
        txtAlignmentStatus->setStringValue(NSLocalizedStringFromTable("IDS_PositionAlignment_Unavailable", kLocalizedTable));
        txtAlignmentStatus->setTextColor(NSColor::redColor());
    }
    // The arrows wait for a pre-scan, since without an image there is no window to move.
    for (const auto& arrow : {buttonAlignmentUp, buttonAlignmentDown, buttonAlignmentLeft, buttonAlignmentRight})
        if (arrow) arrow->setEnabled(false);
    return true;
}

void ScannerUtilityView::setAlignmentControlsEnabled(bool enabled) {
    if (buttonAlignmentScan) buttonAlignmentScan->setEnabled(enabled);
    if (cboScannerUtilityAlignmentSource) cboScannerUtilityAlignmentSource->setEnabled(enabled);
    if (AlignmentPreview) AlignmentPreview->setEnabled(enabled);
}

int ScannerUtilityView::sourceOfSelection() const {
    if (!cboScannerUtilityAlignmentSource) return -1;
    auto item = cboScannerUtilityAlignmentSource->selectedItem();
    if (!item) return -1;
    const std::string identifier = item->identifier();
    // Refused here, because strtol would turn empty text into 0, a valid source.
    if (identifier.empty()) return -1;
    char* end = nullptr;
    const long value = std::strtol(identifier.c_str(), &end, 10);
    // The number has to use up the whole text: "1x" stops at the x and gives -1.
    return end && *end == '\0' && validSource(static_cast<int>(value)) ? static_cast<int>(value) : -1;
}

void ScannerUtilityView::releaseAlignmentImages() {
    if (m_pObjOriginal) imageUtility().deleteImageBuffer(m_pObjOriginal);
    if (m_pObjScale) imageUtility().deleteImageBuffer(m_pObjScale);
}

void ScannerUtilityView::changeAlignmentSource(void*) {
    const int source = sourceOfSelection();
    if (source < 0) return;
    // The images belong to the source they were scanned from, so a change drops them and turns the
    // arrows off until the next scan. Choosing the same source again only refreshes the arrows.
    if (source != m_iAlignmentSource) {
        releaseAlignmentImages();
        for (const auto& arrow : {buttonAlignmentUp, buttonAlignmentDown, buttonAlignmentLeft, buttonAlignmentRight})
            if (arrow) arrow->setEnabled(false);
        m_iAlignmentSource = source;
    } else {
        ctlAlignmentButtonUpDownEnable(source);
        ctlAlignmentButtonLeftRightEnable(source);
    }
    // Comes last, because the refresh above may have turned Left and Right on; for this source
    // they stay off whatever the adjustment values are.
    if (source == SCANAPI_SOURCE_3) {
        if (buttonAlignmentLeft) buttonAlignmentLeft->setEnabled(false);
        if (buttonAlignmentRight) buttonAlignmentRight->setEnabled(false);
    }
}

void ScannerUtilityView::doAlignmentScan(void*) {
    if (!m_bAlignmentAvailable) return;
    // The button is handled out here so that the early returns in doAlignmentScan2 cannot leave
    // Cancel disabled.
    if (ScannerUtilityButtonCancel) ScannerUtilityButtonCancel->setEnabled(false);
    doAlignmentScan2();
    if (ScannerUtilityButtonCancel) ScannerUtilityButtonCancel->setEnabled(true);
    if (ScannerUtilityButtonOK) ScannerUtilityButtonOK->setEnabled(true);
}

void ScannerUtilityView::doAlignmentScan2() {
    const int source = sourceOfSelection();
    if (source < 0) return;
    const _SCANAPI_INPUT_SOURCE input = inputSource(source);

    tagSCANAPI_SCAN_PROPERTY property{};
    // Tested before the driver's origin is touched, so a refusal leaves nothing to put back.
    if (!doPreparePrescanEnvirment(source, &property)) {
        NSLog("Scanner Utility: the pre-scan settings of source %d do not fit the scanner", source);
        runAlert("IDS_PositionAlignment_Unavailable");
        return;
    }
    // The origin is put back after the pre-scan; one that cannot be read is not touched.
    tagSCANAPI_XY kept{};
    if (!Scanner.scannerOrigin(input, SCANAPI_UNIT_ORIGIN, &kept, nullptr, ORIGIN_METHOD_GET)) {
        NSLog("Scanner Utility: the origin of source %d could not be read; nothing was scanned", source);
        runAlert("IDS_ScannerOrigin_ReadFailed");
        return;
    }
    tagSCANAPI_XY zero{0, 0};
    // The image is taken with a zero origin because setPreviewSize places the window by the
    // current origin; otherwise that origin would count twice.
    Scanner.scannerOrigin(input, SCANAPI_UNIT_ORIGIN, &zero, nullptr, ORIGIN_METHOD_SET);

    _tagMYSCANINFO& info = Scanner.m_ScanInfo;
    info.bySource = static_cast<uint8_t>(source);
    info.byReserved = 1;
    info.iColorMode = property.imageType;
    info.lResolution = property.dwXResolution;
    info.iBrightness = 0;
    info.iContrast = 0;
    info.dGamma = 1.0;
    const tagSCANAPI_SCAN_AREA area = property.area;
    // These casts lose nothing, since the area was filled from whole numbers in
    // doPreparePrescanEnvirment.
    info.lLeft = static_cast<int64_t>(area.origin.x);
    info.lTop = static_cast<int64_t>(area.origin.y);
    info.lWidth = static_cast<int64_t>(area.extent.x);
    info.lHeight = static_cast<int64_t>(area.extent.y);
    info.iBitDepth = 24;

    DoScanScannerUtility();
    // Never under a running scan: a pre-scan whose panel was ended from outside goes on.
    Scanner.afterPrescan([input, kept] {
        // input and kept are captured by value because this can run after doAlignmentScan2 has
        // returned. The local copy is needed since captured values are const here and
        // scannerOrigin takes a pointer it may write to.
        tagSCANAPI_XY origin = kept;
        Scanner.scannerOrigin(input, SCANAPI_UNIT_ORIGIN, &origin, nullptr, ORIGIN_METHOD_SET);
    });

    if (setPreviewSize(&m_pObjScale)) {
        // Until the user moves the window, where it was put inside the pre-scan stands for the
        // driver's origin: an axis the user leaves alone keeps the driver's value at OK.
        if (!m_bAlignmentMoved[m_iAlignmentSource]) {
            // For example, an origin at pixel -4 is shown at 0. With 0 noted as the value read, a
            // later move along y alone still counts x as untouched.
            m_iXPosRead[m_iAlignmentSource] = m_iXPos[m_iAlignmentSource];
            m_iYPosRead[m_iAlignmentSource] = m_iYPos[m_iAlignmentSource];
        }
        showAlignmentWindow();
    }
    // Follows the placing of the window, because the arrows depend on where it stands.
    ctlAlignmentButtonUpDownEnable(m_iAlignmentSource);
    ctlAlignmentButtonLeftRightEnable(m_iAlignmentSource);
}

bool ScannerUtilityView::doPreparePrescanEnvirment(int source, tagSCANAPI_SCAN_PROPERTY* property) {
    // The shown source is tested as well, because it indexes AlignmentData below.
    if (!property || !validSource(m_iAlignmentSource) || !alignmentSettingsUsable(source)) return false;
    const int shown = m_iAlignmentSource;
    // Filled in a local and copied at the end, so the caller's property changes only on success.
    tagSCANAPI_SCAN_PROPERTY p{};
    p.inputSource = inputSource(source);
    p.imageType = SCANAPI_IMAGE_COLOR;
    p.wBitsPerChannel = 8;
    p.dwXResolution = static_cast<uint32_t>(AlignmentData.DPI[shown]);
    p.dwYResolution = static_cast<uint32_t>(AlignmentData.DPI[shown]);
    tagSCANAPI_SCAN_AREA area{};
    area.origin = tagSCANAPI_XY{static_cast<double>(AlignmentData.ScanPosX[shown]),
                                static_cast<double>(AlignmentData.ScanPosY[shown])};
    area.extent = tagSCANAPI_XY{static_cast<double>(AlignmentData.ScanAreaX[shown]),
                                static_cast<double>(AlignmentData.ScanAreaY[shown])};
    area.unit = 0;
    p.area = area;
    p.byTrailing58 = 2;
    p.byTrailing59 = 0;
    *property = p;
    return true;
}

void ScannerUtilityView::DoScanScannerUtility() {
    // The old images go first: the scan writes a new pointer into m_pObjOriginal when an image
    // arrives, and the earlier buffer would be lost.
    releaseAlignmentImages();
    KTRImageBuffer* second = nullptr;
    std::vector<uint8_t> scratch;
    Scanner.DoScanImageLib(Scanner.m_ScanInfo, &m_pObjOriginal, &second, scratch);
    if (second) imageUtility().deleteImageBuffer(second);
}

// Cuts the preview window out of the pre-scan at the current position, after moving that position
// so that the window lies inside the image. The image behind the handle is freed only once its
// successor is complete, so a failed copy or crop keeps the old preview.
bool ScannerUtilityView::setPreviewSize(KTRImageBuffer** handle) {
    if (!handle || !m_pObjOriginal || !AlignmentPreview || !validSource(m_iAlignmentSource)) return false;
    const int s = m_iAlignmentSource;
    const int64_t imageWidth = static_cast<int64_t>(imageUtility().getWidthOfImageData(m_pObjOriginal));
    const int64_t imageHeight = static_cast<int64_t>(imageUtility().getHeightOfImageData(m_pObjOriginal));
    const NSRect frame = AlignmentPreview->frame();
    // The window is half the preview's size in pre-scan pixels, and always inside the image.
    const int64_t width = std::min<int64_t>(static_cast<int64_t>(frame.size.width / 2), imageWidth);
    const int64_t height = std::min<int64_t>(static_cast<int64_t>(frame.size.height / 2), imageHeight);
    if (width <= 0 || height <= 0) return false;
    // In an image 300 pixels wide with a window of 120, position 250 moves back to 180 and -4
    // moves to 0. The window is never wider than the image, so moving it back cannot give a
    // negative position.
    int64_t x = std::max(0, m_iXPos[s]);
    int64_t y = std::max(0, m_iYPos[s]);
    if (x + width > imageWidth) x = imageWidth - width;
    if (y + height > imageHeight) y = imageHeight - height;
    m_iXPos[s] = static_cast<int>(x);
    m_iYPos[s] = static_cast<int>(y);

    // The crop changes its buffer, so it works on a copy; the whole pre-scan is needed again for
    // the next step.
    KTRImageBuffer* window = imageUtility().copyImageBuffer(m_pObjOriginal);
    if (!window) return false;
    // y counts from the top of the pre-scan; the crop rectangle's origin is its bottom left.
    const KTRPixelRect rect{x, imageHeight - y - height, width, height};
    // In an image 300 high, a window 90 high at y 50 has its lower edge at 300 - 50 - 90 = 160.
    if (!imageUtility().cropImageDataWithPixelCropRect(window, rect)) {
        imageUtility().deleteImageBuffer(window);
        return false;
    }
    if (*handle) imageUtility().deleteImageBuffer(*handle);
    *handle = window;
    return true;
}

void ScannerUtilityView::showAlignmentWindow() {
    if (!m_pObjScale) return;
    showPreviewImageSavePath(AlignmentPreview, NSImage::imageWithData(imageUtility().createImageFromScanData(m_pObjScale)));
}

void ScannerUtilityView::showPreviewImageSavePath(const std::shared_ptr<NSImageView>& view,
                                                  const std::shared_ptr<NSImage>& image) {
    if (!view || !image) return;
    const NSSize size = image->size();
    if (size.width <= 0 || size.height <= 0) return;
    const NSRect bounds = view->bounds();
    // The smaller ratio keeps the proportions and fits both sides: 120 by 90 in a view of 240 by
    // 180 gives 2, and 100 by 90 gives the smaller of 2.4 and 2, so again 2.
    const double scale = std::min(bounds.size.width / size.width, bounds.size.height / size.height);
    auto shown = std::make_shared<NSImage>(NSMakeSize(size.width * scale, size.height * scale));
    shown->lockFocus();
    // The zero rectangle as source means the whole image.
    image->drawInRect(NSMakeRect(0, 0, size.width * scale, size.height * scale), NSZeroRect,
                      NSCompositingOperationCopy, 1.0);
    shown->unlockFocus();
    view->setImage(shown);
}

// y grows downward from the top of the pre-scan, so Up is a step of -1.
void ScannerUtilityView::doAlignmentUp(void*) { stepAlignmentWindow(true, -1); }
void ScannerUtilityView::doAlignmentDown(void*) { stepAlignmentWindow(true, 1); }
void ScannerUtilityView::doAlignmentLeft(void*) { stepAlignmentWindow(false, -1); }
void ScannerUtilityView::doAlignmentRight(void*) { stepAlignmentWindow(false, 1); }

// Callers make sure that the source is valid and that the pre-scan and the preview exist; none of
// this is tested here.
bool ScannerUtilityView::alignmentWindowCanStep(int source, bool vertical, int step) {
    const int position = vertical ? m_iYPos[source] : m_iXPos[source];
    if (step < 0) return position - 1 >= 0;
    // Down and Right: the window (half the preview) still fits inside the pre-scan.
    const int64_t extent = static_cast<int64_t>(vertical ? imageUtility().getHeightOfImageData(m_pObjOriginal)
                                                         : imageUtility().getWidthOfImageData(m_pObjOriginal));
    const NSSize preview = AlignmentPreview->frame().size;
    const int64_t window = static_cast<int64_t>((vertical ? preview.height : preview.width) / 2);
    // With an extent of 300 and a window of 120, the step from 179 to 180 fits exactly and the one
    // from 180 does not. The 64-bit sum cannot overflow.
    return extent >= (int64_t{position} + 1) + window;
}

void ScannerUtilityView::stepAlignmentWindow(bool vertical, int step) {
    if (!m_pObjScale || !m_pObjOriginal || !AlignmentPreview || !validSource(m_iAlignmentSource)) return;
    const int s = m_iAlignmentSource;
    // A step over the edge changes no position; it only turns off the arrow that asked for it.
    if (!alignmentWindowCanStep(s, vertical, step)) {
        const auto& arrow = vertical ? (step < 0 ? buttonAlignmentUp : buttonAlignmentDown)
                                     : (step < 0 ? buttonAlignmentLeft : buttonAlignmentRight);
        if (arrow) arrow->setEnabled(false);
        return;
    }
    (vertical ? m_iYPos[s] : m_iXPos[s]) += step;
    // Without this mark savePositionAlignmentTheDist leaves the driver's origin alone.
    m_bAlignmentMoved[s] = true;
    NSLog("X= %d Y= %d", m_iXPos[s], m_iYPos[s]);
    if (setPreviewSize(&m_pObjScale)) {
        showAlignmentWindow();
        // Only the axis that moved can have reached or left an edge, so the other pair of arrows
        // keeps its state.
        enableAlignmentArrows(s, vertical);
    }
}

void ScannerUtilityView::ctlAlignmentButtonUpDownEnable(int source) { enableAlignmentArrows(source, true); }
void ScannerUtilityView::ctlAlignmentButtonLeftRightEnable(int source) { enableAlignmentArrows(source, false); }

void ScannerUtilityView::enableAlignmentArrows(int source, bool vertical) {
    const auto& back = vertical ? buttonAlignmentUp : buttonAlignmentLeft;
    const auto& forward = vertical ? buttonAlignmentDown : buttonAlignmentRight;
    // Both arrows of a pair are needed, since they are always set together.
    if (!back || !forward) return;
    // An adjustment value of 0 locks the axis.
    if (!validSource(source) || (vertical ? m_iYAdjust[source] : m_iXAdjust[source]) == 0 || !m_pObjScale ||
        !m_pObjOriginal || !AlignmentPreview) {
        back->setEnabled(false);
        forward->setEnabled(false);
        return;
    }
    back->setEnabled(alignmentWindowCanStep(source, vertical, -1));
    forward->setEnabled(alignmentWindowCanStep(source, vertical, 1));
}

void ScannerUtilityView::savePositionAlignmentTheDist(int, PropertyList*) {
    const int s = m_iAlignmentSource;
    // Nothing is written unless the user has moved the window; the ratio is tested too, since a
    // position cannot be converted without it.
    if (!m_bAlignmentAvailable || !validSource(s) || !m_bAlignmentMoved[s] || m_dRatio[s] <= 0) return;
    // A window moved away and back again stands on its starting pixels and needs no write.
    if (m_iXPos[s] == m_iXPosRead[s] && m_iYPos[s] == m_iYPosRead[s]) return;
    // An axis the user left alone keeps the driver's own value (no loss from the conversion).
    tagSCANAPI_XY origin{};
    // With a ratio of 2 and a driver origin of 45, x was read as pixel 22. Left there it keeps 45,
    // where converting back would give 44; moved to 25 it becomes 50.
    origin.x = m_iXPos[s] == m_iXPosRead[s] ? m_originRead[s].x : std::trunc(m_iXPos[s] * m_dRatio[s]);
    origin.y = m_iYPos[s] == m_iYPosRead[s] ? m_originRead[s].y : std::trunc(m_iYPos[s] * m_dRatio[s]);
    // After a pre-scan still running has put its origin back, so the new origin is the last.
    const _SCANAPI_INPUT_SOURCE input = inputSource(s);
    Scanner.afterPrescan([input, origin] {
        // The captured values are copies, because this may run after the dialog has closed.
        tagSCANAPI_XY written = origin;
        Scanner.scannerOrigin(input, SCANAPI_UNIT_ORIGIN, &written, nullptr, ORIGIN_METHOD_SET);
    });
}

// ---------------------------------------------------------------------------------------------

void ScannerUtilityView::runAlert(const std::string& key) {
    // The alert is modal, so the caller goes on only after the user has closed it.
    NSAlert alert;
    alert.setMessageText(NSLocalizedStringFromTable(key, kLocalizedTable));
    alert.addButtonWithTitle(NSLocalizedStringFromTable("OK", kLocalizedTable));
    alert.runModal();
}
