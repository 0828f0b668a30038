// The Edit workspace's commands: Delete and its one-step undo through the list, the rotations,
// Reset, Undo and Redo of edit steps, and Save, Next scan, Load next image and Back. The main
// interface over a real store on a temporary root, with scripted alerts and open panels, a
// scripted Scan workspace behind the scan bridge that adds real images, and a recording Save
// workspace behind the save bridge.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <algorithm>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "AppKit/NSApplication.h"
#include "AppKit/NSColorPanel.h"
#include "AppKit/NSEvent.h"
#include "Foundation/FileManager.h"
#include "Foundation/Log.h"
#include "Foundation/Path.h"
#include "KTRMorvaneUIKit/KTRButton.h"
#include "KTRMorvaneUIKit/KTRThumbItemCell.h"
#include "KTRMorvaneUIKit/KTRThumbListView.h"
#include "KTRMorvaneUIKit/KTRToolbar.h"
#include "KTRMorvaneUtility/KTRImageUtility.h"
#include "KTRMorvaneUtility/KTRMorvaneCommonUtility.h"
#include "KTRMorvaneUtility/KTRRotateEffect.h"
#include "Morvane/KTRAdjustEditPanelView.h"
#include "Morvane/KTRAppDelegate.h"
#include "Morvane/KTREditUtilityViewController.h"
#include "Morvane/KTRSaveUtility.h"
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

KTRScanFileManager* store() { return KTRScanFileManager::sharedScanFileManager(); }
KTRMorvaneCommonUtility& utility() { return KTRMorvaneCommonUtility::sharedCommonUtility(); }
KTRImageUtility& images() { return KTRImageUtility::sharedImageUtility(); }

// A colour page of its own into the round (a block of its own shade in the upper half), at
// <save folder>/<name>.tiff, its working copy in the temporary directory.
CellRef addImage(const std::string& name, int shade, int width = 40, int height = 56) {
  // With the default 40 x 56 page the block covers x 5 to 24 and y 9 to 27, so it sits off centre
  // towards the upper left. A quarter turn therefore changes the pixels as well as swapping the
  // sides, and a left turn can't pass for a right one in the pixel comparisons.
  std::vector<uint8_t> pixels(size_t(width) * height * 3, 245);
  for (int y = height / 6; y < height / 2; ++y)
    for (int x = width / 8; x < width * 5 / 8; ++x) {
      // The rows are packed with no padding, three bytes to a pixel, so pixel (x, y) starts at (y
      // * width + x) * 3. The cast to size_t comes before the multiplication, which keeps the
      // product out of int.
      uint8_t* p = &pixels[(size_t(y) * width + x) * 3];
      p[0] = uint8_t(shade);
      p[1] = uint8_t(255 - shade);
      p[2] = uint8_t(100 + shade / 3);
    }
  return addRgbImageToRound(name, pixels, width, height);
}

// A real image file to load, of its own grey.
std::string imageFile(const std::string& name, int shade) {
  const std::string folder = utility().getMorvaneTempDirectory() + "/load";
  NSFileManager::createDirectoryAtPath(folder, true);
  std::vector<uint8_t> pixels(size_t(30) * 20 * 3, uint8_t(shade));
  // The three channels of a pixel hold the same byte, so the picture is grey whichever way the
  // channels are ordered. The buffer belongs to this function, which has to hand it back through
  // deleteImageBuffer once the file is written.
  KTRImageBuffer* buffer = images().createImageBufferFromScannedDataWithByteAndPixelAndLineAndResolutionAndRGBAndBottomUpAndScanBit(
      pixels.data(), 30 * 3, 30, 20, 75, true, false, 24);
  const std::string path = folder + "/" + name + ".png";
  // EXPECT rather than ASSERT: a gtest ASSERT can't be used in a function that returns a value,
  // and going on after a failed save also lets the buffer be released.
  EXPECT_TRUE(images().saveImageBufferToPath(buffer, path));
  images().deleteImageBuffer(buffer);
  return path;
}

// Titles are joined in round order with nothing between them, so one string checks both which
// images are there and their order: images A, B and S1 give "ABS1".
std::string titles() {
  std::string s;
  for (const auto& cell : store()->getThumbCellsForCurrentRoundScannedFiles()) s += cell->title();
  return s;
}

