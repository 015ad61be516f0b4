#pragma once
// Tiny canvases for renderer tests: made, painted pixel by pixel, read back,
// drawn as text pictures, and held against a replay of their own history.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tessaryn/canvas.hpp"

namespace tessaryn::fixtures {

using Commands = std::vector<DrawCommand>;

inline Canvas make_canvas(std::uint32_t w, std::uint32_t h, std::optional<std::string_view> background = {}) {
  auto canvas = Canvas::create(w, h, 72, background);
  EXPECT_TRUE(canvas.has_value());
  return std::move(*canvas);
}

inline const Layer& active(const Canvas& canvas) {
  const Layer* layer = canvas.find_layer(canvas.active_layer);
  EXPECT_NE(layer, nullptr);
  return *layer;
}

inline Rgba pixel(const Canvas& canvas, std::uint32_t x, std::uint32_t y) {
  const std::size_t i = (std::size_t{y} * canvas.width + x) * 4;
  const auto& p = active(canvas).pixels();
  return Rgba{p[i], p[i + 1], p[i + 2], p[i + 3]};
}

inline void set_pixel(Canvas& canvas, std::uint32_t x, std::uint32_t y, Rgba c) {
  const std::size_t i = (std::size_t{y} * canvas.width + x) * 4;
  auto& p = canvas.find_layer(canvas.active_layer)->mutable_pixels();
  p[i] = c.r, p[i + 1] = c.g, p[i + 2] = c.b, p[i + 3] = c.a;
}

// The active layer's alpha, one text per row: '#' for 255, '.' for 0 and '+'
// for anything between.
inline std::vector<std::string> alpha_picture(const Canvas& canvas) {
  std::vector<std::string> rows;
  for (std::uint32_t y = 0; y < canvas.height; ++y) {
    std::string row;
    for (std::uint32_t x = 0; x < canvas.width; ++x) {
      const std::uint8_t a = pixel(canvas, x, y).a;
      row += a == 255 ? '#' : a == 0 ? '.' : '+';
    }
    rows.push_back(row);
  }
  return rows;
}

inline std::string rgba_text(Rgba c) {
  return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ", " +
         std::to_string(c.a) + ")";
}

// Every layer of `live` equals the same layer rebuilt by replaying the
// recorded history through the canvas file.
inline void expect_replay_matches(const Canvas& live) {
  auto bytes = live.to_bytes();
  ASSERT_TRUE(bytes) << bytes.error().message;
  auto read = Canvas::from_bytes(*bytes);
  ASSERT_TRUE(read) << read.error().message;
  ASSERT_EQ(read->layers.size(), live.layers.size());
  for (std::size_t i = 0; i < live.layers.size(); ++i) {
    SCOPED_TRACE(live.layers[i].name);
    EXPECT_EQ(read->layers[i].pixels(), live.layers[i].pixels());
  }
}

}  // namespace tessaryn::fixtures
