// The Save workspace's save run over the round's real store: each destination with the flags
// of the Save button and of the one-click completion, the stops that keep the round (the save
// warning's Cancel, a declined share, the export check, an empty name, a cancelled or failed
// save), the naming by date and by a custom name, and the export of the files written.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "Foundation/FileManager.h"
#include "Foundation/Localization.h"
#include "Foundation/Path.h"
#include "Foundation/Task.h"
#include "KTRMorvaneUIKit/KTRThumbItemCell.h"
#include "KTRMorvaneUtility/KTRImageUtility.h"
#include "KTRMorvaneUtility/KTRLinkAppCenter.h"
#include "KTRMorvaneUtility/KTRMorvaneCommonUtility.h"
#include "Morvane/KTRSaveUtility.h"
#include "Morvane/KTRScanFileManager.h"
#include "Morvane/KTRScanUtilityTabViewController.h"
#include "Morvane/KTRToolbarTabViewController.h"
#include "SaveWorkspaceTestSupport.h"
#include "support/RecordingSharingTool.h"

namespace {

using Keys = std::vector<std::pair<std::string, PropertyList>>;

std::string localized(const std::string& key) { return NSLocalizedStringFromTable(key, "MorvaneLocalized"); }

KTRScanFileManager& store() { return *KTRScanFileManager::sharedScanFileManager(); }

const std::string kWarning = localized("IDS_WARN_SAVE_FILE");
const std::string kMail = localized("Please set up your Mail properly.");
const std::string kNoName = localized("Please input the file name.");
const std::string kConfigure = localized("You have to configure the application before scanning.");
const std::string kMissing = localized("Application does not exist!!");
const std::string kKept = "The round was not saved completely. Its images stay in the round, and nothing was removed.";
std::string notReachable(const std::string& target) {
  return "Saving to " + target + " is not available yet. Nothing was sent, and the images stay in the round.";
}

class SaveRunTest : public SaveWorkspaceTest {
 protected:
  void SetUp() override {
    SaveWorkspaceTest::SetUp();
    store().cleanupCurrentRoundScannedFilesInfo();
    KTRScanFileManager::do_ResetIndex();
    KTRImageUtility::sharedImageUtility().setOcrExecuteMethod("");
    gIsScanning = false;
    folder = root->file("Out");
    launcher = std::make_unique<RecordingLauncher>(true);
  }
  void TearDown() override {
    store().cleanupCurrentRoundScannedFilesInfo();
    gIsScanning = false;
    launcher.reset();
    SaveWorkspaceTest::TearDown();
  }
  // The profile: a 24-bit local PNG save named "Holiday" into folder, room for four scan jobs,
  // with these keys of "Current" changed.
  void writeProfile(const Keys& keys = {}) {
    PropertyList current = PropertyList::dictionary();
    current.setObjectForKey(24, "Bit");
    current.setObjectForKey("Holiday", "FileName");
    current.setObjectForKey("Holiday", "FileName_Custom");
    current.setObjectForKey(folder, "SavePath");
    current.setObjectForKey("", "SavePathTo");
    current.setObjectForKey(2, "Format");
    for (const auto& [key, value] : keys) current.setObjectForKey(value, key);
    PropertyList profile = profileWithCurrent(current);
    profile.setValueForKeyPath(4, {"ScanUtility", "MaxDeviceButtons"});
    writePlist(profilePath(), profile);
  }
  // The save warning off, so that a test meets only the questions it is about.
  void turnSaveWarningOff() {
    PropertyList settings = readPlist(settingsPath());
    if (!settings.isDictionary()) settings = PropertyList::dictionary();
    settings.setObjectForKey(false, "ShowSaveFileMsg");
    writePlist(settingsPath(), settings);
  }
  // A fresh round of count small scans (8 x 6 pixels).
  void makeRound(int count) {
    store().cleanupCurrentRoundScannedFilesInfo();
    addSmallScans(count);
  }
  // The controller, woken, with the Save workspace shown and entered.
  KTRSaveUtilityTabViewController& enter() {
    if (!controller) wake();
    selectTab(WorkspaceTabIndexSave);
    controller->morvaneWillMoveToSaveUtility(nullptr);
    return *controller;
  }
  // "Save this flow" ticked; script answers the naming panel with jobName.
  void tickSaveThisFlow(ModalScript& script, const std::string& jobName) {
    controller->saveFlowCheck->setState(NSControlStateValueOn);
    script.namingPanelType(jobName);
  }
  std::vector<std::string> alertMessages() const {
    std::vector<std::string> messages;
    for (const ModalScript::Run& run : modal.runsOf(NSModalKind::Alert)) messages.push_back(run.message);
    return messages;
  }
  std::vector<std::string> folderNames() const {
    auto names = NSFileManager::contentsOfDirectoryAtPath(folder);
    std::sort(names.begin(), names.end());
    return names;
  }
  std::vector<std::string> jobFiles() const {
    return NSFileManager::contentsOfDirectoryWithExtension(
        KTRMorvaneCommonUtility::sharedCommonUtility().getMorvaneProfileDirectory(), "plist");
  }
  // The folders shown in the file manager, in order.
  std::vector<std::string> foldersShown() const {
    std::vector<std::string> shown;
    for (const auto& call : launcher->calls())
      if (call.operation == "openFile") shown.insert(shown.end(), call.arguments.begin(), call.arguments.end());
    return shown;
  }
  // Finished: the round empty and Scan selected; stopped: the round of count and Save selected.
  void expectFinished() {
    EXPECT_EQ(store().numberOfCUrrentRoundScannedFile(), 0);
    EXPECT_EQ(tabView->indexOfSelectedTabViewItem(), WorkspaceTabIndexScan);
  }
  void expectStopped(int count) {
    EXPECT_EQ(store().numberOfCUrrentRoundScannedFile(), count);
    EXPECT_EQ(tabView->indexOfSelectedTabViewItem(), WorkspaceTabIndexSave);
  }

