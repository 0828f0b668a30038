// The Edit workspace's side of its thumbnail list: the header and footer bars and their items,
// the view modes, the selection record, the footer's information, the zoom and the reorder
// after a drag, over a real store on a temporary root; and the bars in the running application.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "AppKit/NSApplication.h"
#include "AppKit/NSWindow.h"
#include "Foundation/Dispatch.h"
#include "Foundation/FileManager.h"
#include "Foundation/Log.h"
#include "Foundation/RunLoop.h"
#include "KTRMorvaneUIKit/KTRAlertPanel.h"
#include "KTRMorvaneUIKit/KTRButton.h"
#include "KTRMorvaneUIKit/KTRSlider.h"
#include "KTRMorvaneUIKit/KTRThumbItemCell.h"
#include "KTRMorvaneUIKit/KTRThumbListView.h"
#include "KTRMorvaneUIKit/KTRToolbar.h"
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
#include "support/UserInput.h"

namespace {

using CellRef = std::shared_ptr<KTRThumbItemCell>;
using Names = std::vector<std::string>;

KTRScanFileManager* store() { return KTRScanFileManager::sharedScanFileManager(); }

// The Adjust panel with its tools, counting how often its tools were all closed.
class CountingAdjustPanel : public KTRAdjustEditPanelView {
 public:
  explicit CountingAdjustPanel(NSRect frame) : KTRAdjustEditPanelView(frame) { setupAdjustView(); }
  void turnAllControllersOff() override {
    // Counted first, then passed on to the real panel, so the tools do close and tests can compare
    // the count before and after a step.
    ++closed;
    KTRAdjustEditPanelView::turnAllControllersOff();
  }
  int closed = 0;
};

// The panel made last. Each run of the maker replaces it, so a test reads the panel of the
// interface or controller it has just built.
std::shared_ptr<CountingAdjustPanel> gPanel;

KTRAdjustEditPanelMaker countingMaker() {
  return [](NSRect frame) {
    gPanel = std::make_shared<CountingAdjustPanel>(frame);
    return gPanel;
  };
}

// A list that counts the zooms it is asked for.
class ZoomCountingList : public KTRThumbListView {
 public:
  explicit ZoomCountingList(NSRect frame) : KTRThumbListView(frame) {}
  // Records the factor and then zooms as the plain list does, so zooms holds the requests in the
  // order they came.
  void zoomImageWithScaleFactor(double factor) override {
    zooms.push_back(factor);
    KTRThumbListView::zoomImageWithScaleFactor(factor);
  }
  std::vector<double> zooms;
};

// Adds an image of width x height to the round, of the given kind (1 photo, 2 document): grey,
// or with colour a page of its own (lines of text and a picture).
CellRef addImage(const std::string& name, int width, int height, int64_t kind = 2, bool colour = false) {
  const int channels = colour ? 3 : 1;
  // A grey page takes its shade from the first letter of its name: 'A' is 65, 65 % 7 = 2, so 60 +
  // 2 * 25 = 110, and 'E' gives 210. A to E thus differ from one another and fit a byte. A colour
  // page starts as near-white paper.
  std::vector<uint8_t> lines(size_t(width) * height * channels, uint8_t(colour ? 250 : 60 + name[0] % 7 * 25));
  if (colour) {
    const int page = name[0] - 'A';
    auto px = [&](int x, int y) { return &lines[(size_t(y) * width + x) * 3]; };
    // Text lines are bars 6 pixels high, a thirtieth of the height apart, with a ragged right edge
    // that depends on the line and the page. At 620 x 877 the first bar of page A starts at y 87
    // and ends at x 551 - 609 % 206 = 354; on page B it ends at 510. The height must be at least
    // 30, or the step would be 0 and the loop would not advance.
    for (int y0 = height / 10; y0 + 8 < height * 9 / 10; y0 += height / 30)
      for (int y = y0; y < y0 + 6; ++y)
        for (int x = width / 9; x < width * 8 / 9 - (y0 * 7 + page * 50) % (width / 3); ++x) std::fill_n(px(x, y), 3, uint8_t(70));
    // The picture covers part of the text and stands at one of three heights by page: at height
    // 877 its top is 146 for A, 321 for B and 496 for C, then D starts over at 146. It is 175 rows
    // high, so even the lowest ends at 671, inside the page.
    const int top = height / 6 + (page % 3) * height / 5;
    for (int y = top; y < top + height / 5; ++y)
      for (int x = width / 3; x < width * 2 / 3; ++x) {
        uint8_t* p = px(x, y);
        // Each page has its own tint. For pages A to E the values stay within a byte: page E gives
        // 220, 80 and 90.
        p[0] = uint8_t(60 + page * 40);
        p[1] = uint8_t(160 - page * 20);
        p[2] = uint8_t(210 - page * 30);
      }
  }
  // The rows carry no padding, so a row is width * channels bytes: 8 bits a pixel for grey, 24 for
  // colour.
  KTRImageBuffer* buffer = KTRImageUtility::sharedImageUtility()
      .createImageBufferFromScannedDataWithByteAndPixelAndLineAndResolutionAndRGBAndBottomUpAndScanBit(
          lines.data(), width * channels, width, height, 75, colour, false, colour ? 24 : 8);
  const NSURL url = NSURL::fileURLWithPath(
      KTRMorvaneCommonUtility::sharedCommonUtility().getDefaultSavePath() + "/" + name + ".tiff");
  EXPECT_TRUE(store()->addCurrentRoundScannedFileAtURLWithImageBufferShowPanel(url, buffer));
  KTRImageUtility::sharedImageUtility().deleteImageBuffer(buffer);
  // The image just added is the round's last cell; its kind and title are set on that cell, so the
  // footer and the order checks can tell the images apart.
  CellRef cell = store()->getThumbCellsForCurrentRoundScannedFiles().back();
  cell->setImageType(kind);
  cell->setTitle(name);
  return cell;
}

// Keeps the order of the items, so comparing the result with a list of names checks their places
// as well as their presence.
std::vector<std::string> identifiers(const std::vector<std::shared_ptr<KTRToolbarItem>>& items) {
  std::vector<std::string> names;
  for (const auto& item : items) names.push_back(item->identifier());
  return names;
}

// Null when the item's view is not a button. The item keeps the ownership of the view.
KTRButton* button(const std::shared_ptr<KTRToolbarItem>& item) { return dynamic_cast<KTRButton*>(item->view().get()); }

// Looks among the view-mode items alone, because the footer's toggle has the same identifier as
// one of them. Answers null when none matches.
std::shared_ptr<KTRToolbarItem> modeItem(KTREditUtilityViewController& edit, const std::string& identifier) {
  for (const auto& item : edit.viewModeItems())
    if (item->identifier() == identifier) return item;
  return nullptr;
}

// Each test gets a freshly loaded interface whose Adjust panel counts its closings. ui and edit
// are borrowed pointers into that interface, while list is a shared reference.
class EditBarsTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    // Set before the interface loads, so that the panel made for it is the counting one that
    // gPanel then holds.
    KTRMainInterface::setAdjustEditPanelMaker(countingMaker());
    ui = &loadInterface();
    edit = ui->editUtilityController.get();
    list = edit->thumbListView();
  }
  void TearDown() override {
    // The empty maker takes the counting one away again, so that it does not carry over into tests
    // of other fixtures.
    KTRMainInterface::setAdjustEditPanelMaker({});
    ShellTest::TearDown();
  }
  // Enters Edit over a round of images named A, B, ... (the list loads as it is shown).
  std::vector<CellRef> enterEdit(int count) {
    std::vector<CellRef> cells;
    // The widths grow by 4 with each image, A 40, B 44, C 48, so the size in the footer's text
    // shows which image it describes. A count of 0 leaves the round empty.
    for (int i = 0; i < count; ++i) cells.push_back(addImage(std::string(1, char('A' + i)), 40 + 4 * i, 56));
    EXPECT_TRUE(ui->toolbarTabView->selectTabViewItemAtIndex(WorkspaceTabIndexEdit));
    EXPECT_EQ(list->numberOfImages(), count);
    return cells;
  }
  // Reads the titles from the store and not from the list, so an order check sees the round
  // itself.
  std::vector<std::string> roundTitles() const {
    std::vector<std::string> titles;
    for (const auto& cell : store()->getThumbCellsForCurrentRoundScannedFiles()) titles.push_back(cell->title());
    return titles;
  }

  KTRMainInterface* ui = nullptr;
  KTREditUtilityViewController* edit = nullptr;
  std::shared_ptr<KTRThumbListView> list;
};

