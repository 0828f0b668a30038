/*
 * Builds the workspace tab items, decides whether a switch may happen, and turns each switch into
 * notifications for the rest of the program. The tab view asks the should-select method first,
 * then calls the will and did methods, and these tell the workspaces apart by comparing item
 * pointers with the four kept here. The number of selected thumbnails steers whether Edit is
 * enabled, and window resizes are passed on to the bar and the workspace views.
 */
#include "Morvane/KTRToolbarTabViewController.h"

#include <initializer_list>

#include "AppKit/NSApplication.h"
#include "AppKit/NSImage.h"
#include "AppKit/NSWindow.h"
#include "Foundation/Geometry.h"
#include "Foundation/Localization.h"
#include "Foundation/Log.h"
#include "KTRMorvaneUIKit/KTRThumbListView.h"
#include "Morvane/KTRAppDelegate.h"
#include "Morvane/KTRCommonOperations.h"

namespace {
// The look of a tab item: title (table "MorvaneLocalized") and its rectangles in
// "HeaderNaviBtns". The Save item uses the Edit item's rectangles.
struct ItemLook {
  const char* title;
  NSRect enable, disable, alternate, hover;
};
// In each look the four states lie 72 apart vertically: for Scan, hover at 34, disabled at 106,
// alternate at 178 and enabled at 250.
const ItemLook kScanLook{"Scan", {{2, 250}, {46, 24}}, {{2, 106}, {46, 24}}, {{2, 178}, {46, 24}}, {{2, 34}, {46, 24}}};
const ItemLook kViewLook{"View", {{61, 251}, {28, 22}}, {{61, 107}, {28, 22}}, {{61, 179}, {28, 22}}, {{61, 35}, {28, 22}}};
const ItemLook kEditLook{"Edit", {{109, 251}, {32, 23}}, {{109, 107}, {32, 23}}, {{109, 179}, {32, 23}},
                         {{109, 35}, {32, 23}}};
// Copies its rectangles from kEditLook, which therefore has to be defined above this line.
const ItemLook kSaveLook{"Save", kEditLook.enable, kEditLook.disable, kEditLook.alternate, kEditLook.hover};

std::shared_ptr<KTRTabViewItem> makeItem(const ItemLook& look, const std::shared_ptr<NSView>& view) {
  auto item = KTRTabViewItem::initWithItemType(KTRTabViewItemTypeIconAndTitle);
  item->setTitle(NSLocalizedStringFromTable(look.title, "MorvaneLocalized"));
  item->setImage(NSImage::imageNamed("HeaderNaviBtns"));
  item->setEnableImageRect(look.enable);
  item->setDisableImageRect(look.disable);
  item->setAlternateImageRect(look.alternate);
  item->setHoverImageRect(look.hover);
  item->setView(view);
  item->setViewToTabSpace(-1);
  return item;
}
}  // namespace

KTRToolbarTabViewController::~KTRToolbarTabViewController() {
  // The registered handlers capture this as a raw pointer, so they must be gone before the object
  // is.
  NSNotificationCenter::defaultCenter().removeObserver(this);
  // The bar is shared and may outlive this controller; a delegate set by someone else is left in
  // place.
  if (toolbarTabView && toolbarTabView->delegate() == this) toolbarTabView->setDelegate(nullptr);
}

void KTRToolbarTabViewController::awakeFromNib() {
  // 1. Observers; the resizes only of the window that holds the tab bar.
  auto& center = NSNotificationCenter::defaultCenter();
  center.addSingletonObserverSelectorNameObject(
      this, [this](const NSNotification& n) { thumbListViewSelectedItemCountChanged(n); },
      KTRThumbListNumberOfSelectedItemsDidChangeNotifaction, nullptr);
  auto window = toolbarTabView ? toolbarTabView->window() : nullptr;
  // A null object would accept resizes from every window, so without a window no resize observer
  // is added.
  if (window)
    center.addSingletonObserverSelectorNameObject(
        this, [this](const NSNotification& n) { morvaneWindowDidResize(n); }, KTRMorvaneWindowDidResizeNotification,
        window.get());
  center.addSingletonObserverSelectorNameObject(
      this, [this](const NSNotification& n) { applicationWillTerminate(n); }, NSApplicationWillTerminateNotification,
      nullptr);
  if (!toolbarTabView) return;

  // 2-6. The bar and its items: Scan, Edit and Save on the bar, View built but left off.
  toolbarTabView->setTabViewHeight(56);
  toolbarTabView->setType(0);
  scanItem = makeItem(kScanLook, scanUtilityView);
  // The order of the addTabViewItem calls gives the positions in WorkspaceTabIndex: Scan 0, Edit
  // 1, Save 2. Adding View between them would shift the ones after it.
  toolbarTabView->addTabViewItem(scanItem);
  scanItem->setHidden(true);
  viewItem = makeItem(kViewLook, viewUtilityView);
  viewItem->setEnabled(false);
  viewItem->setHidden(true);
  editItem = makeItem(kEditLook, editUtilityView);
  editItem->setEnabled(false);
  toolbarTabView->addTabViewItem(editItem);
  editItem->setHidden(true);
  saveItem = makeItem(kSaveLook, saveUtilityView);
  saveItem->setEnabled(false);
  toolbarTabView->addTabViewItem(saveItem);
  saveItem->setHidden(true);

  // 7-8. Item metrics, then Scan is selected.
  toolbarTabView->setItemWidth(50);
  toolbarTabView->setItemHeight(56);
  toolbarTabView->setHorizontalSpace(54);
  // Comes after all items exist, because the delegate methods compare the selected item with these
  // pointers.
  toolbarTabView->selectFirstTabViewItem(this);
  toolbarTabView->setNeedsDisplay(true);
}

