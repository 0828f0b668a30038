// The Scan workspace's scan-job panel: the jobs listed as buttons, their captions, a click that
// applies a job and scans over the simulated driver, the menu that moves, applies, renames and
// configures a job, the panel's state, its root folder and what entering Scan does to it.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "AppKit/NSApplication.h"
#include "AppKit/NSColor.h"
#include "Foundation/FileManager.h"
#include "Foundation/Localization.h"
#include "Foundation/NotificationCenter.h"
#include "Foundation/Path.h"
#include "KTRMorvaneUIKit/KTRButton.h"
#include "KTRMorvaneUIKit/KTRCabinetItemView.h"
#include "KTRMorvaneUIKit/KTRLabel.h"
#include "KTRMorvaneUIKit/KTRScanUtilityPanel.h"
#include "KTRMorvaneUtility/KTRMorvaneCommonUtility.h"
#include "Morvane/KTRCommonOperations.h"
#include "Morvane/KTRToolbarTabViewController.h"
#include "ScanWorkspaceTestSupport.h"
#include "support/EventLoop.h"
#include "support/Screenshot.h"
#include "support/UserInput.h"

namespace {

// Expected texts go through the same string table as the panel's own captions, so the comparisons
// hold in whatever language the tests run in.
std::string localized(const std::string& key) { return NSLocalizedStringFromTable(key, "MorvaneLocalized"); }
std::string jobFolder() { return KTRMorvaneCommonUtility::sharedCommonUtility().getMorvaneProfileDirectory(); }
std::string profilePath() { return KTRMorvaneCommonUtility::sharedCommonUtility().getProfilePlist(); }
std::string bytesOf(const std::string& path) { return NSFileManager::contentsAtPath(path).value_or("<none>"); }
// A file that does not parse becomes an empty PropertyList, so a test meets it as missing keys and
// not as a failed read.
PropertyList plistAt(const std::string& path) { return PropertyList::readFile(path).value_or(PropertyList()); }

// Every entry of a folder with its bytes ("<folder>" for a folder).
std::map<std::string, std::string> entries(const std::string& folder) {
  // The map is ordered by name, so two snapshots compare equal whatever order the directory
  // listing comes in. Subfolders are noted but not entered: a change inside one of them would not
  // show.
  std::map<std::string, std::string> found;
  for (const std::string& name : NSFileManager::contentsOfDirectoryAtPath(folder)) {
    const std::string path = folder + "/" + name;
    found[name] = NSFileManager::isDirectoryAtPath(path) ? "<folder>" : bytesOf(path);
  }
  return found;
}

// Takes components from 0 to 255 and divides them as floating point, so 177 becomes about 0.694.
// The alpha is 1.
NSColor srgb(int r, int g, int b) { return NSColor::colorWithSRGBRed(r / 255.0, g / 255.0, b / 255.0, 1); }

// A quick scan: A4 at 50 dpi.
const std::vector<std::pair<std::string, PropertyList>> kSmallScan = {
    {"ScanArea", PropertyList(4)}, {"Resolution", PropertyList(-1)}, {"Resolution_Custom", PropertyList(50)}};

// The Save workspace as the scan-settings panel's second delegate: records the calls, notes the
// job name the profile holds when the panel shows, and on OK writes its output keys into the
// profile's "Current", as the Save workspace does.
class FakeSaveOptions : public KTRScanUtilityPanelDelegate2 {
 public:
  // Registers with the shared panel at once, so the object has to be alive before the action that
  // opens the panel and stay alive until the panel has closed.
  explicit FakeSaveOptions(std::vector<std::pair<std::string, PropertyList>> outputKeys)
      : outputKeys_(std::move(outputKeys)) {
    KTRScanUtilityPanel::sharedScanUtilityPanel()->setDelegate2(this);
  }
  // The panel is shared and outlives this local object, so the pointer has to be withdrawn here. A
  // panel opened by a later test would otherwise call into a destroyed delegate.
  ~FakeSaveOptions() override { KTRScanUtilityPanel::sharedScanUtilityPanel()->setDelegate2(nullptr); }
  // Answering true raises no objection to the change, so the OK test can expect "didChange"
  // straight after "willChange".
  bool KTRScanUtilityPanelWillChangeSettings() override {
    calls.push_back("willChange");
    return true;
  }
  void KTRScanUtilityPanelDidChangeSettings() override {
    calls.push_back("didChange");
    // Writes to whatever file stands at the profile's path at that moment. During Configuration
    // that is the job's content, which is how these output keys end up in the job and not in the
    // user's profile.
    PropertyList::modifyFile(profilePath(), [this](PropertyList& root) {
      for (const auto& [key, value] : outputKeys_) root.setValueForKeyPath(value, {"ScanUtility", "Current", key});
      return true;
    });
  }
  void KTRScanUtilityPanelDidCancel() override { calls.push_back("didCancel"); }
  void KTRScanUtilityPanelWillShow() override {
    calls.push_back("willShow");
    shownName = plistAt(profilePath()).stringForKey("Name", "<none>");
  }
  void KTRScanUtilityPanelWillClose() override { calls.push_back("willClose"); }

  std::vector<std::string> calls;
  std::string shownName;

