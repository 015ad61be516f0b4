#pragma once
// The engine's document: a canvas with its layers, its recorded command
// history, its undo and redo stacks and its paper grain; the store that keeps
// canvases by id; the inspection record.
//
// A canvas keeps no pixels in its history: every way back to an earlier state
// (undo, redo, reading a canvas file) stands for replaying a recorded command
// list onto a single fresh layer "base" filled with the background. Replays
// resume from checkpoints (replayed states kept with their layers, which share
// pixels with the canvas) and give exactly what the full replay gives.
//
// Threads: a canvas and its copies share caches that const methods write, so
// they stay on one thread (the server's tool thread). Two types are made to
// cross to another: a SupersampleDraft and a PendingReplay, each sharing
// nothing open to writing with the canvas it came from. The server's threads
// and the order of its locks are written once, in its server_state.hpp.

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tessaryn/codec.hpp"
#include "tessaryn/command_log.hpp"
#include "tessaryn/commands.hpp"
#include "tessaryn/layer_block.hpp"
#include "tessaryn/pixels.hpp"
#include "tessaryn/result.hpp"

namespace tessaryn {

class SupersampleDraft;
class PendingReplay;

// At most this many snapshots stay on the undo stack; the oldest goes first.
inline constexpr std::size_t kUndoDepth = 100;
// Canvas sides accepted from a canvas file (and by the server on creation).
inline constexpr std::uint32_t kMaxCanvasSide = 8192;

// Layer memory. Both budgets are checked before a layer's pixels are
// allocated, and a refusal names the budget and its size.
// The layers of one composition together: four layers of the largest canvas.
inline constexpr std::uint64_t kCompositionLayerBudgetBytes = std::uint64_t{1} << 30;
// Every layer pixel the process holds: the stored compositions with their
// replay checkpoints, and the transient canvases beside them (a draw call's
// working copy, a project being opened, a supersampled export). Four full
// compositions, leaving the rest of a 24 GiB machine for planes and images.
inline constexpr std::uint64_t kTotalLayerBudgetBytes = std::uint64_t{4} << 30;
// The layers of a supersampled export's large canvas, in place of the budget
// of one composition: the layer "base" and one layer per layer_create of the
// history, each (k * width) x (k * height) x 4 bytes. A canvas of 8192 x 8192
// at k = 2 fits with two layers.
inline constexpr std::uint64_t kSupersampleBudgetBytes = std::uint64_t{2} << 30;

// What a canvas may add before layer_create (or a rebuild) is refused.
struct LayerBudget {
  // The most its own layers may hold together.
  std::uint64_t own_limit = kCompositionLayerBudgetBytes;
  // Layer pixels the process holds outside this canvas; with the canvas's own
  // they count against kTotalLayerBudgetBytes.
  std::uint64_t held_elsewhere = 0;
};

// Whether `error` is a refusal by one of the layer budgets above.
bool is_layer_budget_error(const Error& error);

// The work one call of apply_commands may do (in a replay, each command on its
// own), so that no input holds the engine for long. The brush commands count
// it, and one that would go past a limit fails before it changes a pixel.
// Dabs that reach the canvas: far beyond any drawing made by hand.
inline constexpr std::uint64_t kMaxCanvasDabs = std::uint64_t{1} << 24;
// Dabs a stroke visits one at a time: those near the canvas, and those off it
// whose spacing changes from dab to dab, which cannot be passed over in bulk.
inline constexpr std::uint64_t kMaxWalkedDabs = std::uint64_t{1} << 26;
// Pixels the dabs visit: the sum of each dab's box clipped to the canvas,
// since a few dabs each covering a large canvas cost more than many small
// ones. The largest drawing made by hand, a brush of radius 500 at the finest
// spacing (one dab every 5 pixels) across the diagonal of an 8192 x 8192
// canvas, visits about 2.3 * 10^9 (2317 dabs of 1001 x 1001).
inline constexpr std::uint64_t kMaxDabPixels = std::uint64_t{1} << 32;
// Pixels the sides of polygon outlines visit, each side a thick segment
// counted by thick_segment_cost: a side's work is bounded by the canvas, but
// the sides are many, and 100,000 of them with a stroke wider than the canvas
// would paint or test every pixel once a side. A hand-made outline stays far
// below: three sides crossing an 8192 x 8192 canvas with a stroke 1000 wide
// count about 2.1 * 10^7, and the bound is still reached in about a second
// where every centre of the sides' boxes is tested one by one.
inline constexpr std::uint64_t kMaxOutlinePixels = std::uint64_t{1} << 30;

struct WorkBudget {
  std::uint64_t canvas_dabs = kMaxCanvasDabs;
  std::uint64_t walked_dabs = kMaxWalkedDabs;
  std::uint64_t dab_pixels = kMaxDabPixels;
  std::uint64_t outline_pixels = kMaxOutlinePixels;
};

// The bytes of one layer: width * height * 4, straight RGBA, rows top first.
using PixelBuffer = std::vector<std::uint8_t>;

// A named plane of pixels of the canvas's size. Copies share the pixels: a
// copy costs nothing until something writes it, and the first write through
// mutable_pixels() to a shared plane copies that plane alone. Every write goes
// through mutable_pixels(), so a plane reachable from another copy, a replay
// checkpoint or a cache never changes.
class Layer {
 public:
  Layer() = default;
  Layer(std::string name, PixelBuffer pixels, float opacity, bool visible);

