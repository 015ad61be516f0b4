// diffuse: colour bleeds from more opaque pixels into their less opaque
// neighbours, like wet paint spreading.

#include <algorithm>
#include <vector>

#include "document/handlers.hpp"
#include "tessaryn/convert.hpp"
#include "tessaryn/pixels.hpp"

namespace tessaryn {

namespace {

constexpr std::uint32_t kMaxDiffuseSteps = 50;

// One update of neighbour n from source s with weight t: each channel moves by
// t toward the source's, alpha gains t of what it lacks; truncated, not rounded.
void bleed(std::uint8_t* layer, const std::uint8_t* source, float t) {
  for (int c = 0; c < 3; ++c) {
    const float l = layer[c];
    layer[c] = trunc_sat<std::uint8_t>((static_cast<float>(source[c]) - l) * t + l);
  }
  const float al = fraction_from_byte(layer[3]);
  layer[3] = trunc_sat<std::uint8_t>((t * (1.0f - al) + al) * 255.0f);
}

}  // namespace

// Every iteration reads source colours and the alphas it compares from a copy
// taken at its start, and writes to the layer; a neighbour reached from several
// sources is updated once per source, in the order up, down, left, right.
// Border pixels are updated but never act as sources.
void diffuse_pixels(PixelView target, std::uint32_t iterations, float k) {
  const std::uint32_t w = target.width, h = target.height;
  if (w <= 2 || h <= 2) return;
  std::vector<std::uint8_t> copy(target.byte_count());
  for (std::uint32_t round = 0; round < iterations; ++round) {
    std::copy_n(target.data, copy.size(), copy.data());
    for (std::uint32_t y = 1; y + 1 < h; ++y) {
      for (std::uint32_t x = 1; x + 1 < w; ++x) {
        const std::size_t i = target.index(x, y);
        const float a = fraction_from_byte(copy[i + 3]);
        if (a <= 0.001f) continue;
        const std::size_t neighbours[4] = {target.index(x, y - 1), target.index(x, y + 1),
                                           target.index(x - 1, y), target.index(x + 1, y)};
        for (const std::size_t n : neighbours) {
          const float an = fraction_from_byte(copy[n + 3]);
          if (!(an < a)) continue;
          const float t = (a - an) * k;
          if (t >= 0.004f) bleed(target.data + n, copy.data() + i, t);
        }
      }
    }
  }
}

Result<void> handle(Canvas& canvas, const Diffuse& command) {
  auto target = CanvasInternals::active_pixels(canvas);
  if (!target) return std::unexpected(target.error());
  const float k = clamp01(command.strength) * 0.25f;
  const std::uint32_t iterations = command.steps == 0 ? 1 : std::min(command.steps, kMaxDiffuseSteps);
  diffuse_pixels(*target, iterations, k);
  return {};
}

bool check(ReplayProbe& probe, const Diffuse&) { return probe.has_active_layer(); }

}  // namespace tessaryn
