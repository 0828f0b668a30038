// The Save workspace controller: waking, entering, Back, hide, close and quit, the save bridge,
// and the options view lent to the shared scan-settings panel.
#include <algorithm>
#include <string>
#include <vector>

#include "AppKit/NSApplication.h"
#include "AppKit/NSColorPanel.h"
#include "Foundation/FileManager.h"
#include "Foundation/Path.h"
#include "Foundation/Task.h"
#include "KTRMorvaneUtility/KTRMorvaneCommonUtility.h"
#include "Morvane/KTRSaveUtility.h"
#include "Morvane/KTRToolbarTabViewController.h"
#include "SaveWorkspaceTestSupport.h"
#include "support/Screenshot.h"

namespace {

using SaveControllerTest = SaveWorkspaceTest;

// A 24-bit profile saving PNG files to a folder of the temporary root, named "Holiday".
PropertyList holidayProfile(const std::string& folder, long bit = 24) {
  PropertyList current = PropertyList::dictionary();
  current.setObjectForKey(bit, "Bit");
  current.setObjectForKey("Holiday", "FileName");
  current.setObjectForKey("Holiday", "FileName_Custom");
  current.setObjectForKey(folder, "SavePath");
  current.setObjectForKey("", "SavePathTo");
  // The format follows the bit depth: 48 gives 1, anything else 2. With the default of 24 the
  // stored format is 2, the value the tests below expect in saveFormat after a read.
  current.setObjectForKey(bit == 48 ? 1 : 2, "Format");
  PropertyList root = SaveWorkspaceTest::profileWithCurrent(current);
  // The button limit sits beside Current under ScanUtility, not inside it, so it is added after
  // the root is built. The waking test reads the 6 back through maxDeviceButtons.
  root.setValueForKeyPath(PropertyList(6), {"ScanUtility", "MaxDeviceButtons"});
  return root;
}

// Matches whole lines only, so a longer line that merely contains the text is not counted. The
// cast turns the signed result of std::count into a type that compares with literals such as 2u.
size_t count(const std::vector<std::string>& lines, const std::string& line) {
  return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
}

// Both files must exist before wake(), since waking reads the profile at once. The test checks the
// state straight after waking, then posts one entry notification and uses the trace to count how
// often each read ran.
TEST_F(SaveControllerTest, WakingPassesTheNamesOnReadsTheProfileWithoutTouchingControlsAndRegistersOnce) {
  const std::string folder = root->file("Out/Holiday");
  writePlist(profilePath(), holidayProfile(folder));
  writePlist(settingsPath(), settingsWithHistory({"/stored/one", "/stored/two"}));
  std::vector<const void*> senders;
  // Added before wake() so that a notification posted during the waking is caught. It is
  // registered under the test object, so removing it again leaves the controller's own
  // registrations, counted below, untouched.
  NSNotificationCenter::defaultCenter().addObserverSelectorNameObject(
      this, [&](const NSNotification& n) { senders.push_back(n.object); },
      KTRMorvaneDidUpdateFormatToViewUtilityNotification, nullptr);

  KTRSaveUtilityTabViewController& save = wake();
  NSNotificationCenter::defaultCenter().removeObserver(this);

  auto& utility = KTRMorvaneCommonUtility::sharedCommonUtility();
  EXPECT_EQ(utility.getVendorName(), "Quillory");
  EXPECT_EQ(utility.getProductName(), "Quillory Simulated Flatbed");
  EXPECT_EQ(KTRSaveUtility::saveUtility()->delegate(), &save);
  EXPECT_EQ(KTRScanUtilityPanel::sharedScanUtilityPanel()->delegate2(), &save);
  // The profile is in the fields...
  EXPECT_EQ(save.fileName, "Holiday");
  EXPECT_FALSE(save.isSetFileNameByDate);
  EXPECT_EQ(save.savePath, folder);
  EXPECT_TRUE(NSFileManager::fileExistsAtPath(folder)) << "the missing save folder is made";
  EXPECT_EQ(save.saveFormat, 2);
  EXPECT_EQ(save.scanBit, 24);
  EXPECT_EQ(save.maxDeviceButtons, 6);
  // ...but not yet in the controls.
  EXPECT_EQ(save.savePathCombobox->numberOfItems(), 0);
  // One element means one post, with the controller itself as the notification's object. A second
  // post during waking would lengthen the list and fail here.
  EXPECT_EQ(senders, (std::vector<const void*>{&save}));
  // Waking traces the profile read alone. The other read, readScanSettings_Pref, first shows up
  // after the entry below.
  EXPECT_EQ(traceLines(), (std::vector<std::string>{"--> readScanSettingsForDefault:NO",
                                                     "<-- readScanSettingsForDefault:NO"}));

  auto& center = NSNotificationCenter::defaultCenter();
  // The total of 7 equals the number of names listed below. Together with exactly one registration
  // for each name, it rules out both a doubled observer and one for some further name.
  EXPECT_EQ(center.registrationCount(&save), 7u);
  for (const char* name : {NSControlTextDidChangeNotification, NSViewFrameDidChangeNotification,
                           NSWindowWillCloseNotification, NSApplicationWillTerminateNotification,
                           NSApplicationWillHideNotification, KTRMorvaneWillMoveToSaveUtilityNotification,
                           KTRMorvaneDidMoveToSaveUtilityNotification})
    EXPECT_EQ(center.registrationCount(&save, name), 1u) << name;
  // Entering runs the read once per notification.
  center.postNotificationName(KTRMorvaneWillMoveToSaveUtilityNotification);
  // Two is one read from waking plus one from this entry. If the controller had registered twice
  // for the notification, the counts here would be 3 and 2 instead of 2 and 1.
  EXPECT_EQ(count(traceLines(), "--> readScanSettingsForDefault:NO"), 2u);
  EXPECT_EQ(count(traceLines(), "--> readScanSettings_Pref"), 1u);
}

// Each way in drops what was changed and not saved, and takes the files' values.
TEST_F(SaveControllerTest, EveryEntryReplacesUnsavedChangesWithTheFilesValues) {
  const std::string folder = root->file("Out/Holiday");
  writePlist(profilePath(), holidayProfile(folder));
  writePlist(settingsPath(), settingsWithHistory({"/stored/one", "/stored/two"}));
  KTRSaveUtilityTabViewController& save = wake();
  // Each entry is a label and the action that triggers it. The loop below spoils the same fields
  // before each action and expects the same values after it, except for saveAsType.
  const std::vector<std::pair<std::string, std::function<void()>>> entries = {
      {"the workspace is entered",
       [] { NSNotificationCenter::defaultCenter().postNotificationName(KTRMorvaneWillMoveToSaveUtilityNotification); }},
      {"the panel is about to show",
       [&] {
         // The show is paired with a close so that the next entry starts after a finished showing,
         // not in the middle of one.
         save.KTRScanUtilityPanelWillShow();
         save.KTRScanUtilityPanelWillClose();
       }},
      // The run that follows stops at the save warning's Cancel, having prepared a PNG save.
      {"the bridge asks for a save",
       [&] {
         // The answer is queued first because the alert runs inside doSave, which does not return
         // until it has been answered.
         modal.alertButton(1);
         KTRSaveUtility::saveUtility()->doSave(true, false);
       }},
  };
  for (const auto& [name, enter] : entries) {
    SCOPED_TRACE(name);
    // Each value differs from what the files hold (Holiday, false, 2 and the folder), so a field
    // that the entry failed to reload would show. They are set again on each pass because the
    // previous entry has put the files' values back.
    save.fileName = "Unsaved";
    save.isSetFileNameByDate = true;
    save.saveFormat = 4;
    save.savePath = "/unsaved";
    save.savePathCombobox->removeAllItems();
    save.saveAsType.clear();
    enter();
    EXPECT_EQ(save.fileName, "Holiday");
    EXPECT_FALSE(save.isSetFileNameByDate);
    EXPECT_EQ(save.saveFormat, 2);
    EXPECT_EQ(save.savePath, folder);
    // The profile's own folder comes first and is the selected one, followed by the stored history
    // in its order. The box was emptied above, so these titles can only come from a refill.
    EXPECT_EQ(save.savePathCombobox->itemTitles(), (std::vector<std::string>{folder, "/stored/one", "/stored/two"}));
    EXPECT_EQ(save.savePathCombobox->indexOfSelectedItem(), 0);
    if (name == "the bridge asks for a save") EXPECT_EQ(save.saveAsType, "png") << "the profile's format";
    else EXPECT_EQ(save.saveAsType, "jpg") << "the preference centre's save format";
  }
}

TEST_F(SaveControllerTest, BackWritesTheSettingsThenGoesToScanAfterA48BitProfileElseToThePreviousTab) {
  struct Case {
    long bit;
    long expectedTab;
  };
  for (const Case& c : {Case{48, WorkspaceTabIndexScan}, Case{24, WorkspaceTabIndexEdit}}) {
    SCOPED_TRACE(c.bit);
    // Rewritten on each pass, as Back in the first pass saved its typed name into this file. That
    // resets the name to Holiday, so the check after the second Back cannot succeed on a leftover.
    writePlist(profilePath(), holidayProfile(root->file("Out"), c.bit));
    // One controller serves both passes. The second pass picks up the new bit depth through the
    // entry call below, not through another waking.
    if (!controller) wake();
    KTRSaveUtilityTabViewController& save = *controller;
    selectTab(WorkspaceTabIndexSave);
    save.morvaneWillMoveToSaveUtility(nullptr);
    save.fileName_Custom = "Typed before Back";
    NSColorPanel::sharedColorPanel().orderFront();
    save.clickBack(nullptr);
    EXPECT_EQ(tabView->indexOfSelectedTabViewItem(), c.expectedTab);
    EXPECT_EQ(readPlist(profilePath()).stringAtKeyPath({"ScanUtility", "Current", "FileName_Custom"}),
              "Typed before Back");
    // Both passes save into the same folder, so a count of 1 after the second pass also shows that
    // the folder is not listed twice.
    EXPECT_EQ(readPlist(settingsPath()).valueForKeyPath({"ScanUtility", "Current", "SavePaths"})->count(), 1u);
    EXPECT_FALSE(NSColorPanel::sharedColorPanel().isVisible());
  }
}

// No profile is written beforehand, so the mere existence of the file tells whether a save has
// happened. The other window closes first, while that is still a usable sign.
TEST_F(SaveControllerTest, HideAndTheMainWindowsCloseWriteTheSettingsAnotherWindowsCloseDoesNot) {
  KTRSaveUtilityTabViewController& save = wake();
  save.fileName_Custom = "Kept";
  auto other = std::make_shared<NSWindow>(NSMakeRect(0, 0, 200, 100));
  other->makeKeyAndOrderFront();
  other->close();
  EXPECT_FALSE(NSFileManager::fileExistsAtPath(profilePath())) << "another window's close writes nothing";

  window->makeKeyAndOrderFront();
  window->close();
  EXPECT_EQ(readPlist(profilePath()).stringAtKeyPath({"ScanUtility", "Current", "FileName_Custom"}), "Kept");

  // A new name tells the write made by hiding apart from the Kept that the window's close left in
  // the file. The controller observes the hide notification and none for unhiding, so the write
  // comes from hide().
  save.fileName_Custom = "Hidden";
  NSApplication::sharedApplication().hide();
  NSApplication::sharedApplication().unhide();
  EXPECT_EQ(readPlist(profilePath()).stringAtKeyPath({"ScanUtility", "Current", "FileName_Custom"}), "Hidden");
}

TEST_F(SaveControllerTest, TerminateLogsWritesTheSettingsAndRemovesEveryObserver) {
  KTRSaveUtilityTabViewController& save = wake();
  save.fileName_Custom = "At quit";
  // Posting the notification directly runs the controller's quit handling without ending the test
  // process.
  NSNotificationCenter::defaultCenter().postNotificationName(NSApplicationWillTerminateNotification);
  EXPECT_EQ(readPlist(profilePath()).stringAtKeyPath({"ScanUtility", "Current", "FileName_Custom"}), "At quit");
  // All seven registrations are gone, including the one for the notification that was just
  // delivered.
  EXPECT_EQ(NSNotificationCenter::defaultCenter().registrationCount(&save), 0u);
  const auto lines = logLines();
  const auto quit = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
    return hasSuffix(l, "] Application is about to terminate.");
  });
  ASSERT_NE(quit, lines.end());
  // Then the profile, then the folder history.
  std::vector<std::string> after;
  // Starts at the quit line, so reads logged during waking are left out. Adding 2 skips the
  // bracket and the space: "] --> saveScanSettings" becomes "--> saveScanSettings". Closing lines,
  // marked with "<--", do not match.
  for (auto it = quit; it != lines.end(); ++it)
    if (it->find("] --> ") != std::string::npos) after.push_back(it->substr(it->find("] --> ") + 2));
  EXPECT_EQ(after, (std::vector<std::string>{"--> saveScanSettings", "--> saveScanSettings_Pref"}));
}

