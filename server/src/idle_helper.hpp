#pragma once
// A thread of work ahead on idle cores, and the one way a thread that comes
// to need that work gets it at its own priority.
//
// The thread runs at idle priority (SCHED_IDLE) with its pixel loops on
// itself alone, so it takes only processor time nothing else wants. On a
// busy core it gets next to none: a thread that waits for its work would
// wait as long as the core stays busy. So whoever is about to wait for the
// piece of work under way (a tool call, or the end of the process) hurries
// it first: the thread is raised to the waiting thread's scheduling class,
// priority and nice value, and its pixel loops may use the row pool, which
// the waiting thread leaves idle. At its next piece of work it drops back to
// idle priority.
//
// Where the system would not let the thread come back from idle priority (a
// process without CAP_SYS_NICE whose RLIMIT_NICE allows no raise), it never
// goes there: it runs one nice step below the thread that started it, so
// that nothing that waits for it is starved.
//
// The two helpers (SupersampleAhead, ReplayAhead) derive from this class and
// guard their own fields with its mutex.

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace tessaryn {

class IdleHelper {
 public:
  IdleHelper(const IdleHelper&) = delete;
  IdleHelper& operator=(const IdleHelper&) = delete;

 protected:
  IdleHelper() = default;
  // The derived class's destructor must have called stop_and_join().
  ~IdleHelper() = default;

  // Under mutex_: starts the thread on `loop` unless it has been started.
  // `loop` is the helper's own: it takes mutex_ itself, calls idle_locked()
  // before each piece of work and returns once stopping_ holds.
  void start_locked(std::function<void()> loop);
  // On the thread, under mutex_, before it takes a piece of work that
  // nobody waits for yet: back to idle priority, its pixel loops alone.
  void idle_locked();
  // Under mutex_, by a thread about to wait for the piece of work under way.
  void hurry_locked();
  // Sets stopping_, runs `interrupt` (under mutex_) to end the work under
  // way, stops the thread's pixel loops (the work under way is then thrown
  // away half made: the loop returns at once), hurries what is left so that
  // the join is prompt, and joins.
  void stop_and_join(const std::function<void()>& interrupt);

  std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;

 private:
  // Set by a hurry until the next idle_locked(): the thread's pixel loops
  // may use the row pool meanwhile.
  std::atomic<bool> hurried_{false};
  // Set once, by stop_and_join(): the thread's pixel loops stop.
  std::atomic<bool> stop_loops_{false};
  // The thread's id for setpriority, and whether it may take idle priority;
  // both set by the thread itself (under mutex_) before its first work.
  pid_t tid_ = 0;
  bool may_idle_ = false;
  // Whether the thread runs at other than idle priority (under mutex_).
  bool raised_ = true;
  std::thread thread_;
};

}  // namespace tessaryn
