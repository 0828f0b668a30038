// The Edit workspace as the main interface builds it: its outlets and tool column, its layout,
// its observers and the main window's closing, the photo limit, and what a person sees of a
// round in the running application.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AppKit/NSApplication.h"
#include "AppKit/NSWindow.h"
#include "Foundation/FileManager.h"
#include "Foundation/Path.h"
#include "Foundation/PropertyList.h"
#include "Foundation/RunLoop.h"
#include "KTRMorvaneUIKit/KTRButton.h"
#include "KTRMorvaneUIKit/KTRLabel.h"
#include "KTRMorvaneUIKit/KTRThumbItemCell.h"
#include "KTRMorvaneUIKit/KTRThumbListView.h"
#include "KTRMorvaneUtility/KTRImageUtility.h"
#include "KTRMorvaneUtility/KTRMorvaneCommonUtility.h"
#include "Morvane/KTRAdjustEditPanelView.h"
#include "Morvane/KTRAppDelegate.h"
#include "Morvane/KTREditUtilityViewController.h"
#include "Morvane/KTRScanFileManager.h"
#include "Morvane/KTRToolbarTabViewController.h"
#include "EditTestSupport.h"
#include "ShellTestSupport.h"
#include "support/EventLoop.h"
#include "support/Screenshot.h"

namespace {

// The Adjust panel with its tools, recording what the workspace asks of it.
class RecordingAdjustPanel : public KTRAdjustEditPanelView {
 public:
  explicit RecordingAdjustPanel(NSRect frame) : KTRAdjustEditPanelView(frame) {
    setupAdjustView();
    madeWith.push_back(frame);
  }
  void doRelayout() override {
    relayoutHeights.push_back(frame().size.height);
    KTRAdjustEditPanelView::doRelayout();
  }
  static inline std::vector<NSRect> madeWith;
  std::vector<double> relayoutHeights;
};

std::shared_ptr<RecordingAdjustPanel> gPanel;

KTRAdjustEditPanelMaker recordingMaker() {
  return [](NSRect frame) {
    gPanel = std::make_shared<RecordingAdjustPanel>(frame);
    return gPanel;
  };
}

// A scanned page: white paper with lines of "text" and a coloured picture, its own per page.
KTRImageBuffer* makePage(int page, int width = 620, int height = 877) {
  std::vector<uint8_t> lines(size_t(width) * height * 3, 250);
  auto px = [&](int x, int y) { return &lines[(size_t(y) * width + x) * 3]; };
  for (int row = 0; row < 24; ++row) {
    const int y0 = 90 + row * 30;
    if (y0 + 8 >= height - 60) break;
    const int length = width - 140 - ((row * 37 + page * 53) % 180);
    for (int y = y0; y < y0 + 8; ++y)
      for (int x = 70; x < 70 + length; ++x) std::fill_n(px(x, y), 3, uint8_t(70));
  }
  const int top = 120 + (page % 3) * 180, left = width / 2 - 40;
  for (int y = top; y < top + 160 && y < height; ++y)
    for (int x = left; x < left + 200 && x < width; ++x) {
      uint8_t* p = px(x, y);
      p[0] = uint8_t(60 + page * 30);
      p[1] = uint8_t(150 - page * 15 + (y - top) / 2);
      p[2] = uint8_t(200 - page * 20 + (x - left) / 4);
    }
  return KTRImageUtility::sharedImageUtility()
      .createImageBufferFromScannedDataWithByteAndPixelAndLineAndResolutionAndRGBAndBottomUpAndScanBit(
          lines.data(), width * 3, width, height, 75, true, false, 24);
}

void addPagesToRound(int count) {
  auto& utility = KTRMorvaneCommonUtility::sharedCommonUtility();
  for (int i = 0; i < count; ++i) {
    KTRImageBuffer* page = makePage(i);
    const NSURL url =
        NSURL::fileURLWithPath(utility.getDefaultSavePath() + "/" + stringWithFormat("Scan-%04d.tiff", i + 1));
    ASSERT_TRUE(KTRScanFileManager::sharedScanFileManager()->addCurrentRoundScannedFileAtURLWithImageBufferShowPanel(url, page));
    KTRImageUtility::sharedImageUtility().deleteImageBuffer(page);
  }
}

class EditWorkspaceTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    RecordingAdjustPanel::madeWith.clear();
    KTRMainInterface::setAdjustEditPanelMaker(recordingMaker());
    ui = &loadInterface();
    edit = ui->editUtilityController.get();
    bar = ui->toolbarTabView.get();
  }
  void TearDown() override {
    KTRMainInterface::setAdjustEditPanelMaker({});
    ShellTest::TearDown();
  }
  KTRMainInterface* ui = nullptr;
  KTREditUtilityViewController* edit = nullptr;
  KTRTabView* bar = nullptr;
};

