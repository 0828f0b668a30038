/*
 * Builds a tree of views on top of Qt, with one ViewWidget per NSView and the widgets nested as
 * the views are. Frames are kept in the superview's coordinates, y up unless it is flipped, and
 * turned into Qt's y-down pixels when applied. A parent owns its children through the subviews
 * list, while superview and window are plain back pointers. Qt events enter through ViewWidget,
 * become NSEvents and go to the view, whose default handlers pass many of them up the superviews.
 * The helpers at the end give windows and controls access to the widgets.
 */
#include "AppKit/NSView.h"

#include <QEnterEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "AppKit/NSApplication.h"
#include "AppKit/NSWindow.h"
#include "AccessibilityBridge.h"
#include "AppKitPrivate.h"
#include "KeyboardAccess.h"
#include "Foundation/NotificationCenter.h"
#include "QtBridge.h"
#include "ViewWidget.h"
#include "WindowPrivate.h"

struct NSView::Impl {
  NSView* owner = nullptr;
  QPointer<ViewWidget> widget;
  // Kept unrounded; only the widget's copy is rounded, so repeated resizing does not pile up
  // rounding errors.
  NSRect frame{};
  unsigned mask = NSViewNotSizable;
  bool autoresizesSubviews = true;
  bool postsFrame = true;
  bool hidden = false;
  double alpha = 1;
  std::string toolTip;
  NSView* superview = nullptr;
  std::vector<std::shared_ptr<NSView>> subviews;
  NSWindow* window = nullptr;

  double parentHeight() const {
    if (superview) return superview->impl().frame.size.height;
    return frame.size.height;
  }
  bool parentFlipped() const { return superview && superview->isFlipped(); }

  // Places the widget from the frame. Under an unflipped superview y is turned over: a frame at y
  // 10, height 20, in a parent 100 high goes to Qt y 100 - 10 - 20 = 70. That depends on the
  // parent's height, so it must run again when the parent is resized. A root view in a window sits
  // at 0,0 whatever its origin.
  void applyGeometry() {
    if (!widget) return;
    double y = parentFlipped() || !superview ? frame.origin.y : parentHeight() - frame.origin.y - frame.size.height;
    if (!superview && window) y = 0;
    double x = !superview && window ? 0 : frame.origin.x;
    widget->setGeometry(QRect(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)),
                              static_cast<int>(std::lround(frame.size.width)),
                              static_cast<int>(std::lround(frame.size.height))));
  }

  // Children are handled before this view's own callback, so viewDidMoveToWindow runs bottom-up
  // and finds the subtree already updated. A view whose window stays the same gets no callback,
  // but its children are still visited.
  void setWindowRecursive(NSWindow* w) {
    bool changed = window != w;
    window = w;
    for (auto& child : subviews) child->impl().setWindowRecursive(w);
    if (changed) {
      appkit::updateKeyboardFocusPolicy(*owner);
      appkit::refreshEmbeddedControlName(*owner);
      owner->viewDidMoveToWindow();
    }
  }

  // Erasing the list entry may drop the last strong reference to the owner, and the code after it
  // still uses this object, so callers must hold one. Without a superview nothing happens, and the
  // window pointer stays as it is.
  void detachFromParent() {
    if (!superview) return;
    auto& siblings = superview->impl().subviews;
    siblings.erase(std::remove_if(siblings.begin(), siblings.end(), [this](const auto& v) { return v.get() == owner; }),
                   siblings.end());
    superview = nullptr;
    if (widget) {
      widget->hide();
      widget->setParent(nullptr);
    }
    setWindowRecursive(nullptr);
  }

  // Puts the children's widgets into the order of the subviews list (back to front).
  void restack() {
    // Each raise puts a widget in front of those raised before, so the last subview ends up on
    // top.
    for (auto& child : subviews)
      if (child->impl().widget) child->impl().widget->raise();
  }
};

ViewWidget::ViewWidget(NSView* v) : view(v) {
  setMouseTracking(true);
  // Views pass mouse events to their superviews themselves, so Qt must not hand them to the parent
  // widget as well.
  setAttribute(Qt::WA_NoMousePropagation);
}

namespace {
NSEvent makeEvent(QWidget* widget, const QPointF& pos, NSEventType type, int clicks, Qt::KeyboardModifiers mods) {
  return qtbridge::eventFromQt(*widget, pos, type, clicks, mods);
}

struct EventScope {
  explicit EventScope(const NSEvent& e) { appkit::setCurrentEvent(e); }
  ~EventScope() { appkit::clearCurrentEvent(); }
};
}  // namespace

