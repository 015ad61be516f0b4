#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "tessaryn/raster/dabs.hpp"
#include "tessaryn/raster/layer_dabs.hpp"
#include "tessaryn/convert.hpp"
#include "lane_paths.hpp"

namespace tessaryn {
namespace {

bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

// Draws the parameters of brushes and dabs from the whole range the renderers
// meet, weighted toward the edges: sub-pixel, integer and huge radii, centres
// on and off the canvas, hardness 0 and 1, opacities above 1, below 0, zero
// and NaN, rotated and flat tips, and now and then a texture, a tip picture
// or grain (those take the general path, so they check the choice of path).
struct DabSource {
  std::mt19937 rng;
  std::uint32_t width, height;

  float uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); }
  bool chance(float p) { return uniform(0.0f, 1.0f) < p; }
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }

  float coordinate(std::uint32_t side) {
    const float span = static_cast<float>(side);
    switch (pick(6)) {
      case 0: return std::round(uniform(-3.0f, span + 3.0f));
      case 1: return std::round(uniform(-3.0f, span + 3.0f)) + 0.5f;
      case 2: return uniform(-40.0f, span + 40.0f);
      case 3: return chance(0.5f) ? -1e9f : 1e9f;
      default: return uniform(-2.0f, span + 2.0f);
    }
  }

  float radius() {
    switch (pick(7)) {
      case 0: return uniform(0.0f, 1.0f);
      case 1: return 0.75f;
      case 2: return std::round(uniform(1.0f, 12.0f));
      case 3: return uniform(1e3f, 1e7f);
      case 4: return chance(0.5f) ? 0.0f : -uniform(0.0f, 3.0f);
      default: return uniform(1.0f, 14.0f);
    }
  }

  float opacity() {
    switch (pick(8)) {
      case 0: return 0.0f;
      case 1: return chance(0.5f) ? -0.0f : std::numeric_limits<float>::quiet_NaN();
      case 2: return uniform(1.0f, 2.0f);
      case 3: return -uniform(0.0f, 1.0f);
      case 4: return 1.0f;
      default: return uniform(0.0f, 1.0f);
    }
  }

  Dab dab(std::uint32_t index) {
    Dab d;
    d.x = coordinate(width);
    d.y = coordinate(height);
    if (chance(0.03f)) (chance(0.5f) ? d.x : d.y) = chance(0.5f) ? NAN : INFINITY;
    d.radius = chance(0.02f) ? INFINITY : radius();
    d.angle = chance(0.7f) ? (chance(0.5f) ? 0.0f : -0.0f) : uniform(-7.0f, 7.0f);
    d.flow = chance(0.2f) ? 1.0f : uniform(0.0f, 1.0f);
    d.opacity = opacity();
    d.index = index;
    d.colour = Rgb{static_cast<std::uint8_t>(pick(256)), static_cast<std::uint8_t>(pick(256)),
                   static_cast<std::uint8_t>(pick(256))};
    return d;
  }

  PreparedBrush brush() {
    PreparedBrush b;
    b.hardness = chance(0.3f) ? 1.0f : chance(0.2f) ? 0.0f : uniform(0.0f, 1.0f);
    b.tip_aspect = chance(0.8f) ? 1.0f : 0.3f;
    if (chance(0.1f)) b.texture_tile = texture_tile(BrushTexture::Charcoal);
    if (chance(0.1f)) b.tip_mask = TipMask{{0.0f, 0.5f, 1.0f, 0.25f}, 2, 2};
    if (chance(0.1f)) {
      std::vector<float> grain(std::size_t{width} * height);
      for (float& g : grain) g = uniform(0.0f, 1.0f);
      b.paper_grain = std::make_shared<const std::vector<float>>(std::move(grain));
    }
    return b;
  }

  PixelBox box() {
    if (chance(0.5f)) return PixelBox{0, 0, width - 1, height - 1};
    const std::int64_t x0 = pick(static_cast<int>(width)), y0 = pick(static_cast<int>(height));
    return PixelBox{x0, y0, x0 + pick(static_cast<int>(width - x0)), y0 + pick(static_cast<int>(height - y0))};
  }
};

