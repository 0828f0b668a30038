// The sharing dispatcher while no target can be reached: one shared instance, a dispatcher of a
// test's own put in its place, and every target declining with a line in the log.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "KTRMorvaneUIKit/KTRThumbItemCell.h"
#include "KTRMorvaneUtility/writeLog.h"
#include "Morvane/KTRFileSharingTool.h"
#include "support/RecordingSharingTool.h"
#include "support/TempRoot.h"

namespace {

// Opens the log afresh on each call, so lines flushed since the last call are included. If the
// file can't be opened the result is an empty string, which gives a length of 0 rather than a
// failure.
std::string logText() {
  std::ifstream in(currentLogFilePath());
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Two threads ask at the same time, so both must get the same pointer even if their calls overlap.
TEST(FileSharingToolTest, OneSharedDispatcherUnlessATestPutsInItsOwn) {
  KTRFileSharingTool* first = nullptr;
  KTRFileSharingTool* second = nullptr;
  std::thread a([&] { first = KTRFileSharingTool::shareTool(); });
  std::thread b([&] { second = KTRFileSharingTool::shareTool(); });
  // Both joins come before the comparison: they make each thread's write to its pointer visible
  // here.
  a.join();
  b.join();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, second);
  {
    // Lives only for this block; once it is destroyed, the accessor must hand out the earlier
    // instance again.
    RecordingSharingTool sharing;
    EXPECT_EQ(KTRFileSharingTool::shareTool(), &sharing);
    // Called through the accessor rather than on the local object, so the recorded operation shows
    // that ordinary callers reach the replacement.
    KTRFileSharingTool::shareTool()->shareFilesToFlickr({NSURL::fileURLWithPath("/tmp/a.jpg")});
    EXPECT_EQ(sharing.operations(), std::vector<std::string>{"shareFilesToFlickr"});
  }
  EXPECT_EQ(KTRFileSharingTool::shareTool(), first);
}

TEST(FileSharingToolTest, EveryTargetIsNotAvailableYet) {
  TempRoot root;
  const std::vector<NSURL> files = {NSURL::fileURLWithPath(root.file("Share/a.jpg"))};
  const KTRFileSharingTool::CellList cells = {KTRThumbItemCell::initWithFrame(NSZeroRect)};
  KTRFileSharingTool& tool = *KTRFileSharingTool::shareTool();
  struct Case {
    const char* line;
    // For the void methods the lambda itself returns false, so only the log line tests them.
    std::function<bool()> share;  // the answer (NO for the targets without one)
  };
  // The plain printer call expects the line of the ratio variant, and the Picasa call a line that
  // speaks of Google Drive.
  const std::vector<Case> cases = {
      {"shareFilesToFacebook: sharing to Facebook is not available yet.", [&] { tool.shareFilesToFacebook(files); return false; }},
      {"shareFilesToFlickr: sharing to Flickr is not available yet.", [&] { tool.shareFilesToFlickr(files); return false; }},
      {"shareFilesToPicasa: sharing to Google Drive is not available yet.", [&] { return tool.shareFilesToPicasa(files); }},
      {"shareFilesToTwitter: sharing to Twitter is not available yet.", [&] { tool.shareFilesToTwitter(files); return false; }},
      {"shareFilesToPrinterAndRatio: sharing to the printer is not available yet.",
       [&] { return tool.shareFilesToPrinter(files); }},
      {"shareFilesToPrinterAndRatio: sharing to the printer is not available yet.",
       [&] { return tool.shareFilesToPrinterAndRatio(files, 1.0); }},
      {"shareFilesToEMAIL: sharing to e-mail is not available yet.", [&] { return tool.shareFilesToEMAIL(files); }},
      {"shareFilesToDropbox: sharing to Dropbox is not available yet.", [&] { return tool.shareFilesToDropbox("png", cells); }},
      {"shareFilesToPinterest: sharing to Pinterest is not available yet.",
       [&] { tool.shareFilesToPinterest(files); return false; }},
      {"shareFilesToCloudPhoto: sharing to iCloud Photos is not available yet.",
       [&] { tool.shareFilesToCloudPhoto(files); return false; }},
      {"shareFilesToCloudDrive: sharing to iCloud Drive is not available yet.",
       [&] { tool.shareFilesToCloudDrive("png", cells); return false; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Marks where this case's output starts: with 500 bytes logged before, the search begins at
    // offset 500, so the identical line of the previous printer case can't satisfy this one.
    const size_t before = logText().size();
    EXPECT_FALSE(c.share());
    const std::string added = logText().substr(before);
    // The leading "] " and the closing newline pin both ends of the message, so extra text on
    // either side fails.
    EXPECT_NE(added.find(std::string("] ") + c.line + "\n"), std::string::npos) << added;
  }
  // And it says so before anyone calls a target.
  for (long choice = 0; choice <= 9; ++choice) EXPECT_FALSE(tool.canShareToTarget(choice)) << choice;
}

}  // namespace
