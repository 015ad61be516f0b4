// Handlers whose renderers are not part of this engine yet.

#include "errors.hpp"
#include "handlers.hpp"

namespace tessaryn {

// Each handler here takes the canvas and the command without using either and returns what
// not_supported gives for one name, so no layer or pixel is changed. The name passed is the
// command's own name in snake_case, with one handler for each command type listed.
Result<void> handle(Canvas&, const Stroke&) { return not_supported("stroke"); }
Result<void> handle(Canvas&, const Erase&) { return not_supported("erase"); }
Result<void> handle(Canvas&, const Scatter&) { return not_supported("scatter"); }
Result<void> handle(Canvas&, const FillPath&) { return not_supported("fill_path"); }
Result<void> handle(Canvas&, const PathStroke&) { return not_supported("path_stroke"); }
Result<void> handle(Canvas&, const PathShape&) { return not_supported("path_shape"); }
// The clip commands (rect, ellipse, path) go the same way, so no clip is set on the canvas by any
// of them.
Result<void> handle(Canvas&, const ClipRect&) { return not_supported("clip_rect"); }
Result<void> handle(Canvas&, const ClipEllipse&) { return not_supported("clip_ellipse"); }
Result<void> handle(Canvas&, const ClipPath&) { return not_supported("clip_path"); }
// The mask commands, one for an image and one for a layer, also return before touching a layer.
Result<void> handle(Canvas&, const MaskImage&) { return not_supported("mask_image"); }
Result<void> handle(Canvas&, const MaskLayer&) { return not_supported("mask_layer"); }
// The shape commands, from rect through bezier, return the same kind of result, each under its own
// name.
Result<void> handle(Canvas&, const Rect&) { return not_supported("rect"); }
Result<void> handle(Canvas&, const Ellipse&) { return not_supported("ellipse"); }
Result<void> handle(Canvas&, const Line&) { return not_supported("line"); }
Result<void> handle(Canvas&, const Arrow&) { return not_supported("arrow"); }
Result<void> handle(Canvas&, const Polygon&) { return not_supported("polygon"); }
Result<void> handle(Canvas&, const Bezier&) { return not_supported("bezier"); }
Result<void> handle(Canvas&, const Gradient&) { return not_supported("gradient"); }
Result<void> handle(Canvas&, const Shadow&) { return not_supported("shadow"); }
Result<void> handle(Canvas&, const Blur&) { return not_supported("blur"); }
// The transform commands (translate, rotate, scale, flip) leave the active layer's pixels where
// they are.
Result<void> handle(Canvas&, const Translate&) { return not_supported("translate"); }
Result<void> handle(Canvas&, const Rotate&) { return not_supported("rotate"); }
Result<void> handle(Canvas&, const Scale&) { return not_supported("scale"); }
Result<void> handle(Canvas&, const Flip&) { return not_supported("flip"); }
Result<void> handle(Canvas&, const Smudge&) { return not_supported("smudge"); }

}  // namespace tessaryn
