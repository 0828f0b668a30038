#pragma once
// The application: its event loop (a Qt application on the main thread), its delegate, hiding,
// termination and the stack of modal loops and sessions. Main thread only, except where noted.
//
// Semantics kept here:
// - runModalForWindow runs a nested loop and returns the code given to stopModalWithCode;
//   stopModal / stopModalWithCode / abortModal end the innermost loop only. A stop while a modal
//   session is innermost is recorded on the session and does not end the loop beneath it.
// - Main-queue blocks run inside modal loops, except loops opened by a main-queue block.
// - Run-loop timers (Foundation/RunLoop.h) do not fire while a modal loop, a modal session or a
//   menu is being tracked; a timer that came due meanwhile fires once when the last of them ends.
// - Modal sessions (begin/end) are not run: the caller returns and the window is shown
//   application-modal until endModalSession; timers wait until then, as in a modal loop.
// - With the test automation installed (AppKit/NSModalAutomation.h), every modal run asks it first.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AppKit/NSEvent.h"

class NSApplication;
class NSMenu;
class NSWindow;

inline constexpr const char* NSApplicationWillTerminateNotification = "NSApplicationWillTerminateNotification";
inline constexpr const char* NSApplicationWillHideNotification = "NSApplicationWillHideNotification";
inline constexpr const char* NSApplicationDidHideNotification = "NSApplicationDidHideNotification";
inline constexpr const char* NSApplicationWillUnhideNotification = "NSApplicationWillUnhideNotification";
inline constexpr const char* NSApplicationDidUnhideNotification = "NSApplicationDidUnhideNotification";
inline constexpr const char* NSApplicationDidFinishLaunchingNotification = "NSApplicationDidFinishLaunchingNotification";

using NSModalResponse = long;
inline constexpr NSModalResponse NSModalResponseOK = 1;
inline constexpr NSModalResponse NSModalResponseCancel = 0;
inline constexpr NSModalResponse NSModalResponseStop = -1000;
inline constexpr NSModalResponse NSModalResponseAbort = -1001;
inline constexpr NSModalResponse NSModalResponseContinue = -1002;
inline constexpr NSModalResponse NSAlertFirstButtonReturn = 1000;
inline constexpr NSModalResponse NSAlertSecondButtonReturn = 1001;
inline constexpr NSModalResponse NSAlertThirdButtonReturn = 1002;

enum NSApplicationTerminateReply : int { NSTerminateCancel = 0, NSTerminateNow = 1, NSTerminateLater = 2 };
enum NSRequestUserAttentionType : int { NSCriticalRequest = 0, NSInformationalRequest = 10 };

// An opaque token of one modal session; valid until endModalSession.
struct NSModalSessionRecord;
using NSModalSession = NSModalSessionRecord*;

// Every operation is optional; the application never owns its delegate.
class NSApplicationDelegate {
 public:
  virtual ~NSApplicationDelegate() = default;
  virtual void applicationWillFinishLaunching() {}
  virtual void applicationDidFinishLaunching() {}
  virtual NSApplicationTerminateReply applicationShouldTerminate(NSApplication&) { return NSTerminateNow; }
  virtual void applicationWillTerminate() {}
  virtual void applicationWillHide() {}
  virtual void applicationDidHide() {}
  virtual void applicationWillUnhide() {}
  virtual void applicationDidUnhide() {}
  // The user asked to reopen the application (activating it again); YES lets it show its window.
  virtual bool applicationShouldHandleReopenHasVisibleWindows(NSApplication&, bool /*hasVisibleWindows*/) { return true; }
  virtual bool applicationShouldTerminateAfterLastWindowClosed(NSApplication&) { return false; }
};

class NSApplication {
 public:
  // The one application; the first call (on the main thread) creates the Qt application.
  static NSApplication& sharedApplication();

  NSApplicationDelegate* delegate() const;
  void setDelegate(NSApplicationDelegate* delegate);  // not owned

  // The main loop: sends will/did finish launching, then runs until terminate. Returns the exit code.
  int run();
  bool isRunning() const;
  // Asks the delegate; on NSTerminateNow: applicationWillTerminate, then
  // NSApplicationWillTerminateNotification, then every loop ends and run() returns.
  // With NSTerminateLater the answer comes through replyToApplicationShouldTerminate.
  void terminate();
  void replyToApplicationShouldTerminate(bool shouldTerminate);
  bool isTerminating() const;  // YES once termination was decided
  // The system asks the application to end: SIGTERM and SIGINT, caught while run() runs, come
  // here on the main thread (a test may call it directly). Nobody is asked (not
  // applicationShouldTerminate): every modal loop and Qt dialog or menu that waits for a person
  // ends at once, unanswered (NSModalResponseAbort), and none starts until the end; a loop
  // whose window runs a job (NSWindow::runsJobWhileModal) is left to end by itself. Once no
  // modal loop runs, the application ends as terminate() does after NSTerminateNow:
  // applicationWillTerminate, the will-terminate notification, run() returns 0.
  void terminateOnSignal(int signal);
  // The signal that is ending the application, 0 when none did.
  int terminationSignal() const;

  // Hiding: hide() orders out every visible window and remembers them; unhide() shows them again.
  bool isHidden() const;
  // YES while hide() runs: from before the delegate's applicationWillHide until it has ended,
  // so that what the hiding closes can tell itself apart from a close by the user.
  bool isHiding() const;
  void hide();
  void unhide();
  // What the window system does when the user activates the application again (a launcher click).
  void reopen();
  bool isActive() const;
  void activateIgnoringOtherApps(bool flag);
  void requestUserAttention(NSRequestUserAttentionType type);  // recorded; a window alert on Linux
  long userAttentionRequests() const;

  // Modal loops and sessions.
  NSModalResponse runModalForWindow(std::shared_ptr<NSWindow> window);
  void stopModal();                            // ends the innermost loop with NSModalResponseStop
  void stopModalWithCode(NSModalResponse code);
  void abortModal();                           // any thread; ends the innermost loop with NSModalResponseAbort
  NSModalSession beginModalSessionForWindow(std::shared_ptr<NSWindow> window);
  NSModalResponse runModalSession(NSModalSession session);  // one pass of events; Continue until stopped
  void endModalSession(NSModalSession session);
  std::shared_ptr<NSWindow> modalWindow() const;  // the window of the innermost loop or session
  int modalDepth() const;                         // running modal loops and sessions plus menu tracking

  // Windows and menus.
  std::shared_ptr<NSWindow> mainWindow() const;
  std::shared_ptr<NSWindow> keyWindow() const;
  std::vector<std::shared_ptr<NSWindow>> windows() const;  // every window alive, in creation order
  std::shared_ptr<NSMenu> mainMenu() const;
  void setMainMenu(std::shared_ptr<NSMenu> menu);  // its key equivalents work in every window

  // The event being handled now (type None outside event handling).
  NSEvent currentEvent() const;

  // Appearance: recorded only ("NSAppearanceNameAqua", ...).
  std::string appearance() const;
  void setAppearance(const std::string& name);

  // Sends an action closure as if from a control: a no-op when empty.
  void sendAction(const std::function<void()>& action) const;

  struct Impl;
  Impl& impl() const { return *d_; }  // platform use only

 private:
  NSApplication();
  ~NSApplication();
  std::unique_ptr<Impl> d_;
};

// Shorthand for NSApplication::sharedApplication().
NSApplication& NSApp();

// Program entry: creates the application, lets setUp build the windows and set the delegate,
// then runs the main loop until terminate. Returns the process exit code.
int NSApplicationMain(int argc, char** argv, const std::function<void(NSApplication&)>& setUp);