// Renders `dab` into both planes, by the renderer and by its literal
// definition, and checks that they agree to the bit.
void render_both(DabPlanes& fast, DabPlanes& literal, const PreparedBrush& brush, const Dab& dab) {
  if (fast.graded) {
    render_dab(fast, brush, dab);
    render_dab_literal(literal, brush, dab);
  } else {
    render_textured_dab(fast, brush, dab);
    render_textured_dab_literal(literal, brush, dab);
  }
  ASSERT_TRUE(same_bits(fast.coverage, literal.coverage))
      << "dab at " << dab.x << ", " << dab.y << " radius " << dab.radius << " flow " << dab.flow << " opacity "
      << dab.opacity << " hardness " << brush.hardness;
  if (fast.graded) {
    ASSERT_TRUE(same_bits(fast.red, literal.red));
    ASSERT_TRUE(same_bits(fast.green, literal.green));
    ASSERT_TRUE(same_bits(fast.blue, literal.blue));
  }
}

// The renderers against their literal definitions on seeded random runs of
// dabs into shared planes, in every lane set: the planes must agree to the
// bit after every dab.
// Planes take their buffers from those earlier planes gave back: each
// starts clear however the last one was left, plain or graded, settled or
// not, smaller or larger.
TEST(Dabs, PlanesStartClearInBuffersOfEarlierPlanes) {
  const PixelBox boxes[] = {{0, 0, 63, 63}, {5, 5, 20, 40}, {0, 0, 99, 79}, {10, 0, 73, 63}};
  for (int round = 0; round < 8; ++round) {
    const PixelBox& box = boxes[round % 4];
    DabPlanes planes(box, 100, 80, round % 3 == 0);
    for (const std::vector<float>* plane : {&planes.coverage, &planes.red, &planes.green, &planes.blue}) {
      ASSERT_TRUE(std::ranges::all_of(*plane, [](float v) { return v == 0.0f && !std::signbit(v); }))
          << "round " << round;
    }
    for (std::vector<float>* plane : {&planes.coverage, &planes.red, &planes.green, &planes.blue}) {
      std::ranges::fill(*plane, 0.75f);
    }
    settle_alphas(planes);
  }
}

TEST(Dabs, RenderersMatchTheLiteralRoutine) {
  on_every_lane_path([] {
    DabSource source{std::mt19937(20261214), 37, 29};
    for (int trial = 0; trial < 3000; ++trial) {
      SCOPED_TRACE(trial);
      const PreparedBrush brush = source.brush();
      const bool graded = source.chance(0.4f);
      DabPlanes fast(source.box(), source.width, source.height, graded);
      DabPlanes literal = fast;
      const int dabs = 1 + source.pick(10);
      for (int n = 0; n < dabs; ++n) {
        render_both(fast, literal, brush, source.dab(static_cast<std::uint32_t>(n)));
        if (testing::Test::HasFatalFailure()) return;
      }
    }
  });
}

// Round dabs far along very wide canvases: columns past 2^24, where f32
// holds only even whole numbers and the lanes must round the columns as the
// scalar conversion does, and near 2^31, past what the lanes count, where
// the dabs take the general path.
TEST(Dabs, RoundDabsFarAlongWideCanvasesMatchTheLiteralRoutine) {
  on_every_lane_path([] {
    for (const std::int64_t x0 : {(std::int64_t{1} << 24) - 70, (std::int64_t{1} << 24) + 101,
                                  (std::int64_t{1} << 31) - 120}) {
      for (const bool graded : {false, true}) {
        SCOPED_TRACE(testing::Message() << "box from " << x0 << ", graded " << graded);
        PreparedBrush brush;
        brush.hardness = 0.5f;
        DabPlanes fast(PixelBox{x0, 0, x0 + 150, 5}, static_cast<std::uint32_t>(x0 + 200), 6, graded);
        DabPlanes literal = fast;
        for (std::uint32_t n = 0; n < 12; ++n) {
          Dab dab;
          dab.x = static_cast<float>(x0 + 10 * n) + 0.3f;
          dab.y = 2.5f;
          dab.radius = 4.5f;
          dab.flow = 0.4f;
          dab.opacity = 0.9f;
          dab.index = n;
          render_both(fast, literal, brush, dab);
          if (testing::Test::HasFatalFailure()) return;
        }
      }
    }
  });
}

