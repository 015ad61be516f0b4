// The even-odd polygon fill and the edge sweep behind it.

#include "tessaryn/raster/polygon.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <utility>

#include "column_runs.hpp"
#include "tessaryn/convert.hpp"
#include "tessaryn/raster/flat_blender.hpp"

namespace tessaryn {

namespace {

float scan_line(column_runs::Index y) { return static_cast<float>(y) + 0.5f; }

// The first of the rows first .. end - 1 whose scan line lies at or below
// `y` on the canvas (y <= Y), or end. Started near y - 0.5, the search settles
// the exact f32 comparison in a step or two.
std::uint32_t first_row_reaching(float y, std::uint32_t first, std::uint32_t end) {
  const column_runs::Index guess = trunc_sat<column_runs::Index>(std::ceil(y - 0.5f));
  return static_cast<std::uint32_t>(
      column_runs::first_where_from(guess, first, end, [y](column_runs::Index row) { return y <= scan_line(row); }));
}

// Rows ahead of the one painted whose pixels are fetched early.
constexpr std::uint32_t kRowsAhead = 2;

// Columns floor(xa) .. floor(xb) of the row starting at `row`, limited to
// the canvas. Each row of a shape lies a whole layer row from the last, too
// far for the processor to foresee, so the same columns of the row starting
// at `ahead` (when not null) are fetched while this one is painted: the
// shape's later rows mostly cover them.
void paint_span(std::uint8_t* row, const std::uint8_t* ahead, std::uint32_t width, float xa, float xb,
                FlatBlender& blender) {
  assert(xa <= xb);  // crossings sorted, NaNs dropped
  const std::int64_t first = std::max<std::int64_t>(trunc_sat<std::int64_t>(std::floor(xa)), 0);
  const std::int64_t last = std::min<std::int64_t>(trunc_sat<std::int64_t>(std::floor(xb)), std::int64_t{width} - 1);
  if (first > last) return;
  const auto begin = static_cast<std::size_t>(first) * 4, end = static_cast<std::size_t>(last + 1) * 4;
  if (ahead != nullptr) {
    for (std::size_t at = begin; at < end; at += 64) __builtin_prefetch(ahead + at, 1);
    __builtin_prefetch(ahead + end - 1, 1);
  }
  blender.blend_run(row + begin, (end - begin) / 4);
}

// Ascending order. Rows of most shapes cross two or four edges, where moving
// each value into place beats the general sort; equal values are
// interchangeable, so any correct order paints the same.
void sort_crossings(std::vector<float>& xs) {
  if (xs.size() > 16) {
    std::ranges::sort(xs);
    return;
  }
  for (std::size_t i = 1; i < xs.size(); ++i) {
    const float v = xs[i];
    std::size_t j = i;
    for (; j > 0 && v < xs[j - 1]; --j) xs[j] = xs[j - 1];
    xs[j] = v;
  }
}

}  // namespace

void EdgeSweep::start(std::span<const StrokePoint> vertices, EdgeOrder order, std::uint32_t first_row,
                      std::uint32_t end_row) {
  edges_.clear();
  next_ = 0;
  active_.clear();
  active_end_.clear();
  last_y_ = 0;
  if (first_row >= end_row || vertices.empty()) return;
  const std::size_t n = vertices.size();
  vertex_rows_.resize(n);
  for (std::size_t k = 0; k < n; ++k) {
    const float y = vertices[k].y;
    vertex_rows_[k] = std::isnan(y) ? first_row : first_row_reaching(y, first_row, end_row);
  }
  const auto other_end = [order, n](std::size_t k) {
    if (order == EdgeOrder::Forward) return k + 1 == n ? 0 : k + 1;
    return k == 0 ? n - 1 : k - 1;
  };
  // An edge crosses the rows from the first its lower end reaches up to the
  // first its upper end reaches; which rows a y reaches grows with y.
  const auto each_edge = [&](auto&& use) {
    for (std::size_t k = 0; k < n; ++k) {
      const std::size_t j = other_end(k);
      const StrokePoint& a = vertices[k];
      const StrokePoint& b = vertices[j];
      if (std::isnan(a.y) || std::isnan(b.y) || a.y == b.y) continue;
      const std::uint32_t first = std::min(vertex_rows_[k], vertex_rows_[j]);
      const std::uint32_t end = std::max(vertex_rows_[k], vertex_rows_[j]);
      if (first != end) use(Spanned{PolygonEdge{a.x, a.y, b.x, b.y}, first, end});
    }
  };
  // starts_[r + 1] counts the edges first crossing row first_row + r; summed,
  // starts_[r] is where that row's edges go in the order.
  starts_.assign(std::size_t{end_row - first_row} + 1, 0);
  each_edge([&](const Spanned& e) { ++starts_[e.first - first_row + 1]; });
  for (std::size_t r = 1; r < starts_.size(); ++r) starts_[r] += starts_[r - 1];
  edges_.resize(starts_.back());
  each_edge([&](const Spanned& e) { edges_[starts_[e.first - first_row]++] = e; });
}

std::span<const PolygonEdge> EdgeSweep::crossing(std::uint32_t y) {
  assert(y >= last_y_);
#ifndef NDEBUG
  last_y_ = y;
#endif
  for (; next_ < edges_.size() && edges_[next_].first <= y; ++next_) {
    active_.push_back(edges_[next_].edge);
    active_end_.push_back(edges_[next_].end);
  }
  std::size_t kept = 0;
  for (std::size_t k = 0; k < active_.size(); ++k) {
    if (active_end_[k] <= y) continue;
    active_[kept] = active_[k];
    active_end_[kept] = active_end_[k];
    ++kept;
  }
  active_.resize(kept);
  active_end_.resize(kept);
  return active_;
}

void fill_polygon_pixels(PixelView target, std::span<const StrokePoint> vertices, Rgba source) {
  if (source.a == 0 || target.width == 0 || target.height == 0) return;
  float min_y = std::numeric_limits<float>::infinity();
  float max_y = -min_y;
  for (const StrokePoint& v : vertices) {
    // Comparisons rather than fminf and fmaxf, which are calls: a y that is
    // not a number fails both and is passed over all the same.
    if (v.y < min_y) min_y = v.y;
    if (v.y > max_y) max_y = v.y;
  }
  const std::uint32_t y0 = trunc_sat<std::uint32_t>(std::fmaxf(min_y, 0.0f));
  const std::uint32_t y1 = trunc_sat<std::uint32_t>(std::fminf(max_y, static_cast<float>(target.height - 1)));
  if (y0 > y1) return;

  // Kept from call to call on this thread: shapes are filled one after
  // another, and their rows need no storage of their own.
  thread_local EdgeSweep sweep;
  thread_local std::vector<float> crossings;
  sweep.start(vertices, EdgeOrder::Forward, y0, y1 + 1);
  FlatBlender blender(source);
  for (std::uint32_t y = y0; y <= y1; ++y) {
    const float scan = scan_line(y);
    crossings.clear();
    for (const PolygonEdge& e : sweep.crossing(y)) {
      const float x = (e.xj - e.xi) * ((scan - e.yi) / (e.yj - e.yi)) + e.xi;
      // Only edges of enormous extent give NaN here (inf * 0); such a crossing
      // has no place in the order and is dropped.
      if (!std::isnan(x)) crossings.push_back(x);
    }
    sort_crossings(crossings);
    std::uint8_t* row = target.data + target.index(0, y);
    const std::uint8_t* ahead = y1 - y >= kRowsAhead ? target.data + target.index(0, y + kRowsAhead) : nullptr;
    for (std::size_t k = 0; k + 1 < crossings.size(); k += 2) {
      paint_span(row, ahead, target.width, crossings[k], crossings[k + 1], blender);
    }
  }
}

}  // namespace tessaryn
