// scatter: brush dabs thrown at seeded random places inside an ellipse.

#include "paint/scatter.hpp"

#include <cmath>
#include <string>

#include "tessaryn/raster/brush.hpp"
#include "tessaryn/raster/dabs.hpp"
#include "document/errors.hpp"
#include "document/handlers.hpp"
#include "paint/dab_pixels.hpp"
#include "paint/stroke.hpp"
#include "tessaryn/raster/noise.hpp"
#include "tessaryn/convert.hpp"

namespace tessaryn {

namespace {

// Multipliers that scatter_draw's hash chain applies between calls to fold.
constexpr std::uint32_t kK1 = 0x9E3779B1u;
constexpr std::uint32_t kK2 = 0x045D9F3Bu;
constexpr std::uint32_t kK3 = 0xEBE85799u;
// 2 pi as an f32.
constexpr float kTwoPi = 6.2831855f;

}  // namespace

// Each value comes from its own step of one hash chain (a, b, c, d, v) started from seed + i. The
// radius takes the low 16 bits of a hash of a, and the angle those of a hash of b. The three bytes
// all come from v. For example, radius_bits 16383 gives s = sqrt(0.25) = 0.5, and 65535 gives s =
// 1, on the rim.
ScatterDraw scatter_draw(std::uint32_t seed, std::uint32_t i) {
  const std::uint32_t a = fold(fold((seed + i) * kK1) * kK2);
  const std::uint32_t radius_bits = fold(a * kK2) & 0xFFFFu;
  const std::uint32_t b = fold(a * kK3);
  const std::uint32_t angle_bits = fold(b * kK2) & 0xFFFFu;
  const std::uint32_t c = fold(b * kK3);
  const std::uint32_t d = fold(c * kK3);
  const std::uint32_t v = fold(d * kK2);
  ScatterDraw draw;
  draw.s = std::sqrt(static_cast<float>(radius_bits) / 65535.0f);
  draw.theta = static_cast<float>(angle_bits) / 65535.0f * kTwoPi;
  draw.u0 = byte_fraction(v);
  draw.u1 = byte_fraction(v, 8);
  draw.u2 = byte_fraction(v, 16);
  return draw;
}

Dab scatter_dab(const PreparedBrush& brush, const Scatter& command, std::uint32_t i) {
  const ScatterDraw r = scatter_draw(command.seed, i);
  Dab dab;
  // sqrt of a uniform radius draw spreads the dabs evenly over the area.
  dab.x = std::cos(r.theta) * (command.rx * r.s) + command.cx;
  dab.y = std::sin(r.theta) * (command.ry * r.s) + command.cy;
  // u2 scales the size into 0.5 to 1 times itself, and u0 takes up to size_jitter of that away.
  // For example, size 10, u2 = 0, u0 = 1 and jitter 0.5 give 10 * 0.5 * 0.5 = 2.5. The 0.75 floor
  // keeps even a size of 0 painting.
  dab.radius = std::fmaxf((1.0f - r.u0 * brush.size_jitter) * ((0.5f * r.u2 + 0.5f) * brush.size), 0.75f);
  // With no opacity jitter, every dab gets the brush's flow.
  dab.flow = (1.0f - r.u1 * brush.opacity_jitter) * brush.flow;
  dab.opacity = brush.opacity;
  dab.angle = brush.angle;
  dab.index = i;
  dab.colour = brush.color;
  if (brush.color_end) {
    // Dabs near the centre take `color`, dabs near the rim `color_end`.
    const Rgb& c0 = brush.color;
    const Rgb& c1 = *brush.color_end;
    // A plain lerp by s, saturated back into a byte.
    const auto mix = [&](std::uint8_t from, std::uint8_t to) {
      return round_sat<std::uint8_t>((static_cast<float>(to) - static_cast<float>(from)) * r.s +
                                     static_cast<float>(from));
    };
    dab.colour = Rgb{mix(c0.r, c1.r), mix(c0.g, c1.g), mix(c0.b, c1.b)};
  }
  return dab;
}

namespace {

// The box the dabs touch, with the dabs and the pixels they visit taken from
// `work`, before anything is rendered.
Result<PixelBox> take_scatter_work(const PreparedBrush& brush, const Scatter& command, std::uint32_t width,
                                   std::uint32_t height, WorkBudget& work) {
  // Only dabs whose footprint lies on the canvas are counted and widen the box.
  PixelBox box;
  std::uint64_t on_canvas = 0;
  DabPixelTally pixels(work);
  bool pixels_fit = true;
  // The loop stops as soon as the pixel tally overflows, but it counts canvas dabs to the end.
  // That is why the canvas-dab error is reported first.
  for (std::uint32_t i = 0; i < command.count && pixels_fit; ++i) {
    const Dab dab = scatter_dab(brush, command, i);
    const PixelBox footprint = dab_footprint(dab.x, dab.y, dab.radius, width, height);
    if (footprint.empty()) continue;
    box.include(footprint);
    ++on_canvas;
    pixels_fit = pixels.add(footprint);
  }
  if (on_canvas > work.canvas_dabs) return over_canvas_dabs("scatter");
  if (!pixels_fit) return over_dab_pixels("scatter");
  // `work` is reduced only once both checks pass, so a failing scatter leaves the budget as it
  // was.
  work.canvas_dabs -= on_canvas;
  pixels.take_from(work);
  return box;
}

}  // namespace

Result<void> handle(Canvas& canvas, const Scatter& command) {
  // Checked before the brush is prepared, so an oversized count fails without any other work.
  if (command.count > kMaxScatterCount) {
    return fail("scatter count " + std::to_string(command.count) + " is above the limit of " +
                std::to_string(kMaxScatterCount));
  }
  auto prepared = prepare_brush(command.brush, canvas.grain_for_brush());
  if (!prepared) return std::unexpected(prepared.error());
  const PreparedBrush& brush = *prepared;

  Result<PixelBox> taken =
      take_scatter_work(brush, command, canvas.width(), canvas.height(), CanvasInternals::work_left(canvas));
  if (!taken) return std::unexpected(taken.error());
  const PixelBox box = *taken;
  // Four planes only with a `color_end`; a `size_end` plays no part here.
  const bool graded = brush.color_end.has_value();
  DabPlanes planes(box, canvas.width(), canvas.height(), graded);
  // This replays the dabs that take_scatter_work counted, since scatter_dab depends only on the
  // brush, the command and i. An empty box skips the loop.
  for (std::uint32_t i = 0; i < command.count && !box.empty(); ++i) {
    const Dab dab = scatter_dab(brush, command, i);
    if (graded) {
      render_dab(planes, brush, dab);
    } else {
      render_textured_dab(planes, brush, dab);
    }
  }

  auto target = CanvasInternals::active_pixels(canvas);
  if (!target) return std::unexpected(target.error());
  // Wetness plays no part in scatter.
  composite_planes(*target, planes, brush.color, 0.0f, brush.blend_mode);
  return {};
}

// The brush is prepared as for a walk, and a fresh WorkBudget is used, so this measures the
// command against a full budget, not the canvas's remaining one.
bool check(ReplayProbe& probe, const Scatter& command) {
  if (command.count > kMaxScatterCount || !probe.has_active_layer()) return false;
  auto prepared = prepare_brush_for_walk(command.brush);
  if (!prepared) return false;
  WorkBudget work;
  return take_scatter_work(*prepared, command, probe.width, probe.height, work).has_value();
}

}  // namespace tessaryn
