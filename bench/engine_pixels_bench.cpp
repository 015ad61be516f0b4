// Whole-layer commands and flattening on a 2048 x 2048 canvas. Each figure is
// `per_rw_pass`: the median time of one command (or one flatten, one export)
// over the time of one plain read-write pass over the layer's 16 MiB,
// measured in the same run, so the figures compare across machines.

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

void report(benchmark::State& state, const std::vector<double>& samples, double baseline) {
  state.counters["per_rw_pass"] = bench::median(samples) / baseline;
  state.counters["rw_pass_ms"] = baseline * 1e3;
}

void report(benchmark::State& state, const std::vector<double>& samples) {
  report(state, samples, bench::layer_pass_seconds(kSide));
}

// One command over the painted layer, which is restored (untimed) before
// every run. A layer wider than tall holds the painting's first rows.
void run_command(benchmark::State& state, const DrawCommand& command, std::uint32_t width = kSide,
                 std::uint32_t height = kSide, bool cut_out = false) {
  // The pass is measured here, before the first timing, not between samples.
  const double baseline = bench::read_write_pass_seconds(std::size_t{width} * height * 4);
  Canvas canvas = Canvas::create(width, height, 72, std::nullopt).value();
  std::vector<std::uint8_t> original = cut_out ? bench::cutout(width) : bench::painting(width);
  original.resize(std::size_t{width} * height * 4);
  canvas.edit_layer(0).mutable_pixels() = original;
  std::vector<double> samples;
  for (auto _ : state) {
    std::ranges::copy(original, canvas.edit_layer(0).mutable_pixels().begin());
    const auto start = Clock::now();
    auto applied = canvas.apply_command(command, false);
    samples.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    if (!applied) state.SkipWithError(applied.error().message.c_str());
    state.SetIterationTime(samples.back());
  }
  report(state, samples, baseline);
}

// A canvas of four painted layers at opacities 1, 0.8, 0.5 and 1.
Canvas four_layers() {
  Canvas canvas = Canvas::create(kSide, kSide, 72, std::nullopt).value();
  canvas.edit_layer(0).mutable_pixels() = bench::painting(kSide);
  const float opacities[] = {0.8f, 0.5f, 1.0f};
  for (std::uint32_t i = 0; i < 3; ++i) {
    const DrawCommand create = LayerCreate{"layer" + std::to_string(i), opacities[i]};
    canvas.apply_command(create, false).value();
    canvas.edit_layer(canvas.layers().size() - 1).mutable_pixels() =
        bench::painting(kSide, i + 2);
  }
  return canvas;
}