TEST_F(EditWorkspaceTest, TheMainInterfaceWiresTheOutletsAndTheWakeBuildsTheToolColumn) {
  auto list = edit->thumbListView();
  ASSERT_TRUE(list);
  EXPECT_EQ(list->superview(), edit->view());
  EXPECT_EQ(list->dataSource(), edit);
  EXPECT_EQ(list->delegate(), edit);
  auto tabs = edit->editTabView();
  ASSERT_TRUE(tabs);
  EXPECT_EQ(tabs->delegate(), edit);
  EXPECT_EQ(edit->mainWindow(), ui->window);
  EXPECT_EQ(edit->mainTabView(), ui->toolbarTabView);

  // The list starts as a grid that clicks do not select.
  EXPECT_EQ(list->type(), ThumbListTypeGrid);
  EXPECT_FALSE(list->isSelectable());
  EXPECT_EQ(list->horizontalSpace(), 14);
  EXPECT_EQ(list->xMargin(), 20);
  EXPECT_FALSE(list->showCheckmark());

  // One panel, made at its frame, with the workspace as its delegate; its tools that need the
  // single view wait for it.
  ASSERT_EQ(RecordingAdjustPanel::madeWith, std::vector<NSRect>{NSMakeRect(0, 0, 294, 559)});
  EXPECT_EQ(edit->adjustEditView(), gPanel);
  EXPECT_EQ(gPanel->delegate(), edit);
  EXPECT_FALSE(gPanel->cropButton()->isEnabled());
  EXPECT_FALSE(gPanel->rotateButton()->isEnabled());
  EXPECT_FALSE(gPanel->arbitraryButton()->isEnabled());
  EXPECT_TRUE(gPanel->mergeButton()->isEnabled());

  // The tool tab view: no tab bar, one hidden item "General" holding the panel, selected.
  EXPECT_EQ(tabs->tabViewHeight(), 0);
  EXPECT_EQ(tabs->type(), 0);
  EXPECT_EQ(tabs->itemWidth(), 98);
  EXPECT_EQ(tabs->itemHeight(), 50);
  EXPECT_EQ(tabs->horizontalSpace(), 0);
  ASSERT_EQ(tabs->numberOfTabViewItems(), 1);
  auto item = tabs->tabViewItemAtIndex(0);
  EXPECT_EQ(item, edit->adjustItem());
  EXPECT_EQ(tabs->selectedTabViewItem(), item);
  EXPECT_EQ(item->itemType(), KTRTabViewItemTypeImage);
  EXPECT_EQ(item->title(), "General");
  EXPECT_TRUE(item->isHidden());
  EXPECT_EQ(item->view(), gPanel);
  EXPECT_EQ(item->viewToTabSpace(), 0);
  ASSERT_TRUE(item->image());
  EXPECT_EQ(item->image()->size(), NSMakeSize(98, 150));
  EXPECT_EQ(item->enableImageRect(), NSMakeRect(0, 0, 98, 50));
  EXPECT_EQ(item->hoverImageRect(), NSMakeRect(0, 50, 98, 50));
  EXPECT_EQ(item->alternateImageRect(), NSMakeRect(0, 100, 98, 50));
  EXPECT_EQ(edit->effectItem(), nullptr);
  EXPECT_EQ(edit->adjust1Item(), nullptr);

  // The button panel: Save, Next scan, Load next image, in this order.
  auto panel = edit->adjustScanView();
  ASSERT_TRUE(panel);
  EXPECT_EQ(panel->superview(), edit->view());
  EXPECT_EQ(panel->frame().size, NSMakeSize(294, 105));
  struct Expected {
    const char* title;
    NSRect frame;
  };
  const Expected expected[] = {{"Save", NSMakeRect(27, 56, 117, 35)},
                               {"Next scan", NSMakeRect(150, 56, 117, 35)},
                               {"Load next image", NSMakeRect(27, 13, 240, 35)}};
  const auto buttons = panel->subviews();
  ASSERT_EQ(buttons.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    auto button = std::dynamic_pointer_cast<KTRButton>(buttons[i]);
    ASSERT_TRUE(button) << i;
    EXPECT_EQ(button->title(), expected[i].title);
    EXPECT_EQ(button->frame(), expected[i].frame);
    EXPECT_EQ(button->style(), KTRButtonStyleCommand);
    EXPECT_EQ(button->target(), edit);
  }
  EXPECT_EQ(edit->scanButton(), buttons[1]);

  // The description bar and its label, which shows no text.
  auto desc = edit->descView();
  ASSERT_TRUE(desc);
  EXPECT_EQ(desc->superview(), edit->view());
  EXPECT_EQ(desc->frame().size.height, 30);
  ASSERT_EQ(desc->subviews().size(), 1u);
  auto label = std::dynamic_pointer_cast<KTRLabel>(desc->subviews()[0]);
  ASSERT_TRUE(label);
  EXPECT_EQ(label->stringValue(), "");
  EXPECT_EQ(label->frame().origin, NSMakePoint(10, 6));
  EXPECT_EQ(label->font().pointSize(), 18);
}