// The Scan workspace behind the bridge: a scan that runs adds a real page and relays did-scan
// before it returns; an import adds every readable file and relays did-scan at its end. It
// records what the bridge forwards.
class ScriptedScanWorkspace : public KTRScanUtilityDelegate {
 public:
  void install() { KTRScanUtility::scanUtility()->setDelegate(this); }
  ~ScriptedScanWorkspace() override {
    // The bridge holds a plain pointer, so it must not keep this object after its end. It is
    // cleared only while it still points here; a delegate installed later by someone else is left
    // in place.
    if (KTRScanUtility::scanUtility()->delegate() == this) KTRScanUtility::scanUtility()->setDelegate(nullptr);
  }
  void KTRScanUtilityShowPanel() override {}
  ScanRunResult KTRScanUtilityDoScan() override {
    // The call is recorded before scanRuns is looked at, so a scan that doesn't run still shows up
    // in calls. It then returns 0 without touching pages: after S1, one refused scan and one good
    // scan, the new page is S2, not S3.
    calls.push_back("doScan");
    if (!scanRuns) return 0;
    addImage("S" + std::to_string(++pages), 200);
    // The page has to be in the store before the relay, because observers of the did-scan
    // notification look at the round as it stands at that moment.
    relay();
    return 1;
  }
  void KTRScanUtilityDoCalibration() override {}
  void KTRScanUtilitySkipScan(bool skip) override { calls.push_back(skip ? "skip" : "resume"); }
  void KTRScanUtilitySetNextScan(bool) override {}
  bool KTRScanUtilityIsHWScan() override { return hardwareRound; }
  void KTRScanUtilityAddPhoto(const std::vector<std::string>& paths) override {
    calls.push_back("addPhoto");
    added.push_back(paths);
    // A path that gives no buffer is passed over and the rest are still added. The relay after the
    // loop goes out once for the whole import, not once per file, and depends only on the list of
    // paths being non-empty.
    for (const std::string& path : paths) {
      KTRImageBuffer* buffer = images().createImageBufferAtPath(path);
      if (!buffer) continue;
      const std::string name = stringByDeletingPathExtension(lastPathComponent(path));
      const NSURL url = NSURL::fileURLWithPath(utility().getDefaultSavePath() + "/" + name + ".tiff");
      // The title is set only when the store reports the add as done. After a refused add, back()
      // would be the image that was last before, and that one would be renamed instead.
      if (store()->addCurrentRoundScannedFileAtURLWithImageBufferShowPanel(url, buffer))
        store()->getThumbCellsForCurrentRoundScannedFiles().back()->setTitle(name);
      images().deleteImageBuffer(buffer);
    }
    if (!paths.empty()) relay();
  }
  void relay() {
    NSNotificationCenter::defaultCenter().postNotificationNameObject(KTRScanUtilityTabViewControllerDidScanNotification,
                                                                    this);
  }
  // skipScan YES and NO in pairs, never nested the wrong way round, none left open.
  bool pausesPaired() const {
    // Counts the pauses still open. "skip, resume, skip, resume" runs 1, 0, 1, 0 and passes;
    // "resume, skip" drops to -1 and fails at once; "skip, skip, resume" ends at 1 and fails. A
    // pause inside another passes as long as both are closed.
    int open = 0;
    for (const std::string& call : calls) {
      if (call == "skip") ++open;
      // The decrement sits behind the && so that it runs for a "resume" alone; entries such as
      // "doScan" or "addPhoto" leave the count as it is.
      if (call == "resume" && --open < 0) return false;
    }
    return open == 0;
  }
  size_t pauses() const { return size_t(std::count(calls.begin(), calls.end(), std::string("skip"))); }
  // The two switches the tests turn: hardwareRound is the answer to KTRScanUtilityIsHWScan, and
  // scanRuns decides whether doScan adds a page.
  bool hardwareRound = false;
  bool scanRuns = true;
  int pages = 0;
  // Grows over the whole test, including what entering Edit or leaving it may cause, so a test
  // clears it right before the action whose calls it compares.
  std::vector<std::string> calls;
  std::vector<std::vector<std::string>> added;
};

// The Save workspace behind the save bridge, recording the saves asked for.
class RecordingSaveWorkspace : public KTRSaveUtilityDelegate {
 public:
  // The old delegate is read in the initializer list, which runs before the body replaces it; the
  // destructor puts it back. An object made inside a loop body thus covers exactly one pass of the
  // loop.
  RecordingSaveWorkspace() : previous_(KTRSaveUtility::saveUtility()->delegate()) {
    KTRSaveUtility::saveUtility()->setDelegate(this);
  }
  ~RecordingSaveWorkspace() override { KTRSaveUtility::saveUtility()->setDelegate(previous_); }
  void KTRSaveUtilityDoSave(bool warnFirst, bool finishAnyway) override {
    // Both flags go into one readable string: warnFirst true with finishAnyway false is recorded
    // as "warn, no finish". Nothing is saved, so the round stays as it was.
    saves.push_back(std::string(warnFirst ? "warn" : "no warning") + (finishAnyway ? ", finish anyway" : ", no finish"));
  }
  std::vector<std::string> saves;

 private:
  KTRSaveUtilityDelegate* previous_;
};

class EditCommandsTest : public ShellTest {
 protected:
  void SetUp() override {
    // The base set-up runs first and the interface is loaded after it. The raw pointers ui and
    // edit are borrowed from the loaded interface and are not deleted here.
    ShellTest::SetUp();
    ui = &loadInterface();
    edit = ui->editUtilityController.get();
    list = edit->thumbListView();
    scan.install();   // in place of the Scan workspace, which took the bridge as it woke
  }
  // Enters Edit over a round of images named by the letters (the list loads as it is shown).
  std::vector<CellRef> enterEdit(const std::string& names) {
    std::vector<CellRef> cells;
    for (char name : names) cells.push_back(addImage(std::string(1, name), 40 + 30 * (name - 'A')));
    EXPECT_TRUE(ui->toolbarTabView->selectTabViewItemAtIndex(WorkspaceTabIndexEdit));
    EXPECT_EQ(list->numberOfImages(), int64_t(names.size()));
    return cells;
  }
  // The list shows index alone selected, in the single view.
  void select(uint64_t index) {
    // The order matters: the view mode is settled first, then the old selection is dropped, so
    // that the index chosen last is the sole one selected whatever the earlier steps of the test
    // left behind.
    edit->clickSingleMode(singleItem()->view().get());
    list->deselectAllItems();
    list->selectItemAtIndexes(NSIndexSet::indexSetWithIndex(index));
  }
  std::shared_ptr<KTRToolbarItem> singleItem() const {
    // Finds the item by its identifier, not by its place in the bar. select() uses the result
    // without a check, so the single-view item must be among the items.
    for (const auto& item : edit->viewModeItems())
      if (item->identifier() == KTRToolbarItemThumbSingleViewItem) return item;
    return nullptr;
  }
  long shownTab() const { return ui->toolbarTabView->indexOfSelectedTabViewItem(); }
  // The titles of the list's selected images.
  std::string selectedTitles() const {
    std::string s;
    for (const auto& cell : list->selectedItems()) s += cell->title();
    return s;
  }
  static void press(const std::shared_ptr<KTRToolbarItem>& item) {
    // Clicks the item's own button, so the link from the button to its handler is tested along
    // with the handler. The ASSERT leaves press() alone and not the calling test, which goes on
    // with its next line.
    auto* button = dynamic_cast<KTRButton*>(item->view().get());
    ASSERT_TRUE(button);
    button->performClick();
  }
  // Undo, Redo, Reset: "+" enabled, "-" not.
  std::string barItems() const {
    std::string s;
    // The order is fixed as undo, redo, reset. "-++" thus means that there is nothing left to
    // undo, while a redo and a reset are both possible.
    for (const auto& item : {edit->undoItem(), edit->redoItem(), edit->resetItem()}) s += item->isEnabled() ? "+" : "-";
    return s;
  }
  std::string footer() const { return edit->thumbListFooterView()->info(); }
  // Counts the alerts run since the test began, so callers keep the number from before an action
  // and compare the difference.
  size_t alerts() const { return modal.runsFrom("KTRAlertPanel").size(); }
  KTRButton& panelButton() { return *edit->scanButton(); }

