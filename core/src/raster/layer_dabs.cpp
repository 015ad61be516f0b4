#include "tessaryn/raster/layer_dabs.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "pixel_kernels.hpp"
#include "tessaryn/convert.hpp"
#include "tessaryn/raster/dabs.hpp"

namespace tessaryn {

namespace {

// Lowers the alpha of the pixel at `p` by e; a pixel whose alpha reaches 0
// is cleared whole, otherwise only its alpha changes.
void lower_alpha(std::uint8_t* p, float e) {
  const float alpha = std::fmaxf(fraction_from_byte(p[3]) - e, 0.0f);
  if (alpha > 0.0f) {
    p[3] = byte_from_fraction(alpha);
  } else {
    p[0] = p[1] = p[2] = p[3] = 0;
  }
}

// e beyond the hard core of a soft dab, at t = distance / r.
float soft_erase(float t, float h) {
  const float u = (t - h) / (1.0f - h);
  return std::fmaxf(1.0f - u * u, 0.0f);
}

// The columns of x0 .. x1 where `inside(x)` holds, as first .. last (first
// > last when none), for a test of the distance from a centre cx: left of
// split = ceil(cx) the distance only falls as x grows and from the split on
// it only rises (x - cx, its square and the sum with dy^2 each round
// monotonically), so `inside` is false then true before the split and true
// then false after it.
template <class Inside>
std::pair<std::int64_t, std::int64_t> inside_run(std::int64_t x0, std::int64_t x1, std::int64_t split,
                                                 Inside&& inside) {
  split = std::clamp(split, x0, x1 + 1);
  // The first column of [lo, hi) where `holds` does, or hi: `holds` is
  // false then true along it.
  const auto first_true = [](std::int64_t lo, std::int64_t hi, auto&& holds) {
    while (lo < hi) {
      const std::int64_t mid = lo + (hi - lo) / 2;
      if (holds(mid)) {
        hi = mid;
      } else {
        lo = mid + 1;
      }
    }
    return lo;
  };
  // Left of the split the run ends at split - 1 if it is there at all.
  std::int64_t first = first_true(x0, split, inside);
  if (first == split) {
    // Not left of the split: it starts at the split or nowhere.
    if (split > x1 || !inside(split)) return {1, 0};
  }
  // Right of the split: true, then false.
  const std::int64_t end = first_true(split, x1 + 1, [&](std::int64_t x) { return !inside(x); });
  if (end == split && first == split) return {1, 0};
  return {first, end - 1};
}

}  // namespace

void erase_dab_literal(PixelView target, float cx, float cy, float r, float h) {
  const PixelBox box = dab_footprint(cx, cy, r, target.width, target.height);
  if (box.empty()) return;
  const float r2 = r * r;
  for (std::int64_t y = box.y0; y <= box.y1; ++y) {
    const float dy = static_cast<float>(y) - cy;
    for (std::int64_t x = box.x0; x <= box.x1; ++x) {
      const float dx = static_cast<float>(x) - cx;
      const float dist2 = dx * dx + dy * dy;
      if (!(dist2 <= r2)) continue;
      float e = 1.0f;
      if (h < 1.0f) {
        const float t = std::sqrt(dist2) / r;
        if (!(h >= t)) e = soft_erase(t, h);
      }
      lower_alpha(target.data + target.index(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)), e);
    }
  }
}

// Where e is 1 the pixels are cleared, which is what 1 taken from any alpha
// gives. Both the dab and its hard core are single runs on every row
// (distances grow away from the centre).
void erase_dab_rows(PixelView target, float cx, float cy, float r, float h, std::int64_t y_first,
                    std::int64_t y_last) {
  const PixelBox box = dab_footprint(cx, cy, r, target.width, target.height);
  if (box.empty() || std::isnan(cx)) return;
  const float r2 = r * r;
  const std::int64_t split = trunc_sat<std::int64_t>(std::ceil(cx));
  const bool soft = h < 1.0f;
  const PixelKernels& kernels = pixel_kernels();
  // The lanes count columns in 32 bits, a group past the last.
  const bool lanes = std::uint64_t{target.width} + 64 < (std::uint64_t{1} << 31);
  for (std::int64_t y = std::max(box.y0, y_first); y <= std::min(box.y1, y_last); ++y) {
    const float dy = static_cast<float>(y) - cy;
    const auto dist2 = [&](std::int64_t x) {
      const float dx = static_cast<float>(x) - cx;
      return dx * dx + dy * dy;
    };
    const auto in_dab = [&](std::int64_t x) { return dist2(x) <= r2; };
    const auto [first, last] = inside_run(box.x0, box.x1, split, in_dab);
    if (first > last) continue;
    const auto [core_first, core_last] =
        soft ? inside_run(first, last, split, [&](std::int64_t x) { return h >= std::sqrt(dist2(x)) / r; })
             : std::pair{first, last};
    std::uint8_t* row = target.data + target.index(0, static_cast<std::uint32_t>(y));
    const auto ring = [&](std::int64_t from, std::int64_t to) {
      if (from > to) return;
      if (lanes) {
        kernels.erase_ring(
            EraseRing{row, static_cast<std::int32_t>(from), static_cast<std::int32_t>(to + 1), cx, dy, r, h});
        return;
      }
      for (std::int64_t x = from; x <= to; ++x) {
        lower_alpha(row + static_cast<std::size_t>(x) * 4, soft_erase(std::sqrt(dist2(x)) / r, h));
      }
    };
    if (core_first > core_last) {
      ring(first, last);
      continue;
    }
    ring(first, core_first - 1);
    std::fill(row + static_cast<std::size_t>(core_first) * 4, row + static_cast<std::size_t>(core_last + 1) * 4,
              std::uint8_t{0});
    ring(core_last + 1, last);
  }
}

