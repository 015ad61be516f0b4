// The pixel kernels in AVX-512 lanes (built for AVX-512, run only where the processor has it).

#include "lanes_avx512.hpp"
#include "pixel_kernels_impl.hpp"

namespace tessaryn {

extern const PixelKernels kAvx512Kernels;
constinit const PixelKernels kAvx512Kernels = Kernels<Avx512Lanes>::table();

}  // namespace tessaryn
