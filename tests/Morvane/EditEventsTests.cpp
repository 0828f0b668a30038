// The Edit workspace following the workspace switches and the arrival of new images: entering
// Edit (the selection, the one-shot continuous-scan switch and its countdown), the countdown
// and scan loop, new images placed after the selection, imports that add nothing, leaving Edit,
// and the cancelled-editing message. Real settings and profile files on a temporary root, a real
// store, and a scripted Scan workspace behind the scan bridge that adds real images.
#include <gtest/gtest.h>

#include <algorithm>
#include <any>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AppKit/NSApplication.h"
#include "Foundation/Dispatch.h"
#include "Foundation/FileManager.h"
#include "Foundation/Path.h"
#include "Foundation/PropertyList.h"
#include "Foundation/RunLoop.h"
#include "KTRMorvaneUIKit/KTRAlertPanel.h"
#include "KTRMorvaneUIKit/KTRContinuousScanPanel.h"
#include "KTRMorvaneUIKit/KTRTabViewItem.h"
#include "KTRMorvaneUIKit/KTRThumbItemCell.h"
#include "KTRMorvaneUIKit/KTRThumbListView.h"
#include "KTRMorvaneUtility/KTRImageUtility.h"
#include "KTRMorvaneUtility/KTRMorvaneCommonUtility.h"
#include "Morvane/KTRAdjustEditPanelView.h"
#include "Morvane/KTRAppDelegate.h"
#include "Morvane/KTREditUtilityViewController.h"
#include "Morvane/KTRScanFileManager.h"
#include "Morvane/KTRScanUtility.h"
#include "Morvane/KTRScanUtilityTabViewController.h"
#include "Morvane/KTRToolbarTabViewController.h"
#include "EditTestSupport.h"
#include "ShellTestSupport.h"
#include "support/EventLoop.h"
#include "support/Screenshot.h"
#include "support/UserInput.h"

