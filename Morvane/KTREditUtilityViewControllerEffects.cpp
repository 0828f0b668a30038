// The Edit workspace as the delegate of its tool panel: what each kind of effect does to the
// list, the bars and the panel when it is chosen, changed, applied or cancelled; the panel's
// image-dependent content; and the tool tab view's delegate.
#include <algorithm>
#include <set>
#include <vector>

#include "AppKit/NSApplication.h"
#include "Foundation/FileManager.h"
#include "Foundation/Localization.h"
#include "Foundation/Log.h"
#include "Foundation/Path.h"
#include "KTRMorvaneUIKit/KTRAlertPanel.h"
#include "KTRMorvaneUIKit/KTRSlider.h"
#include "KTRMorvaneUtility/KTRCollageEffect.h"
#include "KTRMorvaneUtility/KTRCropEffect.h"
#include "KTRMorvaneUtility/KTRImageUtility.h"
#include "Morvane/KTREditUtilityViewController.h"
#include "Morvane/KTRScanFileManager.h"
#include "Morvane/KTRShareFolder.h"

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

// ---- Collages, merges and the kept crop ----

// Step C: the bar's items that have no use while a collage is shown.
void KTREditUtilityViewController::showCollageBar(bool shown) {
  std::vector<std::shared_ptr<NSView>> views;
  for (const ItemRef& item : {undoItem_, redoItem_, resetItem_, zoomoutItem_, zoominItem_, zoomSliderItem_,
                              zoomSeparator_, compareSeparateViewToggleItem_, deleteItem_, shareItem_, leftRotateItem_,
                              rightRotateItem_})
    if (item) views.push_back(item->view());
  for (const ItemRef& item : separatorItems_)
    if (item) views.push_back(item->view());
  if (thumbListFooterView_) views.push_back(thumbListFooterView_->infoLabel());
  if (zoom0Item_) views.push_back(zoom0Item_->view());
  for (const ItemRef& item : viewModeItems_)
    if (item) views.push_back(item->view());
  for (const std::shared_ptr<NSView>& view : views)
    if (view) view->setHidden(!shown);
}

bool KTREditUtilityViewController::startCollage(KTREffectPanelView& panel, const KTRImageEffectRef& effect) {
  auto list = thumbListView();
  if (!list || !dynamic_cast<KTRCollageEffect*>(effect.get())) return false;
  const std::string folder = KTRShareFolder::empty();
  if (folder.empty()) return false;
  showSingleViewForEffect(panel, effect->type());
  showCollageBar(false);
  const auto cells = KTRScanFileManager::sharedScanFileManager()->getThumbCellsForCurrentRoundScannedFiles();
  // One copy per image, in round order, each under a name of its own.
  std::set<std::string> taken;
  std::vector<std::pair<std::shared_ptr<KTRThumbItemCell>, std::string>> copies;
  std::vector<NSURL> files;
  for (const auto& cell : cells) {
    if (!cell) continue;
    std::string stem = stringByDeletingPathExtension(lastPathComponent(cell->imagePath()));
    if (stem.empty()) stem = "Image";
    std::string name = stem;
    for (int n = 2; taken.count(name); ++n) name = stem + "-" + std::to_string(n);
    taken.insert(name);
    const std::string path = stringByAppendingPathComponent(folder, name + ".jpg");
    copies.emplace_back(cell, path);
    files.push_back(NSURL::fileURLWithPath(path));
  }
  KTRShareFolder::writeCopies(copies);
  int64_t index = -1;
  if (effect->type() == EffectTypeMerge) {
    const NSUInteger first = selectedImageIndexes_.firstIndex();
    index = first < cells.size() ? int64_t(first) : 0;
    // A portrait image is merged with its neighbour side by side, any other one above it.
    if (auto* merge = dynamic_cast<KTRCollageEffect*>(effect.get()); merge && first < cells.size() && cells[first])
      merge->setStyleValue(cells[first]->displayImageWidth() < cells[first]->displayImageHeight()
                               ? KTRMergeStyleSideBySide
                               : KTRMergeStyleStacked);
  }
  list->startCollageWithFilesAndEffectImage(files, effect, index);
  return true;
}

