#pragma once
// Everything that outlives a tool call. It sits behind the one state lock of
// `DrawingServer`: a handler that receives a `ServerState&` holds that lock for
// its whole run, so it may read and change anything here without further
// locking, and no other tool call sees its work half done.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "project_records.hpp"
#include "replay_ahead.hpp"
#include "supersample_ahead.hpp"
#include "tessaryn/canvas.hpp"

namespace tessaryn {

struct ServerState {
  // The open project; none until create_project or open_project succeeds.
  std::optional<ProjectSession> session;
  // Every canvas of the open project, by composition id.
  CanvasStore store;
  // For each composition, the canvas file its last save wrote and the canvas
  // that file reads back as (kept only when it is provably that canvas: an
  // in-memory working copy). Opening a project whose canvas file is byte for
  // byte one of these takes the canvas instead of replaying the file.
  struct SavedCanvas {
    CanvasFileParts file;
    Canvas canvas;
  };
  std::map<std::string, SavedCanvas, std::less<>> saved_canvases;
  // Layer pixel bytes open_project counts as held besides the canvases: none
  // in a server; tests set it so that small canvases meet the total budget.
  std::uint64_t layer_bytes_held_outside = 0;
  // Whether open_project leaves the replay of a canvas file that is proven
  // to succeed to the canvas's first use (CanvasStore runs it); every answer
  // is the same either way (tests compare the two), but where the project
  // replaced leaves no room for a replay run during the open.
  bool replay_on_first_use = true;
  // The supersampled export of the composition last drawn on, drawn ahead
  // on idle cores; set_enabled(false) turns it off.
  SupersampleAhead ahead;
  // The replays open_project left to first use, run ahead on idle cores;
  // set_enabled(false) turns it off. Declared last, so that its thread ends
  // before the canvases go.
  ReplayAhead replays;
};

}  // namespace tessaryn
