#pragma once
// The engine's plain messages, built in one place (the error kinds with their
// own texts are EngineError's).

#include <cstdint>
#include <string>
#include <string_view>

#include "tessaryn/canvas.hpp"
#include "tessaryn/engine_error.hpp"
#include "tessaryn/result.hpp"

namespace tessaryn {

inline std::unexpected<Error> layer_not_found(std::string_view name) {
  return fail(EngineError::layer_not_found(std::string(name)));
}
inline std::unexpected<Error> layer_exists(std::string_view name) {
  return fail("layer already exists: " + std::string(name));
}
// Refusals by the layer budgets share this opening, by which
// is_layer_budget_error knows them.
inline constexpr std::string_view kLayerBudgetOpening = "layer memory limit: ";
// A budget's size as written in its message: whole GiB or MiB where it is one.
inline std::string budget_size_text(std::uint64_t bytes) {
  if (bytes != 0 && bytes % (std::uint64_t{1} << 30) == 0) return std::to_string(bytes >> 30) + " GiB";
  if (bytes != 0 && bytes % (std::uint64_t{1} << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  return std::to_string(bytes) + " bytes";
}
inline std::unexpected<Error> own_layer_budget_exceeded(std::uint64_t limit) {
  return fail(std::string(kLayerBudgetOpening) + "the layers of one composition may hold at most " +
              budget_size_text(limit) + " of pixels");
}
inline std::unexpected<Error> total_layer_budget_exceeded(std::uint64_t limit) {
  return fail(std::string(kLayerBudgetOpening) + "all canvases together may hold at most " +
              budget_size_text(limit) + " of layer pixels");
}

// A brush command that would go past a limit of the work budget.
inline std::unexpected<Error> over_canvas_dabs(std::string_view tag) {
  return fail(std::string(tag) + " goes past the limit of " + std::to_string(kMaxCanvasDabs) +
              " dabs on the canvas in one call");
}
inline std::unexpected<Error> over_walked_dabs(std::string_view tag) {
  return fail(std::string(tag) + " goes past the limit of " + std::to_string(kMaxWalkedDabs) +
              " dabs walked one at a time in one call");
}
// `weight`: what one pixel of this command counts against the budget.
inline std::unexpected<Error> over_dab_pixels(std::string_view tag, std::uint64_t weight = 1) {
  return fail(std::string(tag) + " goes past the limit of " + std::to_string(kMaxDabPixels / weight) +
              " pixels visited by dabs in one call");
}

// A shape whose outline's segments would go past the limit of the work budget.
inline std::unexpected<Error> over_outline_pixels(std::string_view tag) {
  return fail(std::string(tag) + " goes past the limit of " + std::to_string(kMaxOutlinePixels) +
              " pixels visited by outline segments in one call");
}

}  // namespace tessaryn
