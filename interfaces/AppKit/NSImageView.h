#pragma once
// A view showing one image, scaled into its bounds and centred. Main thread only.
#include <memory>

#include "AppKit/NSImage.h"
#include "AppKit/NSView.h"

enum NSImageScaling : int {
  NSImageScaleProportionallyDown = 0,
  NSImageScaleAxesIndependently = 1,
  NSImageScaleNone = 2,
  NSImageScaleProportionallyUpOrDown = 3,
};

class NSImageView : public NSView {
 public:
  explicit NSImageView(NSRect frame = NSRect{});
  ~NSImageView() override;
  std::shared_ptr<NSImage> image() const;
  void setImage(std::shared_ptr<NSImage> image);  // null shows nothing
  NSImageScaling imageScaling() const;
  void setImageScaling(NSImageScaling scaling);
  bool isEnabled() const;
  void setEnabled(bool enabled);
  NSRect imageRect() const;                     // where the image is drawn, in this view's coordinates
  void drawRect(NSRect dirtyRect) override;
  NSAccessibilityRole accessibilityRole() const override { return NSAccessibilityImageRole; }
  bool isAccessibilityEnabled() const override { return enabled_; }
  std::shared_ptr<NSImage> accessibilityImage() const override { return image_; }

 private:
  std::shared_ptr<NSImage> image_;
  NSImageScaling scaling_ = NSImageScaleProportionallyDown;
  bool enabled_ = true;
};
