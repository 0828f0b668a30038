/*
 * Runs blocks of work on detached background threads, concurrently in a global pool that grows on
 * demand or one at a time in serial queues. A delayed block waits on a single timer thread, which
 * only hands it to its queue when the time comes. Each thread keeps in a thread-local pointer the
 * queue whose block it is running, so a queue can tell a call from within itself. Groups count
 * outstanding blocks and release waiters and notifications when the count returns to zero. At
 * process end the main thread waits a limited time for the pool, then closes it.
 */
#include "Foundation/Dispatch.h"

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <thread>
#include <vector>

namespace {

// The queue whose block the current thread is running.
thread_local const DispatchQueue* tCurrentQueue = nullptr;

// Restores the previous value rather than clearing it, because scopes nest: a global sync inside a
// serial block makes the global queue current, and leaving it must make the serial queue current
// again.
struct CurrentQueueScope {
    const DispatchQueue* saved;
    explicit CurrentQueueScope(const DispatchQueue* q) : saved(tCurrentQueue) { tCurrentQueue = q; }
    ~CurrentQueueScope() { tCurrentQueue = saved; }
};

// ---- delayed firing, shared by every queue ----
class Timers {
public:
    static Timers& shared() {
        static Timers* timers = new Timers;   // never destroyed: worker threads may outlive main
        return *timers;
    }

    // A delay that is negative or not a number counts as zero. Due times are on the steady clock,
    // so a change of the wall clock neither hastens nor delays them.
    void schedule(double seconds, std::function<void()> fire) {
        auto due = std::chrono::steady_clock::now() +
                   std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                       std::chrono::duration<double>(seconds > 0 ? seconds : 0));
        std::lock_guard<std::mutex> lock(mutex_);
        pending_.emplace(due, std::move(fire));
        // The thread starts with the first delayed block. The flag is tested and set under the
        // lock, so two callers cannot start two threads.
        if (!started_) {
            started_ = true;
            std::thread([this] { run(); }).detach();
        }
        // The new entry may be due before the one the thread is sleeping for, so the thread has to
        // wake and look at the earliest entry again.
        cv_.notify_all();
    }

private:
    void run() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            if (pending_.empty()) {
                cv_.wait(lock);
                continue;
            }
            auto first = pending_.begin();
            // After a wait the loop starts over instead of firing, since an earlier entry or a
            // spurious wake-up may have ended it.
            if (std::chrono::steady_clock::now() < first->first) {
                cv_.wait_until(lock, first->first);
                continue;
            }
            auto fire = std::move(first->second);
            pending_.erase(first);
            // Firing without the lock lets other threads, or the callback itself, schedule more
            // meanwhile. All timers share this thread, so a slow callback would delay the rest.
            lock.unlock();
            fire();
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> pending_;
    bool started_ = false;
};

// ---- the global queue: an elastic pool ----
std::atomic<bool> gProcessEnding{false};

class GlobalQueue final : public DispatchQueue {
public:
    void async(Block block) override {
        if (!block) return;
        std::lock_guard<std::mutex> lock(mutex_);
        if (closed_) return;   // the process's end has waited already: nothing runs any more
        jobs_.push_back(std::move(block));
        ++unfinished_;
        // Every queued block must have a free worker; start one when none is waiting for it.
        if (jobs_.size() > waiting_) {
            // waiting_ still counts a worker that was notified but has not woken. With one idle
            // worker, the first block compares 1 > 1 and wakes it; a second block queued before it
            // wakes compares 2 > 1 and starts a thread.
            std::thread([this] { work(); }).detach();
        } else {
            cv_.notify_one();
        }
    }

    // Runs at once on the caller's thread, so it needs no worker and is not counted in
    // unfinished_; the wait at exit does not cover it.
    void sync(Block block) override {
        if (!block) return;
        CurrentQueueScope scope(this);
        block();
    }

    bool isCurrent() const override { return tCurrentQueue == this; }
    std::string label() const override { return "global"; }

