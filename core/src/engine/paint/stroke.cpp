#include "paint/stroke.hpp"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <limits>
#include <vector>

#include "document/errors.hpp"
#include "document/handlers.hpp"
#include "paint/dab_pixels.hpp"
#include "paint/paint_ahead.hpp"
#include "tessaryn/convert.hpp"
#include "tessaryn/engine_error.hpp"
#include "tessaryn/raster/noise.hpp"
#include "tessaryn/raster/segment_dabs.hpp"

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

// round_byte is round_sat<std::uint8_t> without a call for values in byte
// range, where every channel of a colour between two colours lies.
Rgb colour_at(const Rgb& start, const Rgb& end, float g) {
  return Rgb{round_byte(byte_lerp(start.r, end.r, g)), round_byte(byte_lerp(start.g, end.g, g)),
             round_byte(byte_lerp(start.b, end.b, g))};
}

// The position-jitter factor of dab k, within -1 .. 1. The last round
// multiplies by 0x5D9F3B, not by the 0x45D9F3B of hash_mix.
float position_jitter_factor(std::uint32_t k) {
  std::uint32_t m = 31u * k;
  m = fold(m) * 73244475u;
  m = fold(m) * 6135611u;
  return byte_fraction(m, 16) * 2.0f - 1.0f;
}

// A segment of the walk: the stroke between two points at least kMinSegment
// apart (shorter ones are merged into the next), with the length walked
// before it.
struct Segment {
  StrokePoint start;
  StrokePoint end;
  float d = 0.0f;
  float walked = 0.0f;
};

// The running distances tau (positive f32) of a segment's dabs that may reach
// the canvas: first .. last, or none.
struct TauRange {
  float first = 1.0f;
  float last = 0.0f;
  bool empty() const { return !(first <= last); }
  bool holds(float tau) const { return first <= tau && tau <= last; }
};

// What a segment's spacing at running distance tau depends on.
struct StepInputs {
  float pressure;
  float base;  // the size, graded along the stroke with `size_end`
  bool same(const StepInputs& o) const {
    const auto eq = [](float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); };
    return eq(pressure, o.pressure) && eq(base, o.base);
  }
};

// Dab radii from here on make the footprint bounds saturate: no dab is passed over.
constexpr double kUnboundedRadius = 1073741824.0;  // 2^30

float float_from_bits(std::uint64_t bits) { return std::bit_cast<float>(static_cast<std::uint32_t>(bits)); }
std::uint64_t bits_of(float positive) { return std::bit_cast<std::uint32_t>(positive); }

// Emit is called with each dab and returns whether the walk goes on; a
// parameter rather than a std::function, so the stroke's own walks take
// their dabs inline.
template <class Emit>
struct StrokeWalker {
  const PreparedBrush& brush;
  std::span<const StrokePoint> points;
  const Emit& emit;
  bool graded;
  std::uint32_t width;
  std::uint32_t height;
  float inverse_length = 0.0f;
  std::uint32_t index = 0;
  std::uint64_t* walk_left = nullptr;  // null: no limit
  bool out_of_visits = false;

  // The segments in order, as the walk forms them.
  std::vector<Segment> segments() const {
    std::vector<Segment> out;
    float walked = 0.0f;
    StrokePoint start = points[0];
    for (std::size_t i = 1; i < points.size(); ++i) {
      const StrokePoint& end = points[i];
      const float d = distance(start, end);
      if (d < kMinSegment) {
        start = end;
        continue;
      }
      out.push_back(Segment{start, end, d, walked});
      walked += d;
      start = end;
    }
    return out;
  }

  void measure() {
    float length = 0.0f;
    for (std::size_t i = 1; i < points.size(); ++i) length += distance(points[i - 1], points[i]);
    inverse_length = length > 0.0f ? 1.0f / length : 0.0f;
  }

  void run_literal() {
    measure();
    first_dab();
    for (const Segment& s : segments()) literal_segment(s);
  }

