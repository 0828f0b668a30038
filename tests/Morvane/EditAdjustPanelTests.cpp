// What the Edit workspace relies on of its tool panel: the column of tools, the quarter turns
// applied at once through the effect-panel protocol, applying and closing, the colour modes
// and the image figures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KTRMorvaneUtility/KTRImageUtility.h"
#include "KTRMorvaneUtility/KTRRotateEffect.h"
#include "Morvane/KTRAdjustEditPanelView.h"
#include "support/AccessibleTree.h"
#include "support/TempRoot.h"

namespace {

// Records every call of the protocol as "name type", answering should-select with `agree`.
class RecordingDelegate : public KTREffectPanelViewDelegate {
 public:
  // Switches all three responds-to answers together, so with false the delegate looks as if it
  // implemented none of the protocol.
  bool answers = true;
  bool agree = true;
  std::vector<std::string> calls;
  // Grows in step with calls, so effects[i] is the effect that calls[i] was about.
  std::vector<KTRImageEffectRef> effects;

  bool respondsToEffectPanelShouldSelectEffect() const override { return answers; }
  bool effectPanelShouldSelectEffect(KTREffectPanelView& panel, const KTRImageEffectRef& e) override {
    record("shouldSelect", e);
    // Looks at the panel from inside the question, since only there can it be seen that the tools
    // closed before the delegate was asked.
    sawToolsClosed = !panel.isAnyControllerOn();
    return agree;
  }
  bool respondsToEffectPanelDidApplyEffect() const override { return answers; }
  void effectPanelDidApplyEffect(KTREffectPanelView& panel, const KTRImageEffectRef& e) override {
    record("didApply", e);
    // What the panel still holds as current during the call. Null means it let go of the effect
    // before telling the delegate.
    currentWhileApplied = panel.currentOperateEffect();
  }
  bool respondsToEffectPanelDidCancelEffect() const override { return answers; }
  void effectPanelDidCancelEffect(KTREffectPanelView&, const KTRImageEffectRef& e) override { record("didCancel", e); }

  bool sawToolsClosed = false;
  KTRImageEffectRef currentWhileApplied;

 private:
  void record(const char* what, const KTRImageEffectRef& e) {
    // A null effect is written as type -1, so a call without one still shows up in the list
    // instead of crashing.
    calls.push_back(std::string(what) + " " + std::to_string(e ? e->type() : -1));
    effects.push_back(e);
  }
};

class AdjustPanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    panel = KTRAdjustEditPanelView::initWithFrame(NSMakeRect(0, 0, 294, 559));
    panel->setDelegate(&delegate);
  }
  TempRoot root;
  RecordingDelegate delegate;
  // Declared after the delegate and therefore released before it, so the panel does not outlive
  // the delegate it was given.
  std::shared_ptr<KTRAdjustEditPanelView> panel;
};

TEST_F(AdjustPanelTest, NineToolsTouchingFromTheTopInTheirOrder) {
  const char* titles[] = {"Effect",     "Crop",                 "Rotate", "Arbitrary", "Background",
                          "Remove Dots", "Remove Punch Hole...", "Merge",  "Advanced"};
  const auto items = panel->items();
  ASSERT_EQ(items.size(), 9u);
  ASSERT_EQ(panel->controllers().size(), 9u);
  for (size_t i = 0; i < 9; ++i) {
    auto tool = std::dynamic_pointer_cast<KTRDropdownButton>(items[i]);
    // The cast gives null for an item of another class, so the test stops here before using it.
    ASSERT_TRUE(tool);
    EXPECT_EQ(tool, panel->controllers()[i]);
    EXPECT_EQ(tool->title(), titles[i]);
    // The origin is at the bottom left, so y falls as i grows: the first tool is at 559 - 48 = 511
    // and the ninth at 559 - 432 = 127, which leaves 127 points free below the column.
    EXPECT_EQ(tool->frame(), NSMakeRect(0, 559 - 48.0 * (i + 1), 294, 48));
  }
  EXPECT_EQ(panel->cropButton(), items[1]);
  EXPECT_EQ(panel->rotateButton(), items[2]);
  EXPECT_EQ(panel->arbitraryButton(), items[3]);
  EXPECT_EQ(panel->mergeButton(), items[7]);
  // These two accessors return null on this panel, so a caller has to check them before use.
  EXPECT_EQ(panel->antiRedEyeButton(), nullptr);
  EXPECT_EQ(panel->borderButton(), nullptr);
  // Opening a tool closes the one open before.
  panel->cropButton()->performClick();
  panel->mergeButton()->performClick();
  EXPECT_EQ(panel->cropButton()->state(), 0);
  EXPECT_EQ(panel->mergeButton()->state(), 1);
  EXPECT_TRUE(panel->isAnyControllerOn());
  // Assistive technology sees each tool as a button named by its title, on while open.
  const AccessibleElement merge = accessibleElementOf(*panel->mergeButton());
  EXPECT_EQ(merge.role, "Button");
  EXPECT_EQ(merge.name, "Merge");
  EXPECT_TRUE(merge.checked);
}