// Two images are enough here: the test looks at the bars made by the first load, and then checks
// that another reload leaves the same objects in place.
TEST_F(EditBarsTest, TheBarsHoldTheirItemsInOrderAndAreBuiltOnce) {
  enterEdit(2);
  auto header = edit->thumbListHeaderView();
  auto footer = edit->thumbListFooterView();
  ASSERT_TRUE(header);
  ASSERT_TRUE(footer);
  EXPECT_EQ(list->headerView(), header);
  EXPECT_EQ(list->footerView(), footer);
  EXPECT_EQ(header->frame().size.height, 50);
  EXPECT_EQ(footer->frame().size.height, 36);
  EXPECT_EQ(header->frame().size.width, list->frame().size.width);
  const NSColor teal = NSColor::colorWithSRGBRed(50 / 255.0, 177 / 255.0, 198 / 255.0, 1);
  for (const auto& bar : {header, footer}) {
    EXPECT_EQ(bar->backgroundColor(), teal);
    EXPECT_EQ(bar->borderColor(), teal);
  }

  EXPECT_EQ(identifiers(header->toolbarItems()),
            (Names{"KTRToolbarItemThumbBackItem", "KTRToolbarItemSeparatorItem", "KTRToolbarItemThumbDeleteItem",
                   "KTRToolbarItemThumbLeftRotateItem", "KTRToolbarItemThumbRightRotateItem",
                   "KTRToolbarItemSeparatorItem", "KTRToolbarItemThumbResetItem", "KTRToolbarItemThumbUndoItem",
                   "KTRToolbarItemThumbRedoItem"}));
  const auto h = header->toolbarItems();
  EXPECT_EQ(h[0], edit->backItem());
  EXPECT_EQ(edit->separatorItems(), (std::vector<std::shared_ptr<KTRToolbarItem>>{h[1], h[5]}));
  EXPECT_EQ(h[2], edit->deleteItem());
  EXPECT_EQ(h[3], edit->leftRotateItem());
  EXPECT_EQ(h[4], edit->rightRotateItem());
  EXPECT_EQ(h[6], edit->resetItem());
  EXPECT_EQ(h[7], edit->undoItem());
  EXPECT_EQ(h[8], edit->redoItem());
  // With nothing selected yet, back, delete and the two rotations are already enabled, while
  // reset, undo and redo wait for something to act on.
  for (size_t i : {0, 2, 3, 4}) EXPECT_TRUE(h[i]->isEnabled()) << i;
  for (size_t i : {6, 7, 8}) EXPECT_FALSE(h[i]->isEnabled()) << i;
  for (const auto& item : h) EXPECT_EQ(item->target(), edit) << item->identifier();

  EXPECT_EQ(identifiers(footer->toolbarItems()),
            (Names{"KTRToolbarItemFlexibleSpaceItem", "KTRToolbarItemThumbCompareSeparateViewItem",
                   "KTRToolbarItemThumbZoom0Item", "KTRToolbarItemThumbZoomOutItem",
                   "KTRToolbarItemThumbZoomSliderItem", "KTRToolbarItemThumbZoomInItem"}));
  const auto f = footer->toolbarItems();
  EXPECT_EQ(f[1], edit->compareSeparateViewToggleItem());
  EXPECT_EQ(f[2], edit->zoom0Item());
  EXPECT_EQ(f[3], edit->zoomoutItem());
  EXPECT_EQ(f[4], edit->zoomSliderItem());
  EXPECT_EQ(f[5], edit->zoominItem());
  // The two view-mode items stand on no bar; the toggle shares its identifier with one.
  EXPECT_EQ(identifiers(edit->viewModeItems()),
            (Names{"KTRToolbarItemThumbCompareSeparateViewItem", "KTRToolbarItemThumbSingleViewItem"}));
  for (const auto& item : edit->viewModeItems()) {
    EXPECT_FALSE(header->containsToolbarItem(item));
    EXPECT_FALSE(footer->containsToolbarItem(item));
  }
  EXPECT_EQ(edit->zoomSeparator(), nullptr);
  EXPECT_EQ(edit->shareItem(), nullptr);

  // Later reloads keep the same bars and items.
  list->reloadData();
  EXPECT_EQ(list->headerView(), header);
  EXPECT_EQ(list->footerView(), footer);
  // The vectors hold shared pointers, so this compares the objects themselves: items rebuilt with
  // the same identifiers would fail.
  EXPECT_EQ(header->toolbarItems(), h);
  EXPECT_EQ(edit->viewModeItems().size(), 2u);

  // A list of the fourth type shows no bars.
  list->setType(ThumbListTypeSquareGrid);
  // The data source is asked directly, so the answer comes from the list's type alone, although
  // both bars exist by now.
  EXPECT_EQ(edit->headerViewForThumbListView(*list), nullptr);
  EXPECT_EQ(edit->footerViewForThumbListView(*list), nullptr);
}

