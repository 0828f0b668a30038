#pragma once
// The Edit workspace: the thumbnail list of the current round on the left, the tool column on
// the right (the tool tab view with the one Adjust panel, above the button panel with Save,
// Next scan and Load next image) and the description bar along the bottom. Main thread only.
//
// The main interface creates the controller with its view (the observers are registered
// then, before any outlet is set), sets the four outlets, makes the controller the list's data
// source and delegate and the tool tab view's delegate, and wakes it: awakeFromNib builds the
// tool column, the button panel and the description bar, and reads the photo limit. Every
// frame change of the workspace view lays the workspace out again.
//
// The list's bars are built when the list first asks for them, the header before the footer:
// the header carries Back, Delete, the two rotations, Reset, Undo and Redo; the footer the
// information text about the selected image, the toggle between the single and the compare
// view, and the zoom items (shown in those two views only). The grid is the view after waking,
// until a reload finds no image selected and switches to the single view.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AppKit/NSView.h"
#include "AppKit/NSWindow.h"
#include "Foundation/RunLoop.h"
#include "Foundation/IndexSet.h"
#include "Foundation/NotificationCenter.h"
#include "Foundation/Path.h"
#include "KTRMorvaneUIKit/KTRButton.h"
#include "KTRMorvaneUIKit/KTREffectPanelView.h"
#include "KTRMorvaneUIKit/KTRPanelView.h"
#include "KTRMorvaneUIKit/KTRSaveSharePanel.h"
#include "KTRMorvaneUIKit/KTRTabView.h"
#include "KTRMorvaneUIKit/KTRTabViewItem.h"
#include "KTRMorvaneUIKit/KTRThumbItemCell.h"
#include "KTRMorvaneUIKit/KTRThumbListView.h"
#include "KTRMorvaneUIKit/KTRToolbar.h"
#include "KTRMorvaneUIKit/KTRToolbarItem.h"
#include "Morvane/KTRAdjustEditPanelView.h"
#include "Morvane/KTRScanUtilityDelegate.h"
#include "Morvane/KTRScanUtilityNotifyDelegate.h"