  KTRMainInterface* ui = nullptr;
  KTREditUtilityViewController* edit = nullptr;
  std::shared_ptr<KTRThumbListView> list;
  // Declared last and so destroyed first: it takes itself off the scan bridge while the other
  // members and the base fixture still exist.
  ScriptedScanWorkspace scan;
};

// ---- Delete ----

TEST_F(EditCommandsTest, DeleteAnsweredYesRemovesTheImageAndSelectsTheOneInItsPlace) {
  struct Case {
    const char* round;
    uint64_t selected;
    const char* left;
    const char* selectedAfter;
  };
  const Case cases[] = {
      {"ABC", 1, "AC", "C"},   // a middle image: the one after it moves into its place
      {"ABC", 0, "BC", "B"},   // the first
      {"ABC", 2, "AB", "B"},   // the last: the new last one
      {"AB", 1, "A", "A"},     // one image left stays selected
  };
  // The cases share one interface, so each pass has to end its round before the next one calls
  // enterEdit; otherwise the new images would join those left over.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.round) + " deleting " + c.round[c.selected]);
    const auto cells = enterEdit(c.round);
    // The URL and the working copy's path are read before the delete, since afterwards the round
    // no longer lists the image. Writing a file at the URL gives the delete something to remove,
    // without which the check that it is gone would prove nothing.
    const std::string file = store()->getCurrentRoundScannedFileURLs()[c.selected].path();
    writeFile(file, "the image's own file");
    const std::string copy = cells[c.selected]->tempImagePath();
    select(c.selected);
    scan.calls.clear();
    const size_t before = alerts();

    // Answers are queued before the click, because the alert is modal and runs inside the click;
    // by the time press() returns the question has been answered.
    modal.alertButtonTitled("Yes");
    press(edit->deleteItem());

    ASSERT_EQ(alerts(), before + 1);
    const auto question = modal.runsFrom("KTRAlertPanel").back();
    EXPECT_EQ(question.message, "Do you want to delete photos ?");
    EXPECT_EQ(question.buttons, (std::vector<std::string>{"Yes", "No"}));
    EXPECT_EQ(titles(), c.left);
    EXPECT_EQ(list->numberOfImages(), int64_t(std::string(c.left).size()));
    EXPECT_EQ(selectedTitles(), c.selectedAfter);
    EXPECT_EQ(list->type(), ThumbListTypeSingle);
    EXPECT_FALSE(exists(file)) << "its own file is deleted";
    EXPECT_TRUE(exists(copy)) << "its working copy stays for an undo";
    EXPECT_TRUE(edit->lastActionIsDelete());
    // Compares pointers: the workspace must hold the very cell that was removed. The cells vector
    // keeps the cell alive here as well, so its path can still be read.
    EXPECT_EQ(edit->lastSelectedItems(), std::vector<CellRef>{cells[c.selected]});
    EXPECT_EQ(scan.calls, (std::vector<std::string>{"skip", "resume"}));
    EXPECT_EQ(shownTab(), WorkspaceTabIndexEdit);

    modal.alertButtonTitled("Yes");   // leaving for Scan ends the round
    ASSERT_TRUE(ui->toolbarTabView->selectTabViewItemAtIndex(WorkspaceTabIndexScan));
  }
}

TEST_F(EditCommandsTest, DeletingTheOnlyImageStepsBackToScan) {
  const auto cells = enterEdit("A");
  select(0);
  scan.calls.clear();
  modal.alertButtonTitled("Yes");
  press(edit->deleteItem());
  EXPECT_EQ(roundCount(), 0u);
  EXPECT_EQ(shownTab(), WorkspaceTabIndexScan);
  EXPECT_TRUE(edit->backItem()->isEnabled());
  EXPECT_TRUE(scan.pausesPaired());
  // A single Yes was queued and the delete question took it. None being left shows the answer was
  // used, and the step back to Scan was given no answer of its own because the round was already
  // empty.
  EXPECT_EQ(modal.pendingAnswers(), 0u);
}

