#include "Morvane/KTRAppDelegate.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "AppKit/NSImage.h"
#include "AppKit/NSMenu.h"
#include "AppKit/NSScreen.h"
#include "AppKit/NSView.h"
#include "Foundation/Bundle.h"
#include "Foundation/FileManager.h"
#include "Foundation/Localization.h"
#include "Foundation/Log.h"
#include "Foundation/NotificationCenter.h"
#include "Foundation/Path.h"
#include "KTRMorvaneUIKit/KTRAlertPanel.h"
#include "KTRMorvaneUIKit/KTRNoUIPanel.h"
#include "KTRMorvaneUIKit/KTRPanel.h"
#include "KTRMorvaneUIKit/KTRProgressPanel.h"
#include "KTRMorvaneUIKit/KTRProgressPanelLite.h"
#include "KTRMorvaneUtility/KTRImageUtility.h"
#include "KTRMorvaneUtility/KTRMorvaneCommonUtility.h"
#include "KTRMorvaneUtility/KTRPreferenceCenter.h"
#include "Morvane/KTRCommonOperations.h"
#include "Morvane/KTRScanUtilityTabViewController.h"
#include "Morvane/KTRScanner.h"

namespace {
constexpr double kButtonWidth = 36;
constexpr double kButtonHeight = 35;
constexpr double kTopOffset = 37;          // every title-bar button's origin y is H - 37
constexpr double kRestoreWidth = 1122;
constexpr double kRestoreHeight = 670;
constexpr double kRestoreLookX = 72;       // the maximise button's sprite x while maximised

// The title-bar buttons: sprite sheet, origin x = W - fromRight, sprite rectangles' x, and the
// name assistive technology reads for the sprite (table "MorvaneLocalized").
struct TitleBarButton {
  const char* sprite;
  double fromRight;
  double spriteX;
  const char* name;
};
enum { kMinimise, kMaximise, kClose, kScanSettings, kHelp };
constexpr TitleBarButton kButtons[] = {
    {"WindowsFrameBtns", 113, 0, "Minimise"},         // minimise
    {"WindowsFrameBtns", 77, 36, "Maximise"},         // maximise (restore look: 72)
    {"WindowsFrameBtns", 41, 108, "Close"},           // close
    {"HelpSettingsBtns.png", 155, 36, "Settings"},    // scan settings (never placed)
    {"HelpSettingsBtns.png", 155, 0, "Settings"},     // help: the settings menu
};

// Enable (y 105), alternate (y 70) and hover (y 0) rectangles of a 36 x 35 sprite column.
void setSpriteColumn(KTRButton& button, double x) {
  button.setEnableImageRect(NSMakeRect(x, 105, kButtonWidth, kButtonHeight));
  button.setAlternateImageRect(NSMakeRect(x, 70, kButtonWidth, kButtonHeight));
  button.setHoverImageRect(NSMakeRect(x, 0, kButtonWidth, kButtonHeight));
}

std::string productName() { return NSLocalizedStringFromTableWithDefault("CFBundleName", "InfoPlist", "Quillory"); }
}  // namespace

// ---- File steps of the launch ----

namespace {
// name with " 2", " 3", ... before its extensions ("Scan-0001.tiff.tif" -> "Scan-0001 2.tiff.tif"),
// so that a merged image keeps the extensions its import looks for.
std::string numberedName(const std::string& name, int n) {
  const size_t dot = name.find('.', name[0] == '.' ? 1 : 0);
  const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
  const std::string rest = dot == std::string::npos ? std::string() : name.substr(dot);
  return stem + " " + std::to_string(n) + rest;
}

// Moves every entry of `from` into `into`; a name already there takes the first free numbered
// one. Answers whether everything was moved (a failure is logged and leaves the entry where it is).
bool mergeEntries(const std::string& from, const std::string& into) {
  bool all = true;
  for (const std::string& name : NSFileManager::contentsOfDirectoryAtPath(from)) {
    const std::string source = stringByAppendingPathComponent(from, name);
    FileError error;
    bool moved = false;
    for (int n = 1; n <= 10000 && !moved; ++n) {
      error = FileError{};
      moved = NSFileManager::moveItemAtPath(source, stringByAppendingPathComponent(into, n == 1 ? name : numberedName(name, n)),
                                            &error);
      if (!moved && error.code != FileError::WriteFileExists) break;
    }
    if (!moved) {
      NSLog("Move Temp Folder:%@ -> Error: %@", source, error.message);
      all = false;
    }
  }
  return all;
}
}  // namespace

