#pragma once
// A font face and its glyphs: the engine's one gate to FreeType, from memory
// to memory. Only glyphs.cpp includes FreeType.
//
// Outlines are rasterised unhinted, so glyph shapes follow the font's own
// outlines at any size; metrics are read in font units and scaled by the
// caller. Kerning comes from the font's `kern` table only (no shaping).
//
// A face is safe to use from several threads: every call takes the face's own
// lock, because FreeType keeps the current size and the loaded glyph inside
// the face.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "tessaryn/result.hpp"

namespace tessaryn {

// A glyph's coverage bytes within a target area: `width` * `height` bytes, row
// by row from the top, whose top-left byte covers target pixel (left, top).
// Empty (width or height 0) when the glyph leaves nothing inside the area.
struct GlyphCoverage {
  std::uint32_t left = 0;
  std::uint32_t top = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> coverage;
};

class FontFace {
 public:
  // Parses face `face_index` of an OpenType or TrueType file (a collection for
  // an index above 0). The bytes are not copied: they must outlive the face.
  static Result<FontFace> open(std::span<const std::uint8_t> file, long face_index);

  FontFace(FontFace&&) noexcept;
  FontFace& operator=(FontFace&&) noexcept;
  ~FontFace();

  // The glyph of a character in the face's Unicode map; 0 when it has none.
  std::uint32_t glyph_index(char32_t code_point) const;
  std::uint32_t units_per_em() const;
  // The horizontal advance of a glyph, in font units.
  std::int32_t advance(std::uint32_t glyph) const;
  // The horizontal kerning of the ordered pair, in font units, from the `kern`
  // table; 0 for a pair it does not hold or a face without one.
  std::int32_t kerning(std::uint32_t left, std::uint32_t right) const;
  bool has_kerning() const;

  // Rasterises a glyph at `size` pixels per em with its origin at column
  // `pen_x` on the baseline between rows `baseline` - 1 and `baseline`, keeping
  // only the coverage inside columns 0..clip_width - 1 and rows
  // 0..clip_height - 1. The work and the memory are bounded by that area, not
  // by the glyph's size. A size the rasteriser refuses gives no coverage.
  GlyphCoverage render(std::uint32_t glyph, float size, std::int64_t pen_x, std::int64_t baseline,
                       std::uint32_t clip_width, std::uint32_t clip_height) const;

 private:
  struct Impl;
  explicit FontFace(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tessaryn
