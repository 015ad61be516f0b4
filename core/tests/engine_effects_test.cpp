/*
 * Checks the canvas's pixel effects through its public commands. Fill blends one colour over the
 * active layer, and grain values stay inside per-type ranges that set_paper_grain turns into a
 * per-pixel map. Diffuse bleeds colour into transparent neighbours. Failing commands are checked
 * for their error text and for leaving the layer untouched.
 */
#include <gtest/gtest.h>

#include <vector>

#include "canvas_fixture.hpp"
#include "paint/grain.hpp"
#include "tessaryn/canvas.hpp"

namespace tessaryn {
namespace {

using namespace fixtures;

TEST(Fill, BlendsOverTheActiveLayer) {
  Canvas canvas = make_canvas(3, 2);
  // Alpha 0 must leave the transparent base untouched, even though the colour parses.
  ASSERT_TRUE(canvas.apply_commands(Commands{Fill{"#00f", 0.0f}}));
  EXPECT_EQ(base_pixel(canvas, 1, 1), (Rgba{0, 0, 0, 0}));
  ASSERT_TRUE(canvas.apply_commands(Commands{Fill{"ff0000", 1.0f}}));
  EXPECT_EQ(base_pixel(canvas, 2, 1), (Rgba{255, 0, 0, 255}));
  // Here 128/255 blue goes over opaque red: red 255 * 127/255 = 127, blue 255 * 128/255 = 128, and
  // alpha stays 255.
  ASSERT_TRUE(canvas.apply_commands(Commands{Fill{"#0000ff", 128.0f / 255.0f}}));
  EXPECT_EQ(base_pixel(canvas, 0, 0), (Rgba{127, 0, 128, 255}));

  const auto before = canvas.layers()[0].pixels();
  // A bad hex digit fails the whole command, and the snapshot taken above must still match.
  auto bad = canvas.apply_commands(Commands{Fill{"#12345g", 1.0f}});
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message, "invalid digit found in string");
  EXPECT_EQ(canvas.layers()[0].pixels(), before);