TEST_F(EditCommandsTest, DeleteAnsweredNoOrWithNothingSelectedChangesNothing) {
  const auto cells = enterEdit("ABC");
  select(1);
  scan.calls.clear();
  modal.alertButtonTitled("No");
  press(edit->deleteItem());
  EXPECT_EQ(titles(), "ABC");
  EXPECT_TRUE(exists(cells[1]->tempImagePath()));
  EXPECT_FALSE(edit->lastActionIsDelete()) << "nothing was deleted, nothing to undo";
  EXPECT_TRUE(edit->lastSelectedItems().empty());
  EXPECT_EQ(scan.calls, (std::vector<std::string>{"skip", "resume"}));

  // The list's undo after a No undoes an edit step, and adds nothing.
  edit->clickRightRotate(nullptr);
  // One rotation gives something to undo and to reset but nothing to redo. This confirms the
  // starting point, so that the change to "-++" below comes from the list's undo.
  ASSERT_EQ(barItems(), "+-+");
  edit->doUndo();
  EXPECT_EQ(titles(), "ABC");
  EXPECT_EQ(barItems(), "-++");

  // No image selected (or a record the round no longer has): nothing is asked or deleted.
  const size_t before = alerts();
  list->deselectAllItems();
  scan.calls.clear();
  press(edit->deleteItem());
  // The round has indexes 0 to 2, so 7 names no image. The index set is put in directly, past the
  // list, and doDelete has to cope with it without asking.
  edit->setSelectedImageIndexes(NSMutableIndexSet(NSIndexSet::indexSetWithIndex(7)));
  edit->doDelete();
  EXPECT_EQ(alerts(), before);
  EXPECT_EQ(titles(), "ABC");
  EXPECT_TRUE(scan.pausesPaired());
}

// ---- The undo of a delete ----

TEST_F(EditCommandsTest, TheListsUndoBringsTheDeletedImageBackOnceAndSelectsIt) {
  const auto cells = enterEdit("ABC");
  // Taken before the delete, to compare with the image that the undo builds anew from the working
  // copy.
  const cv::Mat b = pixelsOf(cells[1]);
  const NSURL url = store()->getCurrentRoundScannedFileURLs()[1];
  // A shares B's path (as a shared copy could): the re-selection goes by identity.
  cells[0]->setImagePath(cells[1]->imagePath());
  select(1);
  modal.alertButtonTitled("Yes");
  edit->doDelete();
  ASSERT_EQ(titles(), "AC");

  ConsoleCapture log;
  scan.calls.clear();
  edit->doUndo();
  const auto round = store()->getThumbCellsForCurrentRoundScannedFiles();
  ASSERT_EQ(round.size(), 3u) << "appended at the end";
  EXPECT_EQ(round[0], cells[0]);
  EXPECT_EQ(round[1], cells[2]);
  EXPECT_NE(round[2], cells[1]) << "a new image from the working copy";
  EXPECT_TRUE(samePixels(pixelsOf(round[2]), b));
  EXPECT_EQ(store()->getCurrentRoundScannedFileURLs()[2], url) << "under its own file URL";
  EXPECT_EQ(list->selectedItems(), std::vector<CellRef>{round[2]});
  EXPECT_EQ(list->numberOfImages(), 3);
  EXPECT_FALSE(edit->lastActionIsDelete());
  EXPECT_TRUE(log.contains(" do doUndo"));
  EXPECT_TRUE(log.contains(" tmp=" + cells[1]->tempImagePath()));
  EXPECT_TRUE(scan.calls.empty()) << "no question";

  // Undone once: a further undo is an edit step's and adds nothing.
  edit->doUndo();
  // Calls the un-delete directly as well, since doUndo would choose an edit step by now. The round
  // staying at 3 shows that the first undo used up the remembered delete.
  edit->doUnDelete();
  EXPECT_EQ(store()->numberOfCUrrentRoundScannedFile(), 3);

  // A working copy gone since the delete: the undo brings nothing back, and selects nothing.
  modal.alertButtonTitled("Yes");
  edit->doDelete();
  ASSERT_EQ(store()->numberOfCUrrentRoundScannedFile(), 2);
  const auto selected = list->selectedItems();
  // The working copy is the source the undo reads from. The path comes from round[2], which is the
  // image just deleted because the first undo had left it selected; the local vector keeps that
  // cell alive.
  ASSERT_TRUE(NSFileManager::removeItemAtPath(round[2]->tempImagePath()));
  edit->doUndo();
  EXPECT_EQ(store()->numberOfCUrrentRoundScannedFile(), 2);
  EXPECT_EQ(list->numberOfImages(), 2);
  EXPECT_EQ(list->selectedItems(), selected);
  EXPECT_FALSE(edit->lastActionIsDelete());
}

TEST_F(EditCommandsTest, TheListsRedoAfterADeleteAsksAgainForTheCurrentSelection) {
  const auto cells = enterEdit("ABC");
  select(0);
  modal.alertButtonTitled("Yes");
  edit->doDelete();
  ASSERT_EQ(selectedTitles(), "B");
  const size_t before = alerts();
  modal.alertButtonTitled("Yes");
  // Redo doesn't repeat the delete of A. It deletes what is selected now, and that is B, which
  // moved into A's place: ABC becomes BC and then C. It asks first, so a second Yes is queued.
  edit->doRedo();
  EXPECT_EQ(alerts(), before + 1);
  EXPECT_EQ(titles(), "C");
  EXPECT_TRUE(scan.pausesPaired());
  // Without a delete before it, redo redoes an edit step: no question.
  edit->clickRightRotate(nullptr);
  edit->clickUndo(nullptr);
  ASSERT_EQ(barItems(), "-++");
  edit->doRedo();
  EXPECT_EQ(alerts(), before + 1);
  EXPECT_EQ(barItems(), "+-+");
}

