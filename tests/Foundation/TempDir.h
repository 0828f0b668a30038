/*
 * Gives a test a private place for its files for as long as the object lives, with helpers to
 * build paths and to write and read text.
 */
#pragma once
// A fresh folder under the system's temporary folder, removed with everything in it at the end.
#include <cstdlib>
#include <string>

#include "Foundation/FileManager.h"
#include "Foundation/Path.h"

class TempDir {
public:
    TempDir() {
        std::string tmpl = stringByAppendingPathComponent(NSFileManager::temporaryDirectory(), "quillory-test-XXXXXX");
        // mkdtemp overwrites the six X's in place, so it needs the string's writable buffer.
        char* made = ::mkdtemp(tmpl.data());
        path_ = made ? made : "";
    }
    ~TempDir() {
        // An empty path means no folder was made, so nothing is removed.
        if (!path_.empty()) NSFileManager::removeItemAtPath(path_);
    }
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return stringByAppendingPathComponent(path_, name); }

private:
    std::string path_;
};

inline bool writeText(const std::string& path, const std::string& text) {
    return NSFileManager::createFileAtPath(path, text, false);
}

inline std::string readText(const std::string& path) { return NSFileManager::contentsAtPath(path).value_or("<missing>"); }
