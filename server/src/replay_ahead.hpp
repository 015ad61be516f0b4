#pragma once
// The replays an open left to the canvases' first use, run ahead on an idle
// core.
//
// open_project stores a canvas whose replay is proven to succeed without
// replaying it (Canvas::from_bytes_pending), so that it answers at once. A
// thread of this object's own (an IdleHelper) then runs those replays one
// after another; the canvas's first use takes the result, waits for the
// replay under way (hurrying it) or runs it itself. Every answer is the same
// whether or not the thread got anywhere.
//
// Every method but the worker's own runs on the tool thread, under the state
// lock.

#include <deque>
#include <memory>

#include "idle_helper.hpp"
#include "tessaryn/canvas.hpp"

namespace tessaryn {

class ReplayAhead : IdleHelper {
 public:
  ReplayAhead() = default;
  ReplayAhead(const ReplayAhead&) = delete;
  ReplayAhead& operator=(const ReplayAhead&) = delete;
  // Joins after the command under way of the replay under way, if any
  // (hurried).
  ~ReplayAhead();

  // On by default; off runs nothing more (tests compare the two).
  void set_enabled(bool enabled);
  // After the store's canvases changed (a project opened or created, a
  // composition deleted): runs the replays of `store` that wait, in place of
  // those queued, and stops the one under way if its canvas is gone. A canvas
  // dropped before its turn is skipped.
  void follow(const CanvasStore& store);
  // Blocks until nothing is queued or under way (tests).
  void wait_until_idle();

 private:
  void run();
  // Empties the queue and ends the replay under way after its current
  // command (its canvas then replays itself on first use).
  void abandon_locked();
  // Hurries `replay` if it is still under way: the tool thread waits for it.
  void hurry(const PendingReplay* replay);

  bool enabled_ = true;
  bool in_worker_ = false;
  std::deque<std::weak_ptr<PendingReplay>> queue_;
  std::shared_ptr<PendingReplay> running_;
};

}  // namespace tessaryn
