// Colour text: leading '#'s, then 3 or 6 bytes read as hexadecimal pairs
// (short form: each byte doubled). A pair is read like an unsigned integer
// text with an optional leading '+', so "+a" is 10 while "a+" and "++" are
// bad digits.

#include <optional>
#include <string>

#include "tessaryn/commands.hpp"

namespace tessaryn {
namespace {

std::optional<int> hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return std::nullopt;
}

std::optional<std::uint8_t> read_pair(char first, char second) {
  auto low = hex_digit(second);
  if (!low) return std::nullopt;
  if (first == '+') return static_cast<std::uint8_t>(*low);
  auto high = hex_digit(first);
  if (!high) return std::nullopt;
  return static_cast<std::uint8_t>(*high * 16 + *low);
}

}  // namespace

Result<Rgb> parse_color(std::string_view text) {
  std::string_view rest = text.substr(std::min(text.find_first_not_of('#'), text.size()));
  if (rest.size() != 3 && rest.size() != 6) return fail(EngineError::invalid_color(std::string(text)));
  const bool short_form = rest.size() == 3;
  std::uint8_t channels[3];
  for (std::size_t i = 0; i < 3; ++i) {
    char first = short_form ? rest[i] : rest[2 * i];
    char second = short_form ? rest[i] : rest[2 * i + 1];
    auto value = read_pair(first, second);
    if (!value) return fail("invalid digit found in string");
    channels[i] = *value;
  }
  return Rgb{channels[0], channels[1], channels[2]};
}

}  // namespace tessaryn
