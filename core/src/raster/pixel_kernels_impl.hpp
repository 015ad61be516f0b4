#pragma once
// The kernel templates behind PixelKernels, written once over a lane set L
// (lanes_sse2.hpp, lanes_avx2.hpp, lanes_avx512.hpp). Each lane runs the
// scalar formula's IEEE operations in the scalar order; the lane sets are
// types with internal linkage, so every instantiation stays inside the
// translation unit compiled for its instruction set.

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#include "box_blur_lanes.hpp"
#include "gradient_span.hpp"
#include "pixel_kernels.hpp"

namespace tessaryn {
namespace {

template <class L>
struct Kernels {
  using F = typename L::F;
  using I = typename L::I;
  using M = typename L::M;
  static constexpr int N = L::N;
  static constexpr std::size_t kBytes = std::size_t{N} * 4;

  // Channel C (0 red .. 3 alpha) of N packed pixels, as floats 0 .. 255.
  // The lowest and highest bytes take one mask or shift, the middle ones a
  // shuffle where the lane set has one.
  template <int C>
  static F channel(I pixels) {
    if constexpr (C == 0) {
      return L::to_float(L::and_i(pixels, L::splat_i(0xff)));
    } else if constexpr (C == 3) {
      return L::to_float(L::template srl<24>(pixels));
    } else {
      return L::to_float(L::template byte_of<C>(pixels));
    }
  }

  // byte / 255, exactly as the division gives it for every byte 0 .. 255
  // (checked for all of them by the tests): 1/255 split into a head of nine
  // bits, whose product with a byte is exact, and a tail that only nudges
  // the sum to the correctly rounded quotient. Two products and a sum keep
  // the divider free for the divisions that need it.
  static F fraction(F byte_value) {
    return L::add(L::mul(byte_value, L::splat(0x1.01p-8f)), L::mul(byte_value, L::splat(0x1.010102p-24f)));
  }

