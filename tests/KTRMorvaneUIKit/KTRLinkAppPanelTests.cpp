// The link-application panel over the editor list: adding, renaming, removing and choosing
// editors, what OK stores and answers, and a Cancel that changes nothing.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "AppKit/NSApplication.h"
#include "KTRMorvaneUIKit/KTRLinkAppPanel.h"
#include "KTRMorvaneUtility/KTRLinkAppCenter.h"
#include "support/ModalScript.h"
#include "support/Screenshot.h"
#include "support/TempRoot.h"

namespace {

// Drives the shared link-application panel against the shared editor list. show() queues an
// action, runs the panel and returns its answer; the action works the controls as a person would
// and has to end the run itself with OK or Cancel. The answer is 1 when OK stored a change and 0
// otherwise. Both objects outlive a single test, so SetUp puts the same two editors back first.
// The list numbers its chosen editor from 1, with 0 for none, while the panel's box counts from 0.
class KTRLinkAppPanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NSApplication::sharedApplication();
    resetEditors();
  }
  // Two editors, the first one chosen.
  static void resetEditors() {
    // Each entry is the name, the program's path and the command, in that order.
    editors().setLinkAppList({{"Paint", "/usr/bin/paint", ""}, {"Retouch", "/opt/retouch/bin/retouch", "--open"}});
    // Position 1 is Paint, which the panel's box shows as item 0.
    editors().setCurLinkApp(1);
  }
  static KTRLinkAppCenter& editors() { return KTRLinkAppCenter::sharedLinkAppCenter(); }
  std::string file(const std::string& name, bool executable) {
    const std::string path = root.file(name);
    // The temporary stream is closed at the end of this statement, so the content is written
    // before the mode is set.
    std::ofstream(path) << "#!/bin/sh\nexit 0\n";
    // The execute bits are the only difference between a file the panel accepts as a program and
    // one it refuses.
    chmod(path.c_str(), executable ? 0755 : 0644);
    return path;
  }
  // Runs the panel with `during` inside; its answer.
  long show(std::function<void(KTRLinkAppPanel&)> during) {
    // The action has to be queued first, because showPanel does not return until the run is over.
    modal.linkAppPanelDuring(std::move(during));
    return KTRLinkAppPanel::sharedLinkAppPanel()->showPanel();
  }

  TempRoot root;
  ModalScript modal;
};

TEST_F(KTRLinkAppPanelTest, ShowsTheEditorsWithTheChosenOneAndOkWithoutAChangeAnswersZero) {
  std::vector<std::string> titles;
  // Starts at a value the box is not expected to give, so an action that never ran cannot pass for
  // item 0.
  long selected = -2;
  std::string name, command, path;
  bool messageHidden = false;
  EXPECT_EQ(show([&](KTRLinkAppPanel& panel) {
              titles = panel.editorBox()->itemTitles();
              selected = panel.editorBox()->indexOfSelectedItem();
              // Selecting an item fills the fields from that editor, so Retouch's values can be
              // read while Paint is still the stored choice.
              panel.editorBox()->userSelectedItemAtIndex(1);
              name = panel.nameField()->stringValue();
              command = panel.commandField()->stringValue();
              path = panel.pathLabel()->stringValue();
              messageHidden = panel.messageLabel()->isHidden();
              EXPECT_FALSE(saveScreenshot(panel, "KTRLinkAppPanel").empty());
              panel.editorBox()->userSelectedItemAtIndex(0);  // back to the one chosen before
              panel.okButton()->performClick();
            }),
            0);
  EXPECT_EQ(titles, (std::vector<std::string>{"Paint", "Retouch"}));
  EXPECT_EQ(selected, 0);
  EXPECT_EQ(name, "Retouch");
  EXPECT_EQ(command, "--open");
  EXPECT_EQ(path, "/opt/retouch/bin/retouch");
  EXPECT_TRUE(messageHidden);
  EXPECT_EQ(editors().curLinkApp(), 1);
  EXPECT_FALSE(KTRLinkAppPanel::sharedLinkAppPanel()->isVisible());
}

