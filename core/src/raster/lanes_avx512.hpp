#pragma once
// Sixteen f32 lanes (AVX-512 F and BW, no fused multiply-add) for the kernel
// templates of pixel_kernels_impl.hpp. Included by one translation unit
// only, compiled for AVX-512: everything here has internal linkage.

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

namespace tessaryn {
namespace {

struct Avx512Lanes {
  static constexpr int N = 16;
  static constexpr int kAll = 0xffff;
  static constexpr bool kWindows = true;
  using F = __m512;
  using I = __m512i;
  using M = __mmask16;

  static F splat(float x) { return _mm512_set1_ps(x); }
  static I splat_i(std::int32_t x) { return _mm512_set1_epi32(x); }
  static I iota() { return _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15); }
  static I load(const std::uint8_t* p) { return _mm512_loadu_si512(p); }
  static void store(std::uint8_t* p, I v) { _mm512_storeu_si512(p, v); }
  static void store_f(float* p, F v) { _mm512_storeu_ps(p, v); }
  static F load_f(const float* p) { return _mm512_loadu_ps(p); }
  // The first n < N floats at p (the other lanes 0), and the first n lanes
  // of v to p, touching nothing past them.
  static F load_f_first(const float* p, std::size_t n) { return _mm512_maskz_loadu_ps(first_lanes(n), p); }
  static void store_f_first(float* p, F v, std::size_t n) { _mm512_mask_storeu_ps(p, first_lanes(n), v); }
  static __mmask16 first_lanes(std::size_t n) { return static_cast<__mmask16>((1u << n) - 1u); }
  // N bytes as integer lanes, and N integer lanes 0 .. 255 back as bytes.
  static I widen_bytes(const std::uint8_t* p) {
    return _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  }
  static void narrow_bytes(std::uint8_t* p, I v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm512_cvtepi32_epi8(v));
  }
  // Values x .. x + N - 1 of N rows `stride` apart as columns (lane i of
  // v[j] from row i, column x + j), and back. Going in, the quarters move
  // whole from memory into registers (quarter k of a vector holding rows
  // 4k .. 4k + 3), which leaves only transposes within quarters. Coming
  // out, the rows are put together whole in registers: a quarter stored on
  // its own takes a shuffle to extract as well as a store, and whole rows
  // take a quarter of the stores.
  static void load_columns(const float* rows, std::size_t stride, F* v) {
    for (std::size_t q = 0; q < 4; ++q) {
      F g[4];
      for (std::size_t j = 0; j < 4; ++j) {
        const float* row = rows + j * stride + q * 4;
        F a = _mm512_castps128_ps512(_mm_loadu_ps(row));
        a = _mm512_insertf32x4(a, _mm_loadu_ps(row + 4 * stride), 1);
        a = _mm512_insertf32x4(a, _mm_loadu_ps(row + 8 * stride), 2);
        g[j] = _mm512_insertf32x4(a, _mm_loadu_ps(row + 12 * stride), 3);
      }
      transpose_quarters(g);
      for (std::size_t j = 0; j < 4; ++j) v[q * 4 + j] = g[j];
    }
  }
  static void store_columns(F* v, float* rows, std::size_t stride) {
    for (std::size_t q = 0; q < 4; ++q) transpose_quarters(v + q * 4);
    // v[4m + r] now holds, in quarter k, columns 4m .. 4m + 3 of row 4k + r:
    // a 4 x 4 transpose of quarters puts each row whole in one vector.
    for (std::size_t r = 0; r < 4; ++r) {
      const F s0 = _mm512_shuffle_f32x4(v[r], v[4 + r], 0x44), s1 = _mm512_shuffle_f32x4(v[r], v[4 + r], 0xee);
      const F s2 = _mm512_shuffle_f32x4(v[8 + r], v[12 + r], 0x44), s3 = _mm512_shuffle_f32x4(v[8 + r], v[12 + r], 0xee);
      _mm512_storeu_ps(rows + r * stride, _mm512_shuffle_f32x4(s0, s2, 0x88));
      _mm512_storeu_ps(rows + (4 + r) * stride, _mm512_shuffle_f32x4(s0, s2, 0xdd));
      _mm512_storeu_ps(rows + (8 + r) * stride, _mm512_shuffle_f32x4(s1, s3, 0x88));
      _mm512_storeu_ps(rows + (12 + r) * stride, _mm512_shuffle_f32x4(s1, s3, 0xdd));
    }
  }
  // Lane i: the sum of lanes 0 .. i, added in doubling steps; and the last
  // lane in every lane.
  static F prefix_sums(F v) {
    v = add(v, lanes_up<1>(v));
    v = add(v, lanes_up<2>(v));
    v = add(v, lanes_up<4>(v));
    return add(v, lanes_up<8>(v));
  }
  static F splat_last(F v) { return _mm512_permutexvar_ps(_mm512_set1_epi32(15), v); }
  // Lane i + K from lane i, the first K lanes 0.
  template <int K>
  static F lanes_up(F v) {
    return _mm512_castsi512_ps(_mm512_alignr_epi32(_mm512_castps_si512(v), _mm512_setzero_si512(), 16 - K));
  }
  // Four 4 x 4 transposes, one in each quarter of g[0 .. 3].
  static void transpose_quarters(F* g) {
    const F t0 = _mm512_unpacklo_ps(g[0], g[1]), t1 = _mm512_unpackhi_ps(g[0], g[1]);
    const F t2 = _mm512_unpacklo_ps(g[2], g[3]), t3 = _mm512_unpackhi_ps(g[2], g[3]);
    const auto pd = [](F x) { return _mm512_castps_pd(x); };
    g[0] = _mm512_castpd_ps(_mm512_unpacklo_pd(pd(t0), pd(t2)));
    g[1] = _mm512_castpd_ps(_mm512_unpackhi_pd(pd(t0), pd(t2)));
    g[2] = _mm512_castpd_ps(_mm512_unpacklo_pd(pd(t1), pd(t3)));
    g[3] = _mm512_castpd_ps(_mm512_unpackhi_pd(pd(t1), pd(t3)));
  }

