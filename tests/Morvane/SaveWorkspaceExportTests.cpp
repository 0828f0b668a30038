// Export to an external editor: the check before a save and the launches after it.
#include <set>
#include <string>
#include <vector>

#include "Foundation/Date.h"
#include "Foundation/FileManager.h"
#include "Foundation/Localization.h"
#include "Foundation/Task.h"
#include "KTRMorvaneUtility/KTRLinkAppCenter.h"
#include "SaveWorkspaceTestSupport.h"

namespace {

// The text is also the key looked up in the MorvaneLocalized table, so the expected message
// follows the current language.
constexpr const char kMissing[] = "Application does not exist!!";

// Records each open request with the clock's time; the launches numbered in failing fail.
class TimedLauncher : public RecordingLauncher {
 public:
  // Launches are numbered from 1, so {2} makes the second one fail.
  explicit TimedLauncher(std::set<size_t> failing = {}) : failing_(std::move(failing)) {}
  LaunchResult open(const std::vector<std::string>& arguments, bool wait) override {
    // Pushed before the result is decided, so times.size() is already this launch's number when it
    // is looked up in failing_.
    times.push_back(Clock::now());
    LaunchResult result = RecordingLauncher::open(arguments, wait);
    // Replaces whatever the base class answered. The call is still recorded, so a failed launch
    // appears in calls() like the others.
    result.launched = failing_.count(times.size()) == 0;
    return result;
  }
  std::vector<double> times;

 private:
  std::set<size_t> failing_;
};

// Only the editor is created on disk. The scans are bare paths, which is enough because launches
// are recorded, not run. The space in the third name shows that a path stays one argument.
class SaveExportTest : public SaveWorkspaceTest {
 protected:
  void SetUp() override {
    SaveWorkspaceTest::SetUp();
    editor = root->file("Editors/photo-editor");
    writeBytes(editor, "#!/bin/sh\n");
    files = {root->file("Out/Scan-0001.tiff"), root->file("Out/Scan-0002.tiff"), root->file("Out/Scan 0003.tiff")};
  }
  // The second of two editors is chosen.
  void chooseEditor(const std::string& path, const std::string& command) {
    auto& center = KTRLinkAppCenter::sharedLinkAppCenter();
    center.setLinkAppList({{"Viewer", "/no/such/viewer", ""}, {"Editor", path, command}});
    // The choice counts from 1. The first editor's path does not exist, so picking the wrong entry
    // would show.
    center.setCurLinkApp(2);
  }
  std::string editor;
  std::vector<std::string> files;
};

TEST_F(SaveExportTest, EachFileStartsTheEditorThenPausesOneSecond) {
  struct Case {
    const char* name;
    std::string command;
    std::set<size_t> failing;
    std::vector<std::vector<std::string>> arguments;  // of each launch, in order
    std::vector<double> after;                         // seconds after the start, at each launch
    double total;
  };
  // The option and the path form a single argument, with no space between them.
  const std::string a = "-a" + editor;
  // The command travels as one argument, neither split at its spaces nor read by a shell. In the
  // failing case the launches come at 0, 1 and 1: the second fails at 1 and gets no pause, so the
  // third follows at once and the total is 2.
  const std::vector<Case> cases = {
      {"no command", "", {}, {{a, files[0]}, {a, files[1]}, {a, files[2]}}, {0, 1, 2}, 3},
      {"a command between the editor and the file", "--open-as layer; rm -rf ~", {},
       {{a, "--open-as layer; rm -rf ~", files[0]}, {a, "--open-as layer; rm -rf ~", files[1]},
        {a, "--open-as layer; rm -rf ~", files[2]}},
       {0, 1, 2}, 3},
      {"a launch that fails is not waited for", "", {2}, {{a, files[0]}, {a, files[1]}, {a, files[2]}}, {0, 1, 1}, 2},
  };
  KTRSaveUtilityTabViewController& save = wake();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The pauses of the previous case moved the clock by 2 or 3 seconds, so it is set back before
    // times are measured from kSaveNow.
    Clock::setNow(kSaveNow);
    chooseEditor(editor, c.command);
    save.exportImage = true;
    TimedLauncher launcher(c.failing);
    // True even when one launch fails; the remaining files are still handed over.
    EXPECT_TRUE(save.launchLinkAPP(files));
    std::vector<std::vector<std::string>> arguments;
    for (const auto& call : launcher.calls()) {
      EXPECT_EQ(call.operation, "open");
      EXPECT_FALSE(call.wait) << "the editor is not waited for";
      arguments.push_back(call.arguments);
    }
    EXPECT_EQ(arguments, c.arguments);
    std::vector<double> after;
    for (double t : launcher.times) after.push_back(t - kSaveNow);
    EXPECT_EQ(after, c.after);
    EXPECT_EQ(Clock::now() - kSaveNow, c.total);
  }
  EXPECT_TRUE(modal.runs().empty());
}

// Both operations with an editor that cannot be used, and the one that can.
TEST_F(SaveExportTest, AnEditorThatCannotBeUsedLaunchesNothing) {
  struct Case {
    const char* name;
    bool exportImage;
    std::vector<KTRLinkApp> list;
    long chosen;
    bool usable;
    bool missingMessage;  // "Application does not exist!!" from the check
  };
  const std::string there = root->file("Editors/photo-editor");
  // A choice that names no entry is refused silently. The message appears only when an entry is
  // chosen but its path is empty or leads to nothing.
  const std::vector<Case> cases = {
      {"usable", true, {{"Editor", there, ""}}, 1, true, false},
      {"the export is off", false, {{"Editor", there, ""}}, 1, false, false},
      {"no editor chosen", true, {{"Editor", there, ""}}, 0, false, false},
      {"a choice below none", true, {{"Editor", there, ""}}, -3, false, false},
      {"an editor beyond the list", true, {{"Editor", there, ""}}, 2, false, false},
      {"no editors at all", true, {}, 1, false, false},
      {"an empty path", true, {{"Editor", "", "--x"}}, 1, false, true},
      {"a missing application", true, {{"Editor", root->file("Editors/gone"), ""}}, 1, false, true},
  };
  KTRSaveUtilityTabViewController& save = wake();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new script for each case, so the runs counted below belong to this case alone.
    ModalScript script;
    auto& center = KTRLinkAppCenter::sharedLinkAppCenter();
    center.setLinkAppList(c.list);
    center.setCurLinkApp(c.chosen);
    save.exportImage = c.exportImage;
    if (c.missingMessage) script.alertButton(0);
    EXPECT_EQ(save.checkLinkAppExist(), c.usable);
    std::vector<std::string> messages;
    for (const auto& run : script.runsOf(NSModalKind::Alert)) messages.push_back(run.message);
    EXPECT_EQ(messages, c.missingMessage ? std::vector<std::string>{NSLocalizedStringFromTable(kMissing, "MorvaneLocalized")}
                                         : std::vector<std::string>{});

    RecordingLauncher launcher;
    const double start = Clock::now();
    // The launch applies the same conditions as the check, and refuses without a launch or a pause
    // when they are not met.
    EXPECT_EQ(save.launchLinkAPP(files), c.usable);
    EXPECT_EQ(launcher.calls().size(), c.usable ? files.size() : 0u);
    // Three files at one second each.
    EXPECT_EQ(Clock::now() - start, c.usable ? 3.0 : 0.0);
    EXPECT_EQ(script.runs().size(), messages.size()) << "the launch itself shows nothing";
  }
}

}  // namespace
