// The Scanner Utility dialog, driven offscreen against the simulated driver: tabs by their
// Enable keys, power save read, changed, defaulted and saved, the alignment pre-scan, its
// window and arrows, and what OK and Cancel leave behind in the driver and the settings file.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AppKit/NSApplication.h"
#include "AppKit/NSButton.h"
#include "AppKit/NSImageView.h"
#include "AppKit/NSMatrix.h"
#include "AppKit/NSPopUpButton.h"
#include "AppKit/NSStepper.h"
#include "AppKit/NSTabView.h"
#include "AppKit/NSTabViewItem.h"
#include "AppKit/NSTextField.h"
#include "AppKit/NSWindow.h"
#include "Foundation/FileManager.h"
#include "Foundation/Localization.h"
#include "Foundation/Log.h"
#include "Foundation/PropertyList.h"
#include "Foundation/Task.h"
#include "KTRMorvaneUtility/KTRImageUtility.h"
#include "KTRMorvaneUtility/KTRMorvaneCommonUtility.h"
#include "Morvane/ScannerTestSupport.h"
#include "Morvane/ScannerUtility/Scanner.h"
#include "Morvane/ScannerUtility/ScannerUtility.h"
#include "Morvane/ScannerUtility/ScannerUtilityView.h"
#include "support/AccessibleTree.h"
#include "support/EventLoop.h"
#include "support/ModalScript.h"
#include "support/Screenshot.h"
#include "support/TempRoot.h"

namespace {

using scannertest::ScannerTest;

// Drives the real dialog without a user and checks what it leaves in the simulated driver and in
// the settings file. A test first sets the driver's state and writes the settings, then hands
// runDialog a callback that presses controls while the modal loop runs, and afterwards reads the
// driver's values, its call log and the saved file. The callback has to end the loop itself, and
// answers to alerts are queued before the step that raises them. Expected texts go through the
// same localization lookup as the dialog's, so the tests do not depend on the language.
std::string localized(const std::string& key) { return NSLocalizedStringFromTable(key, "MorvaneLocalized"); }

// A dictionary from key/value pairs.
PropertyList dict(std::vector<std::pair<std::string, PropertyList>> entries) {
    PropertyList d = PropertyList::dictionary();
    for (auto& [key, value] : entries) d.setObjectForKey(std::move(value), key);
    return d;
}

// The "ScannerUtility" dictionary with the given tabs enabled, plus extra entries.
PropertyList scannerUtility(bool alignment, bool powerSave, bool calibrate = false, bool counter = false,
                            std::vector<std::pair<std::string, PropertyList>> extra = {}) {
    PropertyList d = dict({{kEnablePositionAlignment, alignment},
                           {kEnablePowerSaveControl, powerSave},
                           {kEnableCalibrateTime, calibrate},
                           {kEnableScanCounter, counter}});
    for (auto& [key, value] : extra) d.setObjectForKey(std::move(value), key);
    return d;
}

// A pre-scan entry for source 0 ("Position Alignment" -> "0").
std::pair<std::string, PropertyList> alignmentEntry(PropertyList entry = PropertyList::dictionary()) {
    // The source number is a string key here. An empty entry is enough to make the pre-scan
    // available with its default settings, whereas leaving out the entry disables the tab.
    return {"Position Alignment", dict({{"0", std::move(entry)}})};
}

// Searches depth first, the view itself before its children, and answers the first button whose
// title matches exactly, or null. Titles are localized in the dialog, so callers pass localized
// text.
std::shared_ptr<NSButton> findButton(const std::shared_ptr<NSView>& view, const std::string& title) {
    if (!view) return nullptr;
    if (auto button = std::dynamic_pointer_cast<NSButton>(view); button && button->title() == title) return button;
    for (const auto& child : view->subviews())
        if (auto found = findButton(child, title)) return found;
    return nullptr;
}

// Adds a temporary root, scripted modal answers and the dialog itself to the scanner fixture.
// gtest makes a new fixture object for each test, so no queued answer or view carries over from
// one test to the next.
class ScannerUtilityTest : public ScannerTest {
protected:
    void SetUp() override {
        NSApp();
        // The root is made before the driver is loaded and the settings path is asked for, and it
        // is removed last in TearDown.
        root = std::make_unique<TempRoot>();
        ScannerTest::SetUp();
        // Has to follow the base SetUp, which resolves the driver's control functions and then
        // resets the driver. A test that calls sim.Reset() itself and scans again chooses the
        // image again for the same reason.
        sim.SetImage(0, "pattern:rows");
        settingsPath = KTRMorvaneCommonUtility::sharedCommonUtility().getMorvaneSettingsPlist();
    }
    void TearDown() override {
        // Undoes SetUp in reverse: the view goes while the driver and the temporary root are still
        // there, then the driver state, then the root.
        view.reset();
        ScannerTest::TearDown();
        root.reset();
    }

    // Replaces the whole settings file. A failed ASSERT in here leaves this helper but not the
    // test that called it.
    void writeSettings(const PropertyList& scannerUtilityDictionary) {
        PropertyList settings = dict({{"ShowQuitMsg", true}, {"ScannerUtility", scannerUtilityDictionary}});
        ASSERT_TRUE(PropertyList::writeFileAtomically(settingsPath, settings));
    }
    // A missing file or dictionary gives an empty PropertyList, so the lookups that follow fall
    // back to their default values and the comparison fails instead of a null being followed.
    PropertyList savedScannerUtility() {
        auto settings = PropertyList::dictionaryWithContentsOfFile(settingsPath);
        const PropertyList* su = settings ? settings->objectForKey("ScannerUtility") : nullptr;
        return su ? *su : PropertyList();
    }
    // A file that cannot be read counts as empty text, so comparing bytes before and after also
    // notices a file that vanished.
    std::string settingsBytes() { return NSFileManager::contentsAtPath(settingsPath).value_or(""); }

    // Opens the dialog over the settings file, runs `during` inside its modal loop and answers
    // the code the loop ended with (a `during` that ends nothing is failed by the deadline).
    long runDialog(std::function<void(ScannerUtilityView&)> during) {
        // Kept in the fixture because the callback reaches the view through `this` while the modal
        // loop runs. The view stays readable after the loop until the next run or TearDown
        // replaces it.
        view = std::make_shared<ScannerUtilityView>();
        auto settings = PropertyList::dictionaryWithContentsOfFile(settingsPath);
        // Queued before the dialog opens, because the opening call does not return until the modal
        // loop has ended.
        modal.windowDuring([this, during] { during(*view); });
        // The script keeps the runs of earlier dialogs of the same test. On a third call two
        // window runs may already be recorded, and this dialog's own is then windows[2].
        const size_t before = modal.runsOf(NSModalKind::Window).size();
        view->openScannerUtilityThePathOSVersionLess105(settings ? &*settings : nullptr, settingsPath, false);
        const auto windows = modal.runsOf(NSModalKind::Window);   // the dialog's run comes first
        // -9999 stands for a dialog that never opened. It differs from 0 for Cancel and 1 for OK,
        // so a missing dialog cannot pass for either.
        return windows.size() > before ? windows[before].response : -9999;
    }

