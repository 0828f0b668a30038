/*
 * Puts an AppKit-style window on a top-level Qt widget. The Impl record holds the window's state,
 * with the frame in AppKit screen coordinates, and the widget is brought in line with it. Frame
 * changes from the program and from the user meet in changeFrame, which limits the size, stores
 * the frame and then tells the delegate; the widget's applying flag keeps Qt's echo of a program
 * change from coming back as a user change. Qt's close, minimize and activation events are turned
 * into the same calls a program would make. Window and widget point at each other, so the
 * destructor cuts the widget's pointer before deleting it.
 */
#include "AppKit/NSWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMoveEvent>
#include <QPointer>
#include <QResizeEvent>
#include <QWindow>
#include <algorithm>
#include <functional>
#include <vector>

#include "AppKit/NSApplication.h"
#include "AppKit/NSScreen.h"
#include "AppKit/NSView.h"
#include "AppKitPrivate.h"
#include "Foundation/NotificationCenter.h"
#include "QtBridge.h"
#include "WindowPrivate.h"

namespace {
// Grows by one per window and never goes back, so a closed window's number is not handed out
// again. The first window gets 1; 0 is only the value before the constructor assigns one.
long gNextWindowNumber = 1;

class WindowWidget : public QWidget {
 public:
  explicit WindowWidget(NSWindow* w) : window(w) {}
  // Not owned. The NSWindow destructor sets it to null before deleting the widget, which is why
  // the event handlers test it first.
  NSWindow* window;
  bool applying = false;  // our own geometry change in progress

 protected:
  void resizeEvent(QResizeEvent* e) override;
  void moveEvent(QMoveEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void changeEvent(QEvent* e) override;
};
// The blocks that wait for the window's first drawing. Qt draws a window, and sends the
// drawing, while it handles the window's first expose; the blocks are queued from there, so
// they run once that drawing is on its way.
class FirstDisplay : public QObject {
 public:
  std::vector<std::function<void()>> blocks;
  bool displayed = false;

  // Called both when a block is added and after each show, since the native window may not exist
  // yet or may have been replaced. A null handle, or the one already watched, changes nothing.
  void watch(QWindow* handle) {
    if (displayed || !handle || watched_ == handle) return;
    if (handle->isExposed()) return markDisplayed();  // drawn before anyone asked
    watched_ = handle;
    handle->installEventFilter(this);
  }
  // The list is moved to a local before the blocks run, so a block may add another one without
  // disturbing the loop; the new one gets its own queued run. A second queued run that finds the
  // list empty does nothing. Qt drops the queued call if this object is destroyed first.
  void queueRun() {
    QMetaObject::invokeMethod(this, [this] {
      auto due = std::move(blocks);
      blocks.clear();
      for (auto& block : due) block();
    }, Qt::QueuedConnection);
  }

 protected:
  // Qt also sends Expose when a window stops being exposed, hence the isExposed test. The
  // comparison with watched_ skips events of a handle that was watched earlier. Returning false
  // lets the window handle the event itself, which is what draws it.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Expose && watched == watched_ && watched_->isExposed()) {
      watched_->removeEventFilter(this);
      markDisplayed();
    }
    return false;
  }

 private:
  void markDisplayed() {
    displayed = true;
    if (!blocks.empty()) queueRun();
  }
  QPointer<QWindow> watched_;
};
}  // namespace

struct NSWindow::Impl {
  NSWindow* owner = nullptr;
  // Becomes null by itself if Qt deletes the widget, so code that uses it checks it first.
  QPointer<WindowWidget> widget;
  NSRect frame{};
  unsigned long style = 0;
  std::string title;
  std::shared_ptr<NSView> content;
  // A plain pointer that the window does not own: it must be reset with setDelegate before the
  // delegate is destroyed.
  NSWindowDelegate* delegate = nullptr;
  long level = NSNormalWindowLevel;
  // Records what was asked for, not what is on screen: it stays true while the window is
  // miniaturized or the application is hidden.
  bool orderedIn = false;
  bool miniaturized = false;
  double titleArea = 0;
  NSSize minSize{0, 0}, maxSize{1e7, 1e7};
  NSColor background = NSColor::controlBackgroundColor();
  long number = 0;
  std::weak_ptr<NSView> firstResponder;
  bool runsJob = false;
  std::unique_ptr<FirstDisplay> firstDisplay;  // made when a block first waits for it

