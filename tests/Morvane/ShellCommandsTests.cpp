// The shared commands: the settings menu's items and enabled states, the panels it opens, the
// help page, both update checks (fake clock, recording launcher) and the leave-editing guard.
#include <unistd.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AppKit/NSApplication.h"
#include "Foundation/Bundle.h"
#include "Foundation/Date.h"
#include "Foundation/FileManager.h"
#include "KTRMorvaneUIKit/KTRAboutPanel.h"
#include "KTRMorvaneUIKit/KTRLinkAppPanel.h"
#include "KTRMorvaneUIKit/KTRPreferencePanel.h"
#include "KTRMorvaneUtility/KTRPreferenceCenter.h"
#include "Morvane/KTRAppDelegate.h"
#include "Morvane/KTRCommonOperations.h"
#include "Morvane/KTRScanner.h"
#include "ShellTestSupport.h"
#include "support/Screenshot.h"

namespace {

// Runs the shared commands against scripted answers and reads back what they did. Modal runs block
// the caller, so an answer is queued in modal before the command that needs it, and code passed to
// windowDuring acts while the panel is open. The evidence comes from three records: the menus and
// alerts in modal, the programs and files in launcher, and the pauses of the scanner poll in
// scan.calls. The update tests move the fake clock back to stamp a last check and forward again to
// run the command. The updater path tests point the main bundle at an installation built in the
// temporary root.
constexpr double kDay = 24 * 60 * 60;

// Fixture with the interface loaded and the records emptied, so that a test counts just the calls
// it causes itself.
class ShellCommandsTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    ui = &loadInterface();
    scan.install();
    // Loading the interface runs the automatic update check, which may already have started the
    // updater; without this the launch counts below could be one too high.
    launcher->clear();
    scan.calls.clear();
  }
  KTRCommonOperations& commands() { return KTRCommonOperations::commonOperations(); }
  // The settings menu, dismissed by the script; answers its run's record.
  ModalScript::Run openMenu() {
    // The script keeps the runs of the whole test, so the new menu is recognised by the count
    // growing by one and read from the back of the list.
    const size_t before = modal.runsOf(NSModalKind::Menu).size();
    modal.menuDismiss();
    commands().showPrefMenu();
    const auto menus = modal.runsOf(NSModalKind::Menu);
    EXPECT_EQ(menus.size(), before + 1);
    // A failed EXPECT does not stop the function, and back() on an empty vector is undefined,
    // hence the empty record.
    return menus.empty() ? ModalScript::Run{} : menus.back();
  }
  std::vector<RecordingLauncher::Call> launches() const { return launcher->calls(); }
  KTRMainInterface* ui = nullptr;
  // Writes each call down as text: "skipScan YES" pauses the poll and "skipScan NO" resumes it, so
  // order and nesting can be compared as a list.
  RecordingScanDelegate scan;
};

TEST_F(ShellCommandsTest, MenuWithCalibrationHasFiveItemsAndScannerItemsFollowTheConnection) {
  // Has to come before the first menu, which reads the setting once and keeps the answer.
  setSetting("ShowCalibration", true);
  // The Scan workspace registered the simulated scanner when it woke; take it away first.
  KTRScanner::defaultScanner().unregisterScanner();
  ModalScript::Run menu = openMenu();
  EXPECT_EQ(menu.buttons, (std::vector<std::string>{"Preference", "Calibrate", "Scanner Utility", "About", "Help"}));
  // No scanner is registered: Calibrate and Scanner Utility are there but disabled.
  EXPECT_EQ(menu.enabled, (std::vector<bool>{true, false, false, true, true}));
  // One menu gives one pair: the poll pauses before the menu opens and resumes after it closes.
  EXPECT_EQ(scan.calls, (std::vector<std::string>{"skipScan YES", "skipScan NO"}));

  // With the simulated scanner registered both are enabled.
  KTRScanner& scanner = KTRScanner::defaultScanner();
  ASSERT_TRUE(scanner.loadScannerDriver());
  ASSERT_TRUE(scanner.registerScanner());
  ASSERT_TRUE(scanner.isConnected());
  menu = openMenu();
  EXPECT_EQ(menu.enabled, (std::vector<bool>{true, true, true, true, true}));
  // The scanner is shared by the whole process, so it is not left registered for the next test.
  scanner.unregisterScanner();
}

