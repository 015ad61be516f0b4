// Brush strokes on a 2048 x 2048 layer: 200 strokes of 50 points each, brush
// width 12 (radius 6), opacity 0.5, round tip without texture, reported as
// `ratio_to_pass`, the batch's time over the time of one read-write pass over
// the whole layer, both measured in the same iterations. The argument is the
// hardness in percent: 100 gives flat dabs, 50 a soft edge.
//
// Each stroke starts at a random point and takes 49 random steps of up to 48
// pixels along each axis, so it stays local (about 1,000 dabs per stroke).
//
// BM_GradedStrokes: the same strokes graded, the size narrowing to 3 and the
// colour turning to #c0503a along each, so every dab also leaves its colour
// in three more planes.

#include <benchmark/benchmark.h>

#include <variant>

#include "batches.hpp"
#include "layer_pass.hpp"
#include "tessaryn/canvas.hpp"

namespace tessaryn {
namespace {

constexpr std::uint32_t kSide = 2048;

void BM_BrushStrokes(benchmark::State& state) {
  bench::run_against_pass(state, bench::stroke_commands(kSide, static_cast<float>(state.range(0)) / 100.0f), kSide);
}

BENCHMARK(BM_BrushStrokes)->Arg(100)->Arg(50)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_GradedStrokes(benchmark::State& state) {
  std::vector<DrawCommand> commands = bench::stroke_commands(kSide, static_cast<float>(state.range(0)) / 100.0f);
  for (DrawCommand& command : commands) {
    Brush& brush = std::get<Stroke>(command).brush;
    brush.size_end = 3.0f;
    brush.color_end = "#c0503a";
  }
  bench::run_against_pass(state, commands, kSide);
}

BENCHMARK(BM_GradedStrokes)->Arg(100)->Arg(50)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tessaryn
