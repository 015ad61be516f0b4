#pragma once
// Drawing runs of text: the glyph renderer that the text commands share.

#include <string_view>

#include "tessaryn/raster/fonts.hpp"
#include "tessaryn/pixels.hpp"

namespace tessaryn {

// A line feed inside one run returns the pen to the run's x and moves the
// baseline down by this many em, the default line step of text boxes.
inline constexpr float kRunLineStep = 1.25f;

// Blends the glyphs of `text` into `target` in normal mode: the first line's
// pen starts at `start_x` on baseline `y`, every line after a line feed at
// `line_x`. Each coverage byte v gives the source alpha colour.a * v / 255
// (integer division). Glyphs are clipped to the target.
void render_text(PixelView target, float start_x, float line_x, float y, std::u32string_view text, float size,
                 bool bold, Rgba colour);

}  // namespace tessaryn