TEST_F(ShellCommandsTest, ShowCalibrationIsReadOnceAtTheFirstMenu) {
  // Without the setting the Calibrate item is missing altogether, not just disabled, which leaves
  // four of the five items.
  EXPECT_EQ(openMenu().buttons, (std::vector<std::string>{"Preference", "Scanner Utility", "About", "Help"}));
  setSetting("ShowCalibration", true);
  EXPECT_EQ(openMenu().buttons.size(), 4u) << "a change is seen only at the next start";
}

TEST_F(ShellCommandsTest, HelpButtonOpensTheMenuAndHelpOpensOurPageThroughTheLauncher) {
  // Queued before the click, because performClick runs the menu to its end before it returns.
  modal.menuItemTitled("Help");
  ui->appDelegate->helpButton->performClick();
  const auto calls = launches();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].operation, "openFile");
  const std::string expected = NSBundle::mainBundle().bundlePath() + "/share/quillory/help/index.html";
  EXPECT_EQ(calls[0].arguments, (std::vector<std::string>{expected}));
  EXPECT_EQ(KTRCommonOperations::helpFilePath(), expected);
  EXPECT_TRUE(NSFileManager::isReadableFileAtPath(expected)) << "the help page is installed";
}

TEST_F(ShellCommandsTest, AboutItemShowsTheAboutPanelWithPollingPaused) {
  // Two modal runs follow one another, so two steps are queued in that order: the choice in the
  // menu, then the work done while the panel is open.
  modal.menuItemTitled("About");
  std::string shownName, shownVersion;
  modal.windowDuring([&] {
    auto panel = KTRAboutPanel::sharedAboutPanel();
    shownName = panel->productName();
    shownVersion = panel->versionText();
    EXPECT_TRUE(panel->isVisible());
    EXPECT_FALSE(saveScreenshot(*panel, "shell-about-panel").empty());
    // Pressing OK from inside the panel's run closes it, and showPrefMenu can then return.
    panel->okButton()->performClick();
  });
  commands().showPrefMenu();
  EXPECT_EQ(shownName, "Quillory");
  // rfind with position 0 tests for a prefix, so "Version " followed by whatever number the build
  // carries passes.
  EXPECT_EQ(shownVersion.rfind("Version ", 0), 0u);
  EXPECT_FALSE(KTRAboutPanel::sharedAboutPanel()->isVisible());
  // The menu's pause around the panel's own pause.
  EXPECT_EQ(scan.calls, (std::vector<std::string>{"skipScan YES", "skipScan YES", "skipScan NO", "skipScan NO"}));
}

TEST_F(ShellCommandsTest, PreferencePanelPostsBothNotificationsThroughThePreferenceCentre) {
  // Records both names in the order they are posted, which lets the test tell the button pressed
  // in the open panel from the OK that follows.
  NotificationRecorder recorder({KTRPreferenceDidChangeSettingsNotification, KTRPreferenceCheckUpdateNotification});
  bool ocrShown = false;
  modal.menuItemTitled("Preference");
  modal.windowDuring([&] {
    auto panel = KTRPreferencePanel::sharedPreferencePanel();
    ocrShown = panel->showOCR() && !panel->ocrLabel()->isHidden();
    EXPECT_FALSE(saveScreenshot(*panel, "shell-preference-panel").empty());
    // Posts its notification at once while the panel is still open, so it comes first in the
    // recorded names, before the change announced by OK.
    panel->checkNowButton()->performClick();
    panel->autoUpdateDaysField()->userTypedText("3");
    panel->okButton()->performClick();
  });
  commands().showPrefMenu();
  EXPECT_TRUE(ocrShown) << "the menu's Preference shows the OCR part";
  EXPECT_EQ(recorder.names(), (std::vector<std::string>{KTRPreferenceCheckUpdateNotification,
                                                        KTRPreferenceDidChangeSettingsNotification}));
  EXPECT_EQ(KTRPreferenceCenter::sharedPreferenceCenter().getDaysForAutoUpdate(), 3);
  // Check Now started the updater with its argument; the change ran the automatic check,
  // which found the last check too recent.
  const auto calls = launches();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].operation, "launchApplication");
  EXPECT_EQ(calls[0].arguments,
            (std::vector<std::string>{KTRCommonOperations::autoUpdateApplicationPath(), "ShowNoNeedUpdateMessage"}));
}

