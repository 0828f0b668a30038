/*
 * Checks how bundles are found and loaded and how localized strings are looked up, using real
 * files. Driver bundles are built in a temporary directory, opened by path or URL, loaded, and
 * only then asked for functions; the main bundle is checked against the build tree. The main
 * bundle's prefix and the string tables outlast a single test, so a test that replaces them has to
 * put them back before it ends.
 */
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "Foundation/Bundle.h"
#include "Foundation/Localization.h"
#include "Foundation/Path.h"
#include "TempDir.h"

namespace {

// Resolves symbolic links, so that two spellings of one directory compare equal. realpath fails on
// a path that does not exist, which then comes back unchanged.
std::string real(const std::string& path) {
    char buf[PATH_MAX];
    return realpath(path.c_str(), buf) ? std::string(buf) : path;
}

// X.bundle/Contents/{Info.plist, MacOS/<exe>} with the test library as its executable.
std::string makeDriverBundle(const TempDir& dir, const std::string& executableKey, bool copyLibrary) {
    // The name is the same on each call, so a test that builds several bundles in one directory
    // removes the last before making the next.
    std::string bundle = dir / "Sim.bundle";
    NSFileManager::createDirectoryAtPath(bundle + "/Contents/MacOS", true);
    PropertyList info = PropertyList::dictionary();
    // With no name given, the property list has no CFBundleExecutable entry at all.
    if (!executableKey.empty()) info.setObjectForKey(executableKey, "CFBundleExecutable");
    PropertyList::writeFileAtomically(bundle + "/Contents/Info.plist", info);
    // Without the copy, the named executable is missing unless the caller puts something else in
    // its place.
    if (copyLibrary) NSFileManager::copyItemAtPath(FOUNDATION_TEST_PLUGIN, bundle + "/Contents/MacOS/" + executableKey);
    return bundle;
}

}  // namespace

TEST(Bundle, MainBundleIsTheBuildTreeInstallation) {
    const std::string buildDir = FOUNDATION_TEST_BUILD_DIR;
    NSBundle& main = NSBundle::mainBundle();
    // For <build>/bin/<program>, dropping the last component leaves <build>/bin, whose last
    // component is bin.
    EXPECT_EQ(lastPathComponent(stringByDeletingLastPathComponent(main.executablePath())), "bin");
    EXPECT_EQ(real(main.bundlePath()), real(buildDir));
    EXPECT_EQ(real(main.resourcePath()), real(buildDir + "/share/quillory"));
    EXPECT_FALSE(main.pathForResource("MorvaneLocalized", "plist").empty());
    EXPECT_EQ(main.pathForResource("NoSuchResource", "png"), "");

    TempDir prefix;
    NSFileManager::createDirectoryAtPath(prefix / "share/quillory", true);
    writeText(prefix / "share/quillory/DeviceInfo.plist", PropertyList::dictionary().toXML());
    // main was obtained before this call and still answers with the new prefix, so resource paths
    // must not be fixed at first use.
    NSBundle::setMainBundlePrefixForTesting(prefix.path());
    EXPECT_EQ(main.pathForResource("DeviceInfo", "plist"), prefix / "share/quillory/DeviceInfo.plist");
    EXPECT_EQ(main.pathForResource("DeviceInfo.plist", ""), prefix / "share/quillory/DeviceInfo.plist");
    NSBundle::setMainBundlePrefixForTesting("");
    EXPECT_EQ(real(main.bundlePath()), real(buildDir));
}

