#pragma once
// Resampling fast paths, byte-identical to sample_bilinear per pixel.

#include <cstdint>

#include "tessaryn/pixels.hpp"

namespace tessaryn {

// sample_bilinear(source, width, height, sx, sy) with the four channels
// interpolated side by side in f32 lanes (the same products and sums in the
// same order per channel), as a packed RGBA pixel.
std::uint32_t sample_bilinear_lanes(const std::uint8_t* source, std::uint32_t width, std::uint32_t height,
                                    float sx, float sy);

// `source` moved by whole pixels (dx, dy) into `target` of the same size:
// target (x, y) = source (x - dx, y - dy), transparent black where that lies
// off the image. This is what bilinear sampling gives for whole-number
// offsets: the weights are exactly 1 and 0, and t00 * 1 * 1 + 0 + 0 + 0 = t00.
void shift_pixels(const std::uint8_t* source, PixelView target, std::int64_t dx, std::int64_t dy);

}  // namespace tessaryn
