#include "paint/paint_ahead.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>
#include <variant>
#include <vector>

#include "document/handlers.hpp"
#include "geometry/flat_shapes.hpp"
#include "paint/stroke.hpp"
#include "tessaryn/raster/brush.hpp"
#include "tessaryn/raster/dabs.hpp"
#include "tessaryn/raster/row_pool.hpp"
#include "tessaryn/raster/shape_spans.hpp"

namespace tessaryn {

struct PaintAhead::Entry {
  // The stroke or shape command in the list, and the size its work was
  // made for.
  const void* command = nullptr;
  std::uint32_t width = 0, height = 0;
  // A stroke's: the grain its planes were made with, and what their walk
  // took of the budget.
  const Stroke* stroke = nullptr;
  const std::vector<float>* grain = nullptr;
  WorkBudget used;
  std::optional<PreparedBrush> brush;
  std::optional<DabPlanes> planes;
  // A shape's.
  std::optional<ShapeSpans> spans;
  // The bound on the bytes of its planes or runs.
  std::uint64_t bytes = 0;
};

struct StrokeWaiting {
  PixelView target;
  DabPlanes planes;
  Rgb colour;
  float wetness;
  BlendMode mode;
};

struct ShapeWaiting {
  PixelView target;
  ShapeSpans shape;
  Rgba source;
};

struct PaintAhead::Waiting {
  std::variant<StrokeWaiting, ShapeWaiting> work;
};

namespace {

// Commands in one run at most, strokes among them at most, and the bytes
// their planes and runs, and those of the run before still waiting to be
// painted, may hold at once.
constexpr std::size_t kAheadCommands = 1024;
constexpr std::size_t kAheadStrokes = 32;
constexpr std::uint64_t kAheadBytes = std::uint64_t{64} << 20;

thread_local PaintAhead* current_ahead = nullptr;

// A bound, for memory only, on the bytes of a stroke's planes: the box of
// its points grown by twice the largest radius a dab may have (position
// jitter moves a centre by up to its radius) and two pixels, within the
// canvas; the whole canvas where a number is not finite. Graded planes hold
// four floats a pixel, plain ones a float and an alpha, and a covered run a
// row.
std::uint64_t plane_bytes_bound(const Stroke& stroke, std::uint32_t width, std::uint32_t height) {
  const Brush& brush = stroke.brush;
  const std::uint64_t per_pixel = brush.size_end || brush.color_end ? 16 : 5, per_row = sizeof(CoveredRun);
  const std::uint64_t whole = std::uint64_t{width} * height * per_pixel + std::uint64_t{height} * per_row;
  double x0 = std::numeric_limits<double>::infinity(), y0 = x0, x1 = -x0, y1 = -x0, pressure = 0.0;
  for (const StrokePoint& p : stroke.points) {
    // fmin and fmax pass over NaN, whose dabs the walk places at column or row 0.
    if (std::isnan(p.x) || std::isnan(p.y) || std::isnan(p.pressure)) return whole;
    x0 = std::fmin(x0, p.x), x1 = std::fmax(x1, p.x), y0 = std::fmin(y0, p.y), y1 = std::fmax(y1, p.y);
    pressure = std::fmax(pressure, std::fabs(static_cast<double>(p.pressure)));
  }
  const double size = std::fmax(std::fabs(static_cast<double>(brush.size)),
                                std::fabs(static_cast<double>(brush.size_end.value_or(0.0f))));
  const double reach = 2.0 * std::fmax(size * pressure, 1.0) + 2.0;
  if (!std::isfinite(x0 + x1 + y0 + y1 + reach)) return whole;
  const double bx0 = std::fmax(x0 - reach, 0.0), bx1 = std::fmin(x1 + reach, width);
  const double by0 = std::fmax(y0 - reach, 0.0), by1 = std::fmin(y1 + reach, height);
  if (!(bx0 < bx1 && by0 < by1)) return 0;
  const auto pixels = static_cast<std::uint64_t>((bx1 - bx0 + 2.0) * (by1 - by0 + 2.0));
  const auto rows = static_cast<std::uint64_t>(by1 - by0 + 2.0);
  return std::min(whole, pixels * per_pixel + rows * per_row);
}

// The planes of the entry's stroke with `budget`, as its handler would make
// them; none where the stroke would fail. A failure that throws (memory) is
// left for the stroke's own turn to meet.
void render_ahead(PaintAhead::Entry& entry, const std::shared_ptr<const std::vector<float>>& grain,
                  const WorkBudget& budget) {
  try {
    const Stroke& stroke = *entry.stroke;
    if (stroke.points.empty()) return;
    auto prepared = prepare_brush(stroke.brush, grain);
    if (!prepared) return;
    WorkBudget left = budget;
    auto planes = render_stroke_planes(*prepared, stroke.points, entry.width, entry.height, left, "stroke");
    if (!planes) return;
    entry.used = WorkBudget{budget.canvas_dabs - left.canvas_dabs, budget.walked_dabs - left.walked_dabs,
                            budget.dab_pixels - left.dab_pixels, 0};
    entry.brush = std::move(*prepared);
    entry.planes = std::move(*planes);
  } catch (...) {
    entry.brush.reset();
    entry.planes.reset();
  }
}

// The runs of the entry's shape; none where they cannot be found ahead. A
// failure that throws (memory) is left for the shape's own turn to meet.
void find_spans_ahead(PaintAhead::Entry& entry, const DrawCommand& command) {
  try {
    ShapeSpans shape;
    if (flat_shape_spans(command, entry.width, entry.height, shape)) entry.spans = std::move(shape);
  } catch (...) {
    entry.spans.reset();
  }
}

// The rows the waiting work paints: [first, end).
std::pair<std::int64_t, std::int64_t> rows_of(const PaintAhead::Waiting& waiting) {
  if (const auto* stroke = std::get_if<StrokeWaiting>(&waiting.work)) {
    return {stroke->planes.box.y0, stroke->planes.box.y1 + 1};
  }
  const ShapeSpans& shape = std::get<ShapeWaiting>(waiting.work).shape;
  return {shape.first_row, std::int64_t{shape.first_row} + static_cast<std::int64_t>(shape.spans.size())};
}

// The storage of the entries and of the waiting work, kept on each thread
// between runs and lists: a run of a thousand commands fills some hundreds
// of KiB, which fresh memory pays for with a page fault every 4 KiB (seen
// to take a batch of shapes from 1.3 to 3.7 ms). A few vectors are kept,
// emptied.
template <class T>
std::vector<std::vector<T>>& kept_vectors() {
  thread_local std::vector<std::vector<T>> kept;
  return kept;
}

template <class T>
std::vector<T> take_kept() {
  std::vector<std::vector<T>>& kept = kept_vectors<T>();
  if (kept.empty()) return {};
  std::vector<T> taken = std::move(kept.back());
  kept.pop_back();
  return taken;
}

// Empties `items` and keeps its storage, or frees it when enough are kept
// or keeping fails (it is called from destructors).
template <class T>
void keep(std::vector<T>& items) noexcept {
  constexpr std::size_t kKept = 4;
  items.clear();
  std::vector<std::vector<T>>& kept = kept_vectors<T>();
  if (items.capacity() == 0 || kept.size() >= kKept) return;
  try {
    kept.push_back(std::move(items));
  } catch (...) {
  }
}

}  // namespace

PaintAhead::PaintAhead() : entries_(take_kept<Entry>()), waiting_(take_kept<Waiting>()), outer_(current_ahead) {
  current_ahead = this;
}

PaintAhead::~PaintAhead() {
  current_ahead = outer_;
  // Reached with work waiting only when the loop left early, on its way to
  // report a failure; what may fail here (memory) changes nothing then.
  try {
    flush();
    keep(entries_);
    keep(waiting_);
  } catch (...) {
  }
}

// The work left waiting by a run's commands, painted in bands of rows, each
// band taking the commands in their order: every pixel gets the same blends
// in the same order as painted one command after another.
class PaintAhead::Painting {
 public:
  Painting(const Painting&) = delete;
  Painting& operator=(const Painting&) = delete;
  ~Painting() { keep(waiting_); }

