/*
 * Tests clip and mask commands, which lower the active layer's alpha instead of painting. Clips
 * keep the pixels whose centres lie inside a rectangle, rounded rectangle, ellipse or polygon, and
 * set every other pixel to all-zero bytes. Masks multiply alpha by a base64 PNG's alpha stretched
 * over a rectangle, or by another layer's alpha, either one optionally inverted. Most cases run on
 * an opaque grey canvas through `clipped` and compare `alpha_picture` text. Error cases check
 * which message wins and that the layer is left untouched, and a mixed sequence is checked against
 * replay.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "canvas_fixture.hpp"
#include "tessaryn/base64.hpp"
#include "tessaryn/codec.hpp"

namespace tessaryn {
namespace {

using namespace fixtures;

// The picture left by `command` on an opaque w x h canvas.
Picture clipped(std::uint32_t w, std::uint32_t h, DrawCommand command) {
  // An opaque background makes every pixel start as '#', so any pixel the command clears shows as
  // '.'.
  Canvas canvas = make_canvas(w, h, "#808080");
  auto result = canvas.apply_commands(Commands{std::move(command)});
  // A failure is recorded, but the picture is still returned, so the caller's comparison reports
  // too.
  EXPECT_TRUE(result) << result.error().message;
  return alpha_picture(canvas);
}

// A picture of alpha bytes (row-major, the colour white) as base64 PNG.
std::string png_of_alphas(std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t> alphas) {
  std::vector<std::uint8_t> rgba;
  // Each alpha becomes one white pixel with that alpha, 4 bytes per pixel, row-major.
  for (std::uint8_t a : alphas) rgba.insert(rgba.end(), {255, 255, 255, a});
  auto png = encode_png(RgbaImage{rgba, w, h});
  EXPECT_TRUE(png);
  // Mask commands carry the image as base64 text, not raw PNG bytes.
  return base64_encode(*png);
}

TEST(ClipRect, KeepsPixelsWhoseCentresLieInside) {
  // The rectangle fields are x, y, width, height and corner radius. The span 10 to 15 holds the
  // centres 10.5 to 14.5, so columns and rows 10 to 14 are kept.
  const Picture square = clipped(20, 20, ClipRect{10, 10, 5, 5, 0});
  for (std::uint32_t y = 0; y < 20; ++y) {
    for (std::uint32_t x = 0; x < 20; ++x) {
      const bool kept = x >= 10 && x <= 14 && y >= 10 && y <= 14;
      ASSERT_EQ(square[y][x], kept ? '#' : '.') << x << "," << y;
    }
  }
}

TEST(ClipRect, Pictures) {
  struct Case {
    const char* name;
    ClipRect clip;
    Picture expected;
  };
  // In the first case x runs 0.5 to 1.5 and y runs 1.5 to 2.5, so centres 0.5 and 1.5 (columns 0
  // and 1) and 1.5 and 2.5 (rows 1 and 2) all count. A negative width is not flipped into a
  // positive one; it keeps nothing.
  const Case cases[] = {
      {"edges through pixel centres are inclusive", {0.5f, 1.5f, 1, 1, 0}, {"...", "##.", "##."}},
      {"the whole canvas changes nothing", {0, 0, 3, 3, 0}, {"###", "###", "###"}},
      {"outside the canvas clears it all", {5, 5, 2, 2, 0}, {"...", "...", "..."}},
      {"a negative width clears it all", {3, 0, -3, 3, 0}, {"...", "...", "..."}},
      {"a negative radius is square", {0, 0, 3, 3, -2}, {"###", "###", "###"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(clipped(3, 3, c.clip), c.expected);
  }
}

TEST(ClipRect, RoundedCorners) {
  // Radius 3 on a 10 x 10 rectangle cuts exactly the corner pixels:
  // (0.5 - 3)^2 * 2 = 12.5 > 9, while (1.5 - 3)^2 + (0.5 - 3)^2 = 8.5 <= 9.
  Picture expected(10, std::string(10, '#'));
  // Only the four corner pixels fall outside the radius-3 arcs.
  expected[0][0] = expected[0][9] = expected[9][0] = expected[9][9] = '.';
  EXPECT_EQ(clipped(10, 10, ClipRect{0, 0, 10, 10, 3}), expected);

  // A radius beyond half the side turns the inner box inside out: every
  // centre is measured from (x + width - r, y + height - r) = (-6, -6).
  EXPECT_EQ(clipped(4, 4, ClipRect{0, 0, 4, 4, 10}), (Picture{"##..", "#...", "....", "...."}));
}

TEST(ClipEllipse, Pictures) {
  struct Case {
    const char* name;
    ClipEllipse clip;
    Picture expected;
  };
  // The circle case has centre (2.5, 2.5) and radius 2.5. Corner centre (0.5, 0.5) gives (4 + 4) /
  // 6.25 = 1.28 > 1 and is cleared, while (1.5, 0.5) gives 5 / 6.25 = 0.8 and is kept. With ry
  // 0.6, the rows above and below the middle give 1 / 0.36 > 1.
  const Case cases[] = {
      {"a circle through the edge midpoints", {2.5f, 2.5f, 2.5f, 2.5f}, {".###.", "#####", "#####", "#####", ".###."}},
      {"a flat ellipse", {2.5f, 2.5f, 2.5f, 0.6f}, {".....", ".....", "#####", ".....", "....."}},
      {"rx 0 clears everything", {2.5f, 2.5f, 0, 2}, {".....", ".....", ".....", ".....", "....."}},
      {"a negative ry clears everything", {2.5f, 2.5f, 2, -2}, {".....", ".....", ".....", ".....", "....."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(clipped(5, 5, c.clip), c.expected);
  }
}

TEST(ClipPath, Pictures) {
  struct Case {
    const char* name;
    std::vector<StrokePoint> vertices;
    Picture expected;
  };
  // A path needs at least three vertices to keep anything. In the diamond, row 2's centre line y =
  // 2.5 passes through the side vertices at x = 0 and x = 4, so centres 0.5 to 3.5 are kept and
  // 4.5 is not.
  const Case cases[] = {
      // Centre tests: the top vertex on row 0's line is crossed twice at
      // x = 2 (even), the bottom one on row 4's line not at all.
      {"diamond with vertices on pixel centres", points({{2, 0.5f}, {4, 2.5f}, {2, 4.5f}, {0, 2.5f}}),
       {".....", ".##..", "####.", ".##..", "....."}},
      {"two vertices clear everything", points({{0, 0}, {5, 5}}), {".....", ".....", ".....", ".....", "....."}},
      {"no vertices clear everything", points({}), {".....", ".....", ".....", ".....", "....."}},
      {"a square around the canvas keeps it", points({{-1, -1}, {6, -1}, {6, 6}, {-1, 6}}),
       {"#####", "#####", "#####", "#####", "#####"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(clipped(5, 5, ClipPath{c.vertices}), c.expected);
  }
}

TEST(ClipPath, SelfCrossingStarKeepsItsPointsAndClearsItsCentre) {
  std::vector<StrokePoint> star;
  for (int k = 0; k < 5; ++k) {
    // The first angle of -90 degrees puts vertex 0 at the top, (10, 0). Each 144-degree step skips
    // a point, so the edges cross and enclose a central pentagon twice. That pentagon is cleared,
    // which fits even-odd parity rather than nonzero winding.
    const double angle = (-90.0 + 144.0 * k) * 3.141592653589793 / 180.0;
    star.push_back(StrokePoint{static_cast<float>(10 + 10 * std::cos(angle)),
                               static_cast<float>(10 + 10 * std::sin(angle)), 1.0f, std::nullopt});
  }
  const Picture picture = clipped(21, 21, ClipPath{star});
  EXPECT_EQ(picture[10][10], '.');
  EXPECT_EQ(picture[2][10], '#');
  EXPECT_EQ(picture[7][2], '#');
  EXPECT_EQ(picture[7][18], '#');
  EXPECT_EQ(picture[0][0], '.');
}

TEST(Clip, ClearedPixelsLoseTheirColourAndLaterDrawingIsFree) {
  Canvas canvas = make_canvas(4, 1, "#123456");
  // Only pixel (0, 0) has its centre inside the 1 x 1 rectangle.
  ASSERT_TRUE(canvas.apply_commands(Commands{ClipRect{0, 0, 1, 1, 0}}));
  EXPECT_EQ(pixel(canvas, 0, 0), (Rgba{0x12, 0x34, 0x56, 255}));
  // A cleared pixel loses its colour bytes as well as its alpha.
  EXPECT_EQ(pixel(canvas, 3, 0), Rgba{});
  // The clip acted once on the existing pixels; it does not restrict later drawing, so the fill
  // repaints pixel 3.
  ASSERT_TRUE(canvas.apply_commands(Commands{Fill{"#fff", 1.0f}}));
  EXPECT_EQ(pixel(canvas, 3, 0), (Rgba{255, 255, 255, 255}));
}

TEST(MaskImage, StretchesTheImageAlphaOverTheRectangle) {
  struct Case {
    const char* name;
    std::string data;
    MaskImage mask;  // data filled in from `data`
    std::vector<std::uint8_t> alphas;  // of the 4 x 2 canvas, row-major
  };
  // A 2 x 1 image with an opaque left pixel and a clear right one.
  const std::string left_opaque = png_of_alphas(2, 1, {255, 0});
  const std::string opaque = png_of_alphas(1, 1, {255});
  const std::string half = png_of_alphas(1, 1, {128});
  // The MaskImage fields are x, y, width, height, data and invert. Inverting uses 255 minus the
  // image alpha inside the rectangle and keeps pixels outside it. At zero width, only the centres
  // with x = 0.5 lie on the rectangle, so inverted they go to 0 and the rest stay 255.
  const Case cases[] = {
      // Columns 0.5 and 1.5 sample image column 0, 2.5 and 3.5 column 1.
      {"two columns over the whole canvas", left_opaque, {0, 0, 4, 2, "", false}, {255, 255, 0, 0, 255, 255, 0, 0}},
      {"inverted", left_opaque, {0, 0, 4, 2, "", true}, {0, 0, 255, 255, 0, 0, 255, 255}},
      {"outside the rectangle is cleared", opaque, {0, 0, 2, 1, "", false}, {255, 255, 0, 0, 0, 0, 0, 0}},
      {"inverted, only the rectangle is cleared", opaque, {0, 0, 2, 1, "", true}, {0, 0, 255, 255, 255, 255, 255, 255}},
      {"one pixel stretched over everything", half, {-1, -1, 9, 9, "", false}, {128, 128, 128, 128, 128, 128, 128, 128}},
      {"a zero-width rectangle holds only the centres on its line", opaque, {0.5f, 0, 0, 2, "", true},
       {0, 255, 255, 255, 0, 255, 255, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Canvas canvas = make_canvas(4, 2, "#102030");
    MaskImage mask = c.mask;
    mask.data = c.data;
    ASSERT_TRUE(canvas.apply_commands(Commands{mask}));
    for (std::uint32_t i = 0; i < 8; ++i) {
      const Rgba p = pixel(canvas, i % 4, i / 4);
      // A pixel whose alpha ends at 0 must be all zero bytes. Any other pixel keeps its background
      // colour.
      const Rgba expected = c.alphas[i] == 0 ? Rgba{} : Rgba{0x10, 0x20, 0x30, c.alphas[i]};
      EXPECT_EQ(p, expected) << i;
    }
  }
}

TEST(MaskImage, MultipliesAlphas) {
  Canvas canvas = make_canvas(1, 1);
  // `set_pixel` writes layer bytes directly, so the mask acts on an alpha below 255.
  set_pixel(canvas, 0, 0, Rgba{200, 100, 50, 128});
  ASSERT_TRUE(canvas.apply_commands(Commands{MaskImage{0, 0, 1, 1, png_of_alphas(1, 1, {128}), false}}));
  EXPECT_EQ(pixel(canvas, 0, 0), (Rgba{200, 100, 50, 64}));  // round(128/255 * 128/255 * 255) = 64
}

TEST(MaskImage, Errors) {
  struct Case {
    std::string data;
    const char* active_layer;
    const char* error;
  };
  // A decode failure is reported before the missing layer, so a bad image wins even when the
  // active layer "gone" is absent. An empty string fails decoding.
  const Case cases[] = {
      {"not base64!", "gone", "failed to decode mask image"},
      {"AAAA", "base", "failed to decode mask image"},  // base64, but no image
      {"", "base", "failed to decode mask image"},
      {png_of_alphas(1, 1, {255}), "gone", "layer not found: gone"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    Canvas canvas = make_canvas(2, 2, "#fff");
    canvas.set_active_layer(c.active_layer);
    auto result = canvas.apply_commands(Commands{MaskImage{0, 0, 1, 1, c.data, false}});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, c.error);
    // After any failure the 2 x 2 layer is still 16 bytes of opaque white.
    EXPECT_EQ(canvas.layers()[0].pixels(), filled_pixels(16, Rgba{255, 255, 255, 255}));
  }
}

TEST(MaskLayer, MultipliesByAnotherLayersAlpha) {
  struct Case {
    const char* name;
    float mask_opacity;  // the mask layer is filled at this opacity
    bool invert;
    std::uint8_t alpha;
  };
  // A fill at 0.5 gives mask alpha 128, so the result is 255 * 128 / 255 = 128, or 255 - 128 = 127
  // inverted. The mask layer is hidden and at opacity 0.1, yet its pixel alpha is used unchanged.
  const Case cases[] = {
      {"half mask", 0.5f, false, 128},
      {"half mask inverted", 0.5f, true, 127},
      {"empty mask inverted keeps everything", 0.0f, true, 255},
      {"empty mask clears everything", 0.0f, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Canvas canvas = make_canvas(2, 1, "#ff0000");
    // "m" becomes active on creation, so the fill lands on it; LayerSelect returns to "base"
    // before masking.
    ASSERT_TRUE(canvas.apply_commands(Commands{LayerCreate{"m", 0.1f}, LayerSetVisible{"m", false},
                                               Fill{"#000", c.mask_opacity}, LayerSelect{"base"},
                                               MaskLayer{"m", c.invert}}));
    EXPECT_EQ(pixel(canvas, 1, 0), (c.alpha == 0 ? Rgba{} : Rgba{255, 0, 0, c.alpha}));
  }
}

TEST(MaskLayer, ItsOwnMaskSquaresTheAlpha) {
  Canvas canvas = make_canvas(2, 1);
  set_pixel(canvas, 0, 0, Rgba{10, 20, 30, 128});
  set_pixel(canvas, 1, 0, Rgba{10, 20, 30, 0});
  // Masking a layer by itself multiplies alpha by alpha: 128 * 128 / 255 = 64.25, which rounds to
  // 64.
  ASSERT_TRUE(canvas.apply_commands(Commands{MaskLayer{"base", false}}));
  EXPECT_EQ(pixel(canvas, 0, 0), (Rgba{10, 20, 30, 64}));
  EXPECT_EQ(pixel(canvas, 1, 0), Rgba{});

  // Inverted with an empty mask keeps alphas, but a pixel at alpha 0 still
  // loses its colour bytes.
  set_pixel(canvas, 1, 0, Rgba{10, 20, 30, 0});
  // The empty layer inverted gives a factor of 255, so pixel 0 keeps 64.
  ASSERT_TRUE(canvas.apply_commands(Commands{LayerCreate{"empty", 1.0f}, LayerSelect{"base"}, MaskLayer{"empty", true}}));
  EXPECT_EQ(pixel(canvas, 0, 0), (Rgba{10, 20, 30, 64}));
  EXPECT_EQ(pixel(canvas, 1, 0), Rgba{});
}

TEST(MaskLayer, TheMaskLayerIsLookedUpFirst) {
  Canvas canvas = make_canvas(1, 1, "#fff");
  canvas.set_active_layer("gone");
  // The mask layer is looked up before the active layer: "nope" is reported even though "gone" is
  // missing too. Only when the mask layer exists does the active-layer error appear.
  EXPECT_EQ(canvas.apply_commands(Commands{MaskLayer{"nope", false}}).error().message, "layer not found: nope");
  EXPECT_EQ(canvas.apply_commands(Commands{MaskLayer{"base", false}}).error().message, "layer not found: gone");
  EXPECT_EQ(canvas.layers()[0].pixels(), filled_pixels(4, Rgba{255, 255, 255, 255}));
}

TEST(Clip, MissingActiveLayerIsTheOnlyError) {
  // An empty ClipPath would clear everything if it ran, yet here only the layer error appears and
  // the white pixels stay.
  const DrawCommand commands[] = {ClipRect{0, 0, 1, 1, 0}, ClipEllipse{0, 0, 1, 1}, ClipPath{points({})}};
  for (const DrawCommand& command : commands) {
    Canvas canvas = make_canvas(1, 1, "#fff");
    canvas.set_active_layer("gone");
    EXPECT_EQ(canvas.apply_commands(Commands{command}).error().message, "layer not found: gone");
    EXPECT_EQ(canvas.layers()[0].pixels(), filled_pixels(4, Rgba{255, 255, 255, 255}));
  }
}

TEST(ClipMask, ReplayGivesTheSameLayers) {
  Canvas canvas = make_canvas(12, 9, "#4080c0");
  // Mixes every clip and mask kind, including a hidden-free mask layer drawn by FillPath, and then
  // checks that replaying the stored history rebuilds the same bytes.
  ASSERT_TRUE(canvas.apply_commands(Commands{
      ClipRect{0.7f, 0.2f, 10.6f, 8.1f, 2.5f},
      LayerCreate{"m", 1.0f},
      FillPath{points({{0, 0}, {12, 2}, {3, 9}}), "#000", 0.7f},
      LayerSelect{"base"},
      MaskLayer{"m", true},
      ClipEllipse{6, 4.5f, 5.2f, 3.9f},
      ClipPath{points({{1, 1}, {11, 2}, {10, 8}, {2, 7}})},
      MaskImage{1.5f, 0.5f, 9, 7, png_of_alphas(2, 2, {255, 40, 200, 0}), false},
  }));
  expect_replay_matches(canvas);
}

}  // namespace
}  // namespace tessaryn
