#pragma once
// Everything that outlives a tool call. It sits behind the one state lock of
// `DrawingServer`: a handler that receives a `ServerState&` holds that lock for
// its whole run, so it may read and change anything here without further
// locking, and no other tool call sees its work half done.
//
// The server's threads (the one statement of who owns what and who locks
// what; the files name their own part only):
//
// - The reader (the thread that calls run_server, session.cpp) reads and
//   decodes lines, answers at once what needs no state and queues tool calls
//   for the state worker. It owns the input. It takes the queue lock and the
//   output lock, never the state lock. At the end of input it waits for the
//   state worker to answer what was queued; the server's owner then destroys
//   the state, which stops the helpers (below) and joins them.
// - The state worker (the tool thread) runs the tool calls one at a time,
//   each with the state lock held throughout. It owns this state: the
//   session, the store, the kept canvases.
// - The drawing-ahead helper (SupersampleAhead) extends a supersampled
//   canvas at idle priority. While a step runs it owns that SupersampleDraft.
// - The replay helper (ReplayAhead) runs the replays an open left waiting
//   (PendingReplay::run) at idle priority. While one runs it owns the copy
//   that replay works on.
// - The row-pool workers (row_pool.cpp) run bands of the pixel loops of
//   whichever thread calls them, which waits for them; they own nothing
//   between calls.
// - The closer (project_fs.cpp) closes the descriptors a save hands it.
//
// Locks, in the order they may be taken: the state lock; then one helper's
// lock (IdleHelper::mutex_); then PendingReplay's lock. The queue lock, the
// output lock and the locks inside the engine (row pool, pixel buffers kept
// for reuse, the closer's queue) are taken alone, with nothing taken inside
// them. Helpers never take the state lock: the tool thread, which holds it,
// may wait for them.
//
// Whatever the tool thread or the exit waits for runs at the waiter's
// priority: before it waits for a helper's work under way it hurries that
// helper (IdleHelper); export waits for the drawing-ahead command under way
// (hand_over), and every way to a stored canvas for its replay under way
// (CanvasStore::get and the rest, through Canvas::finish_replay). The exit
// does not wait for a helper's command to end: its pixel loops stop between
// two pieces and the work is dropped.
//
// A Canvas and its copies share caches written through const methods, so
// they stay on the tool thread. Two types cross to a helper: a
// SupersampleDraft and a PendingReplay, each sharing nothing open to writing
// with the canvases it came from (canvas.hpp says how).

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
