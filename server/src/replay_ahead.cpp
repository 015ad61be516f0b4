#include "replay_ahead.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "tessaryn/raster/layer_scratch.hpp"

namespace tessaryn {

ReplayAhead::~ReplayAhead() {
  stop_and_join([this] { abandon_locked(); });
}

void ReplayAhead::set_enabled(bool enabled) {
  std::lock_guard lock(mutex_);
  enabled_ = enabled;
  if (!enabled) abandon_locked();
}

void ReplayAhead::follow(const CanvasStore& store) {
  {
    std::lock_guard lock(mutex_);
    const std::vector<std::shared_ptr<PendingReplay>> pending = store.pending_replays();
    // The replay under way goes on while its canvas is still stored.
    if (running_ && std::ranges::find(pending, running_) == pending.end()) running_->stop_runs();
    queue_.clear();
    if (!enabled_) return;
    for (const std::shared_ptr<PendingReplay>& replay : pending) {
      if (replay != running_) queue_.push_back(replay);
    }
    if (queue_.empty()) return;
    start_locked([this] { run(); });
  }
  changed_.notify_all();
}

void ReplayAhead::abandon_locked() {
  queue_.clear();
  if (running_) running_->stop_runs();
}

void ReplayAhead::wait_until_idle() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !in_worker_ && queue_.empty(); });
}

// Called by the tool thread, which then waits for the replay under way. The
// worker is alive until it is joined, which only this object's destructor
// does.
void ReplayAhead::hurry(const PendingReplay* replay) {
  std::lock_guard lock(mutex_);
  // The replay ended meanwhile: the worker may be on the next one already.
  if (running_.get() != replay) return;
  hurry_locked();
}

void ReplayAhead::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (stopping_) return;
    std::shared_ptr<PendingReplay> replay = queue_.front().lock();
    queue_.pop_front();
    if (!replay) continue;
    // Idle before the replay can be claimed, so that no hurry comes before.
    idle_locked();
    in_worker_ = true;
    running_ = replay;
    lock.unlock();
    // Claims the replay and runs it, unless the canvas's first use has taken
    // it (or runs it) already.
    const bool ran = replay->run([this, raw = replay.get()] { hurry(raw); });
    lock.lock();
    running_.reset();
    lock.unlock();
    // The canvas may have been dropped meanwhile: its layers go here.
    replay.reset();
    if (ran) release_scratch();
    lock.lock();
    in_worker_ = false;
    changed_.notify_all();
  }
}

}  // namespace tessaryn
