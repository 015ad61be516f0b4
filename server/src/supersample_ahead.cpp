#include "supersample_ahead.hpp"

#include <utility>

#include "tessaryn/raster/layer_scratch.hpp"

namespace tessaryn {

namespace {

// Commands per step: about one draw call's worth, so that an abandoned or
// interrupted step wastes little and progress is published often.
constexpr std::size_t kCommandsPerStep = 20;

}  // namespace

SupersampleAhead::~SupersampleAhead() {
  stop_and_join([this] { interrupt_ = true; });
}

void SupersampleAhead::set_enabled(bool enabled) {
  std::lock_guard lock(mutex_);
  enabled_ = enabled;
  if (!enabled) abandon_locked();
}

void SupersampleAhead::abandon_locked() {
  ++generation_;
  if (in_worker_) interrupt_ = true;
  id_.clear();
  target_ = CommandLog{};
  // A large canvas is freed on the tool thread: a few milliseconds.
  draft_ = SupersampleDraft{};
}

void SupersampleAhead::forget(const std::string& id) {
  std::lock_guard lock(mutex_);
  if (id == id_) abandon_locked();
}

void SupersampleAhead::forget_all() {
  std::lock_guard lock(mutex_);
  abandon_locked();
}

void SupersampleAhead::follow(const std::string& id, const Canvas& canvas) { follow_history(id, canvas, true); }

void SupersampleAhead::follow_back(const std::string& id, const Canvas& canvas) {
  {
    std::lock_guard lock(mutex_);
    if (id != id_) return;
  }
  follow_history(id, canvas, false);
}

void SupersampleAhead::follow_history(const std::string& id, const Canvas& canvas, bool drop_diverged) {
  {
    std::lock_guard lock(mutex_);
    if (!enabled_) return;
    const CommandLog& history = canvas.history().command_history;
    // The start is checked on the draft at rest; a draft the worker holds
    // was made for id_, whose start never changes.
    if (id != id_ || (!draft_.empty() && !draft_.starts_like(canvas, kFactor))) abandon_locked();
    if (drop_diverged && !draft_.empty() && !history.extends(draft_.drawn())) draft_ = SupersampleDraft{};
    if (!worker_holds_draft() && draft_.empty()) draft_ = SupersampleDraft(canvas, kFactor);
    id_ = id;
    target_ = history;
    start_locked([this] { run(); });
  }
  changed_.notify_all();
}

void SupersampleAhead::hand_over(const std::string& id, const Canvas& canvas, std::uint32_t k) {
  SupersampleDraft draft;
  {
    std::unique_lock lock(mutex_);
    if (!enabled_ || k != kFactor || id != id_) return;
    handing_over_ = true;
    if (in_worker_) {
      interrupt_ = true;
      hurry_locked();
      changed_.wait(lock, [this] { return !in_worker_; });
    }
    handing_over_ = false;
    draft = std::exchange(draft_, SupersampleDraft{});
  }
  // What the canvas cannot use goes back as it was.
  SupersampleDraft unused = canvas.adopt_supersample(std::move(draft));
  {
    std::lock_guard lock(mutex_);
    if (id == id_ && draft_.empty()) draft_ = std::move(unused);
  }
  changed_.notify_all();
}

void SupersampleAhead::take_back(const std::string& id, const Canvas& canvas, std::uint32_t k) {
  {
    std::lock_guard lock(mutex_);
    if (!enabled_ || k != kFactor || id != id_ || worker_holds_draft()) return;
    SupersampleDraft lent = canvas.lend_supersample(k);
    if (lent.empty()) return;
    // A draft here further along (the export failed before drawing) stays;
    // the canvas keeps its own then.
    if (!draft_.empty() && draft_.drawn().size() > lent.drawn().size()) {
      lent = canvas.adopt_supersample(std::move(lent));
      return;
    }
    draft_ = std::move(lent);
    target_ = canvas.history().command_history;
  }
  changed_.notify_all();
}

void SupersampleAhead::reopened(const CanvasStore& store) {
  std::string id;
  {
    std::lock_guard lock(mutex_);
    id = id_;
  }
  if (id.empty()) return;
  // A canvas whose replay waits was read from the file and shares no
  // history with what was drawn; drawing ahead starts again at its next draw
  // call. Nothing is replayed for this.
  if (const Canvas* canvas = store.find_replayed(id)) {
    follow(id, *canvas);
  } else {
    forget_all();
  }
}

bool SupersampleAhead::has_work() const {
  return enabled_ && !in_worker_ && !handing_over_ && !draft_.empty() && !draft_.stuck() &&
         draft_.drawn().size() < target_.size() && target_.extends(draft_.drawn());
}

void SupersampleAhead::wait_until_idle() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !in_worker_ && !has_work(); });
}

void SupersampleAhead::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!stopping_ && !has_work()) {
      // Nothing to draw for now: the layer-sized scratch memory goes back.
      lock.unlock();
      release_scratch();
      lock.lock();
    }
    changed_.wait(lock, [this] { return stopping_ || has_work(); });
    if (stopping_) return;
    idle_locked();
    SupersampleDraft draft = std::exchange(draft_, SupersampleDraft{});
    const CommandLog target = target_;
    worker_generation_ = generation_;
    in_worker_ = true;
    interrupt_ = false;
    lock.unlock();
    for (std::size_t n = 0; n < kCommandsPerStep && !interrupt_; ++n) {
      if (!draft.extend(target, 1) || draft.drawn().size() == target.size()) break;
    }
    lock.lock();
    in_worker_ = false;
    if (worker_generation_ == generation_ && draft_.empty()) {
      draft_ = std::move(draft);
    } else {
      lock.unlock();
      draft = SupersampleDraft{};
      lock.lock();
    }
    changed_.notify_all();
  }
}

}  // namespace tessaryn
