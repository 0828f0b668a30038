/*
 * Both functions make sure the application object exists, then hand control to Qt so that timers
 * and posted work run on the calling thread.
 */
#include "support/EventLoop.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>

#include "AppKit/NSApplication.h"

bool pumpUntil(const std::function<bool()>& condition, double timeoutSeconds) {
  NSApplication::sharedApplication();
  QDeadlineTimer deadline(static_cast<qint64>(timeoutSeconds * 1000));
  while (!condition()) {
    // Tested once more here, so events handled just before the deadline still count.
    if (deadline.hasExpired()) return condition();
    // Waits for the next event (a timer, a posted block), at most until the deadline.
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents,
                                    static_cast<int>(std::min<qint64>(deadline.remainingTime(), 50)));
  }
  return true;
}

void pumpEvents() {
  NSApplication::sharedApplication();
  // Work posted during one round gets a later round.
  for (int i = 0; i < 5; ++i) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  }
}