// Runs of up to `most` dabs from `source` rendered together against the
// literal renderers dab by dab: the planes must agree to the bit at the end.
void placed_dabs_match(DabSource& source, int trials, int most) {
  for (int trial = 0; trial < trials; ++trial) {
    SCOPED_TRACE(trial);
    const PreparedBrush brush = source.brush();
    DabPlanes fast(source.box(), source.width, source.height, source.chance(0.4f));
    DabPlanes literal = fast;
    std::vector<Dab> dabs;
    for (int n = 1 + source.pick(most); n > 0; --n) {
      const Dab dab = source.dab(static_cast<std::uint32_t>(dabs.size()));
      dabs.push_back(dab);
      fast.graded ? render_dab_literal(literal, brush, dab) : render_textured_dab_literal(literal, brush, dab);
    }
    render_dabs(fast, brush, dabs);
    ASSERT_TRUE(same_bits(fast.coverage, literal.coverage) && same_bits(fast.red, literal.red) &&
                same_bits(fast.green, literal.green) && same_bits(fast.blue, literal.blue));
  }
}

// In every lane set.
TEST(Dabs, PlacedDabsMatchTheLiteralRoutine) {
  on_every_lane_path([] {
    DabSource source{std::mt19937(4417), 41, 23};
    placed_dabs_match(source, 1500, 12);
  });
}

// On planes many bands of rows tall, whose bands the row pool's threads
// render side by side, dabs crossing from one band to the next.
TEST(Dabs, PlacedDabsInBandsOfRowsMatchTheLiteralRoutine) {
  DabSource source{std::mt19937(9151), 53, 170};
  placed_dabs_match(source, 300, 30);
}

// Erase dabs a row at a time, their soft rings in lanes, against the pixel
// by pixel definition in every lane set: centres and radii as above (NaN and
// infinite among them) and rings up to 80 pixels across, several groups of
// lanes, on a fresh random layer each; hardness from 0 to 1 and past it.
// Each dab's rows are erased in two parts, the later rows first.
TEST(Dabs, EraseDabRowsMatchTheLiteralRoutine) {
  on_every_lane_path([] {
    const std::uint32_t w = 87, h = 41;
    DabSource source{std::mt19937(2718), w, h};
    std::vector<std::uint8_t> layer(std::size_t{w} * h * 4);
    for (int i = 0; i < 600; ++i) {
      for (std::uint8_t& byte : layer) byte = static_cast<std::uint8_t>(source.pick(256));
      std::vector<std::uint8_t> literal = layer;
      Dab d = source.dab(static_cast<std::uint32_t>(i));
      if (source.chance(0.3f)) d.radius = source.uniform(10.0f, 40.0f);
      const float hardness = source.chance(0.2f) ? 1.0f : source.chance(0.1f) ? 1.5f : source.uniform(0.0f, 1.0f);
      const std::int64_t split = source.pick(static_cast<int>(h) + 1);
      erase_dab_rows(PixelView{layer.data(), w, h}, d.x, d.y, d.radius, hardness, split, h - 1);
      erase_dab_rows(PixelView{layer.data(), w, h}, d.x, d.y, d.radius, hardness, 0, split - 1);
      erase_dab_literal(PixelView{literal.data(), w, h}, d.x, d.y, d.radius, hardness);
      ASSERT_EQ(layer, literal) << "dab at " << d.x << ", " << d.y << " radius " << d.radius << " hardness "
                                << hardness << " split at row " << split;
    }
  });
}

