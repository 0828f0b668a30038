#pragma once
// Drawing work of the thumbnail lists (conversions of thumbnails, large images) on the global
// queue, a few jobs at a time (as many as there are cores), higher priorities first, in order
// within a priority. The global queue starts a thread for every block it is given; this queue
// keeps that to the number of cores, so that a round of hundreds of pages never has hundreds
// of full-size images in flight. A job posts its own result (to the main queue). At the
// process's end the jobs still waiting are dropped. Private to the kit. Safe from any thread.
#include <functional>

namespace ktrthumbs {

class KTRThumbRenderQueue {
 public:
  using Job = std::function<void()>;
  static KTRThumbRenderQueue& shared();
  void submit(int priority, Job job);
  // Jobs waiting or running now.
  int pendingJobs() const;

 private:
  KTRThumbRenderQueue();
  struct State;
  State* state_;
};

}  // namespace ktrthumbs