TEST_F(SaveControllerTest, ABridgeRequestWhileScanOrEditIsShownReadsTheFilesWithoutSwitchingWorkspace) {
  KTRSaveUtilityTabViewController& save = wake();
  const std::string folder = root->file("Out/Bridge");
  // Written after waking, so the name and folder checked in the loop can only come from a read
  // made by the bridge request.
  writePlist(profilePath(), holidayProfile(folder));
  RecordingLauncher launcher(true);  // a finished run shows its folder
  for (long shown : {long(WorkspaceTabIndexScan), long(WorkspaceTabIndexEdit)}) {
    SCOPED_TRACE(shown);
    selectTab(shown);
    save.savePathCombobox->removeAllItems();
    // Edit's request asks the save warning first; its Cancel keeps Edit shown. The Scan
    // workspace's request saves the (empty) round and ends on Scan.
    if (shown == WorkspaceTabIndexEdit) modal.alertButton(1);
    // The two flags are opposites here: Scan passes false and true, Edit passes true and false.
    KTRSaveUtility::saveUtility()->doSave(shown == WorkspaceTabIndexEdit, shown == WorkspaceTabIndexScan);
    EXPECT_EQ(tabView->indexOfSelectedTabViewItem(), shown);
    EXPECT_EQ(save.fileName, "Holiday");
    // No folder history was written in this test, so the profile's folder is the only title, and
    // the second pass does not add it again.
    EXPECT_EQ(save.savePathCombobox->itemTitles(), (std::vector<std::string>{folder}));
  }
}