    // The process's end: waits until no block is queued or running, at most seconds, then takes
    // no more blocks. False when some were still unfinished.
    bool finishForExit(double seconds) {
        // Set before the wait, so blocks that are still running can learn of it through
        // isProcessEnding.
        gProcessEnding = true;
        // Takes the queued blocks over under the lock; they and their captures are destroyed on
        // return, when the mutex is free again.
        std::deque<Block> dropped;
        std::unique_lock<std::mutex> lock(mutex_);
        const bool idle = finished_.wait_for(lock, std::chrono::duration<double>(seconds),
                                             [this] { return unfinished_ == 0; });
        closed_ = true;
        dropped.swap(jobs_);
        // unfinished_ includes the queued blocks: with 5 unfinished and 3 of them dropped, 2 are
        // still running.
        const size_t left = unfinished_ - dropped.size();
        lock.unlock();
        if (!idle)
            std::fprintf(stderr, "Quillory: %zu global-queue block(s) still running at exit are left behind, %zu queued dropped\n",
                         left, dropped.size());
        return idle;
    }

private:
    void work() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            while (jobs_.empty()) {
                ++waiting_;
                // The result is the condition itself, checked under the lock even at the timeout,
                // so a block that arrives at the last moment is still taken.
                bool woke = cv_.wait_for(lock, std::chrono::seconds(5), [this] { return !jobs_.empty(); });
                --waiting_;
                if (!woke) return;   // idle for a while: let the thread go
            }
            Block block = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            {
                CurrentQueueScope scope(this);
                block();
            }
            block = nullptr;   // release captures outside the lock
            lock.lock();
            // Counted down only after the captures are released, so the wait at exit covers their
            // destructors too.
            if (--unfinished_ == 0) finished_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    std::condition_variable finished_;
    std::deque<Block> jobs_;
    size_t waiting_ = 0;
    size_t unfinished_ = 0;   // queued or running
    bool closed_ = false;
};

GlobalQueue& globalQueue() {
    static GlobalQueue* queue = new GlobalQueue;   // never destroyed: worker threads may outlive main
    return *queue;
}

// The wait at the process's end. The main thread's thread-local objects are destroyed by exit
// before any static object, whatever the order they were made in, so this one is made on the
// main thread as the program starts.
struct ExitWait {
    bool armed = false;
    ~ExitWait() {
        if (armed) globalQueue().finishForExit(kGlobalQueueExitDeadline);
    }
};
thread_local ExitWait tExitWait;

struct ArmExitWait {
    // On Linux the main thread's id equals the process id. Other threads leave armed false, so
    // their end does not start the wait.
    ArmExitWait() {
        if (::gettid() == ::getpid()) tExitWait.armed = true;   // the process's main thread
    }
} gArmExitWait;

// ---- private serial queues ----
class SerialQueue final : public DispatchQueue {
public:
    // Shared by the queue object, its drain thread and its pending timers, so it lives as long as
    // one of them needs it. identity is only compared, never followed, because the queue object
    // may already be gone.
    struct State {
        std::mutex mutex;
        std::deque<Block> jobs;
        bool draining = false;
        const DispatchQueue* identity = nullptr;
    };

    explicit SerialQueue(std::string label) : label_(std::move(label)), state_(std::make_shared<State>()) {
        state_->identity = this;
    }

    void async(Block block) override { push(state_, std::move(block)); }

    void sync(Block block) override {
        if (!block) return;
        // Waiting here from one of the queue's own blocks would hold up the only thread that could
        // run the new block, so it runs in place.
        if (isCurrent()) {
            block();
            return;
        }
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        // Capturing locals by reference works because this function does not return before done is
        // set. Notifying while m is held keeps the waiter from returning, and destroying cv,
        // during notify_all.
        push(state_, [&] {
            block();
            std::lock_guard<std::mutex> lock(m);
            done = true;
            cv.notify_all();
        });
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return done; });
    }

    bool isCurrent() const override { return tCurrentQueue == this; }
    std::string label() const override { return label_; }

    // Captures the state instead of the queue, so the block still runs if the queue object is
    // destroyed before the delay ends.
    void asyncAfter(double seconds, Block block) override {
        std::shared_ptr<State> state = state_;
        Timers::shared().schedule(seconds, [state, block = std::move(block)]() mutable { push(state, std::move(block)); });
    }

