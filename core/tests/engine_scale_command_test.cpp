/*
 * Checks scale_command, which turns one draw command into a copy whose lengths (positions, sizes,
 * radii, widths, line heights) are multiplied by a factor, while names, colours, opacities,
 * pressures, angles, counts and seeds stay as they were. One table holds a source and its expected
 * result at k = 2 for each variant. A seen array proves that every variant index from 0 to 35 has
 * a row. Further tests cover optional lengths that are absent, the plain float product with no
 * rounding or clamping, and scale_commands over a whole history, which leaves its input unchanged.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "export/scale_command.hpp"

namespace tessaryn {
namespace {

// Every field is set off its default, so only size and size_end may change under scaling: brush(8,
// 2) at k = 2 must equal brush(16, 4), and spacing, jitters, angle and the rest must stay bit for
// bit.
Brush brush(float size, std::optional<float> size_end) {
  Brush b;
  b.type = BrushTip::Flat;
  b.size = size;
  b.hardness = 0.5f;
  b.opacity = 0.75f;
  b.color = "#123456";
  b.spacing = 0.25f;
  b.flow = 0.5f;
  b.blend_mode = BlendMode::Screen;
  b.angle = 30.0f;
  b.size_jitter = 0.1f;
  b.opacity_jitter = 0.2f;
  b.texture = BrushTexture::Chalk;
  b.color_end = "#abcdef";
  b.size_end = size_end;
  b.wetness = 0.3f;
  b.tip_image = "AAAA";
  b.angle_follow_stroke = true;
  b.position_jitter = 0.4f;
  return b;
}

// Pressure and opacity are not lengths: the table expects only x and y to change, as in point(30,
// 40, 0.5f, 0.7f) becoming point(60, 80, 0.5f, 0.7f).
StrokePoint point(float x, float y, float pressure = 1.0f, std::optional<float> opacity = std::nullopt) {
  return StrokePoint{x, y, pressure, opacity};
}

// Every coordinate is multiplied by s, so segments(2) is exactly segments(1) scaled by 2. Close
// carries nothing to scale.
std::vector<PathSegment> segments(float s) {
  return {MoveTo{1 * s, 1 * s}, LineTo{2 * s, 3 * s}, QuadTo{1 * s, 2 * s, 3 * s, 4 * s},
          CubicTo{2 * s, 2 * s, 3 * s, 3 * s, 4 * s, 4 * s}, Close{}};
}

// Each row: a command, and what it becomes at k = 2. Every field holds a
// value that differs from its default, so a field that is scaled by mistake
// (or not scaled) shows.
struct Case {
  DrawCommand source;
  DrawCommand expected;
};

// Non-length fields keep their values in these rows. Polygon keeps 6 sides and a rotation of 45
// while its centre, radius and stroke width double. Scatter doubles its first four numbers but
// keeps 7 and 9. Rotate keeps 90 degrees and Scale keeps its factors, while their optional centres
// double.
const Case kCases[] = {
    {LayerCreate{"ink", 0.5f}, LayerCreate{"ink", 0.5f}},
    {LayerSelect{"ink"}, LayerSelect{"ink"}},
    {LayerSetOpacity{"ink", 0.25f}, LayerSetOpacity{"ink", 0.25f}},
    {LayerSetVisible{"ink", true}, LayerSetVisible{"ink", true}},
    {Stroke{{point(10, 20), point(30, 40, 0.5f, 0.7f)}, brush(8, 2)},
     Stroke{{point(20, 40), point(60, 80, 0.5f, 0.7f)}, brush(16, 4)}},
    {Fill{"#f00", 0.5f}, Fill{"#f00", 0.5f}},
    {Erase{{point(1, 2, 0.5f)}, 3, 0.5f}, Erase{{point(2, 4, 0.5f)}, 6, 0.5f}},
    {Scatter{1, 2, 3, 4, 7, brush(5, std::nullopt), 9}, Scatter{2, 4, 6, 8, 7, brush(10, std::nullopt), 9}},
    {FillPath{{point(1, 2), point(3, 4)}, "#0f0", 0.5f}, FillPath{{point(2, 4), point(6, 8)}, "#0f0", 0.5f}},
    {PathStroke{segments(1), brush(3, 1)}, PathStroke{segments(2), brush(6, 2)}},
    {PathShape{segments(1), "#111", "#222", 2, 0.5f}, PathShape{segments(2), "#111", "#222", 4, 0.5f}},
    {Diffuse{3, 0.25f}, Diffuse{3, 0.25f}},
    {SetPaperGrain{PaperGrainType::Coarse, 0.8f}, SetPaperGrain{PaperGrainType::Coarse, 0.8f}},
    {Image{1, 2, 3, 4, "AAAA", 0.5f}, Image{2, 4, 6, 8, "AAAA", 0.5f}},
    {ClipRect{1, 2, 3, 4, 5}, ClipRect{2, 4, 6, 8, 10}},
    {ClipEllipse{1, 2, 3, 4}, ClipEllipse{2, 4, 6, 8}},
    {ClipPath{{point(1, 2, 0.5f, 0.25f)}}, ClipPath{{point(2, 4, 0.5f, 0.25f)}}},
    {MaskImage{1, 2, 3, 4, "AAAA", true}, MaskImage{2, 4, 6, 8, "AAAA", true}},
    {MaskLayer{"ink", true}, MaskLayer{"ink", true}},
    {Text{1, 2, "hi", 12, "#333", "bold", "center", 0.5f}, Text{2, 4, "hi", 24, "#333", "bold", "center", 0.5f}},
    {TextBox{1, 2, 3, 4, "hi", 12, "#333", "bold", "right", 18.0f, 0.5f},
     TextBox{2, 4, 6, 8, "hi", 24, "#333", "bold", "right", 36.0f, 0.5f}},
    {Rect{1, 2, 3, 4, 5, "#111", "#222", 1, 0.5f}, Rect{2, 4, 6, 8, 10, "#111", "#222", 2, 0.5f}},
    {Ellipse{1, 2, 3, 4, "#111", "#222", 3, 0.5f}, Ellipse{2, 4, 6, 8, "#111", "#222", 6, 0.5f}},
    {Line{1, 2, 3, 4, 5, "#111", 0.5f}, Line{2, 4, 6, 8, 10, "#111", 0.5f}},
    {Arrow{1, 2, 3, 4, 5, "#111", 6.0f, 0.5f}, Arrow{2, 4, 6, 8, 10, "#111", 12.0f, 0.5f}},
    {Polygon{1, 2, 3, 6, 45, "#111", "#222", 2, 0.5f}, Polygon{2, 4, 6, 6, 45, "#111", "#222", 4, 0.5f}},
    {Bezier{{point(1, 2), point(3, 4, 0.5f)}, brush(4, 3)}, Bezier{{point(2, 4), point(6, 8, 0.5f)}, brush(8, 6)}},
    {Gradient{"radial", 1, 2, 3, 4, 5, "#111", "#222", 0.5f}, Gradient{"radial", 2, 4, 6, 8, 10, "#111", "#222", 0.5f}},
    {Shadow{1, 2, 3, "#444", 0.5f}, Shadow{2, 4, 6, "#444", 0.5f}},
    {Blur{3}, Blur{6}},
    {ClearLayer{}, ClearLayer{}},
    {Translate{1, -2}, Translate{2, -4}},
    {Rotate{10.0f, 20.0f, 90}, Rotate{20.0f, 40.0f, 90}},
    {Scale{10.0f, 20.0f, 1.5f, 0.5f}, Scale{20.0f, 40.0f, 1.5f, 0.5f}},
    {Flip{"horizontal"}, Flip{"horizontal"}},
    {Smudge{{point(1, 2, 0.5f)}, 3, 0.75f}, Smudge{{point(2, 4, 0.5f)}, 6, 0.75f}},
};

TEST(ScaleCommand, ScalesExactlyTheLengthsOfEveryVariant) {
  // One slot per variant index, 0 to 35. The last loop fails for any index that no row covers.
  bool seen[36] = {};
  for (const Case& c : kCases) {
    SCOPED_TRACE(draw_command_tag(c.source));
    // A row whose expected value is a different variant would make the equality check meaningless,
    // so the test stops there.
    ASSERT_EQ(c.source.index(), c.expected.index());
    seen[c.source.index()] = true;
    const DrawCommand before = c.source;
    EXPECT_TRUE(scale_command(c.source, 2.0f) == c.expected);
    // scale_command returns a new command and must leave its argument as it was.
    EXPECT_TRUE(c.source == before);
  }
  for (int i = 0; i < 36; ++i) EXPECT_TRUE(seen[i]) << "no row for variant " << i;
}

// At k = 4 an absent optional length must stay absent rather than become 0. Rotate{10, nullopt}
// becomes Rotate{40, nullopt}.
TEST(ScaleCommand, AbsentOptionalLengthsStayAbsent) {
  struct OptionalCase {
    DrawCommand source;
    DrawCommand expected;
  };
  const OptionalCase cases[] = {
      {TextBox{1, 2, 3, 4, "hi", 12, "#333", "regular", "left", std::nullopt, 1},
       TextBox{4, 8, 12, 16, "hi", 48, "#333", "regular", "left", std::nullopt, 1}},
      {Arrow{1, 2, 3, 4, 1, "#111", std::nullopt, 1}, Arrow{4, 8, 12, 16, 4, "#111", std::nullopt, 1}},
      {Rotate{std::nullopt, std::nullopt, 90}, Rotate{std::nullopt, std::nullopt, 90}},
      {Rotate{10.0f, std::nullopt, 90}, Rotate{40.0f, std::nullopt, 90}},
      {Scale{std::nullopt, std::nullopt, 2, std::nullopt}, Scale{std::nullopt, std::nullopt, 2, std::nullopt}},
      {Stroke{{point(1, 1)}, brush(2, std::nullopt)}, Stroke{{point(4, 4)}, brush(8, std::nullopt)}},
  };
  for (const OptionalCase& c : cases) {
    SCOPED_TRACE(draw_command_tag(c.source));
    EXPECT_TRUE(scale_command(c.source, 4.0f) == c.expected);
  }
}

// Each length is a single float multiply. 0.1f * 2.0f is compared exactly, the largest float
// doubles to +inf, its negative to -inf, and NaN stays NaN, with no clamping to a finite range.
TEST(ScaleCommand, IsOneF32ProductWithoutRoundingOrClamping) {
  const float big = std::numeric_limits<float>::max();
  const auto scaled = std::get<Rect>(scale_command(Rect{0.1f, big, -big, std::nanf(""), 3, std::nullopt, std::nullopt, 1, 1}, 2.0f));
  EXPECT_EQ(scaled.x, 0.1f * 2.0f);
  EXPECT_EQ(scaled.y, std::numeric_limits<float>::infinity());
  EXPECT_EQ(scaled.width, -std::numeric_limits<float>::infinity());
  EXPECT_TRUE(std::isnan(scaled.height));
}

// LayerCreate comes back unchanged, Blur{2} becomes Blur{4} and Translate{1, 1} becomes
// Translate{2, 2}, in the same order. The copy shows the input vector was not touched.
TEST(ScaleCommand, AHistoryKeepsItsLengthAndOrderAndTheSourceIsUnchanged) {
  const std::vector<DrawCommand> history = {LayerCreate{"a"}, Blur{2}, Translate{1, 1}};
  const std::vector<DrawCommand> copy = history;
  const std::vector<DrawCommand> scaled = scale_commands(history, 2.0f);
  ASSERT_EQ(scaled.size(), 3u);
  EXPECT_TRUE(scaled[0] == history[0]);
  EXPECT_TRUE(scaled[1] == DrawCommand(Blur{4}));
  EXPECT_TRUE(scaled[2] == DrawCommand(Translate{2, 2}));
  EXPECT_TRUE(history == copy);
}

}  // namespace
}  // namespace tessaryn
