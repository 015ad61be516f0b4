#pragma once
// Normal-mode blending of whole runs of pixels, byte-identical to calling
// blend_pixel(..., BlendMode::Normal) on each pixel in turn (the literal
// routine stays the oracle in the tests):
//   as = A / 255, ad = Ad / 255, ao = (1 - as) * ad + as,
//   channel = round(((Cb * ad) * (1 - as) + Cs * as) / ao * 255), alpha = round(ao * 255),
// with a source alpha of 0 leaving the pixel as it is. Compositing a layer
// pixel over the flattened image is the same formula with A taken through the
// layer's alpha table.
//
// Exact shortcuts: alpha 0 skips the pixel; alpha 255 gives ao = 1 exactly and
// round((Cs / 255) * 255) = Cs for every byte, so the pixel becomes the
// source with alpha 255; over opaque pixels the blend is exact in sixteen-bit
// integers, over transparent black it is the source itself; the rest runs in
// the widest f32 lanes the processor has (pixel_kernels.hpp).

#include <array>
#include <cstddef>
#include <cstdint>

#include "tessaryn/pixels.hpp"

namespace tessaryn {

// Blends `count` source pixels over `dst`, pixel i over pixel i. The source
// alpha of a pixel is alpha[A] when a table is given, else A itself.
void blend_normal_span(std::uint8_t* dst, const std::uint8_t* src, std::size_t count,
                       const std::array<std::uint8_t, 256>* alpha = nullptr);

// blend_normal_span over `count` transparent black pixels, writing `dst`
// without reading it.
void blend_normal_over_transparent(std::uint8_t* dst, const std::uint8_t* src, std::size_t count,
                                   const std::array<std::uint8_t, 256>* alpha = nullptr);

}  // namespace tessaryn
