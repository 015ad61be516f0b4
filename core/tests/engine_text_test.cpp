#include <gtest/gtest.h>

#include "engine/fonts.hpp"

namespace tessaryn {
namespace {

TEST(Fonts, Load) {
  const FontSet& fonts = font_set();
  EXPECT_EQ(fonts.regular.units_per_em(), 2816u);
}

}  // namespace
}  // namespace tessaryn
