#pragma once
// Vector paths and Bézier curves turned into polylines and stroke points.

#include <span>
#include <vector>

#include "tessaryn/commands.hpp"

namespace tessaryn {

struct PathPoint {
  float x = 0.0f;
  float y = 0.0f;
  bool operator==(const PathPoint&) const = default;
};

// One polyline for the whole path. The current point starts at (0, 0) and is
// never emitted by itself; move_to appends its point like line_to (sub-paths
// are joined by a straight piece); quad_to appends 8 points and cubic_to 12,
// the last being the end point; close appends the first point of the whole
// polyline (nothing while it is empty).
std::vector<PathPoint> flatten_path(std::span<const PathSegment> segments);

// One stroke point per polyline point, pressure 1 and no opacity.
std::vector<StrokePoint> polyline_to_stroke_points(std::span<const PathPoint> polyline);

// Samples a quadratic (3 control points) or cubic (4) Bézier curve at
// t = i / steps for i = 0 .. steps: steps + 1 points, position and pressure
// blended alike. Opacity is blended only when the first three control points
// all carry one: cubically when the fourth does too, otherwise quadratically
// from the first three. `control` must hold 3 or 4 points.
std::vector<StrokePoint> sample_bezier(std::span<const StrokePoint> control, std::uint32_t steps);

}  // namespace tessaryn
