// The Save workspace's hand-off to sharing destinations: the save-as type of each format, the
// copies handed to Google, the printer and e-mail, the Dropbox share and its after-step, the
// lookup of the Dropbox folder, the save warning and the alert that remembers its answer.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/FileManager.h"
#include "Foundation/Localization.h"
#include "Foundation/Path.h"
#include "Foundation/Task.h"
#include "AppKit/NSApplication.h"
#include "KTRMorvaneUIKit/KTRAlertPanel.h"
#include "KTRMorvaneUIKit/KTRThumbItemCell.h"
#include "KTRMorvaneUtility/KTRImageUtility.h"
#include "KTRMorvaneUtility/KTRLinkAppCenter.h"
#include "KTRMorvaneUtility/KTRMorvaneCommonUtility.h"
#include "KTRMorvaneUtility/KTRPreferenceCenter.h"
#include "Morvane/KTRScanFileManager.h"
#include "Morvane/KTRToolbarTabViewController.h"
#include "SaveWorkspaceTestSupport.h"
#include "support/RecordingSharingTool.h"
#include "support/Screenshot.h"

namespace {

using CellList = KTRScanFileManager::CellList;

// The alerts are compared with the text of the same table the program uses, so the tests do not
// depend on the language in force.
std::string localized(const std::string& key) { return NSLocalizedStringFromTable(key, "MorvaneLocalized"); }

KTRScanFileManager& store() { return *KTRScanFileManager::sharedScanFileManager(); }

std::string shareFolder() {
  return KTRMorvaneCommonUtility::sharedCommonUtility().getMorvaneApplicationSupportDirectory() + "/Share";
}

std::vector<std::string> namesIn(const std::string& folder) { return NSFileManager::contentsOfDirectoryAtPath(folder); }

std::vector<std::string> fileNames(const std::vector<NSURL>& files) {
  std::vector<std::string> names;
  for (const NSURL& file : files) names.push_back(file.lastPathComponent());
  return names;
}

// A boolean at the root of the SettingsPlist; none when it is not there.
std::optional<bool> storedFlag(const std::string& key) {
  const PropertyList settings = SaveWorkspaceTest::readPlist(SaveWorkspaceTest::settingsPath());
  const PropertyList* value = settings.objectForKey(key);
  // An absent flag is kept apart from a stored NO: the first means the user has not decided and
  // the message still appears, the second silences it.
  if (!value) return std::nullopt;
  return value->boolValue();
}

// The store, its index and the image utility are shared by the whole process and outlive a test,
// so the fixture clears them before and after each one. The base class is set up first and torn
// down last, so the clearing happens while its environment stands.
class SaveShareTest : public SaveWorkspaceTest {
 protected:
  void SetUp() override {
    SaveWorkspaceTest::SetUp();
    store().cleanupCurrentRoundScannedFilesInfo();
    KTRScanFileManager::do_ResetIndex();
    KTRImageUtility::sharedImageUtility().setOcrExecuteMethod("");
  }
  void TearDown() override {
    store().cleanupCurrentRoundScannedFilesInfo();
    KTRImageUtility::sharedImageUtility().setOcrExecuteMethod("");
    KTRImageUtility::sharedImageUtility().setOcrSelectedFileFormat("");
    SaveWorkspaceTest::TearDown();
  }
  // A round of count small scans; the profile names files by the custom name "Holiday".
  CellList makeRound(int count) {
    PropertyList current = PropertyList::dictionary();
    current.setObjectForKey("Holiday", "FileName");
    // Replaces the whole profile. A controller that is already awake has read the older one, so
    // the name "Holiday" reaches it at its next read; tests that need the name enter the workspace
    // after making the round.
    writePlist(profilePath(), profileWithCurrent(current));
    addSmallScans(count);
    return store().getThumbCellsForCurrentRoundScannedFiles();
  }
  // The Dropbox information file at relative (inside the home folder) holding text, named by
  // the SettingsPlist.
  void setDropboxInfo(const std::string& relative, const std::string& text) {
    // The settings file is written anew with this one entry, so flags or a history stored earlier
    // are gone afterwards.
    PropertyList settings = PropertyList::dictionary();
    settings.setValueForKeyPath(relative, {"File Out", "Dropbox", "InfoPath"});
    writePlist(settingsPath(), settings);
    writeBytes(root->file(relative), text);
  }
};

TEST_F(SaveShareTest, EachFormatGivesItsSaveAsTypeAndIsStoredInThePreferences) {
  // In this order, so that OCR2One is seen kept by every code but 5 and 10.
  struct Case {
    long code;
    const char* type;
    bool ocr2One;  // afterwards
    bool searchable;
  };
  // Codes 5 and 10 both give "spdf" and differ in OCR2One, which 5 clears and 10 sets. The others
  // leave it alone: it stays true from 10 until the second 5, and the 8 after that still finds it
  // false. Codes 7, 8, 9, 11 and -1 have no type of their own and give "jpg".
  const std::vector<Case> cases = {
      {0, "jpg", false, false},   {5, "spdf", false, true}, {10, "spdf", true, true}, {0, "jpg", true, false},
      {1, "tiff", true, false},   {2, "png", true, false},  {3, "bmp", true, false},  {4, "pdf", true, false},
      {6, "mpdf", true, false},   {7, "jpg", true, false},  {8, "jpg", true, false},  {9, "jpg", true, false},
      {11, "jpg", true, false},   {-1, "jpg", true, false}, {5, "spdf", false, true}, {8, "jpg", false, false},
  };
  KTRSaveUtilityTabViewController& save = wake();
  RecordingSharingTool sharing;
  auto& images = KTRImageUtility::sharedImageUtility();
  images.setOcrExecuteMethod(KTROCRMethodTesseract);
  save.OCR2One = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // Put back in each turn, so that "spdf" afterwards can only have been set by this code and
    // "txt" shows that the engine's format was left alone.
    images.setOcrSelectedFileFormat("txt");
    // With true the call only settles the type for a local save. It answers false although that
    // worked, because nothing was shared.
    EXPECT_FALSE(save.KTRSaveSharePanelDidSelectForSave(c.code, true));
    EXPECT_EQ(save.saveAsType, c.type);
    EXPECT_EQ(save.OCR2One, c.ocr2One);
    EXPECT_EQ(images.ocrSelectedFileFormat(), c.searchable ? "spdf" : "txt") << "the OCR engine asked for a searchable PDF";
    // Checked twice, in the preference centre's memory and in its file, since a type kept only in
    // memory would be lost at the next start.
    EXPECT_EQ(KTRPreferenceCenter::sharedPreferenceCenter().saveFormat(), c.type);
    EXPECT_EQ(readPlist(KTRMorvaneCommonUtility::sharedCommonUtility().getPreferencePlist()).stringForKey("SaveFormat"),
              c.type);
  }
  EXPECT_TRUE(sharing.calls().empty());
  EXPECT_TRUE(modal.runs().empty());
}

