// The main queue, run-loop timers and modal loops against the real Qt event loop.
#include <gtest/gtest.h>

#include <QTimer>
#include <atomic>
#include <csignal>
#include <string>
#include <vector>
#include <thread>

#include "AppKit/NSApplication.h"
#include "AppKit/NSWindow.h"
#include "Foundation/Dispatch.h"
#include "Foundation/NotificationCenter.h"
#include "Foundation/RunLoop.h"
#include "support/EventLoop.h"
#include "support/ModalScript.h"

namespace {
// Windows from here share one frame and differ only in title. They are not shown here; the tests
// pass them to a modal loop or session.
std::shared_ptr<NSWindow> panel(const char* title) {
  auto w = std::make_shared<NSWindow>(NSMakeRect(100, 100, 200, 100));
  w->setTitle(title);
  return w;
}

// Posts block to the main queue from another thread, as a worker does.
void postFromWorker(std::function<void()> block) {
  // Joining before returning means the block is already queued when the caller goes on to open its
  // loop. The tests call this on the main thread, which is blocked during the join, so async must
  // not wait for the block to run.
  std::thread([block = std::move(block)] { DispatchQueue::main().async(block); }).join();
}
}  // namespace

// A loop opened by a timer leaves the main queue free, so the loop itself runs a block posted just
// before it. That block is also what ends the loop: if the queue were held, runModalForWindow
// would not return.
TEST(MainQueue, RunsInsideModalLoopOpenedByTimer) {
  auto window = panel("modal");
  NSModalResponse code = 0;
  // -1 is no possible depth, so a block that never ran can't be mistaken for one that ran outside
  // a loop, at depth 0.
  int depthInBlock = -1;
  bool done = false;
  NSTimer::scheduledTimerWithTimeInterval(0, false, [&](NSTimer&) {
    DispatchQueue::main().async([&] {
      depthInBlock = NSApp().modalDepth();
      NSApp().stopModalWithCode(7);
    });
    code = NSApp().runModalForWindow(window);
    done = true;
  });
  // The blocks hold references to locals of this test, so it has to wait for done before it reads
  // the results and leaves.
  ASSERT_TRUE(pumpUntil([&] { return done; }));
  EXPECT_EQ(code, 7);
  EXPECT_EQ(depthInBlock, 1);  // it ran inside the loop
}

// A main-queue block counts as running until it returns, and a modal loop opened inside it does
// not start the next block. The first block queues B and then opens the loop; the script pumps
// events there, notes whether B has run and stops the loop. B gets its turn after the first block
// has returned.
TEST(MainQueue, DoesNotRunInsideModalLoopOpenedByAnotherBlock) {
  ModalScript script;
  auto window = panel("from a block");
  bool bRan = false, bRanInsideLoop = false, aDone = false;
  script.windowDuring([&] {
    pumpEvents();  // the wake-up for B is processed here, and must leave B queued
    // Copied while the loop is still open, because bRan is true by the end of the test whether B
    // ran too early or at the right time.
    bRanInsideLoop = bRan;
    NSApp().stopModal();
  });
  DispatchQueue::main().async([&] {
    postFromWorker([&] { bRan = true; });
    EXPECT_EQ(NSApp().runModalForWindow(window), NSModalResponseStop);
    aDone = true;
  });
  // Both flags are needed: when aDone is set, the first block is still running and B is still
  // queued.
  ASSERT_TRUE(pumpUntil([&] { return aDone && bRan; }));
  EXPECT_FALSE(bRanInsideLoop);
}

TEST(MainQueue, SyncFromWorkerWaitsAndRunsOnMainThreadInlineOnMain) {
  NSApplication::sharedApplication();
  // returned is set on the worker while the main thread polls it, so it has to be atomic.
  std::atomic<bool> ranOnMain{false}, returned{false};
  std::thread worker([&] {
    DispatchQueue::main().sync([&] { ranOnMain = isMainThread(); });
    returned = true;
  });
  // The main thread must pump before it joins. The worker sits in sync until the main thread runs
  // its block, so joining first would leave each waiting for the other.
  ASSERT_TRUE(pumpUntil([&] { return returned.load(); }));
  worker.join();
  EXPECT_TRUE(ranOnMain);
  bool inlineRan = false;
  // Nothing pumps events between this call and the check, so the flag is set only if sync ran the
  // block before returning. Queuing it and waiting would hang, as the waiting thread is the one
  // that has to run it.
  DispatchQueue::main().sync([&] { inlineRan = true; });
  EXPECT_TRUE(inlineRan);
}

