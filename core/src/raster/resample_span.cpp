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

void sample_bilinear_four(const std::uint8_t* source, std::uint32_t width, std::uint32_t height, F4 x, F4 y,
                          std::uint8_t* out) {
  // 0 <= s < side - 1 puts floor(s) and floor(s) + 1 on the image; NaN fails.
  const F4 inside = _mm_and_ps(
      _mm_and_ps(_mm_cmpge_ps(x, _mm_setzero_ps()), _mm_cmplt_ps(x, splat(static_cast<float>(width) - 1.0f))),
      _mm_and_ps(_mm_cmpge_ps(y, _mm_setzero_ps()), _mm_cmplt_ps(y, splat(static_cast<float>(height) - 1.0f))));
  if (_mm_movemask_ps(inside) != 0xf) {
    alignas(16) float sx[4], sy[4];
    _mm_store_ps(sx, x);
    _mm_store_ps(sy, y);
    for (int i = 0; i < 4; ++i) {
      const std::uint32_t pixel = sample_bilinear_lanes(source, width, height, sx[i], sy[i]);
      std::memcpy(out + 4 * i, &pixel, 4);
    }
    return;
  }
  // Non-negative and below 2^24 here, so truncation is the floor and the
  // whole numbers convert back exactly.
  const I4 fx = _mm_cvttps_epi32(x), fy = _mm_cvttps_epi32(y);
  const F4 dx = _mm_sub_ps(x, _mm_cvtepi32_ps(fx)), dy = _mm_sub_ps(y, _mm_cvtepi32_ps(fy));
  alignas(16) std::int32_t column[4], row[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(column), fx);
  _mm_store_si128(reinterpret_cast<__m128i*>(row), fy);
  alignas(16) std::uint32_t taps[4][4];  // [t00, t10, t01, t11][point]
  for (int i = 0; i < 4; ++i) {
    const std::uint8_t* p = source + (static_cast<std::size_t>(row[i]) * width + static_cast<std::size_t>(column[i])) * 4;
    std::memcpy(&taps[0][i], p, 4);
    std::memcpy(&taps[1][i], p + 4, 4);
    std::memcpy(&taps[2][i], p + std::size_t{width} * 4, 4);
    std::memcpy(&taps[3][i], p + std::size_t{width} * 4 + 4, 4);
  }
  const I4 t00 = _mm_load_si128(reinterpret_cast<const __m128i*>(taps[0]));
  const I4 t10 = _mm_load_si128(reinterpret_cast<const __m128i*>(taps[1]));
  const I4 t01 = _mm_load_si128(reinterpret_cast<const __m128i*>(taps[2]));
  const I4 t11 = _mm_load_si128(reinterpret_cast<const __m128i*>(taps[3]));
  const F4 left = _mm_sub_ps(splat(1.0f), dx), top = _mm_sub_ps(splat(1.0f), dy);
  const auto mix = [&](F4 a00, F4 a10, F4 a01, F4 a11) {
    const F4 upper = _mm_add_ps(_mm_mul_ps(_mm_mul_ps(a00, left), top), _mm_mul_ps(_mm_mul_ps(a10, dx), top));
    return round_byte(_mm_add_ps(_mm_add_ps(upper, _mm_mul_ps(_mm_mul_ps(a01, left), dy)),
                                 _mm_mul_ps(_mm_mul_ps(a11, dx), dy)));
  };
  store_pixels(out, pack_pixels(mix(channel<0>(t00), channel<0>(t10), channel<0>(t01), channel<0>(t11)),
                                mix(channel<1>(t00), channel<1>(t10), channel<1>(t01), channel<1>(t11)),
                                mix(channel<2>(t00), channel<2>(t10), channel<2>(t01), channel<2>(t11)),
                                mix(channel<3>(t00), channel<3>(t10), channel<3>(t01), channel<3>(t11))));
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