TEST_F(KTRLinkAppPanelTest, OkStoresAnAddedRenamedOrRemovedEditorAndTheChoice) {
  // Made before the table, because the case that adds a program uses this path both as the picked
  // file and in the expected list.
  const std::string sketch = file("sketch", true);
  struct Case {
    const char* name;
    std::function<void(KTRLinkAppPanel&)> during;
    std::vector<KTRLinkApp> list;
    long chosen;
  };
  const std::vector<Case> cases = {
      {"another editor chosen",
       [](KTRLinkAppPanel& panel) { panel.editorBox()->userSelectedItemAtIndex(1); },
       {{"Paint", "/usr/bin/paint", ""}, {"Retouch", "/opt/retouch/bin/retouch", "--open"}}, 2},
      {"a program added: named after its file, without a command, and chosen",
       [&](KTRLinkAppPanel& panel) {
         // The add button opens the file picker during the click, so the picker's answer has to be
         // waiting by then.
         modal.openPanelChoose({sketch});
         panel.addButton()->performClick();
       },
       {{"Paint", "/usr/bin/paint", ""}, {"Retouch", "/opt/retouch/bin/retouch", "--open"}, {"sketch", sketch, ""}}, 3},
      {"the chosen editor renamed and given a command",
       [](KTRLinkAppPanel& panel) {
         // Typing changes the editor selected in the box, here the first one; the second stays as
         // it was.
         panel.nameField()->userTypedText("Paint Pro");
         panel.commandField()->userTypedText("--new-window");
       },
       {{"Paint Pro", "/usr/bin/paint", "--new-window"}, {"Retouch", "/opt/retouch/bin/retouch", "--open"}}, 1},
      {"a name emptied: the program's file name",
       [](KTRLinkAppPanel& panel) { panel.nameField()->userTypedText(""); },
       {{"paint", "/usr/bin/paint", ""}, {"Retouch", "/opt/retouch/bin/retouch", "--open"}}, 1},
      {"the chosen editor removed: none chosen",
       [](KTRLinkAppPanel& panel) { panel.removeButton()->performClick(); },
       {{"Retouch", "/opt/retouch/bin/retouch", "--open"}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous case stored its result in the shared list, so each case has to start again from
    // the same two editors.
    resetEditors();
    EXPECT_EQ(show([&](KTRLinkAppPanel& panel) {
                c.during(panel);
                panel.okButton()->performClick();
              }),
              1);
    EXPECT_EQ(editors().linkAppList(), c.list);
    // The choice is a position from 1: an added third editor gives 3, and removing the chosen one
    // gives 0 although Retouch remains.
    EXPECT_EQ(editors().curLinkApp(), c.chosen);
    // Reads the list back from storage, so the comparison below does not just see what is still in
    // memory.
    editors().reloadForTesting();
    EXPECT_EQ(editors().linkAppList(), c.list) << "written to the editor list's file";
  }
}

TEST_F(KTRLinkAppPanelTest, CancelOrAFileThatIsNoProgramChangesNothing) {
  const std::string text = file("notes.txt", false);
  const auto before = editors().linkAppList();
  std::vector<long> counts;
  EXPECT_EQ(show([&](KTRLinkAppPanel& panel) {
              modal.openPanelCancel();
              panel.addButton()->performClick();
              counts.push_back(panel.editorBox()->numberOfItems());
              // Two choices are refused: a file without execute permission, and a directory.
              for (const std::string& refused : {text, root.path()}) {
                modal.openPanelChoose({refused});
                // Answers the alert that the refusal brings up inside the same click; it has to be
                // queued before the click, as the picker's choice is.
                modal.alertButton(0);
                panel.addButton()->performClick();
                counts.push_back(panel.editorBox()->numberOfItems());
              }
              // The removal touches only what the panel is editing. Cancel then drops it, so the
              // stored list still equals the copy taken before.
              panel.removeButton()->performClick();
              panel.cancelButton()->performClick();
            }),
            0);
  EXPECT_EQ(counts, (std::vector<long>{2, 2, 2}));
  const auto alerts = modal.runsOf(NSModalKind::Alert);
  // One alert for each refused choice; cancelling the picker brings up none.
  ASSERT_EQ(alerts.size(), 2u);
  EXPECT_EQ(alerts[0].message, "This file is not a program that can be started.");
  const auto opened = modal.runsOf(NSModalKind::OpenPanel);
  // Three clicks on the add button opened three pickers: one cancelled and two answered with a
  // path.
  ASSERT_EQ(opened.size(), 3u);
  EXPECT_TRUE(opened[0].canChooseFiles);
  EXPECT_FALSE(opened[0].canChooseDirectories);
  EXPECT_EQ(editors().linkAppList(), before);
  EXPECT_EQ(editors().curLinkApp(), 1);
}

TEST_F(KTRLinkAppPanelTest, AnEmptyListSaysSoAndOffersOnlyAdd) {
  // Replaces the two editors that SetUp put in.
  editors().setLinkAppList({});
  editors().setCurLinkApp(0);
  EXPECT_EQ(show([&](KTRLinkAppPanel& panel) {
              EXPECT_FALSE(panel.messageLabel()->isHidden());
              EXPECT_FALSE(panel.editorBox()->isEnabled());
              EXPECT_FALSE(panel.nameField()->isEnabled());
              EXPECT_FALSE(panel.commandField()->isEnabled());
              EXPECT_FALSE(panel.removeButton()->isEnabled());
              EXPECT_TRUE(panel.addButton()->isEnabled());
              // With nothing to edit, OK has no change to store and answers 0.
              panel.okButton()->performClick();
            }),
            0);
}

}  // namespace
