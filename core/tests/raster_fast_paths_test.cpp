// Every fast path of the pixel loops against the literal per-pixel routine:
// the whole domain where it is small, seeded random cases elsewhere, and one
// thread against many.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <random>
#include <thread>
#include <vector>

#include "blend_span.hpp"
#include "box_blur.hpp"
#include "lane_paths.hpp"
#include "literal_pixels.hpp"
#include "pixel_kernels.hpp"
#include "resample_span.hpp"
#include "tessaryn/raster/clip_mask.hpp"
#include "tessaryn/raster/composite.hpp"
#include "tessaryn/raster/effects.hpp"
#include "tessaryn/raster/row_pool.hpp"
#include "tessaryn/raster/transform.hpp"

namespace tessaryn {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes random_bytes(std::size_t count, std::mt19937& rng) {
  Bytes bytes(count);
  for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(rng());
  return bytes;
}

// Random pixels whose alphas favour 0 and 255, where the shortcuts live.
Bytes random_layer(std::size_t pixels, std::mt19937& rng) {
  Bytes bytes = random_bytes(pixels * 4, rng);
  for (std::size_t i = 3; i < bytes.size(); i += 4) {
    const unsigned pick = rng() % 4;
    if (pick == 0) bytes[i] = 0;
    if (pick == 1) bytes[i] = 255;
  }
  return bytes;
}

// `destinations` with each source pixel blended over its pixel by the
// literal routine, the source alphas taken through `alpha` when given.
Bytes literal_blend(Bytes destinations, const Bytes& sources, const std::array<std::uint8_t, 256>* alpha = nullptr) {
  for (std::size_t i = 0; i < sources.size(); i += 4) {
    const std::uint8_t a = alpha != nullptr ? (*alpha)[sources[i + 3]] : sources[i + 3];
    blend_pixel(destinations.data(), i, Rgba{sources[i], sources[i + 1], sources[i + 2], a}, BlendMode::Normal);
  }
  return destinations;
}

// 65536 pixels: every (channel byte, alpha) pair in each colour channel, the
// channels in different orders.
Bytes every_channel_under_every_alpha() {
  Bytes pixels(65536 * 4);
  for (std::size_t i = 0; i < 65536; ++i) {
    pixels[i * 4] = static_cast<std::uint8_t>(i);
    pixels[i * 4 + 1] = static_cast<std::uint8_t>(255 - i % 256);
    pixels[i * 4 + 2] = static_cast<std::uint8_t>(i * 7);
    pixels[i * 4 + 3] = static_cast<std::uint8_t>(i >> 8);
  }
  return pixels;
}

// Runs `body` with the pixel loops on one thread and on the default number,
// in every lane set.
template <class Body>
void on_one_and_many_threads(Body body) {
  on_every_lane_path([&] {
    for (unsigned threads : {1u, 0u}) {
      SCOPED_TRACE(threads == 1 ? "one thread" : "all threads");
      set_pixel_threads(threads);
      body();
    }
    set_pixel_threads(0);
  });
}

// `transform` (source, target) of `layer` into a buffer of other bytes,
// expecting the source unchanged; the target's old bytes show where it
// leaves any unwritten.
template <class Transform>
Bytes transformed(const Bytes& layer, std::uint32_t w, std::uint32_t h, Transform transform) {
  const Bytes source = layer;
  Bytes target(layer.size(), 0xa5);
  transform(ConstPixelView{source.data(), w, h}, PixelView{target.data(), w, h});
  EXPECT_EQ(source, layer) << "the source was written";
  return target;
}

TEST(BlendSpan, EqualsBlendPixelForEveryAlphaPair) {
  // Every (source alpha, destination alpha) pair, each with 16 pixels of
  // random colours; the spans start at odd lengths so the padded tail runs.
  on_every_lane_path([] {
    std::mt19937 rng(7);
    for (int as = 0; as < 256; ++as) {
      Bytes src = random_bytes(256 * 16 * 4, rng), dst = random_bytes(256 * 16 * 4, rng);
      for (std::size_t i = 0; i < src.size(); i += 4) {
        src[i + 3] = static_cast<std::uint8_t>(as);
        dst[i + 3] = static_cast<std::uint8_t>(i / 4 / 16);
      }
      const Bytes expected = literal_blend(dst, src);
      const std::size_t split = 4 * 7 + as % 4;
      blend_normal_span(dst.data(), src.data(), split);
      blend_normal_span(dst.data() + split * 4, src.data() + split * 4, src.size() / 4 - split);
      ASSERT_EQ(dst, expected) << "source alpha " << as;
    }
  });
}

TEST(BlendSpan, OverOpaqueDestinationsEqualsBlendPixelForEverySourceChannelAndAlpha) {
  // Whole lane groups over opaque pixels leave out the divisions; a few
  // destinations below 255 put groups with and without the shortcut side by side.
  const Bytes sources = every_channel_under_every_alpha();
  struct Case {
    const char* name;
    std::size_t translucent_every;  // 0: none
  };
  for (const Case& c : {Case{"opaque", 0}, Case{"some translucent", 37}}) {
    SCOPED_TRACE(c.name);
    std::mt19937 rng(17);
    Bytes destinations = random_bytes(sources.size(), rng);
    for (std::size_t i = 0; i < destinations.size() / 4; ++i) {
      destinations[i * 4 + 3] = c.translucent_every != 0 && i % c.translucent_every == 0 ? 200 : 255;
    }
    const Bytes expected = literal_blend(destinations, sources);
    on_every_lane_path([&] {
      Bytes fast = destinations;
      blend_normal_span(fast.data(), sources.data(), 65536);
      EXPECT_EQ(fast, expected);
    });
  }
}

TEST(BlendSpan, OverTransparentEqualsBlendPixelForEverySourceChannelAndAlpha) {
  const Bytes sources = every_channel_under_every_alpha();
  const Bytes expected = literal_blend(Bytes(sources.size(), 0), sources);
  // Pixels of alpha 0 with colour bytes blend as transparent black does,
  // where the source alpha is above 0.
  std::mt19937 rng(29);
  Bytes invisible = random_bytes(sources.size(), rng);
  for (std::size_t i = 3; i < invisible.size(); i += 4) invisible[i] = 0;
  const Bytes expected_invisible = literal_blend(invisible, sources);
  on_every_lane_path([&] {
    // Split so that the padded tail runs.
    Bytes fast(sources.size(), 0xee);
    blend_normal_over_transparent(fast.data(), sources.data(), 1001);
    blend_normal_over_transparent(fast.data() + 1001 * 4, sources.data() + 1001 * 4, 65536 - 1001);
    EXPECT_EQ(fast, expected);
    fast = invisible;
    blend_normal_span(fast.data(), sources.data(), 65536);
    EXPECT_EQ(fast, expected_invisible);
  });
}

TEST(BlendSpan, OverOpaquePixelsEqualsBlendPixelForEveryChannelPairAndAlpha) {
  // Groups of opaque destinations blend in integers: every (destination
  // byte, source byte) pair under every source alpha, three pairs a pixel.
  constexpr std::size_t kPixels = (65536 + 2) / 3;
  Bytes sources(kPixels * 4), destinations(kPixels * 4);
  for (std::size_t i = 0; i < kPixels; ++i) {
    for (std::size_t c = 0; c < 3; ++c) {
      const std::size_t pair = (i * 3 + c) % 65536;
      destinations[i * 4 + c] = static_cast<std::uint8_t>(pair);
      sources[i * 4 + c] = static_cast<std::uint8_t>(pair >> 8);
    }
    destinations[i * 4 + 3] = 255;
  }
  for (int a = 0; a < 256; ++a) {
    for (std::size_t i = 0; i < kPixels; ++i) sources[i * 4 + 3] = static_cast<std::uint8_t>(a);
    const Bytes expected = literal_blend(destinations, sources);
    on_every_lane_path([&] {
      Bytes fast = destinations;
      blend_normal_span(fast.data(), sources.data(), kPixels);
      ASSERT_EQ(fast, expected) << "source alpha " << a;
    });
  }
}

TEST(BlendSpan, SpansWhoseGroupsSwitchPathsEqualBlendPixel) {
  // Runs of opaque, transparent and mixed destinations under runs of source
  // alpha 0, 255, one value and many, so that neighbouring lane groups take
  // different paths; spans at random offsets and lengths end in padded
  // tails, with and without an alpha table.
  std::mt19937 rng(23);
  constexpr std::size_t kPixels = 6000;
  Bytes sources = random_bytes(kPixels * 4, rng), destinations = random_bytes(kPixels * 4, rng);
  const auto runs = [&](Bytes& pixels) {
    for (std::size_t i = 0; i < kPixels;) {
      const std::size_t length = 1 + rng() % 48;
      const unsigned kind = rng() % 4;
      const auto value = static_cast<std::uint8_t>(rng());
      for (std::size_t j = i; j < std::min(kPixels, i + length); ++j) {
        if (kind == 0) pixels[j * 4 + 3] = 255;
        if (kind == 1) pixels[j * 4 + 3] = 0;
        if (kind == 2) pixels[j * 4 + 3] = value;
      }
      i += length;
    }
  };
  runs(sources);
  runs(destinations);
  for (const float opacity : {1.0f, 0.8f, 0.3f}) {
    SCOPED_TRACE(testing::Message() << "opacity " << opacity);
    const std::array<std::uint8_t, 256> table = layer_alpha_table(opacity);
    for (const bool with_table : {false, true}) {
      const Bytes expected = literal_blend(destinations, sources, with_table ? &table : nullptr);
      on_every_lane_path([&] {
        Bytes fast = destinations;
        for (std::size_t at = 0; at < kPixels;) {
          const std::size_t count = std::min(kPixels - at, std::size_t{1} + rng() % 300);
          blend_normal_span(fast.data() + at * 4, sources.data() + at * 4, count, with_table ? &table : nullptr);
          at += count;
        }
        EXPECT_EQ(fast, expected) << (with_table ? "table" : "no table");
      });
    }
  }
}

TEST(BlendSpan, EveryDestinationChannelAndAlphaUnderAConstantSource) {
  // A fill over all 65536 (channel, destination alpha) pairs per channel,
  // for every source alpha.
  on_every_lane_path([] {
    std::mt19937 rng(11);
    const Bytes destinations = every_channel_under_every_alpha();
    for (int a = 0; a < 256; ++a) {
      const Rgba source{static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng()),
                        static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(a)};
      Bytes fast = destinations, expected = destinations;
      fill_pixels({fast.data(), 256, 256}, source);
      literal::fill({expected.data(), 256, 256}, source);
      ASSERT_EQ(fast, expected) << "source alpha " << a;
    }
  });
}

