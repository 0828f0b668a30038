#pragma once
// The open panel: choose files and/or folders. Paths are absolute, UTF-8, in the order the
// user chose them. runModal answers NSModalResponseOK or NSModalResponseCancel. Main thread
// only. Under the test automation the script answers (source "NSOpenPanel").
#include <memory>
#include <string>
#include <vector>

#include "AppKit/NSApplication.h"
#include "Foundation/Path.h"

class NSOpenPanel {
 public:
  static std::shared_ptr<NSOpenPanel> openPanel();
  NSOpenPanel();
  ~NSOpenPanel();

  bool canChooseFiles() const;
  void setCanChooseFiles(bool flag);            // default YES
  bool canChooseDirectories() const;
  void setCanChooseDirectories(bool flag);      // default NO
  bool allowsMultipleSelection() const;
  void setAllowsMultipleSelection(bool flag);   // default NO
  bool canCreateDirectories() const;
  void setCanCreateDirectories(bool flag);      // default NO
  std::vector<std::string> allowedFileTypes() const;
  void setAllowedFileTypes(const std::vector<std::string>& extensions);  // without dots, any case; empty: all
  NSURL directoryURL() const;                   // the folder it opens in (empty: the last one)
  void setDirectoryURL(const NSURL& folder);
  std::string prompt() const;
  void setPrompt(const std::string& text);      // the OK button's title
  std::string message() const;
  void setMessage(const std::string& text);
  std::string title() const;
  void setTitle(const std::string& text);

  NSModalResponse runModal();
  std::vector<NSURL> URLs() const;              // file URLs of the chosen items; empty after Cancel
  NSURL URL() const;                            // the first of them, or an empty URL
  std::vector<std::string> paths() const;       // the same as paths

 private:
  bool files_ = true, directories_ = false, multiple_ = false, create_ = false;
  std::vector<std::string> types_, chosen_;
  NSURL directory_;
  std::string prompt_, message_, title_;
};
