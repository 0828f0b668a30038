/*
 * Runs the application on top of Qt: ensureApplication() sets Qt up on first use, run() enters the
 * event loop, and runModalForWindow() nests further loops inside it. The registered windows, the
 * key and main window and the stack of modal entries live in one Impl, which the appkit functions
 * reach through impl(). Loops and sessions are also counted by enterModal() and leaveModal(). A
 * termination signal depends on both: it comes through a pipe into the event loop, stops the
 * entries that wait for a person, and ends the application once the stack is empty and the depth
 * is zero.
 */
#include "AppKit/NSApplication.h"

#include <QApplication>
#include <QDialog>
#include <QFontDatabase>
#include <QEventLoop>
#include <QMenu>
#include <QSocketNotifier>
#include <QKeyEvent>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "AppKit/NSMenu.h"
#include "AppKit/NSModalAutomation.h"
#include "AppKit/NSWindow.h"
#include "AccessibilityBridge.h"
#include "AppKitPrivate.h"
#include "Foundation/Dispatch.h"
#include "Foundation/NotificationCenter.h"
#include "QtBridge.h"

// One entry of the modal stack. runModalForWindow() keeps its entry in its own stack frame with a
// loop to exit; a session's entry is on the heap, has no loop and is deleted by endModalSession().
// The raw window pointer is cleared by unregisterWindow(), so code that needs a living window
// locks windowRef.
struct NSModalSessionRecord {
  bool isSession = true;
  NSWindow* window = nullptr;
  std::weak_ptr<NSWindow> windowRef;
  QEventLoop* loop = nullptr;
  bool stopped = false;
  NSModalResponse code = NSModalResponseStop;
};

namespace appkit {
namespace {
// QApplication keeps a reference to the argument count and uses argv for its whole life, so both
// must outlast it.
int gArgc = 1;
char gArg0[] = "quillory";
char* gDefaultArgv[] = {gArg0, nullptr};
char** gArgv = gDefaultArgv;
std::atomic<bool> gAppCreated{false};
// Counts nested modal loops and sessions, including system alerts that hold a ModalDepthGuard,
// which have no entry on the modal stack.
int gModalDepth = 0;
std::function<void()> gModalEnded;
NSEvent gCurrentEvent;
}  // namespace

namespace {
// The warm-ups' ends; made once and never destroyed, so that no exit order matters.
std::mutex gWarmUpsMutex;
std::vector<std::shared_future<void>>& warmUps() {
  static auto* list = new std::vector<std::shared_future<void>>();
  return *list;
}
}  // namespace

// Runs work on a detached thread and records its end for awaitWarmUps(). An exception that leaves
// work would terminate the process, so work must handle its own.
std::shared_future<void> startWarmUp(std::function<void()> work) {
  auto done = std::make_shared<std::promise<void>>();
  std::shared_future<void> end = done->get_future().share();
  {
    std::lock_guard lock(gWarmUpsMutex);
    warmUps().push_back(end);
  }
  std::thread([work = std::move(work), done] {
    work();
    done->set_value();
  }).detach();
  return end;
}

void awaitWarmUps(std::chrono::milliseconds limit) {
  std::vector<std::shared_future<void>> list;
  {
    std::lock_guard lock(gWarmUpsMutex);
    // Waiting on a copy leaves the mutex free, so another warm-up can still be registered
    // meanwhile.
    list = warmUps();
  }
  // One deadline serves the whole list: with a limit of 5 s, two unfinished warm-ups hold the
  // caller for 5 s together, not 10.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (const auto& end : list) end.wait_until(deadline);
}

// Has an effect on Qt only before ensureApplication() creates the QApplication. The pointer is
// kept, not the strings, so argv must stay valid.
void setApplicationArguments(int argc, char** argv) {
  if (argc > 0 && argv) {
    gArgc = argc;
    gArgv = argv;
  }
}

bool applicationExists() { return gAppCreated.load(); }

// The first call does the work and later ones return at the flag. When no Qt application exists
// yet, the calling thread becomes the main thread, so the first call belongs there.
void ensureApplication() {
  if (gAppCreated.load()) return;
  if (!QApplication::instance()) {
    // The font configuration (dozens of files) is read on a worker while Qt starts, so the
    // first text the interface measures finds it ready instead of reading it then.
    std::thread([] { FcInit(); }).detach();
    markMainThread();
    new QApplication(gArgc, gArgv);  // lives for the whole process
  } else if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
    markMainThread();  // a Qt application made elsewhere (a test's own)
  }
  QApplication::setQuitOnLastWindowClosed(false);
  // Text without a font of its own is in the system font, as every control's is unless it is
  // given another. (A text field lays out its first text before its font is set; with Qt's own
  // default that was a font engine made for that one layout.)
  QApplication::setFont(qtbridge::qtFont(NSFont::systemFontOfSize(NSFont::systemFontSize())));
  // Set before the steps below, so that a call from them back into ensureApplication() returns at
  // once instead of starting the set-up again.
  gAppCreated = true;
  attachMainQueue();
  installKeyEquivalents();
  installAccessibility();
}

