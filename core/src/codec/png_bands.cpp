// PNG encoding by bands of rows in parallel: every row is filtered with the
// filter libpng's adaptive choice would take, each band of rows is deflated
// on its own (by deflate_fast_piece: raw blocks ending in a sync flush, of
// about the size zlib's fastest level gives, in less time), and the pieces are
// joined into one zlib stream under one Adler-32. The file holds IHDR
// (8-bit RGBA, no interlace), the IDAT chunks and IEND, as libpng writes them.

#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <string>

#include "decoders.hpp"
#include "tessaryn/deflate_fast.hpp"
#include "tessaryn/zlib.hpp"

namespace tessaryn::codec {

namespace {

constexpr int kFilters = 5;  // none, sub, up, average, Paeth
constexpr std::size_t kPixelBytes = 4;
// Bytes of filtered rows per band: large enough that restarting the
// compressor's dictionary at each band costs little (bands half this size
// would make a painting's file 0.1% larger), small enough that each of eight
// threads takes several, so that a thread that runs slow holds up little at
// the end.
constexpr std::size_t kBandBytes = std::size_t{256} << 10;
// Band counts above this are rounded down to a multiple of it, so that the
// bands split evenly among 1, 2, 4 or 8 threads and none waits at the end
// for one thread's last band.
constexpr std::size_t kBandMultiple = 8;

// Rows per band for `height` rows of `stride` filtered bytes each.
std::size_t rows_per_band(std::size_t height, std::size_t stride) {
  std::size_t count = std::max<std::size_t>(1, height * stride / kBandBytes);
  if (count > kBandMultiple) count -= count % kBandMultiple;
  return std::max<std::size_t>(1, (height + count - 1) / count);
}

std::uint8_t paeth(std::uint8_t a, std::uint8_t b, std::uint8_t c) {
  const int p = int{a} + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

// The filtered byte of raw byte x with left a, up b and upper-left c.
std::uint8_t filtered(int filter, std::uint8_t x, std::uint8_t a, std::uint8_t b, std::uint8_t c) {
  switch (filter) {
    case 1: return static_cast<std::uint8_t>(x - a);
    case 2: return static_cast<std::uint8_t>(x - b);
    case 3: return static_cast<std::uint8_t>(x - ((a + b) >> 1));
    case 4: return static_cast<std::uint8_t>(x - paeth(a, b, c));
    default: return x;
  }
}

// The filtered bytes of 16 raw bytes with their left, up and upper-left
// neighbours.
__m128i filtered16(int filter, __m128i raw, __m128i left, __m128i up, __m128i corner) {
  switch (filter) {
    case 1: return _mm_sub_epi8(raw, left);
    case 2: return _mm_sub_epi8(raw, up);
    case 3: {
      // avg_epu8 rounds up; the filter takes the floor.
      const __m128i mean = _mm_sub_epi8(_mm_avg_epu8(left, up), _mm_and_si128(_mm_xor_si128(left, up), _mm_set1_epi8(1)));
      return _mm_sub_epi8(raw, mean);
    }
    case 4: {
      const __m128i zero = _mm_setzero_si128();
      const auto predict = [&](__m128i a, __m128i b, __m128i c) {
        const __m128i bc = _mm_sub_epi16(b, c), ac = _mm_sub_epi16(a, c);
        const auto abs16 = [&](__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(zero, v)); };
        const __m128i pa = abs16(bc), pb = abs16(ac), pc = abs16(_mm_add_epi16(bc, ac));
        const __m128i not_a = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
        const __m128i not_b = _mm_cmpgt_epi16(pb, pc);
        const __m128i b_or_c = _mm_or_si128(_mm_and_si128(not_b, c), _mm_andnot_si128(not_b, b));
        return _mm_or_si128(_mm_and_si128(not_a, b_or_c), _mm_andnot_si128(not_a, a));
      };
      const __m128i low =
          predict(_mm_unpacklo_epi8(left, zero), _mm_unpacklo_epi8(up, zero), _mm_unpacklo_epi8(corner, zero));
      const __m128i high =
          predict(_mm_unpackhi_epi8(left, zero), _mm_unpackhi_epi8(up, zero), _mm_unpackhi_epi8(corner, zero));
      return _mm_sub_epi8(raw, _mm_packus_epi16(low, high));
    }
    default: return raw;
  }
}

// libpng's measure of a filtered row: the bytes read as signed, |v| summed.
std::uint64_t weight(std::uint8_t v) { return v < 128 ? v : 256 - v; }

using FilterSums = std::uint64_t[kFilters];

// A row's raw bytes `x` and the row above `b` (all zeros above the first
// row). The first pixel's left and upper-left neighbours are zero; every
// other byte's lie kPixelBytes back in the same rows, so the rows are read
// in place.
struct RowPair {
  const std::uint8_t* x;
  const std::uint8_t* b;
  std::uint8_t left(std::size_t i) const { return i < kPixelBytes ? 0 : x[i - kPixelBytes]; }
  std::uint8_t corner(std::size_t i) const { return i < kPixelBytes ? 0 : b[i - kPixelBytes]; }
};

// The filters' sums over bytes begin .. end, one byte at a time: the oracle
// of the lanes below, and the ends of the row they leave.
void add_sums(RowPair r, std::size_t begin, std::size_t end, FilterSums& sums) {
  for (std::size_t i = begin; i < end; ++i) {
    for (int f = 0; f < kFilters; ++f) sums[f] += weight(filtered(f, r.x[i], r.left(i), r.b[i], r.corner(i)));
  }
}

void put_filtered(int filter, RowPair r, std::size_t begin, std::size_t end, std::uint8_t* out) {
  for (std::size_t i = begin; i < end; ++i) out[i] = filtered(filter, r.x[i], r.left(i), r.b[i], r.corner(i));
}

__m128i load16(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// The sums from `begin` (at least kPixelBytes) in steps of 16 bytes while a
// whole step fits; returns where it stopped. Every filter's sum comes from
// one pass: the neighbours are loaded once for all five.
std::size_t add_sums_sse2(RowPair r, std::size_t begin, std::size_t end, FilterSums& sums) {
  __m128i totals[kFilters] = {};
  std::size_t i = begin;
  for (; i + 16 <= end; i += 16) {
    const __m128i raw = load16(r.x + i), left = load16(r.x + i - kPixelBytes), up = load16(r.b + i),
                  corner = load16(r.b + i - kPixelBytes);
    for (int f = 0; f < kFilters; ++f) {
      const __m128i v = filtered16(f, raw, left, up, corner);
      const __m128i magnitude = _mm_min_epu8(v, _mm_sub_epi8(_mm_setzero_si128(), v));
      totals[f] = _mm_add_epi64(totals[f], _mm_sad_epu8(magnitude, _mm_setzero_si128()));
    }
  }
  for (int f = 0; f < kFilters; ++f) {
    std::uint64_t halves[2];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(halves), totals[f]);
    sums[f] += halves[0] + halves[1];
  }
  return i;
}

std::size_t put_filtered_sse2(int filter, RowPair r, std::size_t begin, std::size_t end, std::uint8_t* out) {
  std::size_t i = begin;
  for (; i + 16 <= end; i += 16) {
    const __m128i v = filtered16(filter, load16(r.x + i), load16(r.x + i - kPixelBytes), load16(r.b + i),
                                 load16(r.b + i - kPixelBytes));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), v);
  }
  return i;
}