void KTREditUtilityViewController::keepCroppedArea(const std::shared_ptr<KTRThumbItemCell>& cell, bool madeStep) {
  auto list = thumbListView();
  if (!list || !cell || !madeStep) return;
  KTRScanFileManager* store = KTRScanFileManager::sharedScanFileManager();
  // Whatever stops the flow takes the crop off the image again: the image itself keeps no crop.
  const std::string folder = KTRShareFolder::empty();
  std::string name;
  if (!folder.empty()) {
    bool needFind = true;
    int32_t index = 0;
    name = store->assignNewSaveFileNameFolderExtensionNeedFindAlwaysUseTimeNameIndexPdf(cell, folder, "tif", &needFind,
                                                                                       false, &index, nullptr);
  }
  const bool saved = !name.empty() && store->saveEditedFilesAsSelectedArray("tif", {cell}) == KTRSaveOutcome::Completed &&
                     NSFileManager::fileExistsAtPath(name);
  if (saved) {
    bSetNewPhotoActive_ = false;
    bInsertAftertActive_ = true;
    addPhotoIntoRound({name});
  } else {
    NSLog("The cropped area could not be kept: %@", name);
  }
  list->applyPreviousEffect();
  list->setNeedsDisplay(true);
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
  if (isCollage(type)) return startCollage(panel, effect);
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
  if (!effect || !list) return;
  if (isCollage(effect->type())) {
    list->changeCollageForEffect(effect);
    return;
  }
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
  if (!effect) return;
  const int64_t type = effect->type();
  if (isCollage(type)) {
    const std::string path = list ? list->applyCollage() : std::string();
    if (path.empty()) {
      NSLog("The collage could not be made; the tools stay open.");
      return;
    }
    if (lastPathComponent(path).rfind("5_", 0) == 0) setStyle5_ = true;
    bSetNewPhotoActive_ = true;
    bInsertAftertActive_ = true;
    addPhotoIntoRound({path});
    restorePreviousView();
    showCollageBar(true);
    if (adjustEditView_) adjustEditView_->turnAllControllersOff();
    return;
  }
  const bool keepArea = type == EffectTypeCrop && stayInCrop_;
  std::shared_ptr<KTRThumbItemCell> cropped;
  size_t stepsBefore = 0;
  if (list) {
    if (keepArea && list->selectedItems().size() == 1) {
      cropped = list->selectedItems().front();
      stepsBefore = cropped->appliedEffects().size();
    }
    if (framesArea(type)) list->applyCropAreaForEffect(effect, stayInCrop_);
    list->applyEffectOperation(effect, stayInCrop_);
  }
  // Another area to crop: the framed area joins the round as an image of its own, and the crop
  // tool stays open on the image.
  if (keepArea) {
    keepCroppedArea(cropped, cropped && cropped->appliedEffects().size() > stepsBefore);
    return;
  }
  if (restoresView(type)) restorePreviousView();
  updateUndoItems(true);
  if (!keepsToolsOpen(type) && adjustEditView_) adjustEditView_->turnAllControllersOff();
  resetImageForContentOfEffectButtonsAndCloseButton(false);
  updateFooterInfo();
  stayInCrop_ = false;
}

void KTREditUtilityViewController::effectPanelDidCancelEffect(KTREffectPanelView&, const KTRImageEffectRef& effect) {
  stayInCrop_ = false;
  if (!effect) return;
  const int64_t type = effect->type();
  if (isCollage(type)) {
    if (auto list = thumbListView()) list->cancelCollageOperation();
    restorePreviousView();
    showCollageBar(true);
    return;
  }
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
  // The Save button applying a pending crop crops the image itself without asking: it promises to
  // apply the edit, and a Yes would keep the framed area as a new image and leave this one whole.
  stayInCrop_ = !bApplyAdjustIfEnabled_ && alert->runModal() == NSAlertFirstButtonReturn;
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
