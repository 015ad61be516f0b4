#include "paint/erase_smudge.hpp"

#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <utility>

#include "tessaryn/raster/dabs.hpp"
#include "tessaryn/raster/layer_dabs.hpp"
#include "tessaryn/raster/row_pool.hpp"
#include "document/errors.hpp"
#include "document/handlers.hpp"
#include "paint/dab_pixels.hpp"
#include "tessaryn/raster/segment_dabs.hpp"
#include "tessaryn/convert.hpp"
#include "tessaryn/engine_error.hpp"

namespace tessaryn {

namespace {

float segment_length(const StrokePoint& a, const StrokePoint& b) {
  const float dx = b.x - a.x;
  const float dy = b.y - a.y;
  return std::sqrt(dx * dx + dy * dy);
}

// ceil(d / step) dabs, saturating; NaN gives none.
std::uint64_t dab_count(float d, float step) { return trunc_sat<std::uint64_t>(std::ceil(d / step)); }

// The dabs k = 1 .. n of the segment a -> b, at t = k / n.
struct SegmentDabs {
  const StrokePoint& a;
  const StrokePoint& b;
  std::uint64_t n;

  float t(std::uint64_t k) const { return static_cast<float>(k) / static_cast<float>(n); }
  float pressure(std::uint64_t k) const { return (b.pressure - a.pressure) * t(k) + a.pressure; }
  std::pair<float, float> at(float t) const { return {(b.x - a.x) * t + a.x, (b.y - a.y) * t + a.y}; }
  std::pair<float, float> centre(std::uint64_t k) const { return at(t(k)); }

