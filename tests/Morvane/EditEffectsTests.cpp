// The Edit workspace as its tool panel's delegate, over a real round and the real thumbnail
// list: for each kind of effect, which calls reach the list and the panel, in which order, and
// how the view, the tools and the bar items stand after choosing, changing, applying and
// cancelling it; the crop question; the panel's image-dependent content; the tool tab view;
// and, in the running application, a rotation and a crop framed with the mouse.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "AppKit/NSApplication.h"
#include "AppKit/NSWindow.h"
#include "Foundation/FileManager.h"
#include "Foundation/RunLoop.h"
#include "KTRMorvaneUIKit/KTRButton.h"
#include "KTRMorvaneUIKit/KTRThumbItemCell.h"
#include "KTRMorvaneUIKit/KTRThumbListView.h"
#include "KTRMorvaneUIKit/KTRToolbar.h"
#include "KTRMorvaneUtility/KTRCropEffect.h"
#include "KTRMorvaneUtility/KTRImageUtility.h"
#include "KTRMorvaneUtility/KTRMorvaneCommonUtility.h"
#include "KTRMorvaneUtility/KTRRotateEffect.h"
#include "Morvane/KTRAdjustEditPanelView.h"
#include "Morvane/KTRAppDelegate.h"
#include "Morvane/KTREditUtilityViewController.h"
#include "Morvane/KTRScanFileManager.h"
#include "Morvane/KTRToolbarTabViewController.h"
#include "EditTestSupport.h"
#include "ShellTestSupport.h"
#include "support/EventLoop.h"
#include "support/ModalScript.h"
#include "support/Screenshot.h"
#include "support/TempRoot.h"
#include "support/UserInput.h"