// The controller alone over a list of its own, as the zoom and the wake see it.
struct StandaloneEdit {
  // The list is both the controller's list and its client: the controller holds it, and the list
  // asks the controller for its data and reports to it. The bars and the slider come with the
  // first reloadData, which the tests call before they use them.
  StandaloneEdit()
      : edit(NSMakeRect(0, 0, 1000, 700), countingMaker()),
        list(std::make_shared<ZoomCountingList>(NSMakeRect(0, 30, 705, 670))) {
    edit.setThumbListView(list);
    list->setDataSource(&edit);
    list->setDelegate(&edit);
  }
  // A test may hold the list longer than this struct, so the list must let go of the controller
  // before the controller is destroyed.
  ~StandaloneEdit() {
    list->setDataSource(nullptr);
    list->setDelegate(nullptr);
  }
  // The cast to a reference throws when the item's view is not a slider, so a wrong view ends the
  // test at once.
  KTRSlider& slider() { return dynamic_cast<KTRSlider&>(*edit.zoomSliderItem()->view()); }

  KTREditUtilityViewController edit;
  std::shared_ptr<ZoomCountingList> list;
};

// Undo and redo are the last two of the nine items. Waking up removes just these from a header
// that already exists, and reset stays as the seventh and last.
TEST(EditBarsWake, TakesUndoAndRedoOffAHeaderBuiltBeforehand) {
  TempRoot root;
  StandaloneEdit s;
  s.list->reloadData();   // the bars come first
  ASSERT_TRUE(s.edit.thumbListHeaderView());
  ASSERT_EQ(s.edit.thumbListHeaderView()->toolbarItems().size(), 9u);
  s.edit.awakeFromNib();
  EXPECT_EQ(identifiers(s.edit.thumbListHeaderView()->toolbarItems()),
            (Names{"KTRToolbarItemThumbBackItem", "KTRToolbarItemSeparatorItem", "KTRToolbarItemThumbDeleteItem",
                   "KTRToolbarItemThumbLeftRotateItem", "KTRToolbarItemThumbRightRotateItem",
                   "KTRToolbarItemSeparatorItem", "KTRToolbarItemThumbResetItem"}));
}

