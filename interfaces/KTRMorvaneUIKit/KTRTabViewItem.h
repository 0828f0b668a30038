#pragma once
// One item of a KTRTabView: a title, a sprite look for its tab button, the view it shows, and
// hidden / enabled flags. A hidden item draws no tab button; a disabled one ignores clicks on
// its button. Both can still be selected by the program. Main thread only.
#include <memory>
#include <string>

#include "AppKit/NSImage.h"
#include "AppKit/NSView.h"
#include "Foundation/Geometry.h"

class KTRTabView;

// Item types: how the tab button draws.
enum KTRTabViewItemType : long {
  KTRTabViewItemTypeIconAndTitle = 0,  // the sprite centred at the top, the title below it
  KTRTabViewItemTypeIcon = 1,          // the sprite alone, centred (the title names it only)
  KTRTabViewItemTypeImage = 2,         // the sprite filling the button, the title over it
};

class KTRTabViewItem : public std::enable_shared_from_this<KTRTabViewItem> {
 public:
  static std::shared_ptr<KTRTabViewItem> initWithItemType(long itemType);
  explicit KTRTabViewItem(long itemType = KTRTabViewItemTypeIconAndTitle);
  ~KTRTabViewItem();
  KTRTabViewItem(const KTRTabViewItem&) = delete;
  KTRTabViewItem& operator=(const KTRTabViewItem&) = delete;

  long itemType() const;
  void setItemType(long itemType);
  std::string title() const;
  void setTitle(const std::string& title);
  std::string identifier() const;
  void setIdentifier(const std::string& identifier);

  // The tab button's sprite sheet and its rectangles (image coordinates, y up): enable,
  // disable (item disabled), alternate (item selected or pressed), hover (pointer over it).
  std::shared_ptr<NSImage> image() const;
  void setImage(std::shared_ptr<NSImage> image);
  NSRect enableImageRect() const;
  void setEnableImageRect(NSRect rect);
  NSRect disableImageRect() const;
  void setDisableImageRect(NSRect rect);
  NSRect alternateImageRect() const;
  void setAlternateImageRect(NSRect rect);
  NSRect hoverImageRect() const;
  void setHoverImageRect(NSRect rect);

  // The view shown while the item is selected. The tab view keeps its frame (its owner lays
  // it out); a view with an empty frame is given the content area when it is shown.
  std::shared_ptr<NSView> view() const;
  void setView(std::shared_ptr<NSView> view);
  // Space between the tab bar and the view (may be negative) for the content area.
  double viewToTabSpace() const;
  void setViewToTabSpace(double space);

  bool isHidden() const;
  void setHidden(bool hidden);
  bool isEnabled() const;
  void setEnabled(bool enabled);

  KTRTabView* tabView() const;                 // the tab view holding it, or null

 private:
  friend class KTRTabView;
  struct Data;
  std::unique_ptr<Data> d_;
  KTRTabView* owner_ = nullptr;
};
