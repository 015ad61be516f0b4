// Polygon fill with many vertices on a 2048 x 2048 layer against walking
// every edge for every row (the literal method, the tests' oracle, as the
// baseline). All give the same pixels; the fill's time follows the edges that
// cross each row, the baseline's rows * edges. A circle rises and falls once
// and is filled by its two edge chains; a star, whose points make it rise and
// fall many times, by the edge sweep. With few vertices all are dominated by
// blending the pixels.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "layer_pass.hpp"
#include "polygon_reference.hpp"
#include "tessaryn/canvas.hpp"
#include "tessaryn/command_json.hpp"
#include "tessaryn/convert.hpp"

namespace tessaryn {
namespace {

using reference::fill_every_edge;

constexpr std::uint32_t kSide = 2048;

// A circle of radius 1000 drawn as n vertices: every row crosses two edges
// however many there are. As a star every other vertex lies at radius 900,
// and the vertex rows rise and fall at every point.
std::vector<StrokePoint> circle(std::size_t n, bool star = false) {
  std::vector<StrokePoint> points;
  for (std::size_t k = 0; k < n; ++k) {
    const double angle = 6.283185307179586 * static_cast<double>(k) / static_cast<double>(n);
    const double r = star && k % 2 == 1 ? 900.0 : 1000.0;
    points.push_back(StrokePoint{static_cast<float>(1024 + r * std::cos(angle)),
                                 static_cast<float>(1024 + r * std::sin(angle)), 1.0f, std::nullopt});
  }
  return points;
}

// fill_path applied in replay mode: the fill alone, no undo snapshot.
void fill_against_baseline(benchmark::State& state, bool star) {
  const FillPath command{circle(static_cast<std::size_t>(state.range(0)), star), "#0a141e", 1.0f};
  auto canvas = Canvas::create(kSide, kSide, 72, std::nullopt);
  std::vector<std::uint8_t> baseline(canvas->pixel_bytes());
  fill_every_edge(PixelView{baseline.data(), kSide, kSide}, command.vertices, Rgba{10, 20, 30, 255});
  if (!canvas->apply_command(command, false) || canvas->layers()[0].pixels() != baseline) {
    state.SkipWithError("the fill and the baseline differ");
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(canvas->apply_command(command, false));
    benchmark::ClobberMemory();
  }
}

void BM_PolygonSweep(benchmark::State& state) { fill_against_baseline(state, false); }
void BM_PolygonStarSweep(benchmark::State& state) { fill_against_baseline(state, true); }

void BM_PolygonEveryEdge(benchmark::State& state) {
  const auto vertices = circle(static_cast<std::size_t>(state.range(0)));
  auto canvas = Canvas::create(kSide, kSide, 72, std::nullopt);
  const PixelView target = canvas->view(canvas->edit_layer(0));
  for (auto _ : state) {
    fill_every_edge(target, vertices, Rgba{10, 20, 30, 255});
    benchmark::ClobberMemory();
  }
}

BENCHMARK(BM_PolygonSweep)->Arg(64)->Arg(65536)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PolygonStarSweep)->Arg(64)->Arg(65536)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PolygonEveryEdge)->Arg(64)->Arg(65536)->Unit(benchmark::kMillisecond);

// 1,000 ellipses drawn as 64-gon fill_path commands (radii 5 to 60, random
// centres, one colour) on a 2048 x 2048 layer, reported as `ratio_to_pass`,
// the batch's time over one read-write pass over the whole layer measured in
// the same iterations. The argument is the opacity in percent: 100 paints
// opaque spans, 50 blends them.
std::vector<DrawCommand> ellipse_fills(float opacity) {
  std::mt19937 rng(29);
  std::uniform_real_distribution<float> centre(0.0f, static_cast<float>(kSide)), radius(5.0f, 60.0f);
  std::vector<DrawCommand> out;
  for (int i = 0; i < 1000; ++i) {
    const float cx = centre(rng), cy = centre(rng), rx = radius(rng), ry = radius(rng);
    std::vector<StrokePoint> vertices;
    for (int k = 0; k < 64; ++k) {
      const float angle = static_cast<float>(k) * (6.2831855f / 64.0f);
      vertices.push_back(StrokePoint{cx + rx * std::cos(angle), cy + ry * std::sin(angle), 1.0f, std::nullopt});
    }
    out.push_back(FillPath{std::move(vertices), "#3070b0", opacity});
  }
  return out;
}

void BM_PolygonEllipses(benchmark::State& state) {
  bench::run_against_pass(state, ellipse_fills(static_cast<float>(state.range(0)) / 100.0f), kSide);
}

BENCHMARK(BM_PolygonEllipses)->Arg(100)->Arg(50)->UseManualTime()->Unit(benchmark::kMillisecond);

// A path_shape of many line segments through random points on the layer, as
// an assistant might send a traced outline. Reading its text straight into
// segments, reported as `ratio_to_tree` against parsing the text into a tree
// and reading that (the literal decoding), both in the same iterations.
std::string random_path_text(std::size_t segments) {
  std::mt19937 rng(41);
  std::uniform_real_distribution<float> coordinate(0.0f, static_cast<float>(kSide));
  std::string text = R"({"type":"path_shape","fill":"#3366cc","segments":[)";
  char number[64];
  for (std::size_t k = 0; k < segments; ++k) {
    std::snprintf(number, sizeof number, R"(%s{"type":"%s","x":%.3f,"y":%.3f})", k ? "," : "",
                  k ? "line_to" : "move_to", static_cast<double>(coordinate(rng)),
                  static_cast<double>(coordinate(rng)));
    text += number;
  }
  return text + "]}";
}

void BM_PathShapeText(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const std::string text = random_path_text(static_cast<std::size_t>(state.range(0)));
  double direct_seconds = 0.0, tree_seconds = 0.0;
  for (auto _ : state) {
    const auto start = Clock::now();
    benchmark::DoNotOptimize(path_command_from_text(text));
    const auto middle = Clock::now();
    benchmark::DoNotOptimize(draw_command_from_json(*parse_json(text)));
    const auto end = Clock::now();
    direct_seconds += std::chrono::duration<double>(middle - start).count();
    tree_seconds += std::chrono::duration<double>(end - middle).count();
    state.SetIterationTime(std::chrono::duration<double>(middle - start).count());
  }
  state.counters["ratio_to_tree"] = direct_seconds / tree_seconds;
  state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
}

// The same path filled (the centre-tested even-odd rule of path fills), as a
// batch against one read-write pass over the layer: a row crosses about a
// third of the edges, and the fill's time follows those crossings.
void BM_PathShapeFill(benchmark::State& state) {
  const Result<DrawCommand> path =
      draw_command_from_json(*parse_json(random_path_text(static_cast<std::size_t>(state.range(0)))));
  bench::run_against_pass(state, {*path}, kSide);
}

BENCHMARK(BM_PathShapeText)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PathShapeFill)->Arg(1000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tessaryn