TEST(FastPaths, FillEqualsTheLiteralBlend) {
  std::mt19937 rng(3);
  const Rgba sources[] = {{10, 200, 30, 255}, {10, 200, 30, 128}, {255, 255, 255, 1}, {0, 0, 0, 0}};
  for (const auto& [w, h] : {std::pair{61u, 67u}, std::pair{517u, 509u}}) {
    const Bytes layer = random_layer(std::size_t{w} * h, rng);
    on_one_and_many_threads([&] {
      for (const Rgba& source : sources) {
        Bytes fast = layer, expected = layer;
        fill_pixels({fast.data(), w, h}, source);
        literal::fill({expected.data(), w, h}, source);
        EXPECT_EQ(fast, expected) << w << " x " << h << ", alpha " << int{source.a};
      }
    });
  }
}

TEST(FastPaths, GradientsEqualTheLiteralBlend) {
  constexpr float inf = std::numeric_limits<float>::infinity();
  const float nan = std::nanf("");
  struct Case {
    const char* name;
    float x1, y1, x2, y2, radius;
    std::uint8_t alpha;
  };
  const Case cases[] = {
      {"diagonal, opaque", 3.5f, -2.0f, 50.25f, 71.0f, 0.0f, 255},
      {"diagonal, half", 3.5f, -2.0f, 50.25f, 71.0f, 0.0f, 128},
      {"steep, faint", 30.0f, 80.0f, 31.0f, -10.0f, 17.5f, 3},
      {"far outside", -1e6f, 2e5f, 1e6f, 3.0f, 1e-2f, 200},
      {"not finite", nan, 0.0f, inf, 4.0f, nan, 77},
      {"centre on a pixel", 30.5f, 33.5f, 0.0f, 0.0f, 29.0f, 254},
      // Whole-number distances: pixels lie exactly on the circle, and groups
      // wholly outside it skip the square root.
      {"circle through pixel centres", 20.5f, 30.5f, 0.0f, 0.0f, 5.0f, 255},
      {"small circle, most groups outside", 45.25f, 8.75f, 0.0f, 0.0f, 6.1f, 128},
      {"radius whose square passes the float range", 30.0f, 30.0f, 0.0f, 0.0f, 3e19f, 255},
      {"negative radius", 30.0f, 30.0f, 0.0f, 0.0f, -4.0f, 255},
      {"infinite radius", 30.0f, 30.0f, 0.0f, 0.0f, inf, 255},
  };
  const Rgb start{250, 3, 128}, end{0, 255, 7};
  std::mt19937 rng(5);
  const Bytes layer = random_layer(61 * 67, rng);
  on_one_and_many_threads([&] {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      Bytes fast = layer, expected = layer;
      linear_gradient_pixels({fast.data(), 61, 67}, c.x1, c.y1, c.x2, c.y2, start, end, c.alpha);
      literal::linear_gradient({expected.data(), 61, 67}, c.x1, c.y1, c.x2, c.y2, start, end, c.alpha);
      EXPECT_EQ(fast, expected) << "linear";
      fast = layer, expected = layer;
      radial_gradient_pixels({fast.data(), 61, 67}, c.x1, c.y1, c.radius, start, end, c.alpha);
      literal::radial_gradient({expected.data(), 61, 67}, c.x1, c.y1, c.radius, start, end, c.alpha);
      EXPECT_EQ(fast, expected) << "radial";
    }
  });
}

// Each channel of each k x k block of the large image `flat` (small_w * k
// pixels wide), summed and divided by k * k, the remainder dropped.
Bytes average_blocks(const Bytes& flat, std::uint32_t small_w, std::uint32_t small_h, std::uint32_t k) {
  Bytes averaged(std::size_t{small_w} * small_h * 4);
  for (std::size_t y = 0; y < small_h; ++y) {
    for (std::size_t x = 0; x < small_w; ++x) {
      for (int c = 0; c < 4; ++c) {
        unsigned sum = 0;
        for (std::size_t j = 0; j < k; ++j) {
          for (std::size_t i = 0; i < k; ++i) sum += flat[((y * k + j) * small_w * k + x * k + i) * 4 + c];
        }
        averaged[(y * small_w + x) * 4 + c] = static_cast<std::uint8_t>(sum / (k * k));
      }
    }
  }
  return averaged;
}

