#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "tessaryn/raster/row_pool.hpp"
#include "tessaryn/raster/transform.hpp"
#include "canvas_fixture.hpp"
#include "literal_pixels.hpp"
#include "tessaryn/base64.hpp"
#include "tessaryn/codec.hpp"

namespace tessaryn {
namespace {

using namespace fixtures;

// A w x h canvas whose every pixel is distinct and opaque.
Canvas patterned(std::uint32_t w, std::uint32_t h) {
  Canvas canvas = make_canvas(w, h);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      set_pixel(canvas, x, y, Rgba{static_cast<std::uint8_t>(10 + 20 * x), static_cast<std::uint8_t>(10 + 20 * y), 99, 255});
    }
  }
  return canvas;
}

// Expects pixel (x, y) of `after` to be pixel source(x, y) of `before`, or
// transparent where source gives nothing.
template <class Source>
void expect_moved(const Canvas& before, const Canvas& after, Source source) {
  for (std::uint32_t y = 0; y < before.height(); ++y) {
    for (std::uint32_t x = 0; x < before.width(); ++x) {
      const std::optional<std::pair<std::uint32_t, std::uint32_t>> from = source(x, y);
      const Rgba expected = from ? pixel(before, from->first, from->second) : Rgba{};
      ASSERT_EQ(pixel(after, x, y), expected) << x << "," << y << ": " << rgba_text(pixel(after, x, y));
    }
  }
}

using From = std::optional<std::pair<std::uint32_t, std::uint32_t>>;

