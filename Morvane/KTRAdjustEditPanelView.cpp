/*
 * Builds a column of closed drop-down tools and holds the state that the Edit workspace pushes
 * into it. The factory constructs the panel and then fills it, wiring the buttons so that opening
 * one closes the others. Quarter turns go from the click methods through one shared helper to the
 * delegate and the base class. The remaining methods store colour, size and preview values for the
 * tools, and the smallest height is shared by all panels of the run.
 */
#include "Morvane/KTRAdjustEditPanelView.h"

#include <algorithm>

#include "Foundation/Localization.h"
#include "KTRMorvaneUtility/KTRImageUtility.h"
#include "KTRMorvaneUtility/KTRMorvaneCommonUtility.h"
#include "KTRMorvaneUtility/KTRRotateEffect.h"

namespace {

constexpr double kToolWidth = 294;
constexpr double kToolHeight = 48;
constexpr double kRepairContentHeight = 230;

// The smallest height any panel had, for the whole run.
double gSmallestHeight = 10000;

std::string localized(const char* key) { return NSLocalizedStringFromTable(key, "MorvaneLocalized"); }

}  // namespace

std::shared_ptr<KTRAdjustEditPanelView> KTRAdjustEditPanelView::initWithFrame(NSRect frame) {
  // The constructor alone leaves the panel without tools, so the button accessors answer null
  // until the setup has run.
  auto panel = std::make_shared<KTRAdjustEditPanelView>(frame);
  panel->setupAdjustView();
  return panel;
}

KTRAdjustEditPanelView::KTRAdjustEditPanelView(NSRect frame) : KTREffectPanelView(frame) {}

KTRAdjustEditPanelView::~KTRAdjustEditPanelView() = default;

// The nine tools, touching, from the top, in this order.
void KTRAdjustEditPanelView::setupAdjustView() {
  // With no margin and no gap, nine closed tools of 48 points take 432 points.
  setYMargin(0);
  setVerticalSpace(0);
  struct Tool {
    // Points at the panel's own field, so the loop can store the new button there.
    std::shared_ptr<KTRDropdownButton>* member;
    const char* title;
  };
  const Tool tools[] = {
      {&oldPhotoRepairButton_, "Effect"},      {&cropButton_, "Crop"},
      {&rotateButton_, "Rotate"},              {&arbitraryButton_, "Arbitrary"},
      {&backgroundButton_, "Background"},      {&removeDotsButton_, "Remove Dots"},
      {&removePunchHoleButton_, "Remove Punch Hole..."},
      {&mergeButton_, "Merge"},                {&advancedButton_, "Advanced"},
  };
  for (const Tool& tool : tools) {
    auto button = KTRDropdownButton::initWithFrame(NSMakeRect(0, 0, kToolWidth, kToolHeight));
    button->setTitle(localized(tool.title));
    // The tooltip has its own key, without the dots. The std::string makes this a comparison of
    // text, not of pointers.
    if (std::string(tool.title) == "Remove Punch Hole...") button->setToolTip(localized("Remove Punch Hole"));
    button->setTarget(this);
    // Opening a tool closes the others; the tools' contents come with the Adjust panel itself.
    button->setAction([this](NSControl& sender) {
      // A sender that is not a drop-down becomes null here.
      turnAllControllersOffExceptController(dynamic_cast<KTRDropdownButton*>(&sender));
    });
    *tool.member = button;
    addItem(button);
    controllers().push_back(button);
  }
}

void KTRAdjustEditPanelView::rotate(const KTRDropdownButton* sender, int64_t mode) {
  turnAllControllersOffExceptController(sender);
  auto effect = KTRRotateEffect::effect();
  effect->rotateModes().push_back(mode);
  effect->appendRotateMode(mode);
  // A delegate that does not answer this question is not asked, and the new effect is then not
  // made current.
  if (KTREffectPanelViewDelegate* d = delegate())
    if (d->respondsToEffectPanelShouldSelectEffect() && d->effectPanelShouldSelectEffect(*this, effect))
      setCurrentOperateEffect(effect);
  applyEffectOperation();
}

