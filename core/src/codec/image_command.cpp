/*
 * Draws a decoded RGBA picture into a layer's straight-RGBA buffer, scaled nearest-neighbour and
 * blended over what is there. draw_image truncates the target rectangle to whole pixels, clips it
 * to the layer, works out each visible column's source column once, then for each visible row
 * picks one source row and blends pixel by pixel with blend_image_pixel. The saturating
 * truncations keep huge or NaN coordinates from overflowing an integer cast.
 */
#include "codec/image_command.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tessaryn {
namespace {

// Truncation toward zero, saturating at the type's limits; NaN gives 0.
std::int32_t trunc_to_i32(float value) {
  if (std::isnan(value)) return 0;
  // The bounds are compared as floats because casting a float outside the int32 range is
  // undefined; -2^31 is exact in float, and any float below 2^31 casts safely.
  if (value <= -2147483648.0f) return INT32_MIN;
  if (value >= 2147483648.0f) return INT32_MAX;
  return static_cast<std::int32_t>(value);
}

std::uint32_t trunc_to_u32(float value) {
  if (!(value > 0.0f)) return 0;  // negative and NaN
  if (value >= 4294967296.0f) return UINT32_MAX;
  return static_cast<std::uint32_t>(value);
}

std::uint8_t trunc_to_byte(float value) {
  return static_cast<std::uint8_t>(trunc_to_u32(std::fminf(std::fmaxf(value, 0.0f), 255.0f)));
}

std::uint8_t round_to_byte(float value) {
  return static_cast<std::uint8_t>(std::round(std::fminf(std::fmaxf(value, 0.0f), 255.0f)));
}

// The source index of target offset `offset` along a side of `extent` target
// pixels and `source_size` source pixels.
std::uint32_t source_index(std::int64_t offset, float extent, std::uint32_t source_size) {
  // Target 10 wide over a source 4 wide: offsets 0..9 give positions 0, 0.4, 0.8, 1.2, … 3.6, so
  // columns 0,0,0,1,1,2,2,2,3,3; the min keeps rounding from reaching index source_size.
  const float position = (static_cast<float>(offset) / extent) * static_cast<float>(source_size);
  return std::min(source_size - 1, trunc_to_u32(position));
}

void blend_image_pixel(std::uint8_t* dst, const std::uint8_t* src, float opacity) {
  const float sa = static_cast<float>(src[3]) / 255.0f * opacity;
  const float da = static_cast<float>(dst[3]) / 255.0f;
  const float out = (1.0f - sa) * da + sa;
  // Both alphas zero: the pixel stays as it is, and the division below never sees zero.
  if (out <= 0.0f) return;
  const float inverse = 1.0f / out;
  for (int c = 0; c < 3; ++c) {
    const float value = (static_cast<float>(dst[c]) * da * (1.0f - sa) + static_cast<float>(src[c]) * sa) * inverse;
    dst[c] = trunc_to_byte(value);
  }
  dst[3] = round_to_byte(out * 255.0f);
}

}  // namespace

void draw_image(std::uint8_t* pixels, std::uint32_t width, std::uint32_t height, const DecodedImage& image,
                float x, float y, float target_width, float target_height, float opacity) {
  // Kept as 64-bit so that differences such as x1 - x0 cannot overflow when a truncation saturates
  // at an int32 limit.
  const std::int64_t x0 = trunc_to_i32(x);
  const std::int64_t x1 = trunc_to_i32(x + target_width);
  const std::int64_t y0 = trunc_to_i32(y);
  const std::int64_t y1 = trunc_to_i32(y + target_height);
  // Truncation is monotonic, so x0 < x1 implies target_width > 0, and the division in source_index
  // has a positive divisor.
  if (y0 >= y1 || x0 >= x1) return;
  const std::int64_t column_begin = std::max<std::int64_t>(x0, 0);
  const std::int64_t column_end = std::min<std::int64_t>(x1, width);
  const std::int64_t row_begin = std::max<std::int64_t>(y0, 0);
  const std::int64_t row_end = std::min<std::int64_t>(y1, height);
  // Clipped to the layer; a rectangle lying wholly outside it draws nothing.
  if (column_begin >= column_end || row_begin >= row_end) return;

  // The source column of each visible target column, worked out once.
  std::vector<std::uint32_t> source_columns(static_cast<std::size_t>(column_end - column_begin));
  for (std::int64_t c = column_begin; c < column_end; ++c) {
    source_columns[static_cast<std::size_t>(c - column_begin)] = source_index(c - x0, target_width, image.width);
  }
  for (std::int64_t r = row_begin; r < row_end; ++r) {
    const std::uint32_t sy = source_index(r - y0, target_height, image.height);
    // The offset is widened to size_t before multiplying, so large pictures do not wrap in 32
    // bits.
    const std::uint8_t* source_row = image.pixels.data() + std::size_t{sy} * image.width * 4;
    std::uint8_t* target = pixels + (static_cast<std::size_t>(r) * width + static_cast<std::size_t>(column_begin)) * 4;
    // Visible columns are contiguous, so the target pointer simply moves on 4 bytes per pixel.
    for (const std::uint32_t sx : source_columns) {
      blend_image_pixel(target, source_row + std::size_t{sx} * 4, opacity);
      target += 4;
    }
  }
}

}  // namespace tessaryn
