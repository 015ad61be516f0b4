// History cost: live commands followed by undo steps on a 1024 x 1024 canvas.
//
// Every live command pushes an undo snapshot holding the whole recorded list.
// The counters show the heap that the canvas holds beyond its pixels after the
// live commands (the history and the snapshots) against what copying the list
// into every snapshot would hold: the first grows with the number of
// commands, the second with the number of commands times the undo depth.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "tessaryn/canvas.hpp"

namespace tessaryn {
namespace {

std::size_t heap_in_use() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// Mostly cheap layer commands, with a whole-layer fill every 100 commands so
// that replays also move pixels.
std::vector<DrawCommand> session(std::size_t n) {
  std::vector<DrawCommand> commands;
  commands.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (i % 100 == 0) {
      commands.push_back(Fill{i % 200 == 0 ? "#336699" : "#ffcc00", 0.25f});
    } else if (i % 2 == 0) {
      commands.push_back(LayerSetOpacity{"base", static_cast<float>(i % 10) / 10.0f});
    } else {
      commands.push_back(LayerSelect{"base"});
    }
  }
  return commands;
}

void BM_LiveCommandsThenUndo(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const std::vector<DrawCommand> commands = session(n);
  std::size_t held = 0, literal = 0;
  for (auto _ : state) {
    const std::size_t before = heap_in_use();
    Canvas canvas = *Canvas::create(1024, 1024, 72, "#ffffff");
    for (const DrawCommand& command : commands) {
      if (!canvas.apply_commands(std::span(&command, 1))) state.SkipWithError("command failed");
    }
    std::size_t pixels = 0;
    for (const Layer& layer : canvas.layers()) pixels += layer.pixels().capacity();
    held = heap_in_use() - before - pixels;
    // The undo steps leave replay checkpoints (saved layers) behind besides.
    if (!canvas.undo(10)) state.SkipWithError("undo failed");
    literal = 0;
    for (const auto* stack : {&canvas.undo_stack(), &canvas.redo_stack()}) {
      for (const CanvasSnapshot& snapshot : *stack) literal += snapshot.history.command_history.size();
    }
    literal = (literal + canvas.history().command_history.size()) * sizeof(DrawCommand);
    benchmark::DoNotOptimize(canvas.revision());
  }
  state.counters["history_bytes"] = static_cast<double>(held);
  state.counters["history_bytes_per_command"] = static_cast<double>(held) / static_cast<double>(n);
  state.counters["copying_snapshots_bytes"] = static_cast<double>(literal);
  state.counters["copying_over_shared"] = static_cast<double>(literal) / static_cast<double>(held);
}
BENCHMARK(BM_LiveCommandsThenUndo)->Arg(250)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
}  // namespace tessaryn

namespace tessaryn {
namespace {

// The draw tool's road: a working copy of the stored canvas, a few commands,
// the copy stored back. Literal: through the canvas file, which replays the
// whole history on every call; in memory: working_copy().
void draw_calls(benchmark::State& state, bool literal) {
  const auto calls = static_cast<std::size_t>(state.range(0));
  const std::vector<DrawCommand> batch = session(5);
  for (auto _ : state) {
    Canvas stored = *Canvas::create(1024, 1024, 72, "#ffffff");
    for (std::size_t i = 0; i < calls; ++i) {
      Result<Canvas> copy = literal ? Canvas::from_bytes(*stored.to_bytes()) : stored.working_copy();
      if (!copy || !copy->apply_commands(batch)) {
        state.SkipWithError("draw failed");
        return;
      }
      stored = std::move(*copy);
      // The store's view: the replaced canvas is gone, nothing else is held.
      stored.set_layer_budget(LayerBudget{stored.layer_budget().own_limit, 0});
    }
    benchmark::DoNotOptimize(stored.revision());
  }
}

void BM_DrawCallsThroughCanvasFile(benchmark::State& state) { draw_calls(state, true); }
void BM_DrawCallsWorkingCopy(benchmark::State& state) { draw_calls(state, false); }
BENCHMARK(BM_DrawCallsThroughCanvasFile)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_DrawCallsWorkingCopy)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace tessaryn

namespace tessaryn {
namespace {

// Single undo steps down a long history: the first restore replays the whole
// list and leaves checkpoints behind; the following steps resume from them.
void BM_UndoSingleSteps(benchmark::State& state) {
  const auto undos = static_cast<std::uint64_t>(state.range(0));
  std::vector<DrawCommand> commands{LayerCreate{"wash", 1.0f}};
  for (int i = 0; i < 300; ++i) {
    if (i % 3 == 0) {
      commands.push_back(Diffuse{1, 1.0f});
    } else {
      commands.push_back(Fill{i % 2 ? "#336699" : "#ffcc00", 0.1f});
    }
  }
  for (auto _ : state) {
    state.PauseTiming();
    Canvas canvas = *Canvas::create(512, 512, 72, "#ffffff");
    for (const DrawCommand& command : commands) (void)canvas.apply_commands(std::span(&command, 1));
    state.ResumeTiming();
    for (std::uint64_t i = 0; i < undos; ++i) {
      if (!canvas.undo(1)) state.SkipWithError("undo failed");
    }
    benchmark::DoNotOptimize(canvas.revision());
  }
}
BENCHMARK(BM_UndoSingleSteps)->Arg(1)->Arg(20)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace tessaryn

namespace tessaryn {
namespace {

// One draw call in its steady state: a working copy of a 2048 x 2048 canvas,
// `batch` applied, the copy stored back, once the undo checkpoints are full
// (about as many layers fall out of them as each call copies). The time is
// the median call.
void draw_call_steady(benchmark::State& state, const std::vector<DrawCommand>& batch) {
  Canvas stored = *Canvas::create(2048, 2048, 72, "#ffffff");
  const auto call = [&] {
    Result<Canvas> copy = stored.working_copy();
    if (!copy || !copy->apply_commands(batch)) {
      state.SkipWithError("draw failed");
      return;
    }
    stored = std::move(*copy);
    // The store's view: the replaced canvas is gone, nothing else is held.
    stored.set_layer_budget(LayerBudget{stored.layer_budget().own_limit, 0});
  };
  for (int i = 0; i < 40; ++i) call();
  std::vector<double> samples;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    call();
    samples.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    state.SetIterationTime(samples.back());
  }
  std::ranges::sort(samples);
  state.counters["median_ms"] = samples[samples.size() / 2] * 1e3;
}

// The session's kind: a whole-layer fill and cheap layer commands.
void BM_DrawCallSteady(benchmark::State& state) { draw_call_steady(state, session(5)); }
// One whole-layer transform on the layer the stored canvas shares.
void BM_DrawCallRotate(benchmark::State& state) {
  draw_call_steady(state, {Rotate{std::nullopt, std::nullopt, 30.0f}});
}
void BM_DrawCallFlip(benchmark::State& state) { draw_call_steady(state, {Flip{"horizontal"}}); }
BENCHMARK(BM_DrawCallSteady)->Iterations(60)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawCallRotate)->Iterations(60)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawCallFlip)->Iterations(60)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tessaryn
