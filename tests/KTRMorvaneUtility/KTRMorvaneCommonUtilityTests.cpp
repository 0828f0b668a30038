#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "Foundation/FileManager.h"
#include "Foundation/PropertyList.h"
#include "KTRMorvaneUtility/KTRMorvaneCommonUtility.h"
#include "support/TempRoot.h"

namespace {
KTRMorvaneCommonUtility& common() { return KTRMorvaneCommonUtility::sharedCommonUtility(); }

bool startsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }
}  // namespace

TEST(KTRMorvaneCommonUtility, EveryDirectoryLiesUnderTheRootAndExists) {
    TempRoot root;
    const std::vector<std::string> folders = {common().getMorvaneTempDirectory(), common().getMorvaneLogDirectory(),
                                              common().getMorvaneApplicationSupportDirectory(),
                                              common().getMorvaneProfileDirectory(), common().getDefaultSavePath()};
    for (const auto& folder : folders) {
        EXPECT_TRUE(startsWith(folder, root.path() + "/")) << folder;
        EXPECT_TRUE(NSFileManager::isDirectoryAtPath(folder)) << folder;
    }
    for (const auto& file : {common().getMorvaneSettingsPlist(), common().getProfilePlist(), common().getPreferencePlist()}) {
        EXPECT_TRUE(startsWith(file, root.path() + "/")) << file;
        EXPECT_TRUE(NSFileManager::isDirectoryAtPath(file.substr(0, file.rfind('/')))) << file;
    }
    // The profile plist must not sit among the scan-job profiles.
    EXPECT_NE(common().getProfilePlist().substr(0, common().getProfilePlist().rfind('/')),
              common().getMorvaneProfileDirectory());
    EXPECT_EQ(common().getCurrentSavePath(), common().getDefaultSavePath() + "/");
    common().setCurrentSavePath(root.file("Documents/03-09-2026/"));
    EXPECT_EQ(common().getCurrentSavePath(), root.file("Documents/03-09-2026/"));
}

TEST(KTRMorvaneCommonUtility, TempDirectoryIsRemadeAndPrivateWheneverAskedFor) {
    TempRoot root;
    const std::string temp = common().getMorvaneTempDirectory();
    ASSERT_TRUE(NSFileManager::removeItemAtPath(temp));
    EXPECT_EQ(common().getMorvaneTempDirectory(), temp);
    struct stat info {};
    ASSERT_EQ(::lstat(temp.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(info.st_uid, ::geteuid());

    ::chmod(temp.c_str(), 0777);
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
    ASSERT_EQ(::lstat(temp.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode)) << "still a link";
    EXPECT_TRUE(NSFileManager::contentsOfDirectoryAtPath(temp).empty());
    EXPECT_EQ(NSFileManager::contentsAtPath(elsewhere + "/precious").value_or(""), "keep");
}

TEST(KTRMorvaneCommonUtility, MessageSwitchesFollowTheSettingsAndDefaultToShow) {
    TempRoot root;
    using Switch = bool (KTRMorvaneCommonUtility::*)();
    const std::vector<std::pair<Switch, std::string>> switches = {
        {&KTRMorvaneCommonUtility::shouldShowMsgWhenQuit, "ShowQuitMsg"},
        {&KTRMorvaneCommonUtility::shouldShowMsgWhenSaveFile, "ShowSaveFileMsg"},
        {&KTRMorvaneCommonUtility::shouldShowMsgWhenEditingCanceled, "ShowEditingCanceledMsg"},
        {&KTRMorvaneCommonUtility::shouldShowMsgWhenICLOUDPromission, "ShowICLOUDPromissionMsg"}};
    const std::string settings = common().getMorvaneSettingsPlist();
    for (const auto& [ask, key] : switches) {
        NSFileManager::removeItemAtPath(settings);
        EXPECT_TRUE((common().*ask)()) << key << " without a settings file";
        NSFileManager::createFileAtPath(settings, "not a property list");
        EXPECT_TRUE((common().*ask)()) << key << " with a broken settings file";
        PropertyList values = PropertyList::dictionary();
        values.setObjectForKey(false, key);
        ASSERT_TRUE(PropertyList::writeFileAtomically(settings, values));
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
    EXPECT_EQ(common().GetOCRApplicationsCount(), 2);
}

TEST(KTRMorvaneCommonUtility, OSVersionComparison) {
    common().setOSVersionForTesting(10, 15, 0);
    EXPECT_EQ(common().getOSVersionMajorMinorCompare(10, 14, 0, 1), 1);
    EXPECT_EQ(common().getOSVersionMajorMinorCompare(10, 15, 0, 1), 1);
    EXPECT_EQ(common().getOSVersionMajorMinorCompare(11, 0, 0, 1), 0);
    EXPECT_EQ(common().getOSVersionMajorMinorCompare(10, 15, 0, 0), 1);
    EXPECT_EQ(common().getOSVersionMajorMinorCompare(11, 0, 0, 2), 1);
    common().setOSVersionForTesting(10, 13, 6);
    EXPECT_EQ(common().getOSVersionMajorMinorCompare(10, 14, 0, 1), 0);
    common().setOSVersionForTesting(10, 15, 0);
    EXPECT_FALSE(common().getOSVersionString().empty());
}
