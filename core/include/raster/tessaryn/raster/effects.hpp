#pragma once
// Whole-layer effects: linear and radial gradients, the drop shadow, the blur,
// and the box blur of a float plane that shadow and blur share. Pixel centres
// are at (x + 0.5, y + 0.5).

#include <cstdint>
#include <span>

#include "tessaryn/commands.hpp"
#include "tessaryn/pixels.hpp"

namespace tessaryn {

// Three rounds of a horizontal then a vertical box pass over a width x height
// plane, in place; close to a Gaussian. The half-width is b = round(radius)
// (at least 1; NaN and negatives give 1, huge values saturate). Each output is
// the mean of the inputs at x - b + 1 .. x + b that lie inside the row (or
// column): 2b samples, narrowed at the edges with no padding. The window
// reaches one further right (down) than left (up), so the three rounds move
// content about 1.5 pixels left and up. Running f32 sums, O(width * height)
// whatever the radius.
void box_blur_plane(std::span<float> plane, std::uint32_t width, std::uint32_t height, float radius);

// Blends over every pixel the colour at
//   t = clamp(((x + 0.5 - x1) * dx + (y + 0.5 - y1) * dy) / L, 0, 1),
// (dx, dy) = (x2 - x1, y2 - y1), L = dy^2 + dx^2: the start colour on and
// before the start point's perpendicular, the end colour from the end
// point's on. Points closer than L < 0.001 draw nothing.
void linear_gradient_pixels(PixelView target, float x1, float y1, float x2, float y2, Rgb start, Rgb end,
                            std::uint8_t alpha);

// Blends over every pixel the colour at t = min(distance / R, 1) from the
// centre, R = radius when above 0, else the distance to the farthest canvas
// corner (the corners at the full width and height). R < 0.001 draws nothing.
void radial_gradient_pixels(PixelView target, float cx, float cy, float radius, Rgb start, Rgb end,
                            std::uint8_t alpha);

// Puts a shadow of the layer's silhouette under its content: the plane
// S = alpha * opacity (alphas below 0.004 left out) shifted by (dx, dy) whole
// pixels, box-blurred when blur_radius > 0.5. Transparent pixels take the
// shadow colour at alpha round(S * 255) where S >= 0.004; pixels with content
// are put over the shadow where S > 0.004; the shadow never covers content.
// `opacity` must lie within 0..1.
// The shadow's alphas below this are left out of the silhouette and of the
// blend.
inline constexpr float kShadowThreshold = 0.004f;
void shadow_pixels(PixelView target, std::int32_t dx, std::int32_t dy, float blur_radius, Rgb colour,
                   float opacity);
// One pixel `p` of shadow_pixels over its shadow value `s`, one at a time:
// the routine the shadow's lanes are held to.
void shadow_pixel(std::uint8_t* p, float s, Rgb colour);

// Box-blurs red, green, blue and alpha each on its own, straight (colour under
// alpha 0 takes part, so transparent black darkens blurred edges).
void blur_pixels(PixelView target, float radius);

}  // namespace tessaryn
