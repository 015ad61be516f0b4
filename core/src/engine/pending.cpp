// Handlers whose renderers are not part of this engine yet.

#include "errors.hpp"
#include "handlers.hpp"

namespace tessaryn {

Result<void> handle(Canvas&, const Stroke&) { return not_supported("stroke"); }
Result<void> handle(Canvas&, const Erase&) { return not_supported("erase"); }
Result<void> handle(Canvas&, const Scatter&) { return not_supported("scatter"); }
Result<void> handle(Canvas&, const PathStroke&) { return not_supported("path_stroke"); }
Result<void> handle(Canvas&, const PathShape&) { return not_supported("path_shape"); }
Result<void> handle(Canvas&, const Text&) { return not_supported("text"); }
Result<void> handle(Canvas&, const TextBox&) { return not_supported("text_box"); }
Result<void> handle(Canvas&, const Rect&) { return not_supported("rect"); }
Result<void> handle(Canvas&, const Ellipse&) { return not_supported("ellipse"); }
Result<void> handle(Canvas&, const Line&) { return not_supported("line"); }
Result<void> handle(Canvas&, const Arrow&) { return not_supported("arrow"); }
Result<void> handle(Canvas&, const Polygon&) { return not_supported("polygon"); }
Result<void> handle(Canvas&, const Bezier&) { return not_supported("bezier"); }
Result<void> handle(Canvas&, const Smudge&) { return not_supported("smudge"); }

}  // namespace tessaryn
