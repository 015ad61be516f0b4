// Applying and recording commands; undo and redo by replay.

#include <algorithm>
#include <chrono>
#include <optional>
#include <type_traits>
#include <utility>

#include "document/pixel_pool.hpp"
#include "document/replay_check.hpp"
#include "paint/paint_ahead.hpp"
#include "tessaryn/canvas.hpp"
#include "tessaryn/convert.hpp"

namespace tessaryn {

Result<void> Canvas::apply_commands(std::span<const DrawCommand> commands) { return apply_list(commands); }

Result<void> Canvas::apply_commands(std::vector<DrawCommand>&& commands) {
  return apply_list(std::span<DrawCommand>(commands));
}

// A command is moved into the history only once applied: the work made ahead
// for the commands after it finds them by their place in the list, which a
// move out of an earlier one leaves alone.
template <class Command>
Result<void> Canvas::apply_list(std::span<Command> commands) {
  using Clock = std::chrono::steady_clock;
  work_left_ = WorkBudget{};
  // The commands' own time since the last checkpoint: elapsed, less copying.
  Clock::time_point since = Clock::now();
  std::chrono::nanoseconds copying_before = Layer::shared_copy_time_here();
  auto own_time = [&] { return Clock::now() - since - (Layer::shared_copy_time_here() - copying_before); };
  PaintAhead ahead;
  for (std::size_t i = 0; i < commands.size(); ++i) {
    const DrawCommand& command = commands[i];
    ahead.before(
        *this, i, commands.size(), [&](std::size_t k) -> const DrawCommand& { return commands[k]; }, work_left_);
    if (auto applied = apply_command(command, true); !applied) return applied;
    if constexpr (std::is_const_v<Command>) {
      history_.command_history.push_back(command);
    } else {
      history_.command_history.push_back(std::move(commands[i]));
    }
    history_.active_layer = active_layer_;
    history_.background_rgba = background_rgba_;
    // The grain kind is recorded by the set_paper_grain handler itself; the
    // intensity recorded here is the clamped one in force.
    history_.surface.paper_grain_intensity = paper_grain_intensity_;
    redo_stack_.clear();
    if (i + 1 < commands.size() && matches_replay_ && own_time() >= checkpoint_cost_) {
      ahead.flush();
      save_live_checkpoint();
      since = Clock::now();
      copying_before = Layer::shared_copy_time_here();
    }
  }
  ahead.flush();
  return {};
}

void Canvas::push_undo_snapshot() {
  undo_stack_.push_back(CanvasSnapshot{history_, revision_});
  redo_stack_.clear();
  while (undo_stack_.size() > kUndoDepth) undo_stack_.pop_front();
}

// Each step restores the newest snapshot of `from` and puts the state it
// replaces onto `to` (a plain push, with no depth limit).
Result<void> Canvas::step(std::deque<CanvasSnapshot>& from, std::deque<CanvasSnapshot>& to, std::uint64_t steps) {
  if (steps == 0) steps = 1;
  for (std::uint64_t i = 0; i < steps && !from.empty(); ++i) {
    CanvasSnapshot snapshot = std::move(from.back());
    from.pop_back();
    to.push_back(CanvasSnapshot{history_, revision_});
    revision_ = snapshot.revision;
    if (auto restored = restore_snapshot(std::move(snapshot)); !restored) return restored;
  }
  return {};
}

Result<void> Canvas::undo(std::uint64_t steps) { return step(undo_stack_, redo_stack_, steps); }

Result<void> Canvas::redo(std::uint64_t steps) { return step(redo_stack_, undo_stack_, steps); }

// The state of a replay after the commands of `prefix`: everything a replayed
// handler can change.
struct Canvas::Checkpoint {
  ReplayStart start;
  CommandLog prefix;
  std::vector<Layer> layers;
  std::string active_layer;
  std::shared_ptr<const std::vector<float>> paper_grain_map;
  float paper_grain_intensity = 0.0f;
  // The grain recorded by the prefix's last set_paper_grain, if it has one.
  std::optional<SurfaceState> recorded_grain;
  bool grain_read = false;
  bool all_finite = true;
};

namespace {

// A replay saves checkpoints on multiples of this many commands, within the
// last kReplayCheckpointsSaved multiples of the replayed list; a working copy
// saves one at the state it starts from, so the state before every draw call
// is one. An undo or redo step then replays about one draw call's commands.
constexpr std::size_t kCheckpointSpacing = 32;
constexpr std::size_t kReplayCheckpointsSaved = 4;
// What a canvas (with its copies) keeps in checkpoints: at most this many,
// holding at most this many bytes of pixels, each distinct buffer counted once
// (checkpoints of consecutive states share every layer neither state wrote;
// kCheckpointBudgetBytes, which the replay check counts on). The oldest goes
// first; a checkpoint that alone exceeds the budget is not kept.
constexpr std::size_t kCheckpointsKept = 12;

}  // namespace

Canvas::ReplayStart Canvas::replay_start(const HistoryState& recorded) const {
  const SurfaceState surface = recorded.surface;
  return ReplayStart{width_, height_, recorded.background_rgba, surface.paper_grain_type,
                     surface.paper_grain_type == PaperGrainType::None ? 0.0f : clamp01(surface.paper_grain_intensity)};
}

Result<void> Canvas::restore_snapshot(CanvasSnapshot snapshot) {
  matches_replay_ = false;
  grain_read_ = false;
  history_ = std::move(snapshot.history);
  background_rgba_ = history_.background_rgba;
  const SurfaceState start_surface = history_.surface;
  const ReplayStart start = replay_start(history_);
  // The replayed set_paper_grain commands write the recorded surface; the list
  // itself is held apart so that nothing a handler does can reach it.
  const CommandLog commands = history_.command_history;

  const Checkpoint* resume = nullptr;
  for (const auto& entry : checkpoints_) {
    if (entry->start == start && commands.extends(entry->prefix) &&
        (resume == nullptr || entry->prefix.size() > resume->prefix.size())) {
      resume = entry.get();
    }
  }
  std::size_t done = 0;
  bool all_finite = true;
  if (resume != nullptr) {
    layers_ = resume->layers;
    active_layer_ = resume->active_layer;
    paper_grain_map_ = resume->paper_grain_map;
    paper_grain_intensity_ = resume->paper_grain_intensity;
    if (resume->recorded_grain) history_.surface = *resume->recorded_grain;
    grain_read_ = resume->grain_read;
    all_finite = resume->all_finite;
    done = resume->prefix.size();
  } else {
    if (layers_.empty()) {
      if (auto room = check_layer_room(pixel_bytes()); !room) return room;
    }
    active_layer_ = "base";
    // The old bottom layer's buffer is refilled when nothing shares it rather
    // than a fresh one made: first touches of new memory cost more than the
    // fill itself.
    PixelBuffer pixels = layers_.empty() ? PixelBuffer() : layers_.front().release_pixels();
    if (pixels.size() != pixel_bytes()) pixels = pixel_buffer_to_overwrite(pixel_bytes());
    refill_pixels(pixels, pixel_bytes(), background_rgba_);
    layers_.clear();
    layers_.push_back(Layer{"base", std::move(pixels), 1.0f, true});
    paper_grain_map_.reset();
    paper_grain_intensity_ = 0.0f;
    set_paper_grain(start_surface.paper_grain_type, start_surface.paper_grain_intensity);
  }

  const std::vector<const DrawCommand*> items = commands.items();
  std::optional<SurfaceState> recorded_grain = resume ? resume->recorded_grain : std::nullopt;
  // A replayed command starts from a full budget.
  PaintAhead ahead;
  for (std::size_t i = done; i < items.size(); ++i) {
    const DrawCommand& command = *items[i];
    if (stop_replay_ != nullptr && stop_replay_->load(std::memory_order_relaxed)) return fail("replay stopped");
    ahead.before(
        *this, i, items.size(), [&](std::size_t k) -> const DrawCommand& { return *items[k]; }, WorkBudget{});
    if (auto applied = apply_command(command, false); !applied) return applied;
    all_finite = all_finite && check_finite_numbers(command).has_value();
    if (const auto* grain = std::get_if<SetPaperGrain>(&command)) {
      recorded_grain = SurfaceState{grain->grain, grain->intensity};
    }
    const std::size_t n = i + 1;
    if (n % kCheckpointSpacing == 0 && n + kReplayCheckpointsSaved * kCheckpointSpacing > items.size()) {
      ahead.flush();
      save_checkpoint(start, commands.prefix(n), recorded_grain, all_finite);
    }
  }
  ahead.flush();
  active_layer_ = history_.active_layer;
  // A non-finite number would be written as null, and the file not read back.
  matches_replay_ = all_finite;
  return {};
}

namespace {

// The pixel bytes of the layers of `own` and of `entries` that `seen` does
// not hold yet, each buffer counted once however many of them share it; the
// buffers counted are added to `seen`.
template <class Entries>
std::uint64_t distinct_pixel_bytes(const std::vector<Layer>& own, const Entries& entries,
                                   std::vector<const std::uint8_t*>& seen) {
  std::uint64_t bytes = 0;
  auto count = [&](const Layer& layer) {
    const std::uint8_t* data = layer.pixels().data();
    if (data == nullptr || std::ranges::find(seen, data) != seen.end()) return;
    seen.push_back(data);
    bytes += layer.pixels().size();
  };
  for (const Layer& layer : own) count(layer);
  for (const auto& entry : entries) {
    for (const Layer& layer : entry->layers) count(layer);
  }
  return bytes;
}

template <class Entries>
std::uint64_t distinct_pixel_bytes(const std::vector<Layer>& own, const Entries& entries) {
  std::vector<const std::uint8_t*> seen;
  return distinct_pixel_bytes(own, entries, seen);
}

}  // namespace

std::uint64_t Canvas::held_pixel_bytes() const {
  return distinct_pixel_bytes(layers_, checkpoints_) + supersample_bytes();
}

std::uint64_t Canvas::held_pixel_bytes_together(std::span<const Canvas* const> canvases) {
  std::vector<const std::uint8_t*> seen;
  std::vector<const SupersampleCache*> seen_caches;
  std::uint64_t bytes = 0;
  for (const Canvas* canvas : canvases) {
    if (canvas->pending_) {
      bytes += canvas->held_at_most_;
      continue;
    }
    bytes += distinct_pixel_bytes(canvas->layers_, canvas->checkpoints_, seen);
    const SupersampleCache* cache = canvas->supersample_.get();
    if (cache != nullptr && std::ranges::find(seen_caches, cache) == seen_caches.end()) {
      seen_caches.push_back(cache);
      bytes += canvas->supersample_bytes();
    }
  }
  return bytes;
}

// While the state matches the replay, no recorded number is non-finite.
void Canvas::save_live_checkpoint() {
  save_checkpoint(replay_start(history_), history_.command_history, history_.command_history.last_paper_grain(), true);
}

void Canvas::save_checkpoint(const ReplayStart& start, CommandLog prefix, std::optional<SurfaceState> recorded_grain,
                             bool all_finite) {
  for (const auto& entry : checkpoints_) {
    if (entry->start == start && entry->prefix.shares_with(prefix)) return;
  }
  // A checkpoint only saves time: none is kept where a copy of its layers
  // would not fit.
  if (!check_total_room(layer_bytes())) return;
  std::vector<std::shared_ptr<const Checkpoint>> kept = checkpoints_;
  kept.push_back(
      std::make_shared<const Checkpoint>(Checkpoint{start, std::move(prefix), layers_, active_layer_, paper_grain_map_,
                                                    paper_grain_intensity_, recorded_grain, grain_read_, all_finite}));
  while (!kept.empty() && (kept.size() > kCheckpointsKept || distinct_pixel_bytes({}, kept) > kCheckpointBudgetBytes)) {
    kept.erase(kept.begin());
  }
  checkpoints_ = std::move(kept);
}

}  // namespace tessaryn