TEST_F(SaveControllerTest, ACancelledProgressPanelNamingItLosesItsDelegateAndEndsItsModalRun) {
  KTRSaveUtilityTabViewController& save = wake();
  auto panel = KTRProgressPanel::init();
  panel->setMessage("Saving...");
  panel->setShowCancelButton(true);
  panel->setDelegate(&save);
  // Queued before the modal run, which blocks until something ends it. The Cancel reaches the
  // controller as the panel's delegate, and the controller both stops the run and clears that
  // delegate.
  modal.progressCancel();
  EXPECT_EQ(NSApplication::sharedApplication().runModalForWindow(panel), NSModalResponseStop);
  EXPECT_EQ(panel->delegate(), nullptr);
  panel->close();
}

// Starts each test with the Save page entered and the option view in its normal place. The tests
// then show the shared panel, call expectLent from inside its modal run and expectBack once
// showPanel has returned.
class SaveLendingTest : public SaveWorkspaceTest {
 protected:
  void SetUp() override {
    SaveWorkspaceTest::SetUp();
    writePlist(profilePath(), holidayProfile(root->file("Out/Holiday")));
    writePlist(settingsPath(), settingsWithHistory({root->file("Out/Older")}));
    wake();
    selectTab(WorkspaceTabIndexSave);
    controller->morvaneWillMoveToSaveUtility(nullptr);
    before = controller->saveOptionView->frame();
    // With a content area of 1122 by 670 this is x = 261 - 40 = 221 and y = 120, at 600 by 550. A
    // failure here stops the test before its body, since expectBack compares against this frame.
    ASSERT_EQ(before, NSMakeRect((1122 - 600) / 2 - 40, 670 - 550, 600, 550)) << "laid out for the tab's content";
  }

