/*
 * Tests the shape commands Rect, Ellipse, Line, Arrow, Polygon and PathShape by applying them to
 * fixture canvases and comparing alpha pictures (rows of '#' and '.'), single pixels or whole RGBA
 * buffers. The cases cover square and rounded fills and rings, default black outlines, truncated
 * end bounds, argument checks and the order in which errors arise, and the outline and dab work
 * budgets charged before any pixel changes. They also cover opacity 0 and above 1, huge
 * coordinates, replay, and a supersampled export. The export is compared with the 2 x 2 average of
 * the command scaled by scale_command and drawn on a canvas twice the size.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "canvas_fixture.hpp"
#include "export/scale_command.hpp"
#include "tessaryn/codec.hpp"
#include "tessaryn/raster/shapes.hpp"

namespace tessaryn {
namespace {

using namespace fixtures;

// The colour a shape's default outline takes when neither a fill nor a stroke is given.
constexpr Rgba kBlack{0, 0, 0, 255};

// The first point becomes a MoveTo and each later one a LineTo, with a Close appended on request.
// An empty list gives an empty path.
std::vector<PathSegment> segments_through(std::initializer_list<std::pair<float, float>> xy, bool close) {
  std::vector<PathSegment> out;
  for (auto [x, y] : xy) {
    if (out.empty()) out.push_back(MoveTo{x, y});
    else out.push_back(LineTo{x, y});
  }
  if (close) out.push_back(Close{});
  return out;
}

// The picture of `command` drawn on a fresh transparent w x h canvas.
Picture drawn(std::uint32_t w, std::uint32_t h, const DrawCommand& command) {
  Canvas canvas = make_canvas(w, h);
  auto result = canvas.apply_commands(Commands{command});
  // EXPECT rather than ASSERT, so a failed command still returns the picture and the caller's
  // comparison reports what was drawn.
  EXPECT_TRUE(result) << result.error().message;
  return alpha_picture(canvas);
}

// Returns the raw RGBA bytes of the active layer, so two commands can be compared byte for byte.
// The optional background tests blending onto an opaque colour.
std::vector<std::uint8_t> pixels_after(std::uint32_t w, std::uint32_t h, const DrawCommand& command,
                                       std::optional<std::string_view> background = {}) {
  Canvas canvas = make_canvas(w, h, background);
  auto result = canvas.apply_commands(Commands{command});
  EXPECT_TRUE(result) << result.error().message;
  return active(canvas).pixels();
}

// Fills the box x0 <= x <= x1, y0 <= y <= y1 of a w x h picture with '#'.
Picture box_picture(std::uint32_t w, std::uint32_t h, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1,
                    std::uint32_t y1, bool ring) {
  // Starts from h rows of w '.' characters. With ring set, only the border rows y0 and y1 and the
  // columns x0 and x1 are marked, so box_picture(40, 40, 9, 9, 29, 29, true) marks rows 9 and 29
  // and columns 9 and 29.
  Picture p(h, std::string(w, '.'));
  for (std::uint32_t y = y0; y <= y1; ++y) {
    for (std::uint32_t x = x0; x <= x1; ++x) {
      if (!ring || y == y0 || y == y1 || x == x0 || x == x1) p[y][x] = '#';
    }
  }
  return p;
}

TEST(RectShape, DefaultOutlineIsASquareBlackRingWhateverTheRadius) {
  // Radius 6 gives the same square ring as radius 0: the default outline ignores the radius.
  for (const float radius : {0.0f, 6.0f}) {
    SCOPED_TRACE(radius);
    Canvas canvas = make_canvas(40, 40);
    ASSERT_TRUE(canvas.apply_commands(Commands{Rect{10, 10, 20, 20, radius}}));
    // Rows 9 and 29 across columns 9..29, columns 9 and 29 across rows 10..28.
    EXPECT_EQ(alpha_picture(canvas), box_picture(40, 40, 9, 9, 29, 29, true));
    EXPECT_EQ(pixel(canvas, 9, 9), kBlack);
    EXPECT_EQ(pixel(canvas, 29, 20), kBlack);
  }
}

TEST(RectShape, SquareFillsAndOutlines) {
  struct Case {
    const char* name;
    Rect rect;
    Picture expected;
  };
  // Each case is drawn on a 4 x 3 canvas. In the last case the edges lie at x = 1, 3 and y = 1, 2,
  // and a half width of 1 on each side reaches 0..4 by 0..3, which is the whole canvas.
  const Case cases[] = {
      {"a fill from 0.6 to 1.6 paints column 0 only", Rect{0.6f, 0, 1, 2, 0, "#f00"}, {"#...", "#...", "...."}},
      {"a fill beyond the canvas clips", Rect{-5, 1, 100, 1, 0, "#f00"}, {"....", "####", "...."}},
      {"a radius below 0.5 keeps square corners", Rect{0, 0, 3, 2, 0.4f, "#f00"}, {"###.", "###.", "...."}},
      {"a negative size paints nothing", Rect{3, 2, -2, -1, 0, "#f00"}, {"....", "....", "...."}},
      {"a stroke of width 2 around 1..3 x 1..2", Rect{1, 1, 2, 1, 0, std::nullopt, "#f00", 2},
       {"####", "####", "####"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(drawn(4, 3, c.rect), c.expected);
  }
}

TEST(RectShape, RadiusIsLimitedToHalfTheSmallerSide) {
  // The radius is capped at half the smaller side, 20 / 2 = 10, so radius 100 paints exactly what
  // radius 10 paints, while radius 9 paints something different.
  const auto limited = pixels_after(44, 24, Rect{2, 2, 40, 20, 100, "#2060a0"});
  EXPECT_EQ(limited, pixels_after(44, 24, Rect{2, 2, 40, 20, 10, "#2060a0"}));
  EXPECT_NE(limited, pixels_after(44, 24, Rect{2, 2, 40, 20, 9, "#2060a0"}));
}

TEST(RectShape, RoundedFillTakesTheCoverageOfFourSamples) {
  // Opacity 0.5 gives A = 128; the corner circle has centre (5, 5), radius 5.
  Canvas canvas = make_canvas(20, 20);
  ASSERT_TRUE(canvas.apply_commands(Commands{Rect{0, 0, 20, 20, 5, "#204080", std::nullopt, 1, 0.5f}}));
  struct Case {
    std::uint32_t x, y;
    std::uint8_t alpha;  // round(n * 0.25 * 128) for n samples inside
  };
  // (0, 2) has one of its four samples inside the corner circle, so its alpha is round(0.25 * 128)
  // = 32. (1, 2) has all four inside and gets 128. Edge midpoints such as (10, 0) are full. The
  // opposite corner (19, 19) mirrors (0, 0).
  const Case cases[] = {
      {0, 0, 0}, {0, 1, 0}, {0, 2, 32}, {0, 3, 96}, {1, 1, 96}, {1, 2, 128}, {10, 0, 128}, {0, 10, 128},
      {10, 10, 128}, {19, 19, 0}, {17, 19, 32}, {18, 18, 96},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    const Rgba p = pixel(canvas, c.x, c.y);
    EXPECT_EQ(p.a, c.alpha);
    // The colour is checked only where something was painted; a pixel with alpha 0 has only its
    // alpha checked.
    if (c.alpha != 0) {
      EXPECT_EQ(p, (Rgba{0x20, 0x40, 0x80, c.alpha}));
    }
  }
}

TEST(RectShape, RoundedRingLiesOverTheFill) {
  // Fill red, ring blue of width 2 around (2, 2, 12, 12) with radius 4.
  Canvas canvas = make_canvas(16, 16);
  // The ring of width 2 is centred on each edge, so the top edge at y = 2 covers rows 1 and 2, and
  // the blue ring is drawn after the red fill.
  ASSERT_TRUE(canvas.apply_commands(Commands{Rect{2, 2, 12, 12, 4, "#ff0000", "#0000ff", 2}}));
  EXPECT_EQ(pixel(canvas, 8, 1), (Rgba{0, 0, 255, 255}));   // on the top edge
  EXPECT_EQ(pixel(canvas, 8, 2), (Rgba{0, 0, 255, 255}));   // the ring over the fill
  EXPECT_EQ(pixel(canvas, 8, 8), (Rgba{255, 0, 0, 255}));   // the fill inside
  EXPECT_EQ(pixel(canvas, 0, 0), Rgba{});                   // beyond the rounded corner
  EXPECT_EQ(pixel(canvas, 8, 15), Rgba{});                  // the outer edge 15.0 is truncated away
  EXPECT_EQ(pixel(canvas, 8, 14), (Rgba{0, 0, 255, 255}));
}

TEST(EllipseShape, FillRingAndDefault) {
  const Picture ring = {
      "...........", "...####....", "..######...", ".###..###..", ".##....##..", ".##....##..",
      ".###..###..", "..######...", "...####....", "...........", "...........",
  };
  // An explicit blue stroke of width 2 sets the shape of the ring. The default outline below must
  // give the same shape in black.
  EXPECT_EQ(drawn(11, 11, Ellipse{5, 5, 3, 3, std::nullopt, "#00f", 2}), ring);
  Canvas canvas = make_canvas(11, 11);
  ASSERT_TRUE(canvas.apply_commands(Commands{Ellipse{5, 5, 3, 3, std::nullopt, std::nullopt, 2}}));
  EXPECT_EQ(alpha_picture(canvas), ring);
  EXPECT_EQ(pixel(canvas, 1, 4), kBlack);

  // The end bound is truncated: cx + rx = 3.5 leaves column 3 out although its
  // centre passes the test.
  EXPECT_EQ(drawn(5, 1, Ellipse{2, 0.5f, 1.5f, 1, "#f00"}), (Picture{"###.."}));
  // With a vertical radius of 0 no pixel passes the inside test, so the fill paints nothing.
  EXPECT_EQ(drawn(5, 1, Ellipse{2, 0.5f, 1.5f, 0.0f, "#f00"}), (Picture{"....."}));
}

TEST(EllipseShape, ThickRingWithoutAnInnerRadiusPaintsNothing) {
  // With radius 2, a width of 4 leaves an inner radius of 2 - 4 / 2 = 0. That width and any larger
  // one skip the ring entirely rather than draw a solid disc.
  for (const float width : {4.0f, 5.0f, 100.0f}) {
    SCOPED_TRACE(width);
    EXPECT_EQ(drawn(8, 8, Ellipse{4, 4, 2, 2, std::nullopt, "#f00", width}), Picture(8, "........"));
  }
  // The fill still paints under a ring that draws nothing.
  EXPECT_EQ(drawn(8, 8, Ellipse{4, 4, 2, 2, "#0f0", "#f00", 4})[4], "..####..");
}

TEST(LineShape, ButtEndedSegments) {
  struct Case {
    const char* name;
    Line line;
    Picture expected;
  };
  // Butt ends add nothing past the end points: from x = 1 to 5 the width-2 line covers only
  // columns 1 to 4, on rows 1 and 2 around y = 2. A segment shorter than 0.001 paints nothing at
  // all.
  const Case cases[] = {
      {"horizontal, width 2", Line{1, 2, 5, 2, 2, "#000"}, {"......", ".####.", ".####.", "......"}},
      {"vertical, width 1", Line{2.5f, 0, 2.5f, 3, 1, "#000"}, {"..#...", "..#...", "..#...", "......"}},
      {"shorter than 0.001", Line{5, 5, 5, 5.0005f, 4, "#000"}, {"......", "......", "......", "......"}},
      {"diagonal", Line{0, 0, 4, 4, 1, "#000"}, {"#.....", ".#....", "..#...", "...#.."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(drawn(6, 4, c.line), c.expected);
  }
}

TEST(ArrowShape, DefaultHeadIsThreeTimesTheWidthLongAndWide) {
  Canvas canvas = make_canvas(32, 20);
  ASSERT_TRUE(canvas.apply_commands(Commands{Arrow{2, 10, 30, 10, 2, "#c00000"}}));
  // Shaft: rows 9 and 10 from column 2 to the head's base at 24.
  // Head: tip (30, 10), base corners (24, 7) and (24, 13): columns 24..29,
  // rows 7..12.
  std::uint32_t min_x = 99, max_x = 0, min_y = 99, max_y = 0;
  // Every painted pixel must be the opaque command colour. Left of column 24 only the shaft rows 9
  // and 10 may be painted. From column 24 on, the bounding box is gathered to measure the head: 6
  // = 3 times the width of 2, in both directions.
  for (std::uint32_t y = 0; y < 20; ++y) {
    for (std::uint32_t x = 0; x < 32; ++x) {
      const Rgba p = pixel(canvas, x, y);
      if (p.a == 0) continue;
      EXPECT_EQ(p, (Rgba{0xc0, 0, 0, 255}));
      if (x < 24) {
        EXPECT_TRUE(y == 9 || y == 10) << x << "," << y;
        continue;
      }
      min_x = std::min(min_x, x), max_x = std::max(max_x, x);
      min_y = std::min(min_y, y), max_y = std::max(max_y, y);
    }
  }
  EXPECT_EQ(max_x - min_x + 1, 6u);
  EXPECT_EQ(max_y - min_y + 1, 6u);
  EXPECT_EQ(min_x, 24u);
  // The shaft starts exactly at x = 2, with no cap before the start point.
  EXPECT_EQ(pixel(canvas, 2, 9).a, 255);
  EXPECT_EQ(pixel(canvas, 1, 9).a, 0);
}

TEST(ArrowShape, ZeroLengthSucceedsButAColourIsStillParsed) {
  Canvas canvas = make_canvas(4, 4);
  // A zero-length arrow paints nothing but succeeds. Its colour is still parsed, so "#zz" fails.
  EXPECT_TRUE(canvas.apply_commands(Commands{Arrow{1, 1, 1, 1, 2, "#000"}}));
  EXPECT_EQ(alpha_picture(canvas), Picture(4, "...."));
  auto bad = canvas.apply_commands(Commands{Arrow{1, 1, 1, 1, 2, "#zz"}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "invalid color: #zz");
  // Without a layer a zero-length arrow still succeeds; a real one does not.
  canvas.set_active_layer("gone");
  // The zero-length arrow returns before the layer lookup; a real arrow reaches the lookup and
  // reports the missing layer.
  EXPECT_TRUE(canvas.apply_command(Arrow{1, 1, 1, 1, 2, "#000"}, false));
  EXPECT_EQ(canvas.apply_command(Arrow{0, 0, 3, 3, 1, "#000"}, false).error().message, "layer not found: gone");
}

TEST(ArrowShape, CrossingsThatAreNotNumbersAreDropped) {
  // The edge a-b runs from beyond the float range at the left to beyond it at
  // the right, so its crossing on row 0 (through its own end) is inf * 0.
  Canvas canvas = make_canvas(6, 4);
  PixelView view = canvas.view(canvas.edit_layer(0));
  // fill_triangle is called on a view of layer 0 directly, bypassing the command path.
  fill_triangle(view, {-3e38f, 0.5f}, {3e38f, 3.5f}, {0.0f, 3.5f}, kBlack);
  const Picture picture = alpha_picture(canvas);
  EXPECT_EQ(picture[0], "......");  // one crossing left: no pair
  EXPECT_EQ(picture[1], "######");
  // Through the command: a head beyond the float range completes.
  EXPECT_TRUE(canvas.apply_commands(Commands{Arrow{0, 0, 3, 3, 1, "#000", 3.4e38f}}));
  EXPECT_TRUE(canvas.apply_commands(Commands{Arrow{-3e38f, 0.5f, 3e38f, 0.5f, 3e38f, "#000"}}));
}

TEST(PolygonShape, ArgumentChecksComeFirst) {
  struct Case {
    Polygon polygon;
    const char* error;
  };
  // The side and radius checks run before the colour is parsed: 2 sides with "#zz" reports the
  // sides. 4294967295 sides gets the upper-limit message, and the canvas stays empty in every
  // case.
  const Case cases[] = {
      {Polygon{5, 5, 3, 2, 0, "#zz"}, "polygon requires at least 3 sides and a positive radius"},
      {Polygon{5, 5, 0, 5, 0, "#zz"}, "polygon requires at least 3 sides and a positive radius"},
      {Polygon{5, 5, -1, 5}, "polygon requires at least 3 sides and a positive radius"},
      {Polygon{5, 5, 3, 100'001, 0, "#000"}, "polygon allows at most 100000 sides"},
      {Polygon{5, 5, 3, 4'294'967'295u}, "polygon allows at most 100000 sides"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    Canvas canvas = make_canvas(10, 10);
    auto result = canvas.apply_commands(Commands{c.polygon});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, c.error);
    EXPECT_EQ(alpha_picture(canvas), Picture(10, ".........."));
  }
  // The limit itself is drawn.
  EXPECT_TRUE(make_canvas(10, 10).apply_commands(Commands{Polygon{5, 5, 3, 100'000, 0, "#000"}}));
}

TEST(PolygonShape, VerticesStartRightOfTheCentreAndTurnClockwise) {
  // The first vertex lies at angle `rotation` from +x, here (60, 50). Later vertices step by 120
  // degrees with y growing, so v[1] = (50 + 10 cos 120, 50 + 10 sin 120) = (45, 58.66). A rotation
  // of 90 puts the first vertex at (50, 60).
  const auto v = regular_polygon_vertices(50, 50, 10, 3, 0);
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(v[0].x, 60.0f);
  EXPECT_EQ(v[0].y, 50.0f);
  EXPECT_NEAR(v[1].x, 45.0f, 1e-4);
  EXPECT_NEAR(v[1].y, 58.660254f, 1e-4);  // below the centre: clockwise on screen
  EXPECT_EQ(v[1].pressure, 1.0f);
  EXPECT_FALSE(v[1].opacity);
  const auto turned = regular_polygon_vertices(50, 50, 10, 4, 90);
  EXPECT_NEAR(turned[0].x, 50.0f, 1e-4);
  EXPECT_NEAR(turned[0].y, 60.0f, 1e-4);
}

TEST(PolygonShape, FillOutlineAndDefault) {
  const auto vertices = regular_polygon_vertices(10, 10, 8, 6, 0);
  const auto fill_only = pixels_after(20, 20, Polygon{10, 10, 8, 6, 0, "#3070b0"});
  // A filled polygon paints exactly what FillPath paints over the same vertices.
  EXPECT_EQ(fill_only, pixels_after(20, 20, FillPath{vertices, "#3070b0", 1.0f}));

  // Neither fill nor stroke: the black outline of the stroke width.
  const auto plain = pixels_after(20, 20, Polygon{10, 10, 8, 6, 0, std::nullopt, std::nullopt, 2});
  EXPECT_EQ(plain, pixels_after(20, 20, Polygon{10, 10, 8, 6, 0, std::nullopt, "#000000", 2}));
  Canvas canvas = make_canvas(20, 20);
  ASSERT_TRUE(canvas.apply_commands(Commands{Polygon{10, 10, 8, 6, 0, std::nullopt, std::nullopt, 2}}));
  EXPECT_EQ(pixel(canvas, 17, 10), kBlack);  // on the edge near the first vertex
  EXPECT_EQ(pixel(canvas, 10, 10), Rgba{});  // the inside stays empty

  // Fill and stroke: the outline lies over the fill.
  Canvas both = make_canvas(20, 20);
  ASSERT_TRUE(both.apply_commands(Commands{Polygon{10, 10, 8, 6, 0, "#ff0000", "#0000ff", 2}}));
  EXPECT_EQ(pixel(both, 17, 10), (Rgba{0, 0, 255, 255}));
  EXPECT_EQ(pixel(both, 10, 10), (Rgba{255, 0, 0, 255}));
}

// The sides of polygon outlines are taken from the work budget of the call,
// each at thick_segment_cost, before any pixel changes: the fill's included.
TEST(PolygonShape, OutlinesTakeTheirSidesFromTheWorkBudget) {
  struct Case {
    const char* name;
    Polygon polygon;
  };
  const Case cases[] = {
      {"outline", Polygon{30, 20, 18, 7, 10, std::nullopt, "#2050a0", 3, 0.6f}},
      {"fill and outline", Polygon{30, 20, 18, 7, 10, "#a02050", "#2050a0", 3, 0.6f}},
      {"default outline wider than the canvas", Polygon{30, 20, 18, 5, 0, std::nullopt, std::nullopt, 1e16f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Polygon& p = c.polygon;
    // The expected cost is worked out independently. It sums thick_segment_cost over every edge on
    // the 64 x 40 canvas, including the closing edge from the last vertex back to v[0].
    const auto v = regular_polygon_vertices(p.cx, p.cy, p.r, p.sides, p.rotation);
    std::uint64_t sides = 0;
    for (std::size_t k = 0; k < v.size(); ++k) {
      const StrokePoint& b = v[(k + 1) % v.size()];
      sides += thick_segment_cost(64, 40, v[k].x, v[k].y, b.x, b.y, p.stroke_width);
    }
    Canvas whole = make_canvas(64, 40, "#d0e0f0");
    const auto before = active(whole).pixels();
    ASSERT_TRUE(whole.apply_commands(Commands{p}));
    // A run from the full budget uses exactly `sides` outline pixels.
    EXPECT_EQ(kMaxOutlinePixels - whole.work_left().outline_pixels, sides);

    // A budget of exactly `sides` is enough, leaves 0 and paints the same pixels. One fewer
    // refuses the polygon with the layer untouched, its fill included.
    Canvas exact = make_canvas(64, 40, "#d0e0f0");
    exact.set_work_left(WorkBudget{.outline_pixels = sides});
    ASSERT_TRUE(exact.apply_command(p, true));
    EXPECT_EQ(exact.work_left().outline_pixels, 0u);
    EXPECT_EQ(active(exact).pixels(), active(whole).pixels());

    Canvas short_one = make_canvas(64, 40, "#d0e0f0");
    short_one.set_work_left(WorkBudget{.outline_pixels = sides - 1});
    auto result = short_one.apply_command(p, true);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message,
              "polygon goes past the limit of 1073741824 pixels visited by outline segments in one call");
    EXPECT_EQ(active(short_one).pixels(), before);
  }
}

// 100,000 sides, each with a box as large as the canvas: refused at once,
// after the errors the steps before the outline would give.
TEST(PolygonShape, AnOutlineBeyondTheBudgetIsRefusedBeforeAnyPixel) {
  const Polygon wide{512, 512, 400, 100'000, 0, "#ff0000", "#000000", 1e16f};
  // The message, and whether the layer is as it was.
  const auto outcome = [](Polygon polygon, bool layer) {
    Canvas canvas = make_canvas(1024, 1024, "#ffffff");
    if (!layer) canvas.set_active_layer("gone");
    const auto before = canvas.layers()[0].pixels();
    auto result = canvas.apply_commands(Commands{polygon});
    return std::pair(result ? std::string("<ok>") : result.error().message, canvas.layers()[0].pixels() == before);
  };
  // With a layer and valid colours, the wide polygon fails on the outline budget and the layer
  // stays as it was.
  EXPECT_EQ(outcome(wide, true),
            std::pair(std::string("polygon goes past the limit of 1073741824 pixels visited by outline segments in one "
                                  "call"),
                      true));
  struct Case {
    const char* name;
    std::optional<std::string> fill, stroke;
    bool layer;
  };
  // In each case an earlier step fails. The wide polygon must give the same message as a 3-sided
  // one of width 1, which shows that colour parsing and the layer lookup run before the outline
  // budget.
  const Case cases[] = {
      {"fill colour", "#zz", "#000000", true},
      {"outline colour", "#ff0000", "#zz", true},
      {"default outline without a layer", std::nullopt, std::nullopt, false},
      {"fill without a layer", "#ff0000", "#000000", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Polygon beyond = wide, small = wide;
    beyond.fill = small.fill = c.fill;
    beyond.stroke = small.stroke = c.stroke;
    small.sides = 3;
    small.stroke_width = 1;
    const auto [message, unchanged] = outcome(beyond, c.layer);
    EXPECT_EQ(message, outcome(small, c.layer).first);
    EXPECT_TRUE(unchanged);
  }
  // At opacity 0 no side paints, and none counts.
  Polygon clear = wide;
  clear.fill.reset();
  clear.opacity = 0;
  EXPECT_EQ(outcome(clear, true).first, "<ok>");
}

TEST(PathShapeShape, FillStrokeAndNothing) {
  const auto square = segments_through({{1, 1}, {5, 1}, {5, 4}, {1, 4}}, false);
  EXPECT_EQ(drawn(7, 6, PathShape{square, "#f00"}),
            (Picture{".......", ".####..", ".####..", ".####..", ".......", "......."}));
  // Neither fill nor stroke, and a fill of two points: nothing, successfully.
  EXPECT_EQ(drawn(7, 6, PathShape{square}), Picture(6, "......."));
  EXPECT_EQ(drawn(7, 6, PathShape{segments_through({{0, 0}, {6, 5}}, false), "#f00"}), Picture(6, "......."));
  // The outline is a hard round brush stroke of the stroke width.
  Canvas canvas = make_canvas(12, 12);
  ASSERT_TRUE(canvas.apply_commands(
      Commands{PathShape{segments_through({{2, 2}, {9, 2}}, false), std::nullopt, "#0000ff", 1.5f}}));
  // A pixel on the line at y = 2 is opaque blue, while (5, 6), four rows away, stays empty.
  EXPECT_EQ(pixel(canvas, 5, 2), (Rgba{0, 0, 255, 255}));
  EXPECT_EQ(pixel(canvas, 5, 6).a, 0);
}

// The outline's dabs are counted before the fill paints: an outline past a
// dab limit leaves the layer as it was. Within the limits the outline lies
// over the fill, as the two drawn one after the other.
TEST(PathShapeShape, AnOutlinePastTheDabLimitsLeavesTheLayerAsItWas) {
  const auto path = segments_through({{2, 2}, {60, 3}, {30, 35}}, true);
  const PathShape shape{path, "#f00", "#00f", 2.0f, 0.7f};
  Canvas refused = make_canvas(64, 40, "#ffffff");
  const auto before = active(refused).pixels();
  // Four dabs is far fewer than the outline needs. The message still names the fixed limit of
  // 16777216, not the four that were left.
  refused.set_work_left(WorkBudget{.canvas_dabs = 4});
  auto result = refused.apply_command(shape, true);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "path_shape goes past the limit of 16777216 dabs on the canvas in one call");
  EXPECT_EQ(active(refused).pixels(), before);

  // The fill alone, then the stroke alone, drawn as two commands, must equal the single command
  // with both.
  Canvas one_after_other = make_canvas(64, 40, "#ffffff");
  ASSERT_TRUE(one_after_other.apply_commands(
      Commands{PathShape{path, "#f00", std::nullopt, 2.0f, 0.7f}, PathShape{path, std::nullopt, "#00f", 2.0f, 0.7f}}));
  EXPECT_EQ(pixels_after(64, 40, shape, "#ffffff"), active(one_after_other).pixels());
}

TEST(PathShapeShape, EvenOddLeavesTheOverlapEmpty) {
  // Two overlapping squares in one path: the overlap is outside.
  const auto path = segments_through({{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}, {2, 2}, {6, 2}, {6, 6}, {2, 6}, {2, 2}},
                                     false);
  // Cells inside both squares are crossed twice and count as outside, which leaves the 2 x 2 hole
  // at columns and rows 2 and 3.
  EXPECT_EQ(drawn(7, 7, PathShape{path, "#000"}),
            (Picture{"####...", "####...", "##..##.", "##..##.", "..####.", "..####.", "......."}));
}

TEST(PathShapeShape, StrokeOfAPathWithoutPointsDrawsNothingAndKeepsTheFill) {
  // A path whose segments flatten to no point has no outline to draw.
  for (const auto& segments : {std::vector<PathSegment>{}, std::vector<PathSegment>{Close{}, Close{}}}) {
    Canvas canvas = make_canvas(4, 4);
    EXPECT_TRUE(canvas.apply_commands(Commands{PathShape{segments, "#f00", "#00f", 2}}));
    EXPECT_EQ(alpha_picture(canvas), Picture(4, "...."));
    expect_replay_matches(canvas);
  }
}

TEST(Shapes, OpacityZeroChangesNothingAndAboveOnePaintsAsOne) {
  const auto square = segments_through({{1, 1}, {9, 1}, {9, 8}}, true);
  // Each shape is built at the given opacity, including the forms with the default outline (no
  // fill, no stroke), so every drawing path is covered.
  auto with_opacity = [&](float opacity) -> std::vector<DrawCommand> {
    return {
        PathShape{square, "#f00", "#00f", 2, opacity},
        Rect{1, 1, 7, 6, 0, "#f00", "#00f", 1, opacity},
        Rect{1, 1, 7, 6, 3, "#f00", "#00f", 1, opacity},
        Rect{1, 1, 7, 6, 0, std::nullopt, std::nullopt, 1, opacity},
        Ellipse{5, 5, 4, 3, "#f00", "#00f", 1, opacity},
        Ellipse{5, 5, 4, 3, std::nullopt, std::nullopt, 1, opacity},
        Line{1, 1, 8, 7, 2, "#0f0", opacity},
        Arrow{1, 1, 8, 7, 2, "#0f0", std::nullopt, opacity},
        Polygon{5, 5, 4, 5, 0, "#f00", "#00f", 1, opacity},
        Polygon{5, 5, 4, 5, 0, std::nullopt, std::nullopt, 1, opacity},
    };
  };
  const auto zero = with_opacity(0.0f), over = with_opacity(1.7f), one = with_opacity(1.0f);
  const std::string_view background = "#808080";
  // A Fill at opacity 0 gives the background as it was, which serves as the untouched baseline.
  const auto untouched = pixels_after(10, 10, Fill{"#000", 0.0f}, background);
  for (std::size_t i = 0; i < zero.size(); ++i) {
    SCOPED_TRACE(i);
    // Opacity 0 leaves the pixels as they were, 1.7 paints as 1.0 does, and the last check shows
    // the shape paints something at all.
    EXPECT_EQ(pixels_after(10, 10, zero[i], background), untouched);
    const auto painted = pixels_after(10, 10, over[i], background);
    EXPECT_EQ(painted, pixels_after(10, 10, one[i], background));
    EXPECT_NE(painted, untouched);
  }
}

TEST(Shapes, ErrorsKeepWhatEarlierStepsPainted) {
  struct Case {
    const char* name;
    DrawCommand command;
    const char* error;
    std::uint32_t x, y;  // a pixel of the fill
  };
  const auto square = segments_through({{1, 1}, {7, 1}, {7, 7}, {1, 7}}, true);
  // In each case the fill paints red before the stroke colour "oops" fails, and that red stays on
  // the layer after the error.
  const Case cases[] = {
      {"rect", Rect{1, 1, 6, 6, 0, "#f00", "oops"}, "invalid color: oops", 4, 4},
      {"rounded rect", Rect{1, 1, 6, 6, 2, "#f00", "oops"}, "invalid color: oops", 4, 4},
      {"ellipse", Ellipse{4, 4, 3, 3, "#f00", "oops"}, "invalid color: oops", 4, 4},
      {"polygon outline", Polygon{4, 4, 3, 4, 45, "#f00", "oops"}, "invalid color: oops", 4, 4},
      {"path_shape outline, parsed by the brush", PathShape{square, "#f00", "oops"}, "invalid color: oops", 4, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Canvas canvas = make_canvas(9, 9);
    auto result = canvas.apply_commands(Commands{c.command});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, c.error);
    EXPECT_EQ(pixel(canvas, c.x, c.y), (Rgba{255, 0, 0, 255}));
  }
  // A bad fill colour fails before anything is painted.
  Canvas canvas = make_canvas(9, 9);
  // A bad fill colour fails before anything is painted.
  EXPECT_FALSE(canvas.apply_commands(Commands{Rect{1, 1, 6, 6, 0, "oops", "#00f"}}));
  EXPECT_EQ(alpha_picture(canvas), Picture(9, "........."));
  // Without an active layer every shape fails with the lookup's error.
  canvas.set_active_layer("gone");
  for (const DrawCommand& command :
       {DrawCommand{Rect{1, 1, 2, 2}}, DrawCommand{Ellipse{4, 4, 2, 2}}, DrawCommand{Line{0, 0, 3, 3, 1, "#000"}},
        DrawCommand{Polygon{4, 4, 3, 5}}, DrawCommand{PathShape{square, "#000"}}}) {
    auto result = canvas.apply_command(command, false);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "layer not found: gone");
  }
}

TEST(Shapes, HugeCoordinatesClipOrPaintNothing) {
  struct Case {
    const char* name;
    DrawCommand command;
    Picture expected;
  };
  const Picture nothing(4, "......");
  // Every case is drawn on a 6 x 4 canvas. A rect from -3e38 with width 3.4e38 ends near 4e37 and
  // clips to all columns, a line whose length overflows paints nothing, and a width of 3e38 covers
  // the whole canvas.
  const Case cases[] = {
      {"a rect from far left clips", Rect{-3e38f, 1, 3.4e38f, 2, 0, "#000"}, {"......", "######", "######", "......"}},
      {"a rect beyond the right edge", Rect{3e38f, 0, 3e38f, 4, 0, "#000"}, nothing},
      {"a rounded rect from far left clips", Rect{-3e38f, 1, 3.4e38f, 2, 3, "#000"},
       {"......", "######", "######", "......"}},
      {"a rounded ring of infinite size", Rect{-3e38f, -3e38f, 3.4e38f, 3.4e38f, 3, std::nullopt, "#000", 3e38f},
       Picture(4, "######")},
      {"an ellipse of huge radius", Ellipse{3, 1.5f, 3e38f, 1, "#000"}, {"######", "######", "......", "......"}},
      {"an ellipse far away", Ellipse{-3e38f, 2, 3e38f, 3e38f, "#000"}, nothing},
      {"a line whose length overflows", Line{-3e38f, 1.5f, 3e38f, 1.5f, 2, "#000"}, nothing},
      {"a line of overflowing width", Line{0, 1, 6, 1, 3e38f, "#000"}, Picture(4, "######")},
      {"a polygon of huge radius", Polygon{3, 2, 1e38f, 3, 0, "#000"}, Picture(4, "######")},
      {"a path far away", PathShape{segments_through({{3e38f, 3e38f}, {3.4e38f, 3e38f}, {3.4e38f, 3.4e38f}}, true),
                                    "#000", "#000", 3e38f},
       nothing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(drawn(6, 4, c.command), c.expected);
  }
  // The polygon outline of huge radius completes.
  EXPECT_TRUE(make_canvas(6, 4).apply_commands(Commands{Polygon{3, 2, 3e38f, 7, 0, std::nullopt, "#000", 2}}));
}

TEST(Shapes, ReplayOfAShapeSceneMatches) {
  Canvas canvas = make_canvas(40, 30, "#ffffff");
  ASSERT_TRUE(canvas.apply_commands(Commands{
      LayerCreate{"ink", 1.0f},
      Rect{2, 2, 20, 12, 4, "#3060c0", "#000", 2, 0.8f},
      Ellipse{28, 10, 8, 6, "#c03060", "#222", 1.5f, 0.6f},
      Line{1, 28, 39, 18, 3, "#208020", 0.7f},
      Arrow{5, 20, 30, 26, 2, "#802020"},
      Polygon{20, 20, 7, 5, 10, "#e0c020", "#000", 1, 0.9f},
      PathShape{segments_through({{10, 5}, {35, 8}, {20, 28}}, true), "#60a0e0", "#103050", 2, 0.5f},
  }));
  // Replaying the recorded history from the start must rebuild these same layers.
  expect_replay_matches(canvas);
}

// The 2 x 2 average of a picture twice the size, with integer division.
std::vector<std::uint8_t> averaged(const std::vector<std::uint8_t>& large, std::uint32_t w, std::uint32_t h) {
  // Output pixel (x, y) is the truncated mean of large pixels (2x + dx, 2y + dy), taken per
  // channel over a picture 2w wide. For example, 255, 255, 255 and 0 average to 765 / 4 = 191.
  std::vector<std::uint8_t> out(std::size_t{w} * h * 4);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      for (int ch = 0; ch < 4; ++ch) {
        unsigned sum = 0;
        for (std::uint32_t dy = 0; dy < 2; ++dy) {
          for (std::uint32_t dx = 0; dx < 2; ++dx) sum += large[((std::size_t{2 * y + dy} * 2 * w) + 2 * x + dx) * 4 + ch];
        }
        out[(std::size_t{y} * w + x) * 4 + ch] = static_cast<std::uint8_t>(sum / 4);
      }
    }
  }
  return out;
}

TEST(Shapes, SupersampledExportDrawsTheScaledGeometry) {
  const DrawCommand commands[] = {
      Rect{3, 3, 11, 7, 0, "#3060c0", "#000", 1.5f, 0.8f},
      Rect{3, 3, 11, 7, 3, "#3060c0", "#000", 1.5f, 0.8f},
      Ellipse{9, 7, 6, 4, "#c03060", "#222", 1.5f},
      Line{1, 13, 17, 2, 1.5f, "#208020", 0.7f},
      Arrow{2, 12, 15, 4, 1.5f, "#802020"},
      Polygon{9, 7, 5, 7, 10, "#e0c020", "#000", 1, 0.9f},
      PathShape{segments_through({{2, 2}, {16, 5}, {6, 13}}, true), "#60a0e0", "#103050", 1.5f, 0.5f},
  };
  for (const DrawCommand& command : commands) {
    SCOPED_TRACE(command.index());
    Canvas canvas = make_canvas(18, 14, "#ffffff");
    ASSERT_TRUE(canvas.apply_commands(Commands{command}));
    // The third argument of export_image is 2 here, the supersampling factor. The decoded PNG is
    // compared with the large canvas averaged down.
    auto png = canvas.export_image(ExportFormat::Png, std::nullopt, 2);
    ASSERT_TRUE(png) << png.error().message;
    const auto image = decode_image_bytes(*png);
    ASSERT_TRUE(image);

    Canvas large = make_canvas(36, 28, "#ffffff");
    // The command is scaled by scale_command and drawn on a 36 x 28 canvas, twice the size in each
    // direction.
    ASSERT_TRUE(large.apply_commands(Commands{scale_command(command, 2.0f)}));
    EXPECT_EQ(image->pixels, averaged(large.flatten(), 18, 14));
    // Guards against a vacuous match: the averaged export must differ from a plain white canvas,
    // so the shape really shows.
    EXPECT_NE(image->pixels, averaged(make_canvas(36, 28, "#ffffff").flatten(), 18, 14));
  }
}

}  // namespace
}  // namespace tessaryn
