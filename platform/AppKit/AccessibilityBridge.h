#pragma once
// The Qt side of the views' accessibility (AppKit/NSAccessibility.h): the interface factory,
// the name a view is given and the announcement of changes (keyboard access: KeyboardAccess.h). Platform-private
// (other platform libraries and tests include it as ".../AppKit/AccessibilityBridge.h").
// Main thread only.
#include <functional>
#include <string>

#include <QAccessible>

#include "AppKit/NSAccessibility.h"

class NSView;
class NSWindow;
class QWidget;

namespace appkit {

// Installs the factory and the keyboard handling; once, when the Qt application is made.
void installAccessibility();

// The name assistive technology reads for the view (see NSAccessibility.h for the order).
std::string accessibilityNameOf(const NSView& view);
QAccessible::Role qtRole(NSAccessibilityRole role);

// A platform control just became the view's embedded control.
void embeddedControlAttached(QWidget& control);
// Gives the control a view embeds the view's name when the control has none of its own.
void refreshEmbeddedControlName(NSView& view);
// The view's name, state, value or parts may have changed: announces what did.
void accessibilityViewChanged(NSView& view, bool partsChanged = false);
// Sends one event to assistive technology (and to the test observer).
void postAccessibilityEvent(QAccessibleEvent& event);
bool accessibilityListening();

// Qt's accessibility bridge opens the session bus connection the first time anything asks
// whether assistive technology listens, and the asking thread waits for it (several
// milliseconds). The program's own application opens it on a worker as soon as it exists; the
// first question (accessibilityListening) waits for that worker instead of starting anew.
void connectAccessibilityBusEarly();
void awaitAccessibilityBus();

}  // namespace appkit

namespace qtbridge {

// The accessible element that stands for the view: the embedded control's when the view has
// one (NSButton, NSTextField, NSPopUpButton), else the view's own. Null without a widget.
QAccessibleInterface* accessibleElement(const NSView& view);
QAccessibleInterface* accessibleElement(const NSWindow& window);

// Tests: every event the layer announces is also given to the observer, even while no
// assistive technology listens. An empty function removes it.
void setAccessibilityEventObserver(std::function<void(QAccessibleEvent*)> observer);

}  // namespace qtbridge