 private:
  std::vector<std::pair<std::string, PropertyList>> outputKeys_;
};

// Adds access by position to the run fixture. A test writes its job files and settings first and
// then calls wake() or wakeShowing(), because the buttons are built from what is on disk at that
// time. The helpers look the item up anew on each call, so after another wake() they speak of the
// new buttons.
class ScanJobPanelTest : public ScanRunTest {
 protected:
  std::shared_ptr<KTRToolbarItem> item(long position) { return controller->cabinetItemAtPosition(position); }
  // Gives null when no item stands at the position. The caption and click helpers dereference the
  // result directly, so they need a position that exists.
  std::shared_ptr<KTRCabinetItemView> tile(long position) {
    auto found = item(position);
    return found ? found->cabinetView() : nullptr;
  }
  std::string caption(long position) { return tile(position)->cabinetPathLabel()->stringValue(); }
  // A point of the tile outside its caption: over the drawn button.
  static NSPoint onTheButton() { return NSMakePoint(20, 95); }
  void clickTile(long position, int clicks = 1) { mouseClick(*tile(position), onTheButton(), clicks); }
  void rightClickTile(long position) { mouseRightClick(*tile(position), onTheButton()); }
  // The titles of the menu run last ("" for a separator).
  std::vector<std::string> lastMenu() const {
    // With no menu run yet the result is an empty list, because back() on an empty vector is
    // undefined. Comparing against the expected titles then fails in a readable way.
    const auto menus = modal.runsOf(NSModalKind::Menu);
    return menus.empty() ? std::vector<std::string>{} : menus.back().buttons;
  }
  // Counts the start calls that reached the simulated driver. It is a running total, so a test
  // with several scans expects 1, 2, 3 and so on, not one per step.
  uint32_t scansStarted() { return simulatedScanner().CallCount(SCANAPI_SLOT_START_SCAN); }
};

// Wakes the workspace twice, first with no job files and then with three, since the list is read
// from the folder on waking. The second half checks the bar, its root and then each button against
// the file it stands for.
TEST_F(ScanJobPanelTest, TheJobsOfTheProfileDirectoryAreItsButtons) {
  // No job yet: only the current-folder item, and the show button cannot open the empty panel.
  KTRScanUtilityTabViewController& empty = wake();
  ASSERT_TRUE(empty.thumbListCabinetView());
  EXPECT_EQ(empty.thumbListCabinetView()->items(),
            (std::vector<std::shared_ptr<KTRToolbarItem>>{empty.currentFolder()}));
  EXPECT_FALSE(empty.showProfileViewButton()->isEnabled());

  const std::vector<std::string> paths = {writeScanJob(0, "Receipts"), writeScanJob(1, "Invoices"),
                                          writeScanJob(2, "Letters")};
  // Two entries that look like jobs but must not be listed: one differs in the case of its
  // extension, the other is a folder with a job's name. The count of 3 below depends on both being
  // left out.
  ASSERT_TRUE(NSFileManager::copyItemAtPath(paths[0], jobFolder() + "/03-Profile.PLIST"));
  ASSERT_TRUE(NSFileManager::createDirectoryAtPath(jobFolder() + "/04-Profile.plist", true));
  KTRScanUtilityTabViewController& scan = wake();
  auto bar = scan.thumbListCabinetView();
  ASSERT_TRUE(bar);
  EXPECT_EQ(bar->superview(), scan.profileView());
  EXPECT_EQ(bar->frame(), NSMakeRect(0, 0, 237, 600));
  EXPECT_EQ(bar->backgroundColor(), srgb(17, 147, 171));
  EXPECT_EQ(bar->info(), "");
  EXPECT_EQ(bar->delegate(), &scan);
  EXPECT_EQ(scan.rootCabinetPath(), jobFolder());
  EXPECT_EQ(bar->rootEntries(), std::vector<std::string>{jobFolder()});
  EXPECT_EQ(bar->getCabinetCount(), 3);
  // Three jobs and the current-folder item, which comes last and is not part of getCabinetCount().
  ASSERT_EQ(bar->items().size(), 4u);
  EXPECT_EQ(bar->items().back(), scan.currentFolder());
  EXPECT_EQ(scan.currentFolder()->identifier(), "KTRToolbarItemCabinetCurrentFolder");
  const std::vector<std::string> captions = {"Receipts", "Invoices", "Letters"};
  for (long n = 0; n < 3; ++n) {
    SCOPED_TRACE(n);
    const auto job = bar->items()[n];
    const std::string digits = n == 0 ? "00" : n == 1 ? "01" : "02";
    // The identifier joins a fixed prefix, the position in two digits, a dash and the full path.
    // For the second job that is "KTRToolbarItemCabinetItem01-" followed by the path of
    // 01-Profile.plist.
    EXPECT_EQ(job->identifier(), "KTRToolbarItemCabinetItem" + digits + "-" + paths[n]);
    EXPECT_EQ(job->cabinetView()->cabinetPath(), paths[n]);
    EXPECT_EQ(caption(n), captions[n]);
    EXPECT_TRUE(job->isEnabled());
    EXPECT_EQ(job->target(), &scan);
    EXPECT_EQ(job->view()->frame().origin.x, 60);
  }
  // Button 2 of the scanner takes the job numbered 01.
  EXPECT_EQ(scan.cabinetItemAtPosition(1)->cabinetView()->cabinetPath(), jobFolder() + "/01-Profile.plist");
  EXPECT_TRUE(scan.showProfileViewButton()->isEnabled());
}

// Writes one job per row and compares the button's second label and tooltip. A resolution of -1
// selects the custom value, so -1 with 450 reads "450 DPI", while 300 is shown as it is. A
// non-empty "SavePathTo" wins over the folder: the first row shows the printer although
// "/home/me/Scans" is set. Otherwise the last component of "SavePath" is shown, with or without a
// trailing slash.
TEST_F(ScanJobPanelTest, SecondLabelsAndToolTipsTellFormatResolutionAndDestination) {
  struct Case {
    long format, resolution, custom;
    const char* to;         // "SavePathTo"; nullptr: missing
    const char* folder;     // "SavePath"; nullptr: missing
    std::string label, toolTip;
  };
  // Taken from the utility and not written out, because the default folder depends on the account
  // that runs the test.
  const std::string defaultFolder = lastPathComponent(KTRMorvaneCommonUtility::sharedCommonUtility().getDefaultSavePath());
  const std::vector<Case> cases = {
      {10, -1, 450, "Print", "/home/me/Scans", localized("Searchable Multi-Page PDF") + ", 450 DPI",
       localized("Searchable Multi-Page PDF") + "\n450 DPI\n" + localized("Printer")},
      {0, 300, 0, "", "/home/me/Scans/", "JPEG, 300 DPI", "JPEG\n300 DPI\nScans"},
      {1, 600, 0, "Email", nullptr, "TIFF, 600 DPI", "TIFF\n600 DPI\n" + localized("Email")},
      {2, 150, 0, "Google", nullptr, "PNG, 150 DPI", "PNG\n150 DPI\nGoogle"},
      {3, 200, 0, "DropBox", nullptr, "BMP, 200 DPI", "BMP\n200 DPI\nDropBox"},
      {4, 1200, 0, nullptr, "/srv/Archive", "PDF, 1200 DPI", "PDF\n1200 DPI\nArchive"},
      {5, 300, 0, "", "/a/Letters", localized("Searchable PDF") + ", 300 DPI",
       localized("Searchable PDF") + "\n300 DPI\nLetters"},
      {6, -1, 75, "", "/a/Books", localized("Multi-Page PDF") + ", 75 DPI", localized("Multi-Page PDF") + "\n75 DPI\nBooks"},
      // A format without a name, and no folder: the job saves into the default folder.
      {7, 300, 0, nullptr, nullptr, "300 DPI", "300 DPI\n" + defaultFolder},
  };
  // The row index is also the job number, so tile(n) later belongs to cases[n]. The nine rows use
  // 0 to 8, which leaves 9 for the job added after the loop.
  for (size_t n = 0; n < cases.size(); ++n) {
    const Case& c = cases[n];
    std::vector<std::pair<std::string, PropertyList>> keys = {{"Format", PropertyList(c.format)},
                                                              {"Resolution", PropertyList(c.resolution)},
                                                              {"Resolution_Custom", PropertyList(c.custom)}};
    // A null leaves the key out of the file, while "" writes an empty value. Both must lead to the
    // folder's name, and the table has rows for each.
    if (c.to) keys.push_back({"SavePathTo", PropertyList(c.to)});
    if (c.folder) keys.push_back({"SavePath", PropertyList(c.folder)});
    writeScanJob(static_cast<long>(n), "Job " + std::to_string(n), keys);
  }
  // Only "Default" holds the options of this one.
  PropertyList onlyDefault = plistAt(writeScanJob(9, "Defaults"));
  onlyDefault.setValueForKeyPath(PropertyList(2), {"ScanUtility", "Default", "Format"});
  onlyDefault.setValueForKeyPath(PropertyList(600), {"ScanUtility", "Default", "Resolution"});
  // With "Current" gone, the values can come only from "Default": format 2 and 600 give "PNG, 600
  // DPI".
  onlyDefault.objectForKey("ScanUtility")->removeObjectForKey("Current");
  ASSERT_TRUE(PropertyList::writeFileAtomically(jobFolder() + "/09-Profile.plist", onlyDefault));

  KTRScanUtilityTabViewController& scan = wake();
  for (size_t n = 0; n < cases.size(); ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(tile(n)->cabinetDateLabel()->stringValue(), cases[n].label);
    EXPECT_EQ(item(n)->toolTip(), cases[n].toolTip);
  }
  EXPECT_EQ(tile(9)->cabinetDateLabel()->stringValue(), "PNG, 600 DPI");
  // A file that cannot be read shows what missing values give.
  const std::string broken = root->file("broken.plist");
  ASSERT_TRUE(NSFileManager::createFileAtPath(broken, "<plist><dict>"));
  // Missing numbers read as 0, and 0 is the format number of JPEG. The resolution is 0 and not -1,
  // so the custom value is not consulted.
  EXPECT_EQ(scan.getProfileInfo(broken).dateLabel, "JPEG, 0 DPI");
}

// Covers both ways of having no caption: an empty "Name" and no "Name" key at all.
TEST_F(ScanJobPanelTest, AJobWithoutACaptionIsShownAndStoredAsUtility) {
  const std::string unnamed = writeScanJob(0, "");
  PropertyList noName = plistAt(writeScanJob(1, "x"));
  noName.removeObjectForKey("Name");
  ASSERT_TRUE(PropertyList::writeFileAtomically(jobFolder() + "/01-Profile.plist", noName));
  wake();
  for (long n : {0L, 1L}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(caption(n), localized("Utility"));
    PropertyList stored = plistAt(tile(n)->cabinetPath());
    // Read back from disk after waking, so the replacement caption must have been written into the
    // job file and not just drawn on the button.
    EXPECT_EQ(stored.stringForKey("Name"), localized("Utility"));
    stored.removeObjectForKey("Name");
    PropertyList expected = n == 0 ? plistAt(unnamed) : noName;
    expected.removeObjectForKey("Name");
    EXPECT_EQ(stored, expected) << "nothing else of the job changes";
  }
}

// With a single job there is no other button to move to, so the move entries and their separator
// are absent. With three jobs the menu of the second offers 1 and 3, leaving out its own number.
TEST_F(ScanJobPanelTest, TheMenuOffersEveryOtherButtonApplyRenameAndConfiguration) {
  writeScanJob(0, "Receipts");
  wake();
  // The answer is queued before the click, because the menu has already run and closed by the time
  // the right click returns.
  modal.menuDismiss();
  rightClickTile(0);
  EXPECT_EQ(lastMenu(), (std::vector<std::string>{"Apply", "Rename", "", "Configuration"}));
  // Holds the clicked button's number counted from 1: position 0 gives 1, position 1 gives 2.
  EXPECT_EQ(cabitem_click, 1);

  writeScanJob(1, "Invoices");
  writeScanJob(2, "Letters");
  wake();
  const std::vector<std::string> second = {"Move to Button 1", "Move to Button 3", "", "Apply", "Rename", "", "Configuration"};
  modal.menuDismiss();
  rightClickTile(1);
  EXPECT_EQ(lastMenu(), second);
  EXPECT_EQ(cabitem_click, 2);
  // One flag per title in the same order. The two false values are the separators at indexes 2 and
  // 5.
  EXPECT_EQ(modal.runsOf(NSModalKind::Menu).back().enabled,
            (std::vector<bool>{true, true, false, true, true, false, true}));
  // A click with Control held opens the same menu, and nothing is scanned.
  modal.menuDismiss();
  mouseClick(*tile(1), onTheButton(), 1, NSEventModifierFlagControl);
  EXPECT_EQ(lastMenu(), second);
  // The total for the whole test: two right clicks and the click with Control held.
  EXPECT_EQ(modal.runsOf(NSModalKind::Menu).size(), 3u);
  EXPECT_EQ(scansStarted(), 0u);
}

// The move is an exchange and not a shift: the first and third jobs trade contents while the
// middle one stays. The paths stay with the buttons and the bytes change places.
TEST_F(ScanJobPanelTest, MoveToButtonExchangesTheJobsAndKeepsTheirFiles) {
  const std::vector<std::string> paths = {writeScanJob(0, "Receipts", {{"Resolution", PropertyList(150)}}),
                                          writeScanJob(1, "Invoices"),
                                          writeScanJob(2, "Letters", {{"Resolution", PropertyList(600)}})};
  // Configuration sets a file aside under this same name in the profile's folder. Here a leftover
  // file already occupies it, and the exchange must neither overwrite nor remove it.
  ASSERT_TRUE(NSFileManager::createFileAtPath(jobFolder() + "/_del_.plist", "stale"));
  const std::string first = bytesOf(paths[0]), middle = bytesOf(paths[1]), last = bytesOf(paths[2]);
  wake();
  modal.menuItemTitled("Move to Button 3");
  rightClickTile(0);
  EXPECT_EQ(bytesOf(paths[0]), last);
  EXPECT_EQ(bytesOf(paths[1]), middle);
  EXPECT_EQ(bytesOf(paths[2]), first);
  // No wake() comes between the move and these checks, so the existing panel has to refresh its
  // captions and labels by itself.
  EXPECT_EQ(caption(0), "Letters");
  EXPECT_EQ(caption(2), "Receipts");
  EXPECT_EQ(tile(0)->cabinetDateLabel()->stringValue(), "JPEG, 600 DPI");
  EXPECT_EQ(tile(0)->cabinetPath(), paths[0]) << "the buttons keep their files";
  EXPECT_EQ(entries(jobFolder()).size(), 4u) << "the three jobs and the stale file, nothing more";
  EXPECT_EQ(bytesOf(jobFolder() + "/_del_.plist"), "stale");
}

// Applies the job first without scanning, then scans by click, by menu, by double click and by
// accessibility press. Scans and round pages accumulate, so the expected numbers grow from step to
// step.
TEST_F(ScanJobPanelTest, AClickAppliesTheJobAndScansIntoTheRound) {
  const std::string path = writeScanJob(0, "Receipts", kSmallScan);
  writeScanJob(1, "Invoices", kSmallScan);
  KTRScanUtilityTabViewController& scan = wakeShowing(0);
  // Applying alone: the profile is the job with an empty name.
  ASSERT_TRUE(scan.applyProfile(tile(0).get()));
  PropertyList expected = plistAt(path);
  expected.setObjectForKey("", "Name");
  EXPECT_EQ(plistAt(profilePath()), expected);
  EXPECT_EQ(scansStarted(), 0u);

  // Puts 600 into the profile, replacing what applyProfile() just stored. The -1 and 50 found
  // after the click can then come only from the click applying the job again.
  scan.getResolutionBtn(600)->performClick();
  scan.saveScanSettings();
  clickTile(0);
  EXPECT_EQ(scansStarted(), 1u);
  EXPECT_EQ(roundCount(), 1);
  EXPECT_EQ(tabs->indexOfSelectedTabViewItem(), 1) << "the scan moved on to Edit";
  EXPECT_EQ(scan.scanArea(), 4);
  EXPECT_EQ(scan.scanResolution(), -1);
  EXPECT_EQ(scan.scanResolution_Custom(), 50);

  // Apply in the menu does the same; a double click does nothing.
  tabs->selectTabViewItemAtIndex(0);
  modal.menuItemTitled("Apply");
  rightClickTile(1);
  EXPECT_EQ(scansStarted(), 2u);
  EXPECT_EQ(roundCount(), 2);
  // A scan leaves the Edit tab selected, so the test returns to the Scan tab before it clicks a
  // tile again.
  tabs->selectTabViewItemAtIndex(0);
  clickTile(0, 2);
  EXPECT_EQ(scansStarted(), 3u) << "the first click of the two scans, the second does nothing";
  // A press from the keyboard or assistive technology applies and scans as a click does.
  tabs->selectTabViewItemAtIndex(0);
  EXPECT_TRUE(tile(1)->accessibilityPerformPress());
  EXPECT_EQ(scansStarted(), 4u);
  EXPECT_EQ(roundCount(), 4);
  EXPECT_TRUE(alertMessages().empty());
}

// Spoils the job in three ways and tries both routes to applying it, the click and the menu. The
// profile, the job folder, the scan count and the round must all stay as they were.
TEST_F(ScanJobPanelTest, AJobThatCannotBeAppliedLeavesEveryFileAndScansNothing) {
  enum class Spoil { Vanished, Unreadable, Folder };
  for (Spoil spoil : {Spoil::Vanished, Spoil::Unreadable, Spoil::Folder}) {
    SCOPED_TRACE(static_cast<int>(spoil));
    // The round before leaves a broken file or nothing under the job's name, so each round starts
    // from an empty job folder.
    NSFileManager::removeItemAtPath(jobFolder());
    const std::string path = writeScanJob(0, "Receipts", kSmallScan);
    writeScanJob(1, "Invoices", kSmallScan);
    wakeShowing(0);
    // The file is spoiled after the panel has been built, so its button is still there to be
    // clicked.
    ASSERT_TRUE(NSFileManager::removeItemAtPath(path));
    if (spoil == Spoil::Unreadable) ASSERT_TRUE(NSFileManager::createFileAtPath(path, "<plist><dict><key>Scan"));
    if (spoil == Spoil::Folder) ASSERT_TRUE(NSFileManager::createDirectoryAtPath(path, true));
    const std::string profileBefore = bytesOf(profilePath());
    // Taken after the spoiling, so the comparison concerns what the clicks do and not what the
    // test itself changed.
    const auto jobsBefore = entries(jobFolder());
    clickTile(0);
    modal.menuItemTitled("Apply");
    rightClickTile(0);
    EXPECT_EQ(bytesOf(profilePath()), profileBefore);
    EXPECT_EQ(entries(jobFolder()), jobsBefore);
    EXPECT_EQ(scansStarted(), 0u);
    EXPECT_EQ(roundCount(), 0);
  }
}

TEST_F(ScanJobPanelTest, RenamingEditsTheCaptionInItsPlace) {
  const std::string path = writeScanJob(0, "Receipts");
  writeScanJob(1, "Invoices");
  KTRScanUtilityTabViewController& scan = wakeShowing(0);
  auto label = tile(1)->cabinetPathLabel();
  // Captures label by reference. When label is pointed at the other tile's caption further down,
  // both checks follow it.
  auto expectEditing = [&] {
    EXPECT_TRUE(label->isEditable());
    EXPECT_TRUE(label->isBordered());
    EXPECT_EQ(label->backgroundColor(), NSColor::whiteColor());
    EXPECT_EQ(label->textColor(), NSColor::blackColor());
    EXPECT_EQ(window->firstResponder(), label);
    EXPECT_EQ(label->selectedRange(), NSMakeRange(0, 0)) << "the insertion point at the start, nothing selected";
  };
  auto expectDone = [&] {
    EXPECT_FALSE(label->isEditable());
    EXPECT_FALSE(label->isBordered());
    EXPECT_FALSE(label->isSelectable());
    EXPECT_EQ(label->backgroundColor(), srgb(50, 177, 198));
    EXPECT_EQ(label->textColor(), NSColor::whiteColor());
    // Ending the edit also gives up the keyboard focus, so later keys do not go to a caption that
    // is no longer editable.
    EXPECT_EQ(window->firstResponder(), nullptr);
  };

  // Rename in the menu: the caption opens for editing once the menu has closed.
  modal.menuItemTitled("Rename");
  rightClickTile(1);
  // From the menu, editing starts through the event loop, so events have to be run until the
  // caption opens. The direct click further down needs no such wait.
  ASSERT_TRUE(pumpUntil([&] { return label->isEditable(); }));
  expectEditing();
  EXPECT_EQ(label->stringValue(), "Invoices");
  // Stands for the whole text after typing, not for an insertion: the caption ends as "Invoices
  // 2026" although the insertion point was in front of "Invoices".
  ASSERT_TRUE(label->userTypedText("Invoices 2026"));
  label->userPressedReturn();
  expectDone();
  EXPECT_EQ(label->stringValue(), "Invoices 2026");
  EXPECT_EQ(plistAt(tile(1)->cabinetPath()).stringForKey("Name"), "Invoices 2026");

  // One click on a caption opens it at once, and scans nothing; an empty caption is "Utility".
  label = tile(0)->cabinetPathLabel();
  // The point is relative to the caption, not to the tile. A click here edits, while the same
  // click on the drawn button would apply the job and scan.
  mouseClick(*label, NSMakePoint(10, 5));
  expectEditing();
  ASSERT_TRUE(label->userTypedText(""));
  label->userPressedReturn();
  expectDone();
  EXPECT_EQ(label->stringValue(), localized("Utility"));
  EXPECT_EQ(plistAt(path).stringForKey("Name"), localized("Utility"));
  EXPECT_EQ(scansStarted(), 0u);
  EXPECT_EQ(scan.thumbListCabinetView()->getCabinetCount(), 2);
}

// Follows the file exchange behind Configuration: the profile is set aside, the job takes its
// place while the panel is open, and cancelling puts both back. It runs once with the set-aside
// name free and once with it taken.
TEST_F(ScanJobPanelTest, ConfigurationThenCancelLeavesBothFilesAsTheyWere) {
  for (bool stale : {false, true}) {
    SCOPED_TRACE(stale ? "with a stale swap file" : "no swap file");
    NSFileManager::removeItemAtPath(jobFolder());
    const std::string job = writeScanJob(0, "Receipts", {{"Resolution", PropertyList(200)}});
    const std::string profileFolder = stringByDeletingLastPathComponent(profilePath());
    // A leftover file under the usual name forces the next one, "_del_1.plist". The leftover must
    // still be there with its own bytes at the end.
    if (stale) ASSERT_TRUE(NSFileManager::createFileAtPath(profileFolder + "/_del_.plist", "stale"));
    KTRScanUtilityTabViewController& scan = wakeShowing(0);
    // Clicked but not saved by the test. The profile holds 600 afterwards, so Configuration has to
    // save the pending options before it sets the profile aside.
    scan.getResolutionBtn(600)->performClick();
    const std::string jobBefore = bytesOf(job);
    FakeSaveOptions save({{"Format", PropertyList(10)}});

    int seenResolution = 0;
    std::string setAside;
    modal.menuItemTitled("Configuration");
    // The function runs while the panel is open, inside the right click below. What it learns is
    // kept in outer variables, because the path of the set-aside file is cleared once the panel
    // has closed.
    modal.scanSettingsPanelDuring([&](KTRScanUtilityPanel& panel) {
      seenResolution = static_cast<int>(scan.scanResolution());
      setAside = scan.currentSettingFilePath();
      EXPECT_EQ(scan.modifiedSettingFilePath(), job);
      EXPECT_EQ(bytesOf(profilePath()), jobBefore) << "the job stands in for the profile";
      panel.cancelButton()->performClick();
    });
    rightClickTile(0);

    EXPECT_EQ(seenResolution, 200) << "the panel showed the job's options";
    EXPECT_EQ(setAside, profileFolder + (stale ? "/_del_1.plist" : "/_del_.plist"));
    EXPECT_EQ(save.shownName, "Receipts");
    EXPECT_EQ(save.calls, (std::vector<std::string>{"willShow", "didCancel", "willClose"}));
    EXPECT_EQ(bytesOf(job), jobBefore);
    const PropertyList saved = profile();
    // The pointer leads into saved, so that copy is kept in a variable for as long as the pointer
    // is used.
    const PropertyList* dpi = saved.valueForKeyPath({"ScanUtility", "Current", "Resolution"});
    ASSERT_TRUE(dpi);
    EXPECT_EQ(dpi->integerValue(), 600) << "the profile as saved before the panel";
    EXPECT_TRUE(profile().stringForKey("Name", "<none>") != "Receipts");
    EXPECT_EQ(scan.scanResolution(), 600);
    EXPECT_EQ(scan.currentSettingFilePath(), "");
    // Without a leftover file the set-aside copy must be gone again; with one, the file of that
    // name is the leftover itself.
    EXPECT_EQ(NSFileManager::fileExistsAtPath(profileFolder + "/_del_.plist"), stale);
    if (stale) EXPECT_EQ(bytesOf(profileFolder + "/_del_.plist"), "stale");
    EXPECT_FALSE(NSFileManager::fileExistsAtPath(profileFolder + "/_del_1.plist"));
    EXPECT_FALSE(scan.isSkipScan());
    EXPECT_EQ(scansStarted(), 0u);
  }
}

// Three different resolutions tell the files apart: 150 in the job, 300 in the profile and 600
// chosen in the panel. After OK the job must hold 600 and the profile 300 again.
TEST_F(ScanJobPanelTest, ConfigurationThenOkStoresTheEditedOptionsIntoTheJobAndRestoresTheProfile) {
  const std::string job = writeScanJob(0, "Receipts", {{"Resolution", PropertyList(150)}, {"Format", PropertyList(0)}});
  KTRScanUtilityTabViewController& scan = wakeShowing(0);
  scan.getResolutionBtn(300)->performClick();
  scan.saveScanSettings();
  // Taken after saving, so the whole profile can be compared later and a single leaked key would
  // show.
  const PropertyList profileBefore = profile();
  FakeSaveOptions save({{"Format", PropertyList(10)}, {"SavePathTo", PropertyList("Print")}});

  modal.menuItemTitled("Configuration");
  modal.scanSettingsPanelDuring([&](KTRScanUtilityPanel& panel) {
    // The panel works on the workspace's own controls, so the resolution button is reached through
    // the controller while the panel is open.
    scan.getResolutionBtn(600)->performClick();
    panel.okButton()->performClick();
  });
  rightClickTile(0);

  EXPECT_EQ(save.calls, (std::vector<std::string>{"willShow", "willChange", "didChange", "willClose"}));
  const PropertyList stored = plistAt(job);
  EXPECT_EQ(stored.stringForKey("Name"), "Receipts");
  const PropertyList* current = stored.valueForKeyPath({"ScanUtility", "Current"});
  ASSERT_TRUE(current);
  EXPECT_EQ(current->integerForKey("Resolution"), 600) << "the scan option edited in the panel";
  EXPECT_EQ(current->integerForKey("Format"), 10) << "the Save workspace's output keys";
  EXPECT_EQ(current->stringForKey("SavePathTo"), "Print");
  EXPECT_EQ(profile(), profileBefore) << "the profile that was current is back";
  EXPECT_EQ(scan.scanResolution(), 300);
  EXPECT_EQ(caption(0), "Receipts");
  // Both texts come from the edited job, 600 and format 10, without another wake(): the button
  // must be refreshed when the panel closes.
  EXPECT_EQ(tile(0)->cabinetDateLabel()->stringValue(), localized("Searchable Multi-Page PDF") + ", 600 DPI");
  EXPECT_EQ(item(0)->toolTip(), localized("Searchable Multi-Page PDF") + "\n600 DPI\n" + localized("Printer"));
  // The profile stands alone in its folder, so the set-aside copy has been moved back and not
  // merely duplicated.
  EXPECT_EQ(NSFileManager::contentsOfDirectoryAtPath(stringByDeletingLastPathComponent(profilePath())),
            std::vector<std::string>{"Profile.plist"});
}

// The panel opened by the settings command, not by Configuration: no job file is touched.
TEST_F(ScanJobPanelTest, TheSettingsPanelOpenedOtherwiseMovesNoFile) {
  const std::string job = writeScanJob(0, "Receipts", {{"Resolution", PropertyList(150)}});
  KTRScanUtilityTabViewController& scan = wakeShowing(0);
  scan.getResolutionBtn(300)->performClick();
  scan.saveScanSettings();
  // Kept as bytes, since after the cancel the profile must be the same file content and not just
  // equal in its values.
  const std::string jobBefore = bytesOf(job), profileBefore = bytesOf(profilePath());
  FakeSaveOptions save({{"Format", PropertyList(2)}});

  modal.scanSettingsPanelCancel();
  KTRCommonOperations::commonOperations().showScanSettingsPanel();
  EXPECT_EQ(bytesOf(profilePath()), profileBefore);

  modal.scanSettingsPanelDuring([&](KTRScanUtilityPanel& panel) {
    scan.getResolutionBtn(600)->performClick();
    panel.okButton()->performClick();
  });
  KTRCommonOperations::commonOperations().showScanSettingsPanel();
  // Here the edits stay in the profile, unlike after Configuration, where they move into the job
  // and the old profile returns.
  EXPECT_EQ(profile().valueForKeyPath({"ScanUtility", "Current", "Resolution"})->integerValue(), 600);
  EXPECT_EQ(profile().valueForKeyPath({"ScanUtility", "Current", "Format"})->integerValue(), 2);
  EXPECT_EQ(bytesOf(job), jobBefore);
  EXPECT_EQ(entries(jobFolder()).size(), 1u);
}

TEST_F(ScanJobPanelTest, AConfigurationThatCannotStartOpensNoPanelAndChangesNothing) {
  const std::string job = writeScanJob(0, "Receipts");
  wakeShowing(0);
  ASSERT_TRUE(NSFileManager::removeItemAtPath(job));
  // Replaced after waking, so the button exists but its job no longer parses when Configuration
  // tries to bring it in.
  ASSERT_TRUE(NSFileManager::createFileAtPath(job, "<plist>"));
  const std::string profileFolder = stringByDeletingLastPathComponent(profilePath());
  // Includes the names in the profile's folder, so a set-aside copy left behind by an abandoned
  // start would make the comparison fail.
  const auto before = entries(profileFolder);
  modal.menuItemTitled("Configuration");  // no panel is scripted: a panel run would fail the test
  rightClickTile(0);
  EXPECT_TRUE(modal.runsOf(NSModalKind::Window).empty());
  EXPECT_EQ(entries(profileFolder), before);
  EXPECT_EQ(bytesOf(job), "<plist>");
}

// Starts once closed and once open. Opening uses one button and closing the other, so the order of
// the two clicks depends on the start: from open, hide stores false and show stores true again.
TEST_F(ScanJobPanelTest, TogglingThePanelTwiceRestoresItsState) {
  writeScanJob(0, "Receipts");
  for (bool open : {false, true}) {
    SCOPED_TRACE(open);
    setSetting({"CabinetState"}, open);
    KTRScanUtilityTabViewController& scan = wake();
    ASSERT_EQ(scan.showCabinet(), open);
    (open ? scan.hideProfileViewButton() : scan.showProfileViewButton())->performClick();
    EXPECT_EQ(settings().boolForKey("CabinetState"), !open);
    EXPECT_EQ(scan.profileView()->isHidden(), open);
    (open ? scan.showProfileViewButton() : scan.hideProfileViewButton())->performClick();
    EXPECT_EQ(settings().boolForKey("CabinetState"), open);
    EXPECT_EQ(scan.profileView()->isHidden(), !open);
  }
}

// Both folders hold one job numbered 0, so the count is 1 in every case and the caption alone
// tells which folder was listed. A missing path, a plain file and an empty setting all fall back
// to the profile directory.
TEST_F(ScanJobPanelTest, ACabinetRootFolderIsListedOnlyWhenItIsAFolder) {
  const std::string elsewhere = root->file("Elsewhere");
  ASSERT_TRUE(NSFileManager::createDirectoryAtPath(elsewhere, true));
  writeScanJob(0, "Kept elsewhere", {}, elsewhere);
  writeScanJob(0, "In the profile directory");
  struct Case {
    std::string root;
    std::string listed;
  };
  ASSERT_TRUE(NSFileManager::createFileAtPath(root->file("a-file"), "x"));
  const Case cases[] = {{elsewhere, "Kept elsewhere"},
                        {root->file("missing"), "In the profile directory"},
                        {root->file("a-file"), "In the profile directory"},
                        {"", "In the profile directory"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.root);
    setSetting({"CabinetRoot"}, PropertyList(c.root));
    KTRScanUtilityTabViewController& scan = wake();
    EXPECT_EQ(scan.thumbListCabinetView()->getCabinetCount(), 1);
    EXPECT_EQ(caption(0), c.listed);
  }
  // The root is settled for the run: a job saved later into the profile directory does not show.
  setSetting({"CabinetRoot"}, PropertyList(elsewhere));
  KTRScanUtilityTabViewController& scan = wake();
  writeScanJob(1, "Saved afterwards");
  // Asks for the list to be read again on entering Scan. The rereading still looks in the folder
  // chosen on waking, so the new job in the profile directory stays out.
  setSetting({"UpdateCabinetState"}, true);
  NSNotificationCenter::defaultCenter().postNotificationName(KTRMorvaneDidMoveToScanUtilityNotification, nullptr);
  EXPECT_EQ(scan.thumbListCabinetView()->getCabinetCount(), 1);
  EXPECT_EQ(caption(0), "Kept elsewhere");
}

// Plays the sequence after saving a job by hand: write the file, raise a flag in the settings,
// post the notification for entering Scan. The two flags differ: one toggles the panel, the other
// just lists the jobs again.
TEST_F(ScanJobPanelTest, EnteringScanAfterSaveThisFlowShowsTheNewJob) {
  KTRScanUtilityTabViewController& scan = wake();
  auto enter = [] {
    NSNotificationCenter::defaultCenter().postNotificationName(KTRMorvaneDidMoveToScanUtilityNotification, nullptr);
  };
  ASSERT_FALSE(scan.showCabinet());
  // The first job: the panel switches once (here it opens) and the flag is cleared.
  writeScanJob(0, "Receipts");
  // This flag switches the panel to its other state and does not force it open. Here it was closed
  // and opens; at the end of the test it is open and closes.
  setSetting({"FirstShowCabinetState"}, true);
  enter();
  EXPECT_TRUE(scan.showCabinet());
  EXPECT_FALSE(scan.profileView()->isHidden());
  EXPECT_FALSE(settings().boolForKey("FirstShowCabinetState"));
  EXPECT_TRUE(settings().boolForKey("CabinetState"));
  EXPECT_EQ(caption(0), "Receipts");
  // A later job: listed, the panel stays as it is, the flag is cleared.
  writeScanJob(1, "Invoices");
  // The panel is already open, so showCabinet() staying true and the new count of 2 show a
  // relisting without a toggle.
  setSetting({"UpdateCabinetState"}, true);
  enter();
  EXPECT_TRUE(scan.showCabinet());
  EXPECT_FALSE(settings().boolForKey("UpdateCabinetState"));
  EXPECT_EQ(scan.thumbListCabinetView()->getCabinetCount(), 2);
  EXPECT_EQ(caption(1), "Invoices");
  // The first-job flag with the panel open closes it.
  setSetting({"FirstShowCabinetState"}, true);
  enter();
  EXPECT_FALSE(scan.showCabinet());
  EXPECT_TRUE(scan.profileView()->isHidden());
}

// What a person sees: the panel with three jobs, the second one's caption being renamed.
TEST_F(ScanJobPanelTest, ScreenshotOfThePanelWithACaptionBeingRenamed) {
  writeScanJob(0, "Receipts", {{"Format", PropertyList(4)}, {"SavePathTo", PropertyList("Email")}});
  writeScanJob(1, "Invoices", {{"Resolution", PropertyList(600)}, {"Format", PropertyList(10)}});
  writeScanJob(2, "Photo album", {{"Format", PropertyList(2)}, {"SavePathTo", PropertyList("Print")}});
  // Set before waking, so the panel is open from the start and its captions can be clicked.
  setSetting({"CabinetState"}, true);
  wake(NSMakeSize(1122, 670));
  window->makeKeyAndOrderFront();
  auto label = tile(1)->cabinetPathLabel();
  mouseClick(*label, NSMakePoint(10, 5));
  ASSERT_TRUE(label->isEditable());
  // No Return follows, so the picture catches the caption while it is still being edited.
  ASSERT_TRUE(label->userTypedText("Invoices 20"));
  // Lets pending events run before the window is captured.
  pumpEvents();
  const std::string shot = saveScreenshot(*window, "scan-job-panel-renaming");
  ASSERT_FALSE(shot.empty());
  // Checks that a readable picture was written. Its content is for a person to judge and is not
  // compared.
  EXPECT_TRUE(NSFileManager::isReadableFileAtPath(shot));
}

}  // namespace