void BM_ReadWritePass(benchmark::State& state) {
  std::vector<std::uint8_t> buffer = bench::painting(kSide);
  for (auto _ : state) {
    for (std::uint8_t& byte : buffer) byte = static_cast<std::uint8_t>(byte + 1);
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
  state.counters["per_rw_pass"] = 1.0;
}

void BM_Fill(benchmark::State& state) { run_command(state, Fill{"#3366cc", 1.0f}); }
void BM_FillHalf(benchmark::State& state) { run_command(state, Fill{"#3366cc", 0.5f}); }
void BM_LinearGradient(benchmark::State& state) {
  run_command(state, Gradient{"linear", 100, 200, 1900, 1700, 0, "#ff0000", "#0000ff", 1.0f});
}
void BM_RadialGradient(benchmark::State& state) {
  run_command(state, Gradient{"radial", 1000, 900, 0, 0, 1200, "#ffffff", "#102030", 1.0f});
}
void BM_LinearGradientHalf(benchmark::State& state) {
  run_command(state, Gradient{"linear", 100, 200, 1900, 1700, 0, "#ff0000", "#0000ff", 0.5f});
}
void BM_Rotate30(benchmark::State& state) { run_command(state, Rotate{std::nullopt, std::nullopt, 30.0f}); }
void BM_TranslateWhole(benchmark::State& state) { run_command(state, Translate{100.0f, 50.0f}); }
void BM_TranslateFraction(benchmark::State& state) { run_command(state, Translate{10.5f, 20.25f}); }
void BM_Scale(benchmark::State& state) {
  run_command(state, Scale{std::nullopt, std::nullopt, 1.5f, std::nullopt});
}
void BM_Diffuse10(benchmark::State& state) { run_command(state, Diffuse{10, 0.5f}); }
void BM_ClipEllipse(benchmark::State& state) { run_command(state, ClipEllipse{1024.0f, 1024.0f, 900.0f, 700.0f}); }
void BM_FlipHorizontal(benchmark::State& state) { run_command(state, Flip{"horizontal"}); }
void BM_FlipVertical(benchmark::State& state) { run_command(state, Flip{"vertical"}); }
void BM_Blur8(benchmark::State& state) { run_command(state, Blur{8.0f}); }
// A window of 14, not a power of two: every mean is a division.
void BM_Blur7(benchmark::State& state) { run_command(state, Blur{7.0f}); }
// The shadow of a painting mostly opaque, offset and blurred.
void BM_Shadow(benchmark::State& state) { run_command(state, Shadow{10, 10, 8.0f, "#000000", 0.5f}); }
// The same and diffuse over a layer with clear and partly covered pixels.
void BM_ShadowCutOut(benchmark::State& state) {
  run_command(state, Shadow{10, 10, 8.0f, "#000000", 0.5f}, kSide, kSide, true);
}
void BM_Diffuse10CutOut(benchmark::State& state) { run_command(state, Diffuse{10, 0.5f}, kSide, kSide, true); }
// A stroke of 20 points zigzagging across the layer, 1,200 pixels up and
// down between them.
std::vector<StrokePoint> zigzag() {
  std::vector<StrokePoint> points;
  for (int i = 0; i < 20; ++i) {
    points.push_back(StrokePoint{100.0f + 90.0f * static_cast<float>(i), i % 2 == 0 ? 400.0f : 1600.0f});
  }
  return points;
}
// Smudge and erase along it, 60 pixels wide (a dab every 15 pixels).
void BM_SmudgeStroke(benchmark::State& state) { run_command(state, Smudge{zigzag(), 60.0f, 0.5f}); }
void BM_EraseStroke(benchmark::State& state) { run_command(state, Erase{zigzag(), 60.0f, 0.7f}); }
// A soft brush 80 pixels wide along it, plain and with a charcoal texture.
Brush wide_brush(BrushTexture texture) {
  Brush brush;
  brush.size = 80.0f;
  brush.hardness = 0.5f;
  brush.opacity = 0.6f;
  brush.color = "#336699";
  brush.texture = texture;
  return brush;
}
void BM_WideStroke(benchmark::State& state) { run_command(state, Stroke{zigzag(), wide_brush(BrushTexture::None)}); }
void BM_WideCharcoalStroke(benchmark::State& state) {
  run_command(state, Stroke{zigzag(), wide_brush(BrushTexture::Charcoal)});
}
// The same plain brush blending in multiply mode, and wet: the general
// composite.
void BM_WideMultiplyStroke(benchmark::State& state) {
  Brush brush = wide_brush(BrushTexture::None);
  brush.blend_mode = BlendMode::Multiply;
  run_command(state, Stroke{zigzag(), brush});
}
void BM_WideWetStroke(benchmark::State& state) {
  Brush brush = wide_brush(BrushTexture::None);
  brush.wetness = 0.5f;
  run_command(state, Stroke{zigzag(), brush});
}
// A flat tip turned along the stroke.
void BM_WideTurnedStroke(benchmark::State& state) {
  Brush brush = wide_brush(BrushTexture::None);
  brush.type = BrushTip::Flat;
  brush.angle_follow_stroke = true;
  run_command(state, Stroke{zigzag(), brush});
}
// A 512 x 512 picture placed over the whole layer at opacity one half (its
// decoding included).
void BM_PlacedImage(benchmark::State& state) {
  const std::vector<std::uint8_t> small = bench::painting(512);
  run_command(state, Image{0, 0, kSide, kSide, base64_encode(encode_png({small, 512, 512}).value()), 0.5f});
}
// A landscape layer, against a pass over its own 8 MiB.
void BM_Blur8Landscape(benchmark::State& state) { run_command(state, Blur{8.0f}, 1920, 1080); }

void BM_Flatten4(benchmark::State& state) {
  bench::layer_pass_seconds(kSide);
  const Canvas canvas = four_layers();
  std::vector<double> samples;
  // One image buffer for every round, as an export keeps it.
  std::vector<std::uint8_t> image;
  for (auto _ : state) {
    const auto start = Clock::now();
    canvas.flatten_into(image);
    benchmark::DoNotOptimize(image.data());
    samples.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    state.SetIterationTime(samples.back());
  }
  report(state, samples);
}

void BM_ExportPng4(benchmark::State& state) {
  bench::layer_pass_seconds(kSide);
  const Canvas canvas = four_layers();
  std::vector<double> samples;
  std::size_t size = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    auto bytes = canvas.export_image(ExportFormat::Png, std::nullopt, 1);
    samples.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    state.SetIterationTime(samples.back());
    if (!bytes) state.SkipWithError(bytes.error().message.c_str());
    else size = bytes->size();
  }
  report(state, samples);
  state.counters["bytes"] = static_cast<double>(size);
}

BENCHMARK(BM_ReadWritePass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fill)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_FillHalf)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_LinearGradient)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_LinearGradientHalf)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_RadialGradient)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_Rotate30)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_TranslateWhole)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_TranslateFraction)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_Scale)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_Diffuse10)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_ClipEllipse)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_FlipHorizontal)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_FlipVertical)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_Blur8)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_Blur7)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_Shadow)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_ShadowCutOut)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_Diffuse10CutOut)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_SmudgeStroke)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_EraseStroke)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_WideStroke)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_WideCharcoalStroke)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_WideMultiplyStroke)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_WideWetStroke)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_WideTurnedStroke)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_PlacedImage)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_Blur8Landscape)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_Flatten4)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_ExportPng4)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
}  // namespace tessaryn
