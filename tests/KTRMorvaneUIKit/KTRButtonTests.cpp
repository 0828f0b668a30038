// Sprite looks and AppKit click behaviour of the kit's button.
#include <gtest/gtest.h>

#include "AppKit/NSButton.h"
#include "KTRMorvaneUIKit/KTRButton.h"

namespace {

// The rectangles are cells of one sprite column at x = 36: hover at y = 0, alternate at 70, enable
// at 105. No disable rectangle is set, so that the fallback can be tested.
std::shared_ptr<KTRButton> titleBarButton() {
  auto b = KTRButton::initWithFrameKtrButtonStyle(NSMakeRect(0, 0, 36, 35), KTRButtonStyleFlat);
  b->setButtonType(NSButtonTypeMomentaryPushIn);
  b->setImagePosition(NSImageOnly);
  b->setEnableImageRect(NSMakeRect(36, 105, 36, 35));
  b->setAlternateImageRect(NSMakeRect(36, 70, 36, 35));
  b->setHoverImageRect(NSMakeRect(36, 0, 36, 35));
  return b;
}

// Each step adds a state without taking back the one before, so the test fixes an order of
// precedence: disabled wins over on, and on over hover. At the disabled step the button is still
// hovered and on.
TEST(KTRButton, EachLookDrawsItsSpriteRectangle) {
  auto b = titleBarButton();
  EXPECT_EQ(b->currentImageRect(), NSMakeRect(36, 105, 36, 35));
  b->setHover(true);
  EXPECT_TRUE(b->isHover());
  EXPECT_EQ(b->currentImageRect(), NSMakeRect(36, 0, 36, 35));
  b->setState(NSControlStateValueOn);  // on wins over hover
  EXPECT_EQ(b->currentImageRect(), NSMakeRect(36, 70, 36, 35));
  b->setEnabled(false);  // no disable rectangle: the enable one
  EXPECT_EQ(b->currentImageRect(), NSMakeRect(36, 105, 36, 35));
  b->setDisableImageRect(NSMakeRect(36, 35, 36, 35));
  EXPECT_EQ(b->currentImageRect(), NSMakeRect(36, 35, 36, 35));
  // The restore look moves every rectangle; the getters read them back.
  b->setEnableImageRect(NSMakeRect(72, 105, 36, 35));
  // The button is still disabled here, so the rectangle it draws would not show these changes;
  // each getter is asked instead.
  b->setAlternateImageRect(NSMakeRect(72, 70, 36, 35));
  b->setHoverImageRect(NSMakeRect(72, 0, 36, 35));
  EXPECT_EQ(b->enableImageRect().origin.x, 72);
  EXPECT_EQ(b->alternateImageRect(), NSMakeRect(72, 70, 36, 35));
  EXPECT_EQ(b->hoverImageRect(), NSMakeRect(72, 0, 36, 35));
}

// Every click sends the action exactly once, even where the state does not change, as with a
// momentary button or a radio button that is on already.
TEST(KTRButton, ClicksFollowTheButtonType) {
  struct Case {
    long style;
    int type;
    int before;
    int after;
  };
  const Case cases[] = {
      {KTRButtonStyleFlat, NSButtonTypeMomentaryPushIn, 0, 0},
      {KTRButtonStyleFlat, NSButtonTypeMomentaryPushIn, 1, 1},
      {KTRButtonStyleFlat, NSButtonTypePushOnPushOff, 0, 1},
      {KTRButtonStyleFlat, NSButtonTypePushOnPushOff, 1, 0},
      {KTRButtonStyleCheckBox, NSButtonTypeSwitch, 0, 1},
      {KTRButtonStyleCheckBox, NSButtonTypeSwitch, 1, 0},
      {KTRButtonStyleRadio, NSButtonTypeRadio, 0, 1},
      {KTRButtonStyleRadio, NSButtonTypeRadio, 1, 1},  // an on radio stays on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "style " << c.style << " type " << c.type << " from " << c.before);
    auto b = KTRButton::initWithFrameKtrButtonStyle(NSMakeRect(0, 0, 100, 24), c.style);
    b->setButtonType(c.type);
    // No row expects -1, so an action that never ran cannot pass for one that saw the right state.
    int actions = 0, stateSeen = -1;
    b->setAction([&](NSControl& sender) {
      ++actions;
      stateSeen = static_cast<KTRButton&>(sender).state();
    });
    b->setState(c.before);
    EXPECT_EQ(actions, 0);  // setting the state sends nothing
    // The action runs within this call, so the counts can be checked without an event loop.
    b->performClick();
    EXPECT_EQ(actions, 1);
    EXPECT_EQ(stateSeen, c.after);  // the state changed before the action ran
    EXPECT_EQ(b->state(), c.after);
  }
}

// A click on one radio button leaves the other on, so both end up on: code that shows a group has
// to turn the others off itself.
TEST(KTRButton, RadioButtonsDoNotTurnEachOtherOffAndDisabledButtonsIgnoreClicks) {
  auto a = KTRButton::initWithFrameKtrButtonStyle(NSMakeRect(0, 0, 100, 24), KTRButtonStyleRadio);
  auto b = KTRButton::initWithFrameKtrButtonStyle(NSMakeRect(0, 30, 100, 24), KTRButtonStyleRadio);
  EXPECT_EQ(a->buttonType(), NSButtonTypeRadio);
  a->setState(NSControlStateValueOn);
  b->performClick();
  EXPECT_EQ(a->state(), NSControlStateValueOn);  // the owner keeps the group
  EXPECT_EQ(b->state(), NSControlStateValueOn);

  int actions = 0;
  // The click does not depend on a position, so an empty frame will do. Disabled, the box neither
  // sends its action nor changes its state.
  auto box = KTRButton::initWithFrameKtrButtonStyle(NSZeroRect, KTRButtonStyleCheckBox);
  box->setAction([&](NSControl&) { ++actions; });
  box->setEnabled(false);
  box->performClick();
  EXPECT_EQ(actions, 0);
  EXPECT_EQ(box->state(), NSControlStateValueOff);
}

}  // namespace