// Google, the printer and e-mail get JPEG copies of the whole round named by date from 0001 in a
// fresh share folder, written before the call, whatever the round's own naming; Dropbox gets the
// save-as type and the round's cells; any other choice calls nothing. The answer is the target's.
TEST_F(SaveShareTest, EachShareChoiceCallsItsOwnTargetWithItsList) {
  struct Case {
    long choice;
    const char* operation;  // null: none
  };
  const std::vector<Case> cases = {
      {2, "shareFilesToPicasa"}, {4, "shareFilesToPrinter"}, {5, "shareFilesToEMAIL"}, {6, "shareFilesToDropbox"},
      {0, nullptr},              {1, nullptr},               {3, nullptr},             {7, nullptr},
      {8, nullptr},              {9, nullptr},               {10, nullptr},            {-1, nullptr},
  };
  const std::vector<std::string> copies = {std::string(kSaveNowText) + "-0001.jpg", std::string(kSaveNowText) + "-0002.jpg",
                                           std::string(kSaveNowText) + "-0003.jpg"};
  KTRSaveUtilityTabViewController& save = wake();
  const CellList cells = makeRound(3);
  // The controller takes up "Holiday" here. The assertion makes sure the round is not named by
  // date, so the dated names of the copies below must come from the sharing itself.
  save.morvaneWillMoveToSaveUtility(nullptr);
  ASSERT_FALSE(save.isSetFileNameByDate) << "the round is named by its custom name";
  save.saveFormat = 0;
  for (const Case& c : cases) {
    for (bool answer : {true, false}) {
      SCOPED_TRACE(std::to_string(c.choice) + (answer ? " answered YES" : " answered NO"));
      // A leftover numbered 7 cannot be overwritten by copies 1 to 3. It disappears only if the
      // folder is emptied, and the exact listing below would show it.
      writeBytes(shareFolder() + "/" + kSaveNowText + "-0007.jpg", "left from the last share");
      // A recorder for each turn, so the calls counted belong to this choice and this answer
      // alone.
      RecordingSharingTool sharing;
      sharing.setAnswer(answer);
      // True needs both a target to call and a target that says yes. For a choice without an
      // operation the pointer is null, and the result must be false whatever answer was set.
      EXPECT_EQ(save.KTRSaveSharePanelDidSelectForSave(c.choice, false), c.operation && answer);
      if (!c.operation) {
        EXPECT_TRUE(sharing.calls().empty());
        continue;
      }
      ASSERT_EQ(sharing.operations(), std::vector<std::string>{c.operation});
      const RecordingSharingTool::Call& call = sharing.calls()[0];
      if (c.choice == 6) {
        EXPECT_EQ(call.saveFormat, "jpg");
        // The very cells made for the round and in their order, since Dropbox saves from the cells
        // and not from JPEG copies.
        EXPECT_EQ(call.cells, cells);
        EXPECT_TRUE(namesIn(shareFolder()).empty()) << "no copies for Dropbox, the folder emptied";
      } else {
        EXPECT_EQ(fileNames(call.files), copies);
        for (const NSURL& file : call.files) EXPECT_EQ(stringByDeletingLastPathComponent(file.path()), shareFolder());
        // Noted by the recorder at the moment of the call. The listing on the next line shows the
        // folder only afterwards and could not prove the order.
        EXPECT_EQ(call.fileExisted, std::vector<bool>(3, true)) << "written before the call";
        EXPECT_EQ(namesIn(shareFolder()), copies);
      }
    }
  }
  // Twelve choices with two answers each make 24 calls, and all three scans are still in the
  // round.
  EXPECT_EQ(store().numberOfCUrrentRoundScannedFile(), 3) << "the round stays for the save run";
}

