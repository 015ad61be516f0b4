// Runs of text: font choice per character, missing glyphs, and the blending of
// glyph coverage into a pixel view.

#include "tessaryn/raster/text_run.hpp"

#include <optional>

#include "tessaryn/convert.hpp"

namespace tessaryn {

namespace {

// The glyph drawn for `c` in `font`: its own; for a character the font lacks,
// glyph 0 when it is white space, else the white square U+25A1 (glyph 0 again
// when the font lacks that too).
std::uint32_t glyph_to_draw(const FontFace& font, char32_t c) {
  const std::uint32_t glyph = font.glyph_index(c);
  if (glyph != 0 || is_white_space(c)) return glyph;
  return font.glyph_index(U'\u25A1');
}

void blend_coverage(PixelView target, const GlyphCoverage& glyph, Rgba colour) {
  const unsigned opacity = colour.a;
  for (std::uint32_t row = 0; row < glyph.height; ++row) {
    for (std::uint32_t col = 0; col < glyph.width; ++col) {
      const unsigned v = glyph.coverage[std::size_t{row} * glyph.width + col];
      const auto alpha = static_cast<std::uint8_t>(opacity * v / 255);
      if (alpha == 0) continue;
      blend_pixel(target.data, target.index(glyph.left + col, glyph.top + row),
                  Rgba{colour.r, colour.g, colour.b, alpha}, BlendMode::Normal);
    }
  }
}

}  // namespace

void render_text(PixelView target, float start_x, float line_x, float y, std::u32string_view text, float size,
                 bool bold, Rgba colour) {
  const FontSet& fonts = font_set();
  const float s = text_size(size);
  float pen_x = start_x;
  float baseline_y = y;
  std::int32_t baseline = round_sat<std::int32_t>(baseline_y);
  // Kerning pairs the characters of the text, not the glyphs drawn for them;
  // a line feed is not one of the pair.
  std::optional<char32_t> previous;
  for (const char32_t c : text) {
    if (c == U'\n') {
      pen_x = line_x;
      baseline_y += kRunLineStep * s;
      baseline = round_sat<std::int32_t>(baseline_y);
      continue;
    }
    const FontFace& font = font_for(fonts, c, bold);
    if (previous) pen_x += kerning_step(font, *previous, c, s);
    const std::uint32_t glyph = glyph_to_draw(font, c);
    if (colour.a != 0) {
      blend_coverage(target, font.render(glyph, s, round_sat<std::int64_t>(pen_x), baseline, target.width, target.height),
                     colour);
    }
    pen_x += glyph_advance(font, glyph, s);
    previous = c;
  }
}

}  // namespace tessaryn
