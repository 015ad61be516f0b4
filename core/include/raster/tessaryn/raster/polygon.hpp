#pragma once
// Polygons: the even-odd scan-line fill that fill_path and the polygon shape
// share, and the row-by-row edge sweep behind it and behind clip_path.

#include <cstdint>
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

 private:
  struct Spanned {
    PolygonEdge edge;
    std::uint32_t first = 0, end = 0;  // the rows it crosses
  };
  std::vector<std::uint32_t> vertex_rows_;  // the first row each vertex reaches
  std::vector<std::uint32_t> starts_;       // per row: where its edges go in edges_
  std::vector<Spanned> edges_;              // by ascending first row
  std::size_t next_ = 0;                    // first edge not yet reached
  std::vector<PolygonEdge> active_;
  std::vector<std::uint32_t> active_end_;  // the end row of each active edge
  std::uint32_t last_y_ = 0;              // checked in debug builds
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