namespace {

using CellRef = std::shared_ptr<KTRThumbItemCell>;
// The name by which the modal script files the countdown panel's runs; countdowns() and the
// runsFrom lookups below depend on it.
constexpr const char* kCountdown = "KTRContinuousScanPanel";

KTRScanFileManager* store() { return KTRScanFileManager::sharedScanFileManager(); }
KTRMorvaneCommonUtility& utility() { return KTRMorvaneCommonUtility::sharedCommonUtility(); }

// A page of its own into the round (white, with a block of its own shade), at
// <save folder>/<name>.tiff.
CellRef addImage(const std::string& name, int shade, int width = 48, int height = 64) {
  // Three bytes to a pixel with no row padding; the default 48 by 64 page takes 9216 bytes. The
  // cast comes first so that the product is worked out in size_t and not in int.
  std::vector<uint8_t> pixels(size_t(width) * height * 3, 245);
  // The block keeps a margin round it: on a 48 by 64 page it covers rows 10 to 31 and columns 6 to
  // 41.
  for (int y = height / 6; y < height / 2; ++y)
    for (int x = width / 8; x < width * 7 / 8; ++x) {
      uint8_t* p = &pixels[(size_t(y) * width + x) * 3];
      // The three channels follow from the one shade, so pages of different shades differ in
      // colour: shade 60 gives 60, 195, 150. A shade above 255 would wrap in the narrowing casts.
      p[0] = uint8_t(shade);
      p[1] = uint8_t(255 - shade);
      p[2] = uint8_t(120 + shade / 2);
    }
  return addRgbImageToRound(name, pixels, width, height);
}

// The Scan workspace behind the bridge, as the Edit workspace meets it: doScan answers from a
// script, and a scan that ran (1) adds a real page and relays did-scan before it returns; an
// import adds every readable file and relays did-scan once at its end (an import of no file
// relays nothing). It records what the bridge forwards.
class ScriptedScanWorkspace : public KTRScanUtilityDelegate {
 public:
  // The bridge gets a plain pointer to this object, so the object must outlive its time as
  // delegate; the destructor below takes the pointer back.
  void install() { KTRScanUtility::scanUtility()->setDelegate(this); }
  ~ScriptedScanWorkspace() override {
    // Withdraws only its own registration: if another delegate has been installed since, that one
    // stays in place.
    if (KTRScanUtility::scanUtility()->delegate() == this) KTRScanUtility::scanUtility()->setDelegate(nullptr);
  }
  void KTRScanUtilityShowPanel() override { calls.push_back("showPanel"); }
  // Takes the next scripted answer, or 0 once the script has run out. An answer other than 1 adds
  // no page and relays nothing, as with the 255 that stands for a cancelled scan in the loop test.
  ScanRunResult KTRScanUtilityDoScan() override {
    calls.push_back("doScan");
    ScanRunResult result = 0;
    if (!scans.empty()) {
      result = scans.front();
      scans.pop_front();
    }
    if (result == 1) {
      // Raised before use, so the first page is Page1 with shade 60 and the second Page2 with
      // shade 80. The count is not reset between cases, which keeps titles and file names distinct
      // within one test.
      ++pages;
      scanned.push_back(addImage("Page" + std::to_string(pages), 40 + 20 * pages, pageWidth, pageHeight));
      relay();
    }
    // Runs whatever the answer was, after the relay and before the caller sees the result, so a
    // test can change the workspace in the middle of a scan.
    if (afterScan) afterScan();
    return result;
  }
  void KTRScanUtilityDoCalibration() override { calls.push_back("doCalibration"); }
  void KTRScanUtilitySkipScan(bool skip) override { calls.push_back(skip ? "skipScan YES" : "skipScan NO"); }
  void KTRScanUtilitySetNextScan(bool pending) override { calls.push_back(pending ? "setNextScan YES" : "setNextScan NO"); }
  bool KTRScanUtilityIsHWScan() override { return false; }
  void KTRScanUtilityAddPhoto(const std::vector<std::string>& paths) override {
    calls.push_back("addPhoto");
    for (const std::string& path : paths) {
      KTRImageBuffer* buffer = KTRImageUtility::sharedImageUtility().createImageBufferAtPath(path);
      // A file that cannot be decoded is passed over, but it still counts for the relay below: an
      // import of one broken file sends did-scan with no new image.
      if (!buffer) continue;
      const std::string name = stringByDeletingPathExtension(lastPathComponent(path));
      // The stem of the file is the title given below, so titles() and urlStems() can be compared
      // with the same string.
      const NSURL url = NSURL::fileURLWithPath(utility().getDefaultSavePath() + "/" + name + ".tiff");
      // The title goes to the last cell, which is the new one because the store appends. If the
      // store refuses the image, the last cell belongs to an older page and must keep its title.
      if (store()->addCurrentRoundScannedFileAtURLWithImageBufferShowPanel(url, buffer))
        store()->getThumbCellsForCurrentRoundScannedFiles().back()->setTitle(name);
      // The buffer was created in this pass and is released in it, whether or not the store took
      // the image.
      KTRImageUtility::sharedImageUtility().deleteImageBuffer(buffer);
    }
    // One relay for the whole import, after the last file. Edit therefore places new images when
    // the round is complete and not in between.
    if (!paths.empty()) relay();
  }
  void relay() {
    NSNotificationCenter::defaultCenter().postNotificationNameObject(KTRScanUtilityTabViewControllerDidScanNotification,
                                                                    this);
  }
  std::deque<ScanRunResult> scans;
  std::vector<std::string> calls;
  std::vector<CellRef> scanned;
  // Empty unless a test sets it; doScan checks for that before calling it.
  std::function<void()> afterScan;
  int pages = 0;
  // The size of the pages doScan makes from now on; pages already scanned keep theirs.
  int pageWidth = 48, pageHeight = 64;
};

// The Adjust panel with its tools, counting how often its tools were all closed.
class CountingAdjustPanel : public KTRAdjustEditPanelView {
 public:
  // The tools are built here, so a panel from the maker is complete as soon as the Edit workspace
  // receives it.
  explicit CountingAdjustPanel(NSRect frame) : KTRAdjustEditPanelView(frame) { setupAdjustView(); }
  // Counts the call and then lets the real panel close its tools. A call counts even when no tool
  // is open, so tests compare with an earlier count and not with a fixed number.
  void turnAllControllersOff() override {
    ++closed;
    KTRAdjustEditPanelView::turnAllControllersOff();
  }
  int closed = 0;
};

// The panel made last by countingMaker(). The Edit workspace owns the same object, and this second
// reference lets a test read its count.
std::shared_ptr<CountingAdjustPanel> gPanel;

// Each call of the maker replaces gPanel, so after a second interface is loaded the count belongs
// to the new panel and starts at 0.
KTRAdjustEditPanelMaker countingMaker() {
  return [](NSRect frame) {
    gPanel = std::make_shared<CountingAdjustPanel>(frame);
    return gPanel;
  };
}

// Both paths are asked for at each use and not kept, since tests here run on temporary roots of
// their own, in one test a new root for each case.
std::string settingsPath() { return utility().getMorvaneSettingsPlist(); }
std::string profilePath() { return utility().getProfilePlist(); }

// "ScanUtility"/"StartContinuousScan" of the settings (none: the key taken out), with a marker
// key elsewhere that must survive every write.
void writeStartSwitch(std::optional<bool> started) {
  // Reads what is there, changes one key and writes the whole back, so other settings survive. A
  // missing or unreadable file starts from an empty dictionary.
  PropertyList settings = PropertyList::readFile(settingsPath()).value_or(PropertyList::dictionary());
  PropertyList& scanUtility = settings.mutableDictionaryForKey("ScanUtility");
  if (started) scanUtility.setObjectForKey(PropertyList(*started), "StartContinuousScan");
  else scanUtility.removeObjectForKey("StartContinuousScan");
  settings.setObjectForKey(PropertyList("kept"), "Marker");
  // A failed ASSERT in a helper leaves the helper only; the calling test goes on with its failure
  // recorded.
  ASSERT_TRUE(PropertyList::writeFileAtomically(settingsPath(), settings));
}

// "ScanUtility"/"Current" of the profile: none of a value takes its key out; withCurrent NO
// takes the whole dictionary out.
void writeProfile(std::optional<PropertyList> apply, std::optional<PropertyList> seconds, bool withCurrent = true) {
  PropertyList profile = PropertyList::readFile(profilePath()).value_or(PropertyList::dictionary());
  PropertyList& scanUtility = profile.mutableDictionaryForKey("ScanUtility");
  // With the dictionary taken out there is nowhere to put the two values, so apply and seconds are
  // ignored here.
  if (!withCurrent) {
    scanUtility.removeObjectForKey("Current");
  } else {
    PropertyList& current = scanUtility.mutableDictionaryForKey("Current");
    if (apply) current.setObjectForKey(*apply, "ApplyContinuousScan");
    else current.removeObjectForKey("ApplyContinuousScan");
    if (seconds) current.setObjectForKey(*seconds, "ContinuousScanSeconds");
    else current.removeObjectForKey("ContinuousScanSeconds");
  }
  ASSERT_TRUE(PropertyList::writeFileAtomically(profilePath(), profile));
}

std::string fileBytes(const std::string& path) {
  // The placeholder lets a missing file be compared like any other: missing before and after is
  // equal, while a file made in between shows up as a difference.
  return NSFileManager::contentsAtPath(path).value_or(std::string("<missing>"));
}

// A real image file to import, of its own colour.
std::string imageFile(const std::string& name, int shade) {
  const std::string folder = utility().getMorvaneTempDirectory() + "/import";
  NSFileManager::createDirectoryAtPath(folder, true);
  // One value in all three channels gives a plain grey. The buffer is 30 pixels by 40 lines, and
  // the call below is told 90 bytes a line, 75 for the resolution and 24 bits a pixel.
  std::vector<uint8_t> pixels(size_t(30) * 40 * 3, uint8_t(shade));
  KTRImageBuffer* buffer = KTRImageUtility::sharedImageUtility()
      .createImageBufferFromScannedDataWithByteAndPixelAndLineAndResolutionAndRGBAndBottomUpAndScanBit(
          pixels.data(), 30 * 3, 30, 40, 75, true, false, 24);
  const std::string path = folder + "/" + name + ".png";
  EXPECT_TRUE(KTRImageUtility::sharedImageUtility().saveImageBufferToPath(buffer, path));
  // The file on disk is what gets imported, so the buffer is no longer needed once it is saved.
  KTRImageUtility::sharedImageUtility().deleteImageBuffer(buffer);
  return path;
}

// The titles in the store's order, separated by single spaces, such as "A B N C". This is the
// round itself and not the list, which tests check separately.
std::string titles() {
  std::string s;
  for (const auto& cell : store()->getThumbCellsForCurrentRoundScannedFiles()) s += (s.empty() ? "" : " ") + cell->title();
  return s;
}

// The same form as titles(), built from the file addresses the store keeps for the round. The two
// agree only if a move shifts image and file together.
std::string urlStems() {
  std::string s;
  for (const auto& url : store()->getCurrentRoundScannedFileURLs())
    s += (s.empty() ? "" : " ") + stringByDeletingPathExtension(lastPathComponent(url.path()));
  return s;
}

// Walks the set upwards from its first index until NSNotFound, so the result is in ascending order
// and an empty set gives an empty vector.
std::vector<uint64_t> indexesOf(const NSIndexSet& set) {
  std::vector<uint64_t> v;
  for (NSUInteger i = set.firstIndex(); i != NSNotFound; i = set.indexGreaterThanIndex(i)) v.push_back(i);
  return v;
}

// Loads the main interface and puts the scripted Scan workspace behind the bridge, so the real
// Edit controller runs against known scan answers. Tests queue the answers to panels and alerts in
// modal before the step that opens them.
class EditEventsTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    // Must come before the interface is loaded, because the Edit controller's panel is made
    // through this maker during the load.
    KTRMainInterface::setAdjustEditPanelMaker(countingMaker());
    ui = &loadInterface();
    edit = ui->editUtilityController.get();
    list = edit->thumbListView();
    scan.install();   // in place of the Scan workspace, which took the bridge as it woke
  }
  void TearDown() override {
    // The maker is a setting of the class and not of this fixture, so it is emptied again or later
    // tests would get the counting panel too.
    KTRMainInterface::setAdjustEditPanelMaker({});
    ShellTest::TearDown();
  }
  void enterEdit() { ASSERT_TRUE(ui->toolbarTabView->selectTabViewItemAtIndex(WorkspaceTabIndexEdit)); }
  void leaveForScan() {
    // The question comes only with images in the round. Queuing an answer for an empty round would
    // leave it waiting for some later alert.
    if (roundCount() > 0) modal.alertButtonTitled("Yes");   // the leave-editing question
    ASSERT_TRUE(ui->toolbarTabView->selectTabViewItemAtIndex(WorkspaceTabIndexScan));
  }
  std::vector<CellRef> addImages(const std::string& names) {
    std::vector<CellRef> cells;
    // One image for each letter, titled with that letter. The shades step by 15: A is 60, C is 90,
    // E is 120.
    for (char name : names) cells.push_back(addImage(std::string(1, name), 60 + 15 * (name - 'A')));
    return cells;
  }
  // Runs the continuous-scan loop as its timer does, with these seconds.
  void runLoop(int64_t seconds) {
    PropertyList info = PropertyList::dictionary();
    info.setObjectForKey(PropertyList(static_cast<long long>(seconds)), "ContinuousScanSeconds");
    // The hour is far longer than a test, so the timer does not go off by itself. The fire() below
    // runs the handler at once, and the whole loop has ended when it returns.
    auto timer = NSTimer::scheduledTimerWithTimeInterval(
        3600, false, [this](NSTimer& t) { edit->doContinuousScanTimer(t); }, info);
    timer->fire();
  }
  // Counts from the start of the test and does not go back, so tests with several cases note the
  // value first and look at the difference.
  size_t countdowns() const { return modal.runsFrom(kCountdown).size(); }

  KTRMainInterface* ui = nullptr;
  KTREditUtilityViewController* edit = nullptr;
  std::shared_ptr<KTRThumbListView> list;
  ScriptedScanWorkspace scan;
};

