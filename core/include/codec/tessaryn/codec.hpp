#pragma once
// Image codecs, memory to memory: decoding PNG, JPEG and WebP to straight
// 8-bit RGBA, and encoding straight 8-bit RGBA as PNG, JPEG or lossless WebP.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "tessaryn/result.hpp"

namespace tessaryn {

// A decoded picture: width and height at least 1, pixels straight RGBA8,
// row-major from the top-left, width * height * 4 bytes.
struct DecodedImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;
};

// Largest decoded picture, in pixels (8192 x 8192, 256 MiB of RGBA). The
// dimensions are read before any pixel memory is taken; a bigger picture is
// undecodable.
inline constexpr std::uint64_t kMaxDecodedPixels = std::uint64_t{8192} * 8192;

// Decodes PNG, JPEG or WebP bytes, recognised by their leading signature. Any
// colour type and depth becomes RGBA8: grey and palette expanded, a tRNS entry
// made alpha, 16-bit samples scaled to 8 bits, missing alpha set to 255; no
// gamma or colour-profile conversion is applied. Other formats, truncated or
// damaged data and pictures above kMaxDecodedPixels give nullopt.
std::optional<DecodedImage> decode_image_bytes(std::span<const std::uint8_t> bytes);

// `decode_image_bytes` of the canonical base64 text `text` (see base64_decode).
// It never says why it failed.
std::optional<DecodedImage> decode_image_data(std::string_view text);

// A read-only straight RGBA8 picture handed to an encoder:
// `pixels.size()` must be width * height * 4.
struct RgbaImage {
  std::span<const std::uint8_t> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Runs body(begin, end) over consecutive ranges that together cover
// 0 .. count, in any order and on any threads, and returns when all are done.
// An encoder handed one splits its work into pieces that do not depend on
// each other, so its bytes are the same however the pieces are run.
using RangeRunner =
    std::function<void(std::size_t count, const std::function<void(std::size_t begin, std::size_t end)>& body)>;

// PNG: colour type 6 (RGBA), depth 8, zlib level 1, adaptive filtering (all
// five filters tried per row), no ancillary chunks. Bands of rows are
// filtered and compressed apart, through `run` when one is given.
Result<std::vector<std::uint8_t>> encode_png(const RgbaImage& image, const RangeRunner& run = nullptr);

// A straight RGBA8 picture made a band of rows at a time, for an encoder
// that uses each band while it is in the cache: fill(first, count, out)
// writes rows first .. first + count - 1 (width * 4 bytes each) to `out`.
// It is called from several threads at once, for different rows, and must
// give a row the same bytes each time (a band's encoder makes the row above
// it again).
struct RgbaRows {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::function<void(std::size_t first, std::size_t count, std::uint8_t* out)> fill;
};

// encode_png of the picture `rows` makes: the same file.
Result<std::vector<std::uint8_t>> encode_png_rows(const RgbaRows& rows, const RangeRunner& run = nullptr);

// Baseline JPEG of red, green and blue (alpha is dropped, not composited),
// YCbCr with every component at full resolution (4:4:4), IJG quality scale;
// `quality` 0 acts as 1 and above 100 as 100.
inline constexpr std::uint8_t kDefaultJpegQuality = 90;
Result<std::vector<std::uint8_t>> encode_jpeg(const RgbaImage& image, std::uint8_t quality);

// Lossless WebP that keeps every pixel exactly, colour under alpha 0 included.
Result<std::vector<std::uint8_t>> encode_webp_lossless(const RgbaImage& image);

// --- export -----------------------------------------------------------------

// The formats a canvas exports to.
enum class ExportFormat : std::uint8_t { Png, Jpeg, Webp };

}  // namespace tessaryn