    // Keeps the order in which the tab view holds its items, so the comparisons check the order of
    // the tabs as well as their presence.
    std::vector<std::string> tabIdentifiers(ScannerUtilityView& v) {
        std::vector<std::string> ids;
        for (const auto& item : v.ScannerUtilityTopView->tabViewItems()) ids.push_back(item->identifier());
        return ids;
    }
    // Lines of the driver's call log that contain `text`.
    std::vector<std::string> logLines(const std::string& text) {
        std::vector<std::string> lines;
        // The match is a plain substring: "pfnScannerOrigin" finds reads and writes of the origin,
        // while "pfnScannerOrigin write" leaves the reads out.
        for (const std::string& line : componentsSeparatedByString(callLog(), "\n"))
            if (line.find(text) != std::string::npos) lines.push_back(line);
        return lines;
    }
    // The click returns once the pre-scan's panel loop has ended, so results can be checked on the
    // next line. If that loop is ended from outside, the scan may still be running at that point.
    static void clickScan(ScannerUtilityView& v) { v.buttonAlignmentScan->performClick(); }

    std::unique_ptr<TempRoot> root;
    // Answers the modal loops a test runs into and records each with its kind, message and
    // response. The tests count and inspect these records by kind.
    ModalScript modal;
    RecordingLauncher launcher;
    std::string settingsPath;
    std::shared_ptr<ScannerUtilityView> view;
};

// ---- Opening, tabs, Help, Cancel -----------------------------------------------------------

TEST_F(ScannerUtilityTest, TabsAreKeptByTheirEnableKeys) {
    struct Case {
        PropertyList alignment, powerSave, calibrate, counter;
        std::vector<std::string> tabs;
    };
    // The Enable keys are read by meaning and not by type: true, "YES" and 1 keep a tab, while
    // false, "NO", 0 and an empty value drop it. The second row therefore keeps just the last two
    // tabs.
    const std::vector<Case> cases = {
        {true, true, true, true,
         {kEnablePositionAlignment, kEnablePowerSaveControl, kEnableCalibrateTime, kEnableScanCounter}},
        {false, PropertyList(), "YES", 1, {kEnableCalibrateTime, kEnableScanCounter}},
        {"NO", true, 0, PropertyList(), {kEnablePowerSaveControl}},
    };
    for (const Case& c : cases) {
        // The pre-scan entry is present in every case, so whether the alignment tab shows depends
        // on its Enable key and not on a missing entry.
        PropertyList su = dict({alignmentEntry()});
        su.setObjectForKey(c.alignment, kEnablePositionAlignment);
        su.setObjectForKey(c.powerSave, kEnablePowerSaveControl);
        su.setObjectForKey(c.calibrate, kEnableCalibrateTime);
        su.setObjectForKey(c.counter, kEnableScanCounter);
        writeSettings(su);
        std::vector<std::string> shown;
        EXPECT_EQ(runDialog([&](ScannerUtilityView& v) {
                      shown = tabIdentifiers(v);
                      v.ScannerUtilityButtonCancel->performClick();
                  }),
                  0);
        EXPECT_EQ(shown, c.tabs);
    }
}

TEST_F(ScannerUtilityTest, DialogIsCentredOnTheMainWindowAndHelpOpensThePageWithoutAShell) {
    // The origin is away from (0, 0) and the window is larger than the dialog, so centring on it
    // differs from placing the dialog at the origin. A dialog 600 wide, for example, would have to
    // start at x = 100 + 400 / 2 = 300.
    auto main = std::make_shared<NSWindow>(NSMakeRect(100, 100, 1000, 800));
    main->makeKeyAndOrderFront();
    main->makeMainWindow();
    writeSettings(scannerUtility(false, true));
    // Both values are copied out while the dialog is open and checked after the run.
    NSRect frame{};
    bool helpShown = false;
    runDialog([&](ScannerUtilityView& v) {
        frame = v.m_ScannerUtilityWindow->frame();
        helpShown = !v.ScannerUtilityButtonHelp->isHidden();
        v.ScannerUtilityButtonHelp->performClick();
        v.ScannerUtilityButtonCancel->performClick();
    });
    EXPECT_EQ(frame.origin.x, 100 + (1000 - frame.size.width) / 2);
    EXPECT_EQ(frame.origin.y, 100 + (800 - frame.size.height) / 2);
    ASSERT_TRUE(helpShown);
    const auto calls = launcher.calls();
    // Exactly one request, an "openFile" with the page's path as its single argument: no command
    // line is put together. The page must also exist in the build tree, since a well-formed path
    // alone would not help the user.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].operation, "openFile");
    ASSERT_EQ(calls[0].arguments.size(), 1u);
    EXPECT_TRUE(hasSuffix(calls[0].arguments[0], "/share/quillory/help/ScannerUtility.html"));
    EXPECT_TRUE(NSFileManager::fileExistsAtPath(calls[0].arguments[0]));
    main->close();
}

TEST_F(ScannerUtilityTest, MissingSettingsOpenNothingAndMissingDictionaryIsReported) {
    // No settings file: nothing at all is shown.
    ScannerUtility::sharedScannerUtility()->openUtility();
    // The fresh temporary root holds no settings file yet. runs() covers modal loops of every
    // kind, so an alert would fail this check too.
    EXPECT_TRUE(modal.runs().empty());

    // A settings file without "ScannerUtility": the alert, and no dialog.
    ASSERT_TRUE(PropertyList::writeFileAtomically(settingsPath, dict({{"ShowQuitMsg", true}})));
    modal.alertButton(0);
    ScannerUtility::sharedScannerUtility()->openUtility();
    const auto runs = modal.runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].kind, NSModalKind::Alert);
    EXPECT_EQ(runs[0].message, localized("IDS_Can't_Find_ScannerUtility_Setting"));
    // A localized lookup answers the key itself when the table has no entry. The comparison above
    // would pass in that case as well, so this line proves that the message has a text.
    EXPECT_NE(runs[0].message, "IDS_Can't_Find_ScannerUtility_Setting");
    EXPECT_EQ(runs[0].buttons, std::vector<std::string>{localized("OK")});
}

