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

}  // namespace tessaryn
