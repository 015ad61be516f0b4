#pragma once
// Painting a shape whose rows' runs of columns are all known before its
// first pixel is painted. Each row of a shape lies a whole layer row from the
// last, too far for the processor to foresee, and mostly not in the cache:
// painted one after another, every row would wait for its pixels. Known in
// advance, the runs of the rows a few below are fetched while one is painted.

#include <cstddef>
#include <cstdint>
#include <span>

#include "tessaryn/pixels.hpp"
#include "tessaryn/raster/flat_blender.hpp"
#include "tessaryn/raster/shape_spans.hpp"

namespace tessaryn::row_spans {

using tessaryn::ByteSpan;

// Rows below the one painted whose runs are fetched early: fewer leave rows
// waiting, more crowd the fetches in flight (measured best at 4).
inline constexpr std::size_t kRowsAhead = 4;

// Fetches the bytes of `span` in the row starting at `row` for writing.
inline void prefetch(const std::uint8_t* row, ByteSpan span) {
  if (span.begin == span.end) return;
  for (std::size_t at = span.begin; at < span.end; at += 64) __builtin_prefetch(row + at, 1);
  __builtin_prefetch(row + span.end - 1, 1);
}

// Blends the source over spans[r] of row first_row + r, for every r.
inline void paint(PixelView target, std::size_t first_row, std::span<const ByteSpan> spans, FlatBlender& blender) {
  const std::size_t stride = std::size_t{target.width} * 4;
  std::uint8_t* const top = target.data + first_row * stride;
  const std::size_t count = spans.size();
  for (std::size_t r = 0; r < count && r < kRowsAhead; ++r) prefetch(top + r * stride, spans[r]);
  for (std::size_t r = 0; r < count; ++r) {
    if (r + kRowsAhead < count) prefetch(top + (r + kRowsAhead) * stride, spans[r + kRowsAhead]);
    const ByteSpan span = spans[r];
    if (span.begin != span.end) blender.blend_run(top + r * stride + span.begin, (span.end - span.begin) / 4);
  }
}

}  // namespace tessaryn::row_spans
