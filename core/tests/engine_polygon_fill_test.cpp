/*
 * Checks the polygon fill: through the fill_path command on canvases, through the plain functions
 * that fill, clip or even-odd fill a bare pixel view, and against every-edge reference fills on
 * random polygons. Pictures are rows of characters, '#' for a painted pixel and '.' for an
 * untouched one. Each row is tested at its scan line, half a pixel below its top, and a span
 * between two crossings paints every column from the one holding its left end to the one holding
 * its right end. The helpers filled, banded_layer and random_polygon supply canvases, layers and
 * shapes. The tests that set the thread count leave it at 0.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>

#include "tessaryn/raster/clip_mask.hpp"
#include "tessaryn/raster/row_pool.hpp"
#include "tessaryn/raster/shapes.hpp"
#include "geometry/polygon_fill.hpp"
#include "canvas_fixture.hpp"
#include "polygon_reference.hpp"
#include "tessaryn/convert.hpp"

namespace tessaryn {
namespace {

using namespace fixtures;
using namespace reference;

// The picture of fill_path on a fresh w x h canvas.
Picture filled(std::uint32_t w, std::uint32_t h, std::vector<StrokePoint> vertices, float opacity = 1.0f) {
  // The failure is recorded with EXPECT rather than ASSERT, so a picture of the unchanged canvas
  // is still returned and compared.
  Canvas canvas = make_canvas(w, h);
  auto result = canvas.apply_commands(Commands{FillPath{std::move(vertices), "#ff0000", opacity}});
  EXPECT_TRUE(result) << result.error().message;
  return alpha_picture(canvas);
}

TEST(PolygonFill, SquareIncludesItsRightEdgeColumn) {
  Canvas canvas = make_canvas(22, 22);
  ASSERT_TRUE(canvas.apply_commands(Commands{FillPath{points({{10, 10}, {20, 10}, {20, 20}, {10, 20}}), "#2080c0", 1}}));
  for (std::uint32_t y = 0; y < 22; ++y) {
    for (std::uint32_t x = 0; x < 22; ++x) {
      const bool inside = y >= 10 && y <= 19 && x >= 10 && x <= 20;
      ASSERT_EQ(pixel(canvas, x, y), (inside ? Rgba{0x20, 0x80, 0xc0, 255} : Rgba{})) << x << "," << y;
    }
  }
}

TEST(PolygonFill, VerticesOnScanLinesCountOnceFromAbove) {
  // The top vertex lies on row 0's scan line between a rising and a falling
  // edge: two crossings. The bottom one lies on row 4's: none.
  EXPECT_EQ(filled(5, 5, points({{2, 0.5f}, {4, 2.5f}, {2, 4.5f}, {0, 2.5f}})),
            (Picture{"..#..", ".###.", "#####", ".###.", "....."}));
}

TEST(PolygonFill, PicturesOfShapes) {
  struct Case {
    const char* name;
    std::uint32_t w, h;
    std::vector<StrokePoint> vertices;
    Picture expected;
  };
  // In the zero-area case both edges meeting a row cross it at the same x. Row 3's scan line at
  // 3.5 is met at x = 3.5 by the edge from (0,0) to (4,4) and by the edge from (4,4) to (2,2), so
  // the span paints column 3 alone. Row 4's scan line at 4.5 lies below every vertex.
  const Case cases[] = {
      {"whole-pixel coverage: the span 2.9..3.1 paints columns 2 and 3", 5, 1,
       points({{2.9f, 0}, {3.1f, 0}, {3.1f, 1}, {2.9f, 1}}), {"..##."}},
      {"straddling the left edge paints the inside part", 4, 4, points({{-5, 1}, {2, 1}, {2, 3}, {-5, 3}}),
       {"....", "###.", "###.", "...."}},
      {"wholly left of the canvas", 4, 2, points({{-9, 0}, {-0.5f, 0}, {-0.5f, 2}, {-9, 2}}), {"....", "...."}},
      {"wholly right of the canvas", 4, 2, points({{4, 0}, {9, 0}, {9, 2}, {4, 2}}), {"....", "...."}},
      {"below the canvas", 3, 2, points({{0, 2}, {3, 2}, {3, 5}}), {"...", "..."}},
      {"a zero-area polygon paints the pixels its crossings fall in", 5, 5, points({{0, 0}, {4, 4}, {2, 2}}),
       {"#....", ".#...", "..#..", "...#.", "....."}},
      {"a repeated closing vertex changes nothing", 5, 5, points({{2, 0.5f}, {4, 2.5f}, {2, 4.5f}, {0, 2.5f}, {2, 0.5f}}),
       {"..#..", ".###.", "#####", ".###.", "....."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The tests read alpha only, so only which pixels change shows in these pictures.
    EXPECT_EQ(filled(c.w, c.h, c.vertices), c.expected);
  }
}

TEST(PolygonFill, SelfCrossingStarLeavesItsCentreEmpty) {
  // Stepping 144 degrees between vertices visits the five points of a circle of radius 10 around
  // (10,10) in every-other order, so the edges cross and make a pentagram.
  std::vector<StrokePoint> star;
  for (int k = 0; k < 5; ++k) {
    const double angle = (-90.0 + 144.0 * k) * 3.141592653589793 / 180.0;
    star.push_back(StrokePoint{static_cast<float>(10 + 10 * std::cos(angle)),
                               static_cast<float>(10 + 10 * std::sin(angle)), 1.0f, std::nullopt});
  }
  const Picture picture = filled(21, 21, star);
  // A picture is indexed by row, then column.
  EXPECT_EQ(picture[10][10], '.');  // centre pentagon: crossed twice
  EXPECT_EQ(picture[2][10], '#');   // top point
  EXPECT_EQ(picture[7][2], '#');    // left point
  EXPECT_EQ(picture[7][18], '#');   // right point
}

// The rectangle from x 0 to 1 and y 0 to 2 covers columns 0 and 1 on row 1. Opacity times 255 is
// rounded and clamped: 0.5 gives 127.5, which becomes 128; 0.5/255*0.99 gives 0.495, which becomes
// 0 and leaves the clear pixel as it was; 1.7 clamps to 255 and -3 clamps to 0.
TEST(PolygonFill, OpacityBecomesOneAlphaByte) {
  struct Case {
    float opacity;
    Rgba expected;
  };
  const Case cases[] = {
      {0.0f, Rgba{}},
      {0.5f / 255.0f * 0.99f, Rgba{}},  // rounds to alpha 0: nothing changes
      {0.5f, Rgba{255, 0, 0, 128}},
      {1.7f, Rgba{255, 0, 0, 255}},
      {-3.0f, Rgba{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.opacity);
    Canvas canvas = make_canvas(2, 2);
    // The colour "f00" has no '#', and the call is still expected to succeed and paint red.
    ASSERT_TRUE(canvas.apply_commands(Commands{FillPath{points({{0, 0}, {1, 0}, {1, 2}, {0, 2}}), "f00", c.opacity}}));
    EXPECT_EQ(pixel(canvas, 0, 1), c.expected);
    EXPECT_EQ(pixel(canvas, 1, 1), c.expected);
  }
}

TEST(PolygonFill, APixelInTwoSpansOfARowIsBlendedTwice) {
  // Crossings 1.2, 2.5, 2.7, 4 pair into spans 1..2 and 2..4.
  Canvas canvas = make_canvas(5, 1);
  ASSERT_TRUE(canvas.apply_commands(Commands{FillPath{
      points({{1.2f, 0}, {2.5f, 0}, {2.5f, 1}, {2.7f, 1}, {2.7f, 0}, {4, 0}, {4, 2}, {1.2f, 2}}), "#ff0000", 0.5f}}));
  // Blending alpha 128 over alpha 128 gives 128 + 128*(1 - 128/255), about 191.7, which is stored
  // as 192. Red stays 255 because both layers are red.
  const Rgba once{255, 0, 0, 128}, twice{255, 0, 0, 192};
  const Rgba expected[] = {Rgba{}, once, twice, once, once};
  for (std::uint32_t x = 0; x < 5; ++x) EXPECT_EQ(pixel(canvas, x, 0), expected[x]) << x;
}

// The checks run in a fixed order: too few vertices is reported even with a bad colour and a
// missing layer, and a bad colour is reported before a missing layer. On every error the layer's
// pixels stay as they were.
TEST(PolygonFill, ErrorsInOrderAndNothingChanges) {
  struct Case {
    std::vector<StrokePoint> vertices;
    const char* color;
    const char* active_layer;
    const char* error;
  };
  const auto square = points({{0, 0}, {3, 0}, {3, 3}});
  const Case cases[] = {
      {points({}), "#fff", "base", "fill_path requires at least 3 vertices"},
      {points({{0, 0}, {3, 3}}), "nonsense", "gone", "fill_path requires at least 3 vertices"},
      {square, "#12", "gone", "invalid color: #12"},
      {square, "#zzz", "base", "invalid digit found in string"},
      {square, "#fff", "gone", "layer not found: gone"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    Canvas canvas = make_canvas(3, 3, "#336699");
    // Declaring the result auto drops the reference, so this holds a copy of the pixels taken
    // before the command runs.
    const auto before = canvas.layers()[0].pixels();
    // Making a layer that does not exist active is what leads the later command to fail with
    // "layer not found".
    canvas.set_active_layer(c.active_layer);
    auto result = canvas.apply_commands(Commands{FillPath{c.vertices, c.color, 1.0f}});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, c.error);
    EXPECT_EQ(canvas.layers()[0].pixels(), before);
  }
}

// NaN, infinities, and a span of ±3e38 whose difference overflows a float. The test asks only that
// the command succeeds, not what it paints.
TEST(PolygonFill, SurvivesCoordinatesThatAreNotNumbersOrHuge) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<StrokePoint> cases[] = {
      points({{nan, 0}, {3, nan}, {1, 2}}),
      points({{-3e38f, 0}, {3e38f, 0.5f}, {3e38f, 4}, {-3e38f, 3}}),
      points({{-inf, -inf}, {inf, 1}, {0, inf}}),
      points({{0, -3e38f}, {2, 3e38f}, {4, -3e38f}}),
  };
  for (const auto& vertices : cases) {
    Canvas canvas = make_canvas(4, 4);
    EXPECT_TRUE(canvas.apply_commands(Commands{FillPath{vertices, "#000", 1.0f}}));
  }
}

TEST(PolygonFill, PlainFunctionFillsAnyView) {
  std::vector<std::uint8_t> pixels(3 * 2 * 4, 0);
  // The view is 3 by 2 pixels of 4 bytes each over a zeroed buffer. The square from x 1 to 2
  // paints columns 1 and 2 on both rows, and the opaque colour replaces the zeros outright.
  fill_polygon_pixels(PixelView{pixels.data(), 3, 2}, points({{1, 0}, {2, 0}, {2, 2}, {1, 2}}), Rgba{9, 8, 7, 255});
  const std::vector<std::uint8_t> expected = {0, 0, 0, 0, 9, 8, 7, 255, 9, 8, 7, 255,
                                              0, 0, 0, 0, 9, 8, 7, 255, 9, 8, 7, 255};
  EXPECT_EQ(pixels, expected);
}

TEST(PolygonFill, EdgeSweepEqualsTestingEveryEdge) {
  // Vertices on a half-pixel grid land on scan lines and pixel centres often.
  std::uint32_t seed = 12345;
  // A linear congruential step. The shift drops the low bits, whose cycles are shortest.
  const auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  for (int trial = 0; trial < 300; ++trial) {
    std::vector<StrokePoint> v(3 + next() % 12);
    for (StrokePoint& p : v) {
      // x falls on the half-pixel grid from -5 to 24.5, so many vertices lie beside or past the 16
      // by 12 view.
      p.x = static_cast<float>(next() % 60) * 0.5f - 5.0f;
      // Even trials put y on the half-pixel grid as well; odd trials use steps of 0.01 over the
      // same range.
      p.y = trial % 2 == 0 ? static_cast<float>(next() % 60) * 0.5f - 5.0f
                           : static_cast<float>(next() % 3000) * 0.01f - 5.0f;
    }
    SCOPED_TRACE(trial);
    std::vector<std::uint8_t> swept(16 * 12 * 4, 0), literal(swept.size(), 0);
    fill_polygon_pixels(PixelView{swept.data(), 16, 12}, v, Rgba{200, 100, 50, 160});
    fill_every_edge(PixelView{literal.data(), 16, 12}, v, Rgba{200, 100, 50, 160});
    ASSERT_EQ(swept, literal);

    // Both clip buffers start at 255 in every byte, so each byte the clip alters shows in the
    // comparison.
    std::vector<std::uint8_t> clipped(swept.size(), 255), clipped_literal(swept.size(), 255);
    clip_polygon_pixels(PixelView{clipped.data(), 16, 12}, v);
    clip_every_edge(PixelView{clipped_literal.data(), 16, 12}, v);
    ASSERT_EQ(clipped, clipped_literal);
  }
}

// A layer as drawings have them: each row runs of one pixel value, clear,
// opaque or in between, so the fill meets repeated pixels, opaque stretches
// long enough for blend tables, and one-off values.
std::vector<std::uint8_t> banded_layer(std::mt19937& rng, std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> pixels;
  pixels.reserve(std::size_t{w} * h * 4);
  while (pixels.size() < std::size_t{w} * h * 4) {
    // A run is mostly 1 to 6 pixels long; one run in four may reach 120.
    const auto length = static_cast<std::uint32_t>(1 + rng() % (rng() % 4 == 0 ? 120 : 6));
    const auto kind = static_cast<std::uint32_t>(rng() % 3);
    // kind 0 gives a clear pixel, kind 1 an opaque one, and kind 2 any alpha. The colour bytes are
    // random even under alpha 0.
    const auto alpha = static_cast<std::uint8_t>(kind == 0 ? 0 : kind == 1 ? 255 : rng());
    const std::uint8_t value[4] = {static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng()),
                                   static_cast<std::uint8_t>(rng()), alpha};
    for (std::uint32_t i = 0; i < length; ++i) pixels.insert(pixels.end(), value, value + 4);
  }
  // Trims the last run, which may have overshot w*h pixels.
  pixels.resize(std::size_t{w} * h * 4);
  return pixels;
}

// Random polygons of one kind over a w x h canvas.
enum class Shape { Convex, Star, Tangle, OnGrid, Comb, SubPixel, Offside, Huge, Monotone, AlmostMonotone };

std::vector<StrokePoint> random_polygon(std::mt19937& rng, Shape shape, std::uint32_t w, std::uint32_t h) {
  const float fw = static_cast<float>(w), fh = static_cast<float>(h);
  auto uniform = [&rng](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
  std::vector<StrokePoint> v;
  auto add = [&v](float x, float y) { v.push_back(StrokePoint{x, y, 1.0f, std::nullopt}); };
  switch (shape) {
    case Shape::Convex:
    case Shape::Star: {
      // 3 to 72 vertices on an ellipse whose centre may lie up to 30% of the canvas outside it, so
      // many of these shapes are clipped by the canvas edges.
      const int n = 3 + static_cast<int>(rng() % 70);
      const float cx = uniform(-0.3f * fw, 1.3f * fw), cy = uniform(-0.3f * fh, 1.3f * fh);
      const float rx = uniform(0.2f, fw), ry = uniform(0.2f, fh), turn = uniform(0.0f, 6.3f);
      for (int k = 0; k < n; ++k) {
        const float angle = turn + 6.2831855f * static_cast<float>(k) / static_cast<float>(n);
        // In a Star, every odd vertex is pulled in to between 10% and 60% of the radius, which
        // makes the shape concave.
        const float scale = shape == Shape::Star && k % 2 == 1 ? uniform(0.1f, 0.6f) : 1.0f;
        add(cx + scale * rx * std::cos(angle), cy + scale * ry * std::sin(angle));
      }
      break;
    }
    case Shape::Tangle:
    case Shape::OnGrid: {
      const int n = 3 + static_cast<int>(rng() % 60);
      for (int k = 0; k < n; ++k) {
        float x = uniform(-0.25f * fw, 1.25f * fw), y = uniform(-0.25f * fh, 1.25f * fh);
        // Halves and wholes: vertices on scan lines and on pixel edges.
        if (shape == Shape::OnGrid) x = std::round(x * 2.0f) / 2.0f, y = std::round(y * 2.0f) / 2.0f;
        add(x, y);
      }
      if (shape == Shape::OnGrid && rng() % 2 == 0) v.push_back(v.front());  // repeated closing vertex
      break;
    }
    case Shape::Comb: {  // teeth crossing every row many times
      // Each tooth adds one vertex near the top and one near the bottom. The last two vertices
      // close the comb below every tooth, so each row between them is crossed about twice per
      // tooth.
      const int teeth = 10 + static_cast<int>(rng() % 30);
      const float top = uniform(-2.0f, 0.3f * fh), bottom = uniform(0.6f * fh, fh + 2.0f);
      for (int k = 0; k < teeth; ++k) {
        const float x = -1.0f + (fw + 2.0f) * static_cast<float>(k) / static_cast<float>(teeth);
        add(x, top + uniform(0.0f, 0.2f * fh));
        add(x + uniform(0.1f, 1.0f), bottom - uniform(0.0f, 0.2f * fh));
      }
      add(fw + 1.0f, bottom + 1.0f);
      add(-1.0f, bottom + 1.0f);
      break;
    }
    case Shape::SubPixel: {
      // All vertices fall within 1.5 pixels of one corner, which may itself lie up to a pixel
      // outside the canvas.
      const float x = uniform(-1.0f, fw), y = uniform(-1.0f, fh);
      for (int k = 0, n = 3 + static_cast<int>(rng() % 5); k < n; ++k) {
        add(x + uniform(0.0f, 1.5f), y + uniform(0.0f, 1.5f));
      }
      break;
    }
    case Shape::Offside: {  // beside, above or below the canvas, at times one pixel over its edge
      const float over = rng() % 2 == 0 ? 0.0f : 1.0f;
      const int side = static_cast<int>(rng() % 4);
      for (int k = 0; k < 5; ++k) {
        float x = uniform(0.0f, fw), y = uniform(0.0f, fh);
        // With over at 1, the range shifts one pixel toward the canvas, so a vertex on the left
        // side may land up to 0.99 inside it.
        if (side == 0) x = uniform(-fw - 3.0f, -0.01f) + over;
        if (side == 1) x = uniform(fw, 2.0f * fw + 3.0f) - over;
        if (side == 2) y = uniform(-fh - 3.0f, -0.01f) + over;
        if (side == 3) y = uniform(fh, 2.0f * fh + 3.0f) - over;
        add(x, y);
      }
      break;
    }
    case Shape::Monotone:
    case Shape::AlmostMonotone: {
      // Rising along one side and falling along the other, the sides crossing
      // each other; vertices often on the half-pixel grid or repeating the
      // last y, at times with an x or y that is not a number, infinite or huge.
      const float odd[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity(), 3e38f, -3e38f};
      // Each side gets 1 to 30 y values, so the polygon has at least two vertices, and v is never
      // empty when one is inserted below.
      std::vector<float> up(1 + rng() % 30), down(1 + rng() % 30);
      for (std::vector<float>* side : {&up, &down}) {
        for (std::size_t i = 0; i < side->size(); ++i) {
          float& y = (*side)[i];
          y = i > 0 && rng() % 4 == 0 ? (*side)[i - 1] : uniform(-0.2f * fh, 1.2f * fh);
          if (rng() % 3 == 0) y = std::round(y * 2.0f) / 2.0f;
        }
      }
      // Sorting up ascending and down descending makes the path go down the canvas through the
      // first chain and back up through the second.
      std::ranges::sort(up);
      std::ranges::sort(down, std::greater{});
      for (const float y : up) add(uniform(-0.2f * fw, 1.2f * fw), y);
      for (const float y : down) add(uniform(-0.2f * fw, 1.2f * fw), y);
      for (StrokePoint& p : v) {
        // A float beside a pixel edge or a scan line.
        if (rng() % 4 == 0) p.x = std::nextafter(std::round(p.x), rng() % 2 == 0 ? -1e9f : 1e9f);
        if (rng() % 4 == 0) p.y = std::nextafter(std::floor(p.y) + 0.5f, rng() % 2 == 0 ? -1e9f : 1e9f);
        if (rng() % 40 == 0) p.x = odd[rng() % 5];
        if (rng() % 200 == 0) p.y = odd[rng() % 5];
      }
      // One more vertex anywhere mostly breaks the single rise and fall.
      if (shape == Shape::AlmostMonotone) {
        // The extra vertex goes in before a random index, and is never placed after the last
        // vertex.
        v.insert(v.begin() + static_cast<std::ptrdiff_t>(rng() % v.size()),
                 StrokePoint{uniform(-0.2f * fw, 1.2f * fw), uniform(-0.2f * fh, 1.2f * fh), 1.0f, std::nullopt});
      }
      break;
    }
    case Shape::Huge: {  // far ends whose crossings stay finite
      const float far[] = {1e30f, -1e30f, 3e9f, -7e20f, 1e7f};
      for (int k = 0, n = 3 + static_cast<int>(rng() % 8); k < n; ++k) {
        if (rng() % 2 == 0) add(far[rng() % 5], far[rng() % 5]);
        else add(uniform(-2.0f, fw + 2.0f), uniform(-2.0f, fh + 2.0f));
      }
      break;
    }
  }
  return v;
}

TEST(PolygonFill, EqualsTheLiteralFillOnRandomPolygons) {
  struct Case {
    const char* name;
    Shape shape;
  };
  const Case cases[] = {
      {"convex", Shape::Convex},
      {"concave star", Shape::Star},
      {"self-crossing", Shape::Tangle},
      {"on the half-pixel grid", Shape::OnGrid},
      {"comb of many crossings", Shape::Comb},
      {"sub-pixel", Shape::SubPixel},
      {"off the canvas", Shape::Offside},
      {"huge coordinates", Shape::Huge},
      {"rising once and falling once", Shape::Monotone},
      {"rising and falling once but for one vertex", Shape::AlmostMonotone},
  };
  // Opacities cover zero, a value that rounds to alpha 0, tiny and middle values, clamping above 1
  // and below 0. Trials 10 and 11 of every 12 draw a random opacity in [0, 1) instead.
  const float opacities[] = {0.0f, 0.5f / 255.0f * 0.99f, 0.003f, 0.25f, 0.5f, 0.75f, 0.999f, 1.0f, 1.7f, -1.0f};
  const char* colours[] = {"#3070b0", "#ff0000", "#0a141e"};
  std::mt19937 rng(90210);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int trial = 0; trial < 120; ++trial) {
      SCOPED_TRACE(trial);
      const auto w = static_cast<std::uint32_t>(1 + rng() % 100), h = static_cast<std::uint32_t>(1 + rng() % 40);
      const auto vertices = random_polygon(rng, c.shape, w, h);
      const float opacity = trial % 12 < 10 ? opacities[trial % 12] : std::uniform_real_distribution<float>()(rng);
      const char* colour = colours[rng() % 3];
      Canvas canvas = make_canvas(w, h);
      // The layer is made banded so the fill blends over clear, opaque and partly clear pixels
      // rather than one uniform colour.
      canvas.edit_layer(0).mutable_pixels() = banded_layer(rng, w, h);
      auto literal = canvas.layers()[0].pixels();
      const auto rgb = parse_color(colour);
      // The reference is given the same alpha byte, alpha_byte(opacity), that the command must
      // derive from the opacity, so any difference in rounding or blending shows.
      fill_every_edge(PixelView{literal.data(), w, h}, vertices, Rgba{rgb->r, rgb->g, rgb->b, alpha_byte(opacity)});
      ASSERT_TRUE(fill_polygon(canvas, vertices, colour, opacity));
      ASSERT_EQ(canvas.layers()[0].pixels(), literal);
    }
  }
}

// The centre-tested even-odd rule of the path fill and of clip_path, rows
// found by placing each crossing at its column, against testing every edge
// at every centre; on one thread and on all (each band sweeps from its own
// first row). The comb and the tangles cross a row more often than an eighth
// of its columns, the rest mostly less: both ways of reading the places.
TEST(PolygonFill, CentreTestedRowsEqualTestingEveryEdge) {
  // Every Shape but AlmostMonotone.
  const Shape shapes[] = {Shape::Convex,   Shape::Star,    Shape::Tangle, Shape::OnGrid,  Shape::Comb,
                          Shape::SubPixel, Shape::Offside, Shape::Huge,   Shape::Monotone};
  std::mt19937 rng(4711);
  // One thread first, then 0, which the comment above calls running on all.
  for (const unsigned threads : {1u, 0u}) {
    set_pixel_threads(threads);
    for (const Shape shape : shapes) {
      for (int trial = 0; trial < 40; ++trial) {
        SCOPED_TRACE(testing::Message() << "shape " << static_cast<int>(shape) << " trial " << trial << " threads "
                                        << threads);
        // Every tenth canvas large enough for the fill to go in bands of rows.
        const bool large = trial % 10 == 9;
        const auto w = static_cast<std::uint32_t>(large ? 400 : 1 + rng() % 100);
        const auto h = static_cast<std::uint32_t>(large ? 200 : 1 + rng() % 100);
        const auto vertices = random_polygon(rng, shape, w, h);
        const auto start = banded_layer(rng, w, h);
        // Every third trial uses an opaque source; the others use a random alpha, so blending is
        // tested too.
        const Rgba source{static_cast<std::uint8_t>(rng()), 90, 30,
                          static_cast<std::uint8_t>(trial % 3 == 0 ? 255 : rng())};
        auto fast = start, literal = start;
        fill_path_even_odd(PixelView{fast.data(), w, h}, vertices, source);
        path_fill_every_edge(PixelView{literal.data(), w, h}, vertices, source);
        ASSERT_EQ(fast, literal);
        // Both buffers are reset to the same start before the clip comparison.
        fast = start, literal = start;
        clip_polygon_pixels(PixelView{fast.data(), w, h}, vertices);
        clip_every_edge(PixelView{literal.data(), w, h}, vertices);
        ASSERT_EQ(fast, literal);
      }
    }
  }
  set_pixel_threads(0);
}

TEST(PolygonFill, ReplayGivesTheSameLayers) {
  Canvas canvas = make_canvas(16, 12, "#ffffff");
  // The second fill is a self-crossing bow-tie drawn on a half-opacity layer, with a three-digit
  // colour, so the replay covers blending across layers and a short colour form.
  ASSERT_TRUE(canvas.apply_commands(Commands{
      FillPath{points({{1.5f, 1.2f}, {14.7f, 3.3f}, {8.1f, 11.9f}}), "#804020", 0.6f},
      LayerCreate{"top", 0.5f},
      FillPath{points({{0, 0}, {16, 12}, {16, 0}, {0, 12}}), "#0af", 0.35f},
  }));
  expect_replay_matches(canvas);
}

}  // namespace
}  // namespace tessaryn