  bool run() {
    measure();
    if (!first_dab()) return false;
    const std::vector<Segment> all = segments();
    // Whether any segment from i on has dabs that may reach the canvas.
    std::vector<TauRange> near(all.size());
    std::vector<bool> near_from(all.size() + 1, false);
    for (std::size_t i = all.size(); i-- > 0;) {
      near[i] = near_range(all[i]);
      near_from[i] = near_from[i + 1] || !near[i].empty();
    }
    for (std::size_t i = 0; i < all.size() && near_from[i]; ++i) {
      if (!fast_segment(all[i], near[i], near_from[i + 1])) return false;
    }
    return true;
  }

  bool first_dab() {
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
    return emit(dab);
  }

  float progress(const Segment& s, float along) const {
    return std::fminf(std::fmaxf((along + s.walked) * inverse_length, 0.0f), 1.0f);
  }

  // The spacing at running distance tau depends on the pressure and graded
  // size there, each moving monotonically with tau.
  StepInputs step_inputs(const Segment& s, float tau) const {
    const float f = at_most_one(tau / s.d);
    const float pf = (s.end.pressure - s.start.pressure) * f + s.start.pressure;
    float bf = brush.size;
    if (brush.size_end) bf = (*brush.size_end - brush.size) * progress(s, s.d * f) + brush.size;
    return {pf, bf};
  }

  float step_of(const StepInputs& in) const { return step_for(in.pressure * in.base); }
  float step_for(float product) const { return at_least(at_least(product, 1.5f) * brush.spacing, 0.5f); }

  // fmaxf(x, bound) and fminf(x, 1) for a bound other than zero, as plain
  // comparisons the compiler keeps inline (fmaxf itself is a library call):
  // NaN gives the bound, and equal values are the same number.
  static float at_least(float x, float bound) { return x > bound ? x : bound; }
  static float at_most_one(float x) { return x < 1.0f ? x : 1.0f; }

  // Dabs every `step` along start -> end, the distance starting again at 0
  // for each segment. The step depends on the pressure (and graded size) at
  // the current distance.
  void literal_segment(const Segment& s) {
    // A segment of infinite or undefined length could never be walked to its
    // end; it gets no dabs.
    if (!std::isfinite(s.d)) return;
    const double give_up = give_up_distance(s.start, s.end, s.d);
    const float theta = std::atan2(s.end.y - s.start.y, s.end.x - s.start.x);
    float tau = 0.0f;
    for (;;) {
      const float next = tau + step_of(step_inputs(s, tau));
      // Once the running distance stops growing the walk could never reach
      // the end of the segment: stop there.
      if (!(next > tau)) return;
      tau = next;
      if (tau > s.d || static_cast<double>(tau) > give_up) return;
      dab_at(s, theta, tau / s.d);
    }
  }

  // The walk of literal_segment, visiting one by one only the dabs in
  // `near`; the others only advance tau and the dab index, in bulk wherever
  // the spacing stays the same. Past `near` the rest of the segment is only
  // counted, and only when a later segment has dabs to number.
  bool fast_segment(const Segment& s, const TauRange& near, bool later_near) {
    if (!std::isfinite(s.d)) return true;
    const double give_up = give_up_distance(s.start, s.end, s.d);
    const float theta = std::atan2(s.end.y - s.start.y, s.end.x - s.start.x);
    const float last = last_dab_tau(s.d, give_up);
    // Where the step is the same over the whole segment (a steady pressure
    // and size), it is worked out once: the running distance then waits only
    // on its own sums, not on the step's products at each dab.
    const StepInputs first_inputs = step_inputs(s, 0.0f);
    const float first_step = step_of(first_inputs);
    const bool step_holds = steady(s, first_inputs, first_step, last);
    float tau = 0.0f;
    for (;;) {
      float skip_last = -1.0f;  // pass over the dabs up to here
      if (!near.empty() && tau < near.first) {
        skip_last = std::fminf(std::nextafterf(near.first, 0.0f), last);
      } else if (near.empty() || tau >= near.last) {
        if (!later_near) return true;
        skip_last = last;
      }
      if (tau < skip_last) {
        index += static_cast<std::uint32_t>(skip(s, tau, skip_last));
        if (out_of_visits) return false;
      }
      const float next = tau + (step_holds ? first_step : step_of(step_inputs(s, tau)));
      if (!(next > tau)) return true;
      tau = next;
      if (tau > s.d || static_cast<double>(tau) > give_up) return true;
      if (!visit()) return false;
      if (near.holds(tau)) {
        if (!dab_at(s, theta, tau / s.d)) return false;
      } else {
        ++index;
      }
    }
  }

