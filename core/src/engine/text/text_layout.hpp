#pragma once
// Box layout for text_box: paragraphs, word wrapping and the lines it draws.

#include <string>
#include <string_view>
#include <vector>

#include "tessaryn/raster/fonts.hpp"

namespace tessaryn {

// The lines of a box's text, before the box height limits them. Paragraphs
// split at line feeds only; words are the runs between white space and are
// joined by one space. A word goes onto the current line while the line
// measures at most `wrap_width` in `wrap_font` (the first word of a paragraph
// always does); a later word that is itself wider is broken between
// characters into pieces that fit, a single character staying whole.
std::vector<std::u32string> wrap_text_lines(std::u32string_view text, const FontFace& wrap_font, float font_size,
                                            float wrap_width);

}  // namespace tessaryn
