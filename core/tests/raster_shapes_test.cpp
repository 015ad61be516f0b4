// The shape rasterisers' shortcuts (runs of columns, remembered blends, blend
// tables) held against the literal per-pixel routines on seeded random input.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include "tessaryn/convert.hpp"
#include "tessaryn/pixels.hpp"
#include "tessaryn/raster/layer_scratch.hpp"
#include "tessaryn/raster/row_pool.hpp"
#include "tessaryn/raster/shapes.hpp"
#include "lane_paths.hpp"
#include "polygon_reference.hpp"

namespace tessaryn {
namespace {

// Returns count RGBA pixels. About a third repeat the pixel before them (rng() % 3 == 0), and the
// first pixel never repeats. Each new pixel gets random bytes, with its alpha forced to 255 half
// the time. The output depends only on the rng's state, so a seed reproduces it.
std::vector<std::uint8_t> random_pixels(std::mt19937& rng, std::size_t count) {
  std::vector<std::uint8_t> pixels(count * 4);
  // Runs of repeated pixels, as layers have them, between random ones, half
  // of them opaque.
  for (std::size_t i = 0; i < count; ++i) {
    const bool repeat = i > 0 && rng() % 3 == 0;
    for (int c = 0; c < 4; ++c) pixels[i * 4 + c] = repeat ? pixels[(i - 1) * 4 + c] : static_cast<std::uint8_t>(rng());
    if (!repeat && rng() % 2 == 0) pixels[i * 4 + 3] = 255;
  }
  return pixels;
}

TEST(ShapeShortcuts, FlatBlenderEqualsBlendPixel) {
  // Opaque: every colour value over every channel value of a destination.
  for (int v = 0; v < 256; ++v) {
    const Rgba source{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(255 - v), static_cast<std::uint8_t>(v / 2), 255};
    // Destination steps of 5 reach both 0 and 255 (51 * 5). Red, green and alpha share d and blue
    // stays 7, so transparent and opaque destinations are both covered.
    for (int d = 0; d < 256; d += 5) {
      std::uint8_t literal[4] = {static_cast<std::uint8_t>(d), static_cast<std::uint8_t>(d), 7, static_cast<std::uint8_t>(d)};
      std::uint8_t fast[4] = {literal[0], literal[1], literal[2], literal[3]};
      blend_pixel(literal, 0, source, BlendMode::Normal);
      FlatBlender(source).blend(fast);
      ASSERT_EQ(std::vector<std::uint8_t>(fast, fast + 4), std::vector<std::uint8_t>(literal, literal + 4)) << v << " " << d;
    }
  }
  // Any alpha, over runs of repeated and random pixels, per pixel and per run.
  std::mt19937 rng(1234);
  for (int trial = 0; trial < 200; ++trial) {
    const Rgba source{static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng()),
                      static_cast<std::uint8_t>(trial < 20 ? 255 : rng())};
    auto literal = random_pixels(rng, 512);
    auto per_pixel = literal, per_run = literal;
    // Both blenders are built from the same source. blender handles single pixels, including an
    // alpha other than the source's, and runs handles blend_run.
    FlatBlender blender(source), runs(source);
    std::vector<std::uint8_t> alphas;
    for (std::size_t i = 0; i < 512; ++i) {
      // Every seventh pixel overrides the alpha with a random one, so the per-pixel blender must
      // not rely on values it derived from source.a.
      const auto alpha = static_cast<std::uint8_t>(i % 7 == 0 ? rng() : source.a);
      blend_pixel(literal.data(), i * 4, Rgba{source.r, source.g, source.b, alpha}, BlendMode::Normal);
      blender.blend(per_pixel.data() + i * 4, alpha);
    }
    ASSERT_EQ(per_pixel, literal) << trial;
    // literal_run is the reference for run blending, which always uses the source's own alpha,
    // starting from the untouched copy.
    auto literal_run = per_run;
    for (std::size_t i = 0; i < 512; ++i) blend_pixel(literal_run.data(), i * 4, source, BlendMode::Normal);
    // Runs of 1 to 40 pixels: short ones blend pixel by pixel, long ones in
    // lanes, in every lane set.
    const std::vector<std::uint8_t> before = per_run;
    on_every_lane_path([&] {
      // Each pass starts from the same before, so passes do not build on each other. Run lengths
      // keep drawing from rng, so each lane set also sees a different split.
      std::vector<std::uint8_t> blended = before;
      for (std::size_t at = 0; at < 512;) {
        // Lengths are 1 to 40, cut at the pixels left so the last run ends at pixel 512.
        const std::size_t n = std::min<std::size_t>(1 + rng() % 40, 512 - at);
        runs.blend_run(blended.data() + at * 4, n);
        at += n;
      }
      ASSERT_EQ(blended, literal_run) << trial;
    });
  }
}

// The ellipse fill and ring tested at every pixel of their visited bounds.
void literal_ellipse(PixelView target, float cx, float cy, float rx, float ry, std::optional<float> ring, Rgba source) {
  // For a ring, the outer radii grow by half the stroke and the inner ones shrink by half, clamped
  // at 0. If either inner radius is not positive, or is NaN, nothing is drawn. For example, rx = 5
  // with s = 12 gives irx = fmax(-1, 0) = 0, so the reference paints nothing.
  float orx = rx, ory = ry, irx = 0, iry = 0;
  if (ring) {
    orx = rx + *ring / 2, ory = ry + *ring / 2;
    irx = std::fmaxf(rx - *ring / 2, 0), iry = std::fmaxf(ry - *ring / 2, 0);
    if (!(irx > 0) || !(iry > 0)) return;
  }
  // Gives the half-open pixel range [first, last). The start is clamped at 0 and the end at the
  // side, then both are truncated. For example, cx = 10.3 and orx = 4 give columns 6 to 13. A NaN
  // start becomes 0 and a NaN end becomes the side.
  const auto bound = [](float start, float end, std::uint32_t limit, std::int64_t& first, std::int64_t& last) {
    first = trunc_sat<std::int64_t>(std::fmaxf(start, 0));
    last = std::min<std::int64_t>(limit, trunc_sat<std::int64_t>(std::fminf(end, static_cast<float>(limit))));
  };
  std::int64_t r0, r1, c0, c1;
  bound(cy - ory, cy + ory, target.height, r0, r1);
  bound(cx - orx, cx + orx, target.width, c0, c1);
  for (std::int64_t r = r0; r < r1; ++r) {
    for (std::int64_t c = c0; c < c1; ++c) {
      // Each pixel is tested at its centre.
      const float px = static_cast<float>(c) + 0.5f, py = static_cast<float>(r) + 0.5f;
      const float u = (px - cx) / orx, v = (py - cy) / ory;
      // Centres on the outline count as inside. A zero radius makes the terms infinite or NaN, and
      // those comparisons fail, so no pixel is painted.
      bool paint = u * u + v * v <= 1.0f;
      if (ring) {
        const float ui = (px - cx) / irx, vi = (py - cy) / iry;
        // The ring keeps centres on or outside the inner ellipse, so the inner outline is painted
        // too.
        paint = paint && ui * ui + vi * vi >= 1.0f;
      }
      if (paint) blend_pixel(target.data, target.index(static_cast<std::uint32_t>(c), static_cast<std::uint32_t>(r)), source, BlendMode::Normal);
    }
  }
}

float random_coordinate(std::mt19937& rng, float scale) {
  // Values span a quarter of the scale beyond each side, so shapes often cross the canvas edges.
  std::uniform_real_distribution<float> d(-0.25f * scale, 1.25f * scale);
  float v = d(rng);
  // For example, 3.7 becomes round(7.4) / 2 = 3.5, which lands on pixel edges and centres exactly.
  if (rng() % 4 == 0) v = std::round(v * 2) / 2;  // halves and whole numbers
  return v;
}

TEST(ShapeShortcuts, EllipseRunsEqualTheLiteralTest) {
  std::mt19937 rng(99);
  // Zero, negative, tiny, huge, infinite and NaN values. Each tenth trial swaps one of them into a
  // radius, a centre or the stroke width.
  const float odd[] = {0.0f, -2.0f, 0.5f, 1e-30f, 3e38f, INFINITY, NAN};
  for (int trial = 0; trial < 600; ++trial) {
    const auto w = static_cast<std::uint32_t>(1 + rng() % 40), h = static_cast<std::uint32_t>(1 + rng() % 40);
    float cx = random_coordinate(rng, static_cast<float>(w)), cy = random_coordinate(rng, static_cast<float>(h));
    float rx = std::fabs(random_coordinate(rng, 20)), ry = std::fabs(random_coordinate(rng, 20));
    float s = std::fabs(random_coordinate(rng, 8));
    if (trial % 10 == 0) rx = odd[rng() % 7];
    if (trial % 10 == 1) cy = odd[rng() % 7];
    if (trial % 10 == 2) s = odd[rng() % 7];
    const Rgba source{10, 200, 30, static_cast<std::uint8_t>(trial % 3 == 0 ? 255 : rng())};
    // The start pixels are seeded by the trial number alone, so a failing trial can be rebuilt
    // from its number.
    std::mt19937 fill_rng(trial);
    const auto start = random_pixels(fill_rng, std::size_t{w} * h);
    for (const bool ring : {false, true}) {
      auto fast = start, literal = start;
      if (ring) {
        stroke_ellipse(PixelView{fast.data(), w, h}, cx, cy, rx, ry, s, source);
      } else {
        fill_ellipse(PixelView{fast.data(), w, h}, cx, cy, rx, ry, source);
      }
      // std::optional(s) deduces std::optional<float>, which selects the ring; nullopt selects the
      // fill.
      literal_ellipse(PixelView{literal.data(), w, h}, cx, cy, rx, ry, ring ? std::optional(s) : std::nullopt, source);
      ASSERT_EQ(fast, literal) << trial << (ring ? " ring " : " fill ") << cx << "," << cy << " " << rx << "x" << ry
                               << " s " << s << " on " << w << "x" << h;
    }
  }
}

// The rounded fill (no inner box) or ring sampled four times at every pixel
// of its visited bounds.
void literal_rounded(PixelView target, float x, float y, float w, float h, float q, std::optional<float> ring,
                     Rgba source) {
  const auto H = static_cast<std::int64_t>(target.height), W = static_cast<std::int64_t>(target.width);
  std::int64_t r0, r1, c0, c1;
  RoundedBox outer{x, y, x + w, y + h, q}, inner{};
  if (ring) {
    const float s = *ring;
    // The outer box grows by half the stroke, and its radius by the same amount. The inner box
    // shrinks by half the stroke, with its radius clamped at 0. For example, x = 10, w = 20, s =
    // 4, q = 6 gives outer 8..32 with radius 8 and inner 12..28 with radius 4.
    outer = {x - s / 2, y - s / 2, x + w + s / 2, y + h + s / 2, q + s / 2};
    inner = {x + s / 2, y + s / 2, x + w - s / 2, y + h - s / 2, std::fmaxf(q - s / 2, 0)};
    // Ring bounds truncate the clamped edges. The fill below uses floor and ceil instead, so the
    // partly covered pixels at both edges are visited: x = 2.6 and w = 5 give columns 2 to 7.
    r0 = trunc_sat<std::int64_t>(std::fmaxf(y - s / 2, 0));
    r1 = std::min(H, trunc_sat<std::int64_t>(std::fminf(y + h + s / 2, static_cast<float>(H))));
    c0 = trunc_sat<std::int64_t>(std::fmaxf(x - s / 2, 0));
    c1 = std::min(W, trunc_sat<std::int64_t>(std::fminf(x + w + s / 2, static_cast<float>(W))));
  } else {
    r0 = std::max<std::int64_t>(trunc_sat<std::int64_t>(std::floor(y)), 0);
    r1 = std::min(H, trunc_sat<std::int64_t>(std::ceil(y + h)));
    c0 = std::max<std::int64_t>(trunc_sat<std::int64_t>(std::floor(x)), 0);
    c1 = std::min(W, trunc_sat<std::int64_t>(std::ceil(x + w)));
  }
  for (std::int64_t r = r0; r < r1; ++r) {
    for (std::int64_t c = c0; c < c1; ++c) {
      int inside = 0;
      // Four samples at the quarter points give a count from 0 to 4, which coverage_alpha turns
      // into an alpha using the source's alpha.
      for (const float dy : {0.25f, 0.75f}) {
        for (const float dx : {0.25f, 0.75f}) {
          const float sx = static_cast<float>(c) + dx, sy = static_cast<float>(r) + dy;
          // A ring sample counts only inside the outer box and outside the inner one.
          inside += int{inside_rounded_box(outer, sx, sy) && !(ring && inside_rounded_box(inner, sx, sy))};
        }
      }
      const std::uint8_t alpha = coverage_alpha(inside, source.a);
      // Pixels whose alpha comes out 0 are left untouched.
      if (alpha != 0) {
        blend_pixel(target.data, target.index(static_cast<std::uint32_t>(c), static_cast<std::uint32_t>(r)),
                    Rgba{source.r, source.g, source.b, alpha}, BlendMode::Normal);
      }
    }
  }
}

TEST(ShapeShortcuts, RoundedRectRunsEqualTheFourSampleTest) {
  std::mt19937 rng(31);
  const float odd[] = {0.0f, -3.0f, 0.5f, 0.49f, 3e38f, INFINITY, -INFINITY};
  for (int trial = 0; trial < 800; ++trial) {
    const auto w = static_cast<std::uint32_t>(1 + rng() % 40), h = static_cast<std::uint32_t>(1 + rng() % 40);
    float x = random_coordinate(rng, static_cast<float>(w)), y = random_coordinate(rng, static_cast<float>(h));
    float rw = random_coordinate(rng, 30), rh = random_coordinate(rng, 30);
    float radius = std::fabs(random_coordinate(rng, 12)), s = std::fabs(random_coordinate(rng, 8));
    if (trial % 10 == 0) rw = odd[rng() % 7];
    if (trial % 10 == 1) y = odd[rng() % 7];
    if (trial % 10 == 2) s = odd[rng() % 7];
    if (trial % 10 == 3) radius = odd[rng() % 7];
    // The radius is limited to half of each side, and negative radii become 0; fmaxf turns a NaN
    // radius into 0. For example, rw = 10, rh = 30 and radius 8 give q = 5. A negative side still
    // makes q negative.
    const float q = std::fminf(rh * 0.5f, std::fminf(rw * 0.5f, std::fmaxf(radius, 0.0f)));
    const Rgba source{90, 20, 230, static_cast<std::uint8_t>(trial % 3 == 0 ? 255 : rng())};
    std::mt19937 fill_rng(trial);
    const auto start = random_pixels(fill_rng, std::size_t{w} * h);
    for (const bool ring : {false, true}) {
      auto fast = start, literal = start;
      if (ring) {
        stroke_rounded_rect(PixelView{fast.data(), w, h}, x, y, rw, rh, q, s, source);
      } else {
        fill_rounded_rect(PixelView{fast.data(), w, h}, x, y, rw, rh, q, source);
      }
      literal_rounded(PixelView{literal.data(), w, h}, x, y, rw, rh, q, ring ? std::optional(s) : std::nullopt, source);
      ASSERT_EQ(fast, literal) << trial << (ring ? " ring " : " fill ") << x << "," << y << " " << rw << "x" << rh
                               << " q " << q << " s " << s << " on " << w << "x" << h;
    }
  }
}

// Rounded fills and rings up to a few hundred pixels a side (their runs then
// long enough to blend in lanes, and painted in bands of rows on the row pool
// from 256 x 256), with stroke widths and radii from 0 to far past the
// canvas, not a number and infinite, on every lane set and thread count.
TEST(ShapeShortcuts, RoundedRectRunsEqualTheFourSampleTestAtAnySize) {
  std::mt19937 rng(2718);
  const float odd_widths[] = {0.0f, 1e4f, 3e38f, INFINITY, NAN, 0.25f};
  const float odd_radii[] = {0.0f, 0.5f, 1e4f, 3e38f, INFINITY, NAN};
  for (int trial = 0; trial < 240; ++trial) {
    // One trial in four uses sides up to 320, long enough for lane runs and for banding on the row
    // pool.
    const std::uint32_t side = trial % 4 == 0 ? 320 : 40;
    const auto w = static_cast<std::uint32_t>(1 + rng() % side), h = static_cast<std::uint32_t>(1 + rng() % side);
    const float x = random_coordinate(rng, static_cast<float>(w)), y = random_coordinate(rng, static_cast<float>(h));
    const float rw = random_coordinate(rng, static_cast<float>(w)), rh = random_coordinate(rng, static_cast<float>(h));
    float radius = std::fabs(random_coordinate(rng, static_cast<float>(std::min(w, h)) / 2));
    float s = std::fabs(random_coordinate(rng, static_cast<float>(std::max(w, h)) / 4));
    if (trial % 3 == 0) s = odd_widths[rng() % 6];
    if (trial % 5 == 0) radius = odd_radii[rng() % 6];
    const float q = std::fminf(rh * 0.5f, std::fminf(rw * 0.5f, std::fmaxf(radius, 0.0f)));
    // The alpha is 1 to 255, never 0, so every trial paints something.
    const Rgba source{200, 120, 10, static_cast<std::uint8_t>(trial % 3 == 1 ? 255 : 1 + rng() % 255)};
    std::mt19937 fill_rng(trial);
    const auto start = random_pixels(fill_rng, std::size_t{w} * h);
    for (const bool ring : {false, true}) {
      SCOPED_TRACE(testing::Message() << trial << (ring ? " ring " : " fill ") << x << "," << y << " " << rw << "x"
                                      << rh << " q " << q << " s " << s << " on " << w << "x" << h);
      // The literal result is made once per shape and compared against the fast result for each
      // thread count and each lane set.
      auto literal = start;
      literal_rounded(PixelView{literal.data(), w, h}, x, y, rw, rh, q, ring ? std::optional(s) : std::nullopt, source);
      // 1 paints on one thread; 0 is the setting labelled "all threads" in the banded test below.
      for (const unsigned threads : {1u, 0u}) {
        set_pixel_threads(threads);
        on_every_lane_path([&] {
          auto fast = start;
          if (ring) {
            stroke_rounded_rect(PixelView{fast.data(), w, h}, x, y, rw, rh, q, s, source);
          } else {
            fill_rounded_rect(PixelView{fast.data(), w, h}, x, y, rw, rh, q, source);
          }
          ASSERT_EQ(fast, literal) << threads;
        });
      }
    }
  }
  // Puts the thread setting back to 0, the value the other tests expect to start from.
  set_pixel_threads(0);
}

// A rounded shape's recorded runs grow with its rows, not with its pixels:
// a row holds one run for each change of its pixels' coverage.
TEST(ShapeShortcuts, RoundedRunsAreBoundedByRows) {
  struct Case {
    const char* name;
    std::uint32_t side;
    // A negative s selects the fill, and any other value the ring of that width.
    float x, y, w, h, q, s;  // s < 0: the fill
  };
  const Case cases[] = {
      {"a frame of width 4000", 4096, 48, 48, 4000, 4000, 300, 4000},
      {"an outline covering the canvas", 8192, 0, 0, 8192, 8192, 40, 8192},
      {"a thin circular ring", 4096, 10.5f, 20.25f, 4000, 4000, 2000, 3.5f},
      {"a frame with a hole", 4096, 700.5f, 500.25f, 2500, 3000, 300, 1000},
      {"a thin ring partly off the canvas", 4096, -100.25f, 900.5f, 6000, 2500, 700, 1.75f},
      {"a disc", 4096, 0.5f, 0.5f, 4095, 4095, 2047.5f, -1},
      {"a fill with fractional corners", 4096, 3.3f, 7.7f, 4000.1f, 3000.2f, 600.6f, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShapeSpans shape;
    if (c.s < 0) {
      rounded_rect_spans(c.side, c.side, c.x, c.y, c.w, c.h, c.q, 200, shape);
    } else {
      rounded_ring_spans(c.side, c.side, c.x, c.y, c.w, c.h, c.q, c.s, 200, shape);
    }
    ASSERT_GT(shape.spans.size(), 0u);
    // Alpha runs are held to eight per span, not to area. On a 4096-sided canvas, a record for
    // each pixel would exceed that by far.
    EXPECT_LE(shape.alpha_runs.size(), 8 * shape.spans.size());
  }
}

// The shape runs kept on a thread between commands are given back past
// kKeptShapeBytes, and kept below it.
TEST(ShapeShortcuts, KeptShapeRunsAreGivenBackPastTheirSize) {
  // Runs on a fresh thread so its per-thread scratch starts empty and no other test's shapes
  // change the counts. join waits for the checks to finish.
  std::thread([] {
    std::vector<std::uint8_t> pixels(std::size_t{64} * 64 * 4);
    stroke_rounded_rect(PixelView{pixels.data(), 64, 64}, 4, 4, 50, 50, 10, 6, Rgba{1, 2, 3, 128});
    const std::size_t small = kept_scratch_bytes();
    EXPECT_GT(small, 0u);
    trim_scratch();
    // Scratch below kKeptShapeBytes survives a trim unchanged.
    EXPECT_EQ(kept_scratch_bytes(), small);
    // One shape of many runs a row: far more than is kept.
    scratch_shape().alpha_runs.resize(kKeptShapeBytes / sizeof(AlphaRun) + 1);
    EXPECT_GT(kept_scratch_bytes(), kKeptShapeBytes);
    trim_scratch();
    EXPECT_EQ(kept_scratch_bytes(), 0u);
    stroke_rounded_rect(PixelView{pixels.data(), 64, 64}, 4, 4, 50, 50, 10, 6, Rgba{1, 2, 3, 128});
    // release_scratch frees the scratch whatever its size.
    release_scratch();
    EXPECT_EQ(kept_scratch_bytes(), 0u);
  }).join();
}

// The thick segment tested at every centre of its clipped box.
void literal_segment(PixelView target, float x0, float y0, float x1, float y1, float width, Rgba source) {
  const float dx = x1 - x0, dy = y1 - y0;
  const float len = std::sqrt(dy * dy + dx * dx);
  // Segments shorter than 0.001 draw nothing. The test hits this with x1 = x0 + 1e-3f.
  if (len < 0.001f) return;
  const float o = width * 0.5f;
  // The unit normal is scaled to half the width, giving the four corners of the stroke's quad.
  const float nx = -dy / len * o, ny = dx / len * o;
  const float qx[4] = {x0 + nx, x1 + nx, x1 - nx, x0 - nx}, qy[4] = {y0 + ny, y1 + ny, y1 - ny, y0 - ny};
  const float min_x = std::fminf(std::fminf(qx[0], qx[1]), std::fminf(qx[2], qx[3]));
  const float max_x = std::fmaxf(std::fmaxf(qx[0], qx[1]), std::fmaxf(qx[2], qx[3]));
  const float min_y = std::fminf(std::fminf(qy[0], qy[1]), std::fminf(qy[2], qy[3]));
  const float max_y = std::fmaxf(std::fmaxf(qy[0], qy[1]), std::fmaxf(qy[2], qy[3]));
  // Both ends of the range are included, and the last row and column are clamped to the side minus
  // one.
  const auto r0 = trunc_sat<std::int64_t>(std::fmaxf(min_y, 0)), c0 = trunc_sat<std::int64_t>(std::fmaxf(min_x, 0));
  const auto r1 = trunc_sat<std::int64_t>(std::fminf(max_y, static_cast<float>(target.height - 1)));
  const auto c1 = trunc_sat<std::int64_t>(std::fminf(max_x, static_cast<float>(target.width - 1)));
  for (std::int64_t r = r0; r <= r1; ++r) {
    for (std::int64_t c = c0; c <= c1; ++c) {
      const float px = static_cast<float>(c) + 0.5f, py = static_cast<float>(r) + 0.5f;
      bool negative = false, positive = false;
      for (int k = 0; k < 4; ++k) {
        const int j = (k + 1) % 4;
        // This is the cross product of edge k with the vector to the centre. Its sign tells which
        // side of the edge the centre is on.
        const float e = (qx[j] - qx[k]) * (py - qy[k]) - (qy[j] - qy[k]) * (px - qx[k]);
        negative = negative || e < 0, positive = positive || e > 0;
      }
      // A centre is painted unless it lies strictly on both sides of some edges. That holds for
      // either winding, so the quad's orientation needs no check. A zero width collapses the quad
      // onto the segment, so only centres exactly on its line pass.
      if (!(negative && positive)) {
        blend_pixel(target.data, target.index(static_cast<std::uint32_t>(c), static_cast<std::uint32_t>(r)), source,
                    BlendMode::Normal);
      }
    }
  }
}

TEST(ShapeShortcuts, SegmentRunsEqualTheCentreTest) {
  std::mt19937 rng(5);
  for (int trial = 0; trial < 1500; ++trial) {
    const auto w = static_cast<std::uint32_t>(1 + rng() % 40), h = static_cast<std::uint32_t>(1 + rng() % 40);
    float x0 = random_coordinate(rng, static_cast<float>(w)), y0 = random_coordinate(rng, static_cast<float>(h));
    float x1 = random_coordinate(rng, static_cast<float>(w)), y1 = random_coordinate(rng, static_cast<float>(h));
    float width = std::fabs(random_coordinate(rng, 6));
    // Every seventh trial is horizontal and the next one vertical. Some trials have zero width or
    // a nearly zero length.
    if (trial % 7 == 0) y1 = y0;  // horizontal
    if (trial % 7 == 1) x1 = x0;  // vertical
    if (trial % 11 == 0) width = 0;
    if (trial % 13 == 0) x1 = x0 + 1e-3f;
    const Rgba source{30, 60, 90, static_cast<std::uint8_t>(trial % 2 == 0 ? 255 : rng())};
    std::mt19937 fill_rng(trial);
    auto fast = random_pixels(fill_rng, std::size_t{w} * h), literal = fast;
    draw_thick_segment(PixelView{fast.data(), w, h}, x0, y0, x1, y1, width, source);
    literal_segment(PixelView{literal.data(), w, h}, x0, y0, x1, y1, width, source);
    ASSERT_EQ(fast, literal) << trial << ": " << x0 << "," << y0 << " - " << x1 << "," << y1 << " w " << width << " on "
                             << w << "x" << h;
  }
}

TEST(ShapeShortcuts, PathFillEqualsTheEdgeWalk) {
  std::mt19937 rng(7);
  for (int trial = 0; trial < 400; ++trial) {
    const auto w = static_cast<std::uint32_t>(1 + rng() % 30), h = static_cast<std::uint32_t>(1 + rng() % 30);
    // Three to eleven points. About one coordinate in forty is replaced by a huge, infinite or NaN
    // value.
    std::vector<StrokePoint> points(3 + rng() % 9);
    for (auto& p : points) {
      p.x = random_coordinate(rng, static_cast<float>(w));
      p.y = random_coordinate(rng, static_cast<float>(h));
      if (rng() % 40 == 0) p.x = rng() % 2 ? 3e38f : -INFINITY;
      if (rng() % 40 == 0) p.y = rng() % 2 ? NAN : 3e38f;
    }
    const Rgba source{200, 10, 30, static_cast<std::uint8_t>(trial % 2 == 0 ? 255 : rng())};
    std::mt19937 fill_rng(trial);
    auto fast = random_pixels(fill_rng, std::size_t{w} * h), literal = fast;
    fill_path_even_odd(PixelView{fast.data(), w, h}, points, source);
    reference::path_fill_every_edge(PixelView{literal.data(), w, h}, points, source);
    ASSERT_EQ(fast, literal) << trial;
  }
}

// Shapes and paths covering enough pixels to be painted in bands of rows on
// the row pool, over random pixels, against the literal tests on one thread
// and on all.
TEST(ShapeShortcuts, LargeShapesInBandsEqualTheLiteralTests) {
  // 420 x 310 = 130,200 pixels, enough that the shapes below are painted in bands.
  const std::uint32_t w = 420, h = 310;
  std::mt19937 fill_rng(3);
  const auto start = random_pixels(fill_rng, std::size_t{w} * h);
  const Rgba source{40, 160, 220, 150};
  for (const unsigned threads : {1u, 0u}) {
    SCOPED_TRACE(threads == 1 ? "one thread" : "all threads");
    set_pixel_threads(threads);
    auto fast = start, literal = start;
    fill_ellipse(PixelView{fast.data(), w, h}, 210.3f, 150.7f, 190.0f, 140.5f, source);
    literal_ellipse(PixelView{literal.data(), w, h}, 210.3f, 150.7f, 190.0f, 140.5f, std::nullopt, source);
    EXPECT_EQ(fast, literal) << "ellipse";
    fast = start, literal = start;
    // Starts at y = -8, so the top rows and corners fall off the canvas.
    fill_rounded_rect(PixelView{fast.data(), w, h}, 12.5f, -8.0f, 390.0f, 300.0f, 40.0f, source);
    literal_rounded(PixelView{literal.data(), w, h}, 12.5f, -8.0f, 390.0f, 300.0f, 40.0f, std::nullopt, source);
    EXPECT_EQ(fast, literal) << "rounded rectangle";
    fast = start, literal = start;
    stroke_rounded_rect(PixelView{fast.data(), w, h}, 12.5f, -8.0f, 390.0f, 300.0f, 40.0f, 62.5f, source);
    literal_rounded(PixelView{literal.data(), w, h}, 12.5f, -8.0f, 390.0f, 300.0f, 40.0f, 62.5f, source);
    EXPECT_EQ(fast, literal) << "rounded rectangle's outline";
    // A seven-pointed star crossing itself, filled even-odd.
    std::vector<StrokePoint> star;
    for (int k = 0; k < 7; ++k) {
      // Each point turns 3/7 of a full turn (6.2831855f), so the edges join every third corner of
      // a heptagon and cross one another.
      const float angle = static_cast<float>(k) * 6.2831855f * 3.0f / 7.0f;
      star.push_back({210.0f + 200.0f * std::cos(angle), 150.0f + 150.0f * std::sin(angle)});
    }
    fast = start, literal = start;
    fill_path_even_odd(PixelView{fast.data(), w, h}, star, source);
    reference::path_fill_every_edge(PixelView{literal.data(), w, h}, star, source);
    EXPECT_EQ(fast, literal) << "even-odd star";
  }
  // Puts the thread setting back to 0 after the last pass.
  set_pixel_threads(0);
}

}  // namespace
}  // namespace tessaryn
