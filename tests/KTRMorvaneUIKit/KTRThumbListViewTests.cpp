// The thumbnail list against the real AppKit layer (offscreen Qt), with cells holding real
// images in a temporary root: what it asks its data source and in which order, its selection
// and what it reports, drags, keys, and drawing from its caches without reading any file.
#include <gtest/gtest.h>

#include <QWidget>

#include <algorithm>
#include <utility>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../../platform/AppKit/QtBridge.h"
#include "AppKit/NSWindow.h"
#include "Foundation/NotificationCenter.h"
#include "KTRMorvaneUIKit/KTRThumbItemCell.h"
#include "KTRMorvaneUIKit/KTRThumbListView.h"
#include "KTRMorvaneUtility/KTRImageBufferCache.h"
#include "KTRMorvaneUtility/KTRImageUtility.h"
#include "support/AccessibleTree.h"
#include "support/EventLoop.h"
#include "support/Screenshot.h"
#include "support/TempRoot.h"
#include "support/UserInput.h"

namespace {

using CellRef = std::shared_ptr<KTRThumbItemCell>;

KTRImageUtility& images() { return KTRImageUtility::sharedImageUtility(); }

// A page of width x height pixels at 150 dpi, its own colour.
CellRef makeCell(const std::string& title, int width, int height, int shade) {
  // Rows are packed with three bytes per pixel and no padding, which must agree with the width * 3
  // passed as bytes per line below. The cast makes the product size_t before it grows.
  std::vector<uint8_t> lines(size_t(width) * height * 3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &lines[(size_t(y) * width + x) * 3];
      // The shade tells the cells apart. Green falls towards the bottom by at most 39 and blue
      // rises from 0 to 199 across the page. With shade 160 green runs from 95 down to 56; a shade
      // above 216 would take it below zero and wrap it in uint8_t.
      p[0] = uint8_t(shade);
      p[1] = uint8_t(255 - shade - (y * 40) / height);
      p[2] = uint8_t((x * 200) / width);
    }
  KTRImageBuffer* image =
      images().createImageBufferFromScannedDataWithByteAndPixelAndLineAndResolutionAndRGBAndBottomUpAndScanBit(
          lines.data(), width * 3, width, height, 150, true, false, 24);
  auto cell = KTRThumbItemCell::initWithFrame(NSZeroRect);
  cell->setTitle(title);
  // Nothing is written under this path here; the pixels reach the cell as data in the next two
  // calls.
  cell->setImagePath("/nowhere/" + title + ".tif");
  EXPECT_TRUE(cell->setOriginalImageData(image));
  EXPECT_TRUE(cell->setThumbImageData(image));
  // Both setters must have had the image before it is deleted, and the pointer must not be used
  // after this line.
  images().deleteImageBuffer(image);
  return cell;
}

// Data source and delegate that record every call, as "name" or "name i".
class Recorder : public KTRThumbListViewDataSource, public KTRThumbListViewDelegate {
 public:
  // The position in this vector is the index in the list. Tests change it freely between reloads
  // and then call reloadData, so that the list asks again.
  std::vector<CellRef> cells;
  double width = 120, height = 140;
  std::shared_ptr<NSView> header, footer;
  std::vector<std::string> calls;
  // One switch for all four respondsTo answers: dragging, delete, undo and redo are answered
  // together or not at all.
  bool answersCommands = true;
  // Optional hooks that run inside the matching callback, while the list is in the middle of its
  // work. The count and reloaded hooks run at each call, the cell hook once.
  std::function<void(KTRThumbListView&)> duringCount, duringCell, duringReloaded;

