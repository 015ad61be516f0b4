#include "tessaryn/raster/dabs.hpp"

#include <algorithm>
#include <cmath>

#include "tessaryn/raster/noise.hpp"
#include "tessaryn/convert.hpp"

namespace tessaryn {

void PixelBox::include(const PixelBox& other) {
  if (other.empty()) return;
  if (empty()) {
    *this = other;
    return;
  }
  x0 = std::min(x0, other.x0);
  y0 = std::min(y0, other.y0);
  x1 = std::max(x1, other.x1);
  y1 = std::max(y1, other.y1);
}

PixelBox dab_footprint(float x, float y, float radius, std::uint32_t width, std::uint32_t height) {
  const std::int64_t rr = trunc_sat<std::int32_t>(std::ceil(radius));
  const std::int64_t xi = trunc_sat<std::int32_t>(x);
  const std::int64_t yi = trunc_sat<std::int32_t>(y);
  return PixelBox{std::max<std::int64_t>(xi - rr, 0), std::max<std::int64_t>(yi - rr, 0),
                  std::min<std::int64_t>(std::int64_t{width} - 1, xi + rr),
                  std::min<std::int64_t>(std::int64_t{height} - 1, yi + rr)};
}

DabPlanes::DabPlanes(PixelBox box_, std::uint32_t canvas_width_, std::uint32_t canvas_height_, bool graded_)
    : box(box_), canvas_width(canvas_width_), canvas_height(canvas_height_), graded(graded_) {
  if (box.empty()) return;
  row_length = static_cast<std::size_t>(box.x1 - box.x0 + 1);
  const std::size_t count = row_length * static_cast<std::size_t>(box.y1 - box.y0 + 1);
  coverage.assign(count, 0.0f);
  if (graded) {
    red.assign(count, 0.0f);
    green.assign(count, 0.0f);
    blue.assign(count, 0.0f);
  }
}

namespace {

// Calls visit(plane index, a) for every pixel of the dab's footprint that the
// tip reaches, a = ((Q * flow) * T) * G: Q the tip coverage, T the texture
// tile shifted by the dab's own offset, G the paper grain.
template <class Visit>
void for_each_dab_pixel(const DabPlanes& planes, const PreparedBrush& brush, const Dab& dab, Visit&& visit) {
  PixelBox area = dab_footprint(dab.x, dab.y, dab.radius, planes.canvas_width, planes.canvas_height);
  // The planes were sized from these same footprints; the clip only guards.
  area.x0 = std::max(area.x0, planes.box.x0);
  area.y0 = std::max(area.y0, planes.box.y0);
  area.x1 = std::min(area.x1, planes.box.x1);
  area.y1 = std::min(area.y1, planes.box.y1);
  if (area.empty()) return;

  const float r = dab.radius;
  const float cos_a = std::cos(dab.angle);
  const float sin_a = std::sin(dab.angle);
  const float k = brush.tip_aspect > 0.01f ? 1.0f / brush.tip_aspect : 100.0f;
  const float h = brush.hardness;
  const TipMask* mask = brush.tip_mask ? &*brush.tip_mask : nullptr;
  const float r2 = r * r;
  const float mask_limit = 1.05f * r2;

  const std::uint32_t size = brush.tile_size;
  const std::uint32_t ox = hash_mix(7u * dab.index) & 63u;
  const std::uint32_t oy = hash_mix(13u * dab.index) & 63u;
  const float* grain = brush.paper_grain ? brush.paper_grain->data() : nullptr;

  for (std::int64_t py = area.y0; py <= area.y1; ++py) {
    const float dy = static_cast<float>(py) - dab.y;
    for (std::int64_t px = area.x0; px <= area.x1; ++px) {
      const float dx = static_cast<float>(px) - dab.x;
      const float u = dx * cos_a + dy * sin_a;
      const float e = dy * cos_a - dx * sin_a;
      const float v = e * k;
      const float d2 = v * v + u * u;

      float q;
      if (mask != nullptr) {
        if (d2 > mask_limit) continue;
        const float mx = (u / r + 1.0f) * 0.5f * static_cast<float>(mask->width - 1);
        const float my = (e / r + 1.0f) * 0.5f * static_cast<float>(mask->height - 1);
        if (mx < 0.0f || my < 0.0f || mx >= static_cast<float>(mask->width) || my >= static_cast<float>(mask->height)) {
          q = 0.0f;
        } else {
          // mx and my lie in 0 .. size, so truncation is the floor.
          const std::uint32_t x0 = trunc_sat<std::uint32_t>(mx);
          const std::uint32_t y0 = trunc_sat<std::uint32_t>(my);
          const std::uint32_t x1 = std::min(x0 + 1, mask->width - 1);
          const std::uint32_t y1 = std::min(y0 + 1, mask->height - 1);
          const float fx = mx - static_cast<float>(x0);
          const float fy = my - static_cast<float>(y0);
          const auto m = [mask](std::uint32_t col, std::uint32_t row) {
            return mask->values[std::size_t{row} * mask->width + col];
          };
          q = ((m(x0, y0) * (1.0f - fx) * (1.0f - fy) + m(x1, y0) * fx * (1.0f - fy)) + m(x0, y1) * (1.0f - fx) * fy) +
              m(x1, y1) * fx * fy;
        }
      } else {
        if (d2 > r2) continue;
        if (h >= 1.0f) {
          q = 1.0f;
        } else {
          const float dist = std::sqrt(d2) / r;
          if (h >= dist) {
            q = 1.0f;
          } else {
            const float s = (dist - h) / (1.0f - h);
            q = std::fmaxf(1.0f - s * s, 0.0f);
          }
        }
      }

      float t = 1.0f;
      if (brush.has_texture()) {
        const std::uint64_t col = (static_cast<std::uint64_t>(px) + ox) % size;
        const std::uint64_t row = (static_cast<std::uint64_t>(py) + oy) % size;
        t = brush.texture_tile[row * size + col];
      }
      const float g = grain != nullptr
                          ? grain[static_cast<std::size_t>(py) * planes.canvas_width + static_cast<std::size_t>(px)]
                          : 1.0f;
      visit(planes.index(px, py), ((q * dab.flow) * t) * g);
    }
  }
}

}  // namespace

void render_textured_dab(DabPlanes& planes, const PreparedBrush& brush, const Dab& dab) {
  float* coverage = planes.coverage.data();
  // fminf gives the opacity when c + a is not a number.
  for_each_dab_pixel(planes, brush, dab,
                     [&](std::size_t i, float a) { coverage[i] = std::fminf(dab.opacity, coverage[i] + a); });
}

void render_dab(DabPlanes& planes, const PreparedBrush& brush, const Dab& dab) {
  float* coverage = planes.coverage.data();
  const float r = dab.colour.r, g = dab.colour.g, b = dab.colour.b;
  for_each_dab_pixel(planes, brush, dab, [&](std::size_t i, float a) {
    if (!(a > 0.0f)) return;
    const float c = coverage[i];
    const float next = std::fminf(dab.opacity, c + a);
    const float delta = next - c;
    if (!(delta > 0.0f)) return;
    coverage[i] = next;
    planes.red[i] += delta * r;
    planes.green[i] += delta * g;
    planes.blue[i] += delta * b;
  });
}

namespace {

// trunc(clamp(value, 0, 255)); NaN gives 0.
std::uint8_t truncated_byte(float value) {
  return trunc_sat<std::uint8_t>(std::fminf(std::fmaxf(value, 0.0f), 255.0f));
}

}  // namespace

void composite_planes(PixelView target, const DabPlanes& planes, Rgb colour, float wetness, BlendMode mode) {
  if (planes.box.empty()) return;
  for (std::int64_t y = planes.box.y0; y <= planes.box.y1; ++y) {
    for (std::int64_t x = planes.box.x0; x <= planes.box.x1; ++x) {
      const std::size_t i = planes.index(x, y);
      const float c = planes.coverage[i];
      if (!(c > 0.0f)) continue;
      std::uint8_t channel[3] = {colour.r, colour.g, colour.b};
      if (planes.graded) {
        const float inverse = 1.0f / c;
        channel[0] = truncated_byte(planes.red[i] * inverse);
        channel[1] = truncated_byte(planes.green[i] * inverse);
        channel[2] = truncated_byte(planes.blue[i] * inverse);
      }
      const std::size_t byte = target.index(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
      if (wetness > 0.0f && target.data[byte + 3] != 0) {
        for (int k = 0; k < 3; ++k) {
          const float ch = channel[k];
          channel[k] = truncated_byte((static_cast<float>(target.data[byte + k]) - ch) * wetness + ch);
        }
      }
      const Rgba source{channel[0], channel[1], channel[2], round_sat<std::uint8_t>(c * 255.0f)};
      blend_pixel(target.data, byte, source, mode);
    }
  }
}

}  // namespace tessaryn
