// The canvas file: magic "TSRYN1", u64 header length, a compact JSON header
// carrying the recorded document, then one u64-length-prefixed zlib stream of
// pixels per layer. All integers little-endian.
//
// A canvas is its command history: the reader checks that every layer block is
// present and inflates, discards the pixels and rebuilds the layers by replay.

#include <algorithm>
#include <cstring>
#include <limits>
#include <numeric>
#include <optional>
#include <string>
#include <utility>

#include "document/replay_check.hpp"
#include "tessaryn/canvas.hpp"
#include "tessaryn/command_json.hpp"
#include "tessaryn/json.hpp"
#include "tessaryn/raster/row_pool.hpp"
#include "tessaryn/zlib.hpp"

namespace tessaryn {

namespace {

constexpr std::string_view kMagic = "TSRYN1";
constexpr std::size_t kPrefixBytes = 14;  // magic + header length

void append_u64(std::vector<std::uint8_t>& out, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

std::uint64_t read_u64(std::span<const std::uint8_t> bytes, std::size_t at) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | bytes[at + static_cast<std::size_t>(i)];
  return value;
}

Json header_of(const Canvas& canvas) {
  const Rgba bg = canvas.history().background_rgba;
  Json layers = Json::array();
  for (const Layer& layer : canvas.layers()) {
    layers.push_back(Json{{"name", layer.name},
                          {"opacity", static_cast<double>(layer.opacity)},
                          {"pixel_bytes", std::uint64_t{layer.pixels().size()}},
                          {"visible", layer.visible}});
  }
  Json header = Json::object();
  header["active_layer"] = canvas.history().active_layer;
  header["background_rgba"] = Json::array({unsigned{bg.r}, unsigned{bg.g}, unsigned{bg.b}, unsigned{bg.a}});
  header["command_history"] = Json::array();  // spliced in by to_bytes
  header["dpi"] = canvas.dpi();
  header["height"] = canvas.height();
  header["id"] = canvas.id();
  header["layers"] = std::move(layers);
  header["revision"] = canvas.revision();
  header["surface"] = surface_state_to_json(canvas.history().surface);
  header["tessaryn_version"] = "0.6";
  header["width"] = canvas.width();
  return header;
}

// --- lenient reading of the header's scalars: absent or of another kind gives
// the default, and nothing here fails ---

const Json* member(const Json& header, std::string_view key) {
  if (!header.is_object()) return nullptr;
  auto it = header.find(key);
  return it == header.end() ? nullptr : &*it;
}

std::optional<std::uint64_t> unsigned_member(const Json& header, std::string_view key) {
  const Json* value = member(header, key);
  if (value == nullptr || json_kind(*value) != JsonKind::Unsigned) return std::nullopt;
  return value->get<std::uint64_t>();
}

std::string string_member(const Json& header, std::string_view key, std::string_view fallback) {
  const Json* value = member(header, key);
  return value != nullptr && value->is_string() ? value->get<std::string>() : std::string(fallback);
}

// Exactly four elements, each a non-negative integer capped at 255 or else 0;
// any other shape gives transparent black.
Rgba background_member(const Json& header) {
  const Json* value = member(header, "background_rgba");
  if (value == nullptr || !value->is_array() || value->size() != 4) return Rgba{};
  std::uint8_t channel[4];
  for (std::size_t i = 0; i < 4; ++i) {
    const Json& element = (*value)[i];
    channel[i] = json_kind(element) == JsonKind::Unsigned
                     ? static_cast<std::uint8_t>(std::min<std::uint64_t>(element.get<std::uint64_t>(), 255))
                     : 0;
  }
  return Rgba{channel[0], channel[1], channel[2], channel[3]};
}

// A surface that does not read is no grain; its reading error is dropped.
SurfaceState surface_member(const Json& header) {
  const Json* value = member(header, "surface");
  if (value == nullptr) return SurfaceState{};
  auto surface = surface_state_from_json(*value);
  return surface ? *surface : SurfaceState{};
}

void set_block(CanvasFileParts::Block& block, std::shared_ptr<const std::vector<std::uint8_t>> bytes) {
  if (bytes) {
    std::vector<std::uint8_t> length;
    append_u64(length, bytes->size());
    std::ranges::copy(length, block.length.begin());
  }
  block.bytes = std::move(bytes);
}

// The block's stream, sharing ownership with the block.
std::shared_ptr<const std::vector<std::uint8_t>> stream_of(std::shared_ptr<const LayerBlock> block) {
  if (!block) return nullptr;
  const std::vector<std::uint8_t>* stream = &block->stream;
  return std::shared_ptr<const std::vector<std::uint8_t>>(std::move(block), stream);
}

std::string size_out_of_range(std::uint64_t width, std::uint64_t height) {
  return "canvas size out of range: " + std::to_string(width) + "x" + std::to_string(height) +
         " (each side must be 1 to " + std::to_string(kMaxCanvasSide) + " pixels)";
}

}  // namespace

// The recorded list as written so far: "[" and every command's compact JSON
// followed by a comma; shared by a canvas and its copies.
struct Canvas::CommandListText {
  CommandLog written;
  std::string text = "[";
};

std::string Canvas::recorded_commands_json() const {
  const CommandLog& commands = history_.command_history;
  CommandListText fresh;
  CommandListText& cache = command_text_ ? *command_text_ : fresh;
  if (!commands.extends(cache.written)) cache = CommandListText{};
  if (!cache.written.shares_with(commands)) {
    const std::vector<const DrawCommand*> items = commands.items();
    for (std::size_t i = cache.written.size(); i < items.size(); ++i) {
      cache.text += json_compact(draw_command_to_json(*items[i]));
      cache.text += ',';
    }
    cache.written = commands;
  }
  std::string out = cache.text;
  if (out.size() > 1) out.pop_back();
  out += ']';
  return out;
}

std::shared_ptr<Canvas::CommandListText> Canvas::new_command_list_text() {
  return std::make_shared<CommandListText>();
}

std::uint64_t CanvasFileParts::size() const {
  std::uint64_t bytes = head.size();
  for (const Block& block : blocks) bytes += block.length.size() + block.bytes->size();
  return bytes;
}

std::vector<std::span<const std::uint8_t>> CanvasFileParts::pieces() const {
  std::vector<std::span<const std::uint8_t>> out{std::span<const std::uint8_t>(head)};
  for (const Block& block : blocks) {
    out.emplace_back(block.length);
    out.emplace_back(*block.bytes);
  }
  return out;
}

std::vector<std::uint8_t> CanvasFileParts::joined() const {
  std::vector<std::uint8_t> out;
  out.reserve(size());
  for (std::span<const std::uint8_t> piece : pieces()) out.insert(out.end(), piece.begin(), piece.end());
  return out;
}

bool CanvasFileParts::equals(std::span<const std::uint8_t> file) const {
  if (file.size() != size()) return false;
  std::size_t at = 0;
  for (std::span<const std::uint8_t> piece : pieces()) {
    if (!std::ranges::equal(piece, file.subspan(at, piece.size()))) return false;
    at += piece.size();
  }
  return true;
}

Result<std::vector<std::uint8_t>> Canvas::to_bytes() const {
  auto parts = to_file_parts();
  if (!parts) return std::unexpected(parts.error());
  return parts->joined();
}

Result<CanvasFileParts> Canvas::to_file_parts() const {
  CanvasFileParts parts = kept_file_parts();
  std::vector<std::size_t> missing;
  LayerBlockWork work;
  for (std::size_t i = 0; i < parts.blocks.size(); ++i) {
    if (!parts.blocks[i].bytes) {
      missing.push_back(i);
      add_block_work(work, i);
    }
  }
  work.run();
  for (std::size_t k = 0; k < missing.size(); ++k) {
    auto block = work.take(k);
    if (!block) return std::unexpected(block.error());
    keep_block(parts, missing[k], std::move(*block));
  }
  return parts;
}

CanvasFileParts Canvas::kept_file_parts() const {
  // The command list is most of the header and grows by a draw call's commands
  // between writes: its text is kept and only the new commands are written.
  std::string header = json_compact(header_of(*this));
  static constexpr std::string_view kEmptyList = "\"command_history\":[]";
  // Unique: inside a JSON string every quote is escaped, so the key cannot
  // appear within another value.
  const std::size_t at = header.find(kEmptyList);
  header.replace(at + kEmptyList.size() - 2, 2, recorded_commands_json());
  CanvasFileParts parts;
  parts.head.assign(kMagic.begin(), kMagic.end());
  append_u64(parts.head, header.size());
  parts.head.insert(parts.head.end(), header.begin(), header.end());
  // The block depends on the pixels alone, so it is kept with them: a layer
  // no command wrote since the last write of the file is not compressed again.
  parts.blocks.resize(layers_.size());
  for (std::size_t i = 0; i < layers_.size(); ++i) {
    set_block(parts.blocks[i], stream_of(layers_[i].kept_block()));
  }
  return parts;
}

std::size_t Canvas::add_block_work(LayerBlockWork& work, std::size_t layer) const {
  const Layer& source = layers_.at(layer);
  return work.add(source.pixels(), width_, source.block_base());
}

void Canvas::keep_block(CanvasFileParts& parts, std::size_t layer, std::shared_ptr<const LayerBlock> block) const {
  layers_.at(layer).keep_block(block);
  set_block(parts.blocks.at(layer), stream_of(std::move(block)));
}

Result<Canvas> Canvas::from_bytes(std::span<const std::uint8_t> bytes, LayerBudget budget) {
  Result<Canvas> canvas = read_unreplayed(bytes, budget);
  if (!canvas) return canvas;
  if (auto replayed = canvas->replay_recorded(); !replayed) return std::unexpected(replayed.error());
  return canvas;
}

Result<Canvas> Canvas::from_bytes_pending(std::span<const std::uint8_t> bytes, LayerBudget budget,
                                          const std::function<Result<LayerBudget>()>& exact) {
  // The check of the history needs none of the pixels: it runs while the
  // blocks inflate.
  std::optional<ReplayForecast> forecast;
  Result<Canvas> canvas = read_unreplayed(bytes, budget, [&](const Canvas& read) {
    forecast = replay_forecast(read.width_, read.height_, read.history_.command_history, budget);
  });
  if (!canvas) return canvas;
  if (forecast && (!exact || forecast->any_held_elsewhere)) {
    canvas->held_at_most_ = forecast->held_at_most;
    canvas->pending_ = std::make_shared<PendingReplay>(*canvas);
    return canvas;
  }
  if (exact) {
    Result<LayerBudget> exact_budget = exact();
    if (!exact_budget) return std::unexpected(exact_budget.error());
    canvas->layer_budget_ = *exact_budget;
  }
  if (auto replayed = canvas->replay_recorded(); !replayed) return std::unexpected(replayed.error());
  return canvas;
}

std::uint64_t Canvas::held_pixel_bytes_at_most() const { return pending_ ? held_at_most_ : held_pixel_bytes(); }

Result<void> Canvas::finish_replay() {
  if (!pending_) return {};
  Result<Canvas> replayed = pending_->take();
  if (!replayed) return std::unexpected(replayed.error());
  // The replay started from the canvas as read; the id may have been set
  // since (no replay reads it).
  replayed->id_ = std::move(id_);
  *this = std::move(*replayed);
  return {};
}

// The replay runs on a copy of the canvas as read, so that a failure leaves
// the canvas waiting as it was. It may run on another thread while the tool
// thread uses the canvas, so the copy shares nothing open to writing: the
// supersampled cache and the command list text, which the canvas as read
// shares with the waiting canvas and its copies, are replaced by empty ones
// of their own, as a canvas read whole starts with (nothing is lost: a
// waiting canvas is never written, so its text is still empty). What is
// left shared (the recorded list, the grain map) is never changed in place.
Result<Canvas> PendingReplay::replayed(bool stoppable) const {
  Canvas canvas = unreplayed_;
  canvas.supersample_ = Canvas::new_supersample_cache();
  canvas.command_text_ = Canvas::new_command_list_text();
  if (stoppable) canvas.stop_replay_ = &stop_runs_;
  Result<void> done = canvas.replay_recorded();
  canvas.stop_replay_ = nullptr;
  if (!done) return std::unexpected(done.error());
  return canvas;
}

bool PendingReplay::run(std::function<void()> hurry) {
  // The claim: the state is checked and set under one lock, and a replay
  // once taken never waits again, so no run starts after the canvas's first
  // use has its layers.
  {
    std::lock_guard lock(mutex_);
    if (state_ != State::Waiting || stop_runs_) return false;
    state_ = State::Running;
    hurry_ = std::move(hurry);
  }
  std::optional<Canvas> canvas;
  try {
    if (Result<Canvas> done = replayed(true)) canvas = std::move(*done);
  } catch (...) {
    canvas.reset();  // the canvas's first use meets the failure itself
  }
  {
    std::lock_guard lock(mutex_);
    result_ = std::move(canvas);
    state_ = result_ ? State::Done : State::Waiting;
    hurry_ = nullptr;
  }
  ended_.notify_all();
  return true;
}

Result<Canvas> PendingReplay::take() {
  std::unique_lock lock(mutex_);
  if (state_ == State::Running) {
    if (std::function<void()> hurry = std::exchange(hurry_, nullptr)) {
      lock.unlock();
      hurry();
      lock.lock();
    }
    ended_.wait(lock, [this] { return state_ != State::Running; });
  }
  if (state_ == State::Done) {
    // Taken once; a copy of the waiting canvas replays itself.
    state_ = State::Taken;
    Canvas canvas = std::move(*result_);
    result_.reset();
    return canvas;
  }
  if (state_ == State::Taken) {
    lock.unlock();
    return replayed(false);
  }
  state_ = State::Running;
  lock.unlock();
  // Taken once it succeeds; whatever else happens, it waits again.
  struct Settle {
    PendingReplay& replay;
    bool taken = false;
    ~Settle() {
      {
        std::lock_guard relock(replay.mutex_);
        replay.state_ = taken ? State::Taken : State::Waiting;
      }
      replay.ended_.notify_all();
    }
  } settle{*this};
  Result<Canvas> canvas = replayed(false);
  settle.taken = canvas.has_value();
  return canvas;
}

Result<void> Canvas::replay_recorded() { return restore_snapshot(CanvasSnapshot{history_, revision_}); }

Result<Canvas> Canvas::read_unreplayed(std::span<const std::uint8_t> bytes, LayerBudget budget,
                                       const std::function<void(const Canvas&)>& beside) {
  if (bytes.size() < kPrefixBytes || std::memcmp(bytes.data(), kMagic.data(), kMagic.size()) != 0) {
    return fail("not a valid .tessaryn file");
  }
  const std::uint64_t header_length = read_u64(bytes, kMagic.size());
  if (header_length > bytes.size() - kPrefixBytes) return fail("truncated .tessaryn file (header)");
  // parse_json caps the nesting depth, so a hostile header cannot exhaust the stack.
  auto parsed = parse_json(std::string_view(reinterpret_cast<const char*>(bytes.data()) + kPrefixBytes,
                                            static_cast<std::size_t>(header_length)));
  if (!parsed) return std::unexpected(parsed.error());
  Json& header = *parsed;

  const std::uint64_t width = unsigned_member(header, "width").value_or(100);
  const std::uint64_t height = unsigned_member(header, "height").value_or(100);
  // Refused rather than built: a side of 0 or a size that cannot be held would
  // give layers that disagree with the canvas's own size.
  if (width < 1 || width > kMaxCanvasSide || height < 1 || height > kMaxCanvasSide) {
    return fail(size_out_of_range(width, height));
  }
  // No drawing reads the dpi: one beyond 32 bits takes the default like any
  // other unusable value.
  std::uint64_t dpi = unsigned_member(header, "dpi").value_or(72);
  if (dpi > std::numeric_limits<std::uint32_t>::max()) dpi = 72;

  Canvas canvas;
  canvas.supersample_ = new_supersample_cache();
  canvas.command_text_ = new_command_list_text();
  canvas.id_ = string_member(header, "id", "");
  canvas.width_ = static_cast<std::uint32_t>(width);
  canvas.height_ = static_cast<std::uint32_t>(height);
  canvas.dpi_ = static_cast<std::uint32_t>(dpi);
  canvas.revision_ = unsigned_member(header, "revision").value_or(1);
  canvas.layer_budget_ = budget;
  canvas.history_.active_layer = string_member(header, "active_layer", "base");
  canvas.history_.background_rgba = background_member(header);

  const Json* layers = member(header, "layers");
  if (layers == nullptr || !layers->is_array()) return fail("missing layers in project file");

  if (header.is_object()) {
    if (auto it = header.find("command_history"); it != header.end()) {
      auto commands = draw_commands_from_json(std::move(*it));
      if (!commands) return std::unexpected(commands.error());
      for (DrawCommand& command : *commands) canvas.history_.command_history.push_back(std::move(command));
    }
  }
  canvas.history_.surface = surface_member(header);

  // Every block must be there and inflate; its pixels are not kept. A block
  // that has yielded more than a layer's bytes without an error counts as
  // read: the rest of it could only be discarded, and inflating it all would
  // let a small file cost minutes (a block may inflate to gigabytes). Every
  // file a full inflation accepts is still accepted; what is no longer
  // refused is an over-long block damaged past that point.
  //
  // The blocks are found in order up to the first one cut short, then those
  // before it are inflated side by side on the row pool; the first failure in
  // file order is the one reported, as when they are read one by one.
  const std::uint64_t layer_size = width * height * 4;
  std::vector<std::span<const std::uint8_t>> blocks;
  std::optional<std::string> cut_short;
  std::size_t at = kPrefixBytes + static_cast<std::size_t>(header_length);
  for (std::size_t i = 0; i < layers->size(); ++i) {
    if (bytes.size() - at < 8) {
      cut_short = "truncated .tessaryn file (layer data)";
      break;
    }
    const std::uint64_t length = read_u64(bytes, at);
    at += 8;
    if (length > bytes.size() - at) {
      cut_short = "truncated .tessaryn file (pixel data)";
      break;
    }
    blocks.push_back(bytes.subspan(at, static_cast<std::size_t>(length)));
    at += static_cast<std::size_t>(length);
  }
  // Longest first: a block inflates on one thread alone, and a long one taken
  // last would leave the other threads idle until it is done. `beside` goes
  // first: it takes about as long as a long block.
  std::vector<std::size_t> order(blocks.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Equal lengths keep file order.
  std::ranges::sort(order, std::ranges::greater{},
                    [&](std::size_t k) { return std::pair{blocks[k].size(), blocks.size() - k}; });
  const std::size_t first = beside ? 1 : 0;
  std::vector<Result<std::uint64_t>> inflated(blocks.size());
  parallel_rows(first + order.size(), 1, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      if (i < first) {
        beside(canvas);
        continue;
      }
      const std::size_t k = order[i - first];
      inflated[k] = zlib_inflate_discard(blocks[k], layer_size);
    }
  });
  for (const Result<std::uint64_t>& block : inflated) {
    if (!block) return std::unexpected(block.error());
  }
  if (cut_short) return fail(*cut_short);

