#include "project_file.hpp"

#include <array>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <variant>
#include <vector>

namespace tessaryn {

// ---------------------------------------------------------------------------
// Writing

namespace {

OrderedJson optional_text(const std::optional<std::string>& text) {
  return text ? OrderedJson(*text) : OrderedJson(nullptr);
}

}  // namespace

std::string project_file_text(ProjectFile file) {
  OrderedJson compositions = OrderedJson::array();
  for (ProjectCompositionFile& entry : file.compositions) {
    OrderedJson item = OrderedJson::object();
    item["composition_id"] = std::move(entry.composition_id);
    item["name"] = std::move(entry.name);
    item["kind"] = optional_text(entry.kind);
    item["canvas_base64"] = std::move(entry.canvas_base64);
    compositions.push_back(std::move(item));
  }
  OrderedJson assets = OrderedJson::array();
  for (AssetRecord& asset : file.assets) {
    OrderedJson item = OrderedJson::object();
    item["asset_id"] = std::move(asset.asset_id);
    item["original_filename"] = std::move(asset.original_filename);
    item["stored_relative_path"] = std::move(asset.stored_relative_path);
    item["mime_type"] = optional_text(asset.mime_type);
    item["size_bytes"] = asset.size_bytes;
    assets.push_back(std::move(item));
  }
  OrderedJson document = OrderedJson::object();
  document["format_version"] = std::move(file.format_version);
  document["project_name"] = std::move(file.project_name);
  document["compositions"] = std::move(compositions);
  document["assets"] = std::move(assets);
  return json_pretty(document);
}

Json asset_record_json(const AssetRecord& asset) {
  Json object = Json::object();
  object["asset_id"] = asset.asset_id;
  object["original_filename"] = asset.original_filename;
  object["stored_relative_path"] = asset.stored_relative_path;
  object["mime_type"] = asset.mime_type ? Json(*asset.mime_type) : Json(nullptr);
  object["size_bytes"] = asset.size_bytes;
  return object;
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

enum class RecordKind { Project, Composition, Asset };
enum class FieldType { Text, OptionalText, U64, CompositionList, AssetList };

struct FieldSpec {
  std::string_view name;
  FieldType type;
};

constexpr std::array<FieldSpec, 4> kProjectFields{{
    {"format_version", FieldType::Text},
    {"project_name", FieldType::Text},
    {"compositions", FieldType::CompositionList},
    {"assets", FieldType::AssetList},
}};
constexpr std::array<FieldSpec, 4> kCompositionFields{{
    {"composition_id", FieldType::Text},
    {"name", FieldType::Text},
    {"kind", FieldType::OptionalText},
    {"canvas_base64", FieldType::Text},
}};
constexpr std::array<FieldSpec, 5> kAssetFields{{
    {"asset_id", FieldType::Text},
    {"original_filename", FieldType::Text},
    {"stored_relative_path", FieldType::Text},
    {"mime_type", FieldType::OptionalText},
    {"size_bytes", FieldType::U64},
}};

std::span<const FieldSpec> fields_of(RecordKind kind) {
  switch (kind) {
    case RecordKind::Project: return kProjectFields;
    case RecordKind::Composition: return kCompositionFields;
    case RecordKind::Asset: return kAssetFields;
  }
  return {};
}

std::string_view record_name(RecordKind kind) {
  switch (kind) {
    case RecordKind::Project: return "ProjectFile";
    case RecordKind::Composition: return "ProjectCompositionFile";
    case RecordKind::Asset: return "AssetRecord";
  }
  return {};
}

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

struct Frame {
  enum class Kind { Record, List, Skip } kind;
  RecordKind record = RecordKind::Project;  // Record: itself; List: its elements
  bool array_form = false;
  std::size_t index = 0;     // array form: position of the next value
  std::uint32_t seen = 0;    // bit per field already given
  int pending = kNoField;    // object form: field whose value comes next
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

  explicit ProjectFileReader(std::string_view text) : text_(text), cursor_(text.data()) {}

  Result<ProjectFile> read() {
    // nlohmann skips a byte-order mark on its own; this file must not have one.
    if (text_.starts_with("\xEF\xBB\xBF")) return fail(at("expected value", 1));
    const char* begin = text_.data();
    CountingIterator first(begin, &cursor_), last(begin + text_.size(), &cursor_);
    bool ok = Json::sax_parse(first, last, this, nlohmann::detail::input_format_t::json,
                              /*strict=*/true, /*ignore_comments=*/false);
    if (!ok || !error_.empty()) return fail(error_.empty() ? at("invalid document", consumed()) : error_);
    return std::move(file_);
  }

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
  bool string(string_t& s) { return value(&s); }
  bool binary(binary_t&) { return refuse("unexpected binary value"); }
  bool start_object(std::size_t) { return value(StartObject{}); }
  bool start_array(std::size_t) { return value(StartArray{}); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(string_t& name) {
    Frame& top = stack_.back();
    if (top.kind == Frame::Kind::Skip) return true;
    std::span<const FieldSpec> fields = fields_of(top.record);
    top.pending = kSkipValue;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].name != name) continue;
      if (top.seen & (1u << i)) return refuse(msg_duplicate_field(name));
      top.pending = static_cast<int>(i);
      break;
    }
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

  void open_record(RecordKind kind, bool array_form) {
    stack_.push_back(Frame{Frame::Kind::Record, kind, array_form});
    if (kind == RecordKind::Composition) composition_ = {};
    if (kind == RecordKind::Asset) asset_ = {};
  }

  bool open_record_or_refuse(RecordKind kind, const Event& event) {
    if (!is_container(event)) {
      return refuse_type(event, "struct " + std::string(record_name(kind)));
    }
    open_record(kind, std::holds_alternative<StartArray>(event));
    return true;
  }

  bool value(Event event) {
    if (stack_.empty()) return open_record_or_refuse(RecordKind::Project, event);
    Frame& top = stack_.back();
    switch (top.kind) {
      case Frame::Kind::Skip:
        if (is_container(event)) ++top.depth;
        return true;
      case Frame::Kind::List:
        return open_record_or_refuse(top.record, event);
      case Frame::Kind::Record:
        break;
    }
    int field;
    if (top.array_form) {
      if (top.index == fields_of(top.record).size()) return refuse("trailing characters");
      field = static_cast<int>(top.index++);
    } else {
      field = top.pending;
      top.pending = kNoField;
      if (field == kSkipValue) {
        if (is_container(event)) stack_.push_back(Frame{Frame::Kind::Skip, {}, false, 0, 0, kNoField, 1});
        return true;
      }
    }
    top.seen |= 1u << field;
    return assign(top.record, static_cast<std::size_t>(field), event);
  }

  bool assign(RecordKind record, std::size_t field, Event& event) {
    const FieldSpec& field_def = fields_of(record)[field];
    switch (field_def.type) {
      case FieldType::Text:
      case FieldType::OptionalText: {
        std::optional<std::string> text;
        if (auto* s = std::get_if<std::string*>(&event)) {
          text = std::move(**s);
        } else if (!(field_def.type == FieldType::OptionalText &&
                     std::holds_alternative<std::nullptr_t>(event))) {
          return refuse_type(event, "a string");
        }
        store_text(record, field, std::move(text));
        return true;
      }
      case FieldType::U64: {
        if (auto* n = std::get_if<std::uint64_t>(&event)) {
          asset_.size_bytes = *n;
          return true;
        }
        if (std::holds_alternative<std::int64_t>(event)) {
          return refuse(msg_invalid_value(describe(event), "u64"));
        }
        return refuse_type(event, "u64");
      }
      case FieldType::CompositionList:
      case FieldType::AssetList: {
        if (!std::holds_alternative<StartArray>(event)) return refuse_type(event, "a sequence");
        RecordKind element =
            field_def.type == FieldType::CompositionList ? RecordKind::Composition : RecordKind::Asset;
        stack_.push_back(Frame{Frame::Kind::List, element});
        return true;
      }
    }
    return true;
  }

  void store_text(RecordKind record, std::size_t field, std::optional<std::string> text) {
    std::string plain = text.value_or(std::string());
    switch (record) {
      case RecordKind::Project:
        (field == 0 ? file_.format_version : file_.project_name) = std::move(plain);
        return;
      case RecordKind::Composition:
        switch (field) {
          case 0: composition_.composition_id = std::move(plain); return;
          case 1: composition_.name = std::move(plain); return;
          case 2: composition_.kind = std::move(text); return;
          default: composition_.canvas_base64 = std::move(plain); return;
        }
      case RecordKind::Asset:
        switch (field) {
          case 0: asset_.asset_id = std::move(plain); return;
          case 1: asset_.original_filename = std::move(plain); return;
          case 2: asset_.stored_relative_path = std::move(plain); return;
          default: asset_.mime_type = std::move(text); return;
        }
    }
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
    std::span<const FieldSpec> fields = fields_of(top.record);
    std::string name = "struct " + std::string(record_name(top.record));
    if (top.array_form && top.index < fields.size()) {
      return refuse(msg_invalid_length(top.index, name + " with " + std::to_string(fields.size()) +
                                                      " elements"));
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
      bool optional = fields[i].type == FieldType::OptionalText;
      if (!optional && !(top.seen & (1u << i))) return refuse(msg_missing_field(fields[i].name));
    }
    switch (top.record) {
      case RecordKind::Project: root_done_ = true; break;
      case RecordKind::Composition: file_.compositions.push_back(std::move(composition_)); break;
      case RecordKind::Asset: file_.assets.push_back(std::move(asset_)); break;
    }
    stack_.pop_back();
    return true;
  }

  std::string_view text_;
  const char* cursor_;
  std::vector<Frame> stack_;
  ProjectFile file_;
  ProjectCompositionFile composition_;
  AssetRecord asset_;
  bool root_done_ = false;
  std::string error_;
};

}  // namespace

Result<ProjectFile> parse_project_file(std::string_view bytes) {
  return ProjectFileReader(bytes).read();
}

}  // namespace tessaryn
