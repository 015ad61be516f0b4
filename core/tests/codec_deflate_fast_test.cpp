// The fast deflate encoder through zlib's inflater: every input back whole,
// alone and as pieces joined into one stream.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "huffman_lengths.hpp"
#include "tessaryn/deflate_fast.hpp"
#include "tessaryn/zlib.hpp"

namespace tessaryn {
namespace {

using Bytes = std::vector<std::uint8_t>;

// One zlib stream of `data` cut into `pieces` pieces of about equal size.
Bytes stream_of(const Bytes& data, std::size_t pieces) {
  Bytes stream(std::begin(kFastZlibHeader), std::end(kFastZlibHeader));
  std::uint32_t adler = adler32_of({});
  for (std::size_t k = 0; k < pieces; ++k) {
    const std::size_t begin = data.size() * k / pieces, end = data.size() * (k + 1) / pieces;
    const std::span<const std::uint8_t> piece(data.data() + begin, end - begin);
    const Bytes deflated = deflate_fast_piece(piece, k + 1 == pieces);
    if (k + 1 < pieces) {
      // A sync flush ends every piece but the last.
      EXPECT_GE(deflated.size(), 4u);
      EXPECT_TRUE(std::equal(deflated.end() - 4, deflated.end(), Bytes{0, 0, 0xff, 0xff}.begin())) << k;
    }
    stream.insert(stream.end(), deflated.begin(), deflated.end());
    adler = adler32_join(adler, adler32_of(piece), piece.size());
  }
  for (const int shift : {24, 16, 8, 0}) stream.push_back(static_cast<std::uint8_t>(adler >> shift));
  return stream;
}

Bytes noise(std::size_t size, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes data(size);
  for (std::uint8_t& byte : data) byte = static_cast<std::uint8_t>(rng());
  return data;
}

// Runs, copies from near and far (up to the window and just past it) and
// noise, in seeded random order and sizes.
Bytes mixture(std::size_t size, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes data;
  while (data.size() < size) {
    const std::size_t length = 1 + rng() % 700;
    switch (rng() % 4) {
      case 0:
        data.insert(data.end(), length, static_cast<std::uint8_t>(rng()));
        break;
      case 1:
      case 2:
        if (!data.empty()) {
          const std::size_t dist = 1 + rng() % std::min<std::size_t>(data.size(), rng() % 2 ? 300 : 33000);
          for (std::size_t i = 0; i < length; ++i) data.push_back(data[data.size() - dist]);
          break;
        }
        [[fallthrough]];
      default:
        for (std::size_t i = 0; i < length; ++i) data.push_back(static_cast<std::uint8_t>(rng() % (1 + rng() % 256)));
    }
  }
  data.resize(size);
  return data;
}

// Rows as a PNG filter leaves them: a filter byte, then small differences
// around zero with an occasional edge.
Bytes filtered_rows(std::size_t rows, std::size_t row_bytes, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes data;
  for (std::size_t y = 0; y < rows; ++y) {
    data.push_back(static_cast<std::uint8_t>(1 + rng() % 4));
    for (std::size_t x = 0; x < row_bytes; ++x) {
      const int edge = (x / 4 + y / 3) % 97 == 0 ? 90 : 0;
      // Alpha, the fourth byte, is flat.
      data.push_back(x % 4 == 3 ? 0 : static_cast<std::uint8_t>(static_cast<int>(rng() % 7) - 3 + edge));
    }
  }
  return data;
}

// Byte i occurring as often as the i-th Fibonacci number, shuffled: a
// Huffman tree deeper than 15 levels, which the encoder must limit.
Bytes fibonacci_bytes(std::uint32_t seed) {
  Bytes data;
  std::uint32_t a = 1, b = 1;
  for (int symbol = 0; symbol < 26; ++symbol) {
    data.insert(data.end(), a, static_cast<std::uint8_t>(symbol * 7));
    const std::uint32_t next = a + b;
    a = b;
    b = next;
  }
  std::shuffle(data.begin(), data.end(), std::mt19937(seed));
  return data;
}

TEST(DeflateFast, InflatesBackWholeAndInPieces) {
  Bytes repeated = noise(1000, 3);
  while (repeated.size() < 200000) repeated.insert(repeated.end(), repeated.begin(), repeated.begin() + 1000);
  // A 32 KiB block of noise and its copy: matches at the longest distance.
  Bytes far = noise(32768, 4);
  far.insert(far.end(), far.begin(), far.end());
  // The copy one byte further back than a match may reach.
  Bytes too_far = noise(32769, 5);
  too_far.insert(too_far.end(), too_far.begin(), too_far.begin() + 5000);
  struct Case {
    std::string name;
    Bytes data;
  };
  std::vector<Case> cases = {
      {"empty", {}},
      {"one byte", {42}},
      {"four bytes", {1, 2, 3, 4}},
      {"run", Bytes(100000, 7)},
      {"run of 259", Bytes(259, 0)},
      {"repeated pattern", repeated},
      {"match at the window's end", far},
      {"copy beyond the window", too_far},
      {"noise", noise(300000, 6)},
      {"filtered rows", filtered_rows(200, 4 * 700, 7)},
      {"fibonacci frequencies", fibonacci_bytes(8)},
  };
  for (std::uint32_t seed = 10; seed < 16; ++seed) {
    cases.push_back({"mixture " + std::to_string(seed), mixture(std::size_t{1} << (12 + seed % 7), seed)});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::size_t pieces : {1u, 2u, 5u}) {
      SCOPED_TRACE(pieces);
      const auto inflated = zlib_inflate(stream_of(c.data, pieces));
      ASSERT_TRUE(inflated.has_value()) << inflated.error().message;
      EXPECT_TRUE(*inflated == c.data);
    }
  }
}

TEST(DeflateFast, CodeLengthsStayWithinTheLimitAndComplete) {
  // Fibonacci counts make the deepest Huffman trees (one level per symbol),
  // so the limit must cut them; seeded random counts with gaps.
  std::vector<std::vector<std::uint32_t>> counts;
  for (const std::size_t symbols : {2u, 19u, 30u, 286u}) {
    std::vector<std::uint32_t> fibonacci(symbols);
    std::uint32_t a = 1, b = 1;
    for (std::uint32_t& count : fibonacci) {
      count = a;
      const std::uint32_t next = std::min<std::uint32_t>(a + b, 1u << 20);
      a = b;
      b = next;
    }
    counts.push_back(fibonacci);
  }
  std::mt19937 rng(31);
  for (int round = 0; round < 200; ++round) {
    std::vector<std::uint32_t> random(2 + rng() % 285);
    for (std::uint32_t& count : random) {
      count = rng() % 3 == 0 ? 0 : static_cast<std::uint32_t>(1 + rng() % (1u << (rng() % 21)));
    }
    random[rng() % random.size()] = 1;
    random[0] = std::max<std::uint32_t>(random[0], 1);
    counts.push_back(random);
  }
  for (const auto& freq : counts) {
    for (const int limit : {7, 15}) {
      std::size_t used = 0;
      for (const std::uint32_t count : freq) used += count != 0;
      if (used > (std::size_t{1} << limit)) continue;
      SCOPED_TRACE(::testing::Message() << freq.size() << " symbols, limit " << limit);
      std::vector<std::uint8_t> lengths(freq.size());
      codec::huffman_lengths(freq, limit, lengths);
      std::uint64_t kraft = 0;  // in units of 2^-limit
      for (std::size_t s = 0; s < freq.size(); ++s) {
        EXPECT_EQ(lengths[s] == 0, freq[s] == 0) << s;
        EXPECT_LE(lengths[s], limit) << s;
        if (lengths[s] != 0) kraft += std::uint64_t{1} << (limit - lengths[s]);
        for (std::size_t t = 0; t < freq.size(); ++t) {
          if (freq[t] != 0 && freq[t] < freq[s]) {
            EXPECT_GE(lengths[t], lengths[s]) << s << " " << t;
          }
        }
      }
      EXPECT_EQ(kraft, std::uint64_t{1} << limit);
    }
  }
}

TEST(DeflateFast, IncompressibleDataGrowsByLittle) {
  // Stored blocks of at most 65535 bytes, two for each 64 KiB the encoder
  // takes at a time: five bytes of each, and the end of the stream.
  const Bytes data = noise(400000, 9);
  const Bytes deflated = deflate_fast_piece(data, true);
  EXPECT_LE(deflated.size(), data.size() + (data.size() / 32768 + 1) * 5 + 2);
}

}  // namespace
}  // namespace tessaryn