// One check function compares the list, the header, the footer, the tools and the mode buttons
// with a row of expectations, and the test then walks from mode to mode. The order matters, since
// previousViewType names the mode that was just left.
TEST_F(EditBarsTest, TheViewModesSetTheListBarsAndTools) {
  enterEdit(3);
  // Entering with nothing selected made the single view.
  struct Expected {
    const char* mode;
    long type, compareMode;
    bool selectable, undoRedoOnHeader, zoomShown, toolsEnabled;
    int toggle;                    // the footer toggle's state
    const char* on;                // the view-mode item that is on ("" none)
  };
  auto check = [&](const Expected& e) {
    SCOPED_TRACE(e.mode);
    EXPECT_EQ(list->type(), e.type);
    // The compare mode means something in the compare type alone, so the value in the other rows
    // is not looked at.
    if (e.type == ThumbListTypeCompare) EXPECT_EQ(list->compareMode(), e.compareMode);
    EXPECT_EQ(list->isSelectable(), e.selectable);
    if (e.type != ThumbListTypeGrid) {
      EXPECT_FALSE(list->canEmpty());
      EXPECT_FALSE(list->canSelectMultipleItems());
    } else {
      EXPECT_EQ(list->horizontalSpace(), 14);
      EXPECT_EQ(list->xMargin(), 20);
    }
    const auto header = edit->thumbListHeaderView()->toolbarItems();
    if (e.undoRedoOnHeader) {
      // An ASSERT in a lambda leaves the lambda only. It guards the two index reads below; the
      // test itself goes on with its next mode.
      ASSERT_EQ(header.size(), 9u);
      EXPECT_EQ(header[7], edit->undoItem());
      EXPECT_EQ(header[8], edit->redoItem());
    } else {
      EXPECT_EQ(header.size(), 7u);
      EXPECT_FALSE(edit->thumbListHeaderView()->containsToolbarItem(edit->undoItem()));
      EXPECT_FALSE(edit->thumbListHeaderView()->containsToolbarItem(edit->redoItem()));
    }
    for (const auto& item : {edit->zoomoutItem(), edit->zoomSliderItem(), edit->zoominItem()})
      EXPECT_EQ(item->view()->isHidden(), !e.zoomShown) << item->identifier();
    // The zoom-to-start item stays visible in all the modes checked here, also in the grid, where
    // the other three zoom items are hidden.
    EXPECT_FALSE(edit->zoom0Item()->view()->isHidden());
    EXPECT_EQ(gPanel->cropButton()->isEnabled(), e.toolsEnabled);
    EXPECT_EQ(gPanel->rotateButton()->isEnabled(), e.toolsEnabled);
    EXPECT_EQ(gPanel->arbitraryButton()->isEnabled(), e.toolsEnabled);
    // Merging stays possible in every mode checked, unlike crop, rotate and arbitrary, which the
    // grid disables.
    EXPECT_TRUE(gPanel->mergeButton()->isEnabled());
    // The toggle and the view-mode item with the same identifier are separate buttons, so each
    // state is checked on its own. In the split view both are off, although the list's type is
    // compare.
    EXPECT_EQ(button(edit->compareSeparateViewToggleItem())->state(), e.toggle);
    for (const auto& item : edit->viewModeItems())
      EXPECT_EQ(button(item)->state(), item->identifier() == std::string(e.on) ? 1 : 0) << item->identifier();
  };
  const Expected single{"single", 1, 0, true, true, true, true, 0, "KTRToolbarItemThumbSingleViewItem"};
  const Expected compare{"compare", 2, 0, true, true, true, true, 1, "KTRToolbarItemThumbCompareSeparateViewItem"};
  check(single);

  // The toggle, clicked as a person does: the compare view, and back.
  auto* toggle = button(edit->compareSeparateViewToggleItem());
  // Taken just before the click and compared with greater-than: a mode change has to close the
  // tools, but how many times it does so is left open.
  int closed = gPanel->closed;
  toggle->performClick();
  check(compare);
  EXPECT_EQ(edit->previousViewType(), "KTRToolbarItemThumbSingleViewItem");
  EXPECT_GT(gPanel->closed, closed) << "a mode change closes the tools";
  toggle->performClick();
  check(single);
  EXPECT_EQ(edit->previousViewType(), "KTRToolbarItemThumbCompareSeparateViewItem");

  // The grid and the split compare view, which no item reaches.
  closed = gPanel->closed;
  edit->clickGridMode(nullptr);
  check({"grid", 0, 0, false, false, false, false, 0, ""});
  EXPECT_EQ(edit->previousViewType(), "KTRToolbarItemThumbSingleViewItem");
  EXPECT_GT(gPanel->closed, closed);
  edit->clickGridMode(nullptr);   // Undo and Redo already gone: nothing more to take off
  EXPECT_EQ(edit->thumbListHeaderView()->toolbarItems().size(), 7u);
  // Coming from the grid, this also has to put undo and redo back at the end of the header, as the
  // row's nine items require. It differs from the plain compare view in its compare mode, 1
  // instead of 0.
  edit->clickCompareSplitMode(nullptr);
  check({"split", 2, 1, true, true, true, true, 0, ""});

  // Nothing selected at a reload: the single view again, from the grid too.
  edit->clickGridMode(nullptr);
  // The selection is cleared before the reload, because it is the empty selection that makes the
  // reload choose the single view.
  list->deselectAllItems();
  list->reloadData();
  check(single);
}

