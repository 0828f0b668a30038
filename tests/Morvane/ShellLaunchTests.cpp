// Start-up: the temporary directory's rotation, log pruning, the launch steps in their order,
// the window's first frame and the title-bar buttons.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AppKit/NSApplication.h"
#include "AppKit/NSMenu.h"
#include "AppKit/NSView.h"
#include "Foundation/Bundle.h"
#include "Foundation/FileManager.h"
#include "Foundation/Log.h"
#include "Foundation/Path.h"
#include "KTRMorvaneUtility/KTRMorvaneCommonUtility.h"
#include "KTRMorvaneUtility/KTRPreferenceCenter.h"
#include "Morvane/KTRAppDelegate.h"
#include "Morvane/KTRCommonOperations.h"
#include "Morvane/KTRScanUtilityTabViewController.h"
#include "Morvane/KTRToolbarTabViewController.h"
#include "ShellTestSupport.h"

namespace {

// Checks what a start does with the files an earlier run left, and the state in which the
// interface then opens. The rotation and pruning tests call the delegate's static functions
// directly on prepared folders, without loading an interface. The launch tests load it whole and
// compare the order of events, the window, the buttons and the tab bar with fixed values. The
// first-run tests remove the settings or profile file, load the interface and compare what was
// installed. Files have to be put in place before the call under test, since the launch deals with
// them as it runs.
std::string tempDirectory() { return KTRMorvaneCommonUtility::sharedCommonUtility().getMorvaneTempDirectory(); }
// The crash folder is the temporary directory's neighbour: for "/x/Temp" the answer is
// "/x/CrashTempFolder".
std::string crashFolderFor(const std::string& temp) {
  return stringByAppendingPathComponent(stringByDeletingLastPathComponent(temp), "CrashTempFolder");
}

using ShellRotationTest = ShellTest;

TEST_F(ShellRotationTest, LeftoverImagesBecomeTheCrashFolderWhenThereIsNone) {
  for (bool hiddenOnlyCrashFolder : {false, true}) {
    SCOPED_TRACE(hiddenOnlyCrashFolder ? "an earlier crash folder without images" : "no crash folder");
    // Asked for in each pass, because the rotation took the directory away and this call makes it
    // again.
    const std::string temp = tempDirectory();
    const std::string crash = crashFolderFor(temp);
    writeFile(temp + "/Scan-0001.tiff.tif", "image");
    writeFile(temp + "/.hidden", "h");
    // A crash folder with dot files alone does not count as holding images, so it may be replaced.
    if (hiddenOnlyCrashFolder) writeFile(crash + "/.DS_Store", "old");

    EXPECT_TRUE(KTRAppDelegate::rotateTemporaryDirectory(temp));

    EXPECT_FALSE(exists(temp));
    // The old .DS_Store is gone while .hidden has come along: the temporary directory took the
    // crash folder's place as a whole and was not merged into it.
    EXPECT_EQ(NSFileManager::contentsOfDirectoryAtPath(crash), (std::vector<std::string>{".hidden", "Scan-0001.tiff.tif"}));
    EXPECT_EQ(NSFileManager::contentsAtPath(crash + "/Scan-0001.tiff.tif").value_or(""), "image");
    // Cleared so that the second pass does not find images in the crash folder and take the
    // merging path instead.
    ASSERT_TRUE(NSFileManager::removeItemAtPath(crash));
  }
}

TEST_F(ShellRotationTest, ACrashFolderStillHoldingImagesIsNeverDeletedAndTakesTheNewOnes) {
  // One crash, a start that did not import the images, another crash, another start.
  const std::string temp = tempDirectory();
  const std::string crash = crashFolderFor(temp);
  writeFile(crash + "/Scan-0001.tiff.tif", "first crash");
  // Occupies the first free-looking name, so that the second crash's Scan-0001 has to move on to
  // number 3.
  writeFile(crash + "/Scan-0001 2.tiff.tif", "first crash, taken");
  writeFile(crash + "/File-0002.tiff.tif", "first crash");
  writeFile(temp + "/Scan-0001.tiff.tif", "second crash");
  writeFile(temp + "/Scan-0003.tiff.tif", "second crash");
  writeFile(temp + "/.hidden", "h");

  EXPECT_TRUE(KTRAppDelegate::rotateTemporaryDirectory(temp));

  EXPECT_FALSE(exists(temp));
  // The number goes before the first dot, giving "Scan-0001 3.tiff.tif" and not "Scan-0001.tiff
  // 3.tif". Scan-0003 meets no namesake and keeps its name, and the hidden file is moved as well.
  EXPECT_EQ(NSFileManager::contentsOfDirectoryAtPath(crash),
            (std::vector<std::string>{".hidden", "File-0002.tiff.tif", "Scan-0001 2.tiff.tif", "Scan-0001 3.tiff.tif",
                                      "Scan-0001.tiff.tif", "Scan-0003.tiff.tif"}));
  // The names alone would not show an overwritten file, so the contents are compared to tell the
  // two crashes apart.
  EXPECT_EQ(NSFileManager::contentsAtPath(crash + "/Scan-0001.tiff.tif").value_or(""), "first crash");
  EXPECT_EQ(NSFileManager::contentsAtPath(crash + "/Scan-0001 2.tiff.tif").value_or(""), "first crash, taken");
  EXPECT_EQ(NSFileManager::contentsAtPath(crash + "/Scan-0001 3.tiff.tif").value_or(""), "second crash");
  EXPECT_EQ(NSFileManager::contentsAtPath(crash + "/Scan-0003.tiff.tif").value_or(""), "second crash");

  // A start with nothing left over keeps the crash folder too.
  EXPECT_TRUE(KTRAppDelegate::rotateTemporaryDirectory(tempDirectory()));
  // Here the listing leaves out dot files: six entries less .hidden makes five.
  EXPECT_EQ(NSFileManager::contentsOfDirectoryAtPath(crash, true).size(), 5u);
}

TEST_F(ShellRotationTest, EmptyOrHiddenOnlyTemporaryDirectoryIsDeletedWithoutACrashFolder) {
  for (bool withHidden : {false, true}) {
    SCOPED_TRACE(withHidden ? "hidden entries only" : "empty");
    const std::string temp = tempDirectory();   // made again on every ask
    const std::string crash = crashFolderFor(temp);
    // Planted in both passes, so the rotation has a crash folder without images to delete whether
    // or not the temporary directory holds a dot file.
    writeFile(crash + "/.DS_Store", "old");
    if (withHidden) writeFile(temp + "/.DS_Store", "h");

    EXPECT_TRUE(KTRAppDelegate::rotateTemporaryDirectory(temp));

    EXPECT_FALSE(exists(temp));
    EXPECT_FALSE(exists(crash)) << "an earlier crash folder without images is deleted";
  }
}

TEST_F(ShellRotationTest, AFailedMoveIsLoggedAndKeepsTheImages) {
  // A temporary directory so deep that the crash folder's path beside it is longer than the
  // system allows: the move cannot succeed, whoever runs the test.
  std::string deep = root->path();
  while (deep.size() < 4081) deep += "/" + std::string(200, 'd');
  // Exact lengths matter: 4081 characters plus "/T" make 4083, and "/a.tif" brings the image to
  // 4089, still within the 4096 bytes a Linux path may take with its closing zero.
  // "/CrashTempFolder" beside it comes to 4097 and is refused.
  deep.resize(4081);
  // The cut may fall just behind a separator. Replacing the slash keeps the length at 4081 and
  // avoids an empty last component.
  if (deep.back() == '/') deep.back() = 'd';
  const std::string temp = deep + "/T";
  ASSERT_EQ(temp.size(), 4083u);
  ASSERT_GE(crashFolderFor(temp).size(), 4096u);
  ASSERT_TRUE(NSFileManager::createDirectoryAtPath(temp, true));
  ASSERT_TRUE(NSFileManager::createFileAtPath(temp + "/a.tif", "image", false));

  // Starts capturing before the call, since the message is written during the rotation.
  ConsoleCapture console;
  EXPECT_FALSE(KTRAppDelegate::rotateTemporaryDirectory(temp));

  EXPECT_EQ(NSFileManager::contentsAtPath(temp + "/a.tif").value_or(""), "image");
  EXPECT_TRUE(console.contains("Move Temp Folder:" + temp)) << console.text();
}

TEST_F(ShellRotationTest, ATemporaryDirectoryThatCannotBeListedIsKept) {
  // A plain file where the folder should be: its listing fails, whoever runs the test.
  const std::string temp = root->file("Unlistable/Temp");
  writeFile(temp, "image");

  ConsoleCapture console;
  // A listing that fails must not be taken for an empty directory, because the rotation deletes an
  // empty one and the content would be lost.
  EXPECT_FALSE(KTRAppDelegate::rotateTemporaryDirectory(temp));

  EXPECT_EQ(NSFileManager::contentsAtPath(temp).value_or(""), "image");
  EXPECT_FALSE(exists(crashFolderFor(temp)));
  EXPECT_TRUE(console.contains("List Temp Folder:" + temp)) << console.text();
}

TEST_F(ShellRotationTest, AMissingTemporaryDirectoryMovesNothing) {
  const std::string temp = root->file("nowhere/Temp");
  // Unlike a directory that cannot be listed, a missing one counts as success: there is nothing to
  // save, and no crash folder is made.
  EXPECT_TRUE(KTRAppDelegate::rotateTemporaryDirectory(temp));
  EXPECT_FALSE(exists(crashFolderFor(temp)));
}

using ShellLogPruningTest = ShellTest;

TEST_F(ShellLogPruningTest, KeepsTheTenNewestLogFilesAndNothingElseIsTouched) {
  const std::string logs = root->file("logs");
  // Twelve log files whose names do not sort by age, one with an upper-case extension.
  std::vector<std::string> names;
  for (int i = 0; i < 12; ++i) {
    // The number runs against the age: i = 0 is z11, the oldest, and i = 11 is z00, the newest.
    // Pruning by name would delete z00 and z01, the two newest, and fail below. The file for i = 5
    // is z06-Quillory.LOG, which must count as a log too.
    const std::string name = stringWithFormat("z%02d-Quillory.%@", 11 - i, i == 5 ? "LOG" : "log");
    names.push_back(name);
    writeFile(logs + "/" + name);
    NSFileManager::setModificationDate(logs + "/" + name, 1'700'000'000 + i * 60);   // i = 0 oldest
  }
  // None of these ends in the log extension, not even Quillory.log.old, so they neither fill one
  // of the ten places nor get deleted.
  for (const char* other : {"notes.txt", "Quillory.log.old", "image.tiff"}) writeFile(logs + "/" + other);

  KTRAppDelegate::pruneLogsInDirectory(logs);

  const auto left = NSFileManager::contentsOfDirectoryAtPath(logs);
  // 12 logs and 3 other files less the 2 oldest logs, z11 and z10.
  EXPECT_EQ(left.size(), 13u);
  EXPECT_FALSE(exists(logs + "/" + names[0]));
  EXPECT_FALSE(exists(logs + "/" + names[1]));
  for (int i = 2; i < 12; ++i) EXPECT_TRUE(exists(logs + "/" + names[i])) << names[i];
  for (const char* other : {"notes.txt", "Quillory.log.old", "image.tiff"}) EXPECT_TRUE(exists(logs + "/" + other));
}

TEST_F(ShellLogPruningTest, EqualTimesGoByNameAndTenOrFewerStay) {
  const std::string logs = root->file("logs");
  // Exactly ten files is the limit itself, so nothing may go yet.
  for (int i = 0; i < 10; ++i) {
    writeFile(logs + stringWithFormat("/b%02d.log", i));
    NSFileManager::setModificationDate(logs + stringWithFormat("/b%02d.log", i), 1'700'000'000);
  }
  KTRAppDelegate::pruneLogsInDirectory(logs);
  EXPECT_EQ(NSFileManager::contentsOfDirectoryAtPath(logs).size(), 10u);

  // The eleventh file has the same time as the others, so the name decides: a00 sorts before b00
  // and is removed, which keeps the result independent of the order in which the folder is read.
  writeFile(logs + "/a00.log");
  NSFileManager::setModificationDate(logs + "/a00.log", 1'700'000'000);
  KTRAppDelegate::pruneLogsInDirectory(logs);
  EXPECT_FALSE(exists(logs + "/a00.log")) << "the first name of the oldest files goes first";
  EXPECT_TRUE(exists(logs + "/b00.log"));
  // A folder that does not exist has to be tolerated; the call just needs to return.
  KTRAppDelegate::pruneLogsInDirectory(root->file("no-such-folder"));
}

// The order of the launch: the leftover files are dealt with before the update check, and the
// update check runs before the window is maximised.
class OrderRecordingLauncher : public RecordingLauncher {
 public:
  // Keeps a reference to events, so the vector has to outlive the launcher.
  OrderRecordingLauncher(std::vector<std::string>& events, std::string crashFolder, std::string logs)
      : RecordingLauncher(true), events_(events), crash_(std::move(crashFolder)), logs_(std::move(logs)) {}
  // Notes the state of the disk at the moment of the launch and then hands over to the base class,
  // which records the call, so calls() still works for the checks at the end of the test.
  LaunchResult launchApplication(const std::string& path, const std::vector<std::string>& arguments, bool wait,
                                 TerminationHandler handler) override {
    // The text carries the proof of the order: "made" and "10 logs" can appear just when rotation
    // and pruning were finished before the update check began.
    events_.push_back(stringWithFormat("update check (crash folder %@, %d logs)",
                                       NSFileManager::attributesOfItemAtPath(crash_) ? "made" : "missing",
                                       static_cast<int>(NSFileManager::contentsOfDirectoryWithExtension(logs_, "log").size())));
    return RecordingLauncher::launchApplication(path, arguments, wait, handler);
  }

 private:
  // Shared with the resize observer in the test, so that one list shows the order of events from
  // two sources.
  std::vector<std::string>& events_;
  std::string crash_, logs_;
};

using ShellLaunchTest = ShellTest;

TEST_F(ShellLaunchTest, LaunchStepsRunInOrderAndOpenTheWindowMaximised) {
  auto& utility = KTRMorvaneCommonUtility::sharedCommonUtility();
  const std::string temp = utility.getMorvaneTempDirectory();
  const std::string logs = utility.getMorvaneLogDirectory();
  writeFile(temp + "/Scan-0007.tiff.tif", "left by a crash");
  // Twelve logs one second apart, two more than are kept; those of days 01 and 02 are the oldest.
  for (int i = 0; i < 12; ++i) {
    writeFile(logs + stringWithFormat("/Quillory-2026-01-%02d.log", i + 1));
    NSFileManager::setModificationDate(logs + stringWithFormat("/Quillory-2026-01-%02d.log", i + 1), 1'700'000'000 + i);
  }
  std::vector<std::string> events;
  // A launcher takes effect by being constructed, so the fixture's own is released before the
  // recording one below takes its place.
  launcher.reset();
  OrderRecordingLauncher ordered(events, crashFolderFor(temp), logs);
  // Registered before the interface is loaded, because the window is maximised during the launch.
  NSNotificationCenter::defaultCenter().addObserverSelectorNameObject(
      this, [&](const NSNotification& n) { events.push_back("resize to " + n.userInfo.stringForKey("toRect")); },
      KTRMorvaneWindowDidResizeNotification, nullptr);

  KTRMainInterface& ui = loadInterface();
  // The observer writes into a local vector, so it is taken out before later resizes can add to
  // the list or outlive it.
  NSNotificationCenter::defaultCenter().removeObserver(this);

  // Both steps appear once and in this order. The leftovers were handled first: 12 logs less the 2
  // pruned are the 10 in the text.
  EXPECT_EQ(events, (std::vector<std::string>{"update check (crash folder made, 10 logs)",
                                              "resize to {{0, 25}, {1920, 1055}}"}));
  EXPECT_EQ(NSFileManager::contentsAtPath(crashFolderFor(temp) + "/Scan-0007.tiff.tif").value_or(""),
            "left by a crash");
  EXPECT_FALSE(exists(logs + "/Quillory-2026-01-01.log"));
  EXPECT_FALSE(exists(logs + "/Quillory-2026-01-02.log"));

  KTRAppDelegate& delegate = *ui.appDelegate;
  EXPECT_EQ(NSApplication::sharedApplication().appearance(), "NSAppearanceNameAqua");
  EXPECT_EQ(NSApplication::sharedApplication().delegate(), &delegate);
  EXPECT_EQ(ui.window->delegate(), &delegate);
  EXPECT_TRUE(delegate.isMaxWindow);
  EXPECT_FALSE(delegate.isAuto);
  EXPECT_EQ(ui.window->frame(), kShellVisibleFrame);
  EXPECT_EQ(delegate.windowCurrentRect, kShellVisibleFrame);
  EXPECT_EQ(ui.window->title(), "Quillory");
  EXPECT_EQ(ui.helpMenuItem->title(), "Quillory Help");

  // The application menu: "About Quillory", "Hide Quillory", "Quit Quillory".
  auto applicationMenu = ui.mainMenu->itemWithTag(0)->submenu();
  // The items are looked up through this submenu, so the test stops here if it is missing.
  ASSERT_TRUE(applicationMenu);
  EXPECT_EQ(applicationMenu->itemWithTag(1)->title(), "About Quillory");
  EXPECT_EQ(applicationMenu->itemWithTag(3)->title(), "Hide Quillory");
  EXPECT_EQ(applicationMenu->itemWithTag(6)->title(), "Quit Quillory");

  // The updater was started once, by its path inside the installation, without arguments.
  const auto calls = ordered.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].operation, "launchApplication");
  EXPECT_EQ(calls[0].arguments, (std::vector<std::string>{KTRCommonOperations::autoUpdateApplicationPath()}));
}

TEST_F(ShellLaunchTest, TitleBarButtonsSitAtTheTopRightWithTheirSprites) {
  KTRMainInterface& ui = loadInterface();
  KTRAppDelegate& d = *ui.appDelegate;
  // With the 1920 by 1055 visible frame the close button stands at x = 1920 - 41 = 1879 and ends
  // at 1915, 5 short of the right edge; the buttons' y is 1055 - 37 = 1018, and with a height of
  // 35 they end at 1053.
  const double W = kShellVisibleFrame.size.width, H = kShellVisibleFrame.size.height;
  struct Expected {
    const char* name;
    std::shared_ptr<KTRButton> button;
    double x;
    // Left edge of the button's column in its sprite sheet, where columns are 36 wide; the states
    // lie in rows of 35, so the y values checked below are multiples of 35.
    double spriteX;
    // Whether the button is in the window. Scan settings and help have the same frame, so just one
    // of them, help, is placed.
    bool placed;
  };
  // The maximise button is expected with its restore sprites, because the launch has already
  // maximised the window.
  const Expected buttons[] = {{"minimise", d.miniaturizeButton, W - 113, 0, true},
                              {"maximise (restore look)", d.maximizeButton, W - 77, 72, true},
                              {"close", d.closeButton, W - 41, 108, true},
                              {"scan settings", d.scanSettingsButton, W - 155, 36, false},
                              {"help", d.helpButton, W - 155, 0, true}};
  auto content = ui.window->contentView();
  for (const Expected& e : buttons) {
    SCOPED_TRACE(e.name);
    ASSERT_TRUE(e.button);
    EXPECT_EQ(e.button->frame(), NSMakeRect(e.x, H - 37, 36, 35));
    EXPECT_EQ(e.button->enableImageRect(), NSMakeRect(e.spriteX, 105, 36, 35));
    EXPECT_EQ(e.button->alternateImageRect(), NSMakeRect(e.spriteX, 70, 36, 35));
    EXPECT_EQ(e.button->hoverImageRect(), NSMakeRect(e.spriteX, 0, 36, 35));
    // Compares two truth values, so a button that should stay out of the window fails when it is
    // found in it.
    EXPECT_EQ(e.button->superview() == content, e.placed);
    EXPECT_TRUE(e.button->image()) << "sprite sheet loaded";
  }
  EXPECT_EQ(d.scanSettingsButton->toolTip(), "Settings");
  // The background lies behind everything else and covers the content.
  ASSERT_TRUE(d.backgroundView);
  // The first subview is drawn first, so the background must be at the front of this list to lie
  // behind the buttons.
  EXPECT_EQ(content->subviews().front(), d.backgroundView);
  EXPECT_EQ(d.backgroundView->frame(), content->bounds());
  EXPECT_TRUE(d.backgroundView->image());
}

TEST_F(ShellLaunchTest, TabBarStartsOnScanWithHiddenItemsAndViewLeftOff) {
  // Listens before the interface is loaded, since the first selection of the Scan tab posts both
  // notifications during loading.
  NotificationRecorder recorder({KTRMorvaneWillMoveToScanUtilityNotification, KTRMorvaneDidMoveToScanUtilityNotification});
  KTRMainInterface& ui = loadInterface(false);
  KTRToolbarTabViewController& tabs = *ui.toolbarTabViewController;
  EXPECT_EQ(recorder.names(), (std::vector<std::string>{KTRMorvaneWillMoveToScanUtilityNotification,
                                                        KTRMorvaneDidMoveToScanUtilityNotification}));
  auto& bar = *ui.toolbarTabView;
  EXPECT_EQ(bar.delegate(), &tabs);
  EXPECT_EQ(bar.tabViewHeight(), 56);
  EXPECT_EQ(bar.type(), 0);
  EXPECT_EQ(bar.itemWidth(), 50);
  EXPECT_EQ(bar.itemHeight(), 56);
  EXPECT_EQ(bar.horizontalSpace(), 54);
  // The lookups by index below rely on this count, so the test stops if it is wrong.
  ASSERT_EQ(bar.numberOfTabViewItems(), 3);
  EXPECT_EQ(bar.tabViewItemAtIndex(WorkspaceTabIndexScan), tabs.scanItem);
  EXPECT_EQ(bar.tabViewItemAtIndex(WorkspaceTabIndexEdit), tabs.editItem);
  EXPECT_EQ(bar.tabViewItemAtIndex(WorkspaceTabIndexSave), tabs.saveItem);
  EXPECT_EQ(bar.selectedTabViewItem(), tabs.scanItem);
  // The View item exists in the controller but was not added to the bar, and -1 is the answer for
  // an item the bar does not hold.
  EXPECT_EQ(bar.indexOfTabViewItem(tabs.viewItem.get()), -1);

  struct Item {
    std::shared_ptr<KTRTabViewItem> item;
    const char* title;
    NSRect enable;
    bool enabled;
    std::shared_ptr<NSView> view;
  };
  // Scan alone starts enabled. Edit and Save show the same part of the sprite sheet, so their
  // rectangles are equal on purpose.
  const Item items[] = {{tabs.scanItem, "Scan", NSMakeRect(2, 250, 46, 24), true, tabs.scanUtilityView},
                        {tabs.viewItem, "View", NSMakeRect(61, 251, 28, 22), false, tabs.viewUtilityView},
                        {tabs.editItem, "Edit", NSMakeRect(109, 251, 32, 23), false, tabs.editUtilityView},
                        {tabs.saveItem, "Save", NSMakeRect(109, 251, 32, 23), false, tabs.saveUtilityView}};
  for (const Item& i : items) {
    SCOPED_TRACE(i.title);
    EXPECT_EQ(i.item->title(), i.title);
    EXPECT_EQ(i.item->enableImageRect(), i.enable);
    EXPECT_TRUE(i.item->isHidden());
    EXPECT_EQ(i.item->isEnabled(), i.enabled);
    EXPECT_EQ(i.item->view(), i.view);
    EXPECT_EQ(i.item->viewToTabSpace(), -1);
    EXPECT_TRUE(i.item->image());
  }
  EXPECT_EQ(tabs.saveItem->disableImageRect(), tabs.editItem->disableImageRect());
  EXPECT_EQ(tabs.scanItem->hoverImageRect(), NSMakeRect(2, 34, 46, 24));
}

}  // namespace

// A first run starts from the bundle's default settings; an existing file is never replaced.
using ShellFirstRunTest = ShellTest;

TEST_F(ShellFirstRunTest, DefaultSettingsAreInstalledOnlyWhenNoSettingsFileExists) {
  const std::string settings = KTRMorvaneCommonUtility::sharedCommonUtility().getMorvaneSettingsPlist();
  // Removed so that loading the interface meets the state of a first run.
  NSFileManager::removeItemAtPath(settings);
  loadInterface();
  auto installed = PropertyList::dictionaryWithContentsOfFile(settings);
  ASSERT_TRUE(installed);
  EXPECT_TRUE(installed->boolAtKeyPath({"ScannerUtility", "Enable PowerSave Control"}));
  EXPECT_TRUE(installed->valueForKeyPath({"ScannerUtility", "Position Alignment", "0"}));
  EXPECT_EQ(KTRMorvaneCommonUtility::sharedCommonUtility().GetOCRApplicationsCount(), 1) << "the installed tesseract";

  // An existing file counts even when it cannot be parsed or holds an empty dictionary: replacing
  // it would destroy what the user has.
  for (const std::string existing : {std::string("<plist>broken"), PropertyList::dictionary().toXML()}) {
    writeFile(settings, existing);
    // True means that a settings file is in place, not that one was written; the content compared
    // next shows it was left alone.
    EXPECT_TRUE(KTRMainInterface::installDefaultSettingsIfMissing());
    EXPECT_EQ(NSFileManager::contentsAtPath(settings).value_or(""), existing);
  }
}

TEST_F(ShellFirstRunTest, DefaultProfileIsInstalledOnlyWhenNoProfileExistsAndAllowsScanning) {
  const std::string profile = KTRMorvaneCommonUtility::sharedCommonUtility().getProfilePlist();
  NSFileManager::removeItemAtPath(profile);
  KTRMainInterface& interface = loadInterface();
  auto installed = PropertyList::dictionaryWithContentsOfFile(profile);
  ASSERT_TRUE(installed);
  // The dictionaries are compared whole, so a value changed or added while the interface loaded
  // would show up here as well.
  EXPECT_EQ(*installed, *PropertyList::dictionaryWithContentsOfFile(
                            NSBundle::mainBundle().pathForResource("DefaultProfile", "plist")));
  ASSERT_TRUE(installed->valueForKeyPath({"ScanUtility", "Default"}));
  EXPECT_FALSE(installed->valueForKeyPath({"ScanUtility", "Current"})) << "made by the first save";

  // The Scan workspace woke on it: a fixed resolution lies within its custom bounds, which lie
  // within what the simulated scanner offers (10 to 2400 dpi), and the continuous-scan seconds
  // within theirs.
  const KTRScanUtilityTabViewController& scan = *interface.scanUtilityController;
  // The chain runs from 10 through the custom bounds to 2400, so a default profile asking for a
  // resolution the simulated scanner cannot deliver fails here.
  EXPECT_GE(scan.minCustomDPI(), 10);
  EXPECT_LE(scan.maxCustomDPI(), 2400);
  EXPECT_GE(scan.scanResolution(), scan.minCustomDPI());
  EXPECT_LE(scan.scanResolution(), scan.maxCustomDPI());
  EXPECT_GE(scan.scanResolution_Custom(), scan.minCustomDPI());
  EXPECT_LE(scan.scanResolution_Custom(), scan.maxCustomDPI());
  // Zero would let the lower bound pass the comparison below without giving a real waiting time.
  EXPECT_GT(scan.minContinuousScanSeconds(), 0);
  EXPECT_GE(scan.continuousScanSeconds(), scan.minContinuousScanSeconds());
  EXPECT_LE(scan.continuousScanSeconds(), scan.maxContinuousScanSeconds());
  EXPECT_TRUE(scan.scanColor() == 1 || scan.scanColor() == 2);
  EXPECT_TRUE(scan.scanBit() == 24 || scan.scanBit() == 48);
  EXPECT_FLOAT_EQ(scan.gammaICM(), 2.2f);

  // The same rule as for the settings: unreadable text and an empty dictionary both count as an
  // existing profile and are kept byte for byte.
  for (const std::string& existing : {std::string("<plist>broken"), PropertyList::dictionary().toXML()}) {
    writeFile(profile, existing);
    EXPECT_TRUE(KTRMainInterface::installDefaultProfileIfMissing());
    EXPECT_EQ(NSFileManager::contentsAtPath(profile).value_or(""), existing);
  }
}
