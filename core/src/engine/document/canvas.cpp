/*
 * Holds the canvas document: its layers, their size, budgets and history, and the store that keeps
 * canvases by id. Each Layer shares its pixels through a reference-counted Storage and copies them
 * on the first write while shared. A compressed block kept with the pixels, or a weak link to the
 * shared pixels that had one, lets a later file write skip or shorten recompression. Canvases
 * refuse growth past a per-canvas limit and a process-wide total. The store finishes pending
 * replays before it hands out a canvas, so byte counts are exact.
 */
#include "tessaryn/canvas.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>
#include <utility>

#include "document/errors.hpp"
#include "document/pixel_pool.hpp"
#include "document/uuid.hpp"
#include "paint/grain.hpp"
#include "tessaryn/convert.hpp"

namespace tessaryn {

namespace {

// A missing text or "transparent" gives fully clear black; any other text must parse as a colour
// and becomes opaque, with parse errors passed through.
Result<Rgba> background_from_text(std::optional<std::string_view> text) {
  if (!text || *text == "transparent") return Rgba{0, 0, 0, 0};
  auto rgb = parse_color(*text);
  if (!rgb) return std::unexpected(rgb.error());
  return Rgba{rgb->r, rgb->g, rgb->b, 255};
}

}  // namespace

// A new layer owns fresh Storage with an empty base, so it has no block to diff against until one
// is kept.
Layer::Layer(std::string layer_name, PixelBuffer pixels, float layer_opacity, bool layer_visible)
    : name(std::move(layer_name)),
      opacity(layer_opacity),
      visible(layer_visible),
      storage_(std::make_shared<Storage>(std::move(pixels), std::weak_ptr<const Storage>())) {}

const PixelBuffer& Layer::pixels() const {
  // A layer whose storage was released reads as an empty buffer rather than dereferencing null.
  static const PixelBuffer none;
  return storage_ ? storage_->bytes : none;
}

namespace {

// Per thread, so readers see only the copy time spent by writes on their own thread, without
// locking.
thread_local std::chrono::nanoseconds shared_copy_time{0};

}  // namespace

std::chrono::nanoseconds Layer::shared_copy_time_here() { return shared_copy_time; }

// The pixel buffer goes back to the pool when the last owner lets go, not just when a layer does.
Layer::Storage::~Storage() { give_pixel_buffer(std::move(bytes)); }

std::uint64_t Layer::new_stamp() {
  static std::atomic<std::uint64_t> last{0};
  // The first stamp handed out is 1, and every call gives a distinct value; relaxed order is
  // enough because only uniqueness is needed.
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

// The returned buffer is always this layer's own. With no storage it is new and empty. While
// shared it is copied and the copy time is added to this thread's total. Otherwise it is written
// in place.
PixelBuffer& Layer::mutable_pixels() {
  if (!storage_) {
    storage_ = std::make_shared<Storage>();
  } else if (storage_.use_count() > 1) {
    const auto started = std::chrono::steady_clock::now();
    // The copy's base is the shared storage only if that storage has a compressed block; else it
    // inherits the older base, so a diff still has a reference.
    std::weak_ptr<const Storage> base = storage_->block ? storage_ : storage_->base;
    storage_ = std::make_shared<Storage>(copied_pixels(storage_->bytes), std::move(base));
    shared_copy_time += std::chrono::steady_clock::now() - started;
  } else {
    // Writing in place makes any kept block stale, so it is dropped and the content stamp changes.
    storage_->block.reset();
    storage_->stamp = new_stamp();
  }
  return storage_->bytes;
}

void Layer::replace_pixels(const std::function<void(const PixelBuffer& old, PixelBuffer& fresh)>& make) {
  const PixelBuffer& old = pixels();
  PixelBuffer fresh = pixel_buffer_to_overwrite(old.size());
  // make reads the current pixels and fills a fresh buffer of the same size; an empty layer gives
  // it an empty buffer.
  make(old, fresh);
  // The base a copy on write would record: the pixels replaced, while they
  // are held elsewhere and have their block; else whatever they had. Pixels
  // nothing else holds are let go of here, and with them their block.
  std::weak_ptr<const Storage> base;
  if (storage_) base = pixels_shared() && storage_->block ? storage_ : storage_->base;
  storage_ = std::make_shared<Storage>(std::move(fresh), std::move(base));
}

PixelBuffer Layer::release_pixels() {
  PixelBuffer out;
  // Bytes are handed over only when no other layer shares them; a shared layer returns an empty
  // buffer and just drops its reference.
  if (storage_ && storage_.use_count() == 1) out = std::move(storage_->bytes);
  storage_.reset();
  return out;
}

std::shared_ptr<const LayerBlock> Layer::kept_block() const { return storage_ ? storage_->block : nullptr; }

// The block is written through the shared pointer, so every layer sharing these pixels sees it;
// the base is then no longer needed.
void Layer::keep_block(std::shared_ptr<const LayerBlock> block) const {
  if (!storage_) return;
  storage_->block = std::move(block);
  storage_->base.reset();
}

LayerBlockBase Layer::block_base() const {
  if (!storage_) return {};
  // Held here, the base cannot be written in place (it is shared), so its
  // block stays that of its pixels.
  std::shared_ptr<const Storage> base = storage_->base.lock();
  if (!base || !base->block) return {};
  // The aliasing pointer keeps the whole base Storage alive while exposing only its bytes.
  return LayerBlockBase{std::shared_ptr<const PixelBuffer>(base, &base->bytes), base->block};
}

Result<Canvas> Canvas::create(std::uint32_t width, std::uint32_t height, std::uint32_t dpi,
                              std::optional<std::string_view> background) {
  auto rgba = background_from_text(background);
  if (!rgba) return std::unexpected(rgba.error());
  return create_filled(width, height, dpi, *rgba);
}

Result<Canvas> Canvas::create_filled(std::uint32_t width, std::uint32_t height, std::uint32_t dpi,
                                     Rgba background) {
  // Sides up to 2^32 - 1 multiply to more than 64 bits; no such buffer exists.
  if (width != 0 && height > std::numeric_limits<std::size_t>::max() / 4 / width) {
    return fail("canvas too large: " + std::to_string(width) + "x" + std::to_string(height));
  }
  Canvas canvas;
  canvas.id_ = new_uuid_v4();
  canvas.width_ = width;
  canvas.height_ = height;
  canvas.dpi_ = dpi;
  canvas.background_rgba_ = background;
  canvas.supersample_ = new_supersample_cache();
  canvas.command_text_ = new_command_list_text();
  canvas.layers_.push_back(Layer{"base", filled_pixels(canvas.pixel_bytes(), background), 1.0f, true});
  canvas.active_layer_ = "base";
  canvas.history_.active_layer = "base";
  canvas.history_.surface = SurfaceState{PaperGrainType::None, 0.0f};
  canvas.history_.background_rgba = background;
  return canvas;
}

void Canvas::set_paper_grain(PaperGrainType kind, float intensity) {
  const float c = clamp01(intensity);
  // With no grain the stored intensity is 0, but the map is still built with the clamped value.
  paper_grain_intensity_ = kind == PaperGrainType::None ? 0.0f : c;
  paper_grain_map_ = make_grain_map(kind, width_, height_, c);
}

// --- direct edits ---

void Canvas::set_size(std::uint32_t width, std::uint32_t height) {
  // Each direct edit marks the canvas as no longer equal to a replay of its history, so
  // copy_as_read_back goes through to_bytes and from_bytes instead of copying fields.
  matches_replay_ = false;
  width_ = width;
  height_ = height;
}

void Canvas::set_active_layer(std::string name) {
  matches_replay_ = false;
  active_layer_ = std::move(name);
}

Layer& Canvas::edit_layer(std::size_t index) {
  matches_replay_ = false;
  return layers_.at(index);
}

void Canvas::add_layer(Layer layer) {
  matches_replay_ = false;
  layers_.push_back(std::move(layer));
}

CommandLog& Canvas::edit_recorded_commands() {
  matches_replay_ = false;
  return history_.command_history;
}

// Budget errors are recognised only by their message's opening text.
bool is_layer_budget_error(const Error& error) { return error.message.starts_with(kLayerBudgetOpening); }

std::uint64_t Canvas::layer_bytes() const {
  std::uint64_t bytes = 0;
  for (const Layer& layer : layers_) bytes += layer.pixels().size();
  return bytes;
}

namespace {

// held + more <= limit, without wrapping whatever the terms.
bool fits(std::uint64_t held, std::uint64_t more, std::uint64_t limit) {
  // With held 10, more 5 and limit 12: 10 <= 12, but 5 > 2, so it does not fit; nothing is ever
  // added, so nothing wraps.
  return held <= limit && more <= limit - held;
}

}  // namespace

Result<void> Canvas::check_layer_room(std::uint64_t bytes) const {
  if (!fits(layer_bytes(), bytes, layer_budget_.own_limit)) return own_layer_budget_exceeded(layer_budget_.own_limit);
  return check_total_room(bytes);
}

Result<void> Canvas::check_total_room(std::uint64_t bytes) const {
  const std::uint64_t held = held_pixel_bytes();
  if (!fits(held, bytes, kTotalLayerBudgetBytes) ||
      !fits(layer_budget_.held_elsewhere, held + bytes, kTotalLayerBudgetBytes)) {
    return total_layer_budget_exceeded(kTotalLayerBudgetBytes);
  }
  return {};
}

Layer* Canvas::find_layer(std::string_view name) {
  auto it = std::ranges::find(layers_, name, &Layer::name);
  return it == layers_.end() ? nullptr : &*it;
}

const Layer* Canvas::find_layer(std::string_view name) const {
  auto it = std::ranges::find(layers_, name, &Layer::name);
  return it == layers_.end() ? nullptr : &*it;
}

Result<Layer*> Canvas::active_layer_mut() {
  Layer* layer = find_layer(active_layer_);
  if (layer == nullptr) return layer_not_found(active_layer_);
  return layer;
}

Result<PixelView> Canvas::active_pixels() {
  auto layer = active_layer_mut();
  if (!layer) return std::unexpected(layer.error());
  return view(**layer);
}

// --- inspection ---

namespace {

LayerInfo layer_info(const Layer& layer, std::uint32_t width) {
  LayerInfo info{layer.name, layer.opacity, layer.visible, 0, std::nullopt};
  std::uint32_t min_x = std::numeric_limits<std::uint32_t>::max(), min_y = min_x;
  std::uint32_t max_x = 0, max_y = 0;
  const PixelBuffer& bytes = layer.pixels();
  // A zero width yields no pixels, which avoids dividing by zero below.
  const std::size_t pixels = width == 0 ? 0 : bytes.size() / 4;
  for (std::size_t i = 0; i < pixels; ++i) {
    // Only the alpha byte decides whether a pixel counts as painted.
    if (bytes[i * 4 + 3] == 0) continue;
    const auto x = static_cast<std::uint32_t>(i % width);
    const auto y = static_cast<std::uint32_t>(i / width);
    ++info.non_empty_pixels;
    min_x = std::min(min_x, x);
    max_x = std::max(max_x, x);
    min_y = std::min(min_y, y);
    max_y = std::max(max_y, y);
  }
  // Bounds are inclusive pixel coordinates, and stay absent for a fully clear layer.
  if (info.non_empty_pixels > 0) info.bounds = std::array{min_x, min_y, max_x, max_y};
  return info;
}

}  // namespace

CanvasInfo Canvas::info() const {
  CanvasInfo info{id_, width_, height_, dpi_, revision_, active_layer_, history_.command_history.size(), {}};
  for (const Layer& layer : layers_) info.layers.push_back(layer_info(layer, width_));
  return info;
}

// --- store ---

Result<Canvas*> CanvasStore::get(std::string_view id) {
  auto it = canvases_.find(id);
  if (it == canvases_.end()) return fail(EngineError::canvas_not_found(std::string(id)));
  // Every canvas's replay is finished first, so the byte totals below are exact; any one failure
  // fails the lookup.
  if (auto finished = finish_replays(); !finished) return std::unexpected(finished.error());
  Canvas& canvas = it->second;
  // The other canvases' bytes become this canvas's held_elsewhere, so its total-room checks see
  // the whole process.
  const std::uint64_t elsewhere = painted_pixel_bytes() - canvas.held_pixel_bytes();
  canvas.set_layer_budget(LayerBudget{canvas.layer_budget().own_limit, elsewhere});
  return &canvas;
}

Result<void> CanvasStore::check_total_room(std::uint64_t bytes) {
  auto held = held_pixel_bytes();
  if (!held) return std::unexpected(held.error());
  if (!fits(*held, bytes, kTotalLayerBudgetBytes)) return total_layer_budget_exceeded(kTotalLayerBudgetBytes);
  return {};
}

Result<std::uint64_t> CanvasStore::held_pixel_bytes() {
  if (auto finished = finish_replays(); !finished) return std::unexpected(finished.error());
  return painted_pixel_bytes();
}

// Does not finish replays: a pending canvas reports its forecast bound, so this can cost less than
// held_pixel_bytes.
std::uint64_t CanvasStore::held_pixel_bytes_at_most() const {
  std::uint64_t bytes = 0;
  for (const auto& [id, canvas] : canvases_) bytes += canvas.held_pixel_bytes_at_most();
  return bytes;
}

std::uint64_t CanvasStore::painted_pixel_bytes() const {
  std::uint64_t bytes = 0;
  for (const auto& [id, canvas] : canvases_) bytes += canvas.held_pixel_bytes();
  return bytes;
}

Result<void> CanvasStore::finish_replays() {
  for (auto& [id, canvas] : canvases_) {
    // Stops at the first failure; canvases replayed before it stay replayed.
    if (auto finished = canvas.finish_replay(); !finished) return finished;
  }
  return {};
}

std::vector<const Canvas*> CanvasStore::canvases() const {
  std::vector<const Canvas*> out;
  out.reserve(canvases_.size());
  for (const auto& [id, canvas] : canvases_) out.push_back(&canvas);
  return out;
}

std::vector<std::shared_ptr<PendingReplay>> CanvasStore::pending_replays() const {
  std::vector<std::shared_ptr<PendingReplay>> out;
  for (const auto& [id, canvas] : canvases_) {
    if (canvas.pending_replay()) out.push_back(canvas.pending_replay());
  }
  return out;
}

const Canvas* CanvasStore::find_replayed(std::string_view id) const {
  auto it = canvases_.find(id);
  // A canvas still waiting for its replay is treated as absent.
  return it == canvases_.end() || it->second.replay_pending() ? nullptr : &it->second;
}

bool CanvasStore::has_pending_replays() const {
  return std::ranges::any_of(canvases_, [](const auto& entry) { return entry.second.replay_pending(); });
}

void CanvasStore::insert(Canvas canvas) {
  std::string key = canvas.id();
  // A canvas with the same id replaces the stored one.
  canvases_.insert_or_assign(std::move(key), std::move(canvas));
}

bool CanvasStore::remove(std::string_view id) {
  auto it = canvases_.find(id);
  // An unknown id is reported as false rather than an error.
  if (it == canvases_.end()) return false;
  canvases_.erase(it);
  return true;
}

}  // namespace tessaryn
