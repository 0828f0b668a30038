#pragma once
// Opening files, folders and pages, and starting applications, through the Foundation launcher
// (so tests record them instead of starting anything). Never through a shell. Any thread.
#include <string>
#include <vector>

inline constexpr const char* NSWorkspaceDidTerminateApplicationNotification = "NSWorkspaceDidTerminateApplicationNotification";

class NSNotificationCenter;

class NSWorkspace {
 public:
  static NSWorkspace& sharedWorkspace();
  // The workspace's own centre (application-terminated notifications, user info "NSApplicationName").
  NSNotificationCenter& notificationCenter();

  bool openFile(const std::string& path);      // with the default application; YES when started
  // "Finder" shows the path in the file manager; another name is started with the path.
  bool openFileWithApplication(const std::string& path, const std::string& application);
  bool openURL(const std::string& url);        // http, https, file and mailto only
  bool selectFileInFileViewerRootedAtPath(const std::string& file, const std::string& rootFolder);
  bool launchApplication(const std::string& application);  // a path or a command name
  bool launchApplicationAtURL(const std::string& application, const std::vector<std::string>& arguments);
};
