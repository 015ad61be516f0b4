// The translate, rotate, scale and flip commands on the active layer.

#include <cstddef>
#include <type_traits>

#include "document/handlers.hpp"
#include "tessaryn/raster/transform.hpp"

namespace tessaryn {

namespace {

// The active layer's pixels replaced by `transform` (source, target) of
// them, written into a new buffer: shared pixels are read where they are,
// never copied first. A transform that moves whole pixels also runs in place
// in one pass, `in_place` (target), which pixels nothing else holds take: on
// them it beats the move into a second buffer (by about a third, measured).
template <class Transform, class InPlace = std::nullptr_t>
Result<void> transform_active(Canvas& canvas, Transform transform, InPlace in_place = nullptr) {
  auto layer = CanvasInternals::active_layer_mut(canvas);
  if (!layer) return std::unexpected(layer.error());
  if constexpr (!std::is_null_pointer_v<InPlace>) {
    if (!(*layer)->pixels_shared()) {
      in_place(canvas.view(**layer));
      return {};
    }
  }
  const std::uint32_t w = canvas.width(), h = canvas.height();
  (*layer)->replace_pixels([&](const PixelBuffer& old, PixelBuffer& fresh) {
    transform(ConstPixelView{old.data(), w, h}, PixelView{fresh.data(), w, h});
  });
  return {};
}

}  // namespace

Result<void> handle(Canvas& canvas, const Translate& command) {
  const float dx = command.dx, dy = command.dy;
  const auto transform = [&](ConstPixelView source, PixelView target) { translate_pixels(source, target, dx, dy); };
  if (!is_whole_shift(dx, dy)) return transform_active(canvas, transform);
  return transform_active(canvas, transform, [&](PixelView target) { shift_whole_pixels(target, dx, dy); });
}

Result<void> handle(Canvas& canvas, const Rotate& command) {
  const float cx = command.cx.value_or(static_cast<float>(canvas.width()) * 0.5f);
  const float cy = command.cy.value_or(static_cast<float>(canvas.height()) * 0.5f);
  return transform_active(
      canvas, [&](ConstPixelView source, PixelView target) { rotate_pixels(source, target, cx, cy, command.angle); });
}

Result<void> handle(Canvas& canvas, const Scale& command) {
  const float cx = command.cx.value_or(static_cast<float>(canvas.width()) * 0.5f);
  const float cy = command.cy.value_or(static_cast<float>(canvas.height()) * 0.5f);
  const float sx = command.sx, sy = command.sy.value_or(command.sx);
  return transform_active(
      canvas, [&](ConstPixelView source, PixelView target) { scale_pixels(source, target, cx, cy, sx, sy); });
}

// An unknown direction (case counts) is no error: the layer stays as it is.
Result<void> handle(Canvas& canvas, const Flip& command) {
  if (command.direction == "vertical") {
    return transform_active(
        canvas, [](ConstPixelView source, PixelView target) { flip_rows(source, target); },
        [](PixelView target) { flip_rows(target); });
  }
  if (command.direction == "horizontal") {
    return transform_active(
        canvas, [](ConstPixelView source, PixelView target) { flip_columns(source, target); },
        [](PixelView target) { flip_columns(target); });
  }
  auto layer = CanvasInternals::active_layer_mut(canvas);
  if (!layer) return std::unexpected(layer.error());
  return {};
}

bool check(ReplayProbe& probe, const Translate&) { return probe.has_active_layer(); }
bool check(ReplayProbe& probe, const Rotate&) { return probe.has_active_layer(); }
bool check(ReplayProbe& probe, const Scale&) { return probe.has_active_layer(); }
bool check(ReplayProbe& probe, const Flip&) { return probe.has_active_layer(); }

}  // namespace tessaryn
