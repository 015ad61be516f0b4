#pragma once
// Polygons: the even-odd scan-line fill that fill_path and the polygon shape
// share, and the row-by-row edge sweep behind it and behind clip_path.

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "tessaryn/commands.hpp"
#include "tessaryn/pixels.hpp"
#include "tessaryn/raster/shape_spans.hpp"

namespace tessaryn {

// One edge of a closed polygon with its two ends in the roles a crossing
// formula gives them: (xi, yi) is the end it measures from, (xj, yj) the other.
struct PolygonEdge {
  float xi = 0.0f, yi = 0.0f;
  float xj = 0.0f, yj = 0.0f;
};

// Which neighbour each vertex's edge runs to. Edge k always has (xi, yi) =
// vertex k; (xj, yj) is vertex k + 1 (Forward, the last vertex joined to the
// first), as the polygon fill measures, or vertex k - 1 (Backward, the first
// joined to the last), as the centre tests of clip_path and path fills do.
enum class EdgeOrder { Forward, Backward };

// Hands out, row by row, the edges of a closed polygon crossing the row's
// scan line Y = y + 0.5 under the half-open rule min(yi, yj) <= Y < max(yi, yj):
// a vertex on the line counts once, horizontal edges never. Edges with an end
// that is not a number never cross and are left out.
//
// Walking every edge for every row costs rows * edges. The sweep finds once
// the rows each edge spans (from the first row each vertex reaches), orders
// the edges by their first row (a count per row, no comparison sort) and
// keeps only those spanning the current row, so the cost follows what
// crosses.
class EdgeSweep {
 public:
  EdgeSweep() = default;
  EdgeSweep(std::span<const StrokePoint> vertices, EdgeOrder order, std::uint32_t first_row, std::uint32_t end_row) {
    start(vertices, order, first_row, end_row);
  }
  // Starts over on the polygon through `vertices` (x and y read), for rows
  // first_row up to but not including end_row, keeping the storage.
  void start(std::span<const StrokePoint> vertices, EdgeOrder order, std::uint32_t first_row, std::uint32_t end_row);
  // The edges crossing row `y`, in no particular order. `y` must lie in the
  // sweep's rows and not above the previous call's; the span lives until the
  // next call.
  std::span<const PolygonEdge> crossing(std::uint32_t y);

  struct Spanned {
    PolygonEdge edge;
    std::uint32_t first = 0, end = 0;  // the rows it crosses
  };
  // The edges crossing any of rows y .. y_end - 1 (y < y_end), in no
  // particular order, for a caller that takes a few rows at a time: each edge
  // is then read once for them all. `y` must lie in the sweep's rows and not
  // above the previous call's; a sweep is walked by crossing() or by
  // reaching(), not both. The span lives until the next call.
  std::span<const Spanned> reaching(std::uint32_t y, std::uint32_t y_end);

 private:
  std::vector<std::uint32_t> vertex_rows_;  // the first row each vertex reaches
  std::vector<std::uint32_t> starts_;       // per row: where its edges go in edges_
  std::vector<Spanned> edges_;              // by ascending first row
  std::size_t next_ = 0;                    // first edge not yet reached
  std::vector<PolygonEdge> active_;
  std::vector<std::uint32_t> active_end_;  // the end row of each active edge
  std::vector<Spanned> reaching_;
  std::uint32_t last_y_ = 0;              // checked in debug builds
};

// Columns first .. end - 1 of one row, half-open.
struct ColumnSpan {
  std::uint32_t first = 0, end = 0;
};

// The columns the centre-tested even-odd rule of path fills and clip_path
// takes as inside, row by row: those whose centre X = c + 0.5 has an odd
// number of the row's crossings right of it (X < xc), where an edge crosses
// the scan line Y at xc = (Y - yi) * (xj - xi) / (yj - yi) + xi (edges in
// EdgeOrder::Backward) and a crossing that is not a number lies right of no
// centre.
//
// Each crossing is placed at the first column whose centre it does not lie
// right of, found by comparing it with centres, and only whether a column
// holds an odd number of places matters: no row sorts its crossings or tests
// its columns against them one by one. The rows go a few at a time, each
// edge read once for them, so a row costs its crossings and a pass over its
// columns' parities.
class EvenOddRows {
 public:
  // Calls use(y, runs) for every row y of first_row .. end_row - 1, in order:
  // the inside runs among columns first .. end - 1, left to right, adjacent
  // runs joined (none where no column is inside). `sweep` is started on the
  // polygon for rows first_row .. end_row - 1 at least and walked from
  // first_row on.
  void scan(EdgeSweep& sweep, std::uint32_t first_row, std::uint32_t end_row, std::uint32_t first, std::uint32_t end,
            const std::function<void(std::uint32_t y, std::span<const ColumnSpan> runs)>& use);

 private:
  // Per row of the rows taken together, a bit per column first .. end:
  // whether an odd number of crossings are placed there.
  std::vector<std::uint64_t> odd_;
  std::vector<ColumnSpan> runs_;
};

// Fills the closed polygon through `vertices` into `target` by the even-odd
// rule with whole-pixel coverage, blending `source` in normal mode.
//
// Row y is scanned at Y = y + 0.5, for y from trunc(max(min y, 0)) to
// trunc(min(max y, H - 1)) (vertex ys that are not numbers passed over). An
// edge from vertex i to vertex j crossing it does so at
// x = (xj - xi) * ((Y - yi) / (yj - yi)) + xi; crossings that are not numbers
// are dropped, the rest sorted ascending and paired first with second, third
// with fourth (a lone last one ignored). A pair (xa, xb) paints columns
// floor(xa) through floor(xb), limited to the canvas, each blended once per
// pair that covers it: the span 2.9 .. 3.1 paints columns 2 and 3.
void fill_polygon_pixels(PixelView target, std::span<const StrokePoint> vertices, Rgba source);

// The runs fill_polygon_pixels paints on a width x height layer, into `out`,
// where they can be found before any pixel is painted: for a polygon that
// rises from a lowest vertex to a highest and falls back once (every convex
// polygon, every ellipse drawn as one), or one that reaches no row. False,
// with `out` left unspecified, for any other.
bool polygon_spans(std::uint32_t width, std::uint32_t height, std::span<const StrokePoint> vertices, ShapeSpans& out);

}  // namespace tessaryn
