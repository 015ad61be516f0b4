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

// Whether a picture of these dimensions may be decoded (both sides at least 1,
// at most kMaxDecodedPixels in all).
inline bool decodable_size(std::uint64_t width, std::uint64_t height) {
  return width >= 1 && height >= 1 && width <= kMaxDecodedPixels && height <= kMaxDecodedPixels &&
         width * height <= kMaxDecodedPixels;
}

}  // namespace tessaryn::codec
