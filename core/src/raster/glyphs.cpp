// FreeType behind the FontFace interface: faces parsed from memory, metrics
// in font units, and unhinted outlines rasterised straight into a coverage
// buffer clipped to the target.

#include "tessaryn/raster/glyphs.hpp"

#include <algorithm>
#include <limits>
#include <mutex>
#include <string>
#include <unordered_map>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_ADVANCES_H

#include "tessaryn/convert.hpp"

namespace tessaryn {

namespace {

// A glyph reaching further than this from its origin, in pixels, is not
// rasterised: the rasteriser's cost grows with the length of the outline's
// edges, not with the clipped area, and its cell coordinates are 32-bit. At
// about 800,000 pixels per em this is far beyond any canvas (8192 pixels a
// side, 32768 when supersampled).
constexpr std::int64_t kMaxGlyphExtent = std::int64_t{1} << 20;
// Pen positions are clamped to this; anything further is outside every canvas
// and the sums below stay far from overflowing.
constexpr std::int64_t kMaxPenOffset = std::int64_t{1} << 40;
// A span's column is a 16-bit signed number, so wide areas are rendered in
// tiles of at most this many columns.
constexpr std::int64_t kTileWidth = 16384;

std::int64_t floor_pixel(FT_Pos v) { return v >= 0 ? v / 64 : -((-v + 63) / 64); }
std::int64_t ceil_pixel(FT_Pos v) { return -floor_pixel(-v); }

// Where the spans of one tile land: the rasteriser's rows count upward from
// the area's bottom row, its columns from the tile's left edge.
struct SpanTarget {
  std::uint8_t* data;
  std::int64_t stride;
  std::int64_t tile_left;
  std::int64_t tile_width;
  std::int64_t height;
};

void store_spans(int y, int count, const FT_Span* spans, void* user) {
  const auto& target = *static_cast<const SpanTarget*>(user);
  const std::int64_t row = target.height - 1 - y;
  if (row < 0 || row >= target.height) return;
  for (int i = 0; i < count; ++i) {
    const std::int64_t begin = std::max<std::int64_t>(spans[i].x, 0);
    const std::int64_t end = std::min<std::int64_t>(std::int64_t{spans[i].x} + spans[i].len, target.tile_width);
    std::uint8_t* line = target.data + row * target.stride + target.tile_left;
    for (std::int64_t x = begin; x < end; ++x) line[x] = spans[i].coverage;
  }
}

}  // namespace

struct FontFace::Impl {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  FT_F26Dot6 char_size = 0;  // the size last set on the face; 0 before any
  // Each glyph's outline box in font units, found on its first rendering, so
  // that a glyph falling wholly outside the target is passed over without
  // being loaded and scaled again.
  std::unordered_map<std::uint32_t, FT_BBox> unscaled_boxes;
  std::mutex mutex;

  // False only when the glyph's box at `size`, placed at the pen, lies clear
  // of the area by more than a margin that covers FreeType's fixed-point
  // scaling of the outline points.
  bool may_touch(std::uint32_t glyph, float size, std::int64_t pen_x, std::int64_t baseline, std::uint32_t clip_width,
                 std::uint32_t clip_height) {
    auto found = unscaled_boxes.find(glyph);
    if (found == unscaled_boxes.end()) {
      FT_BBox box{0, 0, 0, 0};
      if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE) == 0 && face->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
        FT_Outline_Get_CBox(&face->glyph->outline, &box);
      }
      found = unscaled_boxes.emplace(glyph, box).first;
    }
    const FT_BBox& box = found->second;
    const double scale = static_cast<double>(size) / face->units_per_EM;
    constexpr double margin = 2.0;
    const double pen = static_cast<double>(pen_x), base = static_cast<double>(baseline);
    // Font units are small integers: exact as doubles.
    const auto units = [](FT_Pos v) { return static_cast<double>(v); };
    return pen + units(box.xMax) * scale + margin >= 0.0 && pen + units(box.xMin) * scale - margin <= clip_width &&
           base - units(box.yMax) * scale - margin <= clip_height && base - units(box.yMin) * scale + margin >= 0.0;
  }

  ~Impl() {
    if (face != nullptr) FT_Done_Face(face);
    if (library != nullptr) FT_Done_FreeType(library);
  }
};

