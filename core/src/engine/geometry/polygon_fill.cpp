// fill_path, and the polygon fill on the active layer it shares with the polygon shape.

#include "geometry/polygon_fill.hpp"

#include "document/handlers.hpp"
#include "paint/paint_ahead.hpp"
#include "tessaryn/convert.hpp"

namespace tessaryn {

namespace {

// fill_polygon does not count vertices, so fill_path refuses short lists itself.
constexpr const char* kFillPathTooFewVertices = "fill_path requires at least 3 vertices";

}  // namespace

// The colour is parsed before the layer is looked up, so a bad colour is reported even with no
// active layer.
Result<void> fill_polygon(Canvas& canvas, std::span<const StrokePoint> vertices, std::string_view color, float opacity,
                          const void* command) {
  auto rgb = parse_color(color);
  if (!rgb) return std::unexpected(rgb.error());
  const Rgba source{rgb->r, rgb->g, rgb->b, alpha_byte(opacity)};
  auto target = CanvasInternals::active_pixels(canvas);
  if (!target) return std::unexpected(target.error());
  // When runs for this command were found ahead, shape_from_ahead paints them and returns true;
  // otherwise the polygon is rasterised here.
  if (!shape_from_ahead(canvas, command, *target, source)) fill_polygon_pixels(*target, vertices, source);
  return {};
}

Result<void> handle(Canvas& canvas, const FillPath& command) {
  if (command.vertices.size() < 3) return fail(kFillPathTooFewVertices);
  return fill_polygon(canvas, command.vertices, command.color, command.opacity, &command);
}

bool check(ReplayProbe& probe, const FillPath& command) {
  // The same three conditions the handler and fill_polygon would fail on.
  return command.vertices.size() >= 3 && parse_color(command.color) && probe.has_active_layer();
}

}  // namespace tessaryn