  std::string name;
  float opacity = 1.0f;
  bool visible = true;

  const PixelBuffer& pixels() const;
  // The pixels open to writing, first copied when anything else shares them.
  PixelBuffer& mutable_pixels();
  // Whether anything else holds these pixels, so that mutable_pixels() would
  // copy them first.
  bool pixels_shared() const { return storage_.use_count() > 1; }
  // Replaces the pixels by new ones made from them, sparing the copy
  // mutable_pixels() makes of shared pixels when every new byte is written
  // anyway. `make` reads `old` (never writes it: others may share it) and
  // writes every byte of `fresh`, a buffer of old's size whose contents are
  // undefined (a kept one where one is at hand). The layer is then left as a
  // write through mutable_pixels() leaves it: a new content stamp, no kept
  // block, the same block_base(). The old pixels go the way of any others let
  // go of. Should `make` throw, the layer is left as it was.
  void replace_pixels(const std::function<void(const PixelBuffer& old, PixelBuffer& fresh)>& make);
  // The pixels moved out when nothing else shares them, else an empty buffer;
  // the layer is left without pixels.
  PixelBuffer release_pixels();
  bool shares_pixels_with(const Layer& other) const { return storage_ == other.storage_; }
  // A number naming these pixels as they are: a new one whenever they are
  // opened to writing, the same one in every layer that shares them; 0 for
  // a layer without pixels.
  std::uint64_t content_stamp() const { return storage_ ? storage_->stamp : 0; }
  // The time the calling thread has spent so far copying shared pixels for
  // mutable_pixels().
  static std::chrono::nanoseconds shared_copy_time_here();

  // The canvas file's block of these exact pixels, kept with them and
  // dropped by the next write.
  std::shared_ptr<const LayerBlock> kept_block() const;
  // Keeps `block` and forgets block_base().
  void keep_block(std::shared_ptr<const LayerBlock> block) const;
  // The pixels these were last copied from on write (or that those were,
  // and so on) that have their block kept, while something else still holds
  // them; else empty. The next block is made from what changed since.
  LayerBlockBase block_base() const;

 private:
  static std::uint64_t new_stamp();
  struct Storage {
    Storage() = default;
    Storage(PixelBuffer pixels, std::weak_ptr<const Storage> from) : bytes(std::move(pixels)), base(std::move(from)) {}
    Storage(const Storage&) = delete;
    Storage& operator=(const Storage&) = delete;
    // Hands the pixels' memory on to the next layer of their size.
    ~Storage();

