#pragma once
// The JSON layer: nlohmann's value type and parser, with this system's own
// number classification, number text, value descriptions and printers.
//
// `Json` keeps object keys in byte order (std::map with std::string keys) and
// one value per key (the parser keeps the last of repeated keys). `OrderedJson`
// keeps members in insertion order, for documents whose member order is fixed
// (the project file, the protocol envelope).

#include <concepts>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "tessaryn/result.hpp"

namespace tessaryn {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// Deepest nesting of arrays and objects that parse_json accepts.
inline constexpr int kMaxJsonDepth = 128;

// What kind of JSON value this is. Numbers come in three kinds: an integer
// 0..2^64-1, an integer -2^63..-1, and a float (anything written with a
// fraction or an exponent, any integer outside those ranges, and `-0`).
enum class JsonKind { Null, Bool, Unsigned, Negative, Float, String, Array, Object };
JsonKind json_kind(const Json& value);

// Parses one JSON document (surrounding white space allowed, nothing else after
// it). `-0` reads as the float -0.0; nesting deeper than kMaxJsonDepth fails.
// The error message is a short description of the first fault.
Result<Json> parse_json(std::string_view text);
// The four bytes JSON allows between tokens.
inline bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
// Whether parse_json accepts `text`, found without building its value.
bool is_json_text(std::string_view text);

// A piece of a text: its first byte's offset and its length.
struct TextSpan {
  std::size_t offset = 0;
  std::size_t length = 0;
  bool operator==(const TextSpan&) const = default;
};
struct ArrayAtPath {
  TextSpan array;
  std::vector<TextSpan> elements;
};
// The same, and when `text` is accepted and the member reached from the top
// through the object keys of `path` (the last of repeated keys, as the parser
// keeps) is an array, `found` gets its span and the spans of its elements.
bool is_json_text(std::string_view text, std::span<const std::string_view> path, std::optional<ArrayAtPath>& found);

// Number text: the shortest digits that read back as the same double; plain
// with at least one digit after the point when 1e-5 <= |x| < 1e16 ("1.0",
// "0.30000001192092896", "0.00001"), otherwise "1e+16" / "2.5e-7" form; zero
// is "0.0" or "-0.0"; NaN and infinities are "null".
std::string float_text(double value);

// A number value as a 32-bit float: integers convert directly to the nearest
// float, floats narrow to the nearest float keeping their sign, and a double
// beyond the float range becomes +-infinity. Not a number: nullopt.
std::optional<float> json_to_f32(const Json& value);

// An unsigned-integer field: a JSON integer 0..4294967295, else the reading
// message ("invalid value: integer `-1`, expected u32", "invalid type:
// floating point `3.0`, expected u32", ...).
Result<std::uint32_t> json_to_u32(const Json& value);

// A text as the reading messages quote it, double quotes included (the
// `string ` word is describe_json_value's): \" \\ \t \r \n \0, and \u{hex}
// for other non-printable characters and combining marks.
std::string debug_string(std::string_view text);

// How a reading message names a value it did not expect: "null",
// "boolean `true`", "integer `-5`", "floating point `20.0`",
// "string \"...\"", "sequence", "map".
std::string describe_json_value(const Json& value);

// Reading-error message builders, shared by every reader of the system.
std::string msg_invalid_type(std::string_view unexpected, std::string_view expected);
// A template so that a text argument never converts to Json and picks this one.
template <std::same_as<Json> J>
std::string msg_invalid_type(const J& found, std::string_view expected) {
  return msg_invalid_type(describe_json_value(found), expected);
}
std::string msg_invalid_value(std::string_view unexpected, std::string_view expected);
std::string msg_invalid_length(std::uint64_t n, std::string_view expected);
std::string msg_missing_field(std::string_view key);
std::string msg_duplicate_field(std::string_view key);
// `names` in declaration order: "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string msg_unknown_variant(std::string_view text, std::span<const std::string_view> names);

// Printers. Compact: no white space at all. Pretty: two-space indent, ": "
// after keys, "{}" and "[]" for empty containers, no final line feed. Strings
// escape \" \\ \b \f \n \r \t and other controls as \u00xx; everything else is
// raw UTF-8. Floats use float_text (non-finite floats print as null).
std::string json_compact(const Json& value);
std::string json_pretty(const Json& value);
std::string json_compact(const OrderedJson& value);
std::string json_pretty(const OrderedJson& value);

}  // namespace tessaryn
