#pragma once
// The scan jobs of one folder, without any control. The Save workspace stores a job as a file
// named "NN-Profile.plist" after its number, in two digits or more ("00", "07", "123"; exactly as
// "%02d" writes it, so "7-Profile.plist" and "007-Profile.plist" carry no number); counting and
// numbering look only at such names, and no other entry of the folder is counted, numbered or
// replaced.
//
// Every operation lists the folder afresh; a missing or unreadable folder holds no job. Safe
// from any thread (it holds nothing but the folder's path).
//
// The Scan workspace's job panel lists every job file of the folder, whatever its name: a
// regular file (no link) with the extension exactly "plist" that reads as a dictionary holding a
// "ScanUtility" dictionary. What the panel does with the jobs (captions, exchange, apply and
// configuration) touches only such files. No other file is ever written, moved over or removed;
// every step that fails is undone, so a job or the profile is never lost or left half written.
// A reason for each failure is given for the log.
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

  // ---- The Scan workspace's job panel ----
  // The job file at path, read; nullopt for anything that is no job file (see the top).
  static std::optional<PropertyList> readJobFile(const std::string& path, std::string* why = nullptr);
  static bool isJobFile(const std::string& path) { return readJobFile(path).has_value(); }
  // The job files of the folder, whatever their names (extension exactly "plist"), in
  // case-insensitive name order, each numbered by its position from 0: the n-th answers button n.
  std::vector<Job> listedJobs() const;

  // A name for setting a file aside in folder that nothing there carries: "_del_.plist", else
  // "_del_1.plist", "_del_2.plist", ...
  static std::string swapPathInFolder(const std::string& folder);

  // Stores name as the root "Name" of the job file at path.
  static bool writeJobName(const std::string& path, const std::string& name, std::string* why = nullptr);
  // The two job files exchange their contents and keep their names (three renames through a
  // swap name in b's folder).
  static bool exchangeJobs(const std::string& a, const std::string& b, std::string* why = nullptr);
  // The profile becomes the job with an empty root "Name": written whole under a temporary name
  // that then replaces it, so the profile is never missing; left as it was on a failure.
  static bool applyJob(const std::string& job, const std::string& profile, std::string* why = nullptr);

  // A job edited in the profile's place: begin sets the profile aside (under a swap name in its
  // folder) and puts a copy of the job in its place; then exactly one of commit (the edited
  // profile replaces the job and the profile set aside comes back) or cancel (the profile set
  // aside comes back; the job stays as it was). A failed begin changes nothing; a failed commit
  // leaves the job as it was and brings the profile back.
  struct Configuration {
    std::string job, profile, setAside;
  };
  static std::optional<Configuration> beginConfiguration(const std::string& job, const std::string& profile,
                                                         std::string* why = nullptr);
  static bool commitConfiguration(const Configuration& configuration, std::string* why = nullptr);
  static bool cancelConfiguration(const Configuration& configuration, std::string* why = nullptr);

 private:
  std::string folder_;
};
