/*
 * Checks that the float-to-integer helpers round half away from zero and clamp to the target
 * type's range, with NaN giving zero. It then drives blend_pixel through a small wrapper that
 * works on one four-byte buffer. Fixed worked results pin each blend mode. Sweeps over every mode
 * then check rules that must hold for all inputs: a fully transparent source leaves the
 * destination untouched, Normal over a transparent destination returns the source exactly at every
 * alpha, and output alpha never falls below the destination's and reaches 255 once either side is
 * opaque.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tessaryn/convert.hpp"
#include "tessaryn/pixels.hpp"

namespace tessaryn {
namespace {

TEST(Convert, RoundsHalfAwayFromZeroAndSaturates) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  EXPECT_EQ(round_sat<int>(2.5f), 3);
  EXPECT_EQ(round_sat<int>(-2.5f), -3);
  // 0.49999997f is the float just below 0.5; adding 0.5f to it gives 1.0f in float arithmetic, so
  // this case pins that it still rounds to 0.
  EXPECT_EQ(round_sat<int>(0.49999997f), 0);
  EXPECT_EQ(trunc_sat<int>(-2.9f), -2);
  EXPECT_EQ(trunc_sat<int>(kNaN), 0);
  EXPECT_EQ(trunc_sat<int>(kInf), std::numeric_limits<int>::max());
  EXPECT_EQ(trunc_sat<int>(-kInf), std::numeric_limits<int>::min());
  // 2147483648.0f is 2^31, one past the int maximum and not an int, so it must clamp rather than
  // convert; -2^31 is exactly the int minimum.
  EXPECT_EQ(trunc_sat<int>(2147483648.0f), std::numeric_limits<int>::max());
  EXPECT_EQ(trunc_sat<int>(-2147483648.0f), std::numeric_limits<int>::min());
  EXPECT_EQ(trunc_sat<std::uint32_t>(-1.0f), 0u);
  // 4294967040 is the largest float below 2^32 and fits a uint32_t exactly, so it must come back
  // unchanged rather than clamp.
  EXPECT_EQ(trunc_sat<std::uint32_t>(4294967040.0f), 4294967040u);
  EXPECT_EQ(trunc_sat<std::uint64_t>(1e30), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(trunc_sat<std::uint8_t>(255.9f), 255);
  EXPECT_EQ(trunc_sat<std::uint8_t>(256.0f), 255);
  EXPECT_EQ(byte_from_fraction(0.5f), 128);  // 127.5 rounds up
  EXPECT_EQ(byte_from_fraction(kNaN), 0);
  // alpha_byte clamps its fraction to 0..1 before scaling, so 1.7 gives 255, -0.2 gives 0 and NaN
  // gives 0.
  EXPECT_EQ(alpha_byte(1.7f), 255);
  EXPECT_EQ(alpha_byte(-0.2f), 0);
  EXPECT_EQ(alpha_byte(kNaN), 0);
}

// Copies dst into an r, g, b, a buffer, blends src in place at offset 0 and reads the bytes back,
// so each case tests blend_pixel without an image.
Rgba blended(Rgba dst, Rgba src, BlendMode mode) {
  std::uint8_t p[4] = {dst.r, dst.g, dst.b, dst.a};
  blend_pixel(p, 0, src, mode);
  return Rgba{p[0], p[1], p[2], p[3]};
}

TEST(BlendPixel, WorkedExamples) {
  struct Case {
    const char* name;
    Rgba dst, src;
    BlendMode mode;
    Rgba want;
  };
  // Half red over blue: source alpha 128/255 is about 0.502, so red = 255 * 0.502 = 128, blue =
  // 255 * 0.498 = 127, and alpha = 128 + 255 * (1 - 0.502) = 255. Soft light with a dark source:
  // Cb = 0.502 gives 0.502 - 0.502 * 0.498 = 0.252, which is 64. With a destination alpha of 0,
  // the expected results follow the mode applied to its stored black channels: multiply and burn
  // give black, and screen gives the source.
  const Case cases[] = {
      {"half red over blue", {0, 0, 255, 255}, {255, 0, 0, 128}, BlendMode::Normal, {128, 0, 127, 255}},
      {"multiply over transparent black", {0, 0, 0, 0}, {200, 100, 50, 255}, BlendMode::Multiply, {0, 0, 0, 255}},
      {"color burn over transparent black", {0, 0, 0, 0}, {200, 100, 50, 255}, BlendMode::ColorBurn, {0, 0, 0, 255}},
      {"screen over transparent black", {0, 0, 0, 0}, {200, 100, 50, 255}, BlendMode::Screen, {200, 100, 50, 255}},
      {"multiply by white", {10, 20, 30, 255}, {255, 255, 255, 255}, BlendMode::Multiply, {10, 20, 30, 255}},
      {"screen by black", {10, 20, 30, 255}, {0, 0, 0, 255}, BlendMode::Screen, {10, 20, 30, 255}},
      // Cb = 128/255 takes the screen branch: 1 - 2 * (1 - 0) * (1 - 0.50196) -> 1.
      {"overlay at 128", {128, 128, 128, 255}, {0, 0, 0, 255}, BlendMode::Overlay, {1, 1, 1, 255}},
      {"overlay at 127", {127, 127, 127, 255}, {0, 0, 0, 255}, BlendMode::Overlay, {0, 0, 0, 255}},
      {"dodge by white over black", {0, 0, 0, 255}, {255, 0, 255, 255}, BlendMode::ColorDodge, {255, 0, 255, 255}},
      {"burn by black over white", {255, 255, 255, 255}, {0, 255, 0, 255}, BlendMode::ColorBurn, {0, 255, 0, 255}},
      {"soft light dark source", {128, 128, 128, 255}, {0, 0, 0, 255}, BlendMode::SoftLight, {64, 64, 64, 255}},
      {"soft light light source, dark base", {64, 64, 64, 255}, {255, 255, 255, 255}, BlendMode::SoftLight,
       {128, 128, 128, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Rgba got = blended(c.dst, c.src, c.mode);
    // The channels are printed as ints because uint8_t values stream as characters.
    EXPECT_EQ(got, c.want) << int(got.r) << "," << int(got.g) << "," << int(got.b) << "," << int(got.a);
  }
}

// The seven modes swept by the property tests below.
constexpr BlendMode kModes[] = {BlendMode::Normal,  BlendMode::Multiply,  BlendMode::Screen,   BlendMode::Overlay,
                                BlendMode::SoftLight, BlendMode::ColorDodge, BlendMode::ColorBurn};

TEST(BlendPixel, TransparentSourceChangesNothingInAnyMode) {
  for (BlendMode mode : kModes) {
    SCOPED_TRACE(static_cast<int>(mode));
    // The second case also has destination alpha 0 with nonzero colour, and those colour bytes
    // must survive as well.
    EXPECT_EQ(blended({1, 2, 3, 4}, {200, 100, 50, 0}, mode), (Rgba{1, 2, 3, 4}));
    EXPECT_EQ(blended({9, 8, 7, 0}, {200, 100, 50, 0}, mode), (Rgba{9, 8, 7, 0}));
  }
}

TEST(BlendPixel, NormalOverTransparentKeepsSourceExactlyForEveryAlpha) {
  // Covers every nonzero source alpha. Rounding must not shift any colour channel or the alpha by
  // even one step.
  for (int a = 1; a < 256; ++a) {
    SCOPED_TRACE(a);
    const Rgba src{200, 17, 99, static_cast<std::uint8_t>(a)};
    EXPECT_EQ(blended({0, 0, 0, 0}, src, BlendMode::Normal), src);
    EXPECT_EQ(blended({5, 6, 7, 33}, {200, 17, 99, 255}, BlendMode::Normal), (Rgba{200, 17, 99, 255}));
  }
}

TEST(BlendPixel, OutputAlphaNeverDropsAndIsOpaqueOnceEitherSideIs) {
  for (BlendMode mode : kModes) {
    // Source alpha starts at 1 because alpha 0 is covered above. ASSERT stops at the first failure
    // of the roughly 450,000 cases.
    for (int as = 1; as < 256; ++as) {
      for (int ad = 0; ad < 256; ++ad) {
        const Rgba got = blended({90, 160, 30, static_cast<std::uint8_t>(ad)},
                                 {40, 220, 250, static_cast<std::uint8_t>(as)}, mode);
        ASSERT_GE(got.a, ad) << "mode " << static_cast<int>(mode) << " as " << as;
        if (as == 255 || ad == 255) {
          ASSERT_EQ(got.a, 255) << "as " << as << " ad " << ad;
        }
      }
    }
  }
}

}  // namespace
}  // namespace tessaryn