  canvas.background_rgba_ = canvas.history_.background_rgba;
  canvas.active_layer_ = canvas.history_.active_layer;
  return canvas;
}

Result<Canvas> Canvas::working_copy() const {
  Result<Canvas> copy = copy_as_read_back();
  // The state the copy starts from is kept as a checkpoint: undoing what is
  // drawn on the copy then replays from there rather than from a blank layer.
  if (copy && copy->matches_replay_) copy->save_live_checkpoint();
  return copy;
}

Result<Canvas> Canvas::copy_as_read_back() const {
  // The copy lives beside this canvas until the caller replaces one by the other.
  const LayerBudget budget{layer_budget_.own_limit, layer_budget_.held_elsewhere + held_pixel_bytes()};
  const bool readable_size = width_ >= 1 && width_ <= kMaxCanvasSide && height_ >= 1 && height_ <= kMaxCanvasSide;
  if (!matches_replay_ || !readable_size) {
    auto bytes = to_bytes();
    if (!bytes) return std::unexpected(bytes.error());
    return from_bytes(*bytes, budget);
  }
  if (auto room = check_total_room(layer_bytes()); !room) return std::unexpected(room.error());
  Canvas copy;
  copy.layer_budget_ = budget;
  copy.id_ = id_;
  copy.width_ = width_;
  copy.height_ = height_;
  copy.dpi_ = dpi_;
  copy.layers_ = layers_;
  copy.active_layer_ = history_.active_layer;
  copy.history_ = history_;
  copy.paper_grain_map_ = paper_grain_map_;
  copy.checkpoints_ = checkpoints_;
  copy.supersample_ = supersample_;
  copy.command_text_ = command_text_;
  copy.paper_grain_intensity_ = paper_grain_intensity_;
  copy.background_rgba_ = history_.background_rgba;
  copy.revision_ = revision_;
  copy.matches_replay_ = true;
  copy.grain_read_ = grain_read_;
  copy.checkpoint_cost_ = checkpoint_cost_;
  // The reader's replay records every set_paper_grain as the command gives it
  // (unclamped), so a read-back canvas records the last one's grain.
  if (auto grain = history_.command_history.last_paper_grain()) copy.history_.surface = *grain;
  return copy;
}

}  // namespace tessaryn
