#include "paint/grain.hpp"

#include <cmath>

#include "document/handlers.hpp"
#include "tessaryn/raster/noise.hpp"
#include "tessaryn/convert.hpp"

namespace tessaryn {

namespace {

// The f32 nearest pi.
constexpr float kPi = 3.1415927f;

// Each weight multiplies a noise value (byte / 255); the products are added,
// then scaled and offset, all in f32.
float fine(std::uint32_t x, std::uint32_t y) { return noise(x, y) * 0.15f + 0.85f; }

float medium(std::uint32_t x, std::uint32_t y) {
  return (noise(x, y) * 0.3f + noise(x / 3, y / 3) * 0.7f) * 0.4f + 0.6f;
}

float coarse(std::uint32_t x, std::uint32_t y) {
  return (noise(x, y) * 0.2f + noise(x / 5, y / 5) * 0.8f) * 0.65f + 0.35f;
}

// A weave repeating every 6 pixels in both directions, from 0.5 to about 0.88,
// plus up to 0.1 of noise.
float canvas_weave(std::uint32_t x, std::uint32_t y) {
  const float wx = std::fabs(std::sin(static_cast<float>(x % 6) / 5.0f * kPi));
  const float wy = std::fabs(std::sin(static_cast<float>(y % 6) / 5.0f * kPi));
  const float w = ((wx + wy) * 0.5f) * 0.4f + 0.5f;
  return clamp01(noise(x, y) * 0.1f + w);
}

}  // namespace

float grain_value(PaperGrainType kind, std::uint32_t x, std::uint32_t y) {
  switch (kind) {
    case PaperGrainType::None:
      return 1.0f;
    case PaperGrainType::Fine:
      return fine(x, y);
    case PaperGrainType::Medium:
      return medium(x, y);
    case PaperGrainType::Coarse:
      return coarse(x, y);
    case PaperGrainType::Canvas:
      return canvas_weave(x, y);
  }
  return 1.0f;
}

std::shared_ptr<const std::vector<float>> make_grain_map(PaperGrainType kind, std::uint32_t width,
                                                         std::uint32_t height, float intensity) {
  if (kind == PaperGrainType::None) return nullptr;
  auto map = std::make_shared<std::vector<float>>(std::size_t{width} * height);
  float* out = map->data();
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      *out++ = 1.0f - (1.0f - grain_value(kind, x, y)) * intensity;
    }
  }
  return map;
}

// Records the command's grain as given (unclamped); after a live command the
// clamped intensity in force is recorded over it.
Result<void> handle(Canvas& canvas, const SetPaperGrain& command) {
  canvas.set_paper_grain(command.grain, command.intensity);
  CanvasInternals::history(canvas).surface = SurfaceState{command.grain, command.intensity};
  return {};
}

bool check(ReplayProbe&, const SetPaperGrain&) { return true; }

}  // namespace tessaryn
