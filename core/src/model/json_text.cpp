// Number text, number conversions, value descriptions and the reading-error
// messages built from them.

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include <unicode/uchar.h>

#include "tessaryn/utf8.hpp"
#include "tessaryn/json.hpp"

namespace tessaryn {
namespace {

template <class Int>
std::string decimal(Int n) {
  char buf[24];
  const auto end = std::to_chars(buf, buf + sizeof buf, n).ptr;
  return std::string(buf, end);
}

// Which characters debug_string writes as \u{hex}: those that show no glyph of
// their own or would not be seen for what they are in a message — controls
// (Cc), format characters (Cf), unassigned (Cn) and private-use (Co) code
// points, surrogates (Cs), line and paragraph separators (Zl, Zp), every space
// separator but the plain space (Zs), and combining marks (Mn, Mc, Me, and the
// other grapheme extenders), which would otherwise fuse with the quote or the
// character before them.
bool escaped_in_messages(char32_t c) {
  const auto cp = static_cast<UChar32>(c);
  switch (u_charType(cp)) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_UNASSIGNED:
    case U_PRIVATE_USE_CHAR:
    case U_SURROGATE:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_NON_SPACING_MARK:
    case U_COMBINING_SPACING_MARK:
    case U_ENCLOSING_MARK:
      return true;
    case U_SPACE_SEPARATOR:
      return c != U' ';
    default:
      return u_hasBinaryProperty(cp, UCHAR_GRAPHEME_EXTEND) != 0;
  }
}

void append_code_point_escape(std::string& out, char32_t c) {
  char buf[8];
  const auto end = std::to_chars(buf, buf + sizeof buf, static_cast<std::uint32_t>(c), 16).ptr;
  out += "\\u{";
  out.append(buf, end);
  out += '}';
}

}  // namespace

std::string float_text(double value) {
  if (!std::isfinite(value)) return "null";
  if (value == 0.0) return std::signbit(value) ? "-0.0" : "0.0";

  // Shortest round-trip digits in the form [-]d[.ddd]e(+|-)dd.
  char buf[40];
  const auto end = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific).ptr;
  std::string_view sci(buf, static_cast<std::size_t>(end - buf));
  std::string out;
  if (sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  const std::size_t e = sci.find('e');
  std::string digits(1, sci[0]);
  if (e > 1) digits.append(sci.substr(2, e - 2));
  int exponent = 0;
  std::from_chars(sci.data() + e + 2, sci.data() + sci.size(), exponent);
  if (sci[e + 1] == '-') exponent = -exponent;

  // Plain notation for 1e-5 <= |x| < 1e16, i.e. decimal exponents -5..15.
  if (exponent >= 0 && exponent <= 15) {
    const auto int_digits = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= int_digits) {
      out += digits;
      out.append(int_digits - digits.size(), '0');
      out += ".0";
    } else {
      out.append(digits, 0, int_digits);
      out += '.';
      out.append(digits, int_digits);
    }
  } else if (exponent < 0 && exponent >= -5) {
    out += "0.";
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out += digits;
  } else {
    out += digits[0];
    if (digits.size() > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += 'e';
    out += exponent < 0 ? '-' : '+';
    out += decimal(exponent < 0 ? -exponent : exponent);
  }
  return out;
}

std::optional<float> json_to_f32(const Json& value) {
  switch (value.type()) {
    case Json::value_t::number_unsigned:
      return static_cast<float>(value.get<std::uint64_t>());
    case Json::value_t::number_integer:
      return static_cast<float>(value.get<std::int64_t>());
    case Json::value_t::number_float:
      break;
    default:
      return std::nullopt;
  }
  const double x = value.get<double>();
  if (std::isnan(x)) return std::numeric_limits<float>::quiet_NaN();
  // Round to nearest: magnitudes from FLT_MAX + half an ulp (2^128 - 2^103, a
  // tie that rounds to the even neighbour 2^128) upwards become infinite; those
  // between FLT_MAX and that bound round down to FLT_MAX. Neither reaches the
  // cast, which is undefined for values outside the float range.
  constexpr double kInfinityBound = 0x1p128 - 0x1p103;
  constexpr float kFloatMax = std::numeric_limits<float>::max();
  constexpr float kInfinity = std::numeric_limits<float>::infinity();
  const double magnitude = std::fabs(x);
  if (magnitude >= kInfinityBound) return x < 0 ? -kInfinity : kInfinity;
  if (magnitude > static_cast<double>(kFloatMax)) return x < 0 ? -kFloatMax : kFloatMax;
  return static_cast<float>(x);
}