// A share folder that is a link to a folder of the user's: the link goes, the folder it pointed
// to keeps its files, and the copies are written in a real share folder.
TEST_F(SaveShareTest, AShareFolderThatIsALinkIsReplacedAndItsTargetKept) {
  KTRSaveUtilityTabViewController& save = wake();
  makeRound(1);
  const std::string mine = root->file("Mine");
  // Named exactly like the first copy to come. Writing through the link would overwrite this file,
  // and emptying the folder through the link would delete it.
  writeBytes(mine + "/" + kSaveNowText + "-0001.jpg", "the user's photo");
  // A link cannot be created where something already exists, so any share folder left there goes
  // first.
  NSFileManager::removeItemAtPath(shareFolder());
  ASSERT_TRUE(std::filesystem::exists(mine));
  std::filesystem::create_directory_symlink(mine, shareFolder());
  RecordingSharingTool sharing;

  EXPECT_TRUE(save.KTRSaveSharePanelDidSelectForSave(5, false));
  // Asks about the item at the path itself: it must now be a directory in its own right and no
  // longer a link.
  const auto attributes = NSFileManager::attributesOfItemAtPath(shareFolder());
  ASSERT_TRUE(attributes);
  EXPECT_TRUE(attributes->isDirectory);
  EXPECT_FALSE(attributes->isSymbolicLink);
  EXPECT_EQ(readBytes(mine + "/" + kSaveNowText + "-0001.jpg"), "the user's photo");
  // The text above shows the file was not overwritten; the count shows that no copy was added
  // beside it.
  EXPECT_EQ(namesIn(mine).size(), 1u);
  ASSERT_EQ(sharing.calls().size(), 1u);
  EXPECT_EQ(sharing.calls()[0].files[0].path(), shareFolder() + "/" + kSaveNowText + "-0001.jpg");
}

// Cancel in the copies' "Saving..." panel: no target is called, whatever the choice.
TEST_F(SaveShareTest, ACancelledCopyStepCallsNoTarget) {
  KTRSaveUtilityTabViewController& save = wake();
  makeRound(3);
  for (long choice : {2, 4, 5}) {
    SCOPED_TRACE(choice);
    RecordingSharingTool sharing;
    // Cancel comes after the first step of three, so some copying has begun when it stops. It is
    // queued again for each choice, because each one opens a panel of its own.
    modal.progressCancelAfter(1);
    EXPECT_FALSE(save.KTRSaveSharePanelDidSelectForSave(choice, false));
    EXPECT_TRUE(sharing.calls().empty());
    // The fixture's script keeps the panels of the earlier choices as well, so the last one is the
    // panel of this turn.
    EXPECT_TRUE(modal.runsOf(NSModalKind::ProgressPanel).back().cancelPressed);
  }
}