TEST_F(AdjustPanelTest, RotateItemsOfferAQuarterTurnAndApplyItWhenTheDelegateAgrees) {
  // A tool has to be open beforehand, otherwise finding them closed during the question would
  // prove nothing.
  panel->cropButton()->performClick();
  panel->clickRightRotate(nullptr);
  EXPECT_TRUE(delegate.sawToolsClosed) << "every tool closes first";
  // The 6 is what type() returns for the rotate effect, as the cast below confirms for the same
  // object.
  EXPECT_EQ(delegate.calls, (std::vector<std::string>{"shouldSelect 6", "didApply 6"}));
  ASSERT_EQ(delegate.effects.size(), 2u);
  // The object offered in the question is the very one applied, not a copy made after the delegate
  // agreed.
  EXPECT_EQ(delegate.effects[0], delegate.effects[1]);
  auto rotate = std::dynamic_pointer_cast<KTRRotateEffect>(delegate.effects[0]);
  ASSERT_TRUE(rotate);
  EXPECT_EQ(rotate->rotateModes(), std::vector<int64_t>{RotateModeRight});
  // The requested turns and the turns already applied are separate lists; after applying, both
  // hold the one right turn.
  EXPECT_EQ(rotate->appliedRotateModes(), std::vector<int64_t>{RotateModeRight});
  EXPECT_EQ(delegate.currentWhileApplied, nullptr) << "no longer current once applied";

  // Refused: nothing becomes current, so nothing is applied.
  delegate.calls.clear();
  delegate.effects.clear();
  delegate.agree = false;
  panel->clickLeftRotate(nullptr);
  EXPECT_EQ(delegate.calls, std::vector<std::string>{"shouldSelect 6"});
  EXPECT_EQ(std::dynamic_pointer_cast<KTRRotateEffect>(delegate.effects[0])->rotateModes(),
            std::vector<int64_t>{RotateModeLeft});
  // A delegate that does not answer is asked nothing.
  delegate.calls.clear();
  delegate.answers = false;
  panel->clickRightRotate(nullptr);
  EXPECT_TRUE(delegate.calls.empty());
}

TEST_F(AdjustPanelTest, ApplyIfEnabledAppliesAtOnceAndClosingAllToolsCancels) {
  auto effect = KTRRotateEffect::effect();
  // Set directly, without the should-select question, so the recorded calls begin with the apply.
  panel->setCurrentOperateEffect(effect);
  EXPECT_FALSE(panel->isApplyEnabled()) << "no tool open";
  panel->rotateButton()->performClick();
  // Applying needs an open tool as well as a current effect: the effect was already set when the
  // check above gave false, and opening the tool is what changed the answer.
  EXPECT_TRUE(panel->isApplyEnabled());
  panel->applyIfEnabled();
  EXPECT_EQ(delegate.calls, std::vector<std::string>{"didApply 6"}) << "before applyIfEnabled returns";
  // Applying also clears the current effect, so the same object has to be set again below before
  // it can be cancelled.
  EXPECT_FALSE(panel->currentOperateEffect());

  delegate.calls.clear();
  panel->setCurrentOperateEffect(effect);
  // With null no tool is excepted, so every drop-down closes. Unlike turnAllControllersOff, this
  // call does not cancel the current effect.
  panel->turnAllControllersOffExceptController(nullptr);
  EXPECT_EQ(panel->currentOperateEffect(), effect) << "closing the drop-downs alone keeps the effect";
  panel->turnAllControllersOff();
  EXPECT_FALSE(panel->isAnyControllerOn());
  EXPECT_EQ(delegate.calls, std::vector<std::string>{"didCancel 6"});
  delegate.calls.clear();
  // Repeating the close, or applying with nothing current, sends no second message.
  panel->turnAllControllersOff();
  panel->applyIfEnabled();
  EXPECT_TRUE(delegate.calls.empty()) << "nothing current, nothing to tell";
}