    PixelBuffer bytes;
    std::shared_ptr<const LayerBlock> block;
    // Held weakly: it keeps no pixels in memory that nothing else holds.
    std::weak_ptr<const Storage> base;
    std::uint64_t stamp = new_stamp();
  };
  // Null only for a default-made or released layer.
  std::shared_ptr<Storage> storage_;
};

// The document as recorded: what undo, redo and the canvas file keep and what
// every replay starts from.
struct HistoryState {
  std::string active_layer;
  CommandLog command_history;
  SurfaceState surface;
  Rgba background_rgba;
};

// One entry of the undo or redo stack: the recorded document of a moment and
// the revision that went with it. Copying one shares its command list.
struct CanvasSnapshot {
  HistoryState history;
  std::uint64_t revision = 0;
};

// A canvas file in the pieces it is made of: the head (magic, header length,
// header) and, per layer, the block's length and the compressed block, shared
// with the layer that keeps it. Joined in order they are the file.
struct CanvasFileParts {
  struct Block {
    std::array<std::uint8_t, 8> length;  // little-endian
    std::shared_ptr<const std::vector<std::uint8_t>> bytes;
  };
  std::vector<std::uint8_t> head;
  std::vector<Block> blocks;  // bytes null while not compressed yet

  // These four need every block present.
  std::uint64_t size() const;
  // Every piece in file order.
  std::vector<std::span<const std::uint8_t>> pieces() const;
  std::vector<std::uint8_t> joined() const;
  // Whether `file` is byte for byte the joined parts.
  bool equals(std::span<const std::uint8_t> file) const;
};

struct LayerInfo {
  std::string name;
  float opacity = 1.0f;
  bool visible = true;
  std::uint64_t non_empty_pixels = 0;
  // min_x, min_y, max_x, max_y (inclusive) of the pixels whose alpha is not 0.
  std::optional<std::array<std::uint32_t, 4>> bounds;
};

struct CanvasInfo {
  std::string id;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t dpi = 0;
  std::uint64_t revision = 0;
  std::string active_layer;
  std::uint64_t command_count = 0;
  std::vector<LayerInfo> layers;
};

class Canvas {
 public:
  // --- what the canvas is ---
  const std::string& id() const { return id_; }
  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  std::uint32_t dpi() const { return dpi_; }
  // Bottom first; never empty once created.
  const std::vector<Layer>& layers() const { return layers_; }
  // The current value; the recorded one is in history().
  const std::string& active_layer() const { return active_layer_; }
  const HistoryState& history() const { return history_; }
  // Newest last.
  const std::deque<CanvasSnapshot>& undo_stack() const { return undo_stack_; }
  const std::deque<CanvasSnapshot>& redo_stack() const { return redo_stack_; }
  // The grain in force, within 0..1, and the background in force.
  float paper_grain_intensity() const { return paper_grain_intensity_; }
  const Rgba& background_rgba() const { return background_rgba_; }
  std::uint64_t revision() const { return revision_; }
  const LayerBudget& layer_budget() const { return layer_budget_; }
  // What is left of the work budget of the call (or replayed command) under way.
  const WorkBudget& work_left() const { return work_left_; }

  // --- changes that leave the drawing alone ---
  // The id the canvas is stored and named under.
  void set_id(std::string id) { id_ = std::move(id); }
  // Set by whoever knows the rest of the process's canvases (the store does,
  // on every lookup).
  void set_layer_budget(LayerBudget budget) { layer_budget_ = budget; }
  // What is left for the live apply_command calls that follow; each
  // apply_commands call, and each replayed command, starts with a full budget.
  void set_work_left(WorkBudget work) { work_left_ = work; }
  // How long the commands of a draw call run, since its start or the last
  // checkpoint, before the state after them is kept as a checkpoint (when more
  // commands follow): an undo step inside a call with a costly command then
  // replays what came after that command alone. Kept by working copies. The
  // copies of shared layers do not count: a checkpoint itself makes the next
  // write to a layer copy it, and counted they could call for checkpoint after
  // checkpoint while fresh memory is slow.
  void set_checkpoint_cost(std::chrono::nanoseconds cost) { checkpoint_cost_ = cost; }

