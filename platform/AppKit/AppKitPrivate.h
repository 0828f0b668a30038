#pragma once
// Internals shared by the AppKit sources (not for other libraries).
#include <chrono>
#include <functional>
#include <future>
#include <string>

#include <QColor>
#include <QPainter>
#include <QRectF>

#include "AppKit/NSColor.h"
#include "AppKit/NSEvent.h"
#include "Foundation/Geometry.h"

class NSWindow;

namespace appkit {

// Creates the Qt application on first use (the calling thread becomes the main thread).
void ensureApplication();
void setApplicationArguments(int argc, char** argv);
void installKeyEquivalents();
bool applicationExists();

// Modal depth: running modal loops plus menu tracking. Timers are held back while it is > 0.
void enterModal();
void leaveModal();
int modalDepth();
// Called (on the main thread, from the event loop) after the depth went back to 0.
void setModalEndedHandler(std::function<void()> handler);

// Main-queue drain, posted onto the event loop.
void attachMainQueue();

// Start-up work the first window does not need done by the main thread: each runs on a worker
// of its own while the interface is built. The application waits for all of them (a few
// seconds at most) before it returns from its run, so none is left running as the process ends.
std::shared_future<void> startWarmUp(std::function<void()> work);
void awaitWarmUps(std::chrono::milliseconds limit);

// The current drawing context (a view's paint pass or an image's lockFocus).
struct DrawContext {
  QPainter* painter = nullptr;
  double height = 0;     // of the context, in points
  bool flipped = false;  // top-left origin already
  QColor fill = Qt::black;
  QColor stroke = Qt::black;
};
void pushDrawContext(QPainter* painter, double height, bool flipped);
void popDrawContext();
DrawContext* currentDrawContext();

QColor toQColor(const NSColor& color);

// Screen flipping (AppKit screen coordinates <-> Qt global coordinates).
double screenHeight();
QRect screenRectToQt(NSRect rect);
NSRect screenRectFromQt(const QRect& rect);

// The event being dispatched now.
void setCurrentEvent(const NSEvent& event);
void clearCurrentEvent();

// Window registry (NSApplication's lists).
void registerWindow(NSWindow* window);
void unregisterWindow(NSWindow* window);
void windowBecameKey(NSWindow* window);
void windowBecameMain(NSWindow* window);
void windowOrderedOut(NSWindow* window);
bool applicationHidden();

// Qt helpers.
QString qs(const std::string& utf8);
std::string ss(const QString& text);

}  // namespace appkit
