/*
 * Hands each thread reusable scratch memory (two float planes, a byte buffer and a ShapeSpans) as
 * spans sized to the request. A buffer only grows on a borrow, so a span stays valid until a later
 * borrow of the same buffer grows it, or until trim_scratch or release_scratch runs on that
 * thread.
 */
#include "tessaryn/raster/layer_scratch.hpp"

#include <array>
#include <type_traits>
#include <vector>

#include "tessaryn/pixels.hpp"

namespace tessaryn {

namespace {

template <class T>
std::span<T> borrow(std::vector<T>& buffer, std::size_t count) {
  // Growing drops the old block first: its contents are nobody's, and holding
  // both at once would double the peak.
  if (buffer.size() < count) {
    std::vector<T>().swap(buffer);
    reserve_huge(buffer, count);
    buffer.resize(count);
  }
  return std::span<T>(buffer.data(), count);
}

// Being thread_local, each thread has its own buffers. Slot 0 serves ScratchPlane::Work and slot 1
// every other value.
thread_local std::array<std::vector<float>, 2> planes;
thread_local std::vector<std::uint8_t> bytes;
thread_local ShapeSpans shape;

template <class T>
std::size_t held_bytes(const std::vector<T>& buffer) {
  return buffer.capacity() * sizeof(T);
}

std::size_t shape_bytes() {
  return held_bytes(shape.spans) + held_bytes(shape.alpha_starts) + held_bytes(shape.alpha_runs);
}

}  // namespace

std::span<float> scratch_plane(ScratchPlane which, std::size_t count) {
  return borrow(planes[which == ScratchPlane::Work ? 0 : 1], count);
}

std::span<std::uint8_t> scratch_bytes(std::size_t count) { return borrow(bytes, count); }

ShapeSpans& scratch_shape() { return shape; }

void trim_scratch() {
  const auto trim = [](auto& buffer) {
    // This tests size, not capacity, so a buffer used up to the limit keeps everything it holds.
    if (buffer.size() * sizeof(buffer[0]) > kKeptScratchBytes) std::decay_t<decltype(buffer)>().swap(buffer);
  };
  for (auto& plane : planes) trim(plane);
  trim(bytes);
  if (shape_bytes() > kKeptShapeBytes) shape = ShapeSpans{};
}

void release_scratch() {
  for (auto& plane : planes) std::vector<float>().swap(plane);
  std::vector<std::uint8_t>().swap(bytes);
  shape = ShapeSpans{};
}

std::size_t kept_scratch_bytes() {
  std::size_t held = held_bytes(bytes) + shape_bytes();
  for (const auto& plane : planes) held += held_bytes(plane);
  return held;
}

}  // namespace tessaryn
