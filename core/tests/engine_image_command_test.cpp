/*
 * Checks draw_image, which places a decoded RGBA picture into a rectangle of a pixel buffer. The
 * Layer helper owns the destination bytes and forwards each placement. numbered and source build
 * pictures whose pixels encode their own coordinates, so each destination pixel names the picture
 * pixel it sampled. The cases cover block upscaling, corner sampling when shrinking, truncated and
 * saturated bounds, rectangles that draw nothing, the opacity blend arithmetic, and equal results
 * for any thread count set through set_pixel_threads.
 */
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "paint/image_command.hpp"
#include "tessaryn/raster/row_pool.hpp"

namespace tessaryn {
namespace {

using Pixel = std::array<int, 4>;

// Destination buffer of width * height pixels, four bytes each, row after row, in the layout
// Layer::at reads back.
struct Layer {
  std::uint32_t width, height;
  std::vector<std::uint8_t> pixels;

  Layer(std::uint32_t w, std::uint32_t h, Pixel fill = {0, 0, 0, 0}) : width(w), height(h), pixels(std::size_t{w} * h * 4) {
    // Byte i takes channel i % 4 of fill, so every pixel starts as fill.
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(fill[i % 4]);
  }
  Pixel at(std::uint32_t x, std::uint32_t y) const {
    // Row-major offset: pixel (1, 2) of a 4-wide layer starts at byte (2 * 4 + 1) * 4 = 36.
    const std::size_t i = (std::size_t{y} * width + x) * 4;
    return {pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
  }
  void draw(const DecodedImage& image, float x, float y, float w, float h, float opacity = 1.0f) {
    // The PixelView wraps the layer's own bytes, so draw_image writes them in place.
    draw_image(PixelView{pixels.data(), width, height}, image, Image{x, y, w, h, "", opacity});
  }
};

// An opaque picture whose pixel (x, y) is (10 * x + 1, 10 * y + 1, 7, 255).
DecodedImage numbered(std::uint32_t width, std::uint32_t height) {
  DecodedImage image{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint8_t* p = image.pixels.data() + (std::size_t{y} * width + x) * 4;
      // The byte cast wraps once 10 * x + 1 passes 255, so only pictures up to 26 pixels wide or
      // tall keep every pixel distinct.
      p[0] = static_cast<std::uint8_t>(10 * x + 1), p[1] = static_cast<std::uint8_t>(10 * y + 1), p[2] = 7, p[3] = 255;
    }
  }
  return image;
}

// The expected layer pixel for picture pixel (x, y), by the same formula as numbered, as ints so
// it compares with Layer::at.
Pixel source(std::uint32_t x, std::uint32_t y) { return {static_cast<int>(10 * x + 1), static_cast<int>(10 * y + 1), 7, 255}; }

TEST(DrawImage, TwoByTwoFillsFourByFourInBlocks) {
  Layer layer(4, 4);
  layer.draw(numbered(2, 2), 0, 0, 4, 4);
  for (std::uint32_t y = 0; y < 4; ++y) {
    // Each 2 x 2 block shows one picture pixel: layer pixel (3, 1) holds source (1, 0).
    for (std::uint32_t x = 0; x < 4; ++x) EXPECT_EQ(layer.at(x, y), source(x / 2, y / 2)) << x << "," << y;
  }
}

TEST(DrawImage, FourByFourIntoTwoByTwoSamplesTopLeftCorners) {
  Layer layer(2, 2);
  layer.draw(numbered(4, 4), 0, 0, 2, 2);
  // Halving maps layer column x to picture column 2x, so layer (1, 0) shows picture (2, 0).
  EXPECT_EQ(layer.at(0, 0), source(0, 0));
  EXPECT_EQ(layer.at(1, 0), source(2, 0));
  EXPECT_EQ(layer.at(0, 1), source(0, 2));
  EXPECT_EQ(layer.at(1, 1), source(2, 2));
}

TEST(DrawImage, FractionalPositionsTruncate) {
  Layer layer(16, 1);
  layer.draw(numbered(2, 1), 10.9f, 0, 2, 1);  // columns 10 and 11: trunc(12.9) = 12
  // Column 9 lies left of x0 = trunc(10.9) = 10 and column 12 is the excluded right edge, so both
  // keep the cleared value.
  EXPECT_EQ(layer.at(9, 0), (Pixel{0, 0, 0, 0}));
  EXPECT_EQ(layer.at(10, 0), source(0, 0));
  EXPECT_EQ(layer.at(11, 0), source(1, 0));
  EXPECT_EQ(layer.at(12, 0), (Pixel{0, 0, 0, 0}));
}

TEST(DrawImage, PartlyOutsideKeepsTheOffsetsOfTheWholeRectangle) {
  // x = -1.5, width 4: x0 = -1, x1 = 2; columns 0 and 1 are offsets 1 and 2.
  Layer layer(4, 1);
  layer.draw(numbered(4, 1), -1.5f, 0, 4, 1);
  EXPECT_EQ(layer.at(0, 0), source(1, 0));
  EXPECT_EQ(layer.at(1, 0), source(2, 0));
  EXPECT_EQ(layer.at(2, 0), (Pixel{0, 0, 0, 0}));
}

TEST(DrawImage, EmptyOrOutsideRectanglesDrawNothing) {
  struct Case {
    float x, y, w, h;
  };
  // Zero and negative sizes, a width of 0.5 whose span truncates to nothing, rectangles wholly
  // beyond each edge of the 4 x 4 layer, and one lying far to the right at 1e30.
  const Case cases[] = {{0, 0, 0, 2}, {0, 0, 2, 0}, {0, 0, -2, 2}, {3, 0, -2, 2}, {0, 0, 0.5f, 2},
                        {5, 0, 2, 2}, {-3, 0, 2, 2}, {0, -9, 2, 2}, {0, 4, 2, 2}, {1e30f, 0, 1e30f, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << " " << c.y << " " << c.w << " " << c.h);
    Layer layer(4, 4, {1, 2, 3, 4});
    // A snapshot taken before drawing, so any written byte shows up as a difference.
    const auto before = layer.pixels;
    layer.draw(numbered(2, 2), c.x, c.y, c.w, c.h);
    EXPECT_EQ(layer.pixels, before);
  }
}

TEST(DrawImage, HugeRectanglesAreClippedNotWrapped) {
  Layer layer(3, 2);
  layer.draw(numbered(2, 2), -3e9f, -3e9f, 6e9f, 6e9f);
  // Saturated bounds: x0 = y0 = INT32_MIN, so the layer starts at offset 2^31
  // of the 6e9-pixel rectangle: source index trunc(2^31 / 6e9 * 2) = 0.
  for (std::uint32_t y = 0; y < 2; ++y) {
    for (std::uint32_t x = 0; x < 3; ++x) EXPECT_EQ(layer.at(x, y), source(0, 0));
  }
}

TEST(DrawImage, BlendUsesUnclampedOpacityTruncatedColourAndRoundedAlpha) {
  struct Case {
    const char* name;
    Pixel src;
    float opacity;
    Pixel dst;
    Pixel expected;
  };
  const Case cases[] = {
      {"opaque replaces", {200, 100, 50, 255}, 1.0f, {9, 9, 9, 200}, {200, 100, 50, 255}},
      {"half over transparent: alpha round(127.5)", {200, 100, 50, 255}, 0.5f, {0, 0, 0, 0}, {200, 100, 50, 128}},
      {"colour truncates: 201 * 0.5 = 100.5", {201, 0, 0, 255}, 0.5f, {0, 0, 0, 255}, {100, 0, 0, 255}},
      {"opacity 2 gives 2 * src - dst, clamped", {100, 200, 10, 255}, 2.0f, {50, 100, 100, 255}, {150, 255, 0, 255}},
      {"opacity 0 leaves a transparent pixel", {100, 200, 10, 255}, 0.0f, {5, 6, 7, 0}, {5, 6, 7, 0}},
      {"negative opacity over transparent leaves it", {100, 200, 10, 255}, -1.0f, {5, 6, 7, 0}, {5, 6, 7, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Layer layer(1, 1, c.dst);
    // A one-pixel picture built straight from the case's source colour.
    DecodedImage image{1, 1, {static_cast<std::uint8_t>(c.src[0]), static_cast<std::uint8_t>(c.src[1]),
                              static_cast<std::uint8_t>(c.src[2]), static_cast<std::uint8_t>(c.src[3])}};
    layer.draw(image, 0, 0, 1, 1, c.opacity);
    EXPECT_EQ(layer.at(0, 0), c.expected);
  }
}

// The rows of a placed picture go in bands: a picture of random pixels
// (every alpha) over a random layer, placed partly off the layer at several
// opacities, gives the same pixels on one thread and on several.
TEST(DrawImage, TheSameOnAnyNumberOfThreads) {
  // Fixed seed: every run draws the same random picture and background.
  std::mt19937 rng(43);
  DecodedImage image{13, 29, std::vector<std::uint8_t>(13 * 29 * 4)};
  for (std::uint8_t& byte : image.pixels) byte = static_cast<std::uint8_t>(rng());
  Layer background(41, 97);
  for (std::uint8_t& byte : background.pixels) byte = static_cast<std::uint8_t>(rng());
  // 1.7 is above one, so the unclamped opacity path is compared across thread counts too.
  for (const float opacity : {1.0f, 0.6f, 1.7f}) {
    // The reference result is drawn on a single thread.
    set_pixel_threads(1);
    // Each draw starts from its own copy of the same background.
    Layer alone = background;
    alone.draw(image, -3.5f, 2.25f, 40.0f, 120.0f, opacity);
    for (const unsigned threads : {3u, 0u}) {
      SCOPED_TRACE("opacity " + std::to_string(opacity) + ", " + std::to_string(threads) + " threads");
      set_pixel_threads(threads);
      Layer shared = background;
      shared.draw(image, -3.5f, 2.25f, 40.0f, 120.0f, opacity);
      EXPECT_EQ(shared.pixels, alone.pixels);
    }
  }
  // The thread setting outlives this test, so it is set back to 0 before leaving.
  set_pixel_threads(0);
}

}  // namespace
}  // namespace tessaryn
