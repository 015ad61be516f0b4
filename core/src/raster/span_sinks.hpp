#pragma once
// Where a shape painter sends the runs of pixels it finds, row by row: to the
// pixels at once (PaintSink), or into a shape's runs to be painted later
// (RecordSink). A painter calls begin_row for every row of its range in
// order, then run or pixel for what that row paints.

#include <cstddef>
#include <cstdint>

#include "column_runs.hpp"
#include "tessaryn/pixels.hpp"
#include "tessaryn/raster/flat_blender.hpp"
#include "tessaryn/raster/shape_spans.hpp"

namespace tessaryn::span_sinks {

using column_runs::Index;

class PaintSink {
 public:
  static constexpr bool kRecords = false;

  PaintSink(PixelView target, Rgba source) : target_(target), blender_(source) {}
  void begin_row(Index r) { row_ = target_.data + target_.index(0, static_cast<std::uint32_t>(r)); }
  void pixel(Index c, std::uint8_t alpha) { blender_.blend(row_ + static_cast<std::size_t>(c) * 4, alpha); }
  // Columns [first, end) at `alpha`, which is the source's own when
  // `own_alpha`.
  void run(Index first, Index end, std::uint8_t alpha, bool own_alpha) {
    std::uint8_t* p = row_ + static_cast<std::size_t>(first) * 4;
    const auto count = static_cast<std::size_t>(end - first);
    if (own_alpha) {
      blender_.blend_run(p, count);
    } else {
      for (std::size_t k = 0; k < count; ++k) blender_.blend(p + k * 4, alpha);
    }
  }

 private:
  PixelView target_;
  FlatBlender blender_;
  std::uint8_t* row_ = nullptr;
};

// Records the rows into `out`, from the first begun on; `finish` closes the
// last.
class RecordSink {
 public:
  static constexpr bool kRecords = true;

  explicit RecordSink(ShapeSpans& out) : out_(out) { out_.clear(); }
  void begin_row(Index r) {
    if (out_.spans.empty()) out_.first_row = static_cast<std::uint32_t>(r);
    out_.alpha_starts.push_back(static_cast<std::uint32_t>(out_.alpha_runs.size()));
    out_.spans.emplace_back();
  }
  void pixel(Index c, std::uint8_t alpha) { run(c, c + 1, alpha, false); }
  // A run that goes on from the row's last one at the same alpha lengthens
  // it: a row keeps one run for each change of alpha along it, however many
  // pixels it paints one by one.
  void run(Index first, Index end, std::uint8_t alpha, bool) {
    if (out_.alpha_runs.size() > out_.alpha_starts.back()) {
      AlphaRun& last = out_.alpha_runs.back();
      if (last.end == first && last.alpha == alpha) {
        last.end = static_cast<std::uint32_t>(end);
        return;
      }
    }
    out_.alpha_runs.push_back(AlphaRun{static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(end), alpha});
  }
  void finish() {
    if (!out_.spans.empty()) out_.alpha_starts.push_back(static_cast<std::uint32_t>(out_.alpha_runs.size()));
  }

 private:
  ShapeSpans& out_;
};

}  // namespace tessaryn::span_sinks
