#pragma once
// A titled group frame around its subviews. Main thread only.
#include <string>

#include "AppKit/NSView.h"

enum NSBoxType : int { NSBoxPrimary = 0, NSBoxSeparator = 2, NSBoxCustom = 4 };

class NSBox : public NSView {
 public:
  explicit NSBox(NSRect frame = NSRect{});
  ~NSBox() override;
  std::string title() const;
  void setTitle(const std::string& title);
  NSBoxType boxType() const;
  void setBoxType(NSBoxType type);
  void drawRect(NSRect dirtyRect) override;
  // A titled box is a group named by its title; an untitled one is a plain container.
  NSAccessibilityRole accessibilityRole() const override;
  std::string accessibilityTitle() const override { return title_; }

 private:
  std::string title_;
  NSBoxType type_ = NSBoxPrimary;
};
