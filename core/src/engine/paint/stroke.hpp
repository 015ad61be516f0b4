#pragma once
// Brush strokes: a row of dabs placed along a polyline of stroke points,
// rendered into float planes and blended into the active layer once per pixel.
//
// This is the entry point for everything that paints with a Brush along a
// path (stroke, path_stroke, bezier, the outline of path_shape).

#include <functional>
#include <span>
#include <string_view>

#include "tessaryn/canvas.hpp"
#include "tessaryn/commands.hpp"
#include "tessaryn/raster/brush.hpp"
#include "tessaryn/raster/dabs.hpp"
#include "tessaryn/result.hpp"

namespace tessaryn {

// Draws `points` with `brush` into the canvas's active layer. Errors, in this
// order: "stroke requires at least one point" for an empty list, the brush's
// colour errors, the limits of the canvas's work budget (named after `tag`,
// the command), then "layer not found: <name>" (looked up after the dabs are
// rendered, before any pixel changes). Points off the canvas are no error.
Result<void> render_stroke(Canvas& canvas, std::span<const StrokePoint> points, const Brush& brush,
                           std::string_view tag);

// render_stroke in two steps, for a command that paints something else
// between its checks and its stroke. The first takes a brush prepared from
// the canvas's grain (prepare_brush(brush, canvas.grain_for_brush())) and
// gives the errors of the work budget, changing no pixel; the second looks
// the layer up and blends the planes into it.
struct RenderedStroke {
  PreparedBrush brush;
  DabPlanes planes;
};
Result<RenderedStroke> render_prepared_stroke(Canvas& canvas, PreparedBrush brush, std::span<const StrokePoint> points,
                                              std::string_view tag);
Result<void> composite_stroke(Canvas& canvas, const RenderedStroke& stroke);

// The brush as prepare_brush gives it, except for what plays no part in
// where its dabs fall, which is left out: the grain and the tip's picture (a
// picture that does not decode is no error). It fails where prepare_brush
// fails.
Result<PreparedBrush> prepare_brush_for_walk(const Brush& brush);

// Whether render_stroke passes everything it checks before it looks the
// layer up, on a width x height canvas with a full work budget (the budget of
// a replayed command). Walks the dabs without rendering them.
bool stroke_checks_pass(std::span<const StrokePoint> points, const Brush& brush, std::uint32_t width,
                        std::uint32_t height, std::string_view tag);

// The planes of a stroke on a width x height canvas, bounded to the box its
// dabs touch. Graded (four planes) when the brush has `size_end` or
// `color_end`. `points` must not be empty. The dabs are taken from `budget`;
// past one of its limits nothing is rendered and the error names `tag`.
Result<DabPlanes> render_stroke_planes(const PreparedBrush& brush, std::span<const StrokePoint> points,
                                       std::uint32_t width, std::uint32_t height, WorkBudget& budget,
                                       std::string_view tag);

// Calls emit(dab), in order, for the dabs of the stroke on a width x height
// canvas that may reach it, each exactly as the full walk (below) makes it,
// index included. The others are passed over without being visited one by
// one wherever their spacing allows, and the walk ends once no later dab can
// reach the canvas. Every dab visited one at a time takes one from
// `walk_left`; when none is left, or when emit returns false, the walk stops
// there and returns false.
bool walk_stroke(const PreparedBrush& brush, std::span<const StrokePoint> points, std::uint32_t width,
                 std::uint32_t height, const std::function<bool(const Dab&)>& emit, std::uint64_t& walk_left);

// The full walk, the reference for walk_stroke: every dab of the stroke, one
// by one. A segment that could never be walked to its end (infinite, NaN, or
// so long that its running distance stops growing first) ends early, at the
// latest once its dabs can no longer reach the canvas.
void walk_stroke_literal(const PreparedBrush& brush, std::span<const StrokePoint> points, std::uint32_t width,
                         std::uint32_t height, const std::function<void(const Dab&)>& emit);

}  // namespace tessaryn
