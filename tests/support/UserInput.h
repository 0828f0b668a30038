#pragma once
// What a person's mouse does, sent through the window system's event path (Qt events), so the
// view hooks, hover tracking and the window's title area react as they would for real.
// Points are in the view's own AppKit coordinates. Main thread.
#include <string>

#include "Foundation/Geometry.h"

class NSView;
class NSWindow;

// modifierFlags: NSEventModifierFlags held during the click (Control presses Ctrl).
void mouseClick(NSView& view, NSPoint point, int clickCount = 1, unsigned long modifierFlags = 0);
void mouseDoubleClick(NSView& view, NSPoint point);
void mouseRightClick(NSView& view, NSPoint point);
void mouseEnter(NSView& view);   // the pointer comes over the view
void mouseLeave(NSView& view);   // and leaves it
void mouseMove(NSView& view, NSPoint point);
// A double click in the window's title area (the top of its content).
void doubleClickTitleArea(NSWindow& window);
// A press at from, a few moves with the button held, and the release at to (one widget takes
// them all, as the window system does while the button is down).
void mouseDrag(NSView& view, NSPoint from, NSPoint to);
// A key pressed and released in the view's keyboard widget (its focus proxy, if it has one).
// key: "Delete", "Backspace", "Return", "Space", "Escape", "Tab" or one letter or digit;
// modifierFlags: NSEventModifierFlags (Command and Control both press Ctrl).
void keyPress(NSView& view, const std::string& key, unsigned long modifierFlags = 0);
