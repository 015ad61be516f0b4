// Rounded rectangles: the four-sample fill and ring.

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "column_runs.hpp"
#include "span_sinks.hpp"
#include "tessaryn/convert.hpp"
#include "tessaryn/raster/layer_scratch.hpp"
#include "tessaryn/raster/shapes.hpp"

namespace tessaryn {

namespace {

using column_runs::first_where_from;
using column_runs::Index;
using column_runs::Run;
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

// Along a row, each of a pixel's four samples lies inside a rounded box on
// one run of columns: within the box's extent, the samples clear of the
// corners are inside, those left of them inside on a suffix (the distance to
// the left corners' centre shrinks toward them) and those right of them on a
// prefix. So a row's count of samples inside follows from four runs per box,
// and the row is painted as the few runs of columns where that count is
// constant, whatever the box's size: its cost and the runs it records go with
// its rows and the length of its outline, not its pixels.

// For one of a column's two samples (at + 0.25 or + 0.75): the columns where
// it lies within the box's extent, those of them also clear of the corners,
// and the first column whose sample is not left of the left corners' centre.
struct SampleColumns {
  Run within, clear;
  Index split = 0;
};

// The runs of columns where each sample of a row lies inside one box; each
// end is moved from the row before's, at the cost of the distance it moves.
class BoxRuns {
 public:
  BoxRuns(const RoundedBox& box, Index c0, Index c1) : box_(box), first_(c0) {
    bits_.reserve(static_cast<std::size_t>(c1 - c0));
    for (int i = 0; i < 2; ++i) columns_[i] = {{c1, c1}, {c1, c1}, c1};
    for (Index c = c0; c < c1; ++c) {
      const AxisBits b = axis_bits(box.left, box.right, box.radius, c);
      bits_.push_back(b);
      for (int i = 0; i < 2; ++i) {
        extend(columns_[i].within, bit(b.within, i) != 0, c);
        extend(columns_[i].clear, bit(b.within, i) != 0 && bit(b.clear, i) != 0, c);
        if (columns_[i].split == c1 && !(sample_x(c, i) < box.left + box.radius)) columns_[i].split = c;
      }
    }
    for (Index& g : guess_first_) g = c0;
    for (Index& g : guess_end_) g = c0;
  }

  // Sample (i, j)'s run of row `row` (sample row j at sy).
  Run next(const AxisBits& row, int i, int j, float sy) {
    const SampleColumns& s = columns_[i];
    if (!bit(row.within, j) || s.within.empty()) return {};
    if (bit(row.clear, j)) return s.within;
    const auto inside = [&](Index c) { return sample_inside(box_, at(c), row, i, j, sample_x(c, i), sy); };
    const Index split = std::clamp(s.split, s.within.first, s.within.end);
    Index seed = 0;
    if (!s.clear.empty()) {
      seed = s.clear.first;
    } else if (split > s.within.first && inside(split - 1)) {
      seed = split - 1;
    } else if (split < s.within.end && inside(split)) {
      seed = split;
    } else {
      return {};
    }
    Index& first = guess_first_[2 * j + i];
    Index& end = guess_end_[2 * j + i];
    first = first_where_from(first, s.within.first, seed, inside);
    end = first_where_from(end, seed + 1, s.within.end, [&](Index c) { return !inside(c); });
    return {first, end};
  }

 private:
  static float sample_x(Index c, int i) { return static_cast<float>(c) + (i == 0 ? 0.25f : 0.75f); }
  const AxisBits& at(Index c) const { return bits_[static_cast<std::size_t>(c - first_)]; }
  // Grows `run` by column c where `holds`, the columns coming in order.
  static void extend(Run& run, bool holds, Index c) {
    if (!holds) return;
    if (run.empty()) run.first = c;
    run.end = c + 1;
  }

