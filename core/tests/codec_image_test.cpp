/*
 * Tests the image decoders and encoders end to end. Decoding tests feed base64 fixtures or raw
 * bytes to decode_image_data and decode_image_bytes and compare the RGBA8 result row-major.
 * Lossless formats must match exactly and lossy ones must come within a tolerance, while other
 * formats, damaged data, non-canonical base64 and oversized headers must be refused. Encoder tests
 * make pseudo-random pixels, encode them as PNG, lossless WebP or JPEG, check the written chunk or
 * marker layout with small local parsers, and decode the result back to compare.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "codec_fixtures.hpp"
#include "tessaryn/base64.hpp"
#include "tessaryn/codec.hpp"

namespace tessaryn {
namespace {

using Pixel = std::array<int, 4>;

// The byte offset is (y * width + x) * 4. For example, x = 1 and y = 1 in a 3-wide image gives 16.
// The size_t start keeps the product from wrapping in 32 bits.
Pixel pixel_at(const DecodedImage& image, std::uint32_t x, std::uint32_t y) {
  const std::size_t i = (std::size_t{y} * image.width + x) * 4;
  return {image.pixels[i], image.pixels[i + 1], image.pixels[i + 2], image.pixels[i + 3]};
}

// Row by row, left to right, the same order in which the test cases list their expected pixels.
std::vector<Pixel> all_pixels(const DecodedImage& image) {
  std::vector<Pixel> pixels;
  for (std::uint32_t y = 0; y < image.height; ++y) {
    for (std::uint32_t x = 0; x < image.width; ++x) pixels.push_back(pixel_at(image, x, y));
  }
  return pixels;
}

// std::optional::value throws std::bad_optional_access if a fixture is not valid base64, so a
// damaged fixture fails loudly.
std::vector<std::uint8_t> fixture_bytes(const char* base64) { return base64_decode(base64).value(); }

TEST(DecodeImage, ExactFormatsGiveTheirPixelsAsRgba8) {
  struct Case {
    const char* name;
    const char* data;
    std::uint32_t width, height;
    std::vector<Pixel> pixels;
  };
  // Two-bit grey levels scale by 85, so level 2 becomes 170. For 16-bit samples, 0x8080 = 32896
  // gives exactly 128 and 0x1234 = 4660 gives 18.13, so 18. A palette entry with no tRNS value is
  // opaque (255).
  const Case cases[] = {
      {"grey 8-bit", fixtures::kGrey8Png, 3, 2,
       {{0, 0, 0, 255}, {128, 128, 128, 255}, {255, 255, 255, 255},
        {17, 17, 17, 255}, {34, 34, 34, 255}, {51, 51, 51, 255}}},
      {"grey 2-bit, levels 0..3", fixtures::kGrey2Png, 4, 1,
       {{0, 0, 0, 255}, {85, 85, 85, 255}, {170, 170, 170, 255}, {255, 255, 255, 255}}},
      {"grey with alpha", fixtures::kGreyalphaPng, 2, 1, {{10, 10, 10, 20}, {200, 200, 200, 0}}},
      {"2-bit palette with tRNS (0, 128, none)", fixtures::kPaletteTrnsPng, 3, 1,
       {{255, 0, 0, 0}, {0, 255, 0, 128}, {0, 0, 255, 255}}},
      {"RGB with tRNS key (1, 2, 3)", fixtures::kRgbTrnsPng, 2, 1, {{1, 2, 3, 0}, {4, 5, 6, 255}}},
      // 16-bit samples scale to round(v * 255 / 65535).
      {"16-bit RGBA: ffff 8080 0000 1234, 1234 0000 ffff 8080", fixtures::kRgba16Png, 2, 1,
       {{255, 128, 0, 18}, {18, 0, 255, 128}}},
      // Written by libwebp's simple lossless call, which zeroes colour under alpha 0.
      {"lossless WebP", fixtures::kLosslessWebp, 3, 2,
       {{10, 20, 30, 255}, {40, 50, 60, 128}, {0, 0, 0, 0},
        {1, 2, 3, 4}, {250, 251, 252, 253}, {0, 0, 0, 0}}},
  };
  // ASSERT_TRUE returns from the whole test, so one failed decode skips every later case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto image = decode_image_data(c.data);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->width, c.width);
    EXPECT_EQ(image->height, c.height);
    EXPECT_EQ(all_pixels(*image), c.pixels);
  }
}

// Every pixel gets a distinct red and green pair, for example (8, 8) becomes (160, 160, 16, 247),
// so any pixel put in the wrong place by deinterlacing shows up. Nine is one past the 8×8 Adam7
// tile, so the last row and column are partial tiles.
TEST(DecodeImage, InterlacedPngIsDeinterlaced) {
  const auto image = decode_image_data(fixtures::kInterlacedPng);
  ASSERT_TRUE(image.has_value());
  ASSERT_EQ(image->width, 9u);
  ASSERT_EQ(image->height, 9u);
  for (int y = 0; y < 9; ++y) {
    for (int x = 0; x < 9; ++x) {
      ASSERT_EQ(pixel_at(*image, x, y), (Pixel{x * 20, y * 20, x + y, 255 - x})) << x << "," << y;
    }
  }
}

// Lossy pictures made of one flat colour come back within a few levels of it.
TEST(DecodeImage, LossyFormatsComeBackNearTheirColour) {
  struct Case {
    const char* name;
    const char* data;
    std::uint32_t width, height;
    Pixel colour;
    bool alpha_ramp;  // alpha = 16 * column, stored losslessly
  };
  const Case cases[] = {
      {"grey JPEG", fixtures::kGreyJpg, 8, 8, {100, 100, 100, 255}, false},
      {"colour JPEG", fixtures::kColourJpg, 16, 16, {200, 50, 30, 255}, false},
      {"Adobe CMYK JPEG (255, 128, 0, 200)", fixtures::kCmykJpg, 8, 8, {200, 100, 0, 255}, false},
      {"lossy WebP", fixtures::kLossyWebp, 16, 16, {200, 50, 30, 255}, false},
      {"lossy WebP with alpha", fixtures::kAlphaWebp, 16, 16, {200, 50, 30, 0}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto image = decode_image_data(c.data);
    ASSERT_TRUE(image.has_value());
    ASSERT_EQ(image->width, c.width);
    ASSERT_EQ(image->height, c.height);
    for (std::uint32_t y = 0; y < c.height; ++y) {
      for (std::uint32_t x = 0; x < c.width; ++x) {
        const Pixel p = pixel_at(*image, x, y);
        // Only the colour channels get the tolerance of 4 levels; alpha is checked exactly on the
        // next line.
        for (int ch = 0; ch < 3; ++ch) ASSERT_LE(std::abs(p[ch] - c.colour[ch]), 4) << x << "," << y;
        // With alpha_ramp set, column 15 must read 240. Every other case must be fully opaque.
        ASSERT_EQ(p[3], c.alpha_ramp ? static_cast<int>(x * 16) : 255) << x << "," << y;
      }
    }
  }
}

// Each input must be refused both as raw bytes and as base64 text, so both entry points reject on
// content rather than on encoding.
TEST(DecodeImage, RefusesOtherFormatsAndDamagedData) {
  const std::vector<std::uint8_t> gif = {
      'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 0xff, 0xff, 0xff, 0x21, 0xf9,
      4,   1,   0,   0,   0,   0,   0x2c, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 1, 0, 0x3b};
  const std::vector<std::uint8_t> bmp = {
      'B', 'M', 58, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 24, 0,
      0,   0,   0,  0, 0, 0, 4, 0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 0};
  // Keeps floor(size * keep) bytes. For example, a 1000-byte fixture cut at 0.5 keeps 500.
  auto cut = [](const char* data, double keep) {
    std::vector<std::uint8_t> bytes = fixture_bytes(data);
    bytes.resize(static_cast<std::size_t>(static_cast<double>(bytes.size()) * keep));
    return bytes;
  };
  // A flipped bit inside the first IDAT's data breaks that chunk's CRC.
  std::vector<std::uint8_t> bad_crc = fixture_bytes(fixtures::kGrey8Png);
  // 41 = 8 signature bytes + 25 for the IHDR chunk + 8 for IDAT's length and type. So this is
  // IDAT's first data byte only while IDAT directly follows IHDR in kGrey8Png.
  bad_crc[41] ^= 0x01;
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
  };
  const Case cases[] = {
      {"GIF", gif},
      {"BMP", bmp},
      {"empty", {}},
      {"PNG signature only", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'}},
      {"JPEG signature only", {0xff, 0xd8, 0xff}},
      {"RIFF without WEBP", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'}},
      {"PNG cut in half", cut(fixtures::kInterlacedPng, 0.5)},
      {"PNG without its IEND", cut(fixtures::kGrey8Png, 0.99)},
      {"PNG with a bad CRC", bad_crc},
      {"JPEG cut in half", cut(fixtures::kColourJpg, 0.5)},
      {"JPEG without its EOI", cut(fixtures::kColourJpg, 0.997)},
      {"WebP cut in half", cut(fixtures::kLossyWebp, 0.5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(decode_image_bytes(c.bytes).has_value());
    EXPECT_FALSE(decode_image_data(base64_encode(c.bytes)).has_value());
  }
}

// The first assert proves the untouched text decodes, so each later refusal comes only from the
// added newline or data-URL prefix.
TEST(DecodeImage, RefusesTextThatIsNotCanonicalBase64) {
  const std::string good = fixtures::kGrey8Png;
  ASSERT_TRUE(decode_image_data(good).has_value());
  EXPECT_FALSE(decode_image_data(good + "\n").has_value());
  EXPECT_FALSE(decode_image_data("data:image/png;base64," + good).has_value());
}

// Bitwise CRC-32 as PNG uses it, with the reflected polynomial 0xedb88320, starting from all ones
// and inverted at the end. Here 0u - (crc & 1u) is all ones when the low bit is set and zero
// otherwise, so the polynomial is XORed in only on odd values.
std::uint32_t crc32(const std::uint8_t* data, std::size_t size) {
  std::uint32_t crc = 0xffffffffu;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// A valid PNG whose IHDR announces a picture above the cap is refused from its
// header alone (its pixel data would not fill it, but nothing gets that far).
TEST(DecodeImage, RefusesPicturesAboveThePixelCap) {
  struct Case {
    std::uint32_t width, height;
  };
  // Each case goes one past 8192 on one side, or is 2^24 wide and only 5 high.
  for (const Case c : {Case{8193, 8192}, Case{8192, 8193}, Case{1u << 24, 5}}) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    // Starts from a real 1×1 PNG, so the chunk layout matches what the decoder expects and only
    // the size is changed.
    std::vector<std::uint8_t> big = encode_png({std::vector<std::uint8_t>(4, 0), 1, 1}).value();
    // IHDR: length at 8, type at 12, data at 16 (width, height), CRC at 29.
    auto put32 = [&](std::size_t at, std::uint32_t v) {
      for (int i = 0; i < 4; ++i) big[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
    };
    put32(16, c.width);
    put32(20, c.height);
    // The CRC covers the 4 type bytes and 13 IHDR data bytes, 17 bytes from offset 12, so it sits
    // at 12 + 17 = 29.
    put32(29, crc32(big.data() + 12, 17));
    EXPECT_FALSE(decode_image_bytes(big).has_value());
  }
}

// --- encoders --------------------------------------------------------------

// A pseudo-random picture with every alpha class: 0 (with colour), partial, 255.
std::vector<std::uint8_t> noise_pixels(std::uint32_t width, std::uint32_t height) {
  // A linear congruential generator modulo 2^32 through unsigned wraparound. The top byte of the
  // state is taken because the low bits of a power-of-two modulus generator repeat quickly.
  std::vector<std::uint8_t> pixels(std::size_t{width} * height * 4);
  std::uint32_t state = 12345;
  for (auto& byte : pixels) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<std::uint8_t>(state >> 24);
  }
  // A 16-byte stride is four pixels. Pixels 0, 4, 8 and so on get alpha 0 and keep their random
  // colour, and pixels 1, 5, 9 and so on get 255. The rest keep random alpha.
  for (std::size_t i = 3; i < pixels.size(); i += 16) pixels[i] = 0;
  for (std::size_t i = 7; i < pixels.size(); i += 16) pixels[i] = 255;
  return pixels;
}

// Offset points at the chunk's data, 8 bytes past the chunk's start.
struct Chunk {
  std::string type;
  std::size_t offset;  // of the chunk data
  std::uint32_t length;
};

std::uint32_t be32(const std::vector<std::uint8_t>& b, std::size_t i) {
  return (std::uint32_t{b[i]} << 24) | (std::uint32_t{b[i + 1]} << 16) | (std::uint32_t{b[i + 2]} << 8) | b[i + 3];
}

// Skips the 8-byte signature. Each chunk takes 12 bytes of length, type and CRC plus its data, so
// an IHDR at 8 with length 13 puts the next chunk at 33. The loop stops when fewer than 12 bytes
// remain, and CRCs are not checked.
std::vector<Chunk> png_chunks(const std::vector<std::uint8_t>& png) {
  std::vector<Chunk> chunks;
  for (std::size_t i = 8; i + 12 <= png.size();) {
    const std::uint32_t length = be32(png, i);
    chunks.push_back({std::string(png.begin() + i + 4, png.begin() + i + 8), i + 8, length});
    i += 12 + std::size_t{length};
  }
  return chunks;
}

TEST(EncodePng, RoundTripsRgba8WithOnlyCriticalChunks) {
  struct Case {
    std::uint32_t width, height;
  };
  for (const Case c : {Case{1, 1}, Case{3, 7}, Case{64, 5}, Case{257, 3}}) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    const std::vector<std::uint8_t> pixels = noise_pixels(c.width, c.height);
    const auto png = encode_png({pixels, c.width, c.height});
    ASSERT_TRUE(png.has_value()) << png.error().message;
    const std::vector<Chunk> chunks = png_chunks(*png);
    ASSERT_GE(chunks.size(), 3u);
    EXPECT_EQ(chunks.front().type, "IHDR");
    // IHDR data holds width (0–3), height (4–7), bit depth (8), colour type (9), compression (10),
    // filter (11) and interlace (12).
    EXPECT_EQ((*png)[chunks.front().offset + 8], 8);  // bit depth
    EXPECT_EQ((*png)[chunks.front().offset + 9], 6);  // colour type RGBA
    EXPECT_EQ((*png)[chunks.front().offset + 12], 0);  // not interlaced
    EXPECT_EQ(chunks.back().type, "IEND");
    // Every chunk between IHDR and IEND must be IDAT, so no ancillary chunk is written.
    for (std::size_t i = 1; i + 1 < chunks.size(); ++i) EXPECT_EQ(chunks[i].type, "IDAT");
    const auto back = decode_image_bytes(*png);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->width, c.width);
    EXPECT_EQ(back->height, c.height);
    EXPECT_TRUE(back->pixels == pixels);
  }
}

// noise_pixels leaves random colour under alpha 0, so an exact match shows the encoder keeps that
// colour rather than zeroing it.
TEST(EncodeWebp, RoundTripsEveryPixelIncludingColourUnderAlphaZero) {
  struct Case {
    std::uint32_t width, height;
  };
  for (const Case c : {Case{1, 1}, Case{3, 7}, Case{64, 5}, Case{257, 3}}) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    const std::vector<std::uint8_t> pixels = noise_pixels(c.width, c.height);
    const auto webp = encode_webp_lossless({pixels, c.width, c.height});
    ASSERT_TRUE(webp.has_value()) << webp.error().message;
    const auto back = decode_image_bytes(*webp);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->width, c.width);
    EXPECT_EQ(back->height, c.height);
    EXPECT_TRUE(back->pixels == pixels);
  }
}

// The SOF marker's component table: (id, sampling byte, table) per component.
std::vector<std::uint8_t> jpeg_sampling_bytes(const std::vector<std::uint8_t>& jpeg, int* sof_marker) {
  // Walks segments from offset 2, just past the SOI marker. Each segment is 2 marker bytes plus a
  // length that counts its own two bytes. It returns empty when a marker byte is not 0xff or no
  // SOF appears, and sets *sof_marker only when an SOF is found.
  for (std::size_t i = 2; i + 4 <= jpeg.size();) {
    if (jpeg[i] != 0xff) return {};
    const int marker = jpeg[i + 1];
    const std::size_t length = (std::size_t{jpeg[i + 2]} << 8) | jpeg[i + 3];
    // C0–CF are SOF markers except C4 (Huffman tables), C8 (reserved) and CC (arithmetic
    // conditioning).
    if (marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc) {
      *sof_marker = marker;
      std::vector<std::uint8_t> sampling;
      const int components = jpeg[i + 9];
      // After the length (2 bytes), precision (1), height (2), width (2) and component count at i
      // + 9, each component has 3 bytes starting at i + 10, with its sampling byte second.
      for (int c = 0; c < components; ++c) sampling.push_back(jpeg[i + 11 + 3 * c]);
      return sampling;
    }
    i += 2 + length;
  }
  return {};
}

TEST(EncodeJpeg, IsBaseline444AndDropsAlpha) {
  std::vector<std::uint8_t> pixels(16 * 16 * 4);
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    pixels[i] = 200, pixels[i + 1] = 50, pixels[i + 2] = 30;
    pixels[i + 3] = static_cast<std::uint8_t>(i);  // any alpha, even 0, is ignored
  }
  const auto jpeg = encode_jpeg({pixels, 16, 16}, kDefaultJpegQuality);
  ASSERT_TRUE(jpeg.has_value()) << jpeg.error().message;
  int sof = 0;
  // 0x11 means sampling factors of 1 across and 1 down for each of the three components, so chroma
  // is not subsampled.
  EXPECT_EQ(jpeg_sampling_bytes(*jpeg, &sof), (std::vector<std::uint8_t>{0x11, 0x11, 0x11}));
  EXPECT_EQ(sof, 0xc0);  // SOF0: baseline
  const auto back = decode_image_bytes(*jpeg);
  ASSERT_TRUE(back.has_value());
  for (const Pixel& p : all_pixels(*back)) {
    EXPECT_NEAR(p[0], 200, 3);
    EXPECT_NEAR(p[1], 50, 3);
    EXPECT_NEAR(p[2], 30, 3);
    EXPECT_EQ(p[3], 255);
  }
}

// Clamping is shown by 0 encoding to the same bytes as 1, and 255 to the same bytes as 100. The
// pair 90 and 50 must differ, to show quality is used at all.
TEST(EncodeJpeg, QualityIsClampedToOneThroughHundred) {
  const std::vector<std::uint8_t> pixels = noise_pixels(24, 24);
  const RgbaImage image{pixels, 24, 24};
  EXPECT_EQ(encode_jpeg(image, 0).value(), encode_jpeg(image, 1).value());
  EXPECT_EQ(encode_jpeg(image, 255).value(), encode_jpeg(image, 100).value());
  EXPECT_NE(encode_jpeg(image, 90).value(), encode_jpeg(image, 50).value());
}

// A 2×2 image needs 16 bytes, so 15 is one short. The row source cases use a zero in either of the
// first two fields, or a null filler.
TEST(Encoders, RefuseABufferOfTheWrongSize) {
  const std::vector<std::uint8_t> pixels(15);
  const RgbaImage image{pixels, 2, 2};
  EXPECT_FALSE(encode_png(image).has_value());
  EXPECT_FALSE(encode_jpeg(image, 90).has_value());
  EXPECT_FALSE(encode_webp_lossless(image).has_value());
  const auto fill = [](std::size_t, std::size_t, std::uint8_t*) {};
  for (const RgbaRows& rows : {RgbaRows{0, 2, fill}, RgbaRows{2, 0, fill}, RgbaRows{2, 2, nullptr}}) {
    EXPECT_FALSE(encode_png_rows(rows).has_value());
  }
}

}  // namespace
}  // namespace tessaryn
