#pragma once
// A top-level window. Main thread only. Frames are AppKit screen coordinates (origin at the
// bottom left of the main screen, y up); the frame is the content area (no separate title bar).
// close() hides the window and keeps the object; windows are held by std::shared_ptr.
#include <functional>
#include <memory>
#include <string>

#include "AppKit/NSAccessibility.h"
#include "AppKit/NSColor.h"
#include "Foundation/Geometry.h"

class NSView;
class NSWindow;

// Posted (object: the window) when a window is about to close.
inline constexpr const char* NSWindowWillCloseNotification = "NSWindowWillCloseNotification";
inline constexpr const char* NSWindowDidResizeNotification = "NSWindowDidResizeNotification";

enum NSWindowStyleMask : unsigned long {
  NSWindowStyleMaskBorderless = 0,
  NSWindowStyleMaskTitled = 1 << 0,
  NSWindowStyleMaskClosable = 1 << 1,
  NSWindowStyleMaskMiniaturizable = 1 << 2,
  NSWindowStyleMaskResizable = 1 << 3,
  NSWindowStyleMaskUtilityWindow = 1 << 4,
  NSWindowStyleMaskFullSizeContentView = 1 << 15,
};

enum NSWindowLevel : long {
  NSNormalWindowLevel = 0,
  NSFloatingWindowLevel = 3,   // stays above normal windows
  NSModalPanelWindowLevel = 8,
};

// Every operation is optional; the window never owns its delegate.
class NSWindowDelegate {
 public:
  virtual ~NSWindowDelegate() = default;
  virtual bool windowShouldClose(NSWindow&) { return true; }  // asked by performClose only
  virtual void windowWillClose(NSWindow&) {}
  virtual void windowDidResize(NSWindow&) {}  // synchronously after every change of size
  virtual void windowDidMove(NSWindow&) {}
  virtual void windowDidBecomeKey(NSWindow&) {}
  virtual void windowDidResignKey(NSWindow&) {}
  virtual void windowDidBecomeMain(NSWindow&) {}
  virtual void windowDidMiniaturize(NSWindow&) {}
  virtual void windowDidDeminiaturize(NSWindow&) {}
  // A double click in the title area (the top titleAreaHeight() points of the content).
  virtual void doubleClickTitleBar(NSWindow&) {}
};

// Assistive technology reads a window by its title and accessibilityRole (AppKit/NSAccessibility.h).
class NSWindow : public std::enable_shared_from_this<NSWindow>, public NSAccessibilityElement {
 public:
  // A borderless style makes a frameless window (the program draws its own title bar).
  explicit NSWindow(NSRect contentRect, unsigned long styleMask = NSWindowStyleMaskTitled |
                                                                  NSWindowStyleMaskClosable |
                                                                  NSWindowStyleMaskMiniaturizable);
  virtual ~NSWindow();
  NSWindow(const NSWindow&) = delete;
  NSWindow& operator=(const NSWindow&) = delete;

  // Geometry. setFrame sends windowDidResize synchronously when the size changes (a pure move
  // sends windowDidMove only); display and animate are accepted and ignored (no animation).
  NSRect frame() const;
  void setFrame(NSRect frame, bool display, bool animate = false);
  void setFrameOrigin(NSPoint origin);
  void setFrameTopLeftPoint(NSPoint topLeft);
  void setContentSize(NSSize size);
  void center();                               // centred in the main screen's visible frame
  NSSize minSize() const;
  void setMinSize(NSSize size);
  NSSize maxSize() const;
  void setMaxSize(NSSize size);
  NSRect convertRectToScreen(NSRect rect) const;     // from content coordinates
  NSRect convertRectFromScreen(NSRect rect) const;
  NSPoint convertPointToScreen(NSPoint point) const;
  NSPoint convertPointFromScreen(NSPoint point) const;

  // Content. The content view always fills the window.
  std::shared_ptr<NSView> contentView() const;
  void setContentView(std::shared_ptr<NSView> view);
  unsigned long styleMask() const;
  std::string title() const;
  void setTitle(const std::string& title);
  NSColor backgroundColor() const;
  void setBackgroundColor(const NSColor& color);
  void setOpaque(bool flag);
  void setHasShadow(bool flag);                // recorded only
  void setMovableByWindowBackground(bool flag);
  double titleAreaHeight() const;              // default: 37 for borderless windows, 0 otherwise
  void setTitleAreaHeight(double height);

  // Ordering, key and main status.
  bool isVisible() const;                      // NO while hidden, closed, miniaturised or the app hidden
  void makeKeyAndOrderFront();
  void orderFront();
  void orderFrontRegardless();
  // Runs block once on the main thread, from the event loop, after the window's first drawing
  // has been sent to the screen (soon, when it has been drawn already): for work the first
  // sight of the window does not need. Never run for a window that is never drawn.
  void performAfterFirstDisplay(std::function<void()> block);
  void orderBack();
  void orderOut();                             // hides without closing
  void makeKeyWindow();
  void makeMainWindow();
  bool isKeyWindow() const;
  bool isMainWindow() const;
  virtual bool canBecomeKeyWindow() const { return true; }
  virtual bool canBecomeMainWindow() const;    // default: titled or borderless non-panel windows
  bool makeFirstResponder(std::shared_ptr<NSView> view);  // null clears the focus; YES on success
  std::shared_ptr<NSView> firstResponder() const;
  long level() const;
  void setLevel(long level);
  long windowNumber() const;
  // A window whose modal loop waits for work running elsewhere (a progress panel): when the
  // application is ended by a signal, that loop is left to end by itself, while the loops of
  // other windows end at once, unanswered. Default NO.
  bool runsJobWhileModal() const;
  void setRunsJobWhileModal(bool flag);

  // Closing and miniaturising.
  void close();                                // windowWillClose + NSWindowWillCloseNotification, then hides
  void performClose();                         // asks windowShouldClose first
  void setReleasedWhenClosed(bool) {}          // windows live as long as their owners hold them
  void miniaturize();
  void deminiaturize();
  bool isMiniaturized() const;

  NSWindowDelegate* delegate() const;
  void setDelegate(NSWindowDelegate* delegate);  // not owned; null clears

  struct Impl;
  Impl& impl() const { return *d_; }  // platform use only

 private:
  std::unique_ptr<Impl> d_;
};
