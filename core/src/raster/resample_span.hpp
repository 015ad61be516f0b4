#pragma once
// Resampling fast paths, byte-identical to sample_bilinear per pixel; the
// resampled rows themselves are PixelKernels::resample_row.

#include <cstdint>

#include "pixel_kernels.hpp"
#include "tessaryn/pixels.hpp"

namespace tessaryn {

// Where a bilinear sample at (sx, sy) reads: the four taps (fx, fy) ..
// (fx + 1, fy + 1) with fx = floor(sx), fy = floor(sy) (64-bit, saturating,
// NaN giving 0), each the address of its four bytes or of transparent black
// when it lies off the image, and the weights dx = sx - fx, dy = sy - fy.
struct BilinearTaps {
  const std::uint8_t* t00;
  const std::uint8_t* t10;
  const std::uint8_t* t01;
  const std::uint8_t* t11;
  float dx, dy;
};
BilinearTaps bilinear_taps(const std::uint8_t* source, std::uint32_t width, std::uint32_t height, float sx,
                           float sy);

// `source` moved by whole pixels (dx, dy) into `target` of the same size:
// target (x, y) = source (x - dx, y - dy), transparent black where that lies
// off the image. This is what bilinear sampling gives for whole-number
// offsets: the weights are exactly 1 and 0, and t00 * 1 * 1 + 0 + 0 + 0 = t00.
void shift_pixels(const std::uint8_t* source, PixelView target, std::int64_t dx, std::int64_t dy);

}  // namespace tessaryn