// Through the settings menu's way in: the Default button changes the dialog only; Cancel
// leaves the driver and the settings file as they were.
TEST_F(ScannerUtilityTest, CancelAfterChangesLeavesDriverAndFileAlone) {
    // Lamp time and origin start at values other than zero, so a write of 0 or of the pre-scan's
    // (0, 0) left behind would show in the checks at the end.
    sim.SetLampMinutes(25);
    sim.SetOrigin(0, 50, 30, 8, 8);
    writeSettings(scannerUtility(true, true, false, false, {alignmentEntry()}));
    const std::string before = settingsBytes();
    modal.windowDuring([] {
        // openUtility() makes its own view, which the fixture does not hold, so the controls are
        // found through the modal window and their titles.
        auto window = NSApp().modalWindow();
        ASSERT_TRUE(window);
        auto content = window->contentView();
        // The order matters: the arrows are disabled until a pre-scan has given an image, so Right
        // can move the window only after Scan.
        findButton(content, localized("Scan"))->performClick();
        findButton(content, localized("Right"))->performClick();
        findButton(content, localized("Default"))->performClick();
        findButton(content, localized("Cancel"))->performClick();
    });
    ScannerUtility::sharedScannerUtility()->openUtility();
    ASSERT_FALSE(modal.runsOf(NSModalKind::Window).empty());
    EXPECT_EQ(modal.runsOf(NSModalKind::Window).front().response, 0);
    EXPECT_EQ(settingsBytes(), before);
    EXPECT_EQ(sim.GetLampMinutes(), 25u);
    // The log is checked besides the value because writing the same 25 minutes again would leave
    // GetLampMinutes() unchanged. The origin has no such check, since the pre-scan itself writes
    // it and puts it back.
    EXPECT_TRUE(logLines("pfnLampOffTime write").empty());
    double x = 0, y = 0;
    sim.GetOrigin(0, &x, &y);
    EXPECT_EQ(x, 50);
    EXPECT_EQ(y, 30);
}

// ---- Power save ------------------------------------------------------------------------------

TEST_F(ScannerUtilityTest, PowerSaveIsReadWithItsDefaultsAndTheDriversTime) {
    struct Case {
        std::optional<PropertyList> powerSave;
        uint32_t lampMinutes;
        int min, max, minutes, defaultMinutes, mode;
    };
    // A lamp time of 0 in the driver lets the file or the defaults decide; another value wins over
    // the file, so the last row shows 15 and not the saved 20. The maximum also caps the rest:
    // with 30, both the default of 60 and the saved 45 become 30.
    const std::vector<Case> cases = {
        {std::nullopt, 0, 5, 120, 60, 60, 0},
        {PropertyList::dictionary(), 0, 5, 120, 60, 60, 0},
        {dict({{"Max PowerSave Time", 30}}), 0, 5, 30, 30, 30, 0},
        {dict({{"Max PowerSave Time", 30}, {"PowerSave Time", 45}}), 0, 5, 30, 30, 30, 0},
        {dict({{"PowerSave Time", 20}, {"PowerSave Mode", 1}, {"Min PowerSave Time", 10}}), 15, 10, 120, 15, 60, 1},
    };
    for (const Case& c : cases) {
        // Set before the dialog opens, since the driver's time is taken over while the dialog
        // fills its controls.
        sim.SetLampMinutes(c.lampMinutes);
        PropertyList su = scannerUtility(false, true);
        if (c.powerSave) su.setObjectForKey(*c.powerSave, "Power Save");
        writeSettings(su);
        runDialog([&](ScannerUtilityView& v) {
            EXPECT_EQ(v.m_iMinPowerSaveTime, c.min);
            EXPECT_EQ(v.m_iMaxPowerSaveTime, c.max);
            EXPECT_EQ(v.m_iCurrentPowerSaveMinutes, c.minutes);
            EXPECT_EQ(v.m_iDefaultPowerSaveTime, c.defaultMinutes);
            EXPECT_EQ(v.m_iCurrentPowerSaveMode, c.mode);
            EXPECT_EQ(v.txtPowerSaveWaitTime->intValue(), c.minutes);
            EXPECT_EQ(v.stPowerSaveWaitTime->intValue(), c.minutes);
            EXPECT_EQ(v.PowerSaveMode->selectedTag(), c.mode);
            // The cell with tag 2 is disabled in every case, whichever mode is stored. The minutes
            // field and the stepper depend on the mode instead and are off in mode 0.
            EXPECT_FALSE(v.PowerSaveMode->cellWithTag(2)->isEnabled());
            EXPECT_EQ(v.txtPowerSaveWaitTime->isEnabled(), c.mode != 0);
            EXPECT_EQ(v.stPowerSaveWaitTime->isEnabled(), c.mode != 0);
            v.ScannerUtilityButtonCancel->performClick();
        });
    }
}

// The minutes field and the stepper keep OK disabled outside the limits; OK then writes the
// driver and the file, creating the missing "Power Save" dictionary.
TEST_F(ScannerUtilityTest, ChangedMinutesAreCheckedAndSavedToDriverAndFile) {
    writeSettings(scannerUtility(false, true));
    EXPECT_EQ(runDialog([&](ScannerUtilityView& v) {
                  // The file has no "Power Save" dictionary, so the dialog starts in mode 0 with
                  // its field disabled. Choosing mode 1 enables the field and moves the keyboard
                  // focus into it.
                  v.PowerSaveMode->clickCell(v.PowerSaveMode->cellWithTag(1));
                  EXPECT_TRUE(v.ScannerUtilityButtonOK->isEnabled());
                  EXPECT_TRUE(v.txtPowerSaveWaitTime->isEnabled());
                  EXPECT_EQ(v.m_ScannerUtilityWindow->firstResponder(), v.txtPowerSaveWaitTime);
                  // 4 and 121 are the nearest values outside the limits 5 and 120, and "abc" is no
                  // number. Each disables OK but leaves the last accepted 60 in place, and Default
                  // stays enabled although 60 is also the default.
                  for (const char* typed : {"4", "121", "abc"}) {
                      v.txtPowerSaveWaitTime->userTypedText(typed);
                      EXPECT_FALSE(v.ScannerUtilityButtonOK->isEnabled()) << typed;
                      EXPECT_EQ(v.m_iCurrentPowerSaveMinutes, 60) << typed;
                      EXPECT_TRUE(v.PowerSaveButtonDefault->isEnabled()) << typed;
                  }
                  v.txtPowerSaveWaitTime->userTypedText("30");
                  EXPECT_TRUE(v.ScannerUtilityButtonOK->isEnabled());
                  EXPECT_EQ(v.m_iCurrentPowerSaveMinutes, 30);
                  // Stepping gives 31 only if the stepper took over the typed 30. A stepper still
                  // at 60 would give 61, so this checks that field and stepper follow each other.
                  v.stPowerSaveWaitTime->stepUp();
                  EXPECT_EQ(v.m_iCurrentPowerSaveMinutes, 31);
                  EXPECT_EQ(v.txtPowerSaveWaitTime->intValue(), 31);
                  EXPECT_TRUE(v.PowerSaveButtonDefault->isEnabled());
                  v.ScannerUtilityButtonOK->performClick();
              }),
              1);
    EXPECT_EQ(sim.GetLampMinutes(), 31u);
    const PropertyList su = savedScannerUtility();
    // The fallback of -1 is neither a mode nor a time within the limits, so a key that was not
    // written cannot pass for a saved value.
    EXPECT_EQ(su.integerAtKeyPath({"Power Save", "PowerSave Mode"}, -1), 1);
    EXPECT_EQ(su.integerAtKeyPath({"Power Save", "PowerSave Time"}, -1), 31);
    EXPECT_TRUE(logLines("pfnScannerOrigin").empty());   // no alignment tab: the origin is not touched
}

