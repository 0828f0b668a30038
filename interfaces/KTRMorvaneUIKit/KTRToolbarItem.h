#pragma once
// One item of a KTRToolbar or a KTRCabinetToolbar: an identifier and the view the kit makes for
// it. The program sets no image, title or size: the kit gives each identifier below its own
// control and look (a small icon drawn by the kit, a tool tip naming it); an identifier the kit
// does not know gets an empty view of no width. Main thread only.
//
//   separator        a thin vertical line between groups
//   flexible space   an empty view; the bar gives it the width left over
//   push buttons     Back, Delete, Left rotate, Right rotate, Reset, Undo, Redo, Zoom to the
//                    smallest, Zoom out, Zoom in, and the share targets: KTRButton, momentary
//   view modes       Grid, Single, Compare side by side: KTRButton with an on/off state
//                    (1 on, 0 off); a click flips the state before the action runs
//   zoom slider      KTRSlider from 1 to 5, at 1 when made; the action runs on every move
//   cabinet item     "KTRToolbarItemCabinetItem" followed by "%02d-" with the item's position
//                    and a file's path: a KTRCabinetItemView (cabinetView) showing a caption
//                    and a second line, and carrying the path
//   current folder   "KTRToolbarItemCabinetCurrentFolder": an empty view of no width
//
// Target and action pass through to the item's view when it is a control (NSControl), which
// sends itself as the sender; enabling the item enables its view; the tool tip is the view's.
#include <memory>
#include <string>

#include "AppKit/NSControl.h"
#include "AppKit/NSView.h"

class KTRCabinetItemView;

inline constexpr const char KTRToolbarItemSeparatorItem[] = "KTRToolbarItemSeparatorItem";
inline constexpr const char KTRToolbarItemFlexibleSpaceItem[] = "KTRToolbarItemFlexibleSpaceItem";
inline constexpr const char KTRToolbarItemThumbBackItem[] = "KTRToolbarItemThumbBackItem";
inline constexpr const char KTRToolbarItemThumbDeleteItem[] = "KTRToolbarItemThumbDeleteItem";
inline constexpr const char KTRToolbarItemThumbLeftRotateItem[] = "KTRToolbarItemThumbLeftRotateItem";
inline constexpr const char KTRToolbarItemThumbRightRotateItem[] = "KTRToolbarItemThumbRightRotateItem";
inline constexpr const char KTRToolbarItemThumbResetItem[] = "KTRToolbarItemThumbResetItem";
inline constexpr const char KTRToolbarItemThumbUndoItem[] = "KTRToolbarItemThumbUndoItem";
inline constexpr const char KTRToolbarItemThumbRedoItem[] = "KTRToolbarItemThumbRedoItem";
inline constexpr const char KTRToolbarItemThumbGridViewItem[] = "KTRToolbarItemThumbGridViewItem";
inline constexpr const char KTRToolbarItemThumbSingleViewItem[] = "KTRToolbarItemThumbSingleViewItem";
inline constexpr const char KTRToolbarItemThumbCompareSeparateViewItem[] = "KTRToolbarItemThumbCompareSeparateViewItem";
inline constexpr const char KTRToolbarItemThumbZoom0Item[] = "KTRToolbarItemThumbZoom0Item";
inline constexpr const char KTRToolbarItemThumbZoomOutItem[] = "KTRToolbarItemThumbZoomOutItem";
inline constexpr const char KTRToolbarItemThumbZoomSliderItem[] = "KTRToolbarItemThumbZoomSliderItem";
inline constexpr const char KTRToolbarItemThumbZoomInItem[] = "KTRToolbarItemThumbZoomInItem";
inline constexpr const char KTRToolbarItemThumbFacebookItem[] = "KTRToolbarItemThumbFacebookItem";
inline constexpr const char KTRToolbarItemThumbFlickrItem[] = "KTRToolbarItemThumbFlickrItem";
inline constexpr const char KTRToolbarItemThumbPicasaItem[] = "KTRToolbarItemThumbPicasaItem";
inline constexpr const char KTRToolbarItemThumbTwitterItem[] = "KTRToolbarItemThumbTwitterItem";
inline constexpr const char KTRToolbarItemThumbDropboxItem[] = "KTRToolbarItemThumbDropboxItem";
inline constexpr const char KTRToolbarItemThumbPinterestItem[] = "KTRToolbarItemThumbPinterestItem";
inline constexpr const char KTRToolbarItemThumbCloudPhotoItem[] = "KTRToolbarItemThumbCloudPhotoItem";
inline constexpr const char KTRToolbarItemThumbCloudDriveItem[] = "KTRToolbarItemThumbCloudDriveItem";
inline constexpr const char KTRToolbarItemCabinetItem[] = "KTRToolbarItemCabinetItem";
inline constexpr const char KTRToolbarItemCabinetCurrentFolder[] = "KTRToolbarItemCabinetCurrentFolder";

class KTRToolbarItem {
 public:
  // An item with the kit's view for identifier (never null).
  static std::shared_ptr<KTRToolbarItem> initWithIdentifier(const std::string& identifier);
  explicit KTRToolbarItem(const std::string& identifier);
  virtual ~KTRToolbarItem();
  KTRToolbarItem(const KTRToolbarItem&) = delete;
  KTRToolbarItem& operator=(const KTRToolbarItem&) = delete;

  const std::string& identifier() const;
  std::shared_ptr<NSView> view() const;
  // The view of a cabinet item; null for every other identifier.
  std::shared_ptr<KTRCabinetItemView> cabinetView() const;
  // Whether the bar stretches the item's view over the width left over (flexible space).
  bool isFlexible() const;

  void* target() const;                        // not owned
  void setTarget(void* target);
  NSControlAction action() const;
  void setAction(NSControlAction action);
  bool isEnabled() const;                      // YES at first
  void setEnabled(bool enabled);
  std::string toolTip() const;                 // the view's; the kit's own at first
  void setToolTip(const std::string& text);

 private:
  struct Data;
  std::unique_ptr<Data> d_;
};
