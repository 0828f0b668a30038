#pragma once
// Shared set-up of the shell's tests: a temporary root for every folder, a fixed screen, a
// recording launcher, the modal script, a fixed clock, and the main interface loaded and
// launched the way the application does it.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Foundation/Geometry.h"
#include "Foundation/NotificationCenter.h"
#include "Foundation/PropertyList.h"
#include "Foundation/Task.h"
#include "Morvane/KTRMainInterface.h"
#include "Morvane/KTRScanUtilityDelegate.h"
#include "support/ModalScript.h"
#include "support/ScreenFrame.h"
#include "support/TempRoot.h"

// The screen every shell test runs on: 1920 x 1080 with a 25-point bar at the bottom.
inline const NSRect kShellScreenFrame = NSMakeRect(0, 0, 1920, 1080);
inline const NSRect kShellVisibleFrame = NSMakeRect(0, 25, 1920, 1055);
// The fixed time of the tests' clock.
inline constexpr double kShellNow = 1'800'000'000;

// Records the notifications of the given names posted on the default centre.
class NotificationRecorder {
 public:
  explicit NotificationRecorder(const std::vector<std::string>& names);
  ~NotificationRecorder();
  std::vector<std::string> names() const;
  const std::vector<NSNotification>& notifications() const { return seen_; }
  void clear() { seen_.clear(); }

 private:
  std::vector<NSNotification> seen_;
};

// A Scan workspace stand-in behind the scan bridge: records what the bridge forwards.
class RecordingScanDelegate : public KTRScanUtilityDelegate {
 public:
  RecordingScanDelegate();    // becomes the bridge's delegate
  ~RecordingScanDelegate() override;
  // Becomes the bridge's delegate again (the Scan workspace takes the bridge when it wakes).
  void install();
  void KTRScanUtilityShowPanel() override { calls.push_back("showPanel"); }
  ScanRunResult KTRScanUtilityDoScan() override { calls.push_back("doScan"); return 0; }
  void KTRScanUtilityDoCalibration() override { calls.push_back("doCalibration"); }
  void KTRScanUtilitySkipScan(bool skip) override { calls.push_back(skip ? "skipScan YES" : "skipScan NO"); }
  void KTRScanUtilitySetNextScan(bool) override { calls.push_back("setNextScan"); }
  bool KTRScanUtilityIsHWScan() override { return false; }
  void KTRScanUtilityAddPhoto(const std::vector<std::string>&) override { calls.push_back("addPhoto"); }
  std::vector<std::string> calls;
};

class ShellTest : public ::testing::Test {
 public:
  // A file of `bytes` bytes at path, with its parent folders.
  static void writeFile(const std::string& path, const std::string& bytes = "x");
  static bool exists(const std::string& path);
  // Adds one image (its working copy in the temporary directory) to the current round.
  static void addImageToRound(const std::string& name = "Scan-0001.tiff");
  static size_t roundCount();
  // Writes one key of the SettingsPlist.
  static void setSetting(const std::string& key, const PropertyList& value);

 protected:
  void SetUp() override;
  void TearDown() override;
  // Loads the main interface (window, menu, controllers) and, with launch, sends the delegate
  // applicationDidFinishLaunching as the run loop does.
  KTRMainInterface& loadInterface(bool launch = true);

  std::unique_ptr<TempRoot> root;
  std::unique_ptr<ScopedScreenFrame> screen;
  std::unique_ptr<RecordingLauncher> launcher;
  ModalScript modal;
};