// Mode 0 with a default of 60: the warning, the driver gets 0 (after the power-save level),
// and the file keeps the shown minutes.
TEST_F(ScannerUtilityTest, AlwaysOnWarnsAndWritesZeroKeepingTheShownMinutes) {
    // The file below has no "PowerSave Time", so the 25 minutes the dialog shows come from the
    // driver.
    sim.SetLampMinutes(25);
    writeSettings(scannerUtility(false, true, false, false,
                                 {{"Power Save", dict({{"PowerSave Mode", 1}, {"Enable Power Save Mode", true}})}}));
    // The warning is raised by the OK click inside the callback, so its answer has to be waiting
    // before the dialog runs.
    modal.alertButton(0);
    EXPECT_EQ(runDialog([&](ScannerUtilityView& v) {
                  EXPECT_EQ(v.m_iCurrentPowerSaveMinutes, 25);
                  EXPECT_EQ(v.m_iPowerSaveLavel, 25);
                  v.PowerSaveMode->clickCell(v.PowerSaveMode->cellWithTag(0));
                  EXPECT_FALSE(v.txtPowerSaveWaitTime->isEnabled());
                  EXPECT_TRUE(v.PowerSaveButtonDefault->isEnabled());
                  v.ScannerUtilityButtonOK->performClick();
              }),
              1);
    const auto alerts = modal.runsOf(NSModalKind::Alert);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].message, localized("IDS_PowerSaveWarning"));
    EXPECT_EQ(sim.GetLampMinutes(), 0u);
    // The number before the arrow is what was written and the one after it is the driver's result.
    // The level 25 goes first and the 0 second; in the opposite order the driver would be left at
    // 25 minutes.
    EXPECT_EQ(logLines("pfnLampOffTime write"),
              (std::vector<std::string>{"pfnLampOffTime write 25 -> 0", "pfnLampOffTime write 0 -> 0"}));
    const PropertyList su = savedScannerUtility();
    // Mode 0 is a real value here. With the fallback of -1 a stored 0 can be told from a key that
    // is missing.
    EXPECT_EQ(su.integerAtKeyPath({"Power Save", "PowerSave Mode"}, -1), 0);
    EXPECT_EQ(su.integerAtKeyPath({"Power Save", "PowerSave Time"}, -1), 25);
    // This key was in the file before. Saving changes the mode and the time inside the existing
    // dictionary and does not start a new one, so the key survives.
    EXPECT_TRUE(su.boolAtKeyPath({"Power Save", "Enable Power Save Mode"}));
}

// Starts from a file with 90 minutes, a default of its own and no stored mode. The Default button
// has to bring back the file's 45 and not the built-in 60, and it also switches the mode to 1,
// since a wait time has no effect in mode 0.
TEST_F(ScannerUtilityTest, DefaultButtonRestoresTheDefaultAndSaves) {
    writeSettings(scannerUtility(false, true, false, false,
                                 {{"Power Save", dict({{"PowerSave Time", 90}, {"Default PowerSave Time", 45}})}}));
    runDialog([&](ScannerUtilityView& v) {
        EXPECT_EQ(v.m_iCurrentPowerSaveMinutes, 90);
        v.PowerSaveButtonDefault->performClick();
        EXPECT_EQ(v.m_iCurrentPowerSaveMinutes, 45);
        EXPECT_EQ(v.m_iCurrentPowerSaveMode, 1);
        EXPECT_EQ(v.PowerSaveMode->selectedTag(), 1);
        EXPECT_EQ(v.txtPowerSaveWaitTime->intValue(), 45);
        EXPECT_FALSE(v.PowerSaveButtonDefault->isEnabled());   // nothing left to restore
        EXPECT_TRUE(v.ScannerUtilityButtonOK->isEnabled());
        v.ScannerUtilityButtonOK->performClick();
    });
    // The button alone changes what the dialog shows. The driver and the file get the 45 minutes
    // from the OK click.
    EXPECT_EQ(sim.GetLampMinutes(), 45u);
    EXPECT_EQ(savedScannerUtility().integerAtKeyPath({"Power Save", "PowerSave Time"}), 45);
    EXPECT_EQ(savedScannerUtility().integerAtKeyPath({"Power Save", "PowerSave Mode"}), 1);
}

// OK reads the file again: what was written meanwhile stays, and a file that has become
// unreadable is left as it is.
TEST_F(ScannerUtilityTest, OkKeepsWhatWasWrittenMeanwhileAndNeverReplacesAnUnreadableFile) {
    writeSettings(scannerUtility(false, true, false, false, {{"Power Save", dict({{"Default PowerSave Time", 45}})}}));
    EXPECT_EQ(runDialog([&](ScannerUtilityView& v) {
                  // Runs inside the modal loop, after the dialog was given its settings. If OK
                  // saved that earlier copy, the key added here would be lost.
                  PropertyList settings = *PropertyList::dictionaryWithContentsOfFile(settingsPath);
                  settings.setObjectForKey("written meanwhile", "MpdfFileName");
                  ASSERT_TRUE(PropertyList::writeFileAtomically(settingsPath, settings));
                  v.PowerSaveButtonDefault->performClick();
                  v.ScannerUtilityButtonOK->performClick();
              }),
              1);
    auto saved = PropertyList::dictionaryWithContentsOfFile(settingsPath);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->stringForKey("MpdfFileName"), "written meanwhile");
    // The saved time is merged into the dictionary that is on disk now, next to the default of 45
    // that was already there.
    EXPECT_EQ(saved->integerAtKeyPath({"ScannerUtility", "Power Save", "PowerSave Time"}), 45);
    EXPECT_EQ(saved->integerAtKeyPath({"ScannerUtility", "Power Save", "Default PowerSave Time"}), 45);

    const std::string unreadable = "not a property list";
    EXPECT_EQ(runDialog([&](ScannerUtilityView& v) {
                  // The dialog opened from a valid file and the file is spoiled only afterwards.
                  // OK still ends the dialog with 1, so the answer of the loop does not tell
                  // whether the file was saved.
                  ASSERT_TRUE(NSFileManager::createFileAtPath(settingsPath, unreadable));
                  v.ScannerUtilityButtonOK->performClick();
              }),
              1);
    EXPECT_EQ(settingsBytes(), unreadable);
}

