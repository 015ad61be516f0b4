#include "gradient_span.hpp"

#include <cstring>

#include "pixel_simd.hpp"

namespace tessaryn {

namespace {

using namespace simd;

// x + 0.5 for the four columns x .. x + 3 (whole numbers below 2^24 are exact
// in f32, as the scalar cast gives them).
F4 centres(std::uint32_t x) {
  const I4 columns = _mm_add_epi32(_mm_set1_epi32(static_cast<int>(x)), _mm_setr_epi32(0, 1, 2, 3));
  return _mm_add_ps(_mm_cvtepi32_ps(columns), splat(0.5f));
}

// The packed colours at four values of t.
I4 colours_at(F4 t, const GradientColours& c) {
  const auto channel = [t](std::uint8_t s, std::uint8_t e) {
    const float fs = s, fe = e;
    return round_byte(_mm_add_ps(_mm_mul_ps(splat(fe - fs), t), splat(fs)));
  };
  return pack_pixels(channel(c.start.r, c.end.r), channel(c.start.g, c.end.g), channel(c.start.b, c.end.b),
                     _mm_set1_epi32(c.alpha));
}

// Calls t_at(x) for every fourth column and stores the colours; the last
// group is written through a padded copy.
template <class TAt>
void row(std::uint8_t* out, std::uint32_t width, const GradientColours& colours, TAt t_at) {
  std::uint32_t x = 0;
  for (; x + 4 <= width; x += 4) store_pixels(out + std::size_t{x} * 4, colours_at(t_at(x), colours));
  if (x < width) {
    std::uint8_t last[16];
    store_pixels(last, colours_at(t_at(x), colours));
    std::memcpy(out + std::size_t{x} * 4, last, std::size_t{width - x} * 4);
  }
}

}  // namespace

void linear_gradient_row(std::uint8_t* out, std::uint32_t y, std::uint32_t width, const LinearGradient& g,
                         const GradientColours& colours) {
  const float along_y = (static_cast<float>(y) + 0.5f - g.y1) * g.dy;
  row(out, width, colours, [&](std::uint32_t x) {
    const F4 along = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(centres(x), splat(g.x1)), splat(g.dx)), splat(along_y));
    // clamp01: max(v, 0) gives 0 for NaN, as fmaxf does.
    return _mm_min_ps(_mm_max_ps(_mm_div_ps(along, splat(g.length2)), _mm_setzero_ps()), splat(1.0f));
  });
}

void radial_gradient_row(std::uint8_t* out, std::uint32_t y, std::uint32_t width, const RadialGradient& g,
                         const GradientColours& colours) {
  const float py = static_cast<float>(y) + 0.5f - g.cy;
  const F4 py2 = splat(py * py);
  row(out, width, colours, [&](std::uint32_t x) {
    const F4 px = _mm_sub_ps(centres(x), splat(g.cx));
    const F4 d = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(px, px), py2));
    // min(v, 1) gives 1 for NaN, as fminf does.
    return _mm_min_ps(_mm_div_ps(d, splat(g.reach)), splat(1.0f));
  });
}

}  // namespace tessaryn
