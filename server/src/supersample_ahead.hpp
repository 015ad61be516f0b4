#pragma once
// The supersampled export drawn ahead on idle cores.
//
// A PNG export redraws the whole history at twice the size. After each draw
// call a thread of this object's own (an IdleHelper) extends the large
// canvas of the composition last drawn on by the commands added since, a few
// at a time, so that an export mostly finds it ready and draws only the rest.
// The engine step it runs (SupersampleDraft::extend) works on a value of its
// own; this object hands that value between the thread, the export and the
// canvas's kept state. Every answer is the same whether or not the thread got
// anywhere.
//
// Every method but the worker's own runs on the tool thread, under the state
// lock; an export that waits for the command under way hurries it.

#include <atomic>
#include <cstdint>
#include <string>

#include "idle_helper.hpp"
#include "tessaryn/canvas.hpp"

namespace tessaryn {

class SupersampleAhead : IdleHelper {
 public:
  // The factor drawn ahead: the default supersampling of PNG.
  static constexpr std::uint32_t kFactor = 2;

  SupersampleAhead() = default;
  SupersampleAhead(const SupersampleAhead&) = delete;
  SupersampleAhead& operator=(const SupersampleAhead&) = delete;
  // Abandons the step under way (after its current command, hurried) and
  // joins.
  ~SupersampleAhead();

  // On by default; off drops what it holds and draws nothing more (tests
  // compare the two).
  void set_enabled(bool enabled);

  // After composition `id`'s history changed by a draw call: works towards
  // its recorded commands, keeping what is drawn when they extend it and
  // starting afresh otherwise (another composition, a diverging history).
  void follow(const std::string& id, const Canvas& canvas);
  // After undo or redo of `id`: the same, except that a draft the history no
  // longer extends is only set aside (a redo may extend it again), not
  // dropped. Another composition's steps change nothing.
  void follow_back(const std::string& id, const Canvas& canvas);
  // After a project was opened: follows the composition it drew for when the
  // new store has it (an in-memory reopening shares its history), else (also
  // when its replay waits) drops what it holds.
  void reopened(const CanvasStore& store);
  // Drops what it holds for `id` (deleted), or for every composition.
  void forget(const std::string& id);
  void forget_all();

  // Before an export of `canvas` at factor k: waits for the command under way
  // (hurried) and gives what is drawn to the canvas's next supersampled
  // export.
  void hand_over(const std::string& id, const Canvas& canvas, std::uint32_t k);
  // After that export: takes the large canvas it kept back to extend further.
  void take_back(const std::string& id, const Canvas& canvas, std::uint32_t k);

  // Blocks until the thread has nothing left to draw (tests).
  void wait_until_idle();

 private:
  void follow_history(const std::string& id, const Canvas& canvas, bool drop_diverged);
  bool has_work() const;
  // Whether the worker holds the draft in use (not an abandoned one).
  bool worker_holds_draft() const { return in_worker_ && worker_generation_ == generation_; }
  void run();
  // Drops the draft (also one the worker holds, when its step ends).
  void abandon_locked();

  bool enabled_ = true;
  bool in_worker_ = false;
  // An export waits for the draft: the worker takes no new step.
  bool handing_over_ = false;
  // Counts abandonments; the worker's step belongs to worker_generation_.
  std::uint64_t generation_ = 0;
  std::uint64_t worker_generation_ = 0;
  // Set to end the worker's step after its current command.
  std::atomic<bool> interrupt_{false};
  std::string id_;
  CommandLog target_;
  // What the worker draws (empty while the worker holds it).
  SupersampleDraft draft_;
};

}  // namespace tessaryn
