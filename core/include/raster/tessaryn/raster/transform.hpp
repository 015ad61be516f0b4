#pragma once
// Whole-layer transforms. translate, rotate and scale resample through an
// inverse mapping: every destination pixel (x, y) (integer positions, not
// centres) takes the bilinear sample of the old content at the source point
// that maps onto it. The layer keeps its size; what leaves the canvas is lost
// and uncovered pixels become transparent. flip swaps whole pixels.

#include <cstdint>

#include "tessaryn/pixels.hpp"

namespace tessaryn {

// The bilinear sample of `source` (straight RGBA8, width x height) at
// (sx, sy): taps (fx, fy) .. (fx + 1, fy + 1) with fx = floor(sx),
// fy = floor(sy); taps off the image count as transparent black, so edges
// fade out. Channels are interpolated on straight values and rounded.
Rgba sample_bilinear(const std::uint8_t* source, std::uint32_t width, std::uint32_t height, float sx, float sy);

// Each transform writes every pixel of `target` from the pixels of `source`,
// which it only reads (they may be shared): two buffers of one size that do
// not overlap.

// Moves the content by (dx, dy): source point (x - dx, y - dy). Whole-number
// offsets copy exactly.
void translate_pixels(ConstPixelView source, PixelView target, float dx, float dy);

// Turns the content by `degrees` about (cx, cy), clockwise on screen for a
// positive angle (y grows downwards).
void rotate_pixels(ConstPixelView source, PixelView target, float cx, float cy, float degrees);

// Scales the content by (sx, sy) about (cx, cy); negative factors mirror it.
// A factor within 1e-6 of 0 leaves the layer fully transparent.
void scale_pixels(ConstPixelView source, PixelView target, float cx, float cy, float sx, float sy);

void flip_rows(ConstPixelView source, PixelView target);     // upside down
void flip_columns(ConstPixelView source, PixelView target);  // left to right

// The transforms that move whole pixels, in place in one pass: for pixels
// nothing else holds, faster than a move into a second buffer.
// Whether translate_pixels by (dx, dy) moves whole pixels.
bool is_whole_shift(float dx, float dy);
// translate_pixels by a whole shift (is_whole_shift(dx, dy) holds).
void shift_whole_pixels(PixelView target, float dx, float dy);
void flip_rows(PixelView target);
void flip_columns(PixelView target);

}  // namespace tessaryn