TEST(FastPaths, FlattenEqualsTheLiteralComposite) {
  constexpr std::uint32_t w = 37, h = 71;
  std::mt19937 rng(9);
  std::vector<Bytes> pixels;
  for (int i = 0; i < 4; ++i) pixels.push_back(random_layer(w * h, rng));
  const float opacities[] = {1.0f, 0.5f, 0.25f, std::nanf("")};
  std::vector<LayerPixels> layers;
  std::vector<literal::Layer> visible;
  for (int i = 0; i < 4; ++i) {
    const bool shown = i != 2;
    layers.push_back({pixels[i].data(), opacities[i], shown});
    if (shown) visible.push_back({pixels[i].data(), opacities[i]});
  }
  const Bytes expected = literal::flatten(visible, w * h);
  on_one_and_many_threads([&] { EXPECT_EQ(flatten_layers(layers, w, h), expected); });

  // Layers no pixel can show through (alpha 0 from every byte) are left out,
  // at the bottom, between others, and all of them; 0.003 reaches alpha 1.
  struct Faint {
    float opacities[4];
  };
  for (const Faint& faint :
       {Faint{{0.0f, 0.5f, 0.001f, 1.0f}}, Faint{{0.001f, 0.0f, 0.0f, 0.0f}}, Faint{{0.0f, 0.003f, 0.25f, 0.0f}}}) {
    SCOPED_TRACE(testing::Message() << faint.opacities[0] << " " << faint.opacities[1] << " " << faint.opacities[2]
                                    << " " << faint.opacities[3]);
    std::vector<LayerPixels> faint_layers;
    std::vector<literal::Layer> faint_visible;
    for (int i = 0; i < 4; ++i) {
      faint_layers.push_back({pixels[i].data(), faint.opacities[i], true});
      faint_visible.push_back({pixels[i].data(), faint.opacities[i]});
    }
    const Bytes faint_expected = literal::flatten(faint_visible, w * h);
    on_one_and_many_threads([&] { EXPECT_EQ(flatten_layers(faint_layers, w, h), faint_expected); });
  }

  // Opaque layers hide what lies below them where every pixel of a run is
  // opaque: rows fully opaque, rows with one pixel short of it, at opacities
  // that keep alpha 255 (0.999) and that do not (0.99).
  struct Cover {
    float opacity;
    int covering;  // the layer made opaque
  };
  for (const Cover& cover : {Cover{1.0f, 3}, Cover{0.999f, 1}, Cover{0.99f, 1}, Cover{1.0f, 0}}) {
    SCOPED_TRACE(testing::Message() << "layer " << cover.covering << " opaque at " << cover.opacity);
    std::vector<Bytes> covered = pixels;
    Bytes& opaque = covered[cover.covering];
    for (std::size_t i = 3; i < opaque.size(); i += 4) opaque[i] = 255;
    // A pixel short of opaque in some rows (every run of a band holds one).
    for (std::uint32_t y = 5; y < h; y += 9) opaque[(std::size_t{y} * w + y % w) * 4 + 3] = 254;
    std::vector<LayerPixels> cover_layers;
    std::vector<literal::Layer> cover_visible;
    for (int i = 0; i < 4; ++i) {
      const float opacity = i == cover.covering ? cover.opacity : opacities[i];
      cover_layers.push_back({covered[i].data(), opacity, i != 2});
      if (i != 2) cover_visible.push_back({covered[i].data(), opacity});
    }
    const Bytes cover_expected = literal::flatten(cover_visible, w * h);
    on_one_and_many_threads([&] { EXPECT_EQ(flatten_layers(cover_layers, w, h), cover_expected); });
  }

  // Opaque patches of every length in every layer, so that the layer hiding
  // the rest changes within a run, at the edges of the pieces searched and
  // between them; flattened plainly, and averaged through a kept composite
  // of the layers under the top, filled and then read.
  {
    constexpr std::uint32_t k = 2, small_w = 45, small_h = 19;
    constexpr std::size_t count = std::size_t{small_w} * k * small_h * k;
    std::vector<Bytes> patched;
    std::uniform_int_distribution<std::size_t> length(1, 90);
    for (int i = 0; i < 4; ++i) {
      patched.push_back(random_layer(count, rng));
      for (std::size_t p = 0; p < count;) {
        const std::size_t run = std::min(length(rng), count - p);
        if (rng() % 2 == 0) {
          for (std::size_t q = p; q < p + run; ++q) patched.back()[q * 4 + 3] = 255;
        }
        p += run;
      }
    }
    const float patch_opacities[] = {1.0f, 1.0f, 0.5f, 1.0f};
    std::vector<LayerPixels> patch_layers;
    std::vector<literal::Layer> patch_visible;
    for (int i = 0; i < 4; ++i) {
      patch_layers.push_back({patched[i].data(), patch_opacities[i], true, static_cast<std::uint64_t>(i + 1)});
      patch_visible.push_back({patched[i].data(), patch_opacities[i]});
    }
    const Bytes flat = literal::flatten(patch_visible, count);
    const Bytes averaged = average_blocks(flat, small_w, small_h, k);
    on_one_and_many_threads([&] {
      EXPECT_EQ(flatten_layers(patch_layers, small_w * k, small_h * k), flat);
      CompositeBelowTop below_top;
      Bytes image;
      for (const char* round : {"filling the composite below", "reading it"}) {
        SCOPED_TRACE(round);
        flatten_layers_averaged_into(image, patch_layers, small_w, small_h, k, &below_top);
        EXPECT_EQ(image, averaged);
      }
    });
  }

  // Supersampled: the average of each k x k block of the flattened image, at
  // widths with and without pixels left over past the lanes.
  struct Case {
    std::uint32_t k, small_w, small_h;
  };
  for (const Case& size : {Case{2, 18, 35}, Case{4, 9, 17}, Case{2, 67, 5}, Case{4, 36, 3}, Case{3, 7, 4}}) {
    SCOPED_TRACE(testing::Message() << "k " << size.k << ", " << size.small_w << " x " << size.small_h);
    const std::uint32_t k = size.k, small_w = size.small_w, small_h = size.small_h;
    std::vector<Bytes> large;
    std::vector<LayerPixels> large_layers;
    std::vector<literal::Layer> large_visible;
    for (int i = 0; i < 4; ++i) large.push_back(random_layer(std::size_t{small_w} * k * small_h * k, rng));
    for (int i = 0; i < 4; ++i) {
      large_layers.push_back({large[i].data(), opacities[i], i != 2});
      if (i != 2) large_visible.push_back({large[i].data(), opacities[i]});
    }
    const Bytes averaged =
        average_blocks(literal::flatten(large_visible, std::size_t{small_w} * k * small_h * k), small_w, small_h, k);
    on_one_and_many_threads([&] { EXPECT_EQ(flatten_layers_averaged(large_layers, small_w, small_h, k), averaged); });
  }
}

