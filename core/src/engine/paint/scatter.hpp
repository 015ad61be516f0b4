#pragma once
// scatter's seeded random dabs.

#include <cstdint>

#include "tessaryn/raster/brush.hpp"
#include "tessaryn/raster/dabs.hpp"
#include "tessaryn/commands.hpp"

namespace tessaryn {

// The most dabs one scatter command may throw.
inline constexpr std::uint32_t kMaxScatterCount = 1000000;

// The random values of dab i: s (square root of a uniform draw, the distance
// from the centre as a fraction of the radii), theta (radians) and three
// uniform bytes over 255 steering size, flow and the size range. Dab i
// depends on seed + i alone, so raising the count adds dabs without moving
// the earlier ones.
struct ScatterDraw {
  float s = 0.0f;
  float theta = 0.0f;
  float u0 = 0.0f, u1 = 0.0f, u2 = 0.0f;
};
ScatterDraw scatter_draw(std::uint32_t seed, std::uint32_t i);

// Dab i of a scatter command with its prepared brush.
Dab scatter_dab(const PreparedBrush& brush, const Scatter& command, std::uint32_t i);

}  // namespace tessaryn
