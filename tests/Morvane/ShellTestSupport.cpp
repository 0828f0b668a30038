/*
 * Puts the process-wide state that the shell depends on (clock, screen frame, launcher,
 * notification centre, scan bridge) under a test's control and gives it back afterwards. SetUp
 * prepares that state before a test body calls loadInterface, so the interface is built against
 * the fixed frame and time. The recorders hook themselves in when built and unhook when destroyed,
 * and so need to live across the action they watch. The static helpers put files, images and
 * settings where the shared utilities look for them.
 */
#include "ShellTestSupport.h"

#include "AppKit/NSApplication.h"
#include "AppKit/NSImage.h"
#include "Foundation/Date.h"
#include "Foundation/FileManager.h"
#include "Foundation/Path.h"
#include "KTRMorvaneUtility/KTRMorvaneCommonUtility.h"
#include "Morvane/KTRAppDelegate.h"
#include "Morvane/KTRScanFileManager.h"
#include "Morvane/KTRScanUtility.h"

// A null object means any sender is recorded. The closure holds the recorder's address, so the
// recorder must stay where it was built until its destructor removes it.
NotificationRecorder::NotificationRecorder(const std::vector<std::string>& names) {
  auto& center = NSNotificationCenter::defaultCenter();
  for (const std::string& name : names)
    center.addObserverSelectorNameObject(this, [this](const NSNotification& n) { seen_.push_back(n); }, name, nullptr);
}

NotificationRecorder::~NotificationRecorder() { NSNotificationCenter::defaultCenter().removeObserver(this); }

std::vector<std::string> NotificationRecorder::names() const {
  std::vector<std::string> result;
  for (const NSNotification& n : seen_) result.push_back(n.name);
  return result;
}

RecordingScanDelegate::RecordingScanDelegate() { install(); }

void RecordingScanDelegate::install() { KTRScanUtility::scanUtility()->setDelegate(this); }

// Clears the bridge only while this object still holds it; a delegate installed later keeps its
// place.
RecordingScanDelegate::~RecordingScanDelegate() {
  if (KTRScanUtility::scanUtility()->delegate() == this) KTRScanUtility::scanUtility()->setDelegate(nullptr);
}

void ShellTest::SetUp() {
  NSApplication::sharedApplication();
  Clock::setNow(kShellNow);
  root = std::make_unique<TempRoot>();
  screen = std::make_unique<ScopedScreenFrame>(kShellScreenFrame, kShellVisibleFrame);
  launcher = std::make_unique<RecordingLauncher>(true);
}

// The root is not reset here: it goes with the fixture object, after the launcher and the screen.
void ShellTest::TearDown() {
  launcher.reset();
  screen.reset();
  Clock::useSystemClock();
}

KTRMainInterface& ShellTest::loadInterface(bool launch) {
  KTRMainInterface& interface = KTRMainInterface::loadMainInterface(NSApplication::sharedApplication());
  if (launch) interface.appDelegate->applicationDidFinishLaunching();
  return interface;
}

void ShellTest::writeFile(const std::string& path, const std::string& bytes) {
  NSFileManager::createDirectoryAtPath(stringByDeletingLastPathComponent(path), true);
  ASSERT_TRUE(NSFileManager::createFileAtPath(path, bytes)) << path;
}

bool ShellTest::exists(const std::string& path) { return NSFileManager::attributesOfItemAtPath(path).has_value(); }

// For the name "Scan-0001.tiff" the working copy is "Scan-0001.tiff.tif", and only that file is
// written; nothing is created at the save path. A failed ASSERT leaves this helper, while the
// calling test runs on.
void ShellTest::addImageToRound(const std::string& name) {
  auto& utility = KTRMorvaneCommonUtility::sharedCommonUtility();
  const std::string copy = utility.getMorvaneTempDirectory() + "/" + name + ".tif";
  NSImage image(NSMakeSize(8, 6));
  ASSERT_TRUE(image.writePNGToFile(copy)) << copy;
  const NSURL url = NSURL::fileURLWithPath(utility.getDefaultSavePath() + "/" + name);
  ASSERT_TRUE(
      KTRScanFileManager::sharedScanFileManager()->addCurrentRoundScannedFileAtURLAndTempImagePathShowPanel(url, copy));
}

size_t ShellTest::roundCount() {
  return KTRScanFileManager::sharedScanFileManager()->getThumbCellsForCurrentRoundScannedFiles().size();
}

void ShellTest::setSetting(const std::string& key, const PropertyList& value) {
  const std::string path = KTRMorvaneCommonUtility::sharedCommonUtility().getMorvaneSettingsPlist();
  // A settings file that can't be read counts as an empty dictionary; otherwise its other keys are
  // written back unchanged.
  PropertyList settings = PropertyList::readFile(path).value_or(PropertyList::dictionary());
  settings.setObjectForKey(value, key);
  ASSERT_TRUE(PropertyList::writeFileAtomically(path, settings));
}