// Without a dispatcher of its own the program reaches no target yet: the share declines and the
// round stays.
TEST_F(SaveShareTest, TheSharingToolDeclinesEveryDestinationForNow) {
  // No RecordingSharingTool is made here, so the calls reach the program's own sharing tool.
  KTRSaveUtilityTabViewController& save = wake();
  makeRound(2);
  for (long choice : {2, 4, 5, 6}) {
    SCOPED_TRACE(choice);
    EXPECT_FALSE(save.KTRSaveSharePanelDidSelectForSave(choice, false));
  }
  EXPECT_EQ(store().numberOfCUrrentRoundScannedFile(), 2);
  EXPECT_TRUE(modal.runsOf(NSModalKind::Alert).empty());
}

// Dropbox is given the format chosen on the page, set and stored as for a local save, not the
// type read on entry.
TEST_F(SaveShareTest, DropboxGetsTheChosenFormat) {
  struct Case {
    long saveFormat;
    const char* type;
    bool ocr2One;
  };
  // The order carries OCR2One along: 10 sets it, 6 leaves it set, and 5 clears it. Two of the
  // cases give "spdf" and are told apart by that flag alone.
  const std::vector<Case> cases = {{2, "png", false}, {10, "spdf", true}, {6, "mpdf", true}, {5, "spdf", false}};
  KTRSaveUtilityTabViewController& save = wake();
  const CellList cells = makeRound(2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.saveFormat);
    // Each case starts from "jpg", in the preferences and in the controller, and none of them
    // expects "jpg". A share that used the type read on entry would therefore fail every time.
    KTRPreferenceCenter::sharedPreferenceCenter().setSaveFormat("jpg");
    save.readSaveAsType();
    ASSERT_EQ(save.saveAsType, "jpg");
    save.saveFormat = c.saveFormat;
    RecordingSharingTool sharing;
    EXPECT_TRUE(save.KTRSaveSharePanelDidSelectForSave(6, false));
    ASSERT_EQ(sharing.calls().size(), 1u);
    EXPECT_EQ(sharing.calls()[0].saveFormat, c.type);
    EXPECT_EQ(sharing.calls()[0].cells, cells);
    EXPECT_EQ(save.OCR2One, c.ocr2One);
    EXPECT_EQ(KTRPreferenceCenter::sharedPreferenceCenter().saveFormat(), c.type);
  }
}

