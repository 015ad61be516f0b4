// Writers of the drawing vocabulary: always the object form, every field of
// the record's table under its key (the value type keeps keys in byte order),
// a float widened to 64 bits or null when it is not finite, an unsigned
// integer as a JSON integer, an enumeration by name, none as null.

#include <cfloat>
#include <cmath>
#include <string>

#include "field_table.hpp"
#include "tessaryn/command_json.hpp"
#include "tessaryn/commands.hpp"
#include "tessaryn/json.hpp"

namespace tessaryn {
namespace model {
namespace {

Json write_value(float v) { return std::isfinite(v) ? Json(static_cast<double>(v)) : Json(nullptr); }
Json write_value(std::uint32_t v) { return Json(static_cast<std::uint64_t>(v)); }
Json write_value(bool v) { return Json(v); }
Json write_value(const std::string& v) { return Json(v); }
Json write_value(BlendMode v) { return Json(blend_mode_name(v)); }
Json write_value(BrushTip v) { return Json(brush_tip_name(v)); }
Json write_value(BrushTexture v) { return Json(brush_texture_name(v)); }
Json write_value(PaperGrainType v) { return Json(paper_grain_type_name(v)); }
Json write_value(const Brush& v) { return brush_to_json(v); }
Json write_value(const std::vector<StrokePoint>& v) { return stroke_points_to_json(v); }
Json write_value(const std::vector<PathSegment>& v) {
  Json list = Json::array();
  for (const auto& segment : v) list.push_back(path_segment_to_json(segment));
  return list;
}
template <class T>
Json write_value(const std::optional<T>& v) {
  return v ? write_value(*v) : Json(nullptr);
}

template <class R>
Json write_record(const R& record) {
  Json object = Json::object();
  for_each_field<R>([&](const auto& field) { object[std::string(field.key)] = write_value(record.*field.member); });
  return object;
}

}  // namespace
}  // namespace model

using namespace model;

Json draw_command_to_json(const DrawCommand& command) {
  Json object = std::visit([](const auto& variant) { return write_record(variant); }, command);
  object["type"] = draw_command_tag(command);
  return object;
}

Json draw_commands_to_json(std::span<const DrawCommand> commands) {
  Json list = Json::array();
  for (const auto& command : commands) list.push_back(draw_command_to_json(command));
  return list;
}

Json path_segment_to_json(const PathSegment& segment) {
  Json object = std::visit([](const auto& variant) { return write_record(variant); }, segment);
  object["type"] = kPathSegmentTags[segment.index()];
  return object;
}

Json brush_to_json(const Brush& brush) { return write_record(brush); }

Json surface_state_to_json(const SurfaceState& state) { return write_record(state); }

// [x, y] when the pressure is 1 within the float epsilon and there is no
// opacity, [x, y, pressure] without opacity, else all four.
Json stroke_point_to_json(const StrokePoint& point) {
  Json list = Json::array({write_value(point.x), write_value(point.y)});
  if (point.opacity) {
    list.push_back(write_value(point.pressure));
    list.push_back(write_value(*point.opacity));
  } else if (!(std::fabs(point.pressure - 1.0f) < FLT_EPSILON)) {
    list.push_back(write_value(point.pressure));
  }
  return list;
}

Json stroke_points_to_json(std::span<const StrokePoint> points) {
  Json list = Json::array();
  for (const auto& point : points) list.push_back(stroke_point_to_json(point));
  return list;
}

}  // namespace tessaryn
