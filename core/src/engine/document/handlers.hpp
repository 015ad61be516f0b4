#pragma once
// The command handlers: one `handle` overload per DrawCommand variant.
//
// Canvas::apply_command picks the overload for the command's variant and wraps
// it in what every command shares (the undo snapshot and the revision in live
// mode); a handler only does its command's work on the canvas. A renderer plugs
// in as a plain function over a PixelView, and its handler is the short glue
// that reads the command's fields, looks the active layer up
// (CanvasInternals::active_pixels) at the point its rules say, and calls it.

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

// layers.cpp
Result<void> handle(Canvas& canvas, const LayerCreate& command);
Result<void> handle(Canvas& canvas, const LayerSelect& command);
Result<void> handle(Canvas& canvas, const LayerSetOpacity& command);
Result<void> handle(Canvas& canvas, const LayerSetVisible& command);
Result<void> handle(Canvas& canvas, const ClearLayer& command);
// fill.cpp
Result<void> handle(Canvas& canvas, const Fill& command);
// grain.cpp
Result<void> handle(Canvas& canvas, const SetPaperGrain& command);
// diffuse.cpp
Result<void> handle(Canvas& canvas, const Diffuse& command);
// text_layout.cpp
Result<void> handle(Canvas& canvas, const Text& command);
Result<void> handle(Canvas& canvas, const TextBox& command);
// codec/image_command.cpp
Result<void> handle(Canvas& canvas, const Image& command);
// stroke.cpp
Result<void> handle(Canvas& canvas, const Stroke& command);
// paths.cpp
Result<void> handle(Canvas& canvas, const PathStroke& command);
Result<void> handle(Canvas& canvas, const Bezier& command);
// erase_smudge.cpp
Result<void> handle(Canvas& canvas, const Erase& command);
Result<void> handle(Canvas& canvas, const Smudge& command);
// scatter.cpp
Result<void> handle(Canvas& canvas, const Scatter& command);
// polygon.cpp
Result<void> handle(Canvas& canvas, const FillPath& command);
// clip_mask.cpp
Result<void> handle(Canvas& canvas, const ClipRect& command);
Result<void> handle(Canvas& canvas, const ClipEllipse& command);
Result<void> handle(Canvas& canvas, const ClipPath& command);
Result<void> handle(Canvas& canvas, const MaskImage& command);
Result<void> handle(Canvas& canvas, const MaskLayer& command);
// effects.cpp
Result<void> handle(Canvas& canvas, const Gradient& command);
Result<void> handle(Canvas& canvas, const Shadow& command);
Result<void> handle(Canvas& canvas, const Blur& command);
// transform.cpp
Result<void> handle(Canvas& canvas, const Translate& command);
Result<void> handle(Canvas& canvas, const Rotate& command);
Result<void> handle(Canvas& canvas, const Scale& command);
Result<void> handle(Canvas& canvas, const Flip& command);

// shapes.cpp
Result<void> handle(Canvas& canvas, const PathShape& command);
Result<void> handle(Canvas& canvas, const Rect& command);
Result<void> handle(Canvas& canvas, const Ellipse& command);
Result<void> handle(Canvas& canvas, const Line& command);
Result<void> handle(Canvas& canvas, const Arrow& command);
Result<void> handle(Canvas& canvas, const Polygon& command);

}  // namespace tessaryn
