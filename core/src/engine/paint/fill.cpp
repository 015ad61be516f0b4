// fill: blends one colour over every pixel of the active layer.

#include <cstring>

#include "document/handlers.hpp"
#include "tessaryn/convert.hpp"
#include "tessaryn/pixels.hpp"

namespace tessaryn {

// Blended, not replaced: at alpha 255 every pixel becomes the colour, below
// that the old content shows through, at alpha 0 nothing changes.
// The result depends on the destination pixel alone, and layers are mostly
// runs of equal pixels, so the last blend is reused while the input repeats.
void fill_pixels(PixelView target, Rgba source) {
  if (source.a == 0) return;
  const std::size_t bytes = target.byte_count();
  std::uint8_t last_in[4] = {}, last_out[4] = {};
  bool have_last = false;
  for (std::size_t i = 0; i < bytes; i += 4) {
    std::uint8_t* p = target.data + i;
    if (have_last && std::memcmp(p, last_in, 4) == 0) {
      std::memcpy(p, last_out, 4);
      continue;
    }
    std::memcpy(last_in, p, 4);
    blend_pixel(target.data, i, source, BlendMode::Normal);
    std::memcpy(last_out, p, 4);
    have_last = true;
  }
}

Result<void> handle(Canvas& canvas, const Fill& command) {
  auto rgb = parse_color(command.color);
  if (!rgb) return std::unexpected(rgb.error());
  const Rgba source{rgb->r, rgb->g, rgb->b, alpha_byte(command.opacity)};
  auto target = canvas.active_pixels();
  if (!target) return std::unexpected(target.error());
  fill_pixels(*target, source);
  return {};
}

}  // namespace tessaryn