namespace {
// Searches depth first, submenus before the item's own key. The modifiers must be equal, not just
// included: Control+Shift+S looks for "s" with Command and Shift and passes over an item that has
// "s" with Command alone. The first enabled match in a menu ends the search there, and its
// performAction() result is returned.
bool matchesKeyEquivalent(const std::shared_ptr<NSMenu>& menu, const std::string& key, unsigned long mods) {
  if (!menu) return false;
  for (auto& item : menu->itemArray()) {
    if (item->hasSubmenu() && matchesKeyEquivalent(item->submenu(), key, mods)) return true;
    if (!item->keyEquivalent().empty() && item->keyEquivalent() == key &&
        item->keyEquivalentModifierMask() == mods && item->isEnabled())
      return item->performAction();
  }
  return false;
}

// The main menu's key equivalents (Command is the Control key here), in every window.
class KeyEquivalentFilter : public QObject {
 protected:
  // Returning true consumes the key press, so the focused widget does not also act on it; false
  // lets it go on as usual.
  bool eventFilter(QObject* watched, QEvent* event) override {
    // The application's filter also sees the press on its way to the window object; just the
    // delivery to widgets is looked up.
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (!(key->modifiers() & Qt::ControlModifier)) return false;
    unsigned long mods = NSEventModifierFlagCommand;
    if (key->modifiers() & Qt::ShiftModifier) mods |= NSEventModifierFlagShift;
    if (key->modifiers() & Qt::AltModifier) mods |= NSEventModifierFlagOption;
    QString text = QKeySequence(key->key()).toString().toLower();
    // Keys whose names are longer than one character, such as "f1" or "return", are left to the
    // widgets.
    if (text.size() != 1) return false;
    return matchesKeyEquivalent(NSApp().mainMenu(), text.toStdString(), mods);
  }
};
}  // namespace

void installKeyEquivalents() { qApp->installEventFilter(new KeyEquivalentFilter()); }

// While a signal is ending the application, every loop that ends looks again, from the event
// loop, whether the end can come now (below).
void endForSignalSoon();

// Each call needs one leaveModal(); ModalDepthGuard pairs them by scope.
void enterModal() { ++gModalDepth; }

void leaveModal() {
  // The handler waits for the event loop, because the caller is still unwinding its modal call.
  // The depth is tested again there, since another modal loop may have opened in between. A
  // surplus call leaves the depth at zero.
  if (gModalDepth > 0 && --gModalDepth == 0 && gModalEnded) {
    QTimer::singleShot(0, qApp, [] {
      if (gModalDepth == 0 && gModalEnded) gModalEnded();
    });
  }
  endForSignalSoon();
}

int modalDepth() { return gModalDepth; }
void setModalEndedHandler(std::function<void()> handler) { gModalEnded = std::move(handler); }

void setCurrentEvent(const NSEvent& event) { gCurrentEvent = event; }
void clearCurrentEvent() { gCurrentEvent = NSEvent{}; }

}  // namespace appkit

namespace qtbridge {
ModalDepthGuard::ModalDepthGuard() { appkit::enterModal(); }
ModalDepthGuard::~ModalDepthGuard() { appkit::leaveModal(); }
}  // namespace qtbridge

