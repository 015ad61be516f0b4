#pragma once
// The image command: a picture carried as base64 text, decoded and placed into
// the active layer.

#include "tessaryn/codec.hpp"
#include "tessaryn/commands.hpp"
#include "tessaryn/pixels.hpp"

namespace tessaryn {

// The message of an image command whose data does not decode.
inline constexpr const char* kImageDecodeFailed = "failed to decode image data";

// Draws `image` into `target` over the command's rectangle x, y, width,
// height, nearest-neighbour: the rectangle covers columns trunc(x) to
// trunc(x + width) - 1 and rows likewise (an empty one draws nothing), and
// target offset i samples source column min(iw - 1, trunc((i / width) * iw)),
// rows alike, so each target pixel samples at its top-left corner. Target
// pixels outside the layer are skipped; the picture is not refitted to what
// remains visible.
//
// Blend, with the command's opacity unclamped: sa = A / 255 * opacity,
// da = a / 255, out = (1 - sa) * da + sa; out <= 0 leaves the pixel; otherwise
// each colour becomes trunc(clamp((dst * da * (1 - sa) + src * sa) * (1 / out),
// 0, 255)) and alpha round(out * 255) clamped. Unlike the shapes, the picture's
// alpha and the opacity meet in floating point, without an alpha byte between.
void draw_image(PixelView target, const DecodedImage& image, const Image& placement);

}  // namespace tessaryn
