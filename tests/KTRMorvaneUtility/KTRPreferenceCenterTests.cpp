/*
 * Drives the shared preference center and the plist behind it, checking one against the other.
 * Setters change the values in memory; a save, an update of the last check time or an apply from
 * the panel carries them to the file, and reloadForTesting reads the file again as a restart
 * would. Each test opens with a TempRoot before it touches the preferences. The Recorder listens
 * on the notification center to show what the panel calls post.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Foundation/Date.h"
#include "Foundation/FileManager.h"
#include "Foundation/NotificationCenter.h"
#include "Foundation/PropertyList.h"
#include "KTRMorvaneUtility/KTRMorvaneCommonUtility.h"
#include "KTRMorvaneUtility/KTRPreferenceCenter.h"
#include "support/TempRoot.h"

namespace {
KTRPreferenceCenter& prefs() { return KTRPreferenceCenter::sharedPreferenceCenter(); }

// Records the preference notifications while it lives.
struct Recorder {
    // Holds the names in the order they were posted, repeats included, so a test can compare the
    // whole sequence and notice an extra post.
    std::vector<std::string> names;
    Recorder() {
        for (const char* name : {KTRPreferenceDidChangeSettingsNotification, KTRPreferenceCheckUpdateNotification})
            NSNotificationCenter::defaultCenter().addObserverSelectorNameObject(
                this, [this](const NSNotification& n) { names.push_back(n.name); }, name, nullptr);
    }
    ~Recorder() { NSNotificationCenter::defaultCenter().removeObserver(this); }
};
}  // namespace

TEST(KTRPreferenceCenter, DefaultsPersistAndSurviveARestart) {
    TempRoot root;
    EXPECT_TRUE(prefs().isAutoUpdateEnabled());
    EXPECT_EQ(prefs().getDaysForAutoUpdate(), 7);
    EXPECT_EQ(prefs().getAutoUpdateLastCheckTime(), 0);
    EXPECT_FALSE(prefs().isSaveImageDirectly());
    EXPECT_EQ(prefs().saveFormat(), "jpg");
    EXPECT_EQ(prefs().savePath(), KTRMorvaneCommonUtility::sharedCommonUtility().getDefaultSavePath());

    // None of these setters is followed by a save of its own; the update of the check time below
    // is what writes them all.
    prefs().setAutoUpdateEnabled(false);
    prefs().setDaysForAutoUpdate(14);
    prefs().setSaveImageDirectly(true);
    prefs().setSaveFormat("mpdf");
    prefs().setSavePath(root.file("Out"));
    prefs().setPowerSavingEnabled(true);
    prefs().setPowerSavingMinutes(30);
    // Pins the clock so that the stored time can be compared with an exact number; it goes back to
    // the system clock right after.
    Clock::setNow(1767225600);
    prefs().updateAutoUpdateLastCheckTime();   // saves as well
    Clock::useSystemClock();

    prefs().reloadForTesting();
    EXPECT_FALSE(prefs().isAutoUpdateEnabled());
    EXPECT_EQ(prefs().getDaysForAutoUpdate(), 14);
    EXPECT_TRUE(prefs().isSaveImageDirectly());
    EXPECT_EQ(prefs().saveFormat(), "mpdf");
    EXPECT_EQ(prefs().savePath(), root.file("Out"));
    EXPECT_TRUE(prefs().isPowerSavingEnabled());
    EXPECT_EQ(prefs().getPowerSavingMinutes(), 30);
    EXPECT_DOUBLE_EQ(prefs().getAutoUpdateLastCheckTime(), 1767225600);
}

TEST(KTRPreferenceCenter, CorruptFileGivesDefaultsAndIsNeverOverwritten) {
    TempRoot root;
    const std::string path = KTRMorvaneCommonUtility::sharedCommonUtility().getPreferencePlist();
    ASSERT_TRUE(NSFileManager::createFileAtPath(path, "<plist><dict><key>Save"));
    prefs().reloadForTesting();
    EXPECT_EQ(prefs().saveFormat(), "jpg");
    prefs().setSaveFormat("png");
    EXPECT_FALSE(prefs().savePreferenceSetting()) << "an unreadable file is not replaced by a save";
    // This call saves too, so it is a second chance for the damaged file to be overwritten before
    // its bytes are compared.
    prefs().updateAutoUpdateLastCheckTime();
    EXPECT_EQ(NSFileManager::contentsAtPath(path).value_or(""), "<plist><dict><key>Save");
    EXPECT_EQ(prefs().saveFormat(), "png") << "the value in memory stays";
}

TEST(KTRPreferenceCenter, KeysItDoesNotKnowSurviveASave) {
    TempRoot root;
    const std::string path = KTRMorvaneCommonUtility::sharedCommonUtility().getPreferencePlist();
    PropertyList file = PropertyList::dictionary();
    file.setObjectForKey("png", "SaveFormat");
    file.setObjectForKey("from a later version", "SomethingNew");
    // A nested value shows that whole containers are carried through a save, not just top-level
    // strings.
    file.setValueForKeyPath(3, {"Nested", "Count"});
    ASSERT_TRUE(PropertyList::writeFileAtomically(path, file));
    prefs().reloadForTesting();

    prefs().setSaveFormat("bmp");
    ASSERT_TRUE(prefs().savePreferenceSetting());

    const auto saved = PropertyList::dictionaryWithContentsOfFile(path);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->stringForKey("SaveFormat"), "bmp");
    EXPECT_EQ(saved->stringForKey("SomethingNew"), "from a later version");
    EXPECT_EQ(saved->integerAtKeyPath({"Nested", "Count"}), 3);
    // The file written above had no such key, so a save adds the center's own settings to what the
    // file already held.
    EXPECT_TRUE(saved->hasKey("AutoUpdateDays"));
}

TEST(KTRPreferenceCenter, PanelChangesPostTheirNotifications) {
    TempRoot root;
    Recorder recorder;
    KTRPreferenceSettings settings = prefs().currentSettings();
    EXPECT_TRUE(prefs().applySettingsFromPanel(settings));
    EXPECT_TRUE(recorder.names.empty()) << "nothing changed";

    settings.daysForAutoUpdate = 3;
    settings.saveFormat = "png";
    EXPECT_TRUE(prefs().applySettingsFromPanel(settings));
    // Two fields changed, yet exactly one notification is expected for the whole apply.
    ASSERT_EQ(recorder.names, std::vector<std::string>{KTRPreferenceDidChangeSettingsNotification});
    EXPECT_EQ(prefs().getDaysForAutoUpdate(), 3);
    // No save is called here: applying from the panel has to write the file itself.
    const auto file = PropertyList::dictionaryWithContentsOfFile(
        KTRMorvaneCommonUtility::sharedCommonUtility().getPreferencePlist());
    ASSERT_TRUE(file);
    EXPECT_EQ(file->stringForKey("SaveFormat"), "png");

    prefs().requestUpdateCheckFromPanel();
    EXPECT_EQ(recorder.names.back(), KTRPreferenceCheckUpdateNotification);
}
