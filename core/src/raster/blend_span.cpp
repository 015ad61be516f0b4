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
// that the old content shows through, at alpha 0 nothing changes. One row of
// the colour serves as the source of every row.
void fill_pixels(PixelView target, Rgba source) {
  if (source.a == 0) return;
  const std::size_t row_bytes = std::size_t{target.width} * 4;
  std::vector<std::uint8_t> row(row_bytes);
  for (std::size_t i = 0; i < row_bytes; i += 4) std::memcpy(row.data() + i, &source, 4);
  parallel_rows(target.height, 16, [&](std::size_t begin, std::size_t end) {
    for (std::size_t y = begin; y < end; ++y) blend_normal_span(target.data + y * row_bytes, row.data(), target.width);
  });
}

}  // namespace tessaryn