  // Takes one from the dabs that may be visited one at a time.
  bool visit() {
    if (walk_left == nullptr) return true;
    if (*walk_left == 0) {
      out_of_visits = true;
      return false;
    }
    --*walk_left;
    return true;
  }

  // A run is proved and advanced in bulk only once the step has held for
  // kStepsBeforeBulk dabs in a row: where the pressure or graded size changes
  // the step every few dabs, proving runs costs far more than walking them.
  static constexpr int kStepsBeforeBulk = 8;

  // Advances tau over the segment's dabs up to running distance `last`, as
  // literal_segment would, and returns how many there were. Stops short,
  // with tau where it got to, when the walk runs out of visits.
  std::uint64_t skip(const Segment& s, float& tau, float last) {
    std::uint64_t count = 0;
    float previous_step = 0.0f;
    int held = 0;  // dabs in a row with this step
    for (;;) {
      const StepInputs in = step_inputs(s, tau);
      const float step = step_of(in);
      const float next = tau + step;
      if (!(next > tau) || !(next <= last)) return count;
      if (!visit()) return count;
      held = step == previous_step ? held + 1 : 0;
      previous_step = step;
      if (held < kStepsBeforeBulk || !steady(s, in, step, next)) {
        tau = next;
        ++count;
        continue;
      }
      // The spacing holds at least from tau to `known`: probe as far as it
      // may hold, doubling the number of dabs ahead.
      float known = next;
      for (float m = 2.0f;; m += m) {
        float probe = tau + m * step;
        if (!(probe < last)) probe = last;
        if (!(probe > known) || !steady(s, in, step, probe)) break;
        known = probe;
        if (probe == last) break;
      }
      count += advance_by_constant_step(tau, step, known, last);
    }
  }

  // Whether the step is `step` all the way from the tau of `in` up to `to`.
  // The pressure and base size each move monotonically between their values
  // at the two ends, so their rounded product lies between the products of
  // those values, and the step grows with that product; where a product is
  // NaN only equal inputs prove it.
  bool steady(const Segment& s, const StepInputs& in, float step, float to) const {
    const StepInputs out = step_inputs(s, to);
    const float q[4] = {in.pressure * in.base, in.pressure * out.base, out.pressure * in.base, out.pressure * out.base};
    float low = q[0], high = q[0];
    for (const float v : q) {
      if (std::isnan(v)) return out.same(in);
      low = std::fminf(low, v);
      high = std::fmaxf(high, v);
    }
    return step_for(low) == step && step_for(high) == step;
  }

  // The largest tau at which literal_segment still places a dab.
  static float last_dab_tau(float d, double give_up) {
    if (give_up >= static_cast<double>(d)) return d;
    float last = static_cast<float>(give_up);
    if (static_cast<double>(last) > give_up) last = std::nextafterf(last, 0.0f);
    return last;
  }

