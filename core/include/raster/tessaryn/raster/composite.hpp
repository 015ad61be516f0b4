#pragma once
// Compositing of layer pixels, the arithmetic of flattening a canvas.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace tessaryn {

// The source alpha a layer pixel composites with, for each alpha byte As:
// round(As * clamp(opacity, 0, 1)), a whole byte (an opacity that is not a
// number counts as 0). Quantising here is what makes a layer at opacity 0.5
// give alpha 128 for an opaque pixel.
std::array<std::uint8_t, 256> layer_alpha_table(float opacity);

// Composites `count` straight-RGBA pixels of a layer over `dst`, in f32:
// with t = alpha[As] / 255, da = Ad / 255, v = 1 - t, w = v * da + t, each
// colour becomes round(((Cd / 255) * da * v + (Cs / 255) * t) / w * 255) and
// alpha round(w * 255); t = 0 leaves the pixel, w <= 0 clears it.
void composite_pixels(std::uint8_t* dst, const std::uint8_t* src, std::size_t count,
                      const std::array<std::uint8_t, 256>& alpha);


// A placed picture's pixel `src` over `dst` at `opacity`: sa = As / 255 *
// opacity; where sa is 1 the pixel becomes the source with alpha 255; else
// with da = Ad / 255 and out = (1 - sa) * da + sa, where out > 0 (or is not
// a number) each colour becomes trunc(clamp((Cd * da * (1 - sa) + Cs * sa) *
// (1 / out), 0, 255)) and the alpha round(out * 255). Pixel by pixel, as
// defined: the reference of blend_image_row.
void blend_image_pixel(std::uint8_t* dst, const std::uint8_t* src, float opacity);

// blend_image_pixel over the pixels dst[0 .. columns.size()), each under the
// pixel of `source_row` at its column, in lanes.
void blend_image_row(std::uint8_t* dst, const std::uint8_t* source_row, std::span<const std::uint32_t> columns,
                     float opacity);

// One layer as compositing sees it: width x height straight-RGBA pixels.
// `stamp` names the pixels as they are: it changes whenever they may have,
// and two layers with the same stamp hold the same pixels; 0 when unknown.
struct LayerPixels {
  const std::uint8_t* pixels = nullptr;
  float opacity = 1.0f;
  bool visible = true;
  std::uint64_t stamp = 0;
};

// The composite of every visible layer but the top one, at full size, kept
// by a caller that flattens the same layers again: while those layers keep
// their stamps and opacities, the next flattening only blends the top layer
// onto it. It holds one layer's bytes.
struct CompositeBelowTop {
  std::unique_ptr<std::uint8_t[]> pixels;
  std::size_t bytes = 0;
  // Stamp and opacity of each layer composited in it, bottom first; empty
  // while it holds nothing usable.
  std::vector<std::pair<std::uint64_t, float>> layers;
};

// The visible layers composited bottom (index 0) first over a transparent
// buffer of width x height pixels.
std::vector<std::uint8_t> flatten_layers(std::span<const LayerPixels> layers, std::uint32_t width,
                                         std::uint32_t height);

// The same into `image`, resized to fit, reusing its memory.
void flatten_layers_into(std::vector<std::uint8_t>& image, std::span<const LayerPixels> layers,
                         std::uint32_t width, std::uint32_t height);

// Rows first .. first + rows - 1 of that image (rows * width * 4 bytes) into
// `out`, on the calling thread: for a caller that takes the image a band at
// a time on threads of its own, each band used while it is in the cache.
void flatten_layer_rows(std::uint8_t* out, std::span<const LayerPixels> layers, std::uint32_t width,
                        std::size_t first, std::size_t rows);

// The flattened image of layers of (width * k) x (height * k) pixels averaged
// down to width x height: each channel of pixel (x, y) is the integer sum of
// that channel over the k x k block at (k * x, k * y), divided by k * k with
// the remainder dropped (colour is not weighted by alpha). Flattening runs one
// band of k rows at a time, so the full-size flattened image is never held.
std::vector<std::uint8_t> flatten_layers_averaged(std::span<const LayerPixels> layers, std::uint32_t width,
                                                  std::uint32_t height, std::uint32_t k);
// The same into `image`, resized to fit, reusing its memory; with
// `below_top`, through the composite kept there (remade first when the
// layers below the top are not those it was made of).
void flatten_layers_averaged_into(std::vector<std::uint8_t>& image, std::span<const LayerPixels> layers,
                                  std::uint32_t width, std::uint32_t height, std::uint32_t k,
                                  CompositeBelowTop* below_top = nullptr);

}  // namespace tessaryn