  // --- direct edits ---
  // Changes made outside the commands, for a caller that sets a state up by
  // hand. Each one drops the proof that the canvas matches its replay, so a
  // later working_copy() goes through the canvas file.
  // The size alone: the layers are left as they are.
  void set_size(std::uint32_t width, std::uint32_t height);
  // The active layer, which need not name a layer.
  void set_active_layer(std::string name);
  // The layer at `index` (below layers().size()), open to changes.
  Layer& edit_layer(std::size_t index);
  // Adds a layer on top; its pixels must be width() * height() * 4 bytes.
  void add_layer(Layer layer);
  // The recorded command list, open to changes.
  CommandLog& edit_recorded_commands();

  // A new canvas with one layer "base" filled with the background: absent or
  // exactly "transparent" gives (0, 0, 0, 0), any other text is a colour.
  // The id is a fresh random version-4 UUID.
  static Result<Canvas> create(std::uint32_t width, std::uint32_t height, std::uint32_t dpi,
                               std::optional<std::string_view> background);

  // --- layers ---
  std::size_t pixel_bytes() const { return std::size_t{width_} * height_ * 4; }
  // The pixel bytes of the layers; and of the layers, replay checkpoints and
  // kept supersampled canvas, each buffer counted once however many share it.
  std::uint64_t layer_bytes() const;
  std::uint64_t held_pixel_bytes() const;
  // Succeeds when `bytes` more layer pixels fit both budgets (the total one
  // alone), otherwise fails with the budget's message. Called before the
  // allocation they stand for.
  Result<void> check_layer_room(std::uint64_t bytes) const;
  Result<void> check_total_room(std::uint64_t bytes) const;
  // The first layer with this exact name, or null.
  const Layer* find_layer(std::string_view name) const;
  // A view open to writing (the layer's pixels are unshared first).
  PixelView view(Layer& layer) const { return PixelView{layer.mutable_pixels().data(), width_, height_}; }

  // --- commands and history ---
  // Applies the commands in live mode, recording each one that succeeds; stops
  // at the first failure and returns its error (earlier ones stay applied).
  Result<void> apply_commands(std::span<const DrawCommand> commands);
  // The same, each command moved into the history once it is applied (the
  // list is left holding what the moves leave), so that a long call does not
  // hold its commands twice.
  Result<void> apply_commands(std::vector<DrawCommand>&& commands);
  // The one entry through which a command reaches the canvas. Live mode first
  // pushes an undo snapshot and, on success, adds 1 to the revision; replay
  // mode does neither.
  Result<void> apply_command(const DrawCommand& command, bool live);
  // `steps` undo (redo) steps, 0 meaning 1; stops quietly at an empty stack.
  Result<void> undo(std::uint64_t steps);
  Result<void> redo(std::uint64_t steps);
  // Rebuilds the layers from the snapshot's record by replay. Leaves id, size,
  // dpi, revision and both stacks alone.
  Result<void> restore_snapshot(CanvasSnapshot snapshot);
  // Replaces the grain map and the grain in force (intensity clamped to 0..1).
  void set_paper_grain(PaperGrainType kind, float intensity);
  // One multiplier per pixel, absent while the grain kind is none. Shared
  // between copies: it is replaced, never changed in place.
  const std::shared_ptr<const std::vector<float>>& paper_grain_map() const { return paper_grain_map_; }
  // The grain map as brush preparation reads it: the one way a command reads
  // the grain, so the read is recorded here (see grain_read()).
  const std::shared_ptr<const std::vector<float>>& grain_for_brush() {
    grain_read_ = true;
    return paper_grain_map_;
  }
  // Whether a command read the grain since the last restore: a later
  // set_paper_grain would then change how a replay draws it.
  bool grain_read() const { return grain_read_; }

