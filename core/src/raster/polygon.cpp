// The even-odd polygon fill and the edge sweep behind it.

#include "tessaryn/raster/polygon.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <utility>

#include "tessaryn/convert.hpp"

namespace tessaryn {

namespace {

float lower_end(const PolygonEdge& edge) { return std::fminf(edge.yi, edge.yj); }
float upper_end(const PolygonEdge& edge) { return std::fmaxf(edge.yi, edge.yj); }

// Columns floor(xa) .. floor(xb) of row y, limited to the canvas.
void paint_span(PixelView target, std::uint32_t y, float xa, float xb, Rgba source) {
  assert(xa <= xb);  // crossings sorted, NaNs dropped
  const std::int64_t first = std::max<std::int64_t>(trunc_sat<std::int64_t>(std::floor(xa)), 0);
  const std::int64_t last =
      std::min<std::int64_t>(trunc_sat<std::int64_t>(std::floor(xb)), std::int64_t{target.width} - 1);
  for (std::int64_t x = first; x <= last; ++x) {
    blend_pixel(target.data, target.index(static_cast<std::uint32_t>(x), y), source, BlendMode::Normal);
  }
}

}  // namespace

EdgeSweep::EdgeSweep(std::vector<PolygonEdge> edges) : edges_(std::move(edges)) {
  std::erase_if(edges_, [](const PolygonEdge& e) {
    return std::isnan(e.yi) || std::isnan(e.yj) || e.yi == e.yj;
  });
  std::ranges::sort(edges_, {}, lower_end);
}

std::span<const PolygonEdge> EdgeSweep::crossing(float y) {
  assert(y >= last_y_);
#ifndef NDEBUG
  last_y_ = y;
#endif
  while (next_ < edges_.size() && lower_end(edges_[next_]) <= y) active_.push_back(edges_[next_++]);
  std::erase_if(active_, [y](const PolygonEdge& e) { return upper_end(e) <= y; });
  return active_;
}

std::vector<PolygonEdge> polygon_edges_forward(std::span<const StrokePoint> vertices) {
  std::vector<PolygonEdge> edges;
  edges.reserve(vertices.size());
  for (std::size_t i = 0; i < vertices.size(); ++i) {
    const StrokePoint& a = vertices[i];
    const StrokePoint& b = vertices[(i + 1) % vertices.size()];
    edges.push_back(PolygonEdge{a.x, a.y, b.x, b.y});
  }
  return edges;
}

std::vector<PolygonEdge> polygon_edges_backward(std::span<const StrokePoint> vertices) {
  std::vector<PolygonEdge> edges;
  edges.reserve(vertices.size());
  for (std::size_t i = 0; i < vertices.size(); ++i) {
    const StrokePoint& a = vertices[i];
    const StrokePoint& b = vertices[i == 0 ? vertices.size() - 1 : i - 1];
    edges.push_back(PolygonEdge{a.x, a.y, b.x, b.y});
  }
  return edges;
}

void fill_polygon_pixels(PixelView target, std::span<const StrokePoint> vertices, Rgba source) {
  if (source.a == 0 || target.width == 0 || target.height == 0) return;
  float min_y = std::numeric_limits<float>::infinity();
  float max_y = -min_y;
  for (const StrokePoint& v : vertices) {
    min_y = std::fminf(min_y, v.y);
    max_y = std::fmaxf(max_y, v.y);
  }
  const std::uint64_t y0 = trunc_sat<std::uint32_t>(std::fmaxf(min_y, 0.0f));
  const std::uint64_t y1 = trunc_sat<std::uint32_t>(std::fminf(max_y, static_cast<float>(target.height - 1)));

  EdgeSweep sweep(polygon_edges_forward(vertices));
  std::vector<float> crossings;
  for (std::uint64_t y = y0; y <= y1; ++y) {
    const float scan = static_cast<float>(y) + 0.5f;
    crossings.clear();
    for (const PolygonEdge& e : sweep.crossing(scan)) {
      const float x = (e.xj - e.xi) * ((scan - e.yi) / (e.yj - e.yi)) + e.xi;
      // Only edges of enormous extent give NaN here (inf * 0); such a crossing
      // has no place in the order and is dropped.
      if (!std::isnan(x)) crossings.push_back(x);
    }
    std::ranges::sort(crossings);
    for (std::size_t k = 0; k + 1 < crossings.size(); k += 2) {
      paint_span(target, static_cast<std::uint32_t>(y), crossings[k], crossings[k + 1], source);
    }
  }
}

}  // namespace tessaryn
