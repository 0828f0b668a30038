#pragma once
// A sharing dispatcher that shares nothing and records every call, for the program's tests.
//
//   RecordingSharingTool sharing;            // KTRFileSharingTool::shareTool() answers it
//   sharing.setAnswer(false);                // what the operations with an answer answer (YES)
//   sharing.setTargetsReachable(false);      // canShareToTarget's answer (YES)
//   sharing.setAction([&](const RecordingSharingTool::Call& call) { ...; return true; });
//   ... run the code ...
//   EXPECT_EQ(sharing.calls()[0].operation, "shareFilesToPicasa");
//
// Each call is recorded before its action runs, with which of its files existed at that
// moment. Header only: the program's test executables link the program library, the shared
// test support does not. Main thread.
#include <functional>
#include <string>
#include <vector>

#include "Foundation/FileManager.h"
#include "Morvane/KTRFileSharingTool.h"

class RecordingSharingTool : public KTRFileSharingTool {
 public:
  struct Call {
    std::string operation;             // "shareFilesToPicasa", "shareFilesToPrinterAndRatio", ...
    std::vector<NSURL> files;          // the file URLs given (empty for Dropbox and iCloud Drive)
    std::vector<bool> fileExisted;     // per file: something stood at its path when called
    std::string saveFormat;            // Dropbox and iCloud Drive
    CellList cells;                    // Dropbox and iCloud Drive
    double ratio = 0;                  // shareFilesToPrinterAndRatio
  };
  // Runs inside every call; what it answers is the call's answer (instead of the fixed one).
  using Action = std::function<bool(const Call& call)>;

  explicit RecordingSharingTool(bool install = true) : installed_(install) {
    if (install) KTRFileSharingTool::setShareToolForTesting(this);
  }
  ~RecordingSharingTool() override {
    if (installed_) KTRFileSharingTool::setShareToolForTesting(nullptr);
  }

  void setAnswer(bool answer) { answer_ = answer; }
  // What canShareToTarget answers for every target (YES); the question is not recorded.
  void setTargetsReachable(bool reachable) { reachable_ = reachable; }
  bool canShareToTarget(long) const override { return reachable_; }
  void setAction(Action action) { action_ = std::move(action); }
  const std::vector<Call>& calls() const { return calls_; }
  // The operations called, in order.
  std::vector<std::string> operations() const {
    std::vector<std::string> names;
    for (const Call& call : calls_) names.push_back(call.operation);
    return names;
  }
  void clear() { calls_.clear(); }

  void shareFilesToFacebook(const std::vector<NSURL>& files) override { record("shareFilesToFacebook", files); }
  void shareFilesToFlickr(const std::vector<NSURL>& files) override { record("shareFilesToFlickr", files); }
  bool shareFilesToPicasa(const std::vector<NSURL>& files) override { return record("shareFilesToPicasa", files); }
  void shareFilesToTwitter(const std::vector<NSURL>& files) override { record("shareFilesToTwitter", files); }
  bool shareFilesToPrinter(const std::vector<NSURL>& files) override { return record("shareFilesToPrinter", files); }
  bool shareFilesToPrinterAndRatio(const std::vector<NSURL>& files, double ratio) override {
    return record("shareFilesToPrinterAndRatio", files, {}, {}, ratio);
  }
  bool shareFilesToEMAIL(const std::vector<NSURL>& files) override { return record("shareFilesToEMAIL", files); }
  bool shareFilesToDropbox(const std::string& saveFormat, const CellList& cells) override {
    return record("shareFilesToDropbox", {}, saveFormat, cells);
  }
  void shareFilesToPinterest(const std::vector<NSURL>& files) override { record("shareFilesToPinterest", files); }
  void shareFilesToCloudPhoto(const std::vector<NSURL>& files) override { record("shareFilesToCloudPhoto", files); }
  void shareFilesToCloudDrive(const std::string& saveFormat, const CellList& cells) override {
    record("shareFilesToCloudDrive", {}, saveFormat, cells);
  }

 private:
  bool record(const char* operation, const std::vector<NSURL>& files, const std::string& saveFormat = {},
              const CellList& cells = {}, double ratio = 0) {
    Call call{operation, files, {}, saveFormat, cells, ratio};
    for (const NSURL& file : files) call.fileExisted.push_back(NSFileManager::fileExistsAtPath(file.path()));
    calls_.push_back(call);
    return action_ ? action_(call) : answer_;
  }

  bool installed_;
  bool answer_ = true;
  bool reachable_ = true;
  Action action_;
  std::vector<Call> calls_;
};