TEST(FastPaths, BilinearLanesEqualTheScalarSample) {
  constexpr std::uint32_t w = 13, h = 9;
  std::mt19937 rng(13);
  const Bytes source = random_layer(w * h, rng);
  std::uniform_real_distribution<float> near(-3.0f, 16.0f);
  const float specials[] = {std::nanf(""), std::numeric_limits<float>::infinity(),
                            -1e30f,        1e30f,
                            -0.0f,         -1.0f,
                            -0.5f,         8.0f,
                            12.0f,         12.5f,
                            13.0f,         1e-30f};
  const auto check = [&](float sx, float sy) {
    const Rgba expected = sample_bilinear(source.data(), w, h, sx, sy);
    const std::uint32_t packed = sample_bilinear_lanes(source.data(), w, h, sx, sy);
    std::uint8_t bytes[4];
    std::memcpy(bytes, &packed, 4);
    const Rgba fast{bytes[0], bytes[1], bytes[2], bytes[3]};
    ASSERT_EQ(fast, expected) << sx << ", " << sy;
  };
  for (int i = 0; i < 100000; ++i) check(near(rng), near(rng));
  for (float sx : specials) {
    for (float sy : specials) check(sx, sy);
  }
}

TEST(FastPaths, TransformsEqualTheLiteralResampling) {
  constexpr std::uint32_t w = 45, h = 67;
  const float nan = std::nanf("");
  struct Case {
    const char* name;
    int kind;  // 0 translate (a, b), 1 rotate by a about (b, c), 2 scale by (a, b) about (c, d)
    float a, b, c, d;
  };
  const Case cases[] = {
      {"whole shift", 0, 10.0f, -7.0f, 0, 0},
      {"whole shift, negative zero", 0, -0.0f, 3.0f, 0, 0},
      {"no shift", 0, 0.0f, 0.0f, 0, 0},
      {"shift off the layer", 0, 45.0f, 0.0f, 0, 0},
      {"largest exact shift", 0, 8388608.0f, -8388608.0f, 0, 0},
      {"beyond the exact shifts", 0, 8388610.0f, 1.0f, 0, 0},
      {"huge shift", 0, 1e30f, -1e30f, 0, 0},
      {"fractional shift", 0, 10.5f, 20.25f, 0, 0},
      {"not a number", 0, nan, 2.0f, 0, 0},
      {"rotate 30", 1, 30.0f, 22.5f, 33.5f, 0},
      {"rotate 90", 1, 90.0f, 22.5f, 33.5f, 0},
      {"rotate -180 off centre", 1, -180.0f, 3.0f, 60.0f, 0},
      {"scale 1.5", 2, 1.5f, 1.5f, 22.5f, 33.5f},
      {"mirror", 2, -1.0f, 0.75f, 20.0f, 1.0f},
      {"scale to nothing", 2, 1e-7f, 1.0f, 0.0f, 0.0f},
      {"shrink to about half, a group's taps 31 and 32 columns apart", 2, 0.48f, 0.47f, 22.5f, 33.5f},
      {"across the whole-number lanes' reach", 0, 16777200.5f, -16777230.25f, 0, 0},
      {"rotate about a far centre", 1, 41.0f, 9e6f, -2e7f, 0},
  };
  std::mt19937 rng(17);
  const Bytes layer = random_layer(w * h, rng);
  on_one_and_many_threads([&] {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      Bytes expected = layer;
      const PixelView e{expected.data(), w, h};
      if (c.kind == 0) literal::translate(e, c.a, c.b);
      if (c.kind == 1) literal::rotate(e, c.b, c.c, c.a);
      if (c.kind == 2) literal::scale(e, c.c, c.d, c.a, c.b);
      const Bytes fast = transformed(layer, w, h, [&](ConstPixelView source, PixelView target) {
        if (c.kind == 0) translate_pixels(source, target, c.a, c.b);
        if (c.kind == 1) rotate_pixels(source, target, c.b, c.c, c.a);
        if (c.kind == 2) scale_pixels(source, target, c.c, c.d, c.a, c.b);
      });
      EXPECT_EQ(fast, expected);
    }
  });
}

// Whole shifts move rows in place, band by band, each band copying aside the
// rows it reads from beyond its edge, or copy them from a source: vertical
// offsets around the band heights, up to the height and past it, in both
// directions, with columns moved none, a few, and all the way off.
TEST(FastPaths, WholeShiftsEqualTheLiteralTranslate) {
  constexpr std::uint32_t w = 23, h = 300;
  std::mt19937 rng(29);
  const Bytes layer = random_layer(w * h, rng);
  const float dys[] = {0, 1, -1, 15, -16, 17, -40, 75, 150, -151, 299, -299, 300, -301};
  const float dxs[] = {0, 3, -3, 22, -23};
  // Band heights follow the number of threads and, with fewer bands for a
  // larger vertical offset, the offset: from 16 to the whole height.
  for (const unsigned threads : {1u, 2u, 5u, 0u}) {
    set_pixel_threads(threads);
    for (const float dy : dys) {
      for (const float dx : dxs) {
        SCOPED_TRACE(std::to_string(threads) + " threads, shift " + std::to_string(dx) + ", " + std::to_string(dy));
        Bytes in_place = layer, expected = layer;
        shift_whole_pixels({in_place.data(), w, h}, dx, dy);
        literal::translate({expected.data(), w, h}, dx, dy);
        ASSERT_EQ(in_place, expected);
        const auto shift = [&](ConstPixelView source, PixelView target) { translate_pixels(source, target, dx, dy); };
        ASSERT_EQ(transformed(layer, w, h, shift), expected);
      }
    }
  }
  set_pixel_threads(0);
}

// Flips run band by band, in place and from a source: odd and even sides,
// one row or column, on one thread and on several, against a pixel-by-pixel
// mirror.
TEST(FastPaths, FlipsMirrorEveryPixel) {
  std::mt19937 rng(31);
  for (const auto& [w, h] : {std::pair{1u, 1u}, {1u, 40u}, {40u, 1u}, {37u, 51u}, {64u, 64u}}) {
    const Bytes layer = random_layer(std::size_t{w} * h, rng);
    Bytes rows_flipped = layer, columns_flipped = layer;
    literal::flip({rows_flipped.data(), w, h}, true);
    literal::flip({columns_flipped.data(), w, h}, false);
    for (const unsigned threads : {1u, 3u, 0u}) {
      SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h) + ", " + std::to_string(threads) + " threads");
      set_pixel_threads(threads);
      Bytes fast = layer;
      flip_rows({fast.data(), w, h});
      EXPECT_EQ(fast, rows_flipped);
      fast = layer;
      flip_columns({fast.data(), w, h});
      EXPECT_EQ(fast, columns_flipped);
      const auto rows = [](ConstPixelView source, PixelView target) { flip_rows(source, target); };
      const auto columns = [](ConstPixelView source, PixelView target) { flip_columns(source, target); };
      EXPECT_EQ(transformed(layer, w, h, rows), rows_flipped);
      EXPECT_EQ(transformed(layer, w, h, columns), columns_flipped);
    }
  }
  set_pixel_threads(0);
}