// ---- Position alignment ------------------------------------------------------------------------

// Optical 1200 dpi, pre-scan 300 dpi: ratio 4. The origin (50, 30) shows as pixel (12, 7); one
// step right gives 13, and OK writes x 52 while the untouched y keeps the driver's 30.
TEST_F(ScannerUtilityTest, PrescanShowsTheWindowAtTheOriginAndOkWritesTheMovedOrigin) {
    // 50 / 4 = 12.5 and 30 / 4 = 7.5 are both cut down to whole pixels. Writing an unmoved axis
    // back from its pixel would turn 30 into 7 * 4 = 28, which is why y has to keep the driver's
    // own value.
    sim.SetOrigin(0, 50, 30, 8, 8);
    writeSettings(scannerUtility(true, false, false, false, {alignmentEntry()}));
    EXPECT_EQ(runDialog([&](ScannerUtilityView& v) {
                  EXPECT_EQ(v.m_dRatio[0], 4.0);
                  EXPECT_EQ(v.m_iXPos[0], 12);
                  EXPECT_EQ(v.m_iYPos[0], 7);
                  EXPECT_EQ(v.cboScannerUtilityAlignmentSource->itemTitles(),
                            std::vector<std::string>{NSLocalizedStringFromTable("Flatbed", "InfoPlist")});
                  EXPECT_EQ(v.cboScannerUtilityAlignmentSource->selectedItem()->identifier(), "0");
                  // With the alignment tab alone there is nothing to save before a pre-scan, so OK
                  // and the arrows wait for it.
                  EXPECT_FALSE(v.ScannerUtilityButtonOK->isEnabled());
                  EXPECT_FALSE(v.buttonAlignmentRight->isEnabled());

                  clickScan(v);
                  EXPECT_EQ(modal.runsOf(NSModalKind::ProgressPanel).size(), 1u);
                  EXPECT_EQ(modal.runsOf(NSModalKind::ProgressPanel)[0].message, localized("Scanning..."));
                  EXPECT_TRUE(v.ScannerUtilityButtonOK->isEnabled());
                  EXPECT_TRUE(v.ScannerUtilityButtonCancel->isEnabled());
                  ASSERT_TRUE(v.m_pObjOriginal && v.m_pObjScale);
                  KTRImageUtility& images = KTRImageUtility::sharedImageUtility();
                  // The pre-scan area is one inch by one inch, as the scan property checked below
                  // shows, so 300 dpi gives 300 pixels each way.
                  EXPECT_EQ(images.getWidthOfImageData(v.m_pObjOriginal), 300u);
                  EXPECT_EQ(images.getHeightOfImageData(v.m_pObjOriginal), 300u);
                  EXPECT_EQ(images.getWidthOfImageData(v.m_pObjScale), 120u);   // half the 240 x 180 preview
                  EXPECT_EQ(images.getHeightOfImageData(v.m_pObjScale), 90u);
                  // The window's top-left pixel is pre-scan pixel (12, 7): the pattern's
                  // R, G, B = 12 + 7 + 85c, held as B, G, R.
                  const KTRImagePixels pixels = images.getPixelsOfImageData(v.m_pObjScale);
                  // Stops here on null, because the lines below index the pixels directly.
                  ASSERT_TRUE(pixels.data);
                  EXPECT_EQ(pixels.data[2], 19);
                  EXPECT_EQ(pixels.data[1], 19 + 85);
                  EXPECT_EQ(pixels.data[0], 19 + 170);
                  ASSERT_TRUE(v.AlignmentPreview->image());
                  // The cut-out of 120 x 90 pixels is shown at twice its size, which fills the 240
                  // x 180 preview.
                  EXPECT_EQ(v.AlignmentPreview->image()->size(), NSMakeSize(240, 180));
                  for (const auto& arrow : {v.buttonAlignmentUp, v.buttonAlignmentDown, v.buttonAlignmentLeft,
                                            v.buttonAlignmentRight})
                      EXPECT_TRUE(arrow->isEnabled());

                  ConsoleCapture console;
                  v.buttonAlignmentRight->performClick();
                  EXPECT_TRUE(console.contains("X= 13 Y= 7"));
                  EXPECT_EQ(v.m_iXPos[0], 13);
                  v.ScannerUtilityButtonOK->performClick();
              }),
              1);

    // The pre-scan ran at (0, 0) and put the origin back; OK wrote the moved one.
    EXPECT_EQ(logLines("pfnScannerOrigin write"),
              (std::vector<std::string>{"pfnScannerOrigin write source=0 origin=0,0 -> 0",
                                        "pfnScannerOrigin write source=0 origin=50,30 -> 0",
                                        "pfnScannerOrigin write source=0 origin=52,30 -> 0"}));
    // Holds what the driver was last asked to scan. lastRecord also compares the record's size, so
    // a record of another length fails here instead of being read in part.
    tagSCANAPI_SCAN_PROPERTY property{};
    ASSERT_TRUE(lastRecord(SIMSCANNER_RECORD_SCAN_PROPERTY, property));
    // Fields of packed records are copied out (+) rather than bound to references.
    EXPECT_EQ(+property.dwXResolution, 300u);
    EXPECT_EQ(+property.imageType, SCANAPI_IMAGE_COLOR);
    const tagSCANAPI_SCAN_AREA area = property.area;
    EXPECT_EQ(+area.origin.x, 0.0);
    EXPECT_EQ(+area.origin.y, 0.0);
    EXPECT_EQ(+area.extent.x, 1.0);
    EXPECT_EQ(+area.extent.y, 1.0);
    EXPECT_EQ(+scanner().MyScanInfo()->byReserved, 1);
}