  // The dabs of the segment that may reach the canvas, by running distance.
  // A dab touches pixels within ceil(r) + 1 of its centre along each axis,
  // and position jitter moves the centre by up to r, so a centre farther
  // than 3r + 4 from the canvas paints nothing; the centre moves
  // monotonically with tau. r is max(j * p * base, 0.75) with the jitter
  // factor j in [0, 1], and pressure p and base size each move monotonically
  // along the segment, so p * base lies between the products of their
  // values at the two ends: the largest of those (or 0.75, where none is
  // above it, as for a negative size) bounds r over the whole segment.
  TauRange near_range(const Segment& s) const {
    if (!std::isfinite(s.d)) return {};
    const float last = last_dab_tau(s.d, give_up_distance(s.start, s.end, s.d));
    if (!(last > 0.0f)) return {};
    const auto pressure = [&](float t) { return (s.end.pressure - s.start.pressure) * t + s.start.pressure; };
    const auto base = [&](float t) {
      return brush.size_end ? (*brush.size_end - brush.size) * progress(s, s.d * t) + brush.size : brush.size;
    };
    double most = -std::numeric_limits<double>::infinity();
    for (const float tp : {0.0f, 1.0f}) {
      for (const float tb : {0.0f, 1.0f}) {
        // A NaN product leaves `most` as it is: such a dab gets the radius
        // floor, as fmaxf gives it.
        most = std::fmax(most, static_cast<double>(pressure(tp)) * static_cast<double>(base(tb)));
      }
    }
    const double radius = std::fmax(most * (1.0 + 1e-5), 0.75);
    const std::uint64_t n = bits_of(last);
    DabInterval ks{1, n};
    if (radius < kUnboundedRadius) {
      ks = dabs_near_canvas(
          n,
          [&](std::uint64_t k) {
            const float t = float_from_bits(k) / s.d;
            return std::pair{(s.end.x - s.start.x) * t + s.start.x, (s.end.y - s.start.y) * t + s.start.y};
          },
          3.0 * radius + 4.0, width, height);
    }
    if (ks.empty()) return {};
    return {float_from_bits(ks.first), float_from_bits(ks.last)};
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
    const double pressure =
        std::fmax(std::fabs(static_cast<double>(start.pressure)), std::fabs(static_cast<double>(end.pressure)));
    const double size = std::fmax(std::fabs(static_cast<double>(brush.size)),
                                  std::fabs(static_cast<double>(brush.size_end.value_or(0.0f))));
    const double most_size = pressure * size * (1.0 + kSlack);
    const double most = std::fmax(std::fmax(most_size, 1.5) * static_cast<double>(brush.spacing) * (1.0 + kSlack), 0.5);
    const double stall = most * 33554432.0;  // 2^25
    if (!std::isfinite(most) || static_cast<double>(d) < 2.0 * stall) return kInfinity;

    const double sx = static_cast<double>(start.x), sy = static_cast<double>(start.y), w = width, h = height;
    // A dab touches pixels up to ceil(r) + 1 from its centre along each axis,
    // and position jitter moves the centre by up to r: 3r + 4 covers both.
    const double reach = 3.0 * std::fmax(most_size, 0.75) + 4.0 + kSlack * (std::fabs(sx) + std::fabs(sy));
    const double far =
        std::hypot(std::fmax(std::fabs(sx), std::fabs(sx - w)), std::fmax(std::fabs(sy), std::fabs(sy - h)));
    const double near = std::hypot(sx - std::clamp(sx, 0.0, w), sy - std::clamp(sy, 0.0, h));
    if (near - reach > stall * (1.0 + kSlack)) return 0.0;
    return (far + reach) * (1.0 + kSlack);
  }

  bool dab_at(const Segment& s, float theta, float t) {
    const StrokePoint& start = s.start;
    const StrokePoint& end = s.end;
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
      const float g = progress(s, s.d * t);
      if (brush.size_end) base = (*brush.size_end - brush.size) * g + brush.size;
      if (brush.color_end) dab.colour = colour_at(brush.color, *brush.color_end, g);
    }
    dab.angle = brush.angle_follow_stroke ? brush.angle + theta : brush.angle;

