/*
 * Turns image data into a decoded picture. decode_image_data base64-decodes text and hands the
 * bytes to decode_image_bytes, which picks the PNG, JPEG or WebP decoder by the file's leading
 * signature bytes. Bad base64, an unknown signature or running out of memory all give nullopt.
 */
#include <algorithm>
#include <array>
#include <new>

#include "decoders.hpp"
#include "tessaryn/base64.hpp"

namespace tessaryn {
namespace {

bool starts_with(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> prefix) {
  // The size test comes first so std::equal never reads past the end of bytes.
  return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

constexpr std::array<std::uint8_t, 8> kPngSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr std::array<std::uint8_t, 3> kJpegSignature = {0xff, 0xd8, 0xff};
constexpr std::array<std::uint8_t, 4> kRiff = {'R', 'I', 'F', 'F'};
constexpr std::array<std::uint8_t, 4> kWebp = {'W', 'E', 'B', 'P'};

}  // namespace

std::optional<DecodedImage> decode_image_bytes(std::span<const std::uint8_t> bytes) {
  // A picture within the pixel cap may still be more than memory allows;
  // that too is a picture that cannot be decoded.
  try {
    if (starts_with(bytes, kPngSignature)) return codec::decode_png(bytes);
    if (starts_with(bytes, kJpegSignature)) return codec::decode_jpeg(bytes);
    // A WebP file is "RIFF", four size bytes, then "WEBP" at offset 8, so 12 bytes are needed.
    if (starts_with(bytes, kRiff) && bytes.size() >= 12 && starts_with(bytes.subspan(8), kWebp)) {
      return codec::decode_webp(bytes);
    }
  } catch (const std::bad_alloc&) {
  }
  return std::nullopt;
}

std::optional<DecodedImage> decode_image_data(std::string_view text) {
  // Text that is not valid base64 fails here, before any decoder runs.
  const auto bytes = base64_decode(text);
  if (!bytes) return std::nullopt;
  return decode_image_bytes(*bytes);
}

}  // namespace tessaryn