bool KTRAppDelegate::rotateTemporaryDirectory(const std::string& tempDirectory) {
  if (tempDirectory.empty()) return false;
  const std::string crashFolder =
      stringByAppendingPathComponent(stringByDeletingLastPathComponent(tempDirectory), "CrashTempFolder");
  // An earlier crash folder that still holds images is kept for its import; one holding nothing
  // (or nothing but hidden entries), a file or a link in its place is deleted.
  FileError error;
  const auto crash = NSFileManager::attributesOfItemAtPath(crashFolder);
  const bool keepCrashFolder = crash && crash->isDirectory && !crash->isSymbolicLink &&
                               !NSFileManager::contentsOfDirectoryAtPath(crashFolder, true).empty();
  if (crash && !keepCrashFolder && !NSFileManager::removeItemAtPath(crashFolder, &error))
    NSLog("Delete Temp Crash Folder:%@ -> Error: %@", crashFolder, error.message);

  if (!NSFileManager::attributesOfItemAtPath(tempDirectory)) return true;
  FileError listError;
  const auto visible = NSFileManager::contentsOfDirectoryAtPath(tempDirectory, true, &listError);
  if (listError.code != FileError::None) {
    // What it holds is not known: it is not deleted.
    NSLog("List Temp Folder:%@ -> Error: %@", tempDirectory, listError.message);
    return false;
  }
  if (!visible.empty()) {
    // The crashed run's images: they stay where they are unless they reach the crash folder.
    if (keepCrashFolder) {
      if (!mergeEntries(tempDirectory, crashFolder)) return false;
      NSFileManager::removeItemAtPath(tempDirectory);
      return !NSFileManager::attributesOfItemAtPath(tempDirectory);
    }
    if (!NSFileManager::moveItemAtPath(tempDirectory, crashFolder, &error)) {
      NSLog("Move Temp Folder:%@ -> Error: %@", tempDirectory, error.message);
      return false;
    }
    return true;
  }
  // Nothing but hidden entries.
  NSFileManager::removeItemAtPath(tempDirectory);
  return !NSFileManager::attributesOfItemAtPath(tempDirectory);
}

std::string KTRAppDelegate::checkSettingsFiles() {
  auto& utility = KTRMorvaneCommonUtility::sharedCommonUtility();
  std::vector<std::string> lines;
  for (const auto& file : utility.setAsideUnreadableSettingsFiles()) {
    const std::string name = lastPathComponent(file.path), folder = stringByDeletingLastPathComponent(file.path);
    if (file.setAsidePath.empty())
      lines.push_back(stringWithFormat(NSLocalizedStringFromTable("IDS_SETTINGS_FILE_NOT_SET_ASIDE", "MorvaneLocalized"),
                                       name, folder));
    else
      lines.push_back(stringWithFormat(NSLocalizedStringFromTable("IDS_SETTINGS_FILE_SET_ASIDE", "MorvaneLocalized"),
                                       name, folder, lastPathComponent(file.setAsidePath)));
  }
  for (const std::string& folder : utility.unwritableSettingsFolders())
    lines.push_back(
        stringWithFormat(NSLocalizedStringFromTable("IDS_SETTINGS_FOLDER_UNWRITABLE", "MorvaneLocalized"), folder));
  std::string notice;
  for (const std::string& line : lines) notice += (notice.empty() ? "" : "\n\n") + line;
  return notice;
}

void KTRAppDelegate::pruneLogsInDirectory(const std::string& logDirectory, size_t keep) {
  struct LogFile {
    std::string path;
    double modified;
  };
  std::vector<LogFile> logs;
  for (const std::string& name : NSFileManager::contentsOfDirectoryAtPath(logDirectory)) {
    if (caseInsensitiveCompare(pathExtension(name), "log") != 0) continue;
    const std::string path = stringByAppendingPathComponent(logDirectory, name);
    const auto attributes = NSFileManager::attributesOfItemAtPath(path);
    if (!attributes || attributes->isDirectory) continue;
    logs.push_back({path, attributes->modificationDate});
  }
  if (logs.size() <= keep) return;
  // Oldest first: by modification time, then by name.
  std::sort(logs.begin(), logs.end(), [](const LogFile& a, const LogFile& b) {
    return a.modified != b.modified ? a.modified < b.modified : a.path < b.path;
  });
  for (size_t i = 0; i + keep < logs.size(); ++i) NSFileManager::removeItemAtPath(logs[i].path);
}