// The lookup goes from the settings to the information file, from there to the path under
// "personal", and last to the folder itself. Each case but the first spoils one step and must give
// an empty path.
TEST_F(SaveShareTest, DropboxFolderFromItsInformationFile) {
  const std::string dropbox = root->file("Dropbox");
  ASSERT_TRUE(NSFileManager::createDirectoryAtPath(dropbox, true));
  writeBytes(root->file("notafolder"), "x");
  const std::string info = ".dropbox/info.json";
  // The additional "host" number must not disturb the lookup of the path.
  const std::string good = "{\"personal\": {\"path\": \"" + dropbox + "\", \"host\": 7}}";
  struct Case {
    const char* name;
    std::optional<PropertyList> settings;  // none: no settings file
    std::optional<std::string> file;       // the text at info (none: no file)
    bool found;
  };
  // Takes a PropertyList and not a string, so that a number can stand where text is expected.
  auto withInfoPath = [](PropertyList infoPath) {
    PropertyList settings = PropertyList::dictionary();
    settings.setValueForKeyPath(std::move(infoPath), {"File Out", "Dropbox", "InfoPath"});
    return settings;
  };
  auto personal = [](const std::string& members) { return "{\"personal\": {" + members + "}}"; };
  PropertyList notADictionary = PropertyList::dictionary();
  notADictionary.setValueForKeyPath("info.json", {"File Out", "Dropbox"});
  PropertyList noInfoPath = PropertyList::dictionary();
  noInfoPath.setValueForKeyPath(PropertyList::dictionary(), {"File Out", "Dropbox"});
  // The InfoPath with ".." and the absolute one both lead to the good file, so they are refused
  // for their form and not because nothing is found. In the case that is not UTF-8 the bad byte
  // sits in "name" while the path is sound: the whole file is turned down, not just the damaged
  // member.
  const std::vector<Case> cases = {
      {"a good file", withInfoPath(info), good, true},
      {"no settings file", std::nullopt, good, false},
      {"no Dropbox dictionary", PropertyList::dictionary(), good, false},
      {"Dropbox not a dictionary", notADictionary, good, false},
      {"no InfoPath", noInfoPath, good, false},
      {"an InfoPath that is no text", withInfoPath(3), good, false},
      {"an empty InfoPath", withInfoPath(""), good, false},
      {"an InfoPath with ..", withInfoPath("Dropbox/../" + info), good, false},
      {"an absolute InfoPath", withInfoPath(root->file(info)), good, false},
      {"a missing file", withInfoPath(".dropbox/other.json"), good, false},
      {"a folder in place of the file", withInfoPath(".dropbox"), good, false},
      {"malformed JSON", withInfoPath(info), "{\"personal\": {\"path\": ", false},
      {"not UTF-8", withInfoPath(info), "{\"personal\": {\"path\": \"" + dropbox + "\", \"name\": \"\xff\"}}", false},
      {"an array", withInfoPath(info), "[" + good + "]", false},
      {"no personal", withInfoPath(info), "{\"business\": {\"path\": \"" + dropbox + "\"}}", false},
      {"an empty personal", withInfoPath(info), "{\"personal\": {}}", false},
      {"personal not an object", withInfoPath(info), "{\"personal\": \"" + dropbox + "\"}", false},
      {"no path", withInfoPath(info), personal("\"host\": 7"), false},
      {"an empty path", withInfoPath(info), personal("\"path\": \"\""), false},
      {"a path that is no text", withInfoPath(info), personal("\"path\": 12"), false},
      {"a relative path", withInfoPath(info), personal("\"path\": \"Dropbox\""), false},
      {"a path where nothing is", withInfoPath(info), personal("\"path\": \"" + root->file("Gone") + "\""), false},
      {"a path to a file", withInfoPath(info), personal("\"path\": \"" + root->file("notafolder") + "\""), false},
  };
  KTRSaveUtilityTabViewController& save = wake();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both the settings and the folder of the information file are removed, so a case that writes
    // none does not find those of the case before it.
    NSFileManager::removeItemAtPath(settingsPath());
    NSFileManager::removeItemAtPath(root->file(".dropbox"));
    if (c.settings) writePlist(settingsPath(), *c.settings);
    if (c.file) writeBytes(root->file(info), *c.file);
    EXPECT_EQ(save.getDropboxPersonalSyncPath(), c.found ? dropbox : "");
  }
}