  const RoundedBox& box_;
  Index first_;
  std::vector<AxisBits> bits_;
  SampleColumns columns_[2];
  Index guess_first_[4], guess_end_[4];
};

// Blends rows r0 .. r1 - 1 and columns c0 .. c1 - 1 with the coverage alpha
// of each pixel's four samples inside `outer` and, when given, not inside
// `inner`, through `sink`, as runs of columns of one alpha. Pixels whose
// alpha is 0 are left out.
template <class Sink>
void paint_samples(Sink& sink, Index r0, Index r1, Index c0, Index c1, const RoundedBox& outer,
                   const std::optional<RoundedBox>& inner, Rgba source) {
  if (c0 >= c1 || r0 >= r1) return;
  std::uint8_t alpha_for[5];
  for (int n = 0; n <= 4; ++n) alpha_for[n] = coverage_alpha(n, source.a);
  BoxRuns outer_runs(outer, c0, c1);
  std::optional<BoxRuns> inner_runs;
  if (inner) inner_runs.emplace(*inner, c0, c1);
  // Where the count of samples inside changes along the row: +1 where a
  // sample's run starts, -1 where it ends; two runs per sample at most.
  struct Step {
    Index at;
    int change;
  };
  Step steps[16];
  for (Index r = r0; r < r1; ++r) {
    sink.begin_row(r);
    const AxisBits outer_row = axis_bits(outer.top, outer.bottom, outer.radius, r);
    if (outer_row.within == 0) continue;
    const AxisBits inner_row = inner ? axis_bits(inner->top, inner->bottom, inner->radius, r) : AxisBits{};
    const float sy[2] = {static_cast<float>(r) + 0.25f, static_cast<float>(r) + 0.75f};
    int count = 0;
    const auto add = [&](Run run) {
      if (run.empty()) return;
      steps[count++] = {run.first, 1};
      steps[count++] = {run.end, -1};
    };
    for (int j = 0; j < 2; ++j) {
      for (int i = 0; i < 2; ++i) {
        const Run in_outer = outer_runs.next(outer_row, i, j, sy[j]);
        const Run in_inner = inner_runs ? inner_runs->next(inner_row, i, j, sy[j]) : Run{};
        if (in_inner.empty()) {
          add(in_outer);
        } else {
          add({in_outer.first, std::min(in_outer.end, in_inner.first)});
          add({std::max(in_outer.first, in_inner.end), in_outer.end});
        }
      }
    }
    std::sort(steps, steps + count, [](const Step& a, const Step& b) { return a.at < b.at; });
    int inside = 0;
    for (int k = 0; k < count;) {
      const Index from = steps[k].at;
      for (; k < count && steps[k].at == from; ++k) inside += steps[k].change;
      if (k == count) break;
      const std::uint8_t alpha = alpha_for[inside];
      if (alpha != 0) sink.run(from, steps[k].at, alpha, alpha == source.a);
    }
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
  ShapeSpans& shape = scratch_shape();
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

void rounded_ring_spans(std::uint32_t width, std::uint32_t height, float x, float y, float w, float h, float q,
                        float s, std::uint8_t alpha, ShapeSpans& out) {
  RecordSink sink(out);
  if (alpha != 0) {
    const float half = s / 2.0f;
    const RoundedBox outer{x - half, y - half, x + w + half, y + h + half, q + half};
    const RoundedBox inner{x + half, y + half, x + w - half, y + h - half, std::fmaxf(q - half, 0.0f)};
    const float bottom = static_cast<float>(height), right = static_cast<float>(width);
    const Index r0 = trunc_index(std::fmaxf(y - half, 0.0f));
    const Index r1 = std::min<Index>(height, trunc_index(std::fminf(y + h + half, bottom)));
    const Index c0 = trunc_index(std::fmaxf(x - half, 0.0f));
    const Index c1 = std::min<Index>(width, trunc_index(std::fminf(x + w + half, right)));
    paint_samples(sink, r0, r1, c0, c1, outer, inner, Rgba{0, 0, 0, alpha});
  }
  sink.finish();
}

void stroke_rounded_rect(PixelView target, float x, float y, float w, float h, float q, float s, Rgba source) {
  if (source.a == 0) return;
  // Its runs first, then the pixels, in bands of rows when there are many.
  ShapeSpans& shape = scratch_shape();
  rounded_ring_spans(target.width, target.height, x, y, w, h, q, s, source.a, shape);
  paint_spans_in_bands(target, shape, source);
}

}  // namespace tessaryn
