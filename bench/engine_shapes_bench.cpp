// Filled shapes on a 2048 x 2048 layer: 1,000 ellipses (radii 5 to 60) and
// 1,000 rounded rectangles (sides 10 to 120, radii 2 to 20), each batch
// reported as `ratio_to_pass`, its time over the time of one read-write pass
// over the whole layer, both measured in the same iterations. The argument is
// the shapes' alpha byte: 255 (opaque) or 128.
//
// On average a batch covers about 3.3 million pixels (ellipses, pi * 32.5^2
// each) or 4.2 million (rectangles, 65^2 each), against the layer's 4.2 million.

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "batches.hpp"
#include "layer_pass.hpp"
#include "tessaryn/canvas.hpp"

namespace tessaryn {
namespace {

constexpr std::uint32_t kSide = 2048;
constexpr int kShapes = 1000;

std::vector<DrawCommand> rounded_rects(float opacity) {
  std::mt19937 rng(23);
  std::uniform_real_distribution<float> corner(-60.0f, static_cast<float>(kSide)), side(10.0f, 120.0f),
      radius(2.0f, 20.0f);
  std::vector<DrawCommand> out;
  for (int i = 0; i < kShapes; ++i) {
    out.push_back(Rect{corner(rng), corner(rng), side(rng), side(rng), radius(rng), "#b07030", std::nullopt, 1.0f,
                       opacity});
  }
  return out;
}

void run_batch(benchmark::State& state, const std::vector<DrawCommand>& batch) {
  bench::run_against_pass(state, batch, kSide);
}

void BM_FilledEllipses(benchmark::State& state) {
  run_batch(state, bench::ellipse_commands(kSide, static_cast<float>(state.range(0)) / 255.0f));
}

void BM_RoundedRects(benchmark::State& state) {
  run_batch(state, rounded_rects(static_cast<float>(state.range(0)) / 255.0f));
}

BENCHMARK(BM_FilledEllipses)->Arg(255)->Arg(128)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RoundedRects)->Arg(255)->Arg(128)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tessaryn