// After a Dropbox save: the files written go to the editor when the export is on, the Dropbox
// folder is shown when there is one, the round ends and Scan is selected.
TEST_F(SaveShareTest, AfterDropboxOpensWhatWasWrittenShowsTheFolderAndEndsTheRound) {
  const std::string dropbox = root->file("Dropbox");
  const std::string editor = root->file("Editors/photo-editor");
  writeBytes(editor, "#!/bin/sh\n");
  struct Case {
    const char* name;
    bool folder;  // the information file names the Dropbox folder
    bool exportImage;
    long saveFormat;
    std::vector<std::string> opened;  // in the editor, in the Dropbox folder
    bool removeSecond = false;        // the second file is gone before the after-step
    bool saveFlow = false;
  };
  // Three scans are saved in each case. A multi-page PDF puts them in one file, so the editor gets
  // a single name, while searchable PDF gives one file for each scan. The case with the second
  // file removed must still open the first and the third.
  const std::vector<Case> cases = {
      {"no Dropbox folder", false, false, 0, {}},
      {"a Dropbox folder", true, false, 0, {}},
      {"the export of TIFF files", true, true, 1, {"Holiday-0001.tiff", "Holiday-0002.tiff", "Holiday-0003.tiff"}},
      {"the export of searchable PDF files", true, true, 5, {"Holiday-0001.pdf", "Holiday-0002.pdf", "Holiday-0003.pdf"}},
      {"the export of one multi-page PDF", true, true, 6, {"Holiday-0001.pdf"}},
      {"only files that are there", true, true, 2, {"Holiday-0001.png", "Holiday-0003.png"}, true},
      {"the export without a folder to show", false, true, 0, {"Holiday-0001.jpg", "Holiday-0002.jpg", "Holiday-0003.jpg"}},
      {"a flow to store", true, false, 0, {}, false, true},
  };
  KTRSaveUtilityTabViewController& save = wake();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NSFileManager::removeItemAtPath(dropbox);
    // Cleared so that the flow looked for at the end of the turn can only have been stored in this
    // turn.
    NSFileManager::removeItemAtPath(KTRMorvaneCommonUtility::sharedCommonUtility().getMorvaneProfileDirectory());
    ASSERT_TRUE(NSFileManager::createDirectoryAtPath(dropbox, true));
    NSFileManager::removeItemAtPath(settingsPath());
    if (c.folder) setDropboxInfo(".dropbox/info.json", "{\"personal\": {\"path\": \"" + dropbox + "\"}}");
    const CellList cells = makeRound(3);
    // Reads the profile that makeRound() has just written, which holds a name and nothing more.
    // The format and the export are set after it, or the read would put the defaults in their
    // place.
    save.morvaneWillMoveToSaveUtility(nullptr);
    save.saveFormat = c.saveFormat;
    save.exportImage = c.exportImage;
    save.maxDeviceButtons = 4;
    save.saveFlowCheck->setState(c.saveFlow ? NSControlStateValueOn : NSControlStateValueOff);
    auto& editors = KTRLinkAppCenter::sharedLinkAppCenter();
    editors.setLinkAppList({{"Editor", editor, ""}});
    editors.setCurLinkApp(1);
    // Starting from the Save tab makes the Scan tab at the end a real change.
    selectTab(WorkspaceTabIndexSave);

    // The share as the sharing subsystem does it: the cells named into the folder and saved.
    RecordingSharingTool sharing;
    // The folder, the names and the files come about in here, which gives the after-step something
    // to open. The needFind flag, the index and the PDF name live outside the loop because they
    // are handed from one cell to the next, so the second cell continues the numbering of the
    // first. The share is answered with yes only if the save completed.
    sharing.setAction([&](const RecordingSharingTool::Call& call) {
      bool needFind = true;
      int32_t index = 0;
      std::string pdf;
      for (const auto& cell : call.cells)
        store().assignNewSaveFileNameFolderExtensionNeedFindAlwaysUseTimeNameIndexPdf(cell, dropbox, call.saveFormat,
                                                                                      &needFind, false, &index, &pdf);
      return store().saveEditedFilesAsSelectedArray(call.saveFormat, call.cells) == KTRSaveOutcome::Completed;
    });
    ASSERT_TRUE(save.KTRSaveSharePanelDidSelectForSave(6, false));
    // Between the share and the after-step, so the file was really saved and is missing only when
    // it comes to be opened.
    if (c.removeSecond) {
      ASSERT_TRUE(NSFileManager::removeItemAtPath(dropbox + "/Holiday-0002.png"));
    }

    // Made after the share, so it holds the launches of the after-step and nothing from before.
    RecordingLauncher launcher;
    save.afterDropBox();

    // One launch for each file, with the editor and the file's path, then one with the folder
    // alone. The folder comes last, and the comparison includes this order.
    std::vector<std::vector<std::string>> expected;
    for (const std::string& name : c.opened) expected.push_back({"-a" + editor, dropbox + "/" + name});
    if (c.folder) expected.push_back({dropbox});
    std::vector<std::vector<std::string>> launched;
    for (const auto& call : launcher.calls()) {
      // A launch with one argument is the folder being shown, through "openFile"; one with two
      // arguments is a file handed to the editor, through "open".
      EXPECT_EQ(call.operation, call.arguments.size() == 1 ? "openFile" : "open");
      launched.push_back(call.arguments);
    }
    EXPECT_EQ(launched, expected);
    EXPECT_EQ(store().numberOfCUrrentRoundScannedFile(), 0);
    EXPECT_EQ(KTRScanFileManager::get_Index(), 0) << "the next image is titled 001";
    EXPECT_EQ(tabView->indexOfSelectedTabViewItem(), WorkspaceTabIndexScan);
    // The flow is stored when its box was ticked and not otherwise. The box itself ends up off in
    // both cases, so the next round does not store a flow unasked.
    EXPECT_EQ(NSFileManager::fileExistsAtPath(
                  KTRMorvaneCommonUtility::sharedCommonUtility().getMorvaneProfileDirectory() + "/00-Profile.plist"),
              c.saveFlow);
    EXPECT_EQ(save.saveFlowCheck->state(), NSControlStateValueOff);
  }
}