TEST_F(EditBarsTest, TheSelectionRecordFollowsTheListAndRefreshesTheBars) {
  enterEdit(3);
  auto& slider = dynamic_cast<KTRSlider&>(*edit->zoomSliderItem()->view());
  // The slider is moved off its minimum, and undo is enabled below, so that the selection has
  // something to reset; otherwise the checks would pass without it.
  slider.setCurrentValue(3);
  const int closed = gPanel->closed;
  ConsoleCapture console;
  edit->undoItem()->setEnabled(true);
  list->selectItemAtIndexes(NSIndexSet::indexSetWithIndex(1));
  EXPECT_TRUE(console.contains("select thumbnail at index:1"));
  EXPECT_EQ(edit->selectedImageIndexes().allIndexes(), std::vector<NSUInteger>{1});
  EXPECT_EQ(gPanel->closed, closed + 1) << "the first selection closes the open tool";
  EXPECT_EQ(slider.currentValue(), 1) << "the slider starts again at its minimum";
  // Nothing to undo or redo on a fresh image.
  for (const auto& item : {edit->undoItem(), edit->redoItem(), edit->resetItem()}) EXPECT_FALSE(item->isEnabled());
  // The footer counts from 1, so index 1 reads as image 2, and its width is 40 + 4 * 1 = 44.
  EXPECT_EQ(edit->thumbListFooterView()->info(), "2 of 3 images, 44 x 56 (Document)");

  // Another image in the single view replaces the record's index (the list reports the
  // deselect first, so the tools close again).
  list->selectItemAtIndexes(NSIndexSet::indexSetWithIndex(2));
  EXPECT_EQ(edit->selectedImageIndexes().allIndexes(), std::vector<NSUInteger>{2});
  // The deselect empties the record, so the next image counts as a first selection again: one
  // closing for each of the two selections.
  EXPECT_EQ(gPanel->closed, closed + 2);
  EXPECT_EQ(edit->thumbListFooterView()->info(), "3 of 3 images, 48 x 56 (Document)");
  list->deselectAllItems();
  EXPECT_EQ(edit->selectedImageIndexes().count(), 0u);

  // Told of a second index while the list may hold only one, the record keeps only that one.
  list->selectItemAtIndexes(NSIndexSet::indexSetWithIndex(2));
  const int before = gPanel->closed;
  // The controller is told directly, while the list itself still has index 2 selected. The record
  // goes from 2 to 0 without being empty in between, so no tool closes, and the footer follows the
  // record: image 1, 40 wide.
  edit->thumbListViewDidSelectCellAtIndex(*list, 0);
  EXPECT_EQ(edit->selectedImageIndexes().allIndexes(), std::vector<NSUInteger>{0});
  EXPECT_EQ(gPanel->closed, before) << "the record was not empty";
  EXPECT_EQ(edit->thumbListFooterView()->info(), "1 of 3 images, 40 x 56 (Document)");
}

