// The import of image files into the round and the recovery of a crashed run's images, over
// real files in a temporary tree: the names the images take, the move to Edit, the did-scan
// notification and the messages; the Load image button's checks; Cancel and a refusal of the
// store; what recovery takes from the crash folder and what it leaves there.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

#include "Foundation/Dispatch.h"
#include "Foundation/FileManager.h"
#include "Foundation/Localization.h"
#include "Foundation/Path.h"
#include "KTRMorvaneUIKit/KTRButton.h"
#include "KTRMorvaneUIKit/KTRTabViewItem.h"
#include "KTRMorvaneUtility/KTRImageUtility.h"
#include "KTRMorvaneUtility/KTRMorvaneCommonUtility.h"
#include "Morvane/KTRAppDelegate.h"
#include "Morvane/KTRScanFileManager.h"
#include "Morvane/KTRScanUtility.h"
#include "Morvane/KTRToolbarTabViewController.h"
#include "ScanWorkspaceTestSupport.h"
#include "ShellTestSupport.h"

namespace {

std::string localized(const std::string& key) { return NSLocalizedStringFromTable(key, "MorvaneLocalized"); }

// A small grey picture written at path in the format its extension names.
void writePicture(const std::string& path, uint8_t grey = 120) {
  KTRImageUtility& images = KTRImageUtility::sharedImageUtility();
  // One byte per pixel in 8-bit grey: a row of 40 pixels takes 40 bytes, and 30 rows take 1200.
  // The call below is given the same sizes as bytes, pixels and lines.
  std::vector<uint8_t> pixels(40 * 30, grey);
  KTRImageBuffer* buffer =
      images.createImageBufferFromScannedDataWithByteAndPixelAndLineAndResolutionAndRGBAndBottomUpAndScanBit(
          pixels.data(), 40, 40, 30, 100, false, false, 8);
  ASSERT_TRUE(buffer);
  // The folder is made on demand, so tests can name paths in folders that don't exist yet.
  ASSERT_TRUE(NSFileManager::createDirectoryAtPath(stringByDeletingLastPathComponent(path), true));
  ASSERT_TRUE(images.saveImageBufferToPath(buffer, path)) << path;
  // The buffer is a raw pointer owned by the caller and has to be handed back to the utility once
  // the file is written.
  images.deleteImageBuffer(buffer);
}

void writeText(const std::string& path, const std::string& text) {
  ASSERT_TRUE(NSFileManager::createDirectoryAtPath(stringByDeletingLastPathComponent(path), true));
  ASSERT_TRUE(NSFileManager::createFileAtPath(path, text));
}

// The names keep the order of the round, so comparing them checks the numbering and the sequence
// at once.
std::vector<std::string> roundFileNames() {
  std::vector<std::string> names;
  for (const NSURL& url : KTRScanFileManager::sharedScanFileManager()->getCurrentRoundScannedFileURLs())
    names.push_back(url.lastPathComponent());
  return names;
}

// Counts the workspace switches of the main tab view.
struct SwitchCounter : KTRTabViewDelegate {
  // The index is noted at the moment of each switch, so a move to another tab and back would show
  // as two entries, which a look at the final tab would miss.
  void KTRTabViewDidSelectTabViewItem(KTRTabView& tabs, KTRTabViewItem&) override {
    selected.push_back(tabs.indexOfSelectedTabViewItem());
  }
  std::vector<long> selected;
};

// Hears the files the image utility reads, on the thread that reads them.
class FileReads {
 public:
  using Answer = std::function<bool(const std::string& path)>;
  // The answer decides whether a read may go on: false refuses the file, and without an answer
  // every read is let through. The hook holds this object's address and sits in the shared image
  // utility, so the object must stay in place and only one can listen at a time.
  explicit FileReads(Answer answer = nullptr) : answer_(std::move(answer)) {
    KTRImageUtility::sharedImageUtility().setFileReadHookForTesting([this](const std::string& path) {
      {
        // The lock covers the recording only. The answer below may block for seconds, as
        // cancelWhileReading() does, and count() must stay usable meanwhile.
        std::lock_guard lock(mutex_);
        paths_.push_back(path);
      }
      return answer_ ? answer_(path) : true;
    });
  }
  // Takes the hook out again, since it would otherwise be called with a pointer to a destroyed
  // object by the next import.
  ~FileReads() { KTRImageUtility::sharedImageUtility().setFileReadHookForTesting(nullptr); }
  // How often path was read.
  int count(const std::string& path) const {
    // Reads are recorded on the import's worker and counted on the test's thread, so both sides
    // take the lock.
    std::lock_guard lock(mutex_);
    return int(std::count(paths_.begin(), paths_.end(), path));
  }