NSRect KTRAppDelegate::restoredFrameForVisibleFrame(const NSRect& visible) {
  // The visible frame's origin is not added: the restored window is centred on its size.
  return NSMakeRect(visible.size.width / 2 - kRestoreWidth / 2, visible.size.height / 2 - kRestoreHeight / 2,
                    kRestoreWidth, kRestoreHeight);
}

KTRAppDelegate::~KTRAppDelegate() {
  if (window && window->delegate() == this) window->setDelegate(nullptr);
}

// ---- Launch ----

std::shared_ptr<KTRButton> KTRAppDelegate::makeTitleBarButton(int which) {
  const TitleBarButton& look = kButtons[which];
  const NSRect frame = window ? window->frame() : NSRect{};
  auto button = KTRButton::initWithFrameKtrButtonStyle(
      NSMakeRect(frame.size.width - look.fromRight, frame.size.height - kTopOffset, kButtonWidth, kButtonHeight),
      KTRButtonStyleFlat);
  button->setButtonType(NSButtonTypeMomentaryPushIn);
  button->setImagePosition(NSImageOnly);
  button->setImage(NSImage::imageNamed(look.sprite));
  setSpriteColumn(*button, look.spriteX);
  button->setAccessibilityLabel(NSLocalizedStringFromTable(look.name, "MorvaneLocalized"));
  button->setTarget(this);
  KTRButton* sender = button.get();
  switch (which) {
    case kMinimise: button->setAction([this, sender](NSControl&) { miniaturizeWindow(sender); }); break;
    case kMaximise: button->setAction([this, sender](NSControl&) { maximizeWindow(sender); }); break;
    case kClose: button->setAction([this, sender](NSControl&) { closeWindow(sender); }); break;
    case kScanSettings: button->setAction([this, sender](NSControl&) { openScanSettingsPanel(sender); }); break;
    default: button->setAction([this, sender](NSControl&) { showPrefMenu(sender); }); break;
  }
  return button;
}

void KTRAppDelegate::applicationDidFinishLaunching() {
  // 1-3: appearance, flags, the window's delegate.
  NSApplication::sharedApplication().setAppearance("NSAppearanceNameAqua");
  isAuto = false;
  isMaxWindow = false;
  if (window) {
    windowCurrentRect = window->frame();
    window->makeMainWindow();
    window->setDelegate(this);
  }

  // 4-5: titles.
  setMenuItemTitle();
  if (window) window->setTitle(productName());

  // 6-8: background and title-bar buttons.
  auto content = window ? window->contentView() : nullptr;
  if (content) {
    backgroundView = KTR9CellsImageView::initWithFrame(content->bounds());
    backgroundView->setImage(NSImage::imageWithContentsOfFile(NSBundle::mainBundle().pathForResource("AP_bg", "png")));
    content->addSubviewPositionedRelativeTo(backgroundView, NSWindowBelow, nullptr);
  }
  miniaturizeButton = makeTitleBarButton(kMinimise);
  maximizeButton = makeTitleBarButton(kMaximise);
  closeButton = makeTitleBarButton(kClose);
  if (content) {
    content->addSubview(miniaturizeButton);
    content->addSubview(maximizeButton);
    content->addSubview(closeButton);
  }
  scanSettingsButton = makeTitleBarButton(kScanSettings);
  scanSettingsButton->setToolTip(NSLocalizedStringFromTable("Settings", "MorvaneLocalized"));
  helpButton = makeTitleBarButton(kHelp);
  if (content) content->addSubview(helpButton);

  // 9-10: files left by the previous run.
  rotateTemporaryDirectory(KTRMorvaneCommonUtility::sharedCommonUtility().getMorvaneTempDirectory());
  checkNumberOfLogs();

  // 11-13: shared services and the update check.
  KTRPreferenceCenter::sharedPreferenceCenter();
  KTRCommonOperations::commonOperations().checkAutoUpdate();
  KTRImageUtility::sharedImageUtility();

  // 14-15: the window opens maximised; the Help item's title.
  maximizeWindow(maximizeButton.get());
  if (menuHelpButton)
    menuHelpButton->setTitle(stringWithFormat("Quillory %@", NSLocalizedStringFromTable("Help", "MorvaneLocalized")));

  // Settings files set aside or folders that cannot be written: the user is told once.
  if (!settingsNotice.empty()) {
    auto alert = KTRAlertPanel::init();
    alert->setMessage(settingsNotice);
    alert->addButtonWithTitle(NSLocalizedStringFromTable("OK", "MorvaneLocalized"));
    settingsNotice.clear();
    alert->runModal();
  }
}

