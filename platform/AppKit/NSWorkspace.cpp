/*
 * Passes requests to open files and URLs or to start applications on to the shared Launcher, and
 * reduces its answers to true or false. A URL must first pass a check of its scheme. The workspace
 * object holds no state of its own; it and its notification center are made on first use.
 */
#include "AppKit/NSWorkspace.h"

#include <filesystem>

#include "Foundation/NotificationCenter.h"
#include "Foundation/Task.h"

namespace {
bool hasAllowedScheme(const std::string& url) {
  for (const char* scheme : {"http://", "https://", "file://", "mailto:"}) {
    std::string s = scheme;
    if (url.size() >= s.size()) {
      bool same = true;
      for (size_t i = 0; i < s.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(url[i])) != s[i]) same = false;
      if (same) return true;
    }
  }
  return false;
}
}  // namespace

NSWorkspace& NSWorkspace::sharedWorkspace() {
  // Never deleted, so it stays usable while other static objects are destroyed at exit.
  static auto* workspace = new NSWorkspace();
  return *workspace;
}

// Separate from NSNotificationCenter::defaultCenter(): an observer registered there hears nothing
// posted here.
NSNotificationCenter& NSWorkspace::notificationCenter() {
  static auto* center = new NSNotificationCenter();
  return *center;
}

bool NSWorkspace::openFile(const std::string& path) { return Launcher::shared().openFile(path); }

bool NSWorkspace::openFileWithApplication(const std::string& path, const std::string& application) {
  if (application.empty() || application == "Finder" || application == "Finder.app") return openFile(path);
  return Launcher::shared().openFilesWithApplication(application, {path}).launched;
}

bool NSWorkspace::openURL(const std::string& url) {
  return hasAllowedScheme(url) && Launcher::shared().openURL(url);
}

// Opens the folder that holds the file: "/a/b/c.txt" opens "/a/b". The root folder counts only
// when no file is given, and with both empty the result is false.
bool NSWorkspace::selectFileInFileViewerRootedAtPath(const std::string& file, const std::string& rootFolder) {
  if (!file.empty()) return openFile(std::filesystem::path(file).parent_path().string());
  return !rootFolder.empty() && openFile(rootFolder);
}

bool NSWorkspace::launchApplication(const std::string& application) {
  return Launcher::shared().launchApplication(application).launched;
}

bool NSWorkspace::launchApplicationAtURL(const std::string& application, const std::vector<std::string>& arguments) {
  return Launcher::shared().launchApplication(application, arguments).launched;
}
