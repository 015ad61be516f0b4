#pragma once
// The literal method of supersampled export, the oracle of its shortcuts: the
// whole recorded history replayed k times larger on a blank canvas filled
// with the recorded background, flattened and averaged back down.

#include <cstdint>
#include <vector>

#include "export/scale_command.hpp"
#include "tessaryn/canvas.hpp"
#include "tessaryn/raster/composite.hpp"

namespace tessaryn::fixtures {

// The averaged pixels, or the error of the first replayed command that fails.
inline Result<std::vector<std::uint8_t>> literal_supersampled(const Canvas& canvas, std::uint32_t k) {
  Canvas large = Canvas::create(canvas.width() * k, canvas.height() * k, canvas.dpi() * k, "transparent").value();
  std::vector<std::uint8_t>& base = large.edit_layer(0).mutable_pixels();
  const Rgba background = canvas.history().background_rgba;
  for (std::size_t i = 0; i < base.size(); i += 4) {
    base[i] = background.r, base[i + 1] = background.g, base[i + 2] = background.b, base[i + 3] = background.a;
  }
  for (const DrawCommand* command : canvas.history().command_history.items()) {
    if (auto applied = large.apply_command(scale_command(*command, static_cast<float>(k)), false); !applied) {
      return std::unexpected(applied.error());
    }
  }
  std::vector<LayerPixels> layers;
  for (const Layer& layer : large.layers()) layers.push_back({layer.pixels().data(), layer.opacity, layer.visible});
  return flatten_layers_averaged(layers, canvas.width(), canvas.height(), k);
}

}  // namespace tessaryn::fixtures