// The same in 32-byte AVX2 lanes, on processors that have them. Each
// 128-bit half works as filtered16 does (the widening and the packing stay
// within a half).
#define TESSARYN_AVX2 __attribute__((target("avx2")))

TESSARYN_AVX2 __m256i load32(const std::uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }

TESSARYN_AVX2 __m256i paeth_predict32(__m256i a, __m256i b, __m256i c) {
  const __m256i bc = _mm256_sub_epi16(b, c), ac = _mm256_sub_epi16(a, c);
  const __m256i pa = _mm256_abs_epi16(bc), pb = _mm256_abs_epi16(ac), pc = _mm256_abs_epi16(_mm256_add_epi16(bc, ac));
  const __m256i not_a = _mm256_or_si256(_mm256_cmpgt_epi16(pa, pb), _mm256_cmpgt_epi16(pa, pc));
  const __m256i not_b = _mm256_cmpgt_epi16(pb, pc);
  return _mm256_blendv_epi8(a, _mm256_blendv_epi8(b, c, not_b), not_a);
}

TESSARYN_AVX2 __m256i filtered32(int filter, __m256i raw, __m256i left, __m256i up, __m256i corner) {
  switch (filter) {
    case 1: return _mm256_sub_epi8(raw, left);
    case 2: return _mm256_sub_epi8(raw, up);
    case 3: {
      const __m256i mean = _mm256_sub_epi8(_mm256_avg_epu8(left, up),
                                           _mm256_and_si256(_mm256_xor_si256(left, up), _mm256_set1_epi8(1)));
      return _mm256_sub_epi8(raw, mean);
    }
    case 4: {
      const __m256i zero = _mm256_setzero_si256();
      const __m256i low = paeth_predict32(_mm256_unpacklo_epi8(left, zero), _mm256_unpacklo_epi8(up, zero),
                                          _mm256_unpacklo_epi8(corner, zero));
      const __m256i high = paeth_predict32(_mm256_unpackhi_epi8(left, zero), _mm256_unpackhi_epi8(up, zero),
                                           _mm256_unpackhi_epi8(corner, zero));
      return _mm256_sub_epi8(raw, _mm256_packus_epi16(low, high));
    }
    default: return raw;
  }
}