void ViewWidget::paintEvent(QPaintEvent* event) {
  if (!view) return;
  QPainter painter(this);
  // The context must be popped before the painter goes out of scope; the focus ring comes
  // afterwards so that it lies over the view's own drawing.
  appkit::pushDrawContext(&painter, height(), view->isFlipped());
  QRectF r = event->rect();
  NSRect dirty = qtbridge::fromQt(*view, r);
  view->drawRect(dirty);
  appkit::popDrawContext();
  appkit::drawFocusRing(*this, painter);
}

void ViewWidget::resizeEvent(QResizeEvent*) {
  if (content) content->setGeometry(rect());
}

// A button other than the right one counts as the left. The handler may drop the last reference to
// the view, so keep holds it until the call returns.
void ViewWidget::mousePressEvent(QMouseEvent* e) {
  if (!view) return;
  bool right = e->button() == Qt::RightButton;
  NSEvent ev = makeEvent(this, e->position(), right ? NSEventTypeRightMouseDown : NSEventTypeLeftMouseDown, 1, e->modifiers());
  EventScope scope(ev);
  auto keep = view->weak_from_this().lock();
  right ? view->rightMouseDown(ev) : view->mouseDown(ev);
}

// Qt sends the second press of a double click here instead of to mousePressEvent, so the view gets
// a mouseDown with count 1 and later one with count 2.
void ViewWidget::mouseDoubleClickEvent(QMouseEvent* e) {
  if (!view) return;
  bool right = e->button() == Qt::RightButton;
  NSEvent ev = makeEvent(this, e->position(), right ? NSEventTypeRightMouseDown : NSEventTypeLeftMouseDown, 2, e->modifiers());
  EventScope scope(ev);
  auto keep = view->weak_from_this().lock();
  right ? view->rightMouseDown(ev) : view->mouseDown(ev);
}

void ViewWidget::mouseReleaseEvent(QMouseEvent* e) {
  if (!view) return;
  bool right = e->button() == Qt::RightButton;
  NSEvent ev = makeEvent(this, e->position(), right ? NSEventTypeRightMouseUp : NSEventTypeLeftMouseUp, 1, e->modifiers());
  EventScope scope(ev);
  auto keep = view->weak_from_this().lock();
  right ? view->rightMouseUp(ev) : view->mouseUp(ev);
}

void ViewWidget::mouseMoveEvent(QMouseEvent* e) {
  if (!view) return;
  bool dragging = e->buttons() & Qt::LeftButton;
  NSEvent ev = makeEvent(this, e->position(), dragging ? NSEventTypeLeftMouseDragged : NSEventTypeMouseMoved, 0, e->modifiers());
  EventScope scope(ev);
  auto keep = view->weak_from_this().lock();
  dragging ? view->mouseDragged(ev) : view->mouseMoved(ev);
}

void ViewWidget::enterEvent(QEnterEvent* e) {
  if (!view) return;
  NSEvent ev = makeEvent(this, e->position(), NSEventTypeMouseEntered, 0, Qt::NoModifier);
  auto keep = view->weak_from_this().lock();
  view->mouseEntered(ev);
}

void ViewWidget::leaveEvent(QEvent*) {
  if (!view) return;
  NSEvent ev = makeEvent(this, mapFromGlobal(QCursor::pos()), NSEventTypeMouseExited, 0, Qt::NoModifier);
  auto keep = view->weak_from_this().lock();
  view->mouseExited(ev);
}

void ViewWidget::wheelEvent(QWheelEvent* e) {
  if (!view) return;
  NSEvent ev = makeEvent(this, e->position(), NSEventTypeScrollWheel, 0, e->modifiers());
  // Qt counts 120 units per notch of an ordinary wheel, so one notch gives 1.0 and a delta of -60
  // gives -0.5.
  ev.deltaX = e->angleDelta().x() / 120.0;
  ev.deltaY = e->angleDelta().y() / 120.0;
  EventScope scope(ev);
  view->scrollWheel(ev);
}