  std::shared_ptr<NSView> headerViewForThumbListView(KTRThumbListView&) override {
    calls.push_back("header");
    return header;
  }
  std::shared_ptr<NSView> footerViewForThumbListView(KTRThumbListView&) override {
    calls.push_back("footer");
    return footer;
  }
  int64_t numberOfImageCellsForThumbListView(KTRThumbListView& list) override {
    calls.push_back("count");
    // The call is recorded before the hook runs, so whatever the hook provokes comes later in the
    // log. The size is read after it, so a hook may also change the cells.
    if (duringCount) duringCount(list);
    return int64_t(cells.size());
  }
  CellRef thumbListViewCellAtIndex(KTRThumbListView& list, uint64_t index) override {
    calls.push_back("cell " + std::to_string(index));
    // The hook is taken out of the member before it is called. A hook that reloads the list makes
    // the list ask for cells again, and if it were still set it would start itself over and over.
    if (duringCell) std::exchange(duringCell, nullptr)(list);
    // An index past the end yields null rather than reading outside the vector.
    return index < cells.size() ? cells[index] : nullptr;
  }
  double widthForCellInThumbListView(KTRThumbListView& list) override {
    // The type is logged with the call to show which type the list had at the moment it asked for
    // sizes.
    calls.push_back("width type " + std::to_string(list.type()));
    return width;
  }
  double heightForCellInThumbListView(KTRThumbListView&) override {
    calls.push_back("height");
    return height;
  }
  void thumbListViewDidReloadData(KTRThumbListView& list) override {
    calls.push_back("reloaded");
    if (duringReloaded) duringReloaded(list);
  }
  bool respondsToAfterDragFilesTo() const override { return answersCommands; }
  void afterDragFilesTo(uint64_t target) override { calls.push_back("drag to " + std::to_string(target)); }
  bool respondsToDoDelete() const override { return answersCommands; }
  void doDelete() override { calls.push_back("doDelete"); }
  bool respondsToDoUndo() const override { return answersCommands; }
  void doUndo() override { calls.push_back("doUndo"); }
  bool respondsToDoRedo() const override { return answersCommands; }
  void doRedo() override { calls.push_back("doRedo"); }

  void thumbListViewDidSelectCellAtIndex(KTRThumbListView&, uint64_t index) override {
    calls.push_back("select " + std::to_string(index));
  }
  void thumbListViewDidDeselectCellAtIndex(KTRThumbListView&, uint64_t index) override {
    calls.push_back("deselect " + std::to_string(index));
  }

  // The calls so far, forgetting them.
  std::vector<std::string> take() { return std::exchange(calls, {}); }
};

NSIndexSet indexes(std::initializer_list<NSUInteger> list) {
  NSIndexSet set;
  for (NSUInteger i : list) set.addIndex(i);
  return set;
}

NSPoint centre(const NSRect& r) { return NSMakePoint(NSMidX(r), NSMidY(r)); }

// Each test gets a list filling an 800 x 600 window, with a Recorder as both data source and
// delegate and five cells, A to E. The list is not loaded by SetUp: a test calls reloadData or
// loadAndSettle, or checks what happens without it. Points in the tests are in list coordinates
// with y growing upwards.
class ThumbListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = std::make_shared<NSWindow>(NSMakeRect(0, 0, 800, 600), NSWindowStyleMaskBorderless);
    list = KTRThumbListView::initWithFrame(window->contentView()->bounds());
    window->contentView()->addSubview(list);
    list->setDataSource(&source);
    list->setDelegate(&source);
    window->makeKeyAndOrderFront();
    // Showing the window takes turns of the event loop, so the test waits for it. A failure here
    // is fatal and keeps the test body from running.
    ASSERT_TRUE(pumpUntil([&] { return window->isVisible(); }));
    const char* names[] = {"A", "B", "C", "D", "E"};
    // Widths go from 900 to 1300 and shades from 0 to 160, so no two cells have the same shape or
    // colour.
    for (int i = 0; i < 5; ++i) source.cells.push_back(makeCell(names[i], 900 + 100 * i, 1200, 40 * i));
    countObserver = this;
    // The null object lets notifications from any sender through, so the check in the handler can
    // catch a wrong one. The default of -1 turns a missing count into a value that no expectation
    // matches.
    NSNotificationCenter::defaultCenter().addObserverSelectorNameObject(
        countObserver,
        [this](const NSNotification& n) {
          EXPECT_EQ(n.object, list.get());
          counts.push_back(n.userInfo.integerForKey(KTRThumbListNotificationSelectedItemCountKey, -1));
        },
        KTRThumbListNumberOfSelectedItemsDidChangeNotifaction, nullptr);
  }
  void TearDown() override {
    // The handler captures this fixture, so it has to be gone before the fixture is destroyed; a
    // later notification would otherwise call into a dead object.
    NSNotificationCenter::defaultCenter().removeObserver(countObserver);
    window->close();
  }
  // Reloads, runs the event loop until the list has nothing left to draw, then drops the calls of
  // the reload so that a test sees only those it causes itself. The posted counts are not cleared.
  void loadAndSettle() {
    list->reloadData();
    ASSERT_TRUE(pumpUntil([&] { return list->isDrawingComplete(); }));
    source.take();
  }

  TempRoot root;
  // The list is given plain pointers to this object. Members are destroyed in reverse order, so it
  // must stay declared before the window and the list to outlive them.
  Recorder source;
  std::shared_ptr<NSWindow> window;
  std::shared_ptr<KTRThumbListView> list;
  const void* countObserver = nullptr;
  std::vector<int64_t> counts;
};