TEST_F(EditWorkspaceTest, EveryFrameChangeLaysTheWorkspaceOut) {
  ASSERT_TRUE(bar->selectTabViewItemAtIndex(WorkspaceTabIndexEdit));
  const size_t before = gPanel->relayoutHeights.size();
  edit->view()->setFrame(NSMakeRect(0, 0, 1000, 700));
  EXPECT_EQ(edit->editTabView()->frame(), NSMakeRect(706, 135, 294, 565));
  EXPECT_EQ(gPanel->frame(), NSMakeRect(0, 0, 294, 565));
  ASSERT_EQ(gPanel->relayoutHeights.size(), before + 1);
  EXPECT_EQ(gPanel->relayoutHeights.back(), 565) << "relaid out once it has its new height";
  EXPECT_EQ(edit->thumbListView()->frame(), NSMakeRect(0, 30, 705, 670));
  EXPECT_EQ(edit->adjustScanView()->frame(), NSMakeRect(706, 30, 294, 105));
  EXPECT_EQ(edit->descView()->frame(), NSMakeRect(0, 1, 1000, 30));
  // The repair tool's content grows with the panel beyond the smallest height it had.
  edit->view()->setFrame(NSMakeRect(0, 0, 1000, 800));
  EXPECT_EQ(gPanel->frame().size.height, 665);
  const double smallest = *std::min_element(gPanel->relayoutHeights.begin(), gPanel->relayoutHeights.end());
  EXPECT_EQ(gPanel->oldPhotoRepairContentHeight(), 665 - smallest + 230);
}

