// Reading a path command straight from its text. A path of a million segments
// costs a million small objects as a parsed tree, each a map of strings; read
// here, a segment in its plain form costs a scan of its bytes. Anything else
// is left to the tree readers, which give every message.

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include "field_table.hpp"
#include "tessaryn/command_json.hpp"
#include "tessaryn/commands.hpp"
#include "tessaryn/json.hpp"

namespace tessaryn {
namespace model {
namespace {

// The most members a plain segment has: its "type" and the six numbers of a
// cubic_to.
constexpr std::size_t kMaxPlainMembers = 7;

struct Member {
  std::string_view key;
  std::string_view value;  // a text's content without its quotes, or a number token
  bool text = false;
};

// A scanner of one object, in a text known to be JSON, whose keys are texts
// without escapes and whose values are such texts or numbers; it gives up
// (false) on anything else. Being JSON, a number needs no checking here: it
// ends where its characters do.
class PlainObject {
 public:
  explicit PlainObject(std::string_view text) : text_(text) {}

  bool read(std::array<Member, kMaxPlainMembers>& members, std::size_t& count) {
    count = 0;
    space();
    if (!take('{')) return false;
    space();
    if (take('}')) return true;
    while (true) {
      if (count == members.size()) return false;
      Member& member = members[count++];
      if (!plain_text(member.key)) return false;
      space();
      take(':');
      space();
      if (at('"')) {
        member.text = true;
        if (!plain_text(member.value)) return false;
      } else if (!number(member.value)) {
        return false;
      }
      space();
      if (take('}')) return true;
      take(',');
      space();
    }
  }

 private:
  bool at(char c) const { return i_ < text_.size() && text_[i_] == c; }
  bool take(char c) {
    if (!at(c)) return false;
    ++i_;
    return true;
  }
  void space() {
    while (i_ < text_.size() && is_json_space(text_[i_])) ++i_;
  }

  // A text without escapes; its content goes to `out`.
  bool plain_text(std::string_view& out) {
    if (!take('"')) return false;
    const std::size_t end = text_.find_first_of("\\\"", i_);
    if (end == std::string_view::npos || text_[end] != '"') return false;
    out = text_.substr(i_, end - i_);
    i_ = end + 1;
    return true;
  }

  // A number token (false for any other value).
  bool number(std::string_view& out) {
    const std::size_t end = std::min(text_.find_first_not_of("0123456789+-.eE", i_), text_.size());
    if (end == i_) return false;
    out = text_.substr(i_, end - i_);
    i_ = end;
    return true;
  }