void ViewWidget::keyPressEvent(QKeyEvent* e) {
  if (!view) return;
  // Keyboard access looks at the key first; a key it takes does not reach keyDown.
  if (appkit::keyboardAccessKeyPress(*view, *e)) return;
  NSEvent ev;
  ev.type = NSEventTypeKeyDown;
  ev.characters = e->text().toStdString();
  ev.keyCode = static_cast<unsigned short>(e->nativeScanCode());
  EventScope scope(ev);
  view->keyDown(ev);
}

void ViewWidget::keyReleaseEvent(QKeyEvent* e) {
  if (!view) return;
  NSEvent ev;
  ev.type = NSEventTypeKeyUp;
  ev.characters = e->text().toStdString();
  ev.keyCode = static_cast<unsigned short>(e->nativeScanCode());
  view->keyUp(ev);
}

NSView::NSView(NSRect frame) : d_(std::make_unique<Impl>()) {
  appkit::ensureApplication();
  d_->owner = this;
  d_->frame = frame;
  d_->widget = new ViewWidget(this);
  d_->widget->hide();
  d_->applyGeometry();
}

// Children held elsewhere outlive this view, so their back pointers are cleared and their widgets
// unparented first: deleting a QWidget deletes the child widgets still in it.
NSView::~NSView() {
  for (auto& child : d_->subviews) {
    auto& c = child->impl();
    c.superview = nullptr;
    c.window = nullptr;
    if (c.widget) {
      c.widget->hide();
      c.widget->setParent(nullptr);
    }
  }
  d_->subviews.clear();
  if (d_->superview) {
    auto& siblings = d_->superview->impl().subviews;
    siblings.erase(std::remove_if(siblings.begin(), siblings.end(), [this](const auto& v) { return v.get() == this; }),
                   siblings.end());
  }
  if (d_->widget) {
    // Events that reach the widget while it is being deleted find no view and are dropped.
    d_->widget->view = nullptr;
    delete d_->widget.data();
  }
}

NSRect NSView::frame() const { return d_->frame; }

// The new frame is stored before the children are resized, because resizeWithOldSuperviewSize
// reads the new size from here. An equal frame returns early, without a notification.
void NSView::setFrame(NSRect frame) {
  NSRect old = d_->frame;
  if (old == frame) return;
  d_->frame = frame;
  d_->applyGeometry();
  if (!(old.size == frame.size)) resizeSubviewsWithOldSize(old.size);
  // Children whose frames did not change still move in Qt when an unflipped view changes height:
  // at y 10, height 20, growth from 100 to 150 takes the Qt y from 70 to 120.
  for (auto& child : d_->subviews) child->impl().applyGeometry();
  if (d_->postsFrame)
    NSNotificationCenter::defaultCenter().postNotificationName(NSViewFrameDidChangeNotification, this);
}

void NSView::setFrameOrigin(NSPoint origin) { setFrame({origin, d_->frame.size}); }
void NSView::setFrameSize(NSSize size) { setFrame({d_->frame.origin, size}); }
NSRect NSView::bounds() const { return {{0, 0}, d_->frame.size}; }
unsigned NSView::autoresizingMask() const { return d_->mask; }
void NSView::setAutoresizingMask(unsigned mask) { d_->mask = mask; }
bool NSView::autoresizesSubviews() const { return d_->autoresizesSubviews; }
void NSView::setAutoresizesSubviews(bool flag) { d_->autoresizesSubviews = flag; }
bool NSView::postsFrameChangedNotifications() const { return d_->postsFrame; }
void NSView::setPostsFrameChangedNotifications(bool flag) { d_->postsFrame = flag; }

void NSView::resizeSubviewsWithOldSize(NSSize oldSize) {
  if (!d_->autoresizesSubviews) return;
  // A copy, as a child's resizing may run code that adds or removes subviews.
  auto children = d_->subviews;
  for (auto& child : children) child->resizeWithOldSuperviewSize(oldSize);
}

namespace {
// Spreads a change of the superview's length over the flexible parts along one axis.
void resizeAxis(double& origin, double& length, double delta, bool minFlex, bool sizeFlex, bool maxFlex) {
  // The flags add up as 0 or 1. With delta 30 and both origin and length flexible, each takes 15.
  // A flexible far margin takes its share without being written anywhere, since it is what
  // remains.
  int parts = minFlex + sizeFlex + maxFlex;
  if (parts == 0 || delta == 0) return;
  double share = delta / parts;
  if (minFlex) origin += share;
  if (sizeFlex) length = std::max(0.0, length + share);
}
}  // namespace

