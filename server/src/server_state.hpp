#pragma once
// Everything that outlives a tool call. It sits behind the one state lock of
// `DrawingServer`: a handler that receives a `ServerState&` holds that lock for
// its whole run, so it may read and change anything here without further
// locking, and no other tool call sees its work half done.

namespace tessaryn {

struct ServerState {
  // Slots still to be filled by the project store and the engine:
  //
  //   std::optional<ProjectSession> session;  // the open project; none until
  //                                           // create_project or open_project succeeds
  //   CanvasStore store;                      // every canvas of the open project,
  //                                           // by composition id
};

}  // namespace tessaryn
