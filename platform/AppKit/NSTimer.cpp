// Run-loop timers in the default mode. Qt fires QTimers inside nested event loops, so a timer
// that comes due while a modal loop, a modal session or menu tracking runs is only marked; it fires once when
// the modal depth is back to 0, and a repeating timer restarts its interval from then.
#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <vector>

#include "AppKitPrivate.h"
#include "Foundation/Dispatch.h"
#include "Foundation/RunLoop.h"

struct NSTimer::Impl {
  double interval = 0;
  bool repeats = false;
  Block block;
  std::any userInfo;
  std::atomic<bool> valid{true};
  bool held = false;
  QTimer* timer = nullptr;  // main thread
};

namespace {
// The run loop's strong references: scheduled timers stay alive until invalidated.
std::vector<std::shared_ptr<NSTimer>>& scheduled() {
  static auto* list = new std::vector<std::shared_ptr<NSTimer>>();
  return *list;
}

void releaseTimer(NSTimer* timer) {
  auto& list = scheduled();
  auto it = std::find_if(list.begin(), list.end(), [timer](const auto& t) { return t.get() == timer; });
  if (it == list.end()) return;
  auto keep = *it;  // outlives the caller's frame (it may be the timer's own block)
  list.erase(it);
  QTimer::singleShot(0, qApp, [keep] {});
}

int intervalMs(double seconds) { return static_cast<int>(std::max(0.0, seconds) * 1000.0 + 0.5); }

void dueTimer(const std::weak_ptr<NSTimer>& weak) {
  auto timer = weak.lock();
  if (!timer || !timer->isValid()) return;
  if (appkit::modalDepth() > 0) {
    timer->impl().held = true;
    if (timer->impl().timer) timer->impl().timer->stop();
    return;
  }
  timer->fire();
}

void fireHeldTimers() {
  auto list = scheduled();  // a snapshot: blocks may schedule or invalidate timers
  for (auto& timer : list) {
    if (appkit::modalDepth() > 0) return;
    auto& d = timer->impl();
    if (!d.valid || !d.held) continue;
    d.held = false;
    timer->fire();
    if (d.valid && d.repeats && d.timer) d.timer->start(intervalMs(d.interval));
  }
}

void startOnMainThread(const std::shared_ptr<NSTimer>& timer) {
  static bool handlerSet = false;
  if (!handlerSet) {
    appkit::setModalEndedHandler(fireHeldTimers);
    handlerSet = true;
  }
  auto& d = timer->impl();
  if (!d.valid) return;
  d.timer = new QTimer(qApp);
  d.timer->setSingleShot(!d.repeats);
  d.timer->setTimerType(Qt::PreciseTimer);
  std::weak_ptr<NSTimer> weak = timer;
  QObject::connect(d.timer, &QTimer::timeout, d.timer, [weak] { dueTimer(weak); });
  d.timer->start(intervalMs(d.interval));
}
}  // namespace

NSTimer::NSTimer(std::unique_ptr<Impl> impl) : d_(std::move(impl)) {}

NSTimer::~NSTimer() {
  if (d_->timer) d_->timer->deleteLater();
}

std::shared_ptr<NSTimer> NSTimer::scheduledTimerWithTimeInterval(double seconds, bool repeats, Block block,
                                                                 std::any userInfo) {
  appkit::ensureApplication();
  auto impl = std::make_unique<Impl>();
  impl->interval = std::max(0.0, seconds);
  impl->repeats = repeats;
  impl->block = std::move(block);
  impl->userInfo = std::move(userInfo);
  auto timer = std::make_shared<NSTimer>(std::move(impl));
  if (isMainThread()) {
    scheduled().push_back(timer);
    startOnMainThread(timer);
  } else {
    QMetaObject::invokeMethod(qApp, [timer] {
      if (!timer->isValid()) return;
      scheduled().push_back(timer);
      startOnMainThread(timer);
    }, Qt::QueuedConnection);
  }
  return timer;
}

void NSTimer::invalidate() {
  if (!d_->valid.exchange(false)) return;
  if (!isMainThread()) {  // the run loop lets go of it on the main thread
    auto self = shared_from_this();
    QMetaObject::invokeMethod(qApp, [self] {
      if (self->impl().timer) self->impl().timer->stop();
      releaseTimer(self.get());
    }, Qt::QueuedConnection);
    return;
  }
  d_->held = false;
  if (d_->timer) d_->timer->stop();
  releaseTimer(this);
}

bool NSTimer::isValid() const { return d_->valid; }

void NSTimer::fire() {
  if (!d_->valid) return;
  auto self = shared_from_this();  // the block may invalidate and drop the last reference
  if (!d_->repeats) {
    d_->valid = false;
    if (d_->timer) d_->timer->stop();
  }
  if (d_->block) d_->block(*this);
  if (!d_->repeats) releaseTimer(this);
}

double NSTimer::timeInterval() const { return d_->interval; }
bool NSTimer::repeats() const { return d_->repeats; }
const std::any& NSTimer::userInfo() const { return d_->userInfo; }
