// The scan-job folder: which names are jobs, their order, where a new job goes, and writing one.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/FileManager.h"
#include "Foundation/Path.h"
#include "Morvane/KTRScanJobDirectory.h"
#include "support/TempRoot.h"

namespace {

// Writes raw bytes, by default an "x" that is no property list, which is enough where just the
// name of a file counts. A failed write ends this helper, not the calling test.
void touch(const std::string& path, const std::string& bytes = "x") {
  NSFileManager::createDirectoryAtPath(stringByDeletingLastPathComponent(path), true);
  ASSERT_TRUE(NSFileManager::createFileAtPath(path, bytes)) << path;
}

TEST(ScanJobDirectory, OnlyNamesWrittenAsTwoDigitsOrMoreAreJobs) {
  struct Case {
    const char* name;
    std::optional<long> number;
  };
  // An empty optional marks a name that is no job. 7 is written "07", so both "7-" and "007-" are
  // refused and a number has one file name; the rest of the name is compared with its case.
  const std::vector<Case> cases = {
      {"00-Profile.plist", 0},        {"07-Profile.plist", 7},        {"99-Profile.plist", 99},
      {"100-Profile.plist", 100},     {"7-Profile.plist", {}},        {"007-Profile.plist", {}},
      {"-1-Profile.plist", {}},       {"ab-Profile.plist", {}},       {"Profile.plist", {}},
      {"00-profile.plist", {}},       {"00-Profile.plist.bak", {}},   {"00-Profile.PLIST", {}},
      {"Notes.plist", {}},            {"-Profile.plist", {}},         {"1234567890-Profile.plist", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KTRScanJobDirectory::numberOfFileName(c.name), c.number) << c.name;
    // The way back from number to name must give the same text: 7 gains a zero, 100 does not. The
    // check on c.number also keeps an empty optional from being dereferenced.
    if (c.number) { EXPECT_EQ(KTRScanJobDirectory::fileNameForNumber(*c.number), c.name); }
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
  // The files were made out of order, and sorted as text 100 would come before 11, so this order
  // can come only from comparing numbers. The single-digit name and the one with a leading dot are
  // left out.
  EXPECT_EQ(numbers, (std::vector<long>{2, 11, 100}));
  EXPECT_EQ(jobs.count(), 3);
}

// With fewer jobs than the limit, the slot is the lowest number not in use; otherwise it is the
// highest stored number, marked as replacing. Position counts from 1 among the stored numbers with
// the new one included: for 0, 2, 3 and a limit of 5, number 1 is free and comes second, giving
// {1, 2, false}. A limit of 0 or less gives no slot.
TEST(ScanJobDirectory, ANewJobTakesTheLowestFreeNumberOrReplacesTheHighestAtTheLimit) {
  struct Case {
    const char* name;
    std::vector<long> stored;
    long limit;
    std::optional<KTRScanJobDirectory::Slot> slot;  // number, position, replaces
  };
  // The limit is compared with how many jobs are stored, not with their numbers. 0 and 6 are two
  // jobs, below a limit of 3, so 1 is taken; 0, 1 and 3 are three jobs, so 3 is replaced although
  // 2 is free.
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
    // The root belongs to one case, so files of an earlier case do not count in the next.
    TempRoot root;
    const KTRScanJobDirectory jobs(root.file("Profiles"));
    // The files appear after jobs was constructed, so slotForNewJob has to look at the folder when
    // it is called rather than rely on an earlier listing.
    for (long n : c.stored) touch(jobs.pathForNumber(n));
    const auto slot = jobs.slotForNewJob(c.limit);
    // This one is fatal because the fields of both slots are dereferenced below; when both are
    // empty there is nothing left to compare.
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
  // Job 0 is put in place between the two writes of job 1, so the second write has a neighbour it
  // could disturb. Its bytes are no property list, which shows that writing one job does not
  // depend on the others being readable.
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
  // The folder in the way is not empty, so finding "inside" afterwards shows that it was not
  // removed and made again.
  EXPECT_FALSE(jobs.writeJob(2, job));
  EXPECT_TRUE(NSFileManager::isDirectoryAtPath(jobs.pathForNumber(2) + "/inside"));
}

// ---- What the Scan workspace's job panel does with the jobs ----

// A job as "Save this flow" writes it: a profile with its scan options and a caption.
PropertyList jobNamed(const std::string& name, long dpi = 300) {
  // The same shape serves as a stored job and, with an empty name, as the live profile. Different
  // dpi values let a test tell whose contents a file holds after a copy or an exchange.
  PropertyList current = PropertyList::dictionary();
  current.setObjectForKey(dpi, "Resolution");
  current.setObjectForKey(2, "Format");
  PropertyList job = PropertyList::dictionary();
  job.setValueForKeyPath(current, {"ScanUtility", "Current"});
  job.setObjectForKey(name, "Name");
  return job;
}

// Takes a path instead of a number so that it can also write the live profile and files whose
// names carry no number.
void writeJobFile(const std::string& path, const PropertyList& job) {
  NSFileManager::createDirectoryAtPath(stringByDeletingLastPathComponent(path), true);
  ASSERT_TRUE(PropertyList::writeFileAtomically(path, job)) << path;
}

std::string bytesOf(const std::string& path) { return NSFileManager::contentsAtPath(path).value_or("<none>"); }

// Every entry of a folder with its bytes ("<folder>" for a folder).
std::map<std::string, std::string> entries(const std::string& folder) {
  // Keyed by name, two snapshots compare equal whatever order the folder is listed in. A folder is
  // reduced to its marker, so a change inside it would not show.
  std::map<std::string, std::string> found;
  for (const std::string& name : NSFileManager::contentsOfDirectoryAtPath(folder)) {
    const std::string path = folder + "/" + name;
    found[name] = NSFileManager::isDirectoryAtPath(path) ? "<folder>" : bytesOf(path);
  }
  return found;
}

// listedJobs goes by content where jobs() goes by name: a plain file ending in ".plist" is listed
// when its "ScanUtility" is a dictionary, and a well-formed job name does not help a file that
// fails this. Each rejected entry below breaks one condition.
TEST(ScanJobDirectory, ThePanelListsOnlyJobFiles) {
  TempRoot root;
  const std::string folder = root.file("Profiles");
  const KTRScanJobDirectory jobs(folder);
  writeJobFile(jobs.pathForNumber(0), jobNamed("Receipts"));
  ASSERT_TRUE(NSFileManager::createDirectoryAtPath(jobs.pathForNumber(1), true));  // a folder of a job's name
  touch(jobs.pathForNumber(2), "<plist><dict><key>Scan");                          // unreadable
  writeJobFile(jobs.pathForNumber(3), PropertyList::dictionary());                  // no "ScanUtility"
  PropertyList flat = PropertyList::dictionary();
  flat.setObjectForKey("text", "ScanUtility");
  writeJobFile(jobs.pathForNumber(4), flat);                                        // "ScanUtility" no dictionary
  writeJobFile(root.file("elsewhere.plist"), jobNamed("Linked"));
  // The link leads to a valid job, so being a link is the sole reason to leave it out.
  std::filesystem::create_symlink(root.file("elsewhere.plist"), jobs.pathForNumber(5));
  // The contents are valid here too; the capitals in the suffix keep it off the list.
  writeJobFile(folder + "/06-Profile.PLIST", jobNamed("Capitals"));
  writeJobFile(jobs.pathForNumber(7), jobNamed("Invoices"));
  // Job files of any name count, in case-insensitive order of their names.
  writeJobFile(folder + "/c.plist", jobNamed("Letters"));
  // Compared byte by byte, "B.plist" would come before "a.plist"; ignoring case puts it between a
  // and c.
  writeJobFile(folder + "/B.plist", jobNamed("Bills"));
  writeJobFile(folder + "/a.plist", jobNamed("Albums"));
  writeJobFile(folder + "/d.plist.bak", jobNamed("Backup"));

  std::vector<std::string> listed;
  long position = 0;
  for (const auto& job : jobs.listedJobs()) {
    listed.push_back(lastPathComponent(job.path));
    // The number of a listed job is its place from 0, not the one in its file name:
    // "07-Profile.plist" comes second and has number 1. Code that needs the file must use path,
    // since pathForNumber(1) names another entry.
    EXPECT_EQ(job.number, position++) << "numbered by position: " << job.path;
  }
  EXPECT_EQ(listed, (std::vector<std::string>{"00-Profile.plist", "07-Profile.plist", "a.plist", "B.plist", "c.plist"}));
  EXPECT_FALSE(KTRScanJobDirectory::isJobFile(jobs.pathForNumber(5))) << "a link is no job file";
  std::string why;
  // Number 9 was not written, so the reason given has to be about a missing file, not an
  // unreadable one.
  EXPECT_FALSE(KTRScanJobDirectory::readJobFile(jobs.pathForNumber(9), &why));
  EXPECT_NE(why.find("does not exist"), std::string::npos) << why;
}

TEST(ScanJobDirectory, ASwapNameIsOneNothingCarries) {
  TempRoot root;
  const std::string folder = root.file("Profile");
  ASSERT_TRUE(NSFileManager::createDirectoryAtPath(folder, true));
  // The call returns a name without creating anything: the test makes each file or link itself,
  // and create_symlink below would throw if "_del_1.plist" were already there.
  EXPECT_EQ(KTRScanJobDirectory::swapPathInFolder(folder), folder + "/_del_.plist");
  touch(folder + "/_del_.plist", "stale");
  EXPECT_EQ(KTRScanJobDirectory::swapPathInFolder(folder), folder + "/_del_1.plist");
  // An existence check that follows links would find nothing here and offer "_del_1.plist" again,
  // so the link itself has to count as taken.
  std::filesystem::create_symlink(folder + "/nowhere", folder + "/_del_1.plist");  // a link leading nowhere
  EXPECT_EQ(KTRScanJobDirectory::swapPathInFolder(folder), folder + "/_del_2.plist");
}

// Writing a caption and exchanging two jobs touch job files only; anything else stays byte for
// byte, and so does every other entry.
TEST(ScanJobDirectory, CaptionsAndExchangesTouchOnlyJobFiles) {
  TempRoot root;
  const KTRScanJobDirectory jobs(root.file("Profiles"));
  writeJobFile(jobs.pathForNumber(0), jobNamed("Receipts", 300));
  writeJobFile(jobs.pathForNumber(1), jobNamed("Invoices", 600));
  touch(jobs.folder() + "/_del_.plist", "stale");
  // Kept as bytes, so the exchange below is checked as a move of whole files rather than of equal
  // contents.
  const std::string receipts = bytesOf(jobs.pathForNumber(0)), invoices = bytesOf(jobs.pathForNumber(1));

  ASSERT_TRUE(KTRScanJobDirectory::writeJobName(jobs.pathForNumber(0), "Letters"));
  PropertyList renamed = jobNamed("Letters", 300);
  EXPECT_EQ(PropertyList::readFile(jobs.pathForNumber(0)), renamed) << "the job's other keys stay";
  // Setting the caption back must restore the exact bytes kept in receipts, because the exchange
  // is compared with them.
  ASSERT_TRUE(KTRScanJobDirectory::writeJobName(jobs.pathForNumber(0), "Receipts"));

  // Button 1 and button 2 exchange their jobs; a stale swap file is left alone.
  ASSERT_TRUE(KTRScanJobDirectory::exchangeJobs(jobs.pathForNumber(0), jobs.pathForNumber(1)));
  EXPECT_EQ(bytesOf(jobs.pathForNumber(0)), invoices);
  EXPECT_EQ(bytesOf(jobs.pathForNumber(1)), receipts);
  EXPECT_EQ(bytesOf(jobs.folder() + "/_del_.plist"), "stale");
  // The three entries are the two jobs and the stale swap file.
  EXPECT_EQ(entries(jobs.folder()).size(), 3u) << "no swap file is left";

  // Not a job: refused, every entry as it was.
  touch(jobs.pathForNumber(2), "not a property list");
  ASSERT_TRUE(NSFileManager::createDirectoryAtPath(jobs.pathForNumber(3) + "/inside", true));
  const auto before = entries(jobs.folder());
  // 2 is unreadable, 3 is a folder and 4 does not exist. Job 0 is valid each time, so the refusal
  // comes from the other path, and neither side may change.
  for (long other : {2L, 3L, 4L}) {
    SCOPED_TRACE(other);
    std::string why;
    EXPECT_FALSE(KTRScanJobDirectory::exchangeJobs(jobs.pathForNumber(0), jobs.pathForNumber(other), &why));
    EXPECT_FALSE(why.empty());
    EXPECT_FALSE(KTRScanJobDirectory::writeJobName(jobs.pathForNumber(other), "Utility"));
    EXPECT_EQ(entries(jobs.folder()), before);
  }
  // A job cannot be exchanged with itself, even though the file is a valid job.
  EXPECT_FALSE(KTRScanJobDirectory::exchangeJobs(jobs.pathForNumber(0), jobs.pathForNumber(0)));
  EXPECT_EQ(entries(jobs.folder()), before);
}

TEST(ScanJobDirectory, ApplyingAJobReplacesTheProfileWholeOrNotAtAll) {
  TempRoot root;
  const KTRScanJobDirectory jobs(root.file("Profiles"));
  const std::string profile = root.file("Profile/Profile.plist");
  PropertyList current = jobNamed("", 150);
  // This key is in the old profile but not in the job. It must be gone after applying, which tells
  // replacing the profile from merging into it.
  current.setObjectForKey(7, "PhotoLimitForEdit");
  writeJobFile(profile, current);
  writeJobFile(jobs.pathForNumber(0), jobNamed("Receipts", 600));

  ASSERT_TRUE(KTRScanJobDirectory::applyJob(jobs.pathForNumber(0), profile));
  EXPECT_EQ(PropertyList::readFile(profile), jobNamed("", 600)) << "the job, with an empty name";
  // The name is emptied in the profile's copy; the stored job keeps its own.
  EXPECT_EQ(PropertyList::readFile(jobs.pathForNumber(0)), jobNamed("Receipts", 600));
  EXPECT_EQ(NSFileManager::contentsOfDirectoryAtPath(root.file("Profile")), std::vector<std::string>{"Profile.plist"});

  // A job that vanished, one that turned unreadable, a folder in its place: the profile stays.
  const std::string applied = bytesOf(profile);
  touch(jobs.pathForNumber(1), "<plist><dict>");
  ASSERT_TRUE(NSFileManager::createDirectoryAtPath(jobs.pathForNumber(2), true));
  // 1 holds text that breaks off, 2 is a folder and 3 was not written. The profile is compared by
  // bytes, so even rewriting it with equal contents in another form would fail.
  for (long number : {1L, 2L, 3L}) {
    SCOPED_TRACE(number);
    std::string why;
    EXPECT_FALSE(KTRScanJobDirectory::applyJob(jobs.pathForNumber(number), profile, &why));
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(bytesOf(profile), applied);
  }
}

// A configuration: the profile set aside under a free swap name, the job standing in for it;
// then OK (the edited profile becomes the job) or Cancel; the profile always comes back.
TEST(ScanJobDirectory, AConfigurationEndsWithTheJobEditedOrAsItWasAndTheProfileBack) {
  TempRoot root;
  const KTRScanJobDirectory jobs(root.file("Profiles"));
  const std::string folder = root.file("Profile"), profile = folder + "/Profile.plist";
  writeJobFile(profile, jobNamed("", 150));
  writeJobFile(jobs.pathForNumber(0), jobNamed("Receipts", 600));
  touch(folder + "/_del_.plist", "stale");
  // Taken before the first round, since each round must bring the profile back to exactly these
  // bytes.
  const std::string profileBytes = bytesOf(profile), jobBytes = bytesOf(jobs.pathForNumber(0));

  // Cancel has to run first. It leaves the job as it was, so the second round still finds
  // jobBytes; after OK the job holds 1200 dpi and that comparison would fail.
  for (bool ok : {false, true}) {
    SCOPED_TRACE(ok ? "OK" : "Cancel");
    auto configuration = KTRScanJobDirectory::beginConfiguration(jobs.pathForNumber(0), profile);
    ASSERT_TRUE(configuration);
    // The stale file occupies "_del_.plist", so the profile goes to the next free name. The second
    // round gets the same name because the first one has freed it.
    EXPECT_EQ(configuration->setAside, folder + "/_del_1.plist");
    EXPECT_EQ(bytesOf(configuration->setAside), profileBytes);
    // The job stands in byte for byte, name included, whereas applyJob empties the name.
    EXPECT_EQ(bytesOf(profile), jobBytes);
    // The panel's answer: its delegates store the edited options into the profile.
    ASSERT_TRUE(PropertyList::writeFileAtomically(profile, jobNamed("Receipts", 1200)));
    if (ok) {
      ASSERT_TRUE(KTRScanJobDirectory::commitConfiguration(*configuration));
      EXPECT_EQ(PropertyList::readFile(jobs.pathForNumber(0)), jobNamed("Receipts", 1200));
    } else {
      ASSERT_TRUE(KTRScanJobDirectory::cancelConfiguration(*configuration));
      EXPECT_EQ(bytesOf(jobs.pathForNumber(0)), jobBytes);
    }
    EXPECT_EQ(bytesOf(profile), profileBytes);
    // Comparing the whole folder shows that the swap file is gone after either answer and that the
    // stale one was not used.
    EXPECT_EQ(entries(folder), (std::map<std::string, std::string>{{"Profile.plist", profileBytes}, {"_del_.plist", "stale"}}));
  }

  // OK with an edited profile that cannot be read: the job stays, the profile comes back.
  const std::string edited = bytesOf(jobs.pathForNumber(0));
  auto configuration = KTRScanJobDirectory::beginConfiguration(jobs.pathForNumber(0), profile);
  ASSERT_TRUE(configuration);
  touch(profile, "<plist>");
  // False does not mean that nothing was done: the broken edit is dropped and the profile is
  // already back in its place when the call returns.
  EXPECT_FALSE(KTRScanJobDirectory::commitConfiguration(*configuration));
  EXPECT_EQ(bytesOf(jobs.pathForNumber(0)), edited);
  EXPECT_EQ(bytesOf(profile), profileBytes);
}

TEST(ScanJobDirectory, AConfigurationThatCannotBeginChangesNothing) {
  TempRoot root;
  const KTRScanJobDirectory jobs(root.file("Profiles"));
  const std::string folder = root.file("Profile"), profile = folder + "/Profile.plist";
  writeJobFile(profile, jobNamed("", 150));
  writeJobFile(jobs.pathForNumber(0), jobNamed("Receipts", 600));
  touch(jobs.pathForNumber(1), "<plist><dict>");
  ASSERT_TRUE(NSFileManager::createDirectoryAtPath(jobs.pathForNumber(2), true));
  // The job number selects the file prepared above: 0 is valid, 1 unreadable, 2 a folder, and 3
  // does not exist.
  struct Case {
    const char* name;
    long job;
    bool profileMissing;
  };
  const Case cases[] = {
      {"a job that vanished", 3, false}, {"an unreadable job", 1, false}, {"a folder of a job's name", 2, false},
      {"no profile to set aside", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The removal lasts for the rest of the loop, so this case comes last; the earlier ones need a
    // profile in order to fail because of the job. Job 0 is valid, which leaves the missing
    // profile as the only reason.
    if (c.profileMissing) { ASSERT_TRUE(NSFileManager::removeItemAtPath(profile)); }
    // Taken after the removal, so in the last case the folder must stay without a profile: the job
    // may not be put in its place when there is nothing to set aside.
    const auto before = entries(folder), jobsBefore = entries(jobs.folder());
    std::string why;
    EXPECT_FALSE(KTRScanJobDirectory::beginConfiguration(jobs.pathForNumber(c.job), profile, &why));
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(entries(folder), before);
    EXPECT_EQ(entries(jobs.folder()), jobsBefore);
  }
}

}  // namespace
