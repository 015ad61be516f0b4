#pragma once
// Shapes painted whole pixels at a time in one flat colour whose rows' runs
// of columns are all found before any pixel is painted. Found first, the
// runs can be painted later, and a band of rows at a time: what each pixel
// gets does not depend on how the rows are split.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "tessaryn/pixels.hpp"

namespace tessaryn {

// A row's run as the half-open range [begin, end) of byte offsets from the
// row's start; empty when begin == end.
struct ByteSpan {
  std::size_t begin = 0, end = 0;
};

// Pixels [first, end) of a row, blended at `alpha`.
struct AlphaRun {
  std::uint32_t first = 0, end = 0;
  std::uint8_t alpha = 0;
};

// Row first_row + r is painted over spans[r] at the source's alpha, or, for
// a shape with alpha_starts (one more than its rows), over
// alpha_runs[alpha_starts[r] .. alpha_starts[r + 1]) instead, each at its own
// alpha (spans then only count the rows).
struct ShapeSpans {
  std::uint32_t first_row = 0;
  std::vector<ByteSpan> spans;
  std::vector<std::uint32_t> alpha_starts;
  std::vector<AlphaRun> alpha_runs;

  // Empties the shape, keeping its storage.
  void clear() {
    spans.clear();
    alpha_starts.clear();
    alpha_runs.clear();
  }
};

// Blends `source`'s colour in normal mode over the runs of the shape's rows
// that lie in [row_begin, row_end). Nothing when the source's alpha is 0.
void paint_spans(PixelView target, const ShapeSpans& shape, Rgba source, std::uint32_t row_begin = 0,
                 std::uint32_t row_end = std::numeric_limits<std::uint32_t>::max());

// paint_spans over all the shape's rows, a band of rows at a time on the row
// pool when the shape covers enough pixels to pay for it.
void paint_spans_in_bands(PixelView target, const ShapeSpans& shape, Rgba source);

}  // namespace tessaryn