  // setGeometry can deliver resize and move events before it returns. With applying set, the
  // widget's handlers ignore them; otherwise they would call changeFrame again with a frame
  // converted back from Qt. The content view is then fitted to the new size, at origin 0,0 because
  // its frame is relative to the window.
  void pushGeometry() {
    if (!widget) return;
    widget->applying = true;
    widget->setGeometry(appkit::screenRectToQt(frame));
    widget->applying = false;
    if (content) content->setFrame(NSMakeRect(0, 0, frame.size.width, frame.size.height));
    if (content) appkit::refreshGeometry(*content);
  }

  // The one place a frame changes: sends the delegate calls synchronously.
  void changeFrame(NSRect f, bool push) {
    // The limits apply before the comparison below. With a minimum width of 100, a request for 50
    // becomes 100, and if the frame was already 100 wide and is otherwise equal, no one is called.
    // std::clamp needs the minimum to be no larger than the maximum.
    f.size.width = std::clamp(f.size.width, minSize.width, maxSize.width);
    f.size.height = std::clamp(f.size.height, minSize.height, maxSize.height);
    NSRect old = frame;
    if (old == f) return;
    // Stored before anyone is told, so a delegate that reads frame() sees the new value. push is
    // false when the change came from the widget, which already has that geometry; then only the
    // content view has to follow.
    frame = f;
    if (push) pushGeometry();
    else if (content) content->setFrame(NSMakeRect(0, 0, f.size.width, f.size.height));
    bool resized = !(old.size == f.size);
    bool moved = !(old.origin == f.origin);
    if (resized) {
      if (delegate) delegate->windowDidResize(*owner);
      NSNotificationCenter::defaultCenter().postNotificationName(NSWindowDidResizeNotification, owner);
    }
    if (moved && delegate) delegate->windowDidMove(*owner);
  }

  // Recomputes the Qt flags from the style and level, so it must run after either changes.
  // Borderless is compared as a whole value, while the other styles are tested as bits that may be
  // combined.
  void applyFlags() {
    if (!widget) return;
    Qt::WindowFlags flags = Qt::Window;
    if (style == NSWindowStyleMaskBorderless || (style & NSWindowStyleMaskFullSizeContentView))
      flags |= Qt::FramelessWindowHint;
    if (style & NSWindowStyleMaskUtilityWindow) flags |= Qt::Tool;
    if (level >= NSFloatingWindowLevel) flags |= Qt::WindowStaysOnTopHint;
    // Setting window flags makes Qt hide the widget. Equal flags are therefore left alone, and a
    // widget that was visible is shown again afterwards.
    if (widget->windowFlags() == flags) return;
    bool visible = widget->isVisible();
    widget->setWindowFlags(flags);
    if (visible) widget->show();
  }

  // With the application hidden, only the wish to be shown is recorded and the widget stays as it
  // is. A miniaturized window comes up minimized, so ordering it in does not undo that state.
  void show() {
    if (!widget) return;
    if (!appkit::applicationHidden()) {
      if (miniaturized) widget->showMinimized();
      else widget->show();
    }
    orderedIn = true;
    // Comes after the show because a widget has no window handle until its native window is
    // created.
    if (firstDisplay) firstDisplay->watch(widget->windowHandle());
  }
};

void WindowWidget::resizeEvent(QResizeEvent* e) {
  if (!window || applying) return;
  // Takes the origin along with the size, since dragging a left or top edge changes both at once;
  // the delegate then gets its resize and move calls from a single changeFrame.
  NSRect f = appkit::screenRectFromQt(geometry());
  if (!(f.size == window->frame().size)) window->impl().changeFrame(f, false);
  (void)e;
}

void WindowWidget::moveEvent(QMoveEvent*) {
  // Moves of a hidden widget are not the user's, so they leave the stored frame alone. The stored
  // size is kept below, which leaves size changes to resizeEvent.
  if (!window || applying || !isVisible()) return;
  NSRect f = appkit::screenRectFromQt(geometry());
  f.size = window->frame().size;
  window->impl().changeFrame(f, false);
}

void WindowWidget::closeEvent(QCloseEvent* e) {
  // Ignoring the event also keeps Qt from hiding the widget when the delegate refuses to close.
  e->ignore();  // the object stays; performClose hides it
  if (window) window->performClose();
}

void WindowWidget::changeEvent(QEvent* e) {
  QWidget::changeEvent(e);
  if (!window) return;
  if (e->type() == QEvent::WindowStateChange) {
    bool minimized = windowState() & Qt::WindowMinimized;
    // miniaturize and deminiaturize set their flag before touching the widget, so the state change
    // they cause finds both sides equal here and stops. Only a change made by the user or the
    // window system goes on.
    if (minimized != window->isMiniaturized()) minimized ? window->miniaturize() : window->deminiaturize();
  } else if (e->type() == QEvent::ActivationChange && isActiveWindow()) {
    if (window->canBecomeKeyWindow()) appkit::windowBecameKey(window);
    if (window->canBecomeMainWindow()) appkit::windowBecameMain(window);
  }
}

