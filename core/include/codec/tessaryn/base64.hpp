#pragma once
// Base64 with the standard alphabet (A-Z a-z 0-9 + /) and "=" padding, in its
// one canonical form only.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tessaryn {

// The padded text of `bytes`; empty input gives the empty text.
std::string base64_encode(std::span<const std::uint8_t> bytes);

// Decodes canonical padded base64: the length is a multiple of 4, "=" appears
// only as the last one or two characters, and the bits of the last data
// symbol that carry no data are zero. Any other character (white space, line
// breaks, the URL-safe "-" and "_", a "data:" prefix) makes the text invalid,
// so every byte string has exactly one accepted text. The empty text decodes to
// no bytes.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}  // namespace tessaryn
