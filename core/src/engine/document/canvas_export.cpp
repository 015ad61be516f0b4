// Flattening and export of a canvas: the visible layers composited into one
// image and encoded (export/export.cpp), optionally supersampled by redrawing
// the recorded history at 2 or 4 times the size and averaging back down.

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "export/export.hpp"
#include "export/scale_command.hpp"
#include "paint/paint_ahead.hpp"
#include "tessaryn/canvas.hpp"
#include "tessaryn/codec.hpp"
#include "tessaryn/raster/composite.hpp"

namespace tessaryn {
namespace {

std::vector<LayerPixels> layer_pixels(const Canvas& canvas) {
  std::vector<LayerPixels> layers;
  layers.reserve(canvas.layers().size());
  for (const Layer& layer : canvas.layers()) {
    layers.push_back({layer.pixels().data(), layer.opacity, layer.visible, layer.content_stamp()});
  }
  return layers;
}

// Upper bound of the layers a replayed history can make: the layer "base" and
// one per layer_create.
std::uint64_t most_layers(const CommandLog& history) {
  std::uint64_t layers = 1;
  for (const DrawCommand* command : history.items()) layers += std::holds_alternative<LayerCreate>(*command);
  return layers;
}

std::string budget_message() {
  return "supersampled export too large: its layers would need more than " +
         std::to_string(kSupersampleBudgetBytes >> 30) + " GiB";
}

// The supersampled canvas of a command list depends on the factor, the size,
// the recorded background and the commands alone (it starts transparent, with
// no grain, and replays every command scaled), so it is kept for the list it
// was drawn from: a later export of a list extending it applies only the
// commands added since, and an export of the same list reuses the image.
// Kept while its layers fit kSupersampleKeptBytes; shared by a canvas and its
// working copies.
constexpr std::uint64_t kSupersampleKeptBytes = std::uint64_t{512} << 20;

// The recorded commands scaled by k, made a window at a time: a replay looks
// at the commands ahead of the one it applies (runs of strokes and shapes),
// and each must stay the same object until it is applied.
class ScaledCommands {
 public:
  // `items` are the commands from number `offset` of the list on.
  ScaledCommands(const std::vector<const DrawCommand*>& items, float k, std::size_t offset = 0)
      : items_(items), k_(k), offset_(offset), first_(offset) {}

  // Command i, scaled; the window moves on to start at i when i lies past it.
  const DrawCommand& at(std::size_t i) {
    if (i < first_ || i >= window_end()) {
      window_.clear();
      first_ = i;
      for (std::size_t j = i; j < std::min(offset_ + items_.size(), i + kWindow); ++j) {
        window_.push_back(scale_command(*items_[j - offset_], k_));
      }
    }
    return window_[i - first_];
  }
  std::size_t window_end() const { return first_ + window_.size(); }

