#pragma once
// A tool's drop-down: a bar with the tool's title (and sprite) that opens to show the tool's
// content view below it. State 1 is open, 0 closed. A click on an enabled bar opens a closed
// drop-down (or closes an open one) and then sends the action with the drop-down as sender;
// setState changes the look and the height (bar plus content while open) and sends nothing.
// Assistive technology sees a button named by its title, on while open; it takes the keyboard
// focus with Tab and Space presses it. Main thread only.
#include <memory>
#include <optional>
#include <string>

#include "AppKit/NSControl.h"
#include "AppKit/NSImage.h"

class KTRDropdownButton : public NSControl {
 public:
  static std::shared_ptr<KTRDropdownButton> initWithFrame(NSRect frame);
  explicit KTRDropdownButton(NSRect frame = NSRect{});
  ~KTRDropdownButton() override;

  std::string title() const;
  void setTitle(const std::string& title);
  // The sprite beside the title and its rectangles (image coordinates, y up).
  void setImage(std::shared_ptr<NSImage> image);
  void setEnableImageRect(NSRect rect);
  void setDisableImageRect(NSRect rect);
  void setAlternateImageRect(NSRect rect);
  void setHoverImageRect(NSRect rect);

  int state() const;                           // 1 open, 0 closed
  void setState(int state);
  double barHeight() const;                    // the closed height (the frame's at creation)
  std::shared_ptr<NSView> contentView() const; // shown below the bar while open
  void setContentView(std::shared_ptr<NSView> view);

  void setEnabled(bool enabled) override;
  NSAccessibilityRole accessibilityRole() const override { return NSAccessibilityButtonRole; }
  std::string accessibilityTitle() const override { return title(); }
  std::optional<int> accessibilityState() const override { return state(); }
  bool acceptsFirstResponder() const override { return true; }
  void performClick() override;
  void drawRect(NSRect dirtyRect) override;
  void mouseDown(const NSEvent& event) override;
  void mouseUp(const NSEvent& event) override;

 private:
  struct Data;
  std::unique_ptr<Data> d_;
  void layoutContent();
};
