#pragma once
// UTF-8 decoding for the JSON printers and the message quoting. Texts held in
// JSON values normally come from the parser (valid UTF-8), but values built by
// the program may carry any bytes (a file name read from disk), so both callers
// must cope with ill-formed sequences.

#include <cstddef>
#include <string_view>

namespace tessaryn::detail {

struct Utf8Char {
  char32_t code_point;
  std::size_t length;  // 0: no well-formed sequence starts here
};

// Decodes the sequence starting at s[i] (i < s.size()) by the well-formed
// table of Unicode 3.9: no overlong forms, no surrogates, nothing above
// U+10FFFF.
inline Utf8Char decode_utf8(std::string_view s, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b0 = byte(i);
  if (b0 < 0x80) return {b0, 1};
  std::size_t length = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  char32_t cp = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return {0, 0};
  }
  if (s.size() - i < length) return {0, 0};
  for (std::size_t k = 1; k < length; ++k) {
    const unsigned char b = byte(i + k);
    const unsigned char min = k == 1 ? lo : 0x80;
    const unsigned char max = k == 1 ? hi : 0xBF;
    if (b < min || b > max) return {0, 0};
    cp = (cp << 6) | (b & 0x3F);
  }
  return {cp, length};
}

}  // namespace tessaryn::detail
