#pragma once
// A plain container view that fills its bounds with a background colour and/or a background
// image (stretched by nine cells like KTR9CellsImageView), with an optional border.
// Main thread only.
#include <memory>
#include <optional>

#include "AppKit/NSColor.h"
#include "AppKit/NSImage.h"
#include "AppKit/NSView.h"

class KTRPanelView : public NSView {
 public:
  static std::shared_ptr<KTRPanelView> initWithFrame(NSRect frame);
  explicit KTRPanelView(NSRect frame = NSRect{});
  ~KTRPanelView() override;

  std::optional<NSColor> backgroundColor() const;  // empty: none drawn
  void setBackgroundColor(const NSColor& color);
  std::shared_ptr<NSImage> backgroundImage() const;
  void setBackgroundImage(std::shared_ptr<NSImage> image);
  void setBorderColor(const NSColor& color);

  void drawRect(NSRect dirtyRect) override;

 private:
  std::optional<NSColor> background_;
  std::optional<NSColor> border_;
  std::shared_ptr<NSImage> image_;
};
