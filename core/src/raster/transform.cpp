// translate, rotate, scale and flip.

#include "tessaryn/raster/transform.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <span>
#include <vector>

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

// The most lanes a lane set has: a row's last group samples up to this many
// points less one past the row's last pixel.
constexpr std::uint32_t kWidestGroup = 16;

// Pixels of the largest patch a turned tile copies. A turn's patch is at
// most about (kTileWidth + kTile)^2 / 2 pixels; should one be larger, the
// tile reads the layer itself.
constexpr std::int64_t kLargestPatch = 65536;

// The patch of `source` that the whole-number lanes of rows y0 .. y1 - 1,
// columns x0 .. x1 - 1 of a turned layer read, copied into `copy`, and the
// source that fetches their taps from it; the layer itself where the patch
// is empty or too large. Each coordinate of the mapping is a chain of
// monotone IEEE operations in x and in y, so the four corners of the
// points the rows' groups sample (the last group running past x1) bound
// every point; a tap lies at floor(s) or floor(s) + 1, and a corner that is
// not a number would mean the others bound nothing.
ResampleSource turned_patch(const ResampleSource& source, const SourceMapping& m, std::uint32_t x0, std::uint32_t x1,
                            std::uint32_t y0, std::uint32_t y1, std::vector<std::uint8_t>& copy) {
  // Lanes that cannot sample the layer fetch no taps.
  if (!whole_number_lanes_fit(source.width, source.height)) return source;
  const float xs[2] = {static_cast<float>(x0), static_cast<float>(x0 + (x1 - x0 + kWidestGroup - 1) / kWidestGroup *
                                                                             kWidestGroup - 1)};
  const float ys[2] = {static_cast<float>(y0), static_cast<float>(y1 - 1)};
  float low_x = INFINITY, high_x = -INFINITY, low_y = INFINITY, high_y = -INFINITY;
  for (const float x : xs) {
    for (const float y : ys) {
      const float sx = m.a * (x - m.c) - m.b * (y - m.d) + m.c;
      const float sy = (x - m.c) * m.b + (y - m.d) * m.a + m.d;
      if (std::isnan(sx) || std::isnan(sy)) return source;
      low_x = std::min(low_x, sx), high_x = std::max(high_x, sx);
      low_y = std::min(low_y, sy), high_y = std::max(high_y, sy);
    }
  }
  // Sides below 2^24, so the floats are exact.
  const auto first = [](float low, std::uint32_t side) {
    return static_cast<std::int64_t>(std::clamp(std::floor(low), 0.0f, static_cast<float>(side)));
  };
  const auto last = [](float high, std::uint32_t side) {
    return static_cast<std::int64_t>(std::clamp(std::floor(high) + 1.0f, -1.0f, static_cast<float>(side) - 1.0f));
  };
  const std::int64_t px0 = first(low_x, source.width), px1 = last(high_x, source.width);
  const std::int64_t py0 = first(low_y, source.height), py1 = last(high_y, source.height);
  if (px0 > px1 || py0 > py1 || (px1 - px0 + 1) * (py1 - py0 + 1) > kLargestPatch) return source;
  const std::int64_t width = px1 - px0 + 1, rows = py1 - py0 + 1;
  // Only grown: a resize that shrank and grew again between tiles would
  // clear the bytes the copy then overwrites.
  if (copy.size() < static_cast<std::size_t>(width * rows * 4)) copy.resize(static_cast<std::size_t>(width * rows * 4));
  for (std::int64_t r = 0; r < rows; ++r) {
    std::memcpy(copy.data() + r * width * 4,
                source.pixels + (static_cast<std::size_t>(py0 + r) * source.width + static_cast<std::size_t>(px0)) * 4,
                static_cast<std::size_t>(width) * 4);
  }
  ResampleSource patch = source;
  patch.taps = copy.data();
  patch.tap_stride = static_cast<std::int32_t>(width);
  patch.tap_origin = static_cast<std::int32_t>(py0 * width + px0);
  patch.tap_rows = static_cast<std::uint32_t>(rows);
  return patch;
}

