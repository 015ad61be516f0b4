#pragma once
// Runs a test body on every lane set of the pixel kernels.

#include <gtest/gtest.h>

#include "pixel_kernels.hpp"

namespace tessaryn {

// Runs `body` with the kernels of every lane set the processor has, then
// restores the set in use.
template <class Body>
void on_every_lane_path(Body body) {
  const LanePath before = lane_path();
  struct Path {
    LanePath path;
    const char* name;
  };
  const Path paths[] = {{LanePath::Sse2, "SSE2"}, {LanePath::Avx2, "AVX2"}, {LanePath::Avx512, "AVX-512"}};
  for (const Path& p : paths) {
    if (!lane_path_supported(p.path)) continue;
    SCOPED_TRACE(p.name);
    use_lane_path(p.path);
    body();
  }
  use_lane_path(before);
}

}  // namespace tessaryn
