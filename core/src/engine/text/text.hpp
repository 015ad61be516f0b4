#pragma once
// Drawing runs of text: the glyph renderer and the code-point entry that the
// text commands share.

#include <string_view>

#include "tessaryn/raster/fonts.hpp"
#include "tessaryn/canvas.hpp"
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

// Canvas::draw_text over code points: parses the colour, measures for the
// alignment, then looks the active layer up (in that order, so a bad colour
// is reported first and an empty text still needs the layer).
Result<void> draw_text(Canvas& canvas, float x, float y, std::u32string_view text, float font_size,
                       std::string_view color, std::string_view font_weight, std::string_view align, float opacity);

}  // namespace tessaryn
