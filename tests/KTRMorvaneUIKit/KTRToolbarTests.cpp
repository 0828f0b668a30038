// The kit's toolbar and its items against the real AppKit layer (offscreen Qt): the view each
// identifier gets, target and action passed to it, the bar's item list and its layout.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "AppKit/NSButton.h"
#include "AppKit/NSWindow.h"
#include "KTRMorvaneUIKit/KTRButton.h"
#include "KTRMorvaneUIKit/KTRSlider.h"
#include "KTRMorvaneUIKit/KTRToolbar.h"
#include "KTRMorvaneUIKit/KTRToolbarItem.h"
#include "support/EventLoop.h"
#include "support/Screenshot.h"
#include "support/UserInput.h"

namespace {

// The kinds of view an item can hold, as far as a test can tell them apart. OnOff stands for a
// button of any type other than momentary push.
enum class Made { Push, OnOff, Slider, Separator, Space, Nothing };

// Sorts by the view's class first and falls back on the item's flexible flag, then on width: a
// separator has some, an unknown identifier's view has none. The last step dereferences the view,
// so callers must first check that there is one.
Made whatWasMade(const KTRToolbarItem& item) {
  const auto view = item.view();
  if (auto* button = dynamic_cast<KTRButton*>(view.get()))
    return button->buttonType() == NSButtonTypeMomentaryPushIn ? Made::Push : Made::OnOff;
  if (dynamic_cast<KTRSlider*>(view.get())) return Made::Slider;
  if (item.isFlexible()) return Made::Space;
  return view->frame().size.width > 0 ? Made::Separator : Made::Nothing;
}

TEST(KTRToolbarItem, EachIdentifierGetsItsOwnControl) {
  struct Case {
    const char* identifier;
    Made made;
  };
  // The last row is an identifier the kit doesn't know: it still has to give an enabled item that
  // keeps its name and has a view, only one without width.
  const Case cases[] = {
      {"KTRToolbarItemSeparatorItem", Made::Separator},
      {"KTRToolbarItemFlexibleSpaceItem", Made::Space},
      {"KTRToolbarItemThumbBackItem", Made::Push},
      {"KTRToolbarItemThumbDeleteItem", Made::Push},
      {"KTRToolbarItemThumbLeftRotateItem", Made::Push},
      {"KTRToolbarItemThumbRightRotateItem", Made::Push},
      {"KTRToolbarItemThumbResetItem", Made::Push},
      {"KTRToolbarItemThumbUndoItem", Made::Push},
      {"KTRToolbarItemThumbRedoItem", Made::Push},
      {"KTRToolbarItemThumbZoom0Item", Made::Push},
      {"KTRToolbarItemThumbZoomOutItem", Made::Push},
      {"KTRToolbarItemThumbZoomInItem", Made::Push},
      {"KTRToolbarItemThumbGridViewItem", Made::OnOff},
      {"KTRToolbarItemThumbSingleViewItem", Made::OnOff},
      {"KTRToolbarItemThumbCompareSeparateViewItem", Made::OnOff},
      {"KTRToolbarItemThumbZoomSliderItem", Made::Slider},
      {"KTRToolbarItemThumbFacebookItem", Made::Push},
      {"KTRToolbarItemThumbFlickrItem", Made::Push},
      {"KTRToolbarItemThumbPicasaItem", Made::Push},
      {"KTRToolbarItemThumbTwitterItem", Made::Push},
      {"KTRToolbarItemThumbDropboxItem", Made::Push},
      {"KTRToolbarItemThumbPinterestItem", Made::Push},
      {"KTRToolbarItemThumbCloudPhotoItem", Made::Push},
      {"KTRToolbarItemThumbCloudDriveItem", Made::Push},
      {"KTRToolbarItemNobodyKnowsItem", Made::Nothing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.identifier);
    auto item = KTRToolbarItem::initWithIdentifier(c.identifier);
    // Must stop the case on a null view, because whatWasMade and the tool tip checks dereference
    // it.
    ASSERT_TRUE(item->view());
    EXPECT_EQ(item->identifier(), c.identifier);
    EXPECT_EQ(whatWasMade(*item), c.made);
    EXPECT_TRUE(item->isEnabled());
    // What a person can press or drag says what it does, in a tool tip and to assistive technology.
    if (c.made == Made::Push || c.made == Made::OnOff || c.made == Made::Slider) {
      EXPECT_FALSE(item->view()->toolTip().empty());
      EXPECT_GT(item->view()->frame().size.width, 0);
    }
  }
  // Every item has a view of its own, also two of one identifier.
  auto a = KTRToolbarItem::initWithIdentifier(KTRToolbarItemThumbCompareSeparateViewItem);
  auto b = KTRToolbarItem::initWithIdentifier(KTRToolbarItemThumbCompareSeparateViewItem);
  EXPECT_NE(a->view(), b->view());

  // The item is a temporary and is gone after this statement; the shared pointer from the cast
  // keeps the slider alive for the checks below.
  auto slider = std::dynamic_pointer_cast<KTRSlider>(KTRToolbarItem::initWithIdentifier(KTRToolbarItemThumbZoomSliderItem)->view());
  EXPECT_EQ(slider->minValue(), 1);
  EXPECT_EQ(slider->maxValue(), 5);
  EXPECT_EQ(slider->currentValue(), 1);
  EXPECT_TRUE(slider->isContinuous());
}

TEST(KTRToolbarItem, TargetAndActionReachTheViewWhichSendsItself) {
  int target = 0;
  std::vector<std::pair<NSControl*, int>> sent;   // sender and the state it had then
  // Notes the state at the moment of sending, since a later click changes it on the same button. A
  // sender that is no button gets -2, which is none of the on, off and mixed states.
  auto record = [&](NSControl& sender) {
    auto* button = dynamic_cast<KTRButton*>(&sender);
    sent.push_back({&sender, button ? button->state() : -2});
  };

  auto mode = KTRToolbarItem::initWithIdentifier(KTRToolbarItemThumbSingleViewItem);
  mode->setTarget(&target);
  mode->setAction(record);
  // A plain pointer into the view the item holds, so it's good only as long as that item lives.
  auto* button = dynamic_cast<KTRButton*>(mode->view().get());
  ASSERT_TRUE(button);
  EXPECT_EQ(mode->target(), &target);
  EXPECT_EQ(button->target(), &target);
  button->performClick();
  button->performClick();
  // The state flips before the action runs.
  ASSERT_EQ(sent.size(), 2u);
  // The first click turns the button from off to on, the second back to off. The sender is the
  // button itself, not the toolbar item.
  EXPECT_EQ(sent[0], std::make_pair(static_cast<NSControl*>(button), int(NSControlStateValueOn)));
  EXPECT_EQ(sent[1].second, NSControlStateValueOff);

  // Switched on the item and read from the button, to show that the item passes the change on to
  // its view.
  mode->setEnabled(false);
  EXPECT_FALSE(button->isEnabled());
  button->performClick();
  EXPECT_EQ(sent.size(), 2u) << "a disabled item does nothing";
  mode->setEnabled(true);
  EXPECT_TRUE(button->isEnabled());

  // A push button keeps its state; the slider sends on every move of a drag.
  sent.clear();
  auto push = KTRToolbarItem::initWithIdentifier(KTRToolbarItemThumbUndoItem);
  push->setAction(record);
  // Casting to a reference throws if the view is no button, so a wrong view fails the test without
  // a null check.
  dynamic_cast<KTRButton&>(*push->view()).performClick();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].second, NSControlStateValueOff);

  sent.clear();
  // The slider needs a window on screen for the mouse drag; the buttons above were clicked by call
  // and needed none.
  auto window = std::make_shared<NSWindow>(NSMakeRect(0, 0, 300, 60), NSWindowStyleMaskBorderless);
  auto zoom = KTRToolbarItem::initWithIdentifier(KTRToolbarItemThumbZoomSliderItem);
  zoom->setAction(record);
  window->contentView()->addSubview(zoom->view());
  zoom->view()->setFrameOrigin(NSMakePoint(10, 10));
  window->makeKeyAndOrderFront();
  // Showing the window takes turns of the event loop, so the drag waits until it is visible.
  ASSERT_TRUE(pumpUntil([&] { return window->isVisible(); }));
  auto* slider = dynamic_cast<KTRSlider*>(zoom->view().get());
  // Read after the slider has been placed and shown, so the drag starts on the knob where it
  // really is. It moves sideways only, from the knob's middle to x 110.
  const NSRect knob = slider->knobRect();
  mouseDrag(*slider, NSMakePoint(NSMidX(knob), NSMidY(knob)), NSMakePoint(110, NSMidY(knob)));
  // Two is the least that tells sending during the drag from sending once at its end. The exact
  // number of moves isn't fixed here.
  EXPECT_GE(sent.size(), 2u);
  for (const auto& s : sent) EXPECT_EQ(s.first, slider);
  EXPECT_GT(slider->currentValue(), 1);
}