bool KTRToolbarTabViewController::KTRTabViewShouldSelectTabViewItem(KTRTabView& tabView, KTRTabViewItem& item) {
  // No question while the application is hidden or its window is not visible.
  NSApplication& app = NSApplication::sharedApplication();
  auto window = tabView.window();
  if (app.isHidden() || !window || !window->isVisible()) return true;
  const auto selected = tabView.selectedTabViewItem();
  // Going to Scan needs the question only from View, Edit or Save; the first selection, with
  // nothing selected yet, and a switch that starts at Scan pass freely.
  if (!selected || (selected != viewItem && selected != editItem && selected != saveItem)) return true;
  // Only the answer 1 blocks the switch. Moves among View, Edit and Save never ask.
  if (&item == scanItem.get()) return KTRCommonOperations::commonOperations().shouldExitEditing() != 1;
  return true;
}

void KTRToolbarTabViewController::KTRTabViewWillSelectTabViewItem(KTRTabView& tabView, KTRTabViewItem& item) {
  NSLog("select tab item { %@ }", item.title());
  auto& center = NSNotificationCenter::defaultCenter();
  // Relies on the tab view still reporting the old item at this point. Posted ahead of the move
  // notification, so observers hear that Scan is being left before they hear where the switch
  // goes.
  if (&item != scanItem.get() && scanItem && tabView.selectedTabViewItem() == scanItem)
    center.postNotificationNameObject(KTRMorvaneWillLeaveScanUtilityNotification, this);
  if (&item == scanItem.get()) center.postNotificationNameObject(KTRMorvaneWillMoveToScanUtilityNotification, this);
  else if (&item == viewItem.get()) center.postNotificationNameObject(KTRMorvaneWillMoveToViewUtilityNotification, this);
  else if (&item == editItem.get()) center.postNotificationNameObject(KTRMorvaneWillMoveToEditUtilityNotification, this);
  else if (&item == saveItem.get()) center.postNotificationNameObject(KTRMorvaneWillMoveToSaveUtilityNotification, this);
}

void KTRToolbarTabViewController::KTRTabViewDidSelectTabViewItem(KTRTabView&, KTRTabViewItem& item) {
  auto& center = NSNotificationCenter::defaultCenter();
  if (&item == scanItem.get()) {
    // Back at Scan the other items are disabled again; in this class only a thumbnail selection
    // made in View enables Edit afterwards.
    for (const auto& other : {viewItem, editItem, saveItem})
      if (other) other->setEnabled(false);
    center.postNotificationNameObject(KTRMorvaneDidMoveToScanUtilityNotification, this);
  } else if (&item == viewItem.get()) {
    center.postNotificationNameObject(KTRMorvaneDidMoveToViewUtilityNotification, this);
  } else if (&item == editItem.get()) {
    center.postNotificationNameObject(KTRMorvaneDidMoveToEditUtilityNotification, this);
  } else if (&item == saveItem.get()) {
    center.postNotificationNameObject(KTRMorvaneDidMoveToSaveUtilityNotification, this);
  }
}

void KTRToolbarTabViewController::thumbListViewSelectedItemCountChanged(const NSNotification& notification) {
  // Outside View the count is ignored, so Edit keeps the state it had.
  if (!toolbarTabView || !viewItem || !editItem || toolbarTabView->selectedTabViewItem() != viewItem) return;
  editItem->setEnabled(notification.userInfo.integerForKey(KTRThumbListNotificationSelectedItemCountKey) > 0);
}

void KTRToolbarTabViewController::morvaneWindowDidResize(const NSNotification& notification) {
  const NSRect from = NSRectFromString(notification.userInfo.stringForKey("fromRect"));
  const NSRect to = NSRectFromString(notification.userInfo.stringForKey("toRect"));
  if (scanUtilityView) {
    // The scan view's size plus the window's change becomes the size of all four views, so they
    // stay equal even if one of them differed before. A window going from 1000 x 700 to 1200 x 650
    // turns a scan view of 1000 x 644 into 1200 x 594.
    NSSize size = scanUtilityView->frame().size;
    size.width += to.size.width - from.size.width;
    size.height += to.size.height - from.size.height;
    for (const auto& view : {scanUtilityView, viewUtilityView, editUtilityView, saveUtilityView})
      if (view) view->setFrameSize(size);
  }
  if (toolbarTabView) {
    toolbarTabView->setFrame(NSMakeRect(0, 0, to.size.width, to.size.height));
    toolbarTabView->setNeedsDisplay(true);
  }
}

void KTRToolbarTabViewController::applicationWillTerminate(const NSNotification&) {
  NSNotificationCenter::defaultCenter().removeObserver(this);
}