Result<std::uint32_t> json_to_u32(const Json& value) {
  switch (json_kind(value)) {
    case JsonKind::Unsigned: {
      const auto n = value.get<std::uint64_t>();
      if (n <= std::numeric_limits<std::uint32_t>::max()) return static_cast<std::uint32_t>(n);
      return fail(msg_invalid_value("integer `" + decimal(n) + "`", "u32"));
    }
    case JsonKind::Negative:
      return fail(msg_invalid_value("integer `" + decimal(value.get<std::int64_t>()) + "`", "u32"));
    default:
      return fail(msg_invalid_type(value, "u32"));
  }
}

std::string debug_string(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      switch (byte) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        case '\0': out += "\\0"; break;
        default:
          if (byte < 0x20 || byte == 0x7F) {
            append_code_point_escape(out, byte);
          } else {
            out += static_cast<char>(byte);
          }
      }
      ++i;
      continue;
    }
    const detail::Utf8Char c = detail::decode_utf8(text, i);
    if (c.length == 0) {
      out += "\xEF\xBF\xBD";  // an ill-formed byte reads as U+FFFD, as in lossy decoding
      ++i;
      continue;
    }
    if (escaped_in_messages(c.code_point)) {
      append_code_point_escape(out, c.code_point);
    } else {
      out.append(text.substr(i, c.length));
    }
    i += c.length;
  }
  out += '"';
  return out;
}

std::string describe_json_value(const Json& value) {
  switch (json_kind(value)) {
    case JsonKind::Null:
      return "null";
    case JsonKind::Bool:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case JsonKind::Unsigned:
      return "integer `" + decimal(value.get<std::uint64_t>()) + "`";
    case JsonKind::Negative:
      return "integer `" + decimal(value.get<std::int64_t>()) + "`";
    case JsonKind::Float:
      return "floating point `" + float_text(value.get<double>()) + "`";
    case JsonKind::String:
      return "string " + debug_string(value.get_ref<const std::string&>());
    case JsonKind::Array:
      return "sequence";
    case JsonKind::Object:
      return "map";
  }
  return "null";
}

std::string msg_invalid_type(std::string_view unexpected, std::string_view expected) {
  std::string out = "invalid type: ";
  out += unexpected;
  out += ", expected ";
  out += expected;
  return out;
}

std::string msg_invalid_value(std::string_view unexpected, std::string_view expected) {
  std::string out = "invalid value: ";
  out += unexpected;
  out += ", expected ";
  out += expected;
  return out;
}

std::string msg_invalid_length(std::uint64_t n, std::string_view expected) {
  std::string out = "invalid length " + decimal(n) + ", expected ";
  out += expected;
  return out;
}

std::string msg_missing_field(std::string_view key) {
  std::string out = "missing field `";
  out += key;
  out += '`';
  return out;
}

std::string msg_duplicate_field(std::string_view key) {
  std::string out = "duplicate field `";
  out += key;
  out += '`';
  return out;
}

std::string msg_unknown_variant(std::string_view text, std::span<const std::string_view> names) {
  std::string out = "unknown variant `";
  out += text;
  out += "`, ";
  const auto quoted = [&out](std::string_view name) {
    out += '`';
    out += name;
    out += '`';
  };
  switch (names.size()) {
    case 0:
      out += "there are no variants";
      break;
    case 1:
      out += "expected ";
      quoted(names[0]);
      break;
    case 2:
      out += "expected ";
      quoted(names[0]);
      out += " or ";
      quoted(names[1]);
      break;
    default:
      out += "expected one of ";
      for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out += ", ";
        quoted(names[i]);
      }
  }
  return out;
}

}  // namespace tessaryn