TEST_F(EditCommandsTest, AnUndoneDeleteNeverRemovesAFileOutsideTheRoundThatItsPathPointedAt) {
  const auto cells = enterEdit("AB");
  const std::string own = store()->getCurrentRoundScannedFileURLs()[1].path();
  writeFile(own, "the image's own file");
  // B's path points at a copy shared outside the round's folders.
  const std::string shared = root->path() + "/Shared/B-0001.jpg";
  writeFile(shared, "a shared copy");
  // From here the image's path and the round's file URL for it differ. The first delete must
  // remove the file at the URL, and the later delete of the restored image must not follow the
  // path to the shared copy.
  cells[1]->setImagePath(shared);
  select(1);
  modal.alertButtonTitled("Yes");
  edit->doDelete();
  EXPECT_FALSE(exists(own));
  edit->doUndo();
  ASSERT_EQ(roundCount(), 2u);
  modal.alertButtonTitled("Yes");
  // No select() is needed before this: the undo has left the restored image selected, so this
  // second delete falls on it.
  edit->doDelete();
  EXPECT_EQ(titles(), "A");
  EXPECT_TRUE(exists(shared));
  EXPECT_EQ(NSFileManager::contentsAtPath(shared).value_or(""), "a shared copy");
}

// ---- Edit steps ----

TEST_F(EditCommandsTest, RotationsUndoRedoAndResetWorkTheSelectedImagesHistory) {
  const auto cells = enterEdit("AB");
  select(1);
  const cv::Mat original = pixelsOf(cells[1]);
  ASSERT_EQ(footer(), "2 of 2 images, 40 x 56");
  ASSERT_EQ(barItems(), "---");

  press(edit->rightRotateItem());
  cv::Mat right;
  cv::rotate(original, right, cv::ROTATE_90_CLOCKWISE);
  EXPECT_TRUE(samePixels(pixelsOf(cells[1]), right));
  EXPECT_EQ(barItems(), "+-+");
  EXPECT_EQ(footer(), "2 of 2 images, 56 x 40");
  // Starting from one right turn, the first left turn brings the image back to its original
  // position and the second leaves it a quarter turn to the left. Three steps are now in the
  // history.
  press(edit->leftRotateItem());
  press(edit->leftRotateItem());
  cv::Mat left;
  cv::rotate(original, left, cv::ROTATE_90_COUNTERCLOCKWISE);
  EXPECT_TRUE(samePixels(pixelsOf(cells[1]), left));

  // Walks back through right, left, left. One undo leaves right and left, which cancel out, so the
  // pixels equal the original although steps remain to undo. Two more reach the true start: same
  // pixels, but undo is now off. The pixels alone couldn't tell the two states apart, hence the
  // check of the bar.
  press(edit->undoItem());
  EXPECT_TRUE(samePixels(pixelsOf(cells[1]), original));
  EXPECT_EQ(barItems(), "+++");
  press(edit->undoItem());
  press(edit->undoItem());
  EXPECT_TRUE(samePixels(pixelsOf(cells[1]), original));
  EXPECT_EQ(barItems(), "-++");
  press(edit->redoItem());
  EXPECT_TRUE(samePixels(pixelsOf(cells[1]), right));
  EXPECT_EQ(barItems(), "+++");

  // Reset answered No keeps the edits; Yes drops them all.
  scan.calls.clear();
  modal.alertButtonTitled("No");
  press(edit->resetItem());
  const auto question = modal.runsFrom("KTRAlertPanel").back();
  EXPECT_EQ(question.message, "Do you want to reset ?");
  EXPECT_EQ(question.buttons, (std::vector<std::string>{"Yes", "No"}));
  EXPECT_TRUE(samePixels(pixelsOf(cells[1]), right));
  EXPECT_EQ(barItems(), "+++");
  modal.alertButtonTitled("Yes");
  press(edit->resetItem());
  EXPECT_TRUE(samePixels(pixelsOf(cells[1]), original));
  // After Reset the redo steps are gone too, unlike after undoing each step, where redo and reset
  // stay enabled.
  EXPECT_EQ(barItems(), "---");
  EXPECT_EQ(footer(), "2 of 2 images, 40 x 56");
  EXPECT_EQ(scan.calls, (std::vector<std::string>{"skip", "resume", "skip", "resume"}));
}

// ---- Save ----

