#pragma once
// The kit's button: a sprite-sheet button, a flat button, a check box, a radio button or a
// push button with a title. Main thread only.
//
// Looks: a sprite button draws one rectangle of its image (sprite sheet), addressed in the
// image's own AppKit coordinates (origin at the image's bottom left, y up):
//   disable rect  while not enabled,
//   alternate rect while pressed, or while the state is on (1),
//   hover rect    while the pointer is over it (or setHover YES),
//   enable rect   otherwise.
// A rectangle left empty falls back to the enable rectangle; an empty enable rectangle draws
// the whole image. Buttons without an image draw the kit's flat look with their colours.
//
// Clicks (mouse or performClick) follow AppKit: momentary types keep their state, on/off types
// and check boxes toggle it, radio buttons turn it on (a click on an on radio leaves it on, and
// no other button is turned off: the owner keeps its group). The state changes before the action
// runs; setState never sends the action. A disabled button ignores clicks.
//
// Accessibility (AppKit/NSAccessibility.h): a check box, a radio button (styles 8 and 9) or a
// push button (a toggle button for the on/off types), named by its title, else its tool tip,
// else its image; a sprite button is given a label by its owner. It takes the focus with Tab and
// Space presses it; keyEquivalent "\r" makes it the default button of its window (Return).
#include <memory>
#include <optional>
#include <string>

#include "AppKit/NSButton.h"
#include "AppKit/NSColor.h"
#include "AppKit/NSControl.h"
#include "AppKit/NSImage.h"

// The styles of initWithFrameKtrButtonStyle.
enum KTRButtonStyle : long {
  KTRButtonStyleImage = 2,       // the sprite, with its title (if any) written over its middle
  KTRButtonStyleFlat = 4,        // the sprite, or flat colours, with an optional title
  KTRButtonStyleCheckBox = 7,    // a check box with its title at the right
  KTRButtonStyleImageRadio = 8,  // an image (sprite) framed while on
  KTRButtonStyleRadio = 9,       // a radio circle with its title at the right
  KTRButtonStyleCommand = 10,    // a rounded push button with its title
};

class KTRButton : public NSControl {
 public:
  // style: a KTRButtonStyle; other values draw as KTRButtonStyleFlat. The button type starts as
  // NSButtonTypeSwitch for check boxes, NSButtonTypeRadio for styles 8 and 9 and
  // NSButtonTypeMomentaryPushIn otherwise.
  static std::shared_ptr<KTRButton> initWithFrameKtrButtonStyle(NSRect frame, long style);
  KTRButton(NSRect frame, long style);
  ~KTRButton() override;
  long style() const;

  int buttonType() const;                      // an NSButtonType
  void setButtonType(int type);
  int imagePosition() const;                   // an NSCellImagePosition (NSImageOnly: no title)
  void setImagePosition(int position);
  int state() const;                           // NSControlStateValueOff / On
  void setState(int state);                    // redraws; sends no action
  bool isHover() const;
  void setHover(bool hover);                   // redraws
  bool isHighlighted() const;                  // the mouse is down inside it

  // The sprite sheet (or plain image) and its four rectangles, in image coordinates.
  std::shared_ptr<NSImage> image() const;
  void setImage(std::shared_ptr<NSImage> image);
  NSRect enableImageRect() const;
  void setEnableImageRect(NSRect rect);
  NSRect disableImageRect() const;
  void setDisableImageRect(NSRect rect);
  NSRect alternateImageRect() const;
  void setAlternateImageRect(NSRect rect);
  NSRect hoverImageRect() const;
  void setHoverImageRect(NSRect rect);
  // The rectangle the current look draws (what a person sees now).
  NSRect currentImageRect() const;

  std::string title() const;
  void setTitle(const std::string& title);
  std::string stringValue() const override;    // the state as text
  void setStringValue(const std::string& value) override;
  NSColor titleColor() const;
  void setTitleColor(const NSColor& color);
  void setTitleHoverColor(const NSColor& color);
  void setTitleHighlightColor(const NSColor& color);
  // Flat look (buttons without an image, and styles 4 and 10).
  void setDrawBackground(bool flag);           // default YES for styles 4 and 10
  void setBackgroundColor(const NSColor& color);
  void setBackgroundHoverColor(const NSColor& color);
  void setBackgroundHighlightColor(const NSColor& color);
  void setBorderColor(const NSColor& color);

  // Makes the frame fit the title (and image), keeping the origin.
  void sizeToFit();

  std::string keyEquivalent() const override;
  void setKeyEquivalent(const std::string& key);

  NSAccessibilityRole accessibilityRole() const override;
  std::string accessibilityTitle() const override { return title(); }
  std::shared_ptr<NSImage> accessibilityImage() const override { return image(); }
  std::optional<int> accessibilityState() const override;
  bool acceptsFirstResponder() const override { return true; }

  void setEnabled(bool enabled) override;
  void setFont(const NSFont& font) override;
  void performClick() override;

  void drawRect(NSRect dirtyRect) override;
  void mouseDown(const NSEvent& event) override;
  void mouseDragged(const NSEvent& event) override;
  void mouseUp(const NSEvent& event) override;
  void mouseEntered(const NSEvent& event) override;
  void mouseExited(const NSEvent& event) override;

  struct Data;
 private:
  void clicked();
  std::unique_ptr<Data> k_;
};
