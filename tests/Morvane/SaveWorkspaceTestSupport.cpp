/*
 * Gives each test a fresh temporary root and a fixed clock, then lets it store profiles, settings,
 * files and scans before a controller exists. SetUp makes the window and an empty tab view; wake()
 * then creates the controller, fills the tab view and calls awakeFromNib, so whatever a test wants
 * on disk at waking must be written first. The log helpers build on one another: traceLines
 * filters logLines, which splits what readBytes returns for the current log file.
 */
#include "SaveWorkspaceTestSupport.h"

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

#include "AppKit/NSApplication.h"
#include "Foundation/Date.h"
#include "Foundation/FileManager.h"
#include "Foundation/Path.h"
#include "KTRMorvaneUtility/KTRImageUtility.h"
#include "KTRMorvaneUtility/KTRMorvaneCommonUtility.h"
#include "KTRMorvaneUtility/writeLog.h"
#include "Morvane/KTRScanFileManager.h"

std::string SaveWorkspaceTest::profilePath() { return KTRMorvaneCommonUtility::sharedCommonUtility().getProfilePlist(); }

std::string SaveWorkspaceTest::settingsPath() {
  return KTRMorvaneCommonUtility::sharedCommonUtility().getMorvaneSettingsPlist();
}

// Whatever makes readFile return no value ends as a default PropertyList, so the caller cannot
// tell the reason.
PropertyList SaveWorkspaceTest::readPlist(const std::string& path) { return PropertyList::readFile(path).value_or(PropertyList()); }

void SaveWorkspaceTest::writePlist(const std::string& path, const PropertyList& value) {
  NSFileManager::createDirectoryAtPath(stringByDeletingLastPathComponent(path), true);
  // A fatal assertion returns from this helper only; the calling test goes on.
  ASSERT_TRUE(PropertyList::writeFileAtomically(path, value)) << path;
}

std::string SaveWorkspaceTest::readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  // A missing or empty file inserts nothing and sets failbit on s, but str() still returns an
  // empty string, so both read alike.
  s << in.rdbuf();
  return s.str();
}

void SaveWorkspaceTest::writeBytes(const std::string& path, const std::string& bytes) {
  NSFileManager::createDirectoryAtPath(stringByDeletingLastPathComponent(path), true);
  ASSERT_TRUE(NSFileManager::createFileAtPath(path, bytes)) << path;
}

PropertyList SaveWorkspaceTest::profileWithCurrent(const PropertyList& current) {
  PropertyList root = PropertyList::dictionary();
  // This must stay a reference: a copy would take the "Current" entry without changing the
  // returned root.
  PropertyList& scanUtility = root.mutableDictionaryForKey("ScanUtility");
  if (!current.isNone()) scanUtility.setObjectForKey(current, "Current");
  return root;
}

PropertyList SaveWorkspaceTest::settingsWithHistory(const std::vector<std::string>& paths) {
  PropertyList history = PropertyList::array();
  for (const std::string& path : paths) history.addObject(path);
  PropertyList root = PropertyList::dictionary();
  root.setValueForKeyPath(history, {"ScanUtility", "Current", "SavePaths"});
  return root;
}

std::vector<std::string> SaveWorkspaceTest::logLines() {
  std::vector<std::string> lines;
  std::istringstream in(readBytes(currentLogFilePath()));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> SaveWorkspaceTest::traceLines() {
  std::vector<std::string> trace;
  for (const std::string& line : logLines()) {
    // The text starts after the first "] ": in "[t] --> open" that is found at 2, so the text from
    // 4 on is "--> open".
    const size_t at = line.find("] ");
    if (at == std::string::npos) continue;
    const std::string text = line.substr(at + 2);
    if (hasPrefix(text, "--> ") || hasPrefix(text, "<-- ")) trace.push_back(text);
  }
  return trace;
}

void SaveWorkspaceTest::SetUp() {
  setenv("TZ", "UTC", 1);
  tzset();
  NSApplication::sharedApplication();
  Clock::setNow(kSaveNow);
  root = std::make_unique<TempRoot>();
  screen = std::make_unique<ScopedScreenFrame>(NSMakeRect(0, 0, 1920, 1080), NSMakeRect(0, 25, 1920, 1055));
  window = std::make_shared<NSWindow>(NSMakeRect(0, 0, 1122, 670), NSWindowStyleMaskBorderless);
  tabView = KTRTabView::initWithFrame(window->contentView()->bounds());
  tabView->setTabViewHeight(0);
  window->contentView()->addSubview(tabView);
}

void SaveWorkspaceTest::TearDown() {
  // The controller holds plain pointers to the window and the tab view, so it goes before either
  // of them.
  controller.reset();
  window->close();
  screen.reset();
  Clock::useSystemClock();
}

KTRSaveUtilityTabViewController& SaveWorkspaceTest::wake() {
  controller = std::make_unique<KTRSaveUtilityTabViewController>(NSRect{});
  // The Save view comes last, at index 2; the two plain views only hold the places before it.
  for (auto view : {std::make_shared<NSView>(), std::make_shared<NSView>(), controller->view()}) {
    auto item = KTRTabViewItem::initWithItemType(0);
    item->setView(view);
    tabView->addTabViewItem(item);
  }
  // Both pointers are set before awakeFromNib so that it can use them; the fixture keeps
  // ownership.
  controller->mainWindow = window.get();
  controller->mainTabView = tabView.get();
  controller->awakeFromNib();
  return *controller;
}

void SaveWorkspaceTest::addSmallScans(int count) {
  KTRImageUtility& images = KTRImageUtility::sharedImageUtility();
  // 8 x 6 pixels of 3 bytes make 144 bytes, in rows of 24.
  std::vector<uint8_t> pixels(8 * 6 * 3, 90);
  for (int i = 1; i <= count; ++i) {
    KTRImageBuffer* image =
        images.createImageBufferFromScannedDataWithByteAndPixelAndLineAndResolutionAndRGBAndBottomUpAndScanBit(
            pixels.data(), 8 * 3, 8, 6, 150, true, false, 24);
    EXPECT_TRUE(KTRScanFileManager::sharedScanFileManager()->addCurrentRoundScannedFileAtURLWithImageBufferShowPanel(
        NSURL::fileURLWithPath(root->file("Scans/Scan-" + std::to_string(i) + ".tiff")), image));
    images.deleteImageBuffer(image);
  }
}
