// Encoding of a flattened canvas as PNG, JPEG or WebP.

#include "export/export.hpp"

#include <functional>

#include "tessaryn/raster/composite.hpp"
#include "tessaryn/raster/row_pool.hpp"

namespace tessaryn {

namespace {

// Wraps parallel_rows as the std::function the PNG encoders take, so they can split `count` units
// across the pool; the body gets a begin and an end of each range, as in fill_pixels.
void run_on_pool(std::size_t count, const std::function<void(std::size_t, std::size_t)>& body) {
  parallel_rows(count, 1, body);
}

}  // namespace

Result<std::vector<std::uint8_t>> encode_flattened(const std::vector<std::uint8_t>& pixels, std::uint32_t width,
                                                   std::uint32_t height, ExportFormat format,
                                                   std::optional<std::uint8_t> quality) {
  const RgbaImage image{pixels, width, height};
  // WebP breaks out to the return after the switch, so any format value that is none of the three
  // cases is also encoded as lossless WebP.
  switch (format) {
    case ExportFormat::Png: return encode_png(image, run_on_pool);
    case ExportFormat::Jpeg: return encode_jpeg(image, quality.value_or(kDefaultJpegQuality));
    case ExportFormat::Webp: break;
  }
  return encode_webp_lossless(image);
}

Result<std::vector<std::uint8_t>> encode_png_flattening(std::span<const LayerPixels> layers, std::uint32_t width,
                                                       std::uint32_t height) {
  // The callback fills `count` rows from row `first` into `out`; it holds `layers` and `width` by
  // reference, so `rows` is used only within this call.
  const RgbaRows rows{width, height, [&](std::size_t first, std::size_t count, std::uint8_t* out) {
                        flatten_layer_rows(out, layers, width, first, count);
                      }};
  return encode_png_rows(rows, run_on_pool);
}

}  // namespace tessaryn
