#pragma once
// Push buttons, check boxes and radio buttons with AppKit behaviour: a click toggles a check
// box, turns a radio button on (never off) and then sends the action. Main thread only.
#include <memory>
#include <optional>
#include <string>

#include "AppKit/NSControl.h"

class NSImage;

enum NSButtonType : int {
  NSButtonTypeMomentaryLight = 0,
  NSButtonTypePushOnPushOff = 1,
  NSButtonTypeToggle = 2,
  NSButtonTypeSwitch = 3,   // check box
  NSButtonTypeRadio = 4,
  NSButtonTypeMomentaryChange = 5,
  NSButtonTypeOnOff = 6,
  NSButtonTypeMomentaryPushIn = 7,
};

enum NSBezelStyle : int { NSBezelStyleRounded = 1, NSBezelStyleRegularSquare = 2, NSBezelStyleShadowlessSquare = 6 };
enum NSCellImagePosition : int { NSNoImage = 0, NSImageOnly = 1, NSImageLeft = 2, NSImageRight = 3, NSImageBelow = 4, NSImageAbove = 5, NSImageOverlaps = 6 };

class NSButton : public NSControl {
 public:
  explicit NSButton(NSRect frame = NSRect{});
  ~NSButton() override;
  static std::shared_ptr<NSButton> buttonWithTitle(const std::string& title, NSControlAction action);
  static std::shared_ptr<NSButton> checkboxWithTitle(const std::string& title, NSControlAction action);
  static std::shared_ptr<NSButton> radioButtonWithTitle(const std::string& title, NSControlAction action);

  NSButtonType buttonType() const;
  void setButtonType(NSButtonType type);
  NSBezelStyle bezelStyle() const;
  void setBezelStyle(NSBezelStyle style);
  bool isBordered() const;
  void setBordered(bool flag);
  std::string title() const;
  void setTitle(const std::string& title);
  int state() const;                           // NSControlStateValue
  void setState(int state);                    // no action is sent
  bool allowsMixedState() const;
  void setAllowsMixedState(bool flag);
  std::shared_ptr<NSImage> image() const;
  void setImage(std::shared_ptr<NSImage> image);
  std::shared_ptr<NSImage> alternateImage() const;
  void setAlternateImage(std::shared_ptr<NSImage> image);
  NSCellImagePosition imagePosition() const;
  void setImagePosition(NSCellImagePosition position);
  std::string keyEquivalent() const override;  // "\r" makes it the default button of its window
  void setKeyEquivalent(const std::string& key);
  void sizeToFit();

  void setEnabled(bool enabled) override;
  void setFont(const NSFont& font) override;
  std::string stringValue() const override;    // the state as text
  void setStringValue(const std::string& value) override;
  void performClick() override;

  // A push button, check box or radio button by its type, named by its title or image.
  NSAccessibilityRole accessibilityRole() const override;
  std::string accessibilityTitle() const override { return title(); }
  std::shared_ptr<NSImage> accessibilityImage() const override { return image(); }
  std::optional<int> accessibilityState() const override;

  struct ButtonImpl;
  ButtonImpl& buttonImpl() const { return *b_; }  // platform use only

 private:
  std::unique_ptr<ButtonImpl> b_;
};
