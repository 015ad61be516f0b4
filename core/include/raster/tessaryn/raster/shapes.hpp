#pragma once
// Hard-edged vector shapes over a pixel view: thick segments, rectangle
// outlines and bands, rounded rectangles, ellipses, the arrow head and the
// even-odd path fill. Every painted pixel is blended in normal mode with one
// flat colour (the source's alpha is the shape's alpha byte A); a pixel is
// painted whole or not at all, decided at its centre (x + 0.5, y + 0.5),
// except the rounded rectangle, which counts four samples per pixel.
//
// Float bounds become pixel indices through the saturating conversions, so
// coordinates that are huge or not numbers clip to the canvas or paint
// nothing; they never wrap.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "tessaryn/commands.hpp"
#include "tessaryn/pixels.hpp"
#include "tessaryn/raster/flat_blender.hpp"
#include "tessaryn/raster/shape_spans.hpp"

namespace tessaryn {

// One straight segment of `width` with butt ends and no caps: the
// quadrilateral p0 + n, p1 + n, p1 - n, p0 - n, n the normal of length
// width / 2. A pixel is painted when its centre lies inside or on the edge of
// it (its four edge cross products all >= 0 or all <= 0; a cross product that
// is not a number fails both). Nothing for a segment shorter than 0.001.
void draw_thick_segment(PixelView target, float x0, float y0, float x1, float y1, float width, Rgba source);

// The runs draw_thick_segment paints on a width x height layer for a source
// of alpha `alpha`, into `out`; false, with `out` unspecified, for a segment
// whose corners lie so far out that its pixels are tested one by one.
bool segment_spans(std::uint32_t width, std::uint32_t height, float x0, float y0, float x1, float y1, float thickness,
                   std::uint8_t alpha, ShapeSpans& out);

// The work of draw_thick_segment on a width x height layer at an alpha
// above 0, counted in pixels: where its corners lie so far out that its
// pixels are tested one by one, its box clipped to the layer; otherwise one
// a row of that box, and the pixels its runs can hold: the centres a convex
// shape of its area and perimeter can contain (area + perimeter / 2 + 1), at
// most the box. 0 where it visits nothing.
std::uint64_t thick_segment_cost(std::uint32_t width, std::uint32_t height, float x0, float y0, float x1, float y1,
                                 float thickness);

// The band (x, y, w, h) with square edges: rows trunc(max(y, 0)) up to but
// not including min(H, trunc(max(min(y + h, H), 0))), columns likewise.
void fill_band(PixelView target, float x, float y, float w, float h, Rgba source);

// The runs fill_band paints on a width x height layer, into `out`.
void band_spans(std::uint32_t width, std::uint32_t height, float x, float y, float w, float h, ShapeSpans& out);

// A square-cornered outline of stroke width s as four bands (top, bottom,
// left, right; o = s / 2): (x - o, y - o, w + s, s), (x - o, y + h - o, w + s, s),
// (x - o, y + o, s, h - s), (x + w - o, y + o, s, h - s). Pixels covered by
// two bands are blended twice.
void draw_rect_outline(PixelView target, float x, float y, float w, float h, float s, Rgba source);

// A box (left, top, right, bottom) with corner radius `radius`, for the
// four-sample tests of rounded rectangles.
struct RoundedBox {
  float left = 0.0f, top = 0.0f, right = 0.0f, bottom = 0.0f;
  float radius = 0.0f;
};

// Whether the sample (sx, sy) lies in the rounded box: inside the box (edges
// included; a bound that is not a number admits nothing), and, when the radius
// is 0.5 or more and the sample lies in a corner square, within `radius` of
// that corner's centre.
bool inside_rounded_box(const RoundedBox& box, float sx, float sy);

// The alpha of a pixel with `inside` of its four samples in the shape: 0 for
// none (the pixel is left alone), `alpha` for all four, otherwise
// round(inside * 0.25 * alpha).
std::uint8_t coverage_alpha(int inside, std::uint8_t alpha);

// The rounded fill of (x, y, w, h) with corner radius q (q >= 0.5), over
// rows max(floor(y), 0) .. ceil(y + h) - 1 and the columns likewise, each
// pixel taking the coverage alpha of its samples at (c + 0.25 | 0.75,
// r + 0.25 | 0.75).
void fill_rounded_rect(PixelView target, float x, float y, float w, float h, float q, Rgba source);

// The runs fill_rounded_rect paints on a width x height layer for a source
// of alpha `alpha`, into `out`.
void rounded_rect_spans(std::uint32_t width, std::uint32_t height, float x, float y, float w, float h, float q,
                        std::uint8_t alpha, ShapeSpans& out);

// The rounded ring of stroke width s around (x, y, w, h) with corner radius q
// (q >= 0.5): inside the box grown by s / 2 with radius q + s / 2 and not
// inside the box shrunk by s / 2 with radius max(q - s / 2, 0) (a shrunk box
// turned inside out holds nothing). Rows trunc(max(y - s / 2, 0)) up to but
// not including min(H, trunc(min(y + h + s / 2, H))): a fractional outer
// bottom or right edge leaves its partial row or column unpainted.
void stroke_rounded_rect(PixelView target, float x, float y, float w, float h, float q, float s, Rgba source);

// The runs stroke_rounded_rect paints on a width x height layer for a source
// of alpha `alpha`, into `out`.
void rounded_ring_spans(std::uint32_t width, std::uint32_t height, float x, float y, float w, float h, float q,
                        float s, std::uint8_t alpha, ShapeSpans& out);

// Pixels whose centre has ((px - cx) / rx)^2 + ((py - cy) / ry)^2 <= 1, over
// rows trunc(max(cy - ry, 0)) up to but not including
// min(H, trunc(min(cy + ry, H))) and the columns likewise.
void fill_ellipse(PixelView target, float cx, float cy, float rx, float ry, Rgba source);

// The runs fill_ellipse paints on a width x height layer, into `out`.
void ellipse_spans(std::uint32_t width, std::uint32_t height, float cx, float cy, float rx, float ry, ShapeSpans& out);

// The ring of stroke width s on the ellipse: centres within the radii
// (rx + s / 2, ry + s / 2) and not strictly within the inner radii
// (max(rx - s / 2, 0), max(ry - s / 2, 0)). An inner radius that is not above
// 0 draws nothing at all.
void stroke_ellipse(PixelView target, float cx, float cy, float rx, float ry, float s, Rgba source);

// The triangle a, b, c filled by scan lines at row centres: the edges a-b,
// b-c, c-a crossing the line (half-open in y) give crossings that are sorted
// and painted in pairs, columns trunc(max(xa, 0)) through
// trunc(min(xb, W - 1)). Crossings that are not numbers are dropped.
struct ShapePoint {
  float x = 0.0f, y = 0.0f;
};
void fill_triangle(PixelView target, ShapePoint a, ShapePoint b, ShapePoint c, Rgba source);

// The closed polyline `points` (at least 3) filled by the even-odd rule at
// pixel centres: for each point i and the previous point j, an edge with the
// centre's Y between yi and yj (half-open) toggles the centre when
// X < (Y - yi) * (xj - xi) / (yj - yi) + xi. Only the box of the points
// (floor of the least, ceiling of the largest coordinate, limited to the
// canvas) is visited.
void fill_path_even_odd(PixelView target, std::span<const StrokePoint> points, Rgba source);

// The vertices of a regular polygon, one per side, pressure 1 and no opacity:
// vertex k at angle k * 6.2831855 / sides + rotation * 0.017453292 (f32, in
// this order) is (cos(angle) * r + cx, sin(angle) * r + cy). With rotation 0
// the first lies right of the centre and the rest follow clockwise on screen
// (y points down).
std::vector<StrokePoint> regular_polygon_vertices(float cx, float cy, float r, std::uint32_t sides, float rotation);

}  // namespace tessaryn
