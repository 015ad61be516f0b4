// Rounded rectangles: the four-sample fill and ring.

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "column_runs.hpp"
#include "span_sinks.hpp"
#include "tessaryn/convert.hpp"
#include "tessaryn/raster/shapes.hpp"

namespace tessaryn {

namespace {

using column_runs::first_where_from;
using column_runs::Index;
using span_sinks::RecordSink;

Index trunc_index(float v) { return trunc_sat<Index>(v); }

// Where a sample lies against one axis of a rounded box: within the box's
// extent along it (edges included; a bound that is not a number admits
// nothing), and whether it lies between the two corner bands (lo + k to
// hi - k), where the rounding plays no part; a radius below 0.5 rounds nothing.
bool within(float lo, float hi, float s) { return lo <= s && s <= hi; }
bool clear_of_corners(float lo, float hi, float k, float s) {
  return k < 0.5f || (!(s < lo + k) && !(s > hi - k));
}

// Whether a sample lying in two corner bands lies within the corner's circle.
bool in_corner_circle(const RoundedBox& box, float sx, float sy) {
  const float k = box.radius;
  const float centre_x = sx < box.left + k ? box.left + k : box.right - k;
  const float centre_y = sy < box.top + k ? box.top + k : box.bottom - k;
  const float dx = sx - centre_x, dy = sy - centre_y;
  return dx * dx + dy * dy <= k * k;
}

// The two samples of one column (at + 0.25, + 0.75) or one row against a box,
// one bit per sample (bit 0 the first).
struct AxisBits {
  std::uint8_t within = 0;
  std::uint8_t clear = 0;
  bool all_within() const { return within == 3; }
  bool all_clear() const { return within == 3 && clear == 3; }
};

AxisBits axis_bits(float lo, float hi, float k, Index at) {
  AxisBits bits;
  const float samples[2] = {static_cast<float>(at) + 0.25f, static_cast<float>(at) + 0.75f};
  for (int i = 0; i < 2; ++i) {
    if (within(lo, hi, samples[i])) bits.within |= static_cast<std::uint8_t>(1 << i);
    if (clear_of_corners(lo, hi, k, samples[i])) bits.clear |= static_cast<std::uint8_t>(1 << i);
  }
  return bits;
}

int bit(std::uint8_t bits, int i) { return (bits >> i) & 1; }

// The rounded-box test of sample (i, j) of a pixel from the bits of its column
// and row: the decisions of inside_rounded_box, taken once per column and row
// instead of once per sample.
bool sample_inside(const RoundedBox& box, AxisBits column, AxisBits row, int i, int j, float sx, float sy) {
  if (!bit(column.within, i) || !bit(row.within, j)) return false;
  if (bit(column.clear, i) || bit(row.clear, j)) return true;
  return in_corner_circle(box, sx, sy);
}

// One box's bits for every visited column, with the run of columns whose two
// samples lie within the box (`full`) and the run of those also clear of its
// corners (`middle`); each condition holds on one interval of columns.
struct ColumnBits {
  std::vector<AxisBits> bits;
  Index first = 0;
  Index full_first = 0, full_end = 0;
  Index middle_first = 0, middle_end = 0;

  ColumnBits(const RoundedBox& box, Index c0, Index c1) : first(c0) {
    bits.reserve(static_cast<std::size_t>(c1 - c0));
    full_first = full_end = middle_first = middle_end = c1;
    bool in_full = false, in_middle = false;
    for (Index c = c0; c < c1; ++c) {
      const AxisBits b = axis_bits(box.left, box.right, box.radius, c);
      bits.push_back(b);
      track(in_full, full_first, full_end, b.all_within(), c);
      track(in_middle, middle_first, middle_end, b.all_clear(), c);
    }
  }
  const AxisBits& at(Index c) const { return bits[static_cast<std::size_t>(c - first)]; }

