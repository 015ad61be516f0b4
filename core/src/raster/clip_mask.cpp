// clip_rect, clip_ellipse, clip_path, mask_image and mask_layer.

#include "tessaryn/raster/clip_mask.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <cmath>
#include <vector>

#include "pixel_kernels.hpp"
#include "tessaryn/raster/polygon.hpp"
#include "tessaryn/raster/row_pool.hpp"
#include "tessaryn/convert.hpp"

namespace tessaryn {

namespace {

void clear_pixel(std::uint8_t* p) { p[0] = p[1] = p[2] = p[3] = 0; }

// Every pixel's result depends on that pixel alone, so the rows go in bands
// on the row pool, with the same result for any number of threads. Each band
// works from copies of its inputs of its own: a byte written through a
// pointer could be any object the loop can reach from elsewhere, which would
// then be read again at every pixel.
constexpr std::size_t kRowsPerBand = 16;

// Calls keep(px, py) for every pixel and clears those it refuses.
template <class Keep>
void clip_pixels(PixelView target, Keep keep) {
  parallel_rows(target.height, kRowsPerBand, [&keep, target](std::size_t begin, std::size_t end) {
    const Keep inside = keep;
    const PixelView view = target;
    for (auto y = static_cast<std::uint32_t>(begin); y < end; ++y) {
      const float py = static_cast<float>(y) + 0.5f;
      for (std::uint32_t x = 0; x < view.width; ++x) {
        const float px = static_cast<float>(x) + 0.5f;
        if (!inside(px, py)) clear_pixel(view.data + view.index(x, y));
      }
    }
  });
}

void clear_all(PixelView target) {
  const std::size_t row_bytes = std::size_t{target.width} * 4;
  parallel_rows(target.height, kRowsPerBand, [target, row_bytes](std::size_t begin, std::size_t end) {
    std::fill(target.data + begin * row_bytes, target.data + end * row_bytes, std::uint8_t{0});
  });
}

// Each pixel's alpha scaled by its factor m, round(A / 255 * m * 255);
// nothing of a pixel at alpha 0 stays. `factors` holds one per pixel.
void apply_mask_row(std::uint8_t* row, const float* factors, std::size_t count) {
  pixel_kernels().mask_alphas(row, factors, count);
}

// Rows begin .. end - 1 of clip_polygon_pixels: the columns outside the
// row's inside runs are cleared. The sweep starts at the band's first row: a
// row's crossings are the same whichever row it started from.
void clip_polygon_rows(PixelView target, std::span<const StrokePoint> vertices, std::uint32_t begin,
                       std::uint32_t end) {
  EdgeSweep sweep(vertices, EdgeOrder::Backward, begin, end);
  EvenOddRows rows;
  const std::size_t row_bytes = std::size_t{target.width} * 4;
  rows.scan(sweep, begin, end, 0, target.width, [&](std::uint32_t y, std::span<const ColumnSpan> runs) {
    std::uint8_t* const row = target.data + target.index(0, y);
    std::uint32_t kept_to = 0;
    for (const ColumnSpan& run : runs) {
      std::fill(row + std::size_t{kept_to} * 4, row + std::size_t{run.first} * 4, std::uint8_t{0});
      kept_to = run.end;
    }
    std::fill(row + std::size_t{kept_to} * 4, row + row_bytes, std::uint8_t{0});
  });
}

struct ImagePlacement {
  float x, y, width, height;
  bool invert;
};

// Rows begin .. end - 1 of mask_image_pixels. A pixel's picture column
// depends on its column alone and its picture row on its row alone, so each
// column's picture column is worked out once a band.
void mask_image_rows(PixelView target, const DecodedImage& image, ImagePlacement at, std::uint32_t begin,
                     std::uint32_t end) {
  const std::uint8_t* const pixels = image.pixels.data();
  const std::uint32_t image_width = image.width, image_height = image.height;
  const float right = at.x + at.width, bottom = at.y + at.height;
  const float iw = static_cast<float>(image_width), ih = static_cast<float>(image_height);
  // Each column's picture column, or kOutside.
  constexpr std::uint32_t kOutside = std::numeric_limits<std::uint32_t>::max();
  thread_local std::vector<std::uint32_t> columns;
  thread_local std::vector<float> factors;
  columns.resize(target.width);
  factors.resize(target.width);
  for (std::uint32_t column = 0; column < target.width; ++column) {
    const float px = static_cast<float>(column) + 0.5f;
    columns[column] = at.x <= px && px <= right
                          ? std::min(trunc_sat<std::uint32_t>((px - at.x) / at.width * iw), image_width - 1)
                          : kOutside;
  }
  for (std::uint32_t row = begin; row < end; ++row) {
    const float py = static_cast<float>(row) + 0.5f;
    const bool row_inside = at.y <= py && py <= bottom;
    const std::uint32_t v = std::min(trunc_sat<std::uint32_t>((py - at.y) / at.height * ih), image_height - 1);
    const std::uint8_t* picture_row = pixels + std::size_t{v} * image_width * 4;
    for (std::uint32_t column = 0; column < target.width; ++column) {
      const std::uint32_t u = columns[column];
      float m = 0.0f;
      if (row_inside && u != kOutside) m = fraction_from_byte(picture_row[std::size_t{u} * 4 + 3]);
      if (at.invert) m = 1.0f - m;
      factors[column] = m;
    }
    apply_mask_row(target.data + target.index(0, row), factors.data(), target.width);
  }
}

// Rows begin .. end - 1 of mask_layer_pixels.
void mask_layer_rows(PixelView target, const std::uint8_t* mask, bool invert, std::size_t begin, std::size_t end) {
  std::array<float, 256> factor_of;  // by the mask's alpha byte
  for (std::size_t a = 0; a < 256; ++a) {
    const float m = fraction_from_byte(static_cast<std::uint8_t>(a));
    factor_of[a] = invert ? 1.0f - m : m;
  }
  thread_local std::vector<float> factors;
  factors.resize(target.width);
  const std::size_t row_bytes = std::size_t{target.width} * 4;
  for (std::size_t row = begin; row < end; ++row) {
    const std::uint8_t* mask_row = mask + row * row_bytes;
    for (std::size_t x = 0; x < target.width; ++x) factors[x] = factor_of[mask_row[x * 4 + 3]];
    apply_mask_row(target.data + row * row_bytes, factors.data(), target.width);
  }
}

}  // namespace

void clip_rect_pixels(PixelView target, float x, float y, float width, float height, float radius) {
  const float right = x + width, bottom = y + height;
  if (!(radius > 0.0f)) {
    clip_pixels(target, [=](float px, float py) { return x <= px && px <= right && y <= py && py <= bottom; });
    return;
  }
  const float lo_x = x + radius, lo_y = y + radius;
  const float hi_x = x + width - radius, hi_y = y + height - radius;
  const float r2 = radius * radius;
  clip_pixels(target, [=](float px, float py) {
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
  clip_pixels(target, [=](float px, float py) {
    const float u = (px - cx) / rx, v = (py - cy) / ry;
    return u * u + v * v <= 1.0f;
  });
}

void clip_polygon_pixels(PixelView target, std::span<const StrokePoint> vertices) {
  if (vertices.size() < 3) {
    clear_all(target);
    return;
  }
  parallel_rows(target.height, kRowsPerBand, [&](std::size_t begin, std::size_t end) {
    clip_polygon_rows(target, vertices, static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(end));
  });
}

void mask_image_pixels(PixelView target, const DecodedImage& image, float x, float y, float width,
                       float height, bool invert) {
  const ImagePlacement placement{x, y, width, height, invert};
  parallel_rows(target.height, kRowsPerBand, [&](std::size_t begin, std::size_t end) {
    mask_image_rows(target, image, placement, static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(end));
  });
}

void mask_layer_pixels(PixelView target, const std::uint8_t* mask, bool invert) {
  parallel_rows(target.height, kRowsPerBand, [&](std::size_t begin, std::size_t end) {
    mask_layer_rows(target, mask, invert, begin, end);
  });
}

}  // namespace tessaryn
