// clip_rect, clip_ellipse, clip_path, mask_image and mask_layer.

#include "tessaryn/raster/clip_mask.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "tessaryn/raster/polygon.hpp"
#include "tessaryn/convert.hpp"

namespace tessaryn {

namespace {

void clear_pixel(std::uint8_t* p) { p[0] = p[1] = p[2] = p[3] = 0; }

// Calls keep(px, py) for every pixel in index order and clears those it
// refuses.
template <class Keep>
void clip_pixels(PixelView target, Keep keep) {
  for (std::uint32_t y = 0; y < target.height; ++y) {
    const float py = static_cast<float>(y) + 0.5f;
    for (std::uint32_t x = 0; x < target.width; ++x) {
      const float px = static_cast<float>(x) + 0.5f;
      if (!keep(px, py)) clear_pixel(target.data + target.index(x, y));
    }
  }
}

void clear_all(PixelView target) { std::fill_n(target.data, target.byte_count(), std::uint8_t{0}); }

// The alpha of a pixel scaled by m; nothing of a pixel at alpha 0 stays.
void apply_mask(std::uint8_t* p, float m) {
  p[3] = byte_from_fraction(fraction_from_byte(p[3]) * m);
  if (p[3] == 0) p[0] = p[1] = p[2] = 0;
}

}  // namespace

void clip_rect_pixels(PixelView target, float x, float y, float width, float height, float radius) {
  const float right = x + width, bottom = y + height;
  if (!(radius > 0.0f)) {
    clip_pixels(target, [&](float px, float py) { return x <= px && px <= right && y <= py && py <= bottom; });
    return;
  }
  const float lo_x = x + radius, lo_y = y + radius;
  const float hi_x = x + width - radius, hi_y = y + height - radius;
  const float r2 = radius * radius;
  clip_pixels(target, [&](float px, float py) {
    const float qx = std::fminf(hi_x, std::fmaxf(lo_x, px));
    const float qy = std::fminf(hi_y, std::fmaxf(lo_y, py));
    const float dx = px - qx, dy = py - qy;
    return dx * dx + dy * dy <= r2;
  });
}

void clip_ellipse_pixels(PixelView target, float cx, float cy, float rx, float ry) {
  if (!(rx > 0.0f) || !(ry > 0.0f)) {
    clear_all(target);
    return;
  }
  clip_pixels(target, [&](float px, float py) {
    const float u = (px - cx) / rx, v = (py - cy) / ry;
    return u * u + v * v <= 1.0f;
  });
}

void clip_polygon_pixels(PixelView target, std::span<const StrokePoint> vertices) {
  if (vertices.size() < 3) {
    clear_all(target);
    return;
  }
  // A centre is inside when an odd number of the row's crossings lie right of
  // it (px < xc); with the crossings sorted that count falls as px grows.
  // Crossings that are not numbers never satisfy px < xc and are dropped.
  EdgeSweep sweep(polygon_edges_backward(vertices));
  std::vector<float> crossings;
  for (std::uint32_t y = 0; y < target.height; ++y) {
    const float py = static_cast<float>(y) + 0.5f;
    crossings.clear();
    for (const PolygonEdge& e : sweep.crossing(py)) {
      const float xc = (py - e.yi) * (e.xj - e.xi) / (e.yj - e.yi) + e.xi;
      if (!std::isnan(xc)) crossings.push_back(xc);
    }
    std::ranges::sort(crossings);
    std::size_t at_or_left = 0;  // crossings with xc <= px
    for (std::uint32_t x = 0; x < target.width; ++x) {
      const float px = static_cast<float>(x) + 0.5f;
      while (at_or_left < crossings.size() && crossings[at_or_left] <= px) ++at_or_left;
      const bool inside = (crossings.size() - at_or_left) % 2 == 1;
      if (!inside) clear_pixel(target.data + target.index(x, y));
    }
  }
}

void mask_image_pixels(PixelView target, const DecodedImage& image, float x, float y, float width,
                       float height, bool invert) {
  const float right = x + width, bottom = y + height;
  const float iw = static_cast<float>(image.width), ih = static_cast<float>(image.height);
  for (std::uint32_t row = 0; row < target.height; ++row) {
    const float py = static_cast<float>(row) + 0.5f;
    const bool row_inside = y <= py && py <= bottom;
    const std::uint32_t v = std::min(trunc_sat<std::uint32_t>((py - y) / height * ih), image.height - 1);
    for (std::uint32_t column = 0; column < target.width; ++column) {
      const float px = static_cast<float>(column) + 0.5f;
      float m = 0.0f;
      if (row_inside && x <= px && px <= right) {
        const std::uint32_t u = std::min(trunc_sat<std::uint32_t>((px - x) / width * iw), image.width - 1);
        m = fraction_from_byte(image.pixels[(std::size_t{v} * image.width + u) * 4 + 3]);
      }
      if (invert) m = 1.0f - m;
      apply_mask(target.data + target.index(column, row), m);
    }
  }
}

void mask_layer_pixels(PixelView target, const std::uint8_t* mask, bool invert) {
  const std::size_t bytes = target.byte_count();
  for (std::size_t i = 0; i < bytes; i += 4) {
    float m = fraction_from_byte(mask[i + 3]);
    if (invert) m = 1.0f - m;
    apply_mask(target.data + i, m);
  }
}

}  // namespace tessaryn