TEST_F(ShellCommandsTest, PreferencePanelCancelChangesNothingAndSaveFormatsAskWithoutOCR) {
  NotificationRecorder recorder({KTRPreferenceDidChangeSettingsNotification});
  bool ocrHidden = false;
  modal.windowDuring([&] {
    auto panel = KTRPreferencePanel::sharedPreferencePanel();
    ocrHidden = panel->ocrLabel()->isHidden();
    // Turns the automatic check off in the panel alone; Cancel drops it, so the preference centre
    // still reports it as enabled below.
    panel->autoUpdateCheckBox()->performClick();
    panel->cancelButton()->performClick();
  });
  commands().showPreferencePanel(false);
  EXPECT_TRUE(ocrHidden);
  EXPECT_TRUE(recorder.names().empty());
  EXPECT_TRUE(KTRPreferenceCenter::sharedPreferenceCenter().isAutoUpdateEnabled());
  // Opened directly and not through the menu, the panel brings a single pause pair instead of the
  // nested two of the About test.
  EXPECT_EQ(scan.calls, (std::vector<std::string>{"skipScan YES", "skipScan NO"}));
}

TEST_F(ShellCommandsTest, PreferencePanelOkKeepsSaveSettingsChangedWhileItWasOpen) {
  KTRPreferenceCenter& preferences = KTRPreferenceCenter::sharedPreferenceCenter();
  preferences.setSaveFormat("jpg");
  modal.windowDuring([&] {
    auto panel = KTRPreferencePanel::sharedPreferencePanel();
    // Changed behind the open panel. If OK wrote back everything the panel had read when it
    // opened, the format would return to "jpg" and the path would be lost; just the typed day
    // count may change.
    preferences.setSaveFormat("png");
    preferences.setSavePath(root->file("elsewhere"));
    panel->autoUpdateDaysField()->userTypedText("5");
    panel->okButton()->performClick();
  });
  commands().showPreferencePanel(true);
  EXPECT_EQ(preferences.getDaysForAutoUpdate(), 5);
  EXPECT_EQ(preferences.saveFormat(), "png");
  EXPECT_EQ(preferences.savePath(), root->file("elsewhere"));
}

TEST_F(ShellCommandsTest, ScanSettingsAndCalibrationGoThroughTheScanBridge) {
  ui->appDelegate->openScanSettingsPanel();
  EXPECT_EQ(scan.calls, (std::vector<std::string>{"skipScan YES", "showPanel", "skipScan NO"}));
  // Emptied between the two commands, so the second list shows that starting the calibration adds
  // no pause of its own.
  scan.calls.clear();
  commands().doCalibration();
  EXPECT_EQ(scan.calls, (std::vector<std::string>{"doCalibration"}));
}

TEST_F(ShellCommandsTest, LinkApplicationPanelAnswersNoChangeWithoutPausingThePoll) {
  modal.windowDuring([] {
    auto panel = KTRLinkAppPanel::sharedLinkAppPanel();
    EXPECT_FALSE(saveScreenshot(*panel, "shell-link-app-panel").empty());
    panel->okButton()->performClick();
  });
  EXPECT_EQ(commands().showLinkAppPanel(), 0);
  EXPECT_TRUE(scan.calls.empty());
}

// ---- Update checks ----

struct AutoUpdateCase {
  const char* name;
  bool enabled;
  // Distance of the stamped last check from kShellNow; the interval in these cases is 7 days.
  double lastCheckDaysAgo;
  bool launches;
};

TEST_F(ShellCommandsTest, AutomaticUpdateCheckLaunchesOnlyAfterTheIntervalAndAlwaysRecordsNow) {
  // The interval has to be exceeded, not just reached: with 7 days set, 8 days launch the updater,
  // while 7 and 6 do not. Switched off, even 30 days do not count.
  const AutoUpdateCase cases[] = {
      {"8 days ago", true, 8, true},
      {"6 days ago", true, 6, false},
      {"exactly 7 days ago", true, 7, false},
      {"switched off", false, 30, false},
  };
  KTRPreferenceCenter& preferences = KTRPreferenceCenter::sharedPreferenceCenter();
  for (const AutoUpdateCase& c : cases) {
    SCOPED_TRACE(c.name);
    launcher->clear();
    preferences.setAutoUpdateEnabled(c.enabled);
    preferences.setDaysForAutoUpdate(7);
    // The last check is stamped with the clock's current time, so the clock is turned back first.
    // For 8 days that is 8 * 86,400 = 691,200 s before kShellNow.
    Clock::setNow(kShellNow - c.lastCheckDaysAgo * kDay);
    preferences.updateAutoUpdateLastCheckTime();
    Clock::setNow(kShellNow);

    commands().checkAutoUpdate();

    const auto calls = launches();
    if (c.launches) {
      ASSERT_EQ(calls.size(), 1u);
      EXPECT_EQ(calls[0].operation, "launchApplication");
      EXPECT_EQ(calls[0].arguments, (std::vector<std::string>{NSBundle::mainBundle().bundlePath() + "/bin/quillory-updater"}));
    } else {
      EXPECT_TRUE(calls.empty());
    }
    // An enabled check records the present time even when nothing was launched, so the 6-day case
    // starts its interval anew. Switched off, the command leaves the old stamp, 30 days back, as
    // it was.
    EXPECT_EQ(preferences.getAutoUpdateLastCheckTime(),
              c.enabled ? kShellNow : kShellNow - c.lastCheckDaysAgo * kDay);
  }
}