TESSARYN_AVX2 std::size_t add_sums_avx2(RowPair r, std::size_t begin, std::size_t end, FilterSums& sums) {
  __m256i totals[kFilters] = {};
  std::size_t i = begin;
  for (; i + 32 <= end; i += 32) {
    const __m256i raw = load32(r.x + i), left = load32(r.x + i - kPixelBytes), up = load32(r.b + i),
                  corner = load32(r.b + i - kPixelBytes);
    for (int f = 0; f < kFilters; ++f) {
      const __m256i v = filtered32(f, raw, left, up, corner);
      const __m256i magnitude = _mm256_min_epu8(v, _mm256_sub_epi8(_mm256_setzero_si256(), v));
      totals[f] = _mm256_add_epi64(totals[f], _mm256_sad_epu8(magnitude, _mm256_setzero_si256()));
    }
  }
  for (int f = 0; f < kFilters; ++f) {
    std::uint64_t quarters[4];
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(quarters), totals[f]);
    sums[f] += quarters[0] + quarters[1] + quarters[2] + quarters[3];
  }
  return i;
}

TESSARYN_AVX2 std::size_t put_filtered_avx2(int filter, RowPair r, std::size_t begin, std::size_t end,
                                            std::uint8_t* out) {
  std::size_t i = begin;
  for (; i + 32 <= end; i += 32) {
    const __m256i v = filtered32(filter, load32(r.x + i), load32(r.x + i - kPixelBytes), load32(r.b + i),
                                 load32(r.b + i - kPixelBytes));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), v);
  }
  return i;
}

#undef TESSARYN_AVX2

// Filters one row of `bytes` raw bytes into out[0] (the filter type) and
// out[1 ..]. The first pixel goes byte by byte, the rest in lanes, the end
// that fills no lane byte by byte again.
void filter_row(RowPair r, std::size_t bytes, std::uint8_t* out) {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  const std::size_t head = std::min(bytes, kPixelBytes);
  FilterSums sums = {};
  add_sums(r, 0, head, sums);
  std::size_t i = head;
  if (avx2) i = add_sums_avx2(r, i, bytes, sums);
  i = add_sums_sse2(r, i, bytes, sums);
  add_sums(r, i, bytes, sums);
  // The first filter with the smallest sum, in the order none, sub, up,
  // average, Paeth: a later filter must be strictly better to be taken.
  int best = 0;
  for (int f = 1; f < kFilters; ++f) {
    if (sums[f] < sums[best]) best = f;
  }
  out[0] = static_cast<std::uint8_t>(best);
  ++out;
  put_filtered(best, r, 0, head, out);
  i = head;
  if (avx2) i = put_filtered_avx2(best, r, i, bytes, out);
  i = put_filtered_sse2(best, r, i, bytes, out);
  put_filtered(best, r, i, bytes, out);
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                                 static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
  out.insert(out.end(), bytes, bytes + 4);
}

void put_chunk(std::vector<std::uint8_t>& out, const char (&type)[5], std::span<const std::uint8_t> data) {
  put_u32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  put_u32(out, crc32_of(std::span(out).subspan(start)));
}

constexpr std::uint8_t kDataChunk[4] = {'I', 'D', 'A', 'T'};

struct Band {
  std::vector<std::uint8_t> deflated;
  std::uint32_t adler = 0;
  std::uint64_t length = 0;
  // The CRC of the band's IDAT chunk so far: its type, the zlib header in
  // the first band, the deflated bytes. The last band's chunk goes on with
  // the checksum of the whole stream, known only once every band is done.
  std::uint32_t chunk_crc = 0;
};

// The rows y0 .. y1 - 1 of a band, row y0 - 1 just before them when y0 > 0:
// the address of row y0, valid until the thread asks for its next band.
using BandPixels = std::function<const std::uint8_t*(std::size_t y0, std::size_t y1)>;