  std::string folder;
  std::unique_ptr<RecordingLauncher> launcher;
};

// Every destination through the save bridge, with the Save button's flags (warn YES, force NO)
// and the one-click completion's (warn NO, force YES).
TEST_F(SaveRunTest, EachDestinationGoesToItsTargetAndFinishesOrStops) {
  struct Case {
    const char* what;
    const char* destination;
    bool warn, force;
    bool reachable, answer;                   // the sharing tool
    std::vector<int> buttons;                 // the alerts' answers, in order
    std::vector<std::string> alerts;          // their messages, in order
    const char* operation;                    // the target called (null: none)
    bool finished;
    std::vector<std::string> saved;           // in the save folder
  };
  const std::vector<std::string> pngs = {"Holiday-0001.png", "Holiday-0002.png"};
  const std::vector<Case> cases = {
      {"printer", "Print", true, false, true, true, {0}, {kWarning}, "shareFilesToPrinter", true, {}},
      {"e-mail", "Email", true, false, true, true, {0, 0}, {kMail, kWarning}, "shareFilesToEMAIL", true, {}},
      {"Google", "Google", true, false, true, true, {0}, {kWarning}, "shareFilesToPicasa", true, {}},
      {"Dropbox", "DropBox", true, false, true, true, {0}, {kWarning}, "shareFilesToDropbox", true, {}},
      {"a declined share stops", "Print", true, false, true, false, {0}, {kWarning}, "shareFilesToPrinter", false, {}},
      {"a declined share with force finishes", "Print", false, true, true, false, {}, {}, "shareFilesToPrinter", true, {}},
      {"e-mail declined with force", "Email", false, true, true, false, {0}, {kMail}, "shareFilesToEMAIL", true, {}},
      {"the save warning's Cancel", "Google", true, false, true, true, {1}, {kWarning}, nullptr, false, {}},
      {"an unreachable printer, whatever force", "Print", false, true, false, true, {0},
       {notReachable("the printer")}, nullptr, false, {}},
      {"unreachable e-mail: one message", "Email", true, false, false, true, {0}, {notReachable("e-mail")}, nullptr,
       false, {}},
      {"unreachable Dropbox", "DropBox", true, false, false, true, {0}, {notReachable("Dropbox")}, nullptr, false, {}},
      {"an unknown destination saves locally", "Elsewhere", true, false, true, true, {0}, {kWarning}, nullptr, true, pngs},
      {"the local folder without the warning", "", false, true, true, true, {}, {}, nullptr, true, pngs},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ModalScript script;
    writeProfile({{"SavePathTo", c.destination}});
    for (const auto& name : folderNames()) NSFileManager::removeItemAtPath(folder + "/" + name);
    makeRound(2);
    enter();
    launcher->clear();
    RecordingSharingTool sharing;
    sharing.setTargetsReachable(c.reachable);
    sharing.setAnswer(c.answer);
    for (int button : c.buttons) script.alertButton(button);

    KTRSaveUtility::saveUtility()->doSave(c.warn, c.force);

    std::vector<std::string> alerts;
    for (const ModalScript::Run& run : script.runsOf(NSModalKind::Alert)) alerts.push_back(run.message);
    EXPECT_EQ(alerts, c.alerts);
    EXPECT_EQ(sharing.operations(), c.operation ? std::vector<std::string>{c.operation} : std::vector<std::string>{});
    if (c.finished) expectFinished();
    else expectStopped(2);
    EXPECT_EQ(folderNames(), c.saved);
    EXPECT_EQ(foldersShown(), c.saved.empty() ? std::vector<std::string>{} : std::vector<std::string>{folder})
        << "only a local save shows its folder";
    EXPECT_EQ(readPlist(profilePath()).stringAtKeyPath({"ScanUtility", "Current", "SavePathTo"}), c.destination)
        << "the settings are written in every case";
  }
}

// With the program's own sharing tool, which reaches no target yet, a person saving to the
// printer or e-mail is told so once, and keeps the round and the settings chosen.
TEST_F(SaveRunTest, TheProgramsSharingToolSaysADestinationIsNotAvailableYet) {
  for (const auto& [destination, target] :
       std::vector<std::pair<std::string, std::string>>{{"Print", "the printer"}, {"Email", "e-mail"}}) {
    SCOPED_TRACE(destination);
    ModalScript script;
    writeProfile({{"SavePathTo", destination}});
    makeRound(2);
    KTRSaveUtilityTabViewController& save = enter();
    save.fileNameTextfield->setStringValue("Letters");
    save.changeFileName(save.fileNameTextfield.get());
    script.alertButton(0);

    save.saveButton->performClick();

    std::vector<std::string> alerts;
    for (const ModalScript::Run& run : script.runsOf(NSModalKind::Alert)) alerts.push_back(run.message);
    EXPECT_EQ(alerts, std::vector<std::string>{notReachable(target)});
    expectStopped(2);
    EXPECT_EQ(readPlist(profilePath()).stringAtKeyPath({"ScanUtility", "Current", "FileName"}), "Letters");
  }
}

// The mail alert comes first, before the naming step's question; "OK" with its box ticked turns
// it off for good. A name that cleans to nothing stops the run: nothing is shared or saved.
TEST_F(SaveRunTest, TheMailAlertComesBeforeTheNamingStepAndAnEmptyNameStops) {
  writeProfile({{"SavePathTo", "Email"}});
  makeRound(2);
  KTRSaveUtilityTabViewController& save = enter();
  RecordingSharingTool sharing;
  save.fileNameTextfield->setStringValue("?*");
  save.changeFileName(save.fileNameTextfield.get());
  ASSERT_TRUE(save.fileName.empty());

  modal.alertButton(0, true).alertButton(0);
  save.clickSave(nullptr);
  EXPECT_EQ(alertMessages(), (std::vector<std::string>{kMail, kNoName}));

  modal.alertButton(0);
  save.clickSave(nullptr);
  EXPECT_EQ(alertMessages(), (std::vector<std::string>{kMail, kNoName, kNoName})) << "the mail alert is off";
  EXPECT_TRUE(sharing.calls().empty());
  expectStopped(2);
  EXPECT_FALSE(readPlist(settingsPath()).boolForKey("ShowSetUpMailMsg"));
  EXPECT_TRUE(readPlist(settingsPath()).hasKey("ShowSetUpMailMsg"));
}

// The Save button with the save warning answered Cancel: nothing saved, the round and the
// workspace stay, the settings as they stand written.
TEST_F(SaveRunTest, TheSaveWarningsCancelSavesNothingAndWritesTheSettings) {
  writeProfile();
  makeRound(2);
  KTRSaveUtilityTabViewController& save = enter();
  save.fileNameTextfield->setStringValue("Receipts");
  save.changeFileName(save.fileNameTextfield.get());
  modal.alertButton(1, true);

  save.saveButton->performClick();

  EXPECT_EQ(alertMessages(), std::vector<std::string>{kWarning});
  EXPECT_TRUE(folderNames().empty());
  expectStopped(2);
  EXPECT_EQ(readPlist(profilePath()).stringAtKeyPath({"ScanUtility", "Current", "FileName"}), "Receipts");
  EXPECT_FALSE(readPlist(settingsPath()).hasKey("ShowSaveFileMsg")) << "Cancel stores no answer";
  EXPECT_TRUE(launcher->calls().empty());
}

// With the export on, a save that cannot reach its editor stops before anything is written.
TEST_F(SaveRunTest, AFailedExportCheckStopsBeforeAnythingIsWritten) {
  struct Case {
    const char* what;
    std::vector<KTRLinkApp> editors;
    long chosen;
    std::vector<std::string> alerts;
  };
  const std::vector<Case> cases = {
      {"no editor chosen", {{"Editor", "/no/such/editor", ""}}, 0, {kConfigure}},
      {"the chosen editor is missing", {{"Editor", "/no/such/editor", ""}}, 1, {kMissing, kConfigure}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ModalScript script;
    writeProfile({{"Bit", 48}, {"Format", 1}, {"ExportFile", true}});
    makeRound(2);
    auto& center = KTRLinkAppCenter::sharedLinkAppCenter();
    center.setLinkAppList(c.editors);
    center.setCurLinkApp(c.chosen);
    KTRSaveUtilityTabViewController& save = enter();
    ASSERT_TRUE(save.exportImage);
    const std::string profileBefore = readBytes(profilePath());
    const size_t traceBefore = traceLines().size();
    gIsScanning = true;
    for (size_t i = 0; i < c.alerts.size(); ++i) script.alertButton(0);

    save.clickSave(nullptr);

    std::vector<std::string> alerts;
    for (const ModalScript::Run& run : script.runsOf(NSModalKind::Alert)) alerts.push_back(run.message);
    EXPECT_EQ(alerts, c.alerts);
    EXPECT_FALSE(gIsScanning);
    EXPECT_EQ(readBytes(profilePath()), profileBefore) << "no settings written";
    EXPECT_EQ(traceLines().size(), traceBefore);
    EXPECT_TRUE(folderNames().empty());
    expectStopped(2);
    EXPECT_TRUE(launcher->calls().empty());
  }
}

// Named by date: the profile keeps an empty name and the format; the files go into the save
// folder itself, the dated sub-folder is only recorded; the folder opens; the job is stored.
TEST_F(SaveRunTest, NamingByDateSavesIntoTheFolderAndRecordsTheDatedSubFolder) {
  writeProfile({{"FileName", ""}});
  makeRound(2);
  KTRSaveUtilityTabViewController& save = enter();
  ASSERT_TRUE(save.isSetFileNameByDate);
  tickSaveThisFlow(modal, "Receipts job");
  modal.alertButton(0);

  save.saveButton->performClick();

  const std::string date = kSaveNowText;
  EXPECT_EQ(folderNames(), (std::vector<std::string>{date + "-0001.png", date + "-0002.png"}));
  EXPECT_EQ(KTRMorvaneCommonUtility::sharedCommonUtility().getCurrentSavePath(), folder + "/01-15-2027/");
  EXPECT_FALSE(NSFileManager::fileExistsAtPath(folder + "/01-15-2027"));
  const PropertyList profile = readPlist(profilePath());
  EXPECT_EQ(profile.stringAtKeyPath({"ScanUtility", "Current", "FileName"}), "");
  EXPECT_EQ(profile.valueForKeyPath({"ScanUtility", "Current", "Format"})->integerValue(), 2);
  EXPECT_EQ(foldersShown(), std::vector<std::string>{folder});
  expectFinished();
  EXPECT_EQ(KTRScanFileManager::get_Index(), 0) << "the next image is 001";
  EXPECT_EQ(jobFiles(), std::vector<std::string>{"00-Profile.plist"});
  EXPECT_EQ(save.saveFlowCheck->state(), NSControlStateValueOff);
}

// Named by the custom name: numbered from one past the highest number of that name and format
// in the folder; the save folder is the current save folder.
TEST_F(SaveRunTest, ACustomNameNumbersOnFromTheFolder) {
  struct Case {
    const char* what;
    std::vector<std::string> present;
    std::vector<std::string> added;
  };
  const std::vector<Case> cases = {
      {"none of that name yet", {}, {"Holiday-0001.png", "Holiday-0002.png"}},
      {"after the numbers there", {"Holiday-0003.png", "Holiday-0007.jpg", "Other-0009.png"},
       {"Holiday-0004.png", "Holiday-0005.png"}},
  };
  turnSaveWarningOff();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& name : folderNames()) NSFileManager::removeItemAtPath(folder + "/" + name);
    for (const auto& name : c.present) writeBytes(folder + "/" + name, "the user's file");
    writeProfile();
    makeRound(2);
    enter().clickSave(nullptr);

    std::vector<std::string> expected = c.present;
    expected.insert(expected.end(), c.added.begin(), c.added.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(folderNames(), expected);
    for (const auto& name : c.present) EXPECT_EQ(readBytes(folder + "/" + name), "the user's file");
    EXPECT_EQ(KTRMorvaneCommonUtility::sharedCommonUtility().getCurrentSavePath(), folder);
    expectFinished();
  }
  EXPECT_TRUE(alertMessages().empty());
}

// A save that did not complete keeps everything: the round, the workspace, the ticked "Save
// this flow"; no job is stored and no folder shown. Only a failure is told.
TEST_F(SaveRunTest, ACancelledOrFailedSaveKeepsTheRound) {
  struct Case {
    const char* what;
    bool cancel;                       // Cancel on "Saving..." after the first image
    std::string savePath;
    std::vector<std::string> written;  // what the save folder holds afterwards
  };
  turnSaveWarningOff();
  writeBytes(root->file("Blocker"), "a file where the folder should be");
  const std::vector<Case> cases = {
      {"Cancel after the first image", true, folder, {"Holiday-0001.png"}},
      {"a folder that cannot be made", false, root->file("Blocker/Out"), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ModalScript script;
    writeProfile({{"SavePath", c.savePath}});
    makeRound(2);
    KTRSaveUtilityTabViewController& save = enter();
    tickSaveThisFlow(script, "Kept job");
    if (c.cancel) script.progressCancelAfter(1);
    else script.alertButton(0).alertButton(0);

    save.clickSave(nullptr);

    std::vector<std::string> alerts;
    for (const ModalScript::Run& run : script.runsOf(NSModalKind::Alert)) alerts.push_back(run.message);
    if (c.cancel) {
      EXPECT_TRUE(alerts.empty()) << "a Cancel is not told";
    } else {
      ASSERT_EQ(alerts.size(), 2u);
      EXPECT_EQ(alerts[0].rfind("Some images were not saved:", 0), 0u) << "the store's message first";
      EXPECT_EQ(alerts[1], kKept);
    }
    EXPECT_EQ(NSFileManager::contentsOfDirectoryAtPath(c.savePath), c.written);
    expectStopped(2);
    EXPECT_EQ(save.saveFlowCheck->state(), NSControlStateValueOn);
    EXPECT_TRUE(jobFiles().empty());
    EXPECT_TRUE(foldersShown().empty());
    save.saveFlowCheck->setState(NSControlStateValueOff);
  }
}

// With the export on, the editor is given the files the save wrote, with the format's
// extension, in round order; a multi-page PDF is its one file. Then the folder opens.
TEST_F(SaveRunTest, TheExportOpensTheFilesWritten) {
  struct Case {
    long format;
    std::vector<std::string> opened;
  };
  const std::vector<Case> cases = {
      {1, {"Holiday-0001.tiff", "Holiday-0002.tiff"}},
      {6, {"Holiday-0001.pdf"}},
  };
  turnSaveWarningOff();
  const std::string editor = root->file("Editors/photo-editor");
  writeBytes(editor, "#!/bin/sh\n");
  auto& center = KTRLinkAppCenter::sharedLinkAppCenter();
  center.setLinkAppList({{"Editor", editor, ""}});
  center.setCurLinkApp(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    for (const auto& name : folderNames()) NSFileManager::removeItemAtPath(folder + "/" + name);
    writeProfile({{"Bit", 48}, {"Format", 1}, {"ExportFile", true}});
    makeRound(2);
    KTRSaveUtilityTabViewController& save = enter();
    save.saveFormat = c.format;
    launcher->clear();

    save._clickSave2(false, false);

    std::vector<std::vector<std::string>> expected;
    for (const auto& name : c.opened) expected.push_back({"-a" + editor, folder + "/" + name});
    expected.push_back({folder});
    std::vector<std::vector<std::string>> calls;
    for (const auto& call : launcher->calls()) calls.push_back(call.arguments);
    EXPECT_EQ(calls, expected);
    for (const auto& name : c.opened) EXPECT_TRUE(NSFileManager::fileExistsAtPath(folder + "/" + name)) << name;
    expectFinished();
  }
}

}  // namespace
