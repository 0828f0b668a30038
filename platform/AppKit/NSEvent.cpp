/*
 * Fills mouse event records from given values and reports the pointer's screen position with y
 * measured upward.
 */
#include "AppKit/NSEvent.h"

#include <QCursor>

#include "AppKitPrivate.h"

NSEvent NSEvent::mouseEventWithType(NSEventType type, NSPoint location, unsigned long modifierFlags, double timestamp,
                                    long windowNumber, long eventNumber, long clickCount, float pressure) {
  NSEvent e;
  e.type = type;
  e.locationInWindow = location;
  e.modifierFlags = modifierFlags;
  e.timestamp = timestamp;
  e.windowNumber = windowNumber;
  e.eventNumber = eventNumber;
  e.clickCount = clickCount;
  e.pressure = pressure;
  return e;
}

NSPoint NSEvent::mouseLocation() {
  appkit::ensureApplication();
  QPoint p = QCursor::pos();
  // Qt counts y down from the top: with a screen height of 900, 100 becomes 800.
  return NSMakePoint(p.x(), appkit::screenHeight() - p.y());
}