private:
    static void push(const std::shared_ptr<State>& state, Block block) {
        if (!block) return;
        std::lock_guard<std::mutex> lock(state->mutex);
        state->jobs.push_back(std::move(block));
        if (state->draining) return;
        // Stays true until drain finds no more jobs, so at most one thread runs this queue's
        // blocks and they keep their order.
        state->draining = true;
        std::thread([state] { drain(state); }).detach();
    }

    // Runs the blocks one at a time until the queue is empty. The state outlives the queue
    // object while blocks remain, so they all run.
    static void drain(std::shared_ptr<State> state) {
        std::unique_lock<std::mutex> lock(state->mutex);
        while (!state->jobs.empty()) {
            Block block = std::move(state->jobs.front());
            state->jobs.pop_front();
            lock.unlock();
            {
                CurrentQueueScope scope(state->identity);
                block();
            }
            block = nullptr;
            lock.lock();
        }
        // Cleared under the same lock that saw the queue empty. A push comes either before that,
        // and its block is found, or after, and starts a new thread.
        state->draining = false;
    }

    std::string label_;
    std::shared_ptr<State> state_;
};

std::atomic<std::thread::id>& mainThreadId() {
    static std::atomic<std::thread::id> id{std::thread::id()};
    return id;
}

}  // namespace

// The timer keeps a bare pointer to this queue, so the queue must still exist when it fires.
void DispatchQueue::asyncAfter(double seconds, Block block) {
    Timers::shared().schedule(seconds, [this, block = std::move(block)]() mutable { async(std::move(block)); });
}

DispatchQueue& DispatchQueue::global() { return globalQueue(); }

bool DispatchQueue::isProcessEnding() { return gProcessEnding.load(); }

std::shared_ptr<DispatchQueue> DispatchQueue::createSerial(const std::string& label) {
    return std::make_shared<SerialQueue>(label);
}

// ---- groups ----

struct DispatchGroup::State {
    std::mutex mutex;
    std::condition_variable cv;
    long count = 0;
    // The queues are held as plain pointers, so each must live until its notification has been
    // handed over.
    std::vector<std::pair<DispatchQueue*, DispatchQueue::Block>> notifications;

    void leave() {
        std::vector<std::pair<DispatchQueue*, DispatchQueue::Block>> fire;
        {
            std::lock_guard<std::mutex> lock(mutex);
            // A leave without a matching enter is ignored, so the count never goes below zero.
            if (count == 0) return;
            if (--count > 0) return;
            fire.swap(notifications);
            cv.notify_all();
        }
        // Done after the lock is released, so the group's mutex is never held while a queue takes
        // its own.
        for (auto& [queue, block] : fire) queue->async(std::move(block));
    }
};

DispatchGroup::DispatchGroup() : state_(std::make_shared<State>()) {}
DispatchGroup::~DispatchGroup() = default;

void DispatchGroup::enter() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    ++state_->count;
}

void DispatchGroup::leave() { state_->leave(); }

// Enters before queuing, so a wait right after this call already counts the block. The wrapper
// itself is never empty, which keeps enter and leave paired even for an empty block, and its hold
// on the state lets the group object go first.
void DispatchGroup::async(DispatchQueue& queue, DispatchQueue::Block block) {
    enter();
    std::shared_ptr<State> state = state_;
    queue.async([state, block = std::move(block)] {
        if (block) block();
        state->leave();
    });
}

// A negative timeout waits without limit, and zero only looks. False means the count was still
// above zero when time ran out.
bool DispatchGroup::wait(double timeoutSeconds) {
    std::unique_lock<std::mutex> lock(state_->mutex);
    auto drained = [this] { return state_->count == 0; };
    if (timeoutSeconds < 0) {
        state_->cv.wait(lock, drained);
        return true;
    }
    return state_->cv.wait_for(lock, std::chrono::duration<double>(timeoutSeconds), drained);
}

// With nothing outstanding the block goes straight to its queue. Otherwise it is kept for the
// leave that reaches zero and fires once, not again on later rounds.
void DispatchGroup::notify(DispatchQueue& queue, DispatchQueue::Block block) {
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        if (state_->count > 0) {
            state_->notifications.emplace_back(&queue, std::move(block));
            return;
        }
    }
    queue.async(std::move(block));
}

// ---- main thread ----

void markMainThread() { mainThreadId().store(std::this_thread::get_id()); }

// If no thread has been marked, the first caller claims the role, because the exchange succeeds
// only while the stored id is still the empty one. Call markMainThread first if a worker might ask
// before the main thread does.
bool isMainThread() {
    auto& id = mainThreadId();
    std::thread::id none;
    std::thread::id self = std::this_thread::get_id();
    if (id.compare_exchange_strong(none, self)) return true;
    return id.load() == self;
}