 private:
  static constexpr std::size_t kWindow = 32;
  const std::vector<const DrawCommand*>& items_;
  float k_;
  std::size_t offset_;
  std::size_t first_;
  std::vector<DrawCommand> window_;
};

}  // namespace

struct Canvas::SupersampleCache {
  std::uint32_t k = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  Rgba background;
  CommandLog drawn;             // the commands `large` has applied
  std::optional<Canvas> large;  // absent while none is kept
  // Flattened and averaged `large` for `drawn` while ready; its buffer is
  // reused by the next export when nothing else holds it (fresh pages cost
  // more than the averaging).
  std::shared_ptr<std::vector<std::uint8_t>> image;
  bool image_ready = false;
  // The bytes of the large canvas while it is lent out (lend_supersample):
  // still counted as held, so budgets answer alike whoever holds it.
  std::uint64_t lent_bytes = 0;
  // The composite of the large canvas's layers under the top one, while the
  // large canvas is kept: drawing goes on in the top layer, and the next
  // export then blends that one layer again.
  std::shared_ptr<CompositeBelowTop> below_top;
};

std::shared_ptr<Canvas::SupersampleCache> Canvas::new_supersample_cache() {
  return std::make_shared<SupersampleCache>();
}

std::uint64_t Canvas::supersample_bytes() const {
  if (!supersample_) return 0;
  return supersample_->large ? supersample_->large->layer_bytes() : supersample_->lent_bytes;
}

// The canvas redrawn at k times its size from its recorded history, flattened
// and averaged back to its own size.
Result<std::shared_ptr<const std::vector<std::uint8_t>>> Canvas::supersampled_image(std::uint32_t k) const {
  constexpr std::uint64_t u32_max = std::numeric_limits<std::uint32_t>::max();
  const std::uint64_t large_width = std::uint64_t{width_} * k;
  const std::uint64_t large_height = std::uint64_t{height_} * k;
  if (large_width > u32_max) return fail("supersampled width overflow");
  if (large_height > u32_max) return fail("supersampled height overflow");
  // width * height < 2^64; the budget side is divided so nothing can wrap.
  const CommandLog& commands = history_.command_history;
  const std::uint64_t most = most_layers(commands);
  if (large_width * large_height > kSupersampleBudgetBytes / 4 / most) return fail(budget_message());
  const Rgba background = history_.background_rgba;

  SupersampleCache* cache = supersample_.get();
  // A kept large canvas is taken out of the cache first, so that the budget
  // check below counts what the literal redraw would: no kept canvas.
  std::optional<Canvas> kept;
  std::uint64_t lent = 0;
  if (cache != nullptr) {
    std::swap(kept, cache->large);
    lent = std::exchange(cache->lent_bytes, 0);
  }
  // The large canvas lives beside every canvas the process holds.
  if (auto room = check_total_room(large_width * large_height * 4 * most); !room) {
    if (cache != nullptr) cache->large = std::move(kept), cache->lent_bytes = lent;
    return std::unexpected(room.error());
  }
  const bool same_start = cache != nullptr && cache->k == k && cache->width == width_ && cache->height == height_ &&
                          cache->background == background;
  if (same_start && cache->drawn.shares_with(commands) && cache->image_ready) {
    cache->large = std::move(kept), cache->lent_bytes = lent;
    return cache->image;
  }
  std::optional<Canvas> large;
  std::size_t done = 0;
  if (same_start && kept && commands.extends(cache->drawn)) {
    large = std::move(kept);
    done = cache->drawn.size();
  }
  kept.reset();
  std::shared_ptr<std::vector<std::uint8_t>> image;
  if (cache != nullptr) {
    cache->image_ready = false;
    if (cache->image.use_count() == 1) image = std::move(cache->image);
  }
  if (!image) image = std::make_shared<std::vector<std::uint8_t>>();
  if (!large) {
    auto made = blank_supersampled(static_cast<std::uint32_t>(large_width), static_cast<std::uint32_t>(large_height),
                                   dpi_, k, background);
    if (!made) return std::unexpected(made.error());
    large = std::move(*made);
  }
  large->layer_budget_ = LayerBudget{kSupersampleBudgetBytes, layer_budget_.held_elsewhere + held_pixel_bytes()};
  // Replay mode: the throw-away canvas keeps no undo snapshots and no history,
  // which nothing would read. Each command is scaled just before it is applied.
  const std::vector<const DrawCommand*> items = commands.items();
  ScaledCommands scaled(items, static_cast<float>(k));
  {
    PaintAhead ahead;
    for (std::size_t i = done; i < items.size(); ++i) {
      const DrawCommand& command = scaled.at(i);
      ahead.before(
          *large, i, scaled.window_end(), [&](std::size_t j) -> const DrawCommand& { return scaled.at(j); },
          WorkBudget{});
      if (auto applied = large->apply_command(command, false); !applied) return std::unexpected(applied.error());
    }
    ahead.flush();
  }
  const bool keep = cache != nullptr && large->layer_bytes() <= kSupersampleKeptBytes;
  std::shared_ptr<CompositeBelowTop> below_top;
  if (keep) below_top = cache->below_top ? std::move(cache->below_top) : std::make_shared<CompositeBelowTop>();
  flatten_layers_averaged_into(*image, layer_pixels(*large), width_, height_, k, below_top.get());
  if (cache != nullptr) {
    *cache = SupersampleCache{k, width_, height_, background, commands, std::nullopt, image, true, 0, {}};
    if (keep) cache->large = std::move(large), cache->below_top = std::move(below_top);
  }
  return image;
}

// A transparent canvas whose layer "base" is filled with the recorded
// background (its fresh memory is touched once, by that fill).
Result<Canvas> Canvas::blank_supersampled(std::uint32_t large_width, std::uint32_t large_height, std::uint32_t dpi,
                                          std::uint32_t k, Rgba background) {
  const auto dpi_k = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(std::uint64_t{dpi} * k, std::numeric_limits<std::uint32_t>::max()));
  auto made = create_filled(large_width, large_height, dpi_k, background);
  if (!made) return made;
  made->background_rgba_ = Rgba{};
  made->history_.background_rgba = Rgba{};
  return made;
}

