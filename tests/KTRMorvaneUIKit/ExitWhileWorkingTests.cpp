// Ending the process while the global queue works, as quitting in the middle of a preview load
// does: the end waits for the blocks still running before any static object is destroyed
// (OpenCV's thread-local state among them), drops the thumbnail lists' waiting conversions, and
// is not held for ever by a block that never ends. Each case runs exit_while_working
// (ExitWhileWorkingProgram.cpp) in a process of its own.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "Foundation/Dispatch.h"
#include "Foundation/Task.h"
#include "support/TempRoot.h"

namespace {

struct Ended {
  bool exited = false;   // within the deadline
  int status = -1;
  std::string output;
};

// Runs the program with arguments, its folders under root, and waits for its end, at most
// deadlineSeconds (then it is stopped and reported as not exited).
Ended runProgram(const TempRoot& root, const std::vector<std::string>& arguments, double deadlineSeconds = 90) {
  NSTask task;
  task.setLaunchPath(EXIT_WHILE_WORKING_PROGRAM);
  task.setArguments(arguments);
  task.setEnvironmentVariable("HOME", root.path());
  for (const char* base : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
    task.setEnvironmentVariable(base, root.file(base));
  task.setCaptureStandardOutput(true);
  DispatchGroup exit;
  exit.enter();
  task.setTerminationHandler([&exit](int) { exit.leave(); });
  std::string error;
  EXPECT_TRUE(task.launch(&error)) << error;
  Ended ended;
  ended.exited = exit.wait(deadlineSeconds);
  if (!ended.exited) {
    ::kill(task.processIdentifier(), SIGKILL);
    exit.wait(30);
    return ended;
  }
  ended.status = task.terminationStatus();
  ended.output = task.standardOutput();
  return ended;
}

size_t linesSaying(const std::string& output, const std::string& line) {
  size_t count = 0;
  for (size_t at = output.find(line); at != std::string::npos; at = output.find(line, at + 1)) ++count;
  return count;
}

TEST(ExitWhileWorking, TheEndWaitsForBlocksStillRunningBeforeStaticObjectsGo) {
  TempRoot root;
  struct Case {
    std::vector<std::string> arguments;
    std::string finalLine;   // printed by the job at its end, when it has one
  };
  const std::vector<Case> cases = {
      {{"opencv"}, "job ended"},
      {{"crop-view", root.path()}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.front());
    const Ended ended = runProgram(root, c.arguments);
    ASSERT_TRUE(ended.exited);
    EXPECT_EQ(ended.status, 0) << "128 + n: ended by signal n";
    if (!c.finalLine.empty()) {
      EXPECT_EQ(linesSaying(ended.output, c.finalLine), 1u) << ended.output;
    }
  }
}

TEST(ExitWhileWorking, TheThumbnailQueueDropsItsWaitingConversions) {
  TempRoot root;
  const Ended ended = runProgram(root, {"thumbs"});
  ASSERT_TRUE(ended.exited);
  EXPECT_EQ(ended.status, 0) << "128 + n: ended by signal n";
  const size_t converted = linesSaying(ended.output, "converted");
  EXPECT_GE(converted, 1u);
  EXPECT_LT(converted, 400u) << "the conversions still waiting were made before the end";
}

TEST(ExitWhileWorking, ABlockThatNeverEndsHoldsTheEndOnlyUntilItsDeadline) {
  TempRoot root;
  const Ended ended = runProgram(root, {"stuck"});
  ASSERT_TRUE(ended.exited) << "the end waited for ever";
  EXPECT_EQ(ended.status, 0);
}

}  // namespace
