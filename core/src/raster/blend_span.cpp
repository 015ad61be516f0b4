#include "blend_span.hpp"

#include <algorithm>
#include <cstring>

#include "pixel_kernels.hpp"
#include "tessaryn/raster/row_pool.hpp"

namespace tessaryn {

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

// Blended, not replaced: at alpha 255 every pixel becomes the colour, below
// that the old content shows through, at alpha 0 nothing changes. The rows
// of a band lie together, so each band is one span.
void fill_pixels(PixelView target, Rgba source) {
  if (source.a == 0) return;
  std::uint32_t packed;
  std::memcpy(&packed, &source, 4);
  const std::size_t row_bytes = std::size_t{target.width} * 4;
  parallel_rows(target.height, 16, [&](std::size_t begin, std::size_t end) {
    pixel_kernels().blend_normal_constant(target.data + begin * row_bytes, (end - begin) * target.width, packed);
  });
}

}  // namespace tessaryn