// An axis with adjustment 0 stays locked; Up at y = 0 changes nothing; OK without a move (or
// with the window back where it started) writes no origin.
TEST_F(ScannerUtilityTest, LockedAxisEdgeAndUnmovedWindowWriteNothing) {
    // The last two arguments are the adjustments: 0 locks the horizontal axis and 8 leaves the
    // vertical one free. At y = 0 the Up arrow is off as well, but because of the edge and not
    // because of a lock.
    sim.SetOrigin(0, 0, 0, 0, 8);
    writeSettings(scannerUtility(true, false, false, false, {alignmentEntry()}));
    runDialog([&](ScannerUtilityView& v) {
        clickScan(v);
        EXPECT_FALSE(v.buttonAlignmentLeft->isEnabled());
        EXPECT_FALSE(v.buttonAlignmentRight->isEnabled());
        EXPECT_FALSE(v.buttonAlignmentUp->isEnabled());
        EXPECT_TRUE(v.buttonAlignmentDown->isEnabled());
        // Called directly, past the disabled button, so that the handler's own limit is tested: y
        // has to stay at 0 and not become -1.
        v.doAlignmentUp(nullptr);
        EXPECT_EQ(v.m_iYPos[0], 0);
        EXPECT_FALSE(v.buttonAlignmentUp->isEnabled());
        // Choosing the same source again keeps the locked axis locked.
        v.cboScannerUtilityAlignmentSource->userSelectedItemAtIndex(0);
        EXPECT_FALSE(v.buttonAlignmentLeft->isEnabled());
        // Down and Up bring the window back to where it started. OK compares positions and does
        // not count clicks, so it finds no move to write.
        v.buttonAlignmentDown->performClick();
        EXPECT_EQ(v.m_iYPos[0], 1);
        v.buttonAlignmentUp->performClick();
        EXPECT_EQ(v.m_iYPos[0], 0);
        v.ScannerUtilityButtonOK->performClick();
    });
    EXPECT_EQ(logLines("pfnScannerOrigin write").size(), 2u);   // only the pre-scan's (0, 0) and restore
}

// The window is clamped inside the pre-scan, also when the preview is wider than twice it.
TEST_F(ScannerUtilityTest, WindowIsClampedInsideThePrescan) {
    struct Case {
        int dpi;
        double previewWidth;
        double originX;
        int x;
        uint64_t windowWidth, windowHeight;
    };
    const std::vector<Case> cases = {
        {300, 400, 600, 100, 200, 90},   // 300 px pre-scan, x 150 -> 300 - 200
        {75, 240, 0, 0, 75, 75},         // 75 px pre-scan, window of 120 x 90 cut to the image
    };
    for (const Case& c : cases) {
        sim.SetOrigin(0, c.originX, 0, 8, 8);
        writeSettings(scannerUtility(true, false, false, false, {alignmentEntry(dict({{"DPI", c.dpi}}))}));
        runDialog([&](ScannerUtilityView& v) {
            // The cut-out is half the preview's size and is placed when the pre-scan ends, so the
            // preview is resized before the scan.
            v.AlignmentPreview->setFrameSize(NSMakeSize(c.previewWidth, 180));
            clickScan(v);
            ASSERT_TRUE(v.m_pObjScale);
            EXPECT_EQ(v.m_iXPos[0], c.x);
            EXPECT_EQ(KTRImageUtility::sharedImageUtility().getWidthOfImageData(v.m_pObjScale), c.windowWidth);
            EXPECT_EQ(KTRImageUtility::sharedImageUtility().getHeightOfImageData(v.m_pObjScale), c.windowHeight);
            // In both cases the window already touches the right edge, 100 + 200 = 300 and 0 + 75
            // = 75, so there is no step left in that direction.
            EXPECT_FALSE(v.buttonAlignmentRight->isEnabled());
            v.ScannerUtilityButtonCancel->performClick();
        });
        // Clears the driver's state for the next case, which also means choosing the image again.
        sim.Reset();
        sim.SetImage(0, "pattern:rows");
    }
}

// A window put back inside the pre-scan has not been moved on that axis: moving the other axis
// writes the driver's own x, not the clamped one.
TEST_F(ScannerUtilityTest, ClampedAxisKeepsTheDriversOriginWhenTheOtherAxisMoves) {
    sim.SetOrigin(0, 600, 0, 8, 8);   // x pixel 150, beyond a 400-point preview over 300 pixels
    writeSettings(scannerUtility(true, false, false, false, {alignmentEntry()}));
    runDialog([&](ScannerUtilityView& v) {
        v.AlignmentPreview->setFrameSize(NSMakeSize(400, 180));
        clickScan(v);
        EXPECT_EQ(v.m_iXPos[0], 100);
        v.buttonAlignmentDown->performClick();
        EXPECT_EQ(v.m_iYPos[0], 1);
        v.ScannerUtilityButtonOK->performClick();
    });
    const auto writes = logLines("pfnScannerOrigin write");
    ASSERT_FALSE(writes.empty());
    // Moving y by one pixel writes 1 * 4 = 4. For x the driver's 600 is expected, because taking
    // it from the clamped pixel would write 100 * 4 = 400 although the user never moved that axis.
    EXPECT_EQ(writes.back(), "pfnScannerOrigin write source=0 origin=600,4 -> 0");
}

// No optical resolution, or pre-scan settings beyond the resolution or the bed: the tab says
// so, scans nothing and saves nothing.
TEST_F(ScannerUtilityTest, AlignmentTabStaysDisabledWhenItCannotWork) {
    struct Case {
        const char* name;
        bool noOpticalResolution;
        std::optional<PropertyList> entry;
    };
    // Each row breaks one condition. 2400 dpi exceeds the optical 1200, and a position of 1000
    // plus a width of 2000 reaches 3000, so position and width have to be judged together. A
    // missing entry counts like an unusable one.
    const std::vector<Case> cases = {
        {"optical resolution 0", true, PropertyList::dictionary()},
        {"no entry", false, std::nullopt},
        {"DPI above optical", false, dict({{"DPI", 2400}})},
        {"area beyond the bed", false, dict({{"Width", 2000}, {"Pos X", 1000}})},
        {"negative position", false, dict({{"Pos Y", -10}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.noOpticalResolution) {
            ASSERT_EQ(sim.SetSource(0, 0, 0, 0, 0, 0, 0), 0);   // no flatbed: optical 0
        }
        // A usable origin is set in every case, so a disabled tab cannot be due to the origin.
        sim.SetOrigin(0, 50, 30, 8, 8);
        // Power save is enabled too, which gives the dialog a second tab with something to save
        // while alignment is unavailable.
        PropertyList su = scannerUtility(true, true);
        if (c.entry) su.setObjectForKey(dict({{"0", *c.entry}}), "Position Alignment");
        writeSettings(su);
        runDialog([&](ScannerUtilityView& v) {
            EXPECT_FALSE(v.buttonAlignmentScan->isEnabled());
            EXPECT_EQ(v.txtAlignmentStatus->stringValue(), localized("IDS_PositionAlignment_Unavailable"));
            if (c.noOpticalResolution) {
                v.ScannerUtilityTopView->selectTabViewItemWithIdentifier(kEnablePositionAlignment);
                saveScreenshot(*v.m_ScannerUtilityWindow, "ScannerUtility-PositionAlignment-Unavailable");
            }
            // The Scan button is disabled, so the handler is called directly. It has to refuse by
            // itself, as the count of zero started scans below confirms.
            v.doAlignmentScan(nullptr);
            // Changes a setting of the other tab before OK is pressed. Saving that change must not
            // write an origin along the way.
            v.PowerSaveMode->clickCell(v.PowerSaveMode->cellWithTag(1));
            v.ScannerUtilityButtonOK->performClick();
        });
        EXPECT_EQ(calls(SCANAPI_SLOT_START_SCAN), 0u);
        EXPECT_TRUE(logLines("pfnScannerOrigin write").empty());
        // Comes after the checks, which need this case's calls, and keeps the missing flatbed of
        // the first row out of the next one.
        sim.Reset();
    }
}

// The dialog reads the origin when it opens, so the error is injected first. Without a known
// origin there would be nothing to put back after a pre-scan, which is why the dialog neither
// scans nor writes in this state.
TEST_F(ScannerUtilityTest, FailedOriginReadDisablesTheTabAndWritesNothing) {
    sim.InjectResult(SCANAPI_SLOT_SCANNER_ORIGIN, SCANAPI_RET_GENERAL_ERROR, 0, -1);
    writeSettings(scannerUtility(true, false, false, false, {alignmentEntry()}));
    runDialog([&](ScannerUtilityView& v) {
        EXPECT_FALSE(v.buttonAlignmentScan->isEnabled());
        // Queued just before the call that raises the alert. The count of one below also shows
        // that opening the dialog reported nothing by itself.
        modal.alertButton(0);
        v.doAlignmentScan2();   // even when reached, nothing is written or scanned; the user is told
        const auto alerts = modal.runsOf(NSModalKind::Alert);
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0].message, localized("IDS_ScannerOrigin_ReadFailed"));
        // OK is forced on so that the click reaches the saving code, which must write no origin
        // when none was read.
        v.ScannerUtilityButtonOK->setEnabled(true);
        v.ScannerUtilityButtonOK->performClick();
    });
    EXPECT_EQ(calls(SCANAPI_SLOT_START_SCAN), 0u);
    EXPECT_TRUE(logLines("pfnScannerOrigin write").empty());
}

