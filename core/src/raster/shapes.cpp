// Hard-edged shape rasterisers: segments, bands, ellipses, the arrow head's
// triangle and the even-odd path fill. Rounded rectangles are in
// rounded_rect.cpp.

#include "tessaryn/raster/shapes.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "column_runs.hpp"
#include "row_spans.hpp"
#include "span_sinks.hpp"
#include "tessaryn/convert.hpp"
#include "tessaryn/raster/layer_scratch.hpp"
#include "tessaryn/raster/row_pool.hpp"
#include "tessaryn/raster/polygon.hpp"

namespace tessaryn {

namespace {

using column_runs::CentredRuns;
using column_runs::Index;
using column_runs::Run;
using span_sinks::PaintSink;
using span_sinks::RecordSink;

Index trunc_index(float v) { return trunc_sat<Index>(v); }

std::uint8_t* pixel_at(PixelView target, Index x, Index y) {
  return target.data + target.index(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
}

void blend_columns(PixelView target, FlatBlender& blender, Index y, Run run) {
  if (run.empty()) return;
  blender.blend_run(pixel_at(target, run.first, y), static_cast<std::size_t>(run.end - run.first));
}

// Rows or columns trunc(max(start, 0)) up to but not including
// min(limit, trunc(min(end, limit))).
Run truncated_range(float start, float end, std::uint32_t limit) {
  const float top = static_cast<float>(limit);
  return {trunc_index(std::fmaxf(start, 0.0f)), std::min<Index>(limit, trunc_index(std::fminf(end, top)))};
}

// The quotients (c + 0.5 - cx) / r of an ellipse's test for the columns c of
// `columns`, divided once for all its rows: a row's ends then cost lookups.
class ColumnQuotients {
 public:
  ColumnQuotients(Run columns, float cx, float r, std::vector<float>& store) : first_(columns.first) {
    store.resize(static_cast<std::size_t>(columns.end - columns.first));
    for (Index c = columns.first; c < columns.end; ++c) {
      store[static_cast<std::size_t>(c - first_)] = (static_cast<float>(c) + 0.5f - cx) / r;
    }
    values_ = store.data();
  }
  float operator()(Index c) const { return values_[c - first_]; }

 private:
  Index first_;
  const float* values_;
};

float cross(ShapePoint a, ShapePoint b, float px, float py) {
  return (b.x - a.x) * (py - a.y) - (b.y - a.y) * (px - a.x);
}

// Whether (px, py) lies inside or on the quadrilateral q: its four edge cross
// products all >= 0 or all <= 0 (one that is not a number fails both).
bool inside_quad(const ShapePoint (&q)[4], float px, float py) {
  const float e0 = cross(q[0], q[1], px, py), e1 = cross(q[1], q[2], px, py);
  const float e2 = cross(q[2], q[3], px, py), e3 = cross(q[3], q[0], px, py);
  const bool all_right = e0 >= 0.0f && e1 >= 0.0f && e2 >= 0.0f && e3 >= 0.0f;
  const bool all_left = e0 <= 0.0f && e1 <= 0.0f && e2 <= 0.0f && e3 <= 0.0f;
  return all_right || all_left;
}

// Corner coordinates up to this size keep every cross product finite.
constexpr float kModerate = 1e15f;

// The columns of successive rows where all four edge cross products of q have
// one sign (side 1: >= 0, side -1: <= 0). Along a row each cross product
// G - (yb - ya) * (px - xa) is monotone in px, so each edge admits a prefix or
// a suffix of the columns and all four an interval; each end is moved from
// the row before's, at the cost of the distance it moves.
class QuadRuns {
 public:
  QuadRuns(const ShapePoint (&q)[4], float side, Index lo, Index hi) : q_(q), side_(side), lo_(lo), hi_(hi) {
    for (Index& g : guesses_) g = lo;
  }

  Run next(float py) {
    Run run{lo_, hi_};
    for (int k = 0; k < 4 && !run.empty(); ++k) {
      const ShapePoint& a = q_[k];
      const ShapePoint& b = q_[(k + 1) % 4];
      auto holds = [&](Index c) { return side_ * cross(a, b, static_cast<float>(c) + 0.5f, py) >= 0.0f; };
      const float slope = -(b.y - a.y) * side_;  // the sign of the signed product's change along the row
      if (slope == 0.0f) {
        if (!holds(lo_)) return {};
      } else if (slope > 0.0f) {  // holds on a suffix
        guesses_[k] = column_runs::first_where_from(guesses_[k], lo_, hi_, holds);
        run.first = std::max(run.first, guesses_[k]);
      } else {  // holds on a prefix
        guesses_[k] = column_runs::first_where_from(guesses_[k], lo_, hi_, [&](Index c) { return !holds(c); });
        run.end = std::min(run.end, guesses_[k]);
      }
    }
    return run;
  }

 private:
  const ShapePoint (&q_)[4];
  float side_;
  Index lo_, hi_;
  Index guesses_[4];
};

}  // namespace

namespace {

// The quadrilateral a thick segment covers, with the box of its corners
// clipped to a width x height layer: rows r0 .. r1, columns c0 .. c1.
struct SegmentQuad {
  ShapePoint q[4];
  Index r0 = 0, r1 = -1, c0 = 0, c1 = -1;
  // Every corner within kModerate: the runs can be found row by row.
  bool moderate = true;
  float length = 0.0f;
};

// False when the segment visits no pixel: no layer, or too short (or not a
// number) to have a direction, or its box misses the layer.
bool segment_quad(std::uint32_t width, std::uint32_t height, float x0, float y0, float x1, float y1, float thickness,
                  SegmentQuad& out) {
  if (width == 0 || height == 0) return false;
  const float dx = x1 - x0, dy = y1 - y0;
  const float len = std::sqrt(dy * dy + dx * dx);
  // A length that is not a number gives corners that are not numbers, which
  // no centre lies inside: nothing to visit.
  if (!(len >= 0.001f)) return false;
  out.length = len;
  const float o = thickness * 0.5f;
  const float nx = -dy / len * o, ny = dx / len * o;
  ShapePoint (&q)[4] = out.q;
  q[0] = {x0 + nx, y0 + ny}, q[1] = {x1 + nx, y1 + ny}, q[2] = {x1 - nx, y1 - ny}, q[3] = {x0 - nx, y0 - ny};
  float min_x = q[0].x, max_x = q[0].x, min_y = q[0].y, max_y = q[0].y;
  out.moderate = true;
  for (const ShapePoint& p : q) {
    min_x = std::fminf(min_x, p.x), max_x = std::fmaxf(max_x, p.x);
    min_y = std::fminf(min_y, p.y), max_y = std::fmaxf(max_y, p.y);
    out.moderate = out.moderate && std::fabs(p.x) <= kModerate && std::fabs(p.y) <= kModerate;
  }
  out.r0 = trunc_index(std::fmaxf(min_y, 0.0f));
  out.r1 = trunc_index(std::fminf(max_y, static_cast<float>(height - 1)));
  out.c0 = trunc_index(std::fmaxf(min_x, 0.0f));
  out.c1 = trunc_index(std::fminf(max_x, static_cast<float>(width - 1)));
  return out.r0 <= out.r1 && out.c0 <= out.c1;
}

// The thick segment's rows, through `sink`, on a width x height layer with
// the source's alpha `alpha`. False, with nothing sent, where a recording
// sink would have to take the pixels one by one (corners beyond kModerate).
template <class Sink>
bool thick_segment(Sink& sink, std::uint32_t width, std::uint32_t height, float x0, float y0, float x1, float y1,
                   float thickness, std::uint8_t alpha) {
  if (alpha == 0) return true;
  SegmentQuad quad;
  if (!segment_quad(width, height, x0, y0, x1, y1, thickness, quad)) return true;
  const ShapePoint (&q)[4] = quad.q;
  const Index r0 = quad.r0, r1 = quad.r1, c0 = quad.c0, c1 = quad.c1;
  if (!quad.moderate) {
    if constexpr (Sink::kRecords) {
      return false;
    } else {
      // Corners this far out may give cross products that overflow, which the
      // runs below cannot order: every centre of the clipped box is tested.
      for (Index y = r0; y <= r1; ++y) {
        sink.begin_row(y);
        const float py = static_cast<float>(y) + 0.5f;
        for (Index x = c0; x <= c1; ++x) {
          if (inside_quad(q, static_cast<float>(x) + 0.5f, py)) sink.pixel(x, alpha);
        }
      }
      return true;
    }
  }
  const auto paint = [&](Run run) {
    if (!run.empty()) sink.run(run.first, run.end, alpha, true);
  };
  QuadRuns right(q, 1.0f, c0, c1 + 1), left(q, -1.0f, c0, c1 + 1);
  for (Index y = r0; y <= r1; ++y) {
    sink.begin_row(y);
    const float py = static_cast<float>(y) + 0.5f;
    const Run all_right = right.next(py), all_left = left.next(py);
    paint(all_right);
    if (all_right.empty()) {
      paint(all_left);
    } else {
      paint({all_left.first, std::min(all_left.end, all_right.first)});
      paint({std::max(all_left.first, all_right.end), all_left.end});
    }
  }
  return true;
}

}  // namespace

void draw_thick_segment(PixelView target, float x0, float y0, float x1, float y1, float width, Rgba source) {
  PaintSink sink(target, source);
  thick_segment(sink, target.width, target.height, x0, y0, x1, y1, width, source.a);
}

std::uint64_t thick_segment_cost(std::uint32_t width, std::uint32_t height, float x0, float y0, float x1, float y1,
                                 float thickness) {
  SegmentQuad quad;
  if (!segment_quad(width, height, x0, y0, x1, y1, thickness, quad)) return 0;
  const auto rows = static_cast<std::uint64_t>(quad.r1 - quad.r0 + 1);
  const std::uint64_t box = rows * static_cast<std::uint64_t>(quad.c1 - quad.c0 + 1);
  if (!quad.moderate) return box;
  // A convex shape of area A and perimeter P holds at most A + P / 2 + 1
  // pixel centres.
  const double length = static_cast<double>(quad.length), across = std::fabs(static_cast<double>(thickness));
  const double centres = std::ceil(length * across + (length + across) + 1.0);
  return rows + std::min(box, trunc_sat<std::uint64_t>(centres));
}

bool segment_spans(std::uint32_t width, std::uint32_t height, float x0, float y0, float x1, float y1, float thickness,
                   std::uint8_t alpha, ShapeSpans& out) {
  RecordSink sink(out);
  if (!thick_segment(sink, width, height, x0, y0, x1, y1, thickness, alpha)) return false;
  sink.finish();
  return true;
}

void band_spans(std::uint32_t width, std::uint32_t height, float x, float y, float w, float h, ShapeSpans& out) {
  out.clear();
  const Run rows{trunc_index(std::fmaxf(y, 0.0f)),
                 std::min<Index>(height, trunc_index(std::fmaxf(std::fminf(y + h, static_cast<float>(height)), 0.0f)))};
  const Run columns{
      trunc_index(std::fmaxf(x, 0.0f)),
      std::min<Index>(width, trunc_index(std::fmaxf(std::fminf(x + w, static_cast<float>(width)), 0.0f)))};
  if (columns.empty() || rows.empty()) return;
  out.first_row = static_cast<std::uint32_t>(rows.first);
  out.spans.assign(static_cast<std::size_t>(rows.end - rows.first),
                   ByteSpan{static_cast<std::size_t>(columns.first) * 4, static_cast<std::size_t>(columns.end) * 4});
}

void fill_band(PixelView target, float x, float y, float w, float h, Rgba source) {
  if (source.a == 0) return;
  ShapeSpans& shape = scratch_shape();
  band_spans(target.width, target.height, x, y, w, h, shape);
  paint_spans_in_bands(target, shape, source);
}

void draw_rect_outline(PixelView target, float x, float y, float w, float h, float s, Rgba source) {
  const float o = s * 0.5f;
  fill_band(target, x - o, y - o, w + s, s, source);
  fill_band(target, x - o, y + h - o, w + s, s, source);
  fill_band(target, x - o, y + o, s, h - s, source);
  fill_band(target, x + w - o, y + o, s, h - s, source);
}

void ellipse_spans(std::uint32_t width, std::uint32_t height, float cx, float cy, float rx, float ry, ShapeSpans& out) {
  out.clear();
  const Run rows = truncated_range(cy - ry, cy + ry, height);
  const Run columns = truncated_range(cx - rx, cx + rx, width);
  if (columns.empty() || rows.empty()) return;
  thread_local std::vector<float> quotients;
  const ColumnQuotients u(columns, cx, rx, quotients);
  CentredRuns runs(columns.first, columns.end, u);
  out.first_row = static_cast<std::uint32_t>(rows.first);
  out.spans.resize(static_cast<std::size_t>(rows.end - rows.first));
  for (Index r = rows.first; r < rows.end; ++r) {
    const float v = (static_cast<float>(r) + 0.5f - cy) / ry;
    const float vv = v * v;
    const Run run = runs.next([&](Index c) {
      const float uc = u(c);
      return uc * uc + vv <= 1.0f;
    });
    out.spans[static_cast<std::size_t>(r - rows.first)] =
        run.empty() ? ByteSpan{}
                    : ByteSpan{static_cast<std::size_t>(run.first) * 4, static_cast<std::size_t>(run.end) * 4};
  }
}

void fill_ellipse(PixelView target, float cx, float cy, float rx, float ry, Rgba source) {
  if (source.a == 0) return;
  // Every row's run first, then the pixels, fetched a few rows ahead.
  ShapeSpans& shape = scratch_shape();
  ellipse_spans(target.width, target.height, cx, cy, rx, ry, shape);
  paint_spans_in_bands(target, shape, source);
}

void paint_spans(PixelView target, const ShapeSpans& shape, Rgba source, std::uint32_t row_begin,
                 std::uint32_t row_end) {
  if (source.a == 0) return;
  const std::uint64_t first = std::max(row_begin, shape.first_row);
  const std::uint64_t end = std::min<std::uint64_t>(row_end, std::uint64_t{shape.first_row} + shape.spans.size());
  if (first >= end) return;
  if (shape.alpha_starts.empty()) {
    FlatBlender blender(source);
    row_spans::paint(target, first, std::span(shape.spans).subspan(first - shape.first_row, end - first), blender);
    return;
  }
  PaintSink sink(target, source);
  for (std::uint64_t y = first; y < end; ++y) {
    sink.begin_row(static_cast<Index>(y));
    const std::size_t r = y - shape.first_row;
    for (std::size_t k = shape.alpha_starts[r]; k < shape.alpha_starts[r + 1]; ++k) {
      const AlphaRun& run = shape.alpha_runs[k];
      sink.run(run.first, run.end, run.alpha, run.alpha == source.a);
    }
  }
}

namespace {

// Pixels a shape covers from which its rows are painted in bands on the row
// pool, and rows in each band: below that, waking the pool's threads costs
// more than the painting.
constexpr std::uint64_t kBandedShapePixels = std::uint64_t{1} << 16;
constexpr std::size_t kShapeBandRows = 16;

std::uint64_t covered_pixels(const ShapeSpans& shape) {
  std::uint64_t pixels = 0;
  if (shape.alpha_starts.empty()) {
    for (const ByteSpan& span : shape.spans) pixels += (span.end - span.begin) / 4;
  } else {
    for (const AlphaRun& run : shape.alpha_runs) pixels += run.end - run.first;
  }
  return pixels;
}

}  // namespace

void paint_spans_in_bands(PixelView target, const ShapeSpans& shape, Rgba source) {
  const std::size_t rows = shape.spans.size();
  if (source.a == 0 || rows <= kShapeBandRows || covered_pixels(shape) < kBandedShapePixels) {
    paint_spans(target, shape, source);
    return;
  }
  parallel_rows(rows, kShapeBandRows, [&](std::size_t begin, std::size_t end) {
    paint_spans(target, shape, source, static_cast<std::uint32_t>(shape.first_row + begin),
                static_cast<std::uint32_t>(shape.first_row + end));
  });
}

void stroke_ellipse(PixelView target, float cx, float cy, float rx, float ry, float s, Rgba source) {
  if (source.a == 0) return;
  const float half = s / 2.0f;
  const float orx = rx + half, ory = ry + half;
  const float irx = std::fmaxf(rx - half, 0.0f), iry = std::fmaxf(ry - half, 0.0f);
  if (!(irx > 0.0f) || !(iry > 0.0f)) return;
  const Run rows = truncated_range(cy - ory, cy + ory, target.height);
  const Run columns = truncated_range(cx - orx, cx + orx, target.width);
  if (columns.empty() || rows.empty()) return;
  FlatBlender blender(source);
  thread_local std::vector<float> outer_quotients, inner_quotients;
  const ColumnQuotients uo(columns, cx, orx, outer_quotients), ui(columns, cx, irx, inner_quotients);
  CentredRuns outer_runs(columns.first, columns.end, uo), hole_runs(columns.first, columns.end, ui);
  for (Index r = rows.first; r < rows.end; ++r) {
    const float py = static_cast<float>(r) + 0.5f;
    const float vo = (py - cy) / ory, vi = (py - cy) / iry;
    const float vvo = vo * vo, vvi = vi * vi;
    const Run outer = outer_runs.next([&](Index c) {
      const float u = uo(c);
      return u * u + vvo <= 1.0f;
    });
    if (outer.empty()) continue;
    // The hole: centres whose inner value is not >= 1.
    const Run hole = hole_runs.next([&](Index c) {
      const float u = ui(c);
      return !(u * u + vvi >= 1.0f);
    });
    if (hole.empty()) {
      blend_columns(target, blender, r, outer);
    } else {
      blend_columns(target, blender, r, {outer.first, std::min(outer.end, hole.first)});
      blend_columns(target, blender, r, {std::max(outer.first, hole.end), outer.end});
    }
  }
}

void fill_triangle(PixelView target, ShapePoint a, ShapePoint b, ShapePoint c, Rgba source) {
  if (source.a == 0 || target.width == 0 || target.height == 0) return;
  const float min_y = std::fminf(std::fminf(a.y, b.y), c.y);
  const float max_y = std::fmaxf(std::fmaxf(a.y, b.y), c.y);
  const Index r0 = trunc_sat<std::uint32_t>(std::fmaxf(min_y, 0.0f));
  const Index r1 = trunc_sat<std::uint32_t>(std::fminf(max_y, static_cast<float>(target.height - 1)));
  const ShapePoint edges[3][2] = {{a, b}, {b, c}, {c, a}};
  const float last_column = static_cast<float>(target.width - 1);
  FlatBlender blender(source);
  for (Index r = r0; r <= r1; ++r) {
    const float scan = static_cast<float>(r) + 0.5f;
    float crossings[3];
    int count = 0;
    for (const auto& edge : edges) {
      const ShapePoint& i = edge[0];
      const ShapePoint& j = edge[1];
      if ((i.y <= scan && scan < j.y) || (j.y <= scan && scan < i.y)) {
        const float x = (j.x - i.x) * ((scan - i.y) / (j.y - i.y)) + i.x;
        // A crossing that is not a number (coordinates beyond the float
        // range) has no place in the order: it is dropped.
        if (!std::isnan(x)) crossings[count++] = x;
      }
    }
    if (count < 2) continue;
    // At most three crossings: sorted by insertion.
    for (int i = 1; i < count; ++i) {
      for (int j = i; j > 0 && crossings[j] < crossings[j - 1]; --j) std::swap(crossings[j], crossings[j - 1]);
    }
    const Index first = trunc_index(std::fmaxf(crossings[0], 0.0f));
    const Index last = trunc_index(std::fminf(crossings[1], last_column));
    blend_columns(target, blender, r, {first, last + 1});
  }
}

std::vector<StrokePoint> regular_polygon_vertices(float cx, float cy, float r, std::uint32_t sides, float rotation) {
  const float count = static_cast<float>(sides);
  const float turn = rotation * 0.017453292f;
  std::vector<StrokePoint> vertices;
  vertices.reserve(sides);
  for (std::uint32_t k = 0; k < sides; ++k) {
    const float angle = static_cast<float>(k) * 6.2831855f / count + turn;
    vertices.push_back(StrokePoint{std::cos(angle) * r + cx, std::sin(angle) * r + cy, 1.0f, std::nullopt});
  }
  return vertices;
}

namespace {

// Rows r0 .. r1 of fill_path_even_odd, columns c0 .. c1.
void fill_path_rows(PixelView target, std::span<const StrokePoint> points, Rgba source, Index r0, Index r1, Index c0,
                    Index c1) {
  EdgeSweep sweep(points, EdgeOrder::Backward, static_cast<std::uint32_t>(r0), static_cast<std::uint32_t>(r1 + 1));
  EvenOddRows rows;
  FlatBlender blender(source);
  rows.scan(sweep, static_cast<std::uint32_t>(r0), static_cast<std::uint32_t>(r1 + 1), static_cast<std::uint32_t>(c0),
            static_cast<std::uint32_t>(c1 + 1), [&](std::uint32_t y, std::span<const ColumnSpan> runs) {
              for (const ColumnSpan& run : runs) blend_columns(target, blender, Index{y}, {run.first, run.end});
            });
}

}  // namespace

void fill_path_even_odd(PixelView target, std::span<const StrokePoint> points, Rgba source) {
  if (source.a == 0 || points.size() < 3 || target.width == 0 || target.height == 0) return;
  float min_x = std::numeric_limits<float>::infinity(), min_y = min_x;
  float max_x = -min_x, max_y = -min_x;
  for (const StrokePoint& p : points) {
    min_x = std::fminf(min_x, p.x), max_x = std::fmaxf(max_x, p.x);
    min_y = std::fminf(min_y, p.y), max_y = std::fmaxf(max_y, p.y);
  }
  const Index r0 = trunc_index(std::fmaxf(std::floor(min_y), 0.0f));
  const Index r1 = trunc_index(std::fminf(std::ceil(max_y), static_cast<float>(target.height - 1)));
  const Index c0 = trunc_index(std::fmaxf(std::floor(min_x), 0.0f));
  const Index c1 = trunc_index(std::fminf(std::ceil(max_x), static_cast<float>(target.width - 1)));
  if (r0 > r1 || c0 > c1) return;
  // Each row is filled from its own crossings alone: a box of many pixels
  // goes in bands of rows on the row pool, each band with its own sweep and
  // blender.
  const auto rows = static_cast<std::size_t>(r1 - r0 + 1);
  const auto box = static_cast<std::uint64_t>(rows) * static_cast<std::uint64_t>(c1 - c0 + 1);
  if (rows <= kShapeBandRows || box < kBandedShapePixels) {
    fill_path_rows(target, points, source, r0, r1, c0, c1);
    return;
  }
  parallel_rows(rows, kShapeBandRows, [&](std::size_t begin, std::size_t end) {
    fill_path_rows(target, points, source, r0 + static_cast<Index>(begin), r0 + static_cast<Index>(end) - 1, c0, c1);
  });
}

}  // namespace tessaryn
