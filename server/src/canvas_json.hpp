#pragma once
// The canvas inspection record as JSON, for the server's answers. The engine
// knows nothing of JSON; the server builds it from the record.

#include "tessaryn/canvas.hpp"
#include "tessaryn/json.hpp"

namespace tessaryn {

// The inspection record as JSON (keys in byte order; `bounds` null when empty).
Json canvas_info_to_json(const CanvasInfo& info);

}  // namespace tessaryn