// Not connected or already scanning: nothing is scanned; a pre-scan without an image shows
// the resource-lack alert after the scan loop's own report.
TEST_F(ScannerUtilityTest, PrescanFailuresScanNothingOrAreReported) {
    std::vector<uint8_t> scratch;
    KTRImageBuffer* image = nullptr;
    _tagMYSCANINFO request{};
    // Scanner is a global object, so the flag set here to imitate a running scan is cleared again
    // before the next step. Left set, it would make later scans refuse as well.
    Scanner.m_bScanning = true;
    EXPECT_FALSE(Scanner.DoScanImageLib(request, &image, nullptr, scratch));
    Scanner.m_bScanning = false;
    sim.SetConnected(0);
    EXPECT_FALSE(Scanner.DoScanImageLib(request, &image, nullptr, scratch));
    // A refused scan has to leave the flag clear, or every later attempt would look like a second
    // scan during a running one.
    EXPECT_FALSE(Scanner.m_bScanning);
    EXPECT_EQ(calls(SCANAPI_SLOT_SET_SCAN_PROPERTY), 0u);
    EXPECT_TRUE(modal.runs().empty());
    sim.SetConnected(1);

    sim.SetOrigin(0, 40, 40, 8, 8);
    // The driver answers the start of the scan with no page, so the pre-scan gets no image even
    // though the scanner is connected.
    sim.InjectResult(SCANAPI_SLOT_START_SCAN, SCANAPI_RET_NO_MORE_PAGE, 0, 1);
    writeSettings(scannerUtility(true, false, false, false, {alignmentEntry()}));
    // Two answers are needed, one for the scan loop's report and one for the dialog's own alert.
    // Of the two, just the second has its text checked below.
    modal.alertButton(0).alertButton(0);
    runDialog([&](ScannerUtilityView& v) {
        clickScan(v);
        // Without an image there is nothing to move a window over, so the preview stays empty and
        // the arrows stay disabled.
        EXPECT_FALSE(v.m_pObjOriginal);
        EXPECT_FALSE(v.AlignmentPreview->image());
        EXPECT_FALSE(v.buttonAlignmentDown->isEnabled());
        v.ScannerUtilityButtonCancel->performClick();
    });
    const auto alerts = modal.runsOf(NSModalKind::Alert);
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_EQ(alerts[1].source, "NSAlert");
    EXPECT_EQ(alerts[1].message, localized("IDS_SP_Resource_Lack"));
    double x = 0, y = 0;
    sim.GetOrigin(0, &x, &y);
    EXPECT_EQ(x, 40);   // put back after the pre-scan
    EXPECT_EQ(y, 40);
}

// The pre-scan's panel loop ended from outside while the driver still scans: the dialog goes
// on at once, but the origin (0, 0) the scan runs with is put back only once the scan has ended.
TEST_F(ScannerUtilityTest, AnAbandonedPrescanPutsTheOriginBackOnlyAfterTheScanEnds) {
    sim.SetOrigin(0, 40, 40, 8, 8);
    writeSettings(scannerUtility(true, false, false, false, {alignmentEntry()}));
    // Values the driver would not give here, so a GetOrigin() that fills in nothing is not
    // mistaken for an origin of (0, 0).
    double x = -1, y = -1;
    runDialog([&](ScannerUtilityView& v) {
        // Holding the read slot keeps the driver inside the scan for as long as the test needs.
        // The hold comes before the click, otherwise the scan could finish first.
        sim.Hold(SCANAPI_SLOT_READ);
        modal.windowReturn(NSModalResponseAbort);   // the pre-scan panel's loop, ended at once
        clickScan(v);
        // Waits until the driver is really blocked in its read. The checks below therefore look at
        // a running scan and do not depend on timing.
        ASSERT_EQ(sim.WaitBlocked(SCANAPI_SLOT_READ, 10000), 1) << "the scan should still be running";
        EXPECT_TRUE(Scanner.m_bScanning);
        sim.GetOrigin(0, &x, &y);
        EXPECT_EQ(x, 0);   // the scan's own origin stays while it runs
        EXPECT_EQ(y, 0);
        // So far just the write of (0, 0). A second line would be the restore, done too early.
        EXPECT_EQ(logLines("pfnScannerOrigin write").size(), 1u);

        sim.Release(SCANAPI_SLOT_READ);
        // The event loop keeps running while the test waits. The origin is read as soon as the
        // flag is clear, so the restore has to be finished by the time the scanner no longer
        // reports a scan.
        EXPECT_TRUE(pumpUntil([] { return !Scanner.m_bScanning; }, 20));
        sim.GetOrigin(0, &x, &y);
        EXPECT_EQ(x, 40);
        EXPECT_EQ(y, 40);
        v.ScannerUtilityButtonCancel->performClick();
    });
    // The log keeps the order of the calls, so positions in it can be compared. The final values
    // alone would not show whether the origin was put back before or after the scan was stopped.
    const std::vector<std::string> log = logLines("pfn");
    const auto stop = std::find_if(log.begin(), log.end(), [](const std::string& l) { return l.find("pfnStopScan") == 0; });
    const auto restore = std::find(log.begin(), log.end(), "pfnScannerOrigin write source=0 origin=40,40 -> 0");
    ASSERT_NE(stop, log.end());
    ASSERT_NE(restore, log.end());
    EXPECT_LT(stop - log.begin(), restore - log.begin()) << "the origin was put back under the running scan";
}