TEST_F(ThumbListTest, ReloadAsksInOrderThenInstallsTheBarsAndTellsTheDataSource) {
  // Only the heights matter, as the list stretches the width of 10 to its own 800. A header of 50
  // in a list 600 high starts at y = 550, and the footer starts at 0.
  source.header = std::make_shared<NSView>(NSMakeRect(0, 0, 10, 50));
  source.footer = std::make_shared<NSView>(NSMakeRect(0, 0, 10, 36));
  source.cells.resize(3);
  bool barsInPlace = false;
  // Checked inside the callback, because the point is that bars and count are already in place
  // when the data source is told. After reloadData has returned the order could no longer be seen.
  source.duringReloaded = [&](KTRThumbListView& l) {
    barsInPlace = l.headerView() == source.header && l.footerView() == source.footer && l.numberOfImages() == 3 &&
                  source.header->superview() == list && source.footer->superview() == list;
  };
  list->reloadData();
  // The whole log is compared, so an extra question fails as well as a wrong order. Sizes are
  // asked once for all cells, not once per cell.
  EXPECT_EQ(source.take(), (std::vector<std::string>{"header", "footer", "count", "cell 0", "cell 1", "cell 2",
                                                     "width type 0", "height", "reloaded"}));
  EXPECT_TRUE(barsInPlace);
  // The bars span the list, header at the top, footer at the bottom, the cells between them.
  EXPECT_EQ(source.header->frame(), NSMakeRect(0, 550, 800, 50));
  EXPECT_EQ(source.footer->frame(), NSMakeRect(0, 0, 800, 36));
  const NSRect first = list->frameOfCellAtIndex(0);
  EXPECT_EQ(first.size, NSMakeSize(120, 140));
  EXPECT_LE(NSMaxY(first), 550);
  EXPECT_GE(first.origin.y, 36);

  // No bars from the data source: none shown.
  source.duringReloaded = nullptr;
  source.header = nullptr;
  list->reloadData();
  EXPECT_EQ(list->headerView(), nullptr);
  EXPECT_FALSE(source.header);
}

TEST_F(ThumbListTest, ADataSourceCallingBackDuringTheReloadIsSafe) {
  list->reloadData();
  // Gives the list a state of five images with index 1 selected, which the hooks below must still
  // find during the next reload.
  list->selectItemAtIndexes(indexes({1}));
  source.take();
  NSIndexSet seenSelection;
  int64_t seenCount = -1;
  // This hook runs in both rounds and overwrites what it saw, so the checks below concern the
  // second one. The list still reports five images then, although the first round had already been
  // told four.
  source.duringCount = [&](KTRThumbListView& l) {
    seenSelection = l.selectedItemIndexes();
    seenCount = l.numberOfImages();
    (void)l.thumbItems();
    // Changed while the list is still asking, before the sizes. Both size questions must therefore
    // carry the new type, which the log shows as 1.
    l.setType(ThumbListTypeSingle);
  };
  source.duringCell = [&](KTRThumbListView& l) { l.reloadData(); };   // once
  source.cells.pop_back();
  list->reloadData();
  EXPECT_EQ(seenSelection, indexes({1})) << "the list as it was";
  EXPECT_EQ(seenCount, 5);
  const std::vector<std::string> calls = source.take();
  // The nested reload runs the whole round again once the first has finished asking.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "count"), 2);
  // The data source is told once, although two rounds were asked.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "reloaded"), 1);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "width type 1"), 2) << "sizes are asked after the count";
  EXPECT_EQ(list->numberOfImages(), 4);
  // Index 1 is still below the new count of 4, so it stays selected.
  EXPECT_EQ(list->selectedItemIndexes(), indexes({1}));
}

