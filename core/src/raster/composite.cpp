#include "tessaryn/raster/composite.hpp"

#include <algorithm>
#include <cmath>

#include "blend_span.hpp"
#include "tessaryn/raster/row_pool.hpp"
#include "tessaryn/convert.hpp"

namespace tessaryn {

std::array<std::uint8_t, 256> layer_alpha_table(float opacity) {
  const float o = clamp01(opacity);
  std::array<std::uint8_t, 256> table{};
  for (std::size_t a = 0; a < 256; ++a) table[a] = round_sat<std::uint8_t>(static_cast<float>(a) * o);
  return table;
}

void composite_pixels(std::uint8_t* dst, const std::uint8_t* src, std::size_t count,
                      const std::array<std::uint8_t, 256>& alpha) {
  // The compositing formula is the normal-mode blend with the source alpha
  // taken through the table (t > 0 gives w >= t > 0, so no pixel is cleared).
  blend_normal_span(dst, src, count, &alpha);
}

namespace {

struct VisibleLayers {
  std::vector<std::array<std::uint8_t, 256>> tables;
  std::vector<const std::uint8_t*> pixels;
};

VisibleLayers visible_layers(std::span<const LayerPixels> layers) {
  VisibleLayers visible;
  for (const LayerPixels& layer : layers) {
    if (!layer.visible) continue;
    visible.tables.push_back(layer_alpha_table(layer.opacity));
    visible.pixels.push_back(layer.pixels);
  }
  return visible;
}

// Composites every visible layer over `count` transparent pixels at `out`,
// all starting at pixel `offset` of the layers.
void flatten_run(std::uint8_t* out, const VisibleLayers& visible, std::size_t offset, std::size_t count) {
  if (visible.pixels.empty()) {
    std::fill_n(out, count * 4, std::uint8_t{0});
    return;
  }
  // The bottom layer lands on transparent black, which needs no reading.
  blend_normal_over_transparent(out, visible.pixels[0] + offset * 4, count, &visible.tables[0]);
  for (std::size_t l = 1; l < visible.pixels.size(); ++l) {
    composite_pixels(out, visible.pixels[l] + offset * 4, count, visible.tables[l]);
  }
}

}  // namespace

void flatten_layers_into(std::vector<std::uint8_t>& image, std::span<const LayerPixels> layers,
                         std::uint32_t width, std::uint32_t height) {
  image.resize(std::size_t{width} * height * 4);
  const VisibleLayers visible = visible_layers(layers);
  // Bands of a few rows: each band is composited layer after layer while it
  // is still in the cache.
  parallel_rows(height, 4, [&](std::size_t begin, std::size_t end) {
    constexpr std::size_t kRowsAtOnce = 4;
    for (std::size_t y = begin; y < end; y += kRowsAtOnce) {
      const std::size_t rows = std::min(kRowsAtOnce, end - y);
      flatten_run(image.data() + y * width * 4, visible, y * width, rows * width);
    }
  });
}

std::vector<std::uint8_t> flatten_layers(std::span<const LayerPixels> layers, std::uint32_t width,
                                         std::uint32_t height) {
  std::vector<std::uint8_t> image;
  flatten_layers_into(image, layers, width, height);
  return image;
}

std::vector<std::uint8_t> flatten_layers_averaged(std::span<const LayerPixels> layers, std::uint32_t width,
                                                  std::uint32_t height, std::uint32_t k) {
  std::vector<std::uint8_t> image;
  flatten_layers_averaged_into(image, layers, width, height, k);
  return image;
}

void flatten_layers_averaged_into(std::vector<std::uint8_t>& image, std::span<const LayerPixels> layers,
                                  std::uint32_t width, std::uint32_t height, std::uint32_t k) {
  const std::size_t large_row = std::size_t{width} * k * 4;
  const VisibleLayers visible = visible_layers(layers);
  image.resize(std::size_t{width} * height * 4);
  const std::uint32_t block = k * k;
  parallel_rows(height, 1, [&](std::size_t begin, std::size_t end) {
    std::vector<std::uint8_t> band(large_row * k);
    std::vector<std::uint32_t> sums(std::size_t{width} * 4);
    for (std::size_t y = begin; y < end; ++y) {
      // Rows k*y .. k*y + k - 1 of the large image lie together in each layer.
      flatten_run(band.data(), visible, y * k * (large_row / 4), band.size() / 4);
      std::fill(sums.begin(), sums.end(), 0);
      for (std::size_t j = 0; j < k; ++j) {
        const std::uint8_t* row = band.data() + j * large_row;
        for (std::size_t x = 0; x < width; ++x) {
          for (std::size_t i = 0; i < k; ++i) {
            const std::uint8_t* p = row + (x * k + i) * 4;
            std::uint32_t* sum = &sums[x * 4];
            sum[0] += p[0], sum[1] += p[1], sum[2] += p[2], sum[3] += p[3];
          }
        }
      }
      std::uint8_t* out = image.data() + y * std::size_t{width} * 4;
      for (std::size_t i = 0; i < sums.size(); ++i) out[i] = static_cast<std::uint8_t>(sums[i] / block);
    }
  });
}

}  // namespace tessaryn
