#pragma once
// Full keyboard access for the views (AppKit/NSAccessibility.h): Tab focus, the focus ring,
// Space, the arrow keys and the window's default button on Return. Platform-private; main
// thread only.
class NSView;
class QKeyEvent;
class QPainter;
class QWidget;

namespace appkit {

// Watches the application's key and focus events (Return, focus changes); once.
void installKeyboardAccess();
// A key pressed while the view has the keyboard focus (given by Tab or asked for, not by a
// window's activation alone): YES when it was the control's (Space, arrows).
bool keyboardAccessKeyPress(NSView& view, QKeyEvent& event);
// Draws the focus ring over a view's drawing while its widget has the focus the keyboard (Tab)
// gave it.
void drawFocusRing(QWidget& widget, QPainter& painter);
// A view that accepts first responder (and embeds no control of its own) takes Tab focus.
void updateKeyboardFocusPolicy(NSView& view);

}  // namespace appkit
