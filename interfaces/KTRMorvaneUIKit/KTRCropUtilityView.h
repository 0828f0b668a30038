#pragma once
// The scan preview: an image file shown scaled to fit, centred on a dark bed, with scan areas
// drawn over it. Main thread only.
//
// Areas are rectangles of the image's own pixels with the origin at the image's top-left
// corner, y growing downwards (the bed's coordinates: the preview is scanned at 300 dpi, so a
// pixel is 1/300 inch), not AppKit frames. At most one area is editable: the user moves it by
// dragging its inside and resizes it by dragging an edge or a corner. A dragged area always
// stays inside the image and keeps at least kMinimumAreaSide pixels a side (less only in a
// smaller image); its edges fall on whole pixels.
//
// The file is read and reduced for display on a worker; the image appears from the main
// queue once it is ready, so a large preview never holds up the window. What is shown is the
// file as it was when it was given: replacing or removing it afterwards changes nothing. Until then, and for a
// file that is missing or no readable image, no image is shown: the areas are kept but neither
// drawn nor draggable. A later setPreviewImageWithFile replaces an earlier one still loading.
//
// Accessibility: an image, named by its owner.
#include <memory>
#include <string>
#include <vector>

#include "AppKit/NSView.h"

// Adopted by the preview's owner; the view sends it nothing.
class KTRCropUtilityViewDelegate {
 public:
  virtual ~KTRCropUtilityViewDelegate() = default;
};

class KTRCropUtilityView : public NSView {
 public:
  static constexpr double kMinimumAreaSide = 30;

  static std::shared_ptr<KTRCropUtilityView> initWithFrame(NSRect frame);
  explicit KTRCropUtilityView(NSRect frame = NSRect{});
  ~KTRCropUtilityView() override;

  // Shows the image file at path (read on a worker, see above); "" shows none.
  void setPreviewImageWithFile(const std::string& path);
  std::string previewImagePath() const;
  // YES from setPreviewImageWithFile until its file has been read (shown, or found unreadable).
  bool isLoadingPreview() const;
  // The shown image's size in pixels; the zero size while none is shown.
  NSSize previewImageSize() const;

  struct Area {
    NSRect rect;       // image pixels, top-left origin
    bool editable;
  };
  // Removes every area.
  void deleteAllAreas();
  // Adds an area over the others. An editable one becomes the editable area; an earlier
  // editable area stays, fixed.
  void addArea(NSRect rect, bool editable);
  std::vector<Area> areas() const;
  // The editable area (image pixels, top-left origin); the zero rectangle when there is none.
  NSRect getCropRect() const;

  // Where the image is drawn, in the view's coordinates (AppKit); the zero rectangle while
  // none is shown.
  NSRect imageFrame() const;
  // Where an image rectangle (top-left origin) is drawn, in the view's coordinates.
  NSRect viewRectForImageRect(NSRect imageRect) const;

  NSAccessibilityRole accessibilityRole() const override { return NSAccessibilityImageRole; }

  void drawRect(NSRect dirtyRect) override;
  void setFrame(NSRect frame) override;
  void mouseDown(const NSEvent& event) override;
  void mouseDragged(const NSEvent& event) override;
  void mouseUp(const NSEvent& event) override;
  void mouseMoved(const NSEvent& event) override;

  struct Data;

 private:
  std::unique_ptr<Data> d_;
};
