/*
 * Keeps scan jobs as property-list files in one folder and asks the file system again on every
 * call, so no list can go stale. The folder is seen in two ways: jobs() goes by file name alone
 * and feeds counting and the choice of a slot, while listedJobs() goes by what a file contains. A
 * new job passes from slotForNewJob to writeJob with the number chosen. The panel's operations
 * check a job through readJobBytes before they move or write anything. A configuration starts with
 * beginConfiguration, whose result carries the set-aside path that commit or cancel needs to
 * restore the profile.
 */
#include "Morvane/KTRScanJobDirectory.h"

#include <algorithm>
#include <utility>

#include "Foundation/FileManager.h"
#include "Foundation/Path.h"

namespace {
constexpr const char kSuffix[] = "-Profile.plist";
constexpr size_t kSuffixLength = sizeof(kSuffix) - 1;
constexpr size_t kMostDigits = 9;  // a number well inside long on every platform
}  // namespace

KTRScanJobDirectory::KTRScanJobDirectory(std::string folder) : folder_(std::move(folder)) {}

// A negative number is named as 0, so callers that must not touch job 00 have to refuse negatives
// themselves, as writeJob does.
std::string KTRScanJobDirectory::fileNameForNumber(long number) {
  return stringWithFormat("%02d", number < 0 ? 0L : number) + kSuffix;
}

std::optional<long> KTRScanJobDirectory::numberOfFileName(const std::string& name) {
  // The size test comes first so that the subtraction cannot wrap around; it also turns away a
  // name that is the bare suffix with no digits.
  if (name.size() <= kSuffixLength || name.compare(name.size() - kSuffixLength, kSuffixLength, kSuffix) != 0)
    return std::nullopt;
  const std::string digits = name.substr(0, name.size() - kSuffixLength);
  if (digits.size() < 2 || digits.size() > kMostDigits) return std::nullopt;
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  // Cannot throw: the text is two to nine ASCII digits by now. "007" gives 7 here and is then
  // turned away, because 7 is written back as "07".
  const long number = std::stol(digits);
  // Only the name "%02d" gives: "00".."99", then no leading zero.
  if (fileNameForNumber(number) != name) return std::nullopt;
  return number;
}

std::vector<KTRScanJobDirectory::Job> KTRScanJobDirectory::jobs() const {
  std::vector<Job> found;
  for (const std::string& name : NSFileManager::contentsOfDirectoryAtPath(folder_)) {
    if (const auto number = numberOfFileName(name)) found.push_back({*number, stringByAppendingPathComponent(folder_, name)});
  }
  // No two jobs can tie, since a number is accepted from just one spelling of the name.
  std::sort(found.begin(), found.end(), [](const Job& a, const Job& b) { return a.number < b.number; });
  return found;
}

long KTRScanJobDirectory::count() const { return static_cast<long>(jobs().size()); }

std::string KTRScanJobDirectory::pathForNumber(long number) const {
  return stringByAppendingPathComponent(folder_, fileNameForNumber(number));
}

// Relies on jobs() being sorted. With 00, 01 and 03 stored and a limit of 5, the walk stops at
// index 2, giving number 2 at position 3. With a limit of 3 the same folder is full, so job 03 is
// replaced and keeps position 3.
std::optional<KTRScanJobDirectory::Slot> KTRScanJobDirectory::slotForNewJob(long limit) const {
  // Also protects stored.back() below: with a limit of at least 1, a full folder holds at least
  // one job.
  if (limit <= 0) return std::nullopt;
  const std::vector<Job> stored = jobs();
  const long count = static_cast<long>(stored.size());
  if (count >= limit) return Slot{stored.back().number, count, true};
  // The numbers are in order: the first one that differs from its index is free.
  long number = 0;
  for (const Job& job : stored) {
    if (job.number != number) break;
    ++number;
  }
  // All lower numbers are taken when the walk stops, so the position is the number plus one.
  return Slot{number, number + 1, false};
}

