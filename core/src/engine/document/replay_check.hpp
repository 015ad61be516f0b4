#pragma once
// The check of a recorded history without painting it: whether replaying it
// certainly succeeds.

#include <cstdint>

#include "tessaryn/canvas.hpp"

namespace tessaryn {

// The most pixel bytes a canvas's replay checkpoints hold together, each
// distinct buffer counted once (the oldest go first beyond it).
inline constexpr std::uint64_t kCheckpointBudgetBytes = std::uint64_t{256} << 20;

// True when restore_snapshot, replaying `commands` from scratch (a fresh
// layer "base" of width x height) on a canvas with layer budget `budget` and
// no layers, certainly succeeds; false when it may fail. Decodes the
// pictures the commands carry and walks the brushes' dabs, but paints
// nothing.
bool replay_certainly_succeeds(std::uint32_t width, std::uint32_t height,
                               const CommandLog& commands, const LayerBudget& budget);

}  // namespace tessaryn
