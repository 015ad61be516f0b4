// Flattening and export of a canvas: the visible layers composited into one
// image and encoded (export/export.cpp), optionally supersampled by redrawing
// the recorded history at 2 or 4 times the size and averaging back down.

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>
#include <string>

#include "tessaryn/raster/composite.hpp"
#include "export/export.hpp"
#include "export/scale_command.hpp"
#include "tessaryn/canvas.hpp"
#include "tessaryn/codec.hpp"

namespace tessaryn {
namespace {

std::vector<LayerPixels> layer_pixels(const Canvas& canvas) {
  std::vector<LayerPixels> layers;
  layers.reserve(canvas.layers().size());
  for (const Layer& layer : canvas.layers()) layers.push_back({layer.pixels().data(), layer.opacity, layer.visible});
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

}  // namespace

struct Canvas::SupersampleCache {
  std::uint32_t k = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  Rgba background;
  CommandLog drawn;                 // the commands `large` has applied
  std::optional<Canvas> large;      // absent while none is kept
  std::vector<std::uint8_t> image;  // flattened and averaged `large`
};

std::shared_ptr<Canvas::SupersampleCache> Canvas::new_supersample_cache() {
  return std::make_shared<SupersampleCache>();
}

std::uint64_t Canvas::supersample_bytes() const {
  return supersample_ && supersample_->large ? supersample_->large->layer_bytes() : 0;
}

// The canvas redrawn at k times its size from its recorded history, flattened
// and averaged back to its own size.
Result<std::vector<std::uint8_t>> Canvas::supersampled_image(std::uint32_t k) const {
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
  if (cache != nullptr) std::swap(kept, cache->large);
  // The large canvas lives beside every canvas the process holds.
  if (auto room = check_total_room(large_width * large_height * 4 * most); !room) {
    if (cache != nullptr) cache->large = std::move(kept);
    return std::unexpected(room.error());
  }
  const bool same_start = cache != nullptr && cache->k == k && cache->width == width_ && cache->height == height_ &&
                          cache->background == background;
  if (same_start && cache->drawn.shares_with(commands) && !cache->image.empty()) {
    cache->large = std::move(kept);
    return cache->image;
  }
  std::optional<Canvas> large;
  std::size_t done = 0;
  if (same_start && kept && commands.extends(cache->drawn)) {
    large = std::move(kept);
    done = cache->drawn.size();
  }
  kept.reset();
  if (cache != nullptr) cache->image.clear();
  if (!large) {
    const auto dpi_k = static_cast<std::uint32_t>(std::min(std::uint64_t{dpi_} * k, u32_max));
    // A transparent canvas whose layer "base" is filled with the recorded
    // background (its fresh memory is touched once, by that fill).
    auto made = create_filled(static_cast<std::uint32_t>(large_width), static_cast<std::uint32_t>(large_height),
                              dpi_k, background, true);
    if (!made) return std::unexpected(made.error());
    large = std::move(*made);
    large->background_rgba_ = Rgba{};
    large->history_.background_rgba = Rgba{};
  }
  large->layer_budget_ = LayerBudget{kSupersampleBudgetBytes, layer_budget_.held_elsewhere + held_pixel_bytes()};
  // Replay mode: the throw-away canvas keeps no undo snapshots and no history,
  // which nothing would read. Each command is scaled just before it is applied.
  const std::vector<const DrawCommand*> items = commands.items();
  for (std::size_t i = done; i < items.size(); ++i) {
    if (auto applied = large->apply_command(scale_command(*items[i], static_cast<float>(k)), false); !applied) {
      return std::unexpected(applied.error());
    }
  }
  std::vector<std::uint8_t> image = flatten_layers_averaged(layer_pixels(*large), width_, height_, k);
  if (cache != nullptr) {
    *cache = SupersampleCache{k, width_, height_, background, commands, std::nullopt, image};
    if (large->layer_bytes() <= kSupersampleKeptBytes) cache->large = std::move(large);
  }
  return image;
}

std::vector<std::uint8_t> Canvas::flatten() const { return flatten_layers(layer_pixels(*this), width_, height_); }

Result<std::vector<std::uint8_t>> Canvas::export_image(ExportFormat format, std::optional<std::uint8_t> quality,
                                                       std::optional<std::uint8_t> supersampling) const {
  const std::uint8_t k = supersampling.value_or(1);
  if (k != 1 && k != 2 && k != 4) return fail("supersampling must be one of: 1, 2, 4");
  if (k == 1) {
    // The flattened image lives only until it is encoded; its buffer is kept
    // for the next export (fresh pages cost more than the compositing), up
    // to a bound so one huge export does not pin its memory.
    constexpr std::size_t kKeptImageBytes = std::size_t{64} << 20;
    thread_local std::vector<std::uint8_t> image;
    flatten_layers_into(image, layer_pixels(*this), width_, height_);
    auto encoded = encode_flattened(image, width_, height_, format, quality);
    if (image.capacity() > kKeptImageBytes) std::vector<std::uint8_t>().swap(image);
    return encoded;
  }
  auto image = supersampled_image(k);
  if (!image) return std::unexpected(image.error());
  return encode_flattened(*image, width_, height_, format, quality);
}

Result<std::vector<std::uint8_t>> Canvas::encode_image(ExportFormat format,
                                                       std::optional<std::uint8_t> quality) const {
  return export_image(format, quality, std::nullopt);
}

}  // namespace tessaryn