TEST_F(ShellCommandsTest, AHugeDayCountFromThePreferencesNeverComesDue) {
  KTRPreferenceCenter& preferences = KTRPreferenceCenter::sharedPreferenceCenter();
  preferences.setAutoUpdateEnabled(true);
  // This many days times 86,400 does not fit into 64 bits. A product that wrapped round could look
  // like a short or negative interval and start the updater, since the last check lies 8 days
  // back.
  preferences.setDaysForAutoUpdate(std::numeric_limits<int64_t>::max());
  Clock::setNow(kShellNow - 8 * kDay);
  preferences.updateAutoUpdateLastCheckTime();
  Clock::setNow(kShellNow);
  commands().checkAutoUpdate();
  EXPECT_TRUE(launches().empty());
  EXPECT_EQ(preferences.getAutoUpdateLastCheckTime(), kShellNow);
}

TEST_F(ShellCommandsTest, ChangedPreferencesRunTheAutomaticCheck) {
  KTRPreferenceCenter& preferences = KTRPreferenceCenter::sharedPreferenceCenter();
  Clock::setNow(kShellNow - 2 * kDay);
  preferences.updateAutoUpdateLastCheckTime();
  Clock::setNow(kShellNow);
  // Starts from the current settings so that the day count is the one value that differs. With the
  // last check 2 days ago and the interval now 1 day, the check is due as soon as the change is
  // announced.
  KTRPreferenceSettings settings = preferences.currentSettings();
  settings.daysForAutoUpdate = 1;
  preferences.applySettingsFromPanel(settings);
  ASSERT_EQ(launches().size(), 1u);
  EXPECT_EQ(preferences.getAutoUpdateLastCheckTime(), kShellNow);
}

TEST_F(ShellCommandsTest, UpdaterOutsideTheInstallationIsNeverStarted) {
  // Another installation whose DeviceInfo names programs by several paths.
  const std::string prefix = root->file("install");
  ASSERT_TRUE(NSFileManager::createDirectoryAtPath(prefix + "/share/quillory", true));
  struct PathCase {
    const char* value;
    // The path the updater is started from, or empty when the value is refused.
    std::string expected;
  };
  // Relative values are joined to the installation prefix. The last one begins inside it, but
  // bin/../../outside climbs from install/bin to the folder above install, so comparing the start
  // of the path before resolving the dots would accept it.
  const PathCase cases[] = {
      {"bin/updater", prefix + "/bin/updater"},
      {"", ""},
      {"/usr/bin/xterm", ""},
      {"../../usr/bin/xterm", ""},
      {"bin/../../outside", ""},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.value);
    PropertyList info = PropertyList::dictionary();
    info.setObjectForKey(c.value, "AutoUpdateAppPath");
    ASSERT_TRUE(PropertyList::writeFileAtomically(prefix + "/share/quillory/DeviceInfo.plist", info));
    NSBundle::setMainBundlePrefixForTesting(prefix);
    EXPECT_EQ(KTRCommonOperations::autoUpdateApplicationPath(), c.expected);
    launcher->clear();
    commands().checkUpdate();
    // A refused path starts nothing at all. The accepted one counts as a launch although no such
    // file was created, because the launcher here just records the call.
    EXPECT_EQ(launches().size(), c.expected.empty() ? 0u : 1u);
  }
  // An absolute path inside the installation is accepted too.
  PropertyList info = PropertyList::dictionary();
  info.setObjectForKey(prefix + "/bin/updater", "AutoUpdateAppPath");
  // The bundle prefix is not set again after this write, so the expectation below also shows that
  // the file is read afresh: the value before it was refused.
  ASSERT_TRUE(PropertyList::writeFileAtomically(prefix + "/share/quillory/DeviceInfo.plist", info));
  EXPECT_EQ(KTRCommonOperations::autoUpdateApplicationPath(), prefix + "/bin/updater");
  NSBundle::setMainBundlePrefixForTesting("");
}

