// The Edit workspace's images that join or leave the round: collages and merges started over
// copies of the round and applied as a new image after the selection, the kept crop adding the
// framed area as an image of its own, and sharing through the save/share panel and the share
// items. A real store and naming rule on a temporary root, an import behind the scan bridge
// that adds through the store, and a recording sharing dispatcher.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "AppKit/NSApplication.h"
#include "AppKit/NSWindow.h"
#include "Foundation/RunLoop.h"
#include "Foundation/Date.h"
#include "Foundation/FileManager.h"
#include "Foundation/NotificationCenter.h"
#include "Foundation/Path.h"
#include "Foundation/PropertyList.h"
#include "KTRMorvaneUIKit/KTRSaveSharePanel.h"
#include "KTRMorvaneUIKit/KTRThumbItemCell.h"
#include "KTRMorvaneUIKit/KTRThumbListView.h"
#include "KTRMorvaneUIKit/KTRToolbar.h"
#include "KTRMorvaneUtility/KTRCollageEffect.h"
#include "KTRMorvaneUtility/KTRCropEffect.h"
#include "KTRMorvaneUtility/KTRImageUtility.h"
#include "KTRMorvaneUtility/KTRMorvaneCommonUtility.h"
#include "Morvane/KTRAdjustEditPanelView.h"
#include "Morvane/KTREditUtilityViewController.h"
#include "Morvane/KTRScanFileManager.h"
#include "Morvane/KTRScanUtility.h"
#include "Morvane/KTRShareFolder.h"
#include "Morvane/KTRAppDelegate.h"
#include "Morvane/KTRMainInterface.h"
#include "Morvane/KTRToolbarTabViewController.h"
#include "EditTestSupport.h"
#include "ShellTestSupport.h"
#include "support/EventLoop.h"
#include "support/ModalScript.h"
#include "support/RecordingSharingTool.h"
#include "support/Screenshot.h"
#include "support/TempRoot.h"

