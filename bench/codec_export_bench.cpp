// Export of a 2048 x 2048 canvas as PNG, JPEG and WebP, and as PNG with
// supersampling 2. Each figure is reported as `per_rw_pass`: the time of one
// export over the time of one plain read-write pass over a buffer of the same
// 16 MiB, measured in the same run, so the figures compare across machines.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "layer_pass.hpp"
#include "tessaryn/base64.hpp"
#include "tessaryn/canvas.hpp"
#include "tessaryn/codec.hpp"

namespace tessaryn {
namespace {

constexpr std::uint32_t kSide = 2048;

using Clock = std::chrono::steady_clock;

// A canvas whose layer "base" holds the painting directly (no history).
Canvas painted_canvas() {
  Canvas canvas = Canvas::create(kSide, kSide, 72, std::nullopt).value();
  canvas.edit_layer(0).mutable_pixels() = bench::painting(kSide);
  return canvas;
}

// A canvas whose history draws a 512 x 512 painting scaled over the whole
// canvas, so that supersampled export has work to replay.
Canvas drawn_canvas() {
  Canvas canvas = Canvas::create(kSide, kSide, 72, "#ffffff").value();
  const std::vector<std::uint8_t> small = bench::painting(512);
  const std::string data = base64_encode(encode_png({small, 512, 512}).value());
  const DrawCommand image = Image{0, 0, kSide, kSide, data, 1.0f};
  canvas.apply_commands(std::span(&image, 1)).value();
  return canvas;
}

void run_export(benchmark::State& state, const Canvas& canvas, ExportFormat format,
                std::optional<std::uint8_t> supersampling) {
  const double baseline = bench::layer_pass_seconds(kSide);
  double total = 0;
  std::size_t size = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    auto bytes = canvas.export_image(format, std::nullopt, supersampling);
    benchmark::DoNotOptimize(bytes);
    total += std::chrono::duration<double>(Clock::now() - start).count();
    if (!bytes) state.SkipWithError(bytes.error().message.c_str());
    else size = bytes->size();
  }
  state.counters["bytes"] = static_cast<double>(size);
  state.counters["per_rw_pass"] = total / static_cast<double>(state.iterations()) / baseline;
  state.counters["rw_pass_ms"] = baseline * 1e3;
}

void BM_ExportPng(benchmark::State& state) {
  const Canvas canvas = painted_canvas();
  run_export(state, canvas, ExportFormat::Png, std::nullopt);
}

void BM_ExportJpeg(benchmark::State& state) {
  const Canvas canvas = painted_canvas();
  run_export(state, canvas, ExportFormat::Jpeg, std::nullopt);
}

void BM_ExportWebp(benchmark::State& state) {
  const Canvas canvas = painted_canvas();
  run_export(state, canvas, ExportFormat::Webp, std::nullopt);
}

void BM_ExportPngSupersampled2(benchmark::State& state) {
  const Canvas canvas = drawn_canvas();
  run_export(state, canvas, ExportFormat::Png, 2);
}

BENCHMARK(BM_ExportPng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportJpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportWebp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportPngSupersampled2)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tessaryn
