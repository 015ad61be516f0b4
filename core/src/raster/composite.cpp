#include "tessaryn/raster/composite.hpp"

#include <algorithm>
#include <cmath>

#include "tessaryn/convert.hpp"

namespace tessaryn {

std::array<std::uint8_t, 256> layer_alpha_table(float opacity) {
  const float o = clamp01(opacity);
  std::array<std::uint8_t, 256> table{};
  for (int a = 0; a < 256; ++a) table[a] = round_sat<std::uint8_t>(static_cast<float>(a) * o);
  return table;
}

void composite_pixels(std::uint8_t* dst, const std::uint8_t* src, std::size_t count,
                      const std::array<std::uint8_t, 256>& alpha) {
  for (std::size_t i = 0; i < count * 4; i += 4) {
    const std::uint8_t a = alpha[src[i + 3]];
    if (a == 0) continue;
    if (a == 255) {
      // t = 1, v = 0, w = 1: the general formula reduces to round((Cs / 255) * 255),
      // which is Cs for every byte, and alpha 255.
      dst[i] = src[i], dst[i + 1] = src[i + 1], dst[i + 2] = src[i + 2], dst[i + 3] = 255;
      continue;
    }
    const float t = static_cast<float>(a) / 255.0f;
    const float da = static_cast<float>(dst[i + 3]) / 255.0f;
    const float v = 1.0f - t;
    const float w = v * da + t;
    if (w <= 0.0f) {
      dst[i] = dst[i + 1] = dst[i + 2] = dst[i + 3] = 0;
      continue;
    }
    for (int c = 0; c < 3; ++c) {
      const float cd = static_cast<float>(dst[i + c]) / 255.0f;
      const float cs = static_cast<float>(src[i + c]) / 255.0f;
      dst[i + c] = round_sat<std::uint8_t>((cd * da * v + cs * t) / w * 255.0f);
    }
    dst[i + 3] = round_sat<std::uint8_t>(w * 255.0f);
  }
}


std::vector<std::uint8_t> flatten_layers(std::span<const LayerPixels> layers, std::uint32_t width,
                                         std::uint32_t height) {
  const std::size_t count = std::size_t{width} * height;
  std::vector<std::uint8_t> image(count * 4, 0);
  for (const LayerPixels& layer : layers) {
    if (!layer.visible) continue;
    composite_pixels(image.data(), layer.pixels, count, layer_alpha_table(layer.opacity));
  }
  return image;
}

std::vector<std::uint8_t> flatten_layers_averaged(std::span<const LayerPixels> layers, std::uint32_t width,
                                                  std::uint32_t height, std::uint32_t k) {
  const std::size_t large_row = std::size_t{width} * k * 4;
  std::vector<std::array<std::uint8_t, 256>> tables;
  std::vector<const std::uint8_t*> visible;
  for (const LayerPixels& layer : layers) {
    if (!layer.visible) continue;
    tables.push_back(layer_alpha_table(layer.opacity));
    visible.push_back(layer.pixels);
  }
  std::vector<std::uint8_t> image(std::size_t{width} * height * 4);
  std::vector<std::uint8_t> band(large_row * k);
  std::vector<std::uint32_t> sums(std::size_t{width} * 4);
  const std::uint32_t block = k * k;
  for (std::size_t y = 0; y < height; ++y) {
    // Rows k*y .. k*y + k - 1 of the large image lie together in each layer.
    std::fill(band.begin(), band.end(), 0);
    const std::size_t band_offset = y * k * large_row;
    for (std::size_t l = 0; l < visible.size(); ++l) {
      composite_pixels(band.data(), visible[l] + band_offset, band.size() / 4, tables[l]);
    }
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
  return image;
}

}  // namespace tessaryn
