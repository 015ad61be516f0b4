// Parsing: nlohmann's parser behind a pre-pass that caps the nesting depth and
// makes the literal `-0` a float, and the number classification.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tessaryn/json.hpp"

namespace tessaryn {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A `-` opens a number token only after a structural character, white space or
// the start of the text; elsewhere (`1e-0`) it belongs to a number already open
// or the text is malformed anyway.
bool opens_token(std::string_view text, std::size_t i) {
  if (i == 0) return true;
  switch (text[i - 1]) {
    case '[': case '{': case ',': case ':':
    case ' ': case '\t': case '\n': case '\r':
      return true;
    default:
      return false;
  }
}

// The whole number token at i is exactly `-0`: nothing of a fraction, an
// exponent or further digits follows. (`-01` is left for the parser to refuse.)
bool is_negative_zero(std::string_view text, std::size_t i) {
  if (i + 1 >= text.size() || text[i + 1] != '0' || !opens_token(text, i)) return false;
  if (i + 2 == text.size()) return true;
  const char next = text[i + 2];
  return next != '.' && next != 'e' && next != 'E' && !is_digit(next);
}

struct PrePass {
  bool too_deep = false;
  std::vector<std::size_t> negative_zeros;  // offsets of the `0` in each `-0`
};

// One pass over the bytes outside strings. The bracket count equals the true
// nesting depth for every well-formed text, so no valid document within the cap
// is refused, and a hostile line nested a million levels stops at level
// kMaxJsonDepth + 1 before the parser builds anything.
PrePass scan(std::string_view text) {
  PrePass result;
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        break;
      case '[':
      case '{':
        if (++depth > kMaxJsonDepth) {
          result.too_deep = true;
          return result;
        }
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;
        break;
      case '-':
        if (is_negative_zero(text, i)) result.negative_zeros.push_back(i + 1);
        break;
      default:
        break;
    }
  }
  return result;
}

// nlohmann's messages open with "[json.exception.parse_error.101] "; the rest
// ("parse error at line 1, column 4: syntax error ...") is the description.
// Its "; last read: '<token>'" clause is dropped: the token can be a whole
// megabyte-long string, with raw control bytes, and the column already says
// where the fault is.
std::string tidy_message(const char* what) {
  std::string_view message(what);
  if (message.starts_with("[json.exception.")) {
    const std::size_t end = message.find("] ");
    if (end != std::string_view::npos) message.remove_prefix(end + 2);
  }
  // "number overflow parsing '<token>'" (a finite-looking number beyond the
  // double range) quotes a token of any length.
  if (message.starts_with("number overflow")) return "number out of range";
  constexpr std::string_view kLastRead = "; last read: '";
  const std::size_t clause = message.find(kLastRead);
  if (clause == std::string_view::npos) return std::string(message);
  std::string out(message.substr(0, clause));
  const std::size_t expected = message.rfind("'; expected ");
  if (expected != std::string_view::npos && expected >= clause + kLastRead.size()) {
    out.append(message.substr(expected + 1));
  }
  return out;
}

Result<Json> parse_with_nlohmann(std::string_view text) {
  try {
    return Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/true,
                       /*ignore_comments=*/false);
  } catch (const std::exception& error) {
    return fail(tidy_message(error.what()));
  }
}

// nlohmann's lexer takes a NUL byte outside a string for the end of the input,
// so a whole JSON text followed by a NUL and anything at all parses. A NUL is
// neither white space nor part of any token: the text is refused at that
// byte, in the parser's own form (lines counted by line feeds, columns from 1).
// A NUL inside a string never gets here: the parser refuses it as a control
// character.
Result<void> refuse_nul_after_text(std::string_view text) {
  const std::size_t nul = text.find('\0');
  if (nul == std::string_view::npos) return {};
  const std::string_view before = text.substr(0, nul);
  const std::size_t line_start = before.rfind('\n');
  const std::size_t line = 1 + static_cast<std::size_t>(std::ranges::count(before, '\n'));
  const std::size_t column = nul - (line_start == std::string_view::npos ? 0 : line_start + 1) + 1;
  return fail("parse error at line " + std::to_string(line) + ", column " + std::to_string(column) +
              ": syntax error while parsing value - unexpected NUL byte; expected end of input");
}

Result<Json> parse_checked(std::string_view text) {
  Result<Json> parsed = parse_with_nlohmann(text);
  if (!parsed) return parsed;
  if (Result<void> whole = refuse_nul_after_text(text); !whole) return std::unexpected(whole.error());
  return parsed;
}

}  // namespace

