#pragma once
// The screen. Frames are AppKit screen coordinates: origin at the bottom left of the main screen.
// Tests set the frames (headless Qt reports an 800 x 600 screen). Main thread.
#include <memory>

#include "Foundation/Geometry.h"

class NSScreen {
 public:
  static std::shared_ptr<NSScreen> mainScreen();  // never null
  NSRect frame() const;
  NSRect visibleFrame() const;                    // the frame without menu bar and dock
  double backingScaleFactor() const;

  // Replaces what the window system reports, until reset. visibleFrame must lie inside frame.
  static void setFramesForTesting(NSRect frame, NSRect visibleFrame);
  static void resetFramesForTesting();
};