TEST_F(ThumbListTest, SelectionSurvivesReloadsByIndexAndIgnoresIndexesOutOfRange) {
  struct Case {
    const char* what;
    NSIndexSet before;
    size_t newCount;
    NSIndexSet after;
    std::vector<std::string> reported;
  };
  const Case cases[] = {
      {"same count", indexes({1, 3}), 5, indexes({1, 3}), {}},
      {"fewer images", indexes({1, 3}), 3, indexes({1}), {"deselect 3"}},
      {"none left", indexes({0, 2}), 0, indexes({}), {"deselect 0", "deselect 2"}},
  };
  // Resizing the vector drops cells for good, so the full set is kept here to start each case from
  // five again.
  const std::vector<CellRef> all = source.cells;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    source.cells = all;
    list->reloadData();
    // Needed because selection survives a reload by index: what the case before left selected
    // would otherwise mix with this one.
    list->deselectAllItems();
    list->selectItemAtIndexes(c.before);
    source.take();
    // With three cells left the valid indexes are 0 to 2, so of 1 and 3 only 1 remains and 3 is
    // reported as deselected.
    source.cells.resize(c.newCount);
    list->reloadData();
    EXPECT_EQ(list->selectedItemIndexes(), c.after);
    std::vector<std::string> reported;
    // The reload also logs its questions, so only selection reports are kept. Both prefixes are
    // tested from position 0, since "deselect" does not begin with "select".
    for (const std::string& call : source.take())
      if (call.rfind("select", 0) == 0 || call.rfind("deselect", 0) == 0) reported.push_back(call);
    EXPECT_EQ(reported, c.reported);
  }

  source.cells = all;
  list->reloadData();
  list->deselectAllItems();
  source.take();
  list->selectItemAtIndexes(indexes({7, NSNotFound}));
  // The largest unsigned value: adding one to it gives 0, so a range check written as index + 1 <=
  // count would let it through.
  list->selectItemAtIndexes(NSIndexSet::indexSetWithIndex(NSUInteger(-1)));
  EXPECT_EQ(list->selectedItemIndexes().count(), 0u);
  EXPECT_TRUE(source.take().empty());
  // One valid and one invalid index in the same set: 4 is selected and 9 dropped, rather than the
  // whole set being refused.
  list->selectItemAtIndexes(indexes({4, 9}));
  EXPECT_EQ(list->selectedItemIndexes(), indexes({4}));
  EXPECT_EQ(list->selectedItems(), std::vector<CellRef>{all[4]});
  EXPECT_EQ(all[4]->state(), 1);
}

TEST_F(ThumbListTest, SelectingLoadsAListNotLoadedYet) {
  // SetUp installs the data source but does not reload, so the list knows no cells yet.
  ASSERT_FALSE(list->hasLoaded());
  list->selectItemAtIndexes(indexes({2}));
  const std::vector<std::string> calls = source.take();
  ASSERT_FALSE(calls.empty());
  // The questions of a reload come first and the selection last, because index 2 can be accepted
  // only once the count is known.
  EXPECT_EQ(calls.front(), "header");
  EXPECT_EQ(calls.back(), "select 2");
  EXPECT_EQ(list->selectedItemIndexes(), indexes({2}));
}

