#include "Morvane/KTRMainInterface.h"

#include "AppKit/NSScreen.h"
#include "AppKit/NSView.h"
#include "Foundation/Bundle.h"
#include "Foundation/FileManager.h"
#include "Foundation/Localization.h"
#include "Foundation/Log.h"
#include "Foundation/Path.h"
#include "Foundation/PropertyList.h"
#include "KTRMorvaneUIKit/KTRThumbListView.h"
#include "KTRMorvaneUtility/KTRMorvaneCommonUtility.h"
#include "Morvane/KTRAppDelegate.h"
#include "Morvane/KTREditUtilityViewController.h"
#include "Morvane/KTRSaveUtilityTabViewController.h"
#include "Morvane/KTRScanUtilityTabViewController.h"
#include "Morvane/KTRToolbarTabViewController.h"
#include "Morvane/KTRViewUtilityViewController.h"

namespace {
constexpr double kWindowWidth = 1122;
constexpr double kWindowHeight = 670;
KTRMainInterface* gMainInterface = nullptr;
KTRAdjustEditPanelMaker gAdjustEditPanelMaker;
constexpr NSRect kEditToolTabFrame{{0, 0}, {294, 20}};

std::string localized(const char* key) { return NSLocalizedStringFromTable(key, "MorvaneLocalized"); }
}  // namespace

KTRMainInterface& KTRMainInterface::loadMainInterface(NSApplication& app) {
  if (!gMainInterface) {
    gMainInterface = new KTRMainInterface();
    gMainInterface->build(app);
  }
  return *gMainInterface;
}

KTRMainInterface* KTRMainInterface::mainInterface() { return gMainInterface; }

void KTRMainInterface::setAdjustEditPanelMaker(KTRAdjustEditPanelMaker maker) { gAdjustEditPanelMaker = std::move(maker); }

namespace {
// Copies the bundle's plist `resource` to path when nothing is there; YES when a file is there after.
bool installBundlePlistIfMissing(const std::string& resource, const std::string& path) {
  if (path.empty()) return false;
  if (NSFileManager::fileExistsAtPath(path)) return true;
  const std::string defaults = NSBundle::mainBundle().pathForResource(resource, "plist");
  auto contents = PropertyList::dictionaryWithContentsOfFile(defaults);
  if (!contents) {
    NSLog("no %@ at %@", resource, defaults);
    return false;
  }
  NSFileManager::createDirectoryAtPath(stringByDeletingLastPathComponent(path), true);
  return PropertyList::writeFileAtomically(path, *contents);
}
}  // namespace

bool KTRMainInterface::installDefaultSettingsIfMissing() {
  return installBundlePlistIfMissing("DefaultSettings",
                                     KTRMorvaneCommonUtility::sharedCommonUtility().getMorvaneSettingsPlist());
}

bool KTRMainInterface::installDefaultProfileIfMissing() {
  return installBundlePlistIfMissing("DefaultProfile", KTRMorvaneCommonUtility::sharedCommonUtility().getProfilePlist());
}

void KTRMainInterface::connectScanWorkspace(KTRScanUtilityTabViewController& controller,
                                            const std::shared_ptr<NSWindow>& window,
                                            const std::shared_ptr<KTRTabView>& workspaceTabView) {
  auto inner = KTRTabView::initWithFrame(controller.view()->bounds());
  controller.view()->addSubview(inner);
  inner->setDelegate(&controller);
  controller.scanUtilityTabView = inner;
  controller.mainWindow = window;
  controller.mainTabView = workspaceTabView;
}

