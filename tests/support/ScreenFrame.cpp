/*
 * The constructor overrides NSScreen's frames and the destructor resets them, saving no earlier
 * values.
 */
#include "support/ScreenFrame.h"

#include "AppKit/NSScreen.h"

ScopedScreenFrame::ScopedScreenFrame(NSRect frame, NSRect visibleFrame) {
  NSScreen::setFramesForTesting(frame, visibleFrame);
}

ScopedScreenFrame::~ScopedScreenFrame() { NSScreen::resetFramesForTesting(); }