Result<std::vector<std::uint8_t>> encode_bands(std::uint32_t width, std::uint32_t height, const RangeRunner& run,
                                               const BandPixels& band_pixels) {
  const std::size_t row_bytes = std::size_t{width} * kPixelBytes;
  const std::size_t band_rows = rows_per_band(height, row_bytes + 1);
  const std::size_t band_count = (height + band_rows - 1) / band_rows;
  std::vector<Band> bands(band_count);
  // Bands are handed out one at a time, whatever ranges the runner makes:
  // a thread that comes late or runs slow then holds up at most one band.
  std::atomic<std::size_t> next_band{0};
  const std::function<void(std::size_t, std::size_t)> encode_bands = [&](std::size_t, std::size_t) {
    // Kept per thread between bands and exports (a band is at most about
    // twice kBandBytes, or one row).
    thread_local std::vector<std::uint8_t> filtered_rows;
    // The row above the first.
    thread_local std::vector<std::uint8_t> zeros;
    if (zeros.size() != row_bytes) zeros.assign(row_bytes, 0);
    for (std::size_t k; (k = next_band.fetch_add(1, std::memory_order_relaxed)) < band_count;) {
      const std::size_t y0 = k * band_rows, y1 = std::min<std::size_t>(height, y0 + band_rows);
      const std::uint8_t* const first = band_pixels(y0, y1);
      filtered_rows.resize((y1 - y0) * (row_bytes + 1));
      for (std::size_t y = y0; y < y1; ++y) {
        const std::uint8_t* row = first + (y - y0) * row_bytes;
        filter_row({row, y > 0 ? row - row_bytes : zeros.data()}, row_bytes,
                   filtered_rows.data() + (y - y0) * (row_bytes + 1));
      }
      Band& band = bands[k];
      band.adler = adler32_of(filtered_rows);
      band.length = filtered_rows.size();
      band.deflated = deflate_fast_piece(filtered_rows, k + 1 == band_count);
      band.chunk_crc = crc32_of(kDataChunk);
      if (k == 0) band.chunk_crc = crc32_of(kFastZlibHeader, band.chunk_crc);
      band.chunk_crc = crc32_of(band.deflated, band.chunk_crc);
    }
  };
  if (run) {
    run(band_count, encode_bands);
  } else {
    encode_bands(0, band_count);
  }
  std::size_t total = 64;
  for (const Band& band : bands) {
    total += band.deflated.size() + 12;
  }
  std::vector<std::uint8_t> out;
  out.reserve(total + 16);
  static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  out.insert(out.end(), kSignature, kSignature + 8);
  std::vector<std::uint8_t> header;
  put_u32(header, width);
  put_u32(header, height);
  header.insert(header.end(), {8, 6, 0, 0, 0});  // depth 8, RGBA, deflate, adaptive filters, no interlace
  put_chunk(out, "IHDR", header);
  // One IDAT per band; the zlib header rides in the first, the checksum in
  // the last. Each band's bytes are copied once, straight into the file.
  std::uint32_t adler = adler32_of({});
  for (std::size_t k = 0; k < bands.size(); ++k) {
    const Band& band = bands[k];
    const bool first = k == 0, last = k + 1 == bands.size();
    adler = adler32_join(adler, band.adler, band.length);
    const std::size_t length = (first ? sizeof kFastZlibHeader : 0) + band.deflated.size() + (last ? 4 : 0);
    put_u32(out, static_cast<std::uint32_t>(length));
    out.insert(out.end(), std::begin(kDataChunk), std::end(kDataChunk));
    if (first) out.insert(out.end(), std::begin(kFastZlibHeader), std::end(kFastZlibHeader));
    out.insert(out.end(), band.deflated.begin(), band.deflated.end());
    std::uint32_t crc = band.chunk_crc;
    if (last) {
      put_u32(out, adler);
      crc = crc32_of(std::span(out).last(4), crc);
    }
    put_u32(out, crc);
  }
  put_chunk(out, "IEND", {});
  return out;
}

}  // namespace

Result<std::vector<std::uint8_t>> encode_png_bands(const RgbaImage& image, const RangeRunner& run) {
  const std::size_t row_bytes = std::size_t{image.width} * kPixelBytes;
  return encode_bands(image.width, image.height, run,
                      [&](std::size_t y0, std::size_t) { return image.pixels.data() + y0 * row_bytes; });
}

Result<std::vector<std::uint8_t>> encode_png_bands(const RgbaRows& rows, const RangeRunner& run) {
  const std::size_t row_bytes = std::size_t{rows.width} * kPixelBytes;
  return encode_bands(rows.width, rows.height, run, [&](std::size_t y0, std::size_t y1) {
    // A band's rows are made into this thread's buffer (at most about twice
    // kBandBytes and a row), the row above the band made again.
    thread_local std::vector<std::uint8_t> made;
    const std::size_t above = y0 > 0 ? 1 : 0;
    made.resize((y1 - y0 + above) * row_bytes);
    rows.fill(y0 - above, y1 - y0 + above, made.data());
    return made.data() + above * row_bytes;
  });
}

}  // namespace tessaryn::codec
