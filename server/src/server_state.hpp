#pragma once
// Everything that outlives a tool call. It sits behind the one state lock of
// `DrawingServer`: a handler that receives a `ServerState&` holds that lock for
// its whole run, so it may read and change anything here without further
// locking, and no other tool call sees its work half done.

#include <optional>

#include "project_records.hpp"
#include "tessaryn/canvas.hpp"

namespace tessaryn {

struct ServerState {
  // The open project; none until create_project or open_project succeeds.
  std::optional<ProjectSession> session;
  // Every canvas of the open project, by composition id.
  CanvasStore store;
};

}  // namespace tessaryn