// The state behind NSApplication. The NSWindow pointers in it own nothing and stay valid because
// unregisterWindow() removes a window from them.
struct NSApplication::Impl {
  NSApplicationDelegate* delegate = nullptr;
  bool running = false;
  bool terminating = false;
  bool awaitingTerminateReply = false;
  bool hidden = false;
  bool hiding = false;
  bool active = true;
  long attention = 0;
  std::string appearance;
  std::vector<NSWindow*> windows;
  NSWindow* key = nullptr;
  NSWindow* main = nullptr;
  std::vector<std::weak_ptr<NSWindow>> hiddenWindows;
  std::vector<NSModalSessionRecord*> modalStack;
  std::shared_ptr<NSMenu> mainMenu;

  int terminationSignal = 0;

  // Termination by a signal: ends every loop that waits for a person and, once no modal loop
  // runs, the application.
  void endForSignal() {
    // Runs once when the signal arrives and again after each leaveModal(), until
    // finishTermination() sets terminating.
    if (terminating || !terminationSignal) return;
    for (NSModalSessionRecord* entry : modalStack) {
      // An entry that has already stopped keeps its own code, and a window that runs a job is left
      // to finish it.
      if (entry->stopped || (entry->window && entry->window->runsJobWhileModal())) continue;
      entry->stopped = true;
      entry->code = NSModalResponseAbort;
      // exit() just asks the loop to return; the entry stays on the stack until
      // runModalForWindow() removes it. A session has no loop and learns of the abort from its
      // next runModalSession().
      if (entry->loop) entry->loop->exit();
    }
    // Qt's own dialogs and menus: system alerts, open panels, pop-up menus.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (!widget->isVisible()) continue;
      if (auto* menu = qobject_cast<QMenu*>(widget)) menu->close();
      else if (auto* dialog = qobject_cast<QDialog*>(widget)) dialog->reject();
    }
    // With an alert open over a modal window the depth is 2, so the first pass ends here without
    // finishing. Each loop that returns schedules another pass, and the one that finds an empty
    // stack and depth 0 finishes.
    if (modalStack.empty() && appkit::modalDepth() == 0) finishTermination();
  }

  void finishTermination() {
    // Set before the delegate and the observers are called, so that terminate() called by one of
    // them returns at once.
    terminating = true;
    if (delegate) delegate->applicationWillTerminate();
    NSNotificationCenter::defaultCenter().postNotificationName(NSApplicationWillTerminateNotification,
                                                                &NSApplication::sharedApplication());
    if (running) QCoreApplication::exit(0);
  }
};

void appkit::endForSignalSoon() {
  // NSApp() would create the application, so its existence is tested first.
  if (!appkit::applicationExists()) return;
  NSApplication::Impl& d = NSApp().impl();
  if (!d.terminationSignal || d.terminating) return;
  // The caller may still be inside the modal call that is ending; a zero timer lets its frames
  // return first.
  QTimer::singleShot(0, qApp, [] { NSApp().impl().endForSignal(); });
}

