#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "tessaryn/codec.hpp"
#include "tessaryn/raster/composite.hpp"
#include "tessaryn/result.hpp"

namespace tessaryn {

// `pixels` (width x height, straight RGBA) encoded in `format`; `quality` is
// read for JPEG only (absent: 90).
Result<std::vector<std::uint8_t>> encode_flattened(const std::vector<std::uint8_t>& pixels, std::uint32_t width,
                                                   std::uint32_t height, ExportFormat format,
                                                   std::optional<std::uint8_t> quality);

// The PNG encode_flattened gives for the flattening of `layers` (width x
// height), each band of rows flattened by the thread that encodes it, so it
// is still in the cache, and the flattened image never held whole.
Result<std::vector<std::uint8_t>> encode_png_flattening(std::span<const LayerPixels> layers, std::uint32_t width,
                                                       std::uint32_t height);

}  // namespace tessaryn