TEST_F(SaveShareTest, TheSaveWarningRemembersADeclinedReminder) {
  enum class Answer { None, Ok, Cancel, Closed };
  struct Case {
    const char* name;
    std::optional<bool> stored;  // "ShowSaveFileMsg" before
    Answer answer;
    bool ticked;
    bool goOn;
    std::optional<bool> after;
  };
  // OK stores the opposite of the tick: ticked gives NO, unticked gives YES. Cancel stops the save
  // and stores nothing even when ticked, so an earlier YES stays. Closing the alert also stores
  // nothing but lets the save go on. With NO stored, no alert appears and the save goes on.
  const std::vector<Case> cases = {
      {"OK ticked", std::nullopt, Answer::Ok, true, true, false},
      {"then not shown again", false, Answer::None, false, true, false},
      {"OK unticked", std::nullopt, Answer::Ok, false, true, true},
      {"OK ticked after YES", true, Answer::Ok, true, true, false},
      {"Cancel ticked", std::nullopt, Answer::Cancel, true, false, std::nullopt},
      {"Cancel ticked after YES", true, Answer::Cancel, true, false, true},
      {"closed", std::nullopt, Answer::Closed, true, true, std::nullopt},
  };
  KTRSaveUtilityTabViewController& save = wake();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The history entry is there to be kept: the flag is written into the same file, and the count
    // below shows that the rest of it survived.
    PropertyList settings = settingsWithHistory({"/kept"});
    if (c.stored) settings.setObjectForKey(*c.stored, "ShowSaveFileMsg");
    writePlist(settingsPath(), settings);
    // A script for each turn, so the alerts counted below belong to this case only.
    ModalScript script;
    if (c.answer == Answer::Ok) script.alertButton(0, c.ticked);
    if (c.answer == Answer::Cancel) script.alertButton(1, c.ticked);
    if (c.answer == Answer::Closed) script.alertCancel();

    EXPECT_EQ(save.ShowMsgWhenSaveFile(), c.goOn);
    EXPECT_EQ(storedFlag("ShowSaveFileMsg"), c.after);
    EXPECT_EQ(readPlist(settingsPath()).valueForKeyPath({"ScanUtility", "Current", "SavePaths"})->count(), 1u);
    const auto runs = script.runsOf(NSModalKind::Alert);
    // Asserted before the first run is looked at. None at all is the right number when the
    // reminder was declined earlier.
    ASSERT_EQ(runs.size(), c.answer == Answer::None ? 0u : 1u);
    if (runs.empty()) continue;
    EXPECT_EQ(runs[0].message, localized("IDS_WARN_SAVE_FILE"));
    EXPECT_EQ(runs[0].buttons, (std::vector<std::string>{localized("OK"), localized("Cancel")}));
    EXPECT_EQ(runs[0].checkboxTitle, localized("Do not show the message again."));
  }
}

// The save warning shown for real: its box ticked by hand, then OK.
TEST_F(SaveShareTest, TheSaveWarningShownForRealWithItsBoxTicked) {
  KTRSaveUtilityTabViewController& save = wake();
  std::string shot;
  // Runs while ShowMsgWhenSaveFile() below is waiting in its alert. The box is clicked before the
  // OK button, since OK ends the alert and takes the tick as it stands then.
  modal.alertShowDuring([&] {
    auto alert = std::dynamic_pointer_cast<KTRAlertPanel>(NSApp().modalWindow());
    ASSERT_TRUE(alert);
    auto box = std::dynamic_pointer_cast<KTRButton>(alert->otherView());
    ASSERT_TRUE(box);
    box->performClick();
    shot = saveScreenshot(*alert, "SaveWorkspace_save_warning");
    alert->buttons().at(0)->performClick();
  });
  EXPECT_TRUE(save.ShowMsgWhenSaveFile());
  EXPECT_FALSE(shot.empty());
  EXPECT_EQ(storedFlag("ShowSaveFileMsg"), false);
}

