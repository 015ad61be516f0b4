// The dab walks pass over dabs that cannot reach the canvas without visiting
// them; these tests hold them against the full walks that visit every dab.

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "brush_test_util.hpp"
#include "geometry/paths.hpp"
#include "paint/erase_smudge.hpp"
#include "paint/stroke.hpp"
#include "tessaryn/command_json.hpp"
#include "tessaryn/json.hpp"
#include "tessaryn/raster/segment_dabs.hpp"

namespace tessaryn {
namespace {

using namespace brush_test;

// ---- the running distance advanced in bulk ----

std::uint64_t advance_one_by_one(float& tau, float step, float from_last, float to_last) {
  std::uint64_t count = 0;
  while (tau <= from_last) {
    const float next = tau + step;
    if (!(next > tau) || !(next <= to_last)) break;
    tau = next;
    ++count;
  }
  return count;
}

TEST(ConstantStep, BulkAdvanceLandsOnTheStepByStepSum) {
  struct Case {
    float tau, step, from_last, to_last;
  };
  std::vector<Case> cases = {
      {0.0f, 0.5f, 1e30f, 1e30f},            // exact up to 2^23, where 0.5 is a tie that stalls
      {0.0f, 0.75f, 1e30f, 1e30f},           // ties at 2^22 that settle on even multiples
      {1.0f, 0.75f, 1e30f, 1e30f},           // the same from an odd start
      {3.0f, 1.5f, 1e30f, 1e30f},            //
      {0.0f, 0.375f, 1e30f, 1e30f},          // below half an ulp from 2^23 on
      {0.0f, 0.3333333f, 1e30f, 1e30f},      // rounds at every binade
      {7.0f, 2.5e-7f, 1e30f, 1e30f},         // stalls at once
      {0.0f, 1e20f, 1e30f, 1e30f},           // huge steps
      {0.0f, 0.5f, 1000.25f, 1e30f},         // stops by where a step may start
      {0.0f, 0.5f, 1e30f, 4096.0f},          // and by where it may end
      {8388607.0f, 0.5f, 1e30f, 1e30f},      // right at the top of a binade
      {2.0f, 0.5f, 1.0f, 1e30f},             // no step at all
  };
  std::mt19937 rng(20261214);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (int i = 0; i < 300; ++i) {
    const float scale = std::ldexp(1.0f, static_cast<int>(rng() % 30) - 6);
    const float step = (unit(rng) < 0.3f ? static_cast<float>(1 + rng() % 7) * 0.125f : unit(rng) + 0.5f) * scale;
    const float tau = unit(rng) < 0.3f ? 0.0f : unit(rng) * scale * 4096.0f;
    // At most a few hundred thousand steps one by one.
    const float span = step * static_cast<float>(rng() % 200000);
    const float to_last = unit(rng) < 0.2f ? 1e30f : tau + span;
    const float from_last = unit(rng) < 0.5f ? to_last : tau + span * unit(rng);
    cases.push_back({tau, step, from_last, std::fminf(to_last, tau + step * 300000.0f)});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.tau << " + " << c.step << " up to " << c.from_last << ", " << c.to_last);
    float bulk = c.tau, single = c.tau;
    EXPECT_EQ(advance_by_constant_step(bulk, c.step, c.from_last, c.to_last),
              advance_one_by_one(single, c.step, c.from_last, c.to_last));
    EXPECT_EQ(std::bit_cast<std::uint32_t>(bulk), std::bit_cast<std::uint32_t>(single));
  }
}

// ---- strokes ----

bool touches(const Dab& dab, std::uint32_t w, std::uint32_t h) {
  return !dab_footprint(dab.x, dab.y, dab.radius, w, h).empty();
}

bool same_dab(const Dab& a, const Dab& b) {
  const auto bits = [](float v) { return std::bit_cast<std::uint32_t>(v); };
  return bits(a.x) == bits(b.x) && bits(a.y) == bits(b.y) && bits(a.radius) == bits(b.radius) &&
         bits(a.angle) == bits(b.angle) && bits(a.flow) == bits(b.flow) && bits(a.opacity) == bits(b.opacity) &&
         a.index == b.index && a.colour == b.colour;
}

// The dabs of the full walk that reach the canvas, and those walk_stroke
// visits that reach it.
std::vector<Dab> touching_dabs(const PreparedBrush& brush, const std::vector<StrokePoint>& points, std::uint32_t w,
                               std::uint32_t h, bool literal) {
  std::vector<Dab> out;
  const auto keep = [&](const Dab& dab) {
    if (touches(dab, w, h)) out.push_back(dab);
    return true;
  };
  if (literal) {
    walk_stroke_literal(brush, points, w, h, keep);
  } else {
    std::uint64_t left = kMaxWalkedDabs;
    EXPECT_TRUE(walk_stroke(brush, points, w, h, keep, left));
  }
  return out;
}

// The layer a stroke gives on a transparent canvas when every dab of the full
// walk is rendered into planes over the whole canvas.
std::vector<std::uint8_t> literal_stroke_layer(std::uint32_t w, std::uint32_t h, const std::vector<StrokePoint>& points,
                                               const Brush& b) {
  auto prepared = prepare_brush(b, nullptr);
  EXPECT_TRUE(prepared);
  const bool graded = prepared->size_end || prepared->color_end;
  DabPlanes planes(PixelBox{0, 0, w - 1, h - 1}, w, h, graded);
  walk_stroke_literal(*prepared, points, w, h, [&](const Dab& dab) {
    graded ? render_dab(planes, *prepared, dab) : render_textured_dab(planes, *prepared, dab);
  });
  std::vector<std::uint8_t> layer(std::size_t{w} * h * 4, 0);
  composite_planes(PixelView{layer.data(), w, h}, planes, prepared->color, prepared->wetness, prepared->blend_mode);
  return layer;
}

std::vector<std::uint8_t> drawn_layer(std::uint32_t w, std::uint32_t h, DrawCommand command) {
  Canvas canvas = make_canvas(w, h);
  EXPECT_EQ(apply_error(canvas, std::move(command)), "<ok>");
  return canvas.layers().back().pixels();
}

// Points on the canvas, just off it and far off it, so that strokes leave and
// come back; pressures that change the spacing along the way.
std::vector<StrokePoint> random_points(std::mt19937& rng, std::uint32_t w, std::uint32_t h) {
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  const auto coordinate = [&](std::uint32_t side) {
    const float u = unit(rng);
    const float sign = unit(rng) < 0.5f ? -1.0f : 1.0f;
    if (u < 0.45f) return unit(rng) * static_cast<float>(side + 10) - 5.0f;
    if (u < 0.8f) return static_cast<float>(side) * 0.5f + sign * (50.0f + unit(rng) * 400.0f);
    return sign * (1000.0f + unit(rng) * 12000.0f);
  };
  std::vector<StrokePoint> points(2 + rng() % 5);
  for (StrokePoint& p : points) {
    p.x = coordinate(w);
    p.y = coordinate(h);
    const float u = unit(rng);
    p.pressure = u < 0.4f ? 1.0f : u < 0.9f ? 0.1f + unit(rng) * 2.5f : unit(rng) * 12.0f - 4.0f;
    if (unit(rng) < 0.2f) p.opacity = unit(rng);
  }
  // Now and then a point repeated, which merges two segments.
  if (unit(rng) < 0.2f) points.insert(points.begin() + 1, points[1]);
  return points;
}

Brush random_brush(std::mt19937& rng, int kind) {
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  Brush b = brush(unit(rng) * 6.0f, "#3080c0");
  const float spacings[] = {0.01f, 0.1f, 0.25f, 0.7f, 2.0f};
  b.spacing = spacings[rng() % 5];
  b.hardness = unit(rng);
  // Now and then a negative size: its dabs take the smallest radius.
  if (unit(rng) < 0.2f) b.size = -b.size * 1000.0f;
  switch (kind) {
    case 0:  // plain
      break;
    case 1:  // jittered: the dab index steers size, flow and position
      b.size_jitter = unit(rng);
      b.opacity_jitter = unit(rng);
      b.position_jitter = unit(rng);
      b.angle_follow_stroke = true;
      b.type = BrushTip::Flat;
      break;
    case 2:  // textured: the dab index shifts the tile
      b.texture = BrushTexture::Charcoal;
      b.size_jitter = 0.3f;
      break;
    case 3:  // graded size
      b.size_end = unit(rng) * 8.0f;
      break;
    case 4:  // graded colour
      b.color_end = "#f0a000";
      b.opacity_jitter = 0.5f;
      break;
    default:  // both, and jitter that graded mode leaves off
      b.size_end = unit(rng) * 3.0f;
      b.color_end = "#00ff40";
      b.position_jitter = 1.0f;
      b.texture = BrushTexture::Spray;
      break;
  }
  return b;
}

TEST(StrokeWalk, PassingOverFarDabsMatchesTheFullWalk) {
  const std::uint32_t w = 24, h = 18;
  std::mt19937 rng(7);
  int painted = 0;
  for (int i = 0; i < 180; ++i) {
    const int kind = i % 6;
    const Brush b = random_brush(rng, kind);
    const std::vector<StrokePoint> points = random_points(rng, w, h);
    SCOPED_TRACE(testing::Message() << "stroke " << i << ", brush kind " << kind);
    auto prepared = prepare_brush(b, nullptr);
    ASSERT_TRUE(prepared);
    const auto full = touching_dabs(*prepared, points, w, h, true);
    const auto fast = touching_dabs(*prepared, points, w, h, false);
    ASSERT_EQ(fast.size(), full.size());
    for (std::size_t k = 0; k < full.size(); ++k) ASSERT_TRUE(same_dab(fast[k], full[k])) << "dab " << k;
    if (i % 3 == 0) {
      EXPECT_EQ(drawn_layer(w, h, Stroke{points, b}), literal_stroke_layer(w, h, points, b));
    }
    painted += full.size() > 1;
  }
  EXPECT_GT(painted, 60);  // most strokes do cross the canvas
}

// A stroke keeps the dabs of its first walk for rendering, up to a limit;
// one with more walks again. Both sides of the limit (tens of thousands of
// dabs, zigzagging over the canvas) against the full walk.
TEST(StrokeWalk, StrokesOfManyDabsMatchTheFullWalk) {
  const std::uint32_t w = 24, h = 18;
  for (const int turns : {300, 900}) {
    for (const bool graded : {false, true}) {
      SCOPED_TRACE(testing::Message() << turns << " turns, graded " << graded);
      std::vector<StrokePoint> points;
      for (int i = 0; i < turns; ++i) {
        const float y = static_cast<float>(i % 17) + 0.25f;
        points.push_back(StrokePoint{i % 2 == 0 ? -2.0f : 26.0f, y, 1.0f, std::nullopt});
      }
      Brush b = brush(1.5f, "#3080c0");
      b.opacity = 0.6f;
      b.hardness = 0.4f;
      b.opacity_jitter = 0.7f;
      if (graded) b.color_end = "#f0a000";
      EXPECT_EQ(drawn_layer(w, h, Stroke{points, b}), literal_stroke_layer(w, h, points, b));
    }
  }
}

// ---- erase and smudge ----

std::vector<std::uint8_t> patterned_layer(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> layer(std::size_t{w} * h * 4);
  for (std::size_t i = 0; i < layer.size(); ++i) layer[i] = static_cast<std::uint8_t>(i * 37 + (i >> 2) * 11);
  return layer;
}

// Random strokes over a small layer, whose far points are only a few
// thousand pixels off (every dab is visited below), over a taller one with
// wider dabs, and at the default strength of one half, whose smudged values
// of whole numbers fall on halves.
TEST(EraseSmudgeWalk, PassingOverFarDabsMatchesEveryDab) {
  struct Case {
    std::uint32_t w, h;
    float reach, largest;
    int strokes;
    std::optional<float> strength;  // else random
  };
  const Case cases[] = {{16, 12, 3000.0f, 8.0f, 120, std::nullopt},
                        {40, 150, 400.0f, 40.0f, 60, std::nullopt},
                        {30, 30, 60.0f, 12.0f, 40, 0.5f}};
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (const Case& c : cases) {
    const std::uint32_t w = c.w, h = c.h;
    for (int i = 0; i < c.strokes; ++i) {
      std::vector<StrokePoint> points = random_points(rng, w, h);
      for (StrokePoint& p : points) {
        p.x = std::fmaxf(std::fminf(p.x, c.reach), -c.reach);
        p.y = std::fmaxf(std::fminf(p.y, c.reach), -c.reach);
      }
      const float size = unit(rng) * c.largest, other = c.strength.value_or(unit(rng) * 1.2f);
      SCOPED_TRACE(testing::Message() << w << " x " << h << ", stroke " << i);
      const auto original = patterned_layer(w, h);
      auto erased = original, erased_literal = original, smudged = original, smudged_literal = original;
      WorkBudget budget;
      ASSERT_TRUE(erase_stroke(PixelView{erased.data(), w, h}, points, size, other, budget));
      erase_stroke_literal(PixelView{erased_literal.data(), w, h}, points, size, other);
      EXPECT_EQ(erased, erased_literal);
      ASSERT_TRUE(smudge_stroke(PixelView{smudged.data(), w, h}, points, size, other, budget));
      smudge_stroke_literal(PixelView{smudged_literal.data(), w, h}, points, size, other);
      EXPECT_EQ(smudged, smudged_literal);
    }
  }
}

// Erase dabs cleared a row's run at a time against the pixel-by-pixel
// reference: centres on, between and off the pixels and off the canvas,
// radii from none to covering everything (and negative or not a number),
// hard, soft and unclamped hardness.
TEST(EraseSmudgeWalk, EraseDabsByRunsMatchEveryPixel) {
  const std::uint32_t w = 23, h = 17;
  const float nan = std::nanf("");
  const std::pair<float, float> centres[] = {{11.0f, 8.0f}, {11.5f, 8.5f}, {3.3f, 14.71f}, {-2.6f, 5.0f},
                                             {30.2f, 9.9f}, {0.0f, 0.0f},  {22.0f, 16.0f}, {nan, 4.0f}};
  const float radii[] = {0.0f, 0.4f, 1.0f, 3.7f, 9.25f, 40.0f, 1e9f, -5.0f, nan};
  const float hardnesses[] = {1.0f, 0.5f, 0.0f, 0.999f, 1.5f};
  for (const auto& [x, y] : centres) {
    for (const float radius : radii) {
      for (const float hardness : hardnesses) {
        SCOPED_TRACE(testing::Message() << "centre " << x << ", " << y << " radius " << radius << " hardness "
                                        << hardness);
        const std::vector<StrokePoint> points = {StrokePoint{x, y, radius, std::nullopt}};
        auto erased = patterned_layer(w, h), erased_literal = erased;
        WorkBudget budget;
        ASSERT_TRUE(erase_stroke(PixelView{erased.data(), w, h}, points, 1.0f, hardness, budget));
        erase_stroke_literal(PixelView{erased_literal.data(), w, h}, points, 1.0f, hardness);
        ASSERT_EQ(erased, erased_literal);
      }
    }
  }
}

// A stroke zigzagging down a layer many bands of rows tall, its dabs a pixel
// apart: with some 7,000 dabs the bands share them out, with some 70,000
// (more than an erase keeps) each dab is erased whole in turn; both as
// every dab erased pixel by pixel.
TEST(EraseSmudgeWalk, ErasesOfManyDabsInBandsMatchEveryDab) {
  const std::uint32_t w = 48, h = 140;
  for (const int count : {50, 500}) {
    SCOPED_TRACE(testing::Message() << count << " points");
    std::vector<StrokePoint> points;
    for (int i = 0; i < count; ++i) {
      const bool even = i % 2 == 0;
      points.push_back(StrokePoint{even ? 5.0f + static_cast<float>(i % 7) : 40.0f, even ? 3.0f : 137.0f,
                                   1.0f + static_cast<float>(i % 3) * 0.5f, std::nullopt});
    }
    auto erased = patterned_layer(w, h), erased_literal = erased;
    WorkBudget budget;
    ASSERT_TRUE(erase_stroke(PixelView{erased.data(), w, h}, points, 3.0f, 0.2f, budget));
    erase_stroke_literal(PixelView{erased_literal.data(), w, h}, points, 3.0f, 0.2f);
    EXPECT_EQ(erased, erased_literal);
  }
}

// ---- the inputs that once held the engine for minutes ----

std::uint64_t digest(const std::vector<std::uint8_t>& bytes) {
  std::uint64_t h = 1469598103934665603ull;  // FNV-1a
  for (const std::uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
  return h;
}

// Segments walked to their end (or until they stall) a long way off the
// canvas, at x = 1e30 and -1e30, then one across it whose dabs are numbered
// after all of those.
std::string path_far_away(const char* brush_json) {
  std::string segments = R"({"type":"move_to","x":1e30,"y":0})";
  for (const char* x : {"1e30", "-1e30"}) {
    if (x[0] == '-') segments += R"(,{"type":"line_to","x":-1e30,"y":0})";
    for (int i = 0; i < 12; ++i) {
      segments += std::string(R"(,{"type":"line_to","x":)") + x + R"(,"y":)" + (i % 2 == 0 ? "4e7" : "0") + "}";
    }
  }
  segments += R"(,{"type":"line_to","x":30,"y":30},{"type":"line_to","x":40,"y":50})";
  return std::string(R"([{"type":"path_stroke","segments":[)") + segments + R"(],"brush":)" + brush_json + "}]";
}

TEST(WalkRegressions, FarOffCanvasWalksFinishWithTheFullWalksPixels) {
  const std::string stroke =
      R"({"type":"stroke","brush":{"color":"#336699","size":1e-45,"size_end":117},)"
      R"("points":[[63.0,1.694739530317379e+38],[-115,-115,-115],[4294967295.0,5],[-115,-115],[28,0.0]]})";
  std::string twenty = "[" + stroke;
  for (int i = 1; i < 20; ++i) twenty += "," + stroke;
  twenty += "]";
  struct Case {
    const char* name;
    std::string commands;
    std::uint64_t digest;  // of the layer the full walk gives, one dab at a time
    std::uint32_t painted;
  };
  const Case cases[] = {
      {"bezier with a control point at 1e9 and a tiny size",
       R"([{"type":"bezier","points":[[0,0],[1e9,1e9],[40,0],[60,60]],"brush":{"size":1e-45,"color":"#f0f"}}])",
       0xee40c6b47bd34db3, 190},
      {"bezier with a control point at 2^31",
       R"([{"type":"bezier","points":[[0,0],[20,60],[2147483648.0,152],[60,60]],"brush":{"size":3,"color":"#f0f"}}])",
       0xaeeb2dbb287a1db3, 214},
      {"graded stroke with far points and negative pressure", "[" + stroke + "]", 0xa0c31da4a3878ccf, 2},
      {"twenty of them in one call", twenty, 0xa0c31da4a3878ccf, 2},
      {"path at 1e30 with a textured, jittered brush",
       path_far_away(R"({"size":3,"color":"#f00","size_jitter":0.5,"texture":"pencil"})"),
       0xda10456b8c046023, 128},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto json = parse_json(c.commands);
    ASSERT_TRUE(json);
    auto commands = draw_commands_from_json(std::move(*json));
    ASSERT_TRUE(commands) << commands.error().message;
    Canvas canvas = make_canvas(64, 64);
    ASSERT_TRUE(canvas.apply_commands(*commands));
    const auto& layer = canvas.layers().back().pixels();
    EXPECT_EQ(digest(layer), c.digest);
    std::uint32_t painted = 0;
    for (std::size_t i = 3; i < layer.size(); i += 4) painted += layer[i] != 0;
    EXPECT_EQ(painted, c.painted) << std::hex << digest(layer);
    // Bounded work, told by the dabs visited one at a time rather than by a clock.
    EXPECT_LT(kMaxWalkedDabs - canvas.work_left().walked_dabs, 20000u);
  }
}

// The same shapes made short enough for the full walk, still leaving the
// canvas and coming back, against it.
TEST(WalkRegressions, ShortenedVariantsMatchTheFullWalk) {
  Brush tiny = brush(1e-45f, "#f0f");
  Brush three = brush(3.0f, "#f0f");
  Brush graded = brush(1e-45f, "#336699");
  graded.size_end = 117.0f;
  Brush textured = three;
  textured.size_jitter = 0.5f;
  textured.texture = BrushTexture::Pencil;
  std::vector<PathSegment> far_path{MoveTo{1e30f, 0}};
  for (int i = 0; i < 12; ++i) far_path.push_back(LineTo{1e30f, i % 2 == 0 ? 4e4f : 0.0f});
  far_path.insert(far_path.end(), {LineTo{-1e30f, 0}, LineTo{30, 30}, LineTo{40, 50}});
  const std::vector<StrokePoint> graded_points{pt(63, 1.694739530317379e+38f), pt(-115, -115, -115), pt(4e5f, 5),
                                               pt(-115, -115), pt(28, 0)};
  struct Case {
    const char* name;
    std::vector<StrokePoint> points;
    Brush brush;
  };
  // Pressure rising from 0.5 to 1 along a long segment changes the step
  // every dab or two; the walk passes over those dabs one by one.
  Brush spaced = brush(5.0f, "#a03020");
  spaced.spacing = 9.3f;
  spaced.type = BrushTip::Flat;
  const Case cases[] = {
      {"pressure changing the step every few dabs out to 3e5 and back",
       {pt(1, -2), pt(30, 22, 0.5f), pt(3e5f, -2), pt(30, 20, 0.5f), pt(40, 50)}, spaced},
      {"bezier to 1e5", sample_bezier(std::vector{pt(0, 0), pt(1e5f, 1e5f), pt(40, 0), pt(60, 60)}, 64), tiny},
      {"bezier to 2e5", sample_bezier(std::vector{pt(0, 0), pt(20, 60), pt(2e5f, 152), pt(60, 60)}, 64), three},
      {"graded stroke to 4e5", graded_points, graded},
      {"path at 1e30", polyline_to_stroke_points(flatten_path(far_path)), textured},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto layer = drawn_layer(64, 64, Stroke{c.points, c.brush});
    EXPECT_EQ(layer, literal_stroke_layer(64, 64, c.points, c.brush));
    EXPECT_NE(layer, std::vector<std::uint8_t>(layer.size(), 0));
  }
}

// ---- the work budget ----

TEST(WorkBudget, ACommandPastALimitChangesNothing) {
  Brush b = brush(1.0f);
  struct Case {
    DrawCommand command;
    const char* error;
  };
  const Case cases[] = {
      {Stroke{{pt(1, 1), pt(10, 6)}, b}, "stroke goes past the limit of 16777216 dabs on the canvas in one call"},
      {PathStroke{{MoveTo{1, 1}, LineTo{10, 6}}, b},
       "path_stroke goes past the limit of 16777216 dabs on the canvas in one call"},
      {Bezier{{pt(1, 1), pt(40, 30), pt(10, 6)}, b}, "bezier goes past the limit of 16777216 dabs on the canvas in one call"},
      {Erase{{pt(1, 1), pt(10, 6)}, 2.0f, 1.0f}, "erase goes past the limit of 16777216 dabs on the canvas in one call"},
      {Smudge{{pt(1, 1), pt(10, 6)}, 8.0f, 1.0f}, "smudge goes past the limit of 16777216 dabs on the canvas in one call"},
      {Scatter{6, 6, 4, 4, 20, b, 0}, "scatter goes past the limit of 16777216 dabs on the canvas in one call"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    Canvas canvas = make_canvas(12, 12);
    canvas.edit_layer(0).mutable_pixels() = patterned_layer(12, 12);
    const auto before = canvas.layers()[0].pixels();
    // What is left of the call's budget after earlier commands.
    canvas.set_work_left(WorkBudget{.canvas_dabs = 4});
    auto result = canvas.apply_command(c.command, true);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, c.error);
    EXPECT_EQ(canvas.layers()[0].pixels(), before);
    // A call starts with the whole budget again.
    EXPECT_TRUE(canvas.apply_commands(Commands{c.command}));
    EXPECT_NE(canvas.layers()[0].pixels(), before);
  }

  Canvas canvas = make_canvas(12, 12);
  canvas.set_work_left(WorkBudget{.walked_dabs = 10});
  auto result = canvas.apply_command(Stroke{{pt(1, 1), pt(10, 6)}, b}, true);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "stroke goes past the limit of 67108864 dabs walked one at a time in one call");
  EXPECT_EQ(canvas.layers()[0].pixels(), make_canvas(12, 12).layers()[0].pixels());
  // A replayed command has the budget to itself.
  canvas.set_work_left(WorkBudget{0, 0, 0, 0});
  EXPECT_TRUE(canvas.apply_command(Stroke{{pt(1, 1), pt(10, 6)}, b}, false));
}

// Dabs that each cover the whole canvas, as many as the dab limit allows:
// refused before the first of them paints, whatever the command.
TEST(WorkBudget, DabsCoveringTheCanvasGoPastThePixelLimit) {
  std::vector<StrokePoint> zigzag;
  for (int i = 0; i < 4000; ++i) zigzag.push_back(i % 2 == 0 ? pt(0, 0) : pt(128, 128));
  Brush wide = brush(200.0f);
  wide.spacing = 0.01f;
  Brush huge = brush(1e6f);
  struct Case {
    DrawCommand command;
    const char* error;
  };
  const Case cases[] = {
      {Erase{{pt(-8e6f, 0, 8e6f), pt(8e6f, 0, 8e6f)}, 1.0f, 1.0f},
       "erase goes past the limit of 4294967296 pixels visited by dabs in one call"},
      {Smudge{{pt(-8e6f, 0, 8e6f), pt(8e6f, 0, 8e6f)}, 1.0f, 1.0f},
       "smudge goes past the limit of 268435456 pixels visited by dabs in one call"},
      {Stroke{zigzag, wide}, "stroke goes past the limit of 4294967296 pixels visited by dabs in one call"},
      {Scatter{64, 64, 10, 10, 1000000, huge, 0},
       "scatter goes past the limit of 4294967296 pixels visited by dabs in one call"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    Canvas canvas = make_canvas(128, 128);
    canvas.edit_layer(0).mutable_pixels() = patterned_layer(128, 128);
    const auto before = canvas.layers()[0].pixels();
    auto result = canvas.apply_commands(Commands{c.command});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, c.error);
    EXPECT_EQ(canvas.layers()[0].pixels(), before);
    EXPECT_EQ(canvas.work_left().dab_pixels, kMaxDabPixels);
  }
}

// The pixels a command takes are its dabs' boxes on the canvas: with exactly
// that much left it draws as it would with the whole budget, with one pixel
// less it is refused and changes nothing.
TEST(WorkBudget, ACommandTakesTheBoxesOfItsDabs) {
  Brush soft = brush(40.0f);
  soft.hardness = 0.3f;
  soft.spacing = 0.05f;
  const std::vector<StrokePoint> line{pt(-30, 10), pt(60, 50, 0.5f), pt(130, 90)};
  struct Case {
    DrawCommand command;
    const char* tag;
  };
  const Case cases[] = {
      {Stroke{line, soft}, "stroke"},
      {PathStroke{{MoveTo{-30, 10}, LineTo{60, 50}, LineTo{130, 90}}, soft}, "path_stroke"},
      {Erase{line, 30.0f, 0.5f}, "erase"},
      {Smudge{line, 30.0f, 0.8f}, "smudge"},
      {Scatter{50, 40, 60, 30, 200, soft, 7}, "scatter"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    Canvas whole = make_canvas(100, 80);
    whole.edit_layer(0).mutable_pixels() = patterned_layer(100, 80);
    const auto before = whole.layers()[0].pixels();
    ASSERT_TRUE(whole.apply_commands(Commands{c.command}));
    const std::uint64_t taken = kMaxDabPixels - whole.work_left().dab_pixels;
    EXPECT_GT(taken, 10000u);

    Canvas exact = make_canvas(100, 80);
    exact.edit_layer(0).mutable_pixels() = before;
    exact.set_work_left(WorkBudget{.dab_pixels = taken});
    ASSERT_TRUE(exact.apply_command(c.command, true));
    EXPECT_EQ(exact.work_left().dab_pixels, 0u);
    EXPECT_EQ(exact.layers()[0].pixels(), whole.layers()[0].pixels());

    Canvas short_one = make_canvas(100, 80);
    short_one.edit_layer(0).mutable_pixels() = before;
    short_one.set_work_left(WorkBudget{.dab_pixels = taken - 1});
    auto result = short_one.apply_command(c.command, true);
    ASSERT_FALSE(result);
    // A smudge pixel counts 16 times, so its limit in pixels is 2^32 / 16.
    const char* limit = std::string_view(c.tag) == "smudge" ? "268435456" : "4294967296";
    EXPECT_EQ(result.error().message,
              std::string(c.tag) + " goes past the limit of " + limit + " pixels visited by dabs in one call");
    EXPECT_EQ(short_one.layers()[0].pixels(), before);
  }
}

TEST(WorkBudget, TheCommandsOfOneCallShareIt) {
  const DrawCommand stroke = Stroke{{pt(-40, 3), pt(1, 1), pt(10, 6), pt(900, 2)}, brush(1.0f)};
  Canvas canvas = make_canvas(12, 12);
  ASSERT_TRUE(canvas.apply_commands(Commands{stroke}));
  const std::uint64_t one = kMaxCanvasDabs - canvas.work_left().canvas_dabs;
  EXPECT_GT(one, 10u);
  EXPECT_LT(one, 40u);  // only the dabs that reach the canvas count
  ASSERT_TRUE(canvas.apply_commands(Commands{stroke, stroke, Erase{{pt(0, 0), pt(3, 0)}, 1.0f, 1.0f}}));
  EXPECT_EQ(kMaxCanvasDabs - canvas.work_left().canvas_dabs, 2 * one + 4);
}

}  // namespace
}  // namespace tessaryn
