// The layer commands. Layers are found by exact name, bottom first; no name is
// checked further (the empty text is a name like any other).

#include <algorithm>

#include "document/errors.hpp"
#include "document/handlers.hpp"
#include "document/pixel_pool.hpp"
#include "tessaryn/convert.hpp"

namespace tessaryn {

Result<void> handle(Canvas& canvas, const LayerCreate& command) {
  // A duplicate name is rejected before any room is checked.
  if (CanvasInternals::find_layer(canvas, command.name) != nullptr) return layer_exists(command.name);
  // Room is checked for one more layer of the canvas's size before any memory is taken for it.
  if (auto room = canvas.check_layer_room(canvas.pixel_bytes()); !room) return room;
  // The new layer goes on top, zeroed, visible, with its opacity passed through clamp01.
  CanvasInternals::layers(canvas).push_back(
      Layer{command.name, zeroed_pixels(canvas.pixel_bytes()), clamp01(command.opacity), true});
  // Creating a layer also makes it the active one.
  CanvasInternals::active_layer(canvas) = command.name;
  return {};
}

bool check(ReplayProbe& probe, const LayerCreate& command) {
  // Mirrors handle's two failures. The name and the active layer are recorded so that later
  // commands in the replay can find them.
  if (probe.has_layer(command.name) || !probe.room_for_layer()) return false;
  probe.layers.push_back(command.name);
  probe.active_layer = command.name;
  return true;
}

Result<void> handle(Canvas& canvas, const LayerSelect& command) {
  if (CanvasInternals::find_layer(canvas, command.layer) == nullptr) return layer_not_found(command.layer);
  CanvasInternals::active_layer(canvas) = command.layer;
  return {};
}

bool check(ReplayProbe& probe, const LayerSelect& command) {
  if (!probe.has_layer(command.layer)) return false;
  probe.active_layer = command.layer;
  return true;
}

Result<void> handle(Canvas& canvas, const LayerSetOpacity& command) {
  Layer* layer = CanvasInternals::find_layer(canvas, command.layer);
  if (layer == nullptr) return layer_not_found(command.layer);
  layer->opacity = clamp01(command.opacity);
  return {};
}

// The opacity itself never fails because it goes through clamp01, so only the layer's presence
// matters.
bool check(ReplayProbe& probe, const LayerSetOpacity& command) { return probe.has_layer(command.layer); }

Result<void> handle(Canvas& canvas, const LayerSetVisible& command) {
  Layer* layer = CanvasInternals::find_layer(canvas, command.layer);
  if (layer == nullptr) return layer_not_found(command.layer);
  layer->visible = command.visible;
  return {};
}

bool check(ReplayProbe& probe, const LayerSetVisible& command) { return probe.has_layer(command.layer); }

Result<void> handle(Canvas& canvas, const ClearLayer&) {
  // Fails when there is no active layer.
  auto layer = CanvasInternals::active_layer_mut(canvas);
  if (!layer) return std::unexpected(layer.error());
  // Every byte is zeroed, so colour and alpha are both cleared.
  std::ranges::fill((*layer)->mutable_pixels(), std::uint8_t{0});
  return {};
}

bool check(ReplayProbe& probe, const ClearLayer&) { return probe.has_active_layer(); }

}  // namespace tessaryn