// Both timers come due while a modal loop runs for about 150 ms, and neither fires in it.
// Afterwards the one-shot fires once, and the repeating one fires once for the roughly seven
// intervals of 20 ms that it missed.
TEST(Timers, HeldDuringModalLoopThenFireOnceLate) {
  auto window = panel("timers");
  int oneShot = 0, repeating = 0, firedInsideModal = 0;
  auto once = NSTimer::scheduledTimerWithTimeInterval(0.01, false, [&](NSTimer&) {
    ++oneShot;
    if (NSApp().modalDepth() > 0) ++firedInsideModal;
  });
  auto every = NSTimer::scheduledTimerWithTimeInterval(0.02, true, [&](NSTimer&) {
    ++repeating;
    if (NSApp().modalDepth() > 0) ++firedInsideModal;
  });
  // A plain Qt timer ends the loop after several intervals have passed.
  QTimer::singleShot(150, [] { NSApp().stopModalWithCode(1); });
  EXPECT_EQ(NSApp().runModalForWindow(window), 1);
  // Still zero right after the loop returns: the overdue timers fire from the event loop when it
  // is next pumped, not from the end of the modal loop.
  EXPECT_EQ(oneShot + repeating, 0);
  ASSERT_TRUE(pumpUntil([&] { return oneShot == 1 && repeating >= 1; }));
  EXPECT_EQ(repeating, 1);  // the missed firings do not pile up
  EXPECT_EQ(firedInsideModal, 0);
  EXPECT_FALSE(once->isValid());
  // The repeating timer's block refers to locals of this test, so it has to be stopped before they
  // go out of scope. The one-shot became invalid by firing.
  every->invalidate();
  EXPECT_FALSE(every->isValid());
}

// A stop goes to whichever loop is innermost when its block runs. Code 2 is queued before the
// inner loop opens and is taken by it; code 1 is queued after that loop has returned and so
// reaches the outer one. The loops are opened from a Qt timer, not from a main-queue block, which
// would hold the queue and keep the stops from running.
TEST(ModalLoops, StopFromWorkerBlockEndsOnlyInnermostLoop) {
  auto outer = panel("outer"), inner = panel("inner");
  NSModalResponse innerCode = 0;
  bool outerStillModal = false;
  QTimer::singleShot(0, [&] {  // an event handler inside the outer loop opens the inner one
    postFromWorker([] { NSApp().stopModalWithCode(2); });
    innerCode = NSApp().runModalForWindow(inner);
    // Read between the two stops, when the inner loop is gone and the outer window must be the
    // modal one again.
    outerStillModal = NSApp().modalWindow() == outer;
    postFromWorker([] { NSApp().stopModalWithCode(1); });
  });
  EXPECT_EQ(NSApp().runModalForWindow(outer), 1);
  EXPECT_EQ(innerCode, 2);
  EXPECT_TRUE(outerStillModal);
  EXPECT_EQ(NSApp().modalWindow(), nullptr);
}

// A stop is recorded on the loop that is current when it is asked for, and that loop returns once
// control gets back to it. So the outer loop keeps code 1 while the inner one opens, takes code 2
// and returns, and neither code overwrites the other.
TEST(ModalLoops, StopThenNestedLoopInSameCallbackEndsOuterOnlyAfterward) {
  auto outer = panel("sign-in"), inner = panel("upload");
  NSModalResponse innerCode = 0;
  QTimer::singleShot(0, [&] {
    NSApp().stopModalWithCode(1);  // the sign-in window asks for its loop to end...
    postFromWorker([] { NSApp().stopModalWithCode(2); });
    innerCode = NSApp().runModalForWindow(inner);  // ...and the upload runs its own loop first
  });
  EXPECT_EQ(NSApp().runModalForWindow(outer), 1);
  EXPECT_EQ(innerCode, 2);
}

