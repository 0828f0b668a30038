#pragma once
// Dispatch queues, groups and once-only initialisation.
// - DispatchQueue::global(): a concurrent, elastic thread pool. A block never waits for a free
//   worker: when all are busy a new one starts, so a block may wait (on a group, say) for
//   another global block without deadlock.
// - createSerial(label): a private queue running its blocks one at a time, in order.
// - main(): the main thread's serial queue. Declared here, implemented by AppKit (on the event
//   loop); linking it needs the AppKit library.
// - The process's end (exit, or a return from main) waits for the global queue before any static
//   object is destroyed (ours, Qt's, OpenCV's thread-local state): the blocks queued or running
//   then, and those they queue meanwhile, may run to their end for at most
//   kGlobalQueueExitDeadline seconds; a block still running then is left behind, and blocks given
//   after the wait are dropped. Work that only serves the interface (previews, thumbnails) asks
//   isProcessEnding() and stops taking jobs.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

// How long the process's end waits for the global queue's blocks.
inline constexpr double kGlobalQueueExitDeadline = 5;

class DispatchQueue {
public:
    using Block = std::function<void()>;
    virtual ~DispatchQueue() = default;

    // Queues block and returns at once. Safe from any thread.
    virtual void async(Block block) = 0;
    // Runs block on the queue and waits for it. When the caller is already on this (serial)
    // queue, the block runs inline instead of deadlocking.
    virtual void sync(Block block) = 0;
    // True when the calling thread is running a block of this queue.
    virtual bool isCurrent() const = 0;
    virtual std::string label() const { return {}; }

    // Runs block on this queue after seconds (measured on the real clock). Safe from any thread.
    virtual void asyncAfter(double seconds, Block block);

    static DispatchQueue& global();
    // True once the process has begun to end (see above). Any thread.
    static bool isProcessEnding();
    static DispatchQueue& main();   // implemented in platform/AppKit
    // A new private serial queue; it lives while a reference is held and finishes the blocks
    // already queued when the last reference goes.
    static std::shared_ptr<DispatchQueue> createSerial(const std::string& label);
};

// Enter/leave counting with waiting and notification (dispatch_group).
class DispatchGroup {
public:
    DispatchGroup();
    ~DispatchGroup();
    DispatchGroup(const DispatchGroup&) = delete;
    DispatchGroup& operator=(const DispatchGroup&) = delete;

    void enter();
    // Unbalanced leaves are ignored (the count never goes below 0).
    void leave();
    // Runs block on queue inside enter/leave.
    void async(DispatchQueue& queue, DispatchQueue::Block block);
    // Blocks until the count is 0. timeoutSeconds < 0 waits forever. True when it reached 0.
    bool wait(double timeoutSeconds = -1);
    // Queues block on queue once the count is 0 (at once when it already is).
    void notify(DispatchQueue& queue, DispatchQueue::Block block);

private:
    struct State;
    std::shared_ptr<State> state_;
};

// dispatch_once: block runs exactly once per token, even with racing callers; the others wait.
using DispatchOnceToken = std::once_flag;
inline void dispatchOnce(DispatchOnceToken& token, const std::function<void()>& block) {
    std::call_once(token, block);
}

// Marks the calling thread as the main thread (AppKit's start-up calls it first thing).
void markMainThread();
// True on the main thread: the one that called markMainThread, or else the first thread that
// asked isMainThread/markMainThread.
bool isMainThread();

// An atomic flag shared between threads (cancel flags, "is scanning").
using AtomicFlag = std::atomic<bool>;