// The application must exist before a QWidget can be made, so ensureApplication comes first. The
// content view is placed in the widget before pushGeometry, which refreshes its geometry too, and
// the window is registered only once it is complete. It is not shown yet.
NSWindow::NSWindow(NSRect contentRect, unsigned long styleMask) : d_(std::make_unique<Impl>()) {
  appkit::ensureApplication();
  d_->owner = this;
  d_->style = styleMask;
  d_->frame = contentRect;
  d_->number = gNextWindowNumber++;
  d_->titleArea = styleMask == NSWindowStyleMaskBorderless ? 37 : 0;
  d_->widget = new WindowWidget(this);
  d_->widget->setAttribute(Qt::WA_DeleteOnClose, false);
  d_->applyFlags();
  d_->content = std::make_shared<NSView>(NSMakeRect(0, 0, contentRect.size.width, contentRect.size.height));
  appkit::placeContentView(*d_->content, d_->widget);
  appkit::setViewWindow(*d_->content, this);
  d_->pushGeometry();
  appkit::registerWindow(this);
}

// The content view is shared and may outlive the window. Its widget is taken out of the window's
// widget first, because Qt deletes children with their parent.
NSWindow::~NSWindow() {
  appkit::unregisterWindow(this);
  if (d_->content) appkit::setViewWindow(*d_->content, nullptr);
  if (d_->widget) {
    d_->widget->window = nullptr;
    if (d_->content)
      if (QWidget* w = qtbridge::qtWidget(*d_->content)) w->setParent(nullptr);
    delete d_->widget.data();
  }
}

NSRect NSWindow::frame() const { return d_->frame; }
void NSWindow::setFrame(NSRect frame, bool, bool) { d_->changeFrame(frame, true); }
void NSWindow::setFrameOrigin(NSPoint origin) { d_->changeFrame({origin, d_->frame.size}, true); }
// The origin is the bottom-left corner with y growing upwards: a top edge at 500 and a height of
// 300 give an origin y of 200.
void NSWindow::setFrameTopLeftPoint(NSPoint p) {
  d_->changeFrame({{p.x, p.y - d_->frame.size.height}, d_->frame.size}, true);
}
void NSWindow::setContentSize(NSSize size) {
  // The top edge stays where it is, as AppKit keeps it.
  NSRect f = d_->frame;
  // With y 100 and height 300 the top is at 400; a new height of 200 moves y to 200, and the top
  // is still at 400.
  f.origin.y += f.size.height - size.height;
  f.size = size;
  d_->changeFrame(f, true);
}

// Centres within the screen's visible frame, whose origin need not be 0,0. In a 1000 by 800 area
// at the origin, a 400 by 300 window lands at 300,250.
void NSWindow::center() {
  NSRect v = NSScreen::mainScreen()->visibleFrame();
  NSRect f = d_->frame;
  f.origin.x = v.origin.x + (v.size.width - f.size.width) / 2;
  f.origin.y = v.origin.y + (v.size.height - f.size.height) / 2;
  d_->changeFrame(f, true);
}

NSSize NSWindow::minSize() const { return d_->minSize; }
// Stored only: the present frame is not adjusted, and the limit counts from the next changeFrame.
void NSWindow::setMinSize(NSSize size) { d_->minSize = size; }
NSSize NSWindow::maxSize() const { return d_->maxSize; }
void NSWindow::setMaxSize(NSSize size) { d_->maxSize = size; }

NSRect NSWindow::convertRectToScreen(NSRect r) const {
  return NSOffsetRect(r, d_->frame.origin.x, d_->frame.origin.y);
}
NSRect NSWindow::convertRectFromScreen(NSRect r) const {
  return NSOffsetRect(r, -d_->frame.origin.x, -d_->frame.origin.y);
}
NSPoint NSWindow::convertPointToScreen(NSPoint p) const {
  return {p.x + d_->frame.origin.x, p.y + d_->frame.origin.y};
}
NSPoint NSWindow::convertPointFromScreen(NSPoint p) const {
  return {p.x - d_->frame.origin.x, p.y - d_->frame.origin.y};
}

std::shared_ptr<NSView> NSWindow::contentView() const { return d_->content; }