// A delegate that closes every tool from inside its answers, as the Edit workspace does when
// a tool needs the single view or an edit is done: the effect is no longer current when it is
// told, and it is told once.
TEST_F(AdjustPanelTest, ADelegateClosingTheToolsFromInsideItsAnswersIsSafe) {
  class Closing : public RecordingDelegate {
   public:
    bool effectPanelShouldSelectEffect(KTREffectPanelView& p, const KTRImageEffectRef& e) override {
      // Closes before recording, whereas the two overrides below record first. That is why the
      // cancel of the earlier effect comes ahead of the question in the list.
      p.turnAllControllersOff();
      return RecordingDelegate::effectPanelShouldSelectEffect(p, e);
    }
    void effectPanelDidApplyEffect(KTREffectPanelView& p, const KTRImageEffectRef& e) override {
      RecordingDelegate::effectPanelDidApplyEffect(p, e);
      // Closing here would add a didCancel for the effect just applied if the panel still held it
      // as current.
      p.turnAllControllersOff();
    }
    void effectPanelDidCancelEffect(KTREffectPanelView& p, const KTRImageEffectRef& e) override {
      RecordingDelegate::effectPanelDidCancelEffect(p, e);
      // If the effect were still current here, closing would cancel it again and this method would
      // call itself without end.
      p.turnAllControllersOff();
    }
  } closing;
  panel->setDelegate(&closing);
  auto earlier = KTRRotateEffect::effect();
  panel->setCurrentOperateEffect(earlier);
  panel->rotateButton()->performClick();
  panel->clickRightRotate(nullptr);
  // The earlier effect was cancelled by the closing inside the question, then the new one
  // applied; each told once, neither current afterwards.
  EXPECT_EQ(closing.calls, (std::vector<std::string>{"didCancel 6", "shouldSelect 6", "didApply 6"}));
  EXPECT_EQ(closing.effects[0], earlier);
  // The effects are in call order: index 0 is the cancelled earlier effect, indexes 1 and 2 the
  // new turn that was offered and then applied.
  EXPECT_NE(closing.effects[2], earlier);
  EXPECT_EQ(closing.currentWhileApplied, nullptr);
  EXPECT_EQ(panel->currentOperateEffect(), nullptr);
  EXPECT_FALSE(panel->isAnyControllerOn());

  closing.calls.clear();
  panel->setCurrentOperateEffect(earlier);
  panel->cancelEffectOperation();
  EXPECT_EQ(closing.calls, std::vector<std::string>{"didCancel 6"});
  // The fixture's panel outlives this local delegate, so it gets the fixture's own back before the
  // local one is destroyed.
  panel->setDelegate(&delegate);
}

TEST_F(AdjustPanelTest, KeepsTheColourModeAndTheSelectedImagesFigures) {
  panel->setColorMode(true);
  EXPECT_TRUE(panel->isColorMode());
  panel->setBorderColor(NSColor::colorWithSRGBRed(0.9, 0.3, 0.0, 1));
  panel->setBorderColorMode(true);
  EXPECT_EQ(panel->borderColor().redComponent(), 0.9) << "colour keeps the border colour";
  panel->setBorderColorMode(false);
  // Leaving the border's colour mode also turns off the mode set with setColorMode at the start.
  EXPECT_FALSE(panel->isColorMode());
  // The grey matches the mean of the colour's components: (0.9 + 0.3 + 0.0) / 3 = 0.4.
  EXPECT_DOUBLE_EQ(panel->borderColor().redComponent(), 0.4);
  EXPECT_DOUBLE_EQ(panel->borderColor().greenComponent(), 0.4);
  EXPECT_DOUBLE_EQ(panel->borderColor().blueComponent(), 0.4);

  // The arguments are width, height, resolution, ratio and resize resolution. The resize fields
  // start from the image's own width and height, but show 150, the last argument, and not the
  // image's 300.
  panel->getWidthOfThumbImageAndHightAndResolutionAndRatioAndResizeResolution(2480, 3508, 300, 70, 150);
  EXPECT_EQ(panel->imageWidth(), 2480);
  EXPECT_EQ(panel->imageHeight(), 3508);
  EXPECT_EQ(panel->imageResolution(), 300);
  EXPECT_EQ(panel->imageRatio(), 70);
  EXPECT_EQ(panel->resizeWidthText(), "2480");
  EXPECT_EQ(panel->resizeHeightText(), "3508");
  EXPECT_EQ(panel->resizeResolutionText(), "150");

  // Without a thumbnail the panel has no preview source, so callers must expect null.
  panel->changeThumbImageAndCloseDropdownButton(nullptr, true);
  EXPECT_FALSE(panel->oldPhotoRepairPreviewSource());
  KTRImageUtility& images = KTRImageUtility::sharedImageUtility();
  // One byte for each pixel of a 300 x 200 grey image, with rows of 300 bytes and no padding.
  std::vector<uint8_t> grey(300 * 200, 128);
  KTRImageBuffer* thumb = images.createImageBufferFromScannedDataWithByteAndPixelAndLineAndResolutionAndRGBAndBottomUpAndScanBit(
      grey.data(), 300, 300, 200, 300, false, false, 8);
  panel->changeThumbImageAndCloseDropdownButton(thumb, false);
  images.deleteImageBuffer(thumb);   // the panel worked from its own copy
  auto source = panel->oldPhotoRepairPreviewSource();
  ASSERT_TRUE(source);
  // The square's side is the shorter edge, 200 pixels at 300 dpi, and 200 * 72 / 300 = 48.
  EXPECT_EQ(images.getWidthOfImageData(source.get()), 48u) << "the centred square at the thumbnail resolution";
  EXPECT_EQ(images.getHeightOfImageData(source.get()), 48u);
}

}  // namespace