// Names of the items on a bar, in order.
std::vector<std::string> identifiers(const KTRToolbar& bar) {
  std::vector<std::string> names;
  for (const auto& item : bar.toolbarItems()) names.push_back(item->identifier());
  return names;
}

TEST(KTRToolbar, KeepsItsItemsInOrder) {
  auto bar = KTRToolbar::initWithFrame(NSMakeRect(0, 0, 400, 50));
  auto back = KTRToolbarItem::initWithIdentifier(KTRToolbarItemThumbBackItem);
  // The two separators share one identifier, so a list of names can't tell them apart; the later
  // checks compare the items themselves.
  auto left = KTRToolbarItem::initWithIdentifier(KTRToolbarItemSeparatorItem);
  auto right = KTRToolbarItem::initWithIdentifier(KTRToolbarItemSeparatorItem);
  auto undo = KTRToolbarItem::initWithIdentifier(KTRToolbarItemThumbUndoItem);
  auto redo = KTRToolbarItem::initWithIdentifier(KTRToolbarItemThumbRedoItem);
  bar->addToolbarItem(back);
  bar->addToolbarItem(left);
  bar->addToolbarItem(right);
  // A null item is ignored: the list below still has three names.
  bar->addToolbarItem(nullptr);
  using Names = std::vector<std::string>;
  EXPECT_EQ(identifiers(*bar), (Names{KTRToolbarItemThumbBackItem, KTRToolbarItemSeparatorItem, KTRToolbarItemSeparatorItem}));
  EXPECT_EQ(back->view()->superview(), bar);

  bar->insertToolbarItemAtIndex(undo, 1);
  bar->insertToolbarItemAtIndex(redo, 99);   // beyond the end: appended
  EXPECT_EQ(identifiers(*bar), (Names{KTRToolbarItemThumbBackItem, KTRToolbarItemThumbUndoItem, KTRToolbarItemSeparatorItem,
                                      KTRToolbarItemSeparatorItem, KTRToolbarItemThumbRedoItem}));
  // An item already there moves; it is never on the bar twice.
  bar->insertToolbarItemAtIndex(redo, 0);
  bar->addToolbarItem(back);
  // Traced from back, undo, left, right, redo: moving redo to 0 gives redo, back, undo, left,
  // right, and adding back again takes it from its place to the end.
  EXPECT_EQ(bar->toolbarItems(), (std::vector<std::shared_ptr<KTRToolbarItem>>{redo, undo, left, right, back}));

  // Removal goes by the item and not by its identifier, so the right separator stays. The removed
  // item's view leaves the bar as well.
  bar->removeToolbarItem(left);
  EXPECT_EQ(bar->toolbarItems(), (std::vector<std::shared_ptr<KTRToolbarItem>>{redo, undo, right, back}));
  EXPECT_EQ(left->view()->superview(), nullptr);
  EXPECT_FALSE(bar->containsToolbarItem(left));
  bar->removeToolbarItem(left);   // no longer there: nothing changes
  bar->removeToolbarItem(nullptr);
  EXPECT_EQ(bar->toolbarItems().size(), 4u);
  EXPECT_TRUE(bar->containsToolbarItem(right));

  EXPECT_EQ(bar->info(), "");
  bar->setInfo("2 of 5 images");
  EXPECT_EQ(bar->info(), "2 of 5 images");
  // The text set on the bar is what its label shows, and the label is a subview of the bar like
  // the items' views.
  EXPECT_EQ(bar->infoLabel()->stringValue(), "2 of 5 images");
  EXPECT_EQ(bar->infoLabel()->superview(), bar);
}

