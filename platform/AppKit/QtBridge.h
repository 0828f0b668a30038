#pragma once
// Platform-private bridge between the AppKit layer and Qt, for platform/ libraries only
// (platform/KTRMorvaneUIKit includes it as "../AppKit/QtBridge.h" and links Qt6::Widgets).
// Never include it from interfaces/ or Morvane/. Main thread only, like the widgets.
//
// Conventions: NSView frames are AppKit style; a view's widget is placed flipped inside its
// superview's widget. Drawing inside NSView::drawRect goes through currentPainter(), a
// QPainter in the widget's own (top-left) coordinates: convert AppKit rectangles with
// toQt(view, rect) or, for whatever the current context is (a view or an NSImage between
// lockFocus/unlockFocus), with contextRect(rect).
#include <memory>
#include <string>

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QWidget>

#include "AppKit/NSColor.h"
#include "AppKit/NSEvent.h"
#include "AppKit/NSFont.h"
#include "AppKit/NSImage.h"
#include "AppKit/NSView.h"
#include "AppKit/NSWindow.h"

namespace qtbridge {

QString qs(const std::string& utf8);
std::string ss(const QString& text);

// The widget behind a view (a child of its superview's widget) and behind a window (top level).
QWidget* qtWidget(const NSView& view);
QWidget* qtWindow(const NSWindow& window);
// Puts `widget` inside the view, always filling its bounds; the view owns it from now on.
// Mouse and key events then go to that widget instead of the view's hooks. Null removes it.
void setContentWidget(NSView& view, QWidget* widget);
QWidget* contentWidget(const NSView& view);

// Coordinates of one view: AppKit (bounds) <-> its widget's top-left coordinates.
QRectF toQt(const NSView& view, NSRect rect);
NSRect fromQt(const NSView& view, const QRectF& rect);
QPointF toQt(const NSView& view, NSPoint point);
NSPoint fromQt(const NSView& view, const QPointF& point);

// The current drawing context (inside drawRect, or an image between lockFocus/unlockFocus).
QPainter* currentPainter();                    // null outside drawing
QRectF contextRect(NSRect rect);               // AppKit rect of the context -> painter coordinates

// Images: the pixels (shared, no copy) and back; an AppKit sub-rectangle -> pixel rectangle.
QImage qtImage(const NSImage& image);
std::shared_ptr<NSImage> imageFromQt(const QImage& image);
QRectF imageSourceRect(const NSImage& image, NSRect fromRect);

QColor qtColor(const NSColor& color);
NSColor colorFromQt(const QColor& color);
QFont qtFont(const NSFont& font);

// A mouse event of a widget inside `view` as an AppKit event (location in window coordinates).
NSEvent eventFromQt(const QWidget& widget, const QPointF& localPos, NSEventType type, int clickCount,
                    Qt::KeyboardModifiers modifiers);

// Counts a nested loop the kit runs itself (not through NSApplication::runModalForWindow) as
// modal: timers are held back while it lives.
class ModalDepthGuard {
 public:
  ModalDepthGuard();
  ~ModalDepthGuard();
  ModalDepthGuard(const ModalDepthGuard&) = delete;
  ModalDepthGuard& operator=(const ModalDepthGuard&) = delete;
};

}  // namespace qtbridge
