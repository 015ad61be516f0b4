#include "idle_helper.hpp"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "tessaryn/raster/row_pool.hpp"

namespace tessaryn {

namespace {

// Whether the calling thread, once at idle priority, may come back. The
// kernel lets a thread leave SCHED_IDLE exactly when it would let it lower
// its nice value to the one it has (CAP_SYS_NICE, or RLIMIT_NICE allowing
// it); that is tried here one step up and back. When the way back is
// refused the thread is left one step lower.
bool may_come_back_from_idle(pid_t tid) {
  errno = 0;
  const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
  if (errno != 0 || nice >= 19) return false;
  if (setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice + 1) != 0) return false;
  return setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) == 0;
}

}  // namespace

void IdleHelper::start_locked(std::function<void()> loop) {
  if (thread_.joinable()) return;
  thread_ = std::thread([this, loop = std::move(loop)] {
    {
      std::lock_guard lock(mutex_);
      tid_ = gettid();
      may_idle_ = may_come_back_from_idle(tid_);
    }
    keep_pixel_loops_on_this_thread_until(&hurried_);
    stop_pixel_loops_on_this_thread_when(&stop_loops_);
    try {
      loop();
    } catch (const PixelLoopsStopped&) {
      // Stopping: the work under way was dropped where it stood.
    }
  });
}

void IdleHelper::idle_locked() {
  hurried_ = false;
  if (!raised_ || !may_idle_) return;
  sched_param param{};
  pthread_setschedparam(pthread_self(), SCHED_IDLE, &param);
  raised_ = false;
}

void IdleHelper::hurry_locked() {
  hurried_ = true;
  // Not yet started on its loop: it has not left the priority it was made
  // with.
  if (tid_ == 0) return;
  int policy = SCHED_OTHER;
  sched_param param{};
  if (pthread_getschedparam(pthread_self(), &policy, &param) != 0) return;
  errno = 0;
  const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
  const bool nice_known = errno == 0;
  // Refused only where idle priority was never taken (may_idle_ false);
  // the thread then runs near the caller's priority already.
  pthread_setschedparam(thread_.native_handle(), policy, &param);
  if (nice_known) setpriority(PRIO_PROCESS, static_cast<id_t>(tid_), nice);
  raised_ = true;
}

void IdleHelper::stop_and_join(const std::function<void()>& interrupt) {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    interrupt();
    stop_loops_ = true;
    hurry_locked();
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

}  // namespace tessaryn