void KTRMainInterface::build(NSApplication& app) {
  // 0. Settings files that cannot be read are set aside before anything reads them; a first run
  // (or one whose file was set aside) starts from the default settings and the default profile.
  const std::string settingsNotice = KTRAppDelegate::checkSettingsFiles();
  installDefaultSettingsIfMissing();
  installDefaultProfileIfMissing();

  // 1. The main window.
  window = std::make_shared<NSWindow>(NSMakeRect(0, 0, kWindowWidth, kWindowHeight), NSWindowStyleMaskBorderless);
  window->center();
  auto content = window->contentView();

  // 2. The menu bar (its titles are finished by the delegate at launch).
  buildMenuBar(app);

  // 3. The tab bar over the whole content.
  toolbarTabView = KTRTabView::initWithFrame(content->bounds());
  content->addSubview(toolbarTabView);

  // 4. The workspaces; the tab bar gives each view its content area when it is shown.
  scanUtilityController = std::make_unique<KTRScanUtilityTabViewController>(NSRect{});
  connectScanWorkspace(*scanUtilityController, window, toolbarTabView);
  viewUtilityController = std::make_unique<KTRViewUtilityViewController>(NSRect{});
  editUtilityController = std::make_unique<KTREditUtilityViewController>(NSRect{}, gAdjustEditPanelMaker);
  saveUtilityController = std::make_unique<KTRSaveUtilityTabViewController>(NSRect{});
  // The Edit workspace's outlets; its view owns the list and the tool tab view.
  auto editView = editUtilityController->view();
  auto thumbList = KTRThumbListView::initWithFrame(editView->bounds());
  editView->addSubview(thumbList);
  auto editTabs = KTRTabView::initWithFrame(kEditToolTabFrame);
  editView->addSubview(editTabs);
  editUtilityController->setMainWindow(window);
  editUtilityController->setThumbListView(thumbList);
  editUtilityController->setEditTabView(editTabs);
  editUtilityController->setMainTabView(toolbarTabView);
  thumbList->setDataSource(editUtilityController.get());
  thumbList->setDelegate(editUtilityController.get());
  editTabs->setDelegate(editUtilityController.get());

  // 5. The tab controller.
  toolbarTabViewController = std::make_unique<KTRToolbarTabViewController>();
  toolbarTabViewController->toolbarTabView = toolbarTabView;
  toolbarTabViewController->scanUtilityView = scanUtilityController->view();
  toolbarTabViewController->viewUtilityView = viewUtilityController->view();
  toolbarTabViewController->editUtilityView = editUtilityController->view();
  toolbarTabViewController->saveUtilityView = saveUtilityController->view();
  toolbarTabView->setDelegate(toolbarTabViewController.get());

  // The Save workspace's two references, connected before it wakes.
  saveUtilityController->mainWindow = window.get();
  saveUtilityController->mainTabView = toolbarTabView.get();

  // 6. The application delegate.
  appDelegate = std::make_unique<KTRAppDelegate>();
  appDelegate->window = window;
  appDelegate->menuHelpButton = helpMenuItem;
  appDelegate->settingsNotice = settingsNotice;
  app.setDelegate(appDelegate.get());

  // 7. Waking, the tab controller last.
  scanUtilityController->awakeFromNib();
  viewUtilityController->awakeFromNib();
  editUtilityController->awakeFromNib();
  saveUtilityController->awakeFromNib(true);
  toolbarTabViewController->awakeFromNib();

  // 8. On screen. The Save page, which the window does not show at launch, is built once the
  // window has been drawn, unless something needs it sooner.
  window->makeKeyAndOrderFront();
  window->performAfterFirstDisplay([save = saveUtilityController.get()] { save->ensureSaveView(); });
}

void KTRMainInterface::buildMenuBar(NSApplication& app) {
  mainMenu = std::make_shared<NSMenu>("MainMenu");

  auto applicationMenu = std::make_shared<NSMenu>("Quillory");
  auto about = applicationMenu->addItemWithTitle(
      localized("About"), [this](NSMenuItem&) { if (appDelegate) appDelegate->openAboutPanel(); }, "");
  about->setTag(1);
  applicationMenu->addItem(NSMenuItem::separatorItem());
  auto preference = applicationMenu->addItemWithTitle(
      localized("Preference"), [this](NSMenuItem&) { if (appDelegate) appDelegate->openPreferencePanel(); }, ",");
  preference->setTag(2);
  applicationMenu->addItem(NSMenuItem::separatorItem());
  auto hide = applicationMenu->addItemWithTitle(
      localized("Hide"), [](NSMenuItem&) { NSApplication::sharedApplication().hide(); }, "h");
  hide->setTag(3);
  applicationMenu->addItem(NSMenuItem::separatorItem());
  auto quit = applicationMenu->addItemWithTitle(
      localized("Quit"), [](NSMenuItem&) { NSApplication::sharedApplication().terminate(); }, "q");
  quit->setTag(6);
  auto applicationItem = mainMenu->addItemWithTitle("Quillory", nullptr, "");
  applicationItem->setTag(0);
  mainMenu->setSubmenuForItem(applicationMenu, applicationItem);

  auto helpMenu = std::make_shared<NSMenu>(localized("Help"));
  helpMenuItem = helpMenu->addItemWithTitle(
      localized("Help"), [this](NSMenuItem&) { if (appDelegate) appDelegate->showHelp(); }, "?");
  auto helpItem = mainMenu->addItemWithTitle(localized("Help"), nullptr, "");
  helpItem->setTag(100);
  mainMenu->setSubmenuForItem(helpMenu, helpItem);

  app.setMainMenu(mainMenu);
}
