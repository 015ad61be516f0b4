#pragma once
// Resampling fast paths, byte-identical to sample_bilinear per pixel.

#include <cstdint>

#include "pixel_simd.hpp"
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

// sample_bilinear(source, width, height, sx, sy) with the four channels
// interpolated side by side in f32 lanes (the same products and sums in the
// same order per channel), as a packed RGBA pixel.
std::uint32_t sample_bilinear_lanes(const std::uint8_t* source, std::uint32_t width, std::uint32_t height,
                                    float sx, float sy);

// sample_bilinear at four source points into four packed pixels at `out`
// (16 bytes). Where all four points lie inside the image, so that every tap
// is a pixel, the points run side by side in lanes (one lane per point, the
// same operations per channel); otherwise each goes through
// sample_bilinear_lanes.
void sample_bilinear_four(const std::uint8_t* source, std::uint32_t width, std::uint32_t height, simd::F4 sx,
                          simd::F4 sy, std::uint8_t* out);

// `source` moved by whole pixels (dx, dy) into `target` of the same size:
// target (x, y) = source (x - dx, y - dy), transparent black where that lies
// off the image. This is what bilinear sampling gives for whole-number
// offsets: the weights are exactly 1 and 0, and t00 * 1 * 1 + 0 + 0 + 0 = t00.
void shift_pixels(const std::uint8_t* source, PixelView target, std::int64_t dx, std::int64_t dy);

}  // namespace tessaryn