namespace {

// A recogniser of exactly the texts parse_json accepts, at a fraction of its
// cost: nothing is built, and a number is converted only when it could lie
// beyond the double range (the parser's one check on a number's value).
class Recogniser {
 public:
  Recogniser(std::string_view text, std::span<const std::string_view> path) : text_(text), path_(path) {}

  bool text() {
    space();
    if (!value(1, path_.empty() ? kOffPath : 0)) return false;
    space();
    return i_ == text_.size();
  }

  std::optional<ArrayAtPath> found() && { return std::move(found_); }

 private:
  bool at(char c) const { return i_ < text_.size() && text_[i_] == c; }
  unsigned char byte() const { return i_ < text_.size() ? static_cast<unsigned char>(text_[i_]) : 0; }
  bool digit() const { return i_ < text_.size() && is_digit(text_[i_]); }
  void space() {
    while (i_ < text_.size() && is_json_space(text_[i_])) ++i_;
  }

  // `level`: how many keys of the path lead to this value, or kOffPath.
  bool value(int depth, std::size_t level) {
    if (i_ >= text_.size()) return false;
    if (level == path_.size()) {
      // The member the path names: a later one replaces an earlier one.
      found_.reset();
      if (text_[i_] == '[') {
        found_.emplace();
        found_->array.offset = i_;
        if (!container(depth, ']', false, level)) return false;
        found_->array.length = i_ - found_->array.offset;
        return true;
      }
    }
    switch (text_[i_]) {
      case '{':
        return container(depth, '}', true, level);
      case '[':
        return container(depth, ']', false, kOffPath);
      case '"':
        return string();
      case 't':
        return literal("true");
      case 'f':
        return literal("false");
      case 'n':
        return literal("null");
      default:
        return number();
    }
  }

  bool container(int depth, char close, bool object, std::size_t level) {
    if (depth > kMaxJsonDepth) return false;
    // The elements of the array the path names are kept.
    const bool keep = !object && level == path_.size();
    ++i_;
    space();
    if (at(close)) {
      ++i_;
      return true;
    }
    while (true) {
      std::size_t next = kOffPath;
      if (object) {
        const std::size_t key = i_;
        if (!at('"') || !string()) return false;
        if (level < path_.size() && names(text_.substr(key, i_ - key), path_[level])) {
          next = level + 1;
          found_.reset();  // this member replaces any earlier one of its name
        }
        space();
        if (!at(':')) return false;
        ++i_;
        space();
      }
      const std::size_t start = i_;
      if (!value(depth + 1, next)) return false;
      if (keep) found_->elements.push_back(TextSpan{start, i_ - start});
      space();
      if (at(close)) {
        ++i_;
        return true;
      }
      if (!at(',')) return false;
      ++i_;
      space();
    }
  }

  bool literal(std::string_view word) {
    if (text_.substr(i_, word.size()) != word) return false;
    i_ += word.size();
    return true;
  }

  bool number() {
    const std::size_t start = i_;
    if (at('-')) ++i_;
    if (at('0')) {
      ++i_;
    } else if (digit()) {
      while (digit()) ++i_;
    } else {
      return false;
    }
    const std::size_t integer_digits = i_ - start - (text_[start] == '-' ? 1 : 0);
    if (at('.')) {
      ++i_;
      if (!digit()) return false;
      while (digit()) ++i_;
    }
    bool exponent = false;
    if (at('e') || at('E')) {
      exponent = true;
      ++i_;
      if (at('+') || at('-')) ++i_;
      if (!digit()) return false;
      while (digit()) ++i_;
    }
    // Below 10^308 without an exponent a number is finite; otherwise it is
    // read as the parser reads it, and one beyond the range fails there.
    if (!exponent && integer_digits < 309) return true;
    const std::string token(text_.substr(start, i_ - start));
    return std::isfinite(std::strtod(token.c_str(), nullptr));
  }

  bool hex4(unsigned& out) {
    out = 0;
    for (int k = 0; k < 4; ++k, ++i_) {
      const char c = i_ < text_.size() ? text_[i_] : '\0';
      unsigned d;
      if (c >= '0' && c <= '9') {
        d = static_cast<unsigned>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        d = static_cast<unsigned>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        d = static_cast<unsigned>(c - 'A' + 10);
      } else {
        return false;
      }
      out = out * 16 + d;
    }
    return true;
  }

  // `count` continuation bytes, the first within [low, high].
  bool continuation(int count, unsigned char low, unsigned char high) {
    for (int k = 0; k < count; ++k, ++i_) {
      const unsigned char b = byte();
      if (i_ >= text_.size() || b < (k == 0 ? low : 0x80) || b > (k == 0 ? high : 0xBF)) return false;
    }
    return true;
  }

