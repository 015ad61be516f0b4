// A layer's canvas-file block: one zlib stream of pieces. Made side by side
// on the row pool and from the pieces of an earlier block, it must be the
// block made from scratch piece after piece, byte for byte.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tessaryn/canvas.hpp"
#include "tessaryn/layer_block.hpp"
#include "tessaryn/raster/row_pool.hpp"
#include "tessaryn/zlib.hpp"

namespace tessaryn {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Flat runs broken by noise, so that pieces compress to different lengths.
Bytes seeded_pixels(std::size_t bytes, std::uint32_t seed) {
  std::mt19937 random(seed);
  Bytes pixels(bytes);
  std::uint8_t value = 0;
  for (std::size_t i = 0; i < bytes; ++i) {
    if (random() % 64 == 0) value = static_cast<std::uint8_t>(random());
    pixels[i] = random() % 4 == 0 ? static_cast<std::uint8_t>(random()) : value;
  }
  return pixels;
}

std::shared_ptr<const LayerBlock> worked_block(const Layer& layer, std::uint32_t width,
                                               std::size_t* deflated = nullptr) {
  LayerBlockWork work;
  const std::size_t index = work.add(layer.pixels(), width, layer.block_base());
  work.run();
  if (deflated != nullptr) *deflated = work.deflated_pieces();
  auto block = work.take(index);
  EXPECT_TRUE(block);
  return block ? *block : nullptr;
}

void expect_same_block(const LayerBlock& made, const LayerBlock& literal) {
  EXPECT_EQ(made.stream, literal.stream);
  EXPECT_EQ(made.piece_ends, literal.piece_ends);
  EXPECT_EQ(made.piece_checksums, literal.piece_checksums);
  EXPECT_EQ(made.piece_bytes, literal.piece_bytes);
  EXPECT_EQ(made.pixel_bytes, literal.pixel_bytes);
}

struct Size {
  std::uint32_t width;
  std::uint32_t height;
};

// One column (many rows to a piece), odd widths, a width whose row is a piece
// of its own, heights that end inside a piece, and nothing at all.
constexpr std::uint32_t kColumn = kLayerPieceBytes / 4 * 2 + 1;   // rows of one pixel: two pieces and a row
constexpr std::uint32_t kWide = kLayerPieceBytes / 4 * 3 / 4;     // a row is most of a piece
constexpr Size kSizes[] = {{1, 1}, {1, kColumn}, {3, 5}, {333, 1000}, {512, 128}, {kWide, 3}, {0, 0}};

TEST(LayerBlock, InflatesToThePixelsOnAnyNumberOfThreads) {
  for (const Size size : kSizes) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    const Bytes pixels = seeded_pixels(std::size_t{size.width} * size.height * 4, size.width ^ size.height);
    auto literal = layer_block_of(pixels, size.width);
    ASSERT_TRUE(literal);
    EXPECT_EQ(zlib_inflate(literal->stream), pixels);
    ASSERT_GE(literal->stream.size(), 6u);
    EXPECT_EQ(literal->stream[0], 0x78);  // the fastest level
    EXPECT_EQ(literal->stream[1], 0x01);
    const std::size_t row = std::size_t{size.width} * 4;
    EXPECT_EQ(literal->piece_bytes % std::max<std::size_t>(row, 1), 0u);
    EXPECT_EQ(literal->piece_ends.size(),
              std::max<std::size_t>(1, (pixels.size() + literal->piece_bytes - 1) / literal->piece_bytes));
    const Layer layer{"base", pixels, 1.0f, true};
    for (unsigned threads : {1u, 0u}) {
      set_pixel_threads(threads);
      const auto made = worked_block(layer, size.width);
      ASSERT_TRUE(made);
      expect_same_block(*made, *literal);
    }
  }
  set_pixel_threads(0);
}

