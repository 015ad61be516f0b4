#pragma once
// Two tool results that must be the same to the byte: the flag, the text and
// the picture.

#include <gtest/gtest.h>

#include "results.hpp"

namespace tessaryn::test_support {

inline void expect_same_result(const CallToolResult& a, const CallToolResult& b) {
  EXPECT_EQ(a.is_error, b.is_error);
  EXPECT_EQ(a.text, b.text);
  EXPECT_EQ(a.image.has_value(), b.image.has_value());
  if (a.image && b.image) {
    EXPECT_EQ(a.image->data, b.image->data);
    EXPECT_EQ(a.image->mime_type, b.image->mime_type);
  }
}

}  // namespace tessaryn::test_support
