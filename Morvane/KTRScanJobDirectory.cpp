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

std::string KTRScanJobDirectory::fileNameForNumber(long number) {
  return stringWithFormat("%02d", number < 0 ? 0L : number) + kSuffix;
}

std::optional<long> KTRScanJobDirectory::numberOfFileName(const std::string& name) {
  if (name.size() <= kSuffixLength || name.compare(name.size() - kSuffixLength, kSuffixLength, kSuffix) != 0)
    return std::nullopt;
  const std::string digits = name.substr(0, name.size() - kSuffixLength);
  if (digits.size() < 2 || digits.size() > kMostDigits) return std::nullopt;
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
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
  std::sort(found.begin(), found.end(), [](const Job& a, const Job& b) { return a.number < b.number; });
  return found;
}

long KTRScanJobDirectory::count() const { return static_cast<long>(jobs().size()); }

std::string KTRScanJobDirectory::pathForNumber(long number) const {
  return stringByAppendingPathComponent(folder_, fileNameForNumber(number));
}

std::optional<KTRScanJobDirectory::Slot> KTRScanJobDirectory::slotForNewJob(long limit) const {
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
  return Slot{number, number + 1, false};
}

bool KTRScanJobDirectory::writeJob(long number, const PropertyList& job) const {
  if (number < 0 || !NSFileManager::createDirectoryAtPath(folder_, true)) return false;
  return PropertyList::writeFileAtomically(pathForNumber(number), job);
}
