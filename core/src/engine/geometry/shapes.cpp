// The vector shapes: path_shape, rect, ellipse, line, arrow and polygon.
//
// Each drawing step of a shape parses its colour, computes its alpha byte and
// looks the active layer up itself, in the order the shape's rules give, so a
// step that fails leaves what the earlier steps painted. A shape refused by
// the work budget is refused before its first step paints.

#include <cmath>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "document/errors.hpp"
#include "document/handlers.hpp"
#include "geometry/flat_shapes.hpp"
#include "geometry/paths.hpp"
#include "geometry/polygon_fill.hpp"
#include "paint/paint_ahead.hpp"
#include "paint/stroke.hpp"
#include "tessaryn/convert.hpp"
#include "tessaryn/raster/shapes.hpp"

namespace tessaryn {

namespace {

constexpr std::string_view kDefaultOutline = "#000000";

// Vertices are made one per side, so the side count bounds the memory and
// work of one polygon command.
constexpr std::uint32_t kMaxPolygonSides = 100'000;

constexpr const char* kPolygonTooFewSides = "polygon requires at least 3 sides and a positive radius";

std::string polygon_too_many_sides() {
  return "polygon allows at most " + std::to_string(kMaxPolygonSides) + " sides";
}

// One drawing step's source: the parsed colour with the step's alpha byte.
Result<Rgba> step_source(std::string_view color, float opacity) {
  auto rgb = parse_color(color);
  if (!rgb) return std::unexpected(rgb.error());
  return Rgba{rgb->r, rgb->g, rgb->b, alpha_byte(opacity)};
}

// Paints one step: parses `color`, computes the alpha, looks the active layer
// up, then calls paint(target, source), returning its Result where it has one.
template <class Paint>
Result<void> paint_step(Canvas& canvas, std::string_view color, float opacity, Paint paint) {
  auto source = step_source(color, opacity);
  if (!source) return std::unexpected(source.error());
  auto target = CanvasInternals::active_pixels(canvas);
  if (!target) return std::unexpected(target.error());
  if constexpr (std::is_void_v<decltype(paint(*target, *source))>) {
    paint(*target, *source);
    return {};
  } else {
    return paint(*target, *source);
  }
}

// The brush of a path_shape outline: round, hardness 0.9, the stroke width as
// its size (a dab radius), spacing 0.1, in normal mode.
Brush outline_brush(const PathShape& command) {
  Brush brush;
  brush.type = BrushTip::Round;
  brush.size = command.stroke_width;
  brush.hardness = 0.9f;
  brush.opacity = command.opacity;
  brush.color = *command.stroke;
  brush.spacing = 0.1f;
  brush.flow = 1.0f;
  brush.blend_mode = BlendMode::Normal;
  return brush;
}

// The rectangle's corner radius: at most half of either side; a radius that
// is not a number counts as 0.
float corner_radius(const Rect& command) {
  return std::fminf(command.height * 0.5f, std::fminf(command.width * 0.5f, std::fmaxf(command.radius, 0.0f)));
}

// Whether the regular polygon has too few sides to draw: a radius that is
// not a number passes, as it is not <= 0.
bool polygon_has_too_few_sides(const Polygon& command) { return command.r <= 0.0f || command.sides < 3; }

// Whether the polygon draws its outline: given a stroke, or not filled.
bool has_outline(const Polygon& command) { return command.stroke || !command.fill; }

std::optional<std::string_view> polygon_fill_colour(const Polygon& command) {
  if (!command.fill) return std::nullopt;
  return *command.fill;
}

// What the polygon's outline takes from the work budget on a width x height
// canvas: its sides' costs; none at alpha 0, where no side paints.
std::uint64_t outline_cost(const Polygon& command, std::span<const StrokePoint> vertices, std::uint32_t width,
                           std::uint32_t height) {
  if (alpha_byte(command.opacity) == 0) return 0;
  std::uint64_t cost = 0;
  for (std::size_t k = 0; k < vertices.size(); ++k) {
    const StrokePoint& a = vertices[k];
    const StrokePoint& b = vertices[(k + 1) % vertices.size()];
    cost += thick_segment_cost(width, height, a.x, a.y, b.x, b.y, command.stroke_width);
  }
  return cost;
}

}  // namespace

Result<void> handle(Canvas& canvas, const PathShape& command) {
  const std::vector<StrokePoint> points = polyline_to_stroke_points(flatten_path(command.segments));
  // A stroke needs at least one point; a path that flattens to none has no
  // outline to draw.
  const bool outlined = command.stroke && !points.empty();
  // The outline's dabs are counted against the budget, and rendered, once
  // the fill has passed its checks and before it paints: an outline past a
  // limit leaves the layer as it was. A brush that does not prepare fails
  // after the fill, as a later step.
  std::optional<RenderedStroke> outline;
  if (command.fill) {
    auto filled = paint_step(canvas, *command.fill, command.opacity, [&](PixelView target, Rgba source) -> Result<void> {
      if (outlined) {
        if (auto prepared = prepare_brush(outline_brush(command), canvas.grain_for_brush())) {
          auto rendered = render_prepared_stroke(canvas, std::move(*prepared), points, "path_shape");
          if (!rendered) return std::unexpected(rendered.error());
          outline = std::move(*rendered);
        }
      }
      fill_path_even_odd(target, points, source);
      return {};
    });
    if (!filled) return filled;
  }
  if (outline) return composite_stroke(canvas, *outline);
  if (outlined) return render_stroke(canvas, points, outline_brush(command), "path_shape");
  return {};
}

// The shapes' checks ask for every colour given to parse and for the active
// layer, whichever steps would need them.
bool check(ReplayProbe& probe, const PathShape& command) {
  if (!probe.has_active_layer() || (command.fill && !parse_color(*command.fill))) return false;
  if (!command.stroke) return true;
  const std::vector<StrokePoint> points = polyline_to_stroke_points(flatten_path(command.segments));
  return points.empty() ||
         stroke_checks_pass(points, outline_brush(command), probe.width, probe.height, "path_shape");
}

Result<void> handle(Canvas& canvas, const Rect& command) {
  const float x = command.x, y = command.y, w = command.width, h = command.height;
  const float s = command.stroke_width;
  const float q = corner_radius(command);
  if (!command.fill && !command.stroke) {
    // The default outline keeps square corners whatever the radius.
    return paint_step(canvas, kDefaultOutline, command.opacity,
                      [&](PixelView target, Rgba source) { draw_rect_outline(target, x, y, w, h, s, source); });
  }
  if (command.fill) {
    auto filled = paint_step(canvas, *command.fill, command.opacity, [&](PixelView target, Rgba source) {
      if (shape_from_ahead(canvas, &command, target, source)) return;
      if (q < 0.5f) {
        fill_band(target, x, y, w, h, source);
      } else {
        fill_rounded_rect(target, x, y, w, h, q, source);
      }
    });
    if (!filled) return filled;
  }
  if (command.stroke) {
    return paint_step(canvas, *command.stroke, command.opacity, [&](PixelView target, Rgba source) {
      if (q < 0.5f) {
        draw_rect_outline(target, x, y, w, h, s, source);
      } else {
        stroke_rounded_rect(target, x, y, w, h, q, s, source);
      }
    });
  }
  return {};
}

Result<void> handle(Canvas& canvas, const Ellipse& command) {
  const float cx = command.cx, cy = command.cy, rx = command.rx, ry = command.ry;
  const float s = command.stroke_width;
  auto ring = [&](PixelView target, Rgba source) { stroke_ellipse(target, cx, cy, rx, ry, s, source); };
  if (!command.fill && !command.stroke) return paint_step(canvas, kDefaultOutline, command.opacity, ring);
  if (command.fill) {
    auto filled = paint_step(canvas, *command.fill, command.opacity, [&](PixelView target, Rgba source) {
      if (!shape_from_ahead(canvas, &command, target, source)) fill_ellipse(target, cx, cy, rx, ry, source);
    });
    if (!filled) return filled;
  }
  if (command.stroke) return paint_step(canvas, *command.stroke, command.opacity, ring);
  return {};
}

Result<void> handle(Canvas& canvas, const Line& command) {
  return paint_step(canvas, command.color, command.opacity, [&](PixelView target, Rgba source) {
    if (shape_from_ahead(canvas, &command, target, source)) return;
    draw_thick_segment(target, command.x1, command.y1, command.x2, command.y2, command.width, source);
  });
}

Result<void> handle(Canvas& canvas, const Arrow& command) {
  const float k = command.head_size ? *command.head_size : 3.0f * command.width;
  auto source = step_source(command.color, command.opacity);
  if (!source) return std::unexpected(source.error());
  const float ex = command.x2 - command.x1, ey = command.y2 - command.y1;
  const float len = std::sqrt(ex * ex + ey * ey);
  // Too short to have a direction: nothing to draw, and no layer needed.
  if (len < 0.001f) return {};
  auto target = CanvasInternals::active_pixels(canvas);
  if (!target) return std::unexpected(target.error());
  const float dx = ex / len, dy = ey / len;
  const ShapePoint tip{command.x2, command.y2};
  const ShapePoint base{command.x2 - k * dx, command.y2 - k * dy};
  const float half = k * 0.5f;
  const float px = -dy * half, py = dx * half;
  draw_thick_segment(*target, command.x1, command.y1, base.x, base.y, command.width, *source);
  fill_triangle(*target, tip, {base.x + px, base.y + py}, {base.x - px, base.y - py}, *source);
  return {};
}

Result<void> handle(Canvas& canvas, const Polygon& command) {
  if (polygon_has_too_few_sides(command)) return fail(kPolygonTooFewSides);
  if (command.sides > kMaxPolygonSides) return fail(polygon_too_many_sides());
  const std::vector<StrokePoint> vertices =
      regular_polygon_vertices(command.cx, command.cy, command.r, command.sides, command.rotation);
  const std::string_view outline = command.stroke ? std::string_view(*command.stroke) : kDefaultOutline;
  if (has_outline(command)) {
    // The outline's work is taken from the budget before any pixel changes,
    // the fill's included; a refusal still comes after the errors the steps
    // before it would give.
    WorkBudget& budget = CanvasInternals::work_left(canvas);
    const std::uint64_t cost = outline_cost(command, vertices, canvas.width(), canvas.height());
    if (cost > budget.outline_pixels) {
      for (const std::optional<std::string_view> colour : {polygon_fill_colour(command), std::optional(outline)}) {
        if (!colour) continue;
        if (auto source = step_source(*colour, command.opacity); !source) return std::unexpected(source.error());
        if (auto layer = CanvasInternals::active_layer_mut(canvas); !layer) return std::unexpected(layer.error());
      }
      return over_outline_pixels("polygon");
    }
    budget.outline_pixels -= cost;
  }
  if (command.fill) {
    auto filled = fill_polygon(canvas, vertices, *command.fill, command.opacity, &command);
    if (!filled) return filled;
    if (!command.stroke) return {};
  }
  for (std::size_t k = 0; k < vertices.size(); ++k) {
    const StrokePoint& a = vertices[k];
    const StrokePoint& b = vertices[(k + 1) % vertices.size()];
    auto edge = paint_step(canvas, outline, command.opacity, [&](PixelView target, Rgba source) {
      draw_thick_segment(target, a.x, a.y, b.x, b.y, command.stroke_width, source);
    });
    if (!edge) return edge;
  }
  return {};
}

namespace {

bool colour_parses(const std::optional<std::string>& colour) { return !colour || parse_color(*colour).has_value(); }

}  // namespace

bool check(ReplayProbe& probe, const Rect& command) {
  return colour_parses(command.fill) && colour_parses(command.stroke) && probe.has_active_layer();
}

bool check(ReplayProbe& probe, const Ellipse& command) {
  return colour_parses(command.fill) && colour_parses(command.stroke) && probe.has_active_layer();
}

bool check(ReplayProbe& probe, const Line& command) {
  return parse_color(command.color) && probe.has_active_layer();
}

// An arrow too short to have a direction needs no layer; the check asks for one.
bool check(ReplayProbe& probe, const Arrow& command) {
  return parse_color(command.color) && probe.has_active_layer();
}

bool check(ReplayProbe& probe, const Polygon& command) {
  if (command.r <= 0.0f || command.sides < 3 || command.sides > kMaxPolygonSides) return false;
  if (has_outline(command)) {
    const std::vector<StrokePoint> vertices =
        regular_polygon_vertices(command.cx, command.cy, command.r, command.sides, command.rotation);
    if (outline_cost(command, vertices, probe.width, probe.height) > kMaxOutlinePixels) return false;
  }
  return colour_parses(command.fill) && colour_parses(command.stroke) && probe.has_active_layer();
}

bool is_flat_shape(const DrawCommand& command) {
  if (const auto* ellipse = std::get_if<Ellipse>(&command)) return ellipse->fill && !ellipse->stroke;
  if (const auto* rect = std::get_if<Rect>(&command)) return rect->fill && !rect->stroke;
  if (const auto* polygon = std::get_if<Polygon>(&command)) {
    return polygon->fill && !polygon->stroke && !polygon_has_too_few_sides(*polygon) &&
           polygon->sides <= kMaxPolygonSides;
  }
  if (const auto* path = std::get_if<FillPath>(&command)) return path->vertices.size() >= 3;
  return std::holds_alternative<Line>(command);
}

std::uint64_t flat_shape_bytes_bound(const DrawCommand& command, std::uint32_t width, std::uint32_t height) {
  const std::uint64_t rows = std::uint64_t{height} * sizeof(ByteSpan);
  // A line's rows hold up to three runs each.
  if (std::holds_alternative<Line>(command)) {
    return rows + std::uint64_t{height} * (sizeof(std::uint32_t) + 3 * sizeof(AlphaRun));
  }
  const auto* rect = std::get_if<Rect>(&command);
  if (rect == nullptr || corner_radius(*rect) < 0.5f) return rows;
  return rows + std::uint64_t{height} * (sizeof(std::uint32_t) + 4 * sizeof(AlphaRun)) +
         std::uint64_t{width} * 4 * sizeof(AlphaRun);
}

bool flat_shape_spans(const DrawCommand& command, std::uint32_t width, std::uint32_t height, ShapeSpans& out) {
  if (const auto* ellipse = std::get_if<Ellipse>(&command)) {
    ellipse_spans(width, height, ellipse->cx, ellipse->cy, ellipse->rx, ellipse->ry, out);
    return true;
  }
  if (const auto* rect = std::get_if<Rect>(&command)) {
    const float q = corner_radius(*rect);
    if (q < 0.5f) {
      band_spans(width, height, rect->x, rect->y, rect->width, rect->height, out);
    } else {
      rounded_rect_spans(width, height, rect->x, rect->y, rect->width, rect->height, q, alpha_byte(rect->opacity), out);
    }
    return true;
  }
  if (const auto* polygon = std::get_if<Polygon>(&command)) {
    return polygon_spans(
        width, height,
        regular_polygon_vertices(polygon->cx, polygon->cy, polygon->r, polygon->sides, polygon->rotation), out);
  }
  if (const auto* path = std::get_if<FillPath>(&command)) return polygon_spans(width, height, path->vertices, out);
  const Line& line = std::get<Line>(command);
  return segment_spans(width, height, line.x1, line.y1, line.x2, line.y2, line.width, alpha_byte(line.opacity), out);
}

}  // namespace tessaryn
