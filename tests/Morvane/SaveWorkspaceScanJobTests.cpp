// "Save this flow": the questions at the start of a save run, the job stored after it, the count
// of jobs and the flags that tell the Scan workspace to show or reload its job panel.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/FileManager.h"
#include "Foundation/Localization.h"
#include "Foundation/Path.h"
#include "KTRMorvaneUIKit/KTRNamingPanel.h"
#include "KTRMorvaneUtility/KTRMorvaneCommonUtility.h"
#include "SaveWorkspaceTestSupport.h"

namespace {

using SaveFlowJobTest = SaveWorkspaceTest;

constexpr const char kOverwrite[] = "Saving this flow will overwrite the latest scan job, are you sure to save this flow?";
constexpr const char kNoRoom[] =
    "This scanner has no buttons for scan jobs, so this flow cannot be saved. The images are saved as usual.";

std::string jobFolder() { return KTRMorvaneCommonUtility::sharedCommonUtility().getMorvaneProfileDirectory(); }
std::string jobPath(const std::string& name) { return jobFolder() + "/" + name; }

std::string proposedName(int position) {
  return NSLocalizedStringFromTable("New Scan Job", "MorvaneLocalized") + " " + std::to_string(position);
}

// A profile with the scan keys of the Scan workspace, a save folder in the temporary root and the
// given limit (none: no "MaxDeviceButtons").
PropertyList profile(const std::string& folder, std::optional<long> limit) {
  PropertyList current = PropertyList::dictionary();
  current.setObjectForKey(24, "Bit");
  current.setObjectForKey(300, "Resolution");
  current.setObjectForKey("Receipts", "FileName");
  current.setObjectForKey(folder, "SavePath");
  current.setObjectForKey(2, "Format");
  PropertyList root = SaveWorkspaceTest::profileWithCurrent(current);
  root.setObjectForKey(500, "PhotoLimitForEdit");
  if (limit) root.setValueForKeyPath(PropertyList(*limit), {"ScanUtility", "MaxDeviceButtons"});
  return root;
}

// An earlier job's bytes, told apart by its name.
std::string jobBytes(const std::string& name) {
  PropertyList job = PropertyList::dictionary();
  job.setObjectForKey("Job " + name, "Name");
  return job.toXML();
}

// Each stored file name with its bytes.
std::map<std::string, std::string> folderContents() {
  std::map<std::string, std::string> files;
  for (const std::string& name : NSFileManager::contentsOfDirectoryAtPath(jobFolder()))
    files[name] = NSFileManager::contentsAtPath(jobPath(name)).value_or("<unreadable>");
  return files;
}

TEST_F(SaveFlowJobTest, QuestionsAndTheStoredJob) {
  enum class Alert { None, Ok, Cancel };
  enum class Flag { None, First, Update };
  struct Case {
    const char* name;
    std::optional<long> limit;
    std::vector<std::string> files;  // in the profile directory before the run
    int count;                       // jobs counted among them
    Alert overwrite;                 // the overwrite question and its answer
    bool noRoom;                     // the message that no job can be stored
    int proposed;                    // the position the naming panel proposes; 0: not shown
    bool cancelNaming;               // the naming panel closed with Cancel
    const char* stored;              // the job file written; nullptr: none
    Flag flag;
  };
  const std::vector<Case> cases = {
      {"no job and a limit of 5", 5, {}, 0, Alert::None, false, 1, false, "00-Profile.plist", Flag::First},
      {"two jobs", 5, {"00-Profile.plist", "01-Profile.plist"}, 2, Alert::None, false, 3, false, "02-Profile.plist",
       Flag::Update},
      {"five of five, OK", 5,
       {"00-Profile.plist", "01-Profile.plist", "02-Profile.plist", "03-Profile.plist", "04-Profile.plist"}, 5,
       Alert::Ok, false, 5, false, "04-Profile.plist", Flag::Update},
      {"five of five, Cancel", 5,
       {"00-Profile.plist", "01-Profile.plist", "02-Profile.plist", "03-Profile.plist", "04-Profile.plist"}, 5,
       Alert::Cancel, false, 0, false, nullptr, Flag::None},
      {"a gap in the numbers", 5, {"00-Profile.plist", "02-Profile.plist"}, 2, Alert::None, false, 2, false,
       "01-Profile.plist", Flag::Update},
      {"stray plist files are not jobs", 5, {"00-Profile.plist", "Notes.plist", "1-Profile.plist"}, 1, Alert::None,
       false, 2, false, "01-Profile.plist", Flag::Update},
      {"only a stray plist file: the first job", 2, {"01.plist"}, 0, Alert::None, false, 1, false,
       "00-Profile.plist", Flag::First},
      {"the naming panel cancelled: its text is the name", 5, {}, 0, Alert::None, false, 1, true,
       "00-Profile.plist", Flag::First},
      {"a limit of 0", 0, {}, 0, Alert::None, true, 0, false, nullptr, Flag::None},
      {"no limit in the profile", std::nullopt, {"00-Profile.plist"}, 1, Alert::None, true, 0, false, nullptr,
       Flag::None},
  };
  KTRSaveUtilityTabViewController& save = wake();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NSFileManager::removeItemAtPath(jobFolder());
    writePlist(profilePath(), profile(root->file("Out"), c.limit));
    PropertyList settings = settingsWithHistory({root->file("Out")});
    settings.setObjectForKey(true, "ShowSaveFileMsg");
    writePlist(settingsPath(), settings);
    for (const std::string& name : c.files) writeBytes(jobPath(name), jobBytes(name));
    const auto before = folderContents();
    ModalScript script;
    save.morvaneWillMoveToSaveUtility(nullptr);
    EXPECT_EQ(save.GetProfileCount(), c.count);

    // The questions, as a save run starts with the box ticked.
    if (c.overwrite == Alert::Ok) script.alertButtonTitled(NSLocalizedStringFromTable("OK", "MorvaneLocalized"));
    if (c.overwrite == Alert::Cancel) script.alertButtonTitled(NSLocalizedStringFromTable("Cancel", "MorvaneLocalized"));
    if (c.noRoom) script.alertButton(0);
    std::string preset;
    const std::string typed = std::string("Typed for ") + c.name;
    if (c.proposed) {
      script.namingPanelDuring([&](KTRNamingPanel& panel) {
        preset = panel.nameFieldStringValue();
        panel.nameField()->userTypedText(typed);
        (c.cancelNaming ? panel.cancelButton() : panel.okButton())->performClick();
      });
    }
    save.saveFlowCheck->performClick();
    ASSERT_EQ(save.saveFlowCheck->state(), NSControlStateValueOn);
    save.askSaveFlowQuestions();

    std::vector<std::string> messages;
    for (const auto& run : script.runsOf(NSModalKind::Alert)) messages.push_back(run.message);
    std::vector<std::string> expectedMessages;
    if (c.overwrite != Alert::None) expectedMessages.push_back(kOverwrite);
    if (c.noRoom) expectedMessages.push_back(NSLocalizedStringFromTable(kNoRoom, "MorvaneLocalized"));
    EXPECT_EQ(messages, expectedMessages);
    if (c.overwrite != Alert::None)
      EXPECT_EQ(script.runsOf(NSModalKind::Alert)[0].buttons, (std::vector<std::string>{"OK", "Cancel"}));
    if (c.proposed) EXPECT_EQ(preset, proposedName(c.proposed));
    EXPECT_EQ(script.runsOf(NSModalKind::Window).size(), c.proposed ? 1u : 0u);
    EXPECT_EQ(save.saveFlowCheck->state(), c.stored ? NSControlStateValueOn : NSControlStateValueOff)
        << "declined or impossible: unticked before anything is saved";

    // The run writes its settings, saves, and stores the job in its after-step.
    save.saveScanSettings();
    save.saveScanSettings_Pref();
    const PropertyList written = readPlist(profilePath());
    save.DoSaveFlow();

    EXPECT_EQ(save.saveFlowCheck->state(), NSControlStateValueOff);
    auto after = folderContents();
    if (c.stored) {
      PropertyList expected = written;
      expected.setObjectForKey(typed, "Name");
      EXPECT_EQ(readPlist(jobPath(c.stored)), expected) << "the profile as written, named by the panel";
      after.erase(c.stored);
    }
    auto untouched = before;
    if (c.stored) untouched.erase(c.stored);
    EXPECT_EQ(after, untouched) << "every other entry byte for byte as it was";

    const PropertyList flags = readPlist(settingsPath());
    EXPECT_EQ(flags.boolForKey("FirstShowCabinetState"), c.flag == Flag::First);
    EXPECT_EQ(flags.boolForKey("UpdateCabinetState"), c.flag == Flag::Update);
    EXPECT_TRUE(flags.boolForKey("ShowSaveFileMsg")) << "the settings' other keys stay";
    EXPECT_EQ(flags.valueForKeyPath({"ScanUtility", "Current", "SavePaths"})->count(), 1u);
  }
}