class KTREditUtilityViewController : public KTRThumbListViewDataSource,
                                     public KTRThumbListViewDelegate,
                                     public KTRTabViewDelegate,
                                     public KTREffectPanelViewDelegate,
                                     public KTRScanUtilityNotifyDelegate,
                                     public KTRSaveSharePanelDelegate {
 public:
  // Creates the view and registers the observers, in this order: will-move-to-Scan and
  // will-move-to-View (leaving Edit), application will terminate, will-move-to-Edit,
  // did-move-to-Edit, and window will close (from any window: mainWindow is not set yet; the
  // handler picks the main window). makePanel makes the Adjust panel at wake
  // (KTRAdjustEditPanelView::initWithFrame when empty).
  explicit KTREditUtilityViewController(NSRect frame, KTRAdjustEditPanelMaker makePanel = {});
  ~KTREditUtilityViewController() override;
  KTREditUtilityViewController(const KTREditUtilityViewController&) = delete;
  KTREditUtilityViewController& operator=(const KTREditUtilityViewController&) = delete;

  std::shared_ptr<NSView> view() const { return view_; }

  // The build, once the outlets are set (see the file comment).
  void awakeFromNib();
  // The layout, on every frame change of the workspace view.
  void viewDidChangeFrame(const NSNotification& notification);

  // ---- Notification handlers ----
  // Scan or View is about to be entered (whichever workspace is shown): the tools close, the
  // tool tab view shows its first item, the list lets its cells go, the round is emptied unless
  // a next scan is pending (bNextScan; the files stay on disk), the scan bridge is told whether
  // one is, and a pending start of continuous scanning is dropped.
  void morvaneWillLeaveEditUtility(const NSNotification& notification);
  // Edit is about to be entered: the controller hears the scan bridge's did-scan relay from now
  // on (also while other workspaces are shown), and no arriving image is selected yet.
  void morvaneWillMoveToEditUtility(const NSNotification& notification);
  // Edit was entered: the list selects the first of the store's selected images (by identity;
  // nothing when the round no longer holds it), or the first image when the store has none
  // selected, and the store's selection is emptied; dragging reorders; no next scan is pending.
  // The settings' one-shot "ScanUtility"/"StartContinuousScan" is read and set NO (a missing or
  // unreadable settings file is not written); when it was YES and the profile's
  // "ScanUtility"/"Current"/"ApplyContinuousScan" is YES, continuous scanning starts 1 s later
  // (a default-mode timer: never while a modal run is open) with the profile's
  // "ContinuousScanSeconds" (missing: 0; below 0: 0).
  void morvaneDidMoveToEditUtility(const NSNotification& notification);
  // Removes every observation of the controller.
  void applicationWillTerminate(const NSNotification& notification);
  // The main window closing while Edit is shown steps back as the Back item does; any other
  // window, another workspace shown, or the close that hiding the application makes, changes
  // nothing.
  void windowWillClose(const NSNotification& notification);

  // ---- Actions of the button panel and the header's Back ----
  // Save: with a tool open, asks whether to apply it and go on ("Save": its Apply is made
  // when enabled; "Cancel": nothing changes); then the tools close and a round started by a
  // scanner button is saved at once through the save bridge (asking first, not finishing a
  // failed hand-off), any other round goes on to the Save workspace.
  void clickNextToSave(KTRButton& sender);
  // Next scan: the Scan workspace scans another image into the round while Edit stays shown;
  // the image is selected when it arrives; the colour panel closes.
  void clickNextScan(KTRButton& sender);
  // Load next image: image files chosen in an open panel (png, bmp, jpeg, jpg, tif, tiff)
  // are imported into the round in the panel's order and the last of them is selected; a
  // choice that would take the round over the photo limit is refused as a whole with a
  // message. Scanner buttons are paused meanwhile.
  void clickFilesOpen(KTRButton& sender);
  // Back to the previous workspace (the tab bar's leave-editing guard may keep Edit); the
  // colour panel closes.
  void clickBack(void* sender);
  // Saves the edits of every image of the round (not on any control).
  void clickSave(void* sender);
  // The shared settings menu (not on any control).
  void clickPrefSetting(void* sender);

  // ---- The header's Delete, rotations, Reset, Undo and Redo ----
  // Delete: asks, and on Yes deletes the first selected image (its own file goes, its working
  // copy stays for an undo) and selects the image that took its place (the last one when it
  // was last); the last image deleted steps back to Scan. Nothing is asked without a selected
  // image of the round. Only a confirmed delete is recorded. Scanner buttons are paused
  // meanwhile.
  void clickDelete(NSView* sender);
  // A quarter turn of the selected image as a step of its history; the footer follows.
  void clickLeftRotate(NSView* sender);
  void clickRightRotate(NSView* sender);
  // Asks, and on Yes drops every edit of the selected image. Scanner buttons are paused.
  void clickReset(NSView* sender);
  // One edit step of the selected image back or forward; the items follow what is left.
  void clickUndo(NSView* sender);
  void clickRedo(NSView* sender);

  // ---- The list's Delete, undo and redo keys (KTRThumbListViewDataSource) ----
  // Delete asks as the header's Delete does. Undo right after a delete brings the deleted
  // image back (at the end of the round, from its working copy, under its own file URL) and
  // selects it; otherwise it undoes an edit step. Redo right after a delete asks the delete
  // again for the current selection; otherwise it redoes an edit step.
  bool respondsToDoDelete() const override { return true; }
  void doDelete() override;
  bool respondsToDoUndo() const override { return true; }
  void doUndo() override;
  bool respondsToDoRedo() const override { return true; }
  void doRedo() override;
  // The undo of the recorded delete (once): each deleted image is added again; the list
  // reloads. Nothing without a record.
  void doUnDelete();
  // Selects the images doUnDelete brought back (by identity), as clicks on their cells.
  void findLastSelectedItems();
  // YES while the last header action was a confirmed delete not yet undone.
  bool lastActionIsDelete() const { return lastActionIsDelete_; }

  // ---- View modes (sender: the mode item's view, turned on) ----
  // Each closes the panel's tools, turns the mode item that was on off (remembering its
  // identifier in previousViewType), turns the sender on, sets the list up for its view, and
  // refreshes the panel's previews. The grid hides the zoom items, takes Undo and Redo off the
  // header and disables the tools that need one image; the other three do the opposite.
  void clickGridMode(NSView* sender);
  void clickSingleMode(NSView* sender);
  void clickCompareSeparateMode(NSView* sender);
  void clickCompareSplitMode(NSView* sender);
  // The footer's toggle (its state already flipped): on, the compare view; off, the single view.
  void clickCompareSeparateToggle(NSView* sender);

  // ---- Zoom of the single and compare views, through the footer's slider ----
  // In, out: a tenth of the slider's range, kept inside it; zoom0: to the slider's minimum.
  // The list is zoomed only when the value changed.
  void zoomInImage(NSView* sender);
  void zoomOutImage(NSView* sender);
  void zoom0Image(NSView* sender);
  // A slider move: the list is zoomed 0.1 s after the last of a quick series of moves (a
  // default-mode timer: never while a modal run is open).
  void zoomImage(NSView* sender);
  void zoomImageForTimer(NSTimer& timer);
  bool isZoomPending() const { return zoomImageTimer_ && zoomImageTimer_->isValid(); }

  // The footer's information: "f of n image(s), w x h" for the first image of
  // selectedImageIndexes, with its kind; empty when no image of the round is selected.
  void updateFooterInfo();
  // ---- KTREffectPanelViewDelegate: the tool panel's edits of the selected image ----
  // By the effect's type (KTREditUtilityViewControllerEffects.cpp): the tools that need one
  // image shown large switch the list to the single view and give it back after their apply or
  // cancel; the list prepares, previews, applies and drops the edit; the crop tool frames its
  // area on the image and asks whether to crop another area. Nothing is prepared, previewed,
  // applied or looked up without exactly one selected image.
  bool respondsToEffectPanelShouldSelectEffect() const override { return true; }
  bool effectPanelShouldSelectEffect(KTREffectPanelView& panel, const KTRImageEffectRef& effect) override;
  bool respondsToEffectPanelEffectDidChangeSetting() const override { return true; }
  void effectPanelEffectDidChangeSetting(KTREffectPanelView& panel, const KTRImageEffectRef& effect) override;
  bool respondsToEffectPanelDidApplyEffect() const override { return true; }
  void effectPanelDidApplyEffect(KTREffectPanelView& panel, const KTRImageEffectRef& effect) override;
  bool respondsToEffectPanelDidCancelEffect() const override { return true; }
  void effectPanelDidCancelEffect(KTREffectPanelView& panel, const KTRImageEffectRef& effect) override;
  bool respondsToEffectPanelShouldStayInCrop() const override { return true; }
  bool effectPanelShouldStayInCrop(KTREffectPanelView& panel, const KTRImageEffectRef& effect) override;
  // Collages and merges (types 14 and 31) work on JPEG copies of the whole round in the share
  // folder (KTRShareFolder), named after each image's file (a name already taken in the same
  // collage gets "-2", "-3", ...); the list shows the picture in the single view while the
  // bar's items are hidden; an applied picture joins the round right after the selected image,
  // selected (a merge of style 5 flagged so), and a picture that could not be made leaves the
  // tools open. A crop applied after "crop another area" was answered Yes saves the framed area
  // as "<base>-0001.tif" in the emptied share folder and adds that file right after the image,
  // which keeps no crop and stays selected; nothing is added when the save failed. A share
  // folder that cannot be emptied stops the command (logged), changing nothing.
  // Refreshes the panel's previews and figures from the image shown (the first selected in
  // the single and compare views, else the first of the list); an empty list gives the panel
  // no image.
  void resetImageForContentOfEffectButtonsAndCloseButton(bool closeFlag);
  // Gives the panel the figures of the image shown again (after a cancelled resize); the flag
  // is not read; an empty list changes nothing.
  void resetResizeEffectButtonsAndCloseButton(bool flag);

  // ---- Sharing the round's images ----
  // Opens the shared save/share panel for share targets, telling how many images are selected;
  // the panel answers through KTRSaveSharePanelDidSelectForSave.
  void clickShare(NSView* sender);
  // A share target chosen (forSave is not read): the share folder is emptied; Dropbox (6) and
  // iCloud Drive (9) get the preferences' save format and the selected cells; every other
  // choice first gets JPEG copies of the selected images in the share folder, named by date
  // from 0001 in selection order, which point the images at them, and the targets 0-5, 7 and 8
  // get the copies' URLs (merges of style 5 left out; the printer prints them after the
  // others at their own size, and iCloud Photos is called with the panel hidden). A choice
  // outside 0-9 calls no target. An image that gets no number or whose copy was not written
  // is neither copied nor passed on, and the user is told.
  void KTRSaveSharePanelDidSelectForSave(long choice, bool forSave) override;
  // A share item of the header bar (sender: its view) shares the chosen images as the share
  // command does (the selected ones; every image in the grid); an identifier that names no
  // target, or a sender that is no item's view, does nothing.
  void clickActionItem(NSView* sender);

  // ---- KTRTabViewDelegate of the tool tab view: a tab chosen closes every tool ----
  bool KTRTabViewShouldSelectTabViewItem(KTRTabView& tabView, KTRTabViewItem& item) override;
  void KTRTabViewWillSelectTabViewItem(KTRTabView& tabView, KTRTabViewItem& item) override;
  void KTRTabViewDidSelectTabViewItem(KTRTabView& tabView, KTRTabViewItem& item) override;

  // ---- KTRThumbListViewDataSource: the current round ----
  int64_t numberOfImageCellsForThumbListView(KTRThumbListView& list) override;
  std::shared_ptr<KTRThumbItemCell> thumbListViewCellAtIndex(KTRThumbListView& list, uint64_t index) override;
  double widthForCellInThumbListView(KTRThumbListView& list) override;    // 216 in the grid, else 52
  double heightForCellInThumbListView(KTRThumbListView& list) override;   // 248 in the grid, else 52
  // The bars, built at the first request (none for a list of type 3).
  std::shared_ptr<NSView> headerViewForThumbListView(KTRThumbListView& list) override;
  std::shared_ptr<NSView> footerViewForThumbListView(KTRThumbListView& list) override;
  void thumbListViewDidReloadData(KTRThumbListView& list) override;
  // The selected cells dropped onto target: the round is reordered by the store (images and
  // their files together), the list reloaded and the moved cells selected again. An empty
  // selection or a target outside the round changes nothing.
  bool respondsToAfterDragFilesTo() const override { return true; }
  void afterDragFilesTo(uint64_t targetIndex) override;

  // ---- KTRThumbListViewDelegate: the controller's record of the selection ----
  void thumbListViewDidSelectCellAtIndex(KTRThumbListView& list, uint64_t index) override;
  void thumbListViewDidDeselectCellAtIndex(KTRThumbListView& list, uint64_t index) override;

  // ---- Continuous scanning ----
  // The loop the one-shot timer starts, with the seconds of its user information
  // {"ContinuousScanSeconds": n}: the scanner poll discards button presses for its whole length
  // (skipScan YES, then NO); each round shows the countdown panel and, when it answers 1, scans
  // once (the new image selected). It stops at any other answer, at a scan that did not run
  // (result other than 1), or once Edit is no longer shown.
  void doContinuousScanTimer(NSTimer& timer);
  // The pending start of continuous scanning; null when none is pending.
  std::shared_ptr<NSTimer> continuousScanTimer() const { return continuousScanTimer_; }

  // Tells that the current editing will be cancelled, with a "Do not show the message again."
  // box, unless the settings' "ShowEditingCanceledMsg" is NO. Only when OK is pressed, the
  // box's answer is stored there (ticked: NO); a missing or unreadable settings file is not
  // written.
  void ShowMsgWhenEditingCanceled();

  // ---- New images for the round ----
  // The did-scan handler places and marks the round's last image only when the round grew
  // since the flags were set. The flows that set setStyle5, bInsertAftertActive or
  // bSetNewPhotoActive import or scan through these two: they take the round's count first and,
  // once the bridge has returned (the relay has come by then), clear setStyle5 and
  // bInsertAftertActive, so the flags never reach a later scan. Main thread.
  void addPhotoIntoRound(const std::vector<std::string>& filePaths);
  ScanRunResult scanIntoRound();

  // ---- KTRScanUtilityNotifyDelegate ----
  // A scan or an import added images; the newest is the round's last. When the round grew: a
  // pending style-5 mark goes on it; a pending insertion moves it (file and cell together)
  // right after the list's first selected image (not when it stands there already, nor when
  // no image is selected: it stays where it arrived); the list reloads and takes reordering
  // drags; with bSetNewPhotoActive it is selected where it ended. When the round did not grow,
  // the list only reloads.
  void KTRScanUtilityNotifyDidScan() override;

  // ---- Fields (outlets are not owned; the rest is) ----
  std::shared_ptr<NSWindow> mainWindow() const { return mainWindow_.lock(); }
  void setMainWindow(const std::shared_ptr<NSWindow>& window) { mainWindow_ = window; }
  std::shared_ptr<KTRThumbListView> thumbListView() const { return thumbListView_.lock(); }
  void setThumbListView(const std::shared_ptr<KTRThumbListView>& list) { thumbListView_ = list; }
  std::string previousViewType() const { return previousViewType_; }
  void setPreviousViewType(const std::string& type) { previousViewType_ = type; }
  std::shared_ptr<KTRTabView> editTabView() const { return editTabView_.lock(); }
  void setEditTabView(const std::shared_ptr<KTRTabView>& tabView) { editTabView_ = tabView; }
  std::shared_ptr<KTRTabViewItem> effectItem() const { return effectItem_; }
  void setEffectItem(std::shared_ptr<KTRTabViewItem> item) { effectItem_ = std::move(item); }
  std::shared_ptr<KTRTabViewItem> adjustItem() const { return adjustItem_; }
  void setAdjustItem(std::shared_ptr<KTRTabViewItem> item) { adjustItem_ = std::move(item); }
  std::shared_ptr<KTRTabViewItem> adjust1Item() const { return adjust1Item_; }
  void setAdjust1Item(std::shared_ptr<KTRTabViewItem> item) { adjust1Item_ = std::move(item); }
  std::shared_ptr<KTRAdjustEditPanelView> adjustEditView() const { return adjustEditView_; }
  void setAdjustEditView(std::shared_ptr<KTRAdjustEditPanelView> panel) { adjustEditView_ = std::move(panel); }
  NSMutableIndexSet& selectedImageIndexes() { return selectedImageIndexes_; }
  void setSelectedImageIndexes(const NSMutableIndexSet& indexes) { selectedImageIndexes_ = indexes; }
  std::shared_ptr<KTRTabView> mainTabView() const { return mainTabView_.lock(); }
  void setMainTabView(const std::shared_ptr<KTRTabView>& tabView) { mainTabView_ = tabView; }
  std::vector<std::shared_ptr<KTRThumbItemCell>> lastSelectedItems() const { return lastSelectedItems_; }
  void setLastSelectedItems(std::vector<std::shared_ptr<KTRThumbItemCell>> items) { lastSelectedItems_ = std::move(items); }
  bool setStyle5() const { return setStyle5_; }
  void setSetStyle5(bool flag) { setStyle5_ = flag; }
  std::shared_ptr<KTRPanelView> descView() const { return descView_; }
  void setDescView(std::shared_ptr<KTRPanelView> view) { descView_ = std::move(view); }
  std::shared_ptr<KTRPanelView> adjustScanView() const { return adjustScanView_; }
  void setAdjustScanView(std::shared_ptr<KTRPanelView> view) { adjustScanView_ = std::move(view); }
  std::shared_ptr<KTRButton> scanButton() const { return scanButton_; }
  void setScanButton(std::shared_ptr<KTRButton> button) { scanButton_ = std::move(button); }
  int64_t photoLimitForEdit() const { return photoLimitForEdit_; }   // 0: no limit
  void setPhotoLimitForEdit(int64_t limit) { photoLimitForEdit_ = limit; }
  bool bNextScan() const { return bNextScan_; }
  void setBNextScan(bool flag) { bNextScan_ = flag; }
  bool stayInCrop() const { return stayInCrop_; }
  void setStayInCrop(bool flag) { stayInCrop_ = flag; }
  bool bSetNewPhotoActive() const { return bSetNewPhotoActive_; }
  void setBSetNewPhotoActive(bool flag) { bSetNewPhotoActive_ = flag; }
  bool bApplyAdjustIfEnabled() const { return bApplyAdjustIfEnabled_; }
  void setBApplyAdjustIfEnabled(bool flag) { bApplyAdjustIfEnabled_ = flag; }
  bool bInsertAftertActive() const { return bInsertAftertActive_; }
  void setBInsertAftertActive(bool flag) { bInsertAftertActive_ = flag; }

  // The bars and their items (built with the bars; zoomSeparator and shareItem stay empty).
  using ItemRef = std::shared_ptr<KTRToolbarItem>;
  std::shared_ptr<KTRToolbar> thumbListHeaderView() const { return thumbListHeaderView_; }
  void setThumbListHeaderView(std::shared_ptr<KTRToolbar> bar) { thumbListHeaderView_ = std::move(bar); }
  std::shared_ptr<KTRToolbar> thumbListFooterView() const { return thumbListFooterView_; }
  void setThumbListFooterView(std::shared_ptr<KTRToolbar> bar) { thumbListFooterView_ = std::move(bar); }
  // The single and compare view items, on no bar: the footer's toggle turns them on.
  std::vector<ItemRef>& viewModeItems() { return viewModeItems_; }
  void setViewModeItems(std::vector<ItemRef> items) { viewModeItems_ = std::move(items); }
  std::vector<ItemRef>& separatorItems() { return separatorItems_; }
  void setSeparatorItems(std::vector<ItemRef> items) { separatorItems_ = std::move(items); }
  ItemRef undoItem() const { return undoItem_; }
  void setUndoItem(ItemRef item) { undoItem_ = std::move(item); }
  ItemRef redoItem() const { return redoItem_; }
  void setRedoItem(ItemRef item) { redoItem_ = std::move(item); }
  ItemRef resetItem() const { return resetItem_; }
  void setResetItem(ItemRef item) { resetItem_ = std::move(item); }
  ItemRef zoomoutItem() const { return zoomoutItem_; }
  void setZoomoutItem(ItemRef item) { zoomoutItem_ = std::move(item); }
  ItemRef zoominItem() const { return zoominItem_; }
  void setZoominItem(ItemRef item) { zoominItem_ = std::move(item); }
  ItemRef zoomSliderItem() const { return zoomSliderItem_; }
  void setZoomSliderItem(ItemRef item) { zoomSliderItem_ = std::move(item); }
  ItemRef zoomSeparator() const { return zoomSeparator_; }
  void setZoomSeparator(ItemRef item) { zoomSeparator_ = std::move(item); }
  ItemRef backItem() const { return backItem_; }
  void setBackItem(ItemRef item) { backItem_ = std::move(item); }
  ItemRef compareSeparateViewToggleItem() const { return compareSeparateViewToggleItem_; }
  void setCompareSeparateViewToggleItem(ItemRef item) { compareSeparateViewToggleItem_ = std::move(item); }
  ItemRef deleteItem() const { return deleteItem_; }
  void setDeleteItem(ItemRef item) { deleteItem_ = std::move(item); }
  ItemRef leftRotateItem() const { return leftRotateItem_; }
  void setLeftRotateItem(ItemRef item) { leftRotateItem_ = std::move(item); }
  ItemRef rightRotateItem() const { return rightRotateItem_; }
  void setRightRotateItem(ItemRef item) { rightRotateItem_ = std::move(item); }
  ItemRef zoom0Item() const { return zoom0Item_; }
  void setZoom0Item(ItemRef item) { zoom0Item_ = std::move(item); }
  ItemRef shareItem() const { return shareItem_; }
  void setShareItem(ItemRef item) { shareItem_ = std::move(item); }

 private:
  std::shared_ptr<NSView> view_;
  KTRAdjustEditPanelMaker makePanel_;

  std::weak_ptr<NSWindow> mainWindow_;
  std::weak_ptr<KTRThumbListView> thumbListView_;
  std::string previousViewType_;
  std::weak_ptr<KTRTabView> editTabView_;
  std::shared_ptr<KTRTabViewItem> effectItem_;    // never filled
  std::shared_ptr<KTRTabViewItem> adjustItem_;
  std::shared_ptr<KTRTabViewItem> adjust1Item_;   // never filled
  std::shared_ptr<KTRAdjustEditPanelView> adjustEditView_;
  NSMutableIndexSet selectedImageIndexes_;
  std::weak_ptr<KTRTabView> mainTabView_;
  std::vector<std::shared_ptr<KTRThumbItemCell>> lastSelectedItems_;
  bool lastActionIsDelete_ = false;
  // The images of the last confirmed delete, each with its own file URL when it was deleted,
  // until they are added again; and the cells that undo added.
  struct DeletedImage {
    NSURL url;
    std::shared_ptr<KTRThumbItemCell> cell;
  };
  std::vector<DeletedImage> deletedImages_;
  std::vector<std::shared_ptr<KTRThumbItemCell>> restoredItems_;
  bool setStyle5_ = false;
  std::shared_ptr<KTRPanelView> descView_;
  std::shared_ptr<KTRPanelView> adjustScanView_;
  std::shared_ptr<KTRButton> scanButton_;
  int64_t photoLimitForEdit_ = 0;
  bool bNextScan_ = false;
  bool stayInCrop_ = false;
  bool bSetNewPhotoActive_ = false;
  bool bApplyAdjustIfEnabled_ = false;
  bool bInsertAftertActive_ = false;

  std::shared_ptr<KTRToolbar> thumbListHeaderView_, thumbListFooterView_;
  std::vector<ItemRef> viewModeItems_, separatorItems_;
  ItemRef undoItem_, redoItem_, resetItem_, zoomoutItem_, zoominItem_, zoomSliderItem_, zoomSeparator_, backItem_,
      compareSeparateViewToggleItem_, filesOpenItem_, deleteItem_, leftRotateItem_, rightRotateItem_, zoom0Item_,
      shareItem_;
  std::shared_ptr<NSTimer> zoomImageTimer_;   // the pending zoom of the slider, at most one
  std::shared_ptr<NSTimer> continuousScanTimer_;   // the pending start of continuous scanning
  // The round's count when a flow that sets the arrival flags started its import or scan.
  std::optional<int64_t> roundCountBeforeArrival_;
  // Takes the controller off the shared share panel when the controller goes.
  struct SharePanelRelease {
    KTRSaveSharePanelDelegate* delegate = nullptr;   // set once the controller opened the panel
    ~SharePanelRelease();
  } sharePanelRelease_;

  // A bar item with the controller as target and the action given the item's view.
  ItemRef makeItem(const char* identifier, void (KTREditUtilityViewController::*action)(NSView*));
  // The effects' steps: the single view for a tool, and the view before it given back.
  void showSingleViewForEffect(KTREffectPanelView& panel, int64_t type);
  void restorePreviousView();
  // The colour of the one selected image (its unedited data); none without exactly one.
  std::optional<bool> selectedImageIsColour() const;
  // Undo, Redo and Reset as the selected image's history allows (after an apply, or a cancel).
  void updateUndoItems(bool afterApply);
  // The collage mode's start, the bar items it hides and shows, and the kept crop's new image
  // (madeStep: the crop was made on the image).
  bool startCollage(KTREffectPanelView& panel, const KTRImageEffectRef& effect);
  void showCollageBar(bool shown);
  void keepCroppedArea(const std::shared_ptr<KTRThumbItemCell>& cell, bool madeStep);
  // Shares cells to the target choice (see KTRSaveSharePanelDidSelectForSave).
  void shareCellsToChoice(const std::vector<std::shared_ptr<KTRThumbItemCell>>& cells, long choice);
  // The item whose image the panel is given: the first selected in the single and compare
  // views, else the first of the list; null for an empty list.
  std::shared_ptr<KTRThumbItemCell> itemForPanelContent() const;
  // The mode operations' shared start and end.
  void beginViewMode(NSView* sender);
  void showSingleItemTools(bool shown);
  void cancelPendingZoom();
  void cancelContinuousScanTimer();
  // YES while the main window shows Edit (or when the controller has no tab view to ask).
  bool isEditShown() const;
};
