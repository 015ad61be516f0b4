// translate, rotate, scale and flip.

#include "tessaryn/raster/transform.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>

#include "resample_span.hpp"
#include "tessaryn/raster/layer_scratch.hpp"
#include "tessaryn/raster/row_pool.hpp"
#include "tessaryn/convert.hpp"

namespace tessaryn {

namespace {

// Degrees to radians, negated: the inverse mapping turns the other way.
constexpr float kInverseRadiansPerDegree = -0.017453292f;
// Scale factors this close to 0 collapse the content to nothing.
constexpr float kSmallestScale = 1e-6f;

// Offsets up to 2^23 in size keep x - dx exact in f32 for every column of the
// largest layer, which the whole-pixel shift relies on.
constexpr float kLargestExactShift = 8388608.0f;

// The layer's pixels copied into the scratch buffer, by bands of rows.
std::span<std::uint8_t> copy_of(PixelView target) {
  std::span<std::uint8_t> source = scratch_bytes(target.byte_count());
  const std::size_t row_bytes = std::size_t{target.width} * 4;
  parallel_rows(target.height, 64, [&](std::size_t begin, std::size_t end) {
    std::copy_n(target.data + begin * row_bytes, (end - begin) * row_bytes, source.data() + begin * row_bytes);
  });
  return source;
}

// Replaces every pixel of `target` by the sample of the old content at the
// point `mapping` gives.
void resample(PixelView target, const SourceMapping& mapping) {
  const std::span<std::uint8_t> copy = copy_of(target);
  const ResampleSource source{copy.data(), target.width, target.height};
  const PixelKernels& kernels = pixel_kernels();
  // A turned layer goes by tiles of kTile x kTile pixels, each reading a
  // compact patch of the source where a whole row would stride across it. A
  // moved or scaled row reads along one or two source rows: whole rows keep
  // those reads in sequence, where the processor prefetches them.
  constexpr std::uint32_t kTile = 32;
  const std::uint32_t tile_width = mapping.kind == SourceMapping::Rotate ? kTile : target.width;
  parallel_rows(target.height, kTile, [&](std::size_t begin, std::size_t end) {
    for (auto y0 = static_cast<std::uint32_t>(begin); y0 < end; y0 += kTile) {
      const auto y1 = static_cast<std::uint32_t>(std::min<std::size_t>(end, std::size_t{y0} + kTile));
      for (std::uint32_t x0 = 0; x0 < target.width; x0 += tile_width) {
        const std::uint32_t x1 = std::min(target.width, x0 + tile_width);
        for (std::uint32_t y = y0; y < y1; ++y) {
          kernels.resample_row(source, mapping, y, x0, x1, target.data + target.index(x0, y));
        }
      }
    }
  });
}

bool whole_shift(float offset) { return offset == std::trunc(offset) && std::fabs(offset) <= kLargestExactShift; }

}  // namespace

Rgba sample_bilinear(const std::uint8_t* source, std::uint32_t width, std::uint32_t height, float sx, float sy) {
  const auto [t00, t10, t01, t11, dx, dy] = bilinear_taps(source, width, height, sx, sy);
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
  if (whole_shift(dx) && whole_shift(dy)) {
    if (dx == 0.0f && dy == 0.0f) return;
    const std::span<std::uint8_t> source = copy_of(target);
    shift_pixels(source.data(), target, trunc_sat<std::int64_t>(dx), trunc_sat<std::int64_t>(dy));
    return;
  }
  resample(target, {SourceMapping::Translate, dx, dy, 0.0f, 0.0f});
}

void rotate_pixels(PixelView target, float cx, float cy, float degrees) {
  const float a = degrees * kInverseRadiansPerDegree;
  const float c = std::cos(a), s = std::sin(a);
  // (c * (x - cx) - s * (y - cy) + cx, (x - cx) * s + (y - cy) * c + cy)
  resample(target, {SourceMapping::Rotate, c, s, cx, cy});
}

void scale_pixels(PixelView target, float cx, float cy, float sx, float sy) {
  if (std::fabs(sx) <= kSmallestScale || std::fabs(sy) <= kSmallestScale) {
    std::fill_n(target.data, target.byte_count(), std::uint8_t{0});
    return;
  }
  const float inverse_x = 1.0f / sx, inverse_y = 1.0f / sy;
  // ((x - cx) * inverse_x + cx, (y - cy) * inverse_y + cy)
  resample(target, {SourceMapping::Scale, inverse_x, inverse_y, cx, cy});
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
