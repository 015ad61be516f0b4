#pragma once
// Scaling of recorded commands for supersampled export: a copy of a command
// with every coordinate and length multiplied by k, everything else copied.

#include <span>
#include <vector>

#include "tessaryn/commands.hpp"

namespace tessaryn {

// The copy of `command` drawn k times as large. Each scaled value is the one
// f32 product value * k (no rounding or clamping). Multiplied: positions,
// sizes, widths, heights, radii, offsets, font sizes, line heights and the
// brush's size and size_end; copied: opacities, colours, texts, names, counts,
// seeds, angles, scale factors, strengths, grain, flags and enumerations.
DrawCommand scale_command(const DrawCommand& command, float k);

// The scaled copy of every command, same length and order.
std::vector<DrawCommand> scale_commands(std::span<const DrawCommand> commands, float k);

}  // namespace tessaryn
