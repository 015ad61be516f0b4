// The pixel kernels in Avx2 lanes.

#include "lanes_avx2.hpp"
#include "pixel_kernels_impl.hpp"

namespace tessaryn {

extern const PixelKernels kAvx2Kernels;
constinit const PixelKernels kAvx2Kernels = Kernels<Avx2Lanes>::table();

}  // namespace tessaryn
