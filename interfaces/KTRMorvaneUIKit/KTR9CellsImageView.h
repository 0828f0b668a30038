#pragma once
// A view that stretches an image over its bounds by nine cells: the four corners keep their
// size, the edges stretch along their length, the centre both ways. The image is cut through
// its middle row and column (corners of half the image each, less one point). Main thread only.
#include <memory>

#include "AppKit/NSImage.h"
#include "AppKit/NSView.h"

class KTR9CellsImageView : public NSView {
 public:
  static std::shared_ptr<KTR9CellsImageView> initWithFrame(NSRect frame);
  explicit KTR9CellsImageView(NSRect frame = NSRect{});
  ~KTR9CellsImageView() override;

  std::shared_ptr<NSImage> image() const;
  void setImage(std::shared_ptr<NSImage> image);   // null draws nothing

  void drawRect(NSRect dirtyRect) override;

 private:
  std::shared_ptr<NSImage> image_;
};
