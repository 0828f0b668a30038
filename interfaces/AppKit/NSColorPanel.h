#pragma once
// The application's one colour panel (not modal). Picking a colour sets it and sends the
// action. sharedColorPanelExists never creates it. Main thread only.
#include <functional>
#include <memory>

#include "AppKit/NSColor.h"

class NSColorPanel;
using NSColorPanelAction = std::function<void(NSColorPanel& sender)>;

enum NSColorPanelMode : int { NSColorPanelModeGray = 0, NSColorPanelModeRGB = 1 };
enum NSColorPanelOptions : unsigned { NSColorPanelGrayModeMask = 1, NSColorPanelRGBModeMask = 2 };

class NSColorPanel {
 public:
  static NSColorPanel& sharedColorPanel();     // created on first use
  static bool sharedColorPanelExists();
  static void setPickerMask(unsigned mask);    // which modes later panels offer
  static void setPickerMode(NSColorPanelMode mode);

  NSColorPanelMode mode() const;
  void setMode(NSColorPanelMode mode);
  bool showsToolbar() const;
  void setShowsToolbar(bool flag);             // recorded
  bool showsAlpha() const;
  void setShowsAlpha(bool flag);
  NSColor color() const;
  void setColor(const NSColor& color);         // no action is sent
  const NSColorPanelAction& action() const;
  void setAction(NSColorPanelAction action);   // replaces the previous one
  void* target() const;
  void setTarget(void* target);                // recorded only

  void makeKeyAndOrderFront();
  void orderFront();
  void center();
  void close();                                // hides; the panel stays
  bool isVisible() const;

  // What a pick by the user does (tests call it): sets the colour, then sends the action.
  void userPickedColor(const NSColor& color);

  struct Impl;
 private:
  NSColorPanel();
  ~NSColorPanel();
  std::unique_ptr<Impl> d_;
};
