/*
 * Checks where a shared utility puts its files and how it treats settings that are missing,
 * damaged or not files at all. Paths come from a root set for tests or, when that root is empty,
 * from HOME and the XDG variables. The tests of paths and files begin with a TempRoot and write
 * their broken input to the very paths the getters return. The singleton keeps its state between
 * calls, so a test that changes the root, the environment or the version affects what runs after
 * it.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <vector>

#include "Foundation/FileManager.h"
#include "Foundation/Path.h"
#include "Foundation/PropertyList.h"
#include "KTRMorvaneUtility/KTRMorvaneCommonUtility.h"
#include "support/HostilePlists.h"
#include "support/TempRoot.h"

namespace {
KTRMorvaneCommonUtility& common() { return KTRMorvaneCommonUtility::sharedCommonUtility(); }

// rfind from position 0 can match at the very start alone, so the rest of the string is not
// searched.
bool startsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }
}  // namespace

TEST(KTRMorvaneCommonUtility, EveryDirectoryLiesUnderTheRootAndExists) {
    TempRoot root;
    const std::vector<std::string> folders = {common().getMorvaneTempDirectory(), common().getMorvaneLogDirectory(),
                                              common().getMorvaneApplicationSupportDirectory(),
                                              common().getMorvaneProfileDirectory(), common().getDefaultSavePath()};
    for (const auto& folder : folders) {
        // The added slash keeps a sibling whose name merely begins with the root's name from
        // passing as a folder inside it.
        EXPECT_TRUE(startsWith(folder, root.path() + "/")) << folder;
        EXPECT_TRUE(NSFileManager::isDirectoryAtPath(folder)) << folder;
    }
    // The files themselves need not exist yet, but the folder that will hold them must.
    for (const auto& file : {common().getMorvaneSettingsPlist(), common().getProfilePlist(), common().getPreferencePlist()}) {
        EXPECT_TRUE(startsWith(file, root.path() + "/")) << file;
        EXPECT_TRUE(NSFileManager::isDirectoryAtPath(file.substr(0, file.rfind('/')))) << file;
    }
    // The profile plist must not sit among the scan-job profiles.
    EXPECT_NE(common().getProfilePlist().substr(0, common().getProfilePlist().rfind('/')),
              common().getMorvaneProfileDirectory());
    // The current save path ends in a slash while the default folder does not. A path set by the
    // caller comes back exactly as given.
    EXPECT_EQ(common().getCurrentSavePath(), common().getDefaultSavePath() + "/");
    common().setCurrentSavePath(root.file("Documents/03-09-2026/"));
    EXPECT_EQ(common().getCurrentSavePath(), root.file("Documents/03-09-2026/"));
}

TEST(KTRMorvaneCommonUtility, FoldersFollowHomeAndTheXdgVariables) {
    // The environment as a user's session sets it; the test root is put back at the end.
    TempRoot root;
    const char* names[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"};
    // An optional keeps an unset variable apart from an empty one, so that the end of the test can
    // unset it again. The values are copied because a later setenv may invalidate the pointer
    // getenv returned.
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    for (const char* name : names) {
        const char* value = std::getenv(name);
        saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    // An empty root switches the utility over to the environment. From here to the restoring loop
    // the checks are EXPECT, because a failed ASSERT would return and leave the changed variables
    // to later tests.
    common().setRootForTesting("");
    const std::string home = root.file("home");
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, std::string>> env;
        std::string config, data, state, cache;
    } cases[] = {
        {"HOME alone", {}, home + "/.config", home + "/.local/share", home + "/.local/state", home + "/.cache"},
        {"every XDG variable",
         {{"XDG_CONFIG_HOME", root.file("c")}, {"XDG_DATA_HOME", root.file("d")},
          {"XDG_STATE_HOME", root.file("s")}, {"XDG_CACHE_HOME", root.file("k")}},
         root.file("c"), root.file("d"), root.file("s"), root.file("k")},
        {"relative XDG variables are ignored",
         {{"XDG_CONFIG_HOME", "c"}, {"XDG_DATA_HOME", "d"}, {"XDG_STATE_HOME", "s"}, {"XDG_CACHE_HOME", "k"}},
         home + "/.config", home + "/.local/share", home + "/.local/state", home + "/.cache"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ::setenv("HOME", home.c_str(), 1);
        // Index 0 is HOME, set just above. Clearing the others in each pass keeps the session's
        // values and those of the previous case out of this one.
        for (size_t i = 1; i < std::size(names); ++i) ::unsetenv(names[i]);
        for (const auto& [name, value] : c.env) ::setenv(name, value.c_str(), 1);
        EXPECT_EQ(common().getMorvaneSettingsPlist(), c.config + "/Quillory/Settings.plist");
        EXPECT_EQ(common().getPreferencePlist(), c.config + "/Quillory/Preferences.plist");
        EXPECT_EQ(common().getMorvaneApplicationSupportDirectory(), c.data + "/Quillory");
        EXPECT_EQ(common().getProfilePlist(), c.data + "/Quillory/Profile/Profile.plist");
        EXPECT_EQ(common().getMorvaneLogDirectory(), c.state + "/Quillory/Logs");
        EXPECT_EQ(common().getMorvaneTempDirectory(), c.cache + "/Quillory/Temp");
        // This folder follows HOME in all three cases, even when the XDG variables point
        // elsewhere.
        EXPECT_EQ(common().getUserDocumentsDirectory(), home + "/Documents");
    }
    // A test root stands for a whole home: the variables are not read.
    common().setRootForTesting(root.path());
    EXPECT_EQ(common().getMorvaneSettingsPlist(), root.file(".config/Quillory/Settings.plist"));
    EXPECT_EQ(common().getMorvaneTempDirectory(), root.file(".cache/Quillory/Temp"));
    for (const auto& [name, value] : saved) {
        if (value) ::setenv(name.c_str(), value->c_str(), 1);
        else ::unsetenv(name.c_str());
    }
}

TEST(KTRMorvaneCommonUtility, UnreadableSettingsFilesAreSetAsideWithTheirBytes) {
    TempRoot root;
    const std::string settings = common().getMorvaneSettingsPlist();
    const std::string profile = common().getProfilePlist();
    const std::string preferences = common().getPreferencePlist();
    PropertyList good = PropertyList::dictionary();
    good.setObjectForKey("kept", "Value");
    struct Case {
        const char* what;
        std::string bytes;   // what the preferences file holds
        bool setAside;
    } cases[] = {
        {"cut short", good.toXML().substr(0, 60), true},
        {"an array, not a dictionary", PropertyList::array({"x"}).toXML(), true},
        {"empty", "", true},
        {"hostile", hostile::fixture("dag-2pow60.bplist"), true},
        {"readable", good.toXML(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(NSFileManager::createFileAtPath(preferences, c.bytes));
        const auto found = common().setAsideUnreadableSettingsFiles();
        // A readable file must stay in place with its bytes unchanged, and nothing is reported.
        if (!c.setAside) {
            EXPECT_TRUE(found.empty());
            EXPECT_EQ(NSFileManager::contentsAtPath(preferences).value_or(""), c.bytes);
            continue;
        }
        // The settings and profile files are absent in these passes, so one finding also shows
        // that a missing file does not count as unreadable.
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].path, preferences);
        EXPECT_EQ(found[0].setAsidePath, preferences + ".unreadable");
        EXPECT_FALSE(NSFileManager::attributesOfItemAtPath(preferences));
        // The fallback text is not an empty string; otherwise the case with no bytes would pass
        // even if the file were missing.
        EXPECT_EQ(NSFileManager::contentsAtPath(found[0].setAsidePath).value_or("<none>"), c.bytes);
        // Frees the name, since the next pass expects .unreadable again and not .unreadable-2.
        ASSERT_TRUE(NSFileManager::removeItemAtPath(found[0].setAsidePath));
    }

    // A FIFO and a folder are no settings files either; a name already set aside takes the next.
    ASSERT_EQ(::mkfifo(settings.c_str(), 0600), 0);
    ASSERT_TRUE(NSFileManager::createDirectoryAtPath(profile, false));
    ASSERT_TRUE(NSFileManager::createFileAtPath(preferences, "broken"));
    ASSERT_TRUE(NSFileManager::createFileAtPath(preferences + ".unreadable", "older"));
    const auto found = common().setAsideUnreadableSettingsFiles();
    // The findings come in the order settings, profile, preferences. The older file keeps its name
    // and bytes, and the newly found one gets the suffix -2.
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].setAsidePath, settings + ".unreadable");
    EXPECT_EQ(found[1].setAsidePath, profile + ".unreadable");
    EXPECT_EQ(found[2].setAsidePath, preferences + ".unreadable-2");
    EXPECT_EQ(NSFileManager::contentsAtPath(preferences + ".unreadable").value_or(""), "older");
    EXPECT_EQ(NSFileManager::contentsAtPath(preferences + ".unreadable-2").value_or(""), "broken");
    EXPECT_TRUE(common().setAsideUnreadableSettingsFiles().empty()) << "nothing is left to set aside";
}

TEST(KTRMorvaneCommonUtility, SettingsFoldersThatCannotBeWrittenAreNamed) {
    TempRoot root;
    EXPECT_TRUE(common().unwritableSettingsFolders().empty());
    // A file where the configuration folder must be: no write goes there, whoever runs the test.
    ASSERT_TRUE(NSFileManager::removeItemAtPath(root.file(".config")));
    ASSERT_TRUE(NSFileManager::createFileAtPath(root.file(".config"), "in the way"));
    // The settings and the preferences share this folder, yet it is named once. The profile's
    // folder lies elsewhere and stays writable.
    EXPECT_EQ(common().unwritableSettingsFolders(), std::vector<std::string>{root.file(".config/Quillory")});
    EXPECT_TRUE(NSFileManager::contentsOfDirectoryAtPath(stringByDeletingLastPathComponent(common().getProfilePlist()))
                    .empty())
        << "the test file was removed again";
}

TEST(KTRMorvaneCommonUtility, TempDirectoryIsRemadeAndPrivateWheneverAskedFor) {
    TempRoot root;
    const std::string temp = common().getMorvaneTempDirectory();
    ASSERT_TRUE(NSFileManager::removeItemAtPath(temp));
    // The getter has a side effect: it makes the missing folder again at the same path, so a
    // caller should ask for it when needed and not rely on an earlier answer.
    EXPECT_EQ(common().getMorvaneTempDirectory(), temp);
    struct stat info {};
    ASSERT_EQ(::lstat(temp.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    // The mask keeps the permission bits and drops the file type; 0700 gives access to the owner
    // alone.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(info.st_uid, ::geteuid());

    ::chmod(temp.c_str(), 0777);
    // Called for its effect. The folder already exists with wide permissions, so the mode has to
    // be put right on a request and not just at creation.
    common().getMorvaneTempDirectory();
    ASSERT_EQ(::lstat(temp.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(KTRMorvaneCommonUtility, SymbolicLinkInPlaceOfTempDirectoryIsMovedAsideNotFollowed) {
    TempRoot root;
    const std::string temp = common().getMorvaneTempDirectory();
    ASSERT_TRUE(NSFileManager::removeItemAtPath(temp));
    const std::string elsewhere = root.file("elsewhere");
    ASSERT_TRUE(NSFileManager::createDirectoryAtPath(elsewhere, true));
    NSFileManager::createFileAtPath(elsewhere + "/precious", "keep");
    ASSERT_EQ(::symlink(elsewhere.c_str(), temp.c_str()), 0);

    EXPECT_EQ(common().getMorvaneTempDirectory(), temp);
    struct stat info {};
    // stat would follow a link and report a folder in either case; lstat tells a real folder from
    // a link to one.
    ASSERT_EQ(::lstat(temp.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode)) << "still a link";
    // The link's target holds a file, so an empty listing shows that temp is a new folder and not
    // another way into the target.
    EXPECT_TRUE(NSFileManager::contentsOfDirectoryAtPath(temp).empty());
    EXPECT_EQ(NSFileManager::contentsAtPath(elsewhere + "/precious").value_or(""), "keep");
}

TEST(KTRMorvaneCommonUtility, MessageSwitchesFollowTheSettingsAndDefaultToShow) {
    TempRoot root;
    using Switch = bool (KTRMorvaneCommonUtility::*)();
    // Each question is paired with the settings key it must obey, so one loop puts the same four
    // states to all of them: no file, a broken file, false and true.
    const std::vector<std::pair<Switch, std::string>> switches = {
        {&KTRMorvaneCommonUtility::shouldShowMsgWhenQuit, "ShowQuitMsg"},
        {&KTRMorvaneCommonUtility::shouldShowMsgWhenSaveFile, "ShowSaveFileMsg"},
        {&KTRMorvaneCommonUtility::shouldShowMsgWhenEditingCanceled, "ShowEditingCanceledMsg"},
        {&KTRMorvaneCommonUtility::shouldShowMsgWhenICLOUDPromission, "ShowICLOUDPromissionMsg"}};
    const std::string settings = common().getMorvaneSettingsPlist();
    for (const auto& [ask, key] : switches) {
        // The file left by the previous switch has to go first, or the state without a file would
        // not be tested.
        NSFileManager::removeItemAtPath(settings);
        EXPECT_TRUE((common().*ask)()) << key << " without a settings file";
        NSFileManager::createFileAtPath(settings, "not a property list");
        EXPECT_TRUE((common().*ask)()) << key << " with a broken settings file";
        PropertyList values = PropertyList::dictionary();
        values.setObjectForKey(false, key);
        ASSERT_TRUE(PropertyList::writeFileAtomically(settings, values));
        // No reload comes between the write and the question, so the answer has to follow what the
        // file holds now.
        EXPECT_FALSE((common().*ask)()) << key;
        values.setObjectForKey(true, key);
        ASSERT_TRUE(PropertyList::writeFileAtomically(settings, values));
        EXPECT_TRUE((common().*ask)()) << key;
    }
}

TEST(KTRMorvaneCommonUtility, OCRApplicationsCountOnlyThoseThatExist) {
    TempRoot root;
    EXPECT_EQ(common().GetOCRApplicationsCount(), 0);
    PropertyList apps = PropertyList::array();
    // An empty framework leaves the key out altogether, which is a different input from a key with
    // an empty path.
    auto entry = [](const std::string& app, const std::string& framework) {
        PropertyList e = PropertyList::dictionary();
        e.setObjectForKey(app, "ApplicationPath");
        if (!framework.empty()) e.setObjectForKey(framework, "FrameworkPath");
        return e;
    };
    apps.addObject(entry(root.path(), ""));
    apps.addObject(entry(root.file("missing"), ""));
    apps.addObject(entry(root.path(), root.file("missing")));
    apps.addObject(entry(root.path(), root.path()));
    PropertyList settings = PropertyList::dictionary();
    settings.setObjectForKey(apps, "OCRApplications");
    ASSERT_TRUE(PropertyList::writeFileAtomically(common().getMorvaneSettingsPlist(), settings));
    // The first and last entries count. The second lacks its application, and the third has one
    // but names a missing framework. A folder that exists is enough for either path.
    EXPECT_EQ(common().GetOCRApplicationsCount(), 2);
}

TEST(KTRMorvaneCommonUtility, OSVersionComparison) {
    common().setOSVersionForTesting(10, 15, 0);
    // The last argument picks the comparison, seen from the version just set. 1 asks whether it is
    // at least the given one: 10.15 gives 1 against 10.14 and 10.15, and 0 against 11.0. 0 gives 1
    // here for an equal version, and 2 gives 1 for a lower one.
    EXPECT_EQ(common().getOSVersionMajorMinorCompare(10, 14, 0, 1), 1);
    EXPECT_EQ(common().getOSVersionMajorMinorCompare(10, 15, 0, 1), 1);
    EXPECT_EQ(common().getOSVersionMajorMinorCompare(11, 0, 0, 1), 0);
    EXPECT_EQ(common().getOSVersionMajorMinorCompare(10, 15, 0, 0), 1);
    EXPECT_EQ(common().getOSVersionMajorMinorCompare(11, 0, 0, 2), 1);
    common().setOSVersionForTesting(10, 13, 6);
    // The minor number decides before the third: 13 is below 14, so 10.13.6 counts as older than
    // 10.14.0 although 6 is above 0.
    EXPECT_EQ(common().getOSVersionMajorMinorCompare(10, 14, 0, 1), 0);
    // The shared object keeps the version set last, so 10.15.0 is what this test leaves behind.
    common().setOSVersionForTesting(10, 15, 0);
    EXPECT_FALSE(common().getOSVersionString().empty());
}
