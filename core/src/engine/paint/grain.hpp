#pragma once
// Paper grain: a per-pixel multiplier that brush dabs apply to their coverage.

#include <cstdint>
#include <memory>
#include <vector>

#include "tessaryn/canvas.hpp"

namespace tessaryn {

// The grain value m of a kind at pixel (x, y), before the intensity is applied
// (1.0 for none).
float grain_value(PaperGrainType kind, std::uint32_t x, std::uint32_t y);

// The multiplier map of a kind at intensity c (already within 0..1): one value
// 1 - (1 - m) * c per pixel, row-major. Absent for kind none.
std::shared_ptr<const std::vector<float>> make_grain_map(PaperGrainType kind, std::uint32_t width,
                                                         std::uint32_t height, float intensity);

}  // namespace tessaryn
