// Rounded rectangles: the four-sample fill and ring.

#include <algorithm>
#include <cmath>
#include <optional>

#include "shape_raster.hpp"
#include "tessaryn/convert.hpp"

namespace tessaryn {

namespace {

using Index = std::int64_t;

// Row and column bounds are computed in float and turned into signed 64-bit indices through
// trunc_sat, so they can be compared with the target's width and height before any cast to
// unsigned.
Index trunc_index(float v) { return trunc_sat<Index>(v); }

// Blends every pixel of rows x columns with the coverage alpha of its four
// samples: inside `outer` and, when given, not inside `inner`.
void paint_samples(PixelView target, Index r0, Index r1, Index c0, Index c1, const RoundedBox& outer,
                   const std::optional<RoundedBox>& inner, Rgba source) {
  // An empty column range means nothing can be painted, so this returns before a blender is built;
  // an empty row range needs no check because the row loop below does not run.
  if (c0 >= c1) return;
  FlatBlender blender(source);
  auto in_shape = [&](float sx, float sy) {
    // A missing `inner` means a plain fill; when it is given, samples inside it are holes, which
    // makes the ring.
    return inside_rounded_box(outer, sx, sy) && !(inner && inside_rounded_box(*inner, sx, sy));
  };
  for (Index r = r0; r < r1; ++r) {
    // Each pixel is sampled on a 2x2 grid at quarter offsets: pixel (3, 5) uses x 3.25 and 3.75
    // with y 5.25 and 5.75.
    const float top = static_cast<float>(r) + 0.25f, bottom = static_cast<float>(r) + 0.75f;
    for (Index c = c0; c < c1; ++c) {
      const float left = static_cast<float>(c) + 0.25f, right = static_cast<float>(c) + 0.75f;
      const int inside = int{in_shape(left, top)} + int{in_shape(right, top)} + int{in_shape(left, bottom)} +
                         int{in_shape(right, bottom)};
      // The count of 0 to 4 samples inside becomes the blend alpha: with 2 samples and a source
      // alpha of 200, coverage is 0.5 and alpha is 100.
      const std::uint8_t alpha = coverage_alpha(inside, source.a);
      if (alpha != 0) {
        // Row and column are at least zero and below the target's height and width because both
        // callers clamp the ranges that way.
        blender.blend(target.data + target.index(static_cast<std::uint32_t>(c), static_cast<std::uint32_t>(r)),
                      alpha);
      }
    }
  }
}

}  // namespace

bool inside_rounded_box(const RoundedBox& box, float sx, float sy) {
  // Written as "within" so that a bound that is not a number admits nothing.
  if (!(box.left <= sx && sx <= box.right && box.top <= sy && sy <= box.bottom)) return false;
  const float k = box.radius;
  // A radius under half a pixel is treated as square corners, so anything inside the rectangle
  // counts.
  if (k < 0.5f) return true;
  float centre_x, centre_y;
  // A sample is tested against a corner circle only when it lies in a corner band both across and
  // down. With a box from 0 to 10 and k = 3, the sample (1, 1) gives centre (3, 3) and 4 + 4 = 8 ≤
  // 9, so it is inside; the sample (0.5, 0.5) gives 6.25 + 6.25 = 12.5 > 9, so it is outside.
  if (sx < box.left + k) {
    centre_x = box.left + k;
  } else if (sx > box.right - k) {
    centre_x = box.right - k;
  } else {
    return true;
  }
  if (sy < box.top + k) {
    centre_y = box.top + k;
  } else if (sy > box.bottom - k) {
    centre_y = box.bottom - k;
  } else {
    return true;
  }
  const float dx = sx - centre_x, dy = sy - centre_y;
  return dx * dx + dy * dy <= k * k;
}

std::uint8_t coverage_alpha(int inside, std::uint8_t alpha) {
  if (inside <= 0) return 0;
  const float coverage = static_cast<float>(inside) * 0.25f;
  // Full coverage keeps the source alpha exactly instead of passing it through float rounding.
  if (coverage >= 0.999f) return alpha;
  // For example, 3 samples and an alpha of 255 give 0.75 × 255 = 191.25, which rounds to 191.
  return round_sat<std::uint8_t>(coverage * static_cast<float>(alpha));
}

void fill_rounded_rect(PixelView target, float x, float y, float w, float h, float q, Rgba source) {
  if (source.a == 0) return;
  // Rows run from floor(y) to ceil(y + h), clamped to the canvas: y = 2.5 and h = 3 give rows 2
  // through 5.
  const Index r0 = std::max<Index>(trunc_index(std::floor(y)), 0);
  const Index r1 = std::min<Index>(target.height, trunc_index(std::ceil(y + h)));
  const Index c0 = std::max<Index>(trunc_index(std::floor(x)), 0);
  const Index c1 = std::min<Index>(target.width, trunc_index(std::ceil(x + w)));
  paint_samples(target, r0, r1, c0, c1, RoundedBox{x, y, x + w, y + h, q}, std::nullopt, source);
}

void stroke_rounded_rect(PixelView target, float x, float y, float w, float h, float q, float s, Rgba source) {
  if (source.a == 0) return;
  // Half the stroke width lies on each side of the edge: the outer box grows by it, with its
  // radius grown by the same amount, and the inner box shrinks, with its radius kept at zero or
  // more.
  const float half = s / 2.0f;
  const RoundedBox outer{x - half, y - half, x + w + half, y + h + half, q + half};
  // When s exceeds w or h, the inner box has left > right or top > bottom, so nothing is inside it
  // and the whole outer box is filled.
  const RoundedBox inner{x + half, y + half, x + w - half, y + h - half, std::fmaxf(q - half, 0.0f)};
  const float height = static_cast<float>(target.height), width = static_cast<float>(target.width);
  // Bounds are clamped in float before truncating, so a start left of zero becomes 0 and an end
  // past the canvas becomes its size.
  const Index r0 = trunc_index(std::fmaxf(y - half, 0.0f));
  const Index r1 = std::min<Index>(target.height, trunc_index(std::fminf(y + h + half, height)));
  const Index c0 = trunc_index(std::fmaxf(x - half, 0.0f));
  const Index c1 = std::min<Index>(target.width, trunc_index(std::fminf(x + w + half, width)));
  paint_samples(target, r0, r1, c0, c1, outer, inner, source);
}

}  // namespace tessaryn
