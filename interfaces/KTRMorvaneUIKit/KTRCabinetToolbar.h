#pragma once
// A bar of cabinet items (KTRToolbarItem) over a background colour, with an information line at
// its top, laid out in rows from the top down, and the root folders it shows. Main thread only.
//
// Layout (setupItems, and again whenever the frame changes): below the information line (no
// room while it is empty), each row starts xMargin from the left; an item follows the one
// before it horizontalSpace further on while it ends within xMargin of the right edge, else it
// starts the next row, 20 points lower. Items whose view has no width take no room. When the
// rows are taller than the bar, the mouse wheel scrolls them (a thin scroller shows where),
// and the item views outside the bar are cut off. Frames are AppKit style.
//
// A right mouse press on an item's view is reported to the delegate with that item.
//
// Accessibility: a toolbar whose items are its buttons.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AppKit/NSColor.h"
#include "AppKit/NSView.h"
#include "KTRMorvaneUIKit/KTRLabel.h"
#include "KTRMorvaneUIKit/KTRToolbarItem.h"

class KTRCabinetToolbar;

// What the bar tells its owner. Main thread.
class KTRCabinetDelegate {
 public:
  virtual ~KTRCabinetDelegate() = default;
  // A right mouse press on the item's view (the press is the application's current event).
  virtual void DidRightMouseDown(KTRToolbarItem& /*item*/) {}
};

class KTRCabinetToolbar : public NSView {
 public:
  static std::shared_ptr<KTRCabinetToolbar> initWithFrame(NSRect frame);
  explicit KTRCabinetToolbar(NSRect frame = NSRect{});
  ~KTRCabinetToolbar() override;

  std::optional<NSColor> backgroundColor() const;   // none drawn at first
  void setBackgroundColor(const NSColor& color);
  std::string info() const;                          // "" at first
  void setInfo(const std::string& text);
  std::shared_ptr<KTRLabel> infoLabel() const;

  KTRCabinetDelegate* delegate() const;
  void setDelegate(KTRCabinetDelegate* delegate);    // not owned; null clears

  // The root folders the bar stands for, in the order added, and the one shown.
  const std::vector<std::string>& rootEntries() const;
  void addRootEntry(const std::string& path);
  long rootIndex() const;                            // 0 at first
  void setRootIndex(long index);
  // The root entry at the root index; "" when there is none.
  std::string currentRootEntry() const;

  // The items in order. An item stands on the bar once: adding one that is there moves it to
  // the end. Removing takes its view off the bar; an item not on the bar changes nothing. The
  // views are placed by setupItems.
  void addItem(std::shared_ptr<KTRToolbarItem> item);
  void removeItem(const std::shared_ptr<KTRToolbarItem>& item);
  const std::vector<std::shared_ptr<KTRToolbarItem>>& items() const;
  // The items whose identifier contains "KTRToolbarItemCabinetItem" (the job items).
  long getCabinetCount() const;
  // The item whose view is view; null when none is.
  std::shared_ptr<KTRToolbarItem> itemForView(const NSView* view) const;

  // Places the items (see the top of this file) and keeps the margins for later layouts.
  void setupItems(double xMargin, double horizontalSpace);

  // How far the rows are scrolled up (0: the first row at the top), and the most it can be.
  double verticalScrollOffset() const;
  double maxVerticalScrollOffset() const;
  void setVerticalScrollOffset(double offset);       // kept within 0 .. the most

  void setFrame(NSRect frame) override;
  void drawRect(NSRect dirtyRect) override;
  void rightMouseDown(const NSEvent& event) override;
  void scrollWheel(const NSEvent& event) override;
  NSAccessibilityRole accessibilityRole() const override { return NSAccessibilityToolbarRole; }

 private:
  void layoutItems();
  struct Data;
  std::unique_ptr<Data> d_;
};
