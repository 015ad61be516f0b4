#pragma once
// The pixels a brush command's dabs visit, counted against what is left of
// its call's budget before any of them paints.

#include <cstdint>

#include "tessaryn/canvas.hpp"
#include "tessaryn/raster/dabs.hpp"

namespace tessaryn {

class DabPixelTally {
 public:
  explicit DabPixelTally(const WorkBudget& budget) : left_(budget.dab_pixels) {}

  // Adds the box a dab visits, clipped to the canvas; false, adding nothing,
  // when it would go past what is left of the budget.
  bool add(const PixelBox& box) {
    const std::uint64_t area = box.area();
    if (area > left_ - taken_) return false;
    taken_ += area;
    return true;
  }

  // Takes what was added from the budget.
  void take_from(WorkBudget& budget) const { budget.dab_pixels -= taken_; }

 private:
  std::uint64_t left_;
  std::uint64_t taken_ = 0;
};

}  // namespace tessaryn
