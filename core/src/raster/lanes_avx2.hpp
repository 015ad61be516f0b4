#pragma once
// Eight f32 lanes (AVX2, no fused multiply-add) for the kernel templates of
// pixel_kernels_impl.hpp. Included by one translation unit only, compiled
// with -mavx2: everything here has internal linkage.

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

namespace tessaryn {
namespace {

struct Avx2Lanes {
  static constexpr int N = 8;
  static constexpr int kAll = 0xff;
  static constexpr bool kWindows = true;
  using F = __m256;
  using I = __m256i;
  using M = __m256;  // all ones where true

  static F splat(float x) { return _mm256_set1_ps(x); }
  static I splat_i(std::int32_t x) { return _mm256_set1_epi32(x); }
  static I iota() { return _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7); }
  static I load(const std::uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
  static void store(std::uint8_t* p, I v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
  static void store_f(float* p, F v) { _mm256_storeu_ps(p, v); }
  static F load_f(const float* p) { return _mm256_loadu_ps(p); }
  // The first n < N floats at p (the other lanes 0), and the first n lanes
  // of v to p, touching nothing past them.
  static F load_f_first(const float* p, std::size_t n) { return _mm256_maskload_ps(p, first_lanes(n)); }
  static void store_f_first(float* p, F v, std::size_t n) { _mm256_maskstore_ps(p, first_lanes(n), v); }
  static I first_lanes(std::size_t n) { return _mm256_cmpgt_epi32(splat_i(static_cast<std::int32_t>(n)), iota()); }
  // N bytes as integer lanes, and N integer lanes 0 .. 255 back as bytes.
  static I widen_bytes(const std::uint8_t* p) {
    return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
  }
  static void narrow_bytes(std::uint8_t* p, I v) {
    const __m128i words = _mm_packs_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(words, words));
  }
  // Rows v[0 .. N - 1] into columns: lane j of v[i] becomes lane i of v[j].
  static void transpose(F* v) {
    F pairs[8], quads[8];
    for (int i = 0; i < 8; i += 2) {
      pairs[i] = _mm256_unpacklo_ps(v[i], v[i + 1]);
      pairs[i + 1] = _mm256_unpackhi_ps(v[i], v[i + 1]);
    }
    // quads[4g + j]: rows 4g .. 4g + 3 of column 4k + j in half k.
    for (int g = 0; g < 2; ++g) {
      const __m256d a = _mm256_castps_pd(pairs[4 * g]), b = _mm256_castps_pd(pairs[4 * g + 1]);
      const __m256d c = _mm256_castps_pd(pairs[4 * g + 2]), d = _mm256_castps_pd(pairs[4 * g + 3]);
      quads[4 * g] = _mm256_castpd_ps(_mm256_unpacklo_pd(a, c));
      quads[4 * g + 1] = _mm256_castpd_ps(_mm256_unpackhi_pd(a, c));
      quads[4 * g + 2] = _mm256_castpd_ps(_mm256_unpacklo_pd(b, d));
      quads[4 * g + 3] = _mm256_castpd_ps(_mm256_unpackhi_pd(b, d));
    }
    for (int j = 0; j < 4; ++j) {
      v[j] = _mm256_permute2f128_ps(quads[j], quads[4 + j], 0x20);
      v[4 + j] = _mm256_permute2f128_ps(quads[j], quads[4 + j], 0x31);
    }
  }
  // Lane i: the sum of lanes 0 .. i, added in doubling steps (within each
  // half, then the low half's total onto the high half); and the last lane
  // in every lane.
  static F prefix_sums(F v) {
    v = _mm256_add_ps(v, _mm256_castsi256_ps(_mm256_slli_si256(_mm256_castps_si256(v), 4)));
    v = _mm256_add_ps(v, _mm256_castsi256_ps(_mm256_slli_si256(_mm256_castps_si256(v), 8)));
    const F low_total = _mm256_permute2f128_ps(v, v, 0x08);  // zero, then the low half
    return _mm256_add_ps(v, _mm256_shuffle_ps(low_total, low_total, 0xff));
  }
  static F splat_last(F v) { return _mm256_permutevar8x32_ps(v, _mm256_set1_epi32(7)); }

  static F add(F a, F b) { return _mm256_add_ps(a, b); }
  static F sub(F a, F b) { return _mm256_sub_ps(a, b); }
  static F mul(F a, F b) { return _mm256_mul_ps(a, b); }
  static F div(F a, F b) { return _mm256_div_ps(a, b); }
  static F min(F a, F b) { return _mm256_min_ps(a, b); }
  static F max(F a, F b) { return _mm256_max_ps(a, b); }
  static F sqrt(F a) { return _mm256_sqrt_ps(a); }
  static F to_float(I a) { return _mm256_cvtepi32_ps(a); }
  static I trunc(F a) { return _mm256_cvttps_epi32(a); }

  template <int S>
  static I srl(I a) { return _mm256_srli_epi32(a, S); }
  template <int S>
  static I sll(I a) { return _mm256_slli_epi32(a, S); }
  static I and_i(I a, I b) { return _mm256_and_si256(a, b); }
  static I or_i(I a, I b) { return _mm256_or_si256(a, b); }
  static I add_i(I a, I b) { return _mm256_add_epi32(a, b); }
  static I mul_i(I a, I b) { return _mm256_mullo_epi32(a, b); }
  // Byte B (0 .. 3) of every lane, as 0 .. 255, in one shuffle.
  template <int B>
  static I byte_of(I a) {
    constexpr auto at = [](int lane) {
      return static_cast<std::int32_t>(0x80808000u | static_cast<std::uint32_t>(4 * lane + B));
    };
    return _mm256_shuffle_epi8(a, _mm256_setr_epi32(at(0), at(1), at(2), at(3), at(0), at(1), at(2), at(3)));
  }

  // Sixteen-bit lanes. words_low and words_high widen the low and high
  // eight bytes of each 128-bit block to words; bytes_of_words narrows them
  // back with unsigned saturation, block by block, undoing the pair.
  static I words_low(I a) { return _mm256_unpacklo_epi8(a, _mm256_setzero_si256()); }
  static I words_high(I a) { return _mm256_unpackhi_epi8(a, _mm256_setzero_si256()); }
  static I bytes_of_words(I low, I high) { return _mm256_packus_epi16(low, high); }
  // Each 32-bit lane of the low (high) half of each 128-bit block, twice.
  static I pairs_low(I a) { return _mm256_unpacklo_epi32(a, a); }
  static I pairs_high(I a) { return _mm256_unpackhi_epi32(a, a); }
  static I add_w(I a, I b) { return _mm256_add_epi16(a, b); }
  static I sub_w(I a, I b) { return _mm256_sub_epi16(a, b); }
  static I mul_w(I a, I b) { return _mm256_mullo_epi16(a, b); }
  // The high sixteen bits of the unsigned product.
  static I mulhi_w(I a, I b) { return _mm256_mulhi_epu16(a, b); }

  // Ordered, quiet comparisons: false where either side is NaN.
  static M ge(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_GE_OQ); }
  static M gt(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_GT_OQ); }
  static M lt(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_LT_OQ); }
  static M eq_i(I a, I b) { return _mm256_castsi256_ps(_mm256_cmpeq_epi32(a, b)); }
  static M both(M a, M b) { return _mm256_and_ps(a, b); }
  static M either(M a, M b) { return _mm256_or_ps(a, b); }
  // a and not b.
  static M but_not(M a, M b) { return _mm256_andnot_ps(b, a); }
  static int bits(M m) { return _mm256_movemask_ps(m); }
  static I select(M m, I when_true, I when_false) {
    return _mm256_castps_si256(
        _mm256_blendv_ps(_mm256_castsi256_ps(when_false), _mm256_castsi256_ps(when_true), m));
  }
  static F select_f(M m, F when_true, F when_false) { return _mm256_blendv_ps(when_false, when_true, m); }

  static I round_byte(F x) {
    const F clamped = min(max(x, _mm256_setzero_ps()), splat(255.0f));
    const I whole = trunc(clamped);
    const I up = _mm256_castps_si256(ge(sub(clamped, to_float(whole)), splat(0.5f)));
    return _mm256_sub_epi32(whole, up);
  }
  // round_byte for 0 <= x < 255.5, where the clamp changes nothing.
  static I round_byte_in_range(F x) {
    const I whole = trunc(x);
    const I up = _mm256_castps_si256(ge(sub(x, to_float(whole)), splat(0.5f)));
    return _mm256_sub_epi32(whole, up);
  }

  static I floor_i(F x) {
    const I whole = trunc(x);
    return _mm256_add_epi32(whole, _mm256_castps_si256(gt(to_float(whole), x)));
  }

  static I gather(const std::uint8_t* base, I index, M m) {
    return _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), reinterpret_cast<const int*>(base), index,
                                       _mm256_castps_si256(m), 4);
  }
  // The words base[index] and base[index + 1] of every lane, all of them on
  // the image: one eight-byte load per lane.
  static void gather_pairs(const std::uint8_t* base, I index, I& first, I& second) {
    const auto* at = reinterpret_cast<const long long*>(base);
    const I low = _mm256_i32gather_epi64(at, _mm256_castsi256_si128(index), 4);
    const I high = _mm256_i32gather_epi64(at, _mm256_extracti128_si256(index, 1), 4);
    // Each to (firsts of its four lanes, seconds of its four lanes).
    const I order = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    const I l = _mm256_permutevar8x32_epi32(low, order), h = _mm256_permutevar8x32_epi32(high, order);
    first = _mm256_permute2x128_si256(l, h, 0x20);
    second = _mm256_permute2x128_si256(l, h, 0x31);
  }
  static std::int32_t first(I a) { return _mm256_cvtsi256_si32(a); }
  static std::int32_t last(I a) { return _mm256_extract_epi32(a, 7); }
  // Lane i of the sixteen words (low, high) at index[i], 0 .. 15.
  static I permute2(I low, I high, I index) {
    const I from_low = _mm256_permutevar8x32_epi32(low, index);
    const I from_high = _mm256_permutevar8x32_epi32(high, index);
    return select(_mm256_castsi256_ps(_mm256_cmpgt_epi32(index, _mm256_set1_epi32(7))), from_high, from_low);
  }

  static I gather_all(const std::uint32_t* table, I index) {
    return _mm256_i32gather_epi32(reinterpret_cast<const int*>(table), index, 4);
  }
};

}  // namespace
}  // namespace tessaryn
