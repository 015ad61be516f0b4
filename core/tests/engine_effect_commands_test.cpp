/*
 * Tests the separable box blur and the gradient, shadow and blur commands built on it.
 * `box_blur_plane` is checked directly on float planes: its three passes, how it rounds the
 * radius, and that constant data stays exact. Gradients are sampled at pixel centres for linear
 * and radial ramps, degenerate geometry and error order. Shadows and blurs are checked pixel by
 * pixel on tiny canvases, and a mixed sequence is replayed to confirm the stored history rebuilds
 * the same layers.
 */
#include <gtest/gtest.h>

#include <vector>

#include "tessaryn/raster/effects.hpp"
#include "canvas_fixture.hpp"

namespace tessaryn {
namespace {

using namespace fixtures;

// The plane is taken by value and blurred in place, so each call leaves the caller's input intact
// for the next comparison.
std::vector<float> blurred(std::vector<float> plane, std::uint32_t w, std::uint32_t h, float radius) {
  box_blur_plane(plane, w, h, radius);
  return plane;
}

TEST(BoxBlur, ThreeRoundsOfAWindowReachingOneFurtherRight) {
  // Round by round: [0 0 0 .5 .5 0 0 0], [0 0 .25 .5 .25 0 0 0], then below;
  // the peak moves from 4 to 2.5.
  const std::vector<float> spike = {0, 0, 0, 0, 1, 0, 0, 0};
  // The third round's values sum to 1, like the spike.
  const std::vector<float> expected = {0, 0.125f, 0.375f, 0.375f, 0.125f, 0, 0, 0};
  EXPECT_EQ(blurred(spike, 8, 1, 1.0f), expected);
  EXPECT_EQ(blurred(spike, 1, 8, 1.0f), expected);  // the same down a column
}

TEST(BoxBlur, RadiusRoundsToAWholeHalfWidthOfAtLeastOne) {
  std::vector<float> plane(7 * 6);
  // (i * 37) % 11 gives an uneven pattern of values 0 to 10, so different half-widths give
  // different results.
  for (std::size_t i = 0; i < plane.size(); ++i) plane[i] = static_cast<float>((i * 37) % 11);
  // From these pairs, the radius rounds half up to a whole half-width, and anything below 1 counts
  // as 1: 0.3, 0, -5 and 1.4 act like 1, while 1.5 acts like 2.
  EXPECT_EQ(blurred(plane, 7, 6, 0.3f), blurred(plane, 7, 6, 1.4f));
  EXPECT_EQ(blurred(plane, 7, 6, 0.0f), blurred(plane, 7, 6, 1.0f));
  EXPECT_EQ(blurred(plane, 7, 6, -5.0f), blurred(plane, 7, 6, 1.0f));
  EXPECT_EQ(blurred(plane, 7, 6, 1.5f), blurred(plane, 7, 6, 2.0f));
  EXPECT_NE(blurred(plane, 7, 6, 1.4f), blurred(plane, 7, 6, 1.5f));
  // A window wider than the plane: every value becomes the plane's mean.
  EXPECT_EQ(blurred(plane, 7, 6, 1e30f), blurred(plane, 7, 6, 50.0f));
}

TEST(BoxBlur, ConstantPlaneStaysExactlyConstant) {
  // The comparison is exact, so averaging must leave 200 unchanged even at radius 100, where the
  // window is far wider than the 9 x 5 plane.
  for (float radius : {1.0f, 2.0f, 3.0f, 100.0f}) {
    SCOPED_TRACE(radius);
    EXPECT_EQ(blurred(std::vector<float>(9 * 5, 200.0f), 9, 5, radius), std::vector<float>(9 * 5, 200.0f));
  }
}

TEST(Gradient, LinearRampAlongX) {
  // The canvas is two pixels wider than the ramp from x 0 to 100, so columns 100 and 101 lie past
  // its end.
  Canvas canvas = make_canvas(102, 1);
  // The Gradient fields are type, start x and y, end x and y, radius, start colour, end colour and
  // opacity. For x = 50, t = 0.505 and 0.505 * 255 = 128.8, giving 129.
  ASSERT_TRUE(canvas.apply_commands(Commands{Gradient{"linear", 0, 0, 100, 0, 0, "#000000", "#ffffff", 1.0f}}));
  struct Case {
    std::uint32_t x;
    std::uint8_t grey;
  };
  // t = (x + 0.5) / 100: 0.005 -> 1, 0.505 -> 129, 0.995 -> 254, then white.
  const Case cases[] = {{0, 1}, {50, 129}, {99, 254}, {100, 255}, {101, 255}};
  for (const Case& c : cases) EXPECT_EQ(pixel(canvas, c.x, 0), (Rgba{c.grey, c.grey, c.grey, 255})) << c.x;
}

TEST(Gradient, LinearRampAlongYAtHalfOpacity) {
  Canvas canvas = make_canvas(2, 4);
  ASSERT_TRUE(canvas.apply_commands(Commands{Gradient{"linear", 0, 0, 0, 4, 0, "#ff0000", "#0000ff", 0.5f}}));
  // t = 0.125 and 0.875; over transparent pixels the colour lands as it is.
  EXPECT_EQ(pixel(canvas, 1, 0), (Rgba{223, 0, 32, 128}));
  EXPECT_EQ(pixel(canvas, 0, 3), (Rgba{32, 0, 223, 128}));
}

TEST(Gradient, Radial) {
  // Without a radius R is the distance to the farthest corner: (4, 3) is 5
  // away. t = 0.1414, 0.3162, 0.8602.
  Canvas canvas = make_canvas(4, 3);
  // The end point (50, 50) plays no part in the radial case. Multiplying by 255 gives 36.1, 80.6
  // and 219.4, which round to 36, 81 and 219.
  ASSERT_TRUE(canvas.apply_commands(Commands{Gradient{"radial", 0, 0, 50, 50, 0, "#000", "#fff", 1.0f}}));
  EXPECT_EQ(pixel(canvas, 0, 0), (Rgba{36, 36, 36, 255}));
  EXPECT_EQ(pixel(canvas, 1, 0), (Rgba{81, 81, 81, 255}));
  EXPECT_EQ(pixel(canvas, 3, 2), (Rgba{219, 219, 219, 255}));

  Canvas near = make_canvas(4, 3);
  // With radius 2, centre (0.5, 0.5) is 0.707 away, so t = 0.354 and 90.2 rounds to 90. Pixel (3,
  // 2) lies beyond the radius and stays at white.
  ASSERT_TRUE(near.apply_commands(Commands{Gradient{"radial", 0, 0, 0, 0, 2, "#000", "#fff", 1.0f}}));
  EXPECT_EQ(pixel(near, 0, 0), (Rgba{90, 90, 90, 255}));
  EXPECT_EQ(pixel(near, 3, 2), (Rgba{255, 255, 255, 255}));
}

TEST(Gradient, DegenerateGeometryDrawsNothing) {
  const Gradient cases[] = {
      {"linear", 1, 1, 1, 1, 0, "#000", "#fff", 1.0f},
      {"linear", 1, 1, 1.01f, 1.01f, 0, "#000", "#fff", 1.0f},  // L = 0.0002
      {"radial", 1, 1, 0, 0, 0.0005f, "#000", "#fff", 1.0f},
      {"linear", 0, 0, 5, 5, 0, "#000", "#fff", 0.0f},
  };
  // Each degenerate gradient succeeds but leaves the 3 x 3 grey layer (36 bytes) untouched: zero
  // or near-zero length, a tiny radius, or zero opacity.
  for (const Gradient& g : cases) {
    Canvas canvas = make_canvas(3, 3, "#808080");
    ASSERT_TRUE(canvas.apply_commands(Commands{g}));
    EXPECT_EQ(canvas.layers()[0].pixels(), filled_pixels(36, Rgba{128, 128, 128, 255}));
  }
}

TEST(Gradient, ErrorsInOrder) {
  struct Case {
    Gradient gradient;
    const char* active_layer;
    const char* error;
  };
  // Checks run in a fixed order: start colour, end colour, active layer, then the type, whose
  // names are case-sensitive.
  const Case cases[] = {
      {{"x", 0, 0, 1, 0, 0, "#12", "#3", 1.0f}, "gone", "invalid color: #12"},
      {{"x", 0, 0, 1, 0, 0, "#123", "#3", 1.0f}, "gone", "invalid color: #3"},
      {{"x", 0, 0, 1, 0, 0, "#123", "#345", 1.0f}, "gone", "layer not found: gone"},
      {{"Linear", 0, 0, 1, 0, 0, "#123", "#345", 1.0f}, "base", "gradient_type must be 'linear' or 'radial', got 'Linear'"},
      {{"", 0, 0, 1, 0, 0, "#123", "#345", 1.0f}, "base", "gradient_type must be 'linear' or 'radial', got ''"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    Canvas canvas = make_canvas(2, 2);
    canvas.set_active_layer(c.active_layer);
    auto result = canvas.apply_commands(Commands{c.gradient});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, c.error);
    // A failing gradient leaves the fresh transparent layer at all zero bytes.
    EXPECT_EQ(canvas.layers()[0].pixels(), std::vector<std::uint8_t>(16, 0));
  }
}

// The red square covers 2 to 7. Offset by (4, 4), its silhouette covers 6 to 11, but it shows only
// where the content is absent, so the content stays on top.
TEST(Shadow, HardShadowShowsOnlyBesideTheContent) {
  Canvas canvas = make_canvas(12, 12);
  for (std::uint32_t y = 2; y <= 7; ++y) {
    for (std::uint32_t x = 2; x <= 7; ++x) set_pixel(canvas, x, y, Rgba{255, 0, 0, 255});
  }
  // The Shadow fields are x offset, y offset, blur radius, colour and opacity.
  ASSERT_TRUE(canvas.apply_commands(Commands{Shadow{4, 4, 0, "#000000", 1.0f}}));
  for (std::uint32_t y = 0; y < 12; ++y) {
    for (std::uint32_t x = 0; x < 12; ++x) {
      const bool content = x >= 2 && x <= 7 && y >= 2 && y <= 7;
      const bool shadow = x >= 6 && y >= 6;
      const Rgba expected = content ? Rgba{255, 0, 0, 255} : shadow ? Rgba{0, 0, 0, 255} : Rgba{};
      ASSERT_EQ(pixel(canvas, x, y), expected) << x << "," << y;
    }
  }
}

TEST(Shadow, SinglePixelCases) {
  struct Case {
    const char* name;
    Shadow shadow;
    std::vector<Rgba> before;  // a 5 x 1 canvas
    std::vector<Rgba> after;
  };
  const Rgba red{255, 0, 0, 255}, none{};
  // Offsets round half away from zero: 2.5 becomes 3, which moves the shadow of pixel 0 to pixel
  // 3, and -2.5 becomes -3. In the blurred case 0.375 * 255 = 95.6, giving 96. Alpha 1 is 1/255 =
  // 0.0039, below 0.004. An all-transparent layer keeps its colour bytes.
  const Case cases[] = {
      {"offsets round half away from zero", {2.5f, 0, 0, "#000", 1.0f}, {red, none, none, none, none},
       {red, none, none, {0, 0, 0, 255}, none}},
      {"negative offsets too", {-2.5f, 0, 0, "#000", 1.0f}, {none, none, none, red, none},
       {{0, 0, 0, 255}, none, none, red, none}},
      // S after three passes: .375 .375 .125 0 0 (the blur leans left).
      {"blurred", {0, 0, 1, "#000", 1.0f}, {none, none, red, none, none},
       {{0, 0, 0, 96}, {0, 0, 0, 96}, red, none, none}},
      {"blur radius 0.5 stays hard", {1, 0, 0.5f, "#0000ff", 1.0f}, {red, none, none, none, none},
       {red, {0, 0, 255, 255}, none, none, none}},
      {"opacity scales the silhouette", {1, 0, 0, "#00ff00", 0.5f}, {red, none, none, none, none},
       {red, {0, 255, 0, 128}, none, none, none}},
      {"opacity above 1 counts as 1", {1, 0, 0, "#000", 1.7f}, {red, none, none, none, none},
       {red, {0, 0, 0, 255}, none, none, none}},
      {"alpha below 0.004 casts nothing", {1, 0, 0, "#000", 1.0f}, {{9, 9, 9, 1}, none, none, none, none},
       {{9, 9, 9, 1}, none, none, none, none}},
      // sa = ca = 128/255: alpha 0.752; red 0.5020/0.752, blue 0.2500/0.752.
      {"half-transparent content over its own shadow", {0, 0, 0, "#0000ff", 1.0f},
       {{255, 0, 0, 128}, none, none, none, none}, {{170, 0, 85, 192}, none, none, none, none}},
      {"an empty layer stays as it is", {1, 1, 4, "#000", 1.0f}, {{7, 7, 7, 0}, none, none, none, none},
       {{7, 7, 7, 0}, none, none, none, none}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Canvas canvas = make_canvas(5, 1);
    // Each case sets all five pixels before the command, so no pixel keeps the fresh state.
    for (std::uint32_t x = 0; x < 5; ++x) set_pixel(canvas, x, 0, c.before[x]);
    ASSERT_TRUE(canvas.apply_commands(Commands{c.shadow}));
    for (std::uint32_t x = 0; x < 5; ++x) {
      EXPECT_EQ(pixel(canvas, x, 0), c.after[x]) << x << ": " << rgba_text(pixel(canvas, x, 0));
    }
  }
}

TEST(Shadow, ErrorsInOrder) {
  Canvas canvas = make_canvas(2, 2, "#fff");
  canvas.set_active_layer("gone");
  // The colour is checked before the layer, so "#ab" is reported even though "gone" is missing.
  EXPECT_EQ(canvas.apply_commands(Commands{Shadow{1, 1, 4, "#ab", 1}}).error().message, "invalid color: #ab");
  EXPECT_EQ(canvas.apply_commands(Commands{Shadow{1, 1, 4, "#abc", 1}}).error().message, "layer not found: gone");
}

TEST(Blur, BlursEachChannelOnItsOwn) {
  // red and alpha both become 31.875: transparent black darkens the edge.
  Canvas canvas = make_canvas(4, 1);
  set_pixel(canvas, 0, 0, Rgba{255, 0, 0, 255});
  ASSERT_TRUE(canvas.apply_commands(Commands{Blur{0.5f}}));
  // As in the plane test, the spread goes left, here off the canvas, so pixel 0 keeps 0.125 of
  // each channel (31.875 gives 32) and pixel 1 stays empty.
  EXPECT_EQ(pixel(canvas, 0, 0), (Rgba{32, 0, 0, 32}));
  EXPECT_EQ(pixel(canvas, 1, 0), Rgba{});
}

TEST(Blur, SmallRadiiChangeNothingAndNeedNoLayer) {
  // A radius below 0.5 returns before the layer lookup, so it changes nothing and also succeeds
  // when the active layer is missing. At 0.5 the lookup happens and fails.
  for (float radius : {0.49f, 0.0f, -3.0f}) {
    SCOPED_TRACE(radius);
    Canvas canvas = make_canvas(3, 1);
    set_pixel(canvas, 1, 0, Rgba{255, 255, 255, 255});
    const auto before = canvas.layers()[0].pixels();
    ASSERT_TRUE(canvas.apply_commands(Commands{Blur{radius}}));
    EXPECT_EQ(canvas.layers()[0].pixels(), before);
    canvas.set_active_layer("gone");
    EXPECT_TRUE(canvas.apply_commands(Commands{Blur{radius}}));
  }
  Canvas canvas = make_canvas(3, 1);
  canvas.set_active_layer("gone");
  EXPECT_EQ(canvas.apply_commands(Commands{Blur{0.5f}}).error().message, "layer not found: gone");
}

TEST(Blur, UniformLayerStaysUniform) {
  Canvas canvas = make_canvas(6, 5, "#3c78b4");
  // A uniform opaque layer stays exact at every pixel, edges included, through all blur passes.
  ASSERT_TRUE(canvas.apply_commands(Commands{Blur{3}}));
  EXPECT_EQ(canvas.layers()[0].pixels(), filled_pixels(6 * 5 * 4, Rgba{0x3c, 0x78, 0xb4, 255}));
}

TEST(Effects, ReplayGivesTheSameLayers) {
  // Mixes gradients, a clip, a shadow, a second layer and a blur, so replaying the stored history
  // must rebuild every layer.
  Canvas canvas = make_canvas(14, 10);
  ASSERT_TRUE(canvas.apply_commands(Commands{
      Gradient{"radial", 7, 5, 0, 0, 6.5f, "#f80", "#08f", 0.8f},
      ClipEllipse{7, 5, 4.3f, 3.1f},
      Shadow{1.6f, -2.2f, 2.7f, "#202020", 0.6f},
      LayerCreate{"top", 1.0f},
      Gradient{"linear", 0, 10, 14, 0, 0, "#fff", "#000", 0.4f},
      Blur{1.7f},
  }));
  expect_replay_matches(canvas);
}

}  // namespace
}  // namespace tessaryn
