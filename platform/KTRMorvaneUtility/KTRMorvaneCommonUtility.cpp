/*
 * Works out the per-user folders and plist paths of the program, creating folders on the way, and
 * answers questions that depend on them, such as message switches and the count of usable OCR
 * applications. Most paths start in baseDirectory, which prefers the test root, then an XDG
 * variable, then the home folder. One mutex guards the fields in State; it is not recursive, so no
 * method calls another method of the class while holding it.
 */
#include "KTRMorvaneUtility/KTRMorvaneCommonUtility.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "Foundation/FileManager.h"
#include "Foundation/Log.h"
#include "Foundation/Path.h"
#include "Foundation/PropertyList.h"

namespace {
// Subfolder used under every base directory and under Documents; with another name, existing
// settings and profiles would no longer be found.
constexpr const char* kAppFolder = "Quillory";

// Creates the folder (and its parents) when missing; the path is returned either way.
std::string ensured(const std::string& path) {
    if (!NSFileManager::isDirectoryAtPath(path)) NSFileManager::createDirectoryAtPath(path, true);
    return path;
}

// True when path is a real folder (not a link) owned by this user.
bool isPrivateFolder(const std::string& path, struct stat& info) {
    // lstat looks at a link itself rather than its target, so a link to a folder fails the test
    // below. A missing path gives false too; on success the caller can go on using info.
    if (::lstat(path.c_str(), &info) != 0) return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid();
}
}  // namespace

struct KTRMorvaneCommonUtility::State {
    mutable std::mutex mutex;
    std::string root;              // "" = the user's home folder
    std::string currentSavePath;   // "" = not set yet
    std::string vendorName;
    std::string productName;
    // Fixed values that getOSVersionMajorMinorCompare works with; they are not asked from the
    // running system.
    int osMajor = 10, osMinor = 15, osPatch = 0;
};

KTRMorvaneCommonUtility& KTRMorvaneCommonUtility::sharedCommonUtility() {
    static KTRMorvaneCommonUtility* utility = new KTRMorvaneCommonUtility();
    return *utility;
}

KTRMorvaneCommonUtility::KTRMorvaneCommonUtility() : state_(new State) {}

void KTRMorvaneCommonUtility::setRootForTesting(const std::string& root) {
    if (!root.empty()) ensured(root);
    std::lock_guard lock(state_->mutex);
    // An empty root is kept as it is, since it stands for the home folder.
    state_->root = root.empty() ? root : stringByStandardizingPath(root);
    // A save path chosen earlier may lie under the former root, so the default applies again.
    state_->currentSavePath.clear();
}

std::string KTRMorvaneCommonUtility::rootDirectory() const {
    std::lock_guard lock(state_->mutex);
    return state_->root.empty() ? NSFileManager::homeDirectory() : state_->root;
}

// With root /tmp/t and underHome .cache the result is /tmp/t/.cache, whatever the environment
// says. Without a root, an absolute value of the variable replaces the home folder and underHome
// together.
std::string KTRMorvaneCommonUtility::baseDirectory(const char* variable, const char* underHome) const {
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->root.empty()) return state_->root + "/" + underHome;
    }
    // Relative paths in these variables are invalid and ignored, as the XDG rules say.
    const char* value = std::getenv(variable);
    if (value && value[0] == '/') return stringByStandardizingPath(value);
    return NSFileManager::homeDirectory() + "/" + underHome;
}

// Returns the folder only when it is a real directory owned by this user, otherwise an empty
// string that callers must check for. Anything else found at the path is renamed out of the way,
// then the folder is made and examined again.
std::string KTRMorvaneCommonUtility::getMorvaneTempDirectory() {
    const std::string cache = ensured(baseDirectory("XDG_CACHE_HOME", ".cache") + "/" + kAppFolder);
    const std::string temp = cache + "/Temp";
    // Serialised so that two threads asking at once do not both move things aside.
    static std::mutex creating;
    std::lock_guard lock(creating);
    struct stat info {};
    if (::lstat(temp.c_str(), &info) == 0 && !isPrivateFolder(temp, info)) {
        // Something we must not write into: move it aside, never follow it.
        std::string aside;
        // Looks for the first unused name, from .unsafe-1 upwards.
        for (int n = 1; n < 1000; ++n) {
            aside = temp + ".unsafe-" + std::to_string(n);
            struct stat other {};
            if (::lstat(aside.c_str(), &other) != 0) break;
        }
        // rename moves a link itself and leaves its target untouched.
        if (::rename(temp.c_str(), aside.c_str()) != 0) {
            NSLog("temporary directory %@ is unsafe and could not be moved aside: %@", temp, std::strerror(errno));
            return "";
        }
        NSLog("temporary directory %@ was no private folder; moved to %@", temp, aside);
    }
    // EEXIST is the normal case from the second call on, so it is no failure here; the test below
    // decides whether what exists will do.
    if (::mkdir(temp.c_str(), 0700) != 0 && errno != EEXIST) {
        NSLog("temporary directory %@ could not be made: %@", temp, std::strerror(errno));
        return "";
    }
    if (!isPrivateFolder(temp, info)) {
        NSLog("temporary directory %@ is not a private folder", temp);
        return "";
    }
    // A folder that was there before may have wider permissions, such as 0755; they are narrowed
    // to the owner alone.
    if ((info.st_mode & 0777) != 0700) ::chmod(temp.c_str(), 0700);
    return temp;
}

