#include "paint/stroke.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "document/handlers.hpp"
#include "tessaryn/raster/noise.hpp"
#include "tessaryn/convert.hpp"
#include "tessaryn/engine_error.hpp"

namespace tessaryn {

namespace {

// pi / 2 as an f32: the normal of a stroke direction.
constexpr float kHalfPi = 1.5707964f;
// Every stroke dab has at least this radius, so even size 0 paints.
constexpr float kMinDabRadius = 0.75f;
// Segments shorter than this are merged into the next one.
constexpr float kMinSegment = 0.01f;

float distance(const StrokePoint& a, const StrokePoint& b) {
  const float dx = b.x - a.x;
  const float dy = b.y - a.y;
  return std::sqrt(dx * dx + dy * dy);
}

float byte_lerp(std::uint8_t start, std::uint8_t end, float g) {
  return (static_cast<float>(end) - static_cast<float>(start)) * g + static_cast<float>(start);
}

Rgb colour_at(const Rgb& start, const Rgb& end, float g) {
  return Rgb{round_sat<std::uint8_t>(byte_lerp(start.r, end.r, g)),
             round_sat<std::uint8_t>(byte_lerp(start.g, end.g, g)),
             round_sat<std::uint8_t>(byte_lerp(start.b, end.b, g))};
}

// The position-jitter factor of dab k, within -1 .. 1. The last round
// multiplies by 0x5D9F3B, not by the 0x45D9F3B of hash_mix.
float position_jitter_factor(std::uint32_t k) {
  std::uint32_t m = 31u * k;
  m = fold(m) * 73244475u;
  m = fold(m) * 6135611u;
  return static_cast<float>((m >> 16) & 0xFFu) / 255.0f * 2.0f - 1.0f;
}

struct StrokeWalker {
  const PreparedBrush& brush;
  std::span<const StrokePoint> points;
  const std::function<void(const Dab&)>& emit;
  bool graded;
  std::uint32_t width;
  std::uint32_t height;
  float inverse_length = 0.0f;
  float walked = 0.0f;
  std::uint32_t index = 0;

  void run() {
    float length = 0.0f;
    for (std::size_t i = 1; i < points.size(); ++i) length += distance(points[i - 1], points[i]);
    inverse_length = length > 0.0f ? 1.0f / length : 0.0f;

    first_dab();
    StrokePoint start = points[0];
    for (std::size_t i = 1; i < points.size(); ++i) {
      const StrokePoint& end = points[i];
      const float d = distance(start, end);
      if (d < kMinSegment) {
        start = end;
        continue;
      }
      segment(start, end, d);
      walked += d;
      start = end;
    }
  }

  void first_dab() {
    const StrokePoint& p0 = points[0];
    const float phi = points.size() >= 2 ? std::atan2(points[1].y - p0.y, points[1].x - p0.x) : 0.0f;
    Dab dab;
    dab.x = p0.x;
    dab.y = p0.y;
    dab.angle = brush.angle_follow_stroke ? brush.angle + phi : brush.angle;
    dab.radius = std::fmaxf(brush.size * p0.pressure, kMinDabRadius);
    dab.flow = brush.flow;
    dab.opacity = p0.opacity.value_or(brush.opacity);
    dab.colour = brush.color;
    dab.index = index++;
    // The jitter of dab 0 is -1: one full position_jitter radius against the normal.
    if (!graded && brush.position_jitter > 0.0f) {
      const float offset = -brush.position_jitter * dab.radius;
      dab.x += offset * std::cos(phi + kHalfPi);
      dab.y += offset * std::sin(phi + kHalfPi);
    }
    emit(dab);
  }

  float progress(float along) const { return std::fminf(std::fmaxf((along + walked) * inverse_length, 0.0f), 1.0f); }

  // Dabs every `step` along start -> end, the distance starting again at 0
  // for each segment. The step depends on the pressure (and graded size) at
  // the current distance.
  void segment(const StrokePoint& start, const StrokePoint& end, float d) {
    // A segment of infinite or undefined length could never be walked to its
    // end; it gets no dabs.
    if (!std::isfinite(d)) return;
    const double give_up = give_up_distance(start, end, d);
    const float theta = std::atan2(end.y - start.y, end.x - start.x);
    float tau = 0.0f;
    for (;;) {
      const float f = std::fminf(tau / d, 1.0f);
      const float pf = (end.pressure - start.pressure) * f + start.pressure;
      float bf = brush.size;
      if (brush.size_end) bf = (*brush.size_end - brush.size) * progress(d * f) + brush.size;
      const float step = std::fmaxf(std::fmaxf(pf * bf, 1.5f) * brush.spacing, 0.5f);
      const float next = tau + step;
      // Once the running distance stops growing the walk could never reach
      // the end of the segment: stop there.
      if (!(next > tau)) return;
      tau = next;
      if (tau > d || tau > give_up) return;
      dab_at(start, end, d, theta, tau / d);
    }
  }