 private:
  Answer answer_;
  mutable std::mutex mutex_;
  std::vector<std::string> paths_;
};

class ImportTest : public ScanRunTest {
 protected:
  void SetUp() override {
    // The base class comes first because it sets up root, which the save folder is built from.
    ScanRunTest::SetUp();
    saveFolder = root->file("Documents/03-09-2026");
    // The save path is set with a trailing slash, while saveFolder itself has none, so that it can
    // be compared with the folder part of a URL.
    KTRMorvaneCommonUtility::sharedCommonUtility().setCurrentSavePath(saveFolder + "/");
  }
  // A workspace showing `shown`, its switches counted.
  KTRScanUtilityTabViewController& wakeCounting(long shown) {
    KTRScanUtilityTabViewController& scan = wakeShowing(shown);
    // The delegate is set after the workspace has woken, so showing the first tab isn't counted as
    // a switch.
    tabs->setDelegate(&switches);
    return scan;
  }
  // Presses Cancel on the import's panel from the worker that reads path, and waits until the
  // workspace has taken it.
  std::function<bool(const std::string&)> cancelWhileReading(const std::string& path) {
    // The returned function blocks the worker inside the read of path until the main thread has
    // pressed Cancel. The import therefore cannot reach the next file before it is cancelled. It
    // must not run on the main thread, which has to stay free to carry out the press. Other paths
    // pass straight through.
    return [this, path](const std::string& read) {
      if (read != path) return true;
      // Shared ownership keeps the promise alive for the queued block even if the wait below gives
      // up after ten seconds and this function returns.
      auto taken = std::make_shared<std::promise<void>>();
      DispatchQueue::main().async([this, taken] {
        auto panel = runningPanel();
        EXPECT_TRUE(panel && panel->performCancel()) << "the import's panel offers Cancel";
        // Read after Cancel was pressed, so this is the text the panel shows while the import
        // winds down.
        cancelMessage = panel ? panel->message() : "";
        taken->set_value();
      });
      EXPECT_EQ(taken->get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
      return true;
    };
  }
  static std::string crashFolder() {
    return stringByAppendingPathComponent(
        stringByDeletingLastPathComponent(KTRMorvaneCommonUtility::sharedCommonUtility().getMorvaneTempDirectory()),
        "CrashTempFolder");
  }
  static bool startContinuousScan() {
    // The settings are kept in a local because the pointer looked up next refers into them. A
    // missing flag counts as not set.
    const PropertyList all = settings();
    const PropertyList* flag = all.valueForKeyPath({"ScanUtility", "StartContinuousScan"});
    return flag && flag->boolValue();
  }

  std::string saveFolder;
  SwitchCounter switches;
  // Written on the main thread during the import and read by the test after it has ended.
  std::string cancelMessage;
};

// Unreadable files don't stop an import: they are skipped and named together in one message at the
// end. Only images that joined cause the move to Edit and the notification, so the first case has
// neither.
TEST_F(ImportTest, ReadableFilesJoinAsNumberedImagesAndTheOthersAreNamedAfterTheNotification) {
  struct Case {
    std::string what;
    std::vector<std::string> files;   // under the root; "*.txt" hold text, ".broken.png" a cut PNG
    std::vector<std::string> names;   // the images' file names in the round
    bool movesToEdit;
    size_t notifications;
    std::vector<std::string> unreadable;
  };
  // Unreadable files give their numbers back: the second case starts at 0001 again.
  const std::vector<Case> cases = {
      {"nothing readable", {"in/notes.txt", "in/photo.broken.png"}, {}, false, 0, {"in/notes.txt", "in/photo.broken.png"}},
      {"a.png, notes.txt and b.jpg",
       {"in/a.png", "in/notes.txt", "in/b.jpg"},
       {"File-0001.tiff", "File-0002.tiff"},
       true,
       1,
       {"in/notes.txt"}},
  };
  writePicture(root->file("in/a.png"));
  writePicture(root->file("in/b.jpg"));
  writeText(root->file("in/notes.txt"), "a shopping list, not an image\n");
  {
    const std::string png = root->file("in/photo.broken.png");
    writePicture(png);
    // The first 40 bytes hold the PNG signature (8 bytes) and the header chunk (25), then 7 bytes
    // of the next chunk. The file still looks like a PNG but has no picture data.
    ASSERT_TRUE(::truncate(png.c_str(), 40) == 0);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KTRScanUtilityTabViewController& scan = wakeCounting(WorkspaceTabIndexScan);
    // Set in both cases, so that the flag being cleared can be put down to the move to Edit.
    scan.writeStartContinuousScanKey(true);
    switches.selected.clear();
    // 99 is a number of alerts that can't occur here, so it shows up if the observer never ran.
    size_t alertsWhenPosted = 99;
    std::vector<std::string> paths;
    for (const std::string& file : c.files) paths.push_back(root->file(file));
    // The message is the heading, an empty line and then one full path per line, in the order the
    // files were given.
    std::string unreadable = localized("Loading file format is not supported!") + "\n";
    for (const std::string& file : c.unreadable) unreadable += "\n" + root->file(file);
    modal.alertButton(0);

    NotificationRecorder posted({KTRScanUtilityTabViewControllerDidScanNotification});
    // The observer records how many alerts had been shown when the notification arrived, which
    // gives the order of the two. It refers to locals of this pass of the loop, so it is removed
    // right after the import.
    NSNotificationCenter::defaultCenter().addObserverSelectorNameObject(
        this, [&](const NSNotification&) { alertsWhenPosted = alertMessages().size(); },
        KTRScanUtilityTabViewControllerDidScanNotification, nullptr);
    const size_t alertsBefore = alertMessages().size();
    KTRScanUtility::scanUtility()->addPhoto(paths);
    NSNotificationCenter::defaultCenter().removeObserver(this);

    EXPECT_EQ(roundFileNames(), c.names);
    // The images are already listed under the paths they would have in the save folder, although
    // that folder doesn't exist yet.
    for (const NSURL& url : KTRScanFileManager::sharedScanFileManager()->getCurrentRoundScannedFileURLs())
      EXPECT_EQ(stringByDeletingLastPathComponent(url.path()), saveFolder);
    EXPECT_FALSE(NSFileManager::fileExistsAtPath(saveFolder)) << "the import writes nothing into the save folder";
    EXPECT_EQ(switches.selected, c.movesToEdit ? std::vector<long>{WorkspaceTabIndexEdit} : std::vector<long>{});
    EXPECT_EQ(startContinuousScan(), !c.movesToEdit) << "the move to Edit clears it";
    EXPECT_EQ(posted.names().size(), c.notifications);
    if (c.notifications) EXPECT_EQ(alertsWhenPosted, alertsBefore) << "the notification comes before the message";
    // Exactly one message must have been added before its text can be compared with back().
    ASSERT_EQ(alertMessages().size(), alertsBefore + 1);
    EXPECT_EQ(alertMessages().back(), unreadable);
    // Empties the round, so that the next case's names are its own.
    KTRScanFileManager::sharedScanFileManager()->cleanupCurrentRoundScannedFilesInfo();
  }
}

// With Edit already shown there is no switch, and the flag keeps either value. The round is not
// emptied between the passes, so the second image is numbered 0002.
TEST_F(ImportTest, AnImportWhileEditIsShownStaysInEditAndLeavesContinuousScanningAlone) {
  writePicture(root->file("in/a.png"));
  for (bool flag : {true, false}) {
    SCOPED_TRACE(flag ? "StartContinuousScan set" : "StartContinuousScan clear");
    KTRScanUtilityTabViewController& scan = wakeCounting(WorkspaceTabIndexEdit);
    scan.writeStartContinuousScanKey(flag);
    NotificationRecorder posted({KTRScanUtilityTabViewControllerDidScanNotification});
    scan.KTRScanUtilityAddPhoto({root->file("in/a.png")});
    EXPECT_EQ(tabs->indexOfSelectedTabViewItem(), WorkspaceTabIndexEdit);
    EXPECT_TRUE(switches.selected.empty());
    EXPECT_EQ(startContinuousScan(), flag);
    EXPECT_EQ(posted.names().size(), 1u);
  }
  EXPECT_EQ(roundFileNames(), (std::vector<std::string>{"File-0001.tiff", "File-0002.tiff"}));
}

// The photo limit counts the images in the round and the chosen files together. With a limit of 5
// and three in the round, two more make 5 and are let in, while three more would make 6 and none
// of them joins. A limit of 0 means no limit.
TEST_F(ImportTest, TheLoadImageButtonChecksTheResolutionAndThePhotoLimitAndEndsTheSkipping) {
  for (int i = 0; i < 3; ++i) writePicture(root->file("in/" + std::to_string(i) + ".png"));
  const std::string limitMessage = localized(
      "Please remove the inserted photo and save all the scanned images first then start the scanning process again.");
  struct Case {
    std::string what;
    int64_t limit, inRound;
    int chosen;             // files chosen in the open panel; -1: the resolution is out of range
    int64_t roundAfter;
    std::string message;    // the alert shown, "" for none
  };
  const std::vector<Case> cases = {
      {"limit 5, three in the round, two chosen", 5, 3, 2, 5, ""},
      {"limit 5, three in the round, three chosen", 5, 3, 3, 3, limitMessage},
      {"no limit", 0, 3, 3, 6, ""},
      {"a resolution out of range opens no panel", 5, 0, -1, 0,
       stringWithFormat(localized("Please enter a valid resolution between %d and %d."), 50, 1200)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KTRScanFileManager::sharedScanFileManager()->cleanupCurrentRoundScannedFilesInfo();
    addImagesToRound(int(c.inRound));
    KTRScanUtilityTabViewController& scan = wakeShowing(WorkspaceTabIndexScan);
    scan.setPhotoLimitForEdit(c.limit);
    // Switched on beforehand, so that finding it off in the saved settings proves that the button
    // turned it off.
    scan.setApplyOneClickCompletion(true);
    if (c.chosen < 0) {
      scan.getResolutionBtn(-1)->performClick();
      // 20000 lies outside the range of 50 to 1200 set below, so the press must end with a
      // message. No answer is queued for an open panel, as none may appear.
      scan.setScanResolution_Custom(20000);
      scan.setMinCustomDPI(50);
      scan.setMaxCustomDPI(1200);
    } else {
      std::vector<std::string> chosen;
      for (int i = 0; i < c.chosen; ++i) chosen.push_back(root->file("in/" + std::to_string(i) + ".png"));
      modal.openPanelChoose(chosen);
    }
    if (!c.message.empty()) modal.alertButton(0);
    // The script keeps its runs over all the cases; only those after this index belong to this
    // one.
    const size_t runsBefore = modal.runs().size();

    scan.clickFilesOpen(nullptr);

    EXPECT_EQ(roundCount(), c.roundAfter);
    // Checked for each case, including the two refusals: the button must not leave scanner buttons
    // ignored when nothing was imported.
    EXPECT_FALSE(scan.isSkipScan()) << "scanner buttons act again";
    EXPECT_FALSE(scan.bHWScan());
    const std::vector<ModalScript::Run> all = modal.runs();
    const std::vector<ModalScript::Run> runs(all.begin() + long(runsBefore), all.end());
    std::vector<std::string> messages;
    bool openPanel = false;
    for (const ModalScript::Run& run : runs) {
      if (run.kind == NSModalKind::Alert) messages.push_back(run.message);
      if (run.kind == NSModalKind::OpenPanel) {
        openPanel = true;
        // The person picks files, not folders.
        EXPECT_TRUE(run.canChooseFiles);
        EXPECT_FALSE(run.canChooseDirectories);
      }
    }
    // The panel also opens in the case that exceeds the limit, since the number of files is known
    // only after the choice; the resolution, in contrast, is checked before it.
    EXPECT_EQ(openPanel, c.chosen >= 0);
    EXPECT_EQ(messages, c.message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.message});
    // The press that stops at the resolution is left out here, because the saving is only expected
    // once that check has passed.
    if (c.chosen >= 0) {
      // The settings were saved, one-click completion with them as off.
      const PropertyList saved = profile();
      const PropertyList* oneClick = saved.valueForKeyPath({"ScanUtility", "Current", "ApplyOneClickCompletion"});
      ASSERT_TRUE(oneClick);
      EXPECT_FALSE(oneClick->boolValue());
    }
  }
}

// Cancel takes effect between files. The read of a.png is held until Cancel has been pressed, then
// it completes and its image joins, while b.png and c.png are never opened.
TEST_F(ImportTest, CancelWhileAFileIsReadFinishesItAndReadsNoMore) {
  for (const char* name : {"a.png", "b.png", "c.png"}) writePicture(root->file(std::string("in/") + name));
  FileReads reads(cancelWhileReading(root->file("in/a.png")));
  KTRScanUtilityTabViewController& scan = wakeCounting(WorkspaceTabIndexScan);
  NotificationRecorder posted({KTRScanUtilityTabViewControllerDidScanNotification});

  scan.KTRScanUtilityAddPhoto({root->file("in/a.png"), root->file("in/b.png"), root->file("in/c.png")});

  EXPECT_EQ(roundFileNames(), (std::vector<std::string>{"File-0001.tiff"}));
  EXPECT_EQ(reads.count(root->file("in/b.png")), 0);
  EXPECT_EQ(reads.count(root->file("in/c.png")), 0);
  EXPECT_EQ(cancelMessage, localized("Cancelling..."));
  EXPECT_EQ(posted.names().size(), 1u) << "nothing failed: the Edit workspace hears of the image";
  EXPECT_EQ(tabs->indexOfSelectedTabViewItem(), WorkspaceTabIndexEdit);
  // A cancelled import is not an error, so nothing is told to the person.
  EXPECT_TRUE(alertMessages().empty());

  // The next import starts uncancelled.
  scan.KTRScanUtilityAddPhoto({root->file("in/b.png"), root->file("in/c.png")});
  // Both files join after the image kept from the cancelled import, which shows that the Cancel
  // was not carried over.
  EXPECT_EQ(roundFileNames(), (std::vector<std::string>{"File-0001.tiff", "File-0002.tiff", "File-0003.tiff"}));
}

// A refusal differs from an unreadable file: it ends the import at once, with a message about
// resources in place of the list of files.
TEST_F(ImportTest, ARefusalOfTheStoreStopsTheImportAndIsTold) {
  for (const char* name : {"a.png", "b.png", "c.png"}) writePicture(root->file(std::string("in/") + name));
  const std::string refused = root->file("in/b.png");
  // The hook answers false for b.png alone, which makes the import fail in its middle with one
  // image in and one still to come.
  FileReads reads([refused](const std::string& path) { return path != refused; });
  KTRScanUtilityTabViewController& scan = wakeCounting(WorkspaceTabIndexEdit);
  NotificationRecorder posted({KTRScanUtilityTabViewControllerDidScanNotification});
  modal.alertButton(0);

  scan.KTRScanUtilityAddPhoto({root->file("in/a.png"), refused, root->file("in/c.png")});

  // The image that joined before the refusal stays in the round.
  EXPECT_EQ(roundFileNames(), (std::vector<std::string>{"File-0001.tiff"}));
  EXPECT_EQ(reads.count(root->file("in/c.png")), 0) << "the import stops after the refused file";
  EXPECT_EQ(alertMessages(), (std::vector<std::string>{localized("IDS_SP_Resource_Lack")}));
  // No notification is sent although an image joined, unlike after Cancel: the failure suppresses
  // it.
  EXPECT_TRUE(posted.names().empty());
}

// Importing passes over a name that is taken in the save folder, so the image becomes
// File-0002.tiff. Neither the import nor the later deletion may change the file that was there.
TEST_F(ImportTest, AFileAlreadyAtAnImportedNameIsNeverTouched) {
  writePicture(root->file("in/a.png"));
  writeText(saveFolder + "/File-0001.tiff", "the user's own file");
  KTRScanUtilityTabViewController& scan = wakeShowing(WorkspaceTabIndexEdit);

  scan.KTRScanUtilityAddPhoto({root->file("in/a.png")});
  ASSERT_EQ(roundFileNames(), (std::vector<std::string>{"File-0002.tiff"}));
  // Deleting the image removes what the round owns, and only that.
  KTRScanFileManager::sharedScanFileManager()->deleteCurrentRoundScannedFileAtIndexFromDisk(0);

  EXPECT_EQ(NSFileManager::contentsAtPath(saveFolder + "/File-0001.tiff").value_or(""), "the user's own file");
  // The listing also shows that nothing was left behind under the image's own name.
  EXPECT_EQ(NSFileManager::contentsOfDirectoryAtPath(saveFolder), (std::vector<std::string>{"File-0001.tiff"}));
}

// ---- Crash recovery ----

TEST_F(ImportTest, RecoveryTakesTheCrashedRunsImagesIntoEditAndRemovesTheFolder) {
  writePicture(crashFolder() + "/Scan-0001.tif", 60);
  writePicture(crashFolder() + "/Scan-0002.tif", 200);
  // A hidden entry is not offered for recovery, yet it doesn't keep the folder alive either: the
  // folder is gone at the end with the entry in it.
  writeText(crashFolder() + "/.hidden", "x");
  KTRScanUtilityTabViewController& scan = wakeCounting(WorkspaceTabIndexScan);
  // The folder must be seen as holding images before the timer's work runs, or the recovery below
  // would have nothing to do.
  ASSERT_TRUE(scan.isCheckCrashFileExisted());
  EXPECT_EQ(scan.getCrashFileList(),
            (std::vector<std::string>{crashFolder() + "/Scan-0001.tif", crashFolder() + "/Scan-0002.tif"}));
  NotificationRecorder posted({KTRScanUtilityTabViewControllerDidScanNotification});

  // The start timer's work, then the poll.
  scan.doScannerStateCheckTimer_TipsPanel();

  EXPECT_EQ(roundFileNames(), (std::vector<std::string>{"File-0001.tiff", "File-0002.tiff"}));
  // A single switch for both images: the move to Edit belongs to the import as a whole, not to
  // each file.
  EXPECT_EQ(switches.selected, std::vector<long>{WorkspaceTabIndexEdit});
  EXPECT_EQ(posted.names().size(), 1u);
  EXPECT_FALSE(NSFileManager::attributesOfItemAtPath(crashFolder()));
  EXPECT_TRUE(scan.scannerCheckTimer() && scan.scannerCheckTimer()->isValid()) << "the poll runs";
  // The check looks at alerts only, since the import's progress panel is a modal run too.
  EXPECT_TRUE(modal.runsOf(NSModalKind::Alert).empty());
}

// Two crashes in a row. The first recovery is cancelled after one of two images; the second start
// must bring back both the image that was recovered but not saved and the one that was never
// reached.
TEST_F(ImportTest, ImagesNotReachedStayInTheCrashFolderThroughTheNextCrashAndAreRecoveredThen) {
  const std::string first = crashFolder() + "/Scan-0001.tif", second = crashFolder() + "/Scan-0002.tif";
  writePicture(first, 60);
  writePicture(second, 200);
  {
    // The inner scope takes the hook out before the second recovery, which would otherwise meet it
    // again.
    FileReads reads(cancelWhileReading(first));
    wakeCounting(WorkspaceTabIndexScan).doScannerStateCheckTimer_TipsPanel();
  }
  EXPECT_EQ(roundFileNames(), (std::vector<std::string>{"File-0001.tiff"}));
  // An image leaves the crash folder once it has joined the round, and only the one not reached is
  // still there.
  EXPECT_EQ(NSFileManager::contentsOfDirectoryAtPath(crashFolder(), true), (std::vector<std::string>{"Scan-0002.tif"}));

  // A second crash: the temporary directory still holds the working copy of the recovered
  // image; the next start merges it into the crash folder, which is kept.
  destroy();
  // Forgets the round's list as the end of the process would, while the files on disk stay for the
  // next start to find.
  KTRScanFileManager::sharedScanFileManager()->cleanupCurrentRoundScannedFilesInfo();
  const std::string temp = KTRMorvaneCommonUtility::sharedCommonUtility().getMorvaneTempDirectory();
  // The working copy in the temporary directory ends in .tif, although the round lists the same
  // image as File-0001.tiff.
  ASSERT_TRUE(NSFileManager::fileExistsAtPath(temp + "/File-0001.tif"));
  // Stands for the next start. The crash folder already exists here, so the working copy has to be
  // added beside Scan-0002.tif without replacing the folder.
  ASSERT_TRUE(KTRAppDelegate::rotateTemporaryDirectory(temp));
  EXPECT_EQ(NSFileManager::contentsOfDirectoryAtPath(crashFolder(), true),
            (std::vector<std::string>{"File-0001.tif", "Scan-0002.tif"}));

  wakeCounting(WorkspaceTabIndexScan).doScannerStateCheckTimer_TipsPanel();
  EXPECT_EQ(roundFileNames(), (std::vector<std::string>{"File-0002.tiff", "File-0003.tiff"}));
  // With both images in the round nothing is left to recover, and the folder goes.
  EXPECT_FALSE(NSFileManager::attributesOfItemAtPath(crashFolder()));
}

// Recovery takes only regular files directly in the crash folder. The link and the subfolder are
// not even listed. The unreadable file is listed, tried and left in place, and whatever stays
// behind keeps the folder from being removed.
TEST_F(ImportTest, RecoveryLeavesUnreadableFilesLinksAndFoldersWhereTheyAre) {
  const std::string outside = root->file("elsewhere/holiday.png");
  writePicture(outside);
  writePicture(crashFolder() + "/Scan-0001.tif");
  writeText(crashFolder() + "/Scan-0002.tif", "cut short by the crash");
  // The link points at a picture that could be read, so it is left out for being a link and not
  // for its contents.
  ASSERT_EQ(::symlink(outside.c_str(), (crashFolder() + "/link.png").c_str()), 0);
  writePicture(crashFolder() + "/folder/inner.png");
  modal.alertButton(0);
  KTRScanUtilityTabViewController& scan = wakeCounting(WorkspaceTabIndexScan);
  EXPECT_EQ(scan.getCrashFileList(),
            (std::vector<std::string>{crashFolder() + "/Scan-0001.tif", crashFolder() + "/Scan-0002.tif"}));

  scan.doScannerStateCheckTimer_TipsPanel();

  EXPECT_EQ(roundFileNames(), (std::vector<std::string>{"File-0001.tiff"}));
  // Only Scan-0001.tif has gone.
  EXPECT_EQ(NSFileManager::contentsOfDirectoryAtPath(crashFolder()),
            (std::vector<std::string>{"Scan-0002.tif", "folder", "link.png"}));
  EXPECT_EQ(NSFileManager::contentsAtPath(crashFolder() + "/Scan-0002.tif").value_or(""), "cut short by the crash");
  // The attributes describe the link itself, not the picture it points to, so this shows that the
  // link was not replaced by a copy.
  EXPECT_TRUE(NSFileManager::attributesOfItemAtPath(crashFolder() + "/link.png")->isSymbolicLink);
  EXPECT_TRUE(NSFileManager::fileExistsAtPath(crashFolder() + "/folder/inner.png"));
  // The link's target must survive too, as it lies outside the crash folder and belongs to the
  // user.
  EXPECT_TRUE(NSFileManager::fileExistsAtPath(outside));
  // Only the file that was tried and couldn't be read is named; the link and the folder are passed
  // over silently.
  EXPECT_EQ(alertMessages(), (std::vector<std::string>{localized("Loading file format is not supported!") + "\n\n" +
                                                       crashFolder() + "/Scan-0002.tif"}));

  // A later import of the user's own files leaves the crash folder alone.
  scan.KTRScanUtilityAddPhoto({outside});
  // The count covers the unreadable file, the folder and the link, the same three as before this
  // import.
  EXPECT_EQ(NSFileManager::contentsOfDirectoryAtPath(crashFolder()).size(), 3u);
}

// With no visible file to recover there is no import at all, so the folder isn't removed either.
// The second pass finds the folder left by the first and adds a hidden picture to it.
TEST_F(ImportTest, AnEmptyOrHiddenOnlyCrashFolderIsLeftForTheNextStart) {
  for (bool hidden : {false, true}) {
    SCOPED_TRACE(hidden ? "hidden entries only" : "empty");
    ASSERT_TRUE(NSFileManager::createDirectoryAtPath(crashFolder(), true));
    // A real picture under a hidden name, so only the leading dot can be the reason for leaving it
    // out.
    if (hidden) writePicture(crashFolder() + "/.Scan-0001.tif");
    KTRScanUtilityTabViewController& scan = wakeCounting(WorkspaceTabIndexScan);
    EXPECT_FALSE(scan.isCheckCrashFileExisted());
    EXPECT_TRUE(scan.getCrashFileList().empty());

    scan.doScannerStateCheckTimer_TipsPanel();

    EXPECT_EQ(roundCount(), 0);
    EXPECT_TRUE(NSFileManager::isDirectoryAtPath(crashFolder()));
    EXPECT_TRUE(switches.selected.empty());
    // The list covers both passes and every kind of modal window, the progress panel included.
    EXPECT_TRUE(modal.runs().empty()) << "no panel, no message";
  }
}

}  // namespace
