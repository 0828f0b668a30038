#pragma once
// The workspace tab bar's controller. It builds the four workspace items (Scan, View, Edit,
// Save; View is never placed on the bar), guards the way back to Scan with the leave-editing
// question, turns every switch into the workspace notifications and keeps the workspace views
// sized with the window. All tab buttons are hidden: the workspaces switch by index, next or
// previous themselves. Main thread only.
//
// One switch from Scan to Edit posts, in this order: will-leave-Scan, will-move-to-Edit, then
// (after the content changed) did-move-to-Edit. A switch back to Scan posts will-move-to-Scan
// and did-move-to-Scan, and only when the guard allows it.
#include <memory>
#include <string>

#include "AppKit/NSView.h"
#include "Foundation/NotificationCenter.h"
#include "KTRMorvaneUIKit/KTRTabView.h"
#include "KTRMorvaneUIKit/KTRTabViewItem.h"

// The workspace notifications; sender the tab controller, no user information.
inline constexpr const char KTRMorvaneWillLeaveScanUtilityNotification[] = "KTRMorvaneWillLeaveScanUtilityNotification";
inline constexpr const char KTRMorvaneWillMoveToScanUtilityNotification[] = "KTRMorvaneWillMoveToScanUtilityNotification";
inline constexpr const char KTRMorvaneWillMoveToViewUtilityNotification[] = "KTRMorvaneWillMoveToViewUtilityNotification";
inline constexpr const char KTRMorvaneWillMoveToEditUtilityNotification[] = "KTRMorvaneWillMoveToEditUtilityNotification";
inline constexpr const char KTRMorvaneWillMoveToSaveUtilityNotification[] = "KTRMorvaneWillMoveToSaveUtilityNotification";
inline constexpr const char KTRMorvaneDidMoveToScanUtilityNotification[] = "KTRMorvaneDidMoveToScanUtilityNotification";
inline constexpr const char KTRMorvaneDidMoveToViewUtilityNotification[] = "KTRMorvaneDidMoveToViewUtilityNotification";
inline constexpr const char KTRMorvaneDidMoveToEditUtilityNotification[] = "KTRMorvaneDidMoveToEditUtilityNotification";
inline constexpr const char KTRMorvaneDidMoveToSaveUtilityNotification[] = "KTRMorvaneDidMoveToSaveUtilityNotification";

// The position of a workspace on the tab bar, for the tab view's select-by-index. The View
// workspace has none.
enum WorkspaceTabIndex : long {
  WorkspaceTabIndexScan = 0,
  WorkspaceTabIndexEdit = 1,
  WorkspaceTabIndexSave = 2,
};

class KTRToolbarTabViewController : public KTRTabViewDelegate {
 public:
  KTRToolbarTabViewController() = default;
  ~KTRToolbarTabViewController() override;
  KTRToolbarTabViewController(const KTRToolbarTabViewController&) = delete;
  KTRToolbarTabViewController& operator=(const KTRToolbarTabViewController&) = delete;

  // Once the outlets are set: registers the observers, builds the items and selects Scan.
  void awakeFromNib();

  // KTRTabViewDelegate.
  bool KTRTabViewShouldSelectTabViewItem(KTRTabView& tabView, KTRTabViewItem& item) override;
  void KTRTabViewWillSelectTabViewItem(KTRTabView& tabView, KTRTabViewItem& item) override;
  void KTRTabViewDidSelectTabViewItem(KTRTabView& tabView, KTRTabViewItem& item) override;

  // Notification handlers.
  void thumbListViewSelectedItemCountChanged(const NSNotification& notification);
  void morvaneWindowDidResize(const NSNotification& notification);
  void applicationWillTerminate(const NSNotification& notification);

  // Outlets, set by the main interface (not owned).
  std::shared_ptr<KTRTabView> toolbarTabView;
  std::shared_ptr<NSView> scanUtilityView;
  std::shared_ptr<NSView> viewUtilityView;
  std::shared_ptr<NSView> editUtilityView;
  std::shared_ptr<NSView> saveUtilityView;
  // The items (owned).
  std::shared_ptr<KTRTabViewItem> scanItem;
  std::shared_ptr<KTRTabViewItem> viewItem;
  std::shared_ptr<KTRTabViewItem> editItem;
  std::shared_ptr<KTRTabViewItem> saveItem;
};
