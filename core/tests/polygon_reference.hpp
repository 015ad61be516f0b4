#pragma once
// The polygon fill and clip as literally stated, kept as the oracles the
// edge sweep is held against (tests) and measured against (benchmark).

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "tessaryn/commands.hpp"
#include "tessaryn/pixels.hpp"
#include "tessaryn/convert.hpp"

namespace tessaryn::reference {

// The fill as literally stated: every edge tested on every row.
inline void fill_every_edge(PixelView target, const std::vector<StrokePoint>& v, Rgba source) {
  float min_y = std::numeric_limits<float>::infinity(), max_y = -min_y;
  for (const StrokePoint& p : v) {
    min_y = std::fminf(min_y, p.y);
    max_y = std::fmaxf(max_y, p.y);
  }
  const std::uint32_t y0 = trunc_sat<std::uint32_t>(std::fmaxf(min_y, 0.0f));
  const std::uint32_t y1 = trunc_sat<std::uint32_t>(std::fminf(max_y, static_cast<float>(target.height - 1)));
  std::vector<float> crossings;
  for (std::uint32_t y = y0; y <= y1; ++y) {
    const float scan = static_cast<float>(y) + 0.5f;
    crossings.clear();
    for (std::size_t i = 0; i < v.size(); ++i) {
      const StrokePoint& a = v[i];
      const StrokePoint& b = v[(i + 1) % v.size()];
      if ((a.y <= scan && scan < b.y) || (b.y <= scan && scan < a.y)) {
        // A crossing that is not a number is dropped (it has no place in the order).
        const float x = (b.x - a.x) * ((scan - a.y) / (b.y - a.y)) + a.x;
        if (!std::isnan(x)) crossings.push_back(x);
      }
    }
    std::ranges::sort(crossings);
    for (std::size_t k = 0; k + 1 < crossings.size(); k += 2) {
      const std::int64_t first = std::max<std::int64_t>(trunc_sat<std::int64_t>(std::floor(crossings[k])), 0);
      const std::int64_t last = std::min<std::int64_t>(trunc_sat<std::int64_t>(std::floor(crossings[k + 1])),
                                                       std::int64_t{target.width} - 1);
      for (std::int64_t x = first; x <= last; ++x) {
        blend_pixel(target.data, target.index(static_cast<std::uint32_t>(x), y), source, BlendMode::Normal);
      }
    }
  }
}

// The path fill (fill_path_even_odd) as literally stated: every edge tested
// at every pixel centre of the box.
inline void path_fill_every_edge(PixelView target, const std::vector<StrokePoint>& p, Rgba source) {
  const std::size_t n = p.size();
  if (n < 3) return;
  float min_x = std::numeric_limits<float>::infinity(), min_y = min_x, max_x = -min_x, max_y = -min_x;
  for (const auto& q : p) {
    min_x = std::fminf(min_x, q.x), max_x = std::fmaxf(max_x, q.x);
    min_y = std::fminf(min_y, q.y), max_y = std::fmaxf(max_y, q.y);
  }
  const auto r0 = trunc_sat<std::int64_t>(std::fmaxf(std::floor(min_y), 0));
  const auto r1 = trunc_sat<std::int64_t>(std::fminf(std::ceil(max_y), static_cast<float>(target.height - 1)));
  const auto c0 = trunc_sat<std::int64_t>(std::fmaxf(std::floor(min_x), 0));
  const auto c1 = trunc_sat<std::int64_t>(std::fminf(std::ceil(max_x), static_cast<float>(target.width - 1)));
  for (std::int64_t r = r0; r <= r1; ++r) {
    for (std::int64_t c = c0; c <= c1; ++c) {
      const float X = static_cast<float>(c) + 0.5f, Y = static_cast<float>(r) + 0.5f;
      bool inside = false;
      for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
        if ((Y < p[i].y) != (Y < p[j].y) && X < (Y - p[i].y) * (p[j].x - p[i].x) / (p[j].y - p[i].y) + p[i].x) {
          inside = !inside;
        }
      }
      if (inside) {
        blend_pixel(target.data, target.index(static_cast<std::uint32_t>(c), static_cast<std::uint32_t>(r)), source,
                    BlendMode::Normal);
      }
    }
  }
}

// The clip as literally stated: every edge tested at every pixel centre.
inline void clip_every_edge(PixelView target, const std::vector<StrokePoint>& v) {
  for (std::uint32_t y = 0; y < target.height; ++y) {
    for (std::uint32_t x = 0; x < target.width; ++x) {
      const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
      bool inside = false;
      for (std::size_t i = 0; i < v.size(); ++i) {
        const StrokePoint& a = v[i];
        const StrokePoint& b = v[i == 0 ? v.size() - 1 : i - 1];
        if ((py < a.y) != (py < b.y) && px < (py - a.y) * (b.x - a.x) / (b.y - a.y) + a.x) inside = !inside;
      }
      if (!inside) std::fill_n(target.data + target.index(x, y), 4, std::uint8_t{0});
    }
  }
}

}  // namespace tessaryn::reference