namespace {

using CellRef = std::shared_ptr<KTRThumbItemCell>;

KTRImageUtility& images() { return KTRImageUtility::sharedImageUtility(); }
KTRScanFileManager* store() { return KTRScanFileManager::sharedScanFileManager(); }
KTRMorvaneCommonUtility& utility() { return KTRMorvaneCommonUtility::sharedCommonUtility(); }
// The clock is fixed at this moment because new files are named after the date and minute; with
// the real clock an expected name could change in the middle of a test.
constexpr double kNow = 1'800'000'000;

// A photograph of one colour (with a lighter band), width x height at 75 dpi, into the round.
CellRef addPhoto(const std::string& name, int width, int height, int shade) {
  // The cast comes first so that the product is computed in size_t and not in int.
  std::vector<uint8_t> pixels(size_t(width) * height * 3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &pixels[(size_t(y) * width + x) * 3];
      // Both bounds are strict, so a height of 90 puts the band on rows 31 to 44.
      const bool band = y > height / 3 && y < height / 2;
      // A shade of 30 gives the colour 30, 225, 100. The casts wrap values outside a byte, so
      // larger shades still give a colour.
      p[0] = uint8_t(band ? 240 : shade), p[1] = uint8_t(band ? 230 : 255 - shade), p[2] = uint8_t(90 + shade / 3);
    }
  return addRgbImageToRound(name, pixels, width, height);
}

// The Scan workspace's import as the Edit workspace meets it: every readable file joins the
// round through the store (titled by its file's stem), then did-scan is relayed once.
class ImportingScanWorkspace : public KTRScanUtilityDelegate {
 public:
  // Registers itself with the shared bridge on construction, so a test only needs to have the
  // object alive for imports to arrive here.
  ImportingScanWorkspace() { KTRScanUtility::scanUtility()->setDelegate(this); }
  ~ImportingScanWorkspace() override {
    // Unregisters only if it is still the bridge's delegate, so destroying it does not remove
    // another that took its place.
    if (KTRScanUtility::scanUtility()->delegate() == this) KTRScanUtility::scanUtility()->setDelegate(nullptr);
  }
  void KTRScanUtilityShowPanel() override {}
  ScanRunResult KTRScanUtilityDoScan() override { return 0; }
  void KTRScanUtilityDoCalibration() override {}
  void KTRScanUtilitySkipScan(bool) override {}
  void KTRScanUtilitySetNextScan(bool) override {}
  bool KTRScanUtilityIsHWScan() override { return false; }
  void KTRScanUtilityAddPhoto(const std::vector<std::string>& paths) override {
    for (const std::string& path : paths) {
      // Recorded before the file is read, so the list also counts paths that turn out to be
      // unreadable.
      imported.push_back(path);
      KTRImageBuffer* buffer = images().createImageBufferAtPath(path);
      if (!buffer) continue;
      const std::string name = stringByDeletingPathExtension(lastPathComponent(path));
      // The running count keeps the stored files apart when the same path is imported repeatedly:
      // Receipt-0001.tif becomes Receipt-0001-1.tiff, then Receipt-0001-2.tiff.
      const NSURL url = NSURL::fileURLWithPath(utility().getDefaultSavePath() + "/" + name + "-" +
                                               std::to_string(imported.size()) + ".tiff");
      // The title goes to the last cell, so this relies on the store appending the new image. Its
      // place after the selection is a later move; had the store inserted it there directly, the
      // round's last image would be renamed instead.
      if (store()->addCurrentRoundScannedFileAtURLWithImageBufferShowPanel(url, buffer))
        store()->getThumbCellsForCurrentRoundScannedFiles().back()->setTitle(name);
      // Deleted whether or not the store accepted the image, since the buffer was created here.
      images().deleteImageBuffer(buffer);
    }
    // An empty request posts nothing, and several files share one post after the last of them has
    // been added.
    if (!paths.empty())
      NSNotificationCenter::defaultCenter().postNotificationNameObject(KTRScanUtilityTabViewControllerDidScanNotification,
                                                                      this);
  }
  std::vector<std::string> imported;
};

// The list as the workspace uses it, recording how collages are started; its apply can be
// made to fail.
class CollageList : public KTRThumbListView {
 public:
  explicit CollageList(NSRect frame) : KTRThumbListView(frame) {}
  void startCollageWithFilesAndEffectImage(const std::vector<NSURL>& files, const KTRImageEffectRef& effect,
                                           int64_t imageIndex) override {
    // Recorded before the base class starts the collage, so the arguments are known however the
    // start goes on.
    startedFiles.clear();
    for (const NSURL& file : files) startedFiles.push_back(file.path());
    startedIndex = imageIndex;
    KTRThumbListView::startCollageWithFilesAndEffectImage(files, effect, imageIndex);
  }
  // An empty path is how applyCollage reports that no picture was made, so returning one imitates
  // the failure without touching the preview.
  std::string applyCollage() override { return failApply ? std::string() : KTRThumbListView::applyCollage(); }
  std::vector<std::string> startedFiles;
  // Begins at -2 because -1 is a real argument, passed for a collage that belongs to no single
  // image; -2 therefore means not started.
  int64_t startedIndex = -2;
  bool failApply = false;
};

class Panel : public KTRAdjustEditPanelView {
 public:
  // Made with make_shared through the constructor and not through the initWithFrame factory, so it
  // sets up the adjust view itself.
  explicit Panel(NSRect frame) : KTRAdjustEditPanelView(frame) { setupAdjustView(); }
};

std::string titles() {
  std::string s;
  for (const auto& cell : store()->getThumbCellsForCurrentRoundScannedFiles()) s += (s.empty() ? "" : " ") + cell->title();
  return s;
}

std::string fileName(const std::string& path) { return lastPathComponent(path); }

// The date base of names made at the tests' fixed time.
std::string dateBase() {
  // Local time is used, so the expected name depends on the machine's time zone in the same way as
  // the name it is compared with.
  const time_t t = time_t(kNow);
  std::tm local{};
  localtime_r(&t, &local);
  char text[32];
  std::strftime(text, sizeof text, "%m-%d-%Y-%H-%M", &local);
  return text;
}

std::vector<std::string> namesOf(const std::vector<NSURL>& files) {
  std::vector<std::string> names;
  for (const NSURL& file : files) names.push_back(fileName(file.path()));
  return names;
}

std::vector<std::string> folderContents(const std::string& folder) {
  std::vector<std::string> names = NSFileManager::contentsOfDirectoryAtPath(folder);
  // A directory is listed in no fixed order, so the names are sorted before they are compared with
  // a written list.
  std::sort(names.begin(), names.end());
  return names;
}

class EditCollageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes first, so that whatever is created below already sees the fixed time.
    Clock::setNow(kNow);
    window = std::make_shared<NSWindow>(NSMakeRect(0, 0, 1200, 800), NSWindowStyleMaskBorderless);
    // The controller creates its tool panel through this factory, and the fixture keeps the typed
    // pointer to drive the same panel itself.
    edit = std::make_unique<KTREditUtilityViewController>(NSMakeRect(0, 0, 1200, 800), [this](NSRect frame) {
      panel = std::make_shared<Panel>(frame);
      return panel;
    });
    window->contentView()->addSubview(edit->view());
    list = std::make_shared<CollageList>(NSMakeRect(0, 30, 905, 770));
    edit->view()->addSubview(list);
    edit->setThumbListView(list);
    list->setDataSource(edit.get());
    list->setDelegate(edit.get());
    // Called after the list, its data source and its delegate are connected, because a nib's
    // outlets are in place before awakeFromNib runs.
    edit->awakeFromNib();
    // Did-scan must reach the controller, as that is how it learns that an imported picture has
    // joined the round.
    KTRScanUtility::scanUtility()->setNotifyDelegate(edit.get());
    window->makeKeyAndOrderFront();
  }
  void TearDown() override {
    // The bridge and the list hold plain pointers to the controller and both live longer than it,
    // so these are cleared before the controller is destroyed.
    KTRScanUtility::scanUtility()->setNotifyDelegate(nullptr);
    list->setDataSource(nullptr);
    list->setDelegate(nullptr);
    edit.reset();
    // The store is shared between tests, and images left in it would appear in the next test's
    // round.
    store()->cleanupCurrentRoundScannedFilesInfo();
    window->close();
    Clock::useSystemClock();
  }
  // A round of photographs named by the letters, each of its own shade; A is portrait.
  std::vector<CellRef> round(const std::string& names, int scale = 1) {
    std::vector<CellRef> cells;
    for (char name : names) {
      // The letter decides both shape and shade: A is 0 and 60 wide by 90 high, the others are 90
      // by 60. B has shade 70; M is 12 and has shade 510, which the byte casts in addPhoto wrap to
      // a red of 254.
      const int i = name - 'A';
      cells.push_back(
          addPhoto(std::string(1, name), (i == 0 ? 60 : 90) * scale, (i == 0 ? 90 : 60) * scale, 30 + 40 * i));
    }
    // The cells were added to the store directly, so the list is told to read the round again.
    list->reloadData();
    return cells;
  }
  void select(std::vector<uint64_t> indexes) {
    // Cleared first, so the selection is exactly the given indexes and not a union with the
    // previous one.
    list->deselectAllItems();
    NSMutableIndexSet set;
    for (uint64_t i : indexes) set.addIndex(i);
    list->selectItemAtIndexes(set);
  }
  static std::shared_ptr<KTRCollageEffect> merge() {
    auto effect = KTRCollageEffect::effect();
    effect->setType(EffectTypeMerge);
    return effect;
  }
  // The bar items the collage mode hides: "+" shown, "-" hidden (Undo, Delete, the toggle).
  std::string bar() const {
    // An item that is missing or has no view counts as hidden, so "+++" also proves that the three
    // items exist.
    std::string s;
    for (const auto& item : {edit->undoItem(), edit->deleteItem(), edit->compareSeparateViewToggleItem()})
      s += item && item->view() && !item->view()->isHidden() ? "+" : "-";
    return s;
  }
  std::string shareFolder() const { return KTRShareFolder::path(); }
  void setProfileFileName(const std::string& name) {
    // The whole profile is read, changed in one key and written back, which keeps its other
    // settings. A profile that cannot be read starts as an empty dictionary.
    PropertyList profile = PropertyList::readFile(utility().getProfilePlist()).value_or(PropertyList::dictionary());
    profile.mutableDictionaryForKey("ScanUtility").mutableDictionaryForKey("Current").setObjectForKey(PropertyList(name),
                                                                                                    "FileName");
    ASSERT_TRUE(PropertyList::writeFileAtomically(utility().getProfilePlist(), profile));
  }

  // Declared first and so destroyed last: the temporary root is still there while the window, the
  // controller and the list go away.
  TempRoot root;
  ModalScript modal;
  ImportingScanWorkspace scan;
  std::shared_ptr<NSWindow> window;
  std::unique_ptr<KTREditUtilityViewController> edit;
  std::shared_ptr<Panel> panel;
  std::shared_ptr<CollageList> list;
};

