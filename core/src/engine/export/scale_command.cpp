/*
 * Builds scaled copies of draw commands: each command is copied and the copy visited with
 * CommandScaler, which multiplies the coordinate and length fields of the held alternative by k.
 * Helpers cover the pieces several variants share: stroke point lists, brushes, optional values
 * and path segments, the last through SegmentScaler. scale_commands maps scale_command over a span
 * in order, and neither function keeps any state between calls.
 */
#include "export/scale_command.hpp"

namespace tessaryn {
namespace {

// An absent value stays absent; only a present one is multiplied.
void scale_optional(std::optional<float>& value, float k) {
  if (value) *value *= k;
}

// Only x and y change; each point's pressure and any opacity are kept.
void scale_points(std::vector<StrokePoint>& points, float k) {
  for (StrokePoint& point : points) {
    point.x *= k;
    point.y *= k;
  }
}

// Only size and size_end are multiplied; every other brush field is copied as it is.
void scale_brush(Brush& brush, float k) {
  brush.size *= k;
  scale_optional(brush.size_end, k);
}

// Every control point and end point of a segment is multiplied; Close carries no coordinates.
struct SegmentScaler {
  float k;
  void operator()(MoveTo& s) const { s.x *= k, s.y *= k; }
  void operator()(LineTo& s) const { s.x *= k, s.y *= k; }
  void operator()(QuadTo& s) const { s.cx *= k, s.cy *= k, s.x *= k, s.y *= k; }
  void operator()(CubicTo& s) const { s.cx1 *= k, s.cy1 *= k, s.cx2 *= k, s.cy2 *= k, s.x *= k, s.y *= k; }
  void operator()(Close&) const {}
};

void scale_segments(std::vector<PathSegment>& segments, float k) {
  // Segments are scaled in place, so their count and order stay as they were.
  for (PathSegment& segment : segments) std::visit(SegmentScaler{k}, segment);
}

// One overload per variant and no catch-all, so a new variant cannot be
// forgotten: it would not compile.
struct CommandScaler {
  // Variants with empty bodies have nothing positional to scale and are copied unchanged.
  float k;
  void operator()(LayerCreate&) const {}
  void operator()(LayerSelect&) const {}
  void operator()(LayerSetOpacity&) const {}
  void operator()(LayerSetVisible&) const {}
  void operator()(Stroke& c) const { scale_points(c.points, k), scale_brush(c.brush, k); }
  void operator()(Fill&) const {}
  void operator()(Erase& c) const { scale_points(c.points, k), c.size *= k; }
  void operator()(Scatter& c) const { c.cx *= k, c.cy *= k, c.rx *= k, c.ry *= k, scale_brush(c.brush, k); }
  void operator()(FillPath& c) const { scale_points(c.vertices, k); }
  void operator()(PathStroke& c) const { scale_segments(c.segments, k), scale_brush(c.brush, k); }
  void operator()(PathShape& c) const { scale_segments(c.segments, k), c.stroke_width *= k; }
  void operator()(Diffuse&) const {}
  void operator()(SetPaperGrain&) const {}
  // With k = 2, an image at (10, 5) sized 30 x 20 becomes one at (20, 10) sized 60 x 40.
  void operator()(Image& c) const { c.x *= k, c.y *= k, c.width *= k, c.height *= k; }
  void operator()(ClipRect& c) const { c.x *= k, c.y *= k, c.width *= k, c.height *= k, c.radius *= k; }
  void operator()(ClipEllipse& c) const { c.cx *= k, c.cy *= k, c.rx *= k, c.ry *= k; }
  void operator()(ClipPath& c) const { scale_points(c.vertices, k); }
  void operator()(MaskImage& c) const { c.x *= k, c.y *= k, c.width *= k, c.height *= k; }
  void operator()(MaskLayer&) const {}
  void operator()(Text& c) const { c.x *= k, c.y *= k, c.font_size *= k; }
  void operator()(TextBox& c) const {
    c.x *= k, c.y *= k, c.width *= k, c.height *= k, c.font_size *= k;
    scale_optional(c.line_height, k);
  }
  void operator()(Rect& c) const {
    c.x *= k, c.y *= k, c.width *= k, c.height *= k, c.radius *= k, c.stroke_width *= k;
  }
  void operator()(Ellipse& c) const { c.cx *= k, c.cy *= k, c.rx *= k, c.ry *= k, c.stroke_width *= k; }
  void operator()(Line& c) const { c.x1 *= k, c.y1 *= k, c.x2 *= k, c.y2 *= k, c.width *= k; }
  void operator()(Arrow& c) const {
    c.x1 *= k, c.y1 *= k, c.x2 *= k, c.y2 *= k, c.width *= k;
    scale_optional(c.head_size, k);
  }
  void operator()(Polygon& c) const { c.cx *= k, c.cy *= k, c.r *= k, c.stroke_width *= k; }
  void operator()(Bezier& c) const { scale_points(c.points, k), scale_brush(c.brush, k); }
  void operator()(Gradient& c) const { c.x1 *= k, c.y1 *= k, c.x2 *= k, c.y2 *= k, c.radius *= k; }
  void operator()(Shadow& c) const { c.offset_x *= k, c.offset_y *= k, c.blur_radius *= k; }
  void operator()(Blur& c) const { c.radius *= k; }
  void operator()(ClearLayer&) const {}
  void operator()(Translate& c) const { c.dx *= k, c.dy *= k; }
  // Only the optional pivot is scaled; the angle or factors are copied, and an absent pivot stays
  // absent.
  void operator()(Rotate& c) const { scale_optional(c.cx, k), scale_optional(c.cy, k); }
  void operator()(Scale& c) const { scale_optional(c.cx, k), scale_optional(c.cy, k); }
  void operator()(Flip&) const {}
  void operator()(Smudge& c) const { scale_points(c.points, k), c.size *= k; }
};

}  // namespace

DrawCommand scale_command(const DrawCommand& command, float k) {
  // Every variant owns its texts, lists and brush by value, so the copy is
  // independent of the source.
  DrawCommand scaled = command;
  // The visit changes only the copy; `command` is left as it was.
  std::visit(CommandScaler{k}, scaled);
  return scaled;
}

std::vector<DrawCommand> scale_commands(std::span<const DrawCommand> commands, float k) {
  std::vector<DrawCommand> scaled;
  // The output has exactly one entry per input, so one reservation covers every push_back.
  scaled.reserve(commands.size());
  for (const DrawCommand& command : commands) scaled.push_back(scale_command(command, k));
  return scaled;
}

}  // namespace tessaryn