  bool string() {
    ++i_;  // the opening quote
    while (true) {
      if (i_ >= text_.size()) return false;
      const unsigned char c = byte();
      ++i_;
      if (c == '"') return true;
      if (c < 0x20) return false;
      if (c == '\\') {
        const char e = i_ < text_.size() ? text_[i_] : '\0';
        ++i_;
        if (e == 'u') {
          unsigned unit;
          if (!hex4(unit)) return false;
          if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
          if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (!at('\\') || i_ + 1 >= text_.size() || text_[i_ + 1] != 'u') return false;
            i_ += 2;
            if (!hex4(unit) || unit < 0xDC00 || unit > 0xDFFF) return false;
          }
        } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos || e == '\0') {
          return false;
        }
        continue;
      }
      if (c < 0x80) continue;
      bool ok;
      if (c >= 0xC2 && c <= 0xDF) {
        ok = continuation(1, 0x80, 0xBF);
      } else if (c == 0xE0) {
        ok = continuation(2, 0xA0, 0xBF);
      } else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) {
        ok = continuation(2, 0x80, 0xBF);
      } else if (c == 0xED) {
        ok = continuation(2, 0x80, 0x9F);
      } else if (c == 0xF0) {
        ok = continuation(3, 0x90, 0xBF);
      } else if (c >= 0xF1 && c <= 0xF3) {
        ok = continuation(3, 0x80, 0xBF);
      } else if (c == 0xF4) {
        ok = continuation(3, 0x80, 0x8F);
      } else {
        ok = false;
      }
      if (!ok) return false;
    }
  }

  // A key's text (quotes included) is `name`, escapes and all.
  static bool names(std::string_view key, std::string_view name) {
    if (key.substr(1, key.size() - 2) == name) return true;
    if (key.find('\\') == std::string_view::npos) return false;
    Result<Json> unescaped = parse_json(key);
    return unescaped && unescaped->get_ref<const std::string&>() == name;
  }

  static constexpr std::size_t kOffPath = static_cast<std::size_t>(-1);
  std::string_view text_;
  std::span<const std::string_view> path_;
  std::size_t i_ = 0;
  std::optional<ArrayAtPath> found_;
};

}  // namespace

bool is_json_text(std::string_view text) { return Recogniser(text, {}).text(); }

bool is_json_text(std::string_view text, std::span<const std::string_view> path, std::optional<ArrayAtPath>& found) {
  Recogniser recogniser(text, path);
  const bool whole = recogniser.text();
  found = whole ? std::move(recogniser).found() : std::nullopt;
  return whole;
}

JsonKind json_kind(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return JsonKind::Null;
    case Json::value_t::boolean:
      return JsonKind::Bool;
    case Json::value_t::number_unsigned:
      return JsonKind::Unsigned;
    case Json::value_t::number_integer:
      return value.get<std::int64_t>() >= 0 ? JsonKind::Unsigned : JsonKind::Negative;
    case Json::value_t::number_float:
      return JsonKind::Float;
    case Json::value_t::string:
      return JsonKind::String;
    case Json::value_t::array:
      return JsonKind::Array;
    case Json::value_t::object:
      return JsonKind::Object;
    case Json::value_t::binary:  // never parsed; a byte array if the program builds one
      return JsonKind::Array;
    case Json::value_t::discarded:
      return JsonKind::Null;
  }
  return JsonKind::Null;
}

Result<Json> parse_json(std::string_view text) {
  // The JSON grammar has no byte-order mark; nlohmann would skip one silently.
  if (text.starts_with("\xEF\xBB\xBF")) {
    return fail("parse error at line 1, column 1: a byte-order mark is not JSON");
  }
  const PrePass pre = scan(text);
  if (pre.too_deep) {
    return fail("nesting deeper than " + std::to_string(kMaxJsonDepth) + " levels");
  }
  if (pre.negative_zeros.empty()) return parse_checked(text);

  // nlohmann reads `-0` as the integer 0; `-0.0` is the same token as a float.
  // Appending ".0" keeps every token boundary, so the copy is well-formed
  // exactly when the original is; a failure is reported from the original so
  // that line and column point into the caller's text.
  std::string copy;
  copy.reserve(text.size() + 2 * pre.negative_zeros.size());
  std::size_t from = 0;
  for (const std::size_t zero : pre.negative_zeros) {
    copy.append(text.substr(from, zero + 1 - from));
    copy.append(".0");
    from = zero + 1;
  }
  copy.append(text.substr(from));
  Result<Json> parsed = parse_checked(copy);
  if (parsed) return parsed;
  Result<Json> original = parse_checked(text);
  return original ? std::move(parsed) : std::move(original);
}

}  // namespace tessaryn
