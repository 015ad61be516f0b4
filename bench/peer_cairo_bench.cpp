// The same drawing done by this engine and by a peer library (Cairo, through
// its C API on a 2048 x 2048 ARGB32 image surface), each batch reported as
// `per_rw_pass`: its median time over the time of one read-write pass over a
// warm buffer of the layer's 16 MiB, measured in the same run. The rows come
// in pairs, `/ours` and `/cairo`:
//   Strokes: 200 polylines of 50 points, width 12, alpha 0.5 (ours: the round
//     hard brush of the same size and opacity along the same points);
//   Ellipses: 1,000 anti-aliased filled ellipses, radii 5 to 60, opaque;
//   LinearGradient, RadialGradient: one gradient over the whole layer.
// The blur has no counterpart in the peer. Built without Cairo, only the
// `/ours` rows run.

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <vector>

#include "batches.hpp"
#include "layer_pass.hpp"
#include "tessaryn/canvas.hpp"

#if TESSARYN_BENCH_CAIRO
#include <cairo.h>
#endif

namespace tessaryn {
namespace {

constexpr std::uint32_t kSide = 2048;

using Clock = std::chrono::steady_clock;

// Times `draw` once per iteration and reports the median against the pass.
void run_timed(benchmark::State& state, const std::function<void()>& draw) {
  const double pass = bench::layer_pass_seconds(kSide);
  std::vector<double> samples;
  for (auto _ : state) {
    const auto start = Clock::now();
    draw();
    benchmark::ClobberMemory();
    samples.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    state.SetIterationTime(samples.back());
  }
  state.counters["per_rw_pass"] = bench::median(samples) / pass;
  state.counters["rw_pass_ms"] = pass * 1e3;
}

// Our batch applied to a white canvas in every iteration as a replay applies
// it (bench::apply_as_replay).
void run_ours(benchmark::State& state, const std::vector<DrawCommand>& batch) {
  Canvas canvas = Canvas::create(kSide, kSide, 72, "#ffffff").value();
  run_timed(state, [&] { bench::apply_as_replay(canvas, batch); });
}

const DrawCommand kLinear = Gradient{"linear", 100, 200, 1900, 1700, 0, "#ff0000", "#0000ff", 1.0f};
const DrawCommand kRadial = Gradient{"radial", 1000, 900, 0, 0, 1200, "#ffffff", "#102030", 1.0f};

void BM_PeerStrokes_ours(benchmark::State& state) { run_ours(state, bench::stroke_commands(kSide, 1.0f)); }
void BM_PeerEllipses_ours(benchmark::State& state) { run_ours(state, bench::ellipse_commands(kSide, 1.0f)); }
void BM_PeerLinearGradient_ours(benchmark::State& state) { run_ours(state, {kLinear}); }
void BM_PeerRadialGradient_ours(benchmark::State& state) { run_ours(state, {kRadial}); }

BENCHMARK(BM_PeerStrokes_ours)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerEllipses_ours)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerLinearGradient_ours)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerRadialGradient_ours)->UseManualTime()->Unit(benchmark::kMillisecond);

#if TESSARYN_BENCH_CAIRO

// `draw` on a white 2048 x 2048 ARGB32 surface in every iteration.
void run_cairo(benchmark::State& state, const std::function<void(cairo_t*)>& draw) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSide, kSide);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1.0, 1.0, 1.0);
  cairo_paint(cr);
  run_timed(state, [&] {
    cairo_save(cr);
    draw(cr);
    cairo_restore(cr);
    cairo_surface_flush(surface);
  });
  if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) state.SkipWithError(cairo_status_to_string(cairo_status(cr)));
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

void BM_PeerStrokes_cairo(benchmark::State& state) {
  const auto paths = bench::stroke_paths(kSide);
  run_cairo(state, [&](cairo_t* cr) {
    cairo_set_source_rgba(cr, 0x2a / 255.0, 0x6f / 255.0, 0x3c / 255.0, 0.5);
    cairo_set_line_width(cr, 12.0);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    for (const auto& path : paths) {
      cairo_move_to(cr, path[0].x, path[0].y);
      for (std::size_t i = 1; i < path.size(); ++i) cairo_line_to(cr, path[i].x, path[i].y);
      cairo_stroke(cr);
    }
  });
}

void BM_PeerEllipses_cairo(benchmark::State& state) {
  const auto shapes = bench::ellipse_shapes(kSide);
  run_cairo(state, [&](cairo_t* cr) {
    cairo_set_source_rgb(cr, 0x30 / 255.0, 0x70 / 255.0, 0xb0 / 255.0);
    for (const bench::EllipseShape& e : shapes) {
      cairo_save(cr);
      cairo_translate(cr, e.cx, e.cy);
      cairo_scale(cr, e.rx, e.ry);
      cairo_arc(cr, 0.0, 0.0, 1.0, 0.0, 2.0 * 3.14159265358979323846);
      cairo_restore(cr);
      cairo_fill(cr);
    }
  });
}

void BM_PeerLinearGradient_cairo(benchmark::State& state) {
  run_cairo(state, [](cairo_t* cr) {
    cairo_pattern_t* pattern = cairo_pattern_create_linear(100, 200, 1900, 1700);
    cairo_pattern_add_color_stop_rgb(pattern, 0.0, 1.0, 0.0, 0.0);
    cairo_pattern_add_color_stop_rgb(pattern, 1.0, 0.0, 0.0, 1.0);
    cairo_set_source(cr, pattern);
    cairo_paint(cr);
    cairo_pattern_destroy(pattern);
  });
}

void BM_PeerRadialGradient_cairo(benchmark::State& state) {
  run_cairo(state, [](cairo_t* cr) {
    cairo_pattern_t* pattern = cairo_pattern_create_radial(1000, 900, 0, 1000, 900, 1200);
    cairo_pattern_add_color_stop_rgb(pattern, 0.0, 1.0, 1.0, 1.0);
    cairo_pattern_add_color_stop_rgb(pattern, 1.0, 0x10 / 255.0, 0x20 / 255.0, 0x30 / 255.0);
    cairo_set_source(cr, pattern);
    cairo_paint(cr);
    cairo_pattern_destroy(pattern);
  });
}

BENCHMARK(BM_PeerStrokes_cairo)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerEllipses_cairo)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerLinearGradient_cairo)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerRadialGradient_cairo)->UseManualTime()->Unit(benchmark::kMillisecond);

#endif

}  // namespace
}  // namespace tessaryn
