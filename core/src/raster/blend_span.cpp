#include "blend_span.hpp"

#include <cstring>

#include "pixel_simd.hpp"
#include "tessaryn/raster/row_pool.hpp"

namespace tessaryn {

namespace {

using namespace simd;

// Layers below this many pixels are filled without building the tables
// (256 x 256 entries per channel).
constexpr std::size_t kSmallestTableFill = std::size_t{1} << 18;

// Four pixels of `d` blended under four pixels of `s` whose source alphas
// (bytes, as integer lanes) are `a`.
I4 blend_four(I4 d, I4 s, I4 a) {
  const F4 as = fraction(_mm_cvtepi32_ps(a));
  const F4 ad = fraction(channel<3>(d));
  const F4 keep = _mm_sub_ps(splat(1.0f), as);
  const F4 ao = _mm_add_ps(_mm_mul_ps(keep, ad), as);
  const auto colour = [&](F4 cb_byte, F4 cs_byte) {
    const F4 cb = fraction(cb_byte), cs = fraction(cs_byte);
    const F4 mixed = _mm_add_ps(_mm_mul_ps(_mm_mul_ps(cb, ad), keep), _mm_mul_ps(cs, as));
    return round_byte(_mm_mul_ps(_mm_div_ps(mixed, ao), splat(255.0f)));
  };
  const I4 blended = pack_pixels(colour(channel<0>(d), channel<0>(s)), colour(channel<1>(d), channel<1>(s)),
                                 colour(channel<2>(d), channel<2>(s)), round_byte(_mm_mul_ps(ao, splat(255.0f))));
  // Alpha 0 leaves the pixel exactly as it was.
  return select(_mm_cmpeq_epi32(a, _mm_setzero_si128()), d, blended);
}

// Runs blend_four over fewer than four pixels through a padded copy.
template <class Four>
void tail(std::uint8_t* dst, const std::uint8_t* src, std::size_t count, Four four) {
  std::uint8_t d[16] = {}, s[16] = {};
  std::memcpy(d, dst, count * 4);
  std::memcpy(s, src, count * 4);
  four(d, s);
  std::memcpy(dst, d, count * 4);
}

}  // namespace

void blend_normal_span(std::uint8_t* dst, const std::uint8_t* src, std::size_t count,
                       const std::array<std::uint8_t, 256>* alpha) {
  const auto four = [alpha](std::uint8_t* d, const std::uint8_t* s) {
    std::uint8_t a[4] = {s[3], s[7], s[11], s[15]};
    if (alpha != nullptr) {
      for (std::uint8_t& value : a) value = (*alpha)[value];
    }
    std::uint32_t word;
    std::memcpy(&word, a, 4);
    if (word == 0) return;
    if (word == 0xffffffffu) {
      // Opaque: the source colour with alpha 255.
      store_pixels(d, _mm_or_si128(load_pixels(s), _mm_set1_epi32(static_cast<int>(0xff000000u))));
      return;
    }
    const I4 lanes = _mm_setr_epi32(a[0], a[1], a[2], a[3]);
    store_pixels(d, blend_four(load_pixels(d), load_pixels(s), lanes));
  };
  std::size_t i = 0;
  for (; i + 4 <= count; i += 4) four(dst + i * 4, src + i * 4);
  if (i < count) tail(dst + i * 4, src + i * 4, count - i, four);
}

namespace {

// [source alpha][source channel]: the channel blended over transparent black,
// computed once by the same lanes as every other blend.
const std::array<std::array<std::uint8_t, 256>, 256>& over_transparent_table() {
  static const auto table = [] {
    std::array<std::array<std::uint8_t, 256>, 256> t{};
    for (int a = 0; a < 256; ++a) {
      for (int v = 0; v < 256; v += 4) {
        std::uint8_t src[16], out[16];
        for (int i = 0; i < 4; ++i) {
          src[4 * i] = src[4 * i + 1] = src[4 * i + 2] = static_cast<std::uint8_t>(v + i);
          src[4 * i + 3] = static_cast<std::uint8_t>(a);
        }
        store_pixels(out, blend_four(_mm_setzero_si128(), load_pixels(src), _mm_set1_epi32(a)));
        for (int i = 0; i < 4; ++i) t[static_cast<std::size_t>(a)][static_cast<std::size_t>(v + i)] = out[4 * i];
      }
    }
    return t;
  }();
  return table;
}

}  // namespace

void blend_normal_over_transparent(std::uint8_t* dst, const std::uint8_t* src, std::size_t count,
                                   const std::array<std::uint8_t, 256>* alpha) {
  const auto& table = over_transparent_table();
  for (std::size_t i = 0; i < count * 4; i += 4) {
    const std::uint8_t a = alpha != nullptr ? (*alpha)[src[i + 3]] : src[i + 3];
    // Alpha 0 leaves the transparent pixel; otherwise the output alpha is
    // round((a / 255) * 255) = a.
    const auto& row = table[a];
    dst[i] = a == 0 ? 0 : row[src[i]];
    dst[i + 1] = a == 0 ? 0 : row[src[i + 1]];
    dst[i + 2] = a == 0 ? 0 : row[src[i + 2]];
    dst[i + 3] = a;
  }
}

ConstantBlend::ConstantBlend(Rgba source) : source_(source) {
  if (source.a == 0 || source.a == 255) return;
  // Each table row is the blend over the 256 destination pixels (v, v, v, ad),
  // computed by the same lanes as any other blend.
  std::uint8_t src[16], dst[16];
  for (int i = 0; i < 4; ++i) std::memcpy(src + 4 * i, &source, 4);
  const I4 s = load_pixels(src);
  const I4 a = _mm_set1_epi32(source.a);
  colour_.resize(256 * 3 * 256);
  for (int ad = 0; ad < 256; ++ad) {
    std::uint8_t* row = colour_.data() + ad * 3 * 256;
    for (int v = 0; v < 256; v += 4) {
      for (int i = 0; i < 4; ++i) {
        const auto b = static_cast<std::uint8_t>(v + i);
        dst[4 * i] = dst[4 * i + 1] = dst[4 * i + 2] = b;
        dst[4 * i + 3] = static_cast<std::uint8_t>(ad);
      }
      std::uint8_t out[16];
      store_pixels(out, blend_four(load_pixels(dst), s, a));
      for (int i = 0; i < 4; ++i) {
        for (int c = 0; c < 3; ++c) row[c * 256 + v + i] = out[4 * i + c];
      }
      alpha_[static_cast<std::size_t>(ad)] = out[3];
    }
  }
}

void ConstantBlend::apply(std::uint8_t* dst, std::size_t count) const {
  if (source_.a == 0) return;
  if (source_.a == 255) {
    const std::uint8_t pixel[4] = {source_.r, source_.g, source_.b, 255};
    for (std::size_t i = 0; i < count; ++i) std::memcpy(dst + i * 4, pixel, 4);
    return;
  }
  for (std::size_t i = 0; i < count; ++i) {
    std::uint8_t* p = dst + i * 4;
    const std::uint8_t* row = colour_.data() + std::size_t{p[3]} * 3 * 256;
    p[0] = row[p[0]], p[1] = row[256 + p[1]], p[2] = row[512 + p[2]], p[3] = alpha_[p[3]];
  }
}

// Blended, not replaced: at alpha 255 every pixel becomes the colour, below
// that the old content shows through, at alpha 0 nothing changes.
void fill_pixels(PixelView target, Rgba source) {
  if (source.a == 0) return;
  const std::size_t row_bytes = std::size_t{target.width} * 4;
  if (source.a != 255 && target.pixel_count() < kSmallestTableFill) {
    // Fewer pixels than the tables have entries: blend them directly.
    std::vector<std::uint8_t> row(row_bytes);
    for (std::size_t i = 0; i < row_bytes; i += 4) std::memcpy(row.data() + i, &source, 4);
    for (std::size_t y = 0; y < target.height; ++y) {
      blend_normal_span(target.data + y * row_bytes, row.data(), target.width);
    }
    return;
  }
  const ConstantBlend blend(source);
  parallel_rows(target.height, 16, [&](std::size_t begin, std::size_t end) {
    blend.apply(target.data + begin * row_bytes, (end - begin) * target.width);
  });
}

}  // namespace tessaryn
