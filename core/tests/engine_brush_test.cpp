#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <limits>
#include <random>
#include <tuple>
#include <vector>

#include "brush_test_util.hpp"
#include "geometry/paths.hpp"
#include "paint/paint_ahead.hpp"
#include "paint/stroke.hpp"
#include "tessaryn/base64.hpp"
#include "tessaryn/codec.hpp"
#include "tessaryn/raster/brush.hpp"
#include "tessaryn/raster/noise.hpp"
#include "tessaryn/raster/row_pool.hpp"

namespace tessaryn {
namespace {

using namespace brush_test;

float tile_at(BrushTexture texture, std::uint32_t x, std::uint32_t y) { return texture_tile(texture)[y * 64 + x]; }

TEST(BrushTexture, TileValues) {
  EXPECT_EQ(noise(0, 0), 0.0f);
  EXPECT_EQ(noise(1, 0), 0.050980393f);  // hash byte 13
  EXPECT_EQ(noise(5, 7), 0.76862746f);   // hash byte 196
  EXPECT_TRUE(texture_tile(BrushTexture::None).empty());
  struct Case {
    BrushTexture texture;
    std::uint32_t x, y;
    float value;
  };
  const Case cases[] = {
      {BrushTexture::Pencil, 0, 0, 0.5f},         {BrushTexture::Charcoal, 0, 0, 0.0f},
      {BrushTexture::Chalk, 0, 0, 0.0f},          {BrushTexture::Spray, 0, 0, 0.0f},
      {BrushTexture::Bristle, 0, 0, 0.0f},        {BrushTexture::Pencil, 1, 0, 0.5254902f},
      {BrushTexture::Bristle, 1, 0, 0.34352943f}, {BrushTexture::Chalk, 5, 7, 0.6440423f},
      {BrushTexture::Spray, 5, 7, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(brush_texture_name(c.texture)) + " " + std::to_string(c.x) + "," + std::to_string(c.y));
    EXPECT_EQ(tile_at(c.texture, c.x, c.y), c.value);
  }
  for (std::uint32_t y = 0; y < 64; ++y) EXPECT_EQ(tile_at(BrushTexture::Bristle, 63, y), 1.0f);
  for (BrushTexture t : {BrushTexture::Pencil, BrushTexture::Charcoal, BrushTexture::Chalk, BrushTexture::Spray,
                         BrushTexture::Bristle}) {
    for (float v : texture_tile(t)) ASSERT_TRUE(v >= 0.0f && v <= 1.0f);
  }
}

TEST(BrushTexture, JitterHashes) {
  EXPECT_EQ(hash_mix(0), 0u);
  EXPECT_EQ(hash_mix(1) & 0xFFu, 167u);        // dab 1's size byte
  EXPECT_EQ((hash_mix(1) >> 8) & 0xFFu, 27u);  // its opacity byte
  EXPECT_EQ(hash_mix(7) & 63u, 51u);           // its texture column offset
  EXPECT_EQ(hash_mix(13) & 63u, 46u);          // its texture row offset
  // The looked-up fractions of a byte are the quotients divided at run time.
  for (std::uint32_t b = 0; b < 256; ++b) {
    volatile float byte = static_cast<float>(b);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(byte_fraction(b << 16 | 0xABCDu, 16)),
              std::bit_cast<std::uint32_t>(byte / 255.0f));
  }
}

TEST(PrepareBrush, ClampsAndConverts) {
  Brush b = brush(3.0f);
  b.spacing = 0.0f;
  b.hardness = -1.0f;
  b.opacity = 1.5f;
  b.angle = 90.0f;
  b.type = BrushTip::Flat;
  auto p = prepare_brush(b, nullptr);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->spacing, 0.01f);
  EXPECT_EQ(p->hardness, 0.0f);
  EXPECT_EQ(p->opacity, 1.0f);
  EXPECT_EQ(p->angle, 1.57079637f);  // 90 * 0.017453292 in f32
  EXPECT_EQ(p->tip_aspect, 0.3f);
  EXPECT_EQ(p->color, (Rgb{255, 0, 0}));
  EXPECT_FALSE(p->color_end);

  b.spacing = 5.0f;
  b.hardness = 3.0f;
  b.type = BrushTip::Fan;
  b.size_end = -4.0f;  // sizes are taken as given
  p = prepare_brush(b, nullptr);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->spacing, 2.0f);
  EXPECT_EQ(p->hardness, 1.0f);
  EXPECT_EQ(p->tip_aspect, 1.0f);
  EXPECT_EQ(p->size_end, -4.0f);

  b.tip_image = "not base64!";
  p = prepare_brush(b, nullptr);
  ASSERT_TRUE(p);
  EXPECT_FALSE(p->tip_mask);
}

TEST(PrepareBrush, ColourErrorsComeFirst) {
  Brush b = brush(3.0f, "#12x");
  EXPECT_EQ(prepare_brush(b, nullptr).error().message, "invalid digit found in string");
  b.color = "#123";
  b.color_end = "#12345";
  EXPECT_EQ(prepare_brush(b, nullptr).error().message, "invalid color: #12345");
}

