#pragma once
// Float-to-integer conversions. This header is the only place in the system
// where a float becomes an integer: everything else calls these, so the
// rounding rule and the behaviour at the edges (NaN, infinities, values beyond
// the integer type) are decided once.
//
// A plain cast of an out-of-range float is undefined behaviour in C++; these
// saturate instead, and NaN gives 0.

#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>

namespace tessaryn {

namespace detail {
// 2^digits of T as an F: the first value above T's maximum. Exact in binary
// floating point, so the comparisons below are exact too.
template <std::integral T, std::floating_point F>
constexpr F integer_limit_above() {
  F limit = 1;
  for (int i = 0; i < std::numeric_limits<T>::digits; ++i) limit *= 2;
  return limit;
}
}  // namespace detail

// Truncates toward zero, saturating at T's limits; NaN gives 0.
template <std::integral T, std::floating_point F>
constexpr T trunc_sat(F x) {
  if (std::isnan(x)) return 0;
  constexpr F above = detail::integer_limit_above<T, F>();
  constexpr F lowest = std::numeric_limits<T>::is_signed ? -above : F(0);
  if (x >= above) return std::numeric_limits<T>::max();
  if (x <= lowest) return std::numeric_limits<T>::min();
  return static_cast<T>(x);
}

// Rounds to the nearest integer with halves away from zero, saturating at T's
// limits; NaN gives 0.
template <std::integral T, std::floating_point F>
constexpr T round_sat(F x) {
  return trunc_sat<T>(std::round(x));
}

// round_sat<std::uint8_t>(x), without a call to round for x within 0 .. 255.5:
// there x - trunc(x) is exact, so comparing it with 0.5 rounds halves up
// exactly as round does for non-negative values.
inline std::uint8_t round_byte(float x) {
  if (x >= 0.0f && x < 255.5f) {
    const std::uint8_t whole = static_cast<std::uint8_t>(x);
    return static_cast<std::uint8_t>(whole + (x - static_cast<float>(whole) >= 0.5f ? 1 : 0));
  }
  return round_sat<std::uint8_t>(x);
}

// Clamps to 0..1 with fmaxf/fminf semantics: NaN falls to 0.
inline float clamp01(float x) { return std::fminf(std::fmaxf(x, 0.0f), 1.0f); }

// A fraction as a byte: clamp(round(x * 255), 0, 255); NaN gives 0.
inline std::uint8_t byte_from_fraction(float x) { return round_sat<std::uint8_t>(x * 255.0f); }

// The alpha byte of an opacity: round(clamp(opacity, 0, 1) * 255).
inline std::uint8_t alpha_byte(float opacity) { return byte_from_fraction(clamp01(opacity)); }

// A byte as a fraction: byte / 255.
inline float fraction_from_byte(std::uint8_t byte) { return static_cast<float>(byte) / 255.0f; }

}  // namespace tessaryn