TEST(KTRToolbar, LaysOutTheTextThenTheItemsWithFlexibleSpaceTakingWhatIsLeft) {
  auto window = std::make_shared<NSWindow>(NSMakeRect(0, 0, 600, 36), NSWindowStyleMaskBorderless);
  auto bar = KTRToolbar::initWithFrame(NSMakeRect(0, 0, 600, 36));
  bar->setBackgroundColor(NSColor::colorWithSRGBRed(50 / 255.0, 177 / 255.0, 198 / 255.0, 1));
  window->contentView()->addSubview(bar);
  auto space = KTRToolbarItem::initWithIdentifier(KTRToolbarItemFlexibleSpaceItem);
  auto toggle = KTRToolbarItem::initWithIdentifier(KTRToolbarItemThumbCompareSeparateViewItem);
  auto out = KTRToolbarItem::initWithIdentifier(KTRToolbarItemThumbZoomOutItem);
  auto slider = KTRToolbarItem::initWithIdentifier(KTRToolbarItemThumbZoomSliderItem);
  auto in = KTRToolbarItem::initWithIdentifier(KTRToolbarItemThumbZoomInItem);
  // The space comes first, so it pushes the other four to the right end.
  for (const auto& item : {space, toggle, out, slider, in}) bar->addToolbarItem(item);
  window->makeKeyAndOrderFront();
  ASSERT_TRUE(pumpUntil([&] { return window->isVisible(); }));

  // The last item ends at the right margin, each one centred in the bar's height.
  const NSRect last = in->view()->frame();
  // The margin is 8, so the last item ends at 592 in a bar of 600; the tolerance of 1 allows for
  // rounding.
  EXPECT_NEAR(NSMaxX(last), 600 - 8, 1);
  // The space is left out, as only the visible controls need to be centred, at 18 in a height of
  // 36.
  for (const auto& item : {toggle, out, slider, in}) {
    const NSRect f = item->view()->frame();
    EXPECT_NEAR(NSMidY(f), 18, 1) << item->identifier();
  }
  EXPECT_LT(NSMaxX(toggle->view()->frame()), out->view()->frame().origin.x);
  EXPECT_LT(NSMaxX(out->view()->frame()), slider->view()->frame().origin.x);

  // Hidden views take no room: the others close up at once, and open up again when shown.
  const double sliderWidth = slider->view()->frame().size.width;
  const double toggleX = toggle->view()->frame().origin.x;
  // Hidden on the views, without a call to the bar, and the frames are read with no turn of the
  // event loop between. The bar must therefore lay itself out as soon as a view is hidden.
  for (const auto& item : {out, slider, in}) item->view()->setHidden(true);
  EXPECT_NEAR(NSMaxX(toggle->view()->frame()), 600 - 8, 1);
  for (const auto& item : {out, slider, in}) item->view()->setHidden(false);
  // Compared exactly: hiding and showing must not let positions drift, not even by a rounding
  // step.
  EXPECT_EQ(toggle->view()->frame().origin.x, toggleX);
  EXPECT_EQ(slider->view()->frame().size.width, sliderWidth);

  // The text stands at the left, before the space.
  bar->setInfo("1 of 1 image, 640 x 480 (Photo)");
  const NSRect label = bar->infoLabel()->frame();
  EXPECT_EQ(label.origin.x, 8);
  EXPECT_GT(label.size.width, 100);
  EXPECT_LE(NSMaxX(label), space->view()->frame().origin.x);
  // The room for the text comes out of the space, so the items at the right stay where they were.
  EXPECT_NEAR(NSMaxX(in->view()->frame()), 600 - 8, 1);
  // A narrower bar: the space shrinks first; the text never runs under the items.
  bar->setFrameSize(NSMakeSize(330, 36));
  // The right margin holds at the new width too: the last item now ends at 322.
  EXPECT_NEAR(NSMaxX(in->view()->frame()), 330 - 8, 1);
  // Measured against the toggle, the first visible item, because the space may have shrunk to
  // nothing.
  EXPECT_LE(NSMaxX(bar->infoLabel()->frame()), toggle->view()->frame().origin.x);
  // Back to the full width, so that the picture shows the whole bar with its text.
  bar->setFrameSize(NSMakeSize(600, 36));
  saveScreenshot(*window, "KTRToolbar_footer");
}

}  // namespace