TEST(Bundle, DriverBundleLoadsAndFindsFunctions) {
    TempDir dir;
    std::string path = makeDriverBundle(dir, "SimDriver", true);
    auto bundle = NSBundle::bundleWithURL(NSURL::fileURLWithPath(path, true));
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->executablePath(), path + "/Contents/MacOS/SimDriver");
    EXPECT_EQ(bundle->functionPointerForName("quillory_test_plugin_answer"), nullptr);   // not loaded yet
    ASSERT_TRUE(bundle->load());
    // The pointer carries no type, so the cast has to match the plugin's real signature; calling
    // through a wrong one is undefined behaviour.
    auto answer = reinterpret_cast<int (*)()>(bundle->functionPointerForName("quillory_test_plugin_answer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    EXPECT_EQ(bundle->functionPointerForName("no_such_function"), nullptr);
}

// A missing path or a plain file gives no bundle. A proper directory gives one even if its
// executable is unnamed, missing or unusable, and the failure then shows in load().
TEST(Bundle, BrokenBundlesFailCleanly) {
    TempDir dir;
    EXPECT_FALSE(NSBundle::bundleWithPath(dir / "missing.bundle"));
    writeText(dir / "file.bundle", "x");
    EXPECT_FALSE(NSBundle::bundleWithPath(dir / "file.bundle"));

    std::string error;
    auto noKey = NSBundle::bundleWithPath(makeDriverBundle(dir, "", false));
    ASSERT_TRUE(noKey);
    EXPECT_FALSE(noKey->load(&error));
    EXPECT_FALSE(error.empty());
    NSFileManager::removeItemAtPath(dir / "Sim.bundle");

    auto noFile = NSBundle::bundleWithPath(makeDriverBundle(dir, "Gone", false));
    ASSERT_TRUE(noFile);
    EXPECT_FALSE(noFile->load());
    EXPECT_FALSE(noFile->isLoaded());
    NSFileManager::removeItemAtPath(dir / "Sim.bundle");

    std::string notALibrary = makeDriverBundle(dir, "Text", false);
    writeText(notALibrary + "/Contents/MacOS/Text", "not a shared library");
    EXPECT_FALSE(NSBundle::bundleWithPath(notALibrary)->load(&error));
    NSFileManager::removeItemAtPath(dir / "Sim.bundle");

    // A FIFO as the executable would block the loader for ever: it is refused at once.
    std::string fifo = makeDriverBundle(dir, "Pipe", false);
    ASSERT_EQ(::mkfifo((fifo + "/Contents/MacOS/Pipe").c_str(), 0700), 0);
    // Still holds text from an earlier load; cleared so that the search below can match only this
    // one's message.
    error.clear();
    EXPECT_FALSE(NSBundle::bundleWithPath(fifo)->load(&error));
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
}

// A missing key and a missing table are treated alike: the answer is the key itself, or the
// default where the caller gives one.
TEST(Localization, TablesAnswerTheirTextOrTheKey) {
    EXPECT_EQ(NSLocalizedStringFromTable("CFBundleName", "InfoPlist"), "Quillory");
    EXPECT_EQ(NSLocalizedStringFromTable("Quit", "MorvaneLocalized"), "Quit");
    // An answer equal to the key would mean that the entry was not found.
    EXPECT_NE(NSLocalizedStringFromTable("IDS_WARN_SAVE_FILE", "MorvaneLocalized"), "IDS_WARN_SAVE_FILE");
    EXPECT_EQ(NSLocalizedStringFromTable("No such key, surely", "MorvaneLocalized"), "No such key, surely");
    EXPECT_EQ(NSLocalizedStringFromTable("Key", "NoSuchTable"), "Key");
    EXPECT_EQ(NSLocalizedStringFromTableWithDefault("HelpMissing", "InfoPlist", "fallback"), "fallback");
    EXPECT_EQ(NSLocalizedStringFromTable("", "MorvaneLocalized"), "");

    PropertyList strings = PropertyList::dictionary();
    strings.setObjectForKey("Numériser", "Scan");
    Localization::setTableForTesting("MorvaneLocalized", strings);
    EXPECT_EQ(NSLocalizedStringFromTable("Scan", "MorvaneLocalized"), "Numériser");
    EXPECT_EQ(NSLocalizedStringFromTable("Quit", "MorvaneLocalized"), "Quit");
    // Drops the replaced table; otherwise later lookups would go on answering "Numériser".
    Localization::resetForTesting();
    EXPECT_EQ(NSLocalizedStringFromTable("Scan", "MorvaneLocalized"), "Scan");

    // A table read ahead on a worker answers as one read on first use.
    Localization::resetForTesting();
    // Nothing waits for the worker before the lookups, so they must answer correctly whether or
    // not it has finished. Reading ahead a table that does not exist is no error.
    Localization::preloadTable("MorvaneLocalized");
    Localization::preloadTable("NoSuchTable");
    EXPECT_NE(NSLocalizedStringFromTable("IDS_WARN_SAVE_FILE", "MorvaneLocalized"), "IDS_WARN_SAVE_FILE");
    EXPECT_EQ(NSLocalizedStringFromTable("Key", "NoSuchTable"), "Key");
    EXPECT_EQ(NSLocalizedStringFromTable("Quit", "MorvaneLocalized"), "Quit");
    Localization::resetForTesting();
}