  explicit Painting(std::vector<Waiting>&& waiting) : waiting_(std::move(waiting)) {
    if (waiting_.empty()) return;
    std::int64_t first = std::numeric_limits<std::int64_t>::max(), end = std::numeric_limits<std::int64_t>::min();
    for (const Waiting& w : waiting_) {
      const auto [from, to] = rows_of(w);
      first = std::min(first, from);
      end = std::max(end, to);
    }
    first_ = first;
    rows_ = static_cast<std::size_t>(end - first);
    constexpr std::size_t kRowsPerBand = 8;
    band_rows_ = rows_per_pool_band(rows_, kRowsPerBand);
  }

  std::size_t bands() const { return (rows_ + band_rows_ - 1) / band_rows_; }

  void paint_band(std::size_t band) const {
    const std::size_t begin = band * band_rows_, stop = std::min(rows_, begin + band_rows_);
    const std::int64_t y_begin = first_ + static_cast<std::int64_t>(begin),
                       y_end = first_ + static_cast<std::int64_t>(stop);
    for (const Waiting& w : waiting_) {
      if (const auto* stroke = std::get_if<StrokeWaiting>(&w.work)) {
        composite_planes_rows(stroke->target, stroke->planes, stroke->colour, stroke->wetness, stroke->mode, y_begin,
                              y_end);
      } else {
        const auto& shape = std::get<ShapeWaiting>(w.work);
        paint_spans(shape.target, shape.shape, shape.source, static_cast<std::uint32_t>(y_begin),
                    static_cast<std::uint32_t>(y_end));
      }
    }
  }