// ---- How it looks ------------------------------------------------------------------------------

TEST_F(ScannerUtilityTest, ScreenshotsOfEveryTab) {
    sim.SetImage(0, "");   // the test chart
    sim.SetOrigin(0, 40, 40, 40, 40);
    writeSettings(scannerUtility(true, true, true, true, {alignmentEntry(dict({{"DPI", 100}, {"Width", 900}, {"Height", 900}}))}));
    std::vector<std::string> paths;
    runDialog([&](ScannerUtilityView& v) {
        // Scans first, so that the alignment page is pictured with an image and enabled arrows and
        // not in its empty state.
        clickScan(v);
        const std::vector<std::pair<std::string, std::string>> tabs = {
            {kEnablePositionAlignment, "ScannerUtility-PositionAlignment"},
            {kEnablePowerSaveControl, "ScannerUtility-PowerSave"},
            {kEnableCalibrateTime, "ScannerUtility-CalibrateTime"},
            {kEnableScanCounter, "ScannerUtility-ScanCounter"}};
        for (const auto& [identifier, name] : tabs) {
            v.ScannerUtilityTopView->selectTabViewItemWithIdentifier(identifier);
            paths.push_back(saveScreenshot(*v.m_ScannerUtilityWindow, name));
        }
        // Gives a fifth picture, with the minutes field and the stepper enabled. The power save
        // picture taken in the loop above shows them disabled, because the file stores no mode.
        v.PowerSaveMode->clickCell(v.PowerSaveMode->cellWithTag(1));
        v.ScannerUtilityTopView->selectTabViewItemWithIdentifier(kEnablePowerSaveControl);
        paths.push_back(saveScreenshot(*v.m_ScannerUtilityWindow, "ScannerUtility-PowerSave-Sleep"));
        v.ScannerUtilityButtonCancel->performClick();
    });
    // The check is that every picture was written. What the pictures look like is not compared, so
    // a changed layout does not fail here.
    for (const std::string& path : paths) EXPECT_TRUE(NSFileManager::fileExistsAtPath(path)) << path;
}

// ---- Assistive technology ------------------------------------------------------------------

TEST_F(ScannerUtilityTest, EveryControlIsNamedAndAssistiveTechnologyPressesTabsAndButtons) {
    sim.SetOrigin(0, 50, 30, 8, 8);
    writeSettings(scannerUtility(true, true, false, false, {alignmentEntry()}));
    std::vector<AccessibleElement> alignment, powerSave;
    // Starts as true, so the false expected at the end has to come from the dialog itself.
    bool moved = true;
    const long code = runDialog([&](ScannerUtilityView& v) {
        // Taken before the tab is switched, while the alignment page is the visible one. The
        // second tree is taken after the switch.
        alignment = accessibleTree(*v.m_ScannerUtilityWindow);
        // The arrows wait for a pre-scan: pressed now they refuse.
        EXPECT_FALSE(accessibleElementOf(*v.buttonAlignmentUp).enabled);
        // The answer to this press is not checked. What counts is that m_bAlignmentMoved stays
        // false, so a press on a disabled arrow moves nothing.
        requestAccessibleAction(*v.buttonAlignmentUp, "Press");
        EXPECT_TRUE(requestAccessibleActionNamed(*v.m_ScannerUtilityWindow, "PageTab", localized("Power Save"), "Press"));
        powerSave = accessibleTree(*v.m_ScannerUtilityWindow);
        moved = v.m_bAlignmentMoved[0];
        // Comes last because it ends the modal loop. The trees and the flag are copied into locals
        // before that.
        EXPECT_TRUE(requestAccessibleAction(*v.ScannerUtilityButtonCancel, "Press"));  // ends the run
    });
    EXPECT_EQ(code, 0) << "Cancel pressed by assistive technology ends the dialog as a click does";
    EXPECT_FALSE(moved);

    ASSERT_FALSE(alignment.empty());
    EXPECT_EQ(alignment[0].role, "Window");
    EXPECT_EQ(alignment[0].name, localized("Scanner Utility"));
    // Turns the tree into lines of role, name and state. The window itself at depth 0, hidden
    // elements and pure containers are left out, so the controls of the page behind do not appear
    // in the expected list.
    auto shown = [](const std::vector<AccessibleElement>& tree) {
        std::vector<std::string> out;
        for (const AccessibleElement& e : tree)
            if (e.visible && e.depth > 0 && e.role != "Client" && e.role != "PageTabList")
                out.push_back(e.role + " " + e.name + (e.enabled ? "" : " (disabled)") + (e.defaultButton ? " (default)" : ""));
        return out;
    };
    // Every control named as a person reads it; the pages' own labels are static text.
    EXPECT_EQ(shown(alignment), (std::vector<std::string>{
                                    "PageTab " + localized("Position Alignment"), "PageTab " + localized("Power Save"),
                                    "StaticText " + localized("Source:"), "ComboBox Source", "Button " + localized("Scan"),
                                    "Graphic ", "Button " + localized("Up") + " (disabled)",
                                    "Button " + localized("Down") + " (disabled)", "Button " + localized("Left") + " (disabled)",
                                    "Button " + localized("Right") + " (disabled)",
                                    "StaticText " + localized("Scan, then move the window onto the corner of the bed."),
                                    "Button " + localized("Help"), "Button " + localized("Cancel"),
                                    "Button " + localized("OK") + " (disabled) (default)"}))
        << describeTree(alignment);
    // For the power save page it is enough that each listed control is there and visible. Order,
    // state and further elements are not checked, unlike the exact list for the alignment page
    // above.
    std::vector<std::string> page;
    for (const AccessibleElement& e : powerSave)
        if (e.visible) page.push_back(e.role + " " + e.name);
    for (const std::string& control :
         {"RadioButton " + localized("Keep the lamp on"), "RadioButton " + localized("Turn the lamp off after the wait time"),
          "RadioButton " + localized("Hibernate after the wait time"), "EditableText " + localized("Wait time"),
          std::string("Button Increment"), std::string("Button Decrement"), "Button " + localized("Default")})
        EXPECT_NE(std::find(page.begin(), page.end(), control), page.end()) << control << " in\n" << describeTree(powerSave);
}

}  // namespace