void KTRAppDelegate::setMenuItemTitle() {
  const std::string name = productName();
  auto mainMenu = NSApplication::sharedApplication().mainMenu();
  auto applicationItem = mainMenu ? mainMenu->itemWithTag(0) : nullptr;
  auto applicationMenu = applicationItem ? applicationItem->submenu() : nullptr;
  if (!applicationMenu) return;
  const std::pair<long, const char*> titles[] = {{1, "About"}, {3, "Hide"}, {6, "Quit"}};
  for (const auto& [tag, word] : titles)
    if (auto item = applicationMenu->itemWithTag(tag))
      item->setTitle(stringWithFormat("%@ %@", NSLocalizedStringFromTable(word, "MorvaneLocalized"), name));
}

void KTRAppDelegate::checkNumberOfLogs() {
  pruneLogsInDirectory(KTRMorvaneCommonUtility::sharedCommonUtility().getMorvaneLogDirectory());
}

// ---- Window ----

void KTRAppDelegate::setMaximizeButtonLook(bool restoreLook) {
  if (!maximizeButton) return;
  setSpriteColumn(*maximizeButton, restoreLook ? kRestoreLookX : kButtons[kMaximise].spriteX);
  maximizeButton->setAccessibilityLabel(
      NSLocalizedStringFromTable(restoreLook ? "Restore" : kButtons[kMaximise].name, "MorvaneLocalized"));
  maximizeButton->setNeedsDisplay(true);
}

void KTRAppDelegate::maximizeWindow(KTRButton*) {
  if (window) {
    const NSRect visible = NSScreen::mainScreen()->visibleFrame();
    if (isMaxWindow) {
      window->setFrame(restoredFrameForVisibleFrame(visible), true, true);
      setMaximizeButtonLook(false);
    } else {
      window->setFrame(visible, true, true);
      setMaximizeButtonLook(true);
    }
  }
  isMaxWindow = !isMaxWindow;
}

void KTRAppDelegate::doubleClickTitleBar(NSWindow&) { maximizeWindow(maximizeButton.get()); }

void KTRAppDelegate::placeTitleBarButtons() {
  if (!window) return;
  const NSRect frame = window->frame();
  const std::pair<KTRButton*, int> buttons[] = {{miniaturizeButton.get(), kMinimise},
                                                {maximizeButton.get(), kMaximise},
                                                {closeButton.get(), kClose},
                                                {scanSettingsButton.get(), kScanSettings},
                                                {helpButton.get(), kHelp}};
  for (const auto& [button, which] : buttons)
    if (button)
      button->setFrameOrigin(NSMakePoint(frame.size.width - kButtons[which].fromRight, frame.size.height - kTopOffset));
}

void KTRAppDelegate::windowDidResize(NSWindow&) {
  if (!window) return;
  if (backgroundView && window->contentView()) backgroundView->setFrame(window->contentView()->bounds());
  placeTitleBarButtons();
  const NSRect newFrame = window->frame();
  PropertyList userInfo = PropertyList::dictionary();
  userInfo.setObjectForKey(NSStringFromRect(windowCurrentRect), "fromRect");
  userInfo.setObjectForKey(NSStringFromRect(newFrame), "toRect");
  NSNotificationCenter::defaultCenter().postNotificationName(KTRMorvaneWindowDidResizeNotification, window.get(),
                                                             userInfo);
  windowCurrentRect = newFrame;
}

