// The pixel kernels in SSE2 lanes.

#include "lanes_sse2.hpp"
#include "pixel_kernels_impl.hpp"

namespace tessaryn {

extern const PixelKernels kSse2Kernels;
constinit const PixelKernels kSse2Kernels = Kernels<Sse2Lanes>::table();

}  // namespace tessaryn