PixelBox smudge_footprint(PixelView target, float cx, float cy, float r) {
  return PixelBox{std::max<std::int64_t>(trunc_sat<std::int64_t>(std::floor(cx - r)), 0),
                  std::max<std::int64_t>(trunc_sat<std::int64_t>(std::floor(cy - r)), 0),
                  std::min<std::int64_t>(trunc_sat<std::int64_t>(std::ceil(cx + r)), std::int64_t{target.width} - 1),
                  std::min<std::int64_t>(trunc_sat<std::int64_t>(std::ceil(cy + r)), std::int64_t{target.height} - 1)};
}

namespace {

// The smudge of one dab, row by row; `row_in_lanes(box, y, dy, src_y)` may
// take a row whose source is another row and return true, or leave it to
// the loop.
template <bool kLiteral, class RowInLanes>
void smudge_rows(PixelView target, float cx, float cy, float sx, float sy, float r, float s,
                 RowInLanes&& row_in_lanes) {
  const std::int64_t w = target.width, hgt = target.height;
  const PixelBox box = smudge_footprint(target, cx, cy, r);
  if (box.empty()) return;
  const float r2 = r * r;
  for (std::int64_t y = box.y0; y <= box.y1; ++y) {
    const float dy = static_cast<float>(y) + 0.5f - cy;
    const std::int64_t src_y = std::clamp<std::int64_t>(round_sat<std::int64_t>(sy + dy), 0, hgt - 1);
    if (src_y != y && row_in_lanes(box, y, dy, src_y)) continue;
    for (std::int64_t x = box.x0; x <= box.x1; ++x) {
      const float dx = static_cast<float>(x) + 0.5f - cx;
      if (!(dx * dx + dy * dy <= r2)) continue;
      const std::int64_t src_x = std::clamp<std::int64_t>(round_sat<std::int64_t>(dx + sx), 0, w - 1);
      std::uint8_t* dst = target.data + target.index(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
      const std::uint8_t* src =
          target.data + target.index(static_cast<std::uint32_t>(src_x), static_cast<std::uint32_t>(src_y));
      if constexpr (kLiteral) {
        for (int c = 0; c < 4; ++c) {
          const float d = dst[c];
          dst[c] = round_sat<std::uint8_t>((static_cast<float>(src[c]) - d) * s + d);
        }
        continue;
      }
      // (src - d) * s + d lies between d and src for s in 0 .. 1, so its
      // rounding is its whole part plus one from a fractional part of 0.5
      // on (exact there); written without branches, the four channels go
      // side by side.
      float v[4];
      for (int c = 0; c < 4; ++c) {
        const float d = dst[c];
        v[c] = (static_cast<float>(src[c]) - d) * s + d;
      }
      std::int32_t whole[4];
      for (int c = 0; c < 4; ++c) {
        whole[c] = static_cast<std::int32_t>(v[c]);
        whole[c] += v[c] - static_cast<float>(whole[c]) >= 0.5f ? 1 : 0;
      }
      for (int c = 0; c < 4; ++c) dst[c] = static_cast<std::uint8_t>(whole[c]);
    }
  }
}

}  // namespace

void smudge_dab_literal(PixelView target, float cx, float cy, float sx, float sy, float r, float s) {
  smudge_rows<true>(target, cx, cy, sx, sy, r, s, [](const PixelBox&, std::int64_t, float, std::int64_t) {
    return false;
  });
}

// A row that reads another row has no pixel that reads one it wrote, so its
// pixels may go in any order, side by side in lanes.
void smudge_dab(PixelView target, float cx, float cy, float sx, float sy, float r, float s) {
  const PixelKernels& kernels = pixel_kernels();
  // The lanes count columns in 32 bits, a group past the last, and take
  // them and the source columns up to the width exactly in f32.
  const bool lanes = target.width < (std::uint32_t{1} << 24);
  smudge_rows<false>(target, cx, cy, sx, sy, r, s,
                     [&](const PixelBox& box, std::int64_t y, float dy, std::int64_t src_y) {
                       if (!lanes) return false;
                       kernels.smudge_row(SmudgeRow{
                           target.data + target.index(0, static_cast<std::uint32_t>(y)),
                           target.data + target.index(0, static_cast<std::uint32_t>(src_y)),
                           static_cast<std::int32_t>(box.x0), static_cast<std::int32_t>(box.x1 + 1),
                           static_cast<std::int32_t>(target.width), cx, dy, sx, r * r, s});
                       return true;
                     });
}

}  // namespace tessaryn
