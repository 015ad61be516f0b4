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
  // A turned layer goes by tiles of kTileWidth x kTile pixels, each reading
  // a compact patch of the source where a whole row would stride across it;
  // the rows of a tile are wide enough that the kernel's fetching of one
  // group's taps ahead of the mix of the one before has groups to overlap. A
  // moved or scaled row reads along one or two source rows: whole rows keep
  // those reads in sequence, where the processor prefetches them.
  constexpr std::uint32_t kTile = 32, kTileWidth = 128;
  const std::uint32_t tile_width = mapping.kind == SourceMapping::Rotate ? kTileWidth : target.width;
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

// A whole-pixel shift in place: pixel (x, y) takes the old (x - dx, y - dy),
// transparent black where that lies off the layer. This is what bilinear
// sampling gives for whole-number offsets: the weights are exactly 1 and 0,
// and t00 * 1 * 1 + 0 + 0 + 0 = t00.
//
// One pass: the rows go in bands side by side. Each band writes its rows in
// the order that reads every row of its own before overwriting it (from its
// far end when dy > 0); the rows it reads beyond its edge, which other bands
// overwrite meanwhile, are first copied aside. Those are at most |dy| rows a
// band, so a large shift costs the copy the general path makes of the whole
// layer, and a small one next to nothing.
void shift_in_place(PixelView target, std::int64_t dx, std::int64_t dy) {
  const std::int64_t w = target.width, h = target.height;
  const std::size_t row_bytes = std::size_t{target.width} * 4;
  // Columns x with 0 <= x - dx < w.
  const std::int64_t x_from = std::clamp<std::int64_t>(dx, 0, w);
  const std::int64_t x_to = std::clamp<std::int64_t>(w + dx, 0, w);
  if (x_from >= x_to || dy <= -h || dy >= h) {
    parallel_rows(target.height, 64, [&](std::size_t begin, std::size_t end) {
      std::fill(target.data + begin * row_bytes, target.data + end * row_bytes, std::uint8_t{0});
    });
    return;
  }
  const std::int64_t threads = pixel_threads();
  const std::int64_t band = std::max<std::int64_t>(16, (h + 4 * threads - 1) / (4 * threads));
  const std::int64_t bands = (h + band - 1) / band;
  const std::int64_t reach = std::min(std::abs(dy), band);
  // The source rows of band k that lie beyond it: [first, last).
  const auto beyond = [&](std::int64_t k) {
    const std::int64_t a = k * band, b = std::min(h, a + band);
    const std::int64_t first = dy > 0 ? std::max<std::int64_t>(0, a - dy) : std::max(b, a - dy);
    const std::int64_t last = dy > 0 ? std::min(a, b - dy) : std::min(h, b - dy);
    return std::pair{first, std::max(first, last)};
  };
  const std::size_t aside_rows = static_cast<std::size_t>(dy == 0 ? 0 : bands * reach);
  const std::span<std::uint8_t> aside = scratch_bytes(aside_rows * row_bytes);
  const auto aside_row = [&](std::int64_t k, std::int64_t i) {
    return aside.data() + static_cast<std::size_t>(k * reach + i) * row_bytes;
  };
  if (dy != 0) {
    parallel_rows(static_cast<std::size_t>(bands), 1, [&](std::size_t begin, std::size_t end) {
      for (auto k = static_cast<std::int64_t>(begin); k < static_cast<std::int64_t>(end); ++k) {
        const auto [first, last] = beyond(k);
        std::copy_n(target.data + static_cast<std::size_t>(first) * row_bytes,
                    static_cast<std::size_t>(last - first) * row_bytes, aside_row(k, 0));
      }
    });
  }
  parallel_rows(static_cast<std::size_t>(bands), 1, [&](std::size_t begin, std::size_t end) {
    for (auto k = static_cast<std::int64_t>(begin); k < static_cast<std::int64_t>(end); ++k) {
      const auto [first, last] = beyond(k);
      const auto write_row = [&](std::int64_t y) {
        std::uint8_t* out = target.data + static_cast<std::size_t>(y) * row_bytes;
        const std::int64_t from = y - dy;
        if (from < 0 || from >= h) {
          std::memset(out, 0, row_bytes);
          return;
        }
        const std::uint8_t* in = from >= first && from < last
                                     ? aside_row(k, from - first)
                                     : target.data + static_cast<std::size_t>(from) * row_bytes;
        // The move first: with dy = 0 the row is its own source.
        std::memmove(out + x_from * 4, in + (x_from - dx) * 4, static_cast<std::size_t>(x_to - x_from) * 4);
        std::memset(out, 0, static_cast<std::size_t>(x_from) * 4);
        std::memset(out + x_to * 4, 0, static_cast<std::size_t>(w - x_to) * 4);
      };
      const std::int64_t a = k * band, b = std::min(h, a + band);
      if (dy > 0) {
        for (std::int64_t y = b - 1; y >= a; --y) write_row(y);
      } else {
        for (std::int64_t y = a; y < b; ++y) write_row(y);
      }
    }
  });
}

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
    shift_in_place(target, trunc_sat<std::int64_t>(dx), trunc_sat<std::int64_t>(dy));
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

// Flips: each band swaps its own pairs of rows, or reverses its own rows, so
// the result is the same for any number of threads.
void flip_rows(PixelView target) {
  const std::size_t row_bytes = std::size_t{target.width} * 4;
  parallel_rows(target.height / 2, 16, [&](std::size_t begin, std::size_t end) {
    for (std::size_t k = begin; k < end; ++k) {
      std::uint8_t* top = target.data + k * row_bytes;
      std::swap_ranges(top, top + row_bytes, target.data + (target.height - 1 - k) * row_bytes);
    }
  });
}

void flip_columns(PixelView target) {
  const std::size_t row_bytes = std::size_t{target.width} * 4;
  parallel_rows(target.height, 16, [&](std::size_t begin, std::size_t end) {
    for (std::size_t y = begin; y < end; ++y) {
      std::uint8_t* row = target.data + y * row_bytes;
      for (std::size_t left = 0, right = target.width; left + 1 < right; ++left) {
        --right;
        std::uint32_t a, b;
        std::memcpy(&a, row + left * 4, 4);
        std::memcpy(&b, row + right * 4, 4);
        std::memcpy(row + left * 4, &b, 4);
        std::memcpy(row + right * 4, &a, 4);
      }
    }
  });
}

}  // namespace tessaryn