    const std::uint32_t h = hash_mix(index);
    const float size_byte = byte_fraction(h);
    const float flow_byte = byte_fraction(h, 8);
    dab.radius = at_least((1.0f - size_byte * brush.size_jitter) * (p * base), kMinDabRadius);
    dab.flow = (1.0f - flow_byte * brush.opacity_jitter) * brush.flow;
    if (!graded && brush.position_jitter > 0.0f) {
      const float offset = (position_jitter_factor(index) * brush.position_jitter) * dab.radius;
      dab.x += offset * std::cos(theta + kHalfPi);
      dab.y += offset * std::sin(theta + kHalfPi);
    }
    dab.index = index++;
    return emit(dab);
  }
};

bool is_graded(const PreparedBrush& brush) { return brush.size_end.has_value() || brush.color_end.has_value(); }

// walk_stroke with any callable as `emit`.
template <class Emit>
bool walk_stroke_with(const PreparedBrush& brush, std::span<const StrokePoint> points, std::uint32_t width,
                      std::uint32_t height, const Emit& emit, std::uint64_t& walk_left) {
  if (points.empty()) return true;
  StrokeWalker<Emit> walker{brush, points, emit, is_graded(brush), width, height};
  walker.walk_left = &walk_left;
  return walker.run();
}

}  // namespace

bool walk_stroke(const PreparedBrush& brush, std::span<const StrokePoint> points, std::uint32_t width,
                 std::uint32_t height, const std::function<bool(const Dab&)>& emit, std::uint64_t& walk_left) {
  return walk_stroke_with(brush, points, width, height, emit, walk_left);
}

void walk_stroke_literal(const PreparedBrush& brush, std::span<const StrokePoint> points, std::uint32_t width,
                         std::uint32_t height, const std::function<void(const Dab&)>& emit) {
  if (points.empty()) return;
  const std::function<bool(const Dab&)> each = [&](const Dab& dab) {
    emit(dab);
    return true;
  };
  StrokeWalker<std::function<bool(const Dab&)>>{brush, points, each, is_graded(brush), width, height}.run_literal();
}

namespace {

// The dabs a stroke keeps from its first walk for rendering; a stroke with
// more walks again instead (1 MiB of dabs).
constexpr std::size_t kKeptDabs = std::size_t{1} << 15;

// The first of render_stroke_planes's walks: finds the box the dabs touch
// and takes them and the pixels they visit from the budget. With `kept`, the
// dabs that reach the canvas are kept there in order, unless there are more
// than kKeptDabs: then `kept` is left empty.
Result<PixelBox> take_stroke_work(const PreparedBrush& brush, std::span<const StrokePoint> points, std::uint32_t width,
                                  std::uint32_t height, WorkBudget& budget, std::string_view tag,
                                  std::vector<Dab>* kept = nullptr) {
  PixelBox box;
  std::uint64_t on_canvas = 0;
  DabPixelTally pixels(budget);
  bool pixels_fit = true;
  const std::uint64_t allowance = budget.walked_dabs;
  std::uint64_t walk_left = allowance;
  const bool walked = walk_stroke_with(
      brush, points, width, height,
      [&](const Dab& dab) {
        const PixelBox footprint = dab_footprint(dab.x, dab.y, dab.radius, width, height);
        if (footprint.empty()) return true;
        box.include(footprint);
        if (++on_canvas > budget.canvas_dabs) return false;
        if (kept != nullptr && on_canvas <= kKeptDabs) kept->push_back(dab);
        pixels_fit = pixels.add(footprint);
        return pixels_fit;
      },
      walk_left);
  if (on_canvas > budget.canvas_dabs) return over_canvas_dabs(tag);
  if (!pixels_fit) return over_dab_pixels(tag);
  if (!walked) return over_walked_dabs(tag);
  if (kept != nullptr && on_canvas > kKeptDabs) kept->clear();
  budget.canvas_dabs -= on_canvas;
  budget.walked_dabs = walk_left;
  pixels.take_from(budget);
  return box;
}

// Plain planes that will blend in normal mode without wet mixing are
// settled while their rows are still near at hand: the composite then reads
// a byte a pixel.
void settle_for_composite(DabPlanes& planes, const PreparedBrush& brush) {
  if (brush.blend_mode == BlendMode::Normal && !(brush.wetness > 0.0f)) settle_alphas(planes);
}

}  // namespace