// Writes every pixel of `target` as the sample of `pixels` at the point
// `mapping` gives.
void resample(ConstPixelView pixels, PixelView target, const SourceMapping& mapping) {
  assert(pixels.width == target.width && pixels.height == target.height);
  const ResampleSource source = ResampleSource::whole(pixels.data, target.width, target.height);
  const PixelKernels& kernels = pixel_kernels();
  const std::size_t row_bytes = std::size_t{target.width} * 4;
  // A turned layer goes by tiles of kTileWidth x kTile pixels, each reading
  // a compact patch of the layer where a whole row would stride across it.
  // The patch is copied first, its rows next to each other: the gathers of
  // the taps then meet few cache lines and pages, where on the layer the
  // taps of one group lie on several rows, each a page or more apart. A
  // moved or scaled row reads along one or two source rows: whole rows keep
  // those reads in sequence, where the processor prefetches them.
  constexpr std::uint32_t kTile = 64, kTileWidth = 128;
  const bool turned = mapping.kind == SourceMapping::Rotate;
  const std::uint32_t tile_width = turned ? kTileWidth : target.width;
  parallel_rows(target.height, kTile, [&](std::size_t begin, std::size_t end) {
    // Kept per thread between tiles and calls: at most kLargestPatch pixels.
    thread_local std::vector<std::uint8_t> copy;
    for (auto y0 = static_cast<std::uint32_t>(begin); y0 < end; y0 += kTile) {
      const auto y1 = static_cast<std::uint32_t>(std::min<std::size_t>(end, std::size_t{y0} + kTile));
      for (std::uint32_t x0 = 0; x0 < target.width; x0 += tile_width) {
        const std::uint32_t x1 = std::min(target.width, x0 + tile_width);
        const ResampleSource tile = turned ? turned_patch(source, mapping, x0, x1, y0, y1, copy) : source;
        // Rows in pairs, which share the work of the source rows they both read.
        std::uint32_t y = y0;
        for (; y + 1 < y1; y += 2) {
          kernels.resample_row_pair(tile, mapping, y, x0, x1, target.data + target.index(x0, y), row_bytes);
        }
        if (y < y1) kernels.resample_row(tile, mapping, y, x0, x1, target.data + target.index(x0, y));
      }
    }
  });
}

// Every pixel transparent black, by bands of rows.
void clear(PixelView target) {
  const std::size_t row_bytes = std::size_t{target.width} * 4;
  parallel_rows(target.height, 64, [&](std::size_t begin, std::size_t end) {
    std::fill(target.data + begin * row_bytes, target.data + end * row_bytes, std::uint8_t{0});
  });
}

bool whole_shift(float offset) { return offset == std::trunc(offset) && std::fabs(offset) <= kLargestExactShift; }

// One row of a whole-pixel shift by dx, written to `out` from the source row
// `in` (which may be `out` itself): columns [x_from, x_to) take the pixels dx
// to their left, the others turn transparent black.
void shift_row(std::uint8_t* out, const std::uint8_t* in, std::int64_t width, std::int64_t dx, std::int64_t x_from,
               std::int64_t x_to) {
  // The move first: with dy = 0 the row is its own source.
  std::memmove(out + x_from * 4, in + (x_from - dx) * 4, static_cast<std::size_t>(x_to - x_from) * 4);
  std::memset(out, 0, static_cast<std::size_t>(x_from) * 4);
  std::memset(out + x_to * 4, 0, static_cast<std::size_t>(width - x_to) * 4);
}

// Columns x with 0 <= x - dx < width: [first, last), empty when none.
std::pair<std::int64_t, std::int64_t> shifted_columns(std::int64_t width, std::int64_t dx) {
  return {std::clamp<std::int64_t>(dx, 0, width), std::clamp<std::int64_t>(width + dx, 0, width)};
}

// A whole-pixel shift from `source` into `target`: pixel (x, y) takes
// (x - dx, y - dy), transparent black where that lies off the layer (see
// shift_in_place).
void shift_into(ConstPixelView source, PixelView target, std::int64_t dx, std::int64_t dy) {
  const std::int64_t w = target.width, h = target.height;
  const std::size_t row_bytes = std::size_t{target.width} * 4;
  const auto [x_from, x_to] = shifted_columns(w, dx);
  parallel_rows(target.height, 64, [&](std::size_t begin, std::size_t end) {
    for (auto y = static_cast<std::int64_t>(begin); y < static_cast<std::int64_t>(end); ++y) {
      std::uint8_t* out = target.data + static_cast<std::size_t>(y) * row_bytes;
      const std::int64_t from = y - dy;
      if (from < 0 || from >= h || x_from >= x_to) {
        std::memset(out, 0, row_bytes);
      } else {
        shift_row(out, source.data + static_cast<std::size_t>(from) * row_bytes, w, dx, x_from, x_to);
      }
    }
  });
}

