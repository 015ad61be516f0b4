#pragma once
// Small canvases and pixel reads for the brush tests.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tessaryn/canvas.hpp"

namespace tessaryn::brush_test {

using Commands = std::vector<DrawCommand>;

inline Canvas make_canvas(std::uint32_t w, std::uint32_t h, std::optional<std::string_view> background = {}) {
  auto canvas = Canvas::create(w, h, 72, background);
  EXPECT_TRUE(canvas.has_value());
  return std::move(*canvas);
}

inline Rgba pixel(const Canvas& canvas, std::uint32_t x, std::uint32_t y) {
  const std::size_t i = (std::size_t{y} * canvas.width + x) * 4;
  const auto& p = canvas.layers.back().pixels();
  return Rgba{p[i], p[i + 1], p[i + 2], p[i + 3]};
}

// The top layer's alpha as rows: '.' for 0, '#' for 255, '+' in between.
inline std::vector<std::string> alpha_rows(const Canvas& canvas) {
  std::vector<std::string> rows;
  for (std::uint32_t y = 0; y < canvas.height; ++y) {
    std::string row;
    for (std::uint32_t x = 0; x < canvas.width; ++x) {
      const std::uint8_t a = pixel(canvas, x, y).a;
      row += a == 0 ? '.' : a == 255 ? '#' : '+';
    }
    rows.push_back(row);
  }
  return rows;
}

inline Brush brush(float size, std::string color = "#ff0000") {
  Brush b;
  b.size = size;
  b.color = std::move(color);
  return b;
}

inline StrokePoint pt(float x, float y, float pressure = 1.0f, std::optional<float> opacity = std::nullopt) {
  return StrokePoint{x, y, pressure, opacity};
}

inline std::string apply_error(Canvas& canvas, DrawCommand command) {
  auto result = canvas.apply_commands(Commands{std::move(command)});
  return result ? std::string("<ok>") : result.error().message;
}

}  // namespace tessaryn::brush_test
