/*
 * Tests text drawing: font faces and which face each character gets, UTF-8 decoding and
 * white-space classes, run measurement, glyph coverage written into layer pixels, alignment,
 * missing glyphs, line feeds, text boxes with wrapping and a line limit, error order, extreme
 * numbers, replay and drawing from several threads. Most expectations are not stored images: they
 * are built from the same face's render output or from simpler Text commands placed by hand, so a
 * test checks how Text and TextBox combine measurement, placement and blending. Canvases come from
 * make_canvas, and base reads layer 0 as RGBA bytes with alpha at byte 3.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "canvas_fixture.hpp"
#include "tessaryn/raster/fonts.hpp"
#include "tessaryn/raster/text_run.hpp"
#include "text/draw_text.hpp"
#include "text/text_layout.hpp"
#include "tessaryn/canvas.hpp"
#include "tessaryn/convert.hpp"

namespace tessaryn {
namespace {

using fixtures::Commands;

using fixtures::make_canvas;

const std::vector<std::uint8_t>& base(const Canvas& canvas) { return canvas.layers()[0].pixels(); }

// True only when every byte of layer 0 is zero, colour bytes as well as alpha; canvases made
// without a colour are expected to start this way.
bool is_blank(const Canvas& canvas) {
  for (std::uint8_t b : base(canvas)) {
    if (b != 0) return false;
  }
  return true;
}

// Width in pixels from the face's own metrics in font units.
float advance_of(const FontFace& font, char32_t c, float size) {
  // Font units scaled by size over units per em; with 2816 units per em at size 20, an advance of
  // 1408 units gives 1408 * 20 / 2816 = 10 pixels.
  return static_cast<float>(font.advance(font.glyph_index(c))) * (size / static_cast<float>(font.units_per_em()));
}

TEST(Fonts, FacesAndTheirCharacters) {
  const FontSet& fonts = font_set();
  EXPECT_EQ(&fonts, &font_set());  // parsed once
  EXPECT_EQ(fonts.regular.units_per_em(), 2816u);
  EXPECT_EQ(fonts.bold.units_per_em(), 2816u);
  EXPECT_EQ(fonts.cjk.units_per_em(), 1000u);
  // A tab maps to glyph 0 in every face, which later tests rely on when a tab draws as glyph 0.
  for (const FontFace* face : {&fonts.regular, &fonts.bold, &fonts.cjk}) {
    EXPECT_FALSE(face->has_kerning());  // no `kern` table: runs go by advances alone
    EXPECT_NE(face->glyph_index(U'A'), 0u);
    EXPECT_EQ(face->glyph_index(U'\t'), 0u);
  }
  // The regular face has no glyph for this character while the CJK face has one, the split the
  // face choice below is built on.
  EXPECT_EQ(fonts.regular.glyph_index(U'\u4E2D'), 0u);
  EXPECT_NE(fonts.cjk.glyph_index(U'\u4E2D'), 0u);  // 中
  EXPECT_NE(fonts.regular.advance(fonts.regular.glyph_index(U'A')),
            fonts.bold.advance(fonts.bold.glyph_index(U'A')));

  struct Case {
    char32_t c;
    bool bold;
    const FontFace* want;
  };
  // Below 128, 0x7F included, the bold flag picks the Latin face; from 0x80 on the CJK face is
  // chosen whatever the weight.
  const Case cases[] = {
      {U'e', false, &fonts.regular}, {U'e', true, &fonts.bold},     {U'\x7F', true, &fonts.bold},
      {U'\u00E9', false, &fonts.cjk}, {U'\u00E9', true, &fonts.cjk}, {U'\x80', true, &fonts.cjk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<std::uint32_t>(c.c));
    EXPECT_EQ(&font_for(fonts, c.c, c.bold), c.want);
  }
  // The weight match is case-sensitive, so "Bold" draws as regular, as FontChoiceAndSize also
  // checks.
  EXPECT_TRUE(is_bold("bold"));
  EXPECT_FALSE(is_bold("Bold"));
  EXPECT_FALSE(is_bold("regular"));
}

TEST(Fonts, DecodeAndWhiteSpace) {
  EXPECT_EQ(decode_utf8_text("a\xC3\xA9\xE4\xB8\xAD"), U"a\u00E9\u4E2D");
  // A lone 0xFF and a three-byte sequence cut short at the end give replacement characters; the
  // two bytes of the cut-off sequence give one U+FFFD each.
  EXPECT_EQ(decode_utf8_text("\xFF" "a\xE4\xB8"), U"\uFFFDa\uFFFD\uFFFD");
  for (char32_t c : {0x09, 0x0A, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F,
                     0x3000}) {
    EXPECT_TRUE(is_white_space(c)) << static_cast<std::uint32_t>(c);
  }
  // Zero-width space, word joiner and byte order mark are not white space, so they never split
  // words.
  for (char32_t c : {0x08, 0x0E, 0x21, 0x200B, 0x2060, 0xFEFF}) {
    EXPECT_FALSE(is_white_space(c)) << static_cast<std::uint32_t>(c);
  }
}

TEST(Fonts, MeasureSumsAdvancesInEachCharactersFace) {
  const FontSet& fonts = font_set();
  struct Case {
    std::u32string text;
    float size;
    bool bold;
    float want;
  };
  const float a = advance_of(fonts.regular, U'A', 20.0f);
  // Each case is the plain sum of per-character advances in the face font_for picks; no pair
  // adjustment is added because the faces carry no kerning.
  const Case cases[] = {
      {U"", 20.0f, false, 0.0f},
      {U"A", 20.0f, false, a},
      {U"AV", 20.0f, false, a + advance_of(fonts.regular, U'V', 20.0f)},
      {U"A", 20.0f, true, advance_of(fonts.bold, U'A', 20.0f)},
      // Code points from 128 on are measured in the CJK face, whatever the weight.
      {U"\u00E9", 20.0f, true, advance_of(fonts.cjk, U'\u00E9', 20.0f)},
      {U"A\u4E2D", 20.0f, false, a + advance_of(fonts.cjk, U'\u4E2D', 20.0f)},
      // A line feed and a tab measure as the face's glyph 0.
      {U"\n", 20.0f, false, advance_of(fonts.regular, 0, 20.0f)},
      {U"\t", 20.0f, false, advance_of(fonts.regular, 0, 20.0f)},
      // Sizes up to 1 (and NaN) measure at 1.
      {U"A", 0.5f, false, advance_of(fonts.regular, U'A', 1.0f)},
      {U"A", std::nanf(""), false, advance_of(fonts.regular, U'A', 1.0f)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.text.size()) + " chars, size " + std::to_string(c.size));
    EXPECT_EQ(measure_text(c.text, c.size, c.bold), c.want);
  }
  // In one face, whatever the code point: 中 in Inter is its glyph 0.
  EXPECT_EQ(measure_text_in_font(fonts.regular, U"\u4E2D", 10.0f), advance_of(fonts.regular, 0, 10.0f));
  // Two equal glyphs measure exactly twice one advance, so no rounding happens between characters.
  EXPECT_EQ(measure_text_in_font(fonts.bold, U"AA", 10.0f), 2.0f * advance_of(fonts.bold, U'A', 10.0f));
}

// The pixels that one glyph drawn alone in opaque black leaves on a transparent
// canvas: its coverage bytes as alpha.
std::vector<std::uint8_t> alpha_plane(const Canvas& canvas) {
  std::vector<std::uint8_t> alpha;
  // Byte 3 of each RGBA pixel, in row-major order.
  for (std::size_t i = 3; i < base(canvas).size(); i += 4) alpha.push_back(base(canvas)[i]);
  return alpha;
}

// Places a glyph's coverage at its left and top inside a w by h plane and scales it by opacity
// with integer floor: at opacity 128, v = 255 gives 128 and v = 100 gives 12800 / 255 = 50. The
// glyph box must lie inside w by h; callers pass render the same size.
std::vector<std::uint8_t> coverage_plane(const GlyphCoverage& glyph, std::uint32_t w, std::uint32_t h,
                                         unsigned opacity = 255) {
  std::vector<std::uint8_t> plane(std::size_t{w} * h, 0);
  for (std::uint32_t row = 0; row < glyph.height; ++row) {
    for (std::uint32_t col = 0; col < glyph.width; ++col) {
      const unsigned v = glyph.coverage[std::size_t{row} * glyph.width + col];
      plane[std::size_t{glyph.top + row} * w + glyph.left + col] = static_cast<std::uint8_t>(opacity * v / 255);
    }
  }
  return plane;
}

TEST(DrawText, OneGlyphLeavesItsCoverageAtTheBaseline) {
  const FontSet& fonts = font_set();
  const std::uint32_t glyph = fonts.regular.glyph_index(U'H');
  // Pen at column 3, baseline at row 15, clipped to a 20 by 20 canvas.
  const GlyphCoverage h = fonts.regular.render(glyph, 16.0f, 3, 15, 20, 20);
  ASSERT_GT(h.width, 0u);
  // An 'H' stands on the baseline: its box starts right of the pen, ends on the
  // baseline row and fits within its advance.
  EXPECT_GE(h.left, 3u);
  EXPECT_EQ(h.top + h.height, 15u);
  EXPECT_LE(h.left + h.width, 3.0f + advance_of(fonts.regular, U'H', 16.0f) + 1.0f);
  EXPECT_GE(h.height, 10u);

  Canvas canvas = make_canvas(20, 20);
  // The text sits at 2.6, 14.5 yet must match the render at 3, 15: the start point is rounded to
  // whole pixels before rasterising.
  ASSERT_TRUE(canvas.apply_commands(Commands{Text{2.6f, 14.5f, "H", 16.0f, "#204080"}}));
  EXPECT_EQ(alpha_plane(canvas), coverage_plane(h, 20, 20));
  // Wherever any coverage landed on the transparent canvas, the colour bytes are the text colour
  // unchanged.
  for (std::size_t i = 0; i < base(canvas).size(); i += 4) {
    if (base(canvas)[i + 3] == 0) continue;
    EXPECT_EQ(base(canvas)[i], 0x20);
    EXPECT_EQ(base(canvas)[i + 1], 0x40);
    EXPECT_EQ(base(canvas)[i + 2], 0x80);
  }

  // Opacity 0.5 gives A = 128 and alpha floor(128 * v / 255).
  Canvas half = make_canvas(20, 20);
  ASSERT_TRUE(half.apply_commands(Commands{Text{3.0f, 15.0f, "H", 16.0f, "#204080", "regular", "left", 0.5f}}));
  EXPECT_EQ(alpha_plane(half), coverage_plane(h, 20, 20, 128));

  // A second run at the same place blends over the first.
  ASSERT_TRUE(half.apply_commands(Commands{Text{3.0f, 15.0f, "H", 16.0f, "#204080", "regular", "left", 0.5f}}));
  // Blending a second pass only raises alpha, so each pixel is at least its one-pass value and
  // some exceed it.
  EXPECT_NE(alpha_plane(half), coverage_plane(h, 20, 20, 128));
  for (std::size_t i = 0; i < alpha_plane(half).size(); ++i) {
    EXPECT_GE(alpha_plane(half)[i], coverage_plane(h, 20, 20, 128)[i]);
  }
}

// Glyph rows are blended as whole runs: the same bytes as blending each
// covered pixel on its own, over opaque, translucent and transparent pixels.
TEST(DrawText, GlyphRunsBlendAsEachPixelAlone) {
  const FontSet& fonts = font_set();
  constexpr std::uint32_t w = 48, h = 24;
  std::vector<std::uint8_t> background(std::size_t{w} * h * 4);
  // A fixed linear congruential step, so the background is the same noise on every run.
  std::uint32_t state = 7;
  for (std::size_t i = 0; i < background.size(); ++i) {
    state = state * 1664525u + 1013904223u;
    background[i] = static_cast<std::uint8_t>(state >> 24);
  }
  // A band of each alpha class: transparent, opaque, then whatever the noise gave.
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      // The first 16 columns alternate fully transparent and fully opaque rows; the other columns
      // keep the noise's alpha, mostly translucent.
      if (x < 16) background[(std::size_t{y} * w + x) * 4 + 3] = y % 2 == 0 ? 0 : 255;
    }
  }
  // Opacity 1 makes most alpha values 0: 1 * v / 255 is 1 only when v = 255, so the skip of zero
  // alpha is exercised heavily.
  for (const std::uint8_t opacity : {std::uint8_t{255}, std::uint8_t{179}, std::uint8_t{1}}) {
    SCOPED_TRACE(static_cast<int>(opacity));
    const Rgba colour{0x20, 0xc0, 0x80, opacity};
    std::vector<std::uint8_t> drawn = background;
    render_text(PixelView{drawn.data(), w, h}, 3.0f, 3.0f, 18.0f, U"Wm", 20.0f, false, colour);

    std::vector<std::uint8_t> want = background;
    const GlyphCoverage first = fonts.regular.render(fonts.regular.glyph_index(U'W'), 20.0f, 3, 18, w, h);
    // Second pen is the first pen plus the W advance plus the kerning step, then rounded
    // saturating to a whole column, as the run itself is expected to place it.
    const float second_pen = 3.0f + glyph_advance(fonts.regular, fonts.regular.glyph_index(U'W'), 20.0f) +
                             kerning_step(fonts.regular, U'W', U'm', 20.0f);
    const GlyphCoverage second = fonts.regular.render(fonts.regular.glyph_index(U'm'), 20.0f,
                                                      round_sat<std::int64_t>(second_pen), 18, w, h);
    for (const GlyphCoverage* glyph : {&first, &second}) {
      for (std::uint32_t row = 0; row < glyph->height; ++row) {
        for (std::uint32_t col = 0; col < glyph->width; ++col) {
          const unsigned v = glyph->coverage[std::size_t{row} * glyph->width + col];
          const auto alpha = static_cast<std::uint8_t>(opacity * v / 255);
          // A zero alpha leaves the pixel as it was, which the run blend must match rather than
          // writing anything.
          if (alpha == 0) continue;
          blend_pixel(want.data(), (std::size_t{glyph->top + row} * w + glyph->left + col) * 4,
                      Rgba{colour.r, colour.g, colour.b, alpha}, BlendMode::Normal);
        }
      }
    }
    EXPECT_NE(want, background);
    // Byte equality across all three alpha bands shows run blending is the per-pixel blend.
    EXPECT_EQ(drawn, want);
  }
}

TEST(DrawText, ClippedAtTheCanvasEdges) {
  // At y = 0 only descenders show.
  Canvas cap = make_canvas(20, 20);
  // With the baseline on row 0 the whole 'H' lies above the canvas; a 'g' reaches below the
  // baseline and shows.
  ASSERT_TRUE(cap.apply_commands(Commands{Text{2.0f, 0.0f, "H", 16.0f, "#000"}}));
  EXPECT_TRUE(is_blank(cap));
  Canvas descender = make_canvas(20, 20);
  ASSERT_TRUE(descender.apply_commands(Commands{Text{2.0f, 0.0f, "g", 16.0f, "#000"}}));
  EXPECT_FALSE(is_blank(descender));

  // At a negative x the glyph's left part is cut off; what remains is the
  // glyph's coverage from that column on.
  const FontSet& fonts = font_set();
  Canvas left = make_canvas(6, 20);
  ASSERT_TRUE(left.apply_commands(Commands{Text{-4.0f, 15.0f, "H", 16.0f, "#000"}}));
  EXPECT_FALSE(is_blank(left));
  // render takes a signed pen, so the expected plane is clipped by the same routine.
  EXPECT_EQ(alpha_plane(left), coverage_plane(fonts.regular.render(fonts.regular.glyph_index(U'H'), 16.0f, -4, 15, 6, 20), 6, 20));
}

TEST(DrawText, AlignmentMeasuresTheWholeRun) {
  const float width = measure_text(U"Hi\u4E2D", 12.0f, true);
  struct Case {
    std::string align;
    float start_x;
  };
  // Only "right" and "center" move the start; "middle", empty and "Right" fall back to left.
  // Center starts at x minus half the whole run width.
  const Case cases[] = {
      {"left", 10.0f}, {"middle", 10.0f}, {"", 10.0f}, {"Right", 10.0f}, {"right", 10.0f - width},
      {"center", width * -0.5f + 10.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.align);
    Canvas aligned = make_canvas(20, 16);
    // The run mixes Latin bold glyphs with a CJK glyph, so alignment uses the width of the whole
    // mixed run.
    ASSERT_TRUE(aligned.apply_commands(Commands{Text{10.0f, 12.0f, "Hi中", 12.0f, "#000", "bold", c.align}}));
    Canvas placed = make_canvas(20, 16);
    ASSERT_TRUE(placed.apply_commands(Commands{Text{c.start_x, 12.0f, "Hi中", 12.0f, "#000", "bold", "left"}}));
    EXPECT_EQ(base(aligned), base(placed));
    EXPECT_FALSE(is_blank(aligned));
  }
}

TEST(DrawText, FontChoiceAndSize) {
  const auto draw = [](std::string text, std::string weight, float size) {
    Canvas canvas = make_canvas(20, 20);
    EXPECT_TRUE(canvas.apply_commands(Commands{Text{2.0f, 15.0f, std::move(text), size, "#000", std::move(weight)}}));
    return base(canvas);
  };
  EXPECT_EQ(draw("é", "regular", 14.0f), draw("é", "bold", 14.0f));  // always the CJK face
  EXPECT_NE(draw("e", "regular", 14.0f), draw("e", "bold", 14.0f));
  EXPECT_EQ(draw("e", "Bold", 14.0f), draw("e", "regular", 14.0f));
  // Sizes at or below 1 and NaN draw as size 1, the same clamp measure_text uses.
  EXPECT_EQ(draw("Hello", "regular", 0.5f), draw("Hello", "regular", 1.0f));
  EXPECT_EQ(draw("Hello", "regular", std::nanf("")), draw("Hello", "regular", 1.0f));
  EXPECT_NE(draw("Hello", "regular", 1.0f), draw("Hello", "regular", 1.5f));
}

TEST(DrawText, MissingGlyphs) {
  const FontSet& fonts = font_set();
  const auto glyph_alone = [](const FontFace& face, std::uint32_t glyph) {
    return coverage_plane(face.render(glyph, 14.0f, 2, 15, 20, 20), 20, 20);
  };
  const auto drawn = [](std::string text) {
    Canvas canvas = make_canvas(20, 20);
    EXPECT_TRUE(canvas.apply_commands(Commands{Text{2.0f, 15.0f, std::move(text), 14.0f, "#000"}}));
    return alpha_plane(canvas);
  };
  // Inter: a tab is white space and draws glyph 0; U+0001 draws Inter's white
  // square.
  EXPECT_EQ(drawn("\t"), glyph_alone(fonts.regular, 0));
  // A control character that is not white space draws the white square glyph instead of glyph 0,
  // unlike the tab.
  EXPECT_EQ(drawn("\x01"), glyph_alone(fonts.regular, fonts.regular.glyph_index(U'\u25A1')));
  EXPECT_NE(glyph_alone(fonts.regular, 0), glyph_alone(fonts.regular, fonts.regular.glyph_index(U'\u25A1')));
  // CJK face: a private-use character shows the white square; a white-space
  // character it lacks draws its glyph 0.
  EXPECT_EQ(drawn("\xEE\x80\x80"), drawn("\xE2\x96\xA1"));
  EXPECT_FALSE(std::ranges::all_of(drawn("\xEE\x80\x80"), [](std::uint8_t a) { return a == 0; }));
  // Precondition for the next check: the CJK face lacks this line separator, which is_white_space
  // counts as white space.
  ASSERT_EQ(fonts.cjk.glyph_index(U'\u2028'), 0u);
  EXPECT_EQ(drawn("\xE2\x80\xA8"), glyph_alone(fonts.cjk, 0));
  EXPECT_NE(drawn("\xE2\x80\xA8"), drawn("\xE2\x96\xA1"));

  // The pen moves by the drawn glyph's advance: after the replaced character
  // the next one stands where it would after the white square itself.
  Canvas replaced = make_canvas(40, 20);
  ASSERT_TRUE(replaced.apply_commands(Commands{Text{0.0f, 15.0f, "\xEE\x80\x80I", 14.0f, "#000"}}));
  Canvas square = make_canvas(40, 20);
  ASSERT_TRUE(square.apply_commands(Commands{Text{0.0f, 15.0f, "\xE2\x96\xA1I", 14.0f, "#000"}}));
  EXPECT_EQ(base(replaced), base(square));
}

TEST(DrawText, LineFeedReturnsToTheGivenX) {
  Canvas run = make_canvas(20, 40);
  // The second baseline lies kRunLineStep times the size below the first, and the pen returns to
  // the x given, not to where 'A' ended.
  ASSERT_TRUE(run.apply_commands(Commands{Text{3.0f, 12.0f, "A\nB", 10.0f, "#000"}}));
  Canvas lines = make_canvas(20, 40);
  ASSERT_TRUE(lines.apply_commands(
      Commands{Text{3.0f, 12.0f, "A", 10.0f, "#000"}, Text{3.0f, 12.0f + kRunLineStep * 10.0f, "B", 10.0f, "#000"}}));
  EXPECT_EQ(base(run), base(lines));
}

TEST(DrawText, ErrorsAndNothingToDraw) {
  Canvas canvas = make_canvas(10, 10);
  // The colour comes first, even before the layer and for an empty text.
  canvas.set_active_layer("gone");
  // The colour is parsed before the layer is looked up, even for empty text; with a valid colour
  // the missing layer is reported whether or not there is text.
  EXPECT_EQ(canvas.apply_commands(Commands{Text{0, 5, "", 10, "#12"}}).error().message, "invalid color: #12");
  EXPECT_EQ(canvas.apply_commands(Commands{Text{0, 5, "", 10, "#123"}}).error().message, "layer not found: gone");
  EXPECT_EQ(canvas.apply_commands(Commands{Text{0, 5, "A", 10, "#123"}}).error().message, "layer not found: gone");
  canvas.set_active_layer("base");
  // Empty text, opacity 0 and NaN opacity all succeed and leave the canvas blank.
  ASSERT_TRUE(canvas.apply_commands(Commands{Text{0, 9, "", 10, "#123"}}));
  ASSERT_TRUE(canvas.apply_commands(Commands{Text{0, 9, "Hello", 10, "#123", "regular", "left", 0.0f}}));
  ASSERT_TRUE(canvas.apply_commands(Commands{Text{0, 9, "Hello", 10, "#123", "regular", "left", std::nanf("")}}));
  EXPECT_TRUE(is_blank(canvas));
}

TEST(DrawText, AbsurdNumbersDrawSafely) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::nanf("");
  struct Case {
    float x, y, size;
  };
  // Huge sizes, far coordinates, infinities and NaN, for every alignment and for text boxes too;
  // the only demand is success without a failure.
  const Case cases[] = {
      {0, 10, 1e6f},   {0, 10, 3e6f},    {0, 10, 1e30f},  {0, 10, inf},    {-1e30f, 10, 12}, {1e30f, 10, 12},
      {0, 1e30f, 12},  {0, -1e30f, 12},  {nan, nan, 12},  {inf, -inf, 12}, {-5e5f, 5e5f, 1e6f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + " " + std::to_string(c.y) + " " + std::to_string(c.size));
    Canvas canvas = make_canvas(8, 8);
    for (const char* align : {"left", "right", "center"}) {
      EXPECT_TRUE(canvas.apply_commands(Commands{Text{c.x, c.y, "Wg中\n\x01", c.size, "#000", "regular", align}}));
      EXPECT_TRUE(canvas.apply_commands(Commands{TextBox{c.x, c.y, c.size, c.size, "Wg 中 word", c.size, "#000"}}));
    }
  }
  // A glyph far larger than the canvas still fills it where it covers it:
  // here the middle of the stem of an 'I'.
  const FontFace& inter = font_set().regular;
  const GlyphCoverage stem = inter.render(inter.glyph_index(U'I'), 5000.0f, 0, 5000, 5000, 5000);
  ASSERT_GT(stem.width, 4u);
  Canvas big = make_canvas(4, 4);
  // Puts the middle column of the stem at canvas column 0, with the baseline far below the canvas
  // so the 4 by 4 area lies inside the stem.
  const float x = -static_cast<float>(stem.left + stem.width / 2);
  ASSERT_TRUE(big.apply_commands(Commands{Text{x, 2000.0f, "I", 5000.0f, "#000"}}));
  for (std::size_t i = 0; i < base(big).size(); i += 4) EXPECT_EQ(base(big)[i + 3], 255) << i / 4;
}

TEST(TextBoxLines, ParagraphsAndWords) {
  const FontFace& inter = font_set().regular;
  struct Case {
    std::u32string text;
    std::vector<std::u32string> want;
  };
  // Line feeds split paragraphs, so empty text gives one empty line and a trailing feed a trailing
  // empty line. Inside a paragraph any white-space run, carriage return and ideographic space
  // included, becomes one space, and edge spaces go; a paragraph of white space alone is an empty
  // line.
  const Case cases[] = {
      {U"", {U""}},
      {U"a\n\nb", {U"a", U"", U"b"}},
      {U"a\n", {U"a", U""}},
      {U"  a   b  ", {U"a b"}},
      {U"a\rb", {U"a b"}},
      {U"a\t\u3000b", {U"a b"}},
      {U" \u00A0 \nc", {U"", U"c"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.text.size()) + " chars");
    // Width 1000 is wide enough that nothing wraps here.
    EXPECT_EQ(wrap_text_lines(c.text, inter, 20.0f, 1000.0f), c.want);
  }
}

TEST(TextBoxLines, WrappingAndBreakingWords) {
  const FontFace& inter = font_set().regular;
  // Just wide enough for the wider word.
  const float word = std::fmaxf(measure_text_in_font(inter, U"hello", 20.0f), measure_text_in_font(inter, U"world", 20.0f));
  EXPECT_EQ(wrap_text_lines(U"hello world", inter, 20.0f, word), (std::vector<std::u32string>{U"hello", U"world"}));
  EXPECT_EQ(wrap_text_lines(U"hello world", inter, 20.0f, std::nextafterf(word, 0.0f)),
            (std::vector<std::u32string>{U"hello", U"worl", U"d"}));
  EXPECT_EQ(wrap_text_lines(U"hello world", inter, 20.0f, measure_text_in_font(inter, U"hello world", 20.0f)),
            (std::vector<std::u32string>{U"hello world"}));

  // A word wider than the box after another word is broken into pieces that
  // fit; at the start of a paragraph it stays whole.
  const float abc = measure_text_in_font(inter, U"abc", 20.0f);
  // A broken word is cut greedily, each piece taking as many characters as fit: abc, abc, then the
  // rest ab.
  EXPECT_EQ(wrap_text_lines(U"x abcabcab", inter, 20.0f, abc),
            (std::vector<std::u32string>{U"x", U"abc", U"abc", U"ab"}));
  EXPECT_EQ(wrap_text_lines(U"abcabcab x", inter, 20.0f, abc), (std::vector<std::u32string>{U"abcabcab", U"x"}));
  // A single character wider than the box stays whole.
  EXPECT_EQ(wrap_text_lines(U"x WWW", inter, 20.0f, 1.0f), (std::vector<std::u32string>{U"x", U"W", U"W", U"W"}));

  // Chinese without white space is one word, measured in the Latin face.
  const std::u32string chinese = U"\u4E2D\u6587\u5B57\u7B26\u4E32\u4E2D\u6587\u5B57\u7B26\u4E32";
  // The measuring face is the one passed in, not picked per character; as the paragraph's first
  // word the run stays whole.
  EXPECT_EQ(wrap_text_lines(chinese, inter, 20.0f, 20.0f), (std::vector<std::u32string>{chinese}));
}

TEST(TextBox, BaselinesAndTheLineLimit) {
  struct Case {
    const char* name;
    float height;
    std::optional<float> line_height;
    std::vector<float> baselines;  // below the box's y
  };
  // At size 20 the first baseline is 20 below y and lines go on while the baseline is at most the
  // height: default step 25 gives 20, 45, 70, 95 and stops before 120; step 10 is raised to 20 and
  // reaches 100 exactly; step 30 stops before 110; at height 10 even 20 is too low.
  const Case cases[] = {
      {"default step 1.25 em", 100.0f, std::nullopt, {20, 45, 70, 95}},
      {"step never below the size", 100.0f, 10.0f, {20, 40, 60, 80, 100}},
      {"NaN line height gives the size", 60.0f, std::nanf(""), {20, 40, 60}},
      {"wide step", 100.0f, 30.0f, {20, 50, 80}},
      {"first baseline below the box", 10.0f, std::nullopt, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Canvas box = make_canvas(20, 130);
    ASSERT_TRUE(box.apply_commands(
        Commands{TextBox{2.0f, 3.0f, 18.0f, c.height, "A\nB\nC\nD\nE\nF", 20.0f, "#000", "regular", "left", c.line_height}}));
    Canvas runs = make_canvas(20, 130);
    for (std::size_t l = 0; l < c.baselines.size(); ++l) {
      // The letter of line l, drawn as a plain run at its expected baseline.
      ASSERT_TRUE(runs.apply_commands(Commands{Text{2.0f, 3.0f + c.baselines[l], std::string(1, "ABCDEF"[l]), 20.0f, "#000"}}));
    }
    EXPECT_EQ(base(box), base(runs));
  }
}

TEST(TextBox, Alignment) {
  const float size = 10.0f;
  const float fit = measure_text(U"ab", size, false);
  const float wide = measure_text(U"abcdefgh", size, false);
  struct Case {
    std::string align;
    float width;
    float x_fit;   // where "ab" starts
    float x_wide;  // where the wider line starts
  };
  // One pixel narrower than "abcdefgh", which overflows and stays at x whatever the alignment, as
  // its paragraph's only word.
  const float box = wide - 1.0f;
  // "centre" is not recognised and falls back to left; width 0 leaves every line overflowing, so
  // all start at x.
  const Case cases[] = {
      {"left", box, 2.0f, 2.0f},
      {"right", box, 2.0f + (box - fit), 2.0f},
      {"center", box, 2.0f + (box - fit) * 0.5f, 2.0f},
      {"centre", box, 2.0f, 2.0f},
      {"center", 0.0f, 2.0f, 2.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.align + " " + std::to_string(c.width));
    Canvas canvas = make_canvas(60, 30);
    ASSERT_TRUE(canvas.apply_commands(
        Commands{TextBox{2.0f, 0.0f, c.width, 30.0f, "ab\nabcdefgh", size, "#000", "regular", c.align}}));
    Canvas runs = make_canvas(60, 30);
    ASSERT_TRUE(runs.apply_commands(
        Commands{Text{c.x_fit, 10.0f, "ab", size, "#000"}, Text{c.x_wide, 22.5f, "abcdefgh", size, "#000"}}));
    EXPECT_EQ(base(canvas), base(runs));
  }
}

TEST(TextBox, CjkIsDrawnWithTheCjkFace) {
  Canvas box = make_canvas(40, 30);
  ASSERT_TRUE(box.apply_commands(Commands{TextBox{0, 0, 10, 30, "中文", 16.0f, "#c00", "bold", "right"}}));
  Canvas run = make_canvas(40, 30);
  // The box is bold, but the CJK face is used for both weights, so a regular run matches.
  ASSERT_TRUE(run.apply_commands(Commands{Text{0, 16, "中文", 16.0f, "#c00"}}));  // wider than the box: at x
  EXPECT_EQ(base(box), base(run));
  EXPECT_FALSE(is_blank(box));
}

TEST(TextBox, Errors) {
  Canvas canvas = make_canvas(10, 10);
  // Height 30 leaves room for a line, so the colour is parsed and rejected.
  EXPECT_EQ(canvas.apply_commands(Commands{TextBox{0, 0, 10, 30, "a", 8, "nope"}}).error().message,
            "invalid color: nope");
  // No line drawn: the colour is never looked at.
  EXPECT_TRUE(canvas.apply_commands(Commands{TextBox{0, 0, 10, 5, "a", 8, "nope"}}));
  canvas.set_active_layer("gone");
  EXPECT_EQ(canvas.apply_commands(Commands{TextBox{0, 0, 10, 30, "a", 8, "#000"}}).error().message,
            "layer not found: gone");
  EXPECT_TRUE(is_blank(canvas));
}

// Mixes both faces, weights, alignments, opacities, a line feed and a new layer, so replay covers
// every text path.
Commands sample_commands() {
  return Commands{
      Text{1.5f, 12.0f, "Hello, 世界!", 11.0f, "#336699", "bold", "left", 0.8f},
      LayerCreate{"top", 0.5f},
      TextBox{0.0f, 0.0f, 30.0f, 40.0f, "wrap these words\nand 中文 too", 9.0f, "#a0f", "regular", "center", 11.0f, 0.6f},
      Text{20.0f, 30.0f, "R", 20.0f, "#0f0", "regular", "right"},
  };
}

TEST(TextReplay, LiveAndReplayedLayersAreIdentical) {
  Canvas live = make_canvas(32, 40);
  ASSERT_TRUE(live.apply_commands(sample_commands()));
  // from_bytes rebuilds the canvas by replaying the recorded commands; each layer must match byte
  // for byte.
  auto bytes = live.to_bytes();
  ASSERT_TRUE(bytes);
  auto replayed = Canvas::from_bytes(*bytes);
  ASSERT_TRUE(replayed);
  ASSERT_EQ(replayed->layers().size(), live.layers().size());
  for (std::size_t i = 0; i < live.layers().size(); ++i) {
    EXPECT_EQ(replayed->layers()[i].pixels(), live.layers()[i].pixels());
  }
  EXPECT_FALSE(is_blank(live));
}

TEST(TextReplay, DrawingFromSeveralThreadsGivesTheSamePixels) {
  // From the second round on the list stops at its layer_create, already done.
  std::vector<Canvas> canvases;
  for (int i = 0; i < 4; ++i) canvases.push_back(make_canvas(32, 40));
  std::vector<std::thread> threads;
  for (Canvas& canvas : canvases) {
    // Each thread draws only on its own canvas; all must end as a canvas given the same five
    // rounds on one thread.
    threads.emplace_back([&canvas] {
      for (int round = 0; round < 5; ++round) (void)canvas.apply_commands(sample_commands());
    });
  }
  for (std::thread& t : threads) t.join();
  Canvas five = make_canvas(32, 40);
  for (int round = 0; round < 5; ++round) (void)five.apply_commands(sample_commands());
  for (const Canvas& canvas : canvases) {
    // Indexes the threaded canvases by five's layer count, relying on every canvas ending with the
    // same layers.
    for (std::size_t i = 0; i < five.layers().size(); ++i) {
      EXPECT_EQ(canvas.layers()[i].pixels(), five.layers()[i].pixels());
    }
  }
}

}  // namespace
}  // namespace tessaryn