std::string KTRMorvaneCommonUtility::getMorvaneLogDirectory() {
    return ensured(baseDirectory("XDG_STATE_HOME", ".local/state") + "/" + kAppFolder + "/Logs");
}

std::string KTRMorvaneCommonUtility::getMorvaneApplicationSupportDirectory() {
    return ensured(baseDirectory("XDG_DATA_HOME", ".local/share") + "/" + kAppFolder);
}

std::string KTRMorvaneCommonUtility::getMorvaneProfileDirectory() {
    return ensured(getMorvaneApplicationSupportDirectory() + "/Profiles");
}

// Only the folder is created; the file itself may not exist yet, and readers have to cope with
// that.
std::string KTRMorvaneCommonUtility::getMorvaneSettingsPlist() {
    return ensured(baseDirectory("XDG_CONFIG_HOME", ".config") + "/" + kAppFolder) + "/Settings.plist";
}

// The folder here is Profile, not the Profiles folder of getMorvaneProfileDirectory.
std::string KTRMorvaneCommonUtility::getProfilePlist() {
    return ensured(getMorvaneApplicationSupportDirectory() + "/Profile") + "/Profile.plist";
}

std::string KTRMorvaneCommonUtility::getPreferencePlist() {
    return ensured(baseDirectory("XDG_CONFIG_HOME", ".config") + "/" + kAppFolder) + "/Preferences.plist";
}

std::string KTRMorvaneCommonUtility::getUserDocumentsDirectory() {
    return rootDirectory() + "/Documents";
}

std::string KTRMorvaneCommonUtility::getDefaultSavePath() {
    return ensured(getUserDocumentsDirectory() + "/" + kAppFolder);
}

// Renames each of the three plists that exists but does not load as a dictionary. Every such file
// is reported, and an empty setAsidePath in the result means it could not be moved.
std::vector<KTRMorvaneCommonUtility::UnreadableSettingsFile> KTRMorvaneCommonUtility::setAsideUnreadableSettingsFiles() {
    std::vector<UnreadableSettingsFile> found;
    for (const std::string& path : {getMorvaneSettingsPlist(), getProfilePlist(), getPreferencePlist()}) {
        if (!NSFileManager::attributesOfItemAtPath(path)) continue;   // missing: a first run
        if (PropertyList::dictionaryWithContentsOfFile(path)) continue;
        UnreadableSettingsFile file{path, ""};
        for (int n = 1; n <= 1000; ++n) {
            // The first try ends in .unreadable, the second in .unreadable-2, and so on.
            const std::string aside = path + ".unreadable" + (n == 1 ? std::string() : "-" + std::to_string(n));
            FileError error;
            if (NSFileManager::moveItemAtPath(path, aside, &error)) {
                file.setAsidePath = aside;
                break;
            }
            // Only a name already in use leads to the next number; any other error would come back
            // for every name, so the search stops.
            if (error.code != FileError::WriteFileExists) {
                NSLog("unreadable settings file %@ could not be set aside: %@", path, error.message);
                break;
            }
        }
        if (!file.setAsidePath.empty()) NSLog("unreadable settings file %@ set aside as %@", path, file.setAsidePath);
        found.push_back(std::move(file));
    }
    return found;
}

std::vector<std::string> KTRMorvaneCommonUtility::unwritableSettingsFolders() {
    std::vector<std::string> folders, unwritable;
    for (const std::string& path : {getMorvaneSettingsPlist(), getProfilePlist(), getPreferencePlist()}) {
        const std::string folder = stringByDeletingLastPathComponent(path);
        // The settings and preferences plists share a folder, so three paths give two folders and
        // each is probed once.
        if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
    }
    for (const std::string& folder : folders) {
        std::string probe = folder + "/.write-test-XXXXXX";
        // Creating a real file also reveals a read-only file system, which permission bits would
        // not show. mkostemp writes the final name into probe, and unlink needs that name
        // afterwards. A missing folder counts as unwritable.
        const int fd = NSFileManager::isDirectoryAtPath(folder) ? ::mkostemp(probe.data(), O_CLOEXEC) : -1;
        if (fd >= 0) {
            ::close(fd);
            ::unlink(probe.c_str());
            continue;
        }
        NSLog("settings folder %@ cannot be written", folder);
        unwritable.push_back(folder);
    }
    return unwritable;
}

void KTRMorvaneCommonUtility::setCurrentSavePath(const std::string& path) {
    std::lock_guard lock(state_->mutex);
    // Kept as given, without a check or a trailing slash added; an empty path brings back the
    // default.
    state_->currentSavePath = path;
}