  // The dabs that can reach the canvas, given the radius of each dab (its
  // extremes are at the two ends: the radius moves monotonically with k).
  template <class Radius>
  DabInterval near_canvas(PixelView target, Radius&& radius) const {
    if (n == 0) return {};
    const double reach =
        std::fmax(std::fabs(static_cast<double>(radius(1))), std::fabs(static_cast<double>(radius(n)))) + 2.0;
    if (std::isnan(reach)) return {};  // a NaN radius touches no pixel
    return dabs_near_canvas(
        n, [this](std::uint64_t k) { return centre(k); }, reach, target.width, target.height);
  }
};

// Which dabs of a segment a walk visits: those that can reach the canvas, or
// (the reference, which also paints each pixel on its own) every one.
enum class Visits { NearCanvas, Every };

// Whether a walk paints after taking its dabs from the budget, or only takes
// them (the replay check: the target then gives its size alone).
enum class Then { Paint, Stop };

template <class Radius>
DabInterval visited(Visits visits, const SegmentDabs& dabs, PixelView target, Radius&& radius) {
  if (visits == Visits::Every) return dabs.n == 0 ? DabInterval{} : DabInterval{1, dabs.n};
  return dabs.near_canvas(target, radius);
}

// Takes `first` dabs and those of every segment from the budget, before a
// pixel changes.
template <class Interval>
Result<void> take_dabs(std::uint64_t first, std::size_t points, Interval&& segment_interval, WorkBudget& budget,
                       std::string_view tag) {
  if (first > budget.canvas_dabs) return over_canvas_dabs(tag);
  std::uint64_t total = first;
  for (std::size_t i = 1; i < points; ++i) {
    const DabInterval near = segment_interval(i);
    if (near.empty()) continue;
    // Neither sum can wrap: each stays within the limit.
    if (near.last - near.first >= budget.canvas_dabs - total) return over_canvas_dabs(tag);
    total += near.last - near.first + 1;
  }
  budget.canvas_dabs -= total;
  return {};
}

// Rows a thread erases the dabs of a stroke in at a time, and the most dabs
// a stroke keeps to share among such bands: a stroke of more erases each
// dab whole, one after another, as it walks them.
constexpr std::size_t kEraseBandRows = 32;
constexpr std::size_t kKeptEraseDabs = std::size_t{1} << 15;

// Erases the dabs each_dab(each) calls each(cx, cy, r) for, in order. Each
// pixel takes the dabs that reach it in their order and no other pixel's,
// so bands of rows erase their part of the dabs side by side on the row
// pool, each with the list of the dabs that reach it.
template <class EachDab>
void erase_dabs(PixelView target, float h, EachDab&& each_dab) {
  const auto whole = [&](float cx, float cy, float r) {
    erase_dab_rows(target, cx, cy, r, h, 0, std::int64_t{target.height} - 1);
    return true;
  };
  if (target.height <= kEraseBandRows || !pixel_loops_spread()) {
    each_dab(whole);
    return;
  }
  struct Kept {
    float cx, cy, r;
  };
  thread_local std::vector<Kept> dabs;
  thread_local std::vector<PixelBox> boxes;
  dabs.clear();
  boxes.clear();
  const bool all_kept = each_dab([&](float cx, float cy, float r) {
    const PixelBox box = dab_footprint(cx, cy, r, target.width, target.height);
    if (box.empty()) return true;
    if (dabs.size() == kKeptEraseDabs) return false;
    dabs.push_back({cx, cy, r});
    boxes.push_back(box);
    return true;
  });
  if (!all_kept) {
    each_dab(whole);
    return;
  }
  // This thread's lists, for the pool's threads to read.
  const std::vector<Kept>& kept = dabs;
  for_boxes_in_row_bands(0, std::int64_t{target.height} - 1, kEraseBandRows, boxes,
                         [&](std::size_t i, const PixelBox& part) {
                           erase_dab_rows(target, kept[i].cx, kept[i].cy, kept[i].r, h, part.y0, part.y1);
                         });
}

Result<void> erase_walk(PixelView target, std::span<const StrokePoint> points, float size, float hardness,
                        Visits visits, WorkBudget* budget, Then then = Then::Paint) {
  const float h = clamp01(hardness);
  const float step = std::fmaxf(0.25f * size, 1.0f);
  const auto segment = [&](std::size_t i) {
    return SegmentDabs{points[i - 1], points[i], dab_count(segment_length(points[i - 1], points[i]), step)};
  };
  const auto interval = [&](const SegmentDabs& dabs) {
    return visited(visits, dabs, target, [&](std::uint64_t k) { return dabs.pressure(k) * size; });
  };
  // Calls each(cx, cy, r) for the visited dabs in order, while it returns true.
  const auto each_dab = [&](auto&& each) {
    if (!each(points[0].x, points[0].y, size * points[0].pressure)) return false;
    for (std::size_t i = 1; i < points.size(); ++i) {
      const SegmentDabs dabs = segment(i);
      const DabInterval near = interval(dabs);
      for (std::uint64_t k = near.first; !near.empty(); ++k) {
        const auto [cx, cy] = dabs.centre(k);
        if (!each(cx, cy, dabs.pressure(k) * size)) return false;
        if (k == near.last) break;  // the last k may be 2^64 - 1
      }
    }
    return true;
  };
  if (budget != nullptr) {
    // The dab at the first point counts too.
    auto taken = take_dabs(
        1, points.size(), [&](std::size_t i) { return interval(segment(i)); }, *budget, "erase");
    if (!taken) return taken;
    DabPixelTally pixels(*budget);
    if (!each_dab([&](float cx, float cy, float r) {
          return pixels.add(dab_footprint(cx, cy, r, target.width, target.height));
        })) {
      return over_dab_pixels("erase");
    }
    pixels.take_from(*budget);
  }
  if (then == Then::Stop) return {};

  if (visits == Visits::Every) {
    each_dab([&](float cx, float cy, float r) {
      erase_dab_literal(target, cx, cy, r, h);
      return true;
    });
  } else {
    erase_dabs(target, h, each_dab);
  }
  return {};
}

Result<void> smudge_walk(PixelView target, std::span<const StrokePoint> points, float size, float strength,
                         Visits visits, WorkBudget* budget, Then then = Then::Paint) {
  const float s = clamp01(strength);
  const float dab_size = std::fmaxf(size, 1.0f);
  const float step = std::fmaxf(0.25f * dab_size, 1.0f);
  // Segments shorter than 0.01 are skipped: they get no dabs.
  const auto segment = [&](std::size_t i) {
    const float d = segment_length(points[i - 1], points[i]);
    const std::uint64_t n = d < 0.01f ? 0 : std::max<std::uint64_t>(dab_count(d, step), 1);
    return SegmentDabs{points[i - 1], points[i], n};
  };
  const auto radius_of = [&](const SegmentDabs& dabs, std::uint64_t k) {
    return std::fmaxf(dabs.pressure(k) * dab_size, 1.0f);
  };
  const auto interval = [&](const SegmentDabs& dabs) {
    return visited(visits, dabs, target, [&](std::uint64_t k) { return radius_of(dabs, k); });
  };
  // Calls each(dabs, k) for the visited dabs in order, while it returns true.
  const auto each_dab = [&](auto&& each) {
    for (std::size_t i = 1; i < points.size(); ++i) {
      const SegmentDabs dabs = segment(i);
      const DabInterval near = interval(dabs);
      for (std::uint64_t k = near.first; !near.empty(); ++k) {
        if (!each(dabs, k)) return false;
        if (k == near.last) break;  // the last k may be 2^64 - 1
      }
    }
    return true;
  };
  if (budget != nullptr) {
    auto taken = take_dabs(
        0, points.size(), [&](std::size_t i) { return interval(segment(i)); }, *budget, "smudge");
    if (!taken) return taken;
    DabPixelTally pixels(*budget, kSmudgePixelWeight);
    if (!each_dab([&](const SegmentDabs& dabs, std::uint64_t k) {
          const auto [cx, cy] = dabs.centre(k);
          return pixels.add(smudge_footprint(target, cx, cy, radius_of(dabs, k)));
        })) {
      return over_dab_pixels("smudge", kSmudgePixelWeight);
    }
    pixels.take_from(*budget);
  }
  if (then == Then::Stop) return {};

  each_dab([&](const SegmentDabs& dabs, std::uint64_t k) {
    // Each dab pulls from the centre one step back along the segment.
    const float t = dabs.t(k);
    const auto [cx, cy] = dabs.at(t);
    const auto [sx, sy] = dabs.at(std::fmaxf(t - 1.0f / static_cast<float>(dabs.n), 0.0f));
    if (visits == Visits::Every) {
      smudge_dab_literal(target, cx, cy, sx, sy, radius_of(dabs, k), s);
    } else {
      smudge_dab(target, cx, cy, sx, sy, radius_of(dabs, k), s);
    }
    return true;
  });
  return {};
}

}  // namespace

Result<void> erase_stroke(PixelView target, std::span<const StrokePoint> points, float size, float hardness,
                          WorkBudget& budget) {
  return erase_walk(target, points, size, hardness, Visits::NearCanvas, &budget);
}

Result<void> smudge_stroke(PixelView target, std::span<const StrokePoint> points, float size, float strength,
                           WorkBudget& budget) {
  return smudge_walk(target, points, size, strength, Visits::NearCanvas, &budget);
}

void erase_stroke_literal(PixelView target, std::span<const StrokePoint> points, float size, float hardness) {
  (void)erase_walk(target, points, size, hardness, Visits::Every, nullptr);
}

void smudge_stroke_literal(PixelView target, std::span<const StrokePoint> points, float size, float strength) {
  (void)smudge_walk(target, points, size, strength, Visits::Every, nullptr);
}

namespace {

// What the two handlers check, on a canvas of the probe's size with a full
// work budget: the walks take their dabs and stop before painting.
PixelView size_only(const ReplayProbe& probe) { return PixelView{nullptr, probe.width, probe.height}; }

}  // namespace

Result<void> handle(Canvas& canvas, const Erase& command) {
  if (command.points.empty()) return fail(EngineError::empty_stroke());
  auto target = CanvasInternals::active_pixels(canvas);
  if (!target) return std::unexpected(target.error());
  return erase_stroke(*target, command.points, command.size, command.hardness, CanvasInternals::work_left(canvas));
}

bool check(ReplayProbe& probe, const Erase& command) {
  if (command.points.empty() || !probe.has_active_layer()) return false;
  WorkBudget budget;
  return erase_walk(size_only(probe), command.points, command.size, command.hardness, Visits::NearCanvas, &budget,
                    Then::Stop)
      .has_value();
}

Result<void> handle(Canvas& canvas, const Smudge& command) {
  if (command.points.empty()) return fail(EngineError::empty_stroke());
  auto target = CanvasInternals::active_pixels(canvas);
  if (!target) return std::unexpected(target.error());
  return smudge_stroke(*target, command.points, command.size, command.strength, CanvasInternals::work_left(canvas));
}

bool check(ReplayProbe& probe, const Smudge& command) {
  if (command.points.empty() || !probe.has_active_layer()) return false;
  WorkBudget budget;
  return smudge_walk(size_only(probe), command.points, command.size, command.strength, Visits::NearCanvas, &budget,
                     Then::Stop)
      .has_value();
}

}  // namespace tessaryn
