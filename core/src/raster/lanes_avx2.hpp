#pragma once
// Eight f32 lanes (AVX2, no fused multiply-add) for the kernel templates of
// pixel_kernels_impl.hpp. Included by one translation unit only, compiled
// with -mavx2: everything here has internal linkage.

#include <immintrin.h>

#include <cstdint>

namespace tessaryn {
namespace {

struct Avx2Lanes {
  static constexpr int N = 8;
  static constexpr int kAll = 0xff;
  using F = __m256;
  using I = __m256i;
  using M = __m256;  // all ones where true

  static F splat(float x) { return _mm256_set1_ps(x); }
  static I splat_i(std::int32_t x) { return _mm256_set1_epi32(x); }
  static I iota() { return _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7); }
  static I load(const std::uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
  static void store(std::uint8_t* p, I v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
  static void store_f(float* p, F v) { _mm256_storeu_ps(p, v); }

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

  // Ordered, quiet comparisons: false where either side is NaN.
  static M ge(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_GE_OQ); }
  static M gt(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_GT_OQ); }
  static M lt(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_LT_OQ); }
  static M eq_i(I a, I b) { return _mm256_castsi256_ps(_mm256_cmpeq_epi32(a, b)); }
  static M both(M a, M b) { return _mm256_and_ps(a, b); }
  static M either(M a, M b) { return _mm256_or_ps(a, b); }
  static int bits(M m) { return _mm256_movemask_ps(m); }
  static I select(M m, I when_true, I when_false) {
    return _mm256_castps_si256(
        _mm256_blendv_ps(_mm256_castsi256_ps(when_false), _mm256_castsi256_ps(when_true), m));
  }

  static I round_byte(F x) {
    const F clamped = min(max(x, _mm256_setzero_ps()), splat(255.0f));
    const I whole = trunc(clamped);
    const I up = _mm256_castps_si256(ge(sub(clamped, to_float(whole)), splat(0.5f)));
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
  static I gather_all(const std::uint32_t* table, I index) {
    return _mm256_i32gather_epi32(reinterpret_cast<const int*>(table), index, 4);
  }
};

}  // namespace
}  // namespace tessaryn
