/*
 * Beeps through Qt unless NSModalAutomation::beep() takes the beep.
 */
#include "AppKit/NSBeep.h"

#include <QApplication>

#include "AppKit/NSModalAutomation.h"

void NSBeep() {
  if (NSModalAutomation::beep()) return;
  QApplication::beep();
}