// A session takes its place above the running loop, but control stays with the caller: each
// runModalSession reports the session's state, and endModalSession makes the window below modal
// again. Code 5 therefore goes to the session, and code 9, given after its end, to the loop.
TEST(ModalLoops, SessionsNestWithLoops) {
  auto loopWindow = panel("loop"), sessionWindow = panel("session");
  NSModalResponse sessionState = 0;
  bool loopContinuedAfterSessionStop = false;
  QTimer::singleShot(0, [&] {
    NSModalSession session = NSApp().beginModalSessionForWindow(sessionWindow);
    EXPECT_EQ(NSApp().modalWindow(), sessionWindow);
    NSApp().stopModalWithCode(5);  // recorded on the session, the loop below keeps running
    sessionState = NSApp().runModalSession(session);
    // A stopped session keeps its window modal until endModalSession is called; the stop alone
    // does not take it away.
    loopContinuedAfterSessionStop = NSApp().modalWindow() == sessionWindow;
    NSApp().endModalSession(session);
    EXPECT_EQ(NSApp().modalWindow(), loopWindow);
    NSApp().stopModalWithCode(9);
  });
  EXPECT_EQ(NSApp().runModalForWindow(loopWindow), 9);
  EXPECT_EQ(sessionState, 5);
  EXPECT_TRUE(loopContinuedAfterSessionStop);
}

TEST(Timers, HeldWhileAModalSessionIsOpenThenFireOnce) {
  auto sessionWindow = panel("light panel");
  int fired = 0, firedInsideSession = 0;
  bool sessionOpen = true;
  NSModalSession session = NSApp().beginModalSessionForWindow(sessionWindow);
  EXPECT_EQ(NSApp().modalDepth(), 1);
  // An interval of 0 makes the timer due at once, so it is the open session that keeps fired at 0
  // below.
  NSTimer::scheduledTimerWithTimeInterval(0, false, [&](NSTimer&) {
    ++fired;
    if (sessionOpen) ++firedInsideSession;
  });
  // Events, main-queue blocks and the session's own passes run; the default-mode timer waits.
  bool blockRan = false;
  postFromWorker([&] { blockRan = true; });
  EXPECT_TRUE(pumpUntil([&] { return blockRan; }));
  // No stop has been asked for, so each pass reports that the session goes on.
  for (int pass = 0; pass < 5; ++pass) EXPECT_EQ(NSApp().runModalSession(session), NSModalResponseContinue);
  pumpEvents();
  EXPECT_EQ(fired, 0);

  // Cleared before the session is ended, so a firing during endModalSession would count as outside
  // it.
  sessionOpen = false;
  NSApp().endModalSession(session);
  EXPECT_EQ(NSApp().modalDepth(), 0);
  EXPECT_TRUE(pumpUntil([&] { return fired == 1; }));
  EXPECT_EQ(firedInsideSession, 0);
  EXPECT_EQ(NSApp().modalWindow(), nullptr);
}

namespace {
// Logs the calls in order and answers with reply, which the test changes between its two
// terminate() calls.
struct TerminationDelegate : NSApplicationDelegate {
  NSApplicationTerminateReply reply = NSTerminateCancel;
  std::vector<std::string> calls;
  NSApplicationTerminateReply applicationShouldTerminate(NSApplication&) override {
    calls.push_back("should");
    return reply;
  }
  void applicationWillTerminate() override { calls.push_back("will"); }
};
}  // namespace

// A refusal ends the matter after the question: nothing else is called and isTerminating() stays
// false. Once the delegate agrees, its own callback comes before the notification. The log is not
// cleared in between, so the second list starts with the refused attempt.
TEST(Application, TerminateAsksDelegateThenNotifies) {
  TerminationDelegate delegate;
  NSApp().setDelegate(&delegate);
  int notified = 0;
  // The address of notified serves as the observer's identity, by which removeObserver finds it
  // again.
  NSNotificationCenter::defaultCenter().addObserverSelectorNameObject(
      &notified, [&](const NSNotification&) { delegate.calls.push_back("notification"); ++notified; },
      NSApplicationWillTerminateNotification, nullptr);
  NSApp().terminate();
  EXPECT_EQ(delegate.calls, std::vector<std::string>({"should"}));
  EXPECT_FALSE(NSApp().isTerminating());
  delegate.reply = NSTerminateNow;
  NSApp().terminate();
  EXPECT_EQ(delegate.calls, std::vector<std::string>({"should", "should", "will", "notification"}));
  EXPECT_TRUE(NSApp().isTerminating());
  NSNotificationCenter::defaultCenter().removeObserver(&notified);
  NSApp().setDelegate(nullptr);
}