// Each step copies the layer, edits the copy (copied on write) and makes its
// block from the pieces of the block kept before.
TEST(LayerBlock, MadeFromAnEarlierBlockEqualsMadeFromScratch) {
  enum class Edit { None, OneByte, OnePiece, AcrossPieces, Scattered, All, Resized };
  const Edit edits[] = {Edit::OneByte,   Edit::None, Edit::AcrossPieces, Edit::OnePiece, Edit::Scattered,
                        Edit::All,       Edit::OneByte, Edit::Resized,   Edit::AcrossPieces, Edit::None};
  for (const Size size : {Size{333, 600}, Size{1, kColumn}, Size{kWide, 3}, Size{64, 2100}}) {
    for (unsigned threads : {1u, 0u}) {
      SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) + ", threads " +
                   std::to_string(threads));
      set_pixel_threads(threads);
      std::mt19937 random(size.width * 31 + size.height + threads);
      std::uint32_t width = size.width;
      Layer layer{"base", seeded_pixels(std::size_t{size.width} * size.height * 4, 7), 1.0f, true};
      layer.keep_block(worked_block(layer, width));
      for (const Edit edit : edits) {
        SCOPED_TRACE(static_cast<int>(edit));
        Layer copy = layer;
        Bytes& pixels = copy.mutable_pixels();
        const std::size_t piece = layer.kept_block()->piece_bytes;
        const auto at = [&](std::size_t bound) { return static_cast<std::size_t>(random() % bound); };
        switch (edit) {
          case Edit::None: break;
          case Edit::OneByte: pixels[at(pixels.size())] ^= 0x40; break;
          case Edit::OnePiece: {
            const std::size_t begin = at(pixels.size());
            const std::size_t end = std::min({pixels.size(), begin + 1 + at(piece), (begin / piece + 1) * piece});
            std::fill(pixels.begin() + begin, pixels.begin() + end, static_cast<std::uint8_t>(random()));
            break;
          }
          case Edit::AcrossPieces: {
            // Bytes on both sides of a boundary between pieces (or around the
            // middle when there is one piece).
            const std::size_t boundary = std::max<std::size_t>(1, std::min(pixels.size() - 1, piece * (1 + at(3))));
            pixels[boundary - 1] ^= 1;
            pixels[boundary] ^= 1;
            break;
          }
          case Edit::Scattered:
            for (int i = 0; i < 20; ++i) pixels[at(pixels.size())] = static_cast<std::uint8_t>(random());
            break;
          case Edit::All:
            for (std::uint8_t& byte : pixels) byte = static_cast<std::uint8_t>(byte + 1);
            break;
          case Edit::Resized:
            // Other rows: the same bytes in rows twice as long, or a row fewer.
            if (pixels.size() / (std::size_t{width} * 4) % 2 == 0) {
              width *= 2;
            } else {
              pixels.resize(pixels.size() - std::size_t{width} * 4);
            }
            break;
        }
        auto literal = layer_block_of(copy.pixels(), width);
        ASSERT_TRUE(literal);
        std::size_t deflated = 0;
        const auto made = worked_block(copy, width, &deflated);
        ASSERT_TRUE(made);
        expect_same_block(*made, *literal);
        // Only the pieces whose bytes, or the window before them, changed are
        // deflated again.
        std::size_t changed = 0;
        const std::size_t count = made->piece_ends.size();
        for (std::size_t k = 0; k < count; ++k) {
          const std::size_t start = k * made->piece_bytes;
          const std::size_t begin = start - std::min(start, kDeflateWindowBytes);
          const std::size_t end = std::min(copy.pixels().size(), start + made->piece_bytes);
          changed += copy.pixels().size() != layer.pixels().size() || made->piece_bytes != piece ||
                     !std::equal(copy.pixels().begin() + begin, copy.pixels().begin() + end, layer.pixels().begin() + begin);
        }
        EXPECT_EQ(deflated, changed);
        if (edit == Edit::None) {
          EXPECT_EQ(deflated, 0u);
        }
        copy.keep_block(made);
        EXPECT_FALSE(copy.block_base().block);  // forgotten once the block is kept
        layer = copy;
      }
    }
  }
  set_pixel_threads(0);
}

