// A stroke that leaves a 256 x 256 canvas for L pixels and comes back, with a
// jittered, textured brush (so every dab's index matters): the walk that
// passes over the far dabs in bulk against the full walk that visits each one
// (the reference, kept in the engine as the tests' oracle). Both give the same
// dabs on the canvas; the full walk's time grows with L, the bulk walk's not.

#include <benchmark/benchmark.h>

#include <vector>

#include "paint/stroke.hpp"

namespace tessaryn {
namespace {

constexpr std::uint32_t kSide = 256;

std::vector<StrokePoint> out_and_back(float far) {
  return {StrokePoint{20, 20, 1.0f, std::nullopt}, StrokePoint{200, 60, 1.0f, std::nullopt},
          StrokePoint{far, 90, 1.0f, std::nullopt}, StrokePoint{30, 200, 1.0f, std::nullopt},
          StrokePoint{220, 240, 1.0f, std::nullopt}};
}

PreparedBrush jittered() {
  Brush b;
  b.size = 4.0f;
  b.color = "#204060";
  b.size_jitter = 0.5f;
  b.position_jitter = 0.5f;
  b.texture = BrushTexture::Pencil;
  return *prepare_brush(b, nullptr);
}

// The dabs that reach the canvas, summed into one number to compare.
double bulk(const PreparedBrush& brush, const std::vector<StrokePoint>& points) {
  double sum = 0.0;
  std::uint64_t left = kMaxWalkedDabs;
  walk_stroke(
      brush, points, kSide, kSide,
      [&](const Dab& dab) {
        if (!dab_footprint(dab.x, dab.y, dab.radius, kSide, kSide).empty()) sum += static_cast<double>(dab.x * dab.radius + static_cast<float>(dab.index));
        return true;
      },
      left);
  return sum;
}

double literal(const PreparedBrush& brush, const std::vector<StrokePoint>& points) {
  double sum = 0.0;
  walk_stroke_literal(brush, points, kSide, kSide, [&](const Dab& dab) {
    if (!dab_footprint(dab.x, dab.y, dab.radius, kSide, kSide).empty()) sum += static_cast<double>(dab.x * dab.radius + static_cast<float>(dab.index));
  });
  return sum;
}

void BM_StrokeWalkBulk(benchmark::State& state) {
  const PreparedBrush brush = jittered();
  const auto points = out_and_back(static_cast<float>(state.range(0)));
  if (bulk(brush, points) != literal(brush, points)) state.SkipWithError("the two walks differ");
  for (auto _ : state) benchmark::DoNotOptimize(bulk(brush, points));
}

void BM_StrokeWalkLiteral(benchmark::State& state) {
  const PreparedBrush brush = jittered();
  const auto points = out_and_back(static_cast<float>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(literal(brush, points));
}

BENCHMARK(BM_StrokeWalkBulk)->Arg(1000)->Arg(100000)->Arg(10000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StrokeWalkLiteral)->Arg(1000)->Arg(100000)->Arg(10000000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tessaryn
