// The main queue: a serial queue drained by the Qt event loop on the main thread. A block never
// runs inside another main-queue block (a modal loop opened by a block leaves the queue alone);
// modal loops opened from event handlers or timers drain it as they process posted events.
#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "AppKitPrivate.h"
#include "Foundation/Dispatch.h"

namespace {

class MainQueue final : public DispatchQueue {
 public:
  void async(Block block) override {
    if (!block) return;
    std::lock_guard lock(mutex_);
    blocks_.push_back(std::move(block));
    wakeLocked();
  }

  void sync(Block block) override {
    if (!block) return;
    if (isMainThread()) {
      block();
      return;
    }
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    async([&] {
      block();
      std::lock_guard lock(m);
      done = true;
      cv.notify_one();
    });
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return done; });
  }

  bool isCurrent() const override { return isMainThread(); }
  std::string label() const override { return "main"; }

  void attach() {
    std::lock_guard lock(mutex_);
    if (!target_) target_ = new QObject();  // lives on the main thread for the whole process
    wakePosted_ = false;
    if (!blocks_.empty()) wakeLocked();
  }

 private:
  void wakeLocked() {
    if (wakePosted_ || !target_) return;
    wakePosted_ = true;
    QMetaObject::invokeMethod(target_, [this] { drain(); }, Qt::QueuedConnection);
  }

  void drain() {
    {
      std::lock_guard lock(mutex_);
      wakePosted_ = false;
    }
    if (inBlock_) return;  // the running block's drain picks the rest up when it returns
    size_t budget;
    {
      std::lock_guard lock(mutex_);
      budget = blocks_.size();
    }
    while (budget-- > 0) {
      Block block;
      {
        std::lock_guard lock(mutex_);
        if (blocks_.empty()) break;
        block = std::move(blocks_.front());
        blocks_.pop_front();
      }
      inBlock_ = true;
      block();
      inBlock_ = false;
    }
    std::lock_guard lock(mutex_);
    if (!blocks_.empty()) wakeLocked();
  }

  std::mutex mutex_;
  std::deque<Block> blocks_;
  QObject* target_ = nullptr;
  bool wakePosted_ = false;
  bool inBlock_ = false;  // main thread only
};

MainQueue& mainQueue() {
  static MainQueue* queue = new MainQueue();
  return *queue;
}

}  // namespace

DispatchQueue& DispatchQueue::main() { return mainQueue(); }

namespace appkit {
void attachMainQueue() { mainQueue().attach(); }
}  // namespace appkit