TEST_F(EditCommandsTest, SaveAsksAboutAnOpenToolThenGoesOnOrSavesAHardwareButtonRound) {
  // ApplyEnabled has a tool open with an effect chosen, ApplyDisabled has the tool open with no
  // effect. Both bring up the question, but with the second the answer Save has nothing to apply,
  // so the pixels stay the same and the workspace still changes.
  enum class Tool { None, ApplyEnabled, ApplyDisabled };
  struct Case {
    const char* what;
    Tool tool;
    const char* answer;        // to the question, when one is asked
    bool hardwareRound;
    bool applied;
    long tab;
    std::vector<std::string> saves;
  };
  const std::vector<std::string> none, once{"warn, no finish"};
  const Case cases[] = {
      {"no tool open", Tool::None, nullptr, false, false, WorkspaceTabIndexSave, none},
      {"a tool open, Cancel", Tool::ApplyEnabled, "Cancel", false, false, WorkspaceTabIndexEdit, none},
      {"a tool open, Save", Tool::ApplyEnabled, "Save", false, true, WorkspaceTabIndexSave, none},
      {"a tool open without Apply, Save", Tool::ApplyDisabled, "Save", false, false, WorkspaceTabIndexSave, none},
      {"a scanner-button round", Tool::None, nullptr, true, false, WorkspaceTabIndexEdit, once},
      {"a scanner-button round, a tool open, Save", Tool::ApplyEnabled, "Save", true, true, WorkspaceTabIndexEdit, once},
      {"a scanner-button round, a tool open, Cancel", Tool::ApplyEnabled, "Cancel", true, false, WorkspaceTabIndexEdit,
       none},
  };
  const std::string question =
      "The current edit has not been applied. Are you sure you want to enter the save page?\n"
      "Save - will apply the selected edit settings and go to the save page.\n"
      "Cancel - will stay on this page to continue editing.";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Made anew for each case, so saves starts empty and the earlier save delegate is back at the
    // end of the pass. A scanner-button round shows its result here, as one recorded request,
    // while the tab stays on Edit.
    RecordingSaveWorkspace save;
    scan.hardwareRound = c.hardwareRound;
    const auto cells = enterEdit("AB");
    select(0);
    const cv::Mat original = pixelsOf(cells[0]);
    auto panel = edit->adjustEditView();
    if (c.tool != Tool::None) {
      panel->rotateButton()->performClick();
      ASSERT_TRUE(panel->isAnyControllerOn());
    }
    if (c.tool == Tool::ApplyEnabled) {
      // What a tool does when its setting is chosen: the workspace agrees, the effect is current.
      auto effect = KTRRotateEffect::effect();
      // The effect turns the page a quarter to the right, so an applied edit can be recognised
      // below by comparing with the original turned clockwise.
      effect->appendRotateMode(RotateModeRight);
      ASSERT_TRUE(edit->effectPanelShouldSelectEffect(*panel, effect));
      panel->setCurrentOperateEffect(effect);
      ASSERT_TRUE(panel->isApplyEnabled());
    }
    const size_t before = alerts();
    if (c.answer) modal.alertButtonTitled(c.answer);

    edit->clickNextToSave(panelButton());

    // An answer in the table also means that one question is expected; the cases with a null
    // answer must raise no alert at all.
    ASSERT_EQ(alerts(), before + (c.answer ? 1 : 0));
    if (c.answer) {
      const auto asked = modal.runsFrom("KTRAlertPanel").back();
      EXPECT_EQ(asked.message, question);
      EXPECT_EQ(asked.buttons, (std::vector<std::string>{"Save", "Cancel"}));
    }
    cv::Mat turned;
    cv::rotate(original, turned, cv::ROTATE_90_CLOCKWISE);
    EXPECT_TRUE(samePixels(pixelsOf(cells[0]), c.applied ? turned : original));
    const bool cancelled = c.answer && std::string(c.answer) == "Cancel";
    EXPECT_EQ(panel->isAnyControllerOn(), cancelled) << "the tools close unless Cancel was answered";
    EXPECT_FALSE(edit->bApplyAdjustIfEnabled());
    EXPECT_EQ(shownTab(), c.tab);
    EXPECT_EQ(save.saves, c.saves);
    EXPECT_EQ(roundCount(), 2u);

    // After Cancel the tool is still open. It is closed here because the next case uses the same
    // panel and expects to start without a tool.
    panel->turnAllControllersOff();
    modal.alertButtonTitled("Yes");   // leaving for Scan ends the round
    ASSERT_TRUE(ui->toolbarTabView->selectTabViewItemAtIndex(WorkspaceTabIndexScan));
  }
}

// ---- Load next image ----

TEST_F(EditCommandsTest, LoadNextImageAddsTheChosenFilesInTheirOrderWithinThePhotoLimit) {
  struct Case {
    const char* what;
    int64_t limit;
    size_t chosen;
    bool added;
  };
  // The round holds eight images, so with a limit of 10 one more makes 9 and two make 10, both
  // accepted, while three would make 11 and none of them is added. A limit of 0 lets the same 11
  // through.
  const Case cases[] = {
      {"under the limit", 10, 1, true},
      {"up to the limit", 10, 2, true},
      {"over the limit: refused as a whole", 10, 3, false},
      {"no limit", 0, 3, true},
  };
  // Z, X, Y is deliberately out of alphabetical order, so files sorted on the way into the round
  // would give a different title string.
  const std::vector<std::string> files = {imageFile("Z", 30), imageFile("X", 90), imageFile("Y", 150)};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    enterEdit("ABCDEFGH");
    edit->setPhotoLimitForEdit(c.limit);
    const std::vector<std::string> chosen(files.begin(), files.begin() + long(c.chosen));
    scan.calls.clear();
    scan.added.clear();
    const size_t before = alerts();
    modal.openPanelChoose(chosen);
    if (!c.added) modal.alertButtonTitled("OK");

    edit->clickFilesOpen(panelButton());

    const auto panel = modal.runsFrom("NSOpenPanel").back();
    EXPECT_TRUE(panel.canChooseFiles);
    EXPECT_FALSE(panel.canChooseDirectories);
    EXPECT_TRUE(panel.allowsMultipleSelection);
    EXPECT_EQ(panel.allowedFileTypes, (std::vector<std::string>{"png", "PNG", "bmp", "BMP", "jpeg", "JPEG", "jpg",
                                                                "JPG", "tif", "TIF", "tiff", "TIFF"}));
    EXPECT_EQ(panel.directory, "") << "no start folder";
    std::string expected = "ABCDEFGH";
    if (c.added) {
      EXPECT_EQ(alerts(), before);
      ASSERT_EQ(scan.added.size(), 1u);
      EXPECT_EQ(scan.added[0], chosen) << "in the panel's order";
      // With two files chosen this gives "ABCDEFGHZX", and the last character, X, is the image
      // that must be selected.
      expected += std::string("ZXY").substr(0, c.chosen);
      EXPECT_EQ(list->numberOfImages(), int64_t(expected.size()));
      EXPECT_EQ(selectedTitles(), expected.substr(expected.size() - 1)) << "the new image is selected";
    } else {
      ASSERT_EQ(alerts(), before + 1);
      const auto message = modal.runsFrom("KTRAlertPanel").back();
      EXPECT_EQ(message.message,
                "Please remove the inserted photo and save all the scanned images first then start the scanning "
                "process again.");
      EXPECT_EQ(message.buttons, std::vector<std::string>{"OK"});
      EXPECT_TRUE(scan.added.empty());
      EXPECT_FALSE(edit->bSetNewPhotoActive());
    }
    EXPECT_EQ(titles(), expected);
    // The pause opens before anything else and closes after everything else, so an import recorded
    // in calls lies within it.
    EXPECT_EQ(scan.calls.front(), "skip");
    EXPECT_EQ(scan.calls.back(), "resume");
    EXPECT_TRUE(scan.pausesPaired());

    modal.alertButtonTitled("Yes");
    ASSERT_TRUE(ui->toolbarTabView->selectTabViewItemAtIndex(WorkspaceTabIndexScan));
  }
}