TEST_F(EditCollageTest, CollagesAndMergesStartOverCopiesOfTheWholeRound) {
  const auto cells = round("ABC");
  // Two images whose files have the same name (in other folders, of other kinds).
  cells[1]->setImagePath(utility().getDefaultSavePath() + "/one/Page.tiff");
  cells[2]->setImagePath(utility().getDefaultSavePath() + "/two/Page.png");
  NSFileManager::createDirectoryAtPath(shareFolder(), true);
  // The folder must list exactly the new copies further down, so this file shows that starting a
  // collage empties it. The later cases show the same for the copies of the case before.
  ASSERT_TRUE(NSFileManager::createFileAtPath(shareFolder() + "/left-over.jpg", "x"));

  // A merge takes the style from the selected image's shape (wider than high: one above the other).
  struct Case {
    // A is 60 x 90, so its merge is side by side; C is 90 x 60, so its merge is stacked. A collage
    // is not tied to the selected image: it starts with index -1 and its style stays at -1.
    const char* label;
    int64_t type;
    uint64_t selected;
    int64_t index, style;
  } cases[] = {
      {"a merge on a portrait image", EffectTypeMerge, 0, 0, KTRMergeStyleSideBySide},
      {"a merge on a landscape image", EffectTypeMerge, 2, 2, KTRMergeStyleStacked},
      {"a collage", EffectTypeCollage, 1, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    select({c.selected});
    auto effect = KTRCollageEffect::effect();
    effect->setType(c.type);
    ASSERT_TRUE(edit->effectPanelShouldSelectEffect(*panel, effect));
    EXPECT_EQ(list->type(), ThumbListTypeSingle);
    EXPECT_EQ(bar(), "---");
    EXPECT_EQ(list->startedIndex, c.index);
    EXPECT_EQ(effect->styleValue(), c.style);
    // One copy per image, in round order; the second "Page" gets a name of its own.
    std::vector<std::string> started;
    for (const std::string& file : list->startedFiles) started.push_back(fileName(file));
    // The copies are JPEG whatever the original was, so Page.tiff and Page.png would both become
    // Page.jpg, hence the suffix on the second.
    EXPECT_EQ(started, (std::vector<std::string>{"A.jpg", "Page.jpg", "Page-2.jpg"}));
    // Page-2 sorts ahead of Page. because '-' comes before '.' in ASCII.
    EXPECT_EQ(folderContents(shareFolder()), (std::vector<std::string>{"A.jpg", "Page-2.jpg", "Page.jpg"}));
    ASSERT_TRUE(list->isInCollageMode());
    // The preview is finished while the event loop runs, so the test pumps events instead of
    // checking at once.
    ASSERT_TRUE(pumpUntil([&] { return list->isCollagePreviewReady(); }));
    // Cancelling brings the hidden bar items back, and the next case needs that state to start
    // from.
    edit->effectPanelDidCancelEffect(*panel, effect);
    EXPECT_FALSE(list->isInCollageMode());
    EXPECT_EQ(bar(), "+++");
  }
}

TEST_F(EditCollageTest, AnAppliedPictureJoinsRightAfterTheSelectionSelected) {
  struct Case {
    const char* label;
    int64_t type;
    int64_t style;   // the change the tool sends (-1: none)
    bool style5;
  } cases[] = {
      {"a merge on a card page", EffectTypeMerge, KTRMergeStyleCardPage, true},
      {"a merge side by side", EffectTypeMerge, KTRMergeStyleSideBySide, false},
      {"a collage", EffectTypeCollage, -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The case before left a fourth image in the round, so each case builds its three images anew.
    store()->cleanupCurrentRoundScannedFilesInfo();
    round("ABC");
    // B stands at index 1, so the new picture must appear at index 2 and push C to index 3.
    select({1});
    auto effect = KTRCollageEffect::effect();
    effect->setType(c.type);
    ASSERT_TRUE(edit->effectPanelShouldSelectEffect(*panel, effect));
    if (c.style != -1) {
      // The style travels in a separate effect object, as a tool sends it, while the original
      // effect is the one applied. The result therefore shows that the change reached the running
      // collage.
      auto change = KTRCollageEffect::effect();
      change->setType(c.type);
      change->setStyleValue(c.style);
      edit->effectPanelEffectDidChangeSetting(*panel, change);
    }
    scan.imported.clear();
    // Opened on purpose, so that finding it at 0 afterwards proves that applying closed it.
    panel->mergeButton()->setState(1);   // the tool open
    edit->effectPanelDidApplyEffect(*panel, effect);
    ASSERT_EQ(scan.imported.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this tests for the
    // prefix "5_", expected on the card page merge and on neither of the others.
    EXPECT_EQ(fileName(scan.imported[0]).rfind("5_", 0) == 0, c.style5) << scan.imported[0];
    const auto now = store()->getThumbCellsForCurrentRoundScannedFiles();
    ASSERT_EQ(now.size(), 4u);
    // C keeps its title and comes last, which shows that the new picture moved ahead of it and
    // that no existing cell was renamed.
    EXPECT_EQ(now[3]->title(), "C");
    EXPECT_EQ(now[2]->isStyle5(), c.style5);
    EXPECT_EQ(list->selectedItemIndexes().firstIndex(), 2u);
    EXPECT_EQ(list->selectedItemIndexes().count(), 1u);
    // Both flags serve a single import. If one stayed set, it would also affect the next image
    // that is scanned.
    EXPECT_FALSE(edit->setStyle5());
    EXPECT_FALSE(edit->bInsertAftertActive());
    EXPECT_FALSE(list->isInCollageMode());
    EXPECT_EQ(bar(), "+++");
    EXPECT_EQ(panel->mergeButton()->state(), 0);
    // A merge is the two images; a collage the first two of the round.
    EXPECT_GT(now[2]->displayImageWidth(), 0);
  }
}

TEST_F(EditCollageTest, APictureThatCouldNotBeMadeImportsNothingAndLeavesTheToolsOpen) {
  round("AB");
  select({0});
  auto effect = merge();
  ASSERT_TRUE(edit->effectPanelShouldSelectEffect(*panel, effect));
  // Set after the collage has started, so the start runs as usual and only the apply fails.
  list->failApply = true;
  panel->mergeButton()->setState(1);   // the tool open
  edit->effectPanelDidApplyEffect(*panel, effect);
  EXPECT_TRUE(scan.imported.empty());
  EXPECT_EQ(titles(), "A B");
  // The mode, the open tool and the hidden bar items all stay as they were, so the user can try
  // again or cancel.
  EXPECT_TRUE(list->isInCollageMode());
  EXPECT_EQ(panel->mergeButton()->state(), 1);
  EXPECT_EQ(bar(), "---");
}

TEST_F(EditCollageTest, EachYesToCroppingAnotherAreaAddsTheAreaRightAfterTheImage) {
  // The name's base: the profile's file name when it can be one, else the date.
  struct Case {
    const char* label;
    std::string profileName;
    std::string base;
  } cases[] = {
      {"the profile's name", "Receipt", "Receipt"},
      {"a name that leaves the folder", "../../outside", dateBase()},
      {"no name", "", dateBase()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    store()->cleanupCurrentRoundScannedFilesInfo();
    // Written before the crop is applied, since that is when the new file's name is made.
    setProfileFileName(c.profileName);
    const auto cells = round("AB");
    select({0});
    auto crop = KTRCropEffect::effect();
    crop->setCropArea(NSMakeRect(0, 0, 20, 20));
    ASSERT_TRUE(edit->effectPanelShouldSelectEffect(*panel, crop));
    edit->effectPanelEffectDidChangeSetting(*panel, crop);
    scan.imported.clear();
    for (int i = 0; i < 3; ++i) {
      // The answer is queued before the call that asks, because the question is modal and would
      // otherwise wait for a user.
      modal.alertButtonTitled("Yes");
      // True means the user wants to crop another area. The apply that follows then adds the
      // framed area as a new image instead of cropping the selected one.
      ASSERT_TRUE(edit->effectPanelShouldStayInCrop(*panel, crop));
      edit->effectPanelDidApplyEffect(*panel, crop);
    }
    ASSERT_EQ(scan.imported.size(), 3u);
    for (const std::string& path : scan.imported) {
      // Three areas come from one and the same path: the share folder is emptied before each is
      // written, so the number starts again at 0001.
      EXPECT_EQ(path, shareFolder() + "/" + c.base + "-0001.tif");
    }
    // The newest stands first after the image, which keeps no crop and stays selected.
    const auto now = store()->getThumbCellsForCurrentRoundScannedFiles();
    ASSERT_EQ(now.size(), 5u);
    // Each area goes in directly after A and pushes the earlier ones back, so the round reads A,
    // third, second, first, B.
    EXPECT_EQ(now[0], cells[0]);
    EXPECT_EQ(now[4], cells[1]);
    // 20 * 75 / 72 is 20.83, which gives 21 pixels.
    EXPECT_EQ(now[1]->displayImageWidth(), 21);   // 20 points at 75 dpi
    // The crop belongs to the new images alone: A has nothing to undo and keeps its full width of
    // 60.
    EXPECT_FALSE(cells[0]->canUndoEffect());
    EXPECT_EQ(cells[0]->displayImageWidth(), 60);
    EXPECT_EQ(list->selectedItemIndexes().firstIndex(), 0u);
    EXPECT_TRUE(edit->stayInCrop());
    EXPECT_TRUE(list->isCropping());
    EXPECT_EQ(folderContents(shareFolder()), (std::vector<std::string>{c.base + "-0001.tif"}));
    // Cropping is still on after the three areas, so it is ended here before the next case builds
    // its round.
    edit->effectPanelDidCancelEffect(*panel, crop);
  }
}

TEST_F(EditCollageTest, AShareFolderThatCannotBeMadeStopsTheCommandChangingNothing) {
  const auto cells = round("AB");
  select({0});
  auto crop = KTRCropEffect::effect();
  crop->setCropArea(NSMakeRect(0, 0, 20, 20));
  ASSERT_TRUE(edit->effectPanelShouldSelectEffect(*panel, crop));
  edit->effectPanelEffectDidChangeSetting(*panel, crop);
  // The application support folder taken away, a file in its place: no folder can be made there.
  const std::string support = stringByDeletingLastPathComponent(shareFolder());
  // Moved aside and not deleted, so that it can be put back at the end with its contents.
  ASSERT_TRUE(NSFileManager::moveItemAtPath(support, support + ".aside"));
  ASSERT_TRUE(NSFileManager::createFileAtPath(support, "not a folder"));
  RecordingSharingTool sharing;

  modal.alertButtonTitled("Yes");
  ASSERT_TRUE(edit->effectPanelShouldStayInCrop(*panel, crop));
  edit->effectPanelDidApplyEffect(*panel, crop);
  // The user answered yes, but without a folder there is no file to import. The crop mode stays on
  // and the round is unchanged.
  EXPECT_TRUE(scan.imported.empty());
  EXPECT_EQ(titles(), "A B");
  EXPECT_FALSE(cells[0]->canUndoEffect()) << "the image keeps no crop";
  EXPECT_TRUE(list->isCropping());
  edit->effectPanelDidCancelEffect(*panel, crop);

  // A merge needs the folder for its copies, so it is refused at the question, before the list
  // enters collage mode or bar items are hidden.
  EXPECT_FALSE(edit->effectPanelShouldSelectEffect(*panel, merge()));
  EXPECT_FALSE(list->isInCollageMode());
  EXPECT_EQ(bar(), "+++");

  edit->KTRSaveSharePanelDidSelectForSave(1, false);
  EXPECT_TRUE(sharing.calls().empty());
  // The file standing in the folder's place is left alone, not removed to make room.
  EXPECT_TRUE(NSFileManager::isRegularFileAtPath(support));

  // The original folder returns before TearDown, which goes on working with the same store and
  // root.
  ASSERT_TRUE(NSFileManager::removeItemAtPath(support));
  ASSERT_TRUE(NSFileManager::moveItemAtPath(support + ".aside", support));
}

// A round of A and B and a style-5 merge M, all three selected in that order.
class EditShareTest : public EditCollageTest {
 protected:
  void SetUp() override {
    // The base set-up comes first, because adding the round and selecting in it need the store,
    // the controller and the list.
    EditCollageTest::SetUp();
    cells = round("ABM");
    // Must be on before the selection below, which covers three images.
    list->setCanSelectMultipleItems(true);
    cells[2]->setIsStyle5(true);
    select({0, 1, 2});
  }
  // Pads with three fixed zeros, so it gives the right name for a single digit: copy(2) ends in
  // -0002.jpg.
  std::string copy(int n) const { return dateBase() + "-000" + std::to_string(n) + ".jpg"; }
  RecordingSharingTool sharing;
  std::vector<CellRef> cells;
};

// A target the sharing tool cannot reach: the user is told once, naming it, and nothing is
// copied or sent (what the share folder held stays).
TEST_F(EditShareTest, ATargetThatCannotBeReachedIsToldAndNothingIsCopied) {
  sharing.setTargetsReachable(false);
  ASSERT_TRUE(NSFileManager::createDirectoryAtPath(shareFolder(), true));
  const std::string earlier = stringByAppendingPathComponent(shareFolder(), "earlier.jpg");
  // Sharing normally empties the folder first, so this file surviving shows that the command
  // stopped before that step.
  ASSERT_TRUE(NSFileManager::createFileAtPath(earlier, "x"));
  const std::pair<long, const char*> targets[] = {{0, "Facebook"}, {4, "Printer"}, {6, "Dropbox"}, {9, "iCloud Drive"}};
  for (const auto& [choice, title] : targets) {
    SCOPED_TRACE(title);
    // Comparing the number of alerts before and after proves exactly one alert for each choice,
    // although the script's list keeps growing.
    const size_t before = modal.runs().size();
    modal.alertButtonTitled("OK");
    edit->KTRSaveSharePanelDidSelectForSave(choice, false);
    ASSERT_EQ(modal.runs().size(), before + 1);
    EXPECT_EQ(modal.runs().back().message, std::string("Sharing to ") + title + " is not available yet. Nothing was sent.");
    EXPECT_TRUE(sharing.calls().empty());
    EXPECT_TRUE(NSFileManager::isRegularFileAtPath(earlier));
  }
}

TEST_F(EditShareTest, EveryShareChoiceReachesItsTargetWithItsList) {
  // The copies are numbered in round order, so A and B get 1 and 2 and the style-5 merge gets 3.
  const std::vector<std::string> main{copy(1), copy(2)}, style5{copy(3)};
  struct Case {
    // The number doubles as the button's index in the share panel. 4 reaches the printer twice,
    // first with the plain images and then with the style-5 merges; 10 and -1 lie outside the ten
    // buttons and reach no target.
    long choice;
    std::vector<std::string> operations;
    bool formatList;
  } cases[] = {
      {0, {"shareFilesToFacebook"}, false},
      {1, {"shareFilesToFlickr"}, false},
      {2, {"shareFilesToPicasa"}, false},
      {3, {"shareFilesToTwitter"}, false},
      {4, {"shareFilesToPrinter", "shareFilesToPrinterAndRatio"}, false},
      {5, {"shareFilesToEMAIL"}, false},
      {6, {"shareFilesToDropbox"}, true},
      {7, {"shareFilesToPinterest"}, false},
      {8, {"shareFilesToCloudPhoto"}, false},
      {9, {"shareFilesToCloudDrive"}, true},
      {10, {}, false},
      {-1, {}, false},
  };
  auto sharePanel = KTRSaveSharePanel::sharedSaveSharePanel();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.choice);
    sharing.clear();
    edit->clickShare(nullptr);
    EXPECT_EQ(sharePanel->info(), "3 image");
    EXPECT_TRUE(sharePanel->isVisible());
    EXPECT_FALSE(sharePanel->isForSave());
    ASSERT_EQ(sharePanel->choiceButtons().size(), 10u);
    bool visibleAtCloudPhoto = false;
    // The action runs during the call, the one moment at which it can be seen whether the share
    // panel was already closed for the cloud photo target.
    sharing.setAction([&](const RecordingSharingTool::Call& call) {
      if (call.operation == "shareFilesToCloudPhoto") visibleAtCloudPhoto = sharePanel->isVisible();
      return true;
    });
    // Choices outside 0 to 9 have no button to click, so they are handed to the panel directly.
    if (c.choice >= 0 && c.choice < 10) sharePanel->choiceButtons()[size_t(c.choice)]->performClick();
    else sharePanel->selectChoice(c.choice);
    EXPECT_EQ(sharing.operations(), c.operations);
    EXPECT_FALSE(visibleAtCloudPhoto);
    // These two targets receive the cells and a format name instead of files. The style-5 merge is
    // included, and the share folder ends up empty.
    if (c.formatList) {
      ASSERT_EQ(sharing.calls().size(), 1u);
      EXPECT_EQ(sharing.calls()[0].saveFormat, "jpg");
      EXPECT_EQ(sharing.calls()[0].cells, cells);
      EXPECT_TRUE(folderContents(shareFolder()).empty());
      continue;
    }
    // The copies are written whatever the choice; the merge of style 5 only goes to the printer.
    EXPECT_EQ(folderContents(shareFolder()), (std::vector<std::string>{copy(1), copy(2), copy(3)}));
    // After sharing, the cell's path points to its copy in the share folder and not to where it
    // was before.
    EXPECT_EQ(cells[1]->imagePath(), shareFolder() + "/" + copy(2));
    // For 10 and -1 the copies were still written, as checked above, but there is no call to
    // examine.
    if (c.operations.empty() || sharing.calls().size() != c.operations.size()) continue;
    EXPECT_EQ(namesOf(sharing.calls()[0].files), main);
    // The recorder notes whether the files existed at the time of the call, so this catches a
    // target being called before its copies are written.
    EXPECT_EQ(sharing.calls()[0].fileExisted, (std::vector<bool>{true, true}));
    if (c.choice == 4) {
      EXPECT_EQ(namesOf(sharing.calls()[1].files), style5);
      EXPECT_EQ(sharing.calls()[1].ratio, 1.0);
    }
  }

  // Printing only merges of style 5: the plain printer gets none, then they print at their size.
  select({2});
  sharing.clear();
  edit->KTRSaveSharePanelDidSelectForSave(4, false);
  ASSERT_EQ(sharing.operations(), (std::vector<std::string>{"shareFilesToPrinter", "shareFilesToPrinterAndRatio"}));
  // The plain printer is still called, with an empty list, so its receiver has to cope with no
  // files.
  EXPECT_TRUE(sharing.calls()[0].files.empty());
  // Numbering follows the images being shared and not their place in the round: M was copy 3 above
  // and is copy 1 when shared alone.
  EXPECT_EQ(namesOf(sharing.calls()[1].files), (std::vector<std::string>{copy(1)}));
}

TEST_F(EditShareTest, AShareFolderThatIsALinkIsReplacedItsTargetUntouched) {
  const std::string target = utility().getDefaultSavePath() + "/kept";
  ASSERT_TRUE(NSFileManager::createDirectoryAtPath(target, true));
  ASSERT_TRUE(NSFileManager::createFileAtPath(target + "/mine.jpg", "mine"));
  // Only the parent is created, because the link itself has to take the share folder's name.
  ASSERT_TRUE(NSFileManager::createDirectoryAtPath(stringByDeletingLastPathComponent(shareFolder()), true));
  std::error_code error;
  std::filesystem::create_directory_symlink(target, shareFolder(), error);
  ASSERT_FALSE(error) << error.message();
  edit->KTRSaveSharePanelDidSelectForSave(1, false);
  // Attributes are read from the item itself without following a link, so a link left in place
  // would be reported as one.
  const auto attributes = NSFileManager::attributesOfItemAtPath(shareFolder());
  ASSERT_TRUE(attributes);
  EXPECT_FALSE(attributes->isSymbolicLink);
  EXPECT_EQ(folderContents(shareFolder()), (std::vector<std::string>{copy(1), copy(2), copy(3)}));
  // Emptying the folder through the link would have deleted mine.jpg, and writing through it would
  // have left the copies here.
  EXPECT_EQ(folderContents(target), (std::vector<std::string>{"mine.jpg"}));
  EXPECT_EQ(NSFileManager::contentsAtPath(target + "/mine.jpg").value_or(""), "mine");
}

TEST_F(EditShareTest, AShareItemSharesWrittenCopiesOfTheChosenImages) {
  auto header = edit->thumbListHeaderView();
  ASSERT_TRUE(header);
  auto flickr = KTRToolbarItem::initWithIdentifier(KTRToolbarItemThumbFlickrItem);
  auto drive = KTRToolbarItem::initWithIdentifier(KTRToolbarItemThumbCloudDriveItem);
  header->addToolbarItem(flickr);
  header->addToolbarItem(drive);
  // Has a view like the others but was not added to the header, so the handler must not find it.
  auto stray = KTRToolbarItem::initWithIdentifier(KTRToolbarItemThumbTwitterItem);   // on no bar

  struct Case {
    const char* label;
    long listType;
    std::vector<uint64_t> selected;
    std::shared_ptr<KTRToolbarItem> item;
    std::vector<std::string> operations;
    size_t shared;
  } cases[] = {
      {"the single view: the selected images", ThumbListTypeSingle, {1}, flickr, {"shareFilesToFlickr"}, 1},
      {"the grid: every image (but the merge of style 5)", ThumbListTypeGrid, {1}, flickr, {"shareFilesToFlickr"}, 2},
      {"a saving target: the cells", ThumbListTypeGrid, {1}, drive, {"shareFilesToCloudDrive"}, 3},
      {"an item on no bar", ThumbListTypeSingle, {1}, stray, {}, 0},
      {"a bar item of no target", ThumbListTypeSingle, {1}, edit->undoItem(), {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    list->setType(c.listType);
    select(c.selected);
    sharing.clear();
    // The handler is given only the clicked view and has to find the item, and so the target, from
    // it.
    edit->clickActionItem(c.item->view().get());
    EXPECT_EQ(sharing.operations(), c.operations);
    if (c.operations.empty()) continue;
    const auto& call = sharing.calls()[0];
    // This target gets cells and no files, so the checks on written copies below do not apply to
    // it.
    if (c.item == drive) {
      EXPECT_EQ(call.cells.size(), c.shared);
      continue;
    }
    // Copies the handler wrote, never the images' own paths with nothing behind them.
    EXPECT_EQ(call.files.size(), c.shared);
    EXPECT_EQ(call.fileExisted, std::vector<bool>(c.shared, true));
    for (const NSURL& file : call.files) EXPECT_EQ(stringByDeletingLastPathComponent(file.path()), shareFolder());
  }
}

TEST_F(EditCollageTest, AMergePreviewShowsBothImagesInTheSingleView) {
  // The scale of 6 makes A 360 x 540 and B 540 x 360, so there is something to see in the
  // screenshot.
  round("ABC", 6);
  select({0});
  auto effect = merge();
  ASSERT_TRUE(edit->effectPanelShouldSelectEffect(*panel, effect));
  ASSERT_TRUE(pumpUntil([&] { return list->isCollagePreviewReady(); }));
  // The preview is ready before and after the change, so readiness alone would not show that it
  // was made again. The higher count does.
  const uint64_t made = list->drawingStatistics().collagePreviewsMade;
  auto change = merge();
  change->setNFit(3);
  change->setCfColorValue({0.2, 0.2, 0.25});
  change->setBColorValue(1);
  edit->effectPanelEffectDidChangeSetting(*panel, change);
  ASSERT_TRUE(pumpUntil([&] { return list->isCollagePreviewReady(); }));
  EXPECT_GT(list->drawingStatistics().collagePreviewsMade, made);
  // Draws at once, so the screenshot holds the new preview and not the previous drawing.
  list->display();
  saveScreenshot(*window, "edit_merge_preview");
}

// The running application: two photographs scanned into Edit, the first merged with the
// second; the preview shows both, and the applied merge is imported by the Scan workspace
// and joins the round right after the first, selected.
TEST(EditCollageApplication, MergesTheSelectedImageWithTheNextIntoANewImage) {
  TempRoot root;
  ScopedScreenFrame screen(kShellScreenFrame, kShellVisibleFrame);
  RecordingLauncher launcher(true);
  ModalScript modal;
  std::string preview, merged;
  std::vector<CellRef> round;
  std::vector<std::string> titlesAfter;
  uint64_t selectedAfter = NSNotFound;
  int64_t mergedWidth = 0, mergedHeight = 0;
  std::shared_ptr<KTRCollageEffect> effect;
  // The scenario runs inside the application's event loop and must not block it, so each tick does
  // at most one step and otherwise returns until the condition for the next holds.
  int step = 0;
  auto tick = [&](KTRMainInterface* ui, const std::shared_ptr<NSWindow>& window, NSTimer& timer) {
    KTREditUtilityViewController* edit = ui->editUtilityController.get();
    auto list = edit->thumbListView();
    auto panel = edit->adjustEditView();
    if (step == 0) {
      // Both cells are kept, so that the finished round can be told apart by identity and not by
      // title.
      round = {addPhoto("A", 900, 1200, 60), addPhoto("B", 1200, 900, 170)};
      ui->toolbarTabView->selectTabViewItemAtIndex(WorkspaceTabIndexEdit);
      step = 1;
    } else if (step == 1 && list->numberOfImages() == 2 && list->isDrawingComplete()) {
      list->selectItemAtIndexes(NSIndexSet::indexSetWithIndex(0));
      panel->mergeButton()->setState(1);
      effect = KTRCollageEffect::effect();
      effect->setType(EffectTypeMerge);
      // The test takes the panel's part here: it asks first and makes the effect current only if
      // the answer is yes. After a refusal no preview becomes ready, and the run ends with the
      // message naming step 2.
      if (edit->effectPanelShouldSelectEffect(*panel, effect)) panel->setCurrentOperateEffect(effect);
      step = 2;
    } else if (step == 2 && list->isCollagePreviewReady()) {
      preview = saveScreenshot(*window, "edit-workspace-merge-preview");
      // Applying hands the picture to the real Scan workspace. Step 3 therefore waits for a third
      // image to be in the list and drawn before it reads results.
      edit->effectPanelDidApplyEffect(*panel, effect);
      step = 3;
    } else if (step == 3 && list->numberOfImages() == 3 && list->isDrawingComplete()) {
      for (const auto& cell : list->thumbItems()) titlesAfter.push_back(cell == round[0] ? "A" : cell == round[1] ? "B" : "new");
      selectedAfter = list->selectedItemIndexes().firstIndex();
      mergedWidth = list->thumbItems()[1]->displayImageWidth();
      mergedHeight = list->thumbItems()[1]->displayImageHeight();
      merged = saveScreenshot(*window, "edit-workspace-merged");
      // Stopped before quitting: the question shown by terminate can keep the event loop running,
      // and with step still at 3 another tick would record the results a second time.
      timer.invalidate();
      modal.alertButtonTitled("Yes");   // quitting with a round asks first
      NSApplication::sharedApplication().terminate();
    }
  };
  // The message is built when it is needed, so it names the step the scenario was stuck in.
  const int code = runApplicationTicks(
      30, [&] { return "the merge did not get through (step " + std::to_string(step) + ")"; }, tick);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(titlesAfter, (std::vector<std::string>{"A", "new", "B"}));
  EXPECT_EQ(selectedAfter, 1u);
  // A portrait image is merged side by side with the next, both at the higher's height.
  EXPECT_EQ(mergedHeight, 1200);
  // B is 1200 x 900. Raised to A's height of 1200 it becomes 1200 * 1200 / 900 = 1600 wide, next
  // to A's 900.
  EXPECT_EQ(mergedWidth, 900 + 1600);
  // Both paths start empty and are filled in steps 2 and 3, so these checks also fail if the
  // scenario stopped early.
  EXPECT_FALSE(preview.empty());
  EXPECT_FALSE(merged.empty());
}

}  // namespace