TEST(SampleBilinear, WeightsAndTransparentSurroundings) {
  const std::vector<std::uint8_t> image = {200, 100, 40, 255, 100, 50, 20, 255};  // 2 x 1
  struct Case {
    float sx, sy;
    Rgba expected;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const Case cases[] = {
      {0, 0, {200, 100, 40, 255}},
      {0.5f, 0, {150, 75, 30, 255}},
      {-0.5f, 0, {100, 50, 20, 128}},  // half of pixel 0, half transparent black
      {1.5f, 0, {50, 25, 10, 128}},
      {0, 0.25f, {150, 75, 30, 191}},  // a quarter from the row below, which is off the image
      {2, 0, {}},
      {-1, 0, {}},
      {nan, 0, {}},
      {inf, -inf, {}},
      {-3e38f, 3e38f, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sx << "," << c.sy);
    EXPECT_EQ(sample_bilinear(image.data(), 2, 1, c.sx, c.sy), c.expected);
  }
}

TEST(Translate, WholeAndFractionalOffsets) {
  const Canvas before = patterned(5, 3);
  Canvas same = before;
  ASSERT_TRUE(same.apply_commands(Commands{Translate{0, 0}}));
  EXPECT_EQ(same.layers()[0].pixels(), before.layers()[0].pixels());

  Canvas moved = before;
  ASSERT_TRUE(moved.apply_commands(Commands{Translate{2, -1}}));
  expect_moved(before, moved, [](std::uint32_t x, std::uint32_t y) -> From {
    if (x < 2 || y + 1 >= 3) return std::nullopt;
    return std::pair{x - 2, y + 1};
  });

  Canvas half(make_canvas(3, 1));
  set_pixel(half, 0, 0, Rgba{200, 100, 40, 255});
  set_pixel(half, 1, 0, Rgba{100, 50, 20, 255});
  ASSERT_TRUE(half.apply_commands(Commands{Translate{0.5f, 0}}));
  EXPECT_EQ(pixel(half, 0, 0), (Rgba{100, 50, 20, 128}));  // with transparent black from the left
  EXPECT_EQ(pixel(half, 1, 0), (Rgba{150, 75, 30, 255}));
  EXPECT_EQ(pixel(half, 2, 0), (Rgba{50, 25, 10, 128}));
}

TEST(Rotate, QuarterAndHalfTurnsAboutTheDefaultCentre) {
  const Canvas before = patterned(4, 4);
  Canvas zero = before;
  ASSERT_TRUE(zero.apply_commands(Commands{Rotate{std::nullopt, std::nullopt, 0}}));
  EXPECT_EQ(zero.layers()[0].pixels(), before.layers()[0].pixels());
  Canvas full = before;
  ASSERT_TRUE(full.apply_commands(Commands{Rotate{2.0f, 2.0f, 360}}));
  EXPECT_EQ(full.layers()[0].pixels(), before.layers()[0].pixels());

  // About (2, 2) destination (x, y) reads source (4 - x, 4 - y): column and
  // row 0 read off the image, and the content moves one pixel right and down.
  Canvas half = before;
  ASSERT_TRUE(half.apply_commands(Commands{Rotate{std::nullopt, std::nullopt, 180}}));
  expect_moved(before, half, [](std::uint32_t x, std::uint32_t y) -> From {
    if (x == 0 || y == 0) return std::nullopt;
    return std::pair{4 - x, 4 - y};
  });

  // Clockwise on screen: destination (x, y) reads source (y, 4 - x), so the
  // source's top row becomes the right-hand column (one pixel off the canvas).
  Canvas quarter = before;
  ASSERT_TRUE(quarter.apply_commands(Commands{Rotate{std::nullopt, std::nullopt, 90}}));
  expect_moved(before, quarter, [](std::uint32_t x, std::uint32_t y) -> From {
    if (x == 0) return std::nullopt;
    return std::pair{y, 4 - x};
  });
}

TEST(Scale, FactorsAboutTheCentre) {
  const Canvas before = patterned(4, 1);
  // About (2, 0.5) with sy 1: destination x reads source (x - 2) / 2 + 2.
  Canvas doubled = before;
  ASSERT_TRUE(doubled.apply_commands(Commands{Scale{std::nullopt, std::nullopt, 2, 1.0f}}));
  EXPECT_EQ(pixel(doubled, 0, 0), pixel(before, 1, 0));
  EXPECT_EQ(pixel(doubled, 1, 0), (Rgba{40, 10, 99, 255}));  // halfway between columns 1 and 2
  EXPECT_EQ(pixel(doubled, 2, 0), pixel(before, 2, 0));
  EXPECT_EQ(pixel(doubled, 3, 0), (Rgba{60, 10, 99, 255}));

  Canvas mirrored = before;
  ASSERT_TRUE(mirrored.apply_commands(Commands{Scale{std::nullopt, std::nullopt, -1, 1.0f}}));
  expect_moved(before, mirrored, [](std::uint32_t x, std::uint32_t) -> From {
    if (x == 0) return std::nullopt;
    return std::pair{4 - x, 0u};
  });

  const Canvas square = patterned(5, 5);
  Canvas both = square, explicit_both = square;
  ASSERT_TRUE(both.apply_commands(Commands{Scale{1.0f, 3.0f, 2, std::nullopt}}));
  ASSERT_TRUE(explicit_both.apply_commands(Commands{Scale{1.0f, 3.0f, 2, 2.0f}}));
  EXPECT_EQ(both.layers()[0].pixels(), explicit_both.layers()[0].pixels());
  EXPECT_NE(both.layers()[0].pixels(), square.layers()[0].pixels());
}

TEST(Scale, NearZeroFactorsClearTheLayer) {
  for (auto [sx, sy] : {std::pair{0.0f, 1.0f}, {1.0f, 1e-6f}, {-1e-7f, 2.0f}}) {
    Canvas canvas = patterned(3, 2);
    ASSERT_TRUE(canvas.apply_commands(Commands{Scale{std::nullopt, std::nullopt, sx, sy}}));
    EXPECT_EQ(canvas.layers()[0].pixels(), std::vector<std::uint8_t>(24, 0));
  }
}

TEST(Flip, MirrorsWholePixels) {
  const Canvas before = patterned(3, 3);
  Canvas horizontal = before;
  ASSERT_TRUE(horizontal.apply_commands(Commands{Flip{"horizontal"}}));
  expect_moved(before, horizontal, [](std::uint32_t x, std::uint32_t y) -> From { return std::pair{2 - x, y}; });
  ASSERT_TRUE(horizontal.apply_commands(Commands{Flip{"horizontal"}}));
  EXPECT_EQ(horizontal.layers()[0].pixels(), before.layers()[0].pixels());

  Canvas vertical = patterned(2, 4);
  const Canvas tall = vertical;
  ASSERT_TRUE(vertical.apply_commands(Commands{Flip{"vertical"}}));
  expect_moved(tall, vertical, [](std::uint32_t x, std::uint32_t y) -> From { return std::pair{x, 3 - y}; });
  ASSERT_TRUE(vertical.apply_commands(Commands{Flip{"vertical"}}));
  EXPECT_EQ(vertical.layers()[0].pixels(), tall.layers()[0].pixels());
}

TEST(Flip, NothingToSwapOrAnUnknownDirection) {
  struct Case {
    std::uint32_t w, h;
    const char* direction;
  };
  const Case cases[] = {{3, 1, "vertical"}, {1, 3, "horizontal"}, {3, 3, "Horizontal"}, {3, 3, "diagonal"}, {3, 3, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.direction);
    Canvas canvas = patterned(c.w, c.h);
    const auto before = canvas.layers()[0].pixels();
    ASSERT_TRUE(canvas.apply_commands(Commands{Flip{c.direction}}));
    EXPECT_EQ(canvas.layers()[0].pixels(), before);
  }
}

TEST(Transforms, MissingActiveLayerIsTheOnlyError) {
  const DrawCommand commands[] = {Translate{1, 1}, Rotate{std::nullopt, std::nullopt, 90},
                                  Scale{std::nullopt, std::nullopt, 0, std::nullopt}, Flip{"nowhere"}};
  for (const DrawCommand& command : commands) {
    Canvas canvas = patterned(2, 2);
    const auto before = canvas.layers()[0].pixels();
    canvas.set_active_layer("gone");
    EXPECT_EQ(canvas.apply_commands(Commands{command}).error().message, "layer not found: gone");
    EXPECT_EQ(canvas.layers()[0].pixels(), before);
  }
}

TEST(Transforms, ReplayGivesTheSameLayers) {
  Canvas canvas = make_canvas(11, 8, "#ffffff");
  ASSERT_TRUE(canvas.apply_commands(Commands{
      Gradient{"linear", 0, 0, 11, 8, 0, "#f00", "#00f", 1.0f},
      Translate{1.3f, -0.6f},
      Rotate{std::nullopt, std::nullopt, 33.3f},
      Scale{4.0f, std::nullopt, -0.8f, 1.25f},
      Flip{"vertical"},
      Flip{"horizontal"},
  }));
  expect_replay_matches(canvas);
}

// An image command that covers a w x h canvas with seeded random pixels: a
// layer of random pixels in a history that replays.
DrawCommand random_image(std::uint32_t w, std::uint32_t h, std::mt19937& rng) {
  std::vector<std::uint8_t> pixels(std::size_t{w} * h * 4);
  for (std::uint8_t& byte : pixels) byte = static_cast<std::uint8_t>(rng());
  auto png = encode_png(RgbaImage{pixels, w, h});
  EXPECT_TRUE(png);
  return Image{0, 0, static_cast<float>(w), static_cast<float>(h), base64_encode(*png), 1.0f};
}

// Each transform through the canvas on seeded random layers and parameters,
// its layer's pixels held by nothing else, by a copy of the canvas or by the
// checkpoint a working copy keeps, on one thread and on many: the layer is
// the literal routine's, the other holder's pixels stay as they were, and the
// canvas file (its block made from the one kept before) reads back to the
// same layer and the same bytes.
TEST(Transforms, SharedOrNotEqualTheLiteralRoutines) {
  constexpr std::uint32_t w = 37, h = 29;
  constexpr float mid_x = w * 0.5f, mid_y = h * 0.5f;
  std::mt19937 rng(43);
  std::uniform_real_distribution<float> angle(-360.0f, 360.0f), centre(-10.0f, 50.0f), factor(-2.5f, 2.5f),
      offset(-40.0f, 40.0f);
  struct Case {
    std::string name;
    DrawCommand command;
    std::function<void(PixelView)> literal;
  };
  std::vector<Case> cases;
  for (int round = 0; round < 2; ++round) {
    const float a = angle(rng), cx = centre(rng), cy = centre(rng), sx = factor(rng), sy = factor(rng);
    const float dx = std::round(offset(rng)), dy = std::round(offset(rng)), fx = offset(rng), fy = offset(rng);
    cases.push_back({"whole shift", Translate{dx, dy}, [=](PixelView p) { literal::translate(p, dx, dy); }});
    cases.push_back({"fractional shift", Translate{fx, fy}, [=](PixelView p) { literal::translate(p, fx, fy); }});
    cases.push_back({"rotate", Rotate{cx, cy, a}, [=](PixelView p) { literal::rotate(p, cx, cy, a); }});
    cases.push_back({"rotate about the middle", Rotate{std::nullopt, std::nullopt, a},
                     [=](PixelView p) { literal::rotate(p, mid_x, mid_y, a); }});
    cases.push_back({"scale", Scale{cx, cy, sx, sy}, [=](PixelView p) { literal::scale(p, cx, cy, sx, sy); }});
    cases.push_back({"scale both ways about the middle", Scale{std::nullopt, std::nullopt, sx, std::nullopt},
                     [=](PixelView p) { literal::scale(p, mid_x, mid_y, sx, sx); }});
  }
  cases.push_back({"no shift", Translate{0, 0}, [](PixelView) {}});
  cases.push_back({"flip vertical", Flip{"vertical"}, [](PixelView p) { literal::flip(p, true); }});
  cases.push_back({"flip horizontal", Flip{"horizontal"}, [](PixelView p) { literal::flip(p, false); }});

  enum class Holder { None, Copy, Checkpoint };
  for (const Case& c : cases) {
    const DrawCommand image = random_image(w, h, rng);
    for (const Holder holder : {Holder::None, Holder::Copy, Holder::Checkpoint}) {
      for (const unsigned threads : {1u, 0u}) {
        SCOPED_TRACE(c.name + ", holder " + std::to_string(static_cast<int>(holder)) + ", threads " +
                     std::to_string(threads));
        set_pixel_threads(threads);
        Canvas canvas = make_canvas(w, h);
        ASSERT_TRUE(canvas.apply_commands(Commands{image}));
        ASSERT_TRUE(canvas.to_bytes());  // keeps the layer's block with its pixels
        const std::vector<std::uint8_t> before = canvas.layers()[0].pixels();
        std::optional<Canvas> other;
        if (holder == Holder::Copy) other = canvas;
        if (holder == Holder::Checkpoint) canvas = *canvas.working_copy();
        EXPECT_EQ(canvas.layers()[0].pixels_shared(), holder != Holder::None);

        ASSERT_TRUE(canvas.apply_commands(Commands{c.command}));
        std::vector<std::uint8_t> expected = before;
        c.literal({expected.data(), w, h});
        EXPECT_EQ(canvas.layers()[0].pixels(), expected);
        if (other) {
          EXPECT_EQ(other->layers()[0].pixels(), before);
        }
        const auto saved = canvas.to_bytes();
        ASSERT_TRUE(saved);
        const auto read = Canvas::from_bytes(*saved);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->layers()[0].pixels(), expected);
        EXPECT_EQ(*read->to_bytes(), *saved);
        // The undo step replays from the checkpoint, whose pixels it gives.
        ASSERT_TRUE(canvas.undo(1));
        EXPECT_EQ(canvas.layers()[0].pixels(), before);
      }
    }
  }
  set_pixel_threads(0);
}

}  // namespace
}  // namespace tessaryn