void NSView::resizeWithOldSuperviewSize(NSSize oldSize) {
  if (!d_->superview || d_->mask == NSViewNotSizable) return;
  NSSize now = d_->superview->frame().size;
  NSRect f = d_->frame;
  unsigned m = d_->mask;
  resizeAxis(f.origin.x, f.size.width, now.width - oldSize.width, m & NSViewMinXMargin, m & NSViewWidthSizable,
             m & NSViewMaxXMargin);
  bool flipped = d_->superview->isFlipped();
  // resizeAxis takes the margin on the origin's side first. In a flipped superview that side is
  // the top, so the two Y bits swap and NSViewMinYMargin means the bottom margin either way.
  resizeAxis(f.origin.y, f.size.height, now.height - oldSize.height,
             flipped ? (m & NSViewMaxYMargin) : (m & NSViewMinYMargin), m & NSViewHeightSizable,
             flipped ? (m & NSViewMinYMargin) : (m & NSViewMaxYMargin));
  setFrame(f);
}

void NSView::addSubview(std::shared_ptr<NSView> view) {
  addSubviewPositionedRelativeTo(std::move(view), NSWindowAbove, nullptr);
}

void NSView::addSubviewPositionedRelativeTo(std::shared_ptr<NSView> view, NSWindowOrderingMode mode,
                                            std::shared_ptr<NSView> relativeTo) {
  // Adding an ancestor would make a loop of owners that walks through the tree could not leave.
  if (!view || view.get() == this || isDescendantOf(view.get())) return;
  auto keep = view;
  view->impl().detachFromParent();
  auto& list = d_->subviews;
  // Looked up after detaching, since that may have changed this same list. A null or unknown
  // relativeTo, or the view itself, is not found and gives the very back for NSWindowBelow, the
  // very front otherwise.
  auto rel = std::find(list.begin(), list.end(), relativeTo);
  if (mode == NSWindowBelow)
    list.insert(rel != list.end() ? rel : list.begin(), view);
  else
    list.insert(rel != list.end() ? rel + 1 : list.end(), view);
  auto& v = view->impl();
  v.superview = this;
  if (v.widget && d_->widget) {
    // setParent hides a widget, so its visibility has to be set again afterwards.
    v.widget->setParent(d_->widget);
    v.applyGeometry();
    v.widget->setVisible(!v.hidden);
  }
  // A view added in front of all its siblings needs only its own widget in front; any other
  // place puts every sibling's widget in order.
  if (list.back() == view) {
    if (v.widget && d_->widget) v.widget->raise();
  } else {
    d_->restack();
  }
  // The embedded control shares the widget with the subviews' widgets and must stay behind them.
  if (d_->widget && d_->widget->content) d_->widget->content->lower();
  v.setWindowRecursive(d_->window);
  view->viewDidMoveToSuperview();
}

void NSView::removeFromSuperview() {
  if (!d_->superview) return;
  // The superview's list may hold the last reference, and viewDidMoveToSuperview is still to be
  // called.
  auto keep = weak_from_this().lock();
  d_->detachFromParent();
  viewDidMoveToSuperview();
}

std::vector<std::shared_ptr<NSView>> NSView::subviews() const { return d_->subviews; }

std::shared_ptr<NSView> NSView::superview() const {
  return d_->superview ? d_->superview->weak_from_this().lock() : nullptr;
}

std::shared_ptr<NSWindow> NSView::window() const {
  return d_->window ? d_->window->weak_from_this().lock() : nullptr;
}

bool NSView::isDescendantOf(const NSView* view) const {
  for (const NSView* v = this; v; v = v->d_->superview)
    if (v == view) return true;
  return false;
}

std::shared_ptr<NSView> NSView::viewWithTag(long tag) const {
  if (this->tag() == tag) return std::const_pointer_cast<NSView>(weak_from_this().lock());
  for (auto& child : d_->subviews)
    if (auto found = child->viewWithTag(tag)) return found;
  return nullptr;
}

bool NSView::isHidden() const { return d_->hidden; }

void NSView::setHidden(bool hidden) {
  d_->hidden = hidden;
  // Showing a widget with no parent would open it as a window of its own; the stored flag is
  // applied when the view is added to a superview or placed in a window.
  if (d_->widget && (d_->superview || d_->window)) d_->widget->setVisible(!hidden);
}

