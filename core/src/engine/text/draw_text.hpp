#pragma once
// The code-point entry of the text commands: a run of text on the active layer.

#include <string_view>

#include "tessaryn/canvas.hpp"
#include "tessaryn/raster/text_run.hpp"

namespace tessaryn {

// A run of text drawn with its baseline at y, starting at x ("left" and any
// unknown alignment), ending at x ("right") or centred on x ("center"): parses the colour, measures for the
// alignment, then looks the active layer up (in that order, so a bad colour
// is reported first and an empty text still needs the layer).
Result<void> draw_text(Canvas& canvas, float x, float y, std::u32string_view text, float font_size,
                       std::string_view color, std::string_view font_weight, std::string_view align, float opacity);

}  // namespace tessaryn
