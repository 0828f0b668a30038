/*
 * Runs submitted jobs on the global dispatch queue through at most width drain loops. A submit
 * files the job under its priority and starts another loop only while fewer than width are
 * running. A loop takes jobs until none wait, then retires. One mutex guards the lists and both
 * counters, and it is not held while a job runs.
 */
#include "KTRThumbRenderQueue.h"

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "Foundation/Dispatch.h"

namespace ktrthumbs {

struct KTRThumbRenderQueue::State {
  mutable std::mutex mutex;
  std::map<int, std::deque<Job>, std::greater<int>> waiting;   // highest priority first
  int running = 0;
  int waitingCount = 0;
  // hardware_concurrency may return 0 when the count is unknown, so two loops are the floor.
  int width = std::max(2, int(std::thread::hardware_concurrency()));

  // Caller holds mutex; false when nothing waits.
  bool take(Job& job) {
    for (auto it = waiting.begin(); it != waiting.end(); ++it) {
      if (it->second.empty()) continue;
      job = std::move(it->second.front());
      it->second.pop_front();
      if (it->second.empty()) waiting.erase(it);
      --waitingCount;
      return true;
    }
    return false;
  }
};

KTRThumbRenderQueue::KTRThumbRenderQueue() : state_(new State) {}

KTRThumbRenderQueue& KTRThumbRenderQueue::shared() {
  static KTRThumbRenderQueue* queue = new KTRThumbRenderQueue();   // workers may outlive main
  return *queue;
}

void KTRThumbRenderQueue::submit(int priority, Job job) {
  if (!job) return;
  State* state = state_;
  {
    std::lock_guard lock(state->mutex);
    state->waiting[priority].push_back(std::move(job));
    ++state->waitingCount;
    // The job is not stranded here: a running loop looks at the lists again, under this mutex,
    // before it retires.
    if (state->running >= state->width) return;
    ++state->running;
  }
  DispatchQueue::global().async([state] {
    for (;;) {
      Job next;
      decltype(state->waiting) dropped;   // released after the lock
      {
        std::lock_guard lock(state->mutex);
        // At the process's end the waiting jobs are dropped: their lists go with it.
        if (DispatchQueue::isProcessEnding()) {
          dropped.swap(state->waiting);
          state->waitingCount = 0;
        }
        // The empty check and the decrement share one lock, so a concurrent submit sees either
        // this loop still running or its place free.
        if (!state->take(next)) {
          --state->running;
          return;
        }
      }
      next();
    }
  });
}

int KTRThumbRenderQueue::pendingJobs() const {
  std::lock_guard lock(state_->mutex);
  return state_->waitingCount + state_->running;
}

}  // namespace ktrthumbs