// Clips and masks run band by band, each band on its own rows (a polygon
// clip sweeping its edges from its first row): one thread and several give
// the same pixels.
TEST(FastPaths, ClipsAndMasksAreTheSameOnAnyNumberOfThreads) {
  constexpr std::uint32_t w = 37, h = 151;
  std::mt19937 rng(37);
  const Bytes layer = random_layer(std::size_t{w} * h, rng), mask = random_layer(std::size_t{w} * h, rng);
  const DecodedImage image{5, 7, random_layer(5 * 7, rng)};
  std::vector<StrokePoint> star;
  for (int i = 0; i < 11; ++i) {
    const float angle = static_cast<float>(i) * 4.0f * 3.14159265f / 11.0f;
    star.push_back({18.0f + 30.0f * std::cos(angle), 75.0f + 70.0f * std::sin(angle)});
  }
  struct Case {
    const char* name;
    std::function<void(PixelView)> apply;
  };
  const Case cases[] = {
      {"rect", [](PixelView p) { clip_rect_pixels(p, 3.5f, 10.0f, 30.0f, 120.0f, 0.0f); }},
      {"rounded rect", [](PixelView p) { clip_rect_pixels(p, 3.5f, 10.0f, 30.0f, 120.0f, 9.0f); }},
      {"ellipse", [](PixelView p) { clip_ellipse_pixels(p, 18.0f, 70.0f, 15.0f, 66.0f); }},
      {"flat ellipse", [](PixelView p) { clip_ellipse_pixels(p, 18.0f, 70.0f, 15.0f, 0.0f); }},
      {"star", [&](PixelView p) { clip_polygon_pixels(p, star); }},
      {"image", [&](PixelView p) { mask_image_pixels(p, image, 2.0f, 9.0f, 30.0f, 130.0f, false); }},
      {"image inverted", [&](PixelView p) { mask_image_pixels(p, image, 2.0f, 9.0f, 30.0f, 130.0f, true); }},
      {"layer", [&](PixelView p) { mask_layer_pixels(p, mask.data(), false); }},
      {"layer inverted", [&](PixelView p) { mask_layer_pixels(p, mask.data(), true); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set_pixel_threads(1);
    Bytes alone = layer;
    c.apply({alone.data(), w, h});
    for (const unsigned threads : {3u, 0u}) {
      set_pixel_threads(threads);
      Bytes shared = layer;
      c.apply({shared.data(), w, h});
      EXPECT_EQ(shared, alone) << threads << " threads";
    }
  }
  set_pixel_threads(0);
}

// The masks against their literal routines in every lane set: layers of
// random pixels (their alphas 0 and 255 among them), rectangles inside, over
// the edges, beyond the layer, of no or negative size, inverted or not; the
// layer's own alpha as its mask.
TEST(FastPaths, MasksEqualTheLiteralRoutines) {
  constexpr std::uint32_t w = 45, h = 29;
  on_every_lane_path([] {
    std::mt19937 rng(4242);
    std::uniform_real_distribution<float> place(-20.0f, 60.0f), side(-5.0f, 70.0f);
    for (int trial = 0; trial < 60; ++trial) {
      SCOPED_TRACE(trial);
      Bytes layer = random_layer(std::size_t{w} * h, rng);
      for (std::size_t i = 3; i < layer.size(); i += 16) layer[i] = i % 32 == 3 ? 0 : 255;
      const Bytes mask = random_layer(std::size_t{w} * h, rng);
      const auto iw = static_cast<std::uint32_t>(1 + rng() % 9), ih = static_cast<std::uint32_t>(1 + rng() % 9);
      const DecodedImage image{iw, ih, random_layer(std::size_t{iw} * ih, rng)};
      const float x = place(rng), y = place(rng), width = trial % 10 == 0 ? 0.0f : side(rng), height = side(rng);
      const bool invert = trial % 2 == 1;
      Bytes fast = layer, literal_bytes = layer;
      mask_image_pixels({fast.data(), w, h}, image, x, y, width, height, invert);
      literal::mask_image({literal_bytes.data(), w, h}, image, x, y, width, height, invert);
      ASSERT_EQ(fast, literal_bytes) << "image at " << x << ", " << y << " size " << width << " x " << height;
      fast = layer, literal_bytes = layer;
      mask_layer_pixels({fast.data(), w, h}, mask.data(), invert);
      literal::mask_layer({literal_bytes.data(), w, h}, mask.data(), invert);
      ASSERT_EQ(fast, literal_bytes);
      fast = layer, literal_bytes = layer;
      mask_layer_pixels({fast.data(), w, h}, fast.data(), invert);
      literal::mask_layer({literal_bytes.data(), w, h}, literal_bytes.data(), invert);
      ASSERT_EQ(fast, literal_bytes);
    }
  });
}

TEST(FastPaths, RandomTurnsAndScalesEqualTheLiteralResampling) {
  // Points inside, on the border and off the layer in every lane set, with
  // widths that leave every length of the last group. Every other round has
  // only bytes 0 and 255: mixes of four 255 taps land at 255 or a rounding
  // above it, the top of what the mix's rounding meets.
  std::mt19937 rng(23);
  std::uniform_real_distribution<float> angle(-360.0f, 360.0f), centre(-20.0f, 60.0f), factor(-3.0f, 3.0f);
  for (int round = 0; round < 24; ++round) {
    const auto w = static_cast<std::uint32_t>(17 + rng() % 40), h = static_cast<std::uint32_t>(5 + rng() % 30);
    Bytes layer = random_layer(std::size_t{w} * h, rng);
    if (round % 2 == 1) {
      for (std::uint8_t& b : layer) b = b < 64 ? 0 : 255;
    }
    const float a = angle(rng), cx = centre(rng), cy = centre(rng), sx = factor(rng), sy = factor(rng);
    on_every_lane_path([&] {
      SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h) + ", round " + std::to_string(round));
      Bytes expected = layer;
      literal::rotate({expected.data(), w, h}, cx, cy, a);
      const auto rotate = [&](ConstPixelView source, PixelView target) { rotate_pixels(source, target, cx, cy, a); };
      EXPECT_EQ(transformed(layer, w, h, rotate), expected) << "rotate " << a;
      expected = layer;
      literal::scale({expected.data(), w, h}, cx, cy, sx, sy);
      const auto scale = [&](ConstPixelView source, PixelView target) { scale_pixels(source, target, cx, cy, sx, sy); };
      EXPECT_EQ(transformed(layer, w, h, scale), expected) << "scale " << sx << ", " << sy;
      expected = layer;
      literal::translate({expected.data(), w, h}, cx / 3.0f, cy / 7.0f);
      const auto translate = [&](ConstPixelView source, PixelView target) {
        translate_pixels(source, target, cx / 3.0f, cy / 7.0f);
      };
      EXPECT_EQ(transformed(layer, w, h, translate), expected) << "translate";
    });
  }
}

