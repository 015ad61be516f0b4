/*
 * Samples an RGBA image bilinearly at a fractional position. bilinear_taps finds the four
 * neighbouring pixels and the fractional offsets, and sample_bilinear_lanes weights the four
 * pixels in float lanes, one channel a lane, then rounds and packs them back into one pixel.
 */
#include "resample_span.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "pixel_simd.hpp"
#include "tessaryn/raster/row_pool.hpp"
#include "tessaryn/convert.hpp"

namespace tessaryn {

namespace {

using namespace simd;

// Zero-extends the four bytes, first to 16 and then to 32 bits, so lane i holds byte i of the
// pixel as a float 0 .. 255.
F4 lanes_of(std::uint32_t pixel) {
  const I4 zero = _mm_setzero_si128();
  const I4 bytes = _mm_cvtsi32_si128(static_cast<int>(pixel));
  return _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(bytes, zero), zero));
}

}  // namespace

BilinearTaps bilinear_taps(const std::uint8_t* source, std::uint32_t width, std::uint32_t height, float sx,
                           float sy) {
  const std::int64_t fx = trunc_sat<std::int64_t>(std::floor(sx));
  const std::int64_t fy = trunc_sat<std::int64_t>(std::floor(sy));
  // Compared without forming fx + 1, which overflows when fx saturated.
  const bool col0 = fx >= 0 && fx < std::int64_t{width};
  // col1 says fx + 1 is a column of the image: with width 4 and fx = -1, only the right-hand taps
  // read the image.
  const bool col1 = fx >= -1 && fx < std::int64_t{width} - 1;
  const bool row0 = fy >= 0 && fy < std::int64_t{height};
  const bool row1 = fy >= -1 && fy < std::int64_t{height} - 1;
  // (fx + i, fy + j) is formed only for taps on the image.
  const auto tap = [&](bool inside, std::int64_t i, std::int64_t j) -> const std::uint8_t* {
    // Static, so the returned pointer stays valid after the call; taps off the image read as
    // transparent black.
    static constexpr std::uint8_t kTransparent[4] = {0, 0, 0, 0};
    if (!inside) return kTransparent;
    return source + (static_cast<std::size_t>(fy + j) * width + static_cast<std::size_t>(fx + i)) * 4;
  };
  return BilinearTaps{tap(col0 && row0, 0, 0), tap(col1 && row0, 1, 0), tap(col0 && row1, 0, 1),
                      tap(col1 && row1, 1, 1), sx - static_cast<float>(fx), sy - static_cast<float>(fy)};
}

std::uint32_t sample_bilinear_lanes(const std::uint8_t* source, std::uint32_t width, std::uint32_t height,
                                    float sx, float sy) {
  const BilinearTaps taps = bilinear_taps(source, width, height, sx, sy);
  const float dx = taps.dx, dy = taps.dy;
  const auto lanes_at = [](const std::uint8_t* tap) {
    std::uint32_t pixel;
    std::memcpy(&pixel, tap, 4);
    return lanes_of(pixel);
  };
  const F4 left = splat(1.0f - dx), right = splat(dx), top = splat(1.0f - dy), bottom = splat(dy);
  // For example dx = 0.25 and dy = 0 turn channel values 100 and 200 into 100 * 0.75 + 200 * 0.25
  // = 125.
  const F4 upper = _mm_add_ps(_mm_mul_ps(_mm_mul_ps(lanes_at(taps.t00), left), top),
                              _mm_mul_ps(_mm_mul_ps(lanes_at(taps.t10), right), top));
  const F4 v = _mm_add_ps(_mm_add_ps(upper, _mm_mul_ps(_mm_mul_ps(lanes_at(taps.t01), left), bottom)),
                          _mm_mul_ps(_mm_mul_ps(lanes_at(taps.t11), right), bottom));
  const I4 bytes = round_byte(v);
  // The lanes already hold 0 .. 255, so neither pack saturates, and the low 32 bits are the RGBA
  // bytes in order.
  const I4 packed = _mm_packus_epi16(_mm_packs_epi32(bytes, bytes), bytes);
  return static_cast<std::uint32_t>(_mm_cvtsi128_si32(packed));
}

}  // namespace tessaryn
