#pragma once
// The random figures of the drawing benchmarks, shared by our command batches
// and the peer library's drawing of the same work.

#include <cstdint>
#include <random>
#include <vector>

#include "tessaryn/commands.hpp"

namespace tessaryn::bench {

struct Point {
  float x, y;
};

// 200 polylines of 50 points on a side x side layer: each starts at a random
// point and takes 49 random steps of up to 48 pixels along each axis, so it
// stays local.
inline std::vector<std::vector<Point>> stroke_paths(std::uint32_t side) {
  std::mt19937 rng(31);
  std::uniform_real_distribution<float> start(0.0f, static_cast<float>(side)), step(-48.0f, 48.0f);
  std::vector<std::vector<Point>> out;
  for (int i = 0; i < 200; ++i) {
    std::vector<Point> path;
    float x = start(rng), y = start(rng);
    for (int k = 0; k < 50; ++k) {
      path.push_back(Point{x, y});
      x += step(rng);
      y += step(rng);
    }
    out.push_back(std::move(path));
  }
  return out;
}

struct EllipseShape {
  float cx, cy, rx, ry;
};

// 1,000 ellipses on a side x side layer, radii 5 to 60.
inline std::vector<EllipseShape> ellipse_shapes(std::uint32_t side) {
  std::mt19937 rng(17);
  std::uniform_real_distribution<float> centre(0.0f, static_cast<float>(side)), radius(5.0f, 60.0f);
  std::vector<EllipseShape> out;
  for (int i = 0; i < 1000; ++i) out.push_back(EllipseShape{centre(rng), centre(rng), radius(rng), radius(rng)});
  return out;
}

// stroke_paths as brush strokes: width 12 (radius 6), opacity 0.5, round tip
// without texture, `hardness` 1 for flat dabs.
inline std::vector<DrawCommand> stroke_commands(std::uint32_t side, float hardness) {
  std::vector<DrawCommand> out;
  for (const auto& path : stroke_paths(side)) {
    Stroke stroke;
    for (const Point& p : path) stroke.points.push_back(StrokePoint{p.x, p.y, 1.0f, std::nullopt});
    stroke.brush.size = 6.0f;
    stroke.brush.opacity = 0.5f;
    stroke.brush.hardness = hardness;
    stroke.brush.color = "#2a6f3c";
    out.push_back(std::move(stroke));
  }
  return out;
}

// ellipse_shapes filled with #3070b0 at `opacity`.
inline std::vector<DrawCommand> ellipse_commands(std::uint32_t side, float opacity) {
  std::vector<DrawCommand> out;
  for (const EllipseShape& e : ellipse_shapes(side)) {
    out.push_back(Ellipse{e.cx, e.cy, e.rx, e.ry, "#3070b0", std::nullopt, 1.0f, opacity});
  }
  return out;
}

}  // namespace tessaryn::bench
