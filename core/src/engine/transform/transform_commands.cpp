// The translate, rotate, scale and flip commands on the active layer.

#include "document/handlers.hpp"
#include "tessaryn/raster/transform.hpp"

namespace tessaryn {

Result<void> handle(Canvas& canvas, const Translate& command) {
  auto target = CanvasInternals::active_pixels(canvas);
  if (!target) return std::unexpected(target.error());
  translate_pixels(*target, command.dx, command.dy);
  return {};
}

Result<void> handle(Canvas& canvas, const Rotate& command) {
  auto target = CanvasInternals::active_pixels(canvas);
  if (!target) return std::unexpected(target.error());
  const float cx = command.cx.value_or(static_cast<float>(canvas.width()) * 0.5f);
  const float cy = command.cy.value_or(static_cast<float>(canvas.height()) * 0.5f);
  rotate_pixels(*target, cx, cy, command.angle);
  return {};
}

Result<void> handle(Canvas& canvas, const Scale& command) {
  auto target = CanvasInternals::active_pixels(canvas);
  if (!target) return std::unexpected(target.error());
  const float cx = command.cx.value_or(static_cast<float>(canvas.width()) * 0.5f);
  const float cy = command.cy.value_or(static_cast<float>(canvas.height()) * 0.5f);
  scale_pixels(*target, cx, cy, command.sx, command.sy.value_or(command.sx));
  return {};
}

// An unknown direction (case counts) is no error: the layer stays as it is.
Result<void> handle(Canvas& canvas, const Flip& command) {
  auto target = CanvasInternals::active_pixels(canvas);
  if (!target) return std::unexpected(target.error());
  if (command.direction == "vertical") flip_rows(*target);
  if (command.direction == "horizontal") flip_columns(*target);
  return {};
}

bool check(ReplayProbe& probe, const Translate&) { return probe.has_active_layer(); }
bool check(ReplayProbe& probe, const Rotate&) { return probe.has_active_layer(); }
bool check(ReplayProbe& probe, const Scale&) { return probe.has_active_layer(); }
bool check(ReplayProbe& probe, const Flip&) { return probe.has_active_layer(); }

}  // namespace tessaryn