TEST_F(EditCommandsTest, LoadNextImageCancelledAddsNothing) {
  enterEdit("AB");
  scan.calls.clear();
  modal.openPanelCancel();
  edit->clickFilesOpen(panelButton());
  EXPECT_EQ(titles(), "AB");
  EXPECT_EQ(scan.calls, (std::vector<std::string>{"skip", "resume"}));
  EXPECT_FALSE(edit->bSetNewPhotoActive());
}

// ---- Next scan and Back ----

TEST_F(EditCommandsTest, NextScanAndBackCloseTheColourPanelOnlyWhenThereIsOne) {
  enterEdit("AB");
  select(0);
  // No colour panel yet: none is made.
  scan.calls.clear();
  edit->clickNextScan(panelButton());
  // Compared as a whole list: Next scan asks for the scan once and neither pauses nor resumes
  // scanning.
  EXPECT_EQ(scan.calls, std::vector<std::string>{"doScan"});
  EXPECT_EQ(titles(), "ABS1");
  EXPECT_EQ(selectedTitles(), "S1") << "the scanned image is selected";
  EXPECT_EQ(shownTab(), WorkspaceTabIndexEdit);
  // Asks whether a panel exists instead of fetching it, because sharedColorPanel() creates the
  // panel on first use and would spoil the check.
  EXPECT_FALSE(NSColorPanel::sharedColorPanelExists());

  // A scan that does not run adds nothing and selects nothing new.
  scan.scanRuns = false;
  edit->clickNextScan(panelButton());
  EXPECT_EQ(titles(), "ABS1");
  EXPECT_EQ(selectedTitles(), "S1");

  // Back with the leave-editing question answered No: Edit stays, with the round.
  edit->setBNextScan(true);
  modal.alertButtonTitled("No");
  edit->clickBack(edit->backItem().get());
  EXPECT_EQ(shownTab(), WorkspaceTabIndexEdit);
  EXPECT_FALSE(edit->bNextScan());
  EXPECT_EQ(titles(), "ABS1");
  EXPECT_TRUE(edit->backItem()->isEnabled());
  EXPECT_FALSE(NSColorPanel::sharedColorPanelExists());

  // With the colour panel open, both close it.
  NSColorPanel::sharedColorPanel().makeKeyAndOrderFront();
  ASSERT_TRUE(NSColorPanel::sharedColorPanel().isVisible());
  scan.scanRuns = true;
  edit->clickNextScan(panelButton());
  EXPECT_FALSE(NSColorPanel::sharedColorPanel().isVisible());
  // The new page is S2: the scan that didn't run returned before it could raise the page counter.
  EXPECT_EQ(titles(), "ABS1S2");

  NSColorPanel::sharedColorPanel().makeKeyAndOrderFront();
  modal.alertButtonTitled("Yes");
  press(edit->backItem());
  EXPECT_EQ(shownTab(), WorkspaceTabIndexScan);
  EXPECT_EQ(roundCount(), 0u) << "entering Scan ends the round";
  EXPECT_FALSE(NSColorPanel::sharedColorPanel().isVisible());
  EXPECT_TRUE(edit->backItem()->isEnabled());
  EXPECT_TRUE(scan.pausesPaired());
}

// ---- The two handlers no control calls ----

TEST_F(EditCommandsTest, SaveEditsWritesTheEditedImagesOverTheirWorkingCopiesAndPrefSettingShowsTheMenu) {
  const auto cells = enterEdit("AB");
  select(1);
  edit->clickRightRotate(nullptr);
  edit->clickSave(nullptr);
  // Read back from disk, not from the cell, so the check covers what was written. The 40 x 56 page
  // turned once has to come out as 56 x 40.
  KTRImageBuffer* written = images().createImageBufferAtPath(cells[1]->tempImagePath());
  ASSERT_TRUE(written);
  EXPECT_EQ(images().getWidthOfImageData(written), 56u);
  EXPECT_EQ(images().getHeightOfImageData(written), 40u);
  images().deleteImageBuffer(written);
  EXPECT_EQ(modal.runsOf(NSModalKind::ProgressPanel).size(), 1u);

  // Queued before the handler is called, as the menu also runs modally and must be dismissed from
  // within that call.
  modal.menuDismiss();
  edit->clickPrefSetting(nullptr);
  EXPECT_EQ(modal.runsOf(NSModalKind::Menu).size(), 1u);
}

