#pragma once
// Run-loop timers on the main run loop, in the default mode: a timer does not fire while a
// modal loop, a modal session or a menu is being tracked; one that came due meanwhile fires
// once, late, when the last of them ends (a repeating timer then counts its interval from that moment; firings do
// not pile up). Timers are scheduled and fire on the main thread; the run loop keeps a
// scheduled timer alive until it is invalidated (a one-shot timer: until it fired).
#include <any>
#include <functional>
#include <memory>

class NSTimer : public std::enable_shared_from_this<NSTimer> {
 public:
  using Block = std::function<void(NSTimer& timer)>;

  // Schedules a timer firing after `seconds` (at least 0), once or every `seconds`.
  static std::shared_ptr<NSTimer> scheduledTimerWithTimeInterval(double seconds, bool repeats, Block block,
                                                                 std::any userInfo = {});
  ~NSTimer();

  void invalidate();                           // it never fires again; safe inside its own block
  bool isValid() const;
  void fire();                                 // runs the block now; a one-shot timer is then invalid
  double timeInterval() const;
  bool repeats() const;
  const std::any& userInfo() const;

  struct Impl;
  explicit NSTimer(std::unique_ptr<Impl> impl);  // platform use; call scheduledTimerWithTimeInterval
  Impl& impl() const { return *d_; }             // platform use only

 private:
  std::unique_ptr<Impl> d_;
};
