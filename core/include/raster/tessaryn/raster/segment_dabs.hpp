#pragma once
// Passing over the dabs of a segment that cannot reach the canvas without
// visiting them one by one.
//
// The dabs of one erase or smudge segment sit at t = k / n for k = 1 .. n,
// where n grows with the segment's length and has no useful bound (a segment
// between far-away points has up to 2^64 - 1 of them). Their centres move
// monotonically with k, so the k that can touch the canvas form one interval,
// found by bisection. A stroke's dabs sit at a running distance summed step by
// step in f32; their centres move monotonically with it, and the sum itself
// is advanced in bulk while the step stays the same.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "tessaryn/convert.hpp"

namespace tessaryn {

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

// The running distance of a stroke walk, tau <- tau + step in f32, repeated
// with a step that stays the same: as long as tau is at most `from_last`
// before a step and the sum is above tau and at most `to_last` after it.
// Returns how many steps were taken and leaves tau where the step-by-step sum
// would be, to the bit, without taking them one by one.
//
// Within one binade [2^(e-1), 2^e) of tau, while the exact sum stays a whole
// ulp below 2^e, the f32 sum rounds at that binade's ulp, so every step adds
// the same multiple of it; only a tie (step an odd number of half ulps) can
// add one ulp more or less depending on tau, and after one rounded tie tau is
// an even multiple, which keeps the increment fixed. Two equal increments in
// a row therefore prove the rest of the binade. Near the top of a binade the
// steps are taken one by one, so the work is a few steps per binade.
inline std::uint64_t advance_by_constant_step(float& tau, float step, float from_last, float to_last) {
  std::uint64_t count = 0;
  for (;;) {
    if (!(tau <= from_last)) return count;
    const float next = tau + step;
    if (!(next > tau) || !(next <= to_last)) return count;
    tau = next;
    ++count;
    if (!std::isfinite(tau)) return count;

    int e = 0;
    std::frexp(tau, &e);
    const double top = std::ldexp(1.0, e);
    const double ulp = std::ldexp(1.0, e - 24);
    const float a1 = tau + step;
    const float a2 = a1 + step;
    const double t0 = static_cast<double>(tau), s = static_cast<double>(step);
    const double from = static_cast<double>(from_last), to = static_cast<double>(to_last);
    const double inc = static_cast<double>(a1) - t0;
    if (!(inc > 0.0) || static_cast<double>(a2) - static_cast<double>(a1) != inc) continue;
    // Step j (from t0 + j * inc) keeps the increment while it rounds within
    // the binade, starts at most at from_last and ends at most at to_last.
    // Every sum here is exact in double: multiples of ulp below 2^(e+1) plus
    // a step of at least half an ulp.
    const auto fits = [&](std::int64_t j) {
      const double x = t0 + static_cast<double>(j) * inc;
      return x + s <= top - ulp && x <= from && x + inc <= to;
    };
    const double estimate = std::fmin(std::fmin((top - ulp - s - t0) / inc, (from - t0) / inc),
                                      (to - t0) / inc - 1.0);
    std::int64_t j = trunc_sat<std::int64_t>(std::fmax(std::floor(estimate), 0.0));
    while (j > 0 && !fits(j)) --j;
    while (fits(j + 1)) ++j;
    // Both sampled increments must lie within the steps taken.
    if (j < 1 || !fits(0)) continue;
    tau = static_cast<float>(t0 + static_cast<double>(j + 1) * inc);
    count += static_cast<std::uint64_t>(j + 1);
  }
}

}  // namespace tessaryn
