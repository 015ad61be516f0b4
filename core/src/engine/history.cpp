// Applying and recording commands; undo and redo by replay.

#include <utility>

#include "tessaryn/canvas.hpp"

namespace tessaryn {

Result<void> Canvas::apply_commands(std::span<const DrawCommand> commands) {
  for (const DrawCommand& command : commands) {
    if (auto applied = apply_command(command, true); !applied) return applied;
    history.command_history.push_back(command);
    history.active_layer = active_layer;
    history.background_rgba = background_rgba;
    // The grain kind is recorded by the set_paper_grain handler itself; the
    // intensity recorded here is the clamped one in force.
    history.surface.paper_grain_intensity = paper_grain_intensity;
    redo_stack.clear();
  }
  return {};
}

void Canvas::push_undo_snapshot() {
  undo_stack.push_back(CanvasSnapshot{history, revision});
  redo_stack.clear();
  while (undo_stack.size() > kUndoDepth) undo_stack.pop_front();
}

namespace {

// One undo or redo step: the newest snapshot of `from` is restored and the
// state it replaces goes onto `to` (a plain push: no depth limit here).
Result<void> step(Canvas& canvas, std::deque<CanvasSnapshot>& from, std::deque<CanvasSnapshot>& to,
                  std::uint64_t steps, CanvasSnapshot current(const Canvas&)) {
  if (steps == 0) steps = 1;
  for (std::uint64_t i = 0; i < steps && !from.empty(); ++i) {
    CanvasSnapshot snapshot = std::move(from.back());
    from.pop_back();
    to.push_back(current(canvas));
    canvas.revision = snapshot.revision;
    if (auto restored = canvas.restore_snapshot(std::move(snapshot)); !restored) return restored;
  }
  return {};
}

CanvasSnapshot snapshot_of(const Canvas& canvas) {
  return CanvasSnapshot{canvas.history, canvas.revision};
}

}  // namespace

Result<void> Canvas::undo(std::uint64_t steps) {
  return step(*this, undo_stack, redo_stack, steps, snapshot_of);
}

Result<void> Canvas::redo(std::uint64_t steps) {
  return step(*this, redo_stack, undo_stack, steps, snapshot_of);
}

Result<void> Canvas::restore_snapshot(CanvasSnapshot snapshot) {
  matches_replay_ = false;
  grain_read_ = false;
  history = std::move(snapshot.history);
  background_rgba = history.background_rgba;
  active_layer = "base";
  layers.clear();
  layers.push_back(Layer{"base", filled_pixels(pixel_bytes(), background_rgba), 1.0f, true});
  paper_grain_map.reset();
  paper_grain_intensity = 0.0f;
  set_paper_grain(history.surface.paper_grain_type, history.surface.paper_grain_intensity);
  // The replayed set_paper_grain commands write `history.surface`; the list
  // itself is held apart so that nothing a handler does can reach it.
  const CommandLog commands = history.command_history;
  bool all_finite = true;
  for (const DrawCommand* command : commands.items()) {
    if (auto applied = apply_command(*command, false); !applied) return applied;
    all_finite = all_finite && check_finite_numbers(*command).has_value();
  }
  active_layer = history.active_layer;
  // A non-finite number would be written as null, and the file not read back.
  matches_replay_ = all_finite;
  return {};
}

}  // namespace tessaryn
