/*
 * Turns path segments and Bézier control points into point lists for the stroke renderer, and
 * handles path_stroke and bezier with them. Flattener walks segments through std::visit, tracking
 * the current point that each curve starts from and sampling curves at fixed steps.
 * polyline_to_stroke_points and sample_bezier give the StrokePoint lists that render_stroke draws
 * and stroke_checks_pass tests; each check rebuilds the same points its handler draws, so the two
 * agree on what fails.
 */
#include "geometry/paths.hpp"

#include <cassert>
#include <variant>

#include "document/handlers.hpp"
#include "paint/stroke.hpp"

namespace tessaryn {

namespace {

// Steps of the fixed flattening of a path's curves and of a bezier command.
constexpr std::uint32_t kQuadSteps = 8;
constexpr std::uint32_t kCubicSteps = 12;
// 64 steps give 65 samples per bezier command.
constexpr std::uint32_t kBezierSteps = 64;

// Holds the output by reference; `current` is where the next curve starts.
struct Flattener {
  std::vector<PathPoint>& out;
  PathPoint current{};

  // MoveTo, LineTo and Close go through here; curve sampling pushes directly and sets `current`
  // afterwards.
  void append(PathPoint p) {
    out.push_back(p);
    current = p;
  }
  void operator()(const MoveTo& s) { append({s.x, s.y}); }
  void operator()(const LineTo& s) { append({s.x, s.y}); }
  void operator()(const QuadTo& s) {
    const PathPoint c = current;
    for (std::uint32_t k = 1; k <= kQuadSteps; ++k) {
      // 0.125 is 1 / kQuadSteps written out, so it must change with that constant; at k = 8, t = 1
      // and u = 0, so the last sample is exactly (s.x, s.y).
      const float t = static_cast<float>(k) * 0.125f;
      const float u = 1.0f - t;
      const float a = t * t, b = (u + u) * t, w = u * u;
      out.push_back({a * s.x + (b * s.cx + w * c.x), a * s.y + (b * s.cy + w * c.y)});
    }
    // Set to the exact end point, not read back from the last sample.
    current = {s.x, s.y};
  }
  void operator()(const CubicTo& s) {
    const PathPoint c = current;
    for (std::uint32_t k = 1; k <= kCubicSteps; ++k) {
      // At k = 12, t = 1 and u = 0, so every term but t3 vanishes and the last sample is the end
      // point.
      const float t = static_cast<float>(k) / 12.0f;
      const float u = 1.0f - t;
      const float u3 = (u * u) * u;
      const float three_u = u * 3.0f;
      const float three_u2t = (u * three_u) * t;
      const float three_ut2 = (three_u * t) * t;
      const float t3 = (t * t) * t;
      out.push_back({t3 * s.x + (three_ut2 * s.cx2 + (three_u2t * s.cx1 + u3 * c.x)),
                     t3 * s.y + (three_ut2 * s.cy2 + (three_u2t * s.cy1 + u3 * c.y))});
    }
    current = {s.x, s.y};
  }
  void operator()(const Close&) {
    // The first point of the whole polyline, not of the current sub-path, closes the shape.
    if (!out.empty()) append(out.front());
  }
};

}  // namespace

std::vector<PathPoint> flatten_path(std::span<const PathSegment> segments) {
  std::vector<PathPoint> polyline;
  Flattener flattener{polyline};
  // One Flattener across all segments, so the current point carries from each segment to the next.
  for (const PathSegment& segment : segments) std::visit(flattener, segment);
  return polyline;
}

std::vector<StrokePoint> polyline_to_stroke_points(std::span<const PathPoint> polyline) {
  std::vector<StrokePoint> points;
  points.reserve(polyline.size());
  for (const PathPoint& p : polyline) points.push_back(StrokePoint{p.x, p.y, 1.0f, std::nullopt});
  return points;
}

std::vector<StrokePoint> sample_bezier(std::span<const StrokePoint> control, std::uint32_t steps) {
  // Only a debug check; both handlers test the count before calling.
  assert(control.size() == 3 || control.size() == 4);
  const StrokePoint& p0 = control[0];
  const StrokePoint& p1 = control[1];
  const StrokePoint& p2 = control[2];
  const bool cubic = control.size() == 4;
  // Opacity is blended only from points that carry one; cubic blending also needs the fourth.
  const bool blend_opacity = p0.opacity && p1.opacity && p2.opacity;
  const bool cubic_opacity = blend_opacity && cubic && control[3].opacity;

  std::vector<StrokePoint> samples;
  samples.reserve(std::size_t{steps} + 1);
  for (std::uint32_t i = 0; i <= steps; ++i) {
    // With steps = 64, i = 32 gives t = 0.5, where the quadratic weights u², 2ut and t² are 0.25,
    // 0.5 and 0.25.
    const float t = static_cast<float>(i) / static_cast<float>(steps);
    const float u = 1.0f - t;
    const float t2 = t * t, u2 = u * u, two_ut = (u + u) * t;
    StrokePoint s;
    if (!cubic) {
      s.x = t2 * p2.x + (u2 * p0.x + two_ut * p1.x);
      s.y = t2 * p2.y + (u2 * p0.y + two_ut * p1.y);
      s.pressure = t2 * p2.pressure + (u2 * p0.pressure + two_ut * p1.pressure);
    }
    // Cubic weights: u³, 3u²t, 3ut² and t³, which sum to 1 at every t.
    const float u3 = u * u2, t3 = t * t2;
    const float three_u = u * 3.0f, three_u2 = u2 * 3.0f;
    const float three_ut2 = t2 * three_u, three_u2t = t * three_u2;
    if (cubic) {
      const StrokePoint& p3 = control[3];
      s.x = (three_ut2 * p2.x + (three_u2t * p1.x + u3 * p0.x)) + t3 * p3.x;
      s.y = (three_ut2 * p2.y + (three_u2t * p1.y + u3 * p0.y)) + t3 * p3.y;
      s.pressure = t3 * p3.pressure + ((three_u2t * p1.pressure + u3 * p0.pressure) + three_ut2 * p2.pressure);
    }
    if (cubic_opacity) {
      s.opacity = t3 * *control[3].opacity + (three_ut2 * *p2.opacity + (three_u2t * *p1.opacity + u3 * *p0.opacity));
    } else if (blend_opacity) {
      s.opacity = t2 * *p2.opacity + (two_ut * *p1.opacity + u2 * *p0.opacity);
    }
    samples.push_back(s);
  }
  return samples;
}

Result<void> handle(Canvas& canvas, const PathStroke& command) {
  const std::vector<PathPoint> polyline = flatten_path(command.segments);
  // An empty path draws nothing and is no error, even without an active layer.
  if (polyline.empty()) return {};
  return render_stroke(canvas, polyline_to_stroke_points(polyline), command.brush, "path_stroke");
}

bool check(ReplayProbe& probe, const PathStroke& command) {
  const std::vector<PathPoint> polyline = flatten_path(command.segments);
  if (polyline.empty()) return true;
  // The stroke checks run before the layer check, the order the handler meets them.
  return stroke_checks_pass(polyline_to_stroke_points(polyline), command.brush, probe.width, probe.height,
                            "path_stroke") &&
         probe.has_active_layer();
}

Result<void> handle(Canvas& canvas, const Bezier& command) {
  // Tested here because sample_bezier relies on 3 or 4 points.
  if (command.points.size() != 3 && command.points.size() != 4) {
    return fail("bezier requires exactly 3 (quadratic) or 4 (cubic) points");
  }
  return render_stroke(canvas, sample_bezier(command.points, kBezierSteps), command.brush, "bezier");
}

bool check(ReplayProbe& probe, const Bezier& command) {
  // Refuses the same counts the handler refuses, without an error message.
  if (command.points.size() != 3 && command.points.size() != 4) return false;
  return stroke_checks_pass(sample_bezier(command.points, kBezierSteps), command.brush, probe.width, probe.height,
                            "bezier") &&
         probe.has_active_layer();
}

}  // namespace tessaryn