  // --- inspection and the canvas file ---
  CanvasInfo info() const;
  Result<std::vector<std::uint8_t>> to_bytes() const;
  // The canvas file as to_bytes() gives it, in its parts; the layers' blocks
  // not kept yet are compressed side by side on the row pool.
  Result<CanvasFileParts> to_file_parts() const;
  // The same in steps: the parts with the blocks kept so far (the others
  // null); then each missing block added to a work, which reads that layer's
  // pixels alone, so that the blocks of several layers and canvases may be
  // made together (as long as nothing changes the canvases); then each kept
  // with its layer and put into the parts, one at a time.
  CanvasFileParts kept_file_parts() const;
  std::size_t add_block_work(LayerBlockWork& work, std::size_t layer) const;
  void keep_block(CanvasFileParts& parts, std::size_t layer, std::shared_ptr<const LayerBlock> block) const;
  // The recorded command list as compact JSON, as the canvas file carries it.
  std::string recorded_commands_json() const;
  // The canvas read gets `budget`, and its replay is refused beyond it.
  static Result<Canvas> from_bytes(std::span<const std::uint8_t> bytes, LayerBudget budget = {});
  // from_bytes, except that when a check of the recorded history that paints
  // nothing proves its replay succeeds within `budget`, the replay waits: the
  // canvas comes back with replay_pending() and no layers. Fails exactly
  // where from_bytes fails (a history the check cannot vouch for is replayed
  // at once).
  //
  // With `exact`, `budget` only bounds what is held elsewhere: the replay
  // waits when the check proves it the same for every held_elsewhere up to
  // the bound's, and is otherwise run at once within the budget exact()
  // gives (whose failure fails the read).
  static Result<Canvas> from_bytes_pending(std::span<const std::uint8_t> bytes, LayerBudget budget = {},
                                           const std::function<Result<LayerBudget>()>& exact = nullptr);
  // The layer pixel bytes held once the replay that waits has run, at most;
  // held_pixel_bytes() when none waits.
  std::uint64_t held_pixel_bytes_at_most() const;
  // The layer pixel bytes `canvases` hold together, each buffer (and kept
  // supersampled canvas) counted once however many of them share it; one
  // whose replay waits counts held_pixel_bytes_at_most().
  static std::uint64_t held_pixel_bytes_together(std::span<const Canvas* const> canvases);
  // While the replay waits, only id(), set_id(), replay_pending(),
  // pending_replay() and finish_replay() may be used: the canvas has no
  // layers yet.
  bool replay_pending() const { return pending_ != nullptr; }
  // The replay that waits (null when none does), which another thread may
  // run ahead of the canvas's first use.
  const std::shared_ptr<PendingReplay>& pending_replay() const { return pending_; }
  // Makes the canvas what from_bytes gave: takes the replay run ahead, waits
  // for the one under way, or runs it here, within the budget the canvas was
  // read with. Should it fail after all (the check rules that out, but memory
  // can run short), the canvas still waits.
  Result<void> finish_replay();

  // The canvas that from_bytes(to_bytes()) gives (empty undo and redo stacks),
  // made by copying in memory when that provably gives the same canvas, and
  // through the canvas file otherwise. The proof is kept by the methods above
  // and dropped by the direct edits.
  // The copy counts the original as held elsewhere, and is refused when the
  // two would not fit the total budget together.
  Result<Canvas> working_copy() const;
  // Whether working_copy() can copy in memory.
  bool matches_replay() const { return matches_replay_; }

  // --- compositing and export ---
  // The visible layers composited bottom first over transparent: straight
  // RGBA, width * height * 4 bytes.
  std::vector<std::uint8_t> flatten() const;
  // The same into `image`, resized to fit, reusing its memory.
  void flatten_into(std::vector<std::uint8_t>& image) const;
  // The encoded image, always width x height. `quality` is read for JPEG only
  // (absent: 90). `supersampling` absent or 1 exports the layers as they are;
  // 2 or 4 redraws the recorded history that many times larger and averages
  // it back down; any other factor fails.
  Result<std::vector<std::uint8_t>> export_image(ExportFormat format, std::optional<std::uint8_t> quality,
                                                 std::optional<std::uint8_t> supersampling) const;
  // export_image without supersampling.
  Result<std::vector<std::uint8_t>> encode_image(ExportFormat format, std::optional<std::uint8_t> quality) const;