  // Asks for the bytes kAhead past `p` of a stream being read. The
  // processor's own prefetch stops at each 4 KiB page; this runs across.
  static constexpr std::uintptr_t kAhead = 1024;
  static void prefetch(const std::uint8_t* p) {
    __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(p) + kAhead));
  }
  // The same for a stream being written: its lines come in ahead of the
  // stores instead of holding them up.
  static void prefetch_for_write(std::uint8_t* p) {
    __builtin_prefetch(reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(p) + kAhead), 1);
  }

  static I pack(I r, I g, I b, I a) {
    return L::or_i(L::or_i(r, L::template sll<8>(g)), L::or_i(L::template sll<16>(b), L::template sll<24>(a)));
  }

  // N destination pixels `d` under N source pixels `s` whose source alphas
  // (bytes as integer lanes) are `a`:
  //   as = A / 255, ad = Ad / 255, ao = (1 - as) * ad + as,
  //   channel = round(((Cb * ad) * (1 - as) + Cs * as) / ao * 255), alpha = round(ao * 255),
  // with alpha 0 leaving the pixel as it is.
  // The divisions always run: groups over opaque pixels, where ao would be
  // 1, take the integer blend below instead.
  // Every value rounded lies in [0, 255]: Cb, ad, Cs and 1 - as are at most
  // 1 and rounding is monotone, so fl(fl(Cb * ad) * (1 - as)) is at most
  // fl(ad * (1 - as)) and fl(Cs * as) at most as; their rounded sum is then
  // at most ao, the quotient at most 1 and the channel at most 255. ao
  // itself is at most fl(fl(1 - as) + as), which is 1. Lanes of alpha 0 may
  // hold NaN (0 / 0 over a transparent pixel); the select drops them.
  static I blend(I d, I s, I a) {
    return L::select(L::eq_i(a, L::splat_i(0)), d, blend_terms(d, source_terms(s, a)));
  }

  // The source's part of blend(): as, 1 - as and Cs * as per colour channel,
  // worked out once for a source that stays the same.
  struct SourceTerms {
    F as, keep, weighted[3];
  };
  static SourceTerms source_terms(I s, I a) {
    const F as = fraction(L::to_float(a));
    return {as,
            L::sub(L::splat(1.0f), as),
            {L::mul(fraction(channel<0>(s)), as), L::mul(fraction(channel<1>(s)), as),
             L::mul(fraction(channel<2>(s)), as)}};
  }

  // blend() from the source's terms, for source alphas above 0.
  static I blend_terms(I d, const SourceTerms& t) {
    const F ad = fraction(channel<3>(d));
    const F ao = L::add(L::mul(t.keep, ad), t.as);
    const auto colour = [&](F cb_byte, F weighted) {
      const F mixed = L::add(L::mul(L::mul(fraction(cb_byte), ad), t.keep), weighted);
      return L::round_byte_in_range(L::mul(L::div(mixed, ao), L::splat(255.0f)));
    };
    return pack(colour(channel<0>(d), t.weighted[0]), colour(channel<1>(d), t.weighted[1]),
                colour(channel<2>(d), t.weighted[2]), L::round_byte_in_range(L::mul(ao, L::splat(255.0f))));
  }

  // blend() where every destination alpha is 255, in sixteen-bit integers:
  // each channel is round((Cb * (255 - A) + Cs * A) / 255), the alpha 255.
  // Exact against the float formula for every (Cb, Cs, A), A = 0 and 255
  // included (the tests run the whole domain): with ad = 1, ao = fl(fl(1 -
  // as) + as) is exactly 1, and the float channel stays within about 1e-4 of
  // the true quotient N / 255, N = Cb * (255 - A) + Cs * A, which never lies
  // nearer than 1 / 510 to a half, so both round alike. N + 128 <= 65153
  // fits a word, and ((N + 128) * 257) >> 16 is round(N / 255) for every
  // such N.
  static I blend_over_opaque(I d, I s, I a) {
    // A in both words of each pixel's lane, then in the four words of each
    // pixel as the widened pixels lay them out.
    const I a_words = L::or_i(a, L::template sll<16>(a));
    const I full = L::splat_i(0x00ff00ff), half = L::splat_i(0x00800080), scale = L::splat_i(0x01010101);
    const auto mix = [&](I cb, I cs, I aw) {
      const I n = L::add_w(L::mul_w(cb, L::sub_w(full, aw)), L::mul_w(cs, aw));
      return L::mulhi_w(L::add_w(n, half), scale);
    };
    const I low = mix(L::words_low(d), L::words_low(s), L::pairs_low(a_words));
    const I high = mix(L::words_high(d), L::words_high(s), L::pairs_high(a_words));
    return L::or_i(L::bytes_of_words(low, high), L::splat_i(static_cast<std::int32_t>(0xff000000u)));
  }

  // blend() where every destination alpha is 0: the source with its alpha
  // A, or the destination where A is 0. ad = 0 makes Cb * ad exactly 0,
  // whatever the colour bytes, and ao = as; then round(fl(fl(Cs * as) / as)
  // * 255) = Cs and round(as * 255) = A for every Cs and A > 0, as the tests
  // check.
  static I blend_over_transparent(I d, I s, I a) {
    const I over = L::or_i(L::and_i(s, L::splat_i(0x00ffffff)), L::template sll<24>(a));
    return L::select(L::eq_i(a, L::splat_i(0)), d, over);
  }

  // blend() of any group over `d`, by the path its destination alphas allow;
  // `float_blend(d)` gives the float one.
  template <class FloatBlend>
  static I blend_any(I d, I s, I a, FloatBlend float_blend) {
    const I alphas = L::and_i(d, L::splat_i(static_cast<std::int32_t>(0xff000000u)));
    if (L::bits(L::eq_i(alphas, L::splat_i(static_cast<std::int32_t>(0xff000000u)))) == L::kAll) {
      return blend_over_opaque(d, s, a);
    }
    if (L::bits(L::eq_i(alphas, L::splat_i(0))) == L::kAll) return blend_over_transparent(d, s, a);
    return float_blend(d);
  }

  // The source alphas of the pixels `s`, through `alpha` when given. A group
  // of one alpha (most groups of a layer) looks it up once instead of lane
  // by lane.
  static I source_alphas(I s, const std::uint32_t* alpha) {
    const I a = L::template srl<24>(s);
    if (alpha == nullptr) return a;
    const std::int32_t first = L::first(a);
    if (L::bits(L::eq_i(a, L::splat_i(first))) == L::kAll) {
      return L::splat_i(static_cast<std::int32_t>(alpha[first]));
    }
    return L::gather_all(alpha, a);
  }

  // Alpha 0 everywhere leaves the pixels, 255 everywhere gives the source
  // with alpha 255 (ao = 1 and round((Cs / 255) * 255) = Cs); the rest
  // blends. Over transparent black the destination is known without
  // reading it.
  template <bool kOverTransparent>
  static void blend_group(std::uint8_t* dst, const std::uint8_t* src, const std::uint32_t* alpha) {
    const I s = L::load(src);
    const I a = source_alphas(s, alpha);
    if constexpr (kOverTransparent) {
      L::store(dst, blend_over_transparent(L::splat_i(0), s, a));
    } else {
      if (L::bits(L::eq_i(a, L::splat_i(0))) == L::kAll) return;
      if (L::bits(L::eq_i(a, L::splat_i(255))) == L::kAll) {
        L::store(dst, L::or_i(s, L::splat_i(static_cast<std::int32_t>(0xff000000u))));
        return;
      }
      L::store(dst, blend_any(L::load(dst), s, a, [&](I d) { return blend(d, s, a); }));
    }
  }

  template <bool kOverTransparent>
  static void blend_span(std::uint8_t* dst, const std::uint8_t* src, std::size_t count, const std::uint32_t* alpha) {
    std::size_t i = 0;
    for (; i + N <= count; i += N) {
      prefetch(src + i * 4);
      if (!kOverTransparent) prefetch(dst + i * 4);
      blend_group<kOverTransparent>(dst + i * 4, src + i * 4, alpha);
    }
    if (i == count) return;
    // The last pixels through a padded copy; padding has alpha 0.
    std::uint8_t d[kBytes] = {}, s[kBytes] = {};
    const std::size_t rest = (count - i) * 4;
    if (!kOverTransparent) std::memcpy(d, dst + i * 4, rest);
    std::memcpy(s, src + i * 4, rest);
    blend_group<kOverTransparent>(d, s, alpha);
    std::memcpy(dst + i * 4, d, rest);
  }

  // Runs group(pixels, offset, lanes) over `count` pixels from `dst` on, N
  // at a time; the last ones go through a padded copy, of which only their
  // own bytes are written back.
  template <class Group>
  static void in_pixel_groups(std::uint8_t* dst, std::size_t count, Group group) {
    std::size_t i = 0;
    for (; i + N <= count; i += N) group(dst + i * 4, i, std::size_t{N});
    if (i == count) return;
    std::uint8_t d[kBytes] = {};
    const std::size_t rest = count - i;
    std::memcpy(d, dst + i * 4, rest * 4);
    group(d, i, rest);
    std::memcpy(dst + i * 4, d, rest * 4);
  }

  // blend_span of one source pixel (packed RGBA) over `count` pixels, its
  // terms worked out once.
  static void blend_constant(std::uint8_t* dst, std::size_t count, std::uint32_t source) {
    const I s = L::splat_i(static_cast<std::int32_t>(source));
    const I a = L::template srl<24>(s);
    const std::uint32_t alpha = source >> 24;
    if (alpha == 0) return;
    const SourceTerms terms = source_terms(s, a);
    const auto group = [&](std::uint8_t* p) {
      if (alpha == 255) {
        L::store(p, s);
        return;
      }
      L::store(p, blend_any(L::load(p), s, a, [&](I d) { return blend_terms(d, terms); }));
    };
    in_pixel_groups(dst, count, [&](std::uint8_t* p, std::size_t, std::size_t lanes) {
      if (lanes == N) prefetch(p);
      group(p);
    });
  }

  // The source alpha a coverage c makes, round(c * 255) where c > 0, else 0:
  // round_byte gives 0 for c <= 0 and NaN as well, so the alpha needs no
  // test of c.
  static I coverage_alpha(F c) { return L::round_byte(L::mul(c, L::splat(255.0f))); }

  // The N pixels at `d` under the sources rgb | a << 24.
  static void blend_alpha_group(std::uint8_t* d, I rgb, I a) {
    if (L::bits(L::eq_i(a, L::splat_i(0))) == L::kAll) return;
    const I s = L::or_i(rgb, L::template sll<24>(a));
    if (L::bits(L::eq_i(a, L::splat_i(255))) == L::kAll) {
      L::store(d, s);
      return;
    }
    L::store(d, blend_any(L::load(d), s, a, [&](I dv) { return blend(dv, s, a); }));
  }

  // blend_span of the sources that coverages make with one colour, made in
  // lanes as each group needs them.
  static void blend_coverage(std::uint8_t* dst, const float* coverage, std::size_t count, std::uint32_t colour) {
    const I rgb = L::splat_i(static_cast<std::int32_t>(colour & 0x00ffffffu));
    in_pixel_groups(dst, count, [&](std::uint8_t* d, std::size_t i, std::size_t lanes) {
      const F c = lanes == N ? L::load_f(coverage + i) : L::load_f_first(coverage + i, lanes);
      blend_alpha_group(d, rgb, coverage_alpha(c));
    });
  }

  static void blend_alphas(std::uint8_t* dst, const std::uint8_t* alpha, std::size_t count, std::uint32_t colour) {
    const I rgb = L::splat_i(static_cast<std::int32_t>(colour & 0x00ffffffu));
    in_pixel_groups(dst, count, [&](std::uint8_t* d, std::size_t i, std::size_t lanes) {
      if (lanes == N) return blend_alpha_group(d, rgb, L::widen_bytes(alpha + i));
      std::uint8_t a[N] = {};  // read whole, past the last alpha
      std::memcpy(a, alpha + i, lanes);
      blend_alpha_group(d, rgb, L::widen_bytes(a));
    });
  }

  static void coverage_alphas(const float* coverage, std::size_t count, std::uint8_t* alpha, std::size_t& first,
                              std::size_t& end) {
    first = end = count;
    bool none = true;
    // The group's alphas at lane offset i, noting the lanes above 0.
    const auto group = [&](std::size_t i, F c) {
      const I a = coverage_alpha(c);
      const auto above = static_cast<unsigned>(L::bits(L::eq_i(a, L::splat_i(0))) ^ L::kAll);
      if (above != 0) {
        if (none) first = i + static_cast<std::size_t>(std::countr_zero(above));
        end = i + static_cast<std::size_t>(std::bit_width(above));
        none = false;
      }
      return a;
    };
    std::size_t i = 0;
    for (; i + N <= count; i += N) L::narrow_bytes(alpha + i, group(i, L::load_f(coverage + i)));
    if (i == count) return;
    // Padding has coverage 0, so alpha 0.
    const std::size_t rest = count - i;
    std::uint8_t a[N];
    L::narrow_bytes(a, group(i, L::load_f_first(coverage + i, rest)));
    std::memcpy(alpha + i, a, rest);
  }

  // The columns x .. x + N - 1 as floats (whole numbers below 2^24 are exact
  // in f32, as the scalar conversion gives them), and their centres.
  static F columns(std::uint32_t x) {
    return L::to_float(L::add_i(L::splat_i(static_cast<std::int32_t>(x)), L::iota()));
  }
  static F centres(std::uint32_t x) { return L::add(columns(x), L::splat(0.5f)); }
  // The columns x0 + j .. x0 + j + N - 1 as floats, rounded as the scalar
  // conversion rounds them; x0 + j + N below 2^31.
  static F columns_from(std::int32_t x0, std::size_t j) {
    return L::to_float(L::add_i(L::splat_i(x0 + static_cast<std::int32_t>(j)), L::iota()));
  }

  // A gradient's colours as lanes: each channel's start and its span
  // end - start (both whole numbers, exact in f32), and the alpha. Made once
  // per row, in locals: read through the colours at each group instead, they
  // would be loaded and converted again after every store of the row.
  struct ColourLanes {
    F start[3], span[3];
    I alpha;
  };
  static ColourLanes colour_lanes(const GradientColours& c) {
    const std::uint8_t starts[3] = {c.start.r, c.start.g, c.start.b}, ends[3] = {c.end.r, c.end.g, c.end.b};
    ColourLanes lanes;
    for (int k = 0; k < 3; ++k) {
      const float fs = starts[k], fe = ends[k];
      lanes.start[k] = L::splat(fs);
      lanes.span[k] = L::splat(fe - fs);
    }
    lanes.alpha = L::splat_i(c.alpha);
    return lanes;
  }

  // The packed colours at N values of t: round((end - start) * t + start).
  // Both rows give t in [0, 1], so (end - start) * t rounds to a value
  // between 0 and end - start, and the sum to one between start and end
  // (both whole and exact): no clamp is needed.
  static I colours_at(F t, const ColourLanes& c) {
    const auto part = [&](int k) { return L::round_byte_in_range(L::add(L::mul(c.span[k], t), c.start[k])); };
    return pack(part(0), part(1), part(2), c.alpha);
  }

  template <class TAt>
  static void gradient_row(std::uint8_t* out, std::uint32_t width, const GradientColours& colours, TAt t_at) {
    const ColourLanes lanes = colour_lanes(colours);
    std::uint32_t x = 0;
    for (; x + N <= width; x += N) L::store(out + std::size_t{x} * 4, colours_at(t_at(x), lanes));
    if (x < width) {
      std::uint8_t last[kBytes];
      L::store(last, colours_at(t_at(x), lanes));
      std::memcpy(out + std::size_t{x} * 4, last, std::size_t{width - x} * 4);
    }
  }

  // t = clamp01(((x + 0.5 - x1) * dx + (y + 0.5 - y1) * dy) / length2); max(v, 0)
  // gives 0 for NaN, as fmaxf does.
  static void linear_gradient_row(std::uint8_t* out, std::uint32_t y, std::uint32_t width, const LinearGradient& g,
                                  const GradientColours& colours) {
    const float along_y = (static_cast<float>(y) + 0.5f - g.y1) * g.dy;
    const F x1 = L::splat(g.x1), dx = L::splat(g.dx), ay = L::splat(along_y), length2 = L::splat(g.length2);
    gradient_row(out, width, colours, [&](std::uint32_t x) {
      const F along = L::add(L::mul(L::sub(centres(x), x1), dx), ay);
      return L::min(L::max(L::div(along, length2), L::splat(0.0f)), L::splat(1.0f));
    });
  }

  // t = min(sqrt((x + 0.5 - cx)^2 + (y + 0.5 - cy)^2) / reach, 1); min(v, 1)
  // gives 1 for NaN, as fminf does.
  //
  // A group whose squared distances all reach `beyond` (a float no smaller
  // than reach^2, for a positive finite reach) lies outside the circle and
  // takes t = 1 without the square root and the division: sqrt and the
  // division are monotone and exact at reach, so sqrt(q) >= reach and
  // sqrt(q) / reach >= 1 there, which min makes exactly 1.
  static void radial_gradient_row(std::uint8_t* out, std::uint32_t y, std::uint32_t width, const RadialGradient& g,
                                  const GradientColours& colours) {
    const float py = static_cast<float>(y) + 0.5f - g.cy;
    const F py2 = L::splat(py * py), cx = L::splat(g.cx), reach = L::splat(g.reach);
    const F beyond = L::splat(squared_up(g.reach)), one = L::splat(1.0f);
    gradient_row(out, width, colours, [&](std::uint32_t x) {
      const F px = L::sub(centres(x), cx);
      const F q = L::add(L::mul(px, px), py2);
      if (L::bits(L::ge(q, beyond)) == L::kAll) return one;
      return L::min(L::div(L::sqrt(q), reach), one);
    });
  }

  // The least float at or above reach^2 (the product is exact in double),
  // infinity where that passes the float range; NaN, which no comparison
  // meets, unless reach is positive and finite.
  static float squared_up(float reach) {
    if (!(reach > 0.0f && reach <= std::numeric_limits<float>::max())) return std::numeric_limits<float>::quiet_NaN();
    const double exact = static_cast<double>(reach) * static_cast<double>(reach);
    const auto rounded = static_cast<float>(exact);
    return static_cast<double>(rounded) < exact ? std::nextafter(rounded, std::numeric_limits<float>::infinity())
                                                : rounded;
  }

  // The taps of a group of N source points, fetched ahead of their mix so
  // that the loads of one group overlap the arithmetic of the one before.
  // `fast` marks whole-number lanes; otherwise only the points are kept.
  struct Fetched {
    I t00, t10, t01, t11;
    F sx, sy, fx, fy;
    bool fast;
  };

  // The bilinear samples at N source points into N packed pixels at `out`,
  // in two steps, fetch_group and finish_group.
  // Points within 2^24 of the origin take whole-number lanes: fx = floor(sx),
  // taps off the image read as transparent black, weights dx = sx - fx,
  // dy = sy - fy, and
  //   ((t00 * (1 - dx)) * (1 - dy) + (t10 * dx) * (1 - dy)) + (t01 * (1 - dx)) * dy + (t11 * dx) * dy.
  // A group with any point beyond (or NaN) goes point by point.
  // Inlined into each loop of resample_row_as, which keeps the lanes it sets
  // up in registers.
  [[gnu::always_inline]] static Fetched fetch_group(const ResampleSource& source, bool lanes_fit, F sx, F sy) {
    const F zero = L::splat(0.0f), one = L::splat(1.0f);
    const F last_x = L::sub(L::splat(static_cast<float>(source.width)), one);
    const F last_y = L::sub(L::splat(static_cast<float>(source.height)), one);
    const std::int32_t stride = source.tap_stride;
    // 0 <= s < side - 1 puts floor(s) and floor(s) + 1 on the image, and
    // truncation is the floor there; NaN fails.
    const M inside =
        L::both(L::both(L::ge(sx, zero), L::lt(sx, last_x)), L::both(L::ge(sy, zero), L::lt(sy, last_y)));
    Fetched f{L::splat_i(0), L::splat_i(0), L::splat_i(0), L::splat_i(0), sx, sy, sx, sy, false};
    if (lanes_fit && L::bits(inside) == L::kAll) {
      const I ix = L::trunc(sx), iy = L::trunc(sy);
      const I index = L::add_i(L::mul_i(iy, L::splat_i(stride)), L::add_i(ix, L::splat_i(-source.tap_origin)));
      if (!window_taps(source, iy, index, f.t00, f.t10, f.t01, f.t11)) {
        // Each row's two taps in one load.
        L::gather_pairs(source.taps, index, f.t00, f.t10);
        L::gather_pairs(source.taps, L::add_i(index, L::splat_i(stride)), f.t01, f.t11);
      }
      f.fx = L::to_float(ix);
      f.fy = L::to_float(iy);
      f.fast = true;
    }
    return f;
  }

  [[gnu::always_inline]] static void finish_group(const ResampleSource& source, bool lanes_fit, const Fetched& f,
                                                  std::uint8_t* out) {
    if (f.fast) {
      mix_taps(f.t00, f.t10, f.t01, f.t11, f.sx, f.sy, f.fx, f.fy, out);
    } else {
      sample_points(source, lanes_fit, f.sx, f.sy, out);
    }
  }

  // The groups with a point off the inner image (or lanes that do not fit).
  static void sample_points(const ResampleSource& source, bool lanes_fit, F sx, F sy, std::uint8_t* out) {
    const F zero = L::splat(0.0f), minus_one = L::splat(-1.0f), one = L::splat(1.0f);
    const F w = L::splat(static_cast<float>(source.width)), h = L::splat(static_cast<float>(source.height));
    const F last_x = L::sub(w, one), last_y = L::sub(h, one);
    const auto stride = static_cast<std::int32_t>(source.width);
    const F far = L::splat(16777216.0f), near = L::splat(-16777216.0f);
    const M ordinary = L::both(L::both(L::lt(sx, far), L::gt(sx, near)), L::both(L::lt(sy, far), L::gt(sy, near)));
    if (!lanes_fit || L::bits(ordinary) != L::kAll) {
      float xs[N], ys[N];
      L::store_f(xs, sx);
      L::store_f(ys, sy);
      for (int i = 0; i < N; ++i) {
        const std::uint32_t p = sample_bilinear_lanes(source.pixels, source.width, source.height, xs[i], ys[i]);
        std::memcpy(out + i * 4, &p, 4);
      }
      return;
    }
    const I ix = L::floor_i(sx), iy = L::floor_i(sy);
    const F fx = L::to_float(ix), fy = L::to_float(iy);
    const M col0 = L::both(L::ge(fx, zero), L::lt(fx, w)), col1 = L::both(L::ge(fx, minus_one), L::lt(fx, last_x));
    const M row0 = L::both(L::ge(fy, zero), L::lt(fy, h)), row1 = L::both(L::ge(fy, minus_one), L::lt(fy, last_y));
    const M m00 = L::both(col0, row0), m10 = L::both(col1, row0);
    const M m01 = L::both(col0, row1), m11 = L::both(col1, row1);
    if (L::bits(L::either(L::either(m00, m10), L::either(m01, m11))) == 0) {
      // Every tap off the image: transparent black.
      std::memset(out, 0, kBytes);
      return;
    }
    // Lanes whose tap is off the image are never read, whatever their index.
    const I index = L::add_i(L::mul_i(iy, L::splat_i(stride)), ix);
    const I t00 = L::gather(source.pixels, index, m00);
    const I t10 = L::gather(source.pixels, L::add_i(index, L::splat_i(1)), m10);
    const I t01 = L::gather(source.pixels, L::add_i(index, L::splat_i(stride)), m01);
    const I t11 = L::gather(source.pixels, L::add_i(index, L::splat_i(stride + 1)), m11);
    mix_taps(t00, t10, t01, t11, sx, sy, fx, fy, out);
  }

  // Where every lane's taps lie on one row pair, within 2N - 1 pixels of
  // each other, they come out of two loads per row by lane permutes.
  [[gnu::always_inline]] static bool window_taps(const ResampleSource& source, I iy, I index, I& t00, I& t10, I& t01,
                                                 I& t11) {
    if constexpr (L::kWindows) {
      if (L::first(iy) != L::last(iy)) return false;
    }
    const std::int64_t stride = source.tap_stride;
    const std::uint8_t* const rows[2] = {source.taps, source.taps + static_cast<std::size_t>(stride) * 4};
    I left[2], right[2];
    if (!window_rows(rows, index, stride * (static_cast<std::int64_t>(source.tap_rows) - 1), left, right)) return false;
    t00 = left[0], t10 = right[0], t01 = left[1], t11 = right[1];
    return true;
  }

  // The pixels at `index` and index + 1 of each of R rows, where the lanes'
  // indices lie within 2N - 2 of each other: two loads a row and lane
  // permutes. False where they lie further apart, where the last row's
  // windows would pass `end` pixels from its start, or where the lane set
  // has no permutes. The source points move monotonically along a row of
  // targets (each step of the mapping is a monotone IEEE operation), so the
  // first and last lanes bound the rest.
  template <int R>
  [[gnu::always_inline]] static bool window_rows(const std::uint8_t* const (&rows)[R], I index, std::int64_t end,
                                                 I (&left)[R], I (&right)[R]) {
    if constexpr (!L::kWindows) {
      return false;
    } else {
      const std::int32_t a = L::first(index), b = L::last(index);
      const std::int32_t low = a < b ? a : b, span = a < b ? b - a : a - b;
      if (span > 2 * N - 2 || std::int64_t{low} + 2 * N > end) return false;
      const I at = L::add_i(index, L::splat_i(-low)), next = L::add_i(at, L::splat_i(1));
      for (int k = 0; k < R; ++k) {
        const std::uint8_t* window = rows[k] + static_cast<std::size_t>(low) * 4;
        prefetch(window);
        const I lower = L::load(window), upper = L::load(window + kBytes);
        left[k] = L::permute2(lower, upper, at);
        right[k] = L::permute2(lower, upper, next);
      }
      return true;
    }
  }

  // sx and sy are never NaN here, and dx = sx - fx lies in [0, 1] (1 where
  // sx is a negative value just below a whole number), so every weight lies
  // in [0, 1], every product is at least 0, and the sum is at most
  // 255 * (left + dx) * (top + dy) grown by a few roundings: below 255.5,
  // where round_byte's clamp has nothing to do.
  [[gnu::always_inline]] static void mix_taps(I t00, I t10, I t01, I t11, F sx, F sy, F fx, F fy, std::uint8_t* out) {
    const F one = L::splat(1.0f);
    const F dx = L::sub(sx, fx), dy = L::sub(sy, fy);
    const F left = L::sub(one, dx), top = L::sub(one, dy);
    const auto mix = [&](F a00, F a10, F a01, F a11) {
      return mix_rows(L::mul(a00, left), L::mul(a10, dx), L::mul(a01, left), L::mul(a11, dx), top, dy);
    };
    L::store(out, pack(mix(channel<0>(t00), channel<0>(t10), channel<0>(t01), channel<0>(t11)),
                       mix(channel<1>(t00), channel<1>(t10), channel<1>(t01), channel<1>(t11)),
                       mix(channel<2>(t00), channel<2>(t10), channel<2>(t01), channel<2>(t11)),
                       mix(channel<3>(t00), channel<3>(t10), channel<3>(t01), channel<3>(t11))));
  }

  // The rounded sum of a sample from its taps' products with their column
  // weights, t00 * (1 - dx) .. t11 * dx, and the row weights 1 - dy and dy.
  [[gnu::always_inline]] static I mix_rows(F upper_left, F upper_right, F lower_left, F lower_right, F top, F dy) {
    const F upper = L::add(L::mul(upper_left, top), L::mul(upper_right, top));
    return L::round_byte_in_range(L::add(L::add(upper, L::mul(lower_left, dy)), L::mul(lower_right, dy)));
  }

  struct Points {
    F x, y;
  };

  template <SourceMapping::Kind K>
  static Points source_points(const SourceMapping& m, F x, F y) {
    const F a = L::splat(m.a), b = L::splat(m.b), c = L::splat(m.c), d = L::splat(m.d);
    if constexpr (K == SourceMapping::Rotate) {
      return {L::add(L::sub(L::mul(a, L::sub(x, c)), L::mul(b, L::sub(y, d))), c),
              L::add(L::add(L::mul(L::sub(x, c), b), L::mul(L::sub(y, d), a)), d)};
    } else if constexpr (K == SourceMapping::Scale) {
      return {L::add(L::mul(L::sub(x, c), a), c), L::add(L::mul(L::sub(y, d), b), d)};
    } else {
      return {L::sub(x, a), L::sub(y, b)};
    }
  }

  static bool whole_number_lanes_fit(const ResampleSource& source) {
    return tessaryn::whole_number_lanes_fit(source.width, source.height);
  }

  // One loop per kind of mapping, over copies of the source and the mapping:
  // no store through `out` can change them, so the compiler keeps their
  // lanes and the row's own terms in registers across the groups.
  template <SourceMapping::Kind K>
  static void resample_row_as(const ResampleSource source, const SourceMapping mapping, std::uint32_t y,
                              std::uint32_t x_begin, std::uint32_t x_end, std::uint8_t* out) {
    const bool lanes_fit = whole_number_lanes_fit(source);
    const F fy = L::splat(static_cast<float>(y));
    const auto fetch = [&](std::uint32_t x) {
      const Points p = source_points<K>(mapping, columns(x), fy);
      return fetch_group(source, lanes_fit, p.x, p.y);
    };
    std::uint32_t x = x_begin;
    if (x + N <= x_end) {
      // Each group's taps are fetched before the group ahead of it is mixed.
      Fetched current = fetch(x);
      for (; x + 2 * N <= x_end; x += N) {
        const Fetched next = fetch(x + N);
        finish_group(source, lanes_fit, current, out + std::size_t{x - x_begin} * 4);
        current = next;
      }
      finish_group(source, lanes_fit, current, out + std::size_t{x - x_begin} * 4);
      x += N;
    }
    if (x < x_end) {
      std::uint8_t last[kBytes];
      finish_group(source, lanes_fit, fetch(x), last);
      std::memcpy(out + std::size_t{x - x_begin} * 4, last, std::size_t{x_end - x} * 4);
    }
  }

  static void resample_row(const ResampleSource& source, const SourceMapping& mapping, std::uint32_t y,
                           std::uint32_t x_begin, std::uint32_t x_end, std::uint8_t* out) {
    switch (mapping.kind) {
      case SourceMapping::Rotate:
        return resample_row_as<SourceMapping::Rotate>(source, mapping, y, x_begin, x_end, out);
      case SourceMapping::Scale:
        return resample_row_as<SourceMapping::Scale>(source, mapping, y, x_begin, x_end, out);
      case SourceMapping::Translate:
        break;
    }
    resample_row_as<SourceMapping::Translate>(source, mapping, y, x_begin, x_end, out);
  }

  // Rows y and y + 1, the second `stride` bytes after the first. A moved or
  // scaled row's source points share their columns with every other row's,
  // so each column's taps and weights dx, 1 - dx hold for both rows, which
  // read two or three source rows between them where both lie well inside
  // the image (the whole-number lanes' condition for every point of a row).
  // The products t * (1 - dx) and t * dx of each source row are then worked
  // out once for both sums.
  static void resample_row_pair(const ResampleSource& source, const SourceMapping& mapping, std::uint32_t y,
                                std::uint32_t x_begin, std::uint32_t x_end, std::uint8_t* out, std::size_t stride) {
    switch (mapping.kind) {
      case SourceMapping::Rotate:
        resample_row(source, mapping, y, x_begin, x_end, out);
        return resample_row(source, mapping, y + 1, x_begin, x_end, out + stride);
      case SourceMapping::Scale:
        return resample_pair_as<SourceMapping::Scale>(source, mapping, y, x_begin, x_end, out, stride);
      case SourceMapping::Translate:
        break;
    }
    resample_pair_as<SourceMapping::Translate>(source, mapping, y, x_begin, x_end, out, stride);
  }

  template <SourceMapping::Kind K>
  static void resample_pair_as(const ResampleSource source, const SourceMapping mapping, std::uint32_t y,
                               std::uint32_t x_begin, std::uint32_t x_end, std::uint8_t* out, std::size_t stride) {
    const F zero = L::splat(0.0f);
    const F sy0 = source_points<K>(mapping, zero, L::splat(static_cast<float>(y))).y;
    const F sy1 = source_points<K>(mapping, zero, L::splat(static_cast<float>(y + 1))).y;
    const F last_y = L::sub(L::splat(static_cast<float>(source.height)), L::splat(1.0f));
    const auto inside = [&](F sy) { return L::bits(L::both(L::ge(sy, zero), L::lt(sy, last_y))) == L::kAll; };
    if (whole_number_lanes_fit(source) && inside(sy0) && inside(sy1)) {
      const std::int32_t f0 = L::first(L::trunc(sy0)), f1 = L::first(L::trunc(sy1));
      DyadicWeights dyadic;
      const bool dyadic_move = K == SourceMapping::Translate && dyadic_weights(mapping, source, dyadic);
      const PairRows rows{source, mapping, x_begin, x_end, out, stride, sy0, sy1, dyadic_move ? &dyadic : nullptr};
      if (f1 == f0) return pair_as<K, 2, 0, 0>(rows, f0);
      if (f1 == f0 + 1) return pair_as<K, 3, 0, 1>(rows, f0);
      if (f1 + 1 == f0) return pair_as<K, 3, 1, 0>(rows, f1);
    }
    resample_row_as<K>(source, mapping, y, x_begin, x_end, out);
    resample_row_as<K>(source, mapping, y + 1, x_begin, x_end, out + stride);
  }

  // A move by (a, b), a and b whole multiples of 2^-p and 2^-q (p + q = s,
  // 1 <= s <= 8), small enough that x - a and y - b are exact at every
  // pixel: every point then has the same weights, dx = m / 2^p and
  // dy = n / 2^q, and each product and partial sum of the mix is a multiple
  // of 2^-s below 256, which f32 holds exactly. The mix is then exactly
  // S / 2^s, S = t00 w00 + t10 w10 + t01 w01 + t11 w11 with
  // w00 = (2^p - m)(2^q - n), w10 = m (2^q - n), w01 = (2^p - m) n and
  // w11 = m n, and rounds to (S + 2^(s-1)) >> s; sixteen-bit lanes hold
  // every term, as S <= 255 * 2^s.
  struct DyadicWeights {
    I w00, w10, w01, w11, half, scale;
  };

  // The fraction bits p of `offset` (a whole multiple of 2^-p, 0 <= p <= 8,
  // with |offset| + side below 2^(24 - p)) and the numerator of its
  // distance up to the next whole number, or false.
  static bool fraction_of(float offset, std::uint32_t side, int& p, std::int32_t& m) {
    for (p = 0; p <= 8; ++p) {
      const float scaled = std::ldexp(offset, p);
      if (!(std::fabs(scaled) + std::ldexp(static_cast<float>(side), p) < 16777216.0f)) return false;
      if (scaled != std::trunc(scaled)) continue;
      const std::int32_t whole = static_cast<std::int32_t>(scaled), one = std::int32_t{1} << p;
      m = ((-whole) % one + one) % one;
      return true;
    }
    return false;
  }

  static bool dyadic_weights(const SourceMapping& mapping, const ResampleSource& source, DyadicWeights& w) {
    int p, q;
    std::int32_t m, n;
    if (!fraction_of(mapping.a, source.width, p, m) || !fraction_of(mapping.b, source.height, q, n)) return false;
    const int s = p + q;
    if (s < 1 || s > 8) return false;
    const std::int32_t left = (1 << p) - m, top = (1 << q) - n;
    const auto words = [](std::int32_t v) {
      const auto word = static_cast<std::uint32_t>(v);
      return L::splat_i(static_cast<std::int32_t>(word | word << 16));
    };
    w = {words(left * top), words(m * top), words(left * n), words(m * n), words(1 << (s - 1)), words(1 << (16 - s))};
    return true;
  }

  // The mix of a group's taps under DyadicWeights: each channel's S, plus
  // `half`, shifted right by s as the high word of its product with 2^(16 - s).
  [[gnu::always_inline]] static I mix_dyadic(I t00, I t10, I t01, I t11, const DyadicWeights& w) {
    const auto in_words = [&](I a00, I a10, I a01, I a11) {
      const I sum = L::add_w(L::add_w(L::add_w(L::mul_w(a00, w.w00), L::mul_w(a10, w.w10)), L::mul_w(a01, w.w01)),
                             L::mul_w(a11, w.w11));
      return L::mulhi_w(L::add_w(sum, w.half), w.scale);
    };
    return L::bytes_of_words(in_words(L::words_low(t00), L::words_low(t10), L::words_low(t01), L::words_low(t11)),
                             in_words(L::words_high(t00), L::words_high(t10), L::words_high(t01), L::words_high(t11)));
  }

  struct PairRows {
    ResampleSource source;
    SourceMapping mapping;
    std::uint32_t x_begin, x_end;
    std::uint8_t* out;
    std::size_t stride;
    F sy0, sy1;
    const DyadicWeights* dyadic;  // a move's weights in whole numbers, if it has them
  };

  // The pair over R source rows from `first` on: target row y samples
  // source rows T0 and T0 + 1 of them, row y + 1 rows T1 and T1 + 1. Groups
  // with a point off the inner image, and the last pixels, go row by row.
  template <SourceMapping::Kind K, int R, int T0, int T1>
  static void pair_as(const PairRows p, std::int32_t first) {
    const F zero = L::splat(0.0f), one = L::splat(1.0f);
    const F last_x = L::sub(L::splat(static_cast<float>(p.source.width)), one);
    const auto width = static_cast<std::int64_t>(p.source.width);
    const std::uint8_t* rows[R];
    for (int k = 0; k < R; ++k) rows[k] = p.source.pixels + static_cast<std::size_t>((first + k) * width) * 4;
    // The pixels from the last row's start to the image's end.
    const std::int64_t room = width * (static_cast<std::int64_t>(p.source.height) - (first + R - 1));
    const F dy0 = L::sub(p.sy0, L::to_float(L::trunc(p.sy0))), dy1 = L::sub(p.sy1, L::to_float(L::trunc(p.sy1)));
    const F top0 = L::sub(one, dy0), top1 = L::sub(one, dy1);
    const auto row_by_row = [&](F sx, std::uint8_t* out0, std::uint8_t* out1) {
      finish_group(p.source, true, fetch_group(p.source, true, sx, p.sy0), out0);
      finish_group(p.source, true, fetch_group(p.source, true, sx, p.sy1), out1);
    };
    std::uint32_t x = p.x_begin;
    for (; x + N <= p.x_end; x += N) {
      std::uint8_t* out0 = p.out + std::size_t{x - p.x_begin} * 4;
      std::uint8_t* out1 = out0 + p.stride;
      prefetch_for_write(out0);
      prefetch_for_write(out1);
      const F sx = source_points<K>(p.mapping, columns(x), zero).x;
      if (L::bits(L::both(L::ge(sx, zero), L::lt(sx, last_x))) != L::kAll) {
        row_by_row(sx, out0, out1);
        continue;
      }
      const I ix = L::trunc(sx);
      const F dx = L::sub(sx, L::to_float(ix)), left = L::sub(one, dx);
      I at_left[R], at_right[R];
      if (!window_rows(rows, ix, room, at_left, at_right)) {
        for (int k = 0; k < R; ++k) L::gather_pairs(rows[k], ix, at_left[k], at_right[k]);
      }
      if constexpr (K == SourceMapping::Translate) {
        if (p.dyadic != nullptr) {
          L::store(out0, mix_dyadic(at_left[T0], at_right[T0], at_left[T0 + 1], at_right[T0 + 1], *p.dyadic));
          L::store(out1, mix_dyadic(at_left[T1], at_right[T1], at_left[T1 + 1], at_right[T1 + 1], *p.dyadic));
          continue;
        }
      }
      const auto mix = [&](auto c, I& v0, I& v1) {
        constexpr int C = decltype(c)::value;
        F l[R], r[R];
        for (int k = 0; k < R; ++k) {
          l[k] = L::mul(channel<C>(at_left[k]), left);
          r[k] = L::mul(channel<C>(at_right[k]), dx);
        }
        v0 = mix_rows(l[T0], r[T0], l[T0 + 1], r[T0 + 1], top0, dy0);
        v1 = mix_rows(l[T1], r[T1], l[T1 + 1], r[T1 + 1], top1, dy1);
      };
      I v0[4], v1[4];
      mix(std::integral_constant<int, 0>{}, v0[0], v1[0]);
      mix(std::integral_constant<int, 1>{}, v0[1], v1[1]);
      mix(std::integral_constant<int, 2>{}, v0[2], v1[2]);
      mix(std::integral_constant<int, 3>{}, v0[3], v1[3]);
      L::store(out0, pack(v0[0], v0[1], v0[2], v0[3]));
      L::store(out1, pack(v1[0], v1[1], v1[2], v1[3]));
    }
    if (x < p.x_end) {
      std::uint8_t last0[kBytes], last1[kBytes];
      row_by_row(source_points<K>(p.mapping, columns(x), zero).x, last0, last1);
      const std::size_t offset = std::size_t{x - p.x_begin} * 4, rest = std::size_t{p.x_end - x} * 4;
      std::memcpy(p.out + offset, last0, rest);
      std::memcpy(p.out + offset + p.stride, last1, rest);
    }
  }

  // The soft tip's coverage (DabTerms) at d^2 = vv + dx2, each lane the
  // scalar operations in their order. max(rest, 0) is rest > 0 ? rest : 0
  // to the bit: maxps gives its second operand for NaN and for two zeros.
  struct SoftTip {
    F r, h, width, flow;
    explicit SoftTip(const DabTerms& dab)
        : r(L::splat(dab.radius)), h(L::splat(dab.hardness)), width(L::splat(1.0f - dab.hardness)),
          flow(L::splat(dab.flow)) {}
    // At d2 = vv + dx2.
    F operator()(F d2) const {
      const F one = L::splat(1.0f);
      const F dist = L::div(L::sqrt(d2), r);
      const F s = L::div(L::sub(dist, h), width);
      const F edge = L::max(L::sub(one, L::mul(s, s)), L::splat(0.0f));
      return L::mul(L::select_f(L::ge(h, dist), one, edge), flow);
    }
  };

  // Runs each(j, load, store) over the groups of a row of n floats: whole
  // groups, then the rest with loads and stores of its lanes only.
  template <class Each>
  static void in_groups(std::size_t n, Each each) {
    std::size_t j = 0;
    for (; j + N <= n; j += N) {
      each(j, [](const float* p) { return L::load_f(p); }, [](float* p, F v) { L::store_f(p, v); });
    }
    if (j == n) return;
    const std::size_t rest = n - j;
    each(j, [rest](const float* p) { return L::load_f_first(p, rest); },
         [rest](float* p, F v) { L::store_f_first(p, v, rest); });
  }

  // Runs each(offset, load, store, d2, outside) over the groups of the
  // dab's rows: `offset` is the group's from the rows' start, d2 = vv + dx2
  // and `outside` marks d2 > radius^2; `each` keeps the pixels outside by a
  // select. With kSkip, groups wholly outside are passed over: worth its
  // mispredicted branches only where a group's work is dear, as on a soft
  // tip. The columns' dx2 lie in registers for a dab of up to kHeldColumns
  // columns, else they are worked out again on each row.
  static constexpr std::size_t kHeldColumns = 4 * std::size_t{N};
  static constexpr std::size_t kMaxTileSize = 256;

  // The texture and grain factors of one row of a dab: (a * t) * g for the
  // coverages a of a group, t and g its pixels' texture and grain values.
  // The texture's row is laid out twice in a row in `tile_row`, so that
  // every group's values are one load from its first column's place on.
  struct Weights {
    const float* texture = nullptr;
    std::size_t first = 0;  // the tile column of the row's first pixel
    std::size_t size = 0;
    const float* grain = nullptr;

    Weights(const RoundDab& dab, std::size_t i, float* tile_row) {
      const auto py = static_cast<std::uint64_t>(dab.y0) + i, px = static_cast<std::uint64_t>(dab.x0);
      if (dab.texture != nullptr) {
        size = dab.tile_size;
        const float* source = dab.texture + (py + dab.oy) % size * size;
        std::memcpy(tile_row, source, size * sizeof(float));
        std::memcpy(tile_row + size, source, size * sizeof(float));
        texture = tile_row;
        first = static_cast<std::size_t>((px + dab.ox) % size);
      }
      if (dab.grain != nullptr) grain = dab.grain + py * dab.grain_stride + px;
    }
    // `load` reads the group's lanes only (the row's last group may be
    // short); the doubled tile row has room for a whole group anyway.
    template <class Load>
    F operator()(F a, std::size_t j, Load load) const {
      if (texture != nullptr) a = L::mul(a, L::load_f(texture + (first + j) % size));
      if (grain != nullptr) a = L::mul(a, load(grain + j));
      return a;
    }
  };

  // The weights of a dab without texture or grain.
  struct NoWeights {
    NoWeights(const RoundDab&, std::size_t, float*) {}
    template <class Load>
    F operator()(F a, std::size_t, Load) const {
      return a;
    }
  };

  // Runs each(at, load, store, d2, outside, weigh) for a group, weigh(a)
  // giving the coverages a weighted; without weights it is the identity,
  // which leaves `each` as small as it was without them.
  template <class Each, class Load, class Store, class RowWeights>
  [[gnu::always_inline]] static void weighed_each(Each& each, std::size_t at, Load load, Store store, F d2, M outside,
                           const RowWeights& weights, std::size_t j) {
    if constexpr (std::is_same_v<RowWeights, NoWeights>) {
      each(at, load, store, d2, outside, [](F a) { return a; });
    } else {
      each(at, load, store, d2, outside, [&](F a) { return weights(a, j, load); });
    }
  }

  template <bool kSkip, bool kTurned, class RowWeights, class Each>
  [[gnu::always_inline]] static void round_dab_groups(const RoundDab& dab, Each each) {
    // The texture's current row twice over (tiles are at most this wide).
    constexpr bool kWeighed = std::is_same_v<RowWeights, Weights>;
    std::array<float, kWeighed ? 2 * kMaxTileSize : 0> tile_row_store;
    float* const tile_row = kWeighed ? tile_row_store.data() : nullptr;
    // The dab's terms in locals: read through `dab` they would be loaded
    // again after every store to the plane.
    const float r = dab.terms.radius, cy = dab.cy, k = dab.k;
    const std::int64_t y0 = dab.y0;
    const std::size_t rows = dab.rows, columns = dab.columns, stride = dab.stride;
    const F r2 = L::splat(r * r), cx = L::splat(dab.cx);
    const auto x0 = static_cast<std::int32_t>(dab.x0);
    if constexpr (kTurned) {
      const F cos_a = L::splat(dab.cos_a), sin_a = L::splat(dab.sin_a), stretch = L::splat(k);
      for (std::size_t i = 0; i < rows; ++i) {
        const F dy = L::splat(static_cast<float>(y0 + static_cast<std::int64_t>(i)) - cy);
        const F dy_cos = L::mul(dy, cos_a), dy_sin = L::mul(dy, sin_a);
        const std::size_t row = i * stride;
        const RowWeights weights(dab, i, tile_row);
        in_groups(columns, [&](std::size_t j, auto load, auto store) {
          const F dx = L::sub(columns_from(x0, j), cx);
          const F u = L::add(L::mul(dx, cos_a), dy_sin);
          const F v = L::mul(L::sub(dy_cos, L::mul(dx, sin_a)), stretch);
          const F d2 = L::add(L::mul(v, v), L::mul(u, u));
          const M outside = L::gt(d2, r2);
          if (kSkip && L::bits(outside) == L::kAll) return;
          weighed_each(each, row + j, load, store, d2, outside, weights, j);
        });
      }
    } else {
      const auto squares = [&](std::size_t j) {
        const F dx = L::sub(columns_from(x0, j), cx);
        return L::mul(dx, dx);
      };
      F held[kHeldColumns / N];
      const bool hold = columns <= kHeldColumns;
      if (hold) {
        for (std::size_t j = 0; j < columns; j += N) held[j / N] = squares(j);
      }
      for (std::size_t i = 0; i < rows; ++i) {
        const float v = (static_cast<float>(y0 + static_cast<std::int64_t>(i)) - cy) * k;
        const F vv = L::splat(v * v);
        const std::size_t row = i * stride;
        const RowWeights weights(dab, i, tile_row);
        in_groups(columns, [&](std::size_t j, auto load, auto store) {
          const F d2 = L::add(vv, hold ? held[j / N] : squares(j));
          const M outside = L::gt(d2, r2);
          if (kSkip && L::bits(outside) == L::kAll) return;
          weighed_each(each, row + j, load, store, d2, outside, weights, j);
        });
      }
    }
  }

  // Runs round_dab_groups(dab, step(cover)) with cover(d2), the dab's
  // coverage at d2 = vv + dx2 (or the turned d^2): the flow for a hard tip,
  // whose groups all run, else the soft tip's, whose groups wholly outside
  // are passed over.
  template <bool kTurned, class RowWeights, class Step>
  [[gnu::always_inline]] static void round_dab_as(const RoundDab& dab, Step step) {
    if (dab.terms.hardness >= 1.0f) {
      const F flow = L::splat(dab.terms.flow);
      round_dab_groups<false, kTurned, RowWeights>(dab, step([flow](F) { return flow; }));
    } else {
      round_dab_groups<true, kTurned, RowWeights>(dab, step(SoftTip(dab.terms)));
    }
  }

  // Calls body.template operator()<kTurned, RowWeights>() for the dab's
  // kind. The plain round dab, unturned and unweighted, is the common one:
  // it runs in the caller's frame; the others one call away. Each kind
  // makes its step in a frame of its own: a step whose terms another call
  // could reach through it would have them loaded again after every store
  // to the planes (a store of floats may change them).
  template <class Body>
  [[gnu::always_inline]] static void by_kind(const RoundDab& dab, Body body) {
    if (!dab.turned && dab.texture == nullptr && dab.grain == nullptr) {
      body.template operator()<false, NoWeights>();
    } else {
      other_kinds(dab, body);
    }
  }
  template <class Body>
  [[gnu::noinline]] static void other_kinds(const RoundDab& dab, Body body) {
    const bool weighted = dab.texture != nullptr || dab.grain != nullptr;
    if (dab.turned) {
      weighted ? body.template operator()<true, Weights>() : body.template operator()<true, NoWeights>();
    } else {
      body.template operator()<false, Weights>();
    }
  }

  // c = min(c + a, opacity): minps gives its second operand, the opacity,
  // where the sum is NaN, as the scalar x < opacity ? x : opacity does.
  static void round_dab(const RoundDab& dab) {
    by_kind(dab, [&dab]<bool kTurned, class RowWeights>() {
      const F cap = L::splat(dab.terms.opacity);
      float* const coverage = dab.coverage;
      round_dab_as<kTurned, RowWeights>(dab, [&](auto cover) {
        return [&, cover](std::size_t at, auto load, auto store, F d2, M outside, auto weigh) {
          const F c = load(coverage + at);
          store(coverage + at, L::select_f(outside, c, L::min(L::add(c, weigh(cover(d2))), cap)));
        };
      });
    });
  }

  // The graded step of each pixel in lanes: its two tests (a > 0, then
  // delta > 0, both false for NaN) become one mask with the tip's, and the
  // sums and products are the scalar ones in their order, min as in
  // round_dab. On a hard tip, groups where no pixel gains write nothing;
  // a soft tip's groups nearly always gain, and there the test would cost
  // more than the stores it saves.
  static void graded_round_dab(const GradedRoundDab& graded) {
    by_kind(graded.dab, [&graded]<bool kTurned, class RowWeights>() {
      const RoundDab& dab = graded.dab;
      const F cap = L::splat(dab.terms.opacity), zero = L::splat(0.0f);
      const F colour[3] = {L::splat(graded.r), L::splat(graded.g), L::splat(graded.b)};
      float* const coverage = dab.coverage;
      float* const planes[3] = {graded.red, graded.green, graded.blue};
      round_dab_as<kTurned, RowWeights>(dab, [&](auto cover) {
        return [&, cover](std::size_t at, auto load, auto store, F d2, M outside, auto weigh) {
          const F a = weigh(cover(d2));
          const F c = load(coverage + at);
          const F next = L::min(L::add(c, a), cap);
          const F delta = L::sub(next, c);
          const M gains = L::but_not(L::both(L::gt(a, zero), L::gt(delta, zero)), outside);
          if constexpr (!std::is_same_v<decltype(cover), SoftTip>) {
            if (L::bits(gains) == 0) return;
          }
          store(coverage + at, L::select_f(gains, next, c));
          for (std::size_t k = 0; k < 3; ++k) {
            const F p = load(planes[k] + at);
            store(planes[k] + at, L::select_f(gains, L::add(p, L::mul(delta, colour[k])), p));
          }
        };
      });
    });
  }

  // max(x, 0) takes the second operand where x is NaN, so it gives fmaxf's
  // 0; the two may differ only in the sign of a zero, and neither maximum
  // here ever sees a -0 (1 - u * u and A / 255 - e are +0 when they are
  // zero, round to nearest giving +0 for x - x), nor would its sign change a
  // byte: A / 255 - (-0) equals A / 255 - 0, and an alpha of either zero
  // clears the pixel.
  static void erase_ring(const EraseRing& ring) {
    const F zero = L::splat(0.0f), one = L::splat(1.0f);
    const F cx = L::splat(ring.cx), dy2 = L::splat(ring.dy * ring.dy), radius = L::splat(ring.radius);
    const F hardness = L::splat(ring.hardness), soft = L::splat(1.0f - ring.hardness);
    const I colour = L::splat_i(0x00ffffff);
    const auto count = static_cast<std::size_t>(ring.x_end - ring.x_begin);
    in_pixel_groups(ring.row + static_cast<std::size_t>(ring.x_begin) * 4, count,
                    [&](std::uint8_t* d, std::size_t i, std::size_t) {
                      const I pixels = L::load(d);
                      const F dx = L::sub(columns_from(ring.x_begin, i), cx);
                      const F t = L::div(L::sqrt(L::add(L::mul(dx, dx), dy2)), radius);
                      const F u = L::div(L::sub(t, hardness), soft);
                      const F e = L::max(L::sub(one, L::mul(u, u)), zero);
                      const F alpha = L::max(L::sub(fraction(channel<3>(pixels)), e), zero);
                      const I lowered = L::round_byte_in_range(L::mul(alpha, L::splat(255.0f)));
                      const I kept = L::or_i(L::and_i(pixels, colour), L::template sll<24>(lowered));
                      L::store(d, L::select(L::gt(alpha, zero), kept, L::splat_i(0)));
                    });
  }

  // The source column clamp(round(v), 0, width - 1) is round(clamp(v, 0,
  // width - 1)): rounding is monotone and the bounds are whole numbers. NaN
  // gives 0 either way (max takes its second operand). On 0 .. 2^24 the
  // whole part is exact and x - trunc(x) too, so halves round up as round
  // does. The mix lies between d and src, within 0 .. 255.
  static void smudge_row(const SmudgeRow& m) {
    const F zero = L::splat(0.0f), half = L::splat(0.5f), s = L::splat(m.s);
    const F cx = L::splat(m.cx), dy2 = L::splat(m.dy * m.dy), sx = L::splat(m.sx), r2 = L::splat(m.r2);
    const F last = L::splat(static_cast<float>(m.width - 1));
    const auto mix = [&](F d, F src) { return L::round_byte_in_range(L::add(L::mul(L::sub(src, d), s), d)); };
    const auto count = static_cast<std::size_t>(m.x_end - m.x_begin);
    in_pixel_groups(m.row + static_cast<std::size_t>(m.x_begin) * 4, count,
                    [&](std::uint8_t* d, std::size_t i, std::size_t) {
                      const F dx = L::sub(L::add(columns_from(m.x_begin, i), half), cx);
                      const M inside = L::ge(r2, L::add(L::mul(dx, dx), dy2));
                      if (L::bits(inside) == 0) return;
                      const I column = L::round_byte_in_range(L::min(L::max(L::add(dx, sx), zero), last));
                      const I dst = L::load(d), src = L::gather(m.source, column, inside);
                      const I out = pack(mix(channel<0>(dst), channel<0>(src)), mix(channel<1>(dst), channel<1>(src)),
                                         mix(channel<2>(dst), channel<2>(src)), mix(channel<3>(dst), channel<3>(src)));
                      L::store(d, L::select(inside, out, dst));
                    });
  }

  // A picture's pixels over a row. Where sa is 1 the formula gives the
  // source exactly (out = 0 * da + 1 = 1, each colour (Cd * da * 0 + Cs) *
  // 1, alpha 255), so the scalar shortcut needs no lane of its own; the test
  // !(out <= 0) becomes a mask, so a NaN out blends as the scalar code does.
  // Clamping before truncation gives trunc_sat's bytes: max takes its second
  // operand, 0, for NaN; the alpha's round_byte clamps as round_sat does.
  static void blend_image(std::uint8_t* dst, const std::uint8_t* source_row, const std::uint32_t* columns,
                          std::size_t count, float opacity) {
    const F zero = L::splat(0.0f), one = L::splat(1.0f), most = L::splat(255.0f), o = L::splat(opacity);
    const auto* table = reinterpret_cast<const std::uint32_t*>(source_row);
    in_pixel_groups(dst, count, [&](std::uint8_t* d, std::size_t i, std::size_t lanes) {
      std::uint32_t at[N] = {};  // read whole, past the last column
      std::memcpy(at, columns + i, lanes * sizeof(std::uint32_t));
      const I src = L::gather_all(table, L::load(reinterpret_cast<const std::uint8_t*>(at)));
      const I dst_pixels = L::load(d);
      const F sa = L::mul(fraction(channel<3>(src)), o);
      const F da = fraction(channel<3>(dst_pixels));
      const F rest = L::sub(one, sa);
      const F out = L::add(L::mul(rest, da), sa);
      const F inverse = L::div(one, out);
      const auto colour = [&](F cd, F cs) {
        const F value = L::mul(L::add(L::mul(L::mul(cd, da), rest), L::mul(cs, sa)), inverse);
        return L::trunc(L::min(L::max(value, zero), most));
      };
      const I blended = pack(colour(channel<0>(dst_pixels), channel<0>(src)),
                             colour(channel<1>(dst_pixels), channel<1>(src)),
                             colour(channel<2>(dst_pixels), channel<2>(src)), L::round_byte(L::mul(out, most)));
      L::store(d, L::select(L::ge(zero, out), dst_pixels, blended));
    });
  }

  // The blend of one channel in each mode, both sides of every test worked
  // out and one taken by a mask; the side not taken may divide by zero, and
  // is dropped. cs and cb are fractions of bytes, never NaN, so each
  // comparison is the scalar one, and min(x, 1) is fminf's for the x taken
  // (a finite quotient of non-negative numbers).
  template <int kMode>
  static F blend_channel(F cs, F cb) {
    const F one = L::splat(1.0f), two = L::splat(2.0f);
    if constexpr (kMode == kBlendMultiply) {
      return L::mul(cs, cb);
    } else if constexpr (kMode == kBlendScreen) {
      return L::sub(one, L::mul(L::sub(one, cb), L::sub(one, cs)));
    } else if constexpr (kMode == kBlendOverlay) {
      return L::select_f(L::lt(cb, L::splat(0.5f)), L::mul(L::add(cs, cs), cb),
                         L::sub(one, L::mul(L::mul(two, L::sub(one, cs)), L::sub(one, cb))));
    } else if constexpr (kMode == kBlendSoftLight) {
      const F low = L::sub(cb, L::mul(L::sub(one, cb), L::mul(L::sub(one, L::mul(two, cs)), cb)));
      const F cubic =
          L::mul(L::add(L::mul(L::sub(L::mul(L::splat(16.0f), cb), L::splat(12.0f)), cb), L::splat(4.0f)), cb);
      const F d = L::select_f(L::ge(L::splat(0.25f), cb), cubic, L::sqrt(cb));
      const F high = L::add(cb, L::mul(L::sub(d, cb), L::sub(L::mul(two, cs), one)));
      return L::select_f(L::ge(L::splat(0.5f), cs), low, high);
    } else if constexpr (kMode == kBlendColorDodge) {
      return L::select_f(L::ge(cs, one), one, L::min(L::div(cb, L::sub(one, cs)), one));
    } else if constexpr (kMode == kBlendColorBurn) {
      const F zero = L::splat(0.0f);
      return L::select_f(L::ge(zero, cs), zero, L::sub(one, L::min(L::div(L::sub(one, cb), cs), one)));
    } else {
      return cs;
    }
  }

  // blend_pixel in lanes: as <= 0 keeps the pixel, ao <= 0 clears it, and
  // each byte is round_sat(x * 255), which round_byte gives (it clamps, and
  // takes NaN to 0). The wet pull's clamp takes NaN to 0 as fmaxf does.
  template <int kMode>
  static void blend_mode_span_in(std::uint8_t* dst, const std::uint32_t* sources, std::size_t count, float wetness) {
    const F zero = L::splat(0.0f), one = L::splat(1.0f), most = L::splat(255.0f), wet = L::splat(wetness);
    const bool pulled = wetness > 0.0f;
    in_pixel_groups(dst, count, [&](std::uint8_t* d, std::size_t i, std::size_t lanes) {
      std::uint32_t source[N] = {};  // read whole, past the last source
      std::memcpy(source, sources + i, lanes * sizeof(std::uint32_t));
      const I s = L::load(reinterpret_cast<const std::uint8_t*>(source)), p = L::load(d);
      const F as = fraction(channel<3>(s)), ad = fraction(channel<3>(p));
      const M kept = L::ge(zero, as);
      if (L::bits(kept) == L::kAll) return;
      const F rest = L::sub(one, as);
      const F ao = L::add(L::mul(rest, ad), as);
      const M painted = L::gt(ad, zero);
      const auto mixed = [&](F cd, F cs_byte) {
        F c = cs_byte;
        if (pulled) {
          const F pull = L::to_float(L::trunc(L::min(L::max(L::add(L::mul(L::sub(cd, c), wet), c), zero), most)));
          c = L::select_f(painted, pull, c);
        }
        const F cb = fraction(cd);
        const F b = blend_channel<kMode>(fraction(c), cb);
        return L::round_byte(L::mul(L::div(L::add(L::mul(L::mul(cb, ad), rest), L::mul(b, as)), ao), most));
      };
      const I blended = pack(mixed(channel<0>(p), channel<0>(s)), mixed(channel<1>(p), channel<1>(s)),
                             mixed(channel<2>(p), channel<2>(s)), L::round_byte(L::mul(ao, most)));
      L::store(d, L::select(kept, p, L::select(L::ge(zero, ao), L::splat_i(0), blended)));
    });
  }

  static void blend_mode_span(std::uint8_t* dst, const std::uint32_t* sources, std::size_t count, int mode,
                              float wetness) {
    switch (mode) {
      case kBlendMultiply: return blend_mode_span_in<kBlendMultiply>(dst, sources, count, wetness);
      case kBlendScreen: return blend_mode_span_in<kBlendScreen>(dst, sources, count, wetness);
      case kBlendOverlay: return blend_mode_span_in<kBlendOverlay>(dst, sources, count, wetness);
      case kBlendSoftLight: return blend_mode_span_in<kBlendSoftLight>(dst, sources, count, wetness);
      case kBlendColorDodge: return blend_mode_span_in<kBlendColorDodge>(dst, sources, count, wetness);
      case kBlendColorBurn: return blend_mode_span_in<kBlendColorBurn>(dst, sources, count, wetness);
      default: return blend_mode_span_in<kBlendNormal>(dst, sources, count, wetness);
    }
  }

  // round_byte clamps and takes NaN to 0, as round_sat does.
  static void mask_alphas(std::uint8_t* dst, const float* factors, std::size_t count) {
    const I colour = L::splat_i(0x00ffffff);
    in_pixel_groups(dst, count, [&](std::uint8_t* d, std::size_t i, std::size_t lanes) {
      const F m = lanes == N ? L::load_f(factors + i) : L::load_f_first(factors + i, lanes);
      const I pixels = L::load(d);
      const I alpha = L::round_byte(L::mul(L::mul(fraction(channel<3>(pixels)), m), L::splat(255.0f)));
      const I kept = L::or_i(L::and_i(pixels, colour), L::template sll<24>(alpha));
      L::store(d, L::select(L::eq_i(alpha, L::splat_i(0)), L::splat_i(0), kept));
    });
  }

  // shadow_pixel in lanes. Opaque pixels keep theirs. A clear pixel where
  // s >= threshold takes blend_pixel's normal blend of the shade at alpha
  // round_byte(s * 255) (the formula of blend_mode_span_in, with as <= 0 and
  // ao <= 0 kept as masks); a pixel partly covered, where s > threshold,
  // goes over the shade: out = (1 - sa) * ca + sa, each channel
  // (C * ca + (1 - ca) * (K * sa)) / out.
  static void shadow_under(std::uint8_t* dst, const float* shadow, std::size_t count, std::uint32_t shade,
                           float threshold) {
    const F zero = L::splat(0.0f), one = L::splat(1.0f), most = L::splat(255.0f), edge = L::splat(threshold);
    const I shades = L::splat_i(static_cast<std::int32_t>(shade));
    const F shade_red = fraction(channel<0>(shades)), shade_green = fraction(channel<1>(shades)),
            shade_blue = fraction(channel<2>(shades));
    in_pixel_groups(dst, count, [&](std::uint8_t* d, std::size_t i, std::size_t lanes) {
      const F s = lanes == N ? L::load_f(shadow + i) : L::load_f_first(shadow + i, lanes);
      const I p = L::load(d);
      const I alpha = L::template srl<24>(p);
      const M clear = L::eq_i(alpha, L::splat_i(0));
      const M content = L::but_not(L::but_not(L::gt(s, edge), clear), L::eq_i(alpha, L::splat_i(255)));
      const M shaded = L::both(clear, L::ge(s, edge));
      if (L::bits(L::either(content, shaded)) == 0) return;
      const F sa = fraction(L::to_float(L::round_byte(L::mul(s, most))));
      const F ca = fraction(L::to_float(alpha));
      // (1 - sa) * ca + sa: blend_pixel's ao over clear pixels, and the out
      // alpha of content over the shade.
      const F rest = L::sub(one, sa);
      const F out = L::add(L::mul(rest, ca), sa);
      const I alpha_out = L::round_byte(L::mul(out, most));
      // Over clear pixels, as blend_pixel blends.
      const auto blended = [&](F cd, F cs) {
        return L::round_byte(L::mul(L::div(L::add(L::mul(L::mul(fraction(cd), ca), rest), L::mul(cs, sa)), out), most));
      };
      const I over_clear = pack(blended(channel<0>(p), shade_red), blended(channel<1>(p), shade_green),
                                blended(channel<2>(p), shade_blue), alpha_out);
      const I clear_out = L::select(L::ge(zero, sa), p, L::select(L::ge(zero, out), L::splat_i(0), over_clear));
      // Content over the shade.
      const F uncovered = L::sub(one, ca);
      const auto over = [&](F cd, F k) {
        return L::round_byte(
            L::mul(L::div(L::add(L::mul(fraction(cd), ca), L::mul(uncovered, L::mul(k, sa))), out), most));
      };
      const I content_out = pack(over(channel<0>(p), shade_red), over(channel<1>(p), shade_green),
                                 over(channel<2>(p), shade_blue), alpha_out);
      L::store(d, L::select(shaded, clear_out, L::select(content, content_out, p)));
    });
  }

  // A diffuse row in lanes, each source's bleed taken where the scalar
  // round takes it (a > 0.001, an < a, t = (a - an) * k >= 0.004; alphas
  // are fractions of bytes, never NaN, so each comparison is the scalar
  // one); an opaque pixel's an is 1, which no source's alpha passes. Each
  // byte is trunc_sat's: clamping before truncation gives it, max taking
  // its second operand, 0, for NaN.
  static std::uint32_t diffuse_row(const DiffuseRow& r) {
    const F zero = L::splat(0.0f), one = L::splat(1.0f), most = L::splat(255.0f), k = L::splat(r.k);
    const F least_alpha = L::splat(0.001f), least_t = L::splat(0.004f);
    const auto byte = [&](F value) { return L::trunc(L::min(L::max(value, zero), most)); };
    std::uint32_t x = r.x_begin;
    for (; x + N <= r.x_end; x += N) {
      const std::uint8_t* c = r.copy + std::size_t{x} * 4;
      const I centre = L::load(c);
      const I alpha = L::template srl<24>(centre);
      I v = centre;
      if (L::bits(L::eq_i(alpha, L::splat_i(255))) != L::kAll) {
        const F an = fraction(L::to_float(alpha));
        const auto bleed_from = [&](const std::uint8_t* at) {
          const I s = L::load(at);
          const F a = fraction(channel<3>(s));
          const F t = L::mul(L::sub(a, an), k);
          const M take = L::both(L::both(L::gt(a, least_alpha), L::lt(an, a)), L::ge(t, least_t));
          if (L::bits(take) == 0) return;
          const auto toward = [&](F l, F source) { return byte(L::add(L::mul(L::sub(source, l), t), l)); };
          const F al = fraction(channel<3>(v));
          const I bled =
              pack(toward(channel<0>(v), channel<0>(s)), toward(channel<1>(v), channel<1>(s)),
                   toward(channel<2>(v), channel<2>(s)), byte(L::mul(L::add(L::mul(t, L::sub(one, al)), al), most)));
          v = L::select(take, bled, v);
        };
        if (r.up) bleed_from(c - r.stride);
        bleed_from(c - 4);
        bleed_from(c + 4);
        if (r.down) bleed_from(c + r.stride);
      }
      L::store(r.out + std::size_t{x} * 4, v);
    }
    return x;
  }

  static constexpr PixelKernels table() {
    return PixelKernels{&blend_span<false>,   &blend_span<true>,      &blend_constant,
                        &blend_coverage,      &coverage_alphas,       &blend_alphas,
                        &linear_gradient_row, &radial_gradient_row,   &resample_row,
                        &resample_row_pair,   &StreamedBlur<L>::step, &StreamedBlur<L>::join,
                        &round_dab,           &graded_round_dab,      &erase_ring,
                        &smudge_row,          &blend_image,           &blend_mode_span,
                        &mask_alphas,         &diffuse_row,           &shadow_under};
  }
};

}  // namespace
}  // namespace tessaryn