FontFace::FontFace(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
FontFace::FontFace(FontFace&&) noexcept = default;
FontFace& FontFace::operator=(FontFace&&) noexcept = default;
FontFace::~FontFace() = default;

Result<FontFace> FontFace::open(std::span<const std::uint8_t> file, long face_index) {
  auto impl = std::make_unique<Impl>();
  if (FT_Error error = FT_Init_FreeType(&impl->library); error != 0) {
    impl->library = nullptr;
    return fail("FreeType error " + std::to_string(error));
  }
  if (file.size() > std::size_t{std::numeric_limits<FT_Long>::max()}) return fail("font file too large");
  FT_Error error = FT_New_Memory_Face(impl->library, file.data(), static_cast<FT_Long>(file.size()),
                                      face_index, &impl->face);
  if (error != 0) {
    impl->face = nullptr;
    return fail("FreeType error " + std::to_string(error));
  }
  if (!FT_IS_SCALABLE(impl->face) || impl->face->units_per_EM == 0) return fail("font has no outlines");
  if (error = FT_Select_Charmap(impl->face, FT_ENCODING_UNICODE); error != 0) {
    return fail("FreeType error " + std::to_string(error));
  }
  return FontFace(std::move(impl));
}

std::uint32_t FontFace::glyph_index(char32_t code_point) const {
  std::lock_guard lock(impl_->mutex);
  return FT_Get_Char_Index(impl_->face, code_point);
}

std::uint32_t FontFace::units_per_em() const { return impl_->face->units_per_EM; }

bool FontFace::has_kerning() const { return FT_HAS_KERNING(impl_->face); }

std::int32_t FontFace::advance(std::uint32_t glyph) const {
  std::lock_guard lock(impl_->mutex);
  FT_Fixed advance = 0;
  if (FT_Get_Advance(impl_->face, glyph, FT_LOAD_NO_SCALE, &advance) != 0) return 0;
  return static_cast<std::int32_t>(std::clamp<FT_Fixed>(advance, INT32_MIN, INT32_MAX));
}

std::int32_t FontFace::kerning(std::uint32_t left, std::uint32_t right) const {
  if (!has_kerning()) return 0;
  std::lock_guard lock(impl_->mutex);
  FT_Vector kern{0, 0};
  if (FT_Get_Kerning(impl_->face, left, right, FT_KERNING_UNSCALED, &kern) != 0) return 0;
  return static_cast<std::int32_t>(std::clamp<FT_Pos>(kern.x, INT32_MIN, INT32_MAX));
}

GlyphCoverage FontFace::render(std::uint32_t glyph, float size, std::int64_t pen_x, std::int64_t baseline,
                               std::uint32_t clip_width, std::uint32_t clip_height) const {
  GlyphCoverage out;
  if (clip_width == 0 || clip_height == 0) return out;
  std::lock_guard lock(impl_->mutex);
  if (!impl_->may_touch(glyph, size, pen_x, baseline, clip_width, clip_height)) return out;
  FT_Face face = impl_->face;
  // The size in 26.6 pixels: FreeType's own resolution for sizes.
  const FT_F26Dot6 char_size = round_sat<FT_F26Dot6>(size * 64.0f);
  if (char_size != impl_->char_size) {
    if (char_size <= 0 || FT_Set_Char_Size(face, 0, char_size, 72, 72) != 0) {
      impl_->char_size = 0;
      return out;
    }
    impl_->char_size = char_size;
  }
  if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return out;
  FT_Outline& outline = face->glyph->outline;
  if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE || outline.n_points == 0) return out;

  // The glyph's pixel box, y upward from the baseline.
  FT_BBox box;
  FT_Outline_Get_CBox(&outline, &box);
  const std::int64_t x0 = floor_pixel(box.xMin), x1 = ceil_pixel(box.xMax);
  const std::int64_t y0 = floor_pixel(box.yMin), y1 = ceil_pixel(box.yMax);
  if (std::max({-x0, x1, -y0, y1}) > kMaxGlyphExtent) return out;

  // The part of that box inside the clip area, in target columns and rows
  // (row r of the target lies between y = baseline - r - 1 and baseline - r).
  pen_x = std::clamp(pen_x, -kMaxPenOffset, kMaxPenOffset);
  baseline = std::clamp(baseline, -kMaxPenOffset, kMaxPenOffset);
  const std::int64_t left = std::max<std::int64_t>(pen_x + x0, 0);
  const std::int64_t right = std::min<std::int64_t>(pen_x + x1, clip_width);
  const std::int64_t top = std::max<std::int64_t>(baseline - y1, 0);
  const std::int64_t bottom = std::min<std::int64_t>(baseline - y0, clip_height);
  if (left >= right || top >= bottom) return out;
  const std::int64_t width = right - left;
  const std::int64_t height = bottom - top;
  out.left = static_cast<std::uint32_t>(left);
  out.top = static_cast<std::uint32_t>(top);
  out.width = static_cast<std::uint32_t>(width);
  out.height = static_cast<std::uint32_t>(height);
  out.coverage.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);

  // Move the outline so that the first tile's bottom-left corner is (0, 0).
  FT_Outline_Translate(&outline, (pen_x - left) * 64, (height + top - baseline) * 64);
  for (std::int64_t tile_left = 0; tile_left < width; tile_left += kTileWidth) {
    if (tile_left > 0) FT_Outline_Translate(&outline, -kTileWidth * 64, 0);
    SpanTarget target{out.coverage.data(), width, tile_left, std::min(kTileWidth, width - tile_left), height};
    FT_Raster_Params params{};
    params.source = &outline;
    params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT | FT_RASTER_FLAG_CLIP;
    params.gray_spans = store_spans;
    params.user = &target;
    params.clip_box = FT_BBox{0, 0, static_cast<FT_Pos>(target.tile_width), static_cast<FT_Pos>(height)};
    FT_Outline_Render(impl_->library, &outline, &params);
  }
  return out;
}

}  // namespace tessaryn
