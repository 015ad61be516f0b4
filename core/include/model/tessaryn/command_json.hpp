#pragma once
// The JSON readers and writers of the drawing vocabulary.

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "tessaryn/commands.hpp"
#include "tessaryn/json.hpp"
#include "tessaryn/result.hpp"

namespace tessaryn {

// ---- Reading and writing -------------------------------------------------------
// Readers take the parsed value by value so that callers can move it in and
// texts are moved, not copied. Errors are the reading messages, unprefixed.

// One command, object form {"type": tag, ...} or array form [tag, field0, ...].
Result<DrawCommand> draw_command_from_json(Json value);
// A JSON array of commands; the first failing element's message is the error.
Result<std::vector<DrawCommand>> draw_commands_from_json(Json value);
// The object form with every field; non-finite floats become null.
Json draw_command_to_json(const DrawCommand& command);
Json draw_commands_to_json(std::span<const DrawCommand> commands);

Result<SurfaceState> surface_state_from_json(Json value);
Json surface_state_to_json(const SurfaceState& state);

Result<Brush> brush_from_json(Json value);
Json brush_to_json(const Brush& brush);

Result<StrokePoint> stroke_point_from_json(Json value);
Result<std::vector<StrokePoint>> stroke_points_from_json(Json value);
Json stroke_point_to_json(const StrokePoint& point);
Json stroke_points_to_json(std::span<const StrokePoint> points);

Result<PathSegment> path_segment_from_json(Json value);
Result<std::vector<PathSegment>> path_segments_from_json(Json value);
Json path_segment_to_json(const PathSegment& segment);

// A path_shape or path_stroke command in object form read from its text: what
// draw_command_from_json(parse_json(text)) gives, without the parsed tree of
// its segments. nullopt unless the text reads and every segment has the plain
// form ({"type": name} and each of that segment's fields once, as a number);
// every other text is for the tree readers.
std::optional<DrawCommand> path_command_from_text(std::string_view text);

// Enumerations as they stand inside a drawing command: a name, or an object
// {name: null} or {name: {}}.
Result<BlendMode> blend_mode_from_json(const Json& value);
Result<BrushTip> brush_tip_from_json(const Json& value);
Result<BrushTexture> brush_texture_from_json(const Json& value);
Result<PaperGrainType> paper_grain_type_from_json(const Json& value);

}  // namespace tessaryn