// Each case fills the round anew and asks for the text. Kind 1 reads as Photo and 2 as Document,
// kind 0 leaves the brackets out, and a round of one says image instead of images.
TEST_F(EditBarsTest, TheFooterTellsTheFirstSelectedImageItsSizeAndKind) {
  struct Case {
    const char* what;
    std::vector<std::vector<int64_t>> round;   // width, height, kind of each image
    NSUInteger selected;                       // NSNotFound: none
    const char* text;
  };
  const Case cases[] = {
      {"five documents, the second", {{8, 8, 2}, {2480, 3508, 2}, {8, 8, 2}, {8, 8, 2}, {8, 8, 2}}, 1,
       "2 of 5 images, 2480 x 3508 (Document)"},
      {"one photo", {{640, 480, 1}}, 0, "1 of 1 image, 640 x 480 (Photo)"},
      {"no kind", {{30, 20, 0}, {640, 480, 0}}, 1, "2 of 2 images, 640 x 480"},
      {"nothing selected", {{30, 20, 1}}, NSNotFound, ""},
      {"an index the round no longer has", {{30, 20, 1}, {30, 20, 2}}, 5, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The round is emptied first, or the images of the earlier cases would add to the total in the
    // text.
    store()->cleanupCurrentRoundScannedFilesInfo();
    for (size_t i = 0; i < c.round.size(); ++i)
      addImage(std::string(1, char('A' + i)), int(c.round[i][0]), int(c.round[i][1]), c.round[i][2]);
    list->reloadData();
    NSMutableIndexSet record;
    if (c.selected != NSNotFound) record.addIndex(c.selected);
    // The record is set by hand instead of through the list, which makes it possible to give index
    // 5 in a round of two images.
    edit->setSelectedImageIndexes(record);
    // A text that is surely wrong: where the case expects an empty text, this shows that the
    // update cleared it and did not just leave it alone.
    edit->thumbListFooterView()->setInfo("stale");
    edit->updateFooterInfo();
    EXPECT_EQ(edit->thumbListFooterView()->info(), c.text);
  }
}

// The range 1 to 5 gives a step of 4 / 10 = 0.4. From 1 zooming in reaches 1.4, from 4.8 it would
// reach 5.2 and stops at 5, and from 1.2 zooming out would reach 0.8 and stops at 1. At an end the
// value does not change, so no zoom is asked for.
TEST(EditBarsZoom, StepsByATenthOfTheSlidersRangeAndZoomsOnlyOnAChange) {
  TempRoot root;
  StandaloneEdit s;
  s.list->reloadData();
  KTRSlider& slider = s.slider();
  // The numbers in the table rest on this range, so another range stops the test here.
  ASSERT_EQ(slider.minValue(), 1);
  ASSERT_EQ(slider.maxValue(), 5);
  using Op = void (KTREditUtilityViewController::*)(NSView*);
  const Op in = &KTREditUtilityViewController::zoomInImage, out = &KTREditUtilityViewController::zoomOutImage,
           zoom0 = &KTREditUtilityViewController::zoom0Image;
  struct Case {
    const char* what;
    double from;
    Op op;
    double to;
    bool zoomed;
  };
  const Case cases[] = {
      {"in near the top: capped", 4.8, in, 5, true},     {"in at the top", 5, in, 5, false},
      {"in from the bottom", 1, in, 1.4, true},          {"out near the bottom: floored", 1.2, out, 1, true},
      {"out at the bottom", 1, out, 1, false},           {"out from the top", 5, out, 4.6, true},
      {"zoom0 at the bottom", 1, zoom0, 1, false},       {"zoom0 from the middle", 3.3, zoom0, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    slider.setCurrentValue(c.from);
    // Cleared after the slider is placed, so that only zooms from the operation itself are
    // counted.
    s.list->zooms.clear();
    (s.edit.*c.op)(nullptr);
    EXPECT_DOUBLE_EQ(slider.currentValue(), c.to);
    if (c.zoomed) {
      // The run loop does not turn between the call and this check: the buttons zoom at once,
      // while moves of the slider are put off.
      ASSERT_EQ(s.list->zooms.size(), 1u);
      EXPECT_DOUBLE_EQ(s.list->zooms[0], c.to);
    } else {
      EXPECT_TRUE(s.list->zooms.empty());
    }
  }
}

// Follows one controller through three situations in turn: free moves, moves under a modal alert,
// and a pending zoom that is dropped. The count of zooms carries on from part to part, 1 after the
// first and 2 from the second on.
TEST(EditBarsZoom, SliderMovesSettleIntoOneZoomNeverDuringAModalRun) {
  TempRoot root;
  ModalScript modal;
  // Held by a pointer so that the controller can be destroyed in the middle of the test.
  auto s = std::make_unique<StandaloneEdit>();
  s->list->reloadData();
  KTRSlider& slider = s->slider();
  auto move = [&](double value) {
    // Setting the value alone does not stand for a drag; sendAction then tells the slider's
    // target, as a move by hand would.
    slider.setCurrentValue(value);
    slider.sendAction();
  };

  // Three moves at once: one zoom, to where the slider ended.
  move(2);
  move(3);
  move(4);
  // Nothing has turned the run loop yet, so a zoom here would mean that a move had zoomed
  // directly.
  EXPECT_TRUE(s->list->zooms.empty());
  ASSERT_TRUE(pumpUntil([&] { return !s->list->zooms.empty(); }));
  EXPECT_EQ(s->list->zooms, std::vector<double>{4});
  EXPECT_FALSE(s->edit.isZoomPending());

  // Moves while an alert runs: the zoom waits for its end and then comes once.
  size_t duringAlert = 99;
  // The script is given before the alert runs, since runModal returns only when the alert has
  // ended. It moves the slider twice, lets 0.3 seconds pass inside the modal run, notes the count
  // of zooms and then presses the first button to end it.
  modal.alertShowDuring([&] {
    move(2.5);
    move(3.5);
    auto shown = std::dynamic_pointer_cast<KTRAlertPanel>(NSApp().modalWindow());
    ASSERT_TRUE(shown);
    DispatchQueue::main().asyncAfter(0.3, [&, shown] {
      duringAlert = s->list->zooms.size();
      shown->buttons().at(0)->performClick();
    });
  });
  auto alert = KTRAlertPanel::init();
  alert->setMessage("Waiting");
  alert->addButtonWithTitle("OK");
  alert->runModal();
  // The one zoom is that of the first part. The second comes after the alert has closed and goes
  // to 3.5, the last of the two moves.
  EXPECT_EQ(duringAlert, 1u) << "no zoom while the alert ran";
  ASSERT_TRUE(pumpUntil([&] { return s->list->zooms.size() == 2; }));
  EXPECT_EQ(s->list->zooms.back(), 3.5);

  // Leaving the workspace, or the controller going, drops a pending zoom.
  move(2);
  // Makes sure that a zoom is really waiting, so that its absence after the notification is due to
  // the notification.
  ASSERT_TRUE(s->edit.isZoomPending());
  NSNotificationCenter::defaultCenter().postNotificationName(KTRMorvaneWillMoveToScanUtilityNotification, nullptr);
  EXPECT_FALSE(s->edit.isZoomPending());
  move(3);
  ASSERT_TRUE(s->edit.isZoomPending());
  // A reference of its own keeps the list, and its record of zooms, after the controller is gone.
  // The slider reference must not be used after the reset.
  auto list = s->list;
  s.reset();
  bool later = false;
  // Lets the run loop turn for 0.3 seconds, which gives a zoom that had outlived the controller
  // time to reach the list; the count must still be 2.
  DispatchQueue::main().asyncAfter(0.3, [&] { later = true; });
  ASSERT_TRUE(pumpUntil([&] { return later; }));
  EXPECT_EQ(list->zooms.size(), 2u);
}

// For a single image the target is its place once it has been taken out of the row. B to 3: ABCDE
// without B is ACDE, and B put in at index 3 gives ACDBE. Several images keep their order among
// themselves, so B and D sent to 4 end as ACEBD. No selection, an image's own place, or target 5
// in a round of five changes nothing.
TEST_F(EditBarsTest, ADragReordersTheRoundAndItsFilesAndSelectsTheMovedImages) {
  struct Case {
    const char* what;
    std::vector<NSUInteger> selected;
    uint64_t target;
    const char* order;
  };
  const Case cases[] = {
      {"D to the second place", {3}, 1, "ADBCE"},
      {"B to the middle", {1}, 3, "ACDBE"},
      {"E to the front", {4}, 0, "EABCD"},
      {"A onto itself", {0}, 0, "ABCDE"},
      {"B and D together to the end", {1, 3}, 4, "ACEBD"},
      {"D onto itself", {3}, 3, "ABCDE"},
      {"nothing selected", {}, 2, "ABCDE"},
      {"beyond the round", {1}, 5, "ABCDE"},
  };
  // Shows Edit over an empty round; each case then fills the round itself and reloads the list.
  enterEdit(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    store()->cleanupCurrentRoundScannedFilesInfo();
    for (char name : std::string("ABCDE")) addImage(std::string(1, name), 20, 28);
    list->reloadData();
    // Set after the reload, because a reload with nothing selected makes the single view, which
    // allows one image only, and the case of B and D needs two.
    list->setCanSelectMultipleItems(true);
    list->deselectAllItems();
    NSIndexSet chosen;
    for (NSUInteger i : c.selected) chosen.addIndex(i);
    list->selectItemAtIndexes(chosen);
    // The cells are kept rather than their indexes, since the drag changes the indexes but not the
    // cells.
    const auto moved = list->selectedItems();

    edit->afterDragFilesTo(c.target);
    std::string order;
    for (const std::string& title : roundTitles()) order += title;
    EXPECT_EQ(order, c.order);
    // Each file stays with its image.
    const auto cells = store()->getThumbCellsForCurrentRoundScannedFiles();
    const auto urls = store()->getCurrentRoundScannedFileURLs();
    ASSERT_EQ(urls.size(), cells.size());
    // The URLs move together with the cells: after ADBCE the second file must be D.tiff, not the
    // B.tiff that stood there before.
    for (size_t i = 0; i < cells.size(); ++i) EXPECT_EQ(lastPathComponent(urls[i].path()), cells[i]->title() + ".tiff");
    // The list must show the same cell objects as the store in the same order, so the new order
    // has reached the list too.
    EXPECT_EQ(list->thumbItems(), cells);
    // The moved images were selected again, one after the other (the single view keeps the last).
    if (!moved.empty() && std::string(c.order) != "ABCDE") {
      // Cases that keep the order are left out above, as nothing was moved. Selecting B and then D
      // in the single view leaves D alone, and the controller's record must hold the index the
      // list now has for it.
      ASSERT_EQ(list->selectedItems().size(), 1u);
      EXPECT_EQ(list->selectedItems()[0], moved.back());
      EXPECT_EQ(edit->selectedImageIndexes().firstIndex(), *list->selectedItemIndexes().begin());
    }
  }
}

// With no images there is no selection either, so the single view is chosen just as in a round
// with images, and the footer has nothing to tell.
TEST_F(EditBarsTest, TheFirstReloadOfAnEmptyRoundMakesTheSingleView) {
  ASSERT_TRUE(ui->toolbarTabView->selectTabViewItemAtIndex(WorkspaceTabIndexEdit));
  EXPECT_EQ(list->numberOfImages(), 0);
  EXPECT_EQ(list->type(), ThumbListTypeSingle);
  EXPECT_EQ(button(modeItem(*edit, "KTRToolbarItemThumbSingleViewItem"))->state(), 1);
  EXPECT_EQ(edit->thumbListFooterView()->info(), "");
}

// The application as a person starts it: a round in Edit, the bars in the single view with an
// image selected, the compare view through the footer's toggle, zoom in, and the bars in the grid.
TEST(EditBarsApplication, ShowTheirItemsInTheSingleAndGridViews) {
  TempRoot root;
  ScopedScreenFrame screen(kShellScreenFrame, kShellVisibleFrame);
  RecordingLauncher launcher(true);
  ModalScript modal;
  std::vector<std::string> shots;
  int step = 0;
  // These two start at values the checks at the end do not accept, so a scenario that never
  // reached its clicks fails there.
  long typeAfterToggle = -1;
  double zoomAfterClick = 0;
  // A small state machine: each tick does at most one step, and a step whose condition does not
  // hold yet waits for a later tick. Drawing ends at some later turn of the run loop, so pictures
  // are taken only once the list reports it complete.
  auto tick = [&](KTRMainInterface* ui, const std::shared_ptr<NSWindow>& window, NSTimer& timer) {
    KTREditUtilityViewController* edit = ui->editUtilityController.get();
    auto list = edit->thumbListView();
    auto finish = [&] {
      // The timer stops first, so that no further tick comes while the application is closing. The
      // answer to the question is scripted before terminate, which asks it.
      timer.invalidate();
      modal.alertButtonTitled("Yes");   // quitting with a round asks first
      NSApplication::sharedApplication().terminate();
    };
    if (step == 0) {
      // A, C and E are documents, B and D photos, all in colour, so the pictures show pages that
      // can be told apart.
      for (int i = 0; i < 5; ++i) addImage(std::string(1, char('A' + i)), 620, 877, i % 2 ? 1 : 2, true);
      ui->toolbarTabView->selectTabViewItemAtIndex(WorkspaceTabIndexEdit);
      step = 1;
    } else if (step == 1 && list->numberOfImages() == 5) {
      // The selection waits until the list holds all five images; index 1 is B.
      list->selectItemAtIndexes(NSIndexSet::indexSetWithIndex(1));
      step = 2;
    } else if (step == 2 && list->isDrawingComplete()) {
      shots.push_back(saveScreenshot(*window, "edit-bars-single"));
      shots.push_back(saveScreenshot(*edit->thumbListHeaderView(), "edit-bars-single-header"));
      shots.push_back(saveScreenshot(*edit->thumbListFooterView(), "edit-bars-single-footer"));
      // From outside: the toggle and the zoom-in button, clicked.
      auto toggle = edit->compareSeparateViewToggleItem()->view();
      // The click goes to the middle of the button through the window's input, and the list's type
      // is read straight after it, so the mode has to change within the click.
      mouseClick(*toggle, NSMakePoint(NSMidX(toggle->bounds()), NSMidY(toggle->bounds())));
      typeAfterToggle = list->type();
      auto in = edit->zoominItem()->view();
      mouseClick(*in, NSMakePoint(NSMidX(in->bounds()), NSMidY(in->bounds())));
      // The slider was at its minimum, so one click goes from 1 to 1 + 0.4 = 1.4, the value
      // checked at the end.
      zoomAfterClick = list->zoomScaleFactor();
      step = 3;
    } else if (step == 3 && list->isDrawingComplete()) {
      shots.push_back(saveScreenshot(*window, "edit-bars-compare"));
      edit->clickGridMode(nullptr);
      list->reloadData();   // the grid's cell size
      step = 4;
    } else if (step == 4 && list->isDrawingComplete()) {
      shots.push_back(saveScreenshot(*window, "edit-bars-grid"));
      shots.push_back(saveScreenshot(*edit->thumbListHeaderView(), "edit-bars-grid-header"));
      shots.push_back(saveScreenshot(*edit->thumbListFooterView(), "edit-bars-grid-footer"));
      finish();
    }
  };
  // At 20 ticks a second this allows 400 ticks. The failure text is built only when it is needed
  // and reads step by reference, so it names the step at which the scenario stopped.
  const int code = runApplicationTicks(
      20, [&] { return "the Edit workspace did not finish drawing (step " + std::to_string(step) + ")"; }, tick);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(typeAfterToggle, ThumbListTypeCompare);
  EXPECT_DOUBLE_EQ(zoomAfterClick, 1.4);
  // Three pictures in the single view, one in the compare view and three in the grid. The loop
  // below checks that each file can be read, not what it shows.
  ASSERT_EQ(shots.size(), 7u);
  for (const std::string& shot : shots) EXPECT_TRUE(NSFileManager::isReadableFileAtPath(shot)) << shot;
}

}  // namespace
