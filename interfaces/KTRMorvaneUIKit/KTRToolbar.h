#pragma once
// A horizontal bar of toolbar items over a background colour, with a bottom and top border
// line, and an information text. Main thread only.
//
// Layout (on every change of the items, the text, the frame, or an item view hidden or shown):
// the information label first, at the left margin, as wide as its text (none while the text is
// empty); then the items' views in order, each as large as the kit made it and centred in the
// bar's height; the views of flexible items share the width left over. Hidden views take no
// room. Frames are AppKit style (origin at the bar's bottom left).
//
// Items are kept in order; the same identifier may stand on several items. An item stands on
// the bar once: adding or inserting one that is already there moves it.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AppKit/NSColor.h"
#include "AppKit/NSView.h"
#include "KTRMorvaneUIKit/KTRLabel.h"
#include "KTRMorvaneUIKit/KTRToolbarItem.h"

class KTRToolbar : public NSView {
 public:
  static std::shared_ptr<KTRToolbar> initWithFrame(NSRect frame);
  explicit KTRToolbar(NSRect frame = NSRect{});
  ~KTRToolbar() override;

  std::optional<NSColor> backgroundColor() const;   // none drawn at first
  void setBackgroundColor(const NSColor& color);
  std::optional<NSColor> borderColor() const;       // none drawn at first
  void setBorderColor(const NSColor& color);

  // Appends the item (null is ignored).
  void addToolbarItem(std::shared_ptr<KTRToolbarItem> item);
  // Puts the item at index (at the end when index is beyond it; null is ignored).
  void insertToolbarItemAtIndex(std::shared_ptr<KTRToolbarItem> item, size_t index);
  // Takes the item and its view off the bar; an item not on the bar changes nothing.
  void removeToolbarItem(const std::shared_ptr<KTRToolbarItem>& item);
  std::vector<std::shared_ptr<KTRToolbarItem>> toolbarItems() const;   // in order
  bool containsToolbarItem(const std::shared_ptr<KTRToolbarItem>& item) const;

  std::string info() const;                          // "" at first
  void setInfo(const std::string& text);
  // The label showing the information text; its owner may hide it.
  std::shared_ptr<KTRLabel> infoLabel() const;

  // Places the label and the items' views again (the bar does it by itself on every change).
  void layoutItems();

  void setFrame(NSRect frame) override;
  void drawRect(NSRect dirtyRect) override;
  NSAccessibilityRole accessibilityRole() const override { return NSAccessibilityToolbarRole; }

  struct Data;

 private:
  std::unique_ptr<Data> d_;
};
