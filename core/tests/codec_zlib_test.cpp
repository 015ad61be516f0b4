// The inflater against zlib with its own checksum on: the same bytes out of
// every valid stream, the same message for every damaged one.

#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "tessaryn/zlib.hpp"

namespace tessaryn {
namespace {

using Bytes = std::vector<std::uint8_t>;

// What zlib itself makes of a stream, checking the Adler-32 as it goes.
struct Outcome {
  // The last code inflate returned: the loop below stops at the first code other than Z_OK, so
  // this ends as Z_STREAM_END for a whole stream or as a failure code such as Z_DATA_ERROR,
  // Z_BUF_ERROR or Z_NEED_DICT.
  int code = Z_OK;
  std::optional<std::string> message;  // zlib's own, when it gives one
  Bytes data;
};

// All input is handed to zlib at once, and output is drained in 4096-byte pieces until inflate
// stops returning Z_OK.
Outcome zlib_outcome(const Bytes& stream) {
  Outcome outcome;
  z_stream zs{};
  EXPECT_EQ(inflateInit(&zs), Z_OK);
  zs.next_in = const_cast<Bytef*>(stream.data());
  zs.avail_in = static_cast<uInt>(stream.size());
  std::array<std::uint8_t, 4096> buffer;
  do {
    zs.next_out = buffer.data();
    zs.avail_out = static_cast<uInt>(buffer.size());
    outcome.code = inflate(&zs, Z_NO_FLUSH);
    // Only the bytes inflate wrote this pass are kept: the buffer size less what is still free in
    // it.
    outcome.data.insert(outcome.data.end(), buffer.data(), buffer.data() + (buffer.size() - zs.avail_out));
  } while (outcome.code == Z_OK);
  // The message is copied before inflateEnd releases the stream, and is left unset when zlib gives
  // none.
  if (zs.msg != nullptr) outcome.message = zs.msg;
  inflateEnd(&zs);
  return outcome;
}

// Both inflaters agree with zlib on `stream`; `message` is the failure
// expected (empty for a valid stream).
void expect_as_zlib(const Bytes& stream, const std::string& message) {
  // The reference, the full inflater and the counting inflater all see the same bytes, so every
  // failure must match across the three.
  const Outcome reference = zlib_outcome(stream);
  const auto whole = zlib_inflate(stream);
  const auto count = zlib_inflate_discard(stream);
  // An empty message means a valid stream: zlib must reach its end, and both results must equal
  // its bytes or their count.
  if (message.empty()) {
    ASSERT_EQ(reference.code, Z_STREAM_END);
    ASSERT_TRUE(whole) << whole.error().message;
    EXPECT_EQ(*whole, reference.data);
    ASSERT_TRUE(count);
    EXPECT_EQ(*count, reference.data.size());
    return;
  }
  EXPECT_NE(reference.code, Z_STREAM_END);
  // The message is compared with zlib's only when zlib sets one; the tests below still check it
  // against the two inflaters.
  if (reference.message) {
    EXPECT_EQ(*reference.message, message);
  }
  ASSERT_FALSE(whole);
  EXPECT_EQ(whole.error().message, message);
  ASSERT_FALSE(count);
  EXPECT_EQ(count.error().message, message);
}

// The result is dereferenced unchecked, so compression is taken to succeed for every level from 0
// to 9 used here.
Bytes deflated(const Bytes& data, int level = 6) { return *zlib_compress(data, level); }

Bytes text_of(std::size_t size, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes data(size);
  // About one byte in four is random, the rest cycle 'a' to 'g' by position (i = 9 gives 'c'), so
  // streams mix matches with literals.
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(rng() % 4 == 0 ? rng() : 'a' + i % 7);
  return data;
}

Bytes changed(Bytes stream, std::ptrdiff_t at, std::uint8_t mask) {
  // A negative offset counts from the end: -1 is the last byte, -4 the first byte of the four-byte
  // Adler-32 trailer.
  stream[at < 0 ? stream.size() + at : at] ^= mask;
  return stream;
}

Bytes cut(Bytes stream, std::size_t drop) {
  stream.resize(stream.size() - drop);
  return stream;
}

// deflateBound sizes the output so that one Z_FINISH call completes the stream; the header then
// asks for a dictionary that the inflaters are never given.
Bytes with_dictionary(const Bytes& data, const Bytes& dictionary) {
  z_stream zs{};
  EXPECT_EQ(deflateInit(&zs, 6), Z_OK);
  EXPECT_EQ(deflateSetDictionary(&zs, dictionary.data(), static_cast<uInt>(dictionary.size())), Z_OK);
  Bytes out(deflateBound(&zs, static_cast<uLong>(data.size())));
  zs.next_in = const_cast<Bytef*>(data.data());
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

TEST(Zlib, DamagedStreamsFailAsZlibDoes) {
  const Bytes data = text_of(200000, 3);
  const Bytes good = deflated(data);
  // Bytes after the trailer are ignored: inflate stops at Z_STREAM_END, so the expected data is
  // that of the valid stream.
  Bytes trailing = good;
  trailing.insert(trailing.end(), {1, 2, 3});
  // A stored block whose length and its complement disagree.
  const Bytes stored_bad = {0x78, 0x01, 0x01, 0x05, 0x00, 0xfa, 0xfe, 'h', 'e', 'l', 'l', 'o', 0, 0, 0, 0};
  struct Case {
    const char* what;
    Bytes stream;
    std::string message;
  };
  const Case cases[] = {
      {"valid", good, ""},
      {"valid, bytes after its end", trailing, ""},
      {"valid, empty", deflated({}), ""},
      {"trailer's last byte", changed(good, -1, 0x01), "incorrect data check"},
      {"trailer's first byte", changed(good, -4, 0x80), "incorrect data check"},
      {"empty data, trailer damaged", changed(deflated({}), -2, 0x10), "incorrect data check"},
      {"header check", changed(good, 1, 0x01), "incorrect header check"},
      {"compression method", Bytes{0x79, 0x18, 0x03, 0x00}, "unknown compression method"},
      {"window size", Bytes{0x88, 0x1c, 0x03, 0x00}, "invalid window size"},
      {"block type", Bytes{0x78, 0x01, 0x07, 0x00}, "invalid block type"},
      {"stored lengths", stored_bad, "invalid stored block lengths"},
      {"empty input", Bytes{}, "unexpected end of zlib stream"},
      {"header only", Bytes{0x78, 0x9c}, "unexpected end of zlib stream"},
      {"cut in the data", cut(good, good.size() / 2), "unexpected end of zlib stream"},
      {"cut in the trailer", cut(good, 1), "unexpected end of zlib stream"},
      {"trailer missing", cut(good, 4), "unexpected end of zlib stream"},
      {"preset dictionary", with_dictionary(data, text_of(1000, 4)), "zlib stream needs a preset dictionary"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expect_as_zlib(c.stream, c.message);
  }
}

// Seeded random streams, whole and with one byte flipped anywhere: every
// outcome (bytes or message) is zlib's.
TEST(Zlib, RandomStreamsInflateAsZlibDoes) {
  std::mt19937 rng(11);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    // A quarter of rounds use fewer than 64 bytes; the rest use up to 300000.
    const std::size_t size = rng() % 4 == 0 ? rng() % 64 : rng() % 300000;
    Bytes data = text_of(size, static_cast<std::uint32_t>(rng()));
    // Every third round replaces the text with random bytes, which barely compress.
    if (round % 3 == 0) {
      for (std::uint8_t& byte : data) byte = static_cast<std::uint8_t>(rng());
    }
    // Levels 0 to 9, so level 0 gives stored blocks.
    const Bytes stream = deflated(data, static_cast<int>(rng() % 10));
    ASSERT_EQ(*zlib_inflate(stream), data);
    expect_as_zlib(stream, "");
    Bytes damaged = stream;
    // One bit of one byte is flipped, anywhere from the header to the trailer.
    damaged[rng() % damaged.size()] ^= static_cast<std::uint8_t>(1u << rng() % 8);
    const Outcome reference = zlib_outcome(damaged);
    const auto ours = zlib_inflate(damaged);
    // Success must agree exactly; on failure the message is checked only when zlib gave one.
    ASSERT_EQ(ours.has_value(), reference.code == Z_STREAM_END);
    if (ours) {
      EXPECT_EQ(*ours, reference.data);
    } else if (reference.message) {
      EXPECT_EQ(ours.error().message, *reference.message);
    }
  }
}

// Continuing from an earlier checksum gives zlib's checksum of the two parts
// together, up to sums just below the modulus on runs of 0xff bytes.
TEST(Zlib, Adler32ContinuesAsZlibs) {
  std::mt19937 rng(7);
  Bytes noise(20000), full(noise.size(), 0xff);
  for (std::uint8_t& byte : noise) byte = static_cast<std::uint8_t>(rng());
  for (int round = 0; round < 200; ++round) {
    const Bytes& data = round % 2 ? noise : full;
    // The split lies in [0, size) and the length in [0, size - split), so the rest never runs past
    // the data.
    const std::size_t split = rng() % data.size(), length = rng() % (data.size() - split);
    // The first four rounds start from 0xfff0fff0, both halves 65520, one below the modulus 65521,
    // so the sums begin as large as they can be.
    const auto start =
        round < 4 ? 0xfff0fff0u : static_cast<std::uint32_t>(adler32(1, data.data(), static_cast<uInt>(split)));
    const std::span<const std::uint8_t> rest(data.data() + split, length);
    EXPECT_EQ(adler32_of(rest, start), adler32(start, rest.data(), static_cast<uInt>(length))) << round;
  }
}

}  // namespace
}  // namespace tessaryn
