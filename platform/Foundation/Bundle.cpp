/*
 * Finds resources, property list values and executable code in the running program's installation
 * or in a bundle directory. Paths for the main bundle are derived from the program's own file, or
 * from a prefix set for tests, while other bundles use the Contents layout under their stored
 * path. Property list lookups feed executablePath(), which load() uses to open the library.
 * Symbols of such a bundle can be fetched only after load() has succeeded.
 */
#include "Foundation/Bundle.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <vector>

#include "Foundation/FileManager.h"
#include "Foundation/Localization.h"
#include "Foundation/Path.h"

namespace {

// The program's own file, read once: every resource path starts from it.
const std::string& runningExecutable() {
    static const std::string path = [] {
        std::vector<char> buf(PATH_MAX + 1);
        // readlink adds no terminator, so the string is built from the returned length. Failure
        // gives an empty path, which is then kept for the whole run.
        ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
        return n <= 0 ? std::string() : std::string(buf.data(), static_cast<size_t>(n));
    }();
    return path;
}

struct MainOverride {
    std::mutex mutex;
    std::string prefix;   // "" = the real installation
};

MainOverride& mainOverride() {
    static MainOverride* o = new MainOverride;
    return *o;
}

// Drops the file name and its directory: /opt/app/bin/tool gives /opt/app.
std::string mainPrefix() {
    MainOverride& o = mainOverride();
    {
        std::lock_guard<std::mutex> lock(o.mutex);
        if (!o.prefix.empty()) return o.prefix;
    }
    return stringByDeletingLastPathComponent(stringByDeletingLastPathComponent(runningExecutable()));
}

}  // namespace

NSBundle::NSBundle(std::string path, bool isMain) : path_(std::move(path)), isMain_(isMain) {}

// The library stays loaded on purpose: code from it may still be referenced (function tables).
NSBundle::~NSBundle() = default;

NSBundle& NSBundle::mainBundle() {
    // Never destroyed, so references to it stay valid during program exit.
    static NSBundle* bundle = new NSBundle("", true);
    return *bundle;
}

void NSBundle::setMainBundlePrefixForTesting(const std::string& prefix) {
    MainOverride& o = mainOverride();
    {
        std::lock_guard<std::mutex> lock(o.mutex);
        o.prefix = prefix;
    }
    // Called after the lock is released, because the mutex isn't recursive and mainPrefix() takes
    // it too.
    Localization::resetForTesting();   // the tables belong to the installation
}

// Returns null for an empty path or anything that isn't an existing directory.
std::shared_ptr<NSBundle> NSBundle::bundleWithPath(const std::string& path) {
    if (path.empty() || !NSFileManager::isDirectoryAtPath(path)) return nullptr;
    return std::make_shared<NSBundle>(stringByStandardizingPath(path));
}

std::shared_ptr<NSBundle> NSBundle::bundleWithURL(const NSURL& url) {
    if (!url.isFileURL()) return nullptr;
    return bundleWithPath(url.path());
}

std::string NSBundle::bundlePath() const { return isMain_ ? mainPrefix() : path_; }

std::string NSBundle::executablePath() const {
    if (isMain_) return runningExecutable();
    std::string name = objectForInfoDictionaryKey("CFBundleExecutable");
    // The name must be a single path component, so a property list can't point outside
    // Contents/MacOS with a slash or "..".
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return {};
    return stringByAppendingPathComponent(stringByAppendingPathComponent(path_, "Contents/MacOS"), name);
}

std::string NSBundle::resourcePath() const {
    if (isMain_) return stringByAppendingPathComponent(mainPrefix(), "share/quillory");
    return stringByAppendingPathComponent(path_, "Contents/Resources");
}

std::string NSBundle::pathForResource(const std::string& name, const std::string& type,
                                      const std::string& subdirectory) const {
    if (name.empty()) return {};
    std::string file = type.empty() ? name : name + "." + type;
    std::string root = resourcePath();
    // The resource root is tried before the subdirectory, so a file in both places is taken from
    // the root. "icon" with type "png" looks for "icon.png"; an empty result means not found.
    std::string direct = stringByAppendingPathComponent(root, file);
    if (NSFileManager::fileExistsAtPath(direct)) return direct;
    if (!subdirectory.empty()) {
        std::string inSub = stringByAppendingPathComponent(stringByAppendingPathComponent(root, subdirectory), file);
        if (NSFileManager::fileExistsAtPath(inSub)) return inSub;
    }
    return {};
}

PropertyList NSBundle::infoDictionary() const {
    std::string path = isMain_ ? stringByAppendingPathComponent(resourcePath(), "Info.plist")
                               : stringByAppendingPathComponent(path_, "Contents/Info.plist");
    // Read from disk at each call. A missing or unreadable file counts as an empty dictionary, so
    // callers needn't handle null.
    auto dict = PropertyList::dictionaryWithContentsOfFile(path);
    return dict ? *dict : PropertyList::dictionary();
}

std::string NSBundle::objectForInfoDictionaryKey(const std::string& key) const {
    // Kept in a local because v points into it. A value that isn't a string gives the same empty
    // result as a missing key.
    PropertyList info = infoDictionary();
    const PropertyList* v = info.objectForKey(key);
    return v && v->isString() ? v->stringValue() : std::string();
}

std::string NSBundle::bundleIdentifier() const { return objectForInfoDictionaryKey("CFBundleIdentifier"); }

bool NSBundle::load(std::string* error) {
    if (isMain_) return true;
    std::lock_guard<std::mutex> lock(mutex_);
    // Only one attempt is made per bundle object. A failure is remembered, and later calls return
    // the same message even if the file has since appeared.
    if (!loadTried_) {
        loadTried_ = true;
        std::string exe = executablePath();
        if (exe.empty()) {
            loadError_ = "The bundle \"" + path_ + "\" names no executable";
        } else if (!NSFileManager::fileExistsAtPath(exe)) {
            loadError_ = "The bundle's executable \"" + exe + "\" is missing";
        } else if (!NSFileManager::isRegularFileAtPath(exe)) {
            // A FIFO would block the loader and a device would be read without end.
            loadError_ = "The bundle's executable \"" + exe + "\" is not a regular file";
        } else {
            // RTLD_NOW makes unresolved functions fail here rather than at their first call, and
            // RTLD_LOCAL keeps the bundle's symbols from satisfying those of libraries loaded
            // later.
            handle_ = ::dlopen(exe.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (!handle_) {
                // dlerror clears its message when read, so it is called once and the result kept.
                const char* reason = ::dlerror();
                loadError_ = reason ? reason : "dlopen failed";
            }
        }
    }
    if (!handle_ && error) *error = loadError_;
    return handle_ != nullptr;
}

bool NSBundle::isLoaded() const {
    if (isMain_) return true;
    std::lock_guard<std::mutex> lock(mutex_);
    return handle_ != nullptr;
}

void* NSBundle::functionPointerForName(const std::string& name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    void* handle = isMain_ ? RTLD_DEFAULT : handle_;
    if (!handle || name.empty()) return nullptr;
    return ::dlsym(handle, name.c_str());
}
