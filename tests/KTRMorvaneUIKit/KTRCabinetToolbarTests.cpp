// The kit's cabinet bar and its items against the real AppKit layer (offscreen Qt): what an
// item's identifier carries, the bar's items and roots, its rows and scrolling, and where the
// mouse's presses go.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "AppKit/NSApplication.h"
#include "AppKit/NSWindow.h"
#include "KTRMorvaneUIKit/KTRCabinetItemView.h"
#include "KTRMorvaneUIKit/KTRCabinetToolbar.h"
#include "KTRMorvaneUIKit/KTRToolbarItem.h"
#include "support/UserInput.h"

namespace {

// Puts the cabinet item prefix before a number and path, so that the cases show only the part that
// varies.
std::string jobIdentifier(const std::string& numberAndPath) { return KTRToolbarItemCabinetItem + numberAndPath; }

// After the prefix come at least two digits, a hyphen and the path. The first hyphen ends the
// number, so "03-/a-b/c-d.plist" gives 3 and "/a-b/c-d.plist". One digit, letters, a missing
// hyphen or text before the prefix give -1 and no path. An empty path alone does not mean a bad
// identifier: "07-" is position 7, so callers must look at the position.
TEST(KTRCabinetItemView, TheIdentifierCarriesThePositionAndThePath) {
  struct Case {
    std::string identifier;
    long position;     // -1: not a cabinet item
    std::string path;
  };
  const std::vector<Case> cases = {
      {jobIdentifier("00-/p/00-Profile.plist"), 0, "/p/00-Profile.plist"},
      {jobIdentifier("03-/a-b/c-d.plist"), 3, "/a-b/c-d.plist"},
      {jobIdentifier("123-/x.plist"), 123, "/x.plist"},
      {jobIdentifier("07-"), 7, ""},
      {jobIdentifier("3-/x.plist"), -1, ""},
      {jobIdentifier("ab-/x.plist"), -1, ""},
      {jobIdentifier("07/x.plist"), -1, ""},
      {"KTRToolbarItemCabinetCurrentFolder", -1, ""},
      {"Prefix" + jobIdentifier("01-/x.plist"), -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.identifier);
    EXPECT_EQ(KTRCabinetItemView::positionOfIdentifier(c.identifier), c.position);
    EXPECT_EQ(KTRCabinetItemView::pathOfIdentifier(c.identifier), c.path);
  }
}

// The item makes its tile from the identifier alone, and what is set on the item afterwards, such
// as its tool tip, action or enabled state, shows on the tile.
TEST(KTRCabinetItemView, AJobItemGetsATileTheCurrentFolderNothing) {
  NSApplication::sharedApplication();
  auto job = KTRToolbarItem::initWithIdentifier(jobIdentifier("02-/jobs/02-Profile.plist"));
  auto tile = job->cabinetView();
  ASSERT_TRUE(tile);
  EXPECT_EQ(job->view(), tile);
  EXPECT_EQ(tile->cabinetPath(), "/jobs/02-Profile.plist");
  // The number on the tile counts from one: position 02 gives 3.
  EXPECT_EQ(tile->buttonNumber(), 3);
  EXPECT_EQ(tile->frame().size, NSMakeSize(KTRCabinetItemView::kWidth, KTRCabinetItemView::kHeight));
  ASSERT_TRUE(tile->cabinetPathLabel() && tile->cabinetDateLabel());
  EXPECT_FALSE(tile->cabinetPathLabel()->isEditable());
  EXPECT_EQ(tile->cabinetPathLabel()->superview(), tile);
  // The accessible title follows the caption's text, so setting the caption is enough to name the
  // tile.
  tile->cabinetPathLabel()->setStringValue("Receipts");
  EXPECT_EQ(tile->accessibilityTitle(), "Receipts");
  EXPECT_EQ(tile->accessibilityRole(), NSAccessibilityButtonRole);
  job->setToolTip("JPEG\n300 DPI\nScans");
  EXPECT_EQ(tile->toolTip(), "JPEG\n300 DPI\nScans");
  EXPECT_EQ(job->toolTip(), tile->toolTip());
  int actions = 0;
  // The sender is the tile, not the item. An action that needs the item has to find it from the
  // view, as the bar's itemForView does.
  job->setAction([&](NSControl& sender) {
    EXPECT_EQ(&sender, tile.get());
    ++actions;
  });
  job->setEnabled(false);
  tile->performClick();
  EXPECT_EQ(actions, 0) << "a disabled item sends nothing";
  job->setEnabled(true);
  tile->performClick();
  EXPECT_EQ(actions, 1);

  // The current folder has no tile but still has a view, of no width. Its view can be used without
  // a check for null, its tile cannot.
  auto folder = KTRToolbarItem::initWithIdentifier(KTRToolbarItemCabinetCurrentFolder);
  EXPECT_FALSE(folder->cabinetView());
  EXPECT_EQ(folder->view()->frame().size.width, 0);
}

// Roots and items are kept apart: adding or choosing a root does not touch the items.
TEST(KTRCabinetToolbar, ItemsRootsAndTheJobCount) {
  NSApplication::sharedApplication();
  auto bar = KTRCabinetToolbar::initWithFrame(NSMakeRect(0, 0, 237, 600));
  EXPECT_EQ(bar->currentRootEntry(), "");
  bar->addRootEntry("/jobs");
  bar->addRootEntry("/more");
  EXPECT_EQ(bar->currentRootEntry(), "/jobs");
  bar->setRootIndex(1);
  EXPECT_EQ(bar->currentRootEntry(), "/more");
  // With two roots the valid indices are 0 and 1. An index past the end is not pulled back to the
  // last root but gives the empty string, just as a bar without roots does.
  bar->setRootIndex(2);
  EXPECT_EQ(bar->currentRootEntry(), "");

  auto a = KTRToolbarItem::initWithIdentifier(jobIdentifier("00-/a.plist"));
  auto b = KTRToolbarItem::initWithIdentifier(jobIdentifier("01-/b.plist"));
  auto folder = KTRToolbarItem::initWithIdentifier(KTRToolbarItemCabinetCurrentFolder);
  for (const auto& item : {a, b, folder}) bar->addItem(item);
  EXPECT_EQ(bar->getCabinetCount(), 2) << "the current folder is no job";
  EXPECT_EQ(a->view()->superview(), bar);
  // Adding an item twice makes no second entry. The order changes from a, b, folder to b, folder,
  // a.
  bar->addItem(a);  // already there: moved to the end
  EXPECT_EQ(bar->items(), (std::vector<std::shared_ptr<KTRToolbarItem>>{b, folder, a}));
  EXPECT_EQ(bar->itemForView(b->view().get()), b);
  // The bar itself is the view of no item, so a press beside the tiles finds none.
  EXPECT_EQ(bar->itemForView(bar.get()), nullptr);
  // Removing takes the tile out of the bar's views as well as the item out of the list.
  bar->removeItem(a);
  EXPECT_EQ(bar->items().size(), 2u);
  EXPECT_EQ(a->view()->superview(), nullptr);
  bar->removeItem(a);  // not there any more: nothing changes
  EXPECT_EQ(bar->getCabinetCount(), 1);
}

// The frames have their origin at the bottom left, so rows that go down the bar have falling y
// values.
TEST(KTRCabinetToolbar, RowsFromTheTopThatScrollWhenTheyDoNotFit) {
  NSApplication::sharedApplication();
  auto bar = KTRCabinetToolbar::initWithFrame(NSMakeRect(0, 0, 237, 400));
  std::vector<std::shared_ptr<KTRToolbarItem>> jobs;
  for (int i = 0; i < 4; ++i) {
    jobs.push_back(KTRToolbarItem::initWithIdentifier(jobIdentifier("0" + std::to_string(i) + "-/j.plist")));
    bar->addItem(jobs.back());
  }
  // The current folder is added after the jobs to show that it takes no row: the content height
  // below counts four rows, not five.
  bar->addItem(KTRToolbarItem::initWithIdentifier(KTRToolbarItemCabinetCurrentFolder));
  bar->setupItems(60, 30);
  // One tile a row in a bar 237 wide: 60 + 117 + 60. The first row 16 below the top, 20 between rows.
  const double h = KTRCabinetItemView::kHeight;
  // With tiles 108 high the first row lies at 400 - 16 - 108 = 276 and each further one 128 lower:
  // 148, 20 and -108. The last is wholly below the bar until it is scrolled.
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(jobs[i]->view()->frame().origin, NSMakePoint(60, 400 - 16 - h - i * (h + 20))) << i;
  // Four rows and the margins take 16 + 4 * 108 + 3 * 20 + 16 = 524 points: 124 more than shown.
  EXPECT_EQ(bar->maxVerticalScrollOffset(), 124);

  NSEvent wheel;
  wheel.type = NSEventTypeScrollWheel;
  wheel.deltaY = -1;  // towards the user: the rows below come up
  bar->scrollWheel(wheel);
  // One wheel unit scrolls 40 points. The tiles move up by as much, the first from 276 to 316.
  EXPECT_EQ(bar->verticalScrollOffset(), 40);
  EXPECT_EQ(jobs[0]->view()->frame().origin.y, 400 - 16 - h + 40);
  // Offsets are kept between 0 and the maximum: 1000 becomes 124, and ten wheel units back, 400
  // points, stop at 0.
  bar->setVerticalScrollOffset(1000);
  EXPECT_EQ(bar->verticalScrollOffset(), 124);
  wheel.deltaY = 10;
  bar->scrollWheel(wheel);
  EXPECT_EQ(bar->verticalScrollOffset(), 0);

  // Taller: everything fits, nothing scrolls; a wider bar puts two tiles on a row.
  bar->setFrameSize(NSMakeSize(237, 700));
  // A new size lays the items out again without another call of setupItems. The 524 points fit
  // into 700, so nothing is left to scroll.
  EXPECT_EQ(bar->maxVerticalScrollOffset(), 0);
  EXPECT_EQ(jobs[0]->view()->frame().origin, NSMakePoint(60, 700 - 16 - h));
  bar->setFrameSize(NSMakeSize(400, 700));
  // Two tiles need 60 + 117 + 30 + 117 + 60 = 384 points, which fit into 400. The second tile
  // starts at 207 on the first row, and the third opens the next row.
  EXPECT_EQ(jobs[1]->view()->frame().origin, NSMakePoint(60 + 117 + 30, 700 - 16 - h));
  EXPECT_EQ(jobs[2]->view()->frame().origin, NSMakePoint(60, 700 - 16 - 2 * h - 20));

  // An information line takes the top.
  bar->setInfo("Jobs");
  // The checks fix the order only, not the height of the line: the first tile moves down, and the
  // label lies wholly above it.
  EXPECT_LT(jobs[0]->view()->frame().origin.y, 700 - 16 - h);
  EXPECT_GT(bar->infoLabel()->frame().origin.y, NSMaxY(jobs[0]->view()->frame()));
}

// Presses on a tile, the caption included: the left one sends the tile's action with the press
// as the current event, the right one reaches the bar's delegate with the tile's item.
TEST(KTRCabinetToolbar, TheMousesPressesReachTheTileAndTheDelegate) {
  NSApplication::sharedApplication();
  auto window = std::make_shared<NSWindow>(NSMakeRect(0, 0, 237, 400), NSWindowStyleMaskBorderless);
  auto bar = KTRCabinetToolbar::initWithFrame(NSMakeRect(0, 0, 237, 400));
  // The bar needs a window here, since the presses are checked by their place in the window.
  window->contentView()->addSubview(bar);
  auto first = KTRToolbarItem::initWithIdentifier(jobIdentifier("00-/a.plist"));
  auto second = KTRToolbarItem::initWithIdentifier(jobIdentifier("01-/b.plist"));
  bar->addItem(first);
  bar->addItem(second);
  bar->setupItems(60, 30);

  struct Delegate : KTRCabinetDelegate {
    std::vector<KTRToolbarItem*> pressed;
    void DidRightMouseDown(KTRToolbarItem& item) override { pressed.push_back(&item); }
  } delegate;
  bar->setDelegate(&delegate);

  // The events are kept as copies, because the current event is the press only while the action
  // runs and the checks come after all the clicks.
  std::vector<NSEvent> events;
  second->setAction([&](NSControl&) { events.push_back(NSApp().currentEvent()); });
  auto tile = second->cabinetView();
  auto caption = tile->cabinetPathLabel();
  const NSPoint inCaption = NSMakePoint(NSMidX(caption->frame()), NSMidY(caption->frame()));
  mouseClick(*caption, NSMakePoint(10, 5));
  // A left press with Control held stays a left press: it sends the tile's action and does not
  // reach the delegate.
  mouseClick(*tile, NSMakePoint(20, 90), 1, NSEventModifierFlagControl);
  mouseDoubleClick(*tile, NSMakePoint(20, 90));
  // One click on the caption, one with Control and two presses of the double click make four
  // actions. The last carries the click count 2, so a double click sends the action for both of
  // its presses.
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].type, NSEventTypeLeftMouseDown);
  EXPECT_EQ(events[0].clickCount, 1);
  // The press is given in window coordinates and the caption's frame in those of the tile, so the
  // point is converted first; a null view stands for the window.
  EXPECT_TRUE(NSPointInRect(tile->convertPointFromView(events[0].locationInWindow, nullptr), caption->frame()))
      << "pressed at " << inCaption.x << ", " << inCaption.y;
  EXPECT_TRUE(events[1].modifierFlags & NSEventModifierFlagControl);
  EXPECT_FALSE(NSPointInRect(tile->convertPointFromView(events[1].locationInWindow, nullptr), caption->frame()));
  EXPECT_EQ(events[3].clickCount, 2);

  mouseRightClick(*caption, NSMakePoint(10, 5));
  mouseRightClick(*first->cabinetView(), NSMakePoint(100, 100));
  mouseRightClick(*bar, NSMakePoint(5, 5));  // no tile there
  // The item is found from the tile under the press, whether the caption or the bare tile was hit.
  // The press on the empty corner adds nothing.
  EXPECT_EQ(delegate.pressed, (std::vector<KTRToolbarItem*>{second.get(), first.get()}));
  // The delegate is declared after the bar and so is destroyed before it; the bar must not keep
  // its address beyond that.
  bar->setDelegate(nullptr);
}

}  // namespace
