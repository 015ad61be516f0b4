#pragma once
// Base64 with the standard alphabet (A-Z a-z 0-9 + /) and "=" padding, in its
// one canonical form only.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tessaryn {

// The padded text of `bytes`; empty input gives the empty text.
std::string base64_encode(std::span<const std::uint8_t> bytes);
// The same, a group at a time: the routine base64_encode must agree with.
std::string base64_encode_literal(std::span<const std::uint8_t> bytes);

// The length of the padded text of `bytes` bytes.
constexpr std::size_t base64_length(std::size_t bytes) { return (bytes + 2) / 3 * 4; }

// Writes the padded text of the pieces joined in order to `out`, which holds
// base64_length of their total size: base64_encode of the joined bytes,
// without joining them.
void base64_encode_into(std::span<const std::span<const std::uint8_t>> pieces, char* out);

// Whether `text` is exactly the padded text of the pieces joined in order,
// encoded a window at a time so that neither the joined bytes nor the whole
// text are made. As every byte string has one accepted text, this holds
// exactly when base64_decode(text) gives the joined pieces.
bool base64_is_text_of(std::string_view text, std::span<const std::span<const std::uint8_t>> pieces);

// Decodes canonical padded base64: the length is a multiple of 4, "=" appears
// only as the last one or two characters, and the bits of the last data
// symbol that carry no data are zero. Any other character (white space, line
// breaks, the URL-safe "-" and "_", a "data:" prefix) makes the text invalid,
// so every byte string has exactly one accepted text. The empty text decodes to
// no bytes.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);
// The same, a symbol at a time: the routine base64_decode must agree with.
std::optional<std::vector<std::uint8_t>> base64_decode_literal(std::string_view text);

}  // namespace tessaryn
