// fill: blends one colour over every pixel of the active layer.

#include "document/handlers.hpp"
#include "tessaryn/convert.hpp"
#include "tessaryn/pixels.hpp"

namespace tessaryn {

Result<void> handle(Canvas& canvas, const Fill& command) {
  auto rgb = parse_color(command.color);
  if (!rgb) return std::unexpected(rgb.error());
  const Rgba source{rgb->r, rgb->g, rgb->b, alpha_byte(command.opacity)};
  auto target = CanvasInternals::active_pixels(canvas);
  if (!target) return std::unexpected(target.error());
  fill_pixels(*target, source);
  return {};
}

bool check(ReplayProbe& probe, const Fill& command) {
  return parse_color(command.color) && probe.has_active_layer();
}

}  // namespace tessaryn