TEST(Application, RunSendsDidFinishLaunchingAndEndsOnTerminate) {
  struct LaunchDelegate : NSApplicationDelegate {
    std::vector<std::string> calls;
    void applicationWillFinishLaunching() override { calls.push_back("will launch"); }
    void applicationDidFinishLaunching() override {
      calls.push_back("did launch");
      // Posted and not called directly, so this callback can return before the run is asked to
      // end.
      DispatchQueue::main().async([] { NSApp().terminate(); });
    }
    void applicationWillTerminate() override { calls.push_back("will terminate"); }
  } delegate;
  char arg0[] = "AppKitTests";
  char* argv[] = {arg0, nullptr};
  int code = NSApplicationMain(1, argv, [&](NSApplication& app) { app.setDelegate(&delegate); });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(delegate.calls, std::vector<std::string>({"will launch", "did launch", "will terminate"}));
  EXPECT_FALSE(NSApp().isRunning());
  NSApp().setDelegate(nullptr);
}

namespace {
// A run that opens a modal window once launched, and records what happens in it.
struct SignalRunDelegate : NSApplicationDelegate {
  // The log that the tests compare, in order. The window below must be set before the run starts,
  // as the timer opens a loop for it.
  std::vector<std::string> calls;
  std::shared_ptr<NSWindow> window;
  void applicationDidFinishLaunching() override {
    // The timer lets applicationDidFinishLaunching return first, so the modal loops block inside
    // the running event loop and not inside the launch.
    QTimer::singleShot(0, [this] {
      calls.push_back("loop ended " + std::to_string(NSApp().runModalForWindow(window)));
      // Nobody is waited for any more: a question asked now ends at once.
      calls.push_back("next loop " + std::to_string(NSApp().runModalForWindow(panel("next question"))));
    });
  }
  // Would refuse to quit and leave "asked" in the log. Its absence from the expected lists shows
  // that a signal ends the run without this question.
  NSApplicationTerminateReply applicationShouldTerminate(NSApplication&) override {
    calls.push_back("asked");
    return NSTerminateCancel;
  }
  void applicationWillTerminate() override { calls.push_back("will terminate"); }
};
}  // namespace

// The signal makes the open loop return NSModalResponseAbort, and a loop opened afterwards returns
// the same though nobody stops it. The run still ends in order: applicationWillTerminate is called
// and the exit code is 0.
TEST(Application, ASignalEndsAWaitingQuestionUnansweredAndTheRunWithoutAsking) {
  SignalRunDelegate delegate;
  delegate.window = panel("question");
  ModalScript script;
  // The signal is raised in this very process, so the application must be handling it by now; the
  // default action of SIGTERM would end the test program.
  script.windowDuring([] { ::raise(SIGTERM); });   // the session ends while the question waits
  const int code = NSApplicationMain(0, nullptr, [&](NSApplication& app) { app.setDelegate(&delegate); });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(delegate.calls, std::vector<std::string>({"loop ended " + std::to_string(NSModalResponseAbort),
                                                      "next loop " + std::to_string(NSModalResponseAbort),
                                                      "will terminate"}));
  EXPECT_EQ(NSApp().terminationSignal(), SIGTERM);
  NSApp().setDelegate(nullptr);
}

// A window marked as running a job keeps its loop when a signal comes. The signal is recorded at
// once, but the loop goes on until the job's own stopModal() and returns NSModalResponseStop. The
// next window has no such mark, so its loop is aborted and the run ends.
TEST(Application, ASignalWaitsForAJobToEndItsLoopThenEndsTheRun) {
  SignalRunDelegate delegate;
  delegate.window = panel("progress");
  delegate.window->setRunsJobWhileModal(true);
  ModalScript script;
  std::thread worker;
  script.windowDuring([&] {
    ::raise(SIGINT);
    // The signal has been seen, and the job's loop still runs; then the job finishes.
    ASSERT_TRUE(pumpUntil([] { return NSApp().terminationSignal() == SIGINT; }));
    // Logged before the worker starts, so "job done" can only come after it.
    delegate.calls.push_back("signal seen, job running");
    worker = std::thread([&] {
      DispatchQueue::main().async([&] {
        delegate.calls.push_back("job done");
        NSApp().stopModal();
      });
    });
  });
  const int code = NSApplicationMain(0, nullptr, [&](NSApplication& app) { app.setDelegate(&delegate); });
  // If the script did not get as far as starting the worker, there is nothing to join and join()
  // would throw. A started thread must be joined, as destroying a joinable one ends the program.
  if (worker.joinable()) worker.join();
  EXPECT_EQ(code, 0);
  EXPECT_EQ(delegate.calls, std::vector<std::string>({"signal seen, job running", "job done",
                                                      "loop ended " + std::to_string(NSModalResponseStop),
                                                      "next loop " + std::to_string(NSModalResponseAbort),
                                                      "will terminate"}));
  NSApp().setDelegate(nullptr);
}
