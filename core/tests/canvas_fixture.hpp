#pragma once
// Tiny canvases for engine tests: made, painted pixel by pixel, read back,
// drawn as text pictures, and held against a replay of their own history.
// Each pixel reader names the layer it reads: the active one, the top one,
// the base one, or one by index.

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tessaryn/canvas.hpp"

namespace tessaryn::fixtures {

using Commands = std::vector<DrawCommand>;
using Picture = std::vector<std::string>;

// Vertices from (x, y) pairs, full pressure, no opacity.
inline std::vector<StrokePoint> points(std::initializer_list<std::pair<float, float>> xy) {
  std::vector<StrokePoint> out;
  for (auto [x, y] : xy) out.push_back(StrokePoint{x, y, 1.0f, std::nullopt});
  return out;
}

inline Canvas make_canvas(std::uint32_t w, std::uint32_t h, std::optional<std::string_view> background = {}) {
  auto canvas = Canvas::create(w, h, 72, background);
  EXPECT_TRUE(canvas.has_value());
  return std::move(*canvas);
}

inline const Layer& active(const Canvas& canvas) {
  const Layer* layer = canvas.find_layer(canvas.active_layer());
  EXPECT_NE(layer, nullptr);
  return *layer;
}

inline Rgba layer_pixel(const Canvas& canvas, const Layer& layer, std::uint32_t x, std::uint32_t y) {
  const std::size_t i = (std::size_t{y} * canvas.width() + x) * 4;
  const auto& p = layer.pixels();
  return Rgba{p[i], p[i + 1], p[i + 2], p[i + 3]};
}

inline Rgba layer_pixel(const Canvas& canvas, std::size_t layer, std::uint32_t x, std::uint32_t y) {
  return layer_pixel(canvas, canvas.layers()[layer], x, y);
}

// The active layer's pixel.
inline Rgba pixel(const Canvas& canvas, std::uint32_t x, std::uint32_t y) {
  return layer_pixel(canvas, active(canvas), x, y);
}

inline Rgba top_pixel(const Canvas& canvas, std::uint32_t x, std::uint32_t y) {
  return layer_pixel(canvas, canvas.layers().back(), x, y);
}

inline Rgba base_pixel(const Canvas& canvas, std::uint32_t x, std::uint32_t y) {
  return layer_pixel(canvas, canvas.layers().front(), x, y);
}

inline void set_layer_pixel(Canvas& canvas, Layer& layer, std::uint32_t x, std::uint32_t y, Rgba c) {
  const std::size_t i = (std::size_t{y} * canvas.width() + x) * 4;
  auto& p = layer.mutable_pixels();
  p[i] = c.r, p[i + 1] = c.g, p[i + 2] = c.b, p[i + 3] = c.a;
}

// Sets the active layer's pixel.
inline void set_pixel(Canvas& canvas, std::uint32_t x, std::uint32_t y, Rgba c) {
  const std::vector<Layer>& layers = canvas.layers();
  const auto found = std::ranges::find(layers, canvas.active_layer(), &Layer::name);
  ASSERT_NE(found, layers.end());
  set_layer_pixel(canvas, canvas.edit_layer(static_cast<std::size_t>(found - layers.begin())), x, y, c);
}

inline void set_top_pixel(Canvas& canvas, std::uint32_t x, std::uint32_t y, Rgba c) {
  set_layer_pixel(canvas, canvas.edit_layer(canvas.layers().size() - 1), x, y, c);
}

inline void set_base_pixel(Canvas& canvas, std::uint32_t x, std::uint32_t y, Rgba c) {
  set_layer_pixel(canvas, canvas.edit_layer(0), x, y, c);
}

// A layer's alpha, one text per row: '#' for 255, '.' for 0 and '+' for
// anything between.
inline Picture alpha_picture(const Canvas& canvas, const Layer& layer) {
  Picture rows;
  for (std::uint32_t y = 0; y < canvas.height(); ++y) {
    std::string row;
    for (std::uint32_t x = 0; x < canvas.width(); ++x) {
      const std::uint8_t a = layer_pixel(canvas, layer, x, y).a;
      row += a == 255 ? '#' : a == 0 ? '.' : '+';
    }
    rows.push_back(row);
  }
  return rows;
}

inline Picture alpha_picture(const Canvas& canvas) { return alpha_picture(canvas, active(canvas)); }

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
  ASSERT_EQ(read->layers().size(), live.layers().size());
  for (std::size_t i = 0; i < live.layers().size(); ++i) {
    SCOPED_TRACE(live.layers()[i].name);
    EXPECT_EQ(read->layers()[i].pixels(), live.layers()[i].pixels());
  }
}

}  // namespace tessaryn::fixtures