  static F add(F a, F b) { return _mm512_add_ps(a, b); }
  static F sub(F a, F b) { return _mm512_sub_ps(a, b); }
  static F mul(F a, F b) { return _mm512_mul_ps(a, b); }
  static F div(F a, F b) { return _mm512_div_ps(a, b); }
  // As minps/maxps: the second operand where either is NaN.
  static F min(F a, F b) { return _mm512_min_ps(a, b); }
  static F max(F a, F b) { return _mm512_max_ps(a, b); }
  static F sqrt(F a) { return _mm512_sqrt_ps(a); }
  static F to_float(I a) { return _mm512_cvtepi32_ps(a); }
  static I trunc(F a) { return _mm512_cvttps_epi32(a); }

  template <int S>
  static I srl(I a) { return _mm512_srli_epi32(a, S); }
  template <int S>
  static I sll(I a) { return _mm512_slli_epi32(a, S); }
  static I and_i(I a, I b) { return _mm512_and_si512(a, b); }
  static I or_i(I a, I b) { return _mm512_or_si512(a, b); }
  static I add_i(I a, I b) { return _mm512_add_epi32(a, b); }
  static I mul_i(I a, I b) { return _mm512_mullo_epi32(a, b); }
  // Byte B (0 .. 3) of every lane, as 0 .. 255, in one shuffle.
  template <int B>
  static I byte_of(I a) {
    constexpr auto at = [](int lane) {
      return static_cast<std::int32_t>(0x80808000u | static_cast<std::uint32_t>(4 * lane + B));
    };
    return _mm512_shuffle_epi8(a, _mm512_set4_epi32(at(3), at(2), at(1), at(0)));
  }

