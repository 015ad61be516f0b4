#pragma once
// Runs of columns for shapes tested per pixel: where a row's test holds on
// one interval of columns, its ends are found with a few tests instead of one
// per column, and the pixels between are painted as a run.

#include <algorithm>
#include <cstdint>

namespace tessaryn::column_runs {

using Index = std::int64_t;

// A half-open run of columns [first, end).
struct Run {
  Index first = 0, end = 0;
  bool empty() const { return first >= end; }
};

// The first column in lo .. hi - 1 where `holds`, or hi; `holds` is false and
// then true along the columns.
template <class Holds>
Index first_where(Index lo, Index hi, Holds holds) {
  while (lo < hi) {
    const Index mid = lo + (hi - lo) / 2;
    if (holds(mid)) hi = mid; else lo = mid + 1;
  }
  return lo;
}

// The same answer found by moving from `guess` (typically the answer of the
// row before), at the cost of the distance moved.
template <class Holds>
Index first_where_from(Index guess, Index lo, Index hi, Holds holds) {
  Index c = std::clamp(guess, lo, hi);
  if (c == hi || holds(c)) {
    while (c > lo && holds(c - 1)) --c;
    return c;
  }
  while (c < hi && !holds(c)) ++c;
  return c;
}

// Rows of a shape whose test at column c depends on u(c) * u(c) alone and
// holds more readily as it shrinks, u being nondecreasing along the columns
// and the same for every row (or not a number at every column). Each row's
// passing columns then form one run around the column where |u| is least:
// if that column fails, the row is empty. The ends are moved from the last
// row's, so a shape's rows cost about its outline, not its area.
class CentredRuns {
 public:
  template <class U>
  CentredRuns(Index lo, Index hi, U u) : lo_(lo), hi_(hi) {
    if (lo >= hi) return;
    const Index k = first_where(lo, hi, [&](Index c) { return u(c) >= 0.0f; });
    if (k == hi) {
      seed_ = hi - 1;
    } else if (k == lo) {
      seed_ = lo;
    } else {
      const float below = u(k - 1), above = u(k);
      seed_ = below * below <= above * above ? k - 1 : k;
    }
    first_ = end_ = seed_;
  }

  template <class Pass>
  Run next(Pass pass) {
    if (lo_ >= hi_ || !pass(seed_)) return {};
    first_ = first_where_from(first_, lo_, seed_, pass);
    end_ = first_where_from(end_, seed_ + 1, hi_, [&](Index c) { return !pass(c); });
    return {first_, end_};
  }

 private:
  Index lo_ = 0, hi_ = 0;
  Index seed_ = 0;
  Index first_ = 0, end_ = 0;
};

}  // namespace tessaryn::column_runs
