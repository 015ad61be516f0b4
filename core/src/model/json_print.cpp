// The compact and pretty printers, one implementation for both value types
// (Json prints its keys in byte order, OrderedJson in insertion order).
// nlohmann's dump is not used: its float text and its string escapes differ
// from this system's, and it throws on ill-formed UTF-8.

#include <charconv>
#include <cstdint>
#include <string>

#include "tessaryn/utf8.hpp"
#include "tessaryn/json.hpp"

namespace tessaryn {
namespace {

// A byte that needs no attention: printable ASCII other than `"` and `\`.
bool plain_byte(unsigned char b) { return b >= 0x20 && b < 0x80 && b != '"' && b != '\\'; }

// Escapes `"`, `\` and the controls below U+0020 (the five with a letter
// escape by letter, the rest as \u00xx in lower case); every other character,
// DEL and `/` included, is copied as its UTF-8 bytes. An ill-formed byte is
// written as U+FFFD so that the output is always valid UTF-8.
void append_string(std::string& out, std::string_view s) {
  out += '"';
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t run = i;
    while (run < s.size() && plain_byte(static_cast<unsigned char>(s[run]))) ++run;
    out.append(s, i, run - i);
    i = run;
    if (i == s.size()) break;
    const auto b = static_cast<unsigned char>(s[i]);
    if (b >= 0x80) {
      const detail::Utf8Char c = detail::decode_utf8(s, i);
      if (c.length == 0) {
        out += "\xEF\xBF\xBD";
        ++i;
      } else {
        out.append(s, i, c.length);
        i += c.length;
      }
      continue;
    }
    switch (b) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: {
        constexpr char kHex[] = "0123456789abcdef";
        out += "\\u00";
        out += kHex[b >> 4];
        out += kHex[b & 0xF];
      }
    }
    ++i;
  }
  out += '"';
}

template <class Int>
void append_integer(std::string& out, Int n) {
  char buf[24];
  const auto end = std::to_chars(buf, buf + sizeof buf, n).ptr;
  out.append(buf, end);
}

void newline(std::string& out, int indent) {
  out += '\n';
  out.append(static_cast<std::size_t>(indent) * 2, ' ');
}

// indent < 0: compact; otherwise the nesting level of the value's own line.
template <class BasicJson>
void append_value(std::string& out, const BasicJson& value, int indent) {
  using value_t = typename BasicJson::value_t;
  const bool pretty = indent >= 0;
  switch (value.type()) {
    case value_t::null:
    case value_t::discarded:
    case value_t::binary:  // never parsed, never built by this system
      out += "null";
      return;
    case value_t::boolean:
      out += value.template get<bool>() ? "true" : "false";
      return;
    case value_t::number_integer:
      append_integer(out, value.template get<std::int64_t>());
      return;
    case value_t::number_unsigned:
      append_integer(out, value.template get<std::uint64_t>());
      return;
    case value_t::number_float:
      out += float_text(value.template get<double>());
      return;
    case value_t::string:
      append_string(out, value.template get_ref<const std::string&>());
      return;
    case value_t::array: {
      if (value.empty()) {
        out += "[]";
        return;
      }
      out += '[';
      bool first = true;
      for (const auto& element : value) {
        if (!first) out += ',';
        first = false;
        if (pretty) newline(out, indent + 1);
        append_value(out, element, pretty ? indent + 1 : -1);
      }
      if (pretty) newline(out, indent);
      out += ']';
      return;
    }
    case value_t::object: {
      if (value.empty()) {
        out += "{}";
        return;
      }
      out += '{';
      bool first = true;
      for (auto it = value.begin(); it != value.end(); ++it) {
        if (!first) out += ',';
        first = false;
        if (pretty) newline(out, indent + 1);
        append_string(out, it.key());
        out += pretty ? ": " : ":";
        append_value(out, it.value(), pretty ? indent + 1 : -1);
      }
      if (pretty) newline(out, indent);
      out += '}';
      return;
    }
  }
}

template <class BasicJson>
std::string print(const BasicJson& value, int indent) {
  std::string out;
  append_value(out, value, indent);
  return out;
}

}  // namespace

std::string json_compact(const Json& value) { return print(value, -1); }
std::string json_pretty(const Json& value) { return print(value, 0); }
std::string json_compact(const OrderedJson& value) { return print(value, -1); }
std::string json_pretty(const OrderedJson& value) { return print(value, 0); }

}  // namespace tessaryn
