#pragma once
// Bundles. The main bundle is the installation: executable <prefix>/bin/quillory, resources in
// <prefix>/share/quillory (the build tree has the same shape, so tests in <build>/bin find
// <build>/share/quillory). A driver bundle is a folder X.bundle with Contents/Info.plist whose
// "CFBundleExecutable" names a shared library in Contents/MacOS/; it is loaded with
// dlopen(RTLD_NOW | RTLD_LOCAL) and never unloaded.
// Bundles are safe to use from any thread.
#include <memory>
#include <mutex>
#include <string>

#include "Foundation/PropertyList.h"

class NSURL;

class NSBundle {
public:
    // The installation's bundle, found from /proc/self/exe: prefix = the executable's path minus
    // two components. Created on first use, never destroyed.
    static NSBundle& mainBundle();
    // Tests: make the main bundle answer for another installation prefix (resources in
    // <prefix>/share/quillory); "" restores the real one. Forgets loaded localisation tables.
    static void setMainBundlePrefixForTesting(const std::string& prefix);

    // A bundle for an existing folder; null when the path is missing or not a folder.
    static std::shared_ptr<NSBundle> bundleWithPath(const std::string& path);
    static std::shared_ptr<NSBundle> bundleWithURL(const NSURL& url);

    std::string bundlePath() const;       // main: <prefix>; others: the folder itself
    // main: the running program's path; others: Contents/MacOS/<CFBundleExecutable>, or ""
    // when Info.plist names none.
    std::string executablePath() const;
    std::string resourcePath() const;     // main: <prefix>/share/quillory; others: Contents/Resources
    // "<resourcePath>/<name>.<type>" (type "" or name with its extension: "<name>") when it
    // exists, else "". Looks in the resource folder only, then in subdirectory when given.
    std::string pathForResource(const std::string& name, const std::string& type,
                                const std::string& subdirectory = "") const;
    // main: resources "Info.plist"; others: Contents/Info.plist. An empty dictionary when missing.
    PropertyList infoDictionary() const;
    std::string objectForInfoDictionaryKey(const std::string& key) const;   // string value or ""
    std::string bundleIdentifier() const;                                   // "CFBundleIdentifier" or ""

    // Loads the executable (once; later calls answer the first result). Fails when there is no
    // executable or dlopen refuses it (error gets dlerror's text). The main bundle is loaded.
    bool load(std::string* error = nullptr);
    bool isLoaded() const;
    // dlsym of a loaded bundle; null when not loaded or the name is missing.
    void* functionPointerForName(const std::string& name) const;

    explicit NSBundle(std::string path, bool isMain = false);
    ~NSBundle();
    NSBundle(const NSBundle&) = delete;
    NSBundle& operator=(const NSBundle&) = delete;

private:
    std::string path_;
    bool isMain_ = false;
    mutable std::mutex mutex_;
    void* handle_ = nullptr;
    bool loadTried_ = false;
    std::string loadError_;
};
