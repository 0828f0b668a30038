#pragma once
// The main interface: the one place that creates the objects the application starts with and
// wires them together, in this fixed order:
//   0. settings files that cannot be read are set aside (KTRAppDelegate::checkSettingsFiles;
//      the delegate tells the user at the end of the launch); on a first run (no settings file
//      yet) the settings file starts as a copy of the bundle's "DefaultSettings" plist, which
//      holds the Scanner Utility's tabs and limits; likewise the profile in use starts as the
//      bundle's "DefaultProfile" (the factory scan values);
//   1. the main window: frameless (the delegate draws its own title-bar buttons), 1122 x 670,
//      centred on the screen's visible frame;
//   2. the menu bar: the application menu (menu-bar item tag 0; About tag 1, Preference tag 2,
//      Hide tag 3, Quit tag 6) and the Help menu with the Help item the delegate titles;
//   3. the workspace tab bar (KTRTabView) over the whole content view;
//   4. the four workspace controllers, each with its view: Scan, View, Edit, Save (the View and
//      Edit workspaces register their observers as they are created); then the Edit workspace's
//      outlets: its thumbnail list and tool tab view inside its view, the main window and the
//      tab bar, with the controller as the list's data source and delegate and the tool tab
//      view's delegate; and the Scan workspace's outlets (connectScanWorkspace);
//   5. the tab controller, given the tab bar and the four views, made the tab bar's delegate;
//      the Save workspace is given the main window and the tab bar;
//   6. the application delegate, given the window and the Help item, made the application's
//      delegate;
//   7. waking: the Scan, View, Edit and Save workspaces, then the tab controller last, so that
//      its first selection of Scan reaches the workspaces' observers;
//   8. the window is ordered front; the application then sends the delegate
//      applicationDidFinishLaunching from its run loop.
// Everything lives for the rest of the run. Main thread only.
#include <memory>

#include "AppKit/NSApplication.h"
#include "AppKit/NSMenu.h"
#include "AppKit/NSMenuItem.h"
#include "AppKit/NSWindow.h"
#include "KTRMorvaneUIKit/KTRTabView.h"
#include "Morvane/KTRAdjustEditPanelView.h"

class KTRAppDelegate;
class KTRToolbarTabViewController;
class KTRScanUtilityTabViewController;
class KTRViewUtilityViewController;
class KTREditUtilityViewController;
class KTRSaveUtilityTabViewController;

class KTRMainInterface {
 public:
  // Creates, wires and wakes everything once; later calls answer the same interface.
  static KTRMainInterface& loadMainInterface(NSApplication& app);
  // The loaded interface, or null before loadMainInterface.
  static KTRMainInterface* mainInterface();
  // Copies the bundle's "DefaultSettings" plist to the settings path when no file is there.
  // An existing file, even an unreadable one, is never replaced. YES when a file is there after.
  static bool installDefaultSettingsIfMissing();
  // The same for the ProfilePlist, from the bundle's "DefaultProfile" plist.
  static bool installDefaultProfileIfMissing();
  // What makes the Edit workspace's Adjust panel (tests put a recording panel in); set before
  // loadMainInterface. Empty: the program's own panel.
  static void setAdjustEditPanelMaker(KTRAdjustEditPanelMaker maker);
  // The Scan workspace's part of the interface: an inner tab view made in the workspace's view
  // (over its bounds, the controller its delegate), and the outlets to it, to the main window
  // and to the workspace tab view.
  static void connectScanWorkspace(KTRScanUtilityTabViewController& controller, const std::shared_ptr<NSWindow>& window,
                                   const std::shared_ptr<KTRTabView>& workspaceTabView);

  std::shared_ptr<NSWindow> window;
  std::shared_ptr<NSMenu> mainMenu;
  std::shared_ptr<NSMenuItem> helpMenuItem;
  std::shared_ptr<KTRTabView> toolbarTabView;
  std::unique_ptr<KTRScanUtilityTabViewController> scanUtilityController;
  std::unique_ptr<KTRViewUtilityViewController> viewUtilityController;
  std::unique_ptr<KTREditUtilityViewController> editUtilityController;
  std::unique_ptr<KTRSaveUtilityTabViewController> saveUtilityController;
  std::unique_ptr<KTRToolbarTabViewController> toolbarTabViewController;
  std::unique_ptr<KTRAppDelegate> appDelegate;

  KTRMainInterface(const KTRMainInterface&) = delete;
  KTRMainInterface& operator=(const KTRMainInterface&) = delete;

 private:
  KTRMainInterface() = default;
  ~KTRMainInterface() = default;
  void build(NSApplication& app);
  void buildMenuBar(NSApplication& app);
};
