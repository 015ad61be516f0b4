// The even-odd polygon fill (by two edge chains where the polygon rises and
// falls once, by the edge sweep otherwise) and the sweep itself.

#include "tessaryn/raster/polygon.hpp"

#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <limits>
#include <utility>

#include "column_runs.hpp"
#include "row_spans.hpp"
#include "tessaryn/convert.hpp"
#include "tessaryn/raster/flat_blender.hpp"
#include "tessaryn/raster/layer_scratch.hpp"

namespace tessaryn {

namespace {

using row_spans::ByteSpan;

float scan_line(column_runs::Index y) { return static_cast<float>(y) + 0.5f; }

// Rows below this keep y + 0.5 exact in f32, and y - 0.5 for y between
// their scan lines.
constexpr std::uint32_t kExactRows = 1u << 22;

// The first of the rows first .. end - 1 whose scan line lies at or below
// `y` on the canvas (y <= Y), or end.
std::uint32_t first_row_reaching(float y, std::uint32_t first, std::uint32_t end) {
  if (first >= end || y <= scan_line(first)) return first;
  if (!(y <= scan_line(end - 1))) return end;
  if (end <= kExactRows) {
    // Between the first scan line and the last, y - 0.5 is exact and the
    // row sought is its ceiling.
    const float t = y - 0.5f;
    const std::uint32_t whole = trunc_sat<std::uint32_t>(t);
    return whole + (static_cast<float>(whole) < t ? 1 : 0);
  }
  // Started near y - 0.5, the search settles the exact f32 comparison in a
  // step or two.
  const column_runs::Index guess = trunc_sat<column_runs::Index>(std::ceil(y - 0.5f));
  return static_cast<std::uint32_t>(
      column_runs::first_where_from(guess, first, end, [y](column_runs::Index row) { return y <= scan_line(row); }));
}

// Columns floor(xa) .. floor(xb) limited to the canvas, as a row's byte
// range; empty when they miss it.
ByteSpan span_bytes(std::uint32_t width, float xa, float xb) {
  assert(xa <= xb);  // crossings sorted, NaNs dropped
  if (width <= (1u << 24)) {
    // floor(x) is trunc(x) for the x >= 0 left, and the width is exact.
    const float columns = static_cast<float>(width);
    if (!(xa < columns) || xb < 0.0f) return {};
    const std::uint32_t first = xa <= 0.0f ? 0 : trunc_sat<std::uint32_t>(xa);
    const std::uint32_t last = xb >= columns - 1.0f ? width - 1 : trunc_sat<std::uint32_t>(xb);
    return {std::size_t{first} * 4, (std::size_t{last} + 1) * 4};
  }
  const std::int64_t first = std::max<std::int64_t>(trunc_sat<std::int64_t>(std::floor(xa)), 0);
  const std::int64_t last = std::min<std::int64_t>(trunc_sat<std::int64_t>(std::floor(xb)), std::int64_t{width} - 1);
  if (first > last) return {};
  return {static_cast<std::size_t>(first) * 4, static_cast<std::size_t>(last + 1) * 4};
}

// Rows below the one painted whose columns are guessed from its own and
// fetched early, when the rows' runs are found one row at a time.
constexpr std::uint32_t kGuessedRowsAhead = 2;

// Columns floor(xa) .. floor(xb) of the row starting at `row`, limited to
// the canvas. The same columns of the row starting at `ahead` (when not
// null) are fetched while this one is painted: the shape's later rows mostly
// cover them.
void paint_span(std::uint8_t* row, const std::uint8_t* ahead, std::uint32_t width, float xa, float xb,
                FlatBlender& blender) {
  const ByteSpan span = span_bytes(width, xa, xb);
  if (span.begin == span.end) return;
  if (ahead != nullptr) row_spans::prefetch(ahead, span);
  blender.blend_run(row + span.begin, (span.end - span.begin) / 4);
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

// Crossings of `edge` with rows first .. end - 1 by the fill's formula, to
// out[0 .. end - first - 1], four rows at a time: up to three values past
// them are written too (whatever the formula gives there), as they are for
// end == first. Lane by lane the same IEEE operations as the scalar formula,
// so each crossing is the same float (rows below kExactRows).
void edge_crossings(const PolygonEdge& edge, std::uint32_t first, std::uint32_t end, float* out) {
  const __m128 xi = _mm_set1_ps(edge.xi), yi = _mm_set1_ps(edge.yi);
  const __m128 dx = _mm_set1_ps(edge.xj - edge.xi), dy = _mm_set1_ps(edge.yj - edge.yi);
  const __m128 half = _mm_set1_ps(0.5f);
  __m128i rows = _mm_add_epi32(_mm_set1_epi32(static_cast<std::int32_t>(first)), _mm_setr_epi32(0, 1, 2, 3));
  std::uint32_t y = first;
  do {
    const __m128 scan = _mm_add_ps(_mm_cvtepi32_ps(rows), half);
    _mm_storeu_ps(out, _mm_add_ps(_mm_mul_ps(dx, _mm_div_ps(_mm_sub_ps(scan, yi), dy)), xi));
    rows = _mm_add_epi32(rows, _mm_set1_epi32(4));
    out += 4;
    y += 4;
  } while (y < end);
}

// The fill of a polygon whose vertex rows (the first row each vertex
// reaches), taken round it, rise from a lowest to a highest and fall back:
// every convex polygon, and every ellipse or circle drawn as one. Its edges
// then form two chains from the lowest vertex to the highest, forward and
// backward, each crossing every row between exactly once, so each row's
// crossings are one from each chain: no sweep, no sort. The chains' rows are
// known before any pixel is painted, so rows a few ahead are fetched by
// their exact columns.
//
// Returns false for any other polygon (and for one with a vertex y that is
// not a number); the rows are y0 .. y1 as fill_polygon_pixels finds them.
class TwoChainFill {
 public:
  bool spans(std::uint32_t width, std::uint32_t height, std::span<const StrokePoint> v, std::uint32_t y0,
             std::uint32_t y1, ShapeSpans& out);

 private:
  std::vector<std::uint32_t> rows_;  // per vertex
  std::vector<float> chains_;        // the two chains' crossings, row by row
};

bool TwoChainFill::spans(std::uint32_t width, std::uint32_t height, std::span<const StrokePoint> v, std::uint32_t y0,
                         std::uint32_t y1, ShapeSpans& out) {
  const std::size_t n = v.size();
  if (n < 2 || height > kExactRows) return false;
  if (rows_.size() < n) rows_.resize(n);
  std::uint32_t low = std::numeric_limits<std::uint32_t>::max(), high = 0;
  std::size_t lowest = 0;
  for (std::size_t k = 0; k < n; ++k) {
    if (std::isnan(v[k].y)) return false;
    const std::uint32_t row = first_row_reaching(v[k].y, y0, y1 + 1);
    rows_[k] = row;
    if (row < low) low = row, lowest = k;
    high = std::max(high, row);
  }
  // Rising and falling once round the polygon: two changes of direction
  // (steps between equal rows passed over).
  int turns = 0, last = 0, first = 0;
  for (std::size_t k = 0; k < n; ++k) {
    const std::uint32_t a = rows_[k], b = rows_[k + 1 == n ? 0 : k + 1];
    const int step = (a < b) - (b < a);
    turns += step != 0 && last != 0 && step != last;
    first = first == 0 ? step : first;
    last = step == 0 ? last : step;
  }
  if (last != first) ++turns;
  if (turns > 2) return false;
  out.clear();
  if (low == high) return true;  // no edge crosses a row

  const std::size_t count = high - low, stride = count + 4;
  if (chains_.size() < 2 * stride) chains_.resize(2 * stride);
  float* const forward = chains_.data();
  float* const backward = forward + stride;
  const auto next = [n](std::size_t k) { return k + 1 == n ? 0 : k + 1; };
  const auto previous = [n](std::size_t k) { return k == 0 ? n - 1 : k - 1; };
  // Edge k runs from vertex k to vertex k + 1 whichever chain it is in.
  for (std::size_t k = lowest; rows_[k] != high; k = next(k)) {
    const std::size_t j = next(k);
    edge_crossings({v[k].x, v[k].y, v[j].x, v[j].y}, rows_[k], rows_[j], forward + (rows_[k] - low));
  }
  for (std::size_t k = lowest; rows_[k] != high; k = previous(k)) {
    const std::size_t i = previous(k);
    edge_crossings({v[i].x, v[i].y, v[k].x, v[k].y}, rows_[k], rows_[i], backward + (rows_[k] - low));
  }

  out.first_row = low;
  out.spans.resize(count);
  for (std::size_t r = 0; r < count; ++r) {
    const float a = forward[r], b = backward[r];
    // A crossing that is not a number is dropped, leaving the other alone.
    out.spans[r] = std::isnan(a) || std::isnan(b) ? ByteSpan{} : span_bytes(width, std::min(a, b), std::max(a, b));
  }
  return true;
}

// The rows fill_polygon_pixels scans: y0 .. y1, none when y0 > y1.
std::pair<std::uint32_t, std::uint32_t> scanned_rows(std::uint32_t height, std::span<const StrokePoint> vertices) {
  float min_y = std::numeric_limits<float>::infinity();
  float max_y = -min_y;
  for (const StrokePoint& v : vertices) {
    // Comparisons rather than fminf and fmaxf, which are calls: a y that is
    // not a number fails both and is passed over all the same.
    if (v.y < min_y) min_y = v.y;
    if (v.y > max_y) max_y = v.y;
  }
  return {trunc_sat<std::uint32_t>(std::fmaxf(min_y, 0.0f)),
          trunc_sat<std::uint32_t>(std::fminf(max_y, static_cast<float>(height - 1)))};
}

}  // namespace

void EdgeSweep::start(std::span<const StrokePoint> vertices, EdgeOrder order, std::uint32_t first_row,
                      std::uint32_t end_row) {
  edges_.clear();
  next_ = 0;
  active_.clear();
  active_end_.clear();
  reaching_.clear();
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
  // An edge that ends gives its place to the last: the order is free, and
  // the rest stay where they are.
  for (std::size_t k = 0; k < active_.size();) {
    if (active_end_[k] > y) {
      ++k;
      continue;
    }
    active_[k] = active_.back();
    active_end_[k] = active_end_.back();
    active_.pop_back();
    active_end_.pop_back();
  }
  return active_;
}

std::span<const EdgeSweep::Spanned> EdgeSweep::reaching(std::uint32_t y, std::uint32_t y_end) {
  assert(y >= last_y_ && y < y_end);
#ifndef NDEBUG
  last_y_ = y;
#endif
  for (; next_ < edges_.size() && edges_[next_].first < y_end; ++next_) reaching_.push_back(edges_[next_]);
  for (std::size_t k = 0; k < reaching_.size();) {
    if (reaching_[k].end > y) {
      ++k;
      continue;
    }
    reaching_[k] = reaching_.back();
    reaching_.pop_back();
  }
  return reaching_;
}

namespace {

// Rows EvenOddRows takes together: each edge is read once for them, and
// their columns' parities, a bit each (16 KiB for rows of 4096 columns), stay
// in the first-level cache while crossings land in them at random.
constexpr std::uint32_t kRowsTogether = 32;
static_assert(kRowsTogether % 4 == 0 && kRowsTogether <= 32, "one bit a row, four rows at a time");

// Where each crossing of `e` with the scan lines of rows first_row ..
// end_row - 1 (at most kRowsTogether) is placed among columns first .. end - 1
// (first < end), to places[0 ..]; returns the rows' crossings that are
// numbers, one bit a row from the lowest. A crossing is
// xc = (Y - yi) * (xj - xi) / (yj - yi) + xi, found four rows at a time with
// the same IEEE operations lane by lane, so each is the same float as the
// scalar formula. It is placed at the first column whose centre it does not
// lie right of, or at end: first_row_reaching's answer, a column's centre
// lying where a row's scan line does. Below kExactRows columns that is the
// ceiling of xc - 0.5 limited to first .. end: between the first centre and
// the last, xc - 0.5 and each centre c + 0.5 are exact, and rounding keeps
// xc - 0.5 at or below first for xc at or left of the first centre, above
// end - 1 for xc right of the last.
std::uint32_t place_crossings(const PolygonEdge& e, std::uint32_t first_row, std::uint32_t end_row, std::uint32_t first,
                              std::uint32_t end, std::uint32_t* places) {
  const __m128 xi = _mm_set1_ps(e.xi), yi = _mm_set1_ps(e.yi);
  const __m128 dx = _mm_set1_ps(e.xj - e.xi), dy = _mm_set1_ps(e.yj - e.yi);
  const __m128 half = _mm_set1_ps(0.5f);
  const __m128 lowest = _mm_set1_ps(static_cast<float>(first)), highest = _mm_set1_ps(static_cast<float>(end));
  const bool exact = end <= kExactRows;
  std::uint32_t numbers = 0;
  __m128i rows = _mm_add_epi32(_mm_set1_epi32(static_cast<std::int32_t>(first_row)), _mm_setr_epi32(0, 1, 2, 3));
  for (std::uint32_t k = 0; first_row + k < end_row; k += 4) {
    const __m128 scan = _mm_add_ps(_mm_cvtepi32_ps(rows), half);
    const __m128 x = _mm_add_ps(_mm_div_ps(_mm_mul_ps(_mm_sub_ps(scan, yi), dx), dy), xi);
    numbers |= static_cast<std::uint32_t>(_mm_movemask_ps(_mm_cmpord_ps(x, x))) << k;
    if (exact) {
      // Limited to first .. end (a lane that is not a number is not read), the
      // truncation is exact and the ceiling one more where it falls short.
      const __m128 t = _mm_min_ps(_mm_max_ps(_mm_sub_ps(x, half), lowest), highest);
      const __m128i whole = _mm_cvttps_epi32(t);
      const __m128i short_of = _mm_castps_si128(_mm_cmplt_ps(_mm_cvtepi32_ps(whole), t));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(places + k), _mm_sub_epi32(whole, short_of));
    } else {
      float xs[4];
      _mm_storeu_ps(xs, x);
      for (std::uint32_t lane = 0; lane < 4; ++lane) places[k + lane] = first_row_reaching(xs[lane], first, end);
    }
    rows = _mm_add_epi32(rows, _mm_set1_epi32(4));
  }
  return numbers;
}

}  // namespace

void EvenOddRows::scan(EdgeSweep& sweep, std::uint32_t first_row, std::uint32_t end_row, std::uint32_t first,
                       std::uint32_t end,
                       const std::function<void(std::uint32_t y, std::span<const ColumnSpan> runs)>& use) {
  if (first >= end) {
    for (std::uint32_t y = first_row; y < end_row; ++y) use(y, {});
    return;
  }
  // Places first .. end, a bit each; a row's bits fill whole words.
  const std::size_t places_per_row = std::size_t{end - first} + 1;
  const std::size_t words = (places_per_row + 63) / 64;
  const auto add = [this](std::uint32_t a, std::uint32_t b) {
    if (a >= b) return;
    if (!runs_.empty() && runs_.back().end == a) {
      runs_.back().end = b;
    } else {
      runs_.push_back({a, b});
    }
  };
  for (std::uint32_t g = first_row; g < end_row;) {
    const std::uint32_t g_end = end_row - g <= kRowsTogether ? end_row : g + kRowsTogether;
    odd_.assign((g_end - g) * words, 0);
    // Held here, not reached through the vector: a word written could be any
    // object, the vector's own pointer included, which would then be read
    // again at every crossing.
    std::uint64_t* const odd = odd_.data();
    std::uint32_t places[kRowsTogether + 3];
    for (const EdgeSweep::Spanned& e : sweep.reaching(g, g_end)) {
      const std::uint32_t r0 = std::max(e.first, g), r1 = std::min(e.end, g_end);
      const std::uint32_t numbers = place_crossings(e.edge, r0, r1, first, end, places);
      std::uint64_t* row = odd + (r0 - g) * words;
      for (std::uint32_t k = 0; k < r1 - r0; ++k, row += words) {
        const std::uint32_t place = places[k] - first;
        row[place / 64] ^= std::uint64_t{(numbers >> k) & 1u} << (place % 64);
      }
    }
    // A crossing placed at column b lies right of the centres of the columns
    // before b alone: along the row, the count of crossings right of the
    // centre changes parity at each column holding an odd number of places.
    for (std::uint32_t y = g; y < g_end; ++y) {
      runs_.clear();
      const std::uint64_t* const row = odd + (y - g) * words;
      // Left of the first column all the row's crossings lie right: as many
      // as its columns holding an odd number, whatever their parity.
      unsigned odd_columns = 0;
      for (std::size_t w = 0; w < words; ++w) odd_columns += static_cast<unsigned>(std::popcount(row[w]));
      bool inside = odd_columns % 2 == 1;
      std::uint32_t from = first;
      for (std::size_t w = 0; w < words; ++w) {
        for (std::uint64_t bits = row[w]; bits != 0; bits &= bits - 1) {
          const std::size_t place = w * 64 + static_cast<std::size_t>(std::countr_zero(bits));
          // The place past the last column counts in the parity alone.
          if (place + 1 == places_per_row) break;
          const auto c = first + static_cast<std::uint32_t>(place);
          if (inside) add(from, c);
          from = c;
          inside = !inside;
        }
      }
      if (inside) add(from, end);
      use(y, runs_);
    }
    g = g_end;
  }
}

bool polygon_spans(std::uint32_t width, std::uint32_t height, std::span<const StrokePoint> vertices, ShapeSpans& out) {
  if (width == 0 || height == 0) {
    out.clear();
    return true;
  }
  const auto [y0, y1] = scanned_rows(height, vertices);
  if (y0 > y1) {
    out.clear();
    return true;
  }
  thread_local TwoChainFill two_chains;
  return two_chains.spans(width, height, vertices, y0, y1, out);
}

void fill_polygon_pixels(PixelView target, std::span<const StrokePoint> vertices, Rgba source) {
  if (source.a == 0) return;
  ShapeSpans& shape = scratch_shape();
  if (polygon_spans(target.width, target.height, vertices, shape)) {
    paint_spans_in_bands(target, shape, source);
    return;
  }
  // Not two chains: rows to scan remain.
  const auto [y0, y1] = scanned_rows(target.height, vertices);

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
    const std::uint8_t* ahead =
        y1 - y >= kGuessedRowsAhead ? target.data + target.index(0, y + kGuessedRowsAhead) : nullptr;
    for (std::size_t k = 0; k + 1 < crossings.size(); k += 2) {
      paint_span(row, ahead, target.width, crossings[k], crossings[k + 1], blender);
    }
  }
}

}  // namespace tessaryn
