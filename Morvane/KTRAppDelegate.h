#pragma once
// The application delegate. At launch it dresses the main window (background, its own title-bar
// buttons, titles), turns the previous run's leftover temporary directory into the crash folder,
// prunes the log folder, starts the shared services, runs the update check and maximises the
// window. While the application runs it answers hide, unhide and reopen, keeps the title-bar
// buttons in place and reports every resize through KTRMorvaneWindowDidResizeNotification. At
// quit it asks the leave-editing guard, then releases the scanner and empties the temporary
// directory; ended by SIGTERM or SIGINT it asks nothing and keeps the temporary directory, so
// that the next start recovers the working copies. Main thread only.
#include <cstddef>
#include <memory>
#include <string>

#include "AppKit/NSApplication.h"
#include "AppKit/NSMenuItem.h"
#include "AppKit/NSWindow.h"
#include "Foundation/Geometry.h"
#include "KTRMorvaneUIKit/KTR9CellsImageView.h"
#include "KTRMorvaneUIKit/KTRButton.h"

// Posted after every change of the main window's size: sender the main window, user info
// "fromRect" (the frame before) and "toRect" (the new frame) in NSStringFromRect's form.
inline constexpr const char KTRMorvaneWindowDidResizeNotification[] = "KTRMorvaneWindowDidResizeNotification";

class KTRAppDelegate : public NSApplicationDelegate, public NSWindowDelegate {
 public:
  KTRAppDelegate() = default;
  ~KTRAppDelegate() override;
  KTRAppDelegate(const KTRAppDelegate&) = delete;
  KTRAppDelegate& operator=(const KTRAppDelegate&) = delete;

  // NSApplicationDelegate.
  void applicationDidFinishLaunching() override;
  void applicationWillHide() override;
  void applicationWillUnhide() override;
  bool applicationShouldHandleReopenHasVisibleWindows(NSApplication& app, bool hasVisibleWindows) override;
  NSApplicationTerminateReply applicationShouldTerminate(NSApplication& app) override;
  void applicationWillTerminate() override;

  // NSWindowDelegate (also the double click in the window's title area).
  void windowDidResize(NSWindow& window) override;
  void doubleClickTitleBar(NSWindow& window) override;

  // Title-bar button actions (the sender may be null).
  void closeWindow(KTRButton* sender);
  void miniaturizeWindow(KTRButton* sender);
  void maximizeWindow(KTRButton* sender);

  // The shared commands, for the title bar and the menu bar. Each first unhides the application
  // and brings the main window forward when needed.
  void showHelp(void* sender = nullptr);
  void openPreferencePanel(void* sender = nullptr);
  void openAboutPanel(void* sender = nullptr);
  void openScanSettingsPanel(void* sender = nullptr);
  void showPrefMenu(void* sender = nullptr);

  // Launch steps.
  void setMenuItemTitle();
  void checkNumberOfLogs();

  // The temporary directory's rotation into the crash folder "CrashTempFolder" beside it. A
  // crash folder that still holds visible entries (images not yet imported) is kept; any other
  // is deleted (a failure is logged). A temporary directory holding visible entries is then
  // moved to the crash folder's place or, when that is kept, merged into it entry by entry (a
  // name already there takes the first free "name 2", "name 3", ... before its extensions); one
  // holding nothing but hidden entries is deleted. A failed move is logged and leaves the
  // crashed run's images where they are, and so does a temporary directory that cannot be listed.
  // Answers whether the temporary directory is gone.
  static bool rotateTemporaryDirectory(const std::string& tempDirectory);
  // Run before anything reads the settings (the main interface's first step): settings files
  // that cannot be read are set aside with their bytes, and settings folders that cannot be
  // written are found. Answers what the user is to be told of it, in plain words ("" when all
  // is well).
  static std::string checkSettingsFiles();
  // Deletes the oldest files of extension "log" (any case) of the folder, by modification time
  // and then name, until at most `keep` remain. Other entries are never touched.
  static void pruneLogsInDirectory(const std::string& logDirectory, size_t keep = 10);
  // The restored frame (1122 x 670) for the main screen's visible frame: centred on the visible
  // size; the visible frame's origin is not added.
  static NSRect restoredFrameForVisibleFrame(const NSRect& visibleFrame);

  // Fields, in this order.
  std::shared_ptr<NSWindow> window;                  // set by the main interface
  std::shared_ptr<KTRButton> closeButton;
  std::shared_ptr<KTRButton> miniaturizeButton;
  std::shared_ptr<KTRButton> maximizeButton;
  std::shared_ptr<KTRButton> scanSettingsButton;     // made, never placed in the window
  std::shared_ptr<KTRButton> helpButton;
  bool isMaxWindow = false;
  NSRect windowCurrentRect{};
  bool isAuto = false;
  std::shared_ptr<NSMenuItem> menuHelpButton;        // set by the main interface
  std::shared_ptr<KTR9CellsImageView> backgroundView;
  // What checkSettingsFiles found, set by the main interface; told once, in an alert at the end
  // of the launch.
  std::string settingsNotice;

 private:
  std::shared_ptr<KTRButton> makeTitleBarButton(int which);
  void placeTitleBarButtons();
  void setMaximizeButtonLook(bool restoreLook);
  void bringMainWindowForward();
};
