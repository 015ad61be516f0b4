// fill: blends one colour over every pixel of the active layer.

#include "handlers.hpp"
#include "raster/blend_span.hpp"
#include "raster/row_pool.hpp"
#include "tessaryn/convert.hpp"
#include "tessaryn/pixels.hpp"

namespace tessaryn {

// Blended, not replaced: at alpha 255 every pixel becomes the colour, below
// that the old content shows through, at alpha 0 nothing changes.
void fill_pixels(PixelView target, Rgba source) {
  if (source.a == 0) return;
  const ConstantBlend blend(source);
  const std::size_t row_bytes = std::size_t{target.width} * 4;
  parallel_rows(target.height, 16, [&](std::size_t begin, std::size_t end) {
    blend.apply(target.data + begin * row_bytes, (end - begin) * target.width);
  });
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