bool NSView::isHiddenOrHasHiddenAncestor() const {
  for (const NSView* v = this; v; v = v->d_->superview)
    if (v->d_->hidden) return true;
  return false;
}

double NSView::alphaValue() const { return d_->alpha; }
void NSView::setAlphaValue(double alpha) {
  d_->alpha = std::clamp(alpha, 0.0, 1.0);
  if (d_->widget) d_->widget->setWindowOpacity(d_->alpha);
  setNeedsDisplay(true);
}

void NSView::setNeedsDisplay(bool flag) {
  // update() only queues a repaint, while display() paints at once. A false flag does nothing and
  // cannot withdraw a queued repaint.
  if (flag && d_->widget) d_->widget->update();
  if (flag) appkit::accessibilityViewChanged(*this);
}

void NSView::setNeedsDisplayInRect(NSRect rect) {
  if (d_->widget) d_->widget->update(qtbridge::toQt(*this, rect).toAlignedRect());
  appkit::accessibilityViewChanged(*this);
}

void NSView::display() {
  if (d_->widget) d_->widget->repaint();
  appkit::accessibilityViewChanged(*this);
}

std::string NSView::toolTip() const { return d_->toolTip; }
void NSView::setToolTip(const std::string& text) {
  d_->toolTip = text;
  if (d_->widget) d_->widget->setToolTip(appkit::qs(text));
  appkit::accessibilityViewChanged(*this);
}

namespace {
NSPoint windowPointOf(const NSView* view, NSPoint p) {
  // Unflipped walk: every frame is expressed in its superview's (possibly flipped) coordinates.
  const NSView* v = view;
  // The point is first turned into the view's own y-up coordinates, then each origin below the
  // root is added. For a flipped view 50 high at (10, 20) in an unflipped root, (5, 5) becomes (5,
  // 45) and then (15, 65).
  if (v->isFlipped()) p.y = v->frame().size.height - p.y;
  while (auto sup = v->superview()) {
    NSRect f = v->frame();
    double yInSup = sup->isFlipped() ? (sup->frame().size.height - f.origin.y - f.size.height) : f.origin.y;
    p.x += f.origin.x;
    p.y += yInSup;
    v = sup.get();
  }
  return p;  // unflipped content coordinates
}

NSPoint viewPointOf(const NSView* view, NSPoint windowPoint) {
  // Inverse of windowPointOf.
  std::vector<const NSView*> chain;
  for (const NSView* v = view; v; v = v->superview().get()) chain.push_back(v);
  NSPoint p = windowPoint;
  // Goes from the root down, taking off each origin; the root has no superview and is skipped. The
  // flip comes last because it applies to the target's own coordinates.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const NSView* v = *it;
    auto sup = v->superview();
    if (!sup) continue;
    NSRect f = v->frame();
    double yInSup = sup->isFlipped() ? (sup->frame().size.height - f.origin.y - f.size.height) : f.origin.y;
    p.x -= f.origin.x;
    p.y -= yInSup;
  }
  if (view->isFlipped()) p.y = view->frame().size.height - p.y;
  return p;
}
}  // namespace

// A null view stands for the root's y-up coordinates. Other conversions go through those, so both
// views must share a root.
NSPoint NSView::convertPointFromView(NSPoint point, const NSView* view) const {
  NSPoint w = view ? windowPointOf(view, point) : point;
  return viewPointOf(this, w);
}

NSPoint NSView::convertPointToView(NSPoint point, const NSView* view) const {
  NSPoint w = windowPointOf(this, point);
  return view ? viewPointOf(view, w) : w;
}

NSRect NSView::convertRectFromView(NSRect rect, const NSView* view) const {
  NSPoint a = convertPointFromView(rect.origin, view);
  NSPoint b = convertPointFromView({rect.origin.x + rect.size.width, rect.origin.y + rect.size.height}, view);
  return NSMakeRect(std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y));
}

// Flipping swaps the lower and upper edge, so both corners are converted and then sorted. From a
// flipped root 100 high to a null view, y 10 and height 20 give 90 and 70, that is y 70, height
// 20.
NSRect NSView::convertRectToView(NSRect rect, const NSView* view) const {
  NSPoint a = convertPointToView(rect.origin, view);
  NSPoint b = convertPointToView({rect.origin.x + rect.size.width, rect.origin.y + rect.size.height}, view);
  return NSMakeRect(std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y));
}

void NSView::drawRect(NSRect) {}

