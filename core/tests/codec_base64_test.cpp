#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tessaryn/base64.hpp"

namespace tessaryn {
namespace {

using namespace std::string_view_literals;

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

TEST(Base64, EncodesWithPadding) {
  struct Case {
    std::string_view plain;
    std::string_view encoded;
  };
  const Case cases[] = {
      {"", ""},       {"f", "Zg=="},         {"fo", "Zm8="},          {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
      {"\xff\xfe\xfd", "//79"},  // the last two symbols of the alphabet
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encoded);
    EXPECT_EQ(base64_encode(bytes_of(c.plain)), c.encoded);
    const auto decoded = base64_decode(c.encoded);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(*decoded, bytes_of(c.plain));
  }
}

TEST(Base64, RoundTripsEveryByteValueAndLength) {
  std::vector<std::uint8_t> bytes;
  for (int i = 0; i < 300; ++i) {
    const auto decoded = base64_decode(base64_encode(bytes));
    ASSERT_TRUE(decoded.has_value()) << i;
    ASSERT_EQ(*decoded, bytes) << i;
    bytes.push_back(static_cast<std::uint8_t>(i * 7 + 3));
  }
}

TEST(Base64, RefusesEveryNonCanonicalText) {
  const std::string_view cases[] = {
      "Zg",                    // padding missing
      "Zg=",                   // padding short
      "Zm8",                   // padding missing after three symbols
      "Zh==",                  // low bits of the last symbol set (h = 33)
      "Zm9=",                  // low bits set with one "=" (9 = 61)
      "Zg==Zg==",              // padding in the middle
      "Z===",                  // three "="
      "====",                  // padding only
      "=Zm9",                  // "=" first
      "Zm9v\n",                // trailing line break
      "Zm9v\r\n",              // trailing CRLF
      " Zm9v",                 // leading space
      "Zm 9v",                 // inner space
      "Zm9vYg==\n",            // line break after padding
      "data:image/png;base64,Zm9v",
      "-_-_",                  // URL-safe alphabet
      "Zm9v-A==",              // one URL-safe symbol
      "Zm9v_w==",
      "Zm9v\0A=="sv,           // NUL byte
      "Zm9v\xc3\xa9==",        // non-ASCII bytes
  };
  for (const std::string_view text : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(text)));
    EXPECT_FALSE(base64_decode(text).has_value());
  }
}

TEST(Base64, EmptyTextIsNoBytes) {
  const auto decoded = base64_decode("");
  ASSERT_TRUE(decoded.has_value());
  EXPECT_TRUE(decoded->empty());
}

}  // namespace
}  // namespace tessaryn