namespace {

using CellRef = std::shared_ptr<KTRThumbItemCell>;
using Calls = std::vector<std::string>;

KTRImageUtility& images() { return KTRImageUtility::sharedImageUtility(); }
KTRScanFileManager* store() { return KTRScanFileManager::sharedScanFileManager(); }

// What the panel and the list were asked, in order, as one record.
Calls gCalls;
Calls take() { return std::exchange(gCalls, {}); }

class RecordingPanel : public KTRAdjustEditPanelView {
 public:
  explicit RecordingPanel(NSRect frame) : KTRAdjustEditPanelView(frame) { setupAdjustView(); }
  void turnAllControllersOff() override {
    gCalls.push_back("tools off");
    KTRAdjustEditPanelView::turnAllControllersOff();
  }
  void setColorMode(bool colour) override {
    gCalls.push_back(colour ? "colour mode" : "grey mode");
    KTRAdjustEditPanelView::setColorMode(colour);
  }
  void setBorderColorMode(bool colour) override {
    gCalls.push_back(colour ? "border colour mode" : "border grey mode");
    KTRAdjustEditPanelView::setBorderColorMode(colour);
  }
  void changeThumbImageAndCloseDropdownButton(const KTRImageBuffer* thumb, bool close) override {
    gCalls.push_back(std::string(thumb ? "previews" : "no previews") + (close ? ", closing" : ""));
    lastThumbWidth = thumb ? images().getWidthOfImageData(thumb) : 0;
    KTRAdjustEditPanelView::changeThumbImageAndCloseDropdownButton(thumb, close);
  }
  void getWidthOfThumbImageAndHightAndResolutionAndRatioAndResizeResolution(int64_t w, int64_t h, int64_t r,
                                                                             int64_t ratio, int64_t rr) override {
    gCalls.push_back("figures");
    KTRAdjustEditPanelView::getWidthOfThumbImageAndHightAndResolutionAndRatioAndResizeResolution(w, h, r, ratio, rr);
  }
  // Which tool is open: its name, or "none".
  std::string openTool() const {
    const std::pair<const char*, std::shared_ptr<KTRDropdownButton>> tools[] = {
        {"effect", oldPhotoRepairButton()}, {"crop", cropButton()}, {"rotate", rotateButton()},
        {"arbitrary", arbitraryButton()}, {"merge", mergeButton()}};
    std::string open;
    for (const auto& [name, button] : tools)
      if (button && button->state() != 0) open += open.empty() ? name : std::string("+") + name;
    return open.empty() ? "none" : open;
  }
  uint64_t lastThumbWidth = 0;
};

class RecordingList : public KTRThumbListView {
 public:
  explicit RecordingList(NSRect frame) : KTRThumbListView(frame) {}
  static std::string of(const KTRImageEffectRef& e) { return std::to_string(e ? e->type() : -1); }
  bool prepareForDoingEffect(const KTRImageEffectRef& e) override {
    gCalls.push_back("prepare " + of(e));
    return KTRThumbListView::prepareForDoingEffect(e);
  }
  void implementEffect(const KTRImageEffectRef& e) override {
    gCalls.push_back("preview " + of(e));
    KTRThumbListView::implementEffect(e);
  }
  void applyEffectOperation(const KTRImageEffectRef& e, bool stay) override {
    gCalls.push_back("apply " + of(e) + (stay ? " staying" : ""));
    KTRThumbListView::applyEffectOperation(e, stay);
  }
  void cancelEffectOperation() override {
    gCalls.push_back("cancel");
    KTRThumbListView::cancelEffectOperation();
  }
  void startCropWithSizePreserveAspectRatio(NSSize size, bool keep) override {
    gCalls.push_back("frame " + std::to_string(int(size.width)) + "x" + std::to_string(int(size.height)) +
                     (keep ? " held" : " free"));
    KTRThumbListView::startCropWithSizePreserveAspectRatio(size, keep);
  }
  NSRect applyCropAreaForEffect(const KTRImageEffectRef& e, bool stay) override {
    gCalls.push_back(std::string("crop area") + (stay ? " staying" : ""));
    return KTRThumbListView::applyCropAreaForEffect(e, stay);
  }
  void cancelCropOperation() override {
    gCalls.push_back("frame closed");
    KTRThumbListView::cancelCropOperation();
  }
  void zoomImageWithScaleFactor(double factor) override {
    gCalls.push_back("zoom " + std::to_string(int(factor)));
    KTRThumbListView::zoomImageWithScaleFactor(factor);
  }
};

// An effect of any type that paints the image one grey: applying it is an edit.
class PaintEffect : public KTRImageEffect {
 public:
  explicit PaintEffect(int64_t type) : KTRImageEffect(type) {}
  KTRImageEffectRef copyEffect() const override { return std::make_shared<PaintEffect>(type()); }
  KTRImageBuffer* createImageByApplyingEffectToImageData(const KTRImageBuffer* source) const override {
    KTRImageBuffer* painted = images().copyImageBuffer(source);
    images().fillImageDataWithPlainColor(painted, 128);
    return painted;
  }
  bool changesImageOfSize(uint64_t, uint64_t, uint64_t) const override { return true; }
};

// The anti-red-eye tool's effect as far as the workspace sees it: an area framed like a crop.
class FramedEffect : public KTRCropEffect {
 public:
  FramedEffect() { setTypeCode(EffectTypeAntiRedEye); }
  KTRImageEffectRef copyEffect() const override { return std::make_shared<FramedEffect>(*this); }
};

std::shared_ptr<KTRRotateEffect> turn(int64_t mode) {
  auto effect = KTRRotateEffect::effect();
  effect->rotateModes().push_back(mode);
  effect->appendRotateMode(mode);
  return effect;
}

// A colour photograph of width x height at 75 dpi added to the round: a test card whose
// pixels tell where they are, or a landscape (a sky, a sun, hills) as a person would scan.
CellRef addPhoto(const std::string& name, int width, int height, bool landscape = false) {
  std::vector<uint8_t> lines(size_t(width) * height * 3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &lines[(size_t(y) * width + x) * 3];
      if (!landscape) {
        p[0] = uint8_t(x);
        p[1] = uint8_t(y);
        p[2] = uint8_t(90 + (x / 16 + y / 16) % 2 * 80 + name[0]);
        continue;
      }
      const double u = double(x) / width, v = double(y) / height;
      const double hill = 0.62 + 0.08 * std::sin(u * 7.0 + name[0]) + 0.04 * std::sin(u * 19.0);
      const bool sun = std::hypot(u - 0.72, (v - 0.22) * height / width) < 0.07;
      const int grain = int((x * 7919u + y * 104729u) % 9);
      if (sun) {
        p[0] = 255, p[1] = 236, p[2] = 150;
      } else if (v > hill) {
        p[0] = uint8_t(40 + 30 * (v - hill) + grain), p[1] = uint8_t(120 - 50 * (v - hill) + grain), p[2] = uint8_t(45);
      } else {
        p[0] = uint8_t(110 + 100 * v + grain), p[1] = uint8_t(160 + 60 * v), p[2] = uint8_t(235 - 20 * v);
      }
    }
  CellRef cell = addRgbImageToRound(name, lines, width, height);
  cell->setImageType(1);
  return cell;
}

// The workspace over a list of its own in a window, woken, with a round of photographs.
class EditEffectsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = std::make_shared<NSWindow>(NSMakeRect(0, 0, 1200, 800), NSWindowStyleMaskBorderless);
    edit = std::make_unique<KTREditUtilityViewController>(NSMakeRect(0, 0, 1200, 800), [this](NSRect frame) {
      panel = std::make_shared<RecordingPanel>(frame);
      return panel;
    });
    window->contentView()->addSubview(edit->view());
    list = std::make_shared<RecordingList>(NSMakeRect(0, 30, 905, 770));
    edit->view()->addSubview(list);
    edit->setThumbListView(list);
    list->setDataSource(edit.get());
    list->setDelegate(edit.get());
    edit->awakeFromNib();
    window->makeKeyAndOrderFront();
    cells = {addPhoto("A", 600, 800), addPhoto("B", 640, 480), addPhoto("C", 300, 300)};
    list->reloadData();   // with nothing selected: the single view
    list->selectItemAtIndexes(NSIndexSet::indexSetWithIndex(0));
    ASSERT_TRUE(pumpUntil([&] { return list->isDrawingComplete(); }));
    take();
  }
  void TearDown() override {
    list->setDataSource(nullptr);
    list->setDelegate(nullptr);
    edit.reset();
    store()->cleanupCurrentRoundScannedFilesInfo();
    window->close();
    gCalls.clear();
  }
  // The crop tool chosen and framed over 100 x 100 pixels at the bottom left of the first
  // image, not yet applied; null when the panel refused the tool.
  std::shared_ptr<KTRCropEffect> frameBottomLeftCrop() {
    auto crop = KTRCropEffect::effect();
    crop->setCropArea(NSMakeRect(0, 0, 96, 96));
    if (!edit->effectPanelShouldSelectEffect(*panel, crop)) return nullptr;
    panel->setCurrentOperateEffect(crop);
    edit->effectPanelEffectDidChangeSetting(*panel, crop);
    list->setCropFrame(NSMakeRect(0, 0, 96, 96));
    return crop;
  }
  std::shared_ptr<KTRToolbarItem> modeItem(const std::string& identifier) const {
    for (const auto& item : edit->viewModeItems())
      if (item->identifier() == identifier) return item;
    return nullptr;
  }
  void showCompare() {
    edit->clickCompareSeparateMode(modeItem(KTRToolbarItemThumbCompareSeparateViewItem)->view().get());
    take();
  }
  // Undo, Redo, Reset: "+" enabled, "-" not.
  std::string barItems() const {
    std::string s;
    for (const auto& item : {edit->undoItem(), edit->redoItem(), edit->resetItem()}) s += item->isEnabled() ? "+" : "-";
    return s;
  }

  TempRoot root;
  ModalScript modal;
  std::shared_ptr<NSWindow> window;
  std::unique_ptr<KTREditUtilityViewController> edit;
  std::shared_ptr<RecordingPanel> panel;
  std::shared_ptr<RecordingList> list;
  std::vector<CellRef> cells;
};

