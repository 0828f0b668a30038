// The tab view runs should-, will- and did-select in this order for every kind of selection,
// also of hidden and disabled items, and a NO from should-select stops it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "AppKit/NSView.h"
#include "KTRMorvaneUIKit/KTRTabView.h"

namespace {

// Lists the calls with the item's title, such as "should Edit", so that one comparison covers
// their order, their number and the item they were about.
struct RecordingDelegate : KTRTabViewDelegate {
  std::vector<std::string> calls;
  bool answer = true;
  // The selection as the tab view reported it during will-select. It is null when nothing was
  // selected before, and it is used only for comparing.
  KTRTabViewItem* selectedDuringWill = nullptr;
  bool KTRTabViewShouldSelectTabViewItem(KTRTabView& tab, KTRTabViewItem& item) override {
    calls.push_back("should " + item.title());
    (void)tab;
    return answer;
  }
  void KTRTabViewWillSelectTabViewItem(KTRTabView& tab, KTRTabViewItem& item) override {
    calls.push_back("will " + item.title());
    selectedDuringWill = tab.selectedTabViewItem().get();
  }
  void KTRTabViewDidSelectTabViewItem(KTRTabView& tab, KTRTabViewItem& item) override {
    calls.push_back("did " + item.title());
    // By the time of did-select the tab view already reports the new item.
    EXPECT_EQ(tab.selectedTabViewItem().get(), &item);
  }
};

class TabViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tab = KTRTabView::initWithFrame(NSMakeRect(0, 0, 400, 300));
    tab->setTabViewHeight(56);
    tab->setDelegate(&delegate);
    // The workspace bar's shape: every item hidden, all but the first disabled.
    for (const char* title : {"Scan", "Edit", "Save"}) {
      auto item = KTRTabViewItem::initWithItemType(0);
      item->setTitle(title);
      // 245 is the height left under the bar: 300 - 56 = 244, and one more for the space of -1 set
      // below.
      item->setView(std::make_shared<NSView>(NSMakeRect(0, 0, 400, 245)));
      item->setViewToTabSpace(-1);
      item->setHidden(true);
      item->setEnabled(std::string(title) == "Scan");
      tab->addTabViewItem(item);
    }
  }
  std::shared_ptr<KTRTabView> tab;
  RecordingDelegate delegate;
};

using Calls = std::vector<std::string>;

