#pragma once
// The engine's own error kinds. An engine operation fails with one `Error`
// whose message is either one of these kinds' texts (built only here) or a
// plain message of its own; callers pass it on unchanged.

#include <string>
#include <utility>

#include "tessaryn/result.hpp"

namespace tessaryn {

struct EngineError {
  enum class Kind { CanvasNotFound, LayerNotFound, NoLayers, EmptyStroke, InvalidColor };

  Kind kind;
  // Canvas id, layer name or colour text, depending on the kind; empty otherwise.
  std::string subject;

  static EngineError canvas_not_found(std::string id) { return {Kind::CanvasNotFound, std::move(id)}; }
  static EngineError layer_not_found(std::string name) { return {Kind::LayerNotFound, std::move(name)}; }
  static EngineError no_layers() { return {Kind::NoLayers, {}}; }
  static EngineError empty_stroke() { return {Kind::EmptyStroke, {}}; }
  static EngineError invalid_color(std::string text) { return {Kind::InvalidColor, std::move(text)}; }

  std::string message() const {
    switch (kind) {
      case Kind::CanvasNotFound: return "canvas not found: " + subject;
      case Kind::LayerNotFound: return "layer not found: " + subject;
      case Kind::NoLayers: return "no layers on canvas";
      case Kind::EmptyStroke: return "stroke requires at least one point";
      case Kind::InvalidColor: return "invalid color: " + subject;
    }
    return {};
  }

  bool operator==(const EngineError&) const = default;
};

// A failed result carrying an engine error's message: `return fail(EngineError::no_layers());`
inline std::unexpected<Error> fail(const EngineError& error) { return fail(error.message()); }

}  // namespace tessaryn
