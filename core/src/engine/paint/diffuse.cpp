// diffuse: the command's rounds (diffuse_pixels) at the strength it asks.

#include <algorithm>

#include "document/handlers.hpp"
#include "tessaryn/convert.hpp"
#include "tessaryn/pixels.hpp"

namespace tessaryn {

namespace {

constexpr std::uint32_t kMaxDiffuseSteps = 50;

}  // namespace

Result<void> handle(Canvas& canvas, const Diffuse& command) {
  auto target = CanvasInternals::active_pixels(canvas);
  if (!target) return std::unexpected(target.error());
  // Strength is clamped to 0..1 first, so k stays within 0..0.25; a strength of 2 gives 0.25.
  const float k = clamp01(command.strength) * 0.25f;
  // Zero steps still runs one round, and 120 steps run only 50.
  const std::uint32_t iterations = command.steps == 0 ? 1 : std::min(command.steps, kMaxDiffuseSteps);
  diffuse_pixels(*target, iterations, k);
  return {};
}

// Any strength or step count is clamped, so replay can fail only on a missing active layer.
bool check(ReplayProbe& probe, const Diffuse&) { return probe.has_active_layer(); }

}  // namespace tessaryn
