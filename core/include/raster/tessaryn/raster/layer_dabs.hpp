#pragma once
// Dabs that change a layer's pixels in place: erase dabs, which lower the
// alpha of the pixels within a radius of a centre (fully inside a hard core,
// less and less beyond it), and smudge dabs, which pull them toward the
// pixels a step back along the stroke.

#include <cstdint>

#include "tessaryn/pixels.hpp"
#include "tessaryn/raster/dabs.hpp"

namespace tessaryn {

// Lowers alpha within radius r of (cx, cy), pixels taken at their integer
// coordinates, by e: 1 where t = distance / r is at most the hardness h,
// beyond that max(1 - u^2, 0) with u = (t - h) / (1 - h). A pixel whose
// alpha fraction max(A / 255 - e, 0) stays above 0 keeps its colour with
// alpha round(that * 255); one it takes to 0 is cleared whole. Pixel by
// pixel, as defined: the reference of erase_dab_rows.
void erase_dab_literal(PixelView target, float cx, float cy, float r, float h);

// erase_dab_literal on the rows y_first .. y_last alone, the same bytes: a
// row at a time, the run of pixels where e is 1 (all of a hard dab) cleared
// at once, the soft ring beyond it in lanes. Each row's pixels depend on
// that row alone, so rows may be erased apart, in any order.
void erase_dab_rows(PixelView target, float cx, float cy, float r, float h, std::int64_t y_first,
                    std::int64_t y_last);

// The pixels a smudge dab visits: columns floor(cx - r) .. ceil(cx + r) and
// rows likewise, limited to the canvas.
PixelBox smudge_footprint(PixelView target, float cx, float cy, float r);

// One smudge dab: every pixel whose centre lies within r of (cx, cy) moves
// toward the pixel at the same offset from (sx, sy), read from the same layer
// as it is being written, row by row and left to right: each channel becomes
// round((src - d) * s + d). Pixel by pixel, as defined: the reference of
// smudge_dab.
void smudge_dab_literal(PixelView target, float cx, float cy, float sx, float sy, float r, float s);

// smudge_dab_literal the same, for s in 0 .. 1: the rows that read another
// row in lanes, the others pixel by pixel.
void smudge_dab(PixelView target, float cx, float cy, float sx, float sy, float r, float s);

}  // namespace tessaryn
