#pragma once
// Links between NSView and NSWindow inside the platform layer.
#include "AppKit/NSEvent.h"

class NSView;
class NSWindow;
class QWidget;

namespace appkit {
void windowMouseDown(NSWindow& window, const NSEvent& event);  // the end of the responder chain
void setViewWindow(NSView& view, NSWindow* window);
void placeContentView(NSView& view, QWidget* windowWidget);
void refreshGeometry(NSView& view);
// The window whose top-level widget this is, or null.
NSWindow* windowOfWidget(const QWidget* widget);
}  // namespace appkit