  // Inside the panel: the view in the save section, its two controls hidden.
  void expectLent(KTRScanUtilityPanel& panel) {
    // A view has one superview at a time, so finding it in the panel's section also means it has
    // left the page.
    EXPECT_EQ(controller->saveOptionView->superview(), panel.saveSection());
    EXPECT_TRUE(controller->saveButton->isHidden());
    EXPECT_TRUE(controller->saveFlowCheck->isHidden());
  }
  // Being back takes more than the right superview: the old frame, both buttons visible again, and
  // a panel that no longer holds the view.
  void expectBack() {
    EXPECT_EQ(controller->saveOptionView->superview(), controller->saveUtilityView);
    EXPECT_EQ(controller->saveOptionView->frame(), before);
    EXPECT_FALSE(controller->saveButton->isHidden());
    EXPECT_FALSE(controller->saveFlowCheck->isHidden());
    EXPECT_FALSE(KTRScanUtilityPanel::sharedScanUtilityPanel()->saveUtilityView());
  }
  NSRect before{};
};

TEST_F(SaveLendingTest, OKTakesTheChosenHistoryEntryAndWritesTheSettings) {
  const std::string older = root->file("Out/Older");
  std::string shot;
  // The callback is only stored here and runs inside showPanel() below, so the locals it captures
  // by reference are still alive then.
  modal.scanSettingsPanelDuring([&](KTRScanUtilityPanel& panel) {
    expectLent(panel);
    shot = saveScreenshot(panel, "SaveWorkspace_options_lent_to_scan_settings");
    ASSERT_EQ(controller->savePathCombobox->itemTitles().at(1), older);
    // Selecting in code moves the box to the second entry but leaves savePath alone. OK must
    // therefore read the selection from the box itself.
    controller->savePathCombobox->selectItemAtIndex(1);   // chosen; the page's own action is not run
    EXPECT_NE(controller->savePath, older);
    panel.okButton()->performClick();
  });
  KTRScanUtilityPanel::sharedScanUtilityPanel()->showPanel();
  expectBack();
  EXPECT_EQ(controller->savePath, older);
  EXPECT_EQ(readPlist(profilePath()).stringAtKeyPath({"ScanUtility", "Current", "SavePath"}), older);
  EXPECT_FALSE(shot.empty());
}