Result<DabPlanes> render_stroke_planes(const PreparedBrush& brush, std::span<const StrokePoint> points,
                                       std::uint32_t width, std::uint32_t height, WorkBudget& budget,
                                       std::string_view tag) {
  assert(!points.empty());
  // The first walk finds the box the dabs touch and counts them and the
  // pixels they visit against the budget, keeping the dabs that reach the
  // canvas; a stroke of too many to keep walks again to render them.
  const std::uint64_t allowance = budget.walked_dabs;
  std::vector<Dab> kept;
  Result<PixelBox> taken = take_stroke_work(brush, points, width, height, budget, tag, &kept);
  if (!taken) return std::unexpected(taken.error());
  const PixelBox box = *taken;

  const bool graded = is_graded(brush);
  DabPlanes planes(box, width, height, graded);
  if (box.empty()) return planes;
  if (!kept.empty()) {
    render_dabs(planes, brush, kept);
    settle_for_composite(planes, brush);
    return planes;
  }
  std::uint64_t render_left = allowance;  // the same walk again: it fits
  walk_stroke_with(
      brush, points, width, height,
      [&](const Dab& dab) {
        if (graded) {
          render_dab(planes, brush, dab);
        } else {
          render_textured_dab(planes, brush, dab);
        }
        return true;
      },
      render_left);
  settle_for_composite(planes, brush);
  return planes;
}

Result<RenderedStroke> render_prepared_stroke(Canvas& canvas, PreparedBrush brush, std::span<const StrokePoint> points,
                                              std::string_view tag) {
  auto planes =
      render_stroke_planes(brush, points, canvas.width(), canvas.height(), CanvasInternals::work_left(canvas), tag);
  if (!planes) return std::unexpected(planes.error());
  return RenderedStroke{std::move(brush), std::move(*planes)};
}

Result<void> composite_stroke(Canvas& canvas, const RenderedStroke& stroke) {
  auto target = CanvasInternals::active_pixels(canvas);
  if (!target) return std::unexpected(target.error());
  composite_planes(*target, stroke.planes, stroke.brush.color, stroke.brush.wetness, stroke.brush.blend_mode);
  return {};
}

Result<void> render_stroke(Canvas& canvas, std::span<const StrokePoint> points, const Brush& brush,
                           std::string_view tag) {
  if (points.empty()) return fail(EngineError::empty_stroke());
  auto prepared = prepare_brush(brush, canvas.grain_for_brush());
  if (!prepared) return std::unexpected(prepared.error());
  auto rendered = render_prepared_stroke(canvas, std::move(*prepared), points, tag);
  if (!rendered) return std::unexpected(rendered.error());
  return composite_stroke(canvas, *rendered);
}

Result<PreparedBrush> prepare_brush_for_walk(const Brush& brush) {
  Brush walked = brush;
  walked.tip_image.reset();
  return prepare_brush(walked, nullptr);
}

bool stroke_checks_pass(std::span<const StrokePoint> points, const Brush& brush, std::uint32_t width,
                        std::uint32_t height, std::string_view tag) {
  if (points.empty()) return false;
  auto prepared = prepare_brush_for_walk(brush);
  if (!prepared) return false;
  WorkBudget budget;
  return take_stroke_work(*prepared, points, width, height, budget, tag).has_value();
}

Result<void> handle(Canvas& canvas, const Stroke& command) {
  if (auto done = stroke_from_ahead(canvas, command)) return std::move(*done);
  flush_paint_ahead();
  return render_stroke(canvas, command.points, command.brush, "stroke");
}

bool check(ReplayProbe& probe, const Stroke& command) {
  return stroke_checks_pass(command.points, command.brush, probe.width, probe.height, "stroke") &&
         probe.has_active_layer();
}

}  // namespace tessaryn
