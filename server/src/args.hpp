#pragma once
// Tool argument records, their reader and their input schemas.
//
// Each record has one field table (`ArgsTable<Record>`): main key, aliases,
// member and description per field, in declaration order. The reader
// (`parse_tool_args`) and the schema generator (`tool_input_schema`) both walk
// that table, so keys, order, required-ness and texts cannot drift apart.
//
// The C++ type of a member decides everything else:
//   std::string                 text, required            ("a string")
//   std::uint32_t               integer 0..2^32-1, required ("u32")
//   std::optional<T>            T or null, optional
//   std::optional<std::uint8_t> integer 0..255            ("u8")
//   std::optional<std::uint64_t> integer 0..2^64-1        ("usize")
//   bool                        true/false, false when absent, null refused
//   std::vector<Json>           any array, elements kept raw ("a sequence")

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "field_tables.hpp"
#include "rpc.hpp"
#include "tessaryn/json.hpp"

namespace tessaryn {

// ---- The eleven records ------------------------------------------------------

struct CreateProjectArgs {
  std::string project_name;
  std::string parent_dir;
};

struct OpenProjectArgs {
  std::string project_root;
};

struct CreateCompositionArgs {
  std::string name;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::optional<std::uint32_t> dpi;
  std::optional<std::string> background;
  std::optional<std::string> kind;
};

struct CompositionIdArgs {
  std::string composition_id;
};

struct RenameCompositionArgs {
  std::string composition_id;
  std::string name;
};

struct ImportAssetArgs {
  std::optional<std::string> path;
  std::optional<std::string> data_base64;
  std::optional<std::string> filename;
  std::optional<std::string> mime_type;
};

struct AssetIdArgs {
  std::string asset_id;
};

struct DrawArgs {
  std::string composition_id;
  std::vector<Json> commands;  // raw values; the draw tool decodes them one by one
  bool return_image = false;
  // When the request kept its command list as texts, `commands` is empty and
  // these are the values (not a field: the arguments reader never sees them).
  std::optional<CommandTexts> command_texts = std::nullopt;
};

struct UndoRedoArgs {
  std::string composition_id;
  std::optional<std::uint64_t> steps;
};

struct ExportArgs {
  std::string composition_id;
  std::string format;
  std::optional<std::uint8_t> quality;
  std::optional<std::uint8_t> supersampling;
};

struct ExportCompositionArgs {
  std::string composition_id;
  std::string filename;
  std::optional<std::uint8_t> quality;
  std::optional<std::uint8_t> supersampling;
};

// ---- Field tables ---------------------------------------------------------------

template <class Record, class T>
struct ArgField {
  T Record::*member;
  std::string_view key;  // main key: the one schemas list and messages name
  std::string_view description;
  std::array<std::string_view, 2> aliases{};  // unused slots stay empty
};

template <class Record>
struct ArgsTable;  // specialised once per record by TESSARYN_FIELD_TABLE

TESSARYN_FIELD_TABLE(ArgsTable, CreateProjectArgs,
    ArgField{&R::project_name, "project_name",
             "Stable project name. Also used as the directory name under parent_dir."},
    ArgField{&R::parent_dir, "parent_dir",
             "Parent directory where Tessaryn will create <parent_dir>/<project_name>/."});

TESSARYN_FIELD_TABLE(ArgsTable, OpenProjectArgs,
    ArgField{&R::project_root, "project_root",
             "Absolute project root containing project.tessaryn, assets/, and exports/."});

TESSARYN_FIELD_TABLE(ArgsTable, CreateCompositionArgs,
    ArgField{&R::name, "name", "Human-readable composition name."},
    ArgField{&R::width, "width", "Canvas width in pixels (1-8192)."},
    ArgField{&R::height, "height", "Canvas height in pixels (1-8192)."},
    ArgField{&R::dpi, "dpi", "Resolution in DPI (default: 72)."},
    ArgField{&R::background, "background",
             R"(Background color "#RRGGBB" or "transparent" (default: transparent).)"},
    ArgField{&R::kind, "kind",
             R"(Optional product-level type such as "ui_screen", "poster", or "keyframe".)"});

TESSARYN_FIELD_TABLE(ArgsTable, CompositionIdArgs,
    ArgField{&R::composition_id, "composition_id",
             "Composition ID returned by create_composition.",
             {"canvas_id", "compositionId"}});

TESSARYN_FIELD_TABLE(ArgsTable, RenameCompositionArgs,
    ArgField{&R::composition_id, "composition_id",
             "Composition ID returned by create_composition.",
             {"compositionId"}},
    ArgField{&R::name, "name", "New human-readable composition name."});

TESSARYN_FIELD_TABLE(ArgsTable, ImportAssetArgs,
    ArgField{&R::path, "path", "Absolute file path to import and copy into assets/."},
    ArgField{&R::data_base64, "data_base64",
             "Base64-encoded asset payload. Use this instead of path when the caller "
             "already has bytes.",
             {"base64", "data"}},
    ArgField{&R::filename, "filename",
             "Optional filename. Recommended for base64 imports so Tessaryn can infer the "
             "extension."},
    ArgField{&R::mime_type, "mime_type",
             "Optional MIME type such as image/png, image/jpeg, or image/webp."});

TESSARYN_FIELD_TABLE(ArgsTable, AssetIdArgs,
    ArgField{&R::asset_id, "asset_id", "Asset ID returned by import_asset.", {"assetId"}});

TESSARYN_FIELD_TABLE(ArgsTable, DrawArgs,
    ArgField{&R::composition_id, "composition_id",
             "Composition ID returned by create_composition.",
             {"canvas_id", "compositionId"}},
    ArgField{&R::commands, "commands", "Array of drawing commands (JSON objects)."},
    ArgField{&R::return_image, "return_image",
             "If true, return the rendered image as base64 in the response (default: false)."});

TESSARYN_FIELD_TABLE(ArgsTable, UndoRedoArgs,
    ArgField{&R::composition_id, "composition_id", "Composition ID.",
             {"canvas_id", "compositionId"}},
    ArgField{&R::steps, "steps", "Number of steps (default: 1)."});

TESSARYN_FIELD_TABLE(ArgsTable, ExportArgs,
    ArgField{&R::composition_id, "composition_id", "Composition ID.",
             {"canvas_id", "compositionId"}},
    ArgField{&R::format, "format", R"(Export format: "png", "jpeg", or "webp".)"},
    ArgField{&R::quality, "quality", "JPEG quality 1-100 (default: 90)."},
    ArgField{&R::supersampling, "supersampling",
             "Supersampling factor for high-quality export: 1, 2, or 4 (default: by format)."});

TESSARYN_FIELD_TABLE(ArgsTable, ExportCompositionArgs,
    ArgField{&R::composition_id, "composition_id", "Composition ID.", {"compositionId"}},
    ArgField{&R::filename, "filename",
             "Output filename inside exports/. Extension determines format."},
    ArgField{&R::quality, "quality", "JPEG quality 1-100 (default: 90)."},
    ArgField{&R::supersampling, "supersampling",
             "Supersampling factor for high-quality export: 1, 2, or 4 (default: by format)."});

// ---- Field types ------------------------------------------------------------------

namespace args_detail {

template <class T>
struct FieldType;  // how one member type is read and shown in a schema

template <>
struct FieldType<std::string> {
  static constexpr std::string_view word = "a string";
  static constexpr std::string_view schema_type = "string";
};
template <>
struct FieldType<bool> {
  static constexpr std::string_view word = "a boolean";
  static constexpr std::string_view schema_type = "boolean";
};
template <>
struct FieldType<std::vector<Json>> {
  static constexpr std::string_view word = "a sequence";
  static constexpr std::string_view schema_type = "array";
};
template <>
struct FieldType<std::uint8_t> {
  static constexpr std::string_view word = "u8";
  static constexpr std::string_view schema_type = "integer";
  static constexpr std::string_view format = "uint8";
};
template <>
struct FieldType<std::uint32_t> {
  static constexpr std::string_view word = "u32";
  static constexpr std::string_view schema_type = "integer";
  static constexpr std::string_view format = "uint32";
};
template <>
struct FieldType<std::uint64_t> {
  static constexpr std::string_view word = "usize";
  static constexpr std::string_view schema_type = "integer";
  static constexpr std::string_view format = "uint";
};

template <class T>
struct Optional : std::false_type {
  using inner = T;
};
template <class T>
struct Optional<std::optional<T>> : std::true_type {
  using inner = T;
};

// A field must be given unless null may stand for it or it has a default.
template <class T>
constexpr bool kRequired = !Optional<T>::value && !std::is_same_v<T, bool>;

// Reads `value` into `out` by the type's rules; the reading message on failure.
// Integers come only from JSON integers: a number the JSON layer holds as a
// float (a fraction, an exponent, or beyond the 64-bit ranges) is refused
// whatever its value.
template <class T>
std::optional<std::string> read_value(Json& value, T& out) {
  constexpr std::string_view word = FieldType<T>::word;
  if constexpr (std::is_same_v<T, std::string>) {
    if (!value.is_string()) return msg_invalid_type(value, word);
    out = std::move(value.get_ref<std::string&>());
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!value.is_boolean()) return msg_invalid_type(value, word);
    out = value.get<bool>();
  } else if constexpr (std::is_same_v<T, std::vector<Json>>) {
    if (!value.is_array()) return msg_invalid_type(value, word);
    out = std::move(value.get_ref<Json::array_t&>());
  } else {
    static_assert(std::is_unsigned_v<T>);
    switch (json_kind(value)) {
      case JsonKind::Unsigned: {
        std::uint64_t n = value.get<std::uint64_t>();
        if (n > std::numeric_limits<T>::max()) {
          return msg_invalid_value(describe_json_value(value), word);
        }
        out = static_cast<T>(n);
        return std::nullopt;
      }
      case JsonKind::Negative:
        return msg_invalid_value(describe_json_value(value), word);
      default:
        return msg_invalid_type(value, word);
    }
  }
  return std::nullopt;
}

template <class T>
std::optional<std::string> read_value(Json& value, std::optional<T>& out) {
  if (value.is_null()) return std::nullopt;
  T inner{};
  if (auto error = read_value(value, inner)) return error;
  out = std::move(inner);
  return std::nullopt;
}

template <class Record, class T>
bool names_field(const ArgField<Record, T>& field, std::string_view key) {
  if (key == field.key) return true;
  for (std::string_view alias : field.aliases) {
    if (!alias.empty() && key == alias) return true;
  }
  return false;
}

template <class Record, std::size_t... I>
std::optional<std::string> read_record(Json::object_t& entries, Record& record,
                                       std::index_sequence<I...>) {
  constexpr auto& fields = ArgsTable<Record>::fields;
  std::array<bool, sizeof...(I)> filled{};
  // Entries come in byte order of their keys (the object type keeps them so),
  // which decides the message when several entries are bad.
  for (auto& entry : entries) {
    const std::string& key = entry.first;
    Json& value = entry.second;
    std::optional<std::string> error;
    bool matched = false;
    auto visit = [&](const auto& field, bool& field_filled) {
      if (matched || !names_field(field, key)) return;
      matched = true;
      // A second key of a filled field is refused before its value is looked at.
      if (field_filled) {
        error = msg_duplicate_field(field.key);
        return;
      }
      field_filled = true;
      error = read_value(value, record.*(field.member));
    };
    (visit(std::get<I>(fields), filled[I]), ...);
    if (error) return error;
  }
  std::optional<std::string> missing;
  auto check = [&](const auto& field, bool field_filled) {
    using T = std::remove_cvref_t<decltype(record.*(field.member))>;
    if (!missing && kRequired<T> && !field_filled) missing = msg_missing_field(field.key);
  };
  (check(std::get<I>(fields), filled[I]), ...);
  return missing;
}

template <class T>
Json property_schema(std::string_view description) {
  using Inner = typename Optional<T>::inner;
  Json property = Json::object();
  property["description"] = description;
  if constexpr (Optional<T>::value) {
    property["type"] = Json::array({FieldType<Inner>::schema_type, "null"});
  } else {
    property["type"] = FieldType<Inner>::schema_type;
  }
  if constexpr (std::is_same_v<Inner, bool>) property["default"] = false;
  if constexpr (std::is_same_v<Inner, std::vector<Json>>) property["items"] = true;
  if constexpr (std::is_unsigned_v<Inner> && !std::is_same_v<Inner, bool>) {
    property["format"] = FieldType<Inner>::format;
    property["minimum"] = 0;
    if constexpr (std::numeric_limits<Inner>::max() <= 255) {
      property["maximum"] = static_cast<unsigned>(std::numeric_limits<Inner>::max());
    }
  }
  return property;
}

template <class Record>
Json build_schema() {
  Json schema = Json::object();
  Json properties = Json::object();
  Json required = Json::array();
  std::apply(
      [&](const auto&... field) {
        auto add = [&](const auto& f) {
          using T = std::remove_cvref_t<decltype(std::declval<Record&>().*(f.member))>;
          properties[std::string(f.key)] = property_schema<T>(f.description);
          if constexpr (kRequired<T>) required.push_back(f.key);
        };
        (add(field), ...);
      },
      ArgsTable<Record>::fields);
  schema["$schema"] = "https://json-schema.org/draft/2020-12/schema";
  schema["properties"] = std::move(properties);
  if (!required.empty()) schema["required"] = std::move(required);
  schema["title"] = ArgsTable<Record>::name;
  schema["type"] = "object";
  return schema;
}

}  // namespace args_detail

// Reads a record from a call's "arguments" object (an absent one is {}).
// Keys matching no field are ignored; a field given under two of its keys is
// refused before either value is read. The error is the -32602 answer
// "failed to deserialize parameters: " + the reading message.
template <class Record>
std::expected<Record, RpcError> parse_tool_args(Json arguments) {
  Record record{};
  if (!arguments.is_object()) arguments = Json::object();
  constexpr std::size_t kCount = kTableFieldCount<ArgsTable<Record>>;
  std::optional<std::string> error = args_detail::read_record(
      arguments.get_ref<Json::object_t&>(), record, std::make_index_sequence<kCount>{});
  if (error) {
    return std::unexpected(RpcError{kInvalidParams, "failed to deserialize parameters: " + *error});
  }
  return record;
}

// The record's JSON Schema 2020-12 object, built once and shared.
template <class Record>
const Json& tool_input_schema() {
  static const Json schema = args_detail::build_schema<Record>();
  return schema;
}

// The schema of a tool that takes no arguments: {"properties":{},"type":"object"}.
Json empty_input_schema();

}  // namespace tessaryn
