/*
 * Builds brushes and stroke points with test defaults, and runs one draw command through a canvas,
 * returning its error message or the text "<ok>" on success.
 */
#pragma once
// Brushes, stroke points and error reads for the brush tests.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "canvas_fixture.hpp"
#include "tessaryn/canvas.hpp"

namespace tessaryn::brush_test {

using namespace fixtures;

inline Brush brush(float size, std::string color = "#ff0000") {
  Brush b;
  b.size = size;
  b.color = std::move(color);
  return b;
}

inline StrokePoint pt(float x, float y, float pressure = 1.0f, std::optional<float> opacity = std::nullopt) {
  return StrokePoint{x, y, pressure, opacity};
}

// The command goes in alone, so any message returned is that command's own.
inline std::string apply_error(Canvas& canvas, DrawCommand command) {
  auto result = canvas.apply_commands(Commands{std::move(command)});
  return result ? std::string("<ok>") : result.error().message;
}

}  // namespace tessaryn::brush_test