// Each kind of effect chosen in the compare view, with its tool open, then changed; applied
// once, and after a reset chosen and changed again and cancelled.
TEST_F(EditEffectsTest, EachKindOfEffectReachesTheListAndThePanelInItsOwnWay) {
  const Calls toSingle = {"tools off", "previews, closing", "figures"};   // the single view's own calls
  const Calls& backToCompare = toSingle;                                  // and the compare view's
  auto join = [](std::initializer_list<Calls> parts) {
    Calls all;
    for (const Calls& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  struct Row {
    const char* what;
    std::function<KTRImageEffectRef()> make;
    const char* tool;          // the tool the effect belongs to, open when it is chosen
    Calls select;
    long viewAfterSelect;      // ThumbListType
    const char* openAfterSelect;
    Calls change;
    Calls apply;
    long viewAfterApply;
    const char* openAfterApply;
    Calls cancel;
    const char* openAfterCancel;
  };
  const Calls finish = {"tools off", "previews", "figures"};
  const Row rows[] = {
      {"crop", [] { return KTRCropEffect::effect(); }, "crop",
       join({toSingle, {"prepare 5", "zoom 1"}}), ThumbListTypeSingle, "crop",
       {"frame 160x120 free"},
       join({{"crop area", "apply 5"}, backToCompare, finish}), ThumbListTypeCompare, "none",
       join({{"frame closed", "cancel"}, backToCompare}), "none"},
      {"anti red eye", [] { return std::make_shared<FramedEffect>(); }, "effect",
       join({toSingle, {"prepare 12", "zoom 1"}}), ThumbListTypeSingle, "none",
       {"frame 160x120 free"},
       join({{"crop area", "apply 12"}, backToCompare, finish}), ThumbListTypeCompare, "none",
       join({{"frame closed", "cancel"}, backToCompare}), "none"},
      {"rotate", [] { return turn(RotateModeRight); }, "rotate",
       join({toSingle, {"prepare 6", "zoom 1"}}), ThumbListTypeSingle, "rotate",
       {"preview 6"},
       join({{"apply 6"}, backToCompare, finish}), ThumbListTypeCompare, "none",
       join({{"cancel"}, backToCompare}), "none"},
      {"arbitrary angle", [] { return std::make_shared<PaintEffect>(EffectTypeArbitrary); }, "arbitrary",
       join({toSingle, {"prepare 7", "zoom 1"}}), ThumbListTypeSingle, "arbitrary",
       {"preview 7"},
       join({{"apply 7"}, backToCompare, finish}), ThumbListTypeCompare, "none",
       join({{"cancel"}, backToCompare}), "none"},
      {"border", [] { return std::make_shared<PaintEffect>(EffectTypeBorder); }, "effect",
       join({toSingle, {"prepare 19", "border colour mode"}}), ThumbListTypeSingle, "none",
       {"preview 19"},
       join({{"apply 19"}, finish}), ThumbListTypeSingle, "none",
       {"cancel"}, "none"},
      {"advanced colour", [] { return std::make_shared<PaintEffect>(EffectTypeAdvanced); }, "effect",
       {"prepare 9", "colour mode"}, ThumbListTypeCompare, "effect",
       {"preview 9"},
       join({{"apply 9"}, finish}), ThumbListTypeCompare, "none",
       {"cancel"}, "effect"},
      {"background fill", [] { return std::make_shared<PaintEffect>(EffectTypeBackground); }, "effect",
       {"colour mode"}, ThumbListTypeCompare, "effect",
       {"preview 10"},
       join({{"apply 10"}, finish}), ThumbListTypeCompare, "none",
       {"cancel"}, "effect"},
      {"punch holes", [] { return std::make_shared<PaintEffect>(EffectTypeRemovePunchHole); }, "effect",
       {"colour mode"}, ThumbListTypeCompare, "effect",
       {"preview 17"},
       join({{"apply 17"}, finish}), ThumbListTypeCompare, "none",
       {"cancel"}, "effect"},
      {"resize", [] { return std::make_shared<PaintEffect>(EffectTypeResize); }, "effect",
       {"prepare 13"}, ThumbListTypeCompare, "effect",
       {"preview 13"},
       join({{"apply 13"}, finish}), ThumbListTypeCompare, "none",
       {"cancel", "figures"}, "effect"},
      {"a kind that keeps the tools open", [] { return std::make_shared<PaintEffect>(26); }, "effect",
       {"prepare 26"}, ThumbListTypeCompare, "effect",
       {"preview 26"},
       {"apply 26", "previews", "figures"}, ThumbListTypeCompare, "effect",
       {"cancel"}, "effect"},
      {"remove dots", [] { return std::make_shared<PaintEffect>(EffectTypeRemoveDots); }, "effect",
       {"prepare 16"}, ThumbListTypeCompare, "effect",
       {"preview 16"},
       join({{"apply 16"}, finish}), ThumbListTypeCompare, "none",
       {"cancel"}, "effect"},
  };
  auto open = [&](const char* tool) {
    const std::string t = tool;
    auto button = t == "crop" ? panel->cropButton() : t == "rotate" ? panel->rotateButton()
                : t == "arbitrary" ? panel->arbitraryButton() : panel->oldPhotoRepairButton();
    button->setState(1);
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    for (const bool applied : {true, false}) {
      SCOPED_TRACE(applied ? "applied" : "cancelled");
      showCompare();
      ASSERT_EQ(list->type(), ThumbListTypeCompare);
      open(row.tool);
      const KTRImageEffectRef effect = row.make();
      if (auto* crop = dynamic_cast<KTRCropEffect*>(effect.get())) crop->setCropArea(NSMakeRect(0, 0, 160, 120));
      ASSERT_TRUE(edit->effectPanelShouldSelectEffect(*panel, effect));
      EXPECT_EQ(take(), row.select);
      EXPECT_EQ(list->type(), row.viewAfterSelect);
      EXPECT_EQ(panel->openTool(), row.openAfterSelect);
      panel->setCurrentOperateEffect(effect);
      edit->effectPanelEffectDidChangeSetting(*panel, effect);
      EXPECT_EQ(take(), row.change);
      EXPECT_EQ(panel->openTool(), row.openAfterSelect);
      if (applied) {
        panel->applyEffectOperation();
        EXPECT_EQ(take(), row.apply);
        EXPECT_EQ(list->type(), row.viewAfterApply);
        EXPECT_EQ(panel->openTool(), row.openAfterApply);
        EXPECT_EQ(barItems(), "+-+") << "Undo and Reset, no Redo";
        EXPECT_TRUE(cells[0]->canUndoEffect());
        EXPECT_FALSE(list->isCropping());
        list->removeAllEffects();
      } else {
        panel->cancelEffectOperation();
        EXPECT_EQ(take(), row.cancel);
        EXPECT_EQ(list->type(), row.viewAfterApply) << "as after an apply";
        EXPECT_EQ(panel->openTool(), row.openAfterCancel);
        EXPECT_EQ(barItems(), "---");
        EXPECT_FALSE(cells[0]->canUndoEffect()) << "a preview leaves no history";
        EXPECT_FALSE(list->isCropping());
      }
      EXPECT_EQ(panel->currentOperateEffect(), nullptr);
      panel->turnAllControllersOff();
      take();
    }
  }

  // An effect of the collage types that is no collage effect starts nothing.
  for (const int64_t type : {EffectTypeCollage, EffectTypeMerge}) {
    EXPECT_FALSE(edit->effectPanelShouldSelectEffect(*panel, std::make_shared<PaintEffect>(type)));
    EXPECT_TRUE(take().empty());
  }
}

// A tool chosen while the single view is on leaves the view alone, then and afterwards.
TEST_F(EditEffectsTest, InTheSingleViewNoViewIsGivenBack) {
  ASSERT_EQ(list->type(), ThumbListTypeSingle);
  for (const bool applied : {true, false}) {
    auto crop = KTRCropEffect::effect();
    crop->setCropArea(NSMakeRect(0, 0, 160, 120));
    ASSERT_TRUE(edit->effectPanelShouldSelectEffect(*panel, crop));
    EXPECT_EQ(edit->previousViewType(), KTRToolbarItemThumbSingleViewItem);
    EXPECT_EQ(take(), (Calls{"prepare 5", "zoom 1"}));
    panel->setCurrentOperateEffect(crop);
    edit->effectPanelEffectDidChangeSetting(*panel, crop);
    take();
    if (applied) {
      panel->applyEffectOperation();
      EXPECT_EQ(take(), (Calls{"crop area", "apply 5", "tools off", "previews", "figures"}));
    } else {
      panel->cancelEffectOperation();
      EXPECT_EQ(take(), (Calls{"frame closed", "cancel"}));
    }
    EXPECT_EQ(list->type(), ThumbListTypeSingle);
  }
}

// Nothing is prepared, previewed, applied or looked up without exactly one selected image.
TEST_F(EditEffectsTest, WithoutOneSelectedImageNothingIsPreparedAndNoColourLookedUp) {
  list->deselectAllItems();
  take();
  EXPECT_FALSE(edit->effectPanelShouldSelectEffect(*panel, std::make_shared<PaintEffect>(EffectTypeAdvanced)));
  EXPECT_EQ(take(), (Calls{"prepare 9"}));
  const auto fill = std::make_shared<PaintEffect>(EffectTypeBackground);
  EXPECT_TRUE(edit->effectPanelShouldSelectEffect(*panel, fill)) << "the fill tool is not refused";
  EXPECT_TRUE(take().empty()) << "no colour mode";
  panel->setCurrentOperateEffect(fill);
  panel->applyEffectOperation();
  for (const CellRef& cell : cells) EXPECT_FALSE(cell->canUndoEffect());
  EXPECT_EQ(barItems(), "---");
}

// The crop question: asked for the crop tool only, answered No without asking while the Save
// button applies a pending edit; a Yes keeps the tool and the frame open on the image.
TEST_F(EditEffectsTest, TheCropToolAsksWhetherToCropAnotherArea) {
  auto crop = KTRCropEffect::effect();
  crop->setCropArea(NSMakeRect(0, 0, 160, 120));
  modal.alertButtonTitled("No");
  EXPECT_FALSE(edit->effectPanelShouldStayInCrop(*panel, crop));
  ASSERT_EQ(modal.runs().size(), 1u);
  EXPECT_EQ(modal.runs()[0].message, "Do you want to crop another area?");
  EXPECT_EQ(modal.runs()[0].buttons, (std::vector<std::string>{"Yes", "No"}));
  EXPECT_FALSE(edit->stayInCrop());
  for (const KTRImageEffectRef& other : {KTRImageEffectRef(std::make_shared<FramedEffect>()), KTRImageEffectRef(turn(1))}) {
    edit->setStayInCrop(true);
    EXPECT_FALSE(edit->effectPanelShouldStayInCrop(*panel, other));
    EXPECT_FALSE(edit->stayInCrop());
  }
  edit->setBApplyAdjustIfEnabled(true);
  EXPECT_FALSE(edit->effectPanelShouldStayInCrop(*panel, crop));
  EXPECT_EQ(modal.runs().size(), 1u) << "not asked";
  edit->setBApplyAdjustIfEnabled(false);

  modal.alertButtonTitled("Yes");
  ASSERT_TRUE(edit->effectPanelShouldSelectEffect(*panel, crop));
  panel->setCurrentOperateEffect(crop);
  edit->effectPanelEffectDidChangeSetting(*panel, crop);
  take();
  EXPECT_TRUE(edit->effectPanelShouldStayInCrop(*panel, crop));
  EXPECT_TRUE(edit->stayInCrop());
  panel->applyEffectOperation();
  EXPECT_EQ(take(), (Calls{"crop area staying", "apply 5 staying"}));
  EXPECT_TRUE(list->isCropping());
  EXPECT_TRUE(edit->stayInCrop());
  // A cancel ends it.
  panel->setCurrentOperateEffect(crop);
  panel->cancelEffectOperation();
  EXPECT_FALSE(edit->stayInCrop());
  EXPECT_FALSE(list->isCropping());
}

// A crop framed over the photo: the image is cut byte for byte, the footer tells its new
// size, and undo and redo go between the two.
TEST_F(EditEffectsTest, ACropAppliedCutsTheImageAndTheFooterFollows) {
  const cv::Mat a = pixelsOf(cells[0]);
  EXPECT_EQ(edit->thumbListFooterView()->info(), "1 of 3 images, 600 x 800 (Photo)");
  auto crop = KTRCropEffect::effect();
  crop->setCropRatio(CropRatio4x3);
  crop->setCropArea(NSMakeRect(0, 0, 160, 120));
  ASSERT_TRUE(edit->effectPanelShouldSelectEffect(*panel, crop));
  take();
  panel->setCurrentOperateEffect(crop);
  edit->effectPanelEffectDidChangeSetting(*panel, crop);
  EXPECT_EQ(take(), (Calls{"frame 160x120 held"}));
  list->setCropFrame(NSMakeRect(48, 96, 192, 144));   // 75 dpi: 200 x 150 pixels from (50, 100)
  panel->applyEffectOperation();
  EXPECT_TRUE(samePixels(pixelsOf(cells[0]), a(cv::Rect(50, 800 - 100 - 150, 200, 150))));
  EXPECT_EQ(edit->thumbListFooterView()->info(), "1 of 3 images, 200 x 150 (Photo)");
  EXPECT_EQ(panel->imageWidth(), 200);
  EXPECT_EQ(panel->imageHeight(), 150);
  list->applyPreviousEffect();
  EXPECT_TRUE(samePixels(pixelsOf(cells[0]), a));
  list->applyNextEffect();
  EXPECT_EQ(cells[0]->displayImageWidth(), 200);
}

// Save with a framed crop pending applies it as its question promises: the image itself is cut,
// nothing is asked and no image joins the round.
TEST_F(EditEffectsTest, SaveApplyingAPendingCropCutsTheImageItself) {
  const cv::Mat a = pixelsOf(cells[0]);
  const size_t before = store()->getThumbCellsForCurrentRoundScannedFiles().size();
  panel->cropButton()->performClick();
  ASSERT_TRUE(panel->isAnyControllerOn());
  auto crop = frameBottomLeftCrop();
  ASSERT_TRUE(crop);
  const size_t asked = modal.runs().size();

  edit->setBApplyAdjustIfEnabled(true);           // as the Save button does
  edit->effectPanelShouldStayInCrop(*panel, crop);  // as the crop tool's Apply asks first
  panel->applyIfEnabled();
  edit->setBApplyAdjustIfEnabled(false);

  EXPECT_EQ(modal.runs().size(), asked) << "nothing asked";
  EXPECT_TRUE(samePixels(pixelsOf(cells[0]), a(cv::Rect(0, 700, 100, 100))));
  EXPECT_EQ(store()->getThumbCellsForCurrentRoundScannedFiles().size(), before);
  EXPECT_FALSE(edit->stayInCrop());
}

// The edits are the image's own: a reordered round keeps them with it, and a save writes the
// image with its edits.
TEST_F(EditEffectsTest, AReorderedRoundKeepsEachImagesEditsAndSavesTheEditedImage) {
  const cv::Mat a = pixelsOf(cells[0]);
  auto crop = frameBottomLeftCrop();
  ASSERT_TRUE(crop);
  panel->applyEffectOperation();
  const cv::Mat edited = a(cv::Rect(0, 700, 100, 100));
  ASSERT_TRUE(samePixels(pixelsOf(cells[0]), edited));

  edit->afterDragFilesTo(2);   // A, the selected image, dropped on C
  const auto round = store()->getThumbCellsForCurrentRoundScannedFiles();
  ASSERT_EQ(round.size(), 3u);
  EXPECT_EQ(round[2], cells[0]);
  ASSERT_EQ(list->selectedItems(), std::vector<CellRef>{cells[0]});
  EXPECT_TRUE(list->itemCanUndo());
  EXPECT_TRUE(samePixels(pixelsOf(cells[0]), edited));

  const std::string folder = root.file("Saved");
  ASSERT_TRUE(NSFileManager::createDirectoryAtPath(folder, true));
  bool find = true;
  int32_t index = 0;
  const std::string name = store()->assignNewSaveFileNameFolderExtensionNeedFindAlwaysUseTimeNameIndexPdf(
      cells[0], folder, "png", &find, false, &index, nullptr);
  ASSERT_FALSE(name.empty());
  EXPECT_EQ(store()->saveEditedFilesAsSelectedArray("png", {cells[0]}), KTRSaveOutcome::Completed);
  KTRImageBuffer* saved = images().createImageBufferAtPath(name);
  ASSERT_TRUE(saved);
  const KTRImagePixels p = images().getPixelsOfImageData(saved);
  EXPECT_TRUE(samePixels(cv::Mat(int(p.height), int(p.width), CV_8UC3, const_cast<uint8_t*>(p.data), p.bytesPerRow), edited));
  images().deleteImageBuffer(saved);
  list->applyPreviousEffect();
  EXPECT_TRUE(samePixels(pixelsOf(cells[0]), a));
}

// The panel is refreshed from the image shown: the selected one in the single and compare
// views, the first in the grid; with no image it gets none, and the resize refresh does nothing.
TEST_F(EditEffectsTest, ThePanelsContentComesFromTheImageShown) {
  list->selectItemAtIndexes(NSIndexSet::indexSetWithIndex(1));
  take();
  edit->resetImageForContentOfEffectButtonsAndCloseButton(false);
  EXPECT_EQ(take(), (Calls{"previews", "figures"}));
  EXPECT_EQ(panel->imageWidth(), 640);
  EXPECT_EQ(panel->imageHeight(), 480);
  EXPECT_EQ(panel->imageResolution(), 75);
  EXPECT_EQ(panel->imageRatio(), 1);
  EXPECT_EQ(panel->resizeResolutionText(), "75");
  list->setType(ThumbListTypeGrid);
  edit->resetImageForContentOfEffectButtonsAndCloseButton(true);
  EXPECT_EQ(take(), (Calls{"previews, closing", "figures"}));
  EXPECT_EQ(panel->imageWidth(), 600) << "the grid: the first image";
  edit->resetResizeEffectButtonsAndCloseButton(true);
  EXPECT_EQ(take(), (Calls{"figures"}));

  list->cleanupAllItems();
  take();
  edit->resetImageForContentOfEffectButtonsAndCloseButton(true);
  EXPECT_EQ(take(), (Calls{"no previews, closing"}));
  edit->resetResizeEffectButtonsAndCloseButton(true);
  EXPECT_TRUE(take().empty());
}

TEST_F(EditEffectsTest, ChoosingATabClosesEveryTool) {
  auto tabs = KTRTabView::initWithFrame(NSMakeRect(0, 0, 294, 400));
  auto item = KTRTabViewItem::initWithItemType(KTRTabViewItemTypeImage);
  item->setTitle("General");
  EXPECT_TRUE(edit->KTRTabViewShouldSelectTabViewItem(*tabs, *item));
  edit->KTRTabViewWillSelectTabViewItem(*tabs, *item);
  EXPECT_TRUE(take().empty());
  panel->rotateButton()->setState(1);
  edit->KTRTabViewDidSelectTabViewItem(*tabs, *item);
  EXPECT_EQ(take(), (Calls{"tools off"}));
  EXPECT_EQ(panel->openTool(), "none");
}

// The application as a person starts it, with a round of photographs in Edit: a click shows the
// first one large, a quarter turn of the panel turns it, the crop frame is dragged over it with
// the mouse and the crop applied; the footer follows each step.
TEST(EditEffectsApplication, TurnsAndCropsTheImageShownLarge) {
  TempRoot root;
  ScopedScreenFrame screen(kShellScreenFrame, kShellVisibleFrame);
  RecordingLauncher launcher(true);
  ModalScript modal;
  std::string framed, cropped;
  std::vector<CellRef> round;
  std::vector<std::string> footers;
  NSRect frameBeforeDrag, frameAfterDrag;
  std::shared_ptr<KTRCropEffect> crop;
  int step = 0;
  auto tick = [&](KTRMainInterface* ui, const std::shared_ptr<NSWindow>& window, NSTimer& timer) {
    KTREditUtilityViewController* edit = ui->editUtilityController.get();
    auto list = edit->thumbListView();
    auto panel = edit->adjustEditView();
    auto footer = [&] { return edit->thumbListFooterView() ? edit->thumbListFooterView()->info() : "(no footer)"; };
    if (step == 0) {
      round = {addPhoto("A", 1200, 900, true), addPhoto("B", 900, 1200, true)};
      ui->toolbarTabView->selectTabViewItemAtIndex(WorkspaceTabIndexEdit);
      step = 1;
    } else if (step == 1 && list->numberOfImages() == 2 && list->isDrawingComplete()) {
      mouseClick(*list, NSMakePoint(NSMidX(list->frameOfCellAtIndex(0)), NSMidY(list->frameOfCellAtIndex(0))));
      footers.push_back(footer());
      panel->clickRightRotate(nullptr);   // what the header's rotation asks of the panel
      footers.push_back(footer());
      step = 2;
    } else if (step == 2 && list->isDrawingComplete()) {
      // The crop tool opened on the image, its frame dragged by its corner.
      panel->cropButton()->setState(1);
      crop = KTRCropEffect::effect();
      crop->setCropArea(NSMakeRect(0, 0, 160, 120));
      if (edit->effectPanelShouldSelectEffect(*panel, crop)) panel->setCurrentOperateEffect(crop);
      edit->effectPanelEffectDidChangeSetting(*panel, crop);
      frameBeforeDrag = list->cropFrame();
      const NSRect drawn = list->cropFrameInView();
      mouseDrag(*list, NSMakePoint(NSMinX(drawn), NSMinY(drawn)), NSMakePoint(NSMinX(drawn) - 120, NSMinY(drawn) - 90));
      frameAfterDrag = list->cropFrame();
      step = 3;
    } else if (step == 3 && list->isDrawingComplete()) {
      framed = saveScreenshot(*window, "edit-workspace-crop-frame");
      modal.alertButtonTitled("No");
      edit->effectPanelShouldStayInCrop(*panel, crop);
      panel->applyIfEnabled();
      footers.push_back(footer());
      step = 4;
    } else if (step == 4 && list->isDrawingComplete()) {
      cropped = saveScreenshot(*window, "edit-workspace-cropped");
      timer.invalidate();
      modal.alertButtonTitled("Yes");   // quitting with a round asks first
      NSApplication::sharedApplication().terminate();
    }
  };
  const int code = runApplicationTicks(
      30, [&] { return "the Edit workspace did not get through (step " + std::to_string(step) + ")"; }, tick);
  EXPECT_EQ(code, 0);
  ASSERT_EQ(footers.size(), 3u);
  EXPECT_EQ(footers[0], "1 of 2 images, 1200 x 900 (Photo)");
  EXPECT_EQ(footers[1], "1 of 2 images, 900 x 1200 (Photo)") << "turned";
  EXPECT_GT(frameAfterDrag.size.width, frameBeforeDrag.size.width) << "the corner pulled out";
  EXPECT_EQ(NSMaxX(frameAfterDrag), NSMaxX(frameBeforeDrag));
  EXPECT_EQ(NSMaxY(frameAfterDrag), NSMaxY(frameBeforeDrag)) << "the opposite corner stays";
  const int w = int(std::lround(frameAfterDrag.size.width * 75 / 72)), h = int(std::lround(frameAfterDrag.size.height * 75 / 72));
  EXPECT_EQ(footers[2], "1 of 2 images, " + std::to_string(w) + " x " + std::to_string(h) + " (Photo)");
  ASSERT_FALSE(round.empty());
  EXPECT_EQ(round[0]->appliedEffects().size(), 2u);
  EXPECT_FALSE(round[1]->canUndoEffect());
  EXPECT_FALSE(framed.empty());
  EXPECT_FALSE(cropped.empty());
}

}  // namespace