// ---- Hide, unhide, reopen ----

void KTRAppDelegate::applicationWillHide() {
  auto& app = NSApplication::sharedApplication();
  if (auto modal = app.modalWindow()) {
    // A running job's progress panel is left alone: the job ends its modal loop itself when it
    // is done. Any other modal window (a question, a panel) is closed and its loop stopped; a
    // question closed this way answers no button.
    const bool isJobProgress = std::dynamic_pointer_cast<KTRProgressPanel>(modal) ||
                               std::dynamic_pointer_cast<KTRProgressPanelLite>(modal);
    if (!isJobProgress) {
      if (auto panel = std::dynamic_pointer_cast<KTRPanel>(modal)) panel->closePanel();
      else modal->close();
      app.stopModal();
    }
  }
  if (window) window->close();
}

void KTRAppDelegate::applicationWillUnhide() {
  if (gIsScanning && KTRPreferenceCenter::sharedPreferenceCenter().isSaveImageDirectly()) return;
  if (window && !window->isVisible()) window->makeKeyAndOrderFront();
}

bool KTRAppDelegate::applicationShouldHandleReopenHasVisibleWindows(NSApplication&, bool) {
  // The two inversions cancel: the current state's frame is applied again.
  isMaxWindow = !isMaxWindow;
  maximizeWindow(nullptr);
  if (window) window->makeKeyAndOrderFront();
  if (KTRPreferenceCenter::sharedPreferenceCenter().isSaveImageDirectly())
    if (auto panel = KTRNoUIPanel::createNoUIPanel()) panel->close();
  return true;
}

// ---- Buttons and commands ----

void KTRAppDelegate::closeWindow(KTRButton* sender) {
  if (sender) {
    sender->setState(NSControlStateValueOff);
    sender->setHover(false);
  }
  NSApplication::sharedApplication().terminate();
}

void KTRAppDelegate::miniaturizeWindow(KTRButton* sender) {
  if (sender) {
    sender->setState(NSControlStateValueOff);
    sender->setHover(false);
  }
  if (window) window->miniaturize();
}

void KTRAppDelegate::bringMainWindowForward() {
  auto& app = NSApplication::sharedApplication();
  if (app.isHidden()) app.unhide();
  if (window && !window->isVisible()) window->makeKeyAndOrderFront();
}

void KTRAppDelegate::showHelp(void* sender) {
  bringMainWindowForward();
  KTRCommonOperations::commonOperations().showHelp(sender);
}

void KTRAppDelegate::openPreferencePanel(void*) {
  bringMainWindowForward();
  KTRCommonOperations::commonOperations().showPreferencePanel(true);
}

void KTRAppDelegate::openAboutPanel(void* sender) {
  bringMainWindowForward();
  KTRCommonOperations::commonOperations().showAboutPanel(sender);
}

void KTRAppDelegate::openScanSettingsPanel(void* sender) {
  bringMainWindowForward();
  KTRCommonOperations::commonOperations().showScanSettingsPanel(sender);
}

void KTRAppDelegate::showPrefMenu(void*) {
  bringMainWindowForward();
  KTRCommonOperations::commonOperations().showPrefMenu();
}

// ---- Quit ----

NSApplicationTerminateReply KTRAppDelegate::applicationShouldTerminate(NSApplication&) {
  return KTRCommonOperations::commonOperations().shouldExitEditing() == 1 ? NSTerminateCancel : NSTerminateNow;
}

void KTRAppDelegate::applicationWillTerminate() {
  KTRScanner::defaultScanner().unregisterScanner();
  // Ended by a signal (the session closing, a kill): the working copies stay for the next start
  // to recover, as after a crash.
  const bool keepWorkingCopies = NSApplication::sharedApplication().terminationSignal() != 0;
  const std::string temp = KTRMorvaneCommonUtility::sharedCommonUtility().getMorvaneTempDirectory();
  if (!temp.empty() && !keepWorkingCopies)
    for (const std::string& name : NSFileManager::contentsOfDirectoryAtPath(temp))
      NSFileManager::removeItemAtPath(stringByAppendingPathComponent(temp, name));
  closeButton.reset();
  miniaturizeButton.reset();
  maximizeButton.reset();
  scanSettingsButton.reset();
  helpButton.reset();
}
