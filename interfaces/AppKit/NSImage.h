#pragma once
// A bitmap image. Sizes are points (one pixel each unless setSize says otherwise); rectangles
// inside the image (sprite sheets) are AppKit style: origin at the image's bottom left, y up.
// Images may be created and drawn into on any thread; drawing an image into a view happens in
// the view's drawRect.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Foundation/Geometry.h"

enum NSCompositingOperation : int {
  NSCompositingOperationClear = 0,
  NSCompositingOperationCopy = 1,
  NSCompositingOperationSourceOver = 2,
};

class NSImage : public std::enable_shared_from_this<NSImage> {
 public:
  explicit NSImage(NSSize size);               // fully transparent
  ~NSImage();

  // A PNG (or other image file) of the application's resources, by name with or without its
  // extension ("HeaderNaviBtns", "AP_bg.png"); cached per name. Null when there is none.
  static std::shared_ptr<NSImage> imageNamed(const std::string& name);
  static std::shared_ptr<NSImage> imageWithContentsOfFile(const std::string& path);  // null when unreadable
  static std::shared_ptr<NSImage> imageWithData(const std::vector<std::uint8_t>& bytes);  // null when undecodable

  NSSize size() const;
  void setSize(NSSize size);                   // display size; pixels are kept
  NSSize pixelSize() const;
  bool isValid() const;                        // has pixels
  std::string name() const;                    // the name it was loaded by, or ""

  // Draws the part `fromRect` of the image (a zero rect: all of it) into `rect` of the current
  // drawing context (a view's drawRect, or an image between lockFocus and unlockFocus).
  void drawInRect(NSRect rect, NSRect fromRect, NSCompositingOperation op, double fraction) const;
  void drawInRect(NSRect rect) const;
  void drawAtPoint(NSPoint point, NSRect fromRect, NSCompositingOperation op, double fraction) const;
  void lockFocus();                            // makes the image the current drawing context
  void unlockFocus();

  std::vector<std::uint8_t> PNGRepresentation() const;  // empty when invalid
  bool writePNGToFile(const std::string& path) const;
  std::shared_ptr<NSImage> copy() const;
  // The sub-image at `rect` (image coordinates) as a new image; null when outside.
  std::shared_ptr<NSImage> imageFromRect(NSRect rect) const;

  struct Impl;
  Impl& impl() const { return *d_; }  // platform use only

 private:
  std::unique_ptr<Impl> d_;
};