// SIGTERM and SIGINT reach the event loop through a pipe: the handler only writes the signal's
// number, and the loop ends the application from there, never in the middle of other work.
namespace {
int gSignalPipe[2] = {-1, -1};

void onTerminationSignal(int signal) {
  // The handler can interrupt code that is about to read errno, and write() may change it.
  const int saved = errno;
  const unsigned char number = static_cast<unsigned char>(signal);
  if (gSignalPipe[1] >= 0) {
    ssize_t ignored = ::write(gSignalPipe[1], &number, 1);
    (void)ignored;
  }
  errno = saved;
}

// Routes SIGTERM and SIGINT into the event loop while run() is active and puts the former handlers
// back afterwards. The pipe stays open and is used again by a later run().
class TerminationSignals {
 public:
  TerminationSignals() {
    // Neither end may block: a full pipe must not hold up the signal handler, and the reading loop
    // below ends when read() finds the pipe empty.
    if (gSignalPipe[0] < 0 && ::pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    notifier_ = std::make_unique<QSocketNotifier>(gSignalPipe[0], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [] {
      unsigned char number = 0;
      // Signals that piled up are handled as one, with the last number: 15 followed by 2 gives 2.
      int last = 0;
      while (::read(gSignalPipe[0], &number, 1) == 1) last = number;
      if (last) NSApp().terminateOnSignal(last);
    });
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    // Lets restartable system calls that the signal interrupts carry on instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    installed_ = ::sigaction(SIGTERM, &action, &oldTerm_) == 0 && ::sigaction(SIGINT, &action, &oldInt_) == 0;
  }
  ~TerminationSignals() {
    if (installed_) {
      ::sigaction(SIGTERM, &oldTerm_, nullptr);
      ::sigaction(SIGINT, &oldInt_, nullptr);
    }
  }

 private:
  std::unique_ptr<QSocketNotifier> notifier_;
  struct sigaction oldTerm_ {}, oldInt_ {};
  bool installed_ = false;
};
}  // namespace

namespace {
// Gives null for a null window and for one that no shared_ptr holds any more.
std::shared_ptr<NSWindow> strong(NSWindow* w) { return w ? w->weak_from_this().lock() : nullptr; }

// Qt ignores a change of modality while a window is visible, so a visible window is hidden for the
// change and shown again.
void setModality(NSWindow* window, Qt::WindowModality modality) {
  if (!window) return;
  QWidget* widget = qtbridge::qtWindow(*window);
  if (!widget || widget->windowModality() == modality) return;
  bool visible = widget->isVisible();
  if (visible) widget->hide();
  widget->setWindowModality(modality);
  if (visible) widget->show();
}
}  // namespace

NSApplication::NSApplication() : d_(std::make_unique<Impl>()) {}
NSApplication::~NSApplication() = default;

// The Qt application must exist before the first NSApplication is made. The object is never
// destroyed, so references to it stay valid during exit.
NSApplication& NSApplication::sharedApplication() {
  appkit::ensureApplication();
  static NSApplication* app = new NSApplication();
  return *app;
}

NSApplication& NSApp() { return NSApplication::sharedApplication(); }

// setUp runs with the Qt application in place but before the event loop, so work it queues starts
// inside run().
int NSApplicationMain(int argc, char** argv, const std::function<void(NSApplication&)>& setUp) {
  appkit::setApplicationArguments(argc, argv);
  NSApplication& app = NSApplication::sharedApplication();
  // While the interface is built: the session bus, which Qt's accessibility bridge waits for,
  // is connected, and the font database (every installed font, read through the font
  // configuration) is filled, so that the first text measured finds it filled.
  appkit::connectAccessibilityBusEarly();
  appkit::startWarmUp([] { QFontDatabase::families(); });
  if (setUp) setUp(app);
  return app.run();
}

NSApplicationDelegate* NSApplication::delegate() const { return d_->delegate; }
void NSApplication::setDelegate(NSApplicationDelegate* delegate) { d_->delegate = delegate; }

// Returns when the event loop ends. The delegate's "will finish" call comes before the loop and
// its "did finish" call from inside it, so the latter can already open modal windows or terminate.
// A call while running returns 0.
int NSApplication::run() {
  if (d_->running) return 0;
  d_->running = true;
  if (d_->delegate) d_->delegate->applicationWillFinishLaunching();
  QTimer::singleShot(0, qApp, [this] {
    if (d_->delegate) d_->delegate->applicationDidFinishLaunching();
    NSNotificationCenter::defaultCenter().postNotificationName(NSApplicationDidFinishLaunchingNotification, this);
  });
  TerminationSignals terminationSignals;
  // If the delegate has terminated during applicationWillFinishLaunching(), exit() came before
  // there was a loop to end, so the loop must not be entered.
  int code = d_->terminating ? 0 : QApplication::exec();
  d_->running = false;
  // Gives the warm-up threads up to 5 s to end before the caller goes on to leave the process.
  appkit::awaitWarmUps(std::chrono::seconds(5));
  return code;
}

bool NSApplication::isRunning() const { return d_->running; }

// Asks the delegate first; without one the answer is yes. NSTerminateLater leaves the request open
// until replyToApplicationShouldTerminate(), and further calls are ignored meanwhile.
void NSApplication::terminate() {
  if (d_->terminating || d_->awaitingTerminateReply || d_->terminationSignal) return;
  NSApplicationTerminateReply reply = d_->delegate ? d_->delegate->applicationShouldTerminate(*this) : NSTerminateNow;
  if (reply == NSTerminateCancel) return;
  if (reply == NSTerminateLater) {
    d_->awaitingTerminateReply = true;
    return;
  }
  d_->finishTermination();
}

void NSApplication::replyToApplicationShouldTerminate(bool shouldTerminate) {
  if (!d_->awaitingTerminateReply) return;
  d_->awaitingTerminateReply = false;
  if (shouldTerminate) d_->finishTermination();
}

bool NSApplication::isTerminating() const { return d_->terminating; }

// The delegate is not asked whether to terminate, as it is in terminate(). The first signal is
// kept and later ones are ignored.
void NSApplication::terminateOnSignal(int signal) {
  if (d_->terminating || d_->terminationSignal) return;
  d_->terminationSignal = signal;
  d_->awaitingTerminateReply = false;   // an ordinary quit waiting for its answer is overtaken
  d_->endForSignal();
}

int NSApplication::terminationSignal() const { return d_->terminationSignal; }

bool NSApplication::isHidden() const { return d_->hidden; }
bool NSApplication::isHiding() const { return d_->hiding; }

void NSApplication::hide() {
  if (d_->hidden || d_->hiding) return;
  // Holds isHiding() true for the whole call, whichever way it ends, so a delegate that calls
  // hide() again from here has no effect.
  struct Hiding {
    bool& flag;
    explicit Hiding(bool& f) : flag(f) { flag = true; }
    ~Hiding() { flag = false; }
  } hiding(d_->hiding);
  auto& center = NSNotificationCenter::defaultCenter();
  if (d_->delegate) d_->delegate->applicationWillHide();
  center.postNotificationName(NSApplicationWillHideNotification, this);
  d_->hiddenWindows.clear();
  for (NSWindow* w : d_->windows) {
    QWidget* widget = qtbridge::qtWindow(*w);
    if (w->isVisible() && widget) {
      // Remembers just the windows hidden here, so unhide() does not show ones that were closed
      // before. The weak references let a window die while the application is hidden.
      d_->hiddenWindows.push_back(w->weak_from_this());
      widget->hide();
    }
  }
  d_->hidden = true;
  if (d_->delegate) d_->delegate->applicationDidHide();
  center.postNotificationName(NSApplicationDidHideNotification, this);
}

void NSApplication::unhide() {
  if (!d_->hidden) return;
  auto& center = NSNotificationCenter::defaultCenter();
  if (d_->delegate) d_->delegate->applicationWillUnhide();
  center.postNotificationName(NSApplicationWillUnhideNotification, this);
  // Cleared before the windows are shown, so code that runs as they appear finds the application
  // no longer hidden.
  d_->hidden = false;
  for (auto& weak : d_->hiddenWindows)
    if (auto w = weak.lock())
      if (QWidget* widget = qtbridge::qtWindow(*w)) widget->show();
  d_->hiddenWindows.clear();
  if (d_->delegate) d_->delegate->applicationDidUnhide();
  center.postNotificationName(NSApplicationDidUnhideNotification, this);
}

// The delegate can refuse by returning false. Otherwise a hidden application is shown, and if no
// window was visible at the start, the main window, or else the first registered one, comes to the
// front.
void NSApplication::reopen() {
  bool hasVisible = std::any_of(d_->windows.begin(), d_->windows.end(), [](NSWindow* w) { return w->isVisible(); });
  if (d_->delegate && !d_->delegate->applicationShouldHandleReopenHasVisibleWindows(*this, hasVisible)) return;
  if (d_->hidden) unhide();
  if (!hasVisible) {
    NSWindow* w = d_->main ? d_->main : (d_->windows.empty() ? nullptr : d_->windows.front());
    if (w) {
      if (w->isMiniaturized()) w->deminiaturize();
      w->makeKeyAndOrderFront();
    }
  }
}

bool NSApplication::isActive() const { return d_->active; }
void NSApplication::activateIgnoringOtherApps(bool) {
  d_->active = true;
  if (d_->key)
    if (QWidget* w = qtbridge::qtWindow(*d_->key)) w->activateWindow();
}

void NSApplication::requestUserAttention(NSRequestUserAttentionType) {
  ++d_->attention;
  if (d_->main)
    if (QWidget* w = qtbridge::qtWindow(*d_->main)) QApplication::alert(w);
}
long NSApplication::userAttentionRequests() const { return d_->attention; }

// Blocks in a nested event loop until the entry is stopped, then returns its code. An automation
// answer other than Run replaces the loop; with Run the window is really shown and the answer can
// add a callback and a deadline.
NSModalResponse NSApplication::runModalForWindow(std::shared_ptr<NSWindow> window) {
  if (!window) return NSModalResponseAbort;
  // While a signal ends the application, nobody is waited for.
  if (d_->terminationSignal && !window->runsJobWhileModal()) return NSModalResponseAbort;
  NSModalRequest request;
  request.kind = NSModalKind::Window;
  request.source = "NSWindow";
  request.title = window->title();
  auto answer = NSModalAutomation::answer(request);
  if (answer && answer->action != NSModalAnswer::Action::Run) {
    NSModalResponse code = answer->action == NSModalAnswer::Action::Choose   ? answer->code
                           : answer->action == NSModalAnswer::Action::Cancel ? NSModalResponseCancel
                                                                             : NSModalResponseAbort;
    NSModalAutomation::finished(request.runId, code);
    return code;
  }

  NSModalSessionRecord entry;
  entry.isSession = false;
  entry.window = window.get();
  entry.windowRef = window;
  QEventLoop loop;
  entry.loop = &loop;
  window->makeKeyAndOrderFront();
  setModality(window.get(), Qt::ApplicationModal);
  // The stack holds the address of a local entry, so it must be taken off again before this
  // function returns.
  d_->modalStack.push_back(&entry);
  appkit::enterModal();

  QTimer deadline;
  if (answer) {
    if (answer->during) {
      auto during = answer->during;
      // The zero timer fires once the loop below is running, so the callback finds the window
      // modal and can stop it.
      QTimer::singleShot(0, &loop, [during] { during(); });
    }
    if (answer->deadlineSeconds > 0) {
      deadline.setSingleShot(true);
      // The entry is captured by reference, which holds because the timer and the loop are both
      // destroyed before it.
      QObject::connect(&deadline, &QTimer::timeout, &loop, [&entry, request] {
        if (entry.stopped) return;
        NSModalAutomation::deadlineExpired(request);
        entry.stopped = true;
        entry.code = NSModalResponseAbort;
        entry.loop->exit();
      });
      // The timer takes whole milliseconds: 2.5 s becomes 2500.
      deadline.start(static_cast<int>(answer->deadlineSeconds * 1000));
    }
  }
  // exit() has no effect on a loop that has not started, so a stopped entry must not enter it.
  if (!entry.stopped) loop.exec();
  deadline.stop();
  entry.loop = nullptr;
  // Removed by address, not from the top, because a session begun during the loop may still lie
  // above it.
  d_->modalStack.erase(std::remove(d_->modalStack.begin(), d_->modalStack.end(), &entry), d_->modalStack.end());
  appkit::leaveModal();
  if (auto w = entry.windowRef.lock()) setModality(w.get(), Qt::NonModal);
  if (answer) NSModalAutomation::finished(request.runId, entry.code);
  return entry.code;
}

void NSApplication::stopModal() { stopModalWithCode(NSModalResponseStop); }

// Stops the topmost entry and no other. From another thread the call is queued to the main thread
// and returns at once, so it acts on the entry that is on top when it runs there. Without a modal
// entry nothing happens.
void NSApplication::stopModalWithCode(NSModalResponse code) {
  if (!isMainThread()) {
    QMetaObject::invokeMethod(qApp, [this, code] { stopModalWithCode(code); }, Qt::QueuedConnection);
    return;
  }
  if (d_->modalStack.empty()) return;
  NSModalSessionRecord* top = d_->modalStack.back();
  top->stopped = true;
  top->code = code;
  if (top->loop) top->loop->exit();
}

void NSApplication::abortModal() { stopModalWithCode(NSModalResponseAbort); }

// Makes the window modal without a loop of its own: the caller keeps calling runModalSession() and
// must finish with endModalSession(), which frees the record and lowers the modal depth.
NSModalSession NSApplication::beginModalSessionForWindow(std::shared_ptr<NSWindow> window) {
  if (!window) return nullptr;
  auto* session = new NSModalSessionRecord;
  session->window = window.get();
  session->windowRef = window;
  window->makeKeyAndOrderFront();
  setModality(window.get(), Qt::ApplicationModal);
  d_->modalStack.push_back(session);
  appkit::enterModal();  // timers wait out a session as they wait out a loop
  return session;
}

// Processes the pending events once, then returns NSModalResponseContinue until the session has
// been stopped.
NSModalResponse NSApplication::runModalSession(NSModalSession session) {
  if (!session) return NSModalResponseAbort;
  QCoreApplication::processEvents();
  return session->stopped ? session->code : NSModalResponseContinue;
}

void NSApplication::endModalSession(NSModalSession session) {
  auto it = std::find(d_->modalStack.begin(), d_->modalStack.end(), session);
  // The pointer is looked up before it is used, so null or a session that is no longer on the
  // stack is ignored. The isSession test keeps an entry of runModalForWindow(), which is not on
  // the heap, from being deleted.
  if (!session || it == d_->modalStack.end() || !(*it)->isSession) return;
  d_->modalStack.erase(it);
  if (auto w = session->windowRef.lock()) setModality(w.get(), Qt::NonModal);
  delete session;
  appkit::leaveModal();   // also looks whether a signal may end the application now
}

// The topmost entry whose window is still alive.
std::shared_ptr<NSWindow> NSApplication::modalWindow() const {
  for (auto it = d_->modalStack.rbegin(); it != d_->modalStack.rend(); ++it)
    if (auto w = (*it)->windowRef.lock()) return w;
  return nullptr;
}

int NSApplication::modalDepth() const { return appkit::modalDepth(); }

std::shared_ptr<NSWindow> NSApplication::mainWindow() const { return strong(d_->main); }
std::shared_ptr<NSWindow> NSApplication::keyWindow() const { return strong(d_->key); }

std::vector<std::shared_ptr<NSWindow>> NSApplication::windows() const {
  std::vector<std::shared_ptr<NSWindow>> result;
  for (NSWindow* w : d_->windows)
    if (auto s = strong(w)) result.push_back(s);
  return result;
}

std::shared_ptr<NSMenu> NSApplication::mainMenu() const { return d_->mainMenu; }
void NSApplication::setMainMenu(std::shared_ptr<NSMenu> menu) { d_->mainMenu = std::move(menu); }

NSEvent NSApplication::currentEvent() const { return appkit::gCurrentEvent; }

std::string NSApplication::appearance() const { return d_->appearance; }
void NSApplication::setAppearance(const std::string& name) { d_->appearance = name; }

void NSApplication::sendAction(const std::function<void()>& action) const {
  if (action) action();
}

namespace appkit {
// Stores a plain pointer, so the window must be unregistered before it is destroyed.
void registerWindow(NSWindow* window) { NSApp().impl().windows.push_back(window); }

// Clears the window from the list, the key and main pointers and the modal entries. A modal entry
// itself stays on the stack, because its loop or session still has to end.
void unregisterWindow(NSWindow* window) {
  auto& d = NSApp().impl();
  d.windows.erase(std::remove(d.windows.begin(), d.windows.end(), window), d.windows.end());
  if (d.key == window) d.key = nullptr;
  if (d.main == window) d.main = nullptr;
  for (auto* entry : d.modalStack)
    if (entry->window == window) entry->window = nullptr;
}

void windowBecameKey(NSWindow* window) {
  auto& d = NSApp().impl();
  if (d.key == window) return;
  NSWindow* old = d.key;
  // Set before the delegates are called, so keyWindow() already gives the new window when the old
  // one hears that it resigned. Null means that no window is key.
  d.key = window;
  if (old && old->delegate()) old->delegate()->windowDidResignKey(*old);
  if (window && window->delegate()) window->delegate()->windowDidBecomeKey(*window);
}

// The former main window's delegate is not told.
void windowBecameMain(NSWindow* window) {
  auto& d = NSApp().impl();
  if (d.main == window) return;
  d.main = window;
  if (window && window->delegate()) window->delegate()->windowDidBecomeMain(*window);
}

// Gives up the key state without calling windowDidResignKey(); the window stays main, so reopen()
// can bring it back.
void windowOrderedOut(NSWindow* window) {
  auto& d = NSApp().impl();
  if (d.key == window) d.key = nullptr;
}

// The first test keeps this question from creating the application.
bool applicationHidden() { return applicationExists() && NSApp().isHidden(); }
}  // namespace appkit
