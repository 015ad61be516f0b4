// Polygon fill with many vertices on a 2048 x 2048 layer: the edge sweep
// against walking every edge for every row (the literal method, kept here as
// the baseline). Both give the same pixels; the sweep's time follows the edges
// that cross each row, the baseline's rows * edges. With few vertices both
// are dominated by blending the pixels.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "tessaryn/canvas.hpp"
#include "tessaryn/convert.hpp"

namespace tessaryn {
namespace {

constexpr std::uint32_t kSide = 2048;

// A circle of radius 1000 drawn as n vertices: every row crosses two edges
// however many there are.
std::vector<StrokePoint> circle(std::size_t n) {
  std::vector<StrokePoint> points;
  for (std::size_t k = 0; k < n; ++k) {
    const double angle = 6.283185307179586 * static_cast<double>(k) / static_cast<double>(n);
    const double r = 1000.0;
    points.push_back(StrokePoint{static_cast<float>(1024 + r * std::cos(angle)),
                                 static_cast<float>(1024 + r * std::sin(angle)), 1.0f, std::nullopt});
  }
  return points;
}

void fill_every_edge(PixelView target, const std::vector<StrokePoint>& v, Rgba source) {
  std::vector<float> crossings;
  for (std::uint32_t y = 0; y < target.height; ++y) {
    const float scan = static_cast<float>(y) + 0.5f;
    crossings.clear();
    for (std::size_t i = 0; i < v.size(); ++i) {
      const StrokePoint& a = v[i];
      const StrokePoint& b = v[(i + 1) % v.size()];
      if ((a.y <= scan && scan < b.y) || (b.y <= scan && scan < a.y)) {
        crossings.push_back((b.x - a.x) * ((scan - a.y) / (b.y - a.y)) + a.x);
      }
    }
    std::ranges::sort(crossings);
    for (std::size_t k = 0; k + 1 < crossings.size(); k += 2) {
      const std::int64_t first = std::max<std::int64_t>(trunc_sat<std::int64_t>(std::floor(crossings[k])), 0);
      const std::int64_t last = std::min<std::int64_t>(trunc_sat<std::int64_t>(std::floor(crossings[k + 1])),
                                                       std::int64_t{target.width} - 1);
      for (std::int64_t x = first; x <= last; ++x) {
        blend_pixel(target.data, target.index(static_cast<std::uint32_t>(x), y), source, BlendMode::Normal);
      }
    }
  }
}

// fill_path applied in replay mode: the fill alone, no undo snapshot.
void BM_PolygonSweep(benchmark::State& state) {
  const FillPath command{circle(static_cast<std::size_t>(state.range(0))), "#0a141e", 1.0f};
  auto canvas = Canvas::create(kSide, kSide, 72, std::nullopt);
  std::vector<std::uint8_t> baseline(canvas->pixel_bytes());
  fill_every_edge(PixelView{baseline.data(), kSide, kSide}, command.vertices, Rgba{10, 20, 30, 255});
  if (!canvas->apply_command(command, false) || canvas->layers[0].pixels() != baseline) {
    state.SkipWithError("the sweep and the baseline differ");
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(canvas->apply_command(command, false));
    benchmark::ClobberMemory();
  }
}

void BM_PolygonEveryEdge(benchmark::State& state) {
  const auto vertices = circle(static_cast<std::size_t>(state.range(0)));
  auto canvas = Canvas::create(kSide, kSide, 72, std::nullopt);
  const PixelView target = canvas->view(canvas->layers[0]);
  for (auto _ : state) {
    fill_every_edge(target, vertices, Rgba{10, 20, 30, 255});
    benchmark::ClobberMemory();
  }
}

BENCHMARK(BM_PolygonSweep)->Arg(64)->Arg(65536)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PolygonEveryEdge)->Arg(64)->Arg(65536)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tessaryn