// Null is ignored, so a window keeps a content view once it has one. The old view's widget is
// detached rather than deleted, as others may still hold that view. Without a parent Qt treats it
// as a window of its own, so it is hidden first. The new view takes the window's size, whatever
// frame it came with.
void NSWindow::setContentView(std::shared_ptr<NSView> view) {
  if (!view || view == d_->content) return;
  if (d_->content) {
    appkit::setViewWindow(*d_->content, nullptr);
    if (QWidget* w = qtbridge::qtWidget(*d_->content)) {
      w->hide();
      w->setParent(nullptr);
    }
  }
  d_->content = std::move(view);
  appkit::placeContentView(*d_->content, d_->widget);
  appkit::setViewWindow(*d_->content, this);
  d_->content->setFrame(NSMakeRect(0, 0, d_->frame.size.width, d_->frame.size.height));
  appkit::refreshGeometry(*d_->content);
}

unsigned long NSWindow::styleMask() const { return d_->style; }
std::string NSWindow::title() const { return d_->title; }
void NSWindow::setTitle(const std::string& title) {
  d_->title = title;
  if (d_->widget) d_->widget->setWindowTitle(appkit::qs(title));
}

NSColor NSWindow::backgroundColor() const { return d_->background; }
void NSWindow::setBackgroundColor(const NSColor& color) {
  d_->background = color;
  if (!d_->widget) return;
  QPalette p = d_->widget->palette();
  p.setColor(QPalette::Window, appkit::toQColor(color));
  d_->widget->setPalette(p);
  d_->widget->setAutoFillBackground(true);
}

void NSWindow::setOpaque(bool flag) {
  if (d_->widget) d_->widget->setAttribute(Qt::WA_TranslucentBackground, !flag);
}
void NSWindow::setHasShadow(bool) {}
void NSWindow::setMovableByWindowBackground(bool) {}
double NSWindow::titleAreaHeight() const { return d_->titleArea; }
void NSWindow::setTitleAreaHeight(double height) { d_->titleArea = std::max(0.0, height); }

// Answers from recorded state, not from the widget. A window ordered in while the application is
// hidden reports false, then true once the application is shown again, with no further call on the
// window.
bool NSWindow::isVisible() const { return d_->orderedIn && !d_->miniaturized && !appkit::applicationHidden(); }

// The window is shown first because makeKeyWindow activates only a visible widget.
void NSWindow::makeKeyAndOrderFront() {
  orderFront();
  makeKeyWindow();
  if (canBecomeMainWindow()) makeMainWindow();
}

namespace {
// The headless platform cannot raise or activate windows (and says so on every call).
bool windowSystemStacks() { return QGuiApplication::platformName() != "offscreen"; }
}  // namespace

void NSWindow::orderFront() {
  d_->show();
  if (d_->widget && windowSystemStacks()) d_->widget->raise();
}
void NSWindow::orderFrontRegardless() { orderFront(); }

// Blocks run from the event loop, never inside this call, even when the window was displayed long
// ago. A window not yet shown has no handle to watch; show() then starts the watching. An empty
// block is dropped, as calling it would throw.
void NSWindow::performAfterFirstDisplay(std::function<void()> block) {
  if (!block) return;
  if (!d_->firstDisplay) d_->firstDisplay = std::make_unique<FirstDisplay>();
  FirstDisplay& first = *d_->firstDisplay;
  first.blocks.push_back(std::move(block));
  if (first.displayed) return first.queueRun();
  if (d_->widget) first.watch(d_->widget->windowHandle());
}
void NSWindow::orderBack() {
  d_->show();
  if (d_->widget && windowSystemStacks()) d_->widget->lower();
}

void NSWindow::orderOut() {
  d_->orderedIn = false;
  if (d_->widget) d_->widget->hide();
  appkit::windowOrderedOut(this);
}

void NSWindow::makeKeyWindow() {
  if (!canBecomeKeyWindow()) return;
  if (d_->widget && d_->widget->isVisible() && windowSystemStacks()) d_->widget->activateWindow();
  // Reported directly, without waiting for Qt's activation, so the key window is also kept up to
  // date on the offscreen platform or while the widget is hidden.
  appkit::windowBecameKey(this);
}

// Does not test canBecomeMainWindow; makeKeyAndOrderFront and changeEvent do that before they come
// here or report the window themselves.
void NSWindow::makeMainWindow() { appkit::windowBecameMain(this); }
bool NSWindow::isKeyWindow() const { return NSApp().keyWindow().get() == this; }
bool NSWindow::isMainWindow() const { return NSApp().mainWindow().get() == this; }
bool NSWindow::canBecomeMainWindow() const { return !(d_->style & NSWindowStyleMaskUtilityWindow); }