TEST_F(EditWorkspaceTest, OnlyTheMainWindowClosingWhileEditIsShownStepsBack) {
  NotificationRecorder recorder({KTRMorvaneWillMoveToScanUtilityNotification});
  auto other = std::make_shared<NSWindow>(NSMakeRect(0, 0, 200, 100));
  other->makeKeyAndOrderFront();
  ASSERT_TRUE(bar->selectTabViewItemAtIndex(WorkspaceTabIndexEdit));
  other->close();
  EXPECT_EQ(bar->indexOfSelectedTabViewItem(), WorkspaceTabIndexEdit) << "another window";

  for (long shown : {long(WorkspaceTabIndexSave), long(WorkspaceTabIndexScan)}) {
    ASSERT_TRUE(bar->selectTabViewItemAtIndex(shown));
    recorder.clear();
    ui->window->close();
    EXPECT_EQ(bar->indexOfSelectedTabViewItem(), shown);
    EXPECT_TRUE(recorder.names().empty());
    ui->window->makeKeyAndOrderFront();
  }

  ASSERT_TRUE(bar->selectTabViewItemAtIndex(WorkspaceTabIndexEdit));
  addImageToRound();
  recorder.clear();
  modal.alertButtonTitled("Yes");   // the leave-editing question, as for Back
  ui->window->close();
  EXPECT_EQ(bar->indexOfSelectedTabViewItem(), WorkspaceTabIndexScan);
  EXPECT_EQ(recorder.names().size(), 1u) << "one step back";
  EXPECT_EQ(roundCount(), 0u);
  ASSERT_EQ(modal.runs().size(), 1u);
  EXPECT_EQ(modal.runs()[0].message, "You could not edit again if exiting Edit page.");

  // Hiding the application closes the main window too; Edit stays.
  ui->window->makeKeyAndOrderFront();
  ASSERT_TRUE(bar->selectTabViewItemAtIndex(WorkspaceTabIndexEdit));
  NSApplication::sharedApplication().hide();
  EXPECT_EQ(bar->indexOfSelectedTabViewItem(), WorkspaceTabIndexEdit);
  NSApplication::sharedApplication().unhide();
}

TEST_F(EditWorkspaceTest, LeavingForScanEmptiesTheListWithTheRound) {
  addPagesToRound(3);
  ASSERT_TRUE(bar->selectTabViewItemAtIndex(WorkspaceTabIndexEdit));
  auto list = edit->thumbListView();
  EXPECT_EQ(list->numberOfImages(), 3) << "the list loads as it is shown";
  modal.alertButtonTitled("Yes");
  ASSERT_TRUE(bar->selectTabViewItemAtIndex(WorkspaceTabIndexScan));
  EXPECT_EQ(list->numberOfImages(), 0);
  addPagesToRound(2);
  ASSERT_TRUE(bar->selectTabViewItemAtIndex(WorkspaceTabIndexEdit));
  EXPECT_EQ(list->numberOfImages(), 2);
}

// The controller alone, as the main interface creates it: its observers are there before any
// outlet is set, and the window-will-close one hears every window.
TEST(EditWorkspaceObservers, AreRegisteredWhenTheControllerIsCreated) {
  TempRoot root;
  KTREditUtilityViewController edit(NSRect{}, recordingMaker());
  auto& center = NSNotificationCenter::defaultCenter();
  for (const char* name : {KTRMorvaneWillMoveToScanUtilityNotification, KTRMorvaneWillMoveToViewUtilityNotification,
                           NSApplicationWillTerminateNotification, KTRMorvaneWillMoveToEditUtilityNotification,
                           KTRMorvaneDidMoveToEditUtilityNotification, NSWindowWillCloseNotification})
    EXPECT_EQ(center.registrationCount(&edit, name), 1u) << name;
  EXPECT_EQ(center.registrationCount(&edit), 6u);
  EXPECT_FALSE(edit.mainWindow());
  // Any window's closing reaches the handler, which leaves a controller without a main window alone.
  auto other = std::make_shared<NSWindow>(NSMakeRect(0, 0, 50, 50));
  other->close();
  edit.awakeFromNib();
  EXPECT_EQ(center.registrationCount(&edit, NSViewFrameDidChangeNotification), 1u) << "its own view's frame";
  center.postNotificationName(NSApplicationWillTerminateNotification, nullptr);
  EXPECT_EQ(center.registrationCount(&edit), 0u) << "all removed at the end";
}

