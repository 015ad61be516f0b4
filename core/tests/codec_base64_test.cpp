#include <gtest/gtest.h>

#include <numeric>
#include <optional>
#include <random>
#include <span>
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

// Every length up to a few steps of the wide encoder, at every offset within
// a step, and a long run, against the literal encoder.
TEST(Base64, EncodingEqualsTheLiteralEncoder) {
  std::mt19937 random(11);
  std::vector<std::uint8_t> bytes(5000);
  for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(random());
  for (std::size_t length = 0; length <= 100; ++length) {
    for (std::size_t offset = 0; offset < 16; ++offset) {
      const std::span<const std::uint8_t> piece = std::span(bytes).subspan(offset, length);
      ASSERT_EQ(base64_encode(piece), base64_encode_literal(piece)) << length << " at " << offset;
    }
  }
  EXPECT_EQ(base64_encode(bytes), base64_encode_literal(bytes));
  // Every 12-bit half of a group, hence every symbol in every position.
  std::vector<std::uint8_t> groups;
  for (std::uint32_t v = 0; v < (1u << 12); ++v) {
    for (std::uint32_t group : {v << 12 | (v ^ 0xfff), (v ^ 0xfff) << 12 | v}) {
      groups.insert(groups.end(), {static_cast<std::uint8_t>(group >> 16), static_cast<std::uint8_t>(group >> 8),
                                   static_cast<std::uint8_t>(group)});
    }
  }
  EXPECT_EQ(base64_encode(groups), base64_encode_literal(groups));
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

// Encoding pieces in place against encoding them joined: every split of short
// inputs into up to three pieces, and seeded random splits of longer ones.
TEST(Base64, EncodingPiecesEqualsEncodingThemJoined) {
  auto check = [](const std::vector<std::vector<std::uint8_t>>& pieces) {
    std::vector<std::uint8_t> joined;
    std::vector<std::span<const std::uint8_t>> spans;
    for (const auto& piece : pieces) {
      joined.insert(joined.end(), piece.begin(), piece.end());
      spans.emplace_back(piece);
    }
    // One sentinel past the end catches a write beyond the text.
    std::string text(base64_length(joined.size()) + 1, '#');
    base64_encode_into(spans, text.data());
    EXPECT_EQ(text.back(), '#');
    text.pop_back();
    EXPECT_EQ(text, base64_encode(joined));
  };
  std::mt19937 rng(5);
  auto random_bytes = [&](std::size_t n) {
    std::vector<std::uint8_t> bytes(n);
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(rng());
    return bytes;
  };
  for (std::size_t a = 0; a <= 7; ++a) {
    for (std::size_t b = 0; b <= 7; ++b) {
      for (std::size_t c = 0; c <= 7; ++c) {
        SCOPED_TRACE(testing::Message() << a << " " << b << " " << c);
        check({random_bytes(a), random_bytes(b), random_bytes(c)});
      }
    }
  }
  for (int round = 0; round < 50; ++round) {
    std::vector<std::vector<std::uint8_t>> pieces(rng() % 8);
    for (auto& piece : pieces) piece = random_bytes(rng() % 5000);
    SCOPED_TRACE(round);
    check(pieces);
  }
  check({});
}

// The decoder against the literal one, symbol by symbol: encodings of seeded
// random bytes of every length up to 40 and of a long run, each also with one
// or two symbols replaced (by symbols, "=" and other bytes) or cut short.
TEST(Base64, DecodingEqualsTheLiteralDecoder) {
  std::mt19937 rng(9);
  const std::string_view replacements = "AZaz09+/==\n -_\0\xc3"sv;
  auto check = [](std::string_view text) {
    EXPECT_EQ(base64_decode(text), base64_decode_literal(text)) << testing::PrintToString(std::string(text));
  };
  std::vector<std::size_t> lengths(41);
  std::iota(lengths.begin(), lengths.end(), 0);
  lengths.push_back(100000);
  for (std::size_t n : lengths) {
    std::vector<std::uint8_t> bytes(n);
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(rng());
    const std::string text = base64_encode(bytes);
    check(text);
    for (int round = 0; round < 40 && !text.empty(); ++round) {
      std::string changed = text;
      for (int k = 0; k < 1 + round % 2; ++k) {
        changed[rng() % changed.size()] = replacements[rng() % replacements.size()];
      }
      check(changed);
      check(std::string_view(text).substr(0, rng() % text.size()));
    }
  }
}

// The decoder checks and turns symbols sixteen at a time: every byte value
// at every place of one such step (and at places the single groups after the
// steps read) against the literal decoder.
TEST(Base64, DecodingEqualsTheLiteralDecoderForEveryByteInEveryPlace) {
  std::vector<std::uint8_t> bytes(300);
  std::mt19937 rng(17);
  for (auto& byte : bytes) byte = static_cast<std::uint8_t>(rng());
  const std::string text = base64_encode(bytes);  // 100 groups: 24 steps, then groups alone
  std::vector<std::size_t> places(64);
  std::iota(places.begin(), places.end(), 40);
  for (std::size_t place : {0ul, 1ul, 15ul, 16ul, 383ul, 384ul, 390ul, 395ul}) places.push_back(place);
  for (const std::size_t place : places) {
    for (int value = 0; value < 256; ++value) {
      std::string changed = text;
      changed[place] = static_cast<char>(value);
      ASSERT_EQ(base64_decode(changed), base64_decode_literal(changed)) << "byte " << value << " at " << place;
    }
  }
}

// The windowed comparison against decoding the text and comparing the bytes:
// seeded random pieces (short, and long enough for several windows, split at
// random) against their own text, and against it with symbols replaced (by
// symbols, "=", white space and other bytes), cut short, lengthened, or with
// its padding changed.
TEST(Base64, IsTextOfEqualsDecodingThenComparing) {
  std::mt19937 rng(13);
  const std::string_view replacements = "AZaz09+/==\n \t-_\0\xc3"sv;
  auto random_bytes = [&](std::size_t n) {
    std::vector<std::uint8_t> bytes(n);
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(rng());
    return bytes;
  };
  for (int round = 0; round < 120; ++round) {
    SCOPED_TRACE(round);
    std::vector<std::vector<std::uint8_t>> pieces(rng() % 6);
    for (auto& piece : pieces) piece = random_bytes(round % 3 == 0 ? rng() % 30000 : rng() % 12);
    std::vector<std::uint8_t> joined;
    std::vector<std::span<const std::uint8_t>> spans;
    for (const auto& piece : pieces) {
      joined.insert(joined.end(), piece.begin(), piece.end());
      spans.emplace_back(piece);
    }
    auto check = [&](std::string_view text) {
      const std::optional<std::vector<std::uint8_t>> decoded = base64_decode(text);
      EXPECT_EQ(base64_is_text_of(text, spans), decoded && *decoded == joined)
          << text.size() << " " << testing::PrintToString(std::string(text.substr(0, 64)));
    };
    const std::string text = base64_encode(joined);
    check(text);
    for (int k = 0; k < 30 && !text.empty(); ++k) {
      std::string changed = text;
      changed[rng() % changed.size()] = replacements[rng() % replacements.size()];
      check(changed);
      check(std::string_view(text).substr(0, rng() % text.size()));
    }
    check(text + "AAAA");
    check(text + "\n");
    if (text.ends_with("==")) {
      check(text.substr(0, text.size() - 2));
      check(text.substr(0, text.size() - 1) + "A");
    } else if (text.ends_with("=")) {
      check(text.substr(0, text.size() - 1) + "A");
      check(text.substr(0, text.size() - 2) + "==");
    } else if (!text.empty()) {
      check(text.substr(0, text.size() - 1) + "=");
      check(text.substr(0, text.size() - 2) + "==");
    }
  }
}

TEST(Base64, EmptyTextIsNoBytes) {
  const auto decoded = base64_decode("");
  ASSERT_TRUE(decoded.has_value());
  EXPECT_TRUE(decoded->empty());
}

}  // namespace
}  // namespace tessaryn
