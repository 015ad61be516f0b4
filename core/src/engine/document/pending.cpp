// Handlers whose renderers are not part of this engine yet.

#include "document/errors.hpp"
#include "document/handlers.hpp"

namespace tessaryn {

Result<void> handle(Canvas&, const PathShape&) { return not_supported("path_shape"); }
Result<void> handle(Canvas&, const Rect&) { return not_supported("rect"); }
Result<void> handle(Canvas&, const Ellipse&) { return not_supported("ellipse"); }
Result<void> handle(Canvas&, const Line&) { return not_supported("line"); }
Result<void> handle(Canvas&, const Arrow&) { return not_supported("arrow"); }
Result<void> handle(Canvas&, const Polygon&) { return not_supported("polygon"); }

}  // namespace tessaryn