 private:
  static void track(bool& inside, Index& run_first, Index& run_end, bool holds, Index c) {
    if (holds && !inside && run_first == run_end) run_first = c, inside = true;
    if (!holds && inside) inside = false;
    if (holds && inside) run_end = c + 1;
  }
};

// A run of a row's columns whose pixels all have `inside` samples in a box.
struct RowRun {
  Index first = 0, end = 0;
  int inside = 0;
};

// With the row clear of the box's corners, every column whose samples lie
// within the box has all four inside; otherwise the columns clear of the
// corners have their samples inside exactly as the row's lie within the box.
RowRun row_run(const ColumnBits& columns, AxisBits row) {
  if (row.all_clear()) return {columns.full_first, columns.full_end, 4};
  return {columns.middle_first, columns.middle_end, 2 * (bit(row.within, 0) + bit(row.within, 1))};
}

// Blends rows r0 .. r1 - 1 and columns c0 .. c1 - 1 with the coverage alpha
// of each pixel's four samples inside `outer` and, when given, not inside
// `inner`, through `sink`. In each row one run of columns whose coverage
// follows from the bits alone is painted whole (a fill) or skipped (a ring's
// hole); only the pixels beside it are sampled one by one. Pixels whose
// alpha is 0 are left out.
template <class Sink>
void paint_samples(Sink& sink, Index r0, Index r1, Index c0, Index c1, const RoundedBox& outer,
                   const std::optional<RoundedBox>& inner, Rgba source) {
  if (c0 >= c1 || r0 >= r1) return;
  std::uint8_t alpha_for[5];
  for (int n = 0; n <= 4; ++n) alpha_for[n] = coverage_alpha(n, source.a);
  const ColumnBits outer_columns(outer, c0, c1);
  const std::optional<ColumnBits> inner_columns =
      inner ? std::optional<ColumnBits>(ColumnBits(*inner, c0, c1)) : std::nullopt;
  struct {
    Index left, full_first, full_end, right;
  } guess{c0, c0, c1, c1};
  for (Index r = r0; r < r1; ++r) {
    sink.begin_row(r);
    const AxisBits outer_row = axis_bits(outer.top, outer.bottom, outer.radius, r);
    if (outer_row.within == 0) continue;
    const AxisBits inner_row = inner ? axis_bits(inner->top, inner->bottom, inner->radius, r) : AxisBits{};
    RowRun run{c0, c0, 0};
    if (!inner) {
      run = row_run(outer_columns, outer_row);
    } else if (inner_row.all_within()) {
      // Columns with all four samples inside the inner box: the hole.
      run = row_run(*inner_columns, inner_row);
    }
    const float sy[2] = {static_cast<float>(r) + 0.25f, static_cast<float>(r) + 0.75f};
    auto count_inside = [&](Index c) {
      const AxisBits oc = outer_columns.at(c);
      const float sx[2] = {static_cast<float>(c) + 0.25f, static_cast<float>(c) + 0.75f};
      int inside = 0;
      for (int j = 0; j < 2; ++j) {
        for (int i = 0; i < 2; ++i) {
          bool in = sample_inside(outer, oc, outer_row, i, j, sx[i], sy[j]);
          if (in && inner) in = !sample_inside(*inner, inner_columns->at(c), inner_row, i, j, sx[i], sy[j]);
          inside += int{in};
        }
      }
      return inside;
    };
    auto sample_pixel = [&](Index c) {
      const std::uint8_t alpha = alpha_for[count_inside(c)];
      if (alpha != 0) sink.pixel(c, alpha);
    };
    Index run_first = std::clamp(run.first, c0, c1), run_end = std::clamp(run.end, run_first, c1);
    Index left = c0, right = c1;  // no sample is inside beyond these
    if (!inner && run_end > run_first && run.inside == 4) {
      // Along a row each sample is inside on one interval of columns, here
      // holding the run, so counts only grow toward the run: the columns with
      // any sample inside, and those with all four, are suffixes of the
      // columns before it and prefixes of those after it.
      // Each end is moved from the row before's, which costs the distance it
      // moves: about the corner's outline over all its rows.
      left = guess.left = first_where_from(guess.left, c0, run_first, [&](Index c) { return count_inside(c) > 0; });
      run_first = guess.full_first =
          first_where_from(guess.full_first, left, run_first, [&](Index c) { return count_inside(c) == 4; });
      run_end = guess.full_end =
          first_where_from(guess.full_end, run_end, c1, [&](Index c) { return count_inside(c) < 4; });
      right = guess.right = first_where_from(guess.right, run_end, c1, [&](Index c) { return count_inside(c) == 0; });
    }
    for (Index c = left; c < run_first; ++c) sample_pixel(c);
    if (!inner && run_end > run_first) {
      const std::uint8_t alpha = alpha_for[run.inside];
      if (alpha != 0) sink.run(run_first, run_end, alpha, alpha == source.a);
    }
    for (Index c = run_end; c < right; ++c) sample_pixel(c);
  }
}

}  // namespace

bool inside_rounded_box(const RoundedBox& box, float sx, float sy) {
  if (!within(box.left, box.right, sx) || !within(box.top, box.bottom, sy)) return false;
  if (clear_of_corners(box.left, box.right, box.radius, sx) || clear_of_corners(box.top, box.bottom, box.radius, sy)) {
    return true;
  }
  return in_corner_circle(box, sx, sy);
}

std::uint8_t coverage_alpha(int inside, std::uint8_t alpha) {
  if (inside <= 0) return 0;
  const float coverage = static_cast<float>(inside) * 0.25f;
  if (coverage >= 0.999f) return alpha;
  return round_sat<std::uint8_t>(coverage * static_cast<float>(alpha));
}

namespace {

// The rounded fill of (x, y, w, h) with corner radius q through `sink` on a
// width x height layer: rows floor(y) .. ceil(y + h) - 1 and the columns
// likewise, within the layer.
template <class Sink>
void fill_samples(Sink& sink, std::uint32_t width, std::uint32_t height, float x, float y, float w, float h, float q,
                  Rgba source) {
  const Index r0 = std::max<Index>(trunc_index(std::floor(y)), 0);
  const Index r1 = std::min<Index>(height, trunc_index(std::ceil(y + h)));
  const Index c0 = std::max<Index>(trunc_index(std::floor(x)), 0);
  const Index c1 = std::min<Index>(width, trunc_index(std::ceil(x + w)));
  paint_samples(sink, r0, r1, c0, c1, RoundedBox{x, y, x + w, y + h, q}, std::nullopt, source);
}

}  // namespace

void fill_rounded_rect(PixelView target, float x, float y, float w, float h, float q, Rgba source) {
  if (source.a == 0) return;
  // Its runs first, then the pixels, in bands of rows when there are many.
  thread_local ShapeSpans shape;
  rounded_rect_spans(target.width, target.height, x, y, w, h, q, source.a, shape);
  paint_spans_in_bands(target, shape, source);
}

void rounded_rect_spans(std::uint32_t width, std::uint32_t height, float x, float y, float w, float h, float q,
                        std::uint8_t alpha, ShapeSpans& out) {
  RecordSink sink(out);
  // Only the source's alpha plays a part in where, and at what alpha, the
  // pixels are painted.
  if (alpha != 0) fill_samples(sink, width, height, x, y, w, h, q, Rgba{0, 0, 0, alpha});
  sink.finish();
}

void stroke_rounded_rect(PixelView target, float x, float y, float w, float h, float q, float s, Rgba source) {
  if (source.a == 0) return;
  const float half = s / 2.0f;
  const RoundedBox outer{x - half, y - half, x + w + half, y + h + half, q + half};
  const RoundedBox inner{x + half, y + half, x + w - half, y + h - half, std::fmaxf(q - half, 0.0f)};
  const float height = static_cast<float>(target.height), width = static_cast<float>(target.width);
  const Index r0 = trunc_index(std::fmaxf(y - half, 0.0f));
  const Index r1 = std::min<Index>(target.height, trunc_index(std::fminf(y + h + half, height)));
  const Index c0 = trunc_index(std::fmaxf(x - half, 0.0f));
  const Index c1 = std::min<Index>(target.width, trunc_index(std::fminf(x + w + half, width)));
  // Its runs first, then the pixels, in bands of rows when there are many.
  thread_local ShapeSpans shape;
  RecordSink sink(shape);
  paint_samples(sink, r0, r1, c0, c1, outer, inner, Rgba{0, 0, 0, source.a});
  sink.finish();
  paint_spans_in_bands(target, shape, source);
}

}  // namespace tessaryn
