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
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "AppKit/NSView.h"
#include "AppKit/NSWindow.h"
#include "Foundation/IndexSet.h"
#include "Foundation/NotificationCenter.h"
#include "KTRMorvaneUIKit/KTRButton.h"
#include "KTRMorvaneUIKit/KTREffectPanelView.h"
#include "KTRMorvaneUIKit/KTRPanelView.h"
#include "KTRMorvaneUIKit/KTRTabView.h"
#include "KTRMorvaneUIKit/KTRTabViewItem.h"
#include "KTRMorvaneUIKit/KTRThumbItemCell.h"
#include "KTRMorvaneUIKit/KTRThumbListView.h"
#include "Morvane/KTRAdjustEditPanelView.h"
#include "Morvane/KTRScanUtilityNotifyDelegate.h"

class KTREditUtilityViewController : public KTRThumbListViewDataSource,
                                     public KTRThumbListViewDelegate,
                                     public KTRTabViewDelegate,
                                     public KTREffectPanelViewDelegate,
                                     public KTRScanUtilityNotifyDelegate {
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
  void morvaneWillLeaveEditUtility(const NSNotification& notification);
  void morvaneWillMoveToEditUtility(const NSNotification& notification);
  void morvaneDidMoveToEditUtility(const NSNotification& notification);
  // Removes every observation of the controller.
  void applicationWillTerminate(const NSNotification& notification);
  // The main window closing while Edit is shown steps back as the Back item does; any other
  // window, another workspace shown, or the close that hiding the application makes, changes
  // nothing.
  void windowWillClose(const NSNotification& notification);

  // ---- Actions ----
  void clickNextToSave(KTRButton& sender);
  void clickNextScan(KTRButton& sender);
  void clickFilesOpen(KTRButton& sender);
  // Back to the previous workspace (the tab bar's leave-editing guard may keep Edit).
  void clickBack(void* sender);

  // ---- KTRThumbListViewDataSource: the current round ----
  int64_t numberOfImageCellsForThumbListView(KTRThumbListView& list) override;
  std::shared_ptr<KTRThumbItemCell> thumbListViewCellAtIndex(KTRThumbListView& list, uint64_t index) override;
  double widthForCellInThumbListView(KTRThumbListView& list) override;    // 216 in the grid, else 52
  double heightForCellInThumbListView(KTRThumbListView& list) override;   // 248 in the grid, else 52

  // ---- KTRScanUtilityNotifyDelegate ----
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
};
