#include "pixel_kernels.hpp"

#include <atomic>

namespace tessaryn {

extern const PixelKernels kSse2Kernels;
extern const PixelKernels kAvx2Kernels;
extern const PixelKernels kAvx512Kernels;

namespace {

const PixelKernels& kernels_of(LanePath path) {
  switch (path) {
    case LanePath::Sse2:
      return kSse2Kernels;
    case LanePath::Avx2:
      return kAvx2Kernels;
    case LanePath::Avx512:
      return kAvx512Kernels;
  }
  return kSse2Kernels;
}

LanePath widest_supported() {
  if (lane_path_supported(LanePath::Avx512)) return LanePath::Avx512;
  if (lane_path_supported(LanePath::Avx2)) return LanePath::Avx2;
  return LanePath::Sse2;
}

std::atomic<LanePath>& active_path() {
  static std::atomic<LanePath> path{widest_supported()};
  return path;
}

}  // namespace

bool lane_path_supported(LanePath path) {
  // Idempotent; needed when the first call comes from a static constructor
  // that runs before the runtime's own.
  __builtin_cpu_init();
  switch (path) {
    case LanePath::Sse2:
      return true;
    case LanePath::Avx2:
      return __builtin_cpu_supports("avx2");
    case LanePath::Avx512:
      // The sixteen-bit lanes need BW, which every AVX-512 processor but the
      // first accelerator cards has.
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
  }
  return false;
}

const PixelKernels& pixel_kernels() { return kernels_of(active_path().load(std::memory_order_relaxed)); }

LanePath lane_path() { return active_path().load(std::memory_order_relaxed); }

void use_lane_path(LanePath path) {
  if (lane_path_supported(path)) active_path().store(path, std::memory_order_relaxed);
}

}  // namespace tessaryn
