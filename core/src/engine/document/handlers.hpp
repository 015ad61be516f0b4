#pragma once
// The command handlers: one `handle` overload per DrawCommand variant.
//
// Canvas::apply_command picks the overload for the command's variant and wraps
// it in what every command shares (the undo snapshot and the revision in live
// mode); a handler only does its command's work on the canvas. A renderer plugs
// in as a plain function over a PixelView, and its handler is the short glue
// that reads the command's fields, looks the active layer up
// (CanvasInternals::active_pixels) at the point its rules say, and calls it.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tessaryn/canvas.hpp"
#include "tessaryn/commands.hpp"
#include "tessaryn/result.hpp"

namespace tessaryn {

// What a handler changes on the canvas beyond its layers' pixels. Only the
// handlers reach these: apply_command keeps the canvas's invariants around them.
struct CanvasInternals {
  static std::vector<Layer>& layers(Canvas& canvas) { return canvas.layers_; }
  static std::string& active_layer(Canvas& canvas) { return canvas.active_layer_; }
  static Layer* find_layer(Canvas& canvas, std::string_view name) { return canvas.find_layer(name); }
  static Result<Layer*> active_layer_mut(Canvas& canvas) { return canvas.active_layer_mut(); }
  static Result<PixelView> active_pixels(Canvas& canvas) { return canvas.active_pixels(); }
  static HistoryState& history(Canvas& canvas) { return canvas.history_; }
  static WorkBudget& work_left(Canvas& canvas) { return canvas.work_left_; }
};

// The replayed canvas as far as the handlers' failures depend on it, for the
// check that a recorded history replays without painting it
// (replay_check.cpp): the size, the layer names bottom first, the active
// layer and the layer budget. No pixel value decides whether a command fails.
struct ReplayProbe {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::string> layers;
  std::string active_layer;
  LayerBudget budget;

  bool has_layer(std::string_view name) const;
  bool has_active_layer() const { return has_layer(active_layer); }
  // Whether one more layer certainly fits the budget however many pixel
  // bytes the replay's checkpoints hold by then.
  bool room_for_layer() const;
};

// Beside each `handle` overload stands a `check` overload for the same
// command: true when that handler, run in replay mode (a full work budget) on
// a canvas in the probe's state, certainly succeeds, and then the probe
// follows what the handler changes; false when it may fail. A check answers
// false wherever it cannot decide cheaply and surely, never true for a
// command that can fail: whoever changes when a handler fails changes its
// check with it.
//
// layers.cpp
Result<void> handle(Canvas& canvas, const LayerCreate& command);
bool check(ReplayProbe& probe, const LayerCreate& command);
Result<void> handle(Canvas& canvas, const LayerSelect& command);
bool check(ReplayProbe& probe, const LayerSelect& command);
Result<void> handle(Canvas& canvas, const LayerSetOpacity& command);
bool check(ReplayProbe& probe, const LayerSetOpacity& command);
Result<void> handle(Canvas& canvas, const LayerSetVisible& command);
bool check(ReplayProbe& probe, const LayerSetVisible& command);
Result<void> handle(Canvas& canvas, const ClearLayer& command);
bool check(ReplayProbe& probe, const ClearLayer& command);
// fill.cpp
Result<void> handle(Canvas& canvas, const Fill& command);
bool check(ReplayProbe& probe, const Fill& command);
// grain.cpp
Result<void> handle(Canvas& canvas, const SetPaperGrain& command);
bool check(ReplayProbe& probe, const SetPaperGrain& command);
// diffuse.cpp
Result<void> handle(Canvas& canvas, const Diffuse& command);
bool check(ReplayProbe& probe, const Diffuse& command);
// text_layout.cpp
Result<void> handle(Canvas& canvas, const Text& command);
bool check(ReplayProbe& probe, const Text& command);
Result<void> handle(Canvas& canvas, const TextBox& command);
bool check(ReplayProbe& probe, const TextBox& command);
// codec/image_command.cpp
Result<void> handle(Canvas& canvas, const Image& command);
bool check(ReplayProbe& probe, const Image& command);
// stroke.cpp
Result<void> handle(Canvas& canvas, const Stroke& command);
bool check(ReplayProbe& probe, const Stroke& command);
// paths.cpp
Result<void> handle(Canvas& canvas, const PathStroke& command);
bool check(ReplayProbe& probe, const PathStroke& command);
Result<void> handle(Canvas& canvas, const Bezier& command);
bool check(ReplayProbe& probe, const Bezier& command);
// erase_smudge.cpp
Result<void> handle(Canvas& canvas, const Erase& command);
bool check(ReplayProbe& probe, const Erase& command);
Result<void> handle(Canvas& canvas, const Smudge& command);
bool check(ReplayProbe& probe, const Smudge& command);
// scatter.cpp
Result<void> handle(Canvas& canvas, const Scatter& command);
bool check(ReplayProbe& probe, const Scatter& command);
// polygon.cpp
Result<void> handle(Canvas& canvas, const FillPath& command);
bool check(ReplayProbe& probe, const FillPath& command);
// clip_mask.cpp
Result<void> handle(Canvas& canvas, const ClipRect& command);
bool check(ReplayProbe& probe, const ClipRect& command);
Result<void> handle(Canvas& canvas, const ClipEllipse& command);
bool check(ReplayProbe& probe, const ClipEllipse& command);
Result<void> handle(Canvas& canvas, const ClipPath& command);
bool check(ReplayProbe& probe, const ClipPath& command);
Result<void> handle(Canvas& canvas, const MaskImage& command);
bool check(ReplayProbe& probe, const MaskImage& command);
Result<void> handle(Canvas& canvas, const MaskLayer& command);
bool check(ReplayProbe& probe, const MaskLayer& command);
// effects.cpp
Result<void> handle(Canvas& canvas, const Gradient& command);
bool check(ReplayProbe& probe, const Gradient& command);
Result<void> handle(Canvas& canvas, const Shadow& command);
bool check(ReplayProbe& probe, const Shadow& command);
Result<void> handle(Canvas& canvas, const Blur& command);
bool check(ReplayProbe& probe, const Blur& command);
// transform.cpp
Result<void> handle(Canvas& canvas, const Translate& command);
bool check(ReplayProbe& probe, const Translate& command);
Result<void> handle(Canvas& canvas, const Rotate& command);
bool check(ReplayProbe& probe, const Rotate& command);
Result<void> handle(Canvas& canvas, const Scale& command);
bool check(ReplayProbe& probe, const Scale& command);
Result<void> handle(Canvas& canvas, const Flip& command);
bool check(ReplayProbe& probe, const Flip& command);

// shapes.cpp
Result<void> handle(Canvas& canvas, const PathShape& command);
bool check(ReplayProbe& probe, const PathShape& command);
Result<void> handle(Canvas& canvas, const Rect& command);
bool check(ReplayProbe& probe, const Rect& command);
Result<void> handle(Canvas& canvas, const Ellipse& command);
bool check(ReplayProbe& probe, const Ellipse& command);
Result<void> handle(Canvas& canvas, const Line& command);
bool check(ReplayProbe& probe, const Line& command);
Result<void> handle(Canvas& canvas, const Arrow& command);
bool check(ReplayProbe& probe, const Arrow& command);
Result<void> handle(Canvas& canvas, const Polygon& command);
bool check(ReplayProbe& probe, const Polygon& command);

}  // namespace tessaryn