// The mail alert as the save run shows it.
TEST_F(SaveShareTest, TheMailAlertIsShownUntilItsKeySaysNo) {
  enum class Answer { None, Ok, Closed };
  struct Case {
    const char* name;
    std::optional<bool> stored;  // "ShowSetUpMailMsg" before
    Answer answer;
    bool ticked;
    std::optional<bool> after;
  };
  // The same rule as for the save warning: OK stores the opposite of the tick over whatever was
  // there. Closing the alert stores nothing, so the key stays absent although the case marks the
  // box as ticked.
  const std::vector<Case> cases = {
      {"key absent, OK unticked", std::nullopt, Answer::Ok, false, true},
      {"key absent, OK ticked", std::nullopt, Answer::Ok, true, false},
      {"key YES, OK ticked", true, Answer::Ok, true, false},
      {"key YES, OK unticked", true, Answer::Ok, false, true},
      {"key NO: not shown", false, Answer::None, false, false},
      {"key absent, closed", std::nullopt, Answer::Closed, true, std::nullopt},
  };
  KTRSaveUtilityTabViewController& save = wake();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PropertyList settings = settingsWithHistory({"/kept"});
    if (c.stored) settings.setObjectForKey(*c.stored, "ShowSetUpMailMsg");
    writePlist(settingsPath(), settings);
    ModalScript script;
    if (c.answer == Answer::Ok) script.alertButton(0, c.ticked);
    if (c.answer == Answer::Closed) script.alertCancel();

    // The message, the button and the box title are passed as keys and translated by the alert,
    // which is why the checks below compare with the localized text.
    save.showAlertPanetShowBtnAdditionButtonWithPlistKey("Please set up your Mail properly.", "OK",
                                                          "Do not show the message again.", "ShowSetUpMailMsg");
    EXPECT_EQ(storedFlag("ShowSetUpMailMsg"), c.after);
    EXPECT_EQ(readPlist(settingsPath()).valueForKeyPath({"ScanUtility", "Current", "SavePaths"})->count(), 1u);
    const auto runs = script.runsOf(NSModalKind::Alert);
    ASSERT_EQ(runs.size(), c.answer == Answer::None ? 0u : 1u);
    if (runs.empty()) continue;
    EXPECT_EQ(runs[0].message, localized("Please set up your Mail properly."));
    EXPECT_EQ(runs[0].buttons, std::vector<std::string>{localized("OK")});
    EXPECT_EQ(runs[0].checkboxTitle, localized("Do not show the message again."));
  }
}

// Buttons from a comma-separated list, in order; no check box without a title, and then OK
// stores YES; an empty key shows every time and stores nothing.
TEST_F(SaveShareTest, TheRememberingAlertsButtonsAndItsKey) {
  KTRSaveUtilityTabViewController& save = wake();
  writePlist(settingsPath(), settingsWithHistory({"/kept"}));
  modal.alertButton(0);
  save.showAlertPanetShowBtnAdditionButtonWithPlistKey("Please set up your Mail properly.", "OK,Cancel", "",
                                                        "SomeMessage");
  // Uses the same key as the first alert. Had Cancel stored its tick, the key would be NO at the
  // end; the YES left by the first OK must stand.
  modal.alertButton(1, true);
  save.showAlertPanetShowBtnAdditionButtonWithPlistKey("Please set up your Mail properly.", "OK,Cancel",
                                                        "Do not show the message again.", "SomeMessage");
  modal.alertButton(0, true);
  save.showAlertPanetShowBtnAdditionButtonWithPlistKey("Please set up your Mail properly.", "OK",
                                                        "Do not show the message again.", "");
  const auto runs = modal.runsOf(NSModalKind::Alert);
  // The second alert appears although its key is already stored, because the value is YES. The
  // third has no key to consult.
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].buttons, (std::vector<std::string>{localized("OK"), localized("Cancel")}));
  EXPECT_EQ(runs[0].checkboxTitle, "");
  EXPECT_EQ(storedFlag("SomeMessage"), true) << "OK without a box keeps showing it; Cancel stored nothing";
  // The two keys are the one that holds the history and "SomeMessage". A flag stored under the
  // empty key would make a third.
  EXPECT_EQ(readPlist(settingsPath()).count(), 2u) << "nothing under an empty key";
}

}  // namespace