  std::string_view text_;
  std::size_t i_ = 0;
};

// The value parse_json gives a number token: an integer in the 64-bit ranges
// as an integer, `-0` and anything with a fraction or an exponent as a double.
// nullopt where the two might differ (an integer beyond the 64-bit ranges,
// which the parser reads as a double; a double beyond the range, which it
// refuses), left to the parser.
std::optional<Json> number_value(std::string_view token) {
  const char* first = token.data();
  const char* last = token.data() + token.size();
  if (token == "-0") return Json(-0.0);
  if (token.find_first_of(".eE") == std::string_view::npos) {
    if (token.front() == '-') {
      std::int64_t n = 0;
      const auto [end, error] = std::from_chars(first, last, n);
      if (error != std::errc() || end != last) return std::nullopt;
      return Json(n);
    }
    std::uint64_t n = 0;
    const auto [end, error] = std::from_chars(first, last, n);
    if (error != std::errc() || end != last) return std::nullopt;
    return Json(n);
  }
  double x = 0.0;
  const auto [end, error] = std::from_chars(first, last, x);
  if (error != std::errc() || end != last) return std::nullopt;
  return Json(x);
}

// Record R read from members that name each of its fields once, as numbers,
// and nothing else: what the tree reader gives for them.
template <class R>
std::optional<R> plain_record(std::span<const Member> members) {
  constexpr std::size_t n = field_count<R>;
  if (members.size() != n) return std::nullopt;
  R out{};
  std::array<bool, n> seen{};
  for (const Member& member : members) {
    const std::size_t i = match_field<R>(member.key);
    if (i == n || seen[i] || member.text) return std::nullopt;
    seen[i] = true;
    const std::optional<Json> value = number_value(member.value);
    if (!value) return std::nullopt;
    const std::optional<float> number = json_to_f32(*value);
    if (!number) return std::nullopt;
    with_field<R, bool>(i, [&](const auto& field) {
      out.*field.member = *number;
      return true;
    });
  }
  return out;
}

template <std::size_t... I>
std::optional<PathSegment> plain_segment_of(std::size_t tag, std::span<const Member> body, std::index_sequence<I...>) {
  std::optional<PathSegment> out;
  (void)((tag == I ? (out = plain_record<std::variant_alternative_t<I, PathSegment>>(body).transform(
                          [](auto record) { return PathSegment(std::in_place_index<I>, record); }),
                      true)
                   : false) ||
         ...);
  return out;
}

// A segment in its plain form: {"type": name} with each field of that segment
// once as a number, members in any order. `text` is known to be JSON.
std::optional<PathSegment> plain_segment(std::string_view text) {
  std::array<Member, kMaxPlainMembers> members;
  std::size_t count = 0;
  if (!PlainObject(text).read(members, count) || count == 0) return std::nullopt;
  // The tag first, then the fields in the order written.
  std::size_t type = count;
  for (std::size_t k = 0; k < count; ++k) {
    if (members[k].key != "type") continue;
    if (type != count || !members[k].text) return std::nullopt;
    type = k;
  }
  if (type == count) return std::nullopt;
  const auto tag = std::find(kPathSegmentTags.begin(), kPathSegmentTags.end(), members[type].value);
  if (tag == kPathSegmentTags.end()) return std::nullopt;
  std::swap(members[type], members[count - 1]);
  return plain_segment_of(static_cast<std::size_t>(tag - kPathSegmentTags.begin()),
                          std::span<const Member>(members.data(), count - 1),
                          std::make_index_sequence<std::variant_size_v<PathSegment>>{});
}

std::vector<PathSegment>* segments_of(DrawCommand& command) {
  if (auto* shape = std::get_if<PathShape>(&command)) return &shape->segments;
  if (auto* stroke = std::get_if<PathStroke>(&command)) return &stroke->segments;
  return nullptr;
}

}  // namespace
}  // namespace model

std::optional<DrawCommand> path_command_from_text(std::string_view text) {
  using namespace model;
  static constexpr std::array<std::string_view, 1> kSegmentsPath{"segments"};
  // Most commands are no path: they are passed over at the cost of a search.
  if (text.find("\"segments\"") == std::string_view::npos) return std::nullopt;
  std::optional<ArrayAtPath> list;
  if (!is_json_text(text, kSegmentsPath, list) || !list) return std::nullopt;
  // The command with its segments cut out is read through the tree; its
  // segments then read the same whether they were there or not.
  std::string rest(text.substr(0, list->array.offset));
  rest += "[]";
  rest += text.substr(list->array.offset + list->array.length);
  Result<Json> parsed = parse_json(rest);
  if (!parsed) return std::nullopt;
  Result<DrawCommand> command = draw_command_from_json(std::move(*parsed));
  if (!command) return std::nullopt;
  std::vector<PathSegment>* segments = segments_of(*command);
  if (segments == nullptr) return std::nullopt;
  segments->reserve(list->elements.size());
  for (const TextSpan& element : list->elements) {
    std::optional<PathSegment> segment = plain_segment(text.substr(element.offset, element.length));
    if (!segment) return std::nullopt;
    segments->push_back(*segment);
  }
  return std::move(*command);
}

}  // namespace tessaryn