  // Where the walk of a segment may stop early: infinity for a segment that
  // can be walked to its end. Every step is at most `most`, so once the
  // running distance passes most * 2^25 a step is below half its ulp and no
  // longer moves it: a segment at least most * 2^26 long never ends. Its dabs
  // beyond the canvas (past the farthest corner, with room for radius,
  // position jitter and rounding) paint nothing, so such a walk stops there,
  // or at once when the canvas lies beyond where it would stall.
  double give_up_distance(const StrokePoint& start, const StrokePoint& end, float d) const {
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    constexpr double kSlack = 1e-5;  // generous against f32 rounding
    const double pressure = std::fmax(std::fabs(double{start.pressure}), std::fabs(double{end.pressure}));
    const double size = std::fmax(std::fabs(double{brush.size}), std::fabs(double{brush.size_end.value_or(0.0f)}));
    const double most_size = pressure * size * (1.0 + kSlack);
    const double most = std::fmax(std::fmax(most_size, 1.5) * double{brush.spacing} * (1.0 + kSlack), 0.5);
    const double stall = most * 33554432.0;  // 2^25
    if (!std::isfinite(most) || double{d} < 2.0 * stall) return kInfinity;

    const double sx = start.x, sy = start.y, w = width, h = height;
    // A dab touches pixels up to ceil(r) + 1 from its centre along each axis,
    // and position jitter moves the centre by up to r: 3r + 4 covers both.
    const double reach = 3.0 * std::fmax(most_size, 0.75) + 4.0 + kSlack * (std::fabs(sx) + std::fabs(sy));
    const double far =
        std::hypot(std::fmax(std::fabs(sx), std::fabs(sx - w)), std::fmax(std::fabs(sy), std::fabs(sy - h)));
    const double near = std::hypot(sx - std::clamp(sx, 0.0, w), sy - std::clamp(sy, 0.0, h));
    if (near - reach > stall * (1.0 + kSlack)) return 0.0;
    return (far + reach) * (1.0 + kSlack);
  }

  void dab_at(const StrokePoint& start, const StrokePoint& end, float d, float theta, float t) {
    Dab dab;
    dab.x = (end.x - start.x) * t + start.x;
    dab.y = (end.y - start.y) * t + start.y;
    const float p = (end.pressure - start.pressure) * t + start.pressure;
    if (!start.opacity && !end.opacity) {
      dab.opacity = brush.opacity;
    } else {
      const float os = start.opacity.value_or(brush.opacity);
      const float oe = end.opacity.value_or(brush.opacity);
      dab.opacity = (oe - os) * t + os;
    }
    float base = brush.size;
    dab.colour = brush.color;
    if (graded) {
      const float g = progress(d * t);
      if (brush.size_end) base = (*brush.size_end - brush.size) * g + brush.size;
      if (brush.color_end) dab.colour = colour_at(brush.color, *brush.color_end, g);
    }
    dab.angle = brush.angle_follow_stroke ? brush.angle + theta : brush.angle;

    const std::uint32_t h = hash_mix(index);
    const float size_byte = static_cast<float>(h & 0xFFu) / 255.0f;
    const float flow_byte = static_cast<float>((h >> 8) & 0xFFu) / 255.0f;
    dab.radius = std::fmaxf((1.0f - size_byte * brush.size_jitter) * (p * base), kMinDabRadius);
    dab.flow = (1.0f - flow_byte * brush.opacity_jitter) * brush.flow;
    if (!graded && brush.position_jitter > 0.0f) {
      const float offset = (position_jitter_factor(index) * brush.position_jitter) * dab.radius;
      dab.x += offset * std::cos(theta + kHalfPi);
      dab.y += offset * std::sin(theta + kHalfPi);
    }
    dab.index = index++;
    emit(dab);
  }
};

bool is_graded(const PreparedBrush& brush) { return brush.size_end.has_value() || brush.color_end.has_value(); }

}  // namespace

void walk_stroke(const PreparedBrush& brush, std::span<const StrokePoint> points, std::uint32_t width,
                 std::uint32_t height, const std::function<void(const Dab&)>& emit) {
  if (points.empty()) return;
  StrokeWalker{brush, points, emit, is_graded(brush), width, height}.run();
}

DabPlanes render_stroke_planes(const PreparedBrush& brush, std::span<const StrokePoint> points, std::uint32_t width,
                               std::uint32_t height) {
  // Two walks: the first finds the box the dabs touch, the second renders.
  PixelBox box;
  walk_stroke(brush, points, width, height,
              [&](const Dab& dab) { box.include(dab_footprint(dab.x, dab.y, dab.radius, width, height)); });
  const bool graded = is_graded(brush);
  DabPlanes planes(box, width, height, graded);
  if (box.empty()) return planes;
  walk_stroke(brush, points, width, height, [&](const Dab& dab) {
    if (graded) {
      render_dab(planes, brush, dab);
    } else {
      render_textured_dab(planes, brush, dab);
    }
  });
  return planes;
}

Result<void> render_stroke(Canvas& canvas, std::span<const StrokePoint> points, const Brush& brush) {
  if (points.empty()) return fail(EngineError::empty_stroke());
  auto prepared = prepare_brush(brush, canvas.grain_for_brush());
  if (!prepared) return std::unexpected(prepared.error());
  const DabPlanes planes = render_stroke_planes(*prepared, points, canvas.width, canvas.height);
  auto target = canvas.active_pixels();
  if (!target) return std::unexpected(target.error());
  composite_planes(*target, planes, prepared->color, prepared->wetness, prepared->blend_mode);
  return {};
}

Result<void> handle(Canvas& canvas, const Stroke& command) {
  return render_stroke(canvas, command.points, command.brush);
}

}  // namespace tessaryn
