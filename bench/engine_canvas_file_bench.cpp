// Reading a canvas file whose layer blocks inflate far past the layer's size.
//
// The file is a 256 x 256 canvas with twelve layers whose blocks are those of
// a 2048 x 2048 canvas: each inflates to 64 times the layer. The counter
// `vs_own_blocks` is its read time against the same canvas with its own
// blocks, measured in the same run: near 1 when a block is inflated no further
// than the layer needs, near 64 when every block is inflated to its end.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "tessaryn/canvas.hpp"
#include "tessaryn/json.hpp"

namespace tessaryn {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kSide = 256;
constexpr std::uint32_t kBlockSide = 2048;
constexpr int kLayers = 12;

Bytes canvas_file(std::uint32_t side) {
  Canvas canvas = *Canvas::create(side, side, 72, "#336699");
  std::vector<DrawCommand> commands;
  for (int i = 1; i < kLayers; ++i) commands.push_back(LayerCreate{"layer " + std::to_string(i), 1.0f});
  if (!canvas.apply_commands(commands)) return {};
  return *canvas.to_bytes();
}

std::uint64_t header_length(const Bytes& file) {
  std::uint64_t length = 0;
  for (int i = 7; i >= 0; --i) length = (length << 8) | file[6 + static_cast<std::size_t>(i)];
  return length;
}

// `large` with the header saying `side`: its blocks stay the large ones.
Bytes with_side(const Bytes& large, std::uint32_t side) {
  const std::uint64_t length = header_length(large);
  Json header = *parse_json(std::string(large.begin() + 14, large.begin() + 14 + static_cast<std::ptrdiff_t>(length)));
  header["width"] = side;
  header["height"] = side;
  const std::string text = json_compact(header);
  Bytes out(large.begin(), large.begin() + 6);
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(std::uint64_t{text.size()} >> (8 * i)));
  out.insert(out.end(), text.begin(), text.end());
  out.insert(out.end(), large.begin() + 14 + static_cast<std::ptrdiff_t>(length), large.end());
  return out;
}

double seconds_to_read(const Bytes& file) {
  const auto start = std::chrono::steady_clock::now();
  const bool read = Canvas::from_bytes(file).has_value();
  benchmark::DoNotOptimize(read);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_ReadOverlongLayerBlocks(benchmark::State& state) {
  const Bytes own = canvas_file(kSide);
  const Bytes overlong = with_side(canvas_file(kBlockSide), kSide);
  if (!Canvas::from_bytes(own) || !Canvas::from_bytes(overlong)) state.SkipWithError("canvas file not read");
  std::vector<double> ratios;
  for (auto _ : state) {
    const double baseline = seconds_to_read(own);
    ratios.push_back(seconds_to_read(overlong) / baseline);
  }
  std::ranges::sort(ratios);
  state.counters["vs_own_blocks"] = ratios.empty() ? 0.0 : ratios[ratios.size() / 2];
}
BENCHMARK(BM_ReadOverlongLayerBlocks)->Iterations(9)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tessaryn