// Moved and scaled rows go in pairs that share the source rows they both
// read: pairs reading the same two rows, three rows going down (a move, an
// enlargement) and going up (a mirror), and four (a reduction, row by row),
// next to the image's edges, where the last rows' windows would pass the
// image's end, over widths below one group and with every length of the
// last group, odd heights leaving one row, and points no lane holds.
TEST(FastPaths, RowPairsEqualTheLiteralResampling) {
  const float nan = std::nanf("");
  struct Case {
    std::uint32_t w, h;
    bool scale;  // by (a, b) about (c, d), else a move by (a, b)
    float a, b, c, d;
  };
  const Case cases[] = {
      {45, 30, false, 10.25f, 3.5f, 0, 0},       {45, 31, false, -0.75f, -0.5f, 0, 0},
      {45, 30, false, 0.5f, 29.5f, 0, 0},        {45, 30, false, -3.5f, -28.75f, 0, 0},
      {1, 9, false, 0.25f, 0.5f, 0, 0},          {2, 9, false, 0.0f, 0.5f, 0, 0},
      {33, 1, false, 0.5f, 0.25f, 0, 0},         {17, 2, false, 0.5f, -0.25f, 0, 0},
      {20, 3, false, -0.5f, -0.5f, 0, 0},        {31, 5, false, 0.1f, 0.3f, 0, 0},
      {45, 30, true, 1.5f, 1.5f, 22.5f, 15.0f},  {45, 30, true, 2.0f, 3.0f, 0.0f, 0.0f},
      {45, 30, true, 1.0f, -1.5f, 20.0f, 14.5f}, {45, 30, true, -2.5f, -1.0f, 30.0f, 0.0f},
      {45, 30, true, 0.4f, 0.45f, 10.0f, 3.0f},  {64, 33, true, 1.01f, 0.99f, 63.0f, 32.0f},
      {19, 6, true, 7.0f, 7.0f, 18.5f, 5.5f},    {45, 30, false, 0.5f, nan, 0, 0},
      {45, 30, true, 1.5f, 1e30f, 10.0f, 10.0f}, {45, 30, false, 3e6f + 0.5f, 0.25f, 0, 0},
  };
  std::mt19937 rng(41);
  for (const Case& c : cases) {
    const Bytes layer = random_layer(std::size_t{c.w} * c.h, rng);
    Bytes expected = layer;
    const PixelView e{expected.data(), c.w, c.h};
    if (c.scale) {
      literal::scale(e, c.c, c.d, c.a, c.b);
    } else {
      literal::translate(e, c.a, c.b);
    }
    on_every_lane_path([&] {
      SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h) + (c.scale ? " scale " : " move ") +
                   std::to_string(c.a) + ", " + std::to_string(c.b));
      EXPECT_EQ(transformed(layer, c.w, c.h,
                            [&](ConstPixelView source, PixelView target) {
                              if (c.scale) {
                                scale_pixels(source, target, c.c, c.d, c.a, c.b);
                              } else {
                                translate_pixels(source, target, c.a, c.b);
                              }
                            }),
                expected);
    });
  }
}

// Moves by whole multiples of 2^-p and 2^-q with p + q <= 8 mix their taps
// in whole numbers. Every such pair of fractions, over a layer with bytes
// 0 and 255 in half its pixels (mixes landing on a half, at the top of the
// range); then offsets of either sign, on and off the image, fractions of
// more bits (which take the float mix) and offsets too large for x - a to
// be exact at every column.
TEST(FastPaths, MovesByBinaryFractionsEqualTheLiteralTranslate) {
  constexpr std::uint32_t w = 40, h = 6;
  std::mt19937 rng(43);
  Bytes layer = random_layer(w * h, rng);
  for (std::size_t i = 0; i < layer.size() / 2; ++i) layer[i] = layer[i] < 128 ? 0 : 255;
  const auto check = [&](float a, float b) {
    Bytes expected = layer;
    literal::translate({expected.data(), w, h}, a, b);
    const auto move = [&](ConstPixelView source, PixelView target) { translate_pixels(source, target, a, b); };
    ASSERT_EQ(transformed(layer, w, h, move), expected) << "move by " << a << ", " << b;
  };
  on_every_lane_path([&] {
    for (int p = 0; p <= 8; ++p) {
      for (int q = 0; p + q <= 8; ++q) {
        for (int m = 0; m < 1 << p; ++m) {
          for (int n = 0; n < 1 << q; ++n) {
            check(std::ldexp(static_cast<float>(m), -p) - 3.0f, 2.0f - std::ldexp(static_cast<float>(n), -q));
          }
        }
      }
    }
    const float offsets[] = {0.5f, -0.5f, 0.25f, -20.25f, 7.125f, -0.0078125f, 39.5f, 65530.5f, 1.0f / 512, 0.1f};
    for (const float a : offsets) {
      for (const float b : offsets) check(a, b);
    }
  });
}

// Turned layers go by tiles wider and taller than the layers above, each
// fetching its taps from a copy of the patch of the layer it reads: rows
// that end inside a tile and groups cut at its edge, tiles cut at the
// layer's foot, turns whose rows cross many source rows and few (one, where
// windows take the taps out of the copy), centres on and off the layer, with
// the taps of each group fetched while the group before it mixes.
TEST(FastPaths, TurnsOfLayersWiderThanATileEqualTheLiteralResampling) {
  struct Case {
    std::uint32_t w, h;
    float degrees, cx, cy;
  };
  const Case cases[] = {
      {300, 70, 30.0f, 150.0f, 35.0f},    {300, 70, -3.0f, 10.5f, 60.0f},     {300, 70, 135.0f, 299.0f, 0.0f},
      {300, 70, 271.5f, -40.0f, 90.0f},   {300, 200, 0.2f, 150.0f, 100.0f},   {257, 131, -73.5f, 128.5f, 65.5f},
      {131, 300, 89.9f, 65.0f, 150.0f},   {131, 300, 180.5f, 65.5f, 150.5f},  {300, 200, -17.0f, 400.0f, -90.0f},
  };
  std::mt19937 rng(31);
  for (const Case& c : cases) {
    const Bytes layer = random_layer(std::size_t{c.w} * c.h, rng);
    Bytes expected = layer;
    literal::rotate({expected.data(), c.w, c.h}, c.cx, c.cy, c.degrees);
    on_one_and_many_threads([&] {
      SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h) + ", rotate " + std::to_string(c.degrees));
      const auto rotate = [&](ConstPixelView source, PixelView target) {
        rotate_pixels(source, target, c.cx, c.cy, c.degrees);
      };
      EXPECT_EQ(transformed(layer, c.w, c.h, rotate), expected);
    });
  }
}

// The shadow's silhouette and its blend over the layer run in bands of rows;
// offsets either way and past the layer, hard and blurred edges.
TEST(FastPaths, ShadowEqualsTheLiteralOne) {
  struct Case {
    std::uint32_t w, h;
    std::int32_t dx, dy;
    float blur_radius, opacity;
  };
  const Case cases[] = {{67, 45, 3, -2, 0.0f, 1.0f},  {300, 130, -9, 14, 2.3f, 0.37f}, {130, 300, 0, 0, 9.0f, 0.8f},
                        {90, 70, 500, 7, 4.0f, 1.0f}, {70, 90, -40, -95, 0.5f, 0.6f}};
  const Rgb colour{20, 140, 230};
  std::mt19937 rng(41);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h) + ", offset " + std::to_string(c.dx) + ", " +
                 std::to_string(c.dy));
    const Bytes layer = random_layer(std::size_t{c.w} * c.h, rng);
    Bytes expected = layer;
    literal::shadow({expected.data(), c.w, c.h}, c.dx, c.dy, c.blur_radius, colour, c.opacity);
    on_one_and_many_threads([&] {
      Bytes fast = layer;
      shadow_pixels({fast.data(), c.w, c.h}, c.dx, c.dy, c.blur_radius, colour, c.opacity);
      EXPECT_EQ(fast, expected);
    });
  }
}

