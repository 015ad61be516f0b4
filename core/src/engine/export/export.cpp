// Encoding of a flattened canvas as PNG, JPEG or WebP.

#include "export/export.hpp"

#include <functional>

#include "tessaryn/raster/row_pool.hpp"

namespace tessaryn {

Result<std::vector<std::uint8_t>> encode_flattened(const std::vector<std::uint8_t>& pixels, std::uint32_t width,
                                                   std::uint32_t height, ExportFormat format,
                                                   std::optional<std::uint8_t> quality) {
  const RgbaImage image{pixels, width, height};
  switch (format) {
    case ExportFormat::Png:
      return encode_png(image, [](std::size_t count, const std::function<void(std::size_t, std::size_t)>& body) {
        parallel_rows(count, 1, body);
      });
    case ExportFormat::Jpeg: return encode_jpeg(image, quality.value_or(kDefaultJpegQuality));
    case ExportFormat::Webp: break;
  }
  return encode_webp_lossless(image);
}

}  // namespace tessaryn
