#pragma once
// The dabs of one erase or smudge segment sit at t = k / n for k = 1 .. n,
// where n grows with the segment's length and has no useful bound (a segment
// between far-away points has up to 2^64 - 1 of them). Only the dabs that can
// reach the canvas are visited: their centres move monotonically with k, so
// the k that can touch it form one interval, found by bisection.

#include <algorithm>
#include <cstdint>

namespace tessaryn {

// At most this many dabs of one segment may reach the canvas. Only an absurd
// pressure (a dab radius in the millions of pixels) gets near it.
inline constexpr std::uint64_t kMaxSegmentDabs = std::uint64_t{1} << 24;

struct DabInterval {
  std::uint64_t first = 1;
  std::uint64_t last = 0;  // empty when first > last
  bool empty() const { return first > last; }
};

// The k in 1 .. n for which `holds(k)` is true, given that the truth set is a
// prefix or a suffix of 1 .. n (a monotone value against a threshold).
template <class Holds>
DabInterval monotone_interval(std::uint64_t n, Holds&& holds) {
  if (n == 0) return {};
  const bool at_first = holds(std::uint64_t{1});
  const bool at_last = holds(n);
  if (at_first && at_last) return {1, n};
  if (!at_first && !at_last) return {};
  std::uint64_t lo = 1, hi = n;  // holds(lo) != holds(hi)
  while (hi - lo > 1) {
    const std::uint64_t mid = lo + (hi - lo) / 2;
    (holds(mid) == at_first ? lo : hi) = mid;
  }
  return at_first ? DabInterval{1, lo} : DabInterval{hi, n};
}

// The dabs k in 1 .. n whose centre centre(k) = (x, y) lies within `reach`
// of the width x height canvas (reach >= every dab's box half-side plus 2).
// A NaN centre reaches nothing.
template <class Centre>
DabInterval dabs_near_canvas(std::uint64_t n, Centre&& centre, double reach, std::uint32_t width,
                             std::uint32_t height) {
  const double right = static_cast<double>(width) + reach;
  const double bottom = static_cast<double>(height) + reach;
  const DabInterval parts[4] = {
      monotone_interval(n, [&](std::uint64_t k) { return static_cast<double>(centre(k).first) >= -reach; }),
      monotone_interval(n, [&](std::uint64_t k) { return static_cast<double>(centre(k).first) <= right; }),
      monotone_interval(n, [&](std::uint64_t k) { return static_cast<double>(centre(k).second) >= -reach; }),
      monotone_interval(n, [&](std::uint64_t k) { return static_cast<double>(centre(k).second) <= bottom; }),
  };
  DabInterval out{1, n};
  for (const DabInterval& part : parts) {
    out.first = std::max(out.first, part.first);
    out.last = std::min(out.last, part.last);
  }
  return out;
}

}  // namespace tessaryn