TEST_F(SaveFlowJobTest, NothingIsAskedOrStoredWhileTheBoxIsNotTicked) {
  writePlist(profilePath(), profile(root->file("Out"), 0));
  KTRSaveUtilityTabViewController& save = wake();
  save.morvaneWillMoveToSaveUtility(nullptr);
  save.askSaveFlowQuestions();  // an alert would fail: none is scripted
  save.DoSaveFlow();
  EXPECT_TRUE(modal.runs().empty());
  EXPECT_TRUE(folderContents().empty());
  EXPECT_FALSE(readPlist(settingsPath()).hasKey("FirstShowCabinetState"));
}

// The job cannot be stored: the profile went missing or turned unreadable before the after-step,
// or a folder stands where the job at the limit would be replaced. Nothing is stored, nothing
// else changes, no flag is set and the box is unticked.
TEST_F(SaveFlowJobTest, AJobThatCannotBeStoredChangesNoFile) {
  enum class Spoil { MissingProfile, CorruptProfile, FolderInTheWay };
  KTRSaveUtilityTabViewController& save = wake();
  for (Spoil spoil : {Spoil::MissingProfile, Spoil::CorruptProfile, Spoil::FolderInTheWay}) {
    SCOPED_TRACE(static_cast<int>(spoil));
    NSFileManager::removeItemAtPath(jobFolder());
    writePlist(profilePath(), profile(root->file("Out"), 2));
    writeBytes(jobPath("00-Profile.plist"), jobBytes("00"));
    writePlist(settingsPath(), settingsWithHistory({"/kept"}));
    save.morvaneWillMoveToSaveUtility(nullptr);
    modal.namingPanelType("Invoices");
    save.saveFlowCheck->setState(NSControlStateValueOn);
    save.askSaveFlowQuestions();
    switch (spoil) {
      case Spoil::MissingProfile: ASSERT_TRUE(NSFileManager::removeItemAtPath(profilePath())); break;
      case Spoil::CorruptProfile: writeBytes(profilePath(), "<plist><dict><key>Scan"); break;
      case Spoil::FolderInTheWay:
        // Two of two now: the highest, a folder, is the one to replace.
        ASSERT_TRUE(NSFileManager::createDirectoryAtPath(jobPath("01-Profile.plist/x"), true));
        break;
    }
    const auto before = folderContents();
    const std::string settingsBefore = readBytes(settingsPath());
    save.DoSaveFlow();
    EXPECT_EQ(folderContents(), before);
    EXPECT_EQ(readBytes(settingsPath()), settingsBefore);
    EXPECT_EQ(save.saveFlowCheck->state(), NSControlStateValueOff);
  }
}

}  // namespace
