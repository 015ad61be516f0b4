/*
 * Hands each gradient row, arguments unchanged, to the matching kernel of the set that
 * pixel_kernels() returns, so lane width and rounding are decided there, not here.
 */
#include "gradient_span.hpp"

#include "pixel_kernels.hpp"

namespace tessaryn {

void linear_gradient_row(std::uint8_t* out, std::uint32_t y, std::uint32_t width, const LinearGradient& g,
                         const GradientColours& colours) {
  pixel_kernels().linear_gradient_row(out, y, width, g, colours);
}

void radial_gradient_row(std::uint8_t* out, std::uint32_t y, std::uint32_t width, const RadialGradient& g,
                         const GradientColours& colours) {
  pixel_kernels().radial_gradient_row(out, y, width, g, colours);
}

}  // namespace tessaryn
