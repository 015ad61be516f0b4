#pragma once
// The colours of one row of a linear or radial gradient, in the widest f32
// lanes the processor has (pixel_kernels.hpp), to the bit what the per-pixel formulas give:
//   colour channel = round((end - start) * t + start), alpha the given byte,
//   linear: t = clamp(((x + 0.5 - x1) * dx + (y + 0.5 - y1) * dy) / length2, 0, 1),
//   radial: t = min(sqrt((x + 0.5 - cx)^2 + (y + 0.5 - cy)^2) / reach, 1).

#include <cstdint>

#include "tessaryn/commands.hpp"

namespace tessaryn {

struct GradientColours {
  Rgb start;
  Rgb end;
  std::uint8_t alpha;
};

struct LinearGradient {
  float x1, y1, dx, dy, length2;
};

struct RadialGradient {
  float cx, cy, reach;
};

// Writes `width` RGBA pixels of row y into `out`.
void linear_gradient_row(std::uint8_t* out, std::uint32_t y, std::uint32_t width, const LinearGradient& g,
                         const GradientColours& colours);
void radial_gradient_row(std::uint8_t* out, std::uint32_t y, std::uint32_t width, const RadialGradient& g,
                         const GradientColours& colours);

}  // namespace tessaryn
