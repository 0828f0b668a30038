#pragma once
// A horizontal slider: a knob on a bar between a minimum and a maximum. The current value is
// kept inside the bounds (a value beyond one is put on it). Dragging or clicking moves the
// knob and sends the action on every change (continuous); setCurrentValue sends nothing.
// The knob may be drawn from a sprite sheet (enable, disable, alternate = pressed, hover
// rectangles in the image's own coordinates, y up), the bar from three images each side of the
// knob (start, fill stretched, end); without images the kit's flat look is drawn.
// Accessibility (AppKit/NSAccessibility.h): a slider named by the label before it, showing its
// current value; increment and decrement (the arrow keys when it has the focus) move it by a
// twentieth of its range and send the action, as a drag there would.
// Main thread only.
#include <memory>

#include "AppKit/NSControl.h"
#include "AppKit/NSImage.h"

// The height a slider is made with when its owner has no better one.
inline constexpr double KTRSliderDefaultHeight = 21;

class KTRSlider : public NSControl {
 public:
  static std::shared_ptr<KTRSlider> initWithFrame(NSRect frame);
  explicit KTRSlider(NSRect frame = NSRect{});
  ~KTRSlider() override;

  double minValue() const;
  void setMinValue(double value);              // the current value moves inside if needed
  double maxValue() const;
  void setMaxValue(double value);
  double currentValue() const;
  void setCurrentValue(double value);
  std::string stringValue() const override;    // the current value as text
  void setStringValue(const std::string& value) override;
  bool isContinuous() const;
  void setContinuous(bool flag);               // NO: the action only when the mouse goes up
  int state() const;                           // recorded only
  void setState(int state);

  void setKnobImage(std::shared_ptr<NSImage> image);
  void setKnobEnableImageRect(NSRect rect);
  void setKnobDisableImageRect(NSRect rect);
  void setKnobAlternateImageRect(NSRect rect);
  void setKnobHoverImageRect(NSRect rect);
  void setLeftBarImages(std::shared_ptr<NSImage> start, std::shared_ptr<NSImage> fill,
                        std::shared_ptr<NSImage> end);
  void setRightBarImages(std::shared_ptr<NSImage> start, std::shared_ptr<NSImage> fill,
                         std::shared_ptr<NSImage> end);

  // The knob's frame in the slider's coordinates.
  NSRect knobRect() const;

  void setEnabled(bool enabled) override;
  NSAccessibilityRole accessibilityRole() const override { return NSAccessibilitySliderRole; }
  bool accessibilityNumber(NSAccessibilityNumber& number) const override;
  bool setAccessibilityNumber(double value) override;
  bool accessibilityPerformIncrement() override;
  bool accessibilityPerformDecrement() override;
  bool acceptsFirstResponder() const override { return true; }
  void drawRect(NSRect dirtyRect) override;
  void mouseDown(const NSEvent& event) override;
  void mouseDragged(const NSEvent& event) override;
  void mouseUp(const NSEvent& event) override;
  void mouseEntered(const NSEvent& event) override;
  void mouseExited(const NSEvent& event) override;

  struct Data;
 private:
  void trackTo(const NSEvent& event);
  std::unique_ptr<Data> s_;
};
