// Loading driver bundles, the bundle's exports, and the installed DeviceInfo.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "Foundation/PropertyList.h"
#include "SimScannerHarness.h"

// POSIX leaves it to the program to declare environ; it is handed to posix_spawnp so the child
// runs with this process's environment.
extern char** environ;

using namespace simtest;
namespace fs = std::filesystem;

namespace {

// Runs a program with an argument vector and answers its standard output.
std::string runCapture(const std::vector<std::string>& argv, int* status) {
    // The child writes into fds[1] and this process reads from fds[0].
    int fds[2];
    if (pipe(fds) != 0) return "";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    // posix_spawnp finds the end of the argument vector by its null pointer.
    args.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // This process must give up its own write end before reading. While any writer is open, read
    // waits for more instead of answering 0, and the loop below would not end.
    close(fds[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
    while (rc == 0 && (n = ::read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    *status = -1;
    // The output is drained before the wait, because a child that fills the pipe blocks until
    // someone reads. If the spawn failed there is no child to wait for, and the status stays -1.
    if (rc == 0) waitpid(pid, status, 0);
    return out;
}

// The process id in the path keeps test processes running side by side apart. Anything left under
// the same name is removed first, so the folder starts empty.
fs::path scratch(const std::string& name) {
    fs::path dir = fs::temp_directory_path() / ("simscanner-" + std::to_string(getpid())) / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// Creates the MacOS folder but not the executable, so each caller decides whether the named file
// exists and what it holds. The ASSERT needs a void function and leaves only this helper, not the
// calling test.
void writeInfoPlist(const fs::path& bundle, const std::string& executable) {
    fs::create_directories(bundle / "Contents" / "MacOS");
    PropertyList info = PropertyList::dictionary();
    info.setObjectForKey(executable, "CFBundleExecutable");
    ASSERT_TRUE(PropertyList::writeFileAtomically((bundle / "Contents" / "Info.plist").string(), info));
}

}  // namespace

// Both paths give a null pointer, so a caller has to check the bundle before it calls load.
TEST(SimScannerLoad, MissingPathGivesNoBundle) {
    EXPECT_EQ(NSBundle::bundleWithPath("/nonexistent/quillory/SimScanner.bundle"), nullptr);
    EXPECT_EQ(NSBundle::bundleWithPath(""), nullptr);
}

// Covers three stages of failure: no Info.plist, a plist naming an absent executable, and an
// executable that is there but cannot be loaded. In each one the bundle object exists and only
// load fails.
TEST(SimScannerLoad, FolderThatIsNoBundleDoesNotLoad) {
    const fs::path dir = scratch("plain");
    auto bundle = NSBundle::bundleWithPath(dir.string());
    ASSERT_NE(bundle, nullptr) << "a folder gives a bundle object";
    std::string error;
    EXPECT_FALSE(bundle->load(&error));
    EXPECT_EQ(bundle->functionPointerForName(SCANAPI_ENTRY_POINT_NAME), nullptr);

    // Info.plist naming an executable that is not there.
    const fs::path missing = scratch("missing.bundle");
    writeInfoPlist(missing, "libMissing.so");
    bundle = NSBundle::bundleWithPath(missing.string());
    ASSERT_NE(bundle, nullptr);
    EXPECT_FALSE(bundle->load(&error));

    // An executable that is no shared library.
    const fs::path junk = scratch("junk.bundle");
    writeInfoPlist(junk, "libJunk.so");
    // The stream is a temporary, destroyed at the end of this statement, so the text is flushed
    // and the file closed before load opens it.
    std::ofstream(junk / "Contents" / "MacOS" / "libJunk.so") << "not a library";
    bundle = NSBundle::bundleWithPath(junk.string());
    ASSERT_NE(bundle, nullptr);
    EXPECT_FALSE(bundle->load(&error));
    EXPECT_FALSE(error.empty());
}

// Loading and symbol lookup are separate steps, so a successful load does not promise a function
// table. Finding the marker shows that lookup works in this library and that the null answer
// concerns the entry point's name alone.
TEST(SimScannerLoad, BundleWithoutTheEntryPointLoadsButHasNoTable) {
    auto bundle = NSBundle::bundleWithPath(SIMTEST_NO_ENTRY_BUNDLE);
    ASSERT_NE(bundle, nullptr);
    std::string error;
    ASSERT_TRUE(bundle->load(&error)) << error;
    EXPECT_EQ(bundle->functionPointerForName(SCANAPI_ENTRY_POINT_NAME), nullptr);
    EXPECT_NE(bundle->functionPointerForName("NoEntryPoint_Marker"), nullptr);
}

TEST(SimScannerLoad, DriverBundleGivesTheTableAndItsControls) {
    auto bundle = NSBundle::bundleWithPath(driverBundlePath());
    ASSERT_NE(bundle, nullptr);
    std::string error;
    ASSERT_TRUE(bundle->load(&error)) << error;
    auto entry = reinterpret_cast<PFN_SCANAPI_GET_FUNCTION_TABLE>(bundle->functionPointerForName(SCANAPI_ENTRY_POINT_NAME));
    ASSERT_NE(entry, nullptr);
    tagSCANAPI_FUNCTION_TABLE* table = entry();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(entry(), table) << "one table per loaded copy";
    SimScannerControl sim;
    EXPECT_TRUE(sim.resolve([&](const char* name) { return bundle->functionPointerForName(name); }));
    tagSCANAPI_VERSION_INFO v{{1, 0, 0, 4}};
    // pfnInit is reached through the table and IsInitialised through an exported control, so the
    // pair agrees only if both work on the same state.
    EXPECT_EQ(table->pfnInit(&v), 0);
    EXPECT_EQ(sim.IsInitialised(), 1) << "controls reach the same copy";
}

// The installed DeviceInfo names the driver relative to the installation's
// contents folder (the main bundle's path).
TEST(SimScannerLoad, DeviceInfoPointsAtTheDriverBundle) {
    const std::string plist = NSBundle::mainBundle().pathForResource("DeviceInfo", "plist");
    ASSERT_FALSE(plist.empty()) << "DeviceInfo.plist not in " << NSBundle::mainBundle().resourcePath();
    auto info = PropertyList::dictionaryWithContentsOfFile(plist);
    ASSERT_TRUE(info.has_value());
    const std::string path = info->stringForKey("ScannerDriverPath");
    EXPECT_EQ(path, "lib/quillory/SimScanner.bundle");
    EXPECT_FALSE(info->stringForKey("VendorName").empty());
    EXPECT_FALSE(info->stringForKey("ProductName").empty());
    const fs::path resolved = fs::path(NSBundle::mainBundle().bundlePath()) / path;
    // Compares which folder the two paths lead to rather than their spelling, so symbolic links or
    // a differently written build folder do not matter.
    EXPECT_TRUE(fs::equivalent(resolved, driverBundlePath())) << resolved;
    auto bundle = NSBundle::bundleWithPath(resolved.string());
    ASSERT_NE(bundle, nullptr);
    ASSERT_TRUE(bundle->load());
    EXPECT_NE(bundle->functionPointerForName(SCANAPI_ENTRY_POINT_NAME), nullptr);
    EXPECT_EQ(bundle->objectForInfoDictionaryKey("CFBundleExecutable"), "libSimScanner.so");
}

// Compares the library's dynamic symbol table with the intended names as whole sets, so an extra
// export fails the test just as a missing one does.
TEST(SimScannerLoad, OnlyTheEntryPointAndControlsAreExported) {
    int status = 0;
    const std::string out = runCapture({SIMTEST_NM, "-D", "--defined-only", SIMTEST_DRIVER_LIBRARY}, &status);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
    std::set<std::string> exported;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string address, kind, name;
        // A line of nm output holds an address, a kind letter and a name, as in "00001a20 T Name".
        // A line with fewer fields leaves the name empty and is skipped.
        fields >> address >> kind >> name;
        if (!name.empty()) exported.insert(name);
    }
    std::set<std::string> intended = {SCANAPI_ENTRY_POINT_NAME};
    // The control names come from the shared list, so a control added there is expected here
    // without a change to this test.
    for (const char* name : kSimScannerControlNames) intended.insert(name);
    EXPECT_EQ(exported, intended);
}
