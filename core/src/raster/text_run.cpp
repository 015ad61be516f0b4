// Runs of text: font choice per character, missing glyphs, and the blending of
// glyph coverage into a pixel view.

#include "tessaryn/raster/text_run.hpp"

#include <optional>
#include <vector>

#include "blend_span.hpp"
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

// Each glyph row goes through the span blend as a run of the colour at the
// row's own alphas (opacity * coverage / 255, truncated); alpha 0 leaves a
// pixel as it is, as blending each pixel on its own would.
// `run` is scratch for one row, kept across the glyphs of a text.
void blend_coverage(PixelView target, const GlyphCoverage& glyph, Rgba colour, std::vector<std::uint8_t>& run) {
  const unsigned opacity = colour.a;
  run.resize(std::size_t{glyph.width} * 4);
  for (std::uint32_t row = 0; row < glyph.height; ++row) {
    const std::uint8_t* coverage = glyph.coverage.data() + std::size_t{row} * glyph.width;
    for (std::uint32_t col = 0; col < glyph.width; ++col) {
      std::uint8_t* source = run.data() + std::size_t{col} * 4;
      source[0] = colour.r;
      source[1] = colour.g;
      source[2] = colour.b;
      source[3] = static_cast<std::uint8_t>(opacity * coverage[col] / 255);
    }
    if (glyph.width > 0) {
      blend_normal_span(target.data + target.index(glyph.left, glyph.top + row), run.data(), glyph.width);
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
  std::vector<std::uint8_t> run;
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
                     colour, run);
    }
    pen_x += glyph_advance(font, glyph, s);
    previous = c;
  }
}

}  // namespace tessaryn