 private:
  std::vector<Waiting> waiting_;
  std::int64_t first_ = 0;
  std::size_t rows_ = 0, band_rows_ = 1;
};

PaintAhead::Painting PaintAhead::take_waiting() {
  std::vector<Waiting> waiting = std::move(waiting_);
  waiting_ = take_kept<Waiting>();
  waiting_bytes_ = 0;
  return Painting(std::move(waiting));
}

void PaintAhead::flush() {
  if (waiting_.empty()) return;
  const Painting painting = take_waiting();
  parallel_items(painting.bands(), [&](std::size_t band) { painting.paint_band(band); });
}

void PaintAhead::before(const Canvas& canvas, std::size_t i, std::size_t count,
                        const std::function<const DrawCommand&(std::size_t)>& at, const WorkBudget& budget) {
  if (i < run_end_) return;
  entries_.clear();
  next_entry_ = 0;
  if (!pixel_loops_spread()) return flush();
  // Looked up here, on the loop's thread, not by the pool's.
  std::vector<const DrawCommand*> commands;
  if (!plan_run(canvas, i, count, at, commands) && entries_.size() < 2 && !waiting_.empty()) {
    // The work still waiting left too little room: it is painted first.
    flush();
    plan_run(canvas, i, count, at, commands);
  }
  // A lone command gains nothing from the pool.
  if (entries_.size() < 2) {
    entries_.clear();
    return flush();
  }
  run_end_ = i + entries_.size();
  // The run's work is made while what the run before left waiting is
  // painted: the entries first, the larger part, then the bands, which the
  // threads take as they finish.
  const Painting painting = take_waiting();
  parallel_items(entries_.size() + painting.bands(), [&](std::size_t k) {
    if (k >= entries_.size()) return painting.paint_band(k - entries_.size());
    Entry& entry = entries_[k];
    if (entry.stroke != nullptr) {
      render_ahead(entry, canvas.paper_grain_map(), budget);
    } else {
      find_spans_ahead(entry, *commands[k]);
    }
  });
}

bool PaintAhead::plan_run(const Canvas& canvas, std::size_t i, std::size_t count,
                          const std::function<const DrawCommand&(std::size_t)>& at,
                          std::vector<const DrawCommand*>& commands) {
  entries_.clear();
  next_entry_ = 0;
  commands.clear();
  const std::uint32_t width = canvas.width(), height = canvas.height();
  const std::vector<float>* grain = canvas.paper_grain_map().get();
  std::uint64_t bytes = waiting_bytes_;
  std::size_t strokes = 0;
  for (std::size_t k = i; k < count && k - i < kAheadCommands; ++k) {
    const DrawCommand& command = at(k);
    Entry entry;
    entry.width = width, entry.height = height;
    if (const auto* stroke = std::get_if<Stroke>(&command)) {
      if (++strokes > kAheadStrokes) break;
      entry.bytes = plane_bytes_bound(*stroke, width, height);
      entry.command = stroke, entry.stroke = stroke, entry.grain = grain;
    } else if (is_flat_shape(command)) {
      entry.bytes = flat_shape_bytes_bound(command, width, height);
      entry.command = std::visit([](const auto& alternative) -> const void* { return &alternative; }, command);
    } else {
      break;
    }
    bytes += entry.bytes;
    if (bytes > kAheadBytes) return false;
    entries_.push_back(std::move(entry));
    commands.push_back(&command);
  }
  return true;
}

PaintAhead::Entry* PaintAhead::entry_for(const void* command) {
  // The commands come in the order of the entries: the search starts after
  // the last one found.
  for (std::size_t n = 0, k = next_entry_; n < entries_.size(); ++n, k = k + 1 == entries_.size() ? 0 : k + 1) {
    if (entries_[k].command == command) {
      next_entry_ = k + 1;
      return &entries_[k];
    }
  }
  return nullptr;
}

std::optional<Result<void>> stroke_from_ahead(Canvas& canvas, const Stroke& command) {
  if (current_ahead == nullptr) return std::nullopt;
  PaintAhead::Entry* entry = current_ahead->entry_for(&command);
  if (entry == nullptr || !entry->planes || entry->width != canvas.width() || entry->height != canvas.height() ||
      entry->grain != canvas.grain_for_brush().get()) {
    return std::nullopt;
  }
  WorkBudget& budget = CanvasInternals::work_left(canvas);
  const WorkBudget& used = entry->used;
  if (used.canvas_dabs > budget.canvas_dabs || used.walked_dabs > budget.walked_dabs ||
      used.dab_pixels > budget.dab_pixels) {
    return std::nullopt;
  }
  budget.canvas_dabs -= used.canvas_dabs;
  budget.walked_dabs -= used.walked_dabs;
  budget.dab_pixels -= used.dab_pixels;
  auto target = CanvasInternals::active_pixels(canvas);
  if (!target) return Result<void>(std::unexpected(target.error()));
  if (!entry->planes->box.empty()) {
    current_ahead->waiting_.push_back(PaintAhead::Waiting{StrokeWaiting{
        *target, std::move(*entry->planes), entry->brush->color, entry->brush->wetness, entry->brush->blend_mode}});
    current_ahead->waiting_bytes_ += entry->bytes;
  }
  entry->planes.reset();
  return Result<void>();
}

bool shape_from_ahead(const Canvas& canvas, const void* command, PixelView target, Rgba source) {
  if (current_ahead == nullptr) return false;
  PaintAhead::Entry* entry = current_ahead->entry_for(command);
  if (entry == nullptr || !entry->spans || entry->width != canvas.width() || entry->height != canvas.height()) {
    current_ahead->flush();
    return false;
  }
  if (source.a != 0 && !entry->spans->spans.empty()) {
    current_ahead->waiting_.push_back(PaintAhead::Waiting{ShapeWaiting{target, std::move(*entry->spans), source}});
    current_ahead->waiting_bytes_ += entry->bytes;
  }
  entry->spans.reset();
  return true;
}

void flush_paint_ahead() {
  if (current_ahead != nullptr) current_ahead->flush();
}

}  // namespace tessaryn