TEST_F(TabViewTest, EverySelectionKindRunsShouldWillDidInOrderForHiddenAndDisabledItems) {
  struct Case {
    const char* name;
    std::function<bool(KTRTabView&)> select;
    const char* expected;  // title of the item selected afterwards
  };
  // The rows share one tab view and each starts from the selection the row before left, so their
  // order matters. Index 2 comes first, previous goes to 1, next returns to 2, and then 2 is
  // selected again, which runs all three calls although nothing changes.
  const Case cases[] = {
      {"first", [](KTRTabView& t) { return t.selectFirstTabViewItem(); }, "Scan"},
      {"index 2 (disabled)", [](KTRTabView& t) { return t.selectTabViewItemAtIndex(2); }, "Save"},
      {"previous (disabled)", [](KTRTabView& t) { return t.selectPreviousTabViewItem(); }, "Edit"},
      {"next (disabled)", [](KTRTabView& t) { return t.selectNextTabViewItem(); }, "Save"},
      {"item (the one selected)", [](KTRTabView& t) { return t.selectTabViewItem(t.tabViewItemAtIndex(2)); }, "Save"},
      {"index 0", [](KTRTabView& t) { return t.selectTabViewItemAtIndex(0); }, "Scan"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Null in the first row, since adding the items selected none of them.
    auto before = tab->selectedTabViewItem();
    delegate.calls.clear();
    ASSERT_TRUE(c.select(*tab));
    const std::string t = c.expected;
    EXPECT_EQ(delegate.calls, (Calls{"should " + t, "will " + t, "did " + t}));
    EXPECT_EQ(delegate.selectedDuringWill, before.get());  // the switch happens after will-select
    ASSERT_TRUE(tab->selectedTabViewItem());
    EXPECT_EQ(tab->selectedTabViewItem()->title(), t);
    // Only the selected item's view is in the tab view.
    auto subviews = tab->subviews();
    ASSERT_EQ(subviews.size(), 1u);
    EXPECT_EQ(subviews[0], tab->selectedTabViewItem()->view());
  }
}

TEST_F(TabViewTest, NoFromShouldSelectStopsTheSelection) {
  // Edit is in the middle, with an item on either side, so next and previous both have a target
  // and only the delegate's NO can stop them.
  ASSERT_TRUE(tab->selectTabViewItemAtIndex(1));
  auto edit = tab->selectedTabViewItem();
  delegate.answer = false;
  for (auto select : std::vector<std::function<bool()>>{
           [&] { return tab->selectFirstTabViewItem(); }, [&] { return tab->selectNextTabViewItem(); },
           [&] { return tab->selectPreviousTabViewItem(); }, [&] { return tab->selectTabViewItemAtIndex(2); }}) {
    delegate.calls.clear();
    EXPECT_FALSE(select());
    ASSERT_EQ(delegate.calls.size(), 1u);  // should-select only
    // The title differs with each way of selecting, so only the start of the entry is compared.
    EXPECT_EQ(delegate.calls[0].rfind("should ", 0), 0u);
    EXPECT_EQ(tab->selectedTabViewItem(), edit);
    // The refused item's view was not put in, and the view of Edit was not taken out.
    EXPECT_EQ(tab->subviews(), std::vector<std::shared_ptr<NSView>>{edit->view()});
  }
}

TEST_F(TabViewTest, SelectionsOutsideTheItemsAskNothing) {
  ASSERT_TRUE(tab->selectTabViewItemAtIndex(2));
  delegate.calls.clear();
  EXPECT_FALSE(tab->selectNextTabViewItem());  // at the last item
  EXPECT_FALSE(tab->selectTabViewItemAtIndex(3));
  EXPECT_FALSE(tab->selectTabViewItemAtIndex(-1));
  // A new item that was never added is refused even though it is a valid object.
  EXPECT_FALSE(tab->selectTabViewItem(KTRTabViewItem::initWithItemType(0)));  // not in this view
  // Puts the selection at index 0, so that previous has nowhere to go. This selection makes calls
  // of its own, which are cleared before the check.
  ASSERT_TRUE(tab->selectFirstTabViewItem());
  delegate.calls.clear();
  EXPECT_FALSE(tab->selectPreviousTabViewItem());  // at the first item
  EXPECT_TRUE(delegate.calls.empty());
  EXPECT_EQ(tab->indexOfSelectedTabViewItem(), 0);
}

TEST_F(TabViewTest, KeepsTheOwnersFramesOfItemViewsAndSizesEmptyOnes) {
  auto item = KTRTabViewItem::initWithItemType(0);
  item->setTitle("Empty");
  item->setViewToTabSpace(-1);
  // A view with an empty frame is given the content area when its item is selected, while a view
  // that already has a size keeps it, as the check of the first item shows.
  item->setView(std::make_shared<NSView>());
  tab->addTabViewItem(item);
  ASSERT_TRUE(tab->selectTabViewItem(item));
  // The content area lies under the 56-point bar, one point into it (space -1).
  EXPECT_EQ(item->view()->frame(), NSMakeRect(0, 0, 400, 245));
  ASSERT_TRUE(tab->selectFirstTabViewItem());
  EXPECT_EQ(tab->selectedTabViewItem()->view()->frame(), NSMakeRect(0, 0, 400, 245));
}

TEST(TabViewWithoutBar, TypeOneWithABarHeightOfZeroGivesItsOneItemTheWholeView) {
  auto inner = KTRTabView::initWithFrame(NSMakeRect(0, 0, 880, 600));
  // With no bar and a space of 0 nothing is taken off the height, so the content area is the full
  // 880 x 600.
  inner->setTabViewHeight(0);
  inner->setType(1);
  auto item = KTRTabViewItem::initWithItemType(KTRTabViewItemTypeIcon);
  item->setTitle("Positive");
  item->setView(std::make_shared<NSView>());
  item->setViewToTabSpace(0);
  inner->addTabViewItem(item);
  item->setHidden(true);
  // The item sizes are set as they would be for a bar with buttons, and they still bring no button
  // rectangle while the bar height is 0.
  inner->setItemWidth(116);
  inner->setItemHeight(119);
  ASSERT_TRUE(inner->selectFirstTabViewItem());
  EXPECT_EQ(inner->contentRect(), inner->bounds());
  EXPECT_EQ(item->view()->frame(), NSMakeRect(0, 0, 880, 600));
  EXPECT_EQ(inner->tabButtonRect(item.get()), NSZeroRect);
  item->setHidden(false);  // even a shown item has no button without a bar
  EXPECT_EQ(inner->tabButtonRect(item.get()), NSZeroRect);
  // Without buttons there is nothing for accessibility to list, although the item is shown by now.
  EXPECT_EQ(inner->accessibilityPartCount(), 0);
}

}  // namespace