// The whole application over the simulated scanner, as a person works it: Scan brings a page
// into Edit, Next scan scans a second one while Edit stays, Delete answered Yes removes it, the
// list's Ctrl+Z brings it back, the header's right rotation turns it, and Save goes on to the
// Save workspace with the round.
TEST(EditCommandsApplication, ScanNextScanDeleteUndoRotateAndSave) {
  TempRoot root;
  ScopedScreenFrame screen(kShellScreenFrame, kShellVisibleFrame);
  RecordingLauncher launcher(true);
  ModalScript modal;
  std::shared_ptr<NSTimer> watch;
  // The timer below drives the test as a small state machine and step is its position. The
  // variables it captures by reference live in this function, outside NSApplicationMain, so they
  // outlast every tick and can be checked after the application ends.
  int step = 0;
  std::string editShot, saveShot;
  CellRef second;
  int64_t width = 0, height = 0;
  auto ticks = std::make_shared<int>(0);
  auto click = [](const std::shared_ptr<NSView>& view) {
    ASSERT_TRUE(view);
    // The point is the middle of the view in its own coordinates. A null view fails the ASSERT,
    // which leaves this lambda only; the surrounding step goes on.
    mouseClick(*view, NSMakePoint(view->frame().size.width / 2, view->frame().size.height / 2));
  };
  const int code = NSApplicationMain(0, nullptr, [&](NSApplication& app) {
    KTRMainInterface::loadMainInterface(app);
    watch = NSTimer::scheduledTimerWithTimeInterval(0.05, true, [&, ticks](NSTimer& timer) {
      KTRMainInterface* ui = KTRMainInterface::mainInterface();
      const bool shown = ui && ui->window->isVisible() && ui->appDelegate->isMaxWindow;
      auto quit = [&] {
        timer.invalidate();
        // Quitting with images in the round brings up a question, so a Yes is queued for it. With
        // an empty round none is queued, since nothing would take it.
        if (store()->numberOfCUrrentRoundScannedFile() > 0) modal.alertButtonTitled("Yes");
        NSApplication::sharedApplication().terminate();
      };
      // 60 / 0.05 is 1200 ticks, about a minute. Past that the test fails and still quits, because
      // otherwise NSApplicationMain would not return and the run would hang.
      if (++*ticks > 60 / 0.05) {
        ADD_FAILURE() << "the round did not reach the Save workspace (step " << step << ")";
        quit();
        return;
      }
      if (!shown) return;
      KTREditUtilityViewController& edit = *ui->editUtilityController;
      auto list = edit.thumbListView();
      const long tab = ui->toolbarTabView->indexOfSelectedTabViewItem();
      if (step == 0) {
        // A small, quick page: A4 at 50 dpi.
        KTRScanUtilityTabViewController& scan = *ui->scanUtilityController;
        scan.getScanAreaBtn(4)->performClick();
        scan.getResolutionBtn(-1)->performClick();
        scan.setScanResolution_Custom(50);
        // The step moves on before the click, so a tick that fires while the click is still being
        // handled can't begin the same step again. The later steps do the same.
        step = 1;
        click(scan.scanButton());
      } else if (step == 1 && tab == WorkspaceTabIndexEdit && list->numberOfImages() == 1 && list->isDrawingComplete()) {
        step = 2;
        click(edit.scanButton());   // Next scan
        EXPECT_EQ(ui->toolbarTabView->indexOfSelectedTabViewItem(), WorkspaceTabIndexEdit);
        // An ASSERT here ends just this tick. step is already 2, which has no branch, so later
        // ticks do nothing until the time limit quits the application and reports the step.
        ASSERT_EQ(store()->numberOfCUrrentRoundScannedFile(), 2);
        second = store()->getThumbCellsForCurrentRoundScannedFiles()[1];
        EXPECT_EQ(list->selectedItems(), std::vector<CellRef>{second}) << "the new page";
        width = second->displayImageWidth();
        height = second->displayImageHeight();
        // The rotation is checked by the sides changing places, which would show nothing on a
        // square page.
        ASSERT_GT(height, width) << "an upright page";

        modal.alertButtonTitled("Yes");
        click(edit.deleteItem()->view());
        ASSERT_EQ(store()->numberOfCUrrentRoundScannedFile(), 1);
        EXPECT_EQ(store()->getThumbCellsForCurrentRoundScannedFiles(), list->selectedItems());

        keyPress(*list, "Z", NSEventModifierFlagControl);
        ASSERT_EQ(store()->numberOfCUrrentRoundScannedFile(), 2) << "the list's undo brings it back";
        // Fetched again from the round, since the undo makes a new cell; second still refers to
        // the deleted one.
        const CellRef back = store()->getThumbCellsForCurrentRoundScannedFiles()[1];
        EXPECT_EQ(list->selectedItems(), std::vector<CellRef>{back});

        click(edit.rightRotateItem()->view());
        EXPECT_EQ(back->displayImageWidth(), height);
        EXPECT_EQ(back->displayImageHeight(), width);
        EXPECT_EQ(edit.thumbListFooterView()->info(),
                  "2 of 2 images, " + std::to_string(height) + " x " + std::to_string(width));
        step = 3;
      } else if (step == 3 && list->isDrawingComplete()) {
        editShot = saveScreenshot(*ui->window, "edit-commands-rotated");
        std::shared_ptr<NSView> save;
        // The button is found by its title among the panel's subviews. If none matches, save stays
        // null and click() reports the failure.
        for (const auto& view : edit.adjustScanView()->subviews())
          if (auto* button = dynamic_cast<KTRButton*>(view.get()); button && button->title() == "Save") save = view;
        step = 4;
        click(save);
        EXPECT_EQ(ui->toolbarTabView->indexOfSelectedTabViewItem(), WorkspaceTabIndexSave);
        EXPECT_EQ(store()->numberOfCUrrentRoundScannedFile(), 2) << "the round goes on to Save";
      } else if (step == 4) {
        // Taken one tick later than the click, after control has gone back to the event loop, so
        // the picture shows the Save workspace rather than a half-finished change.
        saveShot = saveScreenshot(*ui->window, "edit-commands-save");
        quit();
      }
    });
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(step, 4);
  EXPECT_FALSE(editShot.empty());
  EXPECT_FALSE(saveShot.empty());
}

}  // namespace
