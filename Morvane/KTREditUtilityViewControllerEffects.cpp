// The Edit workspace as the delegate of its tool panel: what each kind of effect does to the
// list, the bars and the panel when it is chosen, changed, applied or cancelled; the panel's
// image-dependent content; and the tool tab view's delegate.
#include <algorithm>
#include <vector>

#include "AppKit/NSApplication.h"
#include "Foundation/Localization.h"
#include "Foundation/Log.h"
#include "KTRMorvaneUIKit/KTRAlertPanel.h"
#include "KTRMorvaneUIKit/KTRSlider.h"
#include "KTRMorvaneUtility/KTRCropEffect.h"
#include "KTRMorvaneUtility/KTRImageUtility.h"
#include "Morvane/KTREditUtilityViewController.h"
#include "Morvane/KTRScanFileManager.h"

namespace {

std::string localized(const std::string& key) { return NSLocalizedStringFromTable(key, "MorvaneLocalized"); }

bool isOneOf(int64_t type, std::initializer_list<int64_t> types) {
  return std::find(types.begin(), types.end(), type) != types.end();
}

// The tools that work on the one image shown large.
bool needsSingleView(int64_t type) {
  return isOneOf(type, {EffectTypeCrop, EffectTypeRotate, EffectTypeArbitrary, EffectTypeAntiRedEye, EffectTypeBorder});
}
// Those whose apply or cancel gives the view back.
bool restoresView(int64_t type) {
  return isOneOf(type, {EffectTypeCrop, EffectTypeRotate, EffectTypeArbitrary, EffectTypeAntiRedEye});
}
bool framesArea(int64_t type) { return type == EffectTypeCrop || type == EffectTypeAntiRedEye; }
// Effect types of the framework after whose apply the tools stay open.
bool keepsToolsOpen(int64_t type) { return isOneOf(type, {3, 4, 26, 30}); }
bool isCollage(int64_t type) { return type == EffectTypeCollage || type == EffectTypeMerge; }

void enable(const std::shared_ptr<KTRToolbarItem>& item, bool enabled) {
  if (item) item->setEnabled(enabled);
}

}  // namespace

// ---- The steps the effects share ----

// The single view for a tool: switched to as its item would, unless it is on already (then
// nothing is given back later); the switch closes every tool, so the tool's button is opened
// again.
void KTREditUtilityViewController::showSingleViewForEffect(KTREffectPanelView& panel, int64_t type) {
  const std::vector<ItemRef> items = viewModeItems_;
  const auto single = std::find_if(items.begin(), items.end(), [](const ItemRef& item) {
    return item && item->identifier() == KTRToolbarItemThumbSingleViewItem;
  });
  if (single == items.end()) return;
  const std::shared_ptr<NSView> view = (*single)->view();
  auto* button = dynamic_cast<KTRButton*>(view.get());
  if (button && button->state() != NSControlStateValueOff) {
    previousViewType_ = KTRToolbarItemThumbSingleViewItem;
    return;
  }
  clickSingleMode(view.get());
  std::shared_ptr<KTRDropdownButton> tool;
  if (isCollage(type)) {
    if (adjustEditView_) tool = adjustEditView_->mergeButton();
  } else if (auto* sender = dynamic_cast<KTRAdjustEditPanelView*>(&panel)) {
    switch (type) {
      case EffectTypeCrop: tool = sender->cropButton(); break;
      case EffectTypeArbitrary: tool = sender->arbitraryButton(); break;
      case EffectTypeBorder: tool = sender->borderButton(); break;
      case EffectTypeAntiRedEye: tool = sender->antiRedEyeButton(); break;
      case EffectTypeRotate: tool = sender->rotateButton(); break;
      default: break;
    }
  }
  if (tool) tool->setState(1);
}

// The view that was on before a tool forced the single one, through its own item.
void KTREditUtilityViewController::restorePreviousView() {
  if (previousViewType_ == KTRToolbarItemThumbSingleViewItem) return;
  const std::vector<ItemRef> items = viewModeItems_;
  for (const ItemRef& item : items) {
    if (!item || item->identifier() != previousViewType_) continue;
    const std::shared_ptr<NSView> view = item->view();
    if (auto* control = dynamic_cast<NSControl*>(view.get()))
      NSApplication::sharedApplication().sendAction([control, keep = view] { control->sendAction(); });
    return;
  }
}

