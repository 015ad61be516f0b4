#pragma once
// Brush preparation: a Brush as the user wrote it (colour texts, free numbers,
// an optional base64 tip picture) turned into the values the dab renderers
// read. Prepared fresh for every command that paints with a brush.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "tessaryn/commands.hpp"
#include "tessaryn/result.hpp"

namespace tessaryn {

// Side of a procedural texture tile.
inline constexpr std::uint32_t kTextureTileSize = 64;

// A tip picture as coverage values 0..1, row-major, width * height values.
struct TipMask {
  std::vector<float> values;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct PreparedBrush {
  // Coverage multipliers 0..1, row-major 64 x 64; empty for texture none.
  std::vector<float> texture_tile;
  std::uint32_t tile_size = kTextureTileSize;
  std::optional<TipMask> tip_mask;
  float hardness = 1.0f;    // 0..1
  float angle = 0.0f;       // radians, neither clamped nor wrapped
  float tip_aspect = 1.0f;  // 0.3 for a flat tip, else 1
  // The canvas's grain map (W * H multipliers), or null. The canvas replaces
  // its map rather than changing it, so sharing it is as good as a copy.
  std::shared_ptr<const std::vector<float>> paper_grain;
  float size = 0.0f;              // as given: a dab radius, not clamped
  std::optional<float> size_end;  // as given
  Rgb color;
  std::optional<Rgb> color_end;
  float opacity = 1.0f;          // 0..1
  float flow = 1.0f;             // 0..1
  float size_jitter = 0.0f;      // 0..1
  float opacity_jitter = 0.0f;   // 0..1
  float wetness = 0.0f;          // 0..1
  float spacing = 0.25f;         // 0.01..2
  float position_jitter = 0.0f;  // 0..1
  BlendMode blend_mode = BlendMode::Normal;
  bool angle_follow_stroke = false;

  bool has_texture() const { return !texture_tile.empty(); }
};

// Parses the colours (`color` first, then `color_end`; their errors are the
// only failures), clamps the fractions, generates the texture tile and decodes
// the tip picture. A tip picture that does not decode leaves the brush without
// a mask, silently.
Result<PreparedBrush> prepare_brush(const Brush& brush, std::shared_ptr<const std::vector<float>> paper_grain);

// The 64 x 64 tile of a procedural texture; empty for none.
std::vector<float> texture_tile(BrushTexture texture);

// The coverage mask of a straight-RGBA picture: (A / 255) * luminance / 255
// per pixel, so white opaque pixels give 1 and black or transparent ones 0.
TipMask tip_mask_from_rgba(const std::vector<std::uint8_t>& pixels, std::uint32_t width, std::uint32_t height);

}  // namespace tessaryn
