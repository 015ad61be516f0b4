#pragma once
// The pixels a brush command's dabs visit, counted against what is left of
// its call's budget before any of them paints.

#include <cstdint>

#include "tessaryn/canvas.hpp"
#include "tessaryn/raster/dabs.hpp"

namespace tessaryn {

// A smudge pixel reads, mixes and writes back a carried colour: measured at
// about 20 ns against well under 1 ns for a stroke's, so it counts 16 times
// and the worst smudge the budget allows takes seconds, not minutes. The
// largest hand-made smudge (radius 500 across an 8192 x 8192 diagonal) visits
// about 9 * 10^7 pixels, 1.4 * 10^9 counted.
inline constexpr std::uint64_t kSmudgePixelWeight = 16;

class DabPixelTally {
 public:
  // Each pixel counts `weight` against the budget.
  explicit DabPixelTally(const WorkBudget& budget, std::uint64_t weight = 1)
      : left_(budget.dab_pixels), weight_(weight) {}

  // Adds the box a dab visits, clipped to the canvas; false, adding nothing,
  // when it would go past what is left of the budget.
  bool add(const PixelBox& box) {
    const std::uint64_t area = box.area() * weight_;
    if (area > left_ - taken_) return false;
    taken_ += area;
    return true;
  }

  // Takes what was added from the budget.
  void take_from(WorkBudget& budget) const { budget.dab_pixels -= taken_; }

 private:
  std::uint64_t left_;
  std::uint64_t weight_;
  std::uint64_t taken_ = 0;
};

}  // namespace tessaryn
