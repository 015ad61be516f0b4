#include <gtest/gtest.h>

#include "tessaryn/json.hpp"

TEST(Json, ValueTypeKeepsKeysInByteOrder) {
  tessaryn::Json j = {{"b", 1}, {"a", 2}, {"B", 3}};
  EXPECT_EQ(j.begin().key(), "B");
}
