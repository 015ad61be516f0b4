#pragma once
// Polygons: the even-odd scan-line fill that fill_path and the polygon shape
// share, and the row-by-row edge sweep behind it and behind clip_path.

#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "tessaryn/commands.hpp"
#include "tessaryn/pixels.hpp"

namespace tessaryn {

// One edge of a closed polygon with its two ends in the roles a crossing
// formula gives them: (xi, yi) is the end it measures from, (xj, yj) the other.
struct PolygonEdge {
  float xi = 0.0f, yi = 0.0f;
  float xj = 0.0f, yj = 0.0f;
};

// Hands out, for horizontal lines at increasing heights Y, the edges that the
// line crosses under the half-open rule min(yi, yj) <= Y < max(yi, yj): a
// vertex on the line counts once, horizontal edges never. Edges with an end
// that is not a number never cross and are left out.
//
// Walking every edge for every row costs rows * edges; the sweep keeps only
// the edges spanning the current height, so the cost follows what crosses.
class EdgeSweep {
 public:
  explicit EdgeSweep(std::vector<PolygonEdge> edges);
  // The edges crossing the line at `y`, in no particular order. `y` must not
  // be lower than in the previous call; the span lives until the next call.
  std::span<const PolygonEdge> crossing(float y);

 private:
  std::vector<PolygonEdge> edges_;  // by ascending lower end
  std::size_t next_ = 0;            // first edge not yet reached
  std::vector<PolygonEdge> active_;
  float last_y_ = -std::numeric_limits<float>::infinity();  // checked in debug builds
};

// The edges of the closed polygon through `vertices` (x and y read), vertex k
// joined to vertex k + 1 and the last to the first, with (xi, yi) = vertex k.
std::vector<PolygonEdge> polygon_edges_forward(std::span<const StrokePoint> vertices);
// The same edges for the centre test of clip_path and path fills, which
// measures from vertex k towards the previous vertex: (xi, yi) = vertex k,
// (xj, yj) = vertex k - 1 (the last vertex for k = 0).
std::vector<PolygonEdge> polygon_edges_backward(std::span<const StrokePoint> vertices);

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

}  // namespace tessaryn