void KTRAdjustEditPanelView::clickRightRotate(const KTRDropdownButton* sender) { rotate(sender, RotateModeRight); }
void KTRAdjustEditPanelView::clickLeftRotate(const KTRDropdownButton* sender) { rotate(sender, RotateModeLeft); }

void KTRAdjustEditPanelView::doRelayout() {
  const double height = frame().size.height;
  // Taking the minimum first keeps the growth below from going negative.
  gSmallestHeight = std::min(gSmallestHeight, height);
  relayout();
  // If the smallest height is 700, a panel of 900 gets 900 - 700 + 230 = 430.
  oldPhotoRepairContentHeight_ = height - gSmallestHeight + kRepairContentHeight;
}

void KTRAdjustEditPanelView::setColorMode(bool colour) { colorMode_ = colour; }

void KTRAdjustEditPanelView::setBorderColorMode(bool colour) {
  colorMode_ = colour;
  if (!colour) {
    // Red 0.9, green 0.3 and blue 0.3 give 0.5. The result replaces the stored colour, so
    // returning to colour mode does not bring the old one back.
    const double grey = (borderColor_.redComponent() + borderColor_.greenComponent() + borderColor_.blueComponent()) / 3;
    borderColor_ = NSColor::colorWithSRGBRed(grey, grey, grey, borderColor_.alphaComponent());
  }
}

void KTRAdjustEditPanelView::changeThumbImageAndCloseDropdownButton(const KTRImageBuffer* thumbData, bool) {
  if (!thumbData) return;
  KTRImageUtility& images = KTRImageUtility::sharedImageUtility();
  KTRImageBuffer* copy = images.copyImageBuffer(thumbData);
  if (!copy) return;
  const int64_t w = int64_t(images.getWidthOfImageData(copy)), h = int64_t(images.getHeightOfImageData(copy));
  const int64_t side = std::min(w, h);
  const uint64_t thumbDpi = KTRMorvaneCommonUtility::sharedCommonUtility().getThumbResolution();
  // A 300 x 200 copy is cut to 200 x 200 from x 50, y 0. An empty image fails here.
  bool ok = side > 0 && images.cropImageDataWithPixelCropRect(copy, {(w - side) / 2, (h - side) / 2, side, side});
  // Resolution is only ever lowered: a copy at or below the thumbnail resolution keeps its own.
  if (ok && images.getResolutionOfImageBuffer(copy) > thumbDpi) ok = images.resizeScanDataToDPI(copy, thumbDpi);
  if (!ok) {
    // Nothing owns the copy yet, so it is deleted by hand; the earlier preview stays in place.
    images.deleteImageBuffer(copy);
    return;
  }
  // From here the reference owns the copy, and its deleter gives the buffer back to the image
  // utility.
  previewSource_ = KTRImageBufferRef(copy, [](const KTRImageBuffer* b) {
    KTRImageBuffer* owned = const_cast<KTRImageBuffer*>(b);
    KTRImageUtility::sharedImageUtility().deleteImageBuffer(owned);
  });
}

void KTRAdjustEditPanelView::getWidthOfThumbImageAndHightAndResolutionAndRatioAndResizeResolution(
    int64_t width, int64_t height, int64_t resolution, int64_t ratio, int64_t resizeResolution) {
  imageWidth_ = width;
  imageHeight_ = height;
  imageResolution_ = resolution;
  imageRatio_ = ratio;
  resizeWidthText_ = std::to_string(width);
  resizeHeightText_ = std::to_string(height);
  // This text comes from the resize resolution, not from the image's own.
  resizeResolutionText_ = std::to_string(resizeResolution);
}

void KTRAdjustEditPanelView::drawRect(NSRect) {}
