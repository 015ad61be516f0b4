#pragma once
// Dabs: stamps of a brush tip rendered into float planes, and the composite
// that blends the planes into a layer once per pixel.
//
// Planes cover only a box of the canvas (the union of the footprints of the
// dabs they will receive), not the whole canvas: a pixel outside every
// footprint keeps coverage 0 and is left alone by the composite either way.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "tessaryn/convert.hpp"
#include "tessaryn/pixels.hpp"
#include "tessaryn/raster/brush.hpp"

namespace tessaryn {

// An inclusive box of canvas pixels; empty when x0 > x1 or y0 > y1.
struct PixelBox {
  std::int64_t x0 = 0, y0 = 0, x1 = -1, y1 = -1;

  bool empty() const { return x0 > x1 || y0 > y1; }
  // The number of pixels it holds (0 when empty).
  std::uint64_t area() const {
    if (empty()) return 0;
    return static_cast<std::uint64_t>(x1 - x0 + 1) * static_cast<std::uint64_t>(y1 - y0 + 1);
  }
  void include(const PixelBox& other) {
    if (other.empty()) return;
    if (empty()) {
      *this = other;
      return;
    }
    x0 = std::min(x0, other.x0);
    y0 = std::min(y0, other.y0);
    x1 = std::max(x1, other.x1);
    y1 = std::max(y1, other.y1);
  }
};

// The pixels a dab centred at (x, y) with radius `radius` may touch: columns
// trunc(x) - ceil(radius) .. trunc(x) + ceil(radius) and rows likewise,
// limited to the canvas. The pixels are taken at their integer coordinates
// (top-left corners), and the bounds are computed in 64 bits, so a huge radius
// covers the canvas instead of wrapping around.
inline PixelBox dab_footprint(float x, float y, float radius, std::uint32_t width, std::uint32_t height) {
  const std::int64_t rr = trunc_sat<std::int32_t>(std::ceil(radius));
  const std::int64_t xi = trunc_sat<std::int32_t>(x);
  const std::int64_t yi = trunc_sat<std::int32_t>(y);
  return PixelBox{std::max<std::int64_t>(xi - rr, 0), std::max<std::int64_t>(yi - rr, 0),
                  std::min<std::int64_t>(std::int64_t{width} - 1, xi + rr),
                  std::min<std::int64_t>(std::int64_t{height} - 1, yi + rr)};
}

// One dab: where, how large, how strong, which colour (graded planes only) and
// its index in its stroke or scatter, which shifts the texture tile.
struct Dab {
  float x = 0.0f;
  float y = 0.0f;
  float radius = 0.0f;
  float angle = 0.0f;  // radians
  float flow = 1.0f;
  float opacity = 1.0f;
  std::uint32_t index = 0;
  Rgb colour;
};

// Columns first .. end - 1 of a row of planes.
struct CoveredRun {
  std::uint32_t first = 0, end = 0;
};

// The planes of one stroke or scatter over `box`: coverage always, and in
// graded mode red, green and blue holding colour bytes weighted by the
// coverage each dab added. All start at 0.
struct DabPlanes {
  DabPlanes(PixelBox box, std::uint32_t canvas_width, std::uint32_t canvas_height, bool graded);
  // The planes' buffers come from, and go back to, buffers kept between
  // planes (fresh memory costs a page fault a page).
  ~DabPlanes();
  DabPlanes(const DabPlanes&);
  DabPlanes(DabPlanes&&) noexcept;
  DabPlanes& operator=(const DabPlanes&);
  DabPlanes& operator=(DabPlanes&&) noexcept;

  PixelBox box;
  std::uint32_t canvas_width;
  std::uint32_t canvas_height;
  bool graded;
  std::size_t row_length = 0;
  std::vector<float> coverage;
  std::vector<float> red, green, blue;
  // Plain planes settled for the normal composite (settle_alphas): each
  // pixel's source alpha round(c * 255), 0 where !(c > 0), and each row's
  // run from its first alpha above 0 to past its last. Empty otherwise, and
  // emptied by every dab rendered after.
  std::vector<std::uint8_t> alpha;
  std::vector<CoveredRun> covered;

  std::size_t index(std::int64_t x, std::int64_t y) const {
    return static_cast<std::size_t>(y - box.y0) * row_length + static_cast<std::size_t>(x - box.x0);
  }
};

// Adds a dab to the coverage plane: c = min(opacity, c + a) on every pixel the
// tip reaches, a the dab's coverage there. Runs even where a is 0, so a dab
// of lower opacity pulls earlier coverage down to its own.
void render_textured_dab(DabPlanes& planes, const PreparedBrush& brush, const Dab& dab);

// Adds a dab to graded planes: where a > 0 and min(opacity, c + a) raises the
// coverage by delta, the colour planes gain delta times the dab's colour.
// Coverage never decreases.
void render_dab(DabPlanes& planes, const PreparedBrush& brush, const Dab& dab);

// Works out the alphas and covered runs of plain planes whose dabs are all
// in, so that their normal composite reads a byte a pixel and no empty
// columns; graded planes are left as they are.
void settle_alphas(DabPlanes& planes);

// Calls item(i, part) for each box i of `boxes` and each band of `band_rows`
// rows of the rows first_row .. last_row that it reaches, `part` being its
// rows in that band: the bands side by side on the row pool, each band's
// boxes in order of i; an empty box reaches no band. For work in which each
// pixel takes the boxes that reach it in order and no other pixel's: each
// band then looks only at its own boxes. At most 2^32 boxes.
void for_boxes_in_row_bands(std::int64_t first_row, std::int64_t last_row, std::size_t band_rows,
                            std::span<const PixelBox> boxes,
                            const std::function<void(std::size_t i, const PixelBox& part)>& item);

// Renders the dabs in order, each by render_dab on graded planes and by
// render_textured_dab on plain ones.
void render_dabs(DabPlanes& planes, const PreparedBrush& brush, std::span<const Dab> dabs);

// The two renderers as literally defined: every pixel of the footprint goes
// through the general tip (rotation, mask, texture, grain). The renderers
// above give the same planes bit for bit; these stay as their reference.
void render_textured_dab_literal(DabPlanes& planes, const PreparedBrush& brush, const Dab& dab);
void render_dab_literal(DabPlanes& planes, const PreparedBrush& brush, const Dab& dab);

// Blends the planes into `target` with the brush's blend mode, once per pixel
// whose coverage c is above 0: alpha round(c * 255); colour the brush colour,
// or in graded planes trunc(plane * (1 / c)). With `wetness` above 0 an
// already painted pixel pulls the colour toward its own:
// trunc((dst - colour) * wetness + colour).
void composite_planes(PixelView target, const DabPlanes& planes, Rgb colour, float wetness, BlendMode mode);
// composite_planes on the canvas rows y_begin .. y_end - 1 alone: each pixel's
// blend depends only on itself, so rows may be blended apart, in any order.
void composite_planes_rows(PixelView target, const DabPlanes& planes, Rgb colour, float wetness, BlendMode mode,
                           std::int64_t y_begin, std::int64_t y_end);

}  // namespace tessaryn