TEST(EditWorkspacePhotoLimit, ComesFromTheSettingsAndMeansNoLimitUnlessANumberOfZeroOrMore) {
  struct Case {
    const char* what;
    std::optional<PropertyList> value;   // none: the key is absent
    int64_t limit;
  };
  const Case cases[] = {
      {"absent", std::nullopt, 0},         {"zero", PropertyList(0), 0},      {"five", PropertyList(5), 5},
      {"negative", PropertyList(-3), 0},   {"text", PropertyList("5"), 0},    {"boolean", PropertyList(true), 0},
      {"real", PropertyList(7.9), 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempRoot root;
    const std::string path = KTRMorvaneCommonUtility::sharedCommonUtility().getMorvaneSettingsPlist();
    PropertyList settings = PropertyList::dictionary();
    if (c.value) settings.setObjectForKey(*c.value, "PhotoLimitForEdit");
    NSFileManager::createDirectoryAtPath(stringByDeletingLastPathComponent(path), true);
    ASSERT_TRUE(PropertyList::writeFileAtomically(path, settings));
    KTREditUtilityViewController edit(NSRect{}, recordingMaker());
    edit.awakeFromNib();
    EXPECT_EQ(edit.photoLimitForEdit(), c.limit);
  }
  TempRoot root;
  const std::string path = KTRMorvaneCommonUtility::sharedCommonUtility().getMorvaneSettingsPlist();
  ShellTest::writeFile(path, "<plist>not a settings file");
  KTREditUtilityViewController edit(NSRect{}, recordingMaker());
  edit.awakeFromNib();
  EXPECT_EQ(edit.photoLimitForEdit(), 0) << "an unreadable file";
}

// The application as a person starts it, with a round of scanned pages: the Edit workspace
// shows them as a grid, and the selected one large in the single view.
TEST(EditWorkspaceApplication, ShowsTheRoundInGridAndSingleView) {
  TempRoot root;
  ScopedScreenFrame screen(kShellScreenFrame, kShellVisibleFrame);
  RecordingLauncher launcher(true);
  ModalScript modal;
  std::string grid, single;
  int step = 0;
  auto tick = [&](KTRMainInterface* ui, const std::shared_ptr<NSWindow>& window, NSTimer& timer) {
    auto list = ui->editUtilityController->thumbListView();
    if (step == 0) {
      // A round of pages, as a scan or an import leaves it, and the move to Edit.
      addPagesToRound(7);
      ui->toolbarTabView->selectTabViewItemAtIndex(WorkspaceTabIndexEdit);
      step = 1;
    } else if (step == 1 && list->numberOfImages() == 7) {
      // The first load, with nothing selected, shows the single view; the grid is asked for
      // (a reload keeps it while an image is selected).
      list->selectItemAtIndexes(NSIndexSet::indexSetWithIndex(0));
      ui->editUtilityController->clickGridMode(nullptr);
      list->reloadData();
      step = 3;
    } else if (step == 3 && list->isDrawingComplete()) {
      grid = saveScreenshot(*window, "edit-workspace-grid");
      list->setType(ThumbListTypeSingle);
      list->setCanSelectMultipleItems(false);
      list->reloadData();
      list->selectItemAtIndexes(NSIndexSet::indexSetWithIndex(2));
      saveScreenshot(*window, "edit-workspace-single");   // asks for the large image
      step = 2;
    } else if (step == 2 && list->isDrawingComplete()) {
      single = saveScreenshot(*window, "edit-workspace-single");
      timer.invalidate();
      modal.alertButtonTitled("Yes");   // quitting with a round asks first
      NSApplication::sharedApplication().terminate();
    }
  };
  const int code = runApplicationTicks(
      20, [&] { return "the Edit workspace did not finish drawing (step " + std::to_string(step) + ")"; }, tick);
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(grid.empty());
  EXPECT_FALSE(single.empty());
  EXPECT_TRUE(NSFileManager::isReadableFileAtPath(single));
}

}  // namespace
