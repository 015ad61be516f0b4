#pragma once
// Shape commands whose whole work is one flat shape with its rows' runs of
// columns known before any pixel is painted: a fill with no outline of an
// ellipse, a rectangle or a regular polygon, fill_path and line.

#include <cstdint>

#include "tessaryn/commands.hpp"
#include "tessaryn/raster/shape_spans.hpp"

namespace tessaryn {

// Whether `command` is such a shape command (its checks aside: a colour that
// does not parse still fails in its handler).
bool is_flat_shape(const DrawCommand& command);

// An estimate, for memory only, of the bytes of its runs on a width x height
// canvas: a run a row; up to three for a line; and for a rounded rectangle,
// whose edge pixels each have an alpha of their own, a few such pixels a row
// and a few rows of them.
std::uint64_t flat_shape_bytes_bound(const DrawCommand& command, std::uint32_t width, std::uint32_t height);

// The runs its handler paints on a width x height canvas, into `out`; false
// where they cannot be found ahead (a polygon that does not rise and fall
// once), leaving `out` unspecified.
bool flat_shape_spans(const DrawCommand& command, std::uint32_t width, std::uint32_t height, ShapeSpans& out);

}  // namespace tessaryn
