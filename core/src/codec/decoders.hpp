#pragma once
// One decoder and encoder per library; each library's header is included by
// its own source file only.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "tessaryn/codec.hpp"

namespace tessaryn::codec {

// Each decoder takes bytes that start with its format's signature and yields
// straight RGBA8, or nullopt for damaged, truncated or oversized input.
std::optional<DecodedImage> decode_png(std::span<const std::uint8_t> bytes);
std::optional<DecodedImage> decode_jpeg(std::span<const std::uint8_t> bytes);
std::optional<DecodedImage> decode_webp(std::span<const std::uint8_t> bytes);

// PNG encoders of a valid image (8-bit RGBA, adaptive filters, fastest
// compression, no ancillary chunks): by bands of rows run through `run` (on
// the calling thread when empty) and deflate_fast_piece, which encode_png
// uses, and in one piece through libpng at zlib's level 1, the reference it
// is held against. Both pick the same filter for every row; the compressed
// bytes differ.
Result<std::vector<std::uint8_t>> encode_png_bands(const RgbaImage& image, const RangeRunner& run);
Result<std::vector<std::uint8_t>> encode_png_bands(const RgbaRows& rows, const RangeRunner& run);
Result<std::vector<std::uint8_t>> encode_png_whole(const RgbaImage& image);
// Whether a picture of these dimensions may be decoded (both sides at least 1,
// at most kMaxDecodedPixels in all).
inline bool decodable_size(std::uint64_t width, std::uint64_t height) {
  return width >= 1 && height >= 1 && width <= kMaxDecodedPixels && height <= kMaxDecodedPixels &&
         width * height <= kMaxDecodedPixels;
}

}  // namespace tessaryn::codec
