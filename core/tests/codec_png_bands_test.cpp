// The band-parallel PNG encoder against libpng's: the same pixels back, the
// same filter for every row, the same header and chunk kinds.

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "decoders.hpp"
#include "tessaryn/zlib.hpp"

namespace tessaryn {
namespace {

struct Chunk {
  std::string type;
  std::vector<std::uint8_t> data;
};

std::uint32_t be32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// The chunks of a PNG file, each CRC checked.
std::vector<Chunk> chunks_of(const std::vector<std::uint8_t>& file) {
  std::vector<Chunk> chunks;
  for (std::size_t at = 8; at + 12 <= file.size();) {
    const std::uint32_t length = be32(&file[at]);
    const std::span<const std::uint8_t> typed(&file[at + 4], length + 4);
    EXPECT_EQ(be32(&file[at + 8 + length]), crc32_of(typed));
    chunks.push_back({std::string(typed.begin(), typed.begin() + 4),
                      std::vector<std::uint8_t>(typed.begin() + 4, typed.end())});
    at += 12 + length;
  }
  return chunks;
}

// The filter byte of every row, from the inflated IDAT stream.
std::vector<std::uint8_t> filters_of(const std::vector<Chunk>& chunks, std::uint32_t width) {
  std::vector<std::uint8_t> stream;
  for (const Chunk& chunk : chunks) {
    if (chunk.type == "IDAT") stream.insert(stream.end(), chunk.data.begin(), chunk.data.end());
  }
  const auto raw = zlib_inflate(stream);
  EXPECT_TRUE(raw.has_value());
  std::vector<std::uint8_t> filters;
  if (!raw) return filters;
  const std::size_t stride = std::size_t{width} * 4 + 1;
  for (std::size_t at = 0; at < raw->size(); at += stride) filters.push_back((*raw)[at]);
  return filters;
}

std::vector<std::string> kinds(const std::vector<Chunk>& chunks) {
  std::vector<std::string> names;
  for (const Chunk& chunk : chunks) {
    if (names.empty() || names.back() != chunk.type) names.push_back(chunk.type);
  }
  return names;
}

TEST(PngBands, Adler32EqualsZlibs) {
  // Lengths around the 32-byte steps and the runs between reductions; all
  // 0xff bytes give the largest sums the runs must hold.
  std::mt19937 rng(5);
  std::vector<std::uint8_t> noise(3 * 5552 + 100), full(noise.size(), 0xff);
  for (std::uint8_t& byte : noise) byte = static_cast<std::uint8_t>(rng());
  for (const std::size_t length : {0u, 1u, 31u, 32u, 33u, 5535u, 5536u, 5537u, 5552u, 5600u, 11072u, 16756u}) {
    for (const auto* data : {&noise, &full}) {
      const std::span<const std::uint8_t> bytes(data->data(), length);
      EXPECT_EQ(adler32_of(bytes), adler32(1, bytes.data(), static_cast<uInt>(length)))
          << length << (data == &full ? " bytes of 0xff" : " random bytes");
    }
  }
}

TEST(PngBands, SameFiltersAndPixelsAsLibpng) {
  struct Case {
    const char* name;
    std::uint32_t width, height;
    int pattern;  // 0 noise, 1 smooth, 2 flat with edges, 3 mixed rows, 4 painting
  };
  const Case cases[] = {
      {"one pixel", 1, 1, 0},     {"narrow noise", 3, 40, 0},       {"smooth", 61, 37, 1},
      {"edges", 17, 23, 2},       {"many bands", 300, 1000, 3},      {"wide row", 5000, 3, 1},
      {"painting in bands", 700, 800, 4},
      // Rows of 32, 36, 52 and 84 bytes: after the first pixel, rows that
      // end inside, at and past the 16- and 32-byte lanes.
      {"noise, 8 wide", 8, 30, 0},  {"noise, 9 wide", 9, 30, 0},        {"painting, 13 wide", 13, 40, 4},
      {"noise, 21 wide", 21, 30, 0}, {"mixed, 21 wide", 21, 60, 3},
  };
  std::mt19937 rng(23);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> pixels(std::size_t{c.width} * c.height * 4);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
      const std::size_t x = i / 4 % c.width, y = i / 4 / c.width;
      const int pattern = c.pattern == 3 ? static_cast<int>(y % 3) : c.pattern;
      const auto noise = static_cast<std::uint8_t>(rng());
      if (pattern == 0) pixels[i] = noise;
      if (pattern == 1) pixels[i] = static_cast<std::uint8_t>(x * 3 + y * (i % 4) + (noise & 3));
      if (pattern == 2) pixels[i] = static_cast<std::uint8_t>((x / 5 + y / 7) % 2 ? 200 : 30 + (i % 4));
      // Gradients with a little noise, squares, translucent stripes.
      if (pattern == 4) {
        const std::size_t value[4] = {x * 255 / c.width, (x / 64 + y / 64) % 2 * 120, y * 255 / c.height,
                                      (x + y) % 512 < 400 ? 255u : 128u};
        pixels[i] = static_cast<std::uint8_t>(value[i % 4] + (i % 4 == 3 ? 0 : noise >> 5));
      }
    }
    const RgbaImage image{pixels, c.width, c.height};
    const auto reference = codec::encode_png_whole(image);
    ASSERT_TRUE(reference.has_value());
    const auto expected_chunks = chunks_of(*reference);
    // On the calling thread, and each band on a thread of its own, started
    // last band first.
    const RangeRunner apart = [](std::size_t count, const std::function<void(std::size_t, std::size_t)>& body) {
      std::vector<std::thread> threads;
      for (std::size_t k = count; k-- > 0;) threads.emplace_back([&body, k] { body(k, k + 1); });
      for (std::thread& thread : threads) thread.join();
    };
    for (const RangeRunner& run : {RangeRunner{}, apart}) {
      const auto encoded = encode_png(image, run);
      ASSERT_TRUE(encoded.has_value());
      const auto chunks = chunks_of(*encoded);
      EXPECT_EQ(kinds(chunks), kinds(expected_chunks));
      EXPECT_EQ(chunks.front().data, expected_chunks.front().data);  // IHDR
      EXPECT_EQ(filters_of(chunks, c.width), filters_of(expected_chunks, c.width));
      const auto decoded = decode_image_bytes(*encoded);
      ASSERT_TRUE(decoded.has_value());
      EXPECT_EQ(decoded->pixels, pixels);
      // The same picture made a band at a time gives the same file.
      const RgbaRows rows{c.width, c.height, [&](std::size_t first, std::size_t count, std::uint8_t* out) {
                            const std::size_t row_bytes = std::size_t{c.width} * 4;
                            std::copy_n(pixels.data() + first * row_bytes, count * row_bytes, out);
                          }};
      EXPECT_EQ(encode_png_rows(rows, run).value(), *encoded);
    }
  }
}

}  // namespace
}  // namespace tessaryn
