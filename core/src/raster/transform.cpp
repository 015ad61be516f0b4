// translate, rotate, scale and flip.

#include "tessaryn/raster/transform.hpp"

#include <algorithm>
#include <cmath>
#include <span>

#include "tessaryn/raster/layer_scratch.hpp"
#include "tessaryn/convert.hpp"

namespace tessaryn {

namespace {

// Degrees to radians, negated: the inverse mapping turns the other way.
constexpr float kInverseRadiansPerDegree = -0.017453292f;
// Scale factors this close to 0 collapse the content to nothing.
constexpr float kSmallestScale = 1e-6f;

// Replaces every pixel of `target` by the sample of the old content at
// source_point(x, y).
template <class SourcePoint>
void resample(PixelView target, SourcePoint source_point) {
  std::span<std::uint8_t> source = scratch_bytes(target.byte_count());
  std::copy_n(target.data, source.size(), source.data());
  for (std::uint32_t y = 0; y < target.height; ++y) {
    for (std::uint32_t x = 0; x < target.width; ++x) {
      const auto [sx, sy] = source_point(static_cast<float>(x), static_cast<float>(y));
      const Rgba p = sample_bilinear(source.data(), target.width, target.height, sx, sy);
      std::uint8_t* d = target.data + target.index(x, y);
      d[0] = p.r, d[1] = p.g, d[2] = p.b, d[3] = p.a;
    }
  }
}

struct Point {
  float x, y;
};

}  // namespace

Rgba sample_bilinear(const std::uint8_t* source, std::uint32_t width, std::uint32_t height, float sx, float sy) {
  const std::int64_t fx = trunc_sat<std::int64_t>(std::floor(sx));
  const std::int64_t fy = trunc_sat<std::int64_t>(std::floor(sy));
  const float dx = sx - static_cast<float>(fx), dy = sy - static_cast<float>(fy);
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
  const std::uint8_t* t00 = tap(col0 && row0, 0, 0);
  const std::uint8_t* t10 = tap(col1 && row0, 1, 0);
  const std::uint8_t* t01 = tap(col0 && row1, 0, 1);
  const std::uint8_t* t11 = tap(col1 && row1, 1, 1);
  std::uint8_t out[4];
  for (int c = 0; c < 4; ++c) {
    const float v = ((static_cast<float>(t00[c]) * (1.0f - dx)) * (1.0f - dy) +
                     (static_cast<float>(t10[c]) * dx) * (1.0f - dy)) +
                    (static_cast<float>(t01[c]) * (1.0f - dx)) * dy + (static_cast<float>(t11[c]) * dx) * dy;
    out[c] = round_sat<std::uint8_t>(v);
  }
  return Rgba{out[0], out[1], out[2], out[3]};
}

void translate_pixels(PixelView target, float dx, float dy) {
  resample(target, [&](float x, float y) { return Point{x - dx, y - dy}; });
}

void rotate_pixels(PixelView target, float cx, float cy, float degrees) {
  const float a = degrees * kInverseRadiansPerDegree;
  const float c = std::cos(a), s = std::sin(a);
  resample(target, [&](float x, float y) {
    return Point{c * (x - cx) - s * (y - cy) + cx, (x - cx) * s + (y - cy) * c + cy};
  });
}

void scale_pixels(PixelView target, float cx, float cy, float sx, float sy) {
  if (std::fabs(sx) <= kSmallestScale || std::fabs(sy) <= kSmallestScale) {
    std::fill_n(target.data, target.byte_count(), std::uint8_t{0});
    return;
  }
  const float inverse_x = 1.0f / sx, inverse_y = 1.0f / sy;
  resample(target, [&](float x, float y) { return Point{(x - cx) * inverse_x + cx, (y - cy) * inverse_y + cy}; });
}

void flip_rows(PixelView target) {
  const std::size_t row_bytes = std::size_t{target.width} * 4;
  for (std::uint32_t k = 0; k < target.height / 2; ++k) {
    std::swap_ranges(target.data + target.index(0, k), target.data + target.index(0, k) + row_bytes,
                     target.data + target.index(0, target.height - 1 - k));
  }
}

void flip_columns(PixelView target) {
  for (std::uint32_t y = 0; y < target.height; ++y) {
    for (std::uint32_t k = 0; k < target.width / 2; ++k) {
      std::swap_ranges(target.data + target.index(k, y), target.data + target.index(k, y) + 4,
                       target.data + target.index(target.width - 1 - k, y));
    }
  }
}

}  // namespace tessaryn
