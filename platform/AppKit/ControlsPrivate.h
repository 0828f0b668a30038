#pragma once
// Internals of the controls shared between their sources.
#include <QAbstractButton>
#include <QPointer>
#include <functional>
#include <memory>

#include "AppKit/NSButton.h"

struct NSButton::ButtonImpl {
  NSButtonType type = NSButtonTypeMomentaryPushIn;
  NSBezelStyle bezel = NSBezelStyleRounded;
  bool bordered = true;
  std::string title;
  int state = NSControlStateValueOff;
  bool allowsMixed = false;
  std::shared_ptr<NSImage> image, alternate;
  NSCellImagePosition imagePosition = NSNoImage;
  std::string keyEquivalent;
  QPointer<QAbstractButton> qt;
  // Set by a radio matrix: a click on the cell goes to the matrix, and a cell turned on turns
  // the others off.
  std::function<void(NSButton&)> clickThrough;
  std::function<void(NSButton&)> turnedOn;
};