namespace {
template <typename F>
void passOn(const NSView* view, F&& f) {
  if (auto sup = view->superview()) {
    f(*sup);
  }
}
}  // namespace

void NSView::mouseDown(const NSEvent& e) {
  // The press climbs to the root, which hands it to the window; events sent through passOn end at
  // the root instead.
  if (auto sup = superview()) return sup->mouseDown(e);
  if (d_->window) appkit::windowMouseDown(*d_->window, e);
}
void NSView::mouseUp(const NSEvent& e) { passOn(this, [&](NSView& s) { s.mouseUp(e); }); }
void NSView::mouseDragged(const NSEvent& e) { passOn(this, [&](NSView& s) { s.mouseDragged(e); }); }
void NSView::mouseMoved(const NSEvent& e) { passOn(this, [&](NSView& s) { s.mouseMoved(e); }); }
void NSView::mouseEntered(const NSEvent&) {}
void NSView::mouseExited(const NSEvent&) {}
void NSView::rightMouseDown(const NSEvent& e) { passOn(this, [&](NSView& s) { s.rightMouseDown(e); }); }
void NSView::rightMouseUp(const NSEvent& e) { passOn(this, [&](NSView& s) { s.rightMouseUp(e); }); }
void NSView::scrollWheel(const NSEvent& e) { passOn(this, [&](NSView& s) { s.scrollWheel(e); }); }
void NSView::keyDown(const NSEvent& e) { passOn(this, [&](NSView& s) { s.keyDown(e); }); }
void NSView::keyUp(const NSEvent& e) { passOn(this, [&](NSView& s) { s.keyUp(e); }); }

// Platform helpers used by NSWindow and the bridge.
namespace appkit {
void setViewWindow(NSView& view, NSWindow* window) { view.impl().setWindowRecursive(window); }
// Leaves the window pointer and geometry to setViewWindow and refreshGeometry. The pointer must be
// set first, since only with it is a root view put at 0,0.
void placeContentView(NSView& view, QWidget* windowWidget) {
  auto& d = view.impl();
  d.detachFromParent();
  if (d.widget) {
    d.widget->setParent(windowWidget);
    d.widget->setVisible(!d.hidden);
  }
}
void refreshGeometry(NSView& view) { view.impl().applyGeometry(); }
}  // namespace appkit

namespace qtbridge {
QWidget* qtWidget(const NSView& view) { return view.impl().widget; }

// Makes a widget fill the view, behind its subviews; resizeEvent keeps it at full size. Null only
// removes the old one, and passing the present widget again does not delete it.
void setContentWidget(NSView& view, QWidget* widget) {
  auto* w = view.impl().widget.data();
  if (!w) return;
  if (w->content && w->content != widget) {
    w->content->hide();
    w->content->deleteLater();  // it may be the widget whose signal is being handled
  }
  w->content = widget;
  if (widget) {
    widget->setParent(w);
    appkit::embeddedControlAttached(*widget);
    widget->setGeometry(w->rect());
    widget->lower();
    widget->show();
  }
}

QWidget* contentWidget(const NSView& view) {
  auto* w = view.impl().widget.data();
  return w ? w->content.data() : nullptr;
}

// Turns y over within the view's own height, and fromQt does the same going back: with height 100,
// y 10 and height 20 give 70, and 70 gives 10. A point has no height to subtract, so its y 0
// becomes 100.
QRectF toQt(const NSView& view, NSRect r) {
  if (view.isFlipped()) return QRectF(r.origin.x, r.origin.y, r.size.width, r.size.height);
  double h = view.frame().size.height;
  return QRectF(r.origin.x, h - r.origin.y - r.size.height, r.size.width, r.size.height);
}

NSRect fromQt(const NSView& view, const QRectF& r) {
  if (view.isFlipped()) return NSMakeRect(r.x(), r.y(), r.width(), r.height());
  double h = view.frame().size.height;
  return NSMakeRect(r.x(), h - r.y() - r.height(), r.width(), r.height());
}

QPointF toQt(const NSView& view, NSPoint p) {
  return view.isFlipped() ? QPointF(p.x, p.y) : QPointF(p.x, view.frame().size.height - p.y);
}

NSPoint fromQt(const NSView& view, const QPointF& p) {
  return view.isFlipped() ? NSMakePoint(p.x(), p.y()) : NSMakePoint(p.x(), view.frame().size.height - p.y());
}
}  // namespace qtbridge