// A copy of a copy that kept no block takes its base from further back; the
// base is held weakly: pixels nothing else holds are not kept for it.
TEST(LayerBlock, BaseIsTheNearestEarlierKeptBlockStillHeld) {
  Layer saved{"base", seeded_pixels(64 * 64 * 4, 3), 1.0f, true};
  EXPECT_FALSE(saved.block_base().block);
  saved.keep_block(worked_block(saved, 64));
  Layer first = saved;
  first.mutable_pixels()[0] ^= 1;
  Layer second = first;
  second.mutable_pixels()[1] ^= 1;
  EXPECT_EQ(second.block_base().pixels.get(), &saved.pixels());
  EXPECT_EQ(second.block_base().block, saved.kept_block());
  // Written in place (nothing else shares it): still the same base.
  Layer alone = second;
  second = Layer{};
  alone.mutable_pixels()[2] ^= 1;
  EXPECT_EQ(alone.block_base().block, saved.kept_block());
  saved = Layer{};
  first = Layer{};
  EXPECT_FALSE(alone.block_base().block);
  EXPECT_FALSE(alone.block_base().pixels);
}

// Pixels replaced by new ones made from them leave the layer as a write
// through mutable_pixels() would: the same base, a new content stamp, no
// kept block; their block is made from the base's; the other holders' pixels
// stay as they were.
TEST(LayerBlock, ReplacedPixelsKeepTheBaseACopyOnWriteRecords) {
  Layer saved{"base", seeded_pixels(64 * 64 * 4, 5), 1.0f, true};
  saved.keep_block(worked_block(saved, 64));
  const Bytes saved_pixels = saved.pixels();
  struct Case {
    const char* name;
    // The layer to write, with whatever else holds its pixels.
    std::function<std::pair<Layer, std::vector<Layer>>()> make;
  };
  const Case cases[] = {
      {"shared, its block kept", [&] { return std::pair{saved, std::vector<Layer>{}}; }},
      {"shared, no block, a base further back",
       [&] {
         Layer first = saved;
         first.mutable_pixels()[0] ^= 1;
         return std::pair{first, std::vector<Layer>{first}};
       }},
      {"alone, a base further back",
       [&] {
         Layer alone = saved;
         alone.mutable_pixels()[1] ^= 1;
         return std::pair{alone, std::vector<Layer>{}};
       }},
      {"alone, its block kept",
       [&] {
         Layer alone{"base", seeded_pixels(64 * 64 * 4, 6), 1.0f, true};
         alone.keep_block(worked_block(alone, 64));
         return std::pair{alone, std::vector<Layer>{}};
       }},
  };
  const auto new_pixel = [](std::uint8_t byte, std::size_t i) { return i % 4096 < 64 ? byte ^ 0x5a : byte; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [written, written_holders] = c.make();
    Bytes& pixels = written.mutable_pixels();
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(new_pixel(pixels[i], i));

    auto [replaced, holders] = c.make();
    const Bytes old = replaced.pixels();
    const std::uint64_t stamp = replaced.content_stamp();
    replaced.replace_pixels([&](const Bytes& from, Bytes& fresh) {
      ASSERT_EQ(fresh.size(), from.size());
      for (std::size_t i = 0; i < from.size(); ++i) fresh[i] = static_cast<std::uint8_t>(new_pixel(from[i], i));
    });
    EXPECT_EQ(replaced.pixels(), written.pixels());
    EXPECT_NE(replaced.content_stamp(), stamp);
    EXPECT_FALSE(replaced.kept_block());
    EXPECT_FALSE(replaced.pixels_shared());
    EXPECT_EQ(replaced.block_base().pixels, written.block_base().pixels);
    EXPECT_EQ(replaced.block_base().block, written.block_base().block);
    for (const Layer& holder : holders) EXPECT_EQ(holder.pixels(), old);
    EXPECT_EQ(saved.pixels(), saved_pixels);
    const auto made = worked_block(replaced, 64);
    ASSERT_TRUE(made);
    auto literal = layer_block_of(replaced.pixels(), 64);
    ASSERT_TRUE(literal);
    expect_same_block(*made, *literal);
  }
}

}  // namespace
}  // namespace tessaryn
