#pragma once
// The polygon fill on the active layer, shared by fill_path and the polygon shape.

#include <span>
#include <string_view>

#include "tessaryn/canvas.hpp"
#include "tessaryn/commands.hpp"
#include "tessaryn/raster/polygon.hpp"
#include "tessaryn/result.hpp"

namespace tessaryn {

// The polygon fill of a canvas's active layer: parses `color` (its error
// first), turns `opacity` into the alpha byte round(clamp(opacity, 0, 1) * 255),
// looks the active layer up ("layer not found: <name>") and fills with
// fill_polygon_pixels. The vertex count is not checked here (fill_path refuses
// fewer than 3 itself). `command`, the fill_path in a list, is where a
// PaintAhead may hold the polygon's runs, found ahead.
Result<void> fill_polygon(Canvas& canvas, std::span<const StrokePoint> vertices, std::string_view color, float opacity,
                          const void* command = nullptr);

}  // namespace tessaryn
