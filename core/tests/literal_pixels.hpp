/*
 * Holds reference versions of the layer commands, each working in place on a PixelView of 4-byte
 * RGBA pixels addressed through index(x, y) and byte_count(). Routines that read neighbours or
 * move pixels first snapshot the layer and read only from the snapshot, so a write never feeds a
 * later read in the same pass. blur and shadow share one float-plane pipeline: a channel or
 * silhouette is pulled out, box blurred three times through box_blur_plane, then written back or
 * composited. Masking and flattening scale alpha per pixel before blending.
 */
#pragma once
// The literal per-pixel routines of the whole-layer commands and of
// compositing, one pixel at a time through blend_pixel and sample_bilinear,
// exactly as the formulas read. The fast paths are held against these.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "tessaryn/raster/transform.hpp"
#include "tessaryn/codec.hpp"
#include "tessaryn/convert.hpp"
#include "tessaryn/pixels.hpp"

namespace tessaryn::literal {

// byte_count() steps by whole pixels, so an empty view does nothing.
inline void fill(PixelView target, Rgba source) {
  for (std::size_t i = 0; i < target.byte_count(); i += 4) blend_pixel(target.data, i, source, BlendMode::Normal);
}

// diffuse: every round reads source colours and compared alphas from a copy
// taken at its start and writes to the layer, sources row by row, each
// updating its up, down, left and right neighbour in that order.
inline void diffuse(PixelView target, std::uint32_t iterations, float k) {
  const std::uint32_t w = target.width, h = target.height;
  // Edge pixels are never sources. A layer two pixels wide or tall has no interior, so it is left
  // unchanged.
  if (w <= 2 || h <= 2) return;
  // Moves each colour channel of the neighbour toward the source by fraction t and raises its
  // alpha to al + t(1 - al), truncating to a byte. Example: t = 0.5 on an alpha-0 neighbour gives
  // alpha trunc(127.5) = 127.
  const auto bleed = [](std::uint8_t* layer, const std::uint8_t* source, float t) {
    for (int c = 0; c < 3; ++c) {
      const float l = layer[c];
      layer[c] = trunc_sat<std::uint8_t>((static_cast<float>(source[c]) - l) * t + l);
    }
    const float al = fraction_from_byte(layer[3]);
    layer[3] = trunc_sat<std::uint8_t>((t * (1.0f - al) + al) * 255.0f);
  };
  // The buffer is allocated once and overwritten at the start of every round.
  std::vector<std::uint8_t> copy(target.byte_count());
  for (std::uint32_t round = 0; round < iterations; ++round) {
    std::copy_n(target.data, copy.size(), copy.data());
    for (std::uint32_t y = 1; y + 1 < h; ++y) {
      for (std::uint32_t x = 1; x + 1 < w; ++x) {
        const std::size_t i = target.index(x, y);
        const float a = fraction_from_byte(copy[i + 3]);
        // Near-transparent sources do not spread.
        if (a <= 0.001f) continue;
        const std::size_t neighbours[4] = {target.index(x, y - 1), target.index(x, y + 1), target.index(x - 1, y),
                                           target.index(x + 1, y)};
        for (const std::size_t n : neighbours) {
          const float an = fraction_from_byte(copy[n + 3]);
          // Only neighbours less opaque than the source take colour. The negated test also skips a
          // NaN alpha.
          if (!(an < a)) continue;
          // t grows with the alpha gap: a = 1, an = 0.2 and k = 0.5 give t = 0.4. Steps below
          // 0.004 are dropped.
          const float t = (a - an) * k;
          // A neighbour can be bled by several sources in one round. Each bleed starts from the
          // layer's current value but takes the source colour from the snapshot.
          if (t >= 0.004f) bleed(target.data + n, copy.data() + i, t);
        }
      }
    }
  }
}

// Each channel moves from start to end by t and is rounded with saturation, while alpha passes
// through. Example: t = 0.25 from 0 to 200 gives 50.
inline Rgba gradient_colour(Rgb start, Rgb end, float t, std::uint8_t alpha) {
  const auto channel = [t](std::uint8_t s, std::uint8_t e) {
    const float fs = s, fe = e;
    return round_sat<std::uint8_t>((fe - fs) * t + fs);
  };
  return Rgba{channel(start.r, end.r), channel(start.g, end.g), channel(start.b, end.b), alpha};
}

inline void linear_gradient(PixelView target, float x1, float y1, float x2, float y2, Rgb start, Rgb end,
                            std::uint8_t alpha) {
  // t is the pixel centre projected onto the line and divided by its squared length, so (x1, y1)
  // maps to 0 and (x2, y2) to 1 before clamping.
  const float dx = x2 - x1, dy = y2 - y1;
  const float length2 = dy * dy + dx * dx;
  // A near-zero line, an empty target or alpha 0 leaves the layer untouched.
  if (length2 < 0.001f || target.height == 0 || alpha == 0) return;
  for (std::uint32_t y = 0; y < target.height; ++y) {
    // The y term of the dot product depends only on the row, so it is computed once per row.
    const float along_y = (static_cast<float>(y) + 0.5f - y1) * dy;
    for (std::uint32_t x = 0; x < target.width; ++x) {
      const float t = clamp01(((static_cast<float>(x) + 0.5f - x1) * dx + along_y) / length2);
      blend_pixel(target.data, target.index(x, y), gradient_colour(start, end, t, alpha), BlendMode::Normal);
    }
  }
}

inline float distance(float dx, float dy) { return std::sqrt(dx * dx + dy * dy); }

inline void radial_gradient(PixelView target, float cx, float cy, float radius, Rgb start, Rgb end,
                            std::uint8_t alpha) {
  float reach = radius;
  // A radius that is not positive, or is NaN, reaches to the farthest corner from the centre.
  // Example: 100x50 centred at (50, 25) gives a reach of sqrt(2500 + 625) ≈ 55.9.
  if (!(radius > 0.0f)) {
    const float w = static_cast<float>(target.width), h = static_cast<float>(target.height);
    reach = std::fmaxf(std::fmaxf(distance(0.0f - cx, 0.0f - cy), distance(w - cx, 0.0f - cy)),
                       std::fmaxf(distance(0.0f - cx, h - cy), distance(w - cx, h - cy)));
  }
  if (reach < 0.001f || target.height == 0 || alpha == 0) return;
  for (std::uint32_t y = 0; y < target.height; ++y) {
    const float py = static_cast<float>(y) + 0.5f - cy;
    for (std::uint32_t x = 0; x < target.width; ++x) {
      // Capping t at 1 gives the end colour to every pixel beyond the reach.
      const float t = std::fminf(distance(static_cast<float>(x) + 0.5f - cx, py) / reach, 1.0f);
      blend_pixel(target.data, target.index(x, y), gradient_colour(start, end, t, alpha), BlendMode::Normal);
    }
  }
}

// Every pixel replaced by the bilinear sample of the old content at
// source_point(x, y).
template <class SourcePoint>
void resample(PixelView target, SourcePoint source_point) {
  // Reads come from this snapshot, so pixels already replaced are never sampled again.
  const std::vector<std::uint8_t> source(target.data, target.data + target.byte_count());
  for (std::uint32_t y = 0; y < target.height; ++y) {
    for (std::uint32_t x = 0; x < target.width; ++x) {
      // source_point receives the pixel's integer coordinates, not its centre. Each mapping below
      // goes backward from the destination pixel to the point it reads.
      const auto [sx, sy] = source_point(static_cast<float>(x), static_cast<float>(y));
      const Rgba p = sample_bilinear(source.data(), target.width, target.height, sx, sy);
      std::uint8_t* d = target.data + target.index(x, y);
      d[0] = p.r, d[1] = p.g, d[2] = p.b, d[3] = p.a;
    }
  }
}

struct Point {
  float x, y;
};

inline void translate(PixelView target, float dx, float dy) {
  resample(target, [&](float x, float y) { return Point{x - dx, y - dy}; });
}

inline void rotate(PixelView target, float cx, float cy, float degrees) {
  // The angle is negated because the mapping runs from the destination back to the source.
  // 0.017453292 is pi/180.
  const float a = degrees * -0.017453292f;
  const float c = std::cos(a), s = std::sin(a);
  resample(target, [&](float x, float y) {
    return Point{c * (x - cx) - s * (y - cy) + cx, (x - cx) * s + (y - cy) * c + cy};
  });
}

inline void scale(PixelView target, float cx, float cy, float sx, float sy) {
  // A scale near zero on either axis clears the layer to transparent black instead of dividing by
  // the tiny factor.
  if (std::fabs(sx) <= 1e-6f || std::fabs(sy) <= 1e-6f) {
    std::fill_n(target.data, target.byte_count(), std::uint8_t{0});
    return;
  }
  // Destinations map back by the reciprocal about the centre. Example: sx = 2 with cx = 0 makes x
  // = 10 read source x = 5.
  const float inverse_x = 1.0f / sx, inverse_y = 1.0f / sy;
  resample(target, [&](float x, float y) { return Point{(x - cx) * inverse_x + cx, (y - cy) * inverse_y + cy}; });
}

// Pixel (x, y) takes the old (x, height - 1 - y) for `rows`, else
// (width - 1 - x, y).
inline void flip(PixelView target, bool rows) {
  // The mirror reads pixels that the loop overwrites, so it reads from a snapshot.
  const std::vector<std::uint8_t> source(target.data, target.data + target.byte_count());
  for (std::uint32_t y = 0; y < target.height; ++y) {
    for (std::uint32_t x = 0; x < target.width; ++x) {
      const std::size_t from = rows ? target.index(x, target.height - 1 - y) : target.index(target.width - 1 - x, y);
      std::copy_n(&source[from], 4, target.data + target.index(x, y));
    }
  }
}

// The box blur of a plane, one value at a time.
inline void box_pass_rows(const float* in, float* out, std::uint32_t width, std::uint32_t height, std::uint64_t b) {
  // Running mean per row over the window x - b + 1 .. x + b, clipped to the row. count tracks the
  // clipped size, so edge means use only real values. Example: b = 1 over 3, 6, 9 gives 4.5, 7.5,
  // 9. first keeps the initial sum inside a row narrower than b.
  const std::uint64_t first = std::min<std::uint64_t>(width, b);
  for (std::uint64_t row = 0; row < height; ++row) {
    const float* v = in + row * width;
    float* o = out + row * width;
    float sum = 0.0f;
    for (std::uint64_t k = 0; k < first; ++k) sum += v[k];
    std::uint64_t count = first;
    for (std::uint64_t x = 0; x < width; ++x) {
      if (x + b < width) {
        sum += v[x + b];
        ++count;
      }
      if (x >= b) {
        sum -= v[x - b];
        --count;
      }
      o[x] = sum / static_cast<float>(count);
    }
  }
}

inline void box_pass_columns(const float* in, float* out, std::uint32_t width, std::uint32_t height,
                             std::uint64_t b) {
  // Applies the same window as box_pass_rows down each column, keeping one running sum per column.
  std::vector<float> sums(width, 0.0f);
  const std::uint64_t first = std::min<std::uint64_t>(height, b);
  for (std::uint64_t row = 0; row < first; ++row) {
    for (std::uint64_t x = 0; x < width; ++x) sums[x] += in[row * width + x];
  }
  std::uint64_t count = first;
  for (std::uint64_t y = 0; y < height; ++y) {
    if (y + b < height) {
      for (std::uint64_t x = 0; x < width; ++x) sums[x] += in[(y + b) * width + x];
      ++count;
    }
    if (y >= b) {
      for (std::uint64_t x = 0; x < width; ++x) sums[x] -= in[(y - b) * width + x];
      --count;
    }
    for (std::uint64_t x = 0; x < width; ++x) out[y * width + x] = sums[x] / static_cast<float>(count);
  }
}

inline void box_blur_plane(std::vector<float>& plane, std::uint32_t width, std::uint32_t height, float radius) {
  // The radius rounds to the window half-size b, and 0 is raised to 1 so every blur averages at
  // least two values.
  std::uint64_t b = round_sat<std::uint32_t>(radius);
  if (b == 0) b = 1;
  if (width == 0 || height == 0) return;
  std::vector<float> pass(plane.size());
  // Each pair of passes writes pass, then plane, so after three rounds the result is back in
  // plane.
  for (int round = 0; round < 3; ++round) {
    box_pass_rows(plane.data(), pass.data(), width, height, b);
    box_pass_columns(pass.data(), plane.data(), width, height, b);
  }
}

inline void blur(PixelView target, float radius) {
  // All four channels, alpha included, are blurred independently, so colour is averaged without
  // weighting by alpha.
  std::vector<float> plane(target.pixel_count());
  for (std::size_t c = 0; c < 4; ++c) {
    for (std::size_t i = 0; i < plane.size(); ++i) plane[i] = target.data[i * 4 + c];
    box_blur_plane(plane, target.width, target.height, radius);
    for (std::size_t i = 0; i < plane.size(); ++i) target.data[i * 4 + c] = round_sat<std::uint8_t>(plane[i]);
  }
}

// shadow: the silhouette's plane, blurred, then two passes over the layer:
// the shadow blended into every pixel, then each pixel with content taken
// back from a copy and put over its shadow.
inline void shadow(PixelView target, std::int32_t dx, std::int32_t dy, float blur_radius, Rgb colour,
                   float opacity) {
  constexpr float kThreshold = 0.004f;
  const std::int64_t w = target.width, h = target.height;
  std::vector<float> plane(target.pixel_count(), 0.0f);
  for (std::int64_t y = 0; y < h; ++y) {
    for (std::int64_t x = 0; x < w; ++x) {
      const float a = fraction_from_byte(target.data[(y * w + x) * 4 + 3]);
      const std::int64_t tx = x + dx, ty = y + dy;
      // Each target position of the shifted silhouette keeps the strongest alpha times opacity
      // that lands on it. Pixels below the threshold or shifted off the layer add nothing.
      if (a < kThreshold || tx < 0 || tx >= w || ty < 0 || ty >= h) continue;
      float& s = plane[static_cast<std::size_t>(ty * w + tx)];
      s = std::fmaxf(s, a * opacity);
    }
  }
  // Radii of 0.5 or less leave the silhouette sharp.
  if (blur_radius > 0.5f) box_blur_plane(plane, target.width, target.height, blur_radius);
  // The copy keeps the original content, because the first pass overwrites it with the shadow
  // blended in.
  const std::vector<std::uint8_t> copy(target.data, target.data + target.byte_count());
  for (std::size_t i = 0; i < plane.size(); ++i) {
    if (plane[i] < kThreshold) continue;
    blend_pixel(target.data, i * 4, Rgba{colour.r, colour.g, colour.b, byte_from_fraction(plane[i])},
                BlendMode::Normal);
  }
  const std::uint8_t shade[3] = {colour.r, colour.g, colour.b};
  // Pixels with content are restored from the copy, so the first pass survives only where the
  // layer was transparent.
  for (std::size_t i = 0; i < plane.size(); ++i) {
    const std::uint8_t* content = copy.data() + i * 4;
    std::uint8_t* p = target.data + i * 4;
    if (content[3] == 0) continue;
    std::copy_n(content, 4, p);
    if (!(plane[i] > kThreshold)) continue;
    // The shadow alpha is rounded through a byte first, matching what the first pass wrote.
    // Example: ca = 0.5 over sa = 1 gives alpha 1 and an even mix of content and shade.
    const float sa = fraction_from_byte(byte_from_fraction(plane[i]));
    const float ca = fraction_from_byte(content[3]);
    const float alpha = (1.0f - sa) * ca + sa;
    for (int c = 0; c < 3; ++c) {
      p[c] = byte_from_fraction((fraction_from_byte(content[c]) * ca + (1.0f - ca) * (fraction_from_byte(shade[c]) * sa)) /
                                alpha);
    }
    p[3] = byte_from_fraction(alpha);
  }
}

// Flattening: each visible layer blended pixel by pixel in normal mode with
// its alpha scaled by the layer opacity and rounded to a byte.
struct Layer {
  const std::uint8_t* pixels;
  float opacity;
};

// Layers blend in vector order, the first at the bottom, onto a transparent black image. Each
// layer must hold at least pixels pixels. Example: alpha 200 at opacity 0.5 blends as alpha 100.
inline std::vector<std::uint8_t> flatten(const std::vector<Layer>& layers, std::size_t pixels) {
  std::vector<std::uint8_t> image(pixels * 4, 0);
  for (const Layer& layer : layers) {
    const float o = clamp01(layer.opacity);
    for (std::size_t i = 0; i < pixels * 4; i += 4) {
      const auto a = round_sat<std::uint8_t>(static_cast<float>(layer.pixels[i + 3]) * o);
      blend_pixel(image.data(), i, Rgba{layer.pixels[i], layer.pixels[i + 1], layer.pixels[i + 2], a},
                  BlendMode::Normal);
    }
  }
  return image;
}

// The alpha of a pixel scaled by m; nothing of a pixel at alpha 0 stays.
inline void apply_mask(std::uint8_t* p, float m) {
  p[3] = byte_from_fraction(fraction_from_byte(p[3]) * m);
  if (p[3] == 0) p[0] = p[1] = p[2] = 0;
}

// mask_image: each pixel centre inside the rectangle takes the alpha of the
// picture pixel it falls on, stretched over the rectangle; outside, 0.
inline void mask_image(PixelView target, const DecodedImage& image, float x, float y, float width, float height,
                       bool invert) {
  // The rectangle includes all four of its edges.
  const float right = x + width, bottom = y + height;
  const float iw = static_cast<float>(image.width), ih = static_cast<float>(image.height);
  for (std::uint32_t row = 0; row < target.height; ++row) {
    const float py = static_cast<float>(row) + 0.5f;
    // The picture row is chosen once per target row, and the clamp keeps a centre on the bottom
    // edge inside the picture. Example: y = 0 and height 10 over a 4-row picture send centre 5.5
    // to row trunc(2.2) = 2.
    const std::uint32_t v = std::min(trunc_sat<std::uint32_t>((py - y) / height * ih), image.height - 1);
    for (std::uint32_t column = 0; column < target.width; ++column) {
      const float px = static_cast<float>(column) + 0.5f;
      float m = 0.0f;
      if (y <= py && py <= bottom && x <= px && px <= right) {
        const std::uint32_t u = std::min(trunc_sat<std::uint32_t>((px - x) / width * iw), image.width - 1);
        m = fraction_from_byte(image.pixels[(std::size_t{v} * image.width + u) * 4 + 3]);
      }
      // Inverting also keeps everything outside the rectangle whole, since its m of 0 becomes 1.
      if (invert) m = 1.0f - m;
      apply_mask(target.data + target.index(column, row), m);
    }
  }
}

// mask_layer: each pixel's alpha scaled by the mask layer's at that pixel.
inline void mask_layer(PixelView target, const std::uint8_t* mask, bool invert) {
  // The mask must span as many bytes as the target, and only its alpha bytes are read.
  for (std::size_t i = 0; i < target.byte_count(); i += 4) {
    float m = fraction_from_byte(mask[i + 3]);
    if (invert) m = 1.0f - m;
    apply_mask(target.data + i, m);
  }
}

}  // namespace tessaryn::literal
