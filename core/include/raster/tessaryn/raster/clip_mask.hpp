#pragma once
// Clips and masks: one-off operations on a layer's pixels. A clip clears every
// pixel whose centre (x + 0.5, y + 0.5) lies outside a region; a mask scales
// each pixel's alpha by a mask value m in 0..1:
//   alpha = round(A / 255 * m * 255), and a pixel left at alpha 0 has its
//   colour bytes cleared too.
// The canvas keeps no clip or mask state: later drawing is not limited.

#include <cstdint>
#include <span>

#include "tessaryn/codec.hpp"
#include "tessaryn/commands.hpp"
#include "tessaryn/pixels.hpp"

namespace tessaryn {

// Keeps the rectangle x <= px <= x + width, y <= py <= y + height (edges
// inclusive). With radius r > 0 its corners are rounded: a centre is kept when
// its distance to the nearest point of the inner box (x + r, y + r) ..
// (x + width - r, y + height - r) is at most r. The radius is not limited to
// half a side: beyond it, the inner box turns inside out and the test measures
// from its far edge alone.
void clip_rect_pixels(PixelView target, float x, float y, float width, float height, float radius);

// Keeps ((px - cx) / rx)^2 + ((py - cy) / ry)^2 <= 1; a radius that is not
// above 0 clears everything.
void clip_ellipse_pixels(PixelView target, float cx, float cy, float rx, float ry);

// Keeps what lies inside the closed polygon through `vertices` by the even-odd
// crossing test: for vertex i and the previous vertex j, an edge with py
// between yi and yj (half-open) flips the inside flag when
// px < (py - yi) * (xj - xi) / (yj - yi) + xi. Fewer than 3 vertices clear
// everything.
void clip_polygon_pixels(PixelView target, std::span<const StrokePoint> vertices);

// Masks with the alpha of `image` stretched over the rectangle (edges
// inclusive), nearest sample: column min(trunc((px - x) / width * iw), iw - 1)
// and likewise for rows. Outside the rectangle m is 0. `invert` uses 1 - m,
// inside and outside alike.
void mask_image_pixels(PixelView target, const DecodedImage& image, float x, float y, float width,
                       float height, bool invert);

// Masks with the alpha bytes of `mask`, a layer of the target's size (it may
// be the target itself: each pixel reads its mask before it is written).
void mask_layer_pixels(PixelView target, const std::uint8_t* mask, bool invert);

}  // namespace tessaryn