SupersampleDraft Canvas::lend_supersample(std::uint32_t k) const {
  SupersampleCache* cache = supersample_.get();
  SupersampleDraft draft;
  if (cache == nullptr || !cache->large || cache->k != k || cache->width != width_ || cache->height != height_) {
    return draft;
  }
  draft.k_ = k;
  draft.width_ = width_;
  draft.height_ = height_;
  draft.dpi_ = dpi_;
  draft.background_ = cache->background;
  draft.drawn_ = cache->drawn;
  draft.large_ = std::move(cache->large);
  cache->large.reset();
  cache->lent_bytes = draft.large_->layer_bytes();
  return draft;
}

SupersampleDraft Canvas::adopt_supersample(SupersampleDraft draft) const {
  SupersampleCache* cache = supersample_.get();
  if (cache == nullptr || draft.stuck_ || !draft.large_ || !draft.starts_like(*this, draft.k_)) return draft;
  const CommandLog& commands = history_.command_history;
  if (!commands.extends(draft.drawn_)) return draft;
  const bool same_start = cache->k == draft.k_ && cache->width == width_ && cache->height == height_ &&
                          cache->background == draft.background_;
  if (same_start && cache->drawn.shares_with(commands) && cache->image_ready) return draft;
  if (same_start && cache->large && commands.extends(cache->drawn) && cache->drawn.size() >= draft.drawn_.size()) {
    return draft;
  }
  *cache = SupersampleCache{draft.k_,
                            width_,
                            height_,
                            draft.background_,
                            std::move(draft.drawn_),
                            std::move(draft.large_),
                            std::move(cache->image),
                            false,
                            0,
                            std::move(cache->below_top)};
  return {};
}

SupersampleDraft::SupersampleDraft(const Canvas& canvas, std::uint32_t k)
    : k_(k),
      width_(canvas.width_),
      height_(canvas.height_),
      dpi_(canvas.dpi_),
      background_(canvas.history_.background_rgba) {}

bool SupersampleDraft::starts_like(const Canvas& canvas, std::uint32_t k) const {
  return !empty() && k == k_ && canvas.width_ == width_ && canvas.height_ == height_ && canvas.dpi_ == dpi_ &&
         canvas.history_.background_rgba == background_;
}