TEST(PrepareBrush, TipMaskFromPicture) {
  const std::vector<std::uint8_t> rgba{255, 255, 255, 255, 255, 255, 255, 0};
  auto png = encode_png(RgbaImage{rgba, 2, 1});
  ASSERT_TRUE(png);
  Brush b = brush(3.0f);
  b.tip_image = base64_encode(*png);
  auto p = prepare_brush(b, nullptr);
  ASSERT_TRUE(p);
  ASSERT_TRUE(p->tip_mask);
  EXPECT_EQ(p->tip_mask->width, 2u);
  EXPECT_EQ(p->tip_mask->height, 1u);
  EXPECT_EQ(p->tip_mask->values, (std::vector<float>{1.0f, 0.0f}));
}

std::vector<Dab> dabs_of(const Brush& b, const std::vector<StrokePoint>& points) {
  auto p = prepare_brush(b, nullptr);
  EXPECT_TRUE(p);
  std::vector<Dab> out;
  walk_stroke_literal(*p, points, 1000, 1000, [&](const Dab& dab) { out.push_back(dab); });
  return out;
}

std::vector<float> xs_of(const std::vector<Dab>& dabs) {
  std::vector<float> xs;
  for (const Dab& d : dabs) xs.push_back(d.x);
  return xs;
}

TEST(StrokeWalk, DabPlacement) {
  Brush b = brush(4.0f);
  b.spacing = 0.5f;  // step max(4, 1.5) * 0.5 = 2; the last dab lands on the end point
  EXPECT_EQ(xs_of(dabs_of(b, {pt(0, 0), pt(10, 0)})), (std::vector<float>{0, 2, 4, 6, 8, 10}));

  // The step 2.5 exceeds each segment, and distance is not carried over.
  b = brush(10.0f);
  EXPECT_EQ(dabs_of(b, {pt(0, 0), pt(1, 0), pt(2, 0)}).size(), 1u);

  // A repeated point adds nothing; the walk goes on from it.
  b = brush(4.0f);
  b.spacing = 0.5f;
  EXPECT_EQ(xs_of(dabs_of(b, {pt(0, 0), pt(0.0078125f, 0), pt(4.0078125f, 0)})),
            (std::vector<float>{0, 2.0078125f, 4.0078125f}));

  // One point: one dab, radius floored at 0.75, no direction.
  b = brush(0.0f);
  b.angle = 30.0f;
  b.angle_follow_stroke = true;
  const auto one = dabs_of(b, {pt(3, 4, 0.5f)});
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].radius, 0.75f);
  EXPECT_EQ(one[0].angle, 30.0f * 0.017453292f);
  EXPECT_EQ(one[0].index, 0u);
}

TEST(StrokeWalk, OpacityPressureAndJitter) {
  Brush b = brush(4.0f);
  b.spacing = 0.5f;
  const auto dabs = dabs_of(b, {pt(0, 0, 1.0f, 0.2f), pt(10, 0)});
  ASSERT_EQ(dabs.size(), 6u);
  EXPECT_EQ(dabs[0].opacity, 0.2f);
  EXPECT_FLOAT_EQ(dabs[5].opacity, 1.0f);  // from 0.2 up to the brush opacity
  for (std::size_t i = 1; i < dabs.size(); ++i) EXPECT_GT(dabs[i].opacity, dabs[i - 1].opacity);

  // Dab 1's jitter bytes: size 167, opacity 27, position 161; dab 0 has none
  // but is pushed one radius against the normal.
  b = brush(4.0f);
  b.spacing = 0.5f;
  b.size_jitter = 1.0f;
  b.opacity_jitter = 1.0f;
  b.position_jitter = 1.0f;
  const auto jittered = dabs_of(b, {pt(0, 0), pt(10, 0)});
  ASSERT_GE(jittered.size(), 2u);
  EXPECT_EQ(jittered[0].radius, 4.0f);
  EXPECT_EQ(jittered[0].flow, 1.0f);
  EXPECT_EQ(jittered[0].y, -4.0f * std::sin(1.5707964f));
  const float radius1 = (1.0f - 167.0f / 255.0f * 1.0f) * 4.0f;
  EXPECT_EQ(jittered[1].radius, radius1);
  EXPECT_EQ(jittered[1].flow, 1.0f - 27.0f / 255.0f);
  EXPECT_EQ(jittered[1].y, (161.0f / 255.0f * 2.0f - 1.0f) * radius1 * std::sin(1.5707964f));

  // Graded mode applies no position jitter.
  b.size_end = 4.0f;
  for (const Dab& d : dabs_of(b, {pt(0, 0), pt(10, 0)})) EXPECT_EQ(d.y, 0.0f);
}

