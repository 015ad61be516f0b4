#pragma once
// Four f32 lanes for pixel arithmetic. Each lane operation (add, subtract,
// multiply, divide, square root, min/max against a bound) is the IEEE
// operation the scalar code performs, so a lane gives the scalar result to
// the bit as long as the build fuses nothing (-ffp-contract=off) and the
// operations keep the scalar order. Rounding to a byte emulates
// round_sat<std::uint8_t>(std::round(x)) exactly, without casting a float.

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

namespace tessaryn::simd {

using F4 = __m128;
using I4 = __m128i;

inline F4 splat(float x) { return _mm_set1_ps(x); }

// Four pixels' bytes (16 bytes, RGBA RGBA ...) as four integer lanes each.
inline I4 load_pixels(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void store_pixels(std::uint8_t* p, I4 v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// Channel c (0 red .. 3 alpha) of four packed pixels, as floats 0 .. 255.
template <int C>
inline F4 channel(I4 pixels) {
  const I4 bytes = _mm_and_si128(_mm_srli_epi32(pixels, 8 * C), _mm_set1_epi32(0xff));
  return _mm_cvtepi32_ps(bytes);
}

// Byte / 255, as fraction_from_byte.
inline F4 fraction(F4 byte_value) { return _mm_div_ps(byte_value, splat(255.0f)); }

// round_sat<std::uint8_t>(x) in each lane as an integer 0 .. 255: NaN and
// values below 0.5 give 0, values from 254.5 give 255, halves round away
// from zero. The clamp comes first (max(x, 0) yields 0 for NaN), then
// x - trunc(x) is exact for 0 <= x <= 255 and decides the rounding.
inline I4 round_byte(F4 x) {
  const F4 clamped = _mm_min_ps(_mm_max_ps(x, _mm_setzero_ps()), splat(255.0f));
  const I4 whole = _mm_cvttps_epi32(clamped);
  const F4 rest = _mm_sub_ps(clamped, _mm_cvtepi32_ps(whole));
  const I4 up = _mm_castps_si128(_mm_cmpge_ps(rest, splat(0.5f)));
  return _mm_sub_epi32(whole, up);  // up is -1 where the rest reaches one half
}

// Packs four byte lanes per channel (each 0 .. 255) into four RGBA pixels.
inline I4 pack_pixels(I4 r, I4 g, I4 b, I4 a) {
  return _mm_or_si128(_mm_or_si128(r, _mm_slli_epi32(g, 8)),
                      _mm_or_si128(_mm_slli_epi32(b, 16), _mm_slli_epi32(a, 24)));
}

// Lanes of `when_true` where mask is all ones, else of `when_false`.
inline I4 select(I4 mask, I4 when_true, I4 when_false) {
  return _mm_or_si128(_mm_and_si128(mask, when_true), _mm_andnot_si128(mask, when_false));
}

}  // namespace tessaryn::simd
