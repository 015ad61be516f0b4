// gradient, shadow and blur.

#include "tessaryn/raster/effects.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <vector>

#include "blend_span.hpp"
#include "box_blur.hpp"
#include "gradient_span.hpp"
#include "pixel_kernels.hpp"
#include "tessaryn/convert.hpp"
#include "tessaryn/raster/layer_scratch.hpp"
#include "tessaryn/raster/row_pool.hpp"

namespace tessaryn {

namespace {

float distance(float dx, float dy) { return std::sqrt(dx * dx + dy * dy); }

}  // namespace

void box_blur_plane(std::span<float> plane, std::uint32_t width, std::uint32_t height, float radius) {
  std::uint64_t b = round_sat<std::uint32_t>(radius);
  if (b == 0) b = 1;
  if (width == 0 || height == 0) return;
  if (plane_blur_streams(width, height, b)) {
    std::span<float> scratch = scratch_plane(ScratchPlane::BlurPass, streamed_blur_scratch(width, height, b));
    blur_plane_streamed(plane.data(), width, height, b, scratch.data());
    return;
  }
  std::span<float> pass = scratch_plane(ScratchPlane::BlurPass, plane.size());
  for (int round = 0; round < 3; ++round) {
    box_pass_rows(plane.data(), pass.data(), width, height, b);
    box_pass_columns(pass.data(), plane.data(), width, height, b);
  }
}

namespace {

// Blends a gradient row by row: each band of rows makes its colours in a row
// buffer of its own and blends the buffer over the layer's row. Opaque
// colours replace the pixels (the blend at alpha 255 gives the source), so
// they are made in the layer's rows directly.
template <class Row>
void blend_gradient_rows(PixelView target, std::uint8_t alpha, Row make_row) {
  const std::size_t row_bytes = std::size_t{target.width} * 4;
  if (alpha == 255) {
    parallel_rows(target.height, 8, [&](std::size_t begin, std::size_t end) {
      for (std::size_t y = begin; y < end; ++y) make_row(target.data + y * row_bytes, static_cast<std::uint32_t>(y));
    });
    return;
  }
  parallel_rows(target.height, 8, [&](std::size_t begin, std::size_t end) {
    std::vector<std::uint8_t> colours(row_bytes);
    for (std::size_t y = begin; y < end; ++y) {
      make_row(colours.data(), static_cast<std::uint32_t>(y));
      blend_normal_span(target.data + y * row_bytes, colours.data(), target.width);
    }
  });
}

}  // namespace

void linear_gradient_pixels(PixelView target, float x1, float y1, float x2, float y2, Rgb start, Rgb end,
                            std::uint8_t alpha) {
  const float dx = x2 - x1, dy = y2 - y1;
  const float length2 = dy * dy + dx * dx;
  if (length2 < 0.001f || target.height == 0 || alpha == 0) return;
  const LinearGradient gradient{x1, y1, dx, dy, length2};
  const GradientColours colours{start, end, alpha};
  blend_gradient_rows(target, alpha, [&](std::uint8_t* row, std::uint32_t y) {
    linear_gradient_row(row, y, target.width, gradient, colours);
  });
}

void radial_gradient_pixels(PixelView target, float cx, float cy, float radius, Rgb start, Rgb end,
                            std::uint8_t alpha) {
  float reach = radius;
  if (!(radius > 0.0f)) {
    const float w = static_cast<float>(target.width), h = static_cast<float>(target.height);
    reach = std::fmaxf(std::fmaxf(distance(0.0f - cx, 0.0f - cy), distance(w - cx, 0.0f - cy)),
                       std::fmaxf(distance(0.0f - cx, h - cy), distance(w - cx, h - cy)));
  }
  if (reach < 0.001f || target.height == 0 || alpha == 0) return;
  const RadialGradient gradient{cx, cy, reach};
  const GradientColours colours{start, end, alpha};
  blend_gradient_rows(target, alpha, [&](std::uint8_t* row, std::uint32_t y) {
    radial_gradient_row(row, y, target.width, gradient, colours);
  });
}

void shadow_pixel(std::uint8_t* p, float s, Rgb colour) {
  if (p[3] == 255) return;
  if (p[3] == 0) {
    if (s >= kShadowThreshold) {
      blend_pixel(p, 0, Rgba{colour.r, colour.g, colour.b, byte_from_fraction(s)}, BlendMode::Normal);
    }
    return;
  }
  if (!(s > kShadowThreshold)) return;
  // Opaque content stays as it is (returned above): at ca = 1 the out alpha
  // (1 - sa) * 1 + sa is exactly 1 for every byte's sa, and each channel
  // c / 255 * 255 rounds back to c.
  const std::uint8_t shade[3] = {colour.r, colour.g, colour.b};
  const float sa = fraction_from_byte(byte_from_fraction(s));
  const float ca = fraction_from_byte(p[3]);
  const float out_alpha = (1.0f - sa) * ca + sa;
  for (int c = 0; c < 3; ++c) {
    const float content = fraction_from_byte(p[c]);
    const float under = fraction_from_byte(shade[c]) * sa;
    p[c] = byte_from_fraction((content * ca + (1.0f - ca) * under) / out_alpha);
  }
  p[3] = byte_from_fraction(out_alpha);
}

void shadow_pixels(PixelView target, std::int32_t dx, std::int32_t dy, float blur_radius, Rgb colour,
                   float opacity) {
  assert(opacity >= 0.0f && opacity <= 1.0f);
  const std::int64_t w = target.width, h = target.height;
  std::span<float> shadow = scratch_plane(ScratchPlane::Work, target.pixel_count());
  // The silhouette a row of the plane at a time: each of its pixels takes
  // the one pixel of the layer the offset moves onto it, if any, its value
  // looked up by that pixel's alpha.
  std::array<float, 256> silhouette;
  for (int alpha = 0; alpha < 256; ++alpha) {
    const float a = fraction_from_byte(static_cast<std::uint8_t>(alpha));
    silhouette[static_cast<std::size_t>(alpha)] = a < kShadowThreshold ? 0.0f : std::fmaxf(0.0f, a * opacity);
  }
  const std::int64_t x_from = std::max<std::int64_t>(0, -std::int64_t{dx});
  const std::int64_t x_to = std::min<std::int64_t>(w, w - dx);
  parallel_rows(target.height, 16, [&](std::size_t begin, std::size_t end) {
    for (auto ty = static_cast<std::int64_t>(begin); ty < static_cast<std::int64_t>(end); ++ty) {
      float* row = shadow.data() + ty * w;
      const std::int64_t y = ty - dy;
      if (y < 0 || y >= h || x_from >= x_to) {
        std::fill_n(row, w, 0.0f);
        continue;
      }
      std::fill_n(row, x_from + dx, 0.0f);
      const std::uint8_t* alpha = target.data + (y * w + x_from) * 4 + 3;
      for (std::int64_t x = x_from; x < x_to; ++x, alpha += 4) row[x + dx] = silhouette[*alpha];
      std::fill(row + x_to + dx, row + w, 0.0f);
    }
  });
  if (blur_radius > 0.5f) box_blur_plane(shadow, target.width, target.height, blur_radius);

  // Each pixel depends only on its own content and shadow value, so the
  // pixels go under their shadow in place, a band of rows at a time.
  const std::uint32_t shade = std::uint32_t{colour.r} | std::uint32_t{colour.g} << 8 | std::uint32_t{colour.b} << 16;
  const auto under = pixel_kernels().shadow_under;
  parallel_rows(target.height, 16, [&](std::size_t begin, std::size_t end) {
    const std::size_t first = begin * target.width;
    under(target.data + first * 4, shadow.data() + first, (end - begin) * target.width, shade, kShadowThreshold);
  });
}

void blur_pixels(PixelView target, float radius) {
  const std::size_t width = target.width, height = target.height;
  if (width == 0 || height == 0) return;
  std::uint64_t b = round_sat<std::uint32_t>(radius);
  if (b == 0) b = 1;
  if (blur_streams(target.width, target.height, b)) {
    // The channels never meet: each is blurred by a pipeline of its own
    // into a byte plane, the four side by side.
    std::span<std::uint8_t> planes = scratch_bytes(target.pixel_count() * 4);
    const std::size_t floats = streamed_blur_scratch(target.width, target.height, b);
    std::span<float> scratch = scratch_plane(ScratchPlane::Work, floats * 4);
    blur_streamed(target.data, planes.data(), target.width, target.height, b, scratch.data());
    return;
  }
  // One channel at a time through one plane: the channels never meet, so
  // this equals blurring four planes side by side, at a quarter of the memory.
  std::span<float> plane = scratch_plane(ScratchPlane::Work, target.pixel_count());
  for (int c = 0; c < 4; ++c) {
    parallel_rows(target.height, 16, [&](std::size_t begin, std::size_t end) {
      plane_from_channel(plane.data() + begin * width, target.data + begin * width * 4, (end - begin) * width, c);
    });
    box_blur_plane(plane, target.width, target.height, radius);
    parallel_rows(target.height, 16, [&](std::size_t begin, std::size_t end) {
      channel_from_plane(target.data + begin * width * 4, plane.data() + begin * width, (end - begin) * width, c);
    });
  }
}

}  // namespace tessaryn
