#pragma once
// Shared set-up of the Scan workspace's tests: a temporary root holding the default settings
// and profile, the modal script, and a Scan workspace woken in a window of its own, wired as
// the main interface wires it.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "AppKit/NSWindow.h"
#include "KTRMorvaneUIKit/KTRProgressPanelLite.h"
#include "KTRMorvaneUIKit/KTRTabView.h"
#include "Foundation/Geometry.h"
#include "Foundation/PropertyList.h"
#include "Morvane/KTRScanUtilityTabViewController.h"
#include "ScanAPI/SimScannerControl.h"
#include "support/ModalScript.h"
#include "support/TempRoot.h"

// A page as a preview scan of the whole bed gives it (8.5 x 11.75 inches at 300 dpi): a
// printed report with a heading, lines of text, a table and a photograph, lying near the
// top-left corner of the light bed. Written as a TIFF; YES when written.
bool writeDrawnPreviewPage(const std::string& path);

// A picture of a few coloured bands, as a scanned photo might be, written at path (the seed
// shifts the bands); a failure to write it fails the test.
void writePhoto(const std::string& path, int seed);

// The control functions of the simulated driver, from the copy the program loads (loaded here
// first when it is not yet). Every test process starts with the driver's defaults.
SimScannerControl& simulatedScanner();

class ScanWorkspaceTest : public ::testing::Test {
 public:
  // The files, read whole; an empty dictionary when missing.
  static PropertyList settings();
  static PropertyList profile();
  // Writes one value of the SettingsPlist at a key path (dictionaries made as needed).
  static void setSetting(const PropertyList::KeyPath& path, const PropertyList& value);
  // Replaces the profile's "ScanUtility"/"Current" with "Default" changed by these keys.
  static void setCurrentProfile(const std::vector<std::pair<std::string, PropertyList>>& keys);
  // Stores a scan job as "Save this flow" does: the profile as it is now, named name, with
  // "Current" ("Default" changed) by the keys, as the job numbered number of folder (the
  // profile directory when empty). Answers its path.
  static std::string writeScanJob(long number, const std::string& name,
                                  const std::vector<std::pair<std::string, PropertyList>>& keys = {},
                                  const std::string& folder = "");

 protected:
  void SetUp() override;
  void TearDown() override;

  // A Scan workspace of that size in a window of the same size, woken.
  KTRScanUtilityTabViewController& wake(NSSize size = NSMakeSize(1122, 600));
  // Destroys the workspace and its window.
  void destroy();

  std::unique_ptr<TempRoot> root;
  ModalScript modal;
  std::shared_ptr<NSWindow> window;
  std::unique_ptr<KTRScanUtilityTabViewController> controller;
};

// Scan runs over the simulated driver (reset to its defaults), with diagnostic images off and
// the clock at 9 March 2026, noon UTC. The round is emptied afterwards.
class ScanRunTest : public ScanWorkspaceTest {
 public:
  static constexpr double kNinthOfMarch = 1773057600;

 protected:
  void SetUp() override;
  void TearDown() override;

  // A workspace whose main tab view (Scan, Edit, Save) shows the index given.
  KTRScanUtilityTabViewController& wakeShowing(long shown);
  // A small, quick scan: A4 at 50 dpi.
  static void chooseSmallScan(KTRScanUtilityTabViewController& scan);
  // Adds count small grey images to the round.
  static void addImagesToRound(int count);
  static int64_t roundCount();
  // The progress panel of the run in the modal loop, or null.
  static std::shared_ptr<KTRProgressPanelLite> runningPanel();
  // The messages of the alerts run so far, in order.
  std::vector<std::string> alertMessages() const;

  std::shared_ptr<KTRTabView> tabs;
};