std::string KTRMorvaneCommonUtility::getCurrentSavePath() const {
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->currentSavePath.empty()) return state_->currentSavePath;
    }
    // Runs after the lock is released, because getDefaultSavePath reaches rootDirectory, which
    // takes the same mutex and would deadlock. The cast is needed since that method is not const.
    return const_cast<KTRMorvaneCommonUtility*>(this)->getDefaultSavePath() + "/";
}

void KTRMorvaneCommonUtility::setVendorName(const std::string& name) {
    std::lock_guard lock(state_->mutex);
    state_->vendorName = name;
}

void KTRMorvaneCommonUtility::setProductName(const std::string& name) {
    std::lock_guard lock(state_->mutex);
    state_->productName = name;
}

// Empty until setVendorName has been called; the copy is made under the lock, so a later change
// does not affect the caller.
std::string KTRMorvaneCommonUtility::getVendorName() const {
    std::lock_guard lock(state_->mutex);
    return state_->vendorName;
}

std::string KTRMorvaneCommonUtility::getProductName() const {
    std::lock_guard lock(state_->mutex);
    return state_->productName;
}

namespace {
bool settingsSwitch(const std::string& settingsPath, const char* key) {
    const auto settings = PropertyList::dictionaryWithContentsOfFile(settingsPath);
    // No file, an unreadable file or an absent key all mean true, so a message is shown until it
    // is switched off. The plist is read on every call, so an edit takes effect without a restart.
    if (!settings || !settings->hasKey(key)) return true;
    return settings->boolForKey(key, true);
}
}  // namespace

bool KTRMorvaneCommonUtility::shouldShowMsgWhenQuit() {
    return settingsSwitch(getMorvaneSettingsPlist(), "ShowQuitMsg");
}

bool KTRMorvaneCommonUtility::shouldShowMsgWhenSaveFile() {
    return settingsSwitch(getMorvaneSettingsPlist(), "ShowSaveFileMsg");
}

bool KTRMorvaneCommonUtility::shouldShowMsgWhenEditingCanceled() {
    return settingsSwitch(getMorvaneSettingsPlist(), "ShowEditingCanceledMsg");
}

bool KTRMorvaneCommonUtility::shouldShowMsgWhenICLOUDPromission() {
    return settingsSwitch(getMorvaneSettingsPlist(), "ShowICLOUDPromissionMsg");
}

// Counts the entries whose application exists on disk. The framework is optional, but one that is
// named must exist too: of an entry with only an application, one with a missing application and
// one with a missing framework, just the first counts.
int64_t KTRMorvaneCommonUtility::GetOCRApplicationsCount() {
    const auto settings = PropertyList::dictionaryWithContentsOfFile(getMorvaneSettingsPlist());
    if (!settings) return 0;
    const PropertyList* applications = settings->objectForKey("OCRApplications");
    if (!applications) return 0;
    int64_t count = 0;
    for (const auto& entry : applications->arrayValue()) {
        const std::string path = entry.stringForKey("ApplicationPath");
        const std::string framework = entry.stringForKey("FrameworkPath");
        if (path.empty() || !NSFileManager::fileExistsAtPath(path)) continue;
        if (!framework.empty() && !NSFileManager::fileExistsAtPath(framework)) continue;
        ++count;
    }
    return count;
}

uint64_t KTRMorvaneCommonUtility::getThumbResolution() const { return 72; }

// Mode 0 asks whether our version equals the given one, 1 whether it is at least that, 2 whether
// it is lower; other modes give 0.
int KTRMorvaneCommonUtility::getOSVersionMajorMinorCompare(int major, int minor, int patch, int mode) const {
    int ours[3], theirs[3] = {major, minor, patch};
    {
        // The three parts are copied under one lock, so they belong to the same version even if
        // another thread sets a new one.
        std::lock_guard lock(state_->mutex);
        ours[0] = state_->osMajor;
        ours[1] = state_->osMinor;
        ours[2] = state_->osPatch;
    }
    int order = 0;
    // The first differing part decides: 10.15.0 against 10.14.6 ties on 10, then 15 beats 14 and
    // the patch is not looked at, so mode 1 gives 1 and mode 2 gives 0.
    for (int i = 0; i < 3 && order == 0; ++i) order = ours[i] < theirs[i] ? -1 : (ours[i] > theirs[i] ? 1 : 0);
    switch (mode) {
    case 0: return order == 0 ? 1 : 0;
    case 1: return order >= 0 ? 1 : 0;
    case 2: return order < 0 ? 1 : 0;
    default: return 0;
    }
}

void KTRMorvaneCommonUtility::setOSVersionForTesting(int major, int minor, int patch) {
    std::lock_guard lock(state_->mutex);
    state_->osMajor = major;
    state_->osMinor = minor;
    state_->osPatch = patch;
}

std::string KTRMorvaneCommonUtility::getOSVersionString() const {
    struct utsname name {};
    // Reports the running kernel's name and release, unrelated to the version numbers held in
    // State; a failed call gives an empty string.
    if (::uname(&name) != 0) return "";
    return std::string(name.sysname) + " " + name.release;
}
