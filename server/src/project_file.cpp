#include "project_file.hpp"

#include <emmintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "field_tables.hpp"

namespace tessaryn {

// ---------------------------------------------------------------------------
// The records' fields
//
// One table per record of the project file: key, member, and through the
// member's type the value kind and whether the field is required. The writer,
// the JSON form of assets and the reader all walk these tables, so names,
// order and required sets exist once; defaults are the records' member
// initializers (the reader starts from `R{}`).
//
//   std::string                 a string, required
//   std::optional<std::string>  a string or null, optional; written null when absent
//   std::uint64_t               an integer 0..2^64-1, required
//   std::vector<Record>         a sequence of records, required

namespace {

template <class R, class M>
struct FileField {
  std::string_view key;
  M R::*member;
};

template <class R, class M>
constexpr FileField<R, M> field(std::string_view key, M R::*member) {
  return {key, member};
}

template <class R>
struct FileRecord;  // specialised once per record by TESSARYN_FIELD_TABLE; `name` as refusals give it

TESSARYN_FIELD_TABLE(FileRecord, ProjectFile, field("format_version", &R::format_version),
                     field("project_name", &R::project_name), field("compositions", &R::compositions),
                     field("assets", &R::assets));
TESSARYN_FIELD_TABLE(FileRecord, ProjectCompositionFile, field("composition_id", &R::composition_id),
                     field("name", &R::name), field("kind", &R::kind), field("canvas_base64", &R::canvas_base64));
TESSARYN_FIELD_TABLE(FileRecord, AssetRecord, field("asset_id", &R::asset_id),
                     field("original_filename", &R::original_filename),
                     field("stored_relative_path", &R::stored_relative_path), field("mime_type", &R::mime_type),
                     field("size_bytes", &R::size_bytes));

template <class R>
constexpr std::size_t kFieldCount = kTableFieldCount<FileRecord<R>>;

template <class M>
constexpr bool kOptional = false;
template <class T>
constexpr bool kOptional<std::optional<T>> = true;

// Calls f(field, position) for every field of R in written order.
template <class R, class F>
void for_each_field(F&& f) {
  std::size_t position = 0;
  std::apply([&](const auto&... field) { (f(field, position++), ...); }, FileRecord<R>::fields);
}

// Position of the field whose key is `key` byte for byte; kFieldCount<R> for any other key.
template <class R>
std::size_t match_field(std::string_view key) {
  std::size_t found = kFieldCount<R>;
  for_each_field<R>([&](const auto& field, std::size_t position) {
    if (found == kFieldCount<R> && field.key == key) found = position;
  });
  return found;
}

// f(field) for the field at `position` (< kFieldCount<R>), and its result.
template <class R, class F, std::size_t... I>
bool with_field_at(std::size_t position, F& f, std::index_sequence<I...>) {
  bool result = false;
  (void)((position == I ? (result = f(std::get<I>(FileRecord<R>::fields)), true) : false) || ...);
  return result;
}
template <class R, class F>
bool with_field(std::size_t position, F&& f) {
  return with_field_at<R>(position, f, std::make_index_sequence<kFieldCount<R>>{});
}

// ---------------------------------------------------------------------------
// Writing

template <class J, class M>
J value_json(M&& value);

// The record as a J object with members in written order; moves the members out.
template <class J, class R>
J record_json(R&& record) {
  J object = J::object();
  for_each_field<std::remove_cvref_t<R>>([&](const auto& field, std::size_t) {
    object[std::string(field.key)] = value_json<J>(std::move(record.*(field.member)));
  });
  return object;
}

template <class J, class M>
J value_json(M&& value) {
  using T = std::remove_cvref_t<M>;
  if constexpr (kOptional<T>) {
    return value ? J(std::move(*value)) : J(nullptr);
  } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::uint64_t>) {
    return J(std::move(value));
  } else {
    J list = J::array();
    for (auto& element : value) list.push_back(record_json<J>(std::move(element)));
    return list;
  }
}

}  // namespace

std::string project_file_text(ProjectFile file) {
  return json_pretty(record_json<OrderedJson>(std::move(file)));
}

std::vector<std::string> project_file_text_around_payloads(ProjectFile file) {
  const std::size_t count = file.compositions.size();
  const std::string text = project_file_text(std::move(file));
  // Found only where a record holds its empty payload: inside any other string
  // every quote is escaped.
  static constexpr std::string_view kEmptyPayload = "\"canvas_base64\": \"\"";
  std::vector<std::string> pieces;
  std::size_t from = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = text.find(kEmptyPayload, from) + kEmptyPayload.size() - 1;
    pieces.push_back(text.substr(from, at - from));
    from = at;
  }
  pieces.push_back(text.substr(from));
  return pieces;
}

