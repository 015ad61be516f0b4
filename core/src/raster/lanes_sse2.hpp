#pragma once
// Four f32 lanes (SSE2) for the kernel templates of pixel_kernels_impl.hpp.
// Included by one translation unit only: everything here has internal
// linkage.

#include <emmintrin.h>
#include <xmmintrin.h>

#include <cstdint>
#include <cstring>

#include "pixel_simd.hpp"

namespace tessaryn {
namespace {

struct Sse2Lanes {
  static constexpr int N = 4;
  static constexpr int kAll = 0xf;
  // No lane permutes in SSE2: resampling reads its taps lane by lane.
  static constexpr bool kWindows = false;
  using F = __m128;
  using I = __m128i;
  using M = __m128;  // all ones where true

  static F splat(float x) { return _mm_set1_ps(x); }
  static I splat_i(std::int32_t x) { return _mm_set1_epi32(x); }
  static I iota() { return _mm_setr_epi32(0, 1, 2, 3); }
  static I load(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
  static void store(std::uint8_t* p, I v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
  static void store_f(float* p, F v) { _mm_storeu_ps(p, v); }
  static F load_f(const float* p) { return _mm_loadu_ps(p); }
  // The first n < N floats at p (the other lanes 0), and the first n lanes
  // of v to p, touching nothing past them. SSE2 has no masked moves: one,
  // two or three floats move as a single and a pair. (A buffer in between
  // would stall each load behind the stores that filled it.)
  static F load_f_first(const float* p, std::size_t n) {
    const F zero = _mm_setzero_ps();
    if (n == 1) return _mm_load_ss(p);
    const F pair = _mm_loadl_pi(zero, reinterpret_cast<const __m64*>(p));
    return n == 2 ? pair : _mm_movelh_ps(pair, _mm_load_ss(p + 2));
  }
  static void store_f_first(float* p, F v, std::size_t n) {
    if (n == 1) {
      _mm_store_ss(p, v);
      return;
    }
    _mm_storel_pi(reinterpret_cast<__m64*>(p), v);
    if (n == 3) _mm_store_ss(p + 2, _mm_movehl_ps(v, v));
  }
  // N bytes as integer lanes, and N integer lanes 0 .. 255 back as bytes.
  static I widen_bytes(const std::uint8_t* p) {
    std::int32_t word;
    std::memcpy(&word, p, 4);
    const I zero = _mm_setzero_si128();
    return _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(word), zero), zero);
  }
  static void narrow_bytes(std::uint8_t* p, I v) {
    const I words = _mm_packs_epi32(v, v);
    const std::int32_t word = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
    std::memcpy(p, &word, 4);
  }
  // Rows v[0 .. N - 1] into columns: lane j of v[i] becomes lane i of v[j].
  static void transpose(F* v) { _MM_TRANSPOSE4_PS(v[0], v[1], v[2], v[3]); }
  // Lane i: the sum of lanes 0 .. i, added in doubling steps; and the last
  // lane in every lane.
  static F prefix_sums(F v) {
    v = _mm_add_ps(v, _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(v), 4)));
    return _mm_add_ps(v, _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(v), 8)));
  }
  static F splat_last(F v) { return _mm_shuffle_ps(v, v, 0xff); }

  static F add(F a, F b) { return _mm_add_ps(a, b); }
  static F sub(F a, F b) { return _mm_sub_ps(a, b); }
  static F mul(F a, F b) { return _mm_mul_ps(a, b); }
  static F div(F a, F b) { return _mm_div_ps(a, b); }
  static F min(F a, F b) { return _mm_min_ps(a, b); }
  static F max(F a, F b) { return _mm_max_ps(a, b); }
  static F sqrt(F a) { return _mm_sqrt_ps(a); }
  static F to_float(I a) { return _mm_cvtepi32_ps(a); }
  static I trunc(F a) { return _mm_cvttps_epi32(a); }

  template <int S>
  static I srl(I a) { return _mm_srli_epi32(a, S); }
  template <int S>
  static I sll(I a) { return _mm_slli_epi32(a, S); }
  static I and_i(I a, I b) { return _mm_and_si128(a, b); }
  // Byte B (0 .. 3) of every lane, as 0 .. 255 (SSE2 has no byte shuffle).
  template <int B>
  static I byte_of(I a) {
    return and_i(srl<8 * B>(a), splat_i(0xff));
  }
  static I or_i(I a, I b) { return _mm_or_si128(a, b); }
  static I add_i(I a, I b) { return _mm_add_epi32(a, b); }
  // The low 32 bits of each product.
  static I mul_i(I a, I b) {
    const I even = _mm_mul_epu32(a, b);
    const I odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
    return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                              _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
  }

  // Ordered comparisons: false where either side is NaN.
  // Sixteen-bit lanes. words_low and words_high widen the low and high
  // eight bytes of each 128-bit block to words; bytes_of_words narrows them
  // back with unsigned saturation, block by block, undoing the pair.
  static I words_low(I a) { return _mm_unpacklo_epi8(a, _mm_setzero_si128()); }
  static I words_high(I a) { return _mm_unpackhi_epi8(a, _mm_setzero_si128()); }
  static I bytes_of_words(I low, I high) { return _mm_packus_epi16(low, high); }
  // Each 32-bit lane of the low (high) half of each 128-bit block, twice.
  static I pairs_low(I a) { return _mm_unpacklo_epi32(a, a); }
  static I pairs_high(I a) { return _mm_unpackhi_epi32(a, a); }
  static I add_w(I a, I b) { return _mm_add_epi16(a, b); }
  static I sub_w(I a, I b) { return _mm_sub_epi16(a, b); }
  static I mul_w(I a, I b) { return _mm_mullo_epi16(a, b); }
  // The high sixteen bits of the unsigned product.
  static I mulhi_w(I a, I b) { return _mm_mulhi_epu16(a, b); }

  static M ge(F a, F b) { return _mm_cmpge_ps(a, b); }
  static M gt(F a, F b) { return _mm_cmpgt_ps(a, b); }
  static M lt(F a, F b) { return _mm_cmplt_ps(a, b); }
  static M eq_i(I a, I b) { return _mm_castsi128_ps(_mm_cmpeq_epi32(a, b)); }
  static M both(M a, M b) { return _mm_and_ps(a, b); }
  static M either(M a, M b) { return _mm_or_ps(a, b); }
  // a and not b.
  static M but_not(M a, M b) { return _mm_andnot_ps(b, a); }
  static int bits(M m) { return _mm_movemask_ps(m); }
  static I select(M m, I when_true, I when_false) {
    const I mask = _mm_castps_si128(m);
    return _mm_or_si128(_mm_and_si128(mask, when_true), _mm_andnot_si128(mask, when_false));
  }
  static F select_f(M m, F when_true, F when_false) {
    return _mm_or_ps(_mm_and_ps(m, when_true), _mm_andnot_ps(m, when_false));
  }

  static I round_byte(F x) { return simd::round_byte(x); }
  // round_byte for 0 <= x < 255.5, where the clamp changes nothing.
  static I round_byte_in_range(F x) {
    const I whole = trunc(x);
    const I up = _mm_castps_si128(_mm_cmpge_ps(_mm_sub_ps(x, to_float(whole)), splat(0.5f)));
    return _mm_sub_epi32(whole, up);
  }

  // floor(x) for |x| < 2^24: truncation, one less where that went up.
  static I floor_i(F x) {
    const I whole = trunc(x);
    return _mm_add_epi32(whole, _mm_castps_si128(gt(to_float(whole), x)));
  }

  // The words base[index] of the lanes where `m` holds, 0 elsewhere.
  static I gather(const std::uint8_t* base, I index, M m) {
    alignas(16) std::int32_t at[4];
    alignas(16) std::uint32_t out[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(at), index);
    const int take = bits(m);
    for (int i = 0; i < 4; ++i) {
      out[i] = 0;
      if ((take >> i) & 1) std::memcpy(&out[i], base + static_cast<std::size_t>(at[i]) * 4, 4);
    }
    return _mm_load_si128(reinterpret_cast<const __m128i*>(out));
  }
  // The words base[index] and base[index + 1] of every lane, all of them on
  // the image.
  static void gather_pairs(const std::uint8_t* base, I index, I& first, I& second) {
    alignas(16) std::int32_t at[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(at), index);
    const auto pair = [&](int i) {
      return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(base + static_cast<std::size_t>(at[i]) * 4));
    };
    // (a0 b0 a1 b1), (a2 b2 a3 b3) to (a0 a1 a2 a3), (b0 b1 b2 b3).
    const I low = _mm_unpacklo_epi32(pair(0), pair(1)), high = _mm_unpacklo_epi32(pair(2), pair(3));
    first = _mm_unpacklo_epi64(low, high);
    second = _mm_unpackhi_epi64(low, high);
  }
  static std::int32_t first(I a) { return _mm_cvtsi128_si32(a); }
  static I gather_all(const std::uint32_t* table, I index) {
    alignas(16) std::int32_t at[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(at), index);
    return _mm_setr_epi32(static_cast<std::int32_t>(table[at[0]]), static_cast<std::int32_t>(table[at[1]]),
                          static_cast<std::int32_t>(table[at[2]]), static_cast<std::int32_t>(table[at[3]]));
  }
};

}  // namespace
}  // namespace tessaryn
