// The replay check walks the recorded commands through the handlers' `check`
// overloads, each beside the handler whose failures it mirrors.

#include "document/replay_check.hpp"

#include <algorithm>
#include <variant>

#include "document/handlers.hpp"

namespace tessaryn {

namespace {

// held + more <= limit, without wrapping whatever the terms.
bool fits(std::uint64_t held, std::uint64_t more, std::uint64_t limit) {
  return held <= limit && more <= limit - held;
}

}  // namespace

bool ReplayProbe::has_layer(std::string_view name) const {
  return std::ranges::find(layers, name) != layers.end();
}

// check_layer_room with the layers' bytes known exactly, and the replay's
// checkpoints counted at the most they can hold beside them.
bool ReplayProbe::room_for_layer() const {
  const std::uint64_t layer = std::uint64_t{width} * height * 4;
  const std::uint64_t own = layer * layers.size();
  if (!fits(own, layer, budget.own_limit)) return false;
  return fits(own, kCheckpointBudgetBytes, kTotalLayerBudgetBytes) &&
         fits(own + kCheckpointBudgetBytes, layer, kTotalLayerBudgetBytes) &&
         fits(budget.held_elsewhere, own + kCheckpointBudgetBytes + layer, kTotalLayerBudgetBytes);
}

std::optional<ReplayForecast> replay_forecast(std::uint32_t width, std::uint32_t height,
                                              const CommandLog& commands,
                                              const LayerBudget& budget) {
  // The layer "base" the replay makes first is checked like one more layer.
  ReplayProbe probe{width, height, {}, "base", budget};
  if (!probe.room_for_layer()) return std::nullopt;
  probe.layers.push_back("base");
  for (const DrawCommand* command : commands.items()) {
    if (!std::visit([&probe](const auto& variant) { return check(probe, variant); }, *command))
      return std::nullopt;
  }
  // No command removes a layer: the last count is the most, and each
  // checkpoint is kept after check_total_room(layers' bytes) with the
  // canvas holding at most those bytes and the checkpoints' beside them.
  // Both stay within the total budget (room_for_layer kept the sum below it).
  const std::uint64_t layers = std::uint64_t{width} * height * 4 * probe.layers.size();
  const std::uint64_t held_at_most = layers + kCheckpointBudgetBytes;
  return ReplayForecast{
      held_at_most, fits(held_at_most, layers, kTotalLayerBudgetBytes) &&
                        fits(budget.held_elsewhere, held_at_most + layers, kTotalLayerBudgetBytes)};
}

}  // namespace tessaryn