std::optional<bool> KTREditUtilityViewController::selectedImageIsColour() const {
  if (selectedImageIndexes_.count() != 1) return std::nullopt;
  const auto cells = KTRScanFileManager::sharedScanFileManager()->getThumbCellsForCurrentRoundScannedFiles();
  const NSUInteger first = selectedImageIndexes_.firstIndex();
  if (first >= cells.size() || !cells[first]) return std::nullopt;
  const KTRImageBufferRef original = cells[first]->getOriginalImageData();
  if (!original) return std::nullopt;
  const int mode = KTRImageUtility::sharedImageUtility().getModeOfImageData(original.get());
  return mode == KTRImageModeRGB8 || mode == KTRImageModeRGB16;
}

// After an apply: Undo, Redo and Reset as the selected image's history now is (an edit that
// made no step leaves its Redo). After a cancel only what the history no longer allows is
// turned off, and Reset follows it.
void KTREditUtilityViewController::updateUndoItems(bool afterApply) {
  auto list = thumbListView();
  const bool canUndo = list && list->itemCanUndo(), canRedo = list && list->itemCanRedo();
  if (afterApply || !canUndo) enable(undoItem_, canUndo);
  if (afterApply || !canRedo) enable(redoItem_, canRedo);
  enable(resetItem_, canUndo || canRedo);
}

// ---- The delegate ----

bool KTREditUtilityViewController::effectPanelShouldSelectEffect(KTREffectPanelView& panel,
                                                                 const KTRImageEffectRef& effect) {
  if (!effect) return false;
  const int64_t type = effect->type();
  if (type == EffectTypeBackground || type == EffectTypeRemovePunchHole) {
    if (auto colour = selectedImageIsColour(); colour && adjustEditView_) adjustEditView_->setColorMode(*colour);
    return true;
  }
  // Collages and merges are made by a later part of the workspace: none is started.
  if (isCollage(type)) return false;
  if (needsSingleView(type)) showSingleViewForEffect(panel, type);
  auto list = thumbListView();
  const bool ok = list && list->prepareForDoingEffect(effect);
  if (!ok) return false;
  if (isOneOf(type, {EffectTypeCrop, EffectTypeRotate, EffectTypeArbitrary, EffectTypeAntiRedEye})) {
    if (auto* slider = zoomSliderItem_ ? dynamic_cast<KTRSlider*>(zoomSliderItem_->view().get()) : nullptr) {
      slider->setCurrentValue(slider->minValue());
      list->zoomImageWithScaleFactor(slider->currentValue());
    }
  } else if (type == EffectTypeAdvanced || type == EffectTypeBorder) {
    if (auto colour = selectedImageIsColour(); colour && adjustEditView_) {
      if (type == EffectTypeAdvanced) adjustEditView_->setColorMode(*colour);
      else adjustEditView_->setBorderColorMode(*colour);
    }
  }
  return true;
}

void KTREditUtilityViewController::effectPanelEffectDidChangeSetting(KTREffectPanelView&,
                                                                     const KTRImageEffectRef& effect) {
  auto list = thumbListView();
  if (!effect || !list || isCollage(effect->type())) return;
  if (framesArea(effect->type())) {
    // The frame takes the size of the tool's area, held to its ratio unless free.
    if (auto* crop = dynamic_cast<KTRCropEffect*>(effect.get()))
      list->startCropWithSizePreserveAspectRatio(crop->cropArea().size, crop->cropRatio() != CropRatioFree);
    return;
  }
  list->implementEffect(effect);
}

void KTREditUtilityViewController::effectPanelDidApplyEffect(KTREffectPanelView&, const KTRImageEffectRef& effect) {
  auto list = thumbListView();
  if (!effect || isCollage(effect->type())) return;
  const int64_t type = effect->type();
  if (list) {
    if (framesArea(type)) list->applyCropAreaForEffect(effect, stayInCrop_);
    list->applyEffectOperation(effect, stayInCrop_);
  }
  // Another area to crop: the crop tool stays open on the image (the cropped area joins the
  // round in a later part of the workspace).
  if (type == EffectTypeCrop && stayInCrop_) return;
  if (restoresView(type)) restorePreviousView();
  updateUndoItems(true);
  if (!keepsToolsOpen(type) && adjustEditView_) adjustEditView_->turnAllControllersOff();
  resetImageForContentOfEffectButtonsAndCloseButton(false);
  updateFooterInfo();
  stayInCrop_ = false;
}

