/*
 * Holds the layer compositor to worked numbers and to slower restatements of the same blend. It
 * checks single pixels through composite_pixels with an alpha table made from an opacity, and
 * picture rows blended in lanes against blend_image_pixel. It checks flattening bottom-first with
 * hidden layers skipped, and block averaging of a k-times larger flatten. It also checks that a
 * CompositeBelowTop kept across calls gives the same image as a fresh flatten. Tests whose result
 * depends on the lane set run their bodies under on_every_lane_path.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <random>
#include <vector>

#include "tessaryn/raster/composite.hpp"
#include "lane_paths.hpp"

namespace tessaryn {
namespace {

using Pixel = std::array<std::uint8_t, 4>;

// The table is rebuilt from the opacity on each call; dst is a by-value copy, so the blended copy
// is returned and the caller's pixel is untouched.
Pixel composite_one(Pixel dst, Pixel src, float opacity) {
  composite_pixels(dst.data(), src.data(), 1, layer_alpha_table(opacity));
  return dst;
}

TEST(Composite, WorkedExamples) {
  struct Case {
    const char* name;
    Pixel src;
    float opacity;
    Pixel dst;
    Pixel expected;
  };
  // The half red over half blue case traced through reference below: t = da = 128/255 ≈ 0.502, so
  // w = 0.498·0.502 + 0.502 ≈ 0.752 and alpha 191.75 rounds to 192. Red is 0.502/0.752·255 ≈
  // 170.2, giving 170. Blue is 0.25/0.752·255 ≈ 84.8, giving 85.
  const Case cases[] = {
      {"alpha round(127.5) = 128", {255, 0, 0, 255}, 0.5f, {0, 0, 0, 0}, {255, 0, 0, 128}},
      {"half black over white", {0, 0, 0, 128}, 1.0f, {255, 255, 255, 255}, {127, 127, 127, 255}},
      {"quarter red over white", {255, 0, 0, 255}, 0.25f, {255, 255, 255, 255}, {255, 191, 191, 255}},
      {"half red over half blue", {255, 0, 0, 128}, 1.0f, {0, 0, 255, 128}, {170, 0, 85, 192}},
      {"alpha 0 leaves the pixel", {9, 9, 9, 0}, 1.0f, {1, 2, 3, 4}, {1, 2, 3, 4}},
      {"opacity 0 contributes nothing", {9, 9, 9, 255}, 0.0f, {1, 2, 3, 4}, {1, 2, 3, 4}},
      {"opacity NaN counts as 0", {9, 9, 9, 255}, std::nanf(""), {1, 2, 3, 4}, {1, 2, 3, 4}},
      {"opacity above 1 counts as 1", {9, 8, 7, 255}, 1.5f, {1, 2, 3, 4}, {9, 8, 7, 255}},
      {"opacity below 0 counts as 0", {9, 8, 7, 255}, -1.0f, {1, 2, 3, 4}, {1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(composite_one(c.dst, c.src, c.opacity), c.expected);
  }
}

// The general formula, term by term, to hold the shortcuts against.
Pixel reference(Pixel dst, Pixel src, std::uint8_t a) {
  // Straight-alpha source-over. t is the source alpha as a fraction and w the resulting alpha t +
  // (1 − t)·da. Each colour is the alpha-weighted mix divided by w, so it stays unpremultiplied.
  // When t > 0, w ≥ t, so the division never meets zero; a zero source alpha returns dst
  // unchanged.
  const float t = static_cast<float>(a) / 255.0f;
  if (t <= 0.0f) return dst;
  const float da = static_cast<float>(dst[3]) / 255.0f;
  const float v = 1.0f - t;
  const float w = v * da + t;
  Pixel out{};
  for (int c = 0; c < 3; ++c) {
    const float value = (static_cast<float>(dst[c]) / 255.0f * da * v + static_cast<float>(src[c]) / 255.0f * t) / w * 255.0f;
    // Clamping before the cast keeps it in range. std::round takes halves away from zero, so 127.5
    // becomes 128.
    out[c] = static_cast<std::uint8_t>(std::round(std::fminf(std::fmaxf(value, 0.0f), 255.0f)));
  }
  out[3] = static_cast<std::uint8_t>(std::round(std::fminf(std::fmaxf(w * 255.0f, 0.0f), 255.0f)));
  return out;
}

// With source alpha 255, t = 1 and v = 0, so the formula reduces to the source colours at alpha
// 255. Destination bytes step by 5 from 0 to 255, 52 values per source byte, and destination alpha
// 0 is among them.
TEST(Composite, OpaqueShortcutMatchesTheFormulaForEveryByte) {
  for (int cs = 0; cs < 256; ++cs) {
    for (int d = 0; d < 256; d += 5) {
      const Pixel src{static_cast<std::uint8_t>(cs), static_cast<std::uint8_t>(255 - cs), static_cast<std::uint8_t>(cs / 2), 255};
      const Pixel dst{static_cast<std::uint8_t>(d), static_cast<std::uint8_t>(cs), static_cast<std::uint8_t>(255 - d), static_cast<std::uint8_t>(d)};
      ASSERT_EQ(composite_one(dst, src, 1.0f), reference(dst, src, 255)) << cs << " " << d;
    }
  }
}

// A picture's row blended in lanes against the pixel-by-pixel blend, in
// every lane set: every pair of source and destination alphas (with random
// colours, source columns in any order and repeated) at opacities inside
// 0 .. 1, at its ends and outside it, and not a number.
TEST(Composite, ImageRowsMatchThePixelBlend) {
  on_every_lane_path([] {
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> byte(0, 255);
    // Besides values inside 0 .. 1, 255/128 (just under 2), 3, −0.25 and NaN check that the lane
    // path clamps out-of-range opacities exactly as blend_image_pixel does.
    const float opacities[] = {1.0f, 0.5f, 0.0f, 0.3137f, 0.999f, 255.0f / 128.0f, -0.25f, 3.0f, NAN};
    constexpr std::uint32_t kSource = 256;
    std::vector<std::uint8_t> source(kSource * 4);
    for (std::uint32_t x = 0; x < kSource; ++x) {
      for (int c = 0; c < 3; ++c) source[x * 4 + static_cast<std::uint32_t>(c)] = static_cast<std::uint8_t>(byte(rng));
      // Source pixel x has alpha x, so the 256 source columns cover every source alpha once.
      source[x * 4 + 3] = static_cast<std::uint8_t>(x);
    }
    for (const float opacity : opacities) {
      SCOPED_TRACE(testing::Message() << "opacity " << opacity);
      // Row d holds every source alpha over destination alpha d, and up to
      // 16 pixels more, so that the rows end in every part of a group.
      for (std::uint32_t d = 0; d < 256; ++d) {
        // For example, d = 20 gives 256 + 3 = 259 pixels.
        const std::size_t count = 256 + d % 17;
        std::vector<std::uint32_t> columns(count);
        // Because 7 and 256 share no factor, the first 256 columns visit every source pixel
        // exactly once in a shuffled order. The extra columns repeat that order from its start,
        // and d shifts the order from row to row.
        for (std::size_t i = 0; i < count; ++i) columns[i] = static_cast<std::uint32_t>((i * 7 + d) % kSource);
        std::vector<std::uint8_t> row(count * 4);
        for (std::size_t i = 0; i < count; ++i) {
          for (int c = 0; c < 3; ++c) row[i * 4 + static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(byte(rng));
          row[i * 4 + 3] = static_cast<std::uint8_t>(d);
        }
        // The expected row is blended pixel by pixel from a copy taken before the lane blend
        // changes row.
        std::vector<std::uint8_t> expected = row;
        for (std::size_t i = 0; i < count; ++i) blend_image_pixel(&expected[i * 4], &source[columns[i] * 4], opacity);
        blend_image_row(row.data(), source.data(), columns, opacity);
        ASSERT_EQ(row, expected) << "destination alpha " << d;
      }
    }
  });
}

TEST(Composite, FlattenSkipsHiddenLayersAndStacksBottomFirst) {
  const std::vector<std::uint8_t> bottom = {0, 0, 255, 255, 0, 0, 255, 255};
  const std::vector<std::uint8_t> hidden = {0, 255, 0, 255, 0, 255, 0, 255};
  const std::vector<std::uint8_t> top = {255, 0, 0, 255, 255, 0, 0, 0};
  const LayerPixels layers[] = {{bottom.data(), 1.0f, true}, {hidden.data(), 1.0f, false}, {top.data(), 1.0f, true}};
  // The image is 2×1. The opaque red top covers blue at pixel 0, and at pixel 1 the top's alpha is
  // 0, leaving the bottom's blue; counting the hidden green layer would turn pixel 1 green. With
  // no layers, every byte stays 0.
  EXPECT_EQ(flatten_layers(layers, 2, 1), (std::vector<std::uint8_t>{255, 0, 0, 255, 0, 0, 255, 255}));
  EXPECT_EQ(flatten_layers({}, 2, 1), std::vector<std::uint8_t>(8, 0));
}

TEST(Composite, AveragingDividesEachChannelSumDroppingTheRemainder) {
  // A 4x2 large image averaged by k = 2 into 2x1; opaque, so flattening keeps it.
  const std::vector<std::uint8_t> large = {
      255, 10, 0, 255,   255, 11, 0, 255,   0, 0, 0, 255,   0, 0, 0, 255,
      255, 12, 0, 255,   254, 13, 0, 255,   0, 0, 0, 255,   3, 0, 0, 255,
  };
  const LayerPixels layers[] = {{large.data(), 1.0f, true}};
  // Truncation, not rounding: 254.75 gives 254 and 11.5 gives 11.
  EXPECT_EQ(flatten_layers_averaged(layers, 2, 1, 2),
            (std::vector<std::uint8_t>{254, 11, 0, 255, 0, 0, 0, 255}));  // 1019/4, 46/4, 3/4
}

TEST(Composite, AveragingEqualsFlattenThenBlockAverage) {
  // Three layers of 12x8 noise at k = 4 against the two steps done apart.
  const std::uint32_t k = 4, width = 3, height = 2, large_w = width * k, large_h = height * k;
  std::vector<std::vector<std::uint8_t>> planes(3, std::vector<std::uint8_t>(std::size_t{large_w} * large_h * 4));
  std::uint32_t state = 99;
  for (auto& plane : planes) {
    for (auto& byte : plane) {
      // A linear congruential step that wraps modulo 2^32. Its top byte is taken as the noise byte
      // because the low bits of such a generator repeat quickly.
      state = state * 1664525u + 1013904223u;
      byte = static_cast<std::uint8_t>(state >> 24);
    }
  }
  const LayerPixels layers[] = {{planes[0].data(), 1.0f, true}, {planes[1].data(), 0.6f, true}, {planes[2].data(), 0.3f, true}};
  const std::vector<std::uint8_t> full = flatten_layers(layers, large_w, large_h);
  std::vector<std::uint8_t> expected;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      for (int c = 0; c < 4; ++c) {
        unsigned sum = 0;
        for (std::uint32_t j = 0; j < k; ++j) {
          // The block for output pixel (x, y) spans large rows y·k .. y·k+k−1 and columns x·k ..
          // x·k+k−1, summed one channel at a time.
          for (std::uint32_t i = 0; i < k; ++i) sum += full[((y * k + j) * large_w + x * k + i) * 4 + c];
        }
        expected.push_back(static_cast<std::uint8_t>(sum / (k * k)));
      }
    }
  }
  EXPECT_EQ(flatten_layers_averaged(layers, width, height, k), expected);
}

// A flattening through a kept composite of the layers under the top one
// gives the image of a flattening without it, through a run of changes:
// each named by the stamps, which is all the composite is checked by. Rows
// where the top or a middle layer is opaque take the shortcut that reads
// nothing below it.
TEST(Composite, KeptCompositeBelowTheTopGivesTheSameImage) {
  const std::uint32_t width = 13, height = 9;
  std::uint32_t state = 7;
  // state is shared by every call, so each plane and each change gets fresh bytes. With
  // opaque_rows set, the alpha byte of every pixel in large rows 0, 3, 6, … is forced to 255.
  const auto noise = [&](std::vector<std::uint8_t>& plane, std::uint32_t large_w, bool opaque_rows) {
    for (std::size_t i = 0; i < plane.size(); ++i) {
      state = state * 1664525u + 1013904223u;
      plane[i] = static_cast<std::uint8_t>(state >> 24);
      if (opaque_rows && i % 4 == 3 && (i / 4 / large_w) % 3 == 0) plane[i] = 255;
    }
  };
  for (const std::uint32_t k : {2u, 4u}) {
    const std::uint32_t large_w = width * k, large_h = height * k;
    std::vector<std::vector<std::uint8_t>> planes(5, std::vector<std::uint8_t>(std::size_t{large_w} * large_h * 4));
    for (std::size_t l = 0; l < planes.size(); ++l) noise(planes[l], large_w, l == 2 || l == 3);
    // The fields are pixels, opacity, visibility and stamp. The stamps start at 1 .. 4 and stamp
    // continues from 4, so each change gets a new, larger stamp.
    std::vector<LayerPixels> layers = {{planes[0].data(), 1.0f, true, 1},
                                       {planes[1].data(), 0.6f, true, 2},
                                       {planes[2].data(), 1.0f, true, 3},
                                       {planes[3].data(), 0.875f, true, 4}};
    std::uint64_t stamp = 4;
    const auto change = [&](std::size_t l) {
      noise(planes[l], large_w, l == 2 || l == 3);
      layers[l].stamp = ++stamp;
    };
    struct Step {
      const char* name;
      std::function<void()> apply;
    };
    // The opacity and visibility steps leave every stamp as it was, so the kept composite must
    // still match when only those fields change. The "without a stamp" step also shows the top
    // layer again, through the comma.
    const Step steps[] = {
        {"first", [] {}},
        {"the same layers again", [] {}},
        {"the top changed", [&] { change(3); }},
        {"the top changed again", [&] { change(3); }},
        {"a layer below changed", [&] { change(1); }},
        {"the top opaque everywhere", [&] {
           // Every alpha byte (offset 3 of each pixel) becomes 255, so the top covers everything
           // below it.
           for (std::size_t i = 3; i < planes[3].size(); i += 4) planes[3][i] = 255;
           layers[3].opacity = 1.0f;
           layers[3].stamp = ++stamp;
         }},
        {"the top changed under its opaque rows", [&] { change(3); }},
        {"a layer below at another opacity", [&] { layers[2].opacity = 0.5f; }},
        {"a layer below hidden", [&] { layers[1].visible = false; }},
        {"the top hidden", [&] { layers[3].visible = false; }},
        {"a layer below without a stamp", [&] { layers[3].visible = true, layers[0].stamp = 0; }},
        {"the stamp back", [&] { layers[0].stamp = 1; }},
        {"a layer added on top", [&] { layers.push_back({planes[4].data(), 0.875f, true, ++stamp}); }},
        {"only one layer shown", [&] {
           // Every layer but the bottom is hidden, leaving nothing between the bottom and the top.
           for (std::size_t l = 1; l < layers.size(); ++l) layers[l].visible = false;
         }},
        {"all shown", [&] {
           for (LayerPixels& layer : layers) layer.visible = true;
         }},
    };
    // Declared inside the k loop, so each scale starts with an empty kept composite, which then
    // carries over from step to step.
    CompositeBelowTop below_top;
    std::vector<std::uint8_t> image;
    for (const Step& step : steps) {
      SCOPED_TRACE(std::string(step.name) + ", k = " + std::to_string(k));
      step.apply();
      // Writes into image through below_top; the comparison is with a flatten that keeps nothing
      // between calls.
      flatten_layers_averaged_into(image, layers, width, height, k, &below_top);
      EXPECT_EQ(image, flatten_layers_averaged(layers, width, height, k));
    }
  }
}

}  // namespace
}  // namespace tessaryn