Json asset_record_json(const AssetRecord& asset) {
  return record_json<Json>(AssetRecord(asset));
}

Json asset_json_list(const ProjectSession& session) {
  Json list = Json::array();
  for (const std::string& id : session.asset_order) {
    if (auto it = session.assets.find(id); it != session.assets.end()) {
      list.push_back(asset_record_json(it->second));
    }
  }
  return list;
}

// ---------------------------------------------------------------------------
// Reading
//
// The reader is a SAX handler over nlohmann's strict parser that fills the
// records while the text streams by. A tree would not do: the parsed value
// keeps one value per key, so a field given twice could not be refused, and
// skipped members would be built only to be dropped.

namespace {

// One value as the parser reports it; containers only by their opening.
struct StartObject {};
struct StartArray {};
using Event = std::variant<std::nullptr_t, bool, std::uint64_t, std::int64_t, double, std::string*,
                           StartObject, StartArray>;

bool is_container(const Event& event) {
  return std::holds_alternative<StartObject>(event) || std::holds_alternative<StartArray>(event);
}

std::string describe(const Event& event) {
  if (std::holds_alternative<StartObject>(event)) return "map";
  if (std::holds_alternative<StartArray>(event)) return "sequence";
  if (auto* text = std::get_if<std::string*>(&event)) return describe_json_value(Json(**text));
  return std::visit(
      [](const auto& scalar) -> std::string {
        using T = std::decay_t<decltype(scalar)>;
        if constexpr (std::is_same_v<T, std::string*> || std::is_same_v<T, StartObject> ||
                      std::is_same_v<T, StartArray>) {
          return {};
        } else {
          return describe_json_value(Json(scalar));
        }
      },
      event);
}

constexpr int kNoField = -1;
constexpr int kSkipValue = -2;

// The record a Record frame fills, and the list a List frame appends to.
using RecordTarget = std::variant<ProjectFile*, ProjectCompositionFile*, AssetRecord*>;
using ListTarget = std::variant<std::vector<ProjectCompositionFile>*, std::vector<AssetRecord>*>;

struct Frame {
  enum class Kind { Record, List, Skip } kind;
  RecordTarget record{};     // Record
  ListTarget list{};         // List
  bool array_form = false;   // Record
  std::size_t index = 0;     // Record, array form: position of the next value
  std::uint32_t seen = 0;    // Record: bit per field already given
  int pending = kNoField;    // Record, object form: field whose value comes next
  std::size_t depth = 0;     // Skip: open containers still to close
};

// Counts the bytes the parser has consumed, for the line and column of a
// refusal found by the handler rather than by the parser.
class CountingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  CountingIterator(const char* at, const char** cursor) : at_(at), cursor_(cursor) {}
  reference operator*() const { return *at_; }
  CountingIterator& operator++() {
    ++at_;
    *cursor_ = at_;
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator before = *this;
    ++*this;
    return before;
  }
  bool operator==(const CountingIterator& other) const { return at_ == other.at_; }

 private:
  const char* at_;
  const char** cursor_;
};

class ProjectFileReader {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  // A string value that ends (past its closing quote) at `end` of the text
  // read is taken to hold `text`.
  struct Substitute {
    std::size_t end;
    std::string_view text;
  };

  explicit ProjectFileReader(std::string_view text, std::span<const Substitute> substitutes = {})
      : text_(text), cursor_(text.data()), substitutes_(substitutes) {}

  Result<ProjectFile> read() {
    // nlohmann skips a byte-order mark on its own; this file must not have one.
    if (text_.starts_with("\xEF\xBB\xBF")) return fail(at("expected value", 1));
    const char* begin = text_.data();
    CountingIterator first(begin, &cursor_), last(begin + text_.size(), &cursor_);
    bool ok = Json::sax_parse(first, last, this, nlohmann::detail::input_format_t::json,
                              /*strict=*/true, /*ignore_comments=*/false);
    if (!ok || !error_.empty()) return fail(error_.empty() ? at("invalid document", consumed()) : error_);
    // The parser takes a NUL byte outside a string for the end of the input,
    // so a whole document followed by a NUL and anything at all parses. A
    // NUL inside the document would have ended it early and failed; the
    // first one lies after it, and is a trailing character like any other.
    if (const std::size_t nul = text_.find('\0'); nul != std::string_view::npos) {
      return fail(at("trailing characters", nul + 1));
    }
    return std::move(file_);
  }

  // After read(): whether it stopped before the end of the text, having
  // never asked for a byte beyond the one that ended it.
  bool stopped_inside() const { return consumed() < text_.size(); }

