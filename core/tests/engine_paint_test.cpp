/*
 * Tests the erase, smudge and scatter brush commands applied to a Canvas through apply_commands. A
 * mixed brush session is then checked for equal pixels on repeated runs, after saving and reading
 * the canvas bytes, and after undo and redo. Guards follow that keep NaN, huge coordinates and
 * huge radii from hanging, and that refuse calls going past the dab limit. The brush_test helpers
 * build canvases, points and brushes and read pixels back; apply_error reports "<ok>" when a
 * command succeeds. Expected values are worked out from the dab arithmetic in the comments beside
 * them.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <vector>

#include "brush_test_util.hpp"
#include "paint/scatter.hpp"
#include "tessaryn/base64.hpp"
#include "tessaryn/codec.hpp"

namespace tessaryn {
namespace {

using namespace brush_test;

// Used as a coordinate and as a pressure in the guard cases to check that NaN neither hangs nor
// fails a command.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// ---- erase ----

TEST(Erase, HardDabClearsTheDisc) {
  // An opaque grey base layer: #808080 reads back as (128, 128, 128, 255).
  Canvas canvas = make_canvas(20, 20, "#808080");
  ASSERT_TRUE(canvas.apply_commands(Commands{Erase{{pt(10, 10)}, 2.0f, 1.0f}}));
  int cleared = 0;
  for (std::uint32_t y = 0; y < 20; ++y) {
    for (std::uint32_t x = 0; x < 20; ++x) {
      const int dx = int(x) - 10, dy = int(y) - 10;
      // A hard dab of size 2 clears exactly the pixels whose centre offset satisfies dx * dx + dy
      // * dy <= 4 and leaves the rest untouched.
      const Rgba expected = dx * dx + dy * dy <= 4 ? Rgba{0, 0, 0, 0} : Rgba{128, 128, 128, 255};
      ASSERT_EQ(top_pixel(canvas, x, y), expected) << x << "," << y;
      cleared += expected.a == 0;
    }
  }
  // 13 = the centre, four neighbours at distance 1, four diagonals at √2 and four axis pixels at
  // distance 2; (12, 11) at √5 stays.
  EXPECT_EQ(cleared, 13);
}

TEST(Erase, SoftDabKeepsColourWhereAlphaRemains) {
  Canvas canvas = make_canvas(7, 7, "#808080");
  ASSERT_TRUE(canvas.apply_commands(Commands{Erase{{pt(3, 3)}, 2.0f, 0.0f}}));
  EXPECT_EQ(top_pixel(canvas, 3, 3), (Rgba{0, 0, 0, 0}));          // e = 1 at the centre
  // The 0.75 loss is of full alpha: 255 - 0.75 * 255 = 63.75, which reads back as 64.
  EXPECT_EQ(top_pixel(canvas, 4, 3), (Rgba{128, 128, 128, 64}));   // r / 2 loses 0.75
  EXPECT_EQ(top_pixel(canvas, 5, 3), (Rgba{128, 128, 128, 255}));  // the rim loses nothing

  // Repeated points make one dab; a second dab would subtract again.
  Canvas once = make_canvas(7, 7, "#808080");
  Canvas repeated = make_canvas(7, 7, "#808080");
  ASSERT_TRUE(once.apply_commands(Commands{Erase{{pt(3, 3)}, 2.0f, 0.0f}}));
  // Three identical points collapse into a single dab, so the pixels match the one-point erase
  // exactly.
  ASSERT_TRUE(repeated.apply_commands(Commands{Erase{{pt(3, 3), pt(3, 3), pt(3, 3)}, 2.0f, 0.0f}}));
  EXPECT_EQ(once.layers()[0].pixels(), repeated.layers()[0].pixels());
  // A separate call is a new dab: at (4, 3) the 64 left is less than another 0.75 loss, so alpha
  // reaches 0.
  ASSERT_TRUE(repeated.apply_commands(Commands{Erase{{pt(3, 3)}, 2.0f, 0.0f}}));
  EXPECT_EQ(top_pixel(repeated, 4, 3).a, 0);
}

TEST(Erase, Errors) {
  Canvas canvas = make_canvas(4, 4);
  // An empty point list is reported first, even once the active layer is missing; only a stroke
  // with points reports the missing layer.
  EXPECT_EQ(apply_error(canvas, Erase{{}, 2.0f, 1.0f}), "stroke requires at least one point");
  canvas.set_active_layer("gone");
  EXPECT_EQ(apply_error(canvas, Erase{{}, 2.0f, 1.0f}), "stroke requires at least one point");
  EXPECT_EQ(apply_error(canvas, Erase{{pt(1, 1)}, 2.0f, 1.0f}), "layer not found: gone");
  EXPECT_EQ(apply_error(canvas, Smudge{{}, 2.0f, 0.5f}), "stroke requires at least one point");
  EXPECT_EQ(apply_error(canvas, Smudge{{pt(1, 1)}, 2.0f, 0.5f}), "layer not found: gone");
}

// Only the dabs that can reach the canvas are visited; the result must be
// that of every dab k = 1 .. n of the segment, here drawn one by one.
TEST(Erase, SkippingFarDabsMatchesEveryDab) {
  // A segment starting and ending far off a 12 x 10 canvas, with pressure rising from 0.5 to 1.5,
  // so most dabs cannot reach it.
  const StrokePoint a = pt(-300, 2, 0.5f), b = pt(320, 6, 1.5f);
  const float size = 3.0f, hardness = 0.4f;
  Canvas fast = make_canvas(12, 10, "#345678");
  ASSERT_TRUE(fast.apply_commands(Commands{Erase{{a, b}, size, hardness}}));

  Canvas slow = make_canvas(12, 10, "#345678");
  Commands dabs{Erase{{a}, size, hardness}};
  const float dx = b.x - a.x, dy = b.y - a.y;
  // One dab per unit of length: √(620² + 4²) ≈ 620.01, so n = 621 dabs after the first point.
  const std::uint64_t n = static_cast<std::uint64_t>(std::ceil(std::sqrt(dx * dx + dy * dy) / 1.0f));
  for (std::uint64_t k = 1; k <= n; ++k) {
    const float t = static_cast<float>(k) / static_cast<float>(n);
    // Position and pressure are both interpolated at t = k / n, each dab as its own single-point
    // erase.
    dabs.push_back(Erase{{pt(dx * t + a.x, dy * t + a.y, (b.pressure - a.pressure) * t + a.pressure)}, size, hardness});
  }
  ASSERT_TRUE(slow.apply_commands(dabs));
  EXPECT_EQ(fast.layers()[0].pixels(), slow.layers()[0].pixels());
  // Rules out a vacuous match: the erase did change the layer.
  EXPECT_NE(fast.layers()[0].pixels(), make_canvas(12, 10, "#345678").layers()[0].pixels());
}

// ---- smudge ----

TEST(Smudge, DragsColourAlongWithCarry) {
  // One dab centred at (2, 0.5) pulling from (0, 0.5): each pixel reads the
  // pixel one to its left, already smudged, so the colour is carried along.
  struct Case {
    float strength;
    std::vector<Rgba> row;
  };
  // At strength 0.5 each pixel takes half of its already-smudged left neighbour, giving 200, 100,
  // 50, 25, 13, 7 with 12.5 and 6.5 rounding up. Strength 1 copies the colour all the way along; 0
  // and negative strengths leave only pixel 0.
  const Case cases[] = {
      {0.5f,
       {{200, 100, 40, 255}, {100, 50, 20, 128}, {50, 25, 10, 64}, {25, 13, 5, 32}, {13, 7, 3, 16}, {7, 4, 2, 8}}},
      {1.0f, std::vector<Rgba>(6, Rgba{200, 100, 40, 255})},
      {0.0f, {{200, 100, 40, 255}, {}, {}, {}, {}, {}}},
      {-3.0f, {{200, 100, 40, 255}, {}, {}, {}, {}, {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.strength);
    Canvas canvas = make_canvas(6, 1);
    // Only pixel 0 is opaque; the rest of the fresh canvas stays transparent.
    set_top_pixel(canvas, 0, 0, Rgba{200, 100, 40, 255});
    ASSERT_TRUE(canvas.apply_commands(Commands{Smudge{{pt(0, 0.5f), pt(2, 0.5f)}, 8.0f, c.strength}}));
    for (std::uint32_t x = 0; x < 6; ++x) EXPECT_EQ(top_pixel(canvas, x, 0), c.row[x]) << x;
  }
}

TEST(Smudge, NoDabWithoutASegment) {
  // A single point has no segment, and two points 0.005 apart are too close to give a dab; either
  // way the layer stays as it was.
  for (const auto& points : {std::vector<StrokePoint>{pt(2, 2)}, std::vector<StrokePoint>{pt(2, 2), pt(2.005f, 2)}}) {
    Canvas canvas = make_canvas(6, 6);
    set_top_pixel(canvas, 1, 2, Rgba{1, 2, 3, 255});
    const auto before = canvas.layers()[0].pixels();
    ASSERT_TRUE(canvas.apply_commands(Commands{Smudge{points, 3.0f, 1.0f}}));
    EXPECT_EQ(canvas.layers()[0].pixels(), before);
  }
}

// ---- scatter ----

TEST(Scatter, DabsAndSeeds) {
  auto prepared = prepare_brush(brush(4.0f), nullptr);
  ASSERT_TRUE(prepared);
  // Zero radii put every dab on the centre (10, 20); the radius stays between half and all of the
  // brush size 4.
  Scatter command{10, 20, 0, 0, 50, brush(4.0f), 0};
  for (std::uint32_t i = 0; i < 50; ++i) {
    const Dab dab = scatter_dab(*prepared, command, i);
    ASSERT_EQ(dab.x, 10.0f);
    ASSERT_EQ(dab.y, 20.0f);
    ASSERT_TRUE(dab.radius >= 2.0f && dab.radius <= 4.0f);
  }
  // Dab i depends on seed + i only, except for its index.
  command.rx = 30;
  command.ry = 12;
  Scatter shifted = command;
  shifted.seed = 1;
  // Dab 1 of seed 0 equals dab 0 of seed 1 in position, radius and flow; only the index differs.
  const Dab a = scatter_dab(*prepared, command, 1), b = scatter_dab(*prepared, shifted, 0);
  EXPECT_EQ(std::tie(a.x, a.y, a.radius, a.flow), std::tie(b.x, b.y, b.radius, b.flow));
  EXPECT_EQ(a.index, 1u);
  EXPECT_EQ(b.index, 0u);
  // A different index within the same seed gives a different dab.
  EXPECT_NE(scatter_dab(*prepared, command, 0).x, b.x);

  // Seed 0, dab 0 draws all zeros: the dab sits at the centre with half the size.
  const ScatterDraw zero = scatter_draw(0, 0);
  EXPECT_EQ(std::tie(zero.s, zero.theta, zero.u0, zero.u1, zero.u2), std::make_tuple(0.0f, 0.0f, 0.0f, 0.0f, 0.0f));
}

TEST(Scatter, Pixels) {
  Canvas canvas = make_canvas(9, 7);
  Brush b = brush(4.0f, "#00ff00");
  b.color_end = "#0000ff";  // dab 0 of seed 0 sits at the centre: pure `color`
  ASSERT_TRUE(canvas.apply_commands(Commands{Scatter{4, 3, 10, 10, 1, b, 0}}));
  // The one dab covers a diamond centred on (4, 3) of the 9 x 7 canvas.
  EXPECT_EQ(alpha_picture(canvas, canvas.layers().back()),
            (std::vector<std::string>{".........", "....#....", "...###...", "..#####..",
                                      "...###...", "....#....", "........."}));
  EXPECT_EQ(top_pixel(canvas, 4, 3), (Rgba{0, 255, 0, 255}));

  // Same seed, same pixels; another seed, other dabs.
  Canvas again = make_canvas(9, 7), other = make_canvas(9, 7), first = make_canvas(9, 7);
  // Thirty chalk-textured dabs of seed 7, drawn on two canvases and then with seed 8 on a third.
  Scatter many{4, 3, 6, 4, 30, brush(1.5f, "#123456"), 7};
  many.brush.texture = BrushTexture::Chalk;
  ASSERT_TRUE(first.apply_commands(Commands{many}));
  ASSERT_TRUE(again.apply_commands(Commands{many}));
  many.seed = 8;
  ASSERT_TRUE(other.apply_commands(Commands{many}));
  EXPECT_EQ(first.layers()[0].pixels(), again.layers()[0].pixels());
  EXPECT_NE(first.layers()[0].pixels(), other.layers()[0].pixels());
}

TEST(Scatter, Errors) {
  Canvas canvas = make_canvas(4, 4);
  // The count check comes before any other; 1000001 is one past the limit.
  EXPECT_EQ(apply_error(canvas, Scatter{1, 1, 1, 1, 1000001, brush(1.0f), 0}),
            "scatter count 1000001 is above the limit of 1000000");
  canvas.set_active_layer("gone");
  // An invalid brush colour is reported before the missing layer.
  EXPECT_EQ(apply_error(canvas, Scatter{1, 1, 1, 1, 0, brush(1.0f, "12"), 0}), "invalid color: 12");
  EXPECT_EQ(apply_error(canvas, Scatter{1, 1, 1, 1, 0, brush(1.0f), 0}), "layer not found: gone");
  canvas.set_active_layer("base");
  // A zero-count scatter succeeds and writes nothing: every byte of the base layer stays zero.
  EXPECT_EQ(apply_error(canvas, Scatter{1, 1, 1, 1, 0, brush(1.0f), 0}), "<ok>");
  for (std::uint8_t byte : canvas.layers()[0].pixels()) ASSERT_EQ(byte, 0);
}

// ---- the brush commands together ----

Commands brush_session() {
  // Sixteen bytes of a 2 x 2 RGBA tip, encoded as PNG and then base64 for the brush's tip_image.
  const std::vector<std::uint8_t> tip{255, 255, 255, 255, 90, 90, 90, 255, 255, 255, 255, 128, 0, 0, 0, 255};
  Brush textured = brush(3.0f, "#c04010");
  textured.texture = BrushTexture::Bristle;
  textured.size_jitter = 0.3f;
  textured.position_jitter = 0.5f;
  textured.hardness = 0.2f;
  Brush graded = brush(2.0f, "#102030");
  graded.color_end = "#f0e0d0";
  graded.size_end = 4.0f;
  graded.blend_mode = BlendMode::Screen;
  graded.wetness = 0.4f;
  Brush tipped = brush(4.0f, "#0a0");
  tipped.tip_image = base64_encode(*encode_png(RgbaImage{tip, 2, 2}));
  tipped.angle = 30.0f;
  tipped.angle_follow_stroke = true;
  // Covers paper grain, a textured and jittered stroke, a second layer, a graded screen-mode
  // bezier, a tipped path that follows the stroke angle, scatter, erase and smudge.
  return Commands{
      SetPaperGrain{PaperGrainType::Coarse, 0.6f},
      Stroke{{pt(1, 1, 0.4f), pt(18, 4, 1.2f, 0.5f), pt(6, 14)}, textured},
      LayerCreate{"top", 0.8f},
      Bezier{{pt(0, 16), pt(10, -4, 0.5f), pt(19, 16)}, graded},
      PathStroke{{MoveTo{3, 3}, CubicTo{20, 0, 0, 20, 16, 16}, Close{}}, tipped},
      Scatter{10, 8, 8, 6, 40, textured, 3},
      Erase{{pt(2, 2), pt(15, 12, 0.5f)}, 2.5f, 0.3f},
      Smudge{{pt(4, 10), pt(14, 6, 1.5f)}, 3.0f, 0.6f},
  };
}

TEST(BrushSession, DeterministicAndReplayable) {
  Canvas live = make_canvas(20, 17, "#fafafa");
  ASSERT_TRUE(live.apply_commands(brush_session()));
  Canvas twice = make_canvas(20, 17, "#fafafa");
  ASSERT_TRUE(twice.apply_commands(brush_session()));
  // The saved canvas bytes are read back into a canvas that must hold the same two layers.
  auto bytes = live.to_bytes();
  ASSERT_TRUE(bytes);
  auto replayed = Canvas::from_bytes(*bytes);
  ASSERT_TRUE(replayed);
  ASSERT_EQ(live.layers().size(), 2u);
  ASSERT_EQ(replayed->layers().size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(live.layers()[i].pixels(), twice.layers()[i].pixels());
    EXPECT_EQ(live.layers()[i].pixels(), replayed->layers()[i].pixels());
  }
  // Undo all the way and redo: the same layers again, by replay.
  ASSERT_TRUE(live.undo(100));
  ASSERT_TRUE(live.redo(100));
  for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(live.layers()[i].pixels(), twice.layers()[i].pixels());
}

// ---- loops that could run forever ----

TEST(BrushGuards, AbsurdCoordinatesTerminate) {
  // Wall-clock start, checked at the end only against a generous bound.
  const auto started = std::chrono::steady_clock::now();
  const float big = 3e38f;
  struct Case {
    const char* name;
    DrawCommand command;
  };
  const Case cases[] = {
      {"stroke through NaN", Stroke{{pt(1, 1), pt(kNaN, 2), pt(3, 3), pt(4, kNaN)}, brush(1.0f)}},
      {"stroke across the float range", Stroke{{pt(-big, 3), pt(big, 3), pt(2, 2)}, brush(1.0f)}},
      {"stroke to a far point", Stroke{{pt(2, 2), pt(1e30f, 2)}, brush(1.0f)}},
      // Its length squares to a finite f32: the walk goes on until the
      // running distance stops growing.
      {"stroke to a point far enough to stall", Stroke{{pt(2, 2), pt(1e18f, 2), pt(3, 3)}, brush(1.0f)}},
      {"graded stroke to a far point", Stroke{{pt(2, 2), pt(2, -1e30f)},
                                              [] {
                                                Brush b = brush(1.0f);
                                                b.size_end = 3.0f;
                                                return b;
                                              }()}},
      {"bezier through NaN", Bezier{{pt(1, 1), pt(kNaN, 2), pt(3, 3)}, brush(1.0f)}},
      {"erase across the float range", Erase{{pt(-big, 3), pt(big, 3), pt(kNaN, 1), pt(2, 2)}, 2.0f, 0.5f}},
      {"erase with NaN pressure", Erase{{pt(1, 1, kNaN), pt(5, 5)}, 2.0f, 0.5f}},
      {"smudge across the float range", Smudge{{pt(-big, 3), pt(big, 3), pt(kNaN, 1), pt(2, 2)}, 2.0f, 0.5f}},
      {"smudge to a far point", Smudge{{pt(2, 3), pt(1e30f, 4)}, 2.0f, 0.5f}},
      {"erase to a point far enough to stall", Erase{{pt(2, 3), pt(1e18f, 4)}, 2.0f, 0.5f}},
      {"smudge to a point far enough to stall", Smudge{{pt(2, 3), pt(1e18f, 4)}, 2.0f, 0.5f}},
      {"scatter with huge radii", Scatter{0, 0, big, big, 100, brush(2.0f), 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Canvas canvas = make_canvas(8, 8, "#808080");
    // Every case must succeed, not fail, on an ordinary 8 x 8 canvas.
    EXPECT_EQ(apply_error(canvas, c.command), "<ok>");
  }
  // Not a timing test: a generous bound only tells a hang from a finish.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
}

TEST(BrushGuards, AStalledSegmentStillDrawsItsVisiblePart) {
  Canvas canvas = make_canvas(8, 5);
  // The segment stalls far beyond the canvas, yet the dabs from x = 2 to the right edge are still
  // drawn.
  ASSERT_TRUE(canvas.apply_commands(Commands{Stroke{{pt(2, 2), pt(1e18f, 2)}, brush(1.2f)}}));
  EXPECT_EQ(alpha_picture(canvas, canvas.layers().back()),
            (std::vector<std::string>{"........", "..######", ".#######", "..######", "........"}));

  // Starting off the canvas, the walk still crosses it before it gives up.
  Canvas across = make_canvas(8, 5);
  // Starting at x = -50, the walk still covers every column before it stalls.
  ASSERT_TRUE(across.apply_commands(Commands{Stroke{{pt(-50, 2), pt(1e18f, 2)}, brush(1.2f)}}));
  EXPECT_EQ(alpha_picture(across, across.layers().back()),
            (std::vector<std::string>{"........", "########", "########", "########", "........"}));
}

TEST(BrushGuards, DabLimitOfEraseAndSmudge) {
  // A radius in the hundreds of millions makes every dab of a long segment
  // reach the canvas.
  Canvas canvas = make_canvas(8, 8, "#808080");
  const auto before = canvas.layers()[0].pixels();
  // The limit is 16777216 = 2^24 dabs reaching the canvas in one call; both erase and smudge
  // report it.
  EXPECT_EQ(apply_error(canvas, Erase{{pt(0, 0), pt(5, 5), pt(1e8f, 0, 1e8f)}, 1.0f, 1.0f}),
            "erase goes past the limit of 16777216 dabs on the canvas in one call");
  EXPECT_EQ(apply_error(canvas, Smudge{{pt(0, 0), pt(5, 5), pt(1e8f, 0, 1e8f)}, 1.0f, 1.0f}),
            "smudge goes past the limit of 16777216 dabs on the canvas in one call");
  // The refused calls leave the base layer exactly as it was.
  EXPECT_EQ(canvas.layers()[0].pixels(), before);
}

}  // namespace
}  // namespace tessaryn
