// Readers of the drawing vocabulary: a parsed JSON value in, a record or one
// reading message out. Every record is read in its object form (entries in
// byte order of the keys, unknown keys skipped, missing required fields
// reported afterwards in declaration order) or its array form (elements by
// position, trailing defaulted or optional fields may be left out), driven by
// the field tables; the first failure is the only one reported.

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "field_table.hpp"
#include "tessaryn/command_json.hpp"
#include "tessaryn/commands.hpp"
#include "tessaryn/json.hpp"

namespace tessaryn {
namespace model {
namespace {

// Storage reserved ahead of elements actually read: at most this many bytes,
// whatever count the input announces.
constexpr std::size_t kMaxReserveBytes = std::size_t{1} << 20;

template <class T>
void reserve_bounded(std::vector<T>& list, std::size_t announced) {
  list.reserve(std::min(announced, kMaxReserveBytes / sizeof(T)));
}

// How a record's form differs between the readers that share the frame.
struct Frame {
  // Surface record: an enumeration payload may only be null (commands also take {}).
  bool strict_unit = false;
  // Surface record: surplus elements read "expected fewer elements in array".
  bool surplus_as_fewer = false;
};

std::string elements_text(std::size_t n) { return std::to_string(n) + (n == 1 ? " element" : " elements"); }

Result<void> failure(std::string message) { return fail(std::move(message)); }

// ---- Values by field kind ------------------------------------------------------

Result<void> read_value(Json& v, float& out, const Frame&) {
  auto f = json_to_f32(v);
  if (!f) return failure(msg_invalid_type(v, "f32"));
  out = *f;
  return {};
}

Result<void> read_value(Json& v, std::uint32_t& out, const Frame&) {
  auto n = json_to_u32(v);
  if (!n) return std::unexpected(std::move(n.error()));
  out = *n;
  return {};
}

Result<void> read_value(Json& v, bool& out, const Frame&) {
  if (!v.is_boolean()) return failure(msg_invalid_type(v, "a boolean"));
  out = v.get<bool>();
  return {};
}

Result<void> read_value(Json& v, std::string& out, const Frame&) {
  if (!v.is_string()) return failure(msg_invalid_type(v, "a string"));
  out = std::move(v.get_ref<std::string&>());
  return {};
}

template <class T>
Result<void> read_value(Json& v, std::optional<T>& out, const Frame& frame) {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  T value{};
  if (auto r = read_value(v, value, frame); !r) return r;
  out = std::move(value);
  return {};
}

// Enumerations: "name", {"name": null} or, inside a command, {"name": {}}.
template <class E, std::size_t N>
Result<E> enum_from_json(const Json& v, const std::array<std::string_view, N>& names, bool strict_unit) {
  const Json* payload = nullptr;
  std::string_view name;
  if (v.is_string()) {
    name = v.get_ref<const std::string&>();
  } else if (v.is_object()) {
    if (v.size() != 1) return fail(msg_invalid_value("map", "map with a single key"));
    name = v.begin().key();
    payload = &v.begin().value();
  } else {
    return fail(msg_invalid_type(v, "string or map"));
  }
  auto it = std::find(names.begin(), names.end(), name);
  if (it == names.end()) return fail(msg_unknown_variant(name, names));
  if (payload && !payload->is_null() && (strict_unit || !payload->is_object() || !payload->empty()))
    return fail(msg_invalid_type(*payload, "unit"));
  return static_cast<E>(it - names.begin());
}

template <class E, std::size_t N>
Result<void> read_enum(const Json& v, E& out, const std::array<std::string_view, N>& names, const Frame& frame) {
  auto r = enum_from_json<E>(v, names, frame.strict_unit);
  if (!r) return std::unexpected(r.error());
  out = *r;
  return {};
}
Result<void> read_value(Json& v, BlendMode& out, const Frame& f) { return read_enum(v, out, kBlendModeNames, f); }
Result<void> read_value(Json& v, BrushTip& out, const Frame& f) { return read_enum(v, out, kBrushTipNames, f); }
Result<void> read_value(Json& v, BrushTexture& out, const Frame& f) { return read_enum(v, out, kBrushTextureNames, f); }
Result<void> read_value(Json& v, PaperGrainType& out, const Frame& f) {
  return read_enum(v, out, kPaperGrainTypeNames, f);
}

template <class T>
Result<void> assign(Result<T>&& r, T& out) {
  if (!r) return std::unexpected(std::move(r.error()));
  out = std::move(*r);
  return {};
}
Result<void> read_value(Json& v, Brush& out, const Frame&) { return assign(brush_from_json(std::move(v)), out); }
Result<void> read_value(Json& v, std::vector<StrokePoint>& out, const Frame&) {
  return assign(stroke_points_from_json(std::move(v)), out);
}
Result<void> read_value(Json& v, std::vector<PathSegment>& out, const Frame&) {
  return assign(path_segments_from_json(std::move(v)), out);
}

// ---- Record bodies ---------------------------------------------------------------

template <class R>
Result<R> read_entries(Json::object_t& entries, const Frame& frame) {
  constexpr std::size_t n = field_count<R>;
  R out{};
  std::array<bool, n> seen{};
  for (auto& [key, value] : entries) {
    std::size_t i = match_field<R>(key);
    if (i == n) continue;
    auto r =
        with_field<R, Result<void>>(i, [&](const auto& field) { return read_value(value, out.*field.member, frame); });
    if (!r) return std::unexpected(std::move(r.error()));
    seen[i] = true;
  }
  std::size_t i = 0;
  std::string_view missing;
  for_each_field<R>([&](const auto& field) {
    if (missing.empty() && field.required && !seen[i]) missing = field.key;
    ++i;
  });
  if (!missing.empty()) return fail(msg_missing_field(missing));
  return out;
}

template <class R>
Result<R> read_elements(std::span<Json> elements, const Frame& frame) {
  constexpr std::size_t n = field_count<R>;
  R out{};
  Result<void> status;
  std::size_t i = 0;
  for_each_field<R>([&](const auto& field) {
    if (status) {
      if (i < elements.size()) {
        status = read_value(elements[i], out.*field.member, frame);
      } else if (field.required) {
        status = failure(msg_invalid_length(i, std::string(Schema<R>::expected) + " with " + elements_text(n)));
      }
    }
    ++i;
  });
  if (!status) return std::unexpected(std::move(status.error()));
  if (elements.size() > n) {
    return fail(msg_invalid_length(elements.size(), frame.surplus_as_fewer ? std::string("fewer elements in array")
                                                                           : elements_text(n) + " in sequence"));
  }
  return out;
}

// The body of `value` (an object, or an array whose elements from `first` on
// are the body), read as record R.
template <class R>
Result<R> read_body(Json& value, std::size_t first, const Frame& frame = {}) {
  if (value.is_object()) return read_entries<R>(value.get_ref<Json::object_t&>(), frame);
  auto& elements = value.get_ref<Json::array_t&>();
  return read_elements<R>(std::span<Json>(elements).subspan(first), frame);
}

// ---- Tags --------------------------------------------------------------------------

Result<std::size_t> draw_command_tag_from_json(const Json& tag) {
  if (!tag.is_string()) return fail(msg_invalid_type(tag, "variant identifier"));
  const auto& text = tag.get_ref<const std::string&>();
  auto it = std::find(kDrawCommandTags.begin(), kDrawCommandTags.end(), text);
  if (it == kDrawCommandTags.end()) return fail(msg_unknown_variant(text, kDrawCommandTags));
  return static_cast<std::size_t>(it - kDrawCommandTags.begin());
}

// A segment's tag is its name or its variant number 0-4.
Result<std::size_t> path_segment_tag_from_json(const Json& tag) {
  if (json_kind(tag) == JsonKind::Unsigned) {
    auto n = tag.get<std::uint64_t>();
    if (n >= kPathSegmentTags.size())
      return fail(msg_invalid_value(describe_json_value(tag), "variant index 0 <= i < 5"));
    return static_cast<std::size_t>(n);
  }
  if (!tag.is_string()) return fail(msg_invalid_type(tag, "variant identifier"));
  const auto& text = tag.get_ref<const std::string&>();
  auto it = std::find(kPathSegmentTags.begin(), kPathSegmentTags.end(), text);
  if (it == kPathSegmentTags.end()) return fail(msg_unknown_variant(text, kPathSegmentTags));
  return static_cast<std::size_t>(it - kPathSegmentTags.begin());
}

// Takes the tag out of an object or array `value` (which must be one of the
// two): returns the tag value's reading; an object loses its "type" entry so
// that the rest is the body, an array's body starts at element 1.
template <class ReadTag>
Result<std::size_t> split_type_tag(Json& value, ReadTag read_tag) {
  if (value.is_object()) {
    auto& entries = value.get_ref<Json::object_t&>();
    auto it = entries.find("type");
    if (it == entries.end()) return fail(msg_missing_field("type"));
    auto tag = read_tag(it->second);
    if (tag) entries.erase(it);
    return tag;
  }
  if (value.empty()) return fail(msg_missing_field("type"));
  return read_tag(value.front());
}

// Body readers of a variant type, indexed by variant number.
template <class Variant, std::size_t... I>
constexpr auto make_variant_readers(std::index_sequence<I...>) {
  using Reader = Result<Variant> (*)(Json&);
  return std::array<Reader, sizeof...(I)>{+[](Json& value) -> Result<Variant> {
    auto r = read_body<std::variant_alternative_t<I, Variant>>(value, 1);
    if (!r) return std::unexpected(std::move(r.error()));
    return Variant(std::in_place_index<I>, std::move(*r));
  }...};
}
constexpr auto kCommandReaders = make_variant_readers<DrawCommand>(std::make_index_sequence<36>{});
constexpr auto kSegmentReaders = make_variant_readers<PathSegment>(std::make_index_sequence<5>{});

template <class T, class ReadOne>
Result<std::vector<T>> read_list(Json& value, ReadOne read_one) {
  if (!value.is_array()) return fail(msg_invalid_type(value, "a sequence"));
  auto& elements = value.get_ref<Json::array_t&>();
  std::vector<T> list;
  reserve_bounded(list, elements.size());
  for (auto& element : elements) {
    auto item = read_one(std::move(element));
    if (!item) return std::unexpected(std::move(item.error()));
    list.push_back(std::move(*item));
  }
  return list;
}

}  // namespace
}  // namespace model

using namespace model;

Result<DrawCommand> draw_command_from_json(Json value) {
  if (!value.is_object() && !value.is_array())
    return fail(msg_invalid_type(value, "internally tagged enum DrawCommand"));
  auto tag = split_type_tag(value, draw_command_tag_from_json);
  if (!tag) return std::unexpected(std::move(tag.error()));
  return kCommandReaders[*tag](value);
}

Result<std::vector<DrawCommand>> draw_commands_from_json(Json value) {
  return read_list<DrawCommand>(value, draw_command_from_json);
}

Result<PathSegment> path_segment_from_json(Json value) {
  if (!value.is_object() && !value.is_array())
    return fail(msg_invalid_type(value, "internally tagged enum PathSegment"));
  auto tag = split_type_tag(value, path_segment_tag_from_json);
  if (!tag) return std::unexpected(std::move(tag.error()));
  return kSegmentReaders[*tag](value);
}

Result<std::vector<PathSegment>> path_segments_from_json(Json value) {
  return read_list<PathSegment>(value, path_segment_from_json);
}

Result<StrokePoint> stroke_point_from_json(Json value) {
  if (!value.is_array()) return fail(msg_invalid_type(value, "a sequence"));
  // Every element is read before the count is looked at.
  std::array<float, 4> numbers{};
  std::size_t count = 0;
  for (const auto& element : value) {
    auto f = json_to_f32(element);
    if (!f) return fail(msg_invalid_type(element, "f32"));
    if (count < numbers.size()) numbers[count] = *f;
    ++count;
  }
  if (count < 2 || count > 4) return fail("point must be [x,y] or [x,y,pressure] or [x,y,pressure,opacity]");
  StrokePoint point;
  point.x = numbers[0];
  point.y = numbers[1];
  if (count >= 3) point.pressure = numbers[2];
  if (count == 4) point.opacity = numbers[3];
  return point;
}

Result<std::vector<StrokePoint>> stroke_points_from_json(Json value) {
  return read_list<StrokePoint>(value, stroke_point_from_json);
}

Result<Brush> brush_from_json(Json value) {
  if (!value.is_object() && !value.is_array()) return fail(msg_invalid_type(value, "struct Brush"));
  return read_body<Brush>(value, 0);
}

Result<SurfaceState> surface_state_from_json(Json value) {
  if (!value.is_object() && !value.is_array()) return fail(msg_invalid_type(value, "struct SurfaceState"));
  return read_body<SurfaceState>(value, 0, Frame{.strict_unit = true, .surplus_as_fewer = true});
}

Result<BlendMode> blend_mode_from_json(const Json& value) {
  return enum_from_json<BlendMode>(value, kBlendModeNames, false);
}
Result<BrushTip> brush_tip_from_json(const Json& value) {
  return enum_from_json<BrushTip>(value, kBrushTipNames, false);
}
Result<BrushTexture> brush_texture_from_json(const Json& value) {
  return enum_from_json<BrushTexture>(value, kBrushTextureNames, false);
}
Result<PaperGrainType> paper_grain_type_from_json(const Json& value) {
  return enum_from_json<PaperGrainType>(value, kPaperGrainTypeNames, false);
}

}  // namespace tessaryn