  // After read(): the compositions (by index) whose payload was left in the
  // text read, their canvas_base64 empty, and the payload.
  const std::vector<std::pair<std::size_t, std::string_view>>& payloads_in_place() const { return in_place_; }

  // SAX interface ----------------------------------------------------------
  bool null() { return value(nullptr); }
  bool boolean(bool b) { return value(b); }
  bool number_unsigned(number_unsigned_t n) { return value(std::uint64_t{n}); }
  bool number_integer(number_integer_t n) {
    // The parser gives "-0" as the signed integer 0; it is the float -0.0.
    if (n == 0) return value(-0.0);
    return value(std::int64_t{n});
  }
  bool number_float(number_float_t x, const string_t&) { return value(double{x}); }
  bool string(string_t& s) {
    if (!substitutes_.empty() && substitutes_.front().end == consumed()) {
      substituted_ = substitutes_.front().text;
      substitutes_ = substitutes_.subspan(1);
      const bool ok = value(&s);
      substituted_.reset();
      return ok;
    }
    return value(&s);
  }
  bool binary(binary_t&) { return refuse("unexpected binary value"); }
  bool start_object(std::size_t) { return value(StartObject{}); }
  bool start_array(std::size_t) { return value(StartArray{}); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(string_t& name) {
    Frame& top = stack_.back();
    if (top.kind == Frame::Kind::Skip) return true;
    std::size_t field = std::visit(
[&]<class R>(R*) { return match_field<R>(name); }, top.record);
    top.pending = kSkipValue;
    if (field == field_count(top.record)) return true;
    if (top.seen & (1u << field)) return refuse(msg_duplicate_field(name));
    top.pending = static_cast<int>(field);
    return true;
  }

  bool parse_error(std::size_t position, const std::string& /*last_token*/,
                   const nlohmann::detail::exception& ex) {
    if (!error_.empty()) return false;
    if (position > text_.size()) {
      error_ = at("EOF while parsing a value", text_.size());
    } else if (root_done_) {
      error_ = at("trailing characters", position);
    } else if (position >= 1 && (text_[position - 1] == ']' || text_[position - 1] == '}')) {
      // "[a, b,]": the closing bracket where a value or key was due, after a comma.
      std::size_t i = position - 1;
      while (i > 0 && is_space(text_[i - 1])) --i;
      bool after_comma = i > 0 && text_[i - 1] == ',';
      error_ = at(after_comma ? "trailing comma" : parser_reason(ex.what()), position);
    } else {
      error_ = at(parser_reason(ex.what()), position);
    }
    return false;
  }

 private:
  static bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

  // nlohmann's text after its "parse error at line L, column C: " prefix, cut
  // before the raw bytes it quotes (which may not be valid UTF-8).
  static std::string parser_reason(std::string_view what) {
    if (std::size_t start = what.find("syntax error"); start != std::string_view::npos) {
      what.remove_prefix(start);
    }
    if (std::size_t end = what.find("; last read"); end != std::string_view::npos) {
      what = what.substr(0, end);
    }
    return std::string(what);
  }

  std::size_t consumed() const { return static_cast<std::size_t>(cursor_ - text_.data()); }

  // "<reason> at line L column C" for the byte before `offset` (1-based).
  std::string at(std::string_view reason, std::size_t offset) const {
    std::size_t line = 1, line_start = 0;
    std::string_view before = text_.substr(0, offset);
    for (std::size_t i = 0; i < before.size(); ++i) {
      if (before[i] == '\n') {
        ++line;
        line_start = i + 1;
      }
    }
    std::size_t column = offset - line_start;
    return std::string(reason) + " at line " + std::to_string(line) + " column " +
           std::to_string(column);
  }

  // The parser has read at most one delimiter past the value at fault; white
  // space after it would move the place onto a later line.
  bool refuse(std::string reason) {
    std::size_t offset = consumed();
    while (offset > 0 && is_space(text_[offset - 1])) --offset;
    error_ = at(reason, offset);
    return false;
  }

  bool refuse_type(const Event& found, std::string_view expected) {
    return refuse(msg_invalid_type(describe(found), expected));
  }

  static std::size_t field_count(const RecordTarget& record) {
    return std::visit([]<class R>(R*) { return kFieldCount<R>; }, record);
  }

  template <class R>
  bool open_record_or_refuse(R& record, const Event& event) {
    if (!is_container(event)) return refuse_type(event, "struct " + std::string(FileRecord<R>::name));
    stack_.push_back(Frame{.kind = Frame::Kind::Record,
                           .record = &record,
                           .array_form = std::holds_alternative<StartArray>(event)});
    return true;
  }

  // Whether the string value due next is a composition's payload.
  bool payload_due() const {
    if (stack_.empty()) return false;
    const Frame& top = stack_.back();
    if (top.kind != Frame::Kind::Record || !std::holds_alternative<ProjectCompositionFile*>(top.record)) {
      return false;
    }
    static const std::size_t payload = match_field<ProjectCompositionFile>("canvas_base64");
    return top.array_form ? top.index == payload : top.pending == static_cast<int>(payload);
  }

  bool value(Event event) {
    // A substitute is left in the text only where it becomes a payload;
    // anywhere else the string holds it, as the parser would have given it.
    std::optional<std::size_t> in_place;
    if (substituted_) {
      if (payload_due()) {
        in_place = static_cast<std::size_t>(std::get<ProjectCompositionFile*>(stack_.back().record) -
                                            file_.compositions.data());
      } else {
        std::get<std::string*>(event)->assign(*substituted_);
      }
    }
    if (stack_.empty()) return open_record_or_refuse(file_, event);
    Frame& top = stack_.back();
    switch (top.kind) {
      case Frame::Kind::Skip:
        if (is_container(event)) ++top.depth;
        return true;
      case Frame::Kind::List:
        // The element is appended at its opening; a refusal ends the reading
        // with no partial result, so a refused element is never seen.
        return std::visit([&](auto* list) { return open_record_or_refuse(list->emplace_back(), event); },
                          top.list);
      case Frame::Kind::Record:
        break;
    }
    int field;
    if (top.array_form) {
      if (top.index == field_count(top.record)) return refuse("trailing characters");
      field = static_cast<int>(top.index++);
    } else {
      field = top.pending;
      top.pending = kNoField;
      if (field == kSkipValue) {
        if (is_container(event)) stack_.push_back(Frame{.kind = Frame::Kind::Skip, .depth = 1});
        return true;
      }
    }
    top.seen |= 1u << field;
    if (in_place) in_place_.emplace_back(*in_place, *substituted_);
    return std::visit(
        [&]<class R>(R* record) {
          return with_field<R>(static_cast<std::size_t>(field),
                               [&](const auto& f) { return assign(record->*(f.member), event); });
        },
        top.record);
  }

  bool assign(std::string& out, Event& event) {
    auto* s = std::get_if<std::string*>(&event);
    if (!s) return refuse_type(event, "a string");
    out = std::move(**s);
    return true;
  }

  bool assign(std::optional<std::string>& out, Event& event) {
    if (std::holds_alternative<std::nullptr_t>(event)) return true;
    std::string text;
    if (!assign(text, event)) return false;
    out = std::move(text);
    return true;
  }

  bool assign(std::uint64_t& out, Event& event) {
    if (auto* n = std::get_if<std::uint64_t>(&event)) {
      out = *n;
      return true;
    }
    if (std::holds_alternative<std::int64_t>(event)) return refuse(msg_invalid_value(describe(event), "u64"));
    return refuse_type(event, "u64");
  }

  template <class R>
  bool assign(std::vector<R>& out, Event& event) {
    if (!std::holds_alternative<StartArray>(event)) return refuse_type(event, "a sequence");
    stack_.push_back(Frame{.kind = Frame::Kind::List, .list = &out});
    return true;
  }

  bool close() {
    Frame& top = stack_.back();
    switch (top.kind) {
      case Frame::Kind::Skip:
        if (--top.depth == 0) stack_.pop_back();
        return true;
      case Frame::Kind::List:
        stack_.pop_back();
        return true;
      case Frame::Kind::Record:
        break;
    }
    bool ok = std::visit([&]<class R>(R*) { return check_complete<R>(top); }, top.record);
    if (!ok) return false;
    if (std::holds_alternative<ProjectFile*>(top.record)) root_done_ = true;
    stack_.pop_back();
    return true;
  }

  // Refuses a record that ends before its last value (array form) or lacks a
  // required field (object form).
  template <class R>
  bool check_complete(const Frame& frame) {
    constexpr std::size_t count = kFieldCount<R>;
    if (frame.array_form && frame.index < count) {
      return refuse(msg_invalid_length(frame.index, "struct " + std::string(FileRecord<R>::name) + " with " +
                                                        std::to_string(count) + " elements"));
    }
    std::string_view missing;
    for_each_field<R>([&](const auto& f, std::size_t i) {
      using M = std::remove_cvref_t<decltype(std::declval<R&>().*(f.member))>;
      if (missing.empty() && !kOptional<M> && !(frame.seen & (1u << i))) missing = f.key;
    });
    return missing.empty() || refuse(msg_missing_field(missing));
  }

  std::string_view text_;
  const char* cursor_;
  std::span<const Substitute> substitutes_;
  std::optional<std::string_view> substituted_;  // the string being reported is this substitute
  std::vector<std::pair<std::size_t, std::string_view>> in_place_;
  std::vector<Frame> stack_;
  ProjectFile file_;
  bool root_done_ = false;
  std::string error_;
};

// The text with the content of every string value of canvas_base64 that is
// plain printable ASCII (no quote, no backslash) cut out, and where each went.
struct CutPayloads {
  std::string text;
  std::vector<ProjectFileReader::Substitute> payloads;
};

// Whether every byte is printable ASCII other than a backslash (nor a quote,
// which `text` stops before).
bool plain_printable_literal(std::string_view text) {
  return std::ranges::all_of(text, [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x20 && byte < 0x7f && byte != '\\';
  });
}

// The same sixteen bytes at a time. As signed bytes, 0x80 and up are below
// 0x20 with the control characters, so one comparison refuses both.
bool plain_printable(std::string_view text) {
  const __m128i space = _mm_set1_epi8(0x20), del = _mm_set1_epi8(0x7f), backslash = _mm_set1_epi8('\\');
  std::size_t i = 0;
  for (; i + 16 <= text.size(); i += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
    const __m128i bad =
        _mm_or_si128(_mm_cmplt_epi8(x, space), _mm_or_si128(_mm_cmpeq_epi8(x, del), _mm_cmpeq_epi8(x, backslash)));
    if (_mm_movemask_epi8(bad) != 0) return false;
  }
  return plain_printable_literal(text.substr(i));
}

CutPayloads cut_payloads(std::string_view bytes) {
  // A match opens a string that holds the key: inside a string every quote
  // is escaped.
  static constexpr std::string_view kKey = "\"canvas_base64\": \"";
  CutPayloads cut;
  std::size_t from = 0;
  for (std::size_t at = bytes.find(kKey); at != std::string_view::npos; at = bytes.find(kKey, at)) {
    const std::size_t begin = at + kKey.size();
    const std::size_t end = bytes.find('"', begin);
    if (end == std::string_view::npos) break;
    const std::string_view content = bytes.substr(begin, end - begin);
    at = end;
    if (!plain_printable(content)) continue;
    cut.text.append(bytes.substr(from, begin - from));
    cut.payloads.push_back({cut.text.size() + 1, content});
    from = end;
  }
  // Without a payload to cut, the text is read as it is.
  if (cut.payloads.empty()) return {};
  cut.text.append(bytes.substr(from));
  return cut;
}

}  // namespace

