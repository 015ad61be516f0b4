#pragma once
// The image command's drawing: a decoded picture placed into a layer.

#include <cstdint>

#include "tessaryn/codec.hpp"

namespace tessaryn {

// The message of an image command whose data does not decode.
inline constexpr const char* kImageDecodeFailed = "failed to decode image data";

// Draws `image` into the straight-RGBA `pixels` (width x height) over the
// target rectangle x, y, width, height, nearest-neighbour: the rectangle is
// trunc(x) .. trunc(x + width) by trunc(y) .. trunc(y + height) (an empty one
// draws nothing), and target offset i samples source column
// min(iw - 1, trunc((i / width) * iw)), likewise for rows, so each target
// pixel samples at its top-left corner. Parts outside the layer are skipped.
//
// Blend, with the opacity unclamped: sa = A / 255 * opacity, da = a / 255,
// out = (1 - sa) * da + sa; out <= 0 leaves the pixel; otherwise each colour
// becomes trunc(clamp((dst * da * (1 - sa) + src * sa) * (1 / out), 0, 255))
// and alpha round(out * 255) clamped. Unlike the shapes, the picture's alpha
// and the opacity meet in floating point, without an alpha byte between.
void draw_image(std::uint8_t* pixels, std::uint32_t width, std::uint32_t height, const DecodedImage& image,
                float x, float y, float target_width, float target_height, float opacity);

}  // namespace tessaryn