  canvas.set_active_layer("gone");  // the colour is checked before the layer
  // #1234 fails as a colour although the layer lookup would also fail. #123 is a valid short form,
  // so it gets as far as the layer.
  EXPECT_EQ(canvas.apply_commands(Commands{Fill{"#1234", 1.0f}}).error().message, "invalid color: #1234");
  EXPECT_EQ(canvas.apply_commands(Commands{Fill{"#123", 1.0f}}).error().message, "layer not found: gone");
}

TEST(Fill, EqualsBlendingEveryPixelOnItsOwn) {
  Canvas canvas = make_canvas(16, 16);
  auto& p = canvas.edit_layer(0).mutable_pixels();
  // Every eight bytes (two pixels) share one value, so the base varies in alpha as well as colour.
  for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint8_t>((i / 8) * 37 % 256);
  std::vector<std::uint8_t> want = p;
  // The expected layer blends each pixel on its own with 0x0a, 0xc8, 0x5a = 10, 200, 90 at alpha
  // 77, matching the fill's 77/255 below.
  for (std::size_t i = 0; i < want.size(); i += 4) blend_pixel(want.data(), i, {10, 200, 90, 77}, BlendMode::Normal);
  ASSERT_TRUE(canvas.apply_commands(Commands{Fill{"#0ac85a", 77.0f / 255.0f}}));
  EXPECT_EQ(p, want);
}

TEST(PaperGrain, Values) {
  EXPECT_EQ(grain_value(PaperGrainType::Fine, 0, 0), 0.85f);
  // A 40 x 40 sweep bounds every sample, and the streamed x,y names the first one out of range.
  for (std::uint32_t y = 0; y < 40; ++y) {
    for (std::uint32_t x = 0; x < 40; ++x) {
      const float fine = grain_value(PaperGrainType::Fine, x, y);
      const float weave = grain_value(PaperGrainType::Canvas, x, y);
      const float medium = grain_value(PaperGrainType::Medium, x, y);
      const float coarse = grain_value(PaperGrainType::Coarse, x, y);
      ASSERT_TRUE(fine >= 0.85f && fine <= 1.0f) << x << "," << y;
      ASSERT_TRUE(weave >= 0.5f && weave <= 1.0f) << x << "," << y;
      ASSERT_TRUE(medium >= 0.6f && medium <= 1.0f) << x << "," << y;
      ASSERT_TRUE(coarse >= 0.35f && coarse <= 1.0f) << x << "," << y;
    }
  }
}

TEST(PaperGrain, SetPaperGrainBuildsTheMap) {
  Canvas canvas = make_canvas(7, 5);
  // None drops the map and forces intensity to 0, whatever was asked.
  canvas.set_paper_grain(PaperGrainType::None, 0.7f);
  EXPECT_EQ(canvas.paper_grain_map(), nullptr);
  EXPECT_EQ(canvas.paper_grain_intensity(), 0.0f);

  // Intensity 0 still builds a width * height = 35 map, but every entry is 1.0, meaning no
  // darkening.
  canvas.set_paper_grain(PaperGrainType::Fine, 0.0f);
  ASSERT_NE(canvas.paper_grain_map(), nullptr);
  ASSERT_EQ(canvas.paper_grain_map()->size(), 35u);
  for (float v : *canvas.paper_grain_map()) EXPECT_EQ(v, 1.0f);

  // The 1.7 is clamped to 1.0. At full intensity each entry is the raw grain, in row-major order,
  // so x = i % 7 and y = i / 7.
  canvas.set_paper_grain(PaperGrainType::Medium, 1.7f);
  EXPECT_EQ(canvas.paper_grain_intensity(), 1.0f);
  for (std::uint32_t i = 0; i < 35; ++i) {
    EXPECT_EQ((*canvas.paper_grain_map())[i], grain_value(PaperGrainType::Medium, i % 7, i / 7));
  }
  canvas.set_paper_grain(PaperGrainType::Coarse, 0.5f);
  const float m = grain_value(PaperGrainType::Coarse, 3, 4);
  // Half intensity pulls a value halfway to 1: a grain of 0.6 would give 1 - 0.4 * 0.5 = 0.8.
  EXPECT_EQ((*canvas.paper_grain_map())[4 * 7 + 3], 1.0f - (1.0f - m) * 0.5f);

  // The handler records the command's grain unclamped; apply_commands then
  // records the clamped intensity in force.
  ASSERT_TRUE(canvas.apply_command(SetPaperGrain{PaperGrainType::Canvas, 1.7f}, true));
  EXPECT_EQ(canvas.history().surface, (SurfaceState{PaperGrainType::Canvas, 1.7f}));
}

TEST(Diffuse, LonePixelBleedsIntoItsFourNeighbours) {
  Canvas canvas = make_canvas(5, 5);
  set_base_pixel(canvas, 2, 2, {200, 100, 51, 255});
  // After one step at full strength, each expected channel is a quarter of the source, truncated:
  // 51 / 4 = 12 and 255 / 4 = 63.
  ASSERT_TRUE(canvas.apply_commands(Commands{Diffuse{1, 1.0f}}));
  for (auto [x, y] : {std::pair{2u, 1u}, {2u, 3u}, {1u, 2u}, {3u, 2u}}) {
    EXPECT_EQ(base_pixel(canvas, x, y), (Rgba{50, 25, 12, 63})) << x << "," << y;
  }
  // Diagonals and pixels two away stay clear after one step, and the source keeps its value.
  for (auto [x, y] : {std::pair{1u, 1u}, {3u, 3u}, {1u, 3u}, {3u, 1u}, {0u, 2u}}) {
    EXPECT_EQ(base_pixel(canvas, x, y), (Rgba{0, 0, 0, 0})) << x << "," << y;
  }
  EXPECT_EQ(base_pixel(canvas, 2, 2), (Rgba{200, 100, 51, 255}));
}

TEST(Diffuse, StepCountsAndDegenerateLayers) {
  // Places opaque white at the centre and a semi-transparent pixel in the corner, diffuses at 0.8
  // and returns layer 0.
  auto diffused = [](std::uint32_t w, std::uint32_t h, std::uint32_t steps, const char* background) {
    Canvas canvas = make_canvas(w, h, background);
    set_base_pixel(canvas, w / 2, h / 2, {255, 255, 255, 255});
    set_base_pixel(canvas, 0, 0, {9, 9, 9, 200});
    EXPECT_TRUE(canvas.apply_commands(Commands{Diffuse{steps, 0.8f}}));
    return canvas.layers()[0].pixels();
  };
  // Zero steps acts as one and 80 gives the same layer as 50, while two steps differ from one.
  EXPECT_EQ(diffused(9, 7, 0, "transparent"), diffused(9, 7, 1, "transparent"));
  EXPECT_EQ(diffused(9, 7, 80, "transparent"), diffused(9, 7, 50, "transparent"));
  EXPECT_NE(diffused(9, 7, 2, "transparent"), diffused(9, 7, 1, "transparent"));

  // Layers with a side shorter than three come back unchanged despite the opaque pixel.
  for (auto [w, h] : {std::pair{2u, 2u}, {1u, 9u}, {9u, 2u}}) {
    Canvas canvas = make_canvas(w, h);
    set_base_pixel(canvas, 0, 0, {255, 0, 0, 255});
    const auto before = canvas.layers()[0].pixels();
    ASSERT_TRUE(canvas.apply_commands(Commands{Diffuse{3, 1.0f}}));
    EXPECT_EQ(canvas.layers()[0].pixels(), before) << w << "x" << h;
  }
  // A fully opaque layer has no transparent neighbours, so diffusing leaves it as it was.
  Canvas opaque = make_canvas(6, 6, "#336699");
  const auto before = opaque.layers()[0].pixels();
  ASSERT_TRUE(opaque.apply_commands(Commands{Diffuse{5, 1.0f}}));
  EXPECT_EQ(opaque.layers()[0].pixels(), before);
}

}  // namespace
}  // namespace tessaryn