Result<ProjectFileInPlace> parse_project_file_in_place(std::string_view bytes) {
  // The strict parser takes a character at a time, which for the canvas
  // payloads (most of the file) costs far more than the rest of the reading:
  // the text is read without them, each put back where its string value is
  // reported. Such content reads as itself, so the reading succeeds exactly
  // when the whole text's does; a refusal comes from reading the whole text,
  // for its line and column.
  const CutPayloads cut = cut_payloads(bytes);
  if (!cut.payloads.empty()) {
    ProjectFileReader reader(cut.text, cut.payloads);
    if (Result<ProjectFile> read = reader.read()) {
      ProjectFileInPlace in_place{std::move(*read), {}};
      in_place.payloads.resize(in_place.file.compositions.size());
      for (const auto& [index, text] : reader.payloads_in_place()) in_place.payloads[index] = text;
      return in_place;
    }
  }
  Result<ProjectFile> read = ProjectFileReader(bytes).read();
  if (!read) return std::unexpected(read.error());
  const std::size_t count = read->compositions.size();
  return ProjectFileInPlace{std::move(*read), std::vector<std::optional<std::string_view>>(count)};
}

Result<ProjectFile> parse_project_file(std::string_view bytes) {
  Result<ProjectFileInPlace> read = parse_project_file_in_place(bytes);
  if (!read) return std::unexpected(read.error());
  for (std::size_t i = 0; i < read->payloads.size(); ++i) {
    if (read->payloads[i]) read->file.compositions[i].canvas_base64.assign(*read->payloads[i]);
  }
  return std::move(read->file);
}

Result<ProjectFile> parse_project_file_whole(std::string_view bytes) {
  return ProjectFileReader(bytes).read();
}

std::optional<Error> project_file_refusal_in(std::string_view prefix) {
  ProjectFileReader reader(prefix);
  Result<ProjectFile> read = reader.read();
  if (read || !reader.stopped_inside()) return std::nullopt;
  return read.error();
}

}  // namespace tessaryn
