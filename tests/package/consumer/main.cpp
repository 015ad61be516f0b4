// Draws one command read from JSON on a small canvas through the installed
// engine, exports it as PNG and reads the PNG back. Exits non-zero, saying
// why, when any step goes wrong.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "tessaryn/canvas.hpp"
#include "tessaryn/codec.hpp"
#include "tessaryn/command_json.hpp"
#include "tessaryn/json.hpp"

namespace {

// Prints the reason to stderr and returns 1, so main can pass the result straight out as its exit
// status.
int failed(const char* what) {
  std::fprintf(stderr, "consumer: %s\n", what);
  return 1;
}

// Packs the first four bytes most-significant first, so 00 00 00 08 gives 8; the caller must
// supply at least four bytes, which the size check before each call ensures.
std::uint32_t big_endian(std::span<const std::uint8_t> bytes) {
  return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 | std::uint32_t{bytes[2]} << 8 | bytes[3];
}

}  // namespace

int main() {
  constexpr std::uint32_t width = 8;
  constexpr std::uint32_t height = 4;
  auto canvas = tessaryn::Canvas::create(width, height, 72, "#ffffff");
  if (!canvas) return failed(canvas.error().message.c_str());

  auto json = tessaryn::parse_json(R"({"type": "rect", "x": 2, "y": 1, "width": 4, "height": 2, "fill": "#ff0000"})");
  if (!json) return failed(json.error().message.c_str());
  auto command = tessaryn::draw_command_from_json(std::move(*json));
  if (!command) return failed(command.error().message.c_str());
  // The command is wrapped as a one-element span, since apply_commands takes a sequence.
  if (auto drawn = canvas->apply_commands(std::span(&*command, 1)); !drawn) return failed(drawn.error().message.c_str());

  auto png = canvas->encode_image(tessaryn::ExportFormat::Png, std::nullopt);
  if (!png) return failed(png.error().message.c_str());
  const std::span<const std::uint8_t> bytes = *png;
  constexpr std::array<std::uint8_t, 8> signature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  constexpr std::array<std::uint8_t, 4> ihdr{'I', 'H', 'D', 'R'};
  // A PNG begins with an 8-byte signature, then the first chunk's 4-byte length, its type "IHDR"
  // at offset 12, and width and height at offsets 16 and 20; 24 bytes cover all of these.
  if (bytes.size() < 24 || !std::ranges::equal(bytes.first(8), signature) ||
      !std::ranges::equal(bytes.subspan(12, 4), ihdr))
    return failed("the export is not a PNG");
  if (big_endian(bytes.subspan(16, 4)) != width || big_endian(bytes.subspan(20, 4)) != height)
    return failed("the PNG has the wrong size");

  const auto image = tessaryn::decode_image_bytes(bytes);
  if (!image) return failed("the PNG does not decode");
  const auto pixel = [&](std::uint32_t x, std::uint32_t y) {
    // Pixels are read as four bytes each, row by row, so (3, 1) starts at (1 * 8 + 3) * 4 = 44.
    const auto at = (std::size_t{y} * width + x) * 4;
    return std::array{image->pixels[at], image->pixels[at + 1], image->pixels[at + 2], image->pixels[at + 3]};
  };
  // The rectangle covers x 2 to 5 and y 1 to 2, so (3, 1) lies inside it and (0, 0) keeps the
  // white fill.
  if (pixel(3, 1) != std::array<std::uint8_t, 4>{255, 0, 0, 255}) return failed("the rectangle is missing");
  if (pixel(0, 0) != std::array<std::uint8_t, 4>{255, 255, 255, 255}) return failed("the background is wrong");
  return 0;
}