// Each pixel gathers the updates of its sources in the order the literal
// round scatters them, the inner ones of each row in lanes: seeded layers of
// few alpha levels (so neighbours often tie or differ by little), with
// transparent holes, at several strengths and sizes (rows too short for
// lanes, and rows ending in every part of a group), over odd and even
// numbers of rounds (the last written to either of the two buffers), in
// every lane set, on one thread and on several.
TEST(FastPaths, DiffuseRoundsEqualTheLiteralRounds) {
  std::mt19937 rng(41);
  const std::uint8_t alphas[] = {0, 0, 1, 2, 60, 61, 128, 200, 254, 255};
  for (const auto& [w, h] : {std::pair{3u, 3u}, {4u, 7u}, {5u, 5u}, {33u, 70u}, {70u, 33u}, {131u, 12u}}) {
    std::vector<std::uint8_t> layer(std::size_t{w} * h * 4);
    for (std::size_t i = 0; i < layer.size(); ++i) {
      layer[i] = i % 4 == 3 ? alphas[rng() % std::size(alphas)] : static_cast<std::uint8_t>(rng());
    }
    for (const float k : {0.25f, 0.2f, 0.0125f, 0.0f}) {
      for (const std::uint32_t rounds : {1u, 2u, 3u}) {
        std::vector<std::uint8_t> expected = layer;
        literal::diffuse({expected.data(), w, h}, rounds, k);
        on_one_and_many_threads([&] {
          SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + ", k " + std::to_string(k) + ", " +
                       std::to_string(rounds) + " rounds");
          std::vector<std::uint8_t> gathered = layer;
          diffuse_pixels({gathered.data(), w, h}, rounds, k);
          EXPECT_EQ(gathered, expected);
        });
      }
    }
  }
}

// The shadow's lanes against the pixel-by-pixel shadow, in every lane set:
// every alpha under shadow values at and around the threshold, around the
// points where their alpha byte rounds up, at 0 and 1, and at random, with
// random colours, in rows that end in every part of a group.
TEST(FastPaths, ShadowRowsMatchThePixelByPixelShadow) {
  std::vector<float> values = {0.0f, -0.0f, 1.0f, 1e-30f, 0.5f, std::nextafter(1.0f, 2.0f)};
  for (const float edge : {kShadowThreshold, 0.5f / 255.0f, 1.5f / 255.0f}) {
    values.insert(values.end(), {edge, std::nextafter(edge, 0.0f), std::nextafter(edge, 1.0f)});
  }
  for (int k = 0; k < 255; ++k) {
    const float half = (static_cast<float>(k) + 0.5f) / 255.0f;
    values.insert(values.end(), {half, std::nextafter(half, 0.0f), std::nextafter(half, 1.0f)});
  }
  std::mt19937 rng(43);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (int k = 0; k < 200; ++k) values.push_back(unit(rng));
  const Rgb shades[] = {{0, 0, 0}, {255, 255, 255}, {20, 140, 230}};
  on_every_lane_path([&] {
    for (const Rgb& shade : shades) {
      const std::uint32_t packed = std::uint32_t{shade.r} | std::uint32_t{shade.g} << 8 | std::uint32_t{shade.b} << 16;
      for (int alpha = 0; alpha < 256; ++alpha) {
        const std::size_t count = values.size() - static_cast<std::size_t>(alpha % 17);
        Bytes row(count * 4);
        for (std::size_t i = 0; i < count; ++i) {
          for (std::size_t c = 0; c < 3; ++c) row[i * 4 + c] = static_cast<std::uint8_t>(rng());
          row[i * 4 + 3] = static_cast<std::uint8_t>(alpha);
        }
        Bytes expected = row;
        for (std::size_t i = 0; i < count; ++i) shadow_pixel(&expected[i * 4], values[i], shade);
        pixel_kernels().shadow_under(row.data(), values.data(), count, packed, kShadowThreshold);
        ASSERT_EQ(row, expected) << "alpha " << alpha;
      }
    }
  });
}

// A layer's sides and a blur radius.
struct BlurCase {
  std::uint32_t w, h;
  float radius;
};

TEST(FastPaths, BlurEqualsTheLiteralBoxPasses) {
  // Widths and heights around the groups of rows and bands of columns the
  // passes work in; radii from 1 to wider than the layer. Most layers blur
  // in the streamed pipelines: heights off their groups of rows, widths off
  // whole vectors and off the strips of columns the passes hand on, radii
  // wider than a row and wider than a strip. Wide layers of few rows for
  // the rows the pipelines keep blur plane by plane.
  const BlurCase cases[] = {{1, 1, 1.0f},      {3, 70, 0.5f},     {67, 9, 2.0f},       {130, 17, 8.0f},
                            {64, 8, 3.6f},     {9, 131, 300.0f},  {1, 25000, 3.0f},    {37, 1400, 1.0f},
                            {6, 5200, 9.0f},   {130, 1000, 7.6f}, {257, 900, 2.49f},   {20, 2800, 21.5f},
                            {300, 2000, 3.0f}, {17, 3000, 16.0f}, {270, 7800, 257.0f}, {2000, 240, 100.0f},
                            {5000, 120, 8.0f}};
  ASSERT_TRUE(blur_streams(67, 9, 2));
  ASSERT_FALSE(blur_streams(2000, 240, 100));
  ASSERT_FALSE(blur_streams(5000, 120, 8));
  std::mt19937 rng(19);
  on_one_and_many_threads([&] {
    for (const BlurCase& c : cases) {
      SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
      const Bytes layer = random_layer(std::size_t{c.w} * c.h, rng);
      Bytes fast = layer, expected = layer;
      blur_pixels({fast.data(), c.w, c.h}, c.radius);
      literal::blur({expected.data(), c.w, c.h}, c.radius);
      EXPECT_EQ(fast, expected);
    }
  });
}

// A plane of floats (a shadow's) blurs in place through one streamed
// pipeline where its scratch is no larger than a pass-to-pass plane, else
// plane by plane; to the bit either way, with values of every size.
TEST(FastPaths, PlaneBlurEqualsTheLiteralBoxPasses) {
  const BlurCase cases[] = {{1, 1, 1.0f},      {3, 70, 0.5f},       {67, 9, 2.0f},     {130, 17, 8.0f},
                            {9, 131, 300.0f},  {37, 1400, 1.0f},    {130, 1000, 7.6f}, {20, 2800, 21.5f},
                            {300, 2000, 3.0f}, {2000, 240, 100.0f}, {5000, 120, 8.0f}, {1, 50000, 30000.0f}};
  ASSERT_TRUE(plane_blur_streams(300, 2000, 3));
  ASSERT_FALSE(plane_blur_streams(1, 50000, 30000));
  std::mt19937 rng(41);
  for (const BlurCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h) + ", radius " + std::to_string(c.radius));
    std::vector<float> values(std::size_t{c.w} * c.h);
    for (float& v : values) v = std::ldexp(static_cast<float>(rng() % 1000), static_cast<int>(rng() % 40) - 20);
    std::vector<float> reference = values;
    literal::box_blur_plane(reference, c.w, c.h, c.radius);
    on_one_and_many_threads([&] {
      std::vector<float> plane = values;
      box_blur_plane(plane, c.w, c.h, c.radius);
      EXPECT_EQ(0, std::memcmp(plane.data(), reference.data(), plane.size() * sizeof(float)));
    });
  }
}

