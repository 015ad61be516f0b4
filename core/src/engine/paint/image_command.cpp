#include "paint/image_command.hpp"

#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

#include "document/handlers.hpp"
#include "tessaryn/convert.hpp"
#include "tessaryn/raster/composite.hpp"
#include "tessaryn/raster/row_pool.hpp"

namespace tessaryn {
namespace {

// The source index of target offset `offset` along a side of `extent` target
// pixels and `source_size` source pixels; negative and NaN positions give 0.
std::uint32_t source_index(std::int64_t offset, float extent, std::uint32_t source_size) {
  const float position = (static_cast<float>(offset) / extent) * static_cast<float>(source_size);
  return std::min(source_size - 1, trunc_sat<std::uint32_t>(position));
}

// What the rows of one placed picture read.
struct ImageRows {
  const std::uint8_t* pixels;
  std::uint32_t width, height;
  float target_height, opacity;
  std::int64_t top, column_begin;
  std::span<const std::uint32_t> source_columns;
};

// Target rows r_begin .. r_end - 1 of draw_image, from copies of what they
// read (a byte written could otherwise be any of it, read again per pixel).
void draw_image_rows(PixelView target, ImageRows at, std::int64_t r_begin, std::int64_t r_end) {
  for (std::int64_t r = r_begin; r < r_end; ++r) {
    const std::uint32_t sy = source_index(r - at.top, at.target_height, at.height);
    const std::uint8_t* source_row = at.pixels + std::size_t{sy} * at.width * 4;
    std::uint8_t* pixel =
        target.data + target.index(static_cast<std::uint32_t>(at.column_begin), static_cast<std::uint32_t>(r));
    blend_image_row(pixel, source_row, at.source_columns, at.opacity);
  }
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
  // Each target row blends from its own source row alone: the rows go in
  // bands on the row pool, for the same result on any number of threads.
  const ImageRows rows{image.pixels.data(), image.width, image.height, placement.height, placement.opacity,
                       y0, column_begin, source_columns};
  parallel_rows(static_cast<std::size_t>(row_end - row_begin), 16, [&](std::size_t begin, std::size_t end) {
    draw_image_rows(target, rows, row_begin + static_cast<std::int64_t>(begin),
                    row_begin + static_cast<std::int64_t>(end));
  });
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
