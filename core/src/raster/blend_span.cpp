#include "blend_span.hpp"

#include <algorithm>
#include <cstring>

#include "pixel_kernels.hpp"
#include "tessaryn/raster/row_pool.hpp"

namespace tessaryn {

namespace {

// Layers below this many pixels are filled without building the tables
// (256 x 256 entries per channel).
constexpr std::size_t kSmallestTableFill = std::size_t{1} << 18;

}  // namespace

namespace {

// Runs a span kernel with the alphas taken through `alpha` when given,
// widened to words for the lanes to look them up in.
template <class Kernel>
void with_alpha_words(Kernel kernel, std::uint8_t* dst, const std::uint8_t* src, std::size_t count,
                      const std::array<std::uint8_t, 256>* alpha) {
  if (alpha == nullptr) {
    kernel(dst, src, count, nullptr);
    return;
  }
  std::array<std::uint32_t, 256> words;
  std::ranges::copy(*alpha, words.begin());
  kernel(dst, src, count, words.data());
}

}  // namespace

void blend_normal_span(std::uint8_t* dst, const std::uint8_t* src, std::size_t count,
                       const std::array<std::uint8_t, 256>* alpha) {
  with_alpha_words(pixel_kernels().blend_normal, dst, src, count, alpha);
}

void blend_normal_over_transparent(std::uint8_t* dst, const std::uint8_t* src, std::size_t count,
                                   const std::array<std::uint8_t, 256>* alpha) {
  with_alpha_words(pixel_kernels().blend_normal_over_transparent, dst, src, count, alpha);
}

ConstantBlend::ConstantBlend(Rgba source) : source_(source) {
  if (source.a == 0 || source.a == 255) return;
  // Each table row is the blend over the 256 destination pixels (v, v, v, ad),
  // computed by the same lanes as any other blend.
  std::array<std::uint8_t, 256 * 4> src, dst;
  for (std::size_t v = 0; v < 256; ++v) std::memcpy(src.data() + 4 * v, &source, 4);
  colour_.resize(256 * 3 * 256);
  for (std::size_t ad = 0; ad < 256; ++ad) {
    for (std::size_t v = 0; v < 256; ++v) {
      dst[4 * v] = dst[4 * v + 1] = dst[4 * v + 2] = static_cast<std::uint8_t>(v);
      dst[4 * v + 3] = static_cast<std::uint8_t>(ad);
    }
    blend_normal_span(dst.data(), src.data(), 256);
    std::uint8_t* row = colour_.data() + ad * 3 * 256;
    for (std::size_t v = 0; v < 256; ++v) {
      for (std::size_t c = 0; c < 3; ++c) row[c * 256 + v] = dst[4 * v + c];
    }
    alpha_[ad] = dst[3];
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