TEST_F(SaveLendingTest, CancelChangesNothingOnDiskAndTheNextEntryDropsTheChange) {
  // Whole files are compared byte for byte, so even a rewrite with changed formatting or key order
  // would count as a change.
  const std::string profileBefore = readBytes(profilePath());
  const std::string settingsBefore = readBytes(settingsPath());
  modal.scanSettingsPanelDuring([&](KTRScanUtilityPanel& panel) {
    expectLent(panel);
    // Unlike selectItemAtIndex, this acts as the user and runs the box's action, so the change
    // reaches the controller before Cancel is clicked.
    controller->savePathCombobox->userSelectedItemAtIndex(1);
    controller->saveFormat = 3;
    panel.cancelButton()->performClick();
  });
  KTRScanUtilityPanel::sharedScanUtilityPanel()->showPanel();
  expectBack();
  EXPECT_EQ(readBytes(profilePath()), profileBefore);
  EXPECT_EQ(readBytes(settingsPath()), settingsBefore);
  EXPECT_EQ(controller->saveFormat, 3) << "kept in memory until the next entry";
  // The profile on disk still holds format 2, so entering again replaces the 3 kept in memory.
  controller->morvaneWillMoveToSaveUtility(nullptr);
  EXPECT_EQ(controller->saveFormat, 2);
}

}  // namespace