TEST_F(ThumbListTest, EverySelectionChangeIsReportedAndTheCountPostedWhenItChanges) {
  loadAndSettle();
  // Several may be selected: a click, Ctrl-clicks, a Shift range.
  mouseClick(*list, centre(list->frameOfCellAtIndex(1)));
  // Handed straight to the list with a modifier and no position; the cell argument says what was
  // clicked. Command and, below, Control both toggle one cell and leave the others alone.
  list->mouseClickInCellEvent(source.cells[3], NSEvent::mouseEventWithType(NSEventTypeLeftMouseUp, NSZeroPoint,
                                                                           NSEventModifierFlagCommand, 0, 0, 1, 1, 1));
  EXPECT_EQ(list->selectedItemIndexes(), indexes({1, 3}));
  list->mouseClickInCellEvent(source.cells[1], NSEvent::mouseEventWithType(NSEventTypeLeftMouseUp, NSZeroPoint,
                                                                           NSEventModifierFlagControl, 0, 0, 1, 1, 1));
  EXPECT_EQ(list->selectedItemIndexes(), indexes({3}));
  // The click that deselected 1 still set the start of the range, so Shift on 4 gives 1 to 4 and
  // not 3 to 4.
  list->mouseClickInCellEvent(source.cells[4], NSEvent::mouseEventWithType(NSEventTypeLeftMouseUp, NSZeroPoint,
                                                                           NSEventModifierFlagShift, 0, 0, 1, 1, 1));
  EXPECT_EQ(list->selectedItemIndexes(), indexes({1, 2, 3, 4})) << "from the last click on 1";
  // Cell 3 was already selected before the Shift click and is reported again along with the new
  // ones.
  EXPECT_EQ(source.take(), (std::vector<std::string>{"select 1", "select 3", "deselect 1", "select 1", "select 2",
                                                     "select 3", "select 4"}));
  list->deselectAllItems();
  EXPECT_EQ(source.take(), (std::vector<std::string>{"deselect 1", "deselect 2", "deselect 3", "deselect 4"}));
  // One count for each step: {1}, {1, 3}, {3}, {1, 2, 3, 4} and empty.
  EXPECT_EQ(counts, (std::vector<int64_t>{1, 2, 1, 4, 0}));

  // Only one at a time: a plain click, even the synthesized one, replaces the selection.
  counts.clear();
  list->setCanSelectMultipleItems(false);
  list->selectItemAtIndexes(indexes({2, 4}));
  list->mouseClickInCellEvent(source.cells[4], NSEvent::mouseEventWithType(NSEventTypeLeftMouseUp, NSZeroPoint, 0,
                                                                           0, 0, 1, 1, 1));
  mouseClick(*list, centre(list->frameOfCellAtIndex(4)));
  // The old cell is reported as deselected before the new one is selected. The second "select 4"
  // has no deselect before it: a cell already selected is reported again.
  EXPECT_EQ(source.take(), (std::vector<std::string>{"select 2", "deselect 2", "select 4", "select 4"}));
  // The count goes from 0 to 1 once and stays there while 4 takes the place of 2, so a single post
  // is expected.
  EXPECT_EQ(counts, (std::vector<int64_t>{1})) << "posted only when the count changes";
  EXPECT_EQ(source.cells[2]->state(), 0);

  // A click beside the cells empties the selection only where that is allowed.
  list->setCanEmpty(false);
  mouseClick(*list, NSMakePoint(795, 5));
  EXPECT_EQ(list->selectedItemIndexes(), indexes({4}));
  list->setCanEmpty(true);
  mouseClick(*list, NSMakePoint(795, 5));
  EXPECT_EQ(list->selectedItemIndexes().count(), 0u);
  // A list that is not selectable ignores clicks; the program still selects.
  list->setSelectable(false);
  mouseClick(*list, centre(list->frameOfCellAtIndex(0)));
  EXPECT_EQ(list->selectedItemIndexes().count(), 0u);
  list->mouseClickInCellEvent(source.cells[0], NSEvent());
  EXPECT_EQ(list->selectedItemIndexes(), indexes({0}));
  // A cell that is not in the list is ignored, and the selection stays as it was.
  list->mouseClickInCellEvent(makeCell("elsewhere", 10, 10, 0), NSEvent());
  EXPECT_EQ(list->selectedItemIndexes(), indexes({0}));
}