bool KTRScanJobDirectory::writeJob(long number, const PropertyList& job) const {
  // A negative number would otherwise be named as 00 and overwrite that job.
  if (number < 0 || !NSFileManager::createDirectoryAtPath(folder_, true)) return false;
  return PropertyList::writeFileAtomically(pathForNumber(number), job);
}

// ---- The Scan workspace's job panel ----

namespace {
// Returns false whatever happens, so a caller can record the reason and leave in one statement;
// why may be null.
bool fail(std::string* why, const std::string& reason) {
  if (why) *why = reason;
  return false;
}

std::nullopt_t none(std::string* why, const std::string& reason) {
  fail(why, reason);
  return std::nullopt;
}

// The bytes of a job file and what they read as.
struct JobBytes {
  // Kept beside the parsed form so that a configuration can copy the file byte for byte instead of
  // writing it out anew from the parsed list.
  std::string bytes;
  PropertyList job;
};

std::optional<JobBytes> readJobBytes(const std::string& path, std::string* why) {
  const auto attributes = NSFileManager::attributesOfItemAtPath(path);
  if (!attributes) return none(why, path + " does not exist");
  if (!attributes->isRegularFile || attributes->isSymbolicLink) return none(why, path + " is not a file");
  auto bytes = NSFileManager::contentsAtPath(path, PropertyList::kMaxParseBytes);
  if (!bytes) return none(why, path + " cannot be read");
  auto job = PropertyList::fromBytes(*bytes);
  if (!job || job->type() != PropertyList::Type::Dictionary) return none(why, path + " is no property list");
  const PropertyList* scan = job->objectForKey("ScanUtility");
  if (!scan || scan->type() != PropertyList::Type::Dictionary) return none(why, path + " holds no scan job");
  return JobBytes{std::move(*bytes), std::move(*job)};
}

bool moveItem(const std::string& from, const std::string& to, std::string* why) {
  FileError error;
  if (NSFileManager::moveItemAtPath(from, to, &error)) return true;
  return fail(why, error.message.empty() ? from + " could not be moved to " + to : error.message);
}

// Puts the bytes of the file set aside back at path (replacing what is there whole), then
// removes the file set aside.
bool bringBack(const std::string& setAside, const std::string& path, std::string* why) {
  // The set-aside file is removed only after its bytes have been written back, so a failed read or
  // write leaves that copy of the profile in place.
  const auto bytes = NSFileManager::contentsAtPath(setAside, PropertyList::kMaxParseBytes);
  if (!bytes) return fail(why, "the profile set aside as " + setAside + " cannot be read");
  FileError error;
  if (!NSFileManager::createFileAtPath(path, *bytes, true, &error))
    return fail(why, path + " could not be written back: " + error.message);
  NSFileManager::removeItemAtPath(setAside);
  return true;
}
}  // namespace

std::optional<PropertyList> KTRScanJobDirectory::readJobFile(const std::string& path, std::string* why) {
  auto read = readJobBytes(path, why);
  if (!read) return std::nullopt;
  return std::move(read->job);
}

std::vector<KTRScanJobDirectory::Job> KTRScanJobDirectory::listedJobs() const {
  std::vector<std::string> names = NSFileManager::contentsOfDirectoryAtPath(folder_);
  std::stable_sort(names.begin(), names.end(),
                   [](const std::string& a, const std::string& b) { return caseInsensitiveCompare(a, b) < 0; });
  std::vector<Job> listed;
  for (const std::string& name : names) {
    if (pathExtension(name) != "plist") continue;
    const std::string path = stringByAppendingPathComponent(folder_, name);
    // The number is the count listed so far, not the one in the file name, so skipped files leave
    // no gap: with "a.plist" and "C.plist" as jobs and "b.txt" between them, the two get 0 and 1.
    if (isJobFile(path)) listed.push_back({static_cast<long>(listed.size()), path});
  }
  return listed;
}