// A countdown needs both the switch in the settings and continuous scanning in the profile. The
// switch is used up either way, so the next entry into Edit does not start another countdown
// unless something sets it again.
TEST_F(EditEventsTest, EnteringEditConsumesTheStartSwitchAndCountsDownASecondLater) {
  struct Case {
    const char* what;
    std::optional<bool> started;           // none: the switch was never written
    bool withCurrent;
    std::optional<PropertyList> apply, seconds;
    std::optional<long> countdown;         // none: no countdown
  };
  // Seconds that are missing or below zero count as 0 and still bring the panel: -3 gives a
  // countdown from 0, while 5 is passed on as 5.
  const Case cases[] = {
      {"a scan on the Scan tab, 5 seconds", true, true, PropertyList(true), PropertyList(5), 5},
      {"no seconds in the profile", true, true, PropertyList(true), std::nullopt, 0},
      {"negative seconds", true, true, PropertyList(true), PropertyList(-3), 0},
      {"continuous scanning off", true, true, PropertyList(false), PropertyList(5), std::nullopt},
      {"continuous scanning never set", true, true, std::nullopt, PropertyList(5), std::nullopt},
      {"an import (the switch off)", false, true, PropertyList(true), PropertyList(5), std::nullopt},
      {"the switch never written", std::nullopt, true, PropertyList(true), PropertyList(5), std::nullopt},
      {"no current profile", true, false, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeStartSwitch(c.started);
    writeProfile(c.apply, c.seconds, c.withCurrent);
    scan.calls.clear();
    // Earlier cases have already shown countdowns, so this case is measured from here.
    const size_t before = countdowns();
    enterEdit();

    const auto settings = PropertyList::readFile(settingsPath());
    ASSERT_TRUE(settings);
    // In the case where the switch was never written the key must exist afterwards, so presence,
    // type and value are checked one by one.
    const PropertyList* consumed = settings->valueForKeyPath({"ScanUtility", "StartContinuousScan"});
    ASSERT_TRUE(consumed) << "written NO whatever it was";
    EXPECT_EQ(consumed->type(), PropertyList::Type::Boolean);
    EXPECT_FALSE(consumed->boolValue());
    EXPECT_EQ(settings->stringForKey("Marker"), "kept");
    EXPECT_TRUE(settings->valueForKeyPath({"ScanUtility", "ShowA3ScanArea"})) << "the rest of the file stays";

    auto timer = edit->continuousScanTimer();
    if (!c.countdown) {
      EXPECT_FALSE(timer);
      EXPECT_EQ(countdowns(), before);
      EXPECT_TRUE(scan.calls.empty());
    } else {
      ASSERT_TRUE(timer);
      EXPECT_TRUE(timer->isValid());
      EXPECT_EQ(timer->timeInterval(), 1.0);
      EXPECT_FALSE(timer->repeats());
      // The pointer form of any_cast gives null when the timer carries another type, which the
      // next line turns into a plain failure.
      const auto* info = std::any_cast<PropertyList>(&timer->userInfo());
      ASSERT_TRUE(info);
      EXPECT_EQ(info->allKeys(), std::vector<std::string>{"ContinuousScanSeconds"});
      EXPECT_EQ(info->integerForKey("ContinuousScanSeconds"), *c.countdown);
      // Handles what is already due. The timer has a second to run, so a countdown seen now would
      // have been started by the entry itself.
      pumpEvents();
      EXPECT_EQ(countdowns(), before) << "not at once";
      // Queued before the wait, because the panel opens inside pumpUntil and needs its answer
      // there.
      modal.continuousScanPanelStop();
      ASSERT_TRUE(pumpUntil([&] { return countdowns() == before + 1; }, 10));
      EXPECT_EQ(modal.runsFrom(kCountdown).back().countdownSeconds, *c.countdown);
      // Skipping is switched on at the start of the loop and off at its end, even when Stop comes
      // first and nothing is scanned.
      EXPECT_EQ(scan.calls, (std::vector<std::string>{"skipScan YES", "skipScan NO"})) << "stopped: no scan";
      EXPECT_FALSE(timer->isValid());
      // The controller has let go of the timer as well, so no finished timer is left to be
      // mistaken for a pending one.
      EXPECT_FALSE(edit->continuousScanTimer());
    }
    // Back to Scan, so that the next case enters Edit through a real change of workspace.
    leaveForScan();
  }
}

// The profile has continuous scanning on throughout, so it is the settings file alone that holds
// the countdown back.
TEST_F(EditEventsTest, AMissingOrUnreadableSettingsFileIsNotWrittenAndStartsNothing) {
  writeProfile(PropertyList(true), PropertyList(5));
  struct Case {
    const char* what;
    std::optional<std::string> bytes;   // none: no file
  };
  const Case cases[] = {{"no settings file", std::nullopt}, {"an unreadable settings file", "<plist><dict><key>"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both cases begin without the file; the second then writes a property list that breaks off
    // inside a key.
    NSFileManager::removeItemAtPath(settingsPath());
    if (c.bytes) writeFile(settingsPath(), *c.bytes);
    // The bytes are compared and not the parsed content, since the broken file cannot be parsed
    // and must still be left exactly as it was.
    const std::string before = fileBytes(settingsPath());
    enterEdit();
    EXPECT_EQ(fileBytes(settingsPath()), before);
    EXPECT_FALSE(edit->continuousScanTimer());
    leaveForScan();
  }
  EXPECT_EQ(countdowns(), 0u);
}

// The timer falls due after one second but the alert stays for one and a half, so the countdown is
// overdue when the alert closes.
TEST_F(EditEventsTest, TheCountdownWaitsWhileAModalRunIsOpen) {
  writeStartSwitch(true);
  writeProfile(PropertyList(true), PropertyList(2));
  enterEdit();
  ASSERT_TRUE(edit->continuousScanTimer());

  // An alert stays open past the second: the countdown does not come meanwhile.
  size_t duringAlert = 99;
  modal.alertShowDuring([&] {
    auto shown = std::dynamic_pointer_cast<KTRAlertPanel>(NSApp().modalWindow());
    ASSERT_TRUE(shown);
    // Runs half a second after the countdown was due, notes how many have shown, and then presses
    // OK to end the alert. The alert is captured by value so that it lives until the block runs;
    // the count is a local of the test, which is still inside runModal.
    DispatchQueue::main().asyncAfter(1.5, [&, shown] {
      duringAlert = countdowns();
      shown->buttons().at(0)->performClick();
    });
  });
  // Queued before the alert runs, as the countdown may open as soon as the alert is gone.
  modal.continuousScanPanelStop();
  auto alert = KTRAlertPanel::init();
  alert->setMessage("Waiting");
  alert->addButtonWithTitle("OK");
  alert->runModal();
  // The count started at 99, so 0 proves both that the delayed block ran and that no countdown had
  // shown by then.
  EXPECT_EQ(duringAlert, 0u);
  ASSERT_TRUE(pumpUntil([&] { return countdowns() == 1; }, 10)) << "it comes once the alert has gone";
  EXPECT_EQ(modal.runsFrom(kCountdown)[0].countdownSeconds, 2);
}

// Each turn of the loop is a countdown followed by a scan, and any answer but 1 from either ends
// it. Answers 1, 1, 0 with scans 1, 1 make three countdowns and two pages; scans 1, 255 make two
// countdowns and one page.
TEST_F(EditEventsTest, TheLoopScansOnlyWhileTheCountdownAndTheScanBothAnswerOne) {
  addImages("AB");
  enterEdit();
  struct Case {
    const char* what;
    std::vector<long> countdown;        // the panel's answers, in order
    std::vector<ScanRunResult> scans;   // doScan's answers, in order
    size_t added;
  };
  const Case cases[] = {
      {"stopped at the first countdown", {0}, {}, 0},
      {"two scans, then stopped", {1, 1, 0}, {1, 1}, 2},
      {"the second scan cancelled", {1, 1}, {1, 255}, 1},
      {"a scan that did not start", {1}, {0}, 0},
      {"a countdown that ended otherwise", {1, NSModalResponseAbort}, {1}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    scan.calls.clear();
    scan.scans.assign(c.scans.begin(), c.scans.end());
    // As many answers as countdowns are expected; the check for pending answers below then shows a
    // loop that stopped too early.
    for (long answer : c.countdown) modal.continuousScanPanelAnswer(answer);
    const size_t before = countdowns(), images = roundCount();
    // Cleared so that the last check of the case can tell whether the loop set it.
    edit->setBSetNewPhotoActive(false);
    runLoop(4);

    // The skip calls enclose the whole loop and not each scan, so they appear once however many
    // scans run.
    std::vector<std::string> expected{"skipScan YES"};
    expected.insert(expected.end(), c.scans.size(), "doScan");
    expected.push_back("skipScan NO");
    EXPECT_EQ(scan.calls, expected);
    EXPECT_EQ(countdowns(), before + c.countdown.size());
    // Each countdown of the loop starts again from the full 4 seconds.
    for (size_t i = before; i < countdowns(); ++i) EXPECT_EQ(modal.runsFrom(kCountdown)[i].countdownSeconds, 4);
    EXPECT_EQ(modal.pendingAnswers(), 0u);
    EXPECT_EQ(roundCount(), images + c.added);
    EXPECT_EQ(list->numberOfImages(), int64_t(roundCount())) << "the list shows every scanned image";
    if (c.added > 0) {
      // The round grows from case to case: two images at first, four after the second case, which
      // puts the selection at index 3.
      EXPECT_EQ(indexesOf(list->selectedItemIndexes()), std::vector<uint64_t>{roundCount() - 1}) << "the newest";
      EXPECT_EQ(list->selectedItems().at(0), scan.scanned.back());
    }
    // The flag is set as soon as a scan is asked for, so it is on even in the case where the scan
    // answers 0 and adds nothing.
    EXPECT_EQ(edit->bSetNewPhotoActive(), !c.scans.empty());
  }

  // A scan that leaves Edit (a deep scan goes on to Save): no countdown over another workspace.
  scan.calls.clear();
  scan.scans = {1};
  // Changes the tab while doScan is still running. The scan then answers 1, which would normally
  // bring the next countdown, and only one panel answer is queued.
  scan.afterScan = [&] { ui->toolbarTabView->selectTabViewItemAtIndex(WorkspaceTabIndexSave); };
  modal.continuousScanPanelScanNow();
  const size_t before = countdowns();
  runLoop(4);
  EXPECT_EQ(countdowns(), before + 1);
  EXPECT_EQ(scan.calls, (std::vector<std::string>{"skipScan YES", "doScan", "skipScan NO"}));
  scan.afterScan = {};
}

// Edit takes over the selection made elsewhere but keeps a single image of it: the one with the
// lowest index, or the first image when nothing was selected. Indexes count from 0, so index 2 is
// image C.
TEST_F(EditEventsTest, EnteringEditSelectsTheFirstOfTheStoresSelectedImages) {
  struct Case {
    const char* what;
    std::vector<uint64_t> storeSelection;
    uint64_t selected;
  };
  // The pair is given as 4, 2 to show that the position in the round decides and not the order of
  // selecting.
  const Case cases[] = {{"images 2 and 4 selected", {4, 2}, 2}, {"image 3 selected", {3}, 3}, {"none selected", {}, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case needs new images because leaving for Scan ends the round.
    const auto cells = addImages("ABCDE");
    for (uint64_t index : c.storeSelection) store()->selectedCurrentRoundScannedFileAtIndex(index);
    // Switched on beforehand so that the check below shows the entry clearing it.
    edit->setBNextScan(true);
    enterEdit();
    EXPECT_EQ(indexesOf(list->selectedItemIndexes()), std::vector<uint64_t>{c.selected});
    EXPECT_EQ(list->selectedItems().at(0), cells[c.selected]);
    EXPECT_EQ(store()->numberOfCurrentRoundSelectedFile(), 0) << "the store's selection is let go";
    EXPECT_TRUE(list->isChangeorderRegistered()) << "drags reorder";
    EXPECT_FALSE(edit->bNextScan());
    leaveForScan();
  }
}

// The import appends N and Edit then moves it behind the selection. With C selected in ABCDE, N
// arrives at index 5 and ends at index 3, where it is selected.
TEST_F(EditEventsTest, ANewImageJoinsRightAfterTheSelectedImage) {
  struct Case {
    const char* what;
    std::string round;
    std::optional<uint64_t> selected;   // none: nothing selected in the list
    bool insert, style5, select;
    std::string order;                   // N: the new image
    uint64_t selectedAfter;
  };
  // The select flag decides about the selection alone: in the kept crop N goes to index 2 all the
  // same while B stays selected at index 1. With no insertion or no selection N stays where the
  // import put it.
  const Case cases[] = {
      {"a collage with the third of five selected", "ABCDE", 2, true, false, true, "A B C N D E", 3},
      {"the fourth of four selected: already after it", "ABCD", 3, true, false, true, "A B C D N", 4},
      {"a merge of style 5", "ABC", 0, true, true, true, "A N B C", 1},
      {"a kept crop: the selection stays", "ABC", 1, true, false, false, "A B N C", 1},
      {"no insertion: selected at the end", "ABC", 1, false, false, true, "A B C N", 3},
      {"nothing selected: appended, not moved", "ABC", std::nullopt, true, false, true, "A B C N", 3},
  };
  enterEdit();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    store()->cleanupCurrentRoundScannedFilesInfo();
    // The list must drop the old cells before the new round is built; it is filled again after the
    // images are added.
    list->reloadData();
    addImages(c.round);
    list->reloadData();
    // Starts from no selection whatever the reload left, which the last case depends on.
    list->deselectAllItems();
    if (c.selected) list->selectItemAtIndexes(NSIndexSet::indexSetWithIndex(*c.selected));
    // The three flags describe the next new image, so they must be set before the import, which
    // does its placing before it returns.
    edit->setSetStyle5(c.style5);
    edit->setBInsertAftertActive(c.insert);
    edit->setBSetNewPhotoActive(c.select);
    edit->addPhotoIntoRound({imageFile("N", 200)});

    EXPECT_EQ(titles(), c.order);
    EXPECT_EQ(urlStems(), c.order) << "the file moves with its image";
    EXPECT_EQ(list->numberOfImages(), int64_t(c.round.size() + 1));
    EXPECT_EQ(indexesOf(list->selectedItemIndexes()), std::vector<uint64_t>{c.selectedAfter});
    // The style goes to the new image alone; those already in the round stay unmarked even in the
    // merge.
    for (const auto& cell : store()->getThumbCellsForCurrentRoundScannedFiles())
      EXPECT_EQ(cell->isStyle5(), c.style5 && cell->title() == "N") << cell->title();
    // These two flags serve one import and must be off again afterwards, or the next image would
    // be moved or marked as well.
    EXPECT_FALSE(edit->setStyle5());
    EXPECT_FALSE(edit->bInsertAftertActive());
    EXPECT_TRUE(list->isChangeorderRegistered());
  }

  // The next scan after the merge is a plain image at the end.
  scan.scans = {1};
  EXPECT_EQ(edit->scanIntoRound(), 1);
  EXPECT_FALSE(scan.scanned.back()->isStyle5());
  EXPECT_EQ(store()->getThumbCellsForCurrentRoundScannedFiles().back(), scan.scanned.back());
}

// The two cases end differently inside the bridge: a broken file still brings did-scan, an empty
// list does not. The flags must be dropped on both ways, so clearing them cannot depend on the
// notification.
TEST_F(EditEventsTest, AnImportThatAddsNothingMovesNothingAndFlagsNothing) {
  struct Case {
    const char* what;
    bool withFile;   // an unreadable file (the import relays); else no file (it relays nothing)
  };
  const Case cases[] = {{"an unreadable file", true}, {"no file at all", false}};
  enterEdit();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    store()->cleanupCurrentRoundScannedFilesInfo();
    list->reloadData();
    const auto cells = addImages("ABC");
    list->reloadData();
    // B is selected and not the last image, so a wrong move of C behind it or a changed selection
    // would be noticed.
    list->selectItemAtIndexes(NSIndexSet::indexSetWithIndex(1));
    std::vector<std::string> paths;
    if (c.withFile) {
      paths.push_back(utility().getMorvaneTempDirectory() + "/broken.png");
      writeFile(paths.back(), "not an image");
    }
    edit->setSetStyle5(true);
    edit->setBInsertAftertActive(true);
    edit->setBSetNewPhotoActive(true);
    edit->addPhotoIntoRound(paths);

    EXPECT_EQ(titles(), "A B C");
    EXPECT_EQ(indexesOf(list->selectedItemIndexes()), std::vector<uint64_t>{1});
    // The cells were kept from before the import, so this looks at the same images whatever the
    // round holds now.
    for (const auto& cell : cells) EXPECT_FALSE(cell->isStyle5()) << cell->title();
    EXPECT_FALSE(edit->setStyle5());
    EXPECT_FALSE(edit->bInsertAftertActive());

    // The flags reach no later scan: it lands at the end, unmarked, and is selected.
    scan.scans = {1};
    EXPECT_EQ(edit->scanIntoRound(), 1);
    // The title is taken from the scan, as the page counter runs on: Page1 in the first case,
    // Page2 in the second.
    EXPECT_EQ(titles(), "A B C " + scan.scanned.back()->title());
    EXPECT_FALSE(scan.scanned.back()->isStyle5());
    EXPECT_EQ(indexesOf(list->selectedItemIndexes()), std::vector<uint64_t>{3});
  }
}

// The first case changes the tab for real, while the View cases only post the notification that
// announces the move. The round outlives the leaving only when a next scan is pending, and the
// Scan workspace is told which it is.
TEST_F(EditEventsTest, LeavingEditClosesTheToolsAndEndsTheRoundUnlessANextScanIsPending) {
  struct Case {
    const char* what;
    const char* entering;   // the workspace about to be entered
    bool nextScan;
    size_t roundAfter;
    const char* told;
  };
  const Case cases[] = {
      {"for Scan", KTRMorvaneWillMoveToScanUtilityNotification, false, 0, "setNextScan NO"},
      {"for View", KTRMorvaneWillMoveToViewUtilityNotification, false, 0, "setNextScan NO"},
      {"for View with a next scan pending", KTRMorvaneWillMoveToViewUtilityNotification, true, 3, "setNextScan YES"},
  };
  auto tabs = edit->editTabView();
  // The edit tabs need a second item, so that going back to the first on leaving can be seen.
  auto second = KTRTabViewItem::initWithItemType(KTRTabViewItemTypeImage);
  second->setTitle("Second");
  tabs->addTabViewItem(second);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    store()->cleanupCurrentRoundScannedFilesInfo();
    addImages("ABC");
    enterEdit();
    ASSERT_EQ(list->numberOfImages(), 3);
    // Set after entering, because entering Edit clears the flag.
    edit->setBNextScan(c.nextScan);
    tabs->selectTabViewItemAtIndex(1);
    const int closedBefore = gPanel->closed;
    scan.calls.clear();
    // The names are compared by content through std::string; comparing two character pointers
    // would only compare addresses.
    if (c.entering == std::string(KTRMorvaneWillMoveToScanUtilityNotification)) leaveForScan();
    else NSNotificationCenter::defaultCenter().postNotificationName(c.entering, nullptr);

    EXPECT_GT(gPanel->closed, closedBefore) << "the tools close";
    EXPECT_EQ(tabs->indexOfSelectedTabViewItem(), 0);
    EXPECT_EQ(list->numberOfImages(), 0);
    EXPECT_TRUE(list->thumbItems().empty());
    // The list is empty in all three cases, but with a next scan pending the store keeps its three
    // images.
    EXPECT_EQ(roundCount(), c.roundAfter);
    ASSERT_FALSE(scan.calls.empty());
    EXPECT_EQ(scan.calls.back(), c.told);
    // After a posted notification the Edit tab is still the selected one, so the case leaves
    // properly here; otherwise the next entry would be no change of tab.
    if (ui->toolbarTabView->indexOfSelectedTabViewItem() != WorkspaceTabIndexScan) leaveForScan();
  }
}

TEST_F(EditEventsTest, APendingCountdownIsDroppedWhenEditIsLeft) {
  writeStartSwitch(true);
  writeProfile(PropertyList(true), PropertyList(3));
  enterEdit();
  // A reference of the test's own, so the timer can still be looked at after the controller has
  // dropped it.
  auto timer = edit->continuousScanTimer();
  ASSERT_TRUE(timer && timer->isValid());
  leaveForScan();
  EXPECT_FALSE(timer->isValid());
  EXPECT_FALSE(edit->continuousScanTimer());
  EXPECT_EQ(countdowns(), 0u);
}

// The controller stands alone here, without the main interface, and is destroyed while its
// countdown is pending.
TEST(EditContinuousScanTeardown, DropsAPendingCountdown) {
  TempRoot root;
  ModalScript modal;
  NSApplication::sharedApplication();
  // The temporary root starts empty, so the folders of the two files are made before the helpers
  // write them.
  NSFileManager::createDirectoryAtPath(stringByDeletingLastPathComponent(settingsPath()), true);
  NSFileManager::createDirectoryAtPath(stringByDeletingLastPathComponent(profilePath()), true);
  writeStartSwitch(true);
  writeProfile(PropertyList(true), PropertyList(3));
  // Declared outside the block so that the timer outlives the controller and can be checked
  // afterwards.
  std::shared_ptr<NSTimer> pending;
  {
    KTREditUtilityViewController alone(NSRect{}, countingMaker());
    alone.awakeFromNib();
    // Called directly in place of a change of workspace; it reads the switch and the profile and
    // sets the timer.
    alone.morvaneDidMoveToEditUtility(NSNotification{});
    pending = alone.continuousScanTimer();
    ASSERT_TRUE(pending && pending->isValid());
  }
  // A timer left valid could still fire into a controller that no longer exists.
  EXPECT_FALSE(pending->isValid());
}

// The box says not to show the message again, so the stored value is its opposite: ticked stores
// NO, left off stores YES. Closing the alert stores nothing, and an absent key counts as still to
// be shown.
TEST(EditCancelledEditingMessage, IsShownUntilTurnedOffAndStoresTheBoxOnlyAfterOK) {
  struct Case {
    const char* what;
    bool settingsFile;
    std::optional<bool> stored;    // "ShowEditingCanceledMsg" before (none: absent)
    // Ticked and Plain press OK with and without the box, Closed ends the alert without OK, and
    // NotShown expects no alert.
    enum { Ticked, Plain, Closed, NotShown } answer;
    std::optional<bool> after;     // none: absent (or no file)
  };
  const Case cases[] = {
      {"first time, box ticked", true, std::nullopt, Case::Ticked, false},
      {"first time, box left off", true, std::nullopt, Case::Plain, true},
      {"still to be shown", true, true, Case::Ticked, false},
      {"turned off", true, false, Case::NotShown, false},
      {"closed without OK", true, std::nullopt, Case::Closed, std::nullopt},
      {"no settings file", false, std::nullopt, Case::Ticked, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new root and a new script for each case, so no setting or unused answer carries over.
    TempRoot root;
    ModalScript modal;
    if (c.settingsFile) {
      PropertyList settings = PropertyList::dictionary();
      settings.setObjectForKey(PropertyList("kept"), "Marker");
      if (c.stored) settings.setObjectForKey(PropertyList(*c.stored), "ShowEditingCanceledMsg");
      NSFileManager::createDirectoryAtPath(stringByDeletingLastPathComponent(settingsPath()), true);
      ASSERT_TRUE(PropertyList::writeFileAtomically(settingsPath(), settings));
    }
    // No answer is queued for NotShown, so the run count below must be 0 there.
    if (c.answer == Case::Ticked) modal.alertButtonTitled("OK", true);
    if (c.answer == Case::Plain) modal.alertButtonTitled("OK", false);
    if (c.answer == Case::Closed) modal.alertCancel();
    KTREditUtilityViewController edit(NSRect{}, countingMaker());
    edit.ShowMsgWhenEditingCanceled();

    const auto alerts = modal.runsOf(NSModalKind::Alert);
    ASSERT_EQ(alerts.size(), c.answer == Case::NotShown ? 0u : 1u);
    if (!alerts.empty()) {
      EXPECT_EQ(alerts[0].message,
                "The current editing will be canceled. To apply the editing effect, please press the Apply button "
                "before saving.");
      EXPECT_EQ(alerts[0].buttons, std::vector<std::string>{"OK"});
      EXPECT_EQ(alerts[0].checkboxTitle, "Do not show the message again.");
    }
    const auto settings = PropertyList::readFile(settingsPath());
    EXPECT_EQ(settings.has_value(), c.settingsFile) << "a missing file is not made";
    // Without a file there is nothing more to compare; the message was shown, but the ticked box
    // left no trace.
    if (!settings) continue;
    const PropertyList* value = settings->objectForKey("ShowEditingCanceledMsg");
    // Presence is compared first, so the value is read on the next line only where both sides have
    // one.
    EXPECT_EQ(value != nullptr, c.after.has_value());
    if (value && c.after) EXPECT_EQ(value->boolValue(), *c.after);
    EXPECT_EQ(settings->stringForKey("Marker"), "kept");
  }
}

// The running application: a round scanned on the Scan tab with continuous scanning on comes
// into Edit, the countdown shows a second later, Scan Now scans the next page into the round,
// and Stop at the next countdown ends it with the new page selected.
TEST(EditContinuousScanApplication, CountsDownScansAndStops) {
  TempRoot root;
  ScopedScreenFrame screen(kShellScreenFrame, kShellVisibleFrame);
  RecordingLauncher launcher(true);
  ModalScript modal;
  ScriptedScanWorkspace scan;
  std::string countdownShot, editShot;
  // 0 until the round and the script are prepared, then 1 while waiting for the second countdown.
  int step = 0;
  auto tick = [&](KTRMainInterface* ui, const std::shared_ptr<NSWindow>& window, NSTimer& timer) {
    auto list = ui->editUtilityController->thumbListView();
    if (step == 0) {
      // The Scan workspace has scanned the first page and set the switch; the profile has
      // continuous scanning on with 3 seconds.
      writeStartSwitch(true);
      writeProfile(PropertyList(true), PropertyList(3));
      scan.scans = {1};
      scan.pageWidth = 620;
      scan.pageHeight = 877;
      // Added directly to the round and not through doScan, so the page counter stays at 0 and the
      // page scanned later is Page1, in the same size.
      scan.scanned.push_back(addImage("Page0", 90, 620, 877));
      // Answers are used in the order they are queued: the first countdown takes its picture and
      // presses Scan Now, the second is stopped. Both must be in place before the tab changes.
      modal.continuousScanPanelDuring([&](KTRContinuousScanPanel& panel) {
        countdownShot = saveScreenshot(panel, "edit-continuous-scan-countdown");
        panel.scanNowButton()->performClick();
      });
      modal.continuousScanPanelStop();
      ui->toolbarTabView->selectTabViewItemAtIndex(WorkspaceTabIndexEdit);
      step = 1;
    } else if (step == 1 && modal.runsFrom(kCountdown).size() == 2 && list->isDrawingComplete()) {
      // Taken after the list has finished drawing, so the picture shows both pages.
      editShot = saveScreenshot(*window, "edit-continuous-scan-after");
      EXPECT_EQ(list->numberOfImages(), 2);
      EXPECT_EQ(indexesOf(list->selectedItemIndexes()), std::vector<uint64_t>{1});
      EXPECT_EQ(scan.calls, (std::vector<std::string>{"skipScan YES", "doScan", "skipScan NO"}));
      for (const auto& run : modal.runsFrom(kCountdown)) EXPECT_EQ(run.countdownSeconds, 3);
      // Stopped before quitting, so that no further tick repeats these checks.
      timer.invalidate();
      modal.alertButtonTitled("Yes");   // quitting with a round asks first
      NSApplication::sharedApplication().terminate();
    }
  };
  // The scripted workspace is installed from the callback, once the interface has loaded, because
  // the real Scan workspace takes the bridge as it wakes.
  const int code = runApplicationTicks(
      30, [&] { return "continuous scanning did not end (step " + std::to_string(step) + ")"; }, tick,
      [&] { scan.install(); });
  EXPECT_EQ(code, 0);
  // An empty path would mean that the first countdown never reached its callback.
  EXPECT_FALSE(countdownShot.empty());
  EXPECT_FALSE(editShot.empty());
}

// The whole application over the simulated scanner, as a person works it: continuous scanning
// is ticked on the Scan tab (3 seconds), Scan brings the first page into Edit, the countdown
// shows a second later, Scan Now scans the next page into Edit, and Stop ends it.
TEST(EditContinuousScanApplication, ScanTabToEditCountdownScanNowAndStop) {
  TempRoot root;
  ScopedScreenFrame screen(kShellScreenFrame, kShellVisibleFrame);
  RecordingLauncher launcher(true);
  ModalScript modal;
  // Kept outside the start-up callback, which returns long before the timer has done its work.
  std::shared_ptr<NSTimer> watch;
  bool acted = false;
  std::string shot;
  auto ticks = std::make_shared<int>(0);
  auto click = [](const std::shared_ptr<KTRButton>& button) {
    ASSERT_TRUE(button);
    // A mouse click at a point 8 from the left edge and half way up the button, so the press
    // passes through event handling and not straight to the action.
    mouseClick(*button, NSMakePoint(8, button->frame().size.height / 2));
  };
  const int code = NSApplicationMain(0, nullptr, [&](NSApplication& app) {
    KTRMainInterface::loadMainInterface(app);
    watch = NSTimer::scheduledTimerWithTimeInterval(0.05, true, [&, ticks](NSTimer& timer) {
      KTRMainInterface* ui = KTRMainInterface::mainInterface();
      const bool shown = ui && ui->window->isVisible() && ui->appDelegate->isMaxWindow;
      // The timer stops first so that it does not fire again during the quitting. The answer is
      // queued only when the round has images, since only then is the question asked.
      auto quit = [&] {
        timer.invalidate();
        if (store()->numberOfCUrrentRoundScannedFile() > 0) modal.alertButtonTitled("Yes");
        NSApplication::sharedApplication().terminate();
      };
      // 60 seconds in steps of 0.05 make 1200 ticks, counted from the start and shared by the wait
      // for the window and the scanning itself.
      if (++*ticks > 60 / 0.05) {
        ADD_FAILURE() << (acted ? "continuous scanning did not end" : "the main window did not show");
        quit();
        return;
      }
      if (!shown) return;
      auto list = ui->editUtilityController->thumbListView();
      if (!acted) {
        // Set before the clicks, because they open modal panels: a tick arriving meanwhile must
        // not start the whole sequence again.
        acted = true;
        KTRScanUtilityTabViewController& scan = *ui->scanUtilityController;
        modal.timeIntervalPanelType("3");   // the profile allows 3 seconds at least
        click(scan.continuousScanButton());
        ASSERT_TRUE(scan.isApplyContinuousScan());
        // A small, quick page: A4 at 50 dpi.
        scan.getScanAreaBtn(4)->performClick();
        scan.getResolutionBtn(-1)->performClick();
        scan.setScanResolution_Custom(50);
        // Both countdown answers are queued before Scan is pressed, as the press sets off
        // everything that follows.
        modal.continuousScanPanelDuring([&](KTRContinuousScanPanel& panel) {
          // Looked up when the panel shows, by which time the tick that queued this callback is
          // over and its local ui is gone.
          KTRMainInterface* running = KTRMainInterface::mainInterface();
          EXPECT_EQ(running->toolbarTabView->indexOfSelectedTabViewItem(), WorkspaceTabIndexEdit);
          EXPECT_EQ(running->editUtilityController->thumbListView()->numberOfImages(), 1) << "the first page is in Edit";
          shot = saveScreenshot(panel, "edit-continuous-scan-countdown");
          panel.scanNowButton()->performClick();
        });
        modal.continuousScanPanelStop();
        // From here the application runs by itself: the page comes in, Edit opens and the
        // countdown follows, while later ticks only wait for the end.
        click(scan.scanButton());
      } else if (modal.runsFrom(kCountdown).size() == 2 && list->numberOfImages() == 2 && list->isDrawingComplete()) {
        EXPECT_EQ(ui->toolbarTabView->indexOfSelectedTabViewItem(), WorkspaceTabIndexEdit);
        EXPECT_EQ(store()->numberOfCUrrentRoundScannedFile(), 2);
        EXPECT_EQ(indexesOf(list->selectedItemIndexes()), std::vector<uint64_t>{1}) << "the new page";
        EXPECT_EQ(list->selectedItems().at(0), store()->getThumbCellsForCurrentRoundScannedFiles()[1]);
        for (const auto& run : modal.runsFrom(kCountdown)) EXPECT_EQ(run.countdownSeconds, 3);
        // One progress panel for each scan: the one from the Scan tab and the one from Scan Now.
        const auto progress = modal.runsOf(NSModalKind::ProgressPanel);
        ASSERT_EQ(progress.size(), 2u) << "two scans";
        for (const auto& run : progress) EXPECT_EQ(run.message, "Scanning...");
        const auto settings = PropertyList::readFile(settingsPath());
        ASSERT_TRUE(settings);
        EXPECT_FALSE(settings->boolAtKeyPath({"ScanUtility", "StartContinuousScan"})) << "consumed";
        saveScreenshot(*ui->window, "edit-continuous-scan-real-scan");
        quit();
      }
    });
  });
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(shot.empty());
}

}  // namespace
