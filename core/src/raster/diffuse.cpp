// diffuse's rounds: colour bleeds from more opaque pixels into their less
// opaque neighbours, like wet paint spreading.

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <utility>

#include "pixel_kernels.hpp"
#include "tessaryn/convert.hpp"
#include "tessaryn/pixels.hpp"
#include "tessaryn/raster/layer_scratch.hpp"
#include "tessaryn/raster/row_pool.hpp"

namespace tessaryn {

namespace {

// One update of neighbour n from source s with weight t: each channel moves by
// t toward the source's, alpha gains t of what it lacks; truncated, not rounded.
void bleed(std::uint8_t* layer, const std::uint8_t* source, float t) {
  for (int c = 0; c < 3; ++c) {
    const float l = layer[c];
    layer[c] = trunc_sat<std::uint8_t>((static_cast<float>(source[c]) - l) * t + l);
  }
  const float al = fraction_from_byte(layer[3]);
  layer[3] = trunc_sat<std::uint8_t>((t * (1.0f - al) + al) * 255.0f);
}

// fraction_from_byte of every byte, looked up: each alpha is read five times
// a round.
const std::array<float, 256> kFractions = [] {
  std::array<float, 256> fractions{};
  for (std::size_t b = 0; b < fractions.size(); ++b) fractions[b] = fraction_from_byte(static_cast<std::uint8_t>(b));
  return fractions;
}();

// Pixel (x, y) of one diffuse round from `copy`, the layer as the round
// started, into `target`, one source at a time: the routine the round's
// lanes are held to.
void diffuse_pixel(const std::uint8_t* copy, PixelView target, float k, std::uint32_t x, std::uint32_t y) {
  const std::uint32_t w = target.width, h = target.height;
  const std::size_t n = target.index(x, y);
  std::memcpy(target.data + n, copy + n, 4);
  // No source is more opaque than an opaque pixel.
  if (copy[n + 3] == 255) return;
  const float an = kFractions[copy[n + 3]];
  // The source at (sx, sy), when it is an inner pixel, bleeding into n.
  const auto from = [&](std::uint32_t sx, std::uint32_t sy) {
    if (sx == 0 || sy == 0 || sx + 1 >= w || sy + 1 >= h) return;
    const std::size_t i = target.index(sx, sy);
    const float a = kFractions[copy[i + 3]];
    if (a <= 0.001f || !(an < a)) return;
    const float t = (a - an) * k;
    if (t >= 0.004f) bleed(target.data + n, copy + i, t);
  };
  if (y > 0) from(x, y - 1);
  if (x > 0) from(x - 1, y);
  if (x + 1 < w) from(x + 1, y);
  if (y + 1 < h) from(x, y + 1);
}

// Rows begin .. end - 1 of one round. On rows with a row above and below,
// the pixels two or more from either end, whose left and right sources are
// inner pixels, go in lanes.
void diffuse_rows(const std::uint8_t* copy, PixelView target, float k, std::uint32_t begin, std::uint32_t end) {
  const std::uint32_t w = target.width, h = target.height;
  const auto row_of_lanes = pixel_kernels().diffuse_row;
  for (std::uint32_t y = begin; y < end; ++y) {
    std::uint32_t x = 0;
    if (y > 0 && y + 1 < h && w > 4) {
      for (; x < 2; ++x) diffuse_pixel(copy, target, k, x, y);
      const std::size_t row = target.index(0, y);
      x = row_of_lanes(DiffuseRow{copy + row, target.data + row, std::size_t{w} * 4, 2, w - 2, y >= 2, y + 3 <= h, k});
    }
    for (; x < w; ++x) diffuse_pixel(copy, target, k, x, y);
  }
}

}  // namespace

// Every iteration reads source colours and the alphas it compares from a copy
// taken at its start, and writes to the layer; a neighbour reached from several
// sources is updated once per source, in the order the sources come row by
// row (each source updating up, down, left, right). Border pixels are updated
// but never act as sources.
//
// As every update of a pixel reads the copy and that pixel alone, each pixel
// gathers its own: from the source above it, to its left, to its right and
// below it, the order in which the sources come. So the rows are independent
// and go in bands on the row pool, for the same result on any number of
// threads. The rounds take turns between the layer and a second buffer: a
// round reads the one the last round wrote and writes the other, so no round
// copies the whole layer first.
void diffuse_pixels(PixelView target, std::uint32_t iterations, float k) {
  const std::uint32_t w = target.width, h = target.height;
  if (w <= 2 || h <= 2) return;
  // The second buffer is the thread's kept scratch: fresh memory would cost
  // a page fault every 4 KiB.
  const std::span<std::uint8_t> other = scratch_bytes(target.byte_count());
  const std::size_t row_bytes = std::size_t{w} * 4;
  std::uint8_t* before = target.data;
  std::uint8_t* after = other.data();
  for (std::uint32_t round = 0; round < iterations; ++round) {
    parallel_rows(h, 16, [&](std::size_t begin, std::size_t end) {
      diffuse_rows(before, PixelView{after, w, h}, k, static_cast<std::uint32_t>(begin),
                   static_cast<std::uint32_t>(end));
    });
    std::swap(before, after);
  }
  if (before == target.data) return;
  parallel_rows(h, 64, [&](std::size_t begin, std::size_t end) {
    std::copy(before + begin * row_bytes, before + end * row_bytes, target.data + begin * row_bytes);
  });
}

}  // namespace tessaryn
