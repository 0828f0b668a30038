#pragma once
// Input events as plain records. Mouse locations are AppKit style (origin bottom-left, y up).
#include <cstdint>
#include <string>

#include "Foundation/Geometry.h"

enum NSEventType : int {
  NSEventTypeNone = 0,
  NSEventTypeLeftMouseDown = 1,
  NSEventTypeLeftMouseUp = 2,
  NSEventTypeRightMouseDown = 3,
  NSEventTypeRightMouseUp = 4,
  NSEventTypeMouseMoved = 5,
  NSEventTypeLeftMouseDragged = 6,
  NSEventTypeRightMouseDragged = 7,
  NSEventTypeMouseEntered = 8,
  NSEventTypeMouseExited = 9,
  NSEventTypeKeyDown = 10,
  NSEventTypeKeyUp = 11,
  NSEventTypeScrollWheel = 22,
};

enum NSEventModifierFlags : unsigned long {
  NSEventModifierFlagShift = 1ul << 17,
  NSEventModifierFlagControl = 1ul << 18,
  NSEventModifierFlagOption = 1ul << 19,
  NSEventModifierFlagCommand = 1ul << 20,
};

class NSEvent {
 public:
  NSEventType type = NSEventTypeNone;
  NSPoint locationInWindow{};   // in the window's content, bottom-left origin
  unsigned long modifierFlags = 0;
  double timestamp = 0;
  long windowNumber = 0;
  long eventNumber = 0;
  long clickCount = 0;
  float pressure = 0;
  double deltaX = 0, deltaY = 0;  // scroll wheel
  std::string characters;         // key events, UTF-8
  unsigned short keyCode = 0;

  // A synthetic mouse event (what the program builds to replay a click).
  static NSEvent mouseEventWithType(NSEventType type, NSPoint location, unsigned long modifierFlags,
                                    double timestamp, long windowNumber, long eventNumber,
                                    long clickCount, float pressure);
  // The pointer's position on the screen, AppKit screen coordinates. Main thread.
  static NSPoint mouseLocation();
};