  // --- the supersampled canvas drawn ahead of export ---
  // The large canvas the last supersampled export at factor k kept, moved out
  // into a draft (empty when none is kept). The canvas (and its copies) go on
  // counting its bytes as held, as if it were still kept.
  SupersampleDraft lend_supersample(std::uint32_t k) const;
  // Gives `draft` to the next supersampled export of this canvas and its
  // copies, which then draws only the commands the draft lacks. Dropped when
  // it cannot serve: another start, a history that does not extend what it
  // drew, or a kept state at least as far along; the draft is then given
  // back (else an empty one). Exports give the same results with or
  // without it.
  SupersampleDraft adopt_supersample(SupersampleDraft draft) const;

 private:
  // The command handlers' way in (document/handlers.hpp).
  friend struct CanvasInternals;

  std::string id_;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  std::uint32_t dpi_ = 72;
  std::vector<Layer> layers_;
  std::string active_layer_;
  HistoryState history_;
  std::deque<CanvasSnapshot> undo_stack_;
  std::deque<CanvasSnapshot> redo_stack_;
  float paper_grain_intensity_ = 0.0f;
  Rgba background_rgba_;
  std::uint64_t revision_ = 1;
  LayerBudget layer_budget_;
  WorkBudget work_left_;
  // About four times what keeping a checkpoint costs the commands after it:
  // the copy of a 2048 x 2048 layer the next write to it makes.
  std::chrono::nanoseconds checkpoint_cost_ = std::chrono::milliseconds(8);

  std::shared_ptr<const std::vector<float>> paper_grain_map_;

  // create() with the background as a colour.
  static Result<Canvas> create_filled(std::uint32_t width, std::uint32_t height, std::uint32_t dpi, Rgba background);
  // The large canvas a supersampled replay at factor k starts from.
  static Result<Canvas> blank_supersampled(std::uint32_t large_width, std::uint32_t large_height, std::uint32_t dpi,
                                           std::uint32_t k, Rgba background);

  // The supersampled export's canvas and image, kept for the command list they
  // were drawn from (canvas_export.cpp); shared with working copies.
  struct SupersampleCache;
  std::shared_ptr<SupersampleCache> supersample_;
  static std::shared_ptr<SupersampleCache> new_supersample_cache();
  // The image is the one kept in the cache (not copied); it is only read.
  Result<std::shared_ptr<const std::vector<std::uint8_t>>> supersampled_image(std::uint32_t k) const;
  // The pixel bytes of the supersampled canvas kept, if any.
  std::uint64_t supersample_bytes() const;

  // The canvas file's command list text, kept for the list it was written
  // from (canvas_file.cpp); shared with working copies.
  struct CommandListText;
  std::shared_ptr<CommandListText> command_text_;
  static std::shared_ptr<CommandListText> new_command_list_text();

  // The layer lookups open to writing, for the handlers (CanvasInternals):
  // the first layer with this exact name, or null; the active layer, or
  // "layer not found: <active_layer>"; and its pixels as a view.
  Layer* find_layer(std::string_view name);
  Result<Layer*> active_layer_mut();
  Result<PixelView> active_pixels();

  // apply_commands over a list it copies from (const) or moves from.
  template <class Command>
  Result<void> apply_list(std::span<Command> commands);

  // Pushes the recorded document and revision onto the undo stack (dropping
  // the oldest beyond kUndoDepth) and clears the redo stack.
  void push_undo_snapshot();
  // `steps` undo or redo steps (0 meaning 1) from `from` onto `to`; an empty
  // `from` ends them quietly.
  Result<void> step(std::deque<CanvasSnapshot>& from, std::deque<CanvasSnapshot>& to, std::uint64_t steps);

