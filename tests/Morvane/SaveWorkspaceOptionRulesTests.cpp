// The rules between the Save page's options: destinations and bit depth against naming,
// format and folder controls, the format clicks that open the preference panel, the folder
// chooser, and the external editors.
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "AppKit/NSOpenPanel.h"
#include "Foundation/FileManager.h"
#include "KTRMorvaneUIKit/KTRLinkAppPanel.h"
#include "KTRMorvaneUIKit/KTRPreferencePanel.h"
#include "KTRMorvaneUtility/KTRLinkAppCenter.h"
#include "SaveWorkspaceTestSupport.h"

namespace {

// Each test goes through enter(), which writes both files and then has the page read them, so a
// test starts from known options. The helpers find radios by tag and report a whole group's state
// as one vector, so a single comparison covers every radio in it.
class SaveOptionRulesTest : public SaveWorkspaceTest {
 protected:
  // Google and DropBox shown, a profile of the given bit depth naming files "Trip" in PNG (TIFF
  // for 48 bits) into the local folder; woken and entered.
  KTRSaveUtilityTabViewController& enter(long bit, long format = 2) {
    // The format is written as given, which is 2 by default even for 48 bits. Where a 48-bit test
    // then finds format 1, the page has changed it.
    writeProfile(bit, format);
    PropertyList settings = settingsWithHistory({root->file("Older")});
    settings.setValueForKeyPath(PropertyList(true), {"SaveUtility", "ShowSaveToGoogle"});
    settings.setValueForKeyPath(PropertyList(true), {"SaveUtility", "ShowSaveToDropbox"});
    writePlist(settingsPath(), settings);
    // Wakes the controller on the first call only. Later calls reuse it and rely on the entry
    // below to read the files just written, so the files must come first.
    KTRSaveUtilityTabViewController& save = controller ? *controller : wake();
    save.morvaneWillMoveToSaveUtility(nullptr);
    return save;
  }
  void writeProfile(long bit, long format) {
    PropertyList current = PropertyList::dictionary();
    current.setObjectForKey(bit, "Bit");
    current.setObjectForKey("Trip", "FileName");
    current.setObjectForKey("Trip", "FileName_Custom");
    current.setObjectForKey(root->file("Out"), "SavePath");
    current.setObjectForKey("", "SavePathTo");
    current.setObjectForKey(format, "Format");
    writePlist(profilePath(), profileWithCurrent(current));
  }
  // Looks up by tag because tag and position differ: there are eight format radios, yet one of
  // them has tag 10.
  static KTRButton& radio(const std::vector<std::shared_ptr<KTRButton>>& group, long tag) {
    for (const auto& r : group)
      if (r->tag() == tag) return *r;
    // Records the failure and carries on, since a reference must still be returned. The fallback
    // needs a group with at least one radio.
    ADD_FAILURE() << "no radio with tag " << tag;
    return *group.front();
  }
  // The tags of the radios that are on.
  static std::vector<long> onTags(const std::vector<std::shared_ptr<KTRButton>>& group) {
    // Collects every radio that is on, so a group with two on, or none, fails a comparison with a
    // single tag.
    std::vector<long> on;
    for (const auto& r : group)
      if (r->state() == NSControlStateValueOn) on.push_back(r->tag());
    return on;
  }
  static std::vector<bool> enabled(const std::vector<std::shared_ptr<KTRButton>>& group) {
    std::vector<bool> e;
    for (const auto& r : group) e.push_back(r->isEnabled());
    return e;
  }
  // An executable file in the temporary root.
  std::string program(const std::string& name) {
    const std::string path = root->file("bin/" + name);
    writeBytes(path, "#!/bin/sh\nexit 0\n");
    // The mode is set after writing, because a newly written file is not executable by itself.
    EXPECT_EQ(chmod(path.c_str(), 0755), 0);
    return path;
  }
};

TEST_F(SaveOptionRulesTest, DestinationAndBitDepthGiveTheStatesOfThePage) {
  enum { Local = 0, Google = 1, DropBox = 2, Printer = 3, Email = 4 };
  const std::vector<bool> all(8, true), none(8, false);
  // The flags are in the order of the destination radios, so the false in second place is Google.
  const std::vector<bool> allFive(5, true), withoutGoogle = {true, false, true, true, true};
  struct Row {
    const char* name;
    long bit;
    long destination;  // the radio clicked after entering
    bool namingEnabled;
    long namingOn;     // 0 Custom, 1 Date & Time
    std::vector<bool> formats;
    long formatOn;
    std::vector<bool> destinations;
    bool folderEnabled;
  };
  // Two rules overlap here. Google forces naming by date and format 0 and locks both groups. A
  // depth of 48 forces format 1, locks the formats and disables Google, which is why there is no
  // Google row for 48 bits. The folder controls depend on the destination alone and are enabled
  // only for the local folder.
  const std::vector<Row> rows = {
      {"local folder, 24-bit", 24, Local, true, 0, all, 2, allFive, true},
      {"Google, 24-bit", 24, Google, false, 1, none, 0, allFive, false},
      {"DropBox, 24-bit", 24, DropBox, true, 0, all, 2, allFive, false},
      {"Printer, 24-bit", 24, Printer, true, 0, all, 2, allFive, false},
      {"Email, 24-bit", 24, Email, true, 0, all, 2, allFive, false},
      {"local folder, 48-bit", 48, Local, true, 0, none, 1, withoutGoogle, true},
      {"DropBox, 48-bit", 48, DropBox, true, 0, none, 1, withoutGoogle, false},
      {"Printer, 48-bit", 48, Printer, true, 0, none, 1, withoutGoogle, false},
      {"Email, 48-bit", 48, Email, true, 0, none, 1, withoutGoogle, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Entering again for each row reloads the options, so what Google forces in the second row
    // does not reach the third.
    KTRSaveUtilityTabViewController& save = enter(row.bit);
    radio(save.savePathItems, row.destination).performClick();
    EXPECT_EQ(save.savePathTo, KTRSaveUtilityTabViewController::KTRSavePathToString(row.destination));
    EXPECT_EQ(onTags(save.savePathItems), (std::vector<long>{row.destination}));
    EXPECT_EQ(enabled(save.fileNameItems), std::vector<bool>(2, row.namingEnabled));
    EXPECT_EQ(onTags(save.fileNameItems), (std::vector<long>{row.namingOn}));
    EXPECT_EQ(save.isSetFileNameByDate, row.namingOn == 1);
    // The test clock stands at a fixed time, so a name made from the date can be compared as plain
    // text.
    EXPECT_EQ(save.fileName, row.namingOn == 1 ? std::string(kSaveNowText) : std::string("Trip"));
    EXPECT_TRUE(save.fileNameTextfield->isEnabled()) << "the name field is never disabled";
    EXPECT_EQ(enabled(save.saveFormatItems), row.formats);
    EXPECT_EQ(onTags(save.saveFormatItems), (std::vector<long>{row.formatOn}));
    EXPECT_EQ(save.saveFormat, row.formatOn);
    EXPECT_EQ(enabled(save.savePathItems), row.destinations);
    EXPECT_EQ(save.savePathCombobox->isEnabled(), row.folderEnabled);
    EXPECT_EQ(save.savePathButton->isEnabled(), row.folderEnabled);
  }
}

// One page is used from start to end without another entry, so each step works on the state left
// by the step before.
TEST_F(SaveOptionRulesTest, LeavingGoogleKeepsWhatItForcedAndTypingStillNamesByTheField) {
  KTRSaveUtilityTabViewController& save = enter(24);
  radio(save.savePathItems, 1).performClick();   // Google
  save.fileNameTextfield->userTypedText("Lake/Side");
  EXPECT_FALSE(save.isSetFileNameByDate) << "the field is never disabled and typing names by it";
  // The slash is dropped because it would separate folders in a path: Lake/Side becomes LakeSide.
  EXPECT_EQ(save.fileName, "LakeSide");
  // Typing changes the naming flag and the name but not the radios, so at this point the radio
  // still shows date naming while the field is what counts.
  EXPECT_EQ(onTags(save.fileNameItems), (std::vector<long>{1}));
  EXPECT_EQ(enabled(save.fileNameItems), std::vector<bool>(2, false));

  // A disabled button ignores performClick(), so it has to be enabled before the click can have an
  // effect.
  radio(save.fileNameItems, 1).setEnabled(true);  // as if the user could: date naming again
  radio(save.fileNameItems, 1).performClick();
  // Going back to the local folder enables the controls again but restores no earlier choice: the
  // format stays 0, not the profile's 2.
  radio(save.savePathItems, 0).performClick();    // back to the local folder
  EXPECT_TRUE(save.isSetFileNameByDate) << "naming by date stays";
  EXPECT_EQ(save.fileName, kSaveNowText);
  EXPECT_EQ(onTags(save.fileNameItems), (std::vector<long>{1}));
  EXPECT_EQ(onTags(save.saveFormatItems), (std::vector<long>{0})) << "JPEG stays";
  EXPECT_EQ(save.saveFormat, 0);
  EXPECT_EQ(enabled(save.fileNameItems), std::vector<bool>(2, true));
  EXPECT_EQ(enabled(save.saveFormatItems), std::vector<bool>(8, true));
  EXPECT_TRUE(save.savePathCombobox->isEnabled());
  EXPECT_TRUE(save.savePathButton->isEnabled());

  // Custom again: the field's cleaned text; an empty field names by nothing.
  radio(save.fileNameItems, 0).performClick();
  EXPECT_FALSE(save.isSetFileNameByDate);
  EXPECT_EQ(save.fileName, "LakeSide");
  // Setting the text in code is not typing, so the name changes only when the Custom radio is
  // clicked and reads the field: a/b gives ab.
  save.fileNameTextfield->setStringValue("a/b");
  radio(save.fileNameItems, 0).performClick();
  EXPECT_EQ(save.fileName, "ab");
  EXPECT_EQ(save.fileName_Custom, "ab");
  save.fileNameTextfield->setStringValue("");
  radio(save.fileNameItems, 0).performClick();
  // An empty field is taken as it is, with no return to the date or to the earlier name.
  EXPECT_EQ(save.fileName, "");
  EXPECT_EQ(onTags(save.fileNameItems), (std::vector<long>{0}));
}

TEST_F(SaveOptionRulesTest, FormatClicksOpenThePreferencePanelForJpegAndThePdfKindsOnly) {
  enum class Panel { None, WithoutOCR, WithOCR };
  struct Case {
    const char* name;
    long chosen, clicked;
    Panel panel;
  };
  // Clicking the format already chosen opens nothing for 0 and 4, but 5 and 10 open the panel each
  // time. Formats 1, 2 and 3 never open it.
  const Case cases[] = {
      {"JPEG while JPEG is chosen: nothing", 0, 0, Panel::None},
      {"PDF while PDF is chosen: nothing", 4, 4, Panel::None},
      {"Searchable PDF while it is chosen: the panel again", 5, 5, Panel::WithOCR},
      {"Searchable Multi-Page PDF while it is chosen: the panel again", 10, 10, Panel::WithOCR},
      {"Searchable PDF", 2, 5, Panel::WithOCR},
      {"Searchable Multi-Page PDF", 2, 10, Panel::WithOCR},
      {"JPEG", 2, 0, Panel::WithoutOCR},
      {"PDF", 2, 4, Panel::WithoutOCR},
      {"Multi-Page PDF", 2, 6, Panel::WithoutOCR},
      {"TIFF", 0, 1, Panel::None},
      {"PNG", 0, 2, Panel::None},
      {"BMP", 0, 3, Panel::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KTRSaveUtilityTabViewController& save = enter(24, c.chosen);
    // The script keeps the runs of all the cases, so only the growth during this click is
    // compared.
    const size_t before = modal.runsOf(NSModalKind::Window).size();
    bool ocrShown = false;
    // No format has the value -1, so it would show if the callback had not run.
    long formatWhileShown = -1;
    if (c.panel != Panel::None) {
      // Queued before the click, because the panel runs modally inside performClick(). The
      // callback reads the page while the panel is still open.
      modal.windowDuring([&] {
        auto panel = KTRPreferencePanel::sharedPreferencePanel();
        ocrShown = panel->showOCR() && !panel->ocrLabel()->isHidden();
        formatWhileShown = save.saveFormat;
        // The panel is cancelled, yet the checks below expect the clicked format: cancelling the
        // panel does not undo the choice.
        panel->cancelButton()->performClick();
      });
    }
    radio(save.saveFormatItems, c.clicked).performClick();
    const auto windows = modal.runsOf(NSModalKind::Window);
    // Stops here on a mismatch, because windows.back() below is this case's panel only if exactly
    // one run was added.
    ASSERT_EQ(windows.size() - before, c.panel == Panel::None ? 0u : 1u);
    if (c.panel != Panel::None) {
      EXPECT_EQ(windows.back().title, "Preference");
      EXPECT_EQ(ocrShown, c.panel == Panel::WithOCR);
      EXPECT_EQ(formatWhileShown, c.clicked) << "the format is chosen before the panel opens";
    }
    EXPECT_EQ(save.saveFormat, c.clicked);
    EXPECT_EQ(onTags(save.saveFormatItems), (std::vector<long>{c.clicked}));
  }
}

TEST_F(SaveOptionRulesTest, TheFolderChooserTakesAChosenFolderAndACancelChangesNothing) {
  KTRSaveUtilityTabViewController& save = enter(24);
  const std::string out = root->file("Out"), older = root->file("Older"), chosen = root->file("Chosen");
  ASSERT_EQ(save.savePathCombobox->itemTitles(), (std::vector<std::string>{out, older}));

  modal.openPanelCancel();
  save.savePathButton->performClick();
  EXPECT_EQ(save.savePath, out);
  EXPECT_EQ(save.savePathCombobox->itemTitles(), (std::vector<std::string>{out, older}));

  // The folder is created first, so that the chooser returns one that exists.
  NSFileManager::createDirectoryAtPath(chosen, true);
  modal.openPanelChoose({chosen});
  save.savePathButton->performClick();
  EXPECT_EQ(save.savePath, chosen);
  // A newly chosen folder goes to the front and becomes the selection, while the others keep their
  // order behind it.
  EXPECT_EQ(save.savePathCombobox->itemTitles(), (std::vector<std::string>{chosen, out, older}));
  EXPECT_EQ(save.savePathCombobox->indexOfSelectedItem(), 0);

  const auto runs = modal.runsOf(NSModalKind::OpenPanel);
  ASSERT_EQ(runs.size(), 2u);
  for (const auto& run : runs) {
    // True of the second run as well, because the cancelled first run left the save folder where
    // it was.
    EXPECT_EQ(run.directory, out) << "opens at the save folder";
    EXPECT_TRUE(run.canChooseDirectories);
    EXPECT_TRUE(run.canCreateDirectories);
    EXPECT_FALSE(run.canChooseFiles);
  }
  // Choosing from the history takes that folder without reordering it.
  save.savePathCombobox->userSelectedItemAtIndex(2);
  EXPECT_EQ(save.savePath, older);
  EXPECT_EQ(save.savePathCombobox->itemTitles(), (std::vector<std::string>{chosen, out, older}));
}

// The editor box needs both the tick and at least one editor. The Modify button needs only the
// tick, so that a first editor can be added while the list is still empty.
TEST_F(SaveOptionRulesTest, TheExportCheckBoxAndTheEditorBoxFollowEachOther) {
  KTRLinkAppCenter& editors = KTRLinkAppCenter::sharedLinkAppCenter();
  struct Case {
    bool ticked, hasEditors;
    bool boxEnabled, modifyEnabled;
  };
  KTRSaveUtilityTabViewController& save = enter(48);
  for (const Case& c : {Case{false, false, false, false}, Case{false, true, false, false},
                        Case{true, false, false, true}, Case{true, true, true, true}}) {
    SCOPED_TRACE(testing::Message() << "ticked " << c.ticked << ", editors " << c.hasEditors);
    // The list changes after the page was entered, so the click handler has to look at the current
    // list for the box to be right.
    editors.setLinkAppList(c.hasEditors ? std::vector<KTRLinkApp>{{"Paint", "/usr/bin/paint", ""}}
                                        : std::vector<KTRLinkApp>{});
    // The state is set and the handler called directly, because performClick() would toggle the
    // check box first.
    save.exportImageCheck->setState(c.ticked ? NSControlStateValueOn : NSControlStateValueOff);
    save.clickExportImage(save.exportImageCheck.get());
    EXPECT_EQ(save.isExportImage(), c.ticked);
    EXPECT_EQ(save.appCombobox->isEnabled(), c.boxEnabled);
    EXPECT_EQ(save.modifyAppButton->isEnabled(), c.modifyEnabled);
  }

  // Choosing the second editor makes it the chosen one; no selection changes nothing.
  editors.setLinkAppList({{"Paint", "/usr/bin/paint", ""}, {"Retouch", "/opt/retouch/bin/retouch", "--open"}});
  editors.setCurLinkApp(0);
  // Entering again fills the box with both names, which is needed before the second can be
  // selected.
  save.morvaneWillMoveToSaveUtility(nullptr);
  save.exportImageCheck->setState(NSControlStateValueOn);
  save.clickExportImage(save.exportImageCheck.get());
  save.appCombobox->userSelectedItemAtIndex(1);
  // Box positions start at 0 and the chosen editor counts from 1, with 0 for none, so position 1
  // gives 2.
  EXPECT_EQ(editors.curLinkApp(), 2);
  save.appCombobox->selectItemAtIndex(-1);
  // Clearing the selection in code runs no action, so the handler is called by hand. With position
  // -1 it must leave the 2 alone; simply adding one would have stored 0.
  save.changeApp(save.appCombobox.get());
  EXPECT_EQ(editors.curLinkApp(), 2);
}

TEST_F(SaveOptionRulesTest, ModifyReadsTheEditorsAgainOnlyWhenTheLinkPanelChangedThem) {
  KTRLinkAppCenter& editors = KTRLinkAppCenter::sharedLinkAppCenter();
  editors.setLinkAppList({{"Paint", "/usr/bin/paint", ""}, {"Retouch", "/opt/retouch/bin/retouch", "--open"}});
  editors.setCurLinkApp(2);
  KTRSaveUtilityTabViewController& save = enter(24);
  ASSERT_EQ(save.appCombobox->itemTitles(), (std::vector<std::string>{"Paint", "Retouch"}));
  ASSERT_FALSE(save.appCombobox->isEnabled()) << "export is off";
  // Made before the cases run, so that the Add button's file chooser has a real program to pick.
  const std::string sketch = program("sketch");

  struct Case {
    const char* name;
    std::function<void(KTRLinkAppPanel&)> during;
    std::vector<std::string> titles;
    long selected;
    bool enabled;
  };
  // The cases build on each other: sketch is added in the second and removed in the third, and the
  // last empties the list. Their order therefore matters.
  const std::vector<Case> cases = {
      {"the panel answered 0", [](KTRLinkAppPanel& panel) { panel.cancelButton()->performClick(); },
       {"Paint", "Retouch"}, 1, false},
      {"an editor added, and chosen",
       [&](KTRLinkAppPanel& panel) {
         // Queued inside the callback because clicking Add opens a file chooser on top of the link
         // panel. The new editor is third in the list, hence position 2.
         modal.openPanelChoose({sketch});
         panel.addButton()->performClick();
         panel.okButton()->performClick();
       },
       {"Paint", "Retouch", "sketch"}, 2, true},
      {"the chosen editor removed: none selected",
       [](KTRLinkAppPanel& panel) {
         panel.removeButton()->performClick();
         panel.okButton()->performClick();
       },
       {"Paint", "Retouch"}, -1, true},
      {"every editor removed: the old names stay, disabled",
       [](KTRLinkAppPanel& panel) {
         // Removes the first entry over and over until the box is empty; each removal shortens the
         // list by one, which ends the loop.
         while (panel.editorBox()->numberOfItems() > 0) {
           panel.editorBox()->userSelectedItemAtIndex(0);
           panel.removeButton()->performClick();
         }
         panel.okButton()->performClick();
       },
       {"Paint", "Retouch"}, -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    modal.linkAppPanelDuring(c.during);
    // Export is off, which keeps Modify disabled, so the button is enabled by hand to make the
    // click work.
    save.modifyAppButton->setEnabled(true);
    save.modifyAppButton->performClick();
    EXPECT_EQ(save.appCombobox->itemTitles(), c.titles);
    EXPECT_EQ(save.appCombobox->indexOfSelectedItem(), c.selected);
    EXPECT_EQ(save.appCombobox->isEnabled(), c.enabled) << "whatever the export check box says";
  }
  // The names still in the page's box are only what was last shown; the shared list is empty and
  // no editor is chosen.
  EXPECT_TRUE(editors.linkAppList().empty());
  EXPECT_EQ(editors.curLinkApp(), 0);
}

}  // namespace
