#include "paint/image_command.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "document/handlers.hpp"
#include "tessaryn/convert.hpp"

namespace tessaryn {
namespace {

// The source index of target offset `offset` along a side of `extent` target
// pixels and `source_size` source pixels; negative and NaN positions give 0.
std::uint32_t source_index(std::int64_t offset, float extent, std::uint32_t source_size) {
  const float position = (static_cast<float>(offset) / extent) * static_cast<float>(source_size);
  return std::min(source_size - 1, trunc_sat<std::uint32_t>(position));
}

void blend_image_pixel(std::uint8_t* dst, const std::uint8_t* src, float opacity) {
  const float sa = static_cast<float>(src[3]) / 255.0f * opacity;
  if (sa == 1.0f) {
    // out = 1 and each colour is (dst * da * 0 + src * 1) * 1: the source, exactly.
    dst[0] = src[0], dst[1] = src[1], dst[2] = src[2], dst[3] = 255;
    return;
  }
  const float da = static_cast<float>(dst[3]) / 255.0f;
  const float out = (1.0f - sa) * da + sa;
  if (out <= 0.0f) return;
  const float inverse = 1.0f / out;
  for (int c = 0; c < 3; ++c) {
    const float value = (static_cast<float>(dst[c]) * da * (1.0f - sa) + static_cast<float>(src[c]) * sa) * inverse;
    dst[c] = trunc_sat<std::uint8_t>(value);  // saturating: clamps to 0..255
  }
  dst[3] = round_sat<std::uint8_t>(out * 255.0f);
}

}  // namespace

void draw_image(PixelView target, const DecodedImage& image, const Image& placement) {
  const std::int64_t x0 = trunc_sat<std::int32_t>(placement.x);
  const std::int64_t x1 = trunc_sat<std::int32_t>(placement.x + placement.width);
  const std::int64_t y0 = trunc_sat<std::int32_t>(placement.y);
  const std::int64_t y1 = trunc_sat<std::int32_t>(placement.y + placement.height);
  if (y0 >= y1 || x0 >= x1) return;
  const std::int64_t column_begin = std::max<std::int64_t>(x0, 0);
  const std::int64_t column_end = std::min<std::int64_t>(x1, target.width);
  const std::int64_t row_begin = std::max<std::int64_t>(y0, 0);
  const std::int64_t row_end = std::min<std::int64_t>(y1, target.height);
  if (column_begin >= column_end || row_begin >= row_end) return;

  // The source column of each visible target column, worked out once.
  std::vector<std::uint32_t> source_columns(static_cast<std::size_t>(column_end - column_begin));
  for (std::int64_t c = column_begin; c < column_end; ++c) {
    source_columns[static_cast<std::size_t>(c - column_begin)] = source_index(c - x0, placement.width, image.width);
  }
  for (std::int64_t r = row_begin; r < row_end; ++r) {
    const std::uint32_t sy = source_index(r - y0, placement.height, image.height);
    const std::uint8_t* source_row = image.pixels.data() + std::size_t{sy} * image.width * 4;
    std::uint8_t* pixel = target.data + target.index(static_cast<std::uint32_t>(column_begin), static_cast<std::uint32_t>(r));
    for (const std::uint32_t sx : source_columns) {
      blend_image_pixel(pixel, source_row + std::size_t{sx} * 4, placement.opacity);
      pixel += 4;
    }
  }
}

// The picture is decoded before the layer is looked up, so bad data is
// reported even when the active layer is missing. Nothing is cached: a replay
// decodes it again.
Result<void> handle(Canvas& canvas, const Image& command) {
  const auto image = decode_image_data(command.data);
  if (!image) return fail(kImageDecodeFailed);
  auto target = CanvasInternals::active_pixels(canvas);
  if (!target) return std::unexpected(target.error());
  draw_image(*target, *image, command);
  return {};
}

// Decodes the picture as the handler does: its pixels are read, not drawn.
bool check(ReplayProbe& probe, const Image& command) {
  return probe.has_active_layer() && decode_image_data(command.data).has_value();
}

}  // namespace tessaryn