// Smudge dabs against the pixel by pixel definition in every lane set: rows
// that read another row go in lanes, those that read their own row (a
// source straight across) one pixel at a time. Centres and radii as above,
// sources a step away in any direction, straight across, far off the layer
// or not a number, strengths 0, 1/2, 1 and between, on a fresh random layer
// each.
TEST(Dabs, SmudgeDabsMatchTheLiteralRoutine) {
  on_every_lane_path([] {
    const std::uint32_t w = 77, h = 45;
    DabSource source{std::mt19937(3141), w, h};
    std::vector<std::uint8_t> layer(std::size_t{w} * h * 4);
    for (int i = 0; i < 600; ++i) {
      for (std::uint8_t& byte : layer) byte = static_cast<std::uint8_t>(source.pick(256));
      std::vector<std::uint8_t> literal = layer;
      const Dab d = source.dab(static_cast<std::uint32_t>(i));
      const float r = source.chance(0.4f) ? source.uniform(5.0f, 40.0f) : d.radius;
      float sx = d.x + source.uniform(-20.0f, 20.0f), sy = d.y + source.uniform(-20.0f, 20.0f);
      switch (source.pick(6)) {
        case 0: sy = d.y; break;
        case 1: sx = -1e9f; break;
        case 2: sy = NAN; break;
        default: break;
      }
      const float strengths[] = {0.0f, 0.5f, 1.0f, source.uniform(0.0f, 1.0f)};
      const float s = strengths[source.pick(4)];
      smudge_dab(PixelView{layer.data(), w, h}, d.x, d.y, sx, sy, r, s);
      smudge_dab_literal(PixelView{literal.data(), w, h}, d.x, d.y, sx, sy, r, s);
      ASSERT_EQ(layer, literal) << "dab at " << d.x << ", " << d.y << " from " << sx << ", " << sy << " radius " << r
                                << " strength " << s;
    }
  });
}

// The round dab kernels in every lane set, plain and graded: unrotated round
// tips of radii from 0 and sub-pixel (coverage NaN at radius 0) to rows of
// 41 pixels, so every row length 1 .. 40 and with it every tail of sixteen
// lanes turns up, for soft and hard tips alike; hardness near 0 and near 1;
// dabs clipped at each edge of the canvas, stacked until the opacity caps
// them, flows above 1 and NaN.
TEST(Dabs, RoundSpanRowsMatchTheLiteralRoutine) {
  const float hardnesses[] = {0.0f, 1e-6f, 0.5f, std::nextafter(1.0f, 0.0f), 1.0f};
  on_every_lane_path([&] {
    std::mt19937 rng(9001);
    const auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    for (const float hardness : hardnesses) {
      PreparedBrush brush;
      brush.hardness = hardness;
      for (int trial = 0; trial < 150; ++trial) {
        SCOPED_TRACE(trial);
        // Each dab goes to plain and to graded planes alike.
        DabPlanes plain(PixelBox{0, 0, 47, 43}, 48, 44, false), plain_literal = plain;
        DabPlanes graded(PixelBox{0, 0, 47, 43}, 48, 44, true), graded_literal = graded;
        for (std::uint32_t n = 0; n < 8; ++n) {
          Dab dab;
          const float radii[] = {0.0f, 1e-20f, uniform(0.0f, 1.5f), uniform(1.5f, 20.5f), uniform(1.5f, 20.5f)};
          dab.radius = radii[rng() % 5];
          // Whole and half centres give rows of odd and even lengths; the
          // range reaches past every edge.
          dab.x = std::round(uniform(-10.0f, 58.0f) * 2.0f) / 2.0f + (rng() % 3 == 0 ? uniform(0.0f, 1.0f) : 0.0f);
          dab.y = std::round(uniform(-10.0f, 54.0f) * 2.0f) / 2.0f;
          const float flows[] = {uniform(0.0f, 1.0f), 1.0f, uniform(1.0f, 3.0f), NAN};
          dab.flow = flows[rng() % 4];
          const float opacities[] = {uniform(0.05f, 1.0f), 1.0f, 0.3f, -0.5f};
          dab.opacity = opacities[rng() % 4];
          dab.index = n;
          render_both(plain, plain_literal, brush, dab);
          render_both(graded, graded_literal, brush, dab);
          if (testing::Test::HasFatalFailure()) return;
        }
      }
    }
  });
}

