// The gradient, shadow and blur commands on the active layer.

#include <cmath>
#include <string>

#include "document/handlers.hpp"
#include "tessaryn/convert.hpp"
#include "tessaryn/raster/effects.hpp"

namespace tessaryn {

namespace {

std::unexpected<Error> bad_gradient_type(std::string_view type) {
  return fail("gradient_type must be 'linear' or 'radial', got '" + std::string(type) + "'");
}

}  // namespace

// Colours are checked before the layer and the layer before the type, so a bad colour is reported
// ahead of a missing layer.
Result<void> handle(Canvas& canvas, const Gradient& command) {
  auto start = parse_color(command.color_start);
  if (!start) return std::unexpected(start.error());
  auto end = parse_color(command.color_end);
  if (!end) return std::unexpected(end.error());
  auto target = CanvasInternals::active_pixels(canvas);
  if (!target) return std::unexpected(target.error());
  const bool linear = command.gradient_type == "linear";
  // Only the exact texts "linear" and "radial" pass.
  if (!linear && command.gradient_type != "radial") return bad_gradient_type(command.gradient_type);
  const std::uint8_t alpha = alpha_byte(command.opacity);
  if (linear) {
    linear_gradient_pixels(*target, command.x1, command.y1, command.x2, command.y2, *start, *end, alpha);
  } else {
    // A radial gradient reads x1, y1 and radius, and does not read x2 or y2.
    radial_gradient_pixels(*target, command.x1, command.y1, command.radius, *start, *end, alpha);
  }
  return {};
}

// Mirrors handle's failures as a boolean, with no colour kept.
bool check(ReplayProbe& probe, const Gradient& command) {
  return parse_color(command.color_start) && parse_color(command.color_end) && probe.has_active_layer() &&
         (command.gradient_type == "linear" || command.gradient_type == "radial");
}

Result<void> handle(Canvas& canvas, const Shadow& command) {
  auto colour = parse_color(command.color);
  if (!colour) return std::unexpected(colour.error());
  auto target = CanvasInternals::active_pixels(canvas);
  if (!target) return std::unexpected(target.error());
  // The offsets are rounded through round_sat to whole pixels.
  shadow_pixels(*target, round_sat<std::int32_t>(command.offset_x), round_sat<std::int32_t>(command.offset_y),
                command.blur_radius, *colour, clamp01(command.opacity));
  return {};
}

bool check(ReplayProbe& probe, const Shadow& command) {
  return parse_color(command.color) && probe.has_active_layer();
}

Result<void> handle(Canvas& canvas, const Blur& command) {
  // A negative radius becomes 0. fmaxf returns 0 for a NaN radius as well.
  const float radius = std::fmaxf(command.radius, 0.0f);
  // This succeeds even without an active layer, since nothing is drawn.
  if (radius < 0.5f) return {};
  auto target = CanvasInternals::active_pixels(canvas);
  if (!target) return std::unexpected(target.error());
  blur_pixels(*target, radius);
  return {};
}

// A radius below half a pixel needs no layer, so the check asks for one alone.
bool check(ReplayProbe& probe, const Blur&) { return probe.has_active_layer(); }

}  // namespace tessaryn