TEST_F(ThumbListTest, DraggingTheSelectionOntoACellAsksTheDataSourceAndNeverReorders) {
  loadAndSettle();
  list->registerForChangeorder(true);
  // A drag only reports its target index; the data source decides what follows. This copy proves
  // that the list does not move its own cells.
  const std::vector<CellRef> order = list->thumbItems();
  struct Case {
    const char* what;
    std::vector<NSUInteger> selected;
    NSUInteger pressOn;
    // A function, so that the point is computed from the frames at the time of the drag and not
    // when the table is built.
    std::function<NSPoint()> dropAt;
    std::vector<std::string> reported;
  };
  // The third drop lies 30 right of the middle of a cell 120 wide: far enough to be a drag, yet
  // still over A. The last one lies past all the cells and reports 4, the last index, not the
  // count of 5.
  const Case cases[] = {
      {"D onto B", {3}, 3, [&] { return centre(list->frameOfCellAtIndex(1)); }, {"drag to 1"}},
      {"B onto D", {1}, 1, [&] { return centre(list->frameOfCellAtIndex(3)); }, {"drag to 3"}},
      {"A onto itself", {0}, 0, [&] { return NSMakePoint(NSMidX(list->frameOfCellAtIndex(0)) + 30, NSMidY(list->frameOfCellAtIndex(0))); }, {"drag to 0"}},
      {"B and D beyond the end", {1, 3}, 3, [&] { return NSMakePoint(700, 60); }, {"drag to 4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    list->deselectAllItems();
    // Command clicks add one cell after another to the empty selection, so the press that starts
    // the drag lands on a cell already selected.
    for (NSUInteger i : c.selected)
      list->mouseClickInCellEvent(source.cells[i], NSEvent::mouseEventWithType(NSEventTypeLeftMouseUp, NSZeroPoint,
                                                                               NSEventModifierFlagCommand, 0, 0, 1, 1, 1));
    source.take();
    mouseDrag(*list, centre(list->frameOfCellAtIndex(c.pressOn)), c.dropAt());
    std::vector<std::string> drags;
    for (const std::string& call : source.take())
      if (call.rfind("drag", 0) == 0) drags.push_back(call);
    EXPECT_EQ(drags, c.reported);
    EXPECT_EQ(list->thumbItems(), order);
    EXPECT_EQ(list->selectedItemIndexes().count(), c.selected.size()) << "dragging keeps the selection";
  }

  // A press without moving is a click; without change-order or an answer there is no drag.
  list->deselectAllItems();
  list->selectItemAtIndexes(indexes({2}));
  source.take();
  mouseClick(*list, centre(list->frameOfCellAtIndex(2)));
  list->registerForChangeorder(false);
  mouseDrag(*list, centre(list->frameOfCellAtIndex(2)), centre(list->frameOfCellAtIndex(0)));
  list->registerForChangeorder(true);
  // From here the delegate says it does not respond to drags, while change-order is on again. The
  // two conditions are thus tested one at a time.
  source.answersCommands = false;
  mouseDrag(*list, centre(list->frameOfCellAtIndex(2)), centre(list->frameOfCellAtIndex(0)));
  for (const std::string& call : source.take()) EXPECT_EQ(call.rfind("drag", 0), std::string::npos) << call;
}

TEST_F(ThumbListTest, KeysSendDeleteUndoAndRedoOnlyWhenAnswered) {
  loadAndSettle();
  window->makeFirstResponder(list);
  keyPress(*list, "Delete");
  keyPress(*list, "Backspace");
  keyPress(*list, "Z", NSEventModifierFlagCommand);
  keyPress(*list, "Z", NSEventModifierFlagCommand | NSEventModifierFlagShift);
  keyPress(*list, "Z");
  // Five keys but four commands: Z without a modifier sends nothing.
  EXPECT_EQ(source.take(), (std::vector<std::string>{"doDelete", "doDelete", "doUndo", "doRedo"}));
  source.answersCommands = false;
  keyPress(*list, "Delete");
  keyPress(*list, "Z", NSEventModifierFlagCommand);
  keyPress(*list, "Z", NSEventModifierFlagCommand | NSEventModifierFlagShift);
  // When the delegate says it does not respond, the list must not call it at all; any call would
  // have been logged.
  EXPECT_TRUE(source.take().empty());
}

TEST_F(ThumbListTest, ThumbnailsAreConvertedOncePerCellAndVersionWithPlaceholdersUntilReady) {
  list->reloadData();
  saveScreenshot(*list, "KTRThumbListView_before_ready");   // whatever is ready: placeholders for the rest
  ASSERT_TRUE(pumpUntil([&] { return list->isDrawingComplete(); }));
  EXPECT_EQ(list->drawingStatistics().thumbnailsConverted, 5u);
  saveScreenshot(*list, "KTRThumbListView_grid");
  // Kept as a baseline once all is drawn: a reload with the same cells may raise neither the
  // conversions nor the placeholders.
  const auto drawn = list->drawingStatistics();
  EXPECT_GT(drawn.cellsDrawn, 0u);

  list->reloadData();
  saveScreenshot(*list, "KTRThumbListView_grid");
  EXPECT_TRUE(list->isDrawingComplete());
  EXPECT_EQ(list->drawingStatistics().thumbnailsConverted, 5u) << "the same cells again: nothing to convert";
  EXPECT_EQ(list->drawingStatistics().placeholdersDrawn, drawn.placeholdersDrawn);

  // A changed image has a new version: converted again, the older drawing shown meanwhile.
  KTRImageBuffer* changed = images().createImageBufferFromScannedDataWithByteAndPixelAndLineAndResolutionAndRGBAndBottomUpAndScanBit(
      std::vector<uint8_t>(200 * 100, 90).data(), 200, 200, 100, 72, false, false, 8);
  ASSERT_TRUE(source.cells[2]->setThumbImageData(changed));
  images().deleteImageBuffer(changed);
  list->setNeedsDisplay();
  ASSERT_TRUE(pumpUntil([&] { return list->isDrawingComplete(); }));
  // Five at first plus one for the changed image; the four other cells keep their drawings.
  EXPECT_EQ(list->drawingStatistics().thumbnailsConverted, 6u);

  // A cell that left the list leaves its cache: back again, it is converted afresh.
  const CellRef gone = source.cells[4];
  source.cells.pop_back();
  // This reload in between is what lets the list notice that the cell has left. Popping and
  // pushing back before a single reload would look like no change.
  list->reloadData();
  source.cells.push_back(gone);
  list->reloadData();
  ASSERT_TRUE(pumpUntil([&] { return list->isDrawingComplete(); }));
  // Six so far plus the returned cell. It is the same object with the same image, so only the
  // dropped cache entry explains the new conversion.
  EXPECT_EQ(list->drawingStatistics().thumbnailsConverted, 7u);

  // A cell without a thumbnail draws a placeholder and never holds the list up.
  source.cells.push_back(KTRThumbItemCell::initWithFrame(NSZeroRect));
  list->reloadData();
  EXPECT_TRUE(pumpUntil([&] { return list->isDrawingComplete(); }));
  // Read before the next drawing, as the counter only adds up; the increase can then come only
  // from the drawing that follows.
  const uint64_t before = list->drawingStatistics().placeholdersDrawn;
  saveScreenshot(*list, "KTRThumbListView_grid");
  EXPECT_GT(list->drawingStatistics().placeholdersDrawn, before);
}

TEST_F(ThumbListTest, SingleViewReselectionScrollingAndRedrawReadNoFile) {
  auto& cache = KTRImageBufferCache::sharedCache();
  source.width = source.height = 52;
  list->setType(ThumbListTypeSingle);
  list->setCanSelectMultipleItems(false);
  loadAndSettle();
  // First showing of each image: its large image is made once (reading what it must).
  for (NSUInteger i = 0; i < 5; ++i) {
    // Selecting chooses the image to show large and the screenshot makes the list draw it, so each
    // turn of the loop accounts for one large image.
    list->selectItemAtIndexes(indexes({i}));
    saveScreenshot(*list, "KTRThumbListView_single");
    ASSERT_TRUE(pumpUntil([&] { return list->isDrawingComplete(); }));
  }
  const auto made = list->drawingStatistics().largeImagesMade;
  EXPECT_EQ(made, 5u);
  // With the cache empty, a drawing that still needed a full-size image would have to read it and
  // move the counter. If images stayed in memory, the check below could pass without proving
  // anything.
  cache.evictAll();   // nothing full-size left in memory
  const uint64_t reads = cache.numberOfFileReads();
  // The last image shown was 4, so starting at 0 makes each selection a real change, in the second
  // pass too.
  for (int pass = 0; pass < 2; ++pass)
    for (NSUInteger i = 0; i < 5; ++i) {
      list->selectItemAtIndexes(indexes({i}));
      list->scrollPoint(NSMakePoint(i * 20.0, 0));
      saveScreenshot(*list, "KTRThumbListView_single");
    }
  // Runs what is still waiting in the event loop, so that a read put off until later is counted
  // before the comparison.
  pumpEvents();
  EXPECT_EQ(cache.numberOfFileReads(), reads) << "re-selection and redraws read no file";
  EXPECT_EQ(list->drawingStatistics().largeImagesMade, made);
  EXPECT_TRUE(list->isDrawingComplete());

  // Zooming makes the image at the new scale once; a new image shown large starts unzoomed.
  list->zoomImageWithScaleFactor(2);
  saveScreenshot(*list, "KTRThumbListView_single_zoomed");
  ASSERT_TRUE(pumpUntil([&] { return list->isDrawingComplete(); }));
  // Image 4 is still the one shown, and the new scale costs exactly one more large image: 6
  // instead of 5.
  EXPECT_EQ(list->drawingStatistics().largeImagesMade, made + 1);
  list->selectItemAtIndexes(indexes({0}));
  EXPECT_EQ(list->zoomScaleFactor(), 1);
}

TEST_F(ThumbListTest, CompareViewShowsTheOriginalBesideTheEditedImage) {
  source.width = source.height = 52;
  list->setType(ThumbListTypeCompare);
  loadAndSettle();
  KTRImageBuffer* edited = images().createImageBufferFromScannedDataWithByteAndPixelAndLineAndResolutionAndRGBAndBottomUpAndScanBit(
      std::vector<uint8_t>(420 * 300, 60).data(), 420, 420, 300, 150, false, false, 8);
  // Only the image for display is replaced. The original given in makeCell stays, which leaves the
  // cell with two different images to compare.
  ASSERT_TRUE(source.cells[1]->setImageDataForDisplay(edited));
  images().deleteImageBuffer(edited);
  list->selectItemAtIndexes(indexes({1}));
  for (long mode : {ThumbListCompareModeSeparate, ThumbListCompareModeSplit}) {
    list->setCompareMode(mode);
    const std::string name = mode == ThumbListCompareModeSeparate ? "KTRThumbListView_compare" : "KTRThumbListView_split";
    // The first screenshot makes the list draw in the new mode; the second, under the same name,
    // is taken once the drawing is complete.
    saveScreenshot(*list, name);
    ASSERT_TRUE(pumpUntil([&] { return list->isDrawingComplete(); }));
    const std::string path = saveScreenshot(*list, name);
    EXPECT_FALSE(path.empty());
  }
  EXPECT_GE(list->drawingStatistics().largeImagesMade, 3u) << "the original and the edited image";
}

TEST_F(ThumbListTest, AGridTallerThanTheListScrollsByItsScroller) {
  const std::vector<CellRef> five = source.cells;
  // Gives 80 entries from the same five cells, each appearing 16 times, so the grid grows without
  // making more images.
  for (int i = 0; i < 75; ++i) source.cells.push_back(five[size_t(i) % 5]);
  loadAndSettle();
  const NSSize document = list->documentSize();
  // At most six cells of 120 fit into 800, so 80 cells need at least 14 rows of 140, or 1960. That
  // is above 1200 and leaves room for a full page below the first.
  ASSERT_GT(document.height, 600 * 2);
  EXPECT_EQ(list->documentVisibleRect(), NSMakeRect(0, 0, 800, 600));
  // A click on the track below the knob goes a page down; dragging the knob to the bottom ends
  // at the last row; the cells move with the view.
  const NSRect first = list->frameOfCellAtIndex(0);
  // x = 794 is on the scroller at the right edge and y = 20 near its bottom, since y grows
  // upwards.
  mouseClick(*list, NSMakePoint(794, 20));
  // The visible rectangle counts from the top of the document downwards, so a page down raises its
  // origin by 600, while the cells move up by 600 in the list.
  EXPECT_EQ(list->documentVisibleRect().origin.y, 600);
  EXPECT_EQ(list->frameOfCellAtIndex(0).origin.y, first.origin.y + 600);
  // The knob: as long as the view is of the document, as far down its track as the view is.
  const double overflow = document.height - 600, knob = 600 * 600 / document.height;
  // For a document 2400 high the knob is 150 long and the overflow 1800. Scrolled by 600, its
  // middle is 450 * 600 / 1800 + 75 = 225 from the top, so the press goes to y = 375.
  const double knobMiddle = (600 - knob) * 600 / overflow + knob / 2;   // from the top
  // The drag ends 50 below the list, beyond the track, so the position must stop at the last row.
  mouseDrag(*list, NSMakePoint(794, 600 - knobMiddle), NSMakePoint(794, -50));
  EXPECT_EQ(list->documentVisibleRect().origin.y, document.height - 600);
  list->scrollPoint(NSMakePoint(0, -100));
  EXPECT_EQ(list->documentVisibleRect().origin.y, 0) << "as far as it goes";
  EXPECT_TRUE(source.take().empty()) << "scrolling selects nothing";
  ASSERT_TRUE(pumpUntil([&] { return list->isDrawingComplete(); }));
}

TEST_F(ThumbListTest, AssistiveTechnologySeesTheCellsAndPressingOneIsAClick) {
  loadAndSettle();
  list->selectItemAtIndexes(indexes({1}));
  source.take();
  EXPECT_EQ(accessibleElementOf(*list).role, "List");
  std::vector<std::string> items;
  // The tree covers the whole window, so only list items are kept. Their order has to match that
  // of the cells.
  for (const AccessibleElement& e : accessibleTree(*window))
    if (e.role == "ListItem") items.push_back(e.name + (e.selected ? " (selected)" : ""));
  EXPECT_EQ(items, (std::vector<std::string>{"A", "B (selected)", "C", "D", "E"}));
  ASSERT_TRUE(requestAccessibleChildAction(*list, 3, "Press"));
  // The action takes effect through the event loop, so the selection is awaited rather than read
  // at once.
  ASSERT_TRUE(pumpUntil([&] { return list->selectedItemIndexes() == indexes({3}); }));
  // Child 3 is D. Pressing it acts as a plain click: it replaces the selection of B instead of
  // adding to it.
  EXPECT_EQ(source.take(), (std::vector<std::string>{"deselect 1", "select 3"}));
}

}  // namespace