std::string KTRScanJobDirectory::swapPathInFolder(const std::string& folder) {
  std::string path = stringByAppendingPathComponent(folder, "_del_.plist");
  // A link counts as taken even when it leads nowhere.
  for (long n = 1; NSFileManager::attributesOfItemAtPath(path); ++n)
    path = stringByAppendingPathComponent(folder, stringWithFormat("_del_%d.plist", n));
  return path;
}

bool KTRScanJobDirectory::writeJobName(const std::string& path, const std::string& name, std::string* why) {
  auto job = readJobFile(path, why);
  if (!job) return false;
  job->setObjectForKey(name, "Name");
  if (!PropertyList::writeFileAtomically(path, *job)) return fail(why, path + " could not be written");
  return true;
}

bool KTRScanJobDirectory::exchangeJobs(const std::string& a, const std::string& b, std::string* why) {
  if (a == b) return fail(why, "a job cannot change places with itself");
  // Both files are checked before the first rename, so a path that is no job file stops the
  // exchange with nothing moved.
  if (!readJobFile(a, why) || !readJobFile(b, why)) return false;
  const std::string swap = swapPathInFolder(stringByDeletingLastPathComponent(b));
  if (!moveItem(b, swap, why)) return false;
  if (!moveItem(a, b, why)) {
    // Undo moves pass a null why so that the reason of the move that failed is kept.
    moveItem(swap, b, nullptr);
    return false;
  }
  if (!moveItem(swap, a, why)) {
    // At this point b holds a's job and the swap name holds b's. The order matters: a's job must
    // leave b before b's own can return there.
    moveItem(b, a, nullptr);
    moveItem(swap, b, nullptr);
    return false;
  }
  return true;
}

bool KTRScanJobDirectory::applyJob(const std::string& job, const std::string& profile, std::string* why) {
  auto read = readJobFile(job, why);
  if (!read) return false;
  // Changes only the copy in memory; the job file keeps its name.
  read->setObjectForKey("", "Name");
  if (!PropertyList::writeFileAtomically(profile, *read)) return fail(why, profile + " could not be written");
  return true;
}

std::optional<KTRScanJobDirectory::Configuration> KTRScanJobDirectory::beginConfiguration(const std::string& job,
                                                                                          const std::string& profile,
                                                                                          std::string* why) {
  // The job is read in full before the profile is moved, so an unusable job leaves the profile
  // where it is.
  const auto read = readJobBytes(job, why);
  if (!read) return std::nullopt;
  Configuration configuration{job, profile, swapPathInFolder(stringByDeletingLastPathComponent(profile))};
  if (!NSFileManager::isRegularFileAtPath(profile)) return none(why, profile + " is not a file");
  if (!moveItem(profile, configuration.setAside, why)) return std::nullopt;
  FileError error;
  if (!NSFileManager::createFileAtPath(profile, read->bytes, true, &error)) {
    fail(why, profile + " could not be written: " + error.message);
    moveItem(configuration.setAside, profile, nullptr);
    return std::nullopt;
  }
  return configuration;
}

bool KTRScanJobDirectory::commitConfiguration(const Configuration& configuration, std::string* why) {
  // The edited profile has to pass as a job file before it may replace the job. It is read first
  // because bringBack overwrites it.
  const auto edited = readJobBytes(configuration.profile, why);
  FileError error;
  if (!edited || !NSFileManager::createFileAtPath(configuration.job, edited->bytes, true, &error)) {
    // When the read failed, readJobBytes has already given the reason, and error holds nothing to
    // report.
    if (edited) fail(why, configuration.job + " could not be written: " + error.message);
    // The job stays as it was; the profile comes back all the same.
    bringBack(configuration.setAside, configuration.profile, nullptr);
    return false;
  }
  return bringBack(configuration.setAside, configuration.profile, why);
}

// Dropping the edits needs no step on the job file, since beginConfiguration only read it;
// restoring the profile overwrites the edited copy.
bool KTRScanJobDirectory::cancelConfiguration(const Configuration& configuration, std::string* why) {
  return bringBack(configuration.setAside, configuration.profile, why);
}
