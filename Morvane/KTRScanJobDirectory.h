#pragma once
// The scan jobs of one folder, without any control. A job is a file named "NN-Profile.plist"
// after its number, in two digits or more ("00", "07", "123"; exactly as "%02d" writes it, so
// "7-Profile.plist" and "007-Profile.plist" are not jobs). Any other entry of the folder, a
// stray ".plist" file included, is neither counted nor numbered nor touched. The n-th job in
// number order answers the scanner's button n.
//
// Every operation lists the folder afresh; a missing or unreadable folder holds no job. Safe
// from any thread (it holds nothing but the folder's path).
#include <optional>
#include <string>
#include <vector>

#include "Foundation/PropertyList.h"

class KTRScanJobDirectory {
 public:
  struct Job {
    long number = 0;
    std::string path;
  };

  // Where a new job is stored: its number, its position in number order counted from 1 once it
  // is stored, and whether it replaces the job that has that number.
  struct Slot {
    long number = 0;
    long position = 1;
    bool replaces = false;
  };

  explicit KTRScanJobDirectory(std::string folder);
  const std::string& folder() const { return folder_; }

  // "%02d-Profile.plist" of a number (0 or more).
  static std::string fileNameForNumber(long number);
  // The number a job's file name carries; nullopt for any other name.
  static std::optional<long> numberOfFileName(const std::string& name);

  // The jobs in number order.
  std::vector<Job> jobs() const;
  long count() const;
  // The path a job of this number has (whether or not it exists).
  std::string pathForNumber(long number) const;

  // Where a new job goes when at most limit jobs may be stored: while fewer than limit are
  // stored, the lowest number no entry of the folder carries (always below the limit); once
  // limit are stored, the job with the highest number, which it replaces. nullopt when the
  // limit is 0 or less: no job can be stored.
  std::optional<Slot> slotForNewJob(long limit) const;

  // Writes job whole and atomically as the job numbered number, replacing only that file (the
  // folder is made when missing). false when it could not be written; the old file then stays.
  bool writeJob(long number, const PropertyList& job) const;

 private:
  std::string folder_;
};
