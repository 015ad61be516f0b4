#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "tessaryn/codec.hpp"
#include "tessaryn/result.hpp"

namespace tessaryn {

// `pixels` (width x height, straight RGBA) encoded in `format`; `quality` is
// read for JPEG only (absent: 90).
Result<std::vector<std::uint8_t>> encode_flattened(const std::vector<std::uint8_t>& pixels, std::uint32_t width,
                                                   std::uint32_t height, ExportFormat format,
                                                   std::optional<std::uint8_t> quality);

}  // namespace tessaryn
