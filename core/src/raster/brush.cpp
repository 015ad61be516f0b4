/*
 * Turns a Brush description into a PreparedBrush: colours are parsed, the scalar settings clamped
 * into range, the angle converted to radians, and an optional texture tile and tip mask built.
 * texture_tile fills a square tile with coverage values that tile_value derives from noise for
 * each texture. tip_mask_from_rgba turns decoded RGBA pixels into coverage by multiplying alpha
 * and luminance. prepare_brush returns an error only when a colour fails to parse; a tip image
 * that fails to decode leaves the tip mask unset.
 */
#include "tessaryn/raster/brush.hpp"

#include <cmath>

#include "tessaryn/raster/noise.hpp"
#include "tessaryn/codec.hpp"

namespace tessaryn {

namespace {

// Degrees to radians, as an f32 constant.
constexpr float kRadiansPerDegree = 0.017453292f;

// max(lower, value) then min(upper, ...): NaN falls to the lower bound.
float clamp_range(float value, float lower, float upper) { return std::fminf(std::fmaxf(lower, value), upper); }

float tile_value(BrushTexture texture, std::uint32_t x, std::uint32_t y) {
  const float n = noise(x, y);
  switch (texture) {
    case BrushTexture::None:
      return 1.0f;
    case BrushTexture::Pencil:  // never below half coverage
      return n * 0.5f + 0.5f;
    case BrushTexture::Charcoal:  // pixel noise over 4 x 4 blotches
      return std::fminf(1.0f, 0.3f * n + 0.7f * noise(x >> 2, y >> 2));
    case BrushTexture::Chalk:  // the lower 35% of the noise cut away, the rest stretched
      return n > 0.35f ? (n - 0.35f) / 0.65f : 0.0f;
    case BrushTexture::Spray:  // roughly three pixels in ten
      return n > 0.7f ? 1.0f : 0.0f;
    case BrushTexture::Bristle:  // vertical stripes, full at every fourth column
      // x & 3 cycles 0, 1/3, 2/3, 1 across columns; at x = 5 coverage is 1/3 + 0.2 * n.
      return std::fminf(1.0f, static_cast<float>(x & 3u) / 3.0f + 0.2f * n);
  }
  // Reached only for a value outside the listed cases, which then gets full coverage like None.
  return 1.0f;
}

}  // namespace

std::vector<float> texture_tile(BrushTexture texture) {
  // No texture gives an empty vector rather than a tile of ones.
  if (texture == BrushTexture::None) return {};
  std::vector<float> tile(std::size_t{kTextureTileSize} * kTextureTileSize);
  for (std::uint32_t y = 0; y < kTextureTileSize; ++y) {
    for (std::uint32_t x = 0; x < kTextureTileSize; ++x) tile[y * kTextureTileSize + x] = tile_value(texture, x, y);
  }
  return tile;
}

TipMask tip_mask_from_rgba(const std::vector<std::uint8_t>& pixels, std::uint32_t width, std::uint32_t height) {
  // pixels must hold at least width * height * 4 bytes in R, G, B, A order.
  TipMask mask{std::vector<float>(std::size_t{width} * height), width, height};
  for (std::size_t i = 0; i < mask.values.size(); ++i) {
    const std::uint8_t* p = &pixels[i * 4];
    // Opaque white gives 1.0 and opaque pure red gives 0.299, so darker or more transparent pixels
    // cover less.
    const float luminance = (0.299f * p[0] + 0.587f * p[1]) + 0.114f * p[2];
    mask.values[i] = (static_cast<float>(p[3]) / 255.0f) * (luminance / 255.0f);
  }
  return mask;
}

Result<PreparedBrush> prepare_brush(const Brush& brush, std::shared_ptr<const std::vector<float>> paper_grain) {
  auto color = parse_color(brush.color);
  if (!color) return std::unexpected(color.error());
  std::optional<Rgb> color_end;
  if (brush.color_end) {
    auto end = parse_color(*brush.color_end);
    if (!end) return std::unexpected(end.error());
    color_end = *end;
  }

  PreparedBrush prepared;
  prepared.texture_tile = texture_tile(brush.texture);
  if (brush.tip_image) {
    // A decode failure is not an error; tip_mask simply keeps its default.
    if (auto picture = decode_image_data(*brush.tip_image)) {
      prepared.tip_mask = tip_mask_from_rgba(picture->pixels, picture->width, picture->height);
    }
  }
  prepared.hardness = clamp_range(brush.hardness, 0.0f, 1.0f);
  prepared.angle = brush.angle * kRadiansPerDegree;
  // Only the flat tip changes the shape; fan and texture tips draw as round.
  prepared.tip_aspect = brush.type == BrushTip::Flat ? 0.3f : 1.0f;
  // The grain tile is shared with the caller, not copied.
  prepared.paper_grain = std::move(paper_grain);
  prepared.size = brush.size;
  prepared.size_end = brush.size_end;
  prepared.color = *color;
  prepared.color_end = color_end;
  prepared.opacity = clamp_range(brush.opacity, 0.0f, 1.0f);
  prepared.flow = clamp_range(brush.flow, 0.0f, 1.0f);
  prepared.size_jitter = clamp_range(brush.size_jitter, 0.0f, 1.0f);
  prepared.opacity_jitter = clamp_range(brush.opacity_jitter, 0.0f, 1.0f);
  prepared.wetness = clamp_range(brush.wetness, 0.0f, 1.0f);
  // The lower bound keeps spacing positive: 0 becomes 0.01 and 5 becomes 2.
  prepared.spacing = clamp_range(brush.spacing, 0.01f, 2.0f);
  prepared.position_jitter = clamp_range(brush.position_jitter, 0.0f, 1.0f);
  prepared.blend_mode = brush.blend_mode;
  prepared.angle_follow_stroke = brush.angle_follow_stroke;
  return prepared;
}

}  // namespace tessaryn