void KTREditUtilityViewController::effectPanelDidCancelEffect(KTREffectPanelView&, const KTRImageEffectRef& effect) {
  stayInCrop_ = false;
  if (!effect || isCollage(effect->type())) return;
  const int64_t type = effect->type();
  if (auto list = thumbListView()) {
    if (framesArea(type)) list->cancelCropOperation();
    list->cancelEffectOperation();
  }
  if (restoresView(type)) restorePreviousView();
  updateUndoItems(false);
  if (type == EffectTypeResize) resetResizeEffectButtonsAndCloseButton(true);
}

bool KTREditUtilityViewController::effectPanelShouldStayInCrop(KTREffectPanelView&, const KTRImageEffectRef& effect) {
  stayInCrop_ = false;
  if (!effect || effect->type() != EffectTypeCrop) return false;
  auto alert = KTRAlertPanel::init();
  alert->setMessage(localized("Do you want to crop another area?"));
  alert->addButtonWithTitle(localized("Yes"));
  alert->addButtonWithTitle(localized("No"));
  // The Save button applying a pending crop takes Yes without asking.
  stayInCrop_ = bApplyAdjustIfEnabled_ || alert->runModal() == NSAlertFirstButtonReturn;
  return stayInCrop_;
}

// ---- The panel's image-dependent content ----

std::shared_ptr<KTRThumbItemCell> KTREditUtilityViewController::itemForPanelContent() const {
  auto list = thumbListView();
  if (!list) return nullptr;
  const auto items = list->thumbItems();
  if (items.empty()) return nullptr;
  const NSUInteger selected = list->selectedItemIndexes().firstIndex();
  const bool shown = list->type() != ThumbListTypeGrid && selected != NSNotFound && selected < items.size();
  return items[shown ? selected : 0];
}

void KTREditUtilityViewController::resetImageForContentOfEffectButtonsAndCloseButton(bool closeFlag) {
  auto list = thumbListView();
  if (!adjustEditView_ || !list) return;
  if (list->numberOfImages() < 1) {
    adjustEditView_->changeThumbImageAndCloseDropdownButton(nullptr, closeFlag);
    return;
  }
  const auto item = itemForPanelContent();
  if (!item) return;
  const KTRImageBufferRef thumb = item->getThumbImageData();
  adjustEditView_->changeThumbImageAndCloseDropdownButton(thumb.get(), closeFlag);
  adjustEditView_->getWidthOfThumbImageAndHightAndResolutionAndRatioAndResizeResolution(
      item->displayImageWidth(), item->displayImageHeight(), item->imageResolution(), item->displayImageRatio(),
      item->getResizeImageResolution());
}

void KTREditUtilityViewController::resetResizeEffectButtonsAndCloseButton(bool) {
  const auto item = itemForPanelContent();
  if (!adjustEditView_ || !item) return;
  adjustEditView_->getWidthOfThumbImageAndHightAndResolutionAndRatioAndResizeResolution(
      item->displayImageWidth(), item->displayImageHeight(), item->imageResolution(), item->displayImageRatio(),
      item->getResizeImageResolution());
}

// ---- The tool tab view ----

bool KTREditUtilityViewController::KTRTabViewShouldSelectTabViewItem(KTRTabView&, KTRTabViewItem&) { return true; }

void KTREditUtilityViewController::KTRTabViewWillSelectTabViewItem(KTRTabView&, KTRTabViewItem& item) {
  NSLog("will select tab item { %@ }", item.title());
}

void KTREditUtilityViewController::KTRTabViewDidSelectTabViewItem(KTRTabView&, KTRTabViewItem& item) {
  NSLog("select tab item { %@ }", item.title());
  if (adjustEditView_) adjustEditView_->turnAllControllersOff();
}
