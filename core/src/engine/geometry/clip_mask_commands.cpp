// The clip_rect, clip_ellipse, clip_path, mask_image and mask_layer commands on
// the active layer.

#include "document/errors.hpp"
#include "document/handlers.hpp"
#include "tessaryn/codec.hpp"
#include "tessaryn/raster/clip_mask.hpp"

namespace tessaryn {

namespace {

// Returned when the mask's data does not decode, before any layer is looked up.
constexpr const char* kMaskImageUndecodable = "failed to decode mask image";

}  // namespace

// Each handler looks the active layer up before touching pixels, and passes its error on with
// nothing changed.
Result<void> handle(Canvas& canvas, const ClipRect& command) {
  auto target = CanvasInternals::active_pixels(canvas);
  if (!target) return std::unexpected(target.error());
  clip_rect_pixels(*target, command.x, command.y, command.width, command.height, command.radius);
  return {};
}

Result<void> handle(Canvas& canvas, const ClipEllipse& command) {
  auto target = CanvasInternals::active_pixels(canvas);
  if (!target) return std::unexpected(target.error());
  clip_ellipse_pixels(*target, command.cx, command.cy, command.rx, command.ry);
  return {};
}

Result<void> handle(Canvas& canvas, const ClipPath& command) {
  auto target = CanvasInternals::active_pixels(canvas);
  if (!target) return std::unexpected(target.error());
  clip_polygon_pixels(*target, command.vertices);
  return {};
}

// Decoding comes first, so undecodable data reports the decode error even when there is no active
// layer.
Result<void> handle(Canvas& canvas, const MaskImage& command) {
  const auto image = decode_image_data(command.data);
  if (!image) return fail(kMaskImageUndecodable);
  auto target = CanvasInternals::active_pixels(canvas);
  if (!target) return std::unexpected(target.error());
  mask_image_pixels(*target, *image, command.x, command.y, command.width, command.height, command.invert);
  return {};
}

Result<void> handle(Canvas& canvas, const MaskLayer& command) {
  // The mask layer is looked up before the active one, so a missing mask layer is the error
  // reported when both are missing.
  const Layer* mask = CanvasInternals::find_layer(canvas, command.layer);
  if (mask == nullptr) return layer_not_found(command.layer);
  auto target = CanvasInternals::active_pixels(canvas);
  if (!target) return std::unexpected(target.error());
  mask_layer_pixels(*target, mask->pixels().data(), command.invert);
  return {};
}

// The checks mirror the handlers' failures without drawing: a clip can fail only for want of an
// active layer.
bool check(ReplayProbe& probe, const ClipRect&) { return probe.has_active_layer(); }
bool check(ReplayProbe& probe, const ClipEllipse&) { return probe.has_active_layer(); }
bool check(ReplayProbe& probe, const ClipPath&) { return probe.has_active_layer(); }

// Decodes the mask as the handler does: its pixels are read, not drawn.
bool check(ReplayProbe& probe, const MaskImage& command) {
  return probe.has_active_layer() && decode_image_data(command.data).has_value();
}

// Both lookups the handler makes must succeed.
bool check(ReplayProbe& probe, const MaskLayer& command) {
  return probe.has_layer(command.layer) && probe.has_active_layer();
}

}  // namespace tessaryn
