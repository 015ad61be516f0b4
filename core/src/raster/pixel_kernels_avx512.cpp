// The pixel kernels in AVX-512 lanes (built for AVX-512, run only where the processor has it).

#include "lanes_avx2.hpp"
#include "lanes_avx512.hpp"
#include "pixel_kernels_impl.hpp"

namespace tessaryn {

// The dab rows in eight lanes: a row of a small dab is shorter than sixteen
// pixels, and sixteen lanes measured slower over soft brush strokes (the
// square root and the divisions set the pace) and no faster over hard ones.
extern const PixelKernels kAvx512Kernels;
constinit const PixelKernels kAvx512Kernels = Kernels<Avx512Lanes>::table<Avx2Lanes>();

}  // namespace tessaryn