// The streamed pipeline moves its rows onto cache lines wherever its scratch
// starts; each channel comes out the same from every start within a line.
TEST(FastPaths, StreamedBlurIsTheSameWhereverItsScratchStarts) {
  constexpr std::uint32_t w = 70, h = 300;
  constexpr std::uint64_t b = 5;
  std::mt19937 rng(23);
  const Bytes layer = random_layer(std::size_t{w} * h, rng);
  Bytes expected = layer;
  literal::blur({expected.data(), w, h}, static_cast<float>(b));
  on_every_lane_path([&] {
    for (std::size_t offset = 0; offset < 16; ++offset) {
      SCOPED_TRACE("scratch " + std::to_string(offset) + " floats into a line");
      std::vector<float> scratch(streamed_blur_scratch(w, h, b) + offset);
      for (int c = 0; c < 4; ++c) {
        Bytes plane(std::size_t{w} * h), want(plane.size());
        blur_channel_streamed(layer.data(), c, plane.data(), w, h, b, scratch.data() + offset);
        for (std::size_t i = 0; i < want.size(); ++i) want[i] = expected[i * 4 + static_cast<std::size_t>(c)];
        EXPECT_EQ(plane, want) << "channel " << c;
      }
    }
  });
}

// The two halves of a channel's pipeline meet in a ring of rows. On one
// thread the first half fills the ring as far as it may before the second
// half runs; on two they run at once, waiting for each other. Layers many
// times the ring's height wrap it again and again; a short one fits in it.
TEST(FastPaths, StreamedBlurHalvesMeetInTheirRingOnOneThreadOrTwo) {
  struct Case {
    std::uint32_t w, h;
    std::uint64_t b;
  };
  const Case cases[] = {{40, 2000, 1}, {33, 1500, 7}, {129, 700, 16}, {16, 3000, 40}, {50, 90, 3}};
  std::mt19937 rng(29);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h) + ", b " + std::to_string(c.b));
    const Bytes layer = random_layer(std::size_t{c.w} * c.h, rng);
    Bytes expected = layer;
    literal::blur({expected.data(), c.w, c.h}, static_cast<float>(c.b));
    std::vector<float> scratch(streamed_blur_scratch(c.w, c.h, c.b));
    const int channel = static_cast<int>(rng() % 4);
    Bytes want(std::size_t{c.w} * c.h);
    for (std::size_t i = 0; i < want.size(); ++i) want[i] = expected[i * 4 + static_cast<std::size_t>(channel)];
    on_one_and_many_threads([&] {
      // Threads meet at other rows each time.
      for (int round = 0; round < 3; ++round) {
        Bytes plane(want.size());
        blur_channel_streamed(layer.data(), channel, plane.data(), c.w, c.h, c.b, scratch.data());
        EXPECT_EQ(plane, want) << "channel " << channel;
      }
    });
  }
}

// A row's first horizontal pass takes the differences of its prefix sums
// while those stay exact in floats; a row long and bright enough for its
// sums to pass 2^24 takes the running sums instead, on every lane set.
TEST(FastPaths, StreamedBlurOfRowsPastExactWholeSums) {
  constexpr std::uint32_t w = 70000, h = 20;
  constexpr std::uint64_t b = 3;
  std::mt19937 rng(37);
  Bytes layer(std::size_t{w} * h * 4);
  for (std::uint8_t& byte : layer) byte = static_cast<std::uint8_t>(240 + rng() % 16);
  Bytes expected = layer;
  literal::blur({expected.data(), w, h}, static_cast<float>(b));
  std::vector<float> scratch(streamed_blur_scratch(w, h, b));
  Bytes want(std::size_t{w} * h);
  for (std::size_t i = 0; i < want.size(); ++i) want[i] = expected[i * 4 + 1];
  on_every_lane_path([&] {
    Bytes plane(want.size());
    blur_channel_streamed(layer.data(), 1, plane.data(), w, h, b, scratch.data());
    EXPECT_EQ(plane, want);
  });
}

TEST(RowPool, EveryRowOnceWhateverTheBands) {
  struct Case {
    std::size_t rows, rows_per_band;
  };
  const Case cases[] = {{0, 1}, {1, 1}, {7, 1}, {1000, 3}, {1000, 2000}, {5, 0}};
  on_one_and_many_threads([&] {
    for (const Case& c : cases) {
      std::vector<int> visits(c.rows, 0);
      parallel_rows(c.rows, c.rows_per_band, [&](std::size_t begin, std::size_t end) {
        // A nested call runs on the calling thread.
        parallel_rows(end - begin, 1, [&](std::size_t b, std::size_t e) {
          for (std::size_t y = begin + b; y < begin + e; ++y) ++visits[y];
        });
      });
      EXPECT_EQ(visits, std::vector<int>(c.rows, 1)) << c.rows << " rows";
    }
  });
}

TEST(RowPool, AnExceptionOfABandReachesTheCaller) {
  on_one_and_many_threads([&] {
    EXPECT_THROW(parallel_rows(1000, 1,
                               [](std::size_t begin, std::size_t end) {
                                 if (begin <= 500 && 500 < end) throw std::bad_alloc();
                               }),
                 std::bad_alloc);
    // The pool serves the next caller as before.
    std::atomic<std::size_t> rows{0};
    parallel_rows(1000, 1, [&](std::size_t begin, std::size_t end) { rows += end - begin; });
    EXPECT_EQ(rows.load(), 1000u);
  });
}

// A thread with a stop token (a helper whose work may be thrown away) runs a
// loop alone in pieces of whole bands: every row once while the token stays
// false, no band after it turns true, and the rest on the pool once its share
// token lets it.
TEST(RowPool, AStoppableLoopStopsOrSpreadsBetweenItsPieces) {
  struct Case {
    const char* name;
    bool stop_at_first_piece, share_at_first_piece, stopped_before;
  };
  const Case cases[] = {{"runs to the end", false, false, false},
                        {"stopped after its first piece", true, false, false},
                        {"hurried after its first piece", false, true, false},
                        {"stopped before it starts", false, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<bool> share{false}, stop{c.stopped_before};
    std::vector<int> visits(1000, 0);
    bool stopped = false;
    std::thread([&] {
      keep_pixel_loops_on_this_thread_until(&share);
      stop_pixel_loops_on_this_thread_when(&stop);
      try {
        parallel_rows(visits.size(), 10, [&](std::size_t begin, std::size_t end) {
          for (std::size_t y = begin; y < end; ++y) ++visits[y];
          if (begin == 0) {
            stop = stop || c.stop_at_first_piece;
            share = c.share_at_first_piece;
          }
        });
      } catch (const PixelLoopsStopped&) {
        stopped = true;
      }
    }).join();
    const auto visited = static_cast<std::size_t>(std::count(visits.begin(), visits.end(), 1));
    EXPECT_EQ(std::count_if(visits.begin(), visits.end(), [](int n) { return n > 1; }), 0);
    EXPECT_EQ(stopped, c.stop_at_first_piece || c.stopped_before);
    if (c.stopped_before) {
      EXPECT_EQ(visited, 0u);
    } else if (c.stop_at_first_piece) {
      // One piece: a whole number of bands, fewer than all.
      EXPECT_GT(visited, 0u);
      EXPECT_LT(visited, visits.size());
      EXPECT_EQ(std::count(visits.begin(), visits.begin() + static_cast<std::ptrdiff_t>(visited), 1),
                static_cast<std::ptrdiff_t>(visited));
    } else {
      EXPECT_EQ(visited, visits.size());
    }
  }
}

}  // namespace
}  // namespace tessaryn
