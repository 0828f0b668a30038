/*
 * Draws an image in a view, placed by the scaling mode. Setters store their value and request a
 * redraw; drawRect() then asks imageRect() for the target.
 */
#include "AppKit/NSImageView.h"

#include <algorithm>

NSImageView::NSImageView(NSRect frame) : NSView(frame) {}
NSImageView::~NSImageView() = default;
std::shared_ptr<NSImage> NSImageView::image() const { return image_; }
void NSImageView::setImage(std::shared_ptr<NSImage> image) {
  image_ = std::move(image);
  setNeedsDisplay(true);
}
NSImageScaling NSImageView::imageScaling() const { return scaling_; }
void NSImageView::setImageScaling(NSImageScaling scaling) {
  scaling_ = scaling;
  setNeedsDisplay(true);
}
bool NSImageView::isEnabled() const { return enabled_; }
void NSImageView::setEnabled(bool enabled) {
  enabled_ = enabled;
  setNeedsDisplay(true);
}

NSRect NSImageView::imageRect() const {
  NSRect b = bounds();
  if (!image_ || !image_->isValid()) return NSZeroRect;
  NSSize s = image_->size();
  // Keeps zero sizes out of the divisions below.
  if (s.width <= 0 || s.height <= 0) return NSZeroRect;
  double scale = 1;
  switch (scaling_) {
    case NSImageScaleAxesIndependently: return b;
    // At full size a larger image overflows evenly: 200 wide in a 100 wide view starts at x = -50.
    case NSImageScaleNone: break;
    // Capped at 1, so it never enlarges: 200 by 100 in a 100 by 100 view scales by 0.5 to 100 by
    // 50, at y = 25.
    case NSImageScaleProportionallyDown: scale = std::min({1.0, b.size.width / s.width, b.size.height / s.height}); break;
    case NSImageScaleProportionallyUpOrDown: scale = std::min(b.size.width / s.width, b.size.height / s.height); break;
  }
  double w = s.width * scale, h = s.height * scale;
  return NSMakeRect((b.size.width - w) / 2, (b.size.height - h) / 2, w, h);
}

void NSImageView::drawRect(NSRect) {
  if (!image_) return;
  // The empty source rectangle selects the whole image; a disabled view draws it at half opacity.
  image_->drawInRect(imageRect(), NSZeroRect, NSCompositingOperationSourceOver, enabled_ ? 1.0 : 0.5);
}