// A whole-pixel shift in place: pixel (x, y) takes the old (x - dx, y - dy),
// transparent black where that lies off the layer. This is what bilinear
// sampling gives for whole-number offsets: the weights are exactly 1 and 0,
// and t00 * 1 * 1 + 0 + 0 + 0 = t00.
//
// One pass: the rows go in bands side by side. Each band writes its rows in
// the order that reads every row of its own before overwriting it (from its
// far end when dy > 0); the rows it reads beyond its edge, which other bands
// overwrite meanwhile, are first copied aside. Those are at most |dy| rows a
// band, so a large shift costs about a copy of the layer, and a small one next
// to nothing.
void shift_in_place(PixelView target, std::int64_t dx, std::int64_t dy) {
  const std::int64_t w = target.width, h = target.height;
  const std::size_t row_bytes = std::size_t{target.width} * 4;
  const auto [x_from, x_to] = shifted_columns(w, dx);
  if (x_from >= x_to || dy <= -h || dy >= h) {
    clear(target);
    return;
  }
  // Up to four bands a thread, which evens out threads that start late; but
  // each band first copies |dy| rows aside, so a larger shift takes fewer,
  // keeping the rows copied within about a sixteenth of the layer.
  const std::int64_t threads = pixel_threads();
  const std::int64_t per_thread =
      std::clamp<std::int64_t>(h / (threads * 16 * std::max<std::int64_t>(1, std::abs(dy))), 1, 4);
  const std::int64_t band = std::max<std::int64_t>(16, (h + per_thread * threads - 1) / (per_thread * threads));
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
        shift_row(out, in, w, dx, x_from, x_to);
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

bool is_whole_shift(float dx, float dy) { return whole_shift(dx) && whole_shift(dy); }

void shift_whole_pixels(PixelView target, float dx, float dy) {
  assert(is_whole_shift(dx, dy));
  if (dx == 0.0f && dy == 0.0f) return;
  shift_in_place(target, trunc_sat<std::int64_t>(dx), trunc_sat<std::int64_t>(dy));
}

void translate_pixels(ConstPixelView source, PixelView target, float dx, float dy) {
  if (is_whole_shift(dx, dy)) {
    shift_into(source, target, trunc_sat<std::int64_t>(dx), trunc_sat<std::int64_t>(dy));
    return;
  }
  resample(source, target, {SourceMapping::Translate, dx, dy, 0.0f, 0.0f});
}

void rotate_pixels(ConstPixelView source, PixelView target, float cx, float cy, float degrees) {
  const float a = degrees * kInverseRadiansPerDegree;
  const float c = std::cos(a), s = std::sin(a);
  // (c * (x - cx) - s * (y - cy) + cx, (x - cx) * s + (y - cy) * c + cy)
  resample(source, target, {SourceMapping::Rotate, c, s, cx, cy});
}

void scale_pixels(ConstPixelView source, PixelView target, float cx, float cy, float sx, float sy) {
  if (std::fabs(sx) <= kSmallestScale || std::fabs(sy) <= kSmallestScale) {
    clear(target);
    return;
  }
  const float inverse_x = 1.0f / sx, inverse_y = 1.0f / sy;
  // ((x - cx) * inverse_x + cx, (y - cy) * inverse_y + cy)
  resample(source, target, {SourceMapping::Scale, inverse_x, inverse_y, cx, cy});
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

void flip_rows(ConstPixelView source, PixelView target) {
  const std::size_t row_bytes = std::size_t{target.width} * 4;
  parallel_rows(target.height, 16, [&](std::size_t begin, std::size_t end) {
    for (std::size_t y = begin; y < end; ++y) {
      std::memcpy(target.data + y * row_bytes, source.data + (target.height - 1 - y) * row_bytes, row_bytes);
    }
  });
}

void flip_columns(ConstPixelView source, PixelView target) {
  const std::size_t row_bytes = std::size_t{target.width} * 4;
  parallel_rows(target.height, 16, [&](std::size_t begin, std::size_t end) {
    for (std::size_t y = begin; y < end; ++y) {
      const std::uint8_t* in = source.data + y * row_bytes;
      std::uint8_t* out = target.data + y * row_bytes;
      for (std::size_t x = 0, from = target.width; x < target.width; ++x) {
        --from;
        std::memcpy(out + x * 4, in + from * 4, 4);
      }
    }
  });
}

}  // namespace tessaryn