TEST(Stroke, DiscShapes) {
  struct Case {
    const char* name;
    float size;
    float hardness;
    BrushTip tip;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {"hard round: every corner within the radius",
       2.0f,
       1.0f,
       BrushTip::Round,
       {"...........", ".....#.....", "....###....", "...#####...", "....###....", ".....#.....", "..........."}},
      {"soft round: 1 - dist^2, zero at the rim",
       2.0f,
       0.0f,
       BrushTip::Round,
       {"...........", "...........", "....+++....", "....+#+....", "....+++....", "...........", "..........."}},
      {"flat: full radius along x, 0.3 of it along y",
       4.0f,
       1.0f,
       BrushTip::Flat,
       {"...........", "...........", "...#####...", ".#########.", "...#####...", "...........", "..........."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Canvas canvas = make_canvas(11, 7);
    Brush b = brush(c.size);
    b.hardness = c.hardness;
    b.type = c.tip;
    ASSERT_TRUE(canvas.apply_commands(Commands{Stroke{{pt(5, 3)}, b}}));
    EXPECT_EQ(alpha_picture(canvas, canvas.layers().back()), c.rows);
  }
  // Soft: the centre is opaque, distance r/2 covers 0.75, the diagonal 0.5.
  Canvas canvas = make_canvas(7, 7);
  Brush b = brush(2.0f, "#00ff00");
  b.hardness = 0.0f;
  ASSERT_TRUE(canvas.apply_commands(Commands{Stroke{{pt(3, 4)}, b}}));
  EXPECT_EQ(top_pixel(canvas, 3, 4), (Rgba{0, 255, 0, 255}));
  EXPECT_EQ(top_pixel(canvas, 4, 4), (Rgba{0, 255, 0, 191}));
  EXPECT_EQ(top_pixel(canvas, 4, 5), (Rgba{0, 255, 0, 128}));
}

TEST(Stroke, SizeZeroPaintsOnePixel) {
  Canvas canvas = make_canvas(3, 3);
  ASSERT_TRUE(canvas.apply_commands(Commands{Stroke{{pt(1, 1)}, brush(0.0f, "#102030")}}));
  EXPECT_EQ(alpha_picture(canvas, canvas.layers().back()), (std::vector<std::string>{"...", ".#.", "..."}));
  EXPECT_EQ(top_pixel(canvas, 1, 1), (Rgba{16, 32, 48, 255}));
}

TEST(Stroke, OpacityCapsOverlappingDabs) {
  Canvas canvas = make_canvas(12, 5);
  Brush b = brush(2.0f, "#0000ff");
  b.opacity = 0.5f;
  b.spacing = 0.01f;
  ASSERT_TRUE(canvas.apply_commands(Commands{Stroke{{pt(1, 2), pt(10, 2)}, b}}));
  EXPECT_EQ(top_pixel(canvas, 5, 2), (Rgba{0, 0, 255, 128}));
  for (std::uint32_t x = 0; x < 12; ++x) EXPECT_LE(top_pixel(canvas, x, 2).a, 128);
}

TEST(Stroke, GradedColoursAreTruncated) {
  // Coverage 0.7 times colour byte 13 over 0.7 gives 12.99..., truncated to 12.
  Brush b = brush(1.0f, "#0d0d0d");
  b.opacity = 0.7f;
  Canvas single = make_canvas(3, 3);
  ASSERT_TRUE(single.apply_commands(Commands{Stroke{{pt(1, 1)}, b}}));
  b.size_end = 1.0f;
  Canvas graded = make_canvas(3, 3);
  ASSERT_TRUE(graded.apply_commands(Commands{Stroke{{pt(1, 1)}, b}}));
  EXPECT_EQ(top_pixel(single, 1, 1).r, 13);
  EXPECT_EQ(top_pixel(graded, 1, 1).r, 12);
  EXPECT_EQ(top_pixel(graded, 1, 1).a, top_pixel(single, 1, 1).a);

  // color_end: the first dab takes `color`, the last `color_end`.
  Canvas ramp = make_canvas(21, 3);
  b = brush(0.5f, "#000000");
  b.color_end = "#ffffff";
  b.spacing = 2.0f;  // step 3: dabs at x = 0, 3, ..., 18
  ASSERT_TRUE(ramp.apply_commands(Commands{Stroke{{pt(0, 1), pt(18, 1)}, b}}));
  EXPECT_EQ(top_pixel(ramp, 0, 1), (Rgba{0, 0, 0, 255}));
  EXPECT_EQ(top_pixel(ramp, 9, 1), (Rgba{128, 128, 128, 255}));
  EXPECT_EQ(top_pixel(ramp, 18, 1), (Rgba{255, 255, 255, 255}));
}

TEST(Stroke, WetnessPaintsTheLayersOwnColourBack) {
  Canvas canvas = make_canvas(5, 3);
  ASSERT_TRUE(canvas.apply_commands(Commands{LayerCreate{"top", 1.0f}}));
  Brush b = brush(1.0f, "#ff0000");
  b.wetness = 1.0f;
  ASSERT_TRUE(canvas.apply_commands(Commands{Stroke{{pt(0, 1)}, brush(0.5f, "#3366cc")}}));
  ASSERT_TRUE(canvas.apply_commands(Commands{Stroke{{pt(0, 1), pt(2, 1)}, b}}));
  EXPECT_EQ(top_pixel(canvas, 0, 1), (Rgba{0x33, 0x66, 0xcc, 255}));  // opaque: unchanged
  EXPECT_EQ(top_pixel(canvas, 2, 1), (Rgba{255, 0, 0, 255}));         // transparent: brush colour
}

TEST(Stroke, Errors) {
  Canvas canvas = make_canvas(4, 4);
  EXPECT_EQ(apply_error(canvas, Stroke{{}, brush(1.0f)}), "stroke requires at least one point");
  canvas.set_active_layer("gone");
  EXPECT_EQ(apply_error(canvas, Stroke{{pt(1, 1)}, brush(1.0f, "#zzz")}), "invalid digit found in string");
  EXPECT_EQ(apply_error(canvas, Stroke{{pt(1, 1)}, brush(1.0f)}), "layer not found: gone");
  EXPECT_EQ(apply_error(canvas, PathStroke{{}, brush(1.0f)}), "<ok>");  // nothing to draw, no lookup
  EXPECT_EQ(apply_error(canvas, PathStroke{{Close{}}, brush(1.0f)}), "<ok>");
  EXPECT_EQ(apply_error(canvas, PathStroke{{LineTo{1, 1}}, brush(1.0f)}), "layer not found: gone");
  EXPECT_EQ(apply_error(canvas, Bezier{{pt(0, 0), pt(1, 1)}, brush(1.0f)}),
            "bezier requires exactly 3 (quadratic) or 4 (cubic) points");
  EXPECT_EQ(apply_error(canvas, Bezier{{pt(0, 0), pt(1, 1), pt(2, 2), pt(3, 3), pt(4, 4)}, brush(1.0f)}),
            "bezier requires exactly 3 (quadratic) or 4 (cubic) points");
  EXPECT_EQ(apply_error(canvas, Bezier{{pt(0, 0), pt(1, 1), pt(2, 2)}, brush(1.0f)}), "layer not found: gone");
  for (const Layer& layer : canvas.layers()) {
    for (std::uint8_t byte : layer.pixels()) ASSERT_EQ(byte, 0);
  }

  // Off the canvas: success, nothing changes.
  canvas.set_active_layer("base");
  EXPECT_EQ(apply_error(canvas, Stroke{{pt(-50, -50), pt(-20, -60)}, brush(5.0f)}), "<ok>");
  for (std::uint8_t byte : canvas.layers()[0].pixels()) ASSERT_EQ(byte, 0);
}

// The planes are bounded to the box the dabs touch; rendering the same dabs
// into planes over the whole canvas must give the same pixels.
TEST(Stroke, BoundedPlanesMatchWholeCanvasPlanes) {
  const std::uint32_t w = 20, h = 16;
  std::vector<Brush> brushes;
  Brush b = brush(3.0f, "#20a0f0");
  b.hardness = 0.3f;
  b.texture = BrushTexture::Charcoal;
  b.size_jitter = 0.5f;
  b.position_jitter = 0.7f;
  b.opacity_jitter = 0.4f;
  b.angle_follow_stroke = true;
  b.type = BrushTip::Flat;
  brushes.push_back(b);
  b.color_end = "#f00";
  b.size_end = 1.0f;
  b.blend_mode = BlendMode::Multiply;
  brushes.push_back(b);
  const std::vector<StrokePoint> points{pt(-3, 2, 0.5f, 0.9f), pt(8, 7, 1.2f), pt(8.001f, 7), pt(17, 14, 0.3f, 0.4f),
                                        pt(25, 3)};
  auto grain = std::make_shared<const std::vector<float>>(std::vector<float>(w * h, 0.8f));
  for (const Brush& br : brushes) {
    auto prepared = prepare_brush(br, grain);
    ASSERT_TRUE(prepared);
    WorkBudget budget;
    const auto planes = render_stroke_planes(*prepared, points, w, h, budget, "stroke");
    ASSERT_TRUE(planes);
    const DabPlanes& bounded = *planes;
    DabPlanes whole(PixelBox{0, 0, w - 1, h - 1}, w, h, bounded.graded);
    walk_stroke_literal(*prepared, points, w, h, [&](const Dab& dab) {
      bounded.graded ? render_dab(whole, *prepared, dab) : render_textured_dab(whole, *prepared, dab);
    });
    std::vector<std::uint8_t> a(std::size_t{w} * h * 4, 90), c = a;
    composite_planes(PixelView{a.data(), w, h}, bounded, prepared->color, 0.0f, br.blend_mode);
    composite_planes(PixelView{c.data(), w, h}, whole, prepared->color, 0.0f, br.blend_mode);
    EXPECT_EQ(a, c);
    EXPECT_NE(a, std::vector<std::uint8_t>(a.size(), 90));
  }
}

// Random lists of draw commands, mostly strokes and flat shapes in runs
// (strokes plain, graded, soft, wet and in other blend modes; ellipses,
// rectangles square or rounded, lines, regular polygons and fill_path
// polygons, convex or not, some translucent, some with an outline, a bad
// colour or a vertex that is not a number; all overlapping so their order
// shows), with fills, layers, grain, empty strokes, bad colours and a
// missing layer between them. Applied as a draw call (checkpoints now and
// then, or after every command), replayed, and replayed twice as large for a
// supersampled export, on many threads, where runs are made ahead and
// painted in bands, and on one, where each command does its own work in
// turn: results and pixels must agree. With `runs_only`, longer lists of
// strokes and flat shapes alone, whose runs follow one another, each made
// while the one before is painted.
Commands random_paint_list(std::mt19937& rng, bool runs_only = false) {
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const char* colours[] = {"#ff0000", "#00ff80", "#0000ff", "#f0f0f0", "#101010"};
  const BlendMode modes[] = {BlendMode::Normal, BlendMode::Multiply, BlendMode::Screen, BlendMode::Overlay};
  // A failing command ends a list: lists of runs have none.
  const auto fails = [&](int n) { return pick(n) == 0 && !runs_only; };
  const auto colour = [&] { return fails(25) ? "#zz0000" : colours[pick(5)]; };
  const auto opacity = [&] { return pick(2) ? 1.0f : 0.2f + static_cast<float>(pick(5)) / 5.0f; };
  Commands commands;
  for (int i = 0, count = runs_only ? 40 + pick(80) : 4 + pick(30); i < count; ++i) {
    // Strokes are kinds 0 .. 29, flat shapes 36 .. 59.
    const int kind = runs_only ? (pick(2) ? pick(30) : 36 + pick(24)) : pick(60);
    if (kind >= 40) {
      const float cx = static_cast<float>(pick(60)) - 5.0f, cy = static_cast<float>(pick(44)) - 4.0f;
      const float rx = 0.5f + static_cast<float>(pick(40)) / 2.0f, ry = 0.5f + static_cast<float>(pick(30)) / 2.0f;
      if (kind < 50) {
        Ellipse ellipse{cx, cy, rx, ry, colour(), std::nullopt, 1.0f, opacity()};
        if (pick(6) == 0) ellipse.stroke = colours[pick(5)];
        commands.push_back(std::move(ellipse));
        continue;
      }
      // Points round the ellipse, in order (convex) or not.
      std::vector<StrokePoint> vertices;
      const bool ordered = pick(3) != 0;
      for (int k = 0, n = pick(10) == 0 ? 2 : 3 + pick(8); k < n; ++k) {
        const float angle = 0.7f * static_cast<float>(ordered ? k : pick(9));
        vertices.push_back(pt(cx + rx * std::cos(angle), cy + ry * std::sin(angle), 1.0f));
      }
      if (fails(15)) vertices[0].y = std::numeric_limits<float>::quiet_NaN();
      commands.push_back(FillPath{std::move(vertices), colour(), opacity()});
      continue;
    }
    if (kind >= 36) {
      // Rectangles, square or rounded, lines and regular polygons, some
      // outlined.
      const float x = static_cast<float>(pick(50)) - 5.5f, y = static_cast<float>(pick(40)) - 4.25f;
      std::optional<std::string> stroke;
      if (pick(5) == 0) stroke = colours[pick(5)];
      if (kind < 38) {
        commands.push_back(Rect{x, y, 3.0f + static_cast<float>(pick(20)), 2.5f + static_cast<float>(pick(15)),
                                pick(3) == 0 ? 3.0f : 0.0f, colour(), stroke, 1.0f, opacity()});
      } else if (kind == 38) {
        // Ends on pixel centres, some lines level and some of width 0 (whose
        // centres on the line lie on all four edges), and now and then an end
        // so far out that the line is tested pixel by pixel.
        const float x1 = static_cast<float>(pick(50)) - 4.5f, y1 = static_cast<float>(pick(40)) - 3.5f;
        const float x2 = pick(8) == 0 ? 1e20f : static_cast<float>(pick(60)) - 4.5f;
        const float y2 = pick(3) == 0 ? y1 : static_cast<float>(pick(44)) - 3.5f;
        const float thickness = pick(4) == 0 ? 0.0f : 0.5f + static_cast<float>(pick(12));
        commands.push_back(Line{x1, y1, x2, y2, thickness, colour(), opacity()});
      } else {
        commands.push_back(Polygon{x, y, 2.0f + static_cast<float>(pick(12)), static_cast<std::uint32_t>(3 + pick(6)),
                                   static_cast<float>(pick(90)), colour(), stroke, 1.0f, opacity()});
      }
      continue;
    }
    if (kind < 30) {
      std::vector<StrokePoint> points;
      for (int k = 0, n = fails(12) ? 0 : 1 + pick(6); k < n; ++k) {
        points.push_back(pt(static_cast<float>(pick(60)) - 10.0f, static_cast<float>(pick(44)) - 7.0f,
                            0.5f + static_cast<float>(pick(4)) / 4.0f));
      }
      Brush b = brush(1.0f + static_cast<float>(pick(6)), fails(25) ? "#zz0000" : colours[pick(5)]);
      b.opacity = 0.2f + static_cast<float>(pick(5)) / 5.0f;
      b.hardness = pick(2) ? 1.0f : 0.4f;
      b.flow = pick(3) ? 1.0f : 0.3f;
      if (pick(5) == 0) b.blend_mode = modes[pick(4)];
      if (pick(6) == 0) b.wetness = 0.5f;
      if (pick(5) == 0) b.color_end = colours[pick(5)];
      if (pick(6) == 0) b.size_end = 1.0f;
      commands.push_back(Stroke{std::move(points), std::move(b)});
    } else if (kind < 33) {
      commands.push_back(Fill{colours[pick(5)], 0.4f});
    } else if (kind < 34) {
      commands.push_back(LayerCreate{"layer" + std::to_string(i), 0.8f});
    } else if (kind < 35) {
      commands.push_back(LayerSelect{pick(8) == 0 ? "missing" : "base"});
    } else {
      commands.push_back(SetPaperGrain{static_cast<PaperGrainType>(1 + pick(4)), 0.6f});
    }
  }
  return commands;
}

// A list applied as a draw call on `threads` threads, replayed by an undo
// and a redo, and replayed twice as large for a supersampled export.
struct PaintedList {
  std::string result;
  std::vector<std::vector<std::uint8_t>> layers;
  std::vector<std::vector<std::uint8_t>> replayed;
  std::vector<std::uint8_t> supersampled;
};

PaintedList paint_list(const Commands& commands, unsigned threads, std::chrono::nanoseconds checkpoint_cost) {
  set_pixel_threads(threads);
  Canvas canvas = make_canvas(50, 37, "#336699");
  canvas.set_checkpoint_cost(checkpoint_cost);
  PaintedList out;
  auto applied = canvas.apply_commands(commands);
  out.result = applied ? "<ok>" : applied.error().message;
  for (const Layer& layer : canvas.layers()) out.layers.push_back(layer.pixels());
  // The recorded list (up to the failure) replayed by an undo and a redo.
  EXPECT_TRUE(canvas.undo(1));
  EXPECT_TRUE(canvas.redo(1));
  for (const Layer& layer : canvas.layers()) out.replayed.push_back(layer.pixels());
  auto png = canvas.export_image(ExportFormat::Png, std::nullopt, 2);
  EXPECT_TRUE(png);
  if (png) out.supersampled = decode_image_bytes(*png).value().pixels;
  set_pixel_threads(0);
  return out;
}

TEST(PaintAhead, DrawCallsAndReplaysEqualOneThread) {
  std::mt19937 rng(20261215);
  for (int trial = 0; trial < 90; ++trial) {
    SCOPED_TRACE(trial);
    const Commands commands = random_paint_list(rng, trial >= 60);
    const auto cost =
        trial % 3 == 0 ? std::chrono::nanoseconds(0) : std::chrono::nanoseconds(std::chrono::milliseconds(8));
    const PaintedList one = paint_list(commands, 1, cost), many = paint_list(commands, 0, cost);
    EXPECT_EQ(many.result, one.result);
    EXPECT_EQ(many.layers, one.layers);
    EXPECT_EQ(many.replayed, one.replayed);
    EXPECT_EQ(many.supersampled, one.supersampled);
  }
}

// Graded strokes across a large canvas, whose planes are so large that a run
// may not be made beside the one before still waiting: that one is painted
// first, and the results are those of one thread.
TEST(PaintAhead, RunsTooLargeToMakeBesideTheOneWaitingEqualOneThread) {
  const auto paint = [](unsigned threads) {
    set_pixel_threads(threads);
    // Three such strokes fit in a run, a fourth not beside three waiting.
    constexpr float kSide = 1150.0f;
    Canvas canvas = make_canvas(1150, 1150, "#336699");
    Commands commands;
    const char* colours[] = {"#ff0000", "#00ff80", "#0000ff", "#f0f0f0"};
    for (int i = 0; i < 9; ++i) {
      Brush graded = brush(2.0f, colours[i % 4]);
      graded.color_end = colours[(i + 1) % 4];
      graded.opacity = 0.6f;
      const float at = static_cast<float>(i) * 3.0f;
      std::vector<StrokePoint> corners = {pt(0, at), pt(kSide, kSide - at)};
      if (i % 2 == 1) corners = {pt(at, kSide), pt(kSide - at, 0)};
      commands.push_back(Stroke{std::move(corners), std::move(graded)});
    }
    EXPECT_TRUE(canvas.apply_commands(commands));
    set_pixel_threads(0);
    return canvas.layers()[0].pixels();
  };
  EXPECT_EQ(paint(0), paint(1));
}

// A stroke rendered ahead whose turn finds less of the call's budget left
// than its planes took does all its work itself, failing as it would have;
// with just enough left it takes the planes. Either way the budget left and
// the pixels are those of the stroke applied on its own.
TEST(PaintAhead, AStrokeThatFindsTooLittleBudgetLeftDoesItsOwnWork) {
  if (pixel_threads() < 2) GTEST_SKIP() << "runs of strokes are rendered ahead only on more than one thread";
  const Commands list = {Stroke{{pt(2, 3), pt(30, 20), pt(5, 25)}, brush(3.0f, "#2050a0")},
                         Stroke{{pt(-4, 10), pt(40, 12), pt(12, 1)}, brush(2.0f, "#a02050")}};
  // What the second stroke takes, applied on its own after the first.
  Canvas measured = make_canvas(36, 28);
  ASSERT_TRUE(measured.apply_command(list[0], false));
  measured.set_work_left(WorkBudget{});
  ASSERT_TRUE(measured.apply_command(list[1], true));
  const WorkBudget full;
  const WorkBudget taken{full.canvas_dabs - measured.work_left().canvas_dabs,
                         full.walked_dabs - measured.work_left().walked_dabs,
                         full.dab_pixels - measured.work_left().dab_pixels,
                         full.outline_pixels - measured.work_left().outline_pixels};
  ASSERT_GT(taken.canvas_dabs, 0u);
  const WorkBudget lefts[] = {
      taken, WorkBudget{taken.canvas_dabs - 1, full.walked_dabs, full.dab_pixels, full.outline_pixels},
      WorkBudget{full.canvas_dabs, taken.walked_dabs - 1, full.dab_pixels, full.outline_pixels},
      WorkBudget{full.canvas_dabs, full.walked_dabs, taken.dab_pixels - 1, full.outline_pixels}};
  for (const WorkBudget& left : lefts) {
    SCOPED_TRACE(testing::Message() << left.canvas_dabs << " " << left.walked_dabs << " " << left.dab_pixels);
    const auto second = [&](Canvas& canvas) {
      canvas.set_work_left(left);
      auto result = canvas.apply_command(list[1], true);
      return result ? std::string("<ok>") : result.error().message;
    };
    Canvas alone = make_canvas(36, 28);
    ASSERT_TRUE(alone.apply_command(list[0], false));
    const std::string expected = second(alone);
    Canvas ahead_canvas = make_canvas(36, 28);
    std::string got;
    {
      PaintAhead ahead;
      ahead.before(
          ahead_canvas, 0, list.size(), [&](std::size_t k) -> const DrawCommand& { return list[k]; }, WorkBudget{});
      ASSERT_TRUE(ahead_canvas.apply_command(list[0], false));
      ahead.before(
          ahead_canvas, 1, list.size(), [&](std::size_t k) -> const DrawCommand& { return list[k]; }, left);
      got = second(ahead_canvas);
      ahead.flush();
    }
    EXPECT_EQ(got, expected);
    EXPECT_EQ(ahead_canvas.layers()[0].pixels(), alone.layers()[0].pixels());
    const WorkBudget a = ahead_canvas.work_left(), b = alone.work_left();
    EXPECT_EQ(std::tie(a.canvas_dabs, a.walked_dabs, a.dab_pixels),
              std::tie(b.canvas_dabs, b.walked_dabs, b.dab_pixels));
  }
}

TEST(Paths, Flatten) {
  using P = std::vector<PathPoint>;
  EXPECT_TRUE(flatten_path(std::vector<PathSegment>{}).empty());
  EXPECT_TRUE(flatten_path(std::vector<PathSegment>{Close{}, Close{}}).empty());
  EXPECT_EQ(flatten_path(std::vector<PathSegment>{MoveTo{0, 0}, LineTo{10, 0}, MoveTo{0, 20}, LineTo{10, 20}}),
            (P{{0, 0}, {10, 0}, {0, 20}, {10, 20}}));
  EXPECT_EQ(flatten_path(std::vector<PathSegment>{MoveTo{5, 5}, LineTo{15, 5}, LineTo{15, 15}, Close{}, Close{}}),
            (P{{5, 5}, {15, 5}, {15, 15}, {5, 5}, {5, 5}}));

  // A curve first starts at (0, 0), which is not emitted.
  const P quad = flatten_path(std::vector<PathSegment>{QuadTo{8, 0, 8, 8}});
  ASSERT_EQ(quad.size(), 8u);
  EXPECT_EQ(quad[0], (PathPoint{0.125f * 0.125f * 8 + 2 * 0.875f * 0.125f * 8, 0.125f * 0.125f * 8}));
  EXPECT_EQ(quad.back(), (PathPoint{8, 8}));
  const P cubic = flatten_path(std::vector<PathSegment>{MoveTo{1, 1}, CubicTo{3, 9, 7, -5, 12, 2}});
  ASSERT_EQ(cubic.size(), 13u);
  EXPECT_EQ(cubic.back(), (PathPoint{12, 2}));
  const auto points = polyline_to_stroke_points(cubic);
  EXPECT_EQ(points[3], (StrokePoint{cubic[3].x, cubic[3].y, 1.0f, std::nullopt}));
}

TEST(Paths, SampleBezier) {
  const auto quad = sample_bezier(std::vector<StrokePoint>{pt(0, 0), pt(50, 0), pt(100, 4)}, 64);
  ASSERT_EQ(quad.size(), 65u);
  EXPECT_EQ(quad[0], pt(0, 0));
  EXPECT_EQ(quad[64], pt(100, 4));
  EXPECT_EQ(quad[32], pt(50, 1));
  for (const StrokePoint& s : quad) EXPECT_EQ(s.pressure, 1.0f);

  const auto cubic =
      sample_bezier(std::vector<StrokePoint>{pt(0, 0, 0.0f), pt(10, 10), pt(20, 10), pt(30, 0, 0.5f)}, 64);
  EXPECT_EQ(cubic[0], pt(0, 0, 0.0f));
  EXPECT_EQ(cubic[64], pt(30, 0, 0.5f));
  EXPECT_EQ(cubic[32].x, 15.0f);

  struct Case {
    const char* name;
    std::vector<StrokePoint> control;
    std::optional<float> middle;  // the opacity at t = 0.5
  };
  const Case cases[] = {
      {"cubic blend", {pt(0, 0, 1, 0.0f), pt(1, 0, 1, 1.0f), pt(2, 0, 1, 1.0f), pt(3, 0, 1, 0.0f)}, 0.75f},
      {"quadratic blend of the first three",
       {pt(0, 0, 1, 0.0f), pt(1, 0, 1, 1.0f), pt(2, 0, 1, 1.0f), pt(3, 0)},
       0.75f},
      {"quadratic", {pt(0, 0, 1, 0.0f), pt(1, 0, 1, 0.0f), pt(2, 0, 1, 1.0f)}, 0.25f},
      {"first without opacity", {pt(0, 0), pt(1, 0, 1, 1.0f), pt(2, 0, 1, 1.0f), pt(3, 0, 1, 1.0f)}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sample_bezier(c.control, 64)[32].opacity, c.middle);
  }
  // With all four, the ends are the end points' opacities.
  EXPECT_EQ(sample_bezier(cases[0].control, 64)[64].opacity, 0.0f);
  EXPECT_EQ(sample_bezier(cases[1].control, 64)[64].opacity, 1.0f);
}

TEST(Paths, BezierSpacingRestartsOnEveryPiece) {
  // Pieces of 1.5625 pixels: step 2.5 gives only the first dab; step 0.5
  // gives three per piece.
  const std::vector<StrokePoint> control{pt(0, 0), pt(50, 0), pt(100, 0)};
  EXPECT_EQ(dabs_of(brush(10.0f), sample_bezier(control, 64)).size(), 1u);
  const auto dabs = dabs_of(brush(2.0f), sample_bezier(control, 64));
  ASSERT_EQ(dabs.size(), 1u + 64u * 3u);
  EXPECT_FLOAT_EQ(xs_of(dabs)[1], 0.5f);
  EXPECT_FLOAT_EQ(xs_of(dabs)[3], 1.5f);
  EXPECT_FLOAT_EQ(xs_of(dabs)[4], 1.5625f + 0.5f);
}

TEST(Paths, StrokesEqualPlainStrokes) {
  const Brush b = brush(1.5f, "#336699");
  Canvas path = make_canvas(20, 12);
  ASSERT_TRUE(
      path.apply_commands(Commands{PathStroke{{MoveTo{2, 2}, LineTo{17, 3}, QuadTo{18, 10, 4, 9}, Close{}}, b}}));
  Canvas plain = make_canvas(20, 12);
  std::vector<PathSegment> segments{MoveTo{2, 2}, LineTo{17, 3}, QuadTo{18, 10, 4, 9}, Close{}};
  ASSERT_TRUE(plain.apply_commands(Commands{Stroke{polyline_to_stroke_points(flatten_path(segments)), b}}));
  EXPECT_EQ(path.layers()[0].pixels(), plain.layers()[0].pixels());

  Canvas bez = make_canvas(20, 12);
  const std::vector<StrokePoint> control{pt(1, 10), pt(10, -5), pt(19, 10)};
  ASSERT_TRUE(bez.apply_commands(Commands{Bezier{control, b}}));
  Canvas sampled = make_canvas(20, 12);
  ASSERT_TRUE(sampled.apply_commands(Commands{Stroke{sample_bezier(control, 64), b}}));
  EXPECT_EQ(bez.layers()[0].pixels(), sampled.layers()[0].pixels());
  EXPECT_NE(bez.layers()[0].pixels(), std::vector<std::uint8_t>(bez.layers()[0].pixels().size(), 0));
}

}  // namespace
}  // namespace tessaryn
