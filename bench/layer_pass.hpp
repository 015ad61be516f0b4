#pragma once
// Timing a batch of commands against one read-write pass over the layer, both
// measured in the same iterations: `ratio_to_pass` is the batch's time over
// the pass's, `pass_ms` the pass's time per iteration.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "paint/paint_ahead.hpp"
#include "tessaryn/canvas.hpp"

namespace tessaryn::bench {

// One read-write pass: every byte of the layer read, changed and written.
// Out of line, so that every caller runs the same compiled loop (inlined
// into one caller it was once left unvectorised, five times slower).
[[gnu::noinline]] inline void read_write_pass(std::vector<std::uint8_t>& pixels) {
  for (std::uint8_t& byte : pixels) byte = static_cast<std::uint8_t>(byte + 1);
  benchmark::ClobberMemory();
}

// A side x side picture with smooth areas, edges, a little noise and some
// translucency, like a painting; `seed` varies the noise and the translucent
// bands.
inline std::vector<std::uint8_t> painting(std::uint32_t side, std::uint32_t seed = 1) {
  std::vector<std::uint8_t> pixels(std::size_t{side} * side * 4);
  std::uint32_t state = seed;
  for (std::uint32_t y = 0; y < side; ++y) {
    for (std::uint32_t x = 0; x < side; ++x) {
      state = state * 1664525u + 1013904223u;
      const std::size_t i = (std::size_t{y} * side + x) * 4;
      const std::uint32_t noise = state >> 29;
      pixels[i] = static_cast<std::uint8_t>((x * 255 / side) + noise);
      pixels[i + 1] = static_cast<std::uint8_t>(((x / 64 + y / 64) % 2) * 120 + noise);
      pixels[i + 2] = static_cast<std::uint8_t>(y * 255 / side);
      pixels[i + 3] = static_cast<std::uint8_t>((x + y + (seed - 1) * 97) % 512 < 400 ? 255 : 128);
    }
  }
  return pixels;
}

// painting() cut out: in bands across it a third of the pixels clear, a
// third partly covered (alpha by column) and a third opaque, as a layer
// with shapes on a clear ground has them.
inline std::vector<std::uint8_t> cutout(std::uint32_t side) {
  std::vector<std::uint8_t> pixels = painting(side);
  for (std::uint32_t y = 0; y < side; ++y) {
    for (std::uint32_t x = 0; x < side; ++x) {
      std::uint8_t& alpha = pixels[(std::size_t{y} * side + x) * 4 + 3];
      const std::uint32_t band = (x / 97 + y / 89) % 3;
      alpha = band == 0 ? 0 : band == 1 ? static_cast<std::uint8_t>(x % 255 + 1) : 255;
    }
  }
  return pixels;
}

// The median of `samples`.
inline double median(std::vector<double> samples) {
  std::ranges::sort(samples);
  return samples[samples.size() / 2];
}

// The seconds of one read-write pass over a warm buffer of `bytes` (the
// median of 21), measured once per size for a whole run, so that every
// benchmark of that size divides by the same pass.
inline double read_write_pass_seconds(std::size_t bytes) {
  using Clock = std::chrono::steady_clock;
  static std::map<std::size_t, double> measured;
  if (const auto found = measured.find(bytes); found != measured.end()) return found->second;
  std::vector<std::uint8_t> buffer(bytes, 0x80);
  std::vector<double> samples;
  for (int round = 0; round < 21; ++round) {
    const auto start = Clock::now();
    read_write_pass(buffer);
    benchmark::DoNotOptimize(buffer.data());
    samples.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
  return measured.emplace(bytes, median(std::move(samples))).first->second;
}

// The same for a side x side RGBA layer.
inline double layer_pass_seconds(std::uint32_t side) { return read_write_pass_seconds(std::size_t{side} * side * 4); }

// Applies `batch` in replay mode as a replay does (undo, reopening a canvas,
// supersampled export): in order, runs of strokes and flat shapes made ahead.
inline void apply_as_replay(Canvas& canvas, const std::vector<DrawCommand>& batch) {
  PaintAhead ahead;
  for (std::size_t i = 0; i < batch.size(); ++i) {
    ahead.before(
        canvas, i, batch.size(), [&](std::size_t k) -> const DrawCommand& { return batch[k]; }, WorkBudget{});
    benchmark::DoNotOptimize(canvas.apply_command(batch[i], false));
  }
}

// Applies `batch` to a white side x side canvas in every iteration (replay
// mode, no undo snapshots), each followed by a pass over a buffer of the
// layer's size. The pass has its own buffer: run over the layer it would
// change what the next batch draws on (alpha 255 wrapping to 0).
inline void run_against_pass(benchmark::State& state, const std::vector<DrawCommand>& batch, std::uint32_t side) {
  using Clock = std::chrono::steady_clock;
  auto canvas = Canvas::create(side, side, 72, "#ffffff");
  std::vector<std::uint8_t> pass_buffer(canvas->layers()[0].pixels().size(), 0xff);
  double batch_seconds = 0.0, pass_seconds = 0.0;
  for (auto _ : state) {
    const auto start = Clock::now();
    apply_as_replay(*canvas, batch);
    benchmark::ClobberMemory();
    const auto middle = Clock::now();
    read_write_pass(pass_buffer);
    const auto end = Clock::now();
    batch_seconds += std::chrono::duration<double>(middle - start).count();
    pass_seconds += std::chrono::duration<double>(end - middle).count();
    state.SetIterationTime(std::chrono::duration<double>(middle - start).count());
  }
  state.counters["ratio_to_pass"] = batch_seconds / pass_seconds;
  state.counters["pass_ms"] = pass_seconds * 1e3 / static_cast<double>(state.iterations());
}

}  // namespace tessaryn::bench
