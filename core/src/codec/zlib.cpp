#include "tessaryn/zlib.hpp"

#include <emmintrin.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <limits>
#include <string>

namespace tessaryn {

namespace {

// zlib counts in uInt; larger buffers are fed in pieces of at most this size.
constexpr std::size_t kMaxChunk = std::numeric_limits<uInt>::max();

std::string zlib_message(const z_stream& stream, int code) {
  if (stream.msg != nullptr) return stream.msg;
  switch (code) {
    case Z_BUF_ERROR:
      return "unexpected end of zlib stream";
    case Z_MEM_ERROR:
      return "out of memory while inflating";
    case Z_NEED_DICT:
      return "zlib stream needs a preset dictionary";
    default:
      return "invalid zlib stream";
  }
}

// Feeds the next piece of input when the previous one is used up.
void refill(z_stream& zs, std::span<const std::uint8_t> input, std::size_t& fed) {
  if (zs.avail_in == 0 && fed < input.size()) {
    const std::size_t n = std::min(kMaxChunk, input.size() - fed);
    zs.next_in = const_cast<Bytef*>(input.data() + fed);
    zs.avail_in = static_cast<uInt>(n);
    fed += n;
  }
}

// Inflates `stream`, handing each filled piece of output to `sink`; stops
// early, successfully, once more than `stop_after` bytes have come out.
//
// zlib still reads the header and the trailer but leaves the Adler-32 to this
// function: its own checksum is scalar, adler32_of is not. A mismatch fails
// with zlib's own message, so callers see what a checking zlib would report.
template <class Sink>
Result<std::uint64_t> inflate_into(std::span<const std::uint8_t> stream, std::uint64_t stop_after, Sink&& sink) {
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return fail("cannot start the zlib decompressor");
  inflateValidate(&zs, 0);
  std::array<std::uint8_t, 64 * 1024> scratch;
  std::size_t fed = 0;
  std::uint64_t total = 0;
  std::uint32_t adler = adler32_of({});
  int code = Z_OK;
  while (true) {
    refill(zs, stream, fed);
    zs.next_out = scratch.data();
    zs.avail_out = static_cast<uInt>(scratch.size());
    const bool no_more_input = zs.avail_in == 0 && fed == stream.size();
    code = inflate(&zs, Z_NO_FLUSH);
    const std::size_t produced = scratch.size() - zs.avail_out;
    total += produced;
    // Taken while the piece is still in cache.
    adler = adler32_of(std::span(scratch.data(), produced), adler);
    sink(scratch.data(), produced);
    if (code == Z_STREAM_END) {
      // The trailer is the four bytes inflate read last.
      const auto end = static_cast<std::size_t>(zs.next_in - stream.data());
      const std::uint8_t* trailer = stream.data() + end - 4;
      const std::uint32_t expected = std::uint32_t{trailer[0]} << 24 | std::uint32_t{trailer[1]} << 16 |
                                     std::uint32_t{trailer[2]} << 8 | trailer[3];
      if (expected != adler) {
        inflateEnd(&zs);
        return fail("incorrect data check");
      }
      break;
    }
    if (code == Z_OK && total > stop_after) {
      inflateEnd(&zs);
      return total;
    }
    if (code == Z_BUF_ERROR && produced == 0 && no_more_input) {
      code = Z_BUF_ERROR;
      break;
    }
    if (code != Z_OK && code != Z_BUF_ERROR) break;
  }
  std::string message = code == Z_STREAM_END ? std::string() : zlib_message(zs, code);
  inflateEnd(&zs);
  if (code != Z_STREAM_END) return fail(std::move(message));
  return total;
}

}  // namespace

Result<std::vector<std::uint8_t>> zlib_compress(std::span<const std::uint8_t> data, int level) {
  z_stream zs{};
  if (deflateInit(&zs, level) != Z_OK) return fail("cannot start the zlib compressor");
  std::vector<std::uint8_t> out;
  // deflateBound covers the whole stream when the input goes in one piece.
  if (data.size() <= kMaxChunk) out.reserve(deflateBound(&zs, static_cast<uLong>(data.size())));
  std::array<std::uint8_t, 64 * 1024> scratch;
  std::size_t fed = 0;
  int code = Z_OK;
  while (code != Z_STREAM_END) {
    refill(zs, data, fed);
    const int flush = fed == data.size() ? Z_FINISH : Z_NO_FLUSH;
    zs.next_out = scratch.data();
    zs.avail_out = static_cast<uInt>(scratch.size());
    code = deflate(&zs, flush);
    if (code == Z_STREAM_ERROR) break;
    out.insert(out.end(), scratch.data(), scratch.data() + (scratch.size() - zs.avail_out));
  }
  deflateEnd(&zs);
  if (code != Z_STREAM_END) return fail("zlib compression failed");
  return out;
}

namespace {

// A zlib checksum over `data`, fed in pieces zlib's 32-bit lengths can hold.
std::uint32_t checksum(std::span<const std::uint8_t> data, uLong value, uLong (*update)(uLong, const Bytef*, uInt)) {
  for (std::size_t done = 0; done < data.size();) {
    const std::size_t n = std::min(data.size() - done, kMaxChunk);
    value = update(value, data.data() + done, static_cast<uInt>(n));
    done += n;
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace

namespace {

// A raw-deflate compressor kept by a thread and reset between pieces: its
// state is some hundreds of kilobytes, which made afresh for every piece
// costs more to touch than a piece costs to compress. A reset compressor
// gives the bytes a fresh one gives.
class PieceCompressor {
 public:
  ~PieceCompressor() { drop(); }

  z_stream* start(int level) {
    if (level_ == level && deflateReset(&zs_) == Z_OK) return &zs_;
    drop();
    // Raw deflate (negative window bits): the pieces share one header and
    // one checksum. Filtered image rows compress best with Z_FILTERED.
    if (deflateInit2(&zs_, level, Z_DEFLATED, -15, 8, Z_FILTERED) != Z_OK) return nullptr;
    level_ = level;
    return &zs_;
  }

  void drop() {
    if (level_ < 0) return;
    deflateEnd(&zs_);
    zs_ = z_stream{};
    level_ = -1;
  }

 private:
  z_stream zs_{};
  int level_ = -1;
};

}  // namespace

Result<std::vector<std::uint8_t>> deflate_piece(std::span<const std::uint8_t> data, int level, bool last,
                                                std::span<const std::uint8_t> dictionary) {
  thread_local PieceCompressor compressor;
  // The output is made here and copied out at its final size.
  thread_local std::vector<std::uint8_t> scratch;
  z_stream* zs = compressor.start(level);
  if (zs == nullptr) return fail("cannot start the zlib compressor");
  dictionary = dictionary.last(std::min(dictionary.size(), kDeflateWindowBytes));
  if (!dictionary.empty() &&
      deflateSetDictionary(zs, dictionary.data(), static_cast<uInt>(dictionary.size())) != Z_OK) {
    compressor.drop();
    return fail("cannot start the zlib compressor");
  }
  std::size_t room = std::size_t{64} << 10;
  if (data.size() <= kMaxChunk) room = std::max<std::size_t>(room, deflateBound(zs, static_cast<uLong>(data.size())) + 16);
  if (scratch.size() < room) scratch.resize(room);
  std::size_t fed = 0, produced = 0;
  const int finish = last ? Z_FINISH : Z_SYNC_FLUSH;
  for (;;) {
    refill(*zs, data, fed);
    const int flush = fed == data.size() ? finish : Z_NO_FLUSH;
    if (produced == scratch.size()) scratch.resize(scratch.size() * 2);
    zs->next_out = scratch.data() + produced;
    zs->avail_out = static_cast<uInt>(std::min(kMaxChunk, scratch.size() - produced));
    const std::size_t offered = zs->avail_out;
    const int code = deflate(zs, flush);
    if (code == Z_STREAM_ERROR) {
      compressor.drop();
      return fail("zlib compression failed");
    }
    produced += offered - zs->avail_out;
    // Done when the stream ended, or when a sync flush of all the input left
    // room in the output (deflate has nothing more to give).
    if (code == Z_STREAM_END) break;
    if (!last && flush == Z_SYNC_FLUSH && zs->avail_out != 0) break;
  }
  return std::vector<std::uint8_t>(scratch.begin(), scratch.begin() + static_cast<std::ptrdiff_t>(produced));
}

// Adler-32 in SSE2 lanes, 32 bytes a step. Over a run of n <= kAdlerRun bytes
// both sums stay below 2^32 from any start below the modulus (the bound zlib
// itself reduces by), so the lanes add in plain 32-bit words and only each
// run ends in a reduction: the checksum is exactly zlib's.
std::uint32_t adler32_of(std::span<const std::uint8_t> data, std::uint32_t adler) {
  constexpr std::uint32_t kModulus = 65521;
  constexpr std::size_t kAdlerRun = 5552 / 32 * 32;
  std::uint32_t s1 = adler & 0xffff, s2 = adler >> 16;
  const std::uint8_t* p = data.data();
  std::size_t left = data.size();
  const __m128i zero = _mm_setzero_si128();
  // The weight of byte i of a step in the second sum: 32 - i.
  const __m128i weights[4] = {_mm_setr_epi16(32, 31, 30, 29, 28, 27, 26, 25), _mm_setr_epi16(24, 23, 22, 21, 20, 19, 18, 17),
                              _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9), _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1)};
  const auto sum_lanes = [](__m128i v) {
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0x4e));
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0xb1));
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(v));
  };
  while (left >= 32) {
    const std::size_t run = std::min(kAdlerRun, left / 32 * 32);
    // s2 gains s1 once per byte of the run, plus each step's first sum
    // (before the step) 32 times, plus the weighted bytes.
    s2 += s1 * static_cast<std::uint32_t>(run);
    __m128i sum1 = zero, earlier = zero, sum2 = zero;
    for (std::size_t i = 0; i < run; i += 32) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16));
      earlier = _mm_add_epi32(earlier, sum1);
      sum1 = _mm_add_epi32(sum1, _mm_add_epi32(_mm_sad_epu8(a, zero), _mm_sad_epu8(b, zero)));
      sum2 = _mm_add_epi32(sum2, _mm_madd_epi16(_mm_unpacklo_epi8(a, zero), weights[0]));
      sum2 = _mm_add_epi32(sum2, _mm_madd_epi16(_mm_unpackhi_epi8(a, zero), weights[1]));
      sum2 = _mm_add_epi32(sum2, _mm_madd_epi16(_mm_unpacklo_epi8(b, zero), weights[2]));
      sum2 = _mm_add_epi32(sum2, _mm_madd_epi16(_mm_unpackhi_epi8(b, zero), weights[3]));
    }
    s1 += sum_lanes(sum1);
    s2 += (sum_lanes(earlier) << 5) + sum_lanes(sum2);
    s1 %= kModulus;
    s2 %= kModulus;
    p += run;
    left -= run;
  }
  for (std::size_t i = 0; i < left; ++i) {
    s1 += p[i];
    s2 += s1;
  }
  return ((s2 % kModulus) << 16) | (s1 % kModulus);
}

std::uint32_t adler32_join(std::uint32_t a, std::uint32_t b, std::uint64_t b_length) {
  return static_cast<std::uint32_t>(adler32_combine64(a, b, static_cast<z_off64_t>(b_length)));
}

std::uint32_t crc32_of(std::span<const std::uint8_t> data, std::uint32_t crc) { return checksum(data, crc, crc32); }

Result<std::uint64_t> zlib_inflate_discard(std::span<const std::uint8_t> stream, std::uint64_t stop_after) {
  return inflate_into(stream, stop_after, [](const std::uint8_t*, std::size_t) {});
}

Result<std::vector<std::uint8_t>> zlib_inflate(std::span<const std::uint8_t> stream) {
  std::vector<std::uint8_t> out;
  constexpr std::uint64_t whole = std::numeric_limits<std::uint64_t>::max();
  auto total = inflate_into(stream, whole, [&](const std::uint8_t* p, std::size_t n) {
    out.insert(out.end(), p, p + n);
  });
  if (!total) return std::unexpected(total.error());
  return out;
}

}  // namespace tessaryn
