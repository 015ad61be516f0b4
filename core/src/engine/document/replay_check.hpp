#pragma once
// The check of a recorded history without painting it: whether replaying it
// certainly succeeds.

#include <cstdint>
#include <optional>

#include "tessaryn/canvas.hpp"

namespace tessaryn {

// The most pixel bytes a canvas's replay checkpoints hold together, each
// distinct buffer counted once (the oldest go first beyond it).
inline constexpr std::uint64_t kCheckpointBudgetBytes = std::uint64_t{256} << 20;

// What the check foresees of a replay that certainly succeeds.
struct ReplayForecast {
  // The most layer pixel bytes the replayed canvas holds: its layers and
  // its checkpoints.
  std::uint64_t held_at_most = 0;
  // Whether the replay is the same for every held_elsewhere up to the
  // budget's: every checkpoint it keeps fits whatever is held elsewhere.
  bool any_held_elsewhere = false;
};

// A forecast when restore_snapshot, replaying `commands` from scratch (a
// fresh layer "base" of width x height) on a canvas with layer budget
// `budget` and no layers, certainly succeeds; nullopt when it may fail.
// Decodes the pictures the commands carry and walks the brushes' dabs, but
// paints nothing.
std::optional<ReplayForecast> replay_forecast(std::uint32_t width, std::uint32_t height,
                                              const CommandLog& commands,
                                              const LayerBudget& budget);

}  // namespace tessaryn