// A view of another window is refused and the current responder stays. Focus goes to the widget
// embedded in the view if there is one, since that receives the keys, and otherwise to the view's
// own widget. Null clears the focus. The responder is held weakly, so this does not keep a view
// alive.
bool NSWindow::makeFirstResponder(std::shared_ptr<NSView> view) {
  if (view && view->window().get() != this) return false;
  d_->firstResponder = view;
  if (view) {
    QWidget* w = qtbridge::contentWidget(*view);
    if (!w) w = qtbridge::qtWidget(*view);
    if (w) w->setFocus(Qt::OtherFocusReason);
  } else if (d_->widget) {
    if (QWidget* f = d_->widget->focusWidget()) f->clearFocus();
  }
  return true;
}

std::shared_ptr<NSView> NSWindow::firstResponder() const { return d_->firstResponder.lock(); }
long NSWindow::level() const { return d_->level; }
bool NSWindow::runsJobWhileModal() const { return d_->runsJob; }
void NSWindow::setRunsJobWhileModal(bool flag) { d_->runsJob = flag; }
void NSWindow::setLevel(long level) {
  d_->level = level;
  d_->applyFlags();
}
long NSWindow::windowNumber() const { return d_->number; }

// Closes without asking; performClose is the way that lets the delegate refuse. The delegate and
// observers are told while the window is still ordered in, and they may drop their references to
// it, so keep holds it until the end if a shared pointer owns it.
void NSWindow::close() {
  auto keep = weak_from_this().lock();
  if (d_->delegate) d_->delegate->windowWillClose(*this);
  NSNotificationCenter::defaultCenter().postNotificationName(NSWindowWillCloseNotification, this);
  orderOut();
  NSApplication& app = NSApp();
  if (app.delegate() && app.delegate()->applicationShouldTerminateAfterLastWindowClosed(app)) {
    // Checked after orderOut, so this window no longer counts as visible.
    auto all = app.windows();
    if (std::none_of(all.begin(), all.end(), [](const auto& w) { return w->isVisible(); })) app.terminate();
  }
}

void NSWindow::performClose() {
  if (d_->delegate && !d_->delegate->windowShouldClose(*this)) return;
  close();
}

// If the widget is not visible only the flag is set, and show() minimizes the window when it is
// ordered in.
void NSWindow::miniaturize() {
  if (d_->miniaturized) return;
  d_->miniaturized = true;
  if (d_->widget && d_->widget->isVisible()) d_->widget->showMinimized();
  if (d_->delegate) d_->delegate->windowDidMiniaturize(*this);
}

void NSWindow::deminiaturize() {
  if (!d_->miniaturized) return;
  d_->miniaturized = false;
  // showNormal would also bring up a hidden widget, so it is called only for a window that is
  // ordered in while the application is not hidden.
  if (d_->widget && d_->orderedIn && !appkit::applicationHidden()) d_->widget->showNormal();
  if (d_->delegate) d_->delegate->windowDidDeminiaturize(*this);
}

bool NSWindow::isMiniaturized() const { return d_->miniaturized; }
NSWindowDelegate* NSWindow::delegate() const { return d_->delegate; }
void NSWindow::setDelegate(NSWindowDelegate* delegate) { d_->delegate = delegate; }

namespace appkit {
// Window y grows upwards, so the title area is the top strip: with height 400 and area 37 it
// starts at y 363. A double click is left to the delegate. A single click starts a move only for
// borderless windows, which have no system title bar to drag.
void windowMouseDown(NSWindow& window, const NSEvent& event) {
  double h = window.frame().size.height;
  double area = window.titleAreaHeight();
  if (area <= 0 || event.locationInWindow.y < h - area) return;
  if (event.clickCount == 2) {
    if (window.delegate()) window.delegate()->doubleClickTitleBar(window);
  } else if (event.clickCount == 1 && window.styleMask() == NSWindowStyleMaskBorderless) {
    if (QWidget* w = qtbridge::qtWindow(window))
      if (w->windowHandle() && QGuiApplication::platformName() != "offscreen") w->windowHandle()->startSystemMove();
  }
}
}  // namespace appkit

namespace appkit {
// Gives null for a widget that is not a window's own, for null, and for one whose NSWindow is
// being destroyed.
NSWindow* windowOfWidget(const QWidget* widget) {
  auto* w = dynamic_cast<const WindowWidget*>(widget);
  return w ? w->window : nullptr;
}
}  // namespace appkit

namespace qtbridge {
QWidget* qtWindow(const NSWindow& window) { return window.impl().widget; }
}  // namespace qtbridge