TEST_F(ShellCommandsTest, UpdaterLinksAreFollowedBeforeTheInstallationCheck) {
  const std::string prefix = root->file("install");
  const std::string outside = root->file("elsewhere");
  ASSERT_TRUE(NSFileManager::createDirectoryAtPath(prefix + "/share/quillory", true));
  ASSERT_TRUE(NSFileManager::createDirectoryAtPath(prefix + "/libexec", true));
  ASSERT_TRUE(NSFileManager::createDirectoryAtPath(prefix + "/bin", true));
  ASSERT_TRUE(NSFileManager::createDirectoryAtPath(outside, true));
  ASSERT_TRUE(NSFileManager::createFileAtPath(outside + "/tool", "#!/bin/sh\n"));
  ASSERT_TRUE(NSFileManager::createFileAtPath(prefix + "/libexec/updater", "#!/bin/sh\n"));
  // The targets are created above because the links have to resolve: this one is named like a
  // program of the installation but leads to a file outside it.
  ASSERT_EQ(::symlink((outside + "/tool").c_str(), (prefix + "/bin/updater").c_str()), 0);
  ASSERT_EQ(::symlink(outside.c_str(), (prefix + "/linked").c_str()), 0);
  // A relative link is resolved from the folder it lies in, so install/bin/../libexec/updater ends
  // at install/libexec/updater, still inside.
  ASSERT_EQ(::symlink("../libexec/updater", (prefix + "/bin/updater-here").c_str()), 0);
  struct LinkCase {
    const char* value;
    std::string expected;
  };
  const LinkCase cases[] = {
      {"bin/updater", ""},                                   // a link out of the installation
      {"linked/tool", ""},                                   // through a linked folder
      {"bin/updater-here", prefix + "/libexec/updater"},     // a link that stays inside
  };
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(c.value);
    PropertyList info = PropertyList::dictionary();
    info.setObjectForKey(c.value, "AutoUpdateAppPath");
    ASSERT_TRUE(PropertyList::writeFileAtomically(prefix + "/share/quillory/DeviceInfo.plist", info));
    NSBundle::setMainBundlePrefixForTesting(prefix);
    EXPECT_EQ(KTRCommonOperations::autoUpdateApplicationPath(), c.expected);
    launcher->clear();
    commands().checkUpdate();
    // ASSERT and not EXPECT, because the first launch is read next and must exist.
    ASSERT_EQ(launches().size(), c.expected.empty() ? 0u : 1u);
    if (!c.expected.empty()) {
      // The program started is the link's target and not the link, so the path that passed the
      // check is the one that runs.
      EXPECT_EQ(launches()[0].arguments.front(), c.expected);
    }
  }
  NSBundle::setMainBundlePrefixForTesting("");
}

// ---- Leave-editing guard ----

TEST_F(ShellCommandsTest, GuardAnswersYesNoAndClosedAndPausesThePollEachTime) {
  addImageToRound();
  modal.alertButtonTitled("Yes");
  // 0 lets the caller leave and 1 keeps the user in editing; a cancelled alert counts as 1 too.
  EXPECT_EQ(commands().shouldExitEditing(), 0);
  modal.alertButtonTitled("No");
  EXPECT_EQ(commands().shouldExitEditing(), 1);
  modal.alertCancel();
  EXPECT_EQ(commands().shouldExitEditing(), 1) << "no answer: stay";
  EXPECT_EQ(scan.calls, (std::vector<std::string>{"skipScan YES", "skipScan NO", "skipScan YES", "skipScan NO",
                                                  "skipScan YES", "skipScan NO"}));
}

TEST_F(ShellCommandsTest, SkipFlagAnswersOnceWithoutAskingButNotTheSaveQuestion) {
  addImageToRound();
  commands().skipShouldExitEditing(true);
  EXPECT_EQ(commands().shouldExitEditing(), 0);
  // With the flag set no alert is run, and the poll is not paused either.
  EXPECT_TRUE(scan.calls.empty());
  // Set a second time because the first answer used it up.
  commands().skipShouldExitEditing(true);
  modal.alertButtonTitled("No");
  EXPECT_EQ(commands().shouldSaveWithoutEditing(), 1) << "the save question ignores the flag";
  EXPECT_EQ(commands().shouldExitEditing(), 0) << "the flag is still set for the guard";
  // The guard has consumed the flag again, so this time it really asks and needs a scripted
  // answer.
  modal.alertButtonTitled("No");
  EXPECT_EQ(commands().shouldExitEditing(), 1);
}

}  // namespace
