#pragma once
// Runs of painting commands in a list applied in order, whose work is done
// side by side on the row pool. Two kinds of command join a run:
//  - strokes, whose planes are rendered before the first command of the run
//    is applied;
//  - flat shapes whose rows' runs of columns are all known before a pixel is
//    painted (see is_flat_shape), whose runs are found before the first
//    command of the run is applied.
// A command's handler then takes what was made for it, provided it was made
// for the canvas's size (and, for a stroke, its grain, with no more of the
// work budget than the stroke finds left), and leaves it to be painted with
// the run's others in bands of rows on the pool, while the next run's work
// is made: each pixel still gets the commands in their order. Otherwise (or
// when anything failed ahead) the handler paints what waits and then does
// all its work itself. Results and errors are thus those of the commands
// applied one at a time, once `flush` has run. One object serves one loop over a list, on one thread; while it
// lives, the handlers of this thread look their commands up in it.

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include "tessaryn/canvas.hpp"
#include "tessaryn/commands.hpp"
#include "tessaryn/pixels.hpp"
#include "tessaryn/result.hpp"

namespace tessaryn {

class PaintAhead {
 public:
  PaintAhead();
  ~PaintAhead();
  PaintAhead(const PaintAhead&) = delete;
  PaintAhead& operator=(const PaintAhead&) = delete;

  // To be called before command i of the list (count commands, command k
  // at(k)) is applied to `canvas`, whose work budget then is `budget`: past
  // the last run, starts a run when command i may join one, making its work
  // while what the run before left waiting is painted; else paints that.
  void before(const Canvas& canvas, std::size_t i, std::size_t count,
              const std::function<const DrawCommand&(std::size_t)>& at, const WorkBudget& budget);
  // Paints the work of the commands applied so far that waits: before
  // anything else reads or writes the pixels, and at the end of the list.
  void flush();

  struct Entry;
  struct Waiting;

 private:
  friend std::optional<Result<void>> stroke_from_ahead(Canvas& canvas, const Stroke& command);
  friend bool shape_from_ahead(const Canvas& canvas, const void* command, PixelView target, Rgba source);

  class Painting;

  Entry* entry_for(const void* command);
  // The entries of the run from command i on, as many as may join it beside
  // the work waiting, and their commands; false when the bytes bound ended
  // the run.
  bool plan_run(const Canvas& canvas, std::size_t i, std::size_t count,
                const std::function<const DrawCommand&(std::size_t)>& at, std::vector<const DrawCommand*>& commands);
  // The waiting work, taken to be painted.
  Painting take_waiting();

  std::vector<Entry> entries_;
  std::vector<Waiting> waiting_;
  // The bounds on the bytes of the waiting work's planes and runs.
  std::uint64_t waiting_bytes_ = 0;
  std::size_t next_entry_ = 0;
  std::size_t run_end_ = 0;
  PaintAhead* outer_;
};

// The stroke handler's use of planes made ahead: the command's result when
// the current PaintAhead holds planes it may use, else nothing.
std::optional<Result<void>> stroke_from_ahead(Canvas& canvas, const Stroke& command);

// A flat shape's use of runs found ahead, once its handler has checked all it
// checks and has its target and source: true when the current PaintAhead
// holds the runs of `command` (the shape command in the list) made for
// the canvas's size, which then wait to be painted over `target` with the
// run's others. Otherwise false, once whatever waited has been painted: the
// handler paints the shape itself.
bool shape_from_ahead(const Canvas& canvas, const void* command, PixelView target, Rgba source);

// Paints what waits in the current PaintAhead, if any: for a handler about
// to do its own work.
void flush_paint_ahead();

}  // namespace tessaryn
