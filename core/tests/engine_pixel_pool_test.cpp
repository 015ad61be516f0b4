// Layer buffers handed on from layers that were let go of: whatever a reused
// buffer held before must never show through.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "document/pixel_pool.hpp"
#include "tessaryn/canvas.hpp"
#include "tessaryn/raster/row_pool.hpp"

namespace tessaryn {
namespace {

using Commands = std::vector<DrawCommand>;

// An odd size of its own (more than the megabyte below which nothing is
// kept), so that buffers other tests leave behind do not meet these.
constexpr std::size_t kBytes = (std::size_t{1} << 20) + 4 * 777;

PixelBuffer painted(std::size_t bytes, std::uint8_t value) { return PixelBuffer(bytes, value); }

TEST(PixelPool, ReusedBuffersShowNothingOfTheirPast) {
  // Zeros over a buffer full of 0xab: the same memory, every byte zero.
  PixelBuffer old = painted(kBytes, 0xab);
  const std::uint8_t* memory = old.data();
  give_pixel_buffer(std::move(old));
  const PixelBuffer zeros = zeroed_pixels(kBytes);
  EXPECT_EQ(zeros.data(), memory);
  EXPECT_EQ(zeros, PixelBuffer(kBytes, 0));

  // A copy over leftovers, on one thread and on the row pool.
  std::mt19937 rng(7);
  PixelBuffer source(kBytes * 3);
  for (std::uint8_t& byte : source) byte = static_cast<std::uint8_t>(rng());
  for (unsigned threads : {1u, 0u}) {
    SCOPED_TRACE(threads);
    set_pixel_threads(threads);
    give_pixel_buffer(painted(source.size(), 0x5c));
    EXPECT_EQ(copied_pixels(source), source);
  }
  set_pixel_threads(0);

  // Without a kept buffer: a plain copy, plain zeros.
  EXPECT_EQ(copied_pixels(painted(kBytes + 4, 9)), painted(kBytes + 4, 9));
  EXPECT_EQ(zeroed_pixels(kBytes + 8), PixelBuffer(kBytes + 8, 0));
  EXPECT_EQ(pixel_buffer_to_overwrite(kBytes + 12).size(), kBytes + 12);
}

// Through canvases: a painted canvas let go of hands its layers on, and a new
// layer, the base layer of a new canvas and a layer copied for writing come
// out as they must.
TEST(PixelPool, CanvasesLetGoOfHandTheirLayersOn) {
  constexpr std::uint32_t side = 600;  // 1.4 MB layers
  const auto all = [](const PixelBuffer& pixels, Rgba colour) {
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
      if (Rgba{pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]} != colour) return false;
    }
    return true;
  };
  for (int round = 0; round < 3; ++round) {
    Canvas painted_canvas = *Canvas::create(side, side, 72, "#ff0000");
    ASSERT_TRUE(painted_canvas.apply_commands(
        Commands{LayerCreate{"top", 1.0f}, Fill{"#00ff00", 1.0f}, LayerCreate{"more", 0.5f}, Fill{"#0000ff", 1.0f}}));
    painted_canvas = Canvas();
  }
  Canvas canvas = *Canvas::create(side, side, 72, "#ffffff");
  ASSERT_TRUE(canvas.apply_commands(Commands{LayerCreate{"top", 1.0f}}));
  EXPECT_TRUE(all(canvas.layers()[0].pixels(), Rgba{255, 255, 255, 255}));
  EXPECT_TRUE(all(canvas.layers()[1].pixels(), Rgba{0, 0, 0, 0}));

  // The working copy writes its own copy of the layer; the stored canvas
  // keeps its pixels.
  Result<Canvas> copy = canvas.working_copy();
  ASSERT_TRUE(copy);
  ASSERT_TRUE(copy->apply_commands(Commands{LayerSelect{"base"}, Fill{"#000000", 0.5f}}));
  EXPECT_TRUE(all(canvas.layers()[0].pixels(), Rgba{255, 255, 255, 255}));
  EXPECT_TRUE(all(copy->layers()[0].pixels(), Rgba{127, 127, 127, 255}));
}

}  // namespace
}  // namespace tessaryn
