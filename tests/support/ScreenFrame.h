#pragma once
// Sets the main screen's frames for one test (headless Qt reports 800 x 600) and restores
// them afterwards.
#include "Foundation/Geometry.h"

class ScopedScreenFrame {
 public:
  explicit ScopedScreenFrame(NSRect frame, NSRect visibleFrame);
  explicit ScopedScreenFrame(NSRect frame) : ScopedScreenFrame(frame, frame) {}
  ~ScopedScreenFrame();
  ScopedScreenFrame(const ScopedScreenFrame&) = delete;
  ScopedScreenFrame& operator=(const ScopedScreenFrame&) = delete;
};
