#pragma once
// Shared set-up of the Save workspace's tests: a temporary root, a fixed clock, a fixed screen,
// the modal script, and the Save controller on its own, woken with a main window and a tab view
// of three items (Scan, Edit, Save) as the main interface connects them.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AppKit/NSWindow.h"
#include "Foundation/PropertyList.h"
#include "KTRMorvaneUIKit/KTRTabView.h"
#include "Morvane/KTRSaveUtilityTabViewController.h"
#include "support/ModalScript.h"
#include "support/ScreenFrame.h"
#include "support/TempRoot.h"

// The fixed time of the tests' clock, and its "MM-dd-yyyy-HH-mm" text in the tests' time zone.
inline constexpr double kSaveNow = 1'800'000'000;  // 2027-01-15 08:00:00 UTC
inline constexpr const char kSaveNowText[] = "01-15-2027-08-00";

class SaveWorkspaceTest : public ::testing::Test {
 public:
  static std::string profilePath();
  static std::string settingsPath();
  // Whole files, read and written as the program does; a missing file reads as none.
  static PropertyList readPlist(const std::string& path);
  static void writePlist(const std::string& path, const PropertyList& value);
  static std::string readBytes(const std::string& path);
  static void writeBytes(const std::string& path, const std::string& bytes);
  // A ProfilePlist whose "ScanUtility" holds "Current" = current (none: no "Current").
  static PropertyList profileWithCurrent(const PropertyList& current);
  // A SettingsPlist whose "ScanUtility" -> "Current" -> "SavePaths" holds paths.
  static PropertyList settingsWithHistory(const std::vector<std::string>& paths);
  // The lines of the log written so far.
  static std::vector<std::string> logLines();
  // The "--> " and "<-- " lines of the log, without their time stamp and source.
  static std::vector<std::string> traceLines();
  // Adds count small scans (8 x 6 pixels) to the current round, their files at
  // <root>/Scans/Scan-<n>.tiff.
  void addSmallScans(int count);

 protected:
  void SetUp() override;
  void TearDown() override;
  // The controller's view at the tab view's content size, connected and woken.
  KTRSaveUtilityTabViewController& wake();
  void selectTab(long index) { tabView->selectTabViewItemAtIndex(index); }

  std::unique_ptr<TempRoot> root;
  std::unique_ptr<ScopedScreenFrame> screen;
  ModalScript modal;
  std::shared_ptr<NSWindow> window;
  std::shared_ptr<KTRTabView> tabView;
  std::unique_ptr<KTRSaveUtilityTabViewController> controller;
};