  // from_bytes up to the replay: the canvas with its recorded document and no
  // layers. `beside`, when given, runs on the canvas so far (its size and
  // history read, no layers) side by side with the inflating of the layer
  // blocks, once the header has been read without an error.
  static Result<Canvas> read_unreplayed(std::span<const std::uint8_t> bytes, LayerBudget budget,
                                        const std::function<void(const Canvas&)>& beside = nullptr);
  // The replay of the recorded document that ends a read.
  Result<void> replay_recorded();

  // working_copy() before it keeps the copy's starting state as a checkpoint.
  Result<Canvas> copy_as_read_back() const;

  // The state of a replay after a prefix of the commands, saved so that a
  // later restore of a list extending the same commands resumes there instead
  // of starting from a blank layer. Immutable and independent of the canvas
  // that saved it (keyed by what the replay starts from and by the prefix's
  // own nodes), so copies of the canvas share them; their layers share pixels
  // with the canvas they were taken from.
  struct Checkpoint;
  // What a replay starts from besides the list: the size, the background and
  // the grain in force (its kind and clamped intensity; the map follows).
  struct ReplayStart {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    Rgba background;
    PaperGrainType grain = PaperGrainType::None;
    float intensity = 0.0f;
    bool operator==(const ReplayStart&) const = default;
  };
  std::vector<std::shared_ptr<const Checkpoint>> checkpoints_;  // oldest first
  ReplayStart replay_start(const HistoryState& recorded) const;
  void save_checkpoint(const ReplayStart& start, CommandLog prefix,
                       std::optional<SurfaceState> recorded_grain, bool all_finite);
  // A checkpoint of the state in force, which matches the replay of the
  // recorded list (as working_copy() and apply_commands keep them).
  void save_live_checkpoint();

  friend class SupersampleDraft;
  friend class PendingReplay;

  // True while the layers and the grain in force are what replaying `history`
  // onto a fresh layer gives: after create, a successful restore and every
  // successful live command that cannot make a replay differ.
  bool matches_replay_ = true;
  bool grain_read_ = false;
  std::shared_ptr<PendingReplay> pending_;
  // While the replay waits: what held_pixel_bytes() will be, at most.
  std::uint64_t held_at_most_ = 0;
  // Set while a replay run ahead goes on: when it holds true, the replay
  // ends after the command under way.
  const std::atomic<bool>* stop_replay_ = nullptr;
};

// The replay a canvas read by Canvas::from_bytes_pending waits for. It runs
// once, on whichever thread claims it first: one that runs it ahead (run())
// or the canvas's first use (Canvas::finish_replay), which takes the result
// or waits for the run under way. Either way it is the same replay of the
// same canvas within the budget the canvas was read with, whose layers the
// store counts for that canvas (CanvasStore::held_pixel_bytes_at_most), so
// its result does not depend on which thread ran it or when. Once taken it
// is never run again: a copy of the waiting canvas then replays itself.
class PendingReplay {
 public:
  explicit PendingReplay(Canvas unreplayed) : unreplayed_(std::move(unreplayed)) {}

  // Claims the replay and runs it here, unless it was claimed before (it
  // runs, ran or was taken) or stop_runs() was called; true when it ran. A
  // thread that needs the result while it runs calls `hurry` once before it
  // waits (to raise this thread's priority, say). A failure (memory ran
  // short, or stop_runs()) is dropped: the replay waits again and the
  // canvas's first use runs it itself.
  bool run(std::function<void()> hurry = {});
  // Ends a run() under way after its current command, and keeps any later
  // one from starting; the canvas's first use then replays itself.
  void stop_runs() { stop_runs_ = true; }

 private:
  friend class Canvas;
  // The replayed canvas: the one run ahead, the one under way once it ends,
  // or else one replayed here.
  Result<Canvas> take();
  // `stoppable`: stop_runs() ends it.
  Result<Canvas> replayed(bool stoppable) const;

