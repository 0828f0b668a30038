// The scan-job folder: which names are jobs, their order, where a new job goes, and writing one.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Foundation/FileManager.h"
#include "Foundation/Path.h"
#include "Morvane/KTRScanJobDirectory.h"
#include "support/TempRoot.h"

namespace {

void touch(const std::string& path, const std::string& bytes = "x") {
  NSFileManager::createDirectoryAtPath(stringByDeletingLastPathComponent(path), true);
  ASSERT_TRUE(NSFileManager::createFileAtPath(path, bytes)) << path;
}

TEST(ScanJobDirectory, OnlyNamesWrittenAsTwoDigitsOrMoreAreJobs) {
  struct Case {
    const char* name;
    std::optional<long> number;
  };
  const std::vector<Case> cases = {
      {"00-Profile.plist", 0},        {"07-Profile.plist", 7},        {"99-Profile.plist", 99},
      {"100-Profile.plist", 100},     {"7-Profile.plist", {}},        {"007-Profile.plist", {}},
      {"-1-Profile.plist", {}},       {"ab-Profile.plist", {}},       {"Profile.plist", {}},
      {"00-profile.plist", {}},       {"00-Profile.plist.bak", {}},   {"00-Profile.PLIST", {}},
      {"Notes.plist", {}},            {"-Profile.plist", {}},         {"1234567890-Profile.plist", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KTRScanJobDirectory::numberOfFileName(c.name), c.number) << c.name;
    if (c.number) EXPECT_EQ(KTRScanJobDirectory::fileNameForNumber(*c.number), c.name);
  }
}

TEST(ScanJobDirectory, ListsJobsInNumberOrderAndLeavesEverythingElseOut) {
  TempRoot root;
  const std::string folder = root.file("Profiles");
  EXPECT_EQ(KTRScanJobDirectory(folder).count(), 0) << "a missing folder holds no job";
  for (const char* name : {"11-Profile.plist", "100-Profile.plist", "02-Profile.plist", "Notes.plist",
                           "5-Profile.plist", ".00-Profile.plist"})
    touch(folder + "/" + name);
  const KTRScanJobDirectory jobs(folder);
  std::vector<long> numbers;
  for (const auto& job : jobs.jobs()) {
    numbers.push_back(job.number);
    EXPECT_EQ(job.path, folder + "/" + KTRScanJobDirectory::fileNameForNumber(job.number));
  }
  EXPECT_EQ(numbers, (std::vector<long>{2, 11, 100}));
  EXPECT_EQ(jobs.count(), 3);
}

TEST(ScanJobDirectory, ANewJobTakesTheLowestFreeNumberOrReplacesTheHighestAtTheLimit) {
  struct Case {
    const char* name;
    std::vector<long> stored;
    long limit;
    std::optional<KTRScanJobDirectory::Slot> slot;  // number, position, replaces
  };
  const std::vector<Case> cases = {
      {"none stored", {}, 5, {{0, 1, false}}},
      {"two stored", {0, 1}, 5, {{2, 3, false}}},
      {"a gap", {0, 2, 3}, 5, {{1, 2, false}}},
      {"a gap at 00", {1, 2}, 5, {{0, 1, false}}},
      {"numbers beyond the limit", {0, 6}, 3, {{1, 2, false}}},
      {"at the limit", {0, 1, 2, 3, 4}, 5, {{4, 5, true}}},
      {"at the limit with a gap", {0, 1, 3}, 3, {{3, 3, true}}},
      {"over the limit", {0, 1, 2}, 2, {{2, 3, true}}},
      {"a limit of one", {0}, 1, {{0, 1, true}}},
      {"a limit of 0", {}, 0, std::nullopt},
      {"a negative limit", {0}, -1, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempRoot root;
    const KTRScanJobDirectory jobs(root.file("Profiles"));
    for (long n : c.stored) touch(jobs.pathForNumber(n));
    const auto slot = jobs.slotForNewJob(c.limit);
    ASSERT_EQ(slot.has_value(), c.slot.has_value());
    if (!slot) continue;
    EXPECT_EQ(slot->number, c.slot->number);
    EXPECT_EQ(slot->position, c.slot->position);
    EXPECT_EQ(slot->replaces, c.slot->replaces);
  }
}

TEST(ScanJobDirectory, WritingAJobReplacesOnlyItsOwnFile) {
  TempRoot root;
  const KTRScanJobDirectory jobs(root.file("Profiles/jobs"));  // made when missing
  PropertyList job = PropertyList::dictionary();
  job.setObjectForKey("Receipts", "Name");
  ASSERT_TRUE(jobs.writeJob(1, job));
  touch(jobs.pathForNumber(0), "first");
  job.setObjectForKey("Invoices", "Name");
  ASSERT_TRUE(jobs.writeJob(1, job));
  EXPECT_EQ(PropertyList::readFile(jobs.pathForNumber(1)).value_or(PropertyList()), job);
  EXPECT_EQ(NSFileManager::contentsAtPath(jobs.pathForNumber(0)).value_or(""), "first");
  EXPECT_EQ(NSFileManager::contentsOfDirectoryAtPath(jobs.folder()),
            (std::vector<std::string>{"00-Profile.plist", "01-Profile.plist"}))
      << "no temporary file is left";

  // A folder where the job belongs: nothing is written and the folder stays.
  ASSERT_TRUE(NSFileManager::createDirectoryAtPath(jobs.pathForNumber(2) + "/inside", true));
  EXPECT_FALSE(jobs.writeJob(2, job));
  EXPECT_TRUE(NSFileManager::isDirectoryAtPath(jobs.pathForNumber(2) + "/inside"));
}

}  // namespace
