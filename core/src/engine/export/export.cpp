// Flattening and export of a canvas: the visible layers composited into one
// image, encoded as PNG, JPEG or WebP, optionally supersampled by redrawing the
// recorded history at 2 or 4 times the size and averaging back down.

#include <algorithm>
#include <limits>
#include <string>

#include "tessaryn/raster/composite.hpp"
#include "tessaryn/raster/row_pool.hpp"
#include "export/scale_command.hpp"
#include "tessaryn/canvas.hpp"
#include "tessaryn/codec.hpp"

namespace tessaryn {
namespace {

std::vector<LayerPixels> layer_pixels(const Canvas& canvas) {
  std::vector<LayerPixels> layers;
  layers.reserve(canvas.layers.size());
  for (const Layer& layer : canvas.layers) layers.push_back({layer.pixels.data(), layer.opacity, layer.visible});
  return layers;
}

Result<std::vector<std::uint8_t>> encode(const std::vector<std::uint8_t>& pixels, std::uint32_t width,
                                         std::uint32_t height, ExportFormat format,
                                         std::optional<std::uint8_t> quality) {
  const RgbaImage image{pixels, width, height};
  switch (format) {
    case ExportFormat::Png:
      return encode_png(image, [](std::size_t count, const std::function<void(std::size_t, std::size_t)>& body) {
        parallel_rows(count, 1, body);
      });
    case ExportFormat::Jpeg: return encode_jpeg(image, quality.value_or(kDefaultJpegQuality));
    case ExportFormat::Webp: break;
  }
  return encode_webp_lossless(image);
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

// The canvas redrawn at k times its size from its recorded history, flattened
// and averaged back to its own size.
Result<std::vector<std::uint8_t>> supersampled_image(const Canvas& canvas, std::uint32_t k) {
  constexpr std::uint64_t u32_max = std::numeric_limits<std::uint32_t>::max();
  const std::uint64_t width = std::uint64_t{canvas.width} * k;
  const std::uint64_t height = std::uint64_t{canvas.height} * k;
  if (width > u32_max) return fail("supersampled width overflow");
  if (height > u32_max) return fail("supersampled height overflow");
  // width * height < 2^64; the budget side is divided so nothing can wrap.
  const std::uint64_t layers = most_layers(canvas.history.command_history);
  if (width * height > kSupersampleBudgetBytes / 4 / layers) return fail(budget_message());
  // The large canvas lives beside every canvas the process holds.
  if (auto room = canvas.check_total_room(width * height * 4 * layers); !room) return std::unexpected(room.error());
  const auto dpi = static_cast<std::uint32_t>(std::min(std::uint64_t{canvas.dpi} * k, u32_max));

  auto large = Canvas::create(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), dpi,
                              "transparent");
  if (!large) return std::unexpected(large.error());
  large->layer_budget =
      LayerBudget{kSupersampleBudgetBytes, canvas.layer_budget.held_elsewhere + canvas.held_pixel_bytes()};
  // The layer "base" is filled in place: a fresh buffer of this size costs
  // more to fault in than the fill itself.
  const Rgba background = canvas.history.background_rgba;
  if (background != Rgba{}) {
    std::vector<std::uint8_t>& base = large->layers.front().pixels;
    for (std::size_t i = 0; i < base.size(); i += 4) {
      base[i] = background.r, base[i + 1] = background.g, base[i + 2] = background.b, base[i + 3] = background.a;
    }
  }
  // Replay mode: the throw-away canvas keeps no undo snapshots and no history,
  // which nothing would read. Each command is scaled just before it is applied.
  for (const DrawCommand* command : canvas.history.command_history.items()) {
    if (auto applied = large->apply_command(scale_command(*command, static_cast<float>(k)), false); !applied) {
      return std::unexpected(applied.error());
    }
  }
  return flatten_layers_averaged(layer_pixels(*large), canvas.width, canvas.height, k);
}

}  // namespace

std::vector<std::uint8_t> Canvas::flatten() const { return flatten_layers(layer_pixels(*this), width, height); }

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
    flatten_layers_into(image, layer_pixels(*this), width, height);
    auto encoded = encode(image, width, height, format, quality);
    if (image.capacity() > kKeptImageBytes) std::vector<std::uint8_t>().swap(image);
    return encoded;
  }
  auto image = supersampled_image(*this, k);
  if (!image) return std::unexpected(image.error());
  return encode(*image, width, height, format, quality);
}

Result<std::vector<std::uint8_t>> Canvas::encode_image(ExportFormat format,
                                                       std::optional<std::uint8_t> quality) const {
  return export_image(format, quality, std::nullopt);
}

}  // namespace tessaryn
