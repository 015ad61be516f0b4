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
  const bool col1 = fx >= -1 && fx < std::int64_t{width} - 1;
  const bool row0 = fy >= 0 && fy < std::int64_t{height};
  const bool row1 = fy >= -1 && fy < std::int64_t{height} - 1;
  // (fx + i, fy + j) is formed only for taps on the image.
  const auto tap = [&](bool inside, std::int64_t i, std::int64_t j) -> const std::uint8_t* {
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
  const F4 upper = _mm_add_ps(_mm_mul_ps(_mm_mul_ps(lanes_at(taps.t00), left), top),
                              _mm_mul_ps(_mm_mul_ps(lanes_at(taps.t10), right), top));
  const F4 v = _mm_add_ps(_mm_add_ps(upper, _mm_mul_ps(_mm_mul_ps(lanes_at(taps.t01), left), bottom)),
                          _mm_mul_ps(_mm_mul_ps(lanes_at(taps.t11), right), bottom));
  const I4 bytes = round_byte(v);
  const I4 packed = _mm_packus_epi16(_mm_packs_epi32(bytes, bytes), bytes);
  return static_cast<std::uint32_t>(_mm_cvtsi128_si32(packed));
}

void shift_pixels(const std::uint8_t* source, PixelView target, std::int64_t dx, std::int64_t dy) {
  const std::int64_t w = target.width, h = target.height;
  const std::size_t row_bytes = std::size_t{target.width} * 4;
  // Columns x with 0 <= x - dx < w.
  const std::int64_t x_from = std::clamp<std::int64_t>(dx, 0, w);
  const std::int64_t x_to = std::clamp<std::int64_t>(w + dx, 0, w);
  parallel_rows(target.height, 16, [&](std::size_t begin, std::size_t end) {
    for (std::size_t y = begin; y < end; ++y) {
      std::uint8_t* out = target.data + y * row_bytes;
      const std::int64_t from_row = static_cast<std::int64_t>(y) - dy;
      if (from_row < 0 || from_row >= h || x_from >= x_to) {
        std::memset(out, 0, row_bytes);
        continue;
      }
      const std::uint8_t* in = source + static_cast<std::size_t>(from_row) * row_bytes;
      std::memset(out, 0, static_cast<std::size_t>(x_from) * 4);
      std::memcpy(out + x_from * 4, in + (x_from - dx) * 4, static_cast<std::size_t>(x_to - x_from) * 4);
      std::memset(out + x_to * 4, 0, static_cast<std::size_t>(w - x_to) * 4);
    }
  });
}

}  // namespace tessaryn