  enum class State { Waiting, Running, Done, Taken };
  const Canvas unreplayed_;
  mutable std::mutex mutex_;
  std::condition_variable ended_;
  State state_ = State::Waiting;
  std::function<void()> hurry_;
  std::optional<Canvas> result_;
  std::atomic<bool> stop_runs_{false};
};

// The supersampled canvas of a recorded command list drawn ahead of export:
// the large canvas after a prefix of the list, with what its replay started
// from. A plain value sharing nothing open to writing with any canvas (the
// command lists it reads are immutable), so one thread may extend it while
// others use the canvas it came from. Its large canvas stays within the
// bytes a supersampled export keeps (512 MiB).
class SupersampleDraft {
 public:
  // Empty: it draws nothing.
  SupersampleDraft() = default;
  // Nothing drawn yet, for the size, dpi and recorded background of `canvas`
  // at factor k (2 or 4); the first extend makes the large canvas.
  SupersampleDraft(const Canvas& canvas, std::uint32_t k);

  bool empty() const { return k_ == 0; }
  std::uint32_t factor() const { return k_; }
  // Whether an export of `canvas` at factor k replays from the same start.
  bool starts_like(const Canvas& canvas, std::uint32_t k) const;
  // The commands drawn so far (a prefix of each list it was extended by).
  const CommandLog& drawn() const { return drawn_; }
  // Whether it can draw further: false once a command failed (its layers
  // were dropped, as they may hold part of that command) or a new layer
  // would take it past the kept bytes.
  bool stuck() const { return stuck_; }

  // Draws up to `count` more commands of `commands`, each scaled by the
  // factor, as a supersampled export would; `commands` must extend drawn().
  // False when nothing more can be drawn (stuck, or a list that does not
  // extend drawn()).
  bool extend(const CommandLog& commands, std::size_t count);

 private:
  friend class Canvas;
  std::uint32_t k_ = 0;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  std::uint32_t dpi_ = 0;
  Rgba background_;
  CommandLog drawn_;
  std::optional<Canvas> large_;
  bool stuck_ = false;
};

// The canvases of the open project by id (compared byte for byte).
//
// A canvas may be stored with its replay waiting (Canvas::from_bytes_pending).
// Every way to a canvas or to the bytes the canvases hold runs the waiting
// replays first, so that nothing tells a stored canvas from the one
// from_bytes would have given; a replay that fails then (memory ran short)
// fails the call and leaves its canvas waiting.
class CanvasStore {
 public:
  // The canvas stored under `id`, open to changes; or "canvas not found: <id>".
  // Its layer budget counts every other stored canvas as held elsewhere.
  Result<Canvas*> get(std::string_view id);
  // Whether a canvas is stored under `id` (nothing is replayed).
  bool contains(std::string_view id) const { return canvases_.contains(id); }
  // The layer pixels of every stored canvas.
  Result<std::uint64_t> held_pixel_bytes();
  // The same without replaying: those whose replay waits count at the most
  // they will hold.
  std::uint64_t held_pixel_bytes_at_most() const;
  // Succeeds when `bytes` more layer pixels fit the total budget beside every
  // stored canvas, otherwise fails with the budget's message.
  Result<void> check_total_room(std::uint64_t bytes);
  // Runs every waiting replay.
  Result<void> finish_replays();
  // The canvas stored under `id` when its replay does not wait, else null;
  // nothing is replayed and its layer budget is left as it is.
  const Canvas* find_replayed(std::string_view id) const;
  // Every stored canvas, in the order of their ids; nothing is replayed.
  std::vector<const Canvas*> canvases() const;
  // Whether any canvas's replay waits.
  bool has_pending_replays() const;
  // The replays that wait, in the order of the canvases' ids.
  std::vector<std::shared_ptr<PendingReplay>> pending_replays() const;
  // Stores the canvas under its own id, dropping one already stored there.
  void insert(Canvas canvas);
  // True when a canvas was stored under `id` (it is dropped).
  bool remove(std::string_view id);
  std::size_t size() const { return canvases_.size(); }

 private:
  std::map<std::string, Canvas, std::less<>> canvases_;
  // The layer pixels of every stored canvas, none of them waiting.
  std::uint64_t painted_pixel_bytes() const;
};

}  // namespace tessaryn
