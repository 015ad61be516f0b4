#pragma once
// The engine's plain messages, built in one place (the error kinds with their
// own texts are EngineError's).

#include <string>
#include <string_view>

#include "tessaryn/engine_error.hpp"
#include "tessaryn/result.hpp"

namespace tessaryn {

inline std::unexpected<Error> layer_not_found(std::string_view name) {
  return fail(EngineError::layer_not_found(std::string(name)));
}
inline std::unexpected<Error> layer_exists(std::string_view name) {
  return fail("layer already exists: " + std::string(name));
}

}  // namespace tessaryn
