#pragma once
// A rectangle of a window that draws itself and takes mouse events. Main thread only.
// Frames are in the superview's coordinates, AppKit style: a subview at y = 0 sits at the
// bottom of its superview (unless the superview isFlipped()). Subclass and override the
// virtual hooks to draw or react to the mouse; a hook not overridden passes the event to
// the superview. Views are held by std::shared_ptr; the superview owns its subviews.
// What assistive technology sees of a view, and how a control states it: AppKit/NSAccessibility.h.
#include <memory>
#include <string>
#include <vector>

#include "AppKit/NSAccessibility.h"
#include "AppKit/NSEvent.h"
#include "Foundation/Geometry.h"

class NSWindow;

// Posted (object: the view) after every change of a view's frame, when the view posts them.
inline constexpr const char* NSViewFrameDidChangeNotification = "NSViewFrameDidChangeNotification";

enum NSAutoresizingMaskOptions : unsigned {
  NSViewNotSizable = 0,
  NSViewMinXMargin = 1,
  NSViewWidthSizable = 2,
  NSViewMaxXMargin = 4,
  NSViewMinYMargin = 8,
  NSViewHeightSizable = 16,
  NSViewMaxYMargin = 32,
};

enum NSWindowOrderingMode : int { NSWindowBelow = -1, NSWindowOut = 0, NSWindowAbove = 1 };

class NSView : public std::enable_shared_from_this<NSView>, public NSAccessibilityElement {
 public:
  explicit NSView(NSRect frame = NSRect{});
  virtual ~NSView();
  NSView(const NSView&) = delete;
  NSView& operator=(const NSView&) = delete;

  // Geometry. Every change re-lays out the subviews (autoresizing) and posts the frame notification.
  NSRect frame() const;
  virtual void setFrame(NSRect frame);
  void setFrameOrigin(NSPoint origin);
  void setFrameSize(NSSize size);
  NSRect bounds() const;                       // {0, 0, width, height}
  virtual bool isFlipped() const { return false; }  // YES: subviews and drawing use a top-left origin
  unsigned autoresizingMask() const;
  void setAutoresizingMask(unsigned mask);
  bool autoresizesSubviews() const;
  void setAutoresizesSubviews(bool flag);      // default YES
  virtual void resizeSubviewsWithOldSize(NSSize oldSize);
  virtual void resizeWithOldSuperviewSize(NSSize oldSize);
  bool postsFrameChangedNotifications() const;
  void setPostsFrameChangedNotifications(bool flag);  // default YES

  // Hierarchy. addSubview puts the view above all others; a view added to a new parent leaves its old one.
  void addSubview(std::shared_ptr<NSView> view);
  // mode NSWindowBelow with no relative view: below all others. A null view is ignored.
  void addSubviewPositionedRelativeTo(std::shared_ptr<NSView> view, NSWindowOrderingMode mode,
                                      std::shared_ptr<NSView> relativeTo);
  void removeFromSuperview();
  std::vector<std::shared_ptr<NSView>> subviews() const;  // back to front
  std::shared_ptr<NSView> superview() const;              // null for a root or content view
  std::shared_ptr<NSWindow> window() const;               // null when not in a window
  bool isDescendantOf(const NSView* view) const;
  virtual long tag() const { return -1; }
  std::shared_ptr<NSView> viewWithTag(long tag) const;    // this view or a descendant, depth first

  // Visibility and display.
  bool isHidden() const;
  void setHidden(bool hidden);
  bool isHiddenOrHasHiddenAncestor() const;
  double alphaValue() const;
  void setAlphaValue(double alpha);
  // A view that draws through a widget of its own may override these two to redraw it too.
  virtual void setNeedsDisplay(bool flag = true);
  void setNeedsDisplayInRect(NSRect rect);
  virtual void display();                      // redraws now
  std::string toolTip() const;
  void setToolTip(const std::string& text);

  // Coordinate conversion; a null view means the window's content coordinates.
  NSPoint convertPointFromView(NSPoint point, const NSView* view) const;
  NSPoint convertPointToView(NSPoint point, const NSView* view) const;
  NSRect convertRectFromView(NSRect rect, const NSView* view) const;
  NSRect convertRectToView(NSRect rect, const NSView* view) const;

  // Subclass hooks. drawRect runs inside the view's paint pass with this view as the drawing
  // context (NSImage::drawInRect, NSColor::setFill + NSRectFill draw into it).
  virtual void drawRect(NSRect dirtyRect);
  virtual void mouseDown(const NSEvent& event);
  virtual void mouseUp(const NSEvent& event);
  virtual void mouseDragged(const NSEvent& event);
  virtual void mouseMoved(const NSEvent& event);
  virtual void mouseEntered(const NSEvent& event);   // the pointer came over the view's bounds
  virtual void mouseExited(const NSEvent& event);    // the pointer left them
  virtual void rightMouseDown(const NSEvent& event);
  virtual void rightMouseUp(const NSEvent& event);
  virtual void scrollWheel(const NSEvent& event);
  virtual void keyDown(const NSEvent& event);
  virtual void keyUp(const NSEvent& event);
  virtual bool acceptsFirstResponder() const { return false; }
  virtual void viewDidMoveToWindow() {}
  virtual void viewDidMoveToSuperview() {}

  struct Impl;
  Impl& impl() const { return *d_; }  // platform use only

 private:
  std::unique_ptr<Impl> d_;
};

// Fills or outlines a rectangle of the current drawing context with its fill colour.
void NSRectFill(NSRect rect);
void NSFrameRectWithWidth(NSRect rect, double width);
