#pragma once
// The bytes of the three font files built into the program.

#include <cstdint>
#include <span>

namespace tessaryn {

// Inter Regular and Inter Bold (OpenType, CFF outlines).
std::span<const std::uint8_t> inter_regular_file();
std::span<const std::uint8_t> inter_bold_file();
// The Noto Sans CJK Regular collection; its face kNotoSimplifiedChineseFace is
// the Simplified Chinese one.
std::span<const std::uint8_t> noto_cjk_file();
inline constexpr long kNotoSimplifiedChineseFace = 2;

}  // namespace tessaryn
