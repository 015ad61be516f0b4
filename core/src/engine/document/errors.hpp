#pragma once
// The engine's plain messages, built in one place (the error kinds with their
// own texts are EngineError's).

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

// A brush command that would go past a limit of the work budget.
inline std::unexpected<Error> over_canvas_dabs(std::string_view tag) {
  return fail(std::string(tag) + " goes past the limit of " + std::to_string(kMaxCanvasDabs) +
              " dabs on the canvas in one call");
}
inline std::unexpected<Error> over_walked_dabs(std::string_view tag) {
  return fail(std::string(tag) + " goes past the limit of " + std::to_string(kMaxWalkedDabs) +
              " dabs walked one at a time in one call");
}

}  // namespace tessaryn
