// Launches over settings files that cannot be read and settings folders that cannot be written:
// the application starts, keeps the user's bytes, and says once what it did.
#include <cctype>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AppKit/NSApplication.h"
#include "Foundation/FileManager.h"
#include "Foundation/Path.h"
#include "Foundation/PropertyList.h"
#include "KTRMorvaneUtility/KTRMorvaneCommonUtility.h"
#include "KTRMorvaneUIKit/KTRAlertPanel.h"
#include "KTRMorvaneUtility/KTRPreferenceCenter.h"
#include "Morvane/KTRAppDelegate.h"
#include "ShellTestSupport.h"
#include "support/HostilePlists.h"
#include "support/Screenshot.h"

namespace {

KTRMorvaneCommonUtility& common() { return KTRMorvaneCommonUtility::sharedCommonUtility(); }

std::string bytesAt(const std::string& path) { return NSFileManager::contentsAtPath(path).value_or("<none>"); }

// A preferences file as a user's would be, cut off part-way as a full disk or a crash leaves it.
std::string truncatedPreferences() {
  PropertyList file = PropertyList::dictionary();
  file.setObjectForKey("png", "SaveFormat");
  file.setObjectForKey("/home/someone/Pictures/Scans", "SavePath");
  file.setObjectForKey(false, "AutoUpdate");
  const std::string xml = file.toXML();
  return xml.substr(0, xml.size() * 2 / 3);
}

std::vector<HostilePlist> unreadablePreferences() {
  std::vector<HostilePlist> cases = hostilePlists();
  cases.push_back({"truncated", truncatedPreferences()});
  return cases;
}

class ShellUnreadablePreferencesTest : public ShellTest, public ::testing::WithParamInterface<HostilePlist> {};

TEST_P(ShellUnreadablePreferencesTest, TheLaunchSetsTheFileAsideKeepsItsBytesAndSaysSo) {
  const std::string preferences = common().getPreferencePlist();
  const std::string bytes = GetParam().bytes;
  writeFile(preferences, bytes);
  modal.alertButtonTitled("OK");

  KTRMainInterface& ui = loadInterface();

  // The original bytes are kept beside the new file, untouched.
  EXPECT_EQ(bytesAt(preferences + ".unreadable"), bytes);
  // The application went on with its defaults; the update check saved them into a new file.
  EXPECT_TRUE(ui.appDelegate->isMaxWindow);
  const auto fresh = PropertyList::dictionaryWithContentsOfFile(preferences);
  ASSERT_TRUE(fresh) << "the launch's own save made a readable file";
  EXPECT_EQ(fresh->stringForKey("SaveFormat"), "jpg");
  // The user was told once, in plain words naming both files.
  const auto alerts = modal.runsOf(NSModalKind::Alert);
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_NE(alerts[0].message.find("could not read its settings file \u201cPreferences.plist\u201d in the folder " +
                                   stringByDeletingLastPathComponent(preferences)),
            std::string::npos)
      << alerts[0].message;
  EXPECT_NE(alerts[0].message.find("\u201cPreferences.plist.unreadable\u201d"), std::string::npos) << alerts[0].message;
  EXPECT_EQ(alerts[0].buttons, std::vector<std::string>{"OK"});
}

INSTANTIATE_TEST_SUITE_P(Hostile, ShellUnreadablePreferencesTest, ::testing::ValuesIn(unreadablePreferences()),
                         [](const ::testing::TestParamInfo<HostilePlist>& info) {
                           std::string name = info.param.name;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

using ShellSettingsTest = ShellTest;

TEST_F(ShellSettingsTest, AnUnreadableSettingsFileMakesWayForTheDefaultsAndIsKept) {
  const std::string settings = common().getMorvaneSettingsPlist();
  const std::string profile = common().getProfilePlist();
  writeFile(settings, "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>ScannerUtility</key><dict>");
  writeFile(profile, hostile::fixture("fuzz-assert-key.bplist"));
  // The message as it is shown, then its OK pressed.
  std::string screenshot;
  modal.alertShowDuring([&] {
    auto alert = std::dynamic_pointer_cast<KTRAlertPanel>(NSApplication::sharedApplication().modalWindow());
    ASSERT_TRUE(alert);
    screenshot = saveScreenshot(*alert, "shell-settings-set-aside");
    alert->buttons().at(0)->performClick();
  });

  loadInterface();
  EXPECT_FALSE(screenshot.empty());

  EXPECT_EQ(bytesAt(settings + ".unreadable").substr(0, 21), "<?xml version=\"1.0\"?>");
  EXPECT_EQ(bytesAt(profile + ".unreadable"), hostile::fixture("fuzz-assert-key.bplist"));
  const auto installed = PropertyList::dictionaryWithContentsOfFile(settings);
  ASSERT_TRUE(installed) << "a fresh settings file from the defaults";
  EXPECT_TRUE(installed->valueForKeyPath({"ScannerUtility", "Position Alignment"}));
  const auto alerts = modal.runsOf(NSModalKind::Alert);
  ASSERT_EQ(alerts.size(), 1u) << "one message for everything found";
  EXPECT_NE(alerts[0].message.find("\u201cSettings.plist.unreadable\u201d"), std::string::npos) << alerts[0].message;
  EXPECT_NE(alerts[0].message.find("\u201cProfile.plist.unreadable\u201d"), std::string::npos) << alerts[0].message;
}

TEST_F(ShellSettingsTest, ASettingsFolderThatCannotBeWrittenIsToldOnce) {
  // A file where the configuration folder must be: nothing can be written there, whoever runs
  // the test.
  ASSERT_TRUE(NSFileManager::removeItemAtPath(root->file(".config")));
  writeFile(root->file(".config"), "in the way");
  modal.alertButtonTitled("OK");

  KTRMainInterface& ui = loadInterface();

  EXPECT_TRUE(ui.appDelegate->isMaxWindow) << "the application starts all the same";
  const auto alerts = modal.runsOf(NSModalKind::Alert);
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_NE(alerts[0].message.find("cannot write into its settings folder " + root->file(".config/Quillory") + "."),
            std::string::npos)
      << alerts[0].message;
  // Later failed saves say nothing more (an unscripted alert would fail the test).
  EXPECT_FALSE(KTRPreferenceCenter::sharedPreferenceCenter().savePreferenceSetting());
  KTRPreferenceCenter::sharedPreferenceCenter().updateAutoUpdateLastCheckTime();
  EXPECT_EQ(modal.runsOf(NSModalKind::Alert).size(), 1u);
}

}  // namespace
