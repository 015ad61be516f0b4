#pragma once
// Pixels: 8-bit RGBA with straight (not premultiplied) alpha, rows top to
// bottom. Renderers are plain functions over a PixelView; Canvas methods pick
// the layer and hand its view over.

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tessaryn/commands.hpp"

namespace tessaryn {

struct Rgba {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  std::uint8_t a = 0;
  friend bool operator==(const Rgba&, const Rgba&) = default;
};

// A layer's pixels: width * height * 4 bytes. Sizes and indices are 64-bit.
struct PixelView {
  std::uint8_t* data = nullptr;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  std::size_t pixel_count() const { return std::size_t{width} * height; }
  std::size_t byte_count() const { return pixel_count() * 4; }
  // Byte index of the red byte of pixel (x, y).
  std::size_t index(std::uint32_t x, std::uint32_t y) const {
    assert(x < width && y < height);
    return (std::size_t{y} * width + x) * 4;
  }
};

// Pixels open to reading only, laid out as in PixelView.
struct ConstPixelView {
  const std::uint8_t* data = nullptr;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  std::size_t byte_count() const { return std::size_t{width} * height * 4; }
};

// Asks for the whole 2 MiB blocks inside [data, data + bytes) to be backed by
// huge pages. For the layer-sized scratch planes, kept between commands and
// walked column-wise by the blur, where small pages cost TLB misses. A hint
// only: where the kernel refuses, nothing changes. Call before the first
// write. (Not for layers: measured, the first touch of their huge pages cost
// more than the TLB misses it saved on their mostly row-wise passes.)
void advise_huge_pages(void* data, std::size_t bytes);
// `buffer` given room for `count` elements (advised as above) before
// anything touches that room; its contents are kept.
template <class T>
void reserve_huge(std::vector<T>& buffer, std::size_t count) {
  if (buffer.capacity() >= count) return;
  buffer.reserve(count);
  advise_huge_pages(buffer.data(), buffer.capacity() * sizeof(T));
}

// `bytes` / 4 pixels of one colour: the bytes of a fresh layer.
std::vector<std::uint8_t> filled_pixels(std::size_t bytes, Rgba colour);
// The same into an existing buffer, reusing its memory.
void refill_pixels(std::vector<std::uint8_t>& pixels, std::size_t bytes, Rgba colour);

// Blends a straight-alpha source into the pixel whose red byte is at `index`,
// in place. A source with alpha 0 leaves the pixel untouched.
//   as = source alpha / 255, ad = destination alpha / 255,
//   ao = (1 - as) * ad + as,
//   channel = round(((Cb * ad) * (1 - as) + B(Cs, Cb) * as) / ao * 255),
//   alpha = round(ao * 255).
// Over a transparent pixel the blend still reads its stored colour as Cb.
void blend_pixel(std::uint8_t* pixels, std::size_t index, Rgba source, BlendMode mode);

// Renderers of the engine's own whole-layer commands.
// fill: blends `source` over every pixel in normal mode.
void fill_pixels(PixelView target, Rgba source);
// diffuse: `iterations` rounds of bleeding colour from each interior pixel into
// its less opaque neighbours with weight k (see raster/diffuse.cpp).
void diffuse_pixels(PixelView target, std::uint32_t iterations, float k);

}  // namespace tessaryn