// The composite as written: every pixel of the box, one blend_pixel each.
void composite_literal(PixelView target, const DabPlanes& planes, Rgb colour, float wetness, BlendMode mode) {
  if (planes.box.empty()) return;
  const auto byte = [](float v) { return trunc_sat<std::uint8_t>(std::fminf(std::fmaxf(v, 0.0f), 255.0f)); };
  for (std::int64_t y = planes.box.y0; y <= planes.box.y1; ++y) {
    for (std::int64_t x = planes.box.x0; x <= planes.box.x1; ++x) {
      const std::size_t i = planes.index(x, y);
      const float c = planes.coverage[i];
      if (!(c > 0.0f)) continue;
      std::uint8_t channel[3] = {colour.r, colour.g, colour.b};
      if (planes.graded) {
        const float inverse = 1.0f / c;
        channel[0] = byte(planes.red[i] * inverse);
        channel[1] = byte(planes.green[i] * inverse);
        channel[2] = byte(planes.blue[i] * inverse);
      }
      const std::size_t at = target.index(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
      if (wetness > 0.0f && target.data[at + 3] != 0) {
        for (std::size_t k = 0; k < 3; ++k) {
          const float ch = channel[k];
          channel[k] = byte((static_cast<float>(target.data[at + k]) - ch) * wetness + ch);
        }
      }
      blend_pixel(target.data, at, Rgba{channel[0], channel[1], channel[2], round_sat<std::uint8_t>(c * 255.0f)},
                  mode);
    }
  }
}

// The composite against the literal one over layers with few distinct pixels
// (so remembered blends are reused, also across colours and alphas) and with
// noise, in every blend mode, with and without wet mixing.
TEST(Dabs, CompositeMatchesTheLiteralRoutine) {
  on_every_lane_path([] {
    DabSource source{std::mt19937(77), 31, 23};
    const BlendMode modes[] = {BlendMode::Normal,  BlendMode::Multiply,   BlendMode::Screen,   BlendMode::Overlay,
                               BlendMode::SoftLight, BlendMode::ColorDodge, BlendMode::ColorBurn};
    for (int trial = 0; trial < 600; ++trial) {
      SCOPED_TRACE(trial);
      PreparedBrush brush = source.brush();
      const bool graded = source.chance(0.4f);
      DabPlanes planes(source.box(), source.width, source.height, graded);
      const int dabs = 1 + source.pick(8);
      for (int n = 0; n < dabs; ++n) {
        Dab dab = source.dab(static_cast<std::uint32_t>(n));
        if (source.chance(0.5f)) dab.colour = Rgb{10, 200, 90};
        // Planes settled before their last dabs must not keep stale alphas.
        if (source.chance(0.2f)) settle_alphas(planes);
        graded ? render_dab(planes, brush, dab) : render_textured_dab(planes, brush, dab);
      }
      if (source.chance(0.5f)) settle_alphas(planes);
      std::vector<std::uint8_t> layer(std::size_t{source.width} * source.height * 4);
      const int palette = 1 + source.pick(3);
      for (std::size_t p = 0; p < layer.size(); p += 4) {
        const int kind = source.pick(palette + 1);
        for (int k = 0; k < 4; ++k) {
          layer[p + static_cast<std::size_t>(k)] =
              kind == palette ? static_cast<std::uint8_t>(source.pick(256))
                              : static_cast<std::uint8_t>(kind * 97 + k * 61 + (k == 3 ? kind * 40 : 0));
        }
      }
      const float wetness = source.chance(0.5f) ? 0.0f : source.uniform(0.0f, 1.0f);
      const BlendMode mode = modes[source.pick(7)];
      const Rgb colour{static_cast<std::uint8_t>(source.pick(256)), 0, 255};
      std::vector<std::uint8_t> expected = layer;
      composite_planes(PixelView{layer.data(), source.width, source.height}, planes, colour, wetness, mode);
      composite_literal(PixelView{expected.data(), source.width, source.height}, planes, colour, wetness, mode);
      ASSERT_EQ(layer, expected) << "mode " << static_cast<int>(mode) << " wetness " << wetness;
    }
  });
}

// The general composite's blend in lanes against blend_pixel after the wet
// pull, in every lane set and blend mode, dry and wet: every pair of source
// and destination alphas, over colours drawn at random and from the values
// where the modes' formulas change sides (1/4, 1/2) or divide by zero.
TEST(Dabs, BlendModeSpansMatchBlendPixel) {
  const std::uint8_t edges[] = {0, 1, 63, 64, 65, 127, 128, 129, 254, 255};
  const BlendMode modes[] = {BlendMode::Normal,    BlendMode::Multiply,   BlendMode::Screen,   BlendMode::Overlay,
                             BlendMode::SoftLight, BlendMode::ColorDodge, BlendMode::ColorBurn};
  on_every_lane_path([&] {
    std::mt19937 rng(808);
    const auto colour = [&] {
      return rng() % 4 == 0 ? edges[rng() % std::size(edges)] : static_cast<std::uint8_t>(rng());
    };
    for (const BlendMode mode : modes) {
      for (const float wetness : {0.0f, 0.37f, 1.0f}) {
        SCOPED_TRACE(testing::Message() << "mode " << static_cast<int>(mode) << " wetness " << wetness);
        std::vector<std::uint8_t> pixels(65536 * 4);
        std::vector<std::uint32_t> sources(65536);
        for (std::uint32_t k = 0; k < 65536; ++k) {
          for (std::size_t c = 0; c < 3; ++c) pixels[k * 4 + c] = colour();
          pixels[k * 4 + 3] = static_cast<std::uint8_t>(k);
          sources[k] = std::uint32_t{colour()} | std::uint32_t{colour()} << 8 | std::uint32_t{colour()} << 16 |
                       (k >> 8) << 24;
        }
        std::vector<std::uint8_t> expected = pixels;
        for (std::uint32_t k = 0; k < 65536; ++k) {
          std::uint8_t* p = &expected[k * 4];
          std::uint8_t s[3] = {static_cast<std::uint8_t>(sources[k]), static_cast<std::uint8_t>(sources[k] >> 8),
                               static_cast<std::uint8_t>(sources[k] >> 16)};
          if (wetness > 0.0f && p[3] != 0) {
            for (std::size_t c = 0; c < 3; ++c) {
              const float ch = s[c];
              s[c] = trunc_sat<std::uint8_t>(
                  std::fminf(std::fmaxf((static_cast<float>(p[c]) - ch) * wetness + ch, 0.0f), 255.0f));
            }
          }
          blend_pixel(p, 0, Rgba{s[0], s[1], s[2], static_cast<std::uint8_t>(sources[k] >> 24)}, mode);
        }
        // In runs of every length up to 40, so that every tail turns up.
        for (std::size_t at = 0, length = 1; at < 65536; at += length, length = length % 40 + 1) {
          const std::size_t n = std::min<std::size_t>(length, 65536 - at);
          pixel_kernels().blend_mode_span(&pixels[at * 4], &sources[at], n, static_cast<int>(mode), wetness);
        }
        ASSERT_EQ(pixels, expected);
      }
    }
  });
}

// The normal composite of plain and graded planes against the literal one,
// in every lane set, on planes filled directly with the values their
// arithmetic can reach and beyond: coverage 0, -0, tiny, NaN, 1 and above;
// colour sums negative, NaN, infinite, past 255 times the coverage and just
// around whole bytes; over opaque, transparent and mixed pixels.
TEST(Dabs, NormalCompositeMatchesTheLiteralRoutine) {
  const float special[] = {0.0f, -0.0f, 1e-30f, 1e-42f, NAN, INFINITY, -INFINITY, -3.0f, 1.0f, 255.0f, 300.0f, 1e30f};
  on_every_lane_path([&] {
    std::mt19937 rng(6);
    const auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const std::uint32_t w = 37, h = 9;
    for (int trial = 0; trial < 400; ++trial) {
      SCOPED_TRACE(trial);
      const std::int64_t x0 = pick(10), y0 = pick(3);
      DabPlanes planes(PixelBox{x0, y0, x0 + pick(static_cast<int>(w - x0)), y0 + pick(static_cast<int>(h - y0))}, w, h,
                       trial % 2 == 0);
      for (std::size_t i = 0; i < planes.coverage.size(); ++i) {
        const int kind = pick(10);
        float& c = planes.coverage[i];
        c = kind < 2 ? special[pick(12)] : kind < 4 ? 0.0f : uniform(0.0f, 1.0f);
        if (!planes.graded) continue;
        float* channels[3] = {&planes.red[i], &planes.green[i], &planes.blue[i]};
        for (float* channel : channels) {
          const int value = pick(8);
          *channel = value == 0   ? special[pick(12)]
                     : value == 1 ? (static_cast<float>(pick(256)) + uniform(-0.001f, 0.001f)) * c
                                  : uniform(0.0f, 255.0f) * c;
        }
      }
      // Rows of opaque, of transparent and of any pixels, so that every
      // path of the blend turns up.
      std::vector<std::uint8_t> layer(std::size_t{w} * h * 4);
      for (std::size_t p = 0; p < layer.size(); p += 4) {
        const int row_kind = static_cast<int>(p / (std::size_t{w} * 4) + static_cast<std::size_t>(trial)) % 3;
        for (std::size_t k = 0; k < 4; ++k) {
          const int any = pick(256);
          layer[p + k] = static_cast<std::uint8_t>(k < 3 ? any : row_kind == 0 ? 255 : row_kind == 1 ? 0 : any);
        }
      }
      std::vector<std::uint8_t> expected = layer, from_alphas = layer;
      const Rgb colour{12, 200, 77};
      composite_planes(PixelView{layer.data(), w, h}, planes, colour, 0.0f, BlendMode::Normal);
      composite_literal(PixelView{expected.data(), w, h}, planes, colour, 0.0f, BlendMode::Normal);
      ASSERT_EQ(layer, expected);
      // Plain planes settled to alphas and covered runs blend the same.
      DabPlanes settled = planes;
      settle_alphas(settled);
      ASSERT_EQ(settled.alpha.empty(), planes.graded);
      composite_planes(PixelView{from_alphas.data(), w, h}, settled, colour, 0.0f, BlendMode::Normal);
      ASSERT_EQ(from_alphas, expected);
    }
  });
}

// round_byte against round_sat around every whole and half byte value, on
// random values across the range and beyond, and on the special values.
TEST(Dabs, RoundByteMatchesRoundSat) {
  std::vector<float> values{0.0f, -0.0f, 255.5f, 256.0f, -0.5f, 1e30f, -1e30f, INFINITY, -INFINITY, NAN};
  for (int k = -1; k <= 257; ++k) {
    for (const float centre : {static_cast<float>(k), static_cast<float>(k) + 0.5f}) {
      float up = centre, down = centre;
      for (int step = 0; step < 6; ++step) {
        values.push_back(up);
        values.push_back(down);
        up = std::nextafter(up, INFINITY);
        down = std::nextafter(down, -INFINITY);
      }
    }
  }
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> any(-10.0f, 300.0f);
  for (int n = 0; n < 200000; ++n) values.push_back(any(rng));
  for (const float v : values) ASSERT_EQ(round_byte(v), round_sat<std::uint8_t>(v)) << v;
}

}  // namespace
}  // namespace tessaryn
