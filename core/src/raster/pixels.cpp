/*
 * Composites a source colour onto one RGBA byte pixel through a separable blend mode, advises the
 * kernel to back the aligned interior of a buffer with huge pages, and fills a byte vector with
 * one repeated RGBA colour. blend_channel works on fractions 0 .. 1, and blend_pixel converts
 * bytes to fractions and back around it.
 */
#include <sys/mman.h>

#include <cassert>
#include <cmath>
#include <cstring>

#include "tessaryn/convert.hpp"
#include "tessaryn/pixels.hpp"

namespace tessaryn {

namespace {

float blend_channel(BlendMode mode, float cs, float cb) {
  switch (mode) {
    case BlendMode::Normal:  // B = Cs
      return cs;
    case BlendMode::Multiply:  // B = Cs * Cb
      return cs * cb;
    case BlendMode::Screen:  // B = 1 - (1 - Cb) * (1 - Cs)
      return 1.0f - (1.0f - cb) * (1.0f - cs);
    case BlendMode::Overlay:  // B = Cb < 0.5 ? 2 Cs Cb : 1 - 2 (1 - Cs)(1 - Cb)
      return cb < 0.5f ? (cs + cs) * cb : 1.0f - (2.0f * (1.0f - cs)) * (1.0f - cb);
    case BlendMode::SoftLight: {  // B = Cs <= 0.5 ? Cb - (1 - Cb)(1 - 2 Cs) Cb : Cb + (D - Cb)(2 Cs - 1)
      if (cs <= 0.5f) return cb - (1.0f - cb) * ((1.0f - 2.0f * cs) * cb);
      const float d = cb <= 0.25f ? ((16.0f * cb - 12.0f) * cb + 4.0f) * cb : std::sqrt(cb);
      return cb + (d - cb) * (2.0f * cs - 1.0f);
    }
    case BlendMode::ColorDodge:  // B = Cs >= 1 ? 1 : min(Cb / (1 - Cs), 1)
      return cs >= 1.0f ? 1.0f : std::fminf(cb / (1.0f - cs), 1.0f);
    case BlendMode::ColorBurn:  // B = Cs <= 0 ? 0 : 1 - min((1 - Cb) / Cs, 1)
      return cs <= 0.0f ? 0.0f : 1.0f - std::fminf((1.0f - cb) / cs, 1.0f);
  }
  return cs;  // not reached: every mode is handled above
}

}  // namespace

void blend_pixel(std::uint8_t* pixels, std::size_t index, Rgba source, BlendMode mode) {
  assert(pixels != nullptr && index % 4 == 0);
  const float as = fraction_from_byte(source.a);
  // A fully transparent source leaves the pixel untouched.
  if (as <= 0.0f) return;
  std::uint8_t* p = pixels + index;
  const float ad = fraction_from_byte(p[3]);
  // Source-over alpha: for example as = 0.5 and ad = 1 give ao = 1.
  const float ao = (1.0f - as) * ad + as;
  // Keeps the division below from running with a zero output alpha.
  if (ao <= 0.0f) {
    p[0] = p[1] = p[2] = p[3] = 0;
    return;
  }
  const std::uint8_t src[3] = {source.r, source.g, source.b};
  for (int c = 0; c < 3; ++c) {
    const float cs = fraction_from_byte(src[c]);
    const float cb = fraction_from_byte(p[c]);
    const float b = blend_channel(mode, cs, cb);
    // The backdrop, weighted by the coverage the source leaves, plus the blended value weighted by
    // the source alpha, divided by ao to give an unpremultiplied channel.
    p[c] = byte_from_fraction(((cb * ad) * (1.0f - as) + b * as) / ao);
  }
  p[3] = byte_from_fraction(ao);
}

void advise_huge_pages(void* data, std::size_t bytes) {
  constexpr std::uintptr_t block = std::uintptr_t{2} << 20;
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  // Start rounded up and end rounded down to 2 MiB boundaries: start 0x1F0000 with 0x400000 bytes
  // gives first 0x200000 and end 0x400000, one whole block.
  const std::uintptr_t first = (start + block - 1) & ~(block - 1);
  const std::uintptr_t end = (start + bytes) & ~(block - 1);
  // Without at least one whole aligned block inside the buffer, madvise is not called.
  if (data == nullptr || bytes < block || first >= end) return;
  ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

std::vector<std::uint8_t> filled_pixels(std::size_t bytes, Rgba colour) {
  std::vector<std::uint8_t> pixels;
  refill_pixels(pixels, bytes, colour);
  return pixels;
}

void refill_pixels(std::vector<std::uint8_t>& pixels, std::size_t bytes, Rgba colour) {
  pixels.resize(bytes);
  // The default colour is written as zero bytes by one memset.
  if (colour == Rgba{}) {
    std::memset(pixels.data(), 0, bytes);
    return;
  }
  const std::uint8_t pattern[4] = {colour.r, colour.g, colour.b, colour.a};
  // Only whole pixels are written: for 10 bytes, bytes 0 .. 7 get the pattern and bytes 8 and 9
  // keep whatever resize left.
  for (std::size_t i = 0; i + 3 < bytes; i += 4) std::memcpy(pixels.data() + i, pattern, 4);
}

}  // namespace tessaryn