  // Sixteen-bit lanes. words_low and words_high widen the low and high
  // eight bytes of each 128-bit block to words; bytes_of_words narrows them
  // back with unsigned saturation, block by block, undoing the pair.
  static I words_low(I a) { return _mm512_unpacklo_epi8(a, _mm512_setzero_si512()); }
  static I words_high(I a) { return _mm512_unpackhi_epi8(a, _mm512_setzero_si512()); }
  static I bytes_of_words(I low, I high) { return _mm512_packus_epi16(low, high); }
  // Each 32-bit lane of the low (high) half of each 128-bit block, twice.
  static I pairs_low(I a) { return _mm512_unpacklo_epi32(a, a); }
  static I pairs_high(I a) { return _mm512_unpackhi_epi32(a, a); }
  static I add_w(I a, I b) { return _mm512_add_epi16(a, b); }
  static I sub_w(I a, I b) { return _mm512_sub_epi16(a, b); }
  static I mul_w(I a, I b) { return _mm512_mullo_epi16(a, b); }
  // The high sixteen bits of the unsigned product.
  static I mulhi_w(I a, I b) { return _mm512_mulhi_epu16(a, b); }

  static M ge(F a, F b) { return _mm512_cmp_ps_mask(a, b, _CMP_GE_OQ); }
  static M gt(F a, F b) { return _mm512_cmp_ps_mask(a, b, _CMP_GT_OQ); }
  static M lt(F a, F b) { return _mm512_cmp_ps_mask(a, b, _CMP_LT_OQ); }
  static M eq_i(I a, I b) { return _mm512_cmpeq_epi32_mask(a, b); }
  static M both(M a, M b) { return static_cast<M>(a & b); }
  static M either(M a, M b) { return static_cast<M>(a | b); }
  // a and not b.
  static M but_not(M a, M b) { return static_cast<M>(a & ~b); }
  static int bits(M m) { return m; }
  static I select(M m, I when_true, I when_false) { return _mm512_mask_blend_epi32(m, when_false, when_true); }
  static F select_f(M m, F when_true, F when_false) { return _mm512_mask_blend_ps(m, when_false, when_true); }

  // Clamped (NaN to 0, as maxps gives the second operand), then rounded
  // half up as below.
  static I round_byte(F x) { return round_byte_in_range(min(max(x, _mm512_setzero_ps()), splat(255.0f))); }
  // round_byte for 0 <= x < 255.5, where the clamp changes nothing.
  // There x + 0.5 rounded down is at least the whole number floor(x + 0.5)
  // and below the next one, so its truncation is the rounding half up.
  static I round_byte_in_range(F x) {
    return trunc(_mm512_add_round_ps(x, splat(0.5f), _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC));
  }

  static I floor_i(F x) {
    const I whole = trunc(x);
    return _mm512_mask_sub_epi32(whole, gt(to_float(whole), x), whole, splat_i(1));
  }

  static I gather(const std::uint8_t* base, I index, M m) {
    return _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), m, index, base, 4);
  }
  // The words base[index] and base[index + 1] of every lane, all of them on
  // the image: one eight-byte load per lane.
  static void gather_pairs(const std::uint8_t* base, I index, I& first, I& second) {
    const I low = _mm512_i32gather_epi64(_mm512_castsi512_si256(index), base, 4);
    const I high = _mm512_i32gather_epi64(_mm512_extracti64x4_epi64(index, 1), base, 4);
    const I evens = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    first = _mm512_permutex2var_epi32(low, evens, high);
    second = _mm512_permutex2var_epi32(low, _mm512_add_epi32(evens, splat_i(1)), high);
  }
  static std::int32_t first(I a) { return _mm_cvtsi128_si32(_mm512_castsi512_si128(a)); }
  static std::int32_t last(I a) { return _mm_extract_epi32(_mm512_extracti32x4_epi32(a, 3), 3); }
  // Lane i of the thirty-two words (low, high) at index[i], 0 .. 31.
  static I permute2(I low, I high, I index) { return _mm512_permutex2var_epi32(low, index, high); }

  static I gather_all(const std::uint32_t* table, I index) { return _mm512_i32gather_epi32(index, table, 4); }
};

}  // namespace
}  // namespace tessaryn