bool SupersampleDraft::extend(const CommandLog& commands, std::size_t count) {
  if (empty() || stuck_ || !commands.extends(drawn_)) return false;
  const std::size_t done = drawn_.size();
  if (done == commands.size() || count == 0) return true;
  if (!large_) {
    // The same canvas the export starts from (see supersampled_image), made
    // only while its layer "base" fits the kept bytes.
    constexpr std::uint64_t u32_max = std::numeric_limits<std::uint32_t>::max();
    const std::uint64_t large_width = std::uint64_t{width_} * k_;
    const std::uint64_t large_height = std::uint64_t{height_} * k_;
    if (large_width > u32_max || large_height > u32_max || large_width * large_height > kSupersampleKeptBytes / 4) {
      stuck_ = true;
      return false;
    }
    auto made = Canvas::blank_supersampled(static_cast<std::uint32_t>(large_width),
                                           static_cast<std::uint32_t>(large_height), dpi_, k_, background_);
    if (!made) {
      stuck_ = true;
      return false;
    }
    large_ = std::move(*made);
    // Within the kept bytes, no layer budget can refuse it.
    large_->layer_budget_ = LayerBudget{kSupersampleBudgetBytes, 0};
  }
  // Only the commands drawn now are looked up: the drafts are extended a few
  // commands at a time along a history of any length. The work made ahead
  // never looks past `end`.
  const std::size_t end = done + std::min(count, commands.size() - done);
  const std::vector<const DrawCommand*> items = commands.items(done, end);
  std::size_t i = done;
  bool failed = false;
  ScaledCommands scaled(items, static_cast<float>(k_), done);
  {
    PaintAhead ahead;
    for (; i < end; ++i) {
      if (std::holds_alternative<LayerCreate>(*items[i - done]) &&
          (std::uint64_t{large_->layers_.size()} + 1) * large_->pixel_bytes() > kSupersampleKeptBytes) {
        stuck_ = true;
        break;
      }
      const DrawCommand& command = scaled.at(i);
      ahead.before(
          *large_, i, std::min(end, scaled.window_end()),
          [&](std::size_t j) -> const DrawCommand& { return scaled.at(j); }, WorkBudget{});
      if (!large_->apply_command(command, false)) {
        failed = true;
        break;
      }
    }
    // The work still waiting is painted before the canvas is kept or dropped.
    ahead.flush();
  }
  if (failed) {
    stuck_ = true;
    large_.reset();
    drawn_ = CommandLog{};
    return false;
  }
  drawn_ = commands.prefix(i);
  return !stuck_;
}

std::vector<std::uint8_t> Canvas::flatten() const { return flatten_layers(layer_pixels(*this), width_, height_); }

void Canvas::flatten_into(std::vector<std::uint8_t>& image) const {
  flatten_layers_into(image, layer_pixels(*this), width_, height_);
}

Result<std::vector<std::uint8_t>> Canvas::export_image(ExportFormat format, std::optional<std::uint8_t> quality,
                                                       std::optional<std::uint8_t> supersampling) const {
  const std::uint8_t k = supersampling.value_or(1);
  if (k != 1 && k != 2 && k != 4) return fail("supersampling must be one of: 1, 2, 4");
  if (k == 1 && format == ExportFormat::Png) return encode_png_flattening(layer_pixels(*this), width_, height_);
  if (k == 1) {
    // The flattened image lives only until it is encoded; its buffer is kept
    // for the next export (fresh pages cost more than the compositing), up
    // to a bound so one huge export does not pin its memory.
    constexpr std::size_t kKeptImageBytes = std::size_t{64} << 20;
    thread_local std::vector<std::uint8_t> image;
    flatten_into(image);
    auto encoded = encode_flattened(image, width_, height_, format, quality);
    if (image.capacity() > kKeptImageBytes) std::vector<std::uint8_t>().swap(image);
    return encoded;
  }
  auto image = supersampled_image(k);
  if (!image) return std::unexpected(image.error());
  return encode_flattened(**image, width_, height_, format, quality);
}

Result<std::vector<std::uint8_t>> Canvas::encode_image(ExportFormat format, std::optional<std::uint8_t> quality) const {
  return export_image(format, quality, std::nullopt);
}

}  // namespace tessaryn
