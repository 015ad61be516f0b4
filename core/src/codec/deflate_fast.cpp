// A fast deflate (RFC 1951) encoder for independent pieces of one stream.
//
// Format choices, and why:
// - Greedy LZ77 over a hash table of 4-byte prefixes with two recent
//   positions per bucket (a few positions inside each match take the
//   newest one's place): two probes find about as many matches as zlib's
//   fastest level finds in filtered image rows by walking chains. Matches
//   are 4..258 bytes long (a 3-byte match saves little), reach back at most
//   32 KiB and never before the start of the piece. Filtered rows parse
//   into short matches nearly everywhere, so the time goes into the chain
//   from one match to the next: the probes are made without branches.
// - A dynamic Huffman block per 64 KiB of input: filtered rows
//   skew towards small byte values, which fixed codes cannot use. Each block
//   is written as whichever of dynamic, fixed or stored is smallest, so
//   incompressible data grows by a few bytes per 64 KiB only.
// - Code lengths are limited (15 bits, 7 for the code-length code) by
//   moving codes of the Huffman tree down until the Kraft sum is exact, the
//   method miniz uses: the codes stay complete, as zlib's inflater requires
//   of the code-length code.
// - Bits go out through a 64-bit buffer emptied after every symbol with one
//   unaligned 8-byte store; the output keeps slack for those stores.

#include "tessaryn/deflate_fast.hpp"

#include "huffman_lengths.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>

namespace tessaryn {

namespace {

constexpr std::size_t kMinMatch = 4;
constexpr std::size_t kMaxMatch = 258;
constexpr std::uint32_t kWindow = 32768;
// 8192 buckets of two 16-bit positions: 32 KiB, which stays in the first
// level cache; larger tables found barely more matches in filtered rows.
// A position is kept modulo 2^16, which is enough to tell distances up to
// the window's 32 KiB.
constexpr int kHashBits = 13;
using Slot = std::uint16_t;
constexpr int kWays = 2;
// The input is parsed in segments of this many bytes, two at a time, and
// each segment becomes a block: large enough that a block's code tables
// (some tens of bytes) cost little, small enough to follow changes in the
// data.
constexpr std::size_t kSegmentBytes = std::size_t{1} << 16;

// A symbol of the parse: a literal byte, or a match with its length - 3 in
// bits 0..7 and distance - 1 in bits 8..22.
constexpr std::uint32_t kMatchFlag = 0x80000000u;
constexpr std::size_t kLitLenSymbols = 286;
constexpr std::size_t kDistSymbols = 30;
constexpr std::size_t kCodeLenSymbols = 19;
constexpr int kEndOfBlock = 256;
constexpr std::size_t kStoredMax = 65535;

std::uint32_t load32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

std::uint64_t load64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The fixed tables of the format: length and distance symbols, their extra
// bits and bases.
struct FormatTables {
  std::array<std::uint8_t, 256> length_symbol{};  // by length - 3
  std::array<std::uint8_t, 29> length_extra{};
  std::array<std::uint16_t, 29> length_base{};
  // By distance - 1 below 256, then by 256 + ((distance - 1) >> 7).
  std::array<std::uint8_t, 512> dist_symbol_by{};
  std::array<std::uint8_t, 30> dist_extra{};
  std::array<std::uint16_t, 30> dist_base{};

  constexpr FormatTables() {
    std::size_t length = 3;
    for (std::size_t s = 0; s < 28; ++s) {
      length_extra[s] = static_cast<std::uint8_t>(s < 8 ? 0 : s / 4 - 1);
      length_base[s] = static_cast<std::uint16_t>(length);
      for (std::size_t e = 0; e < std::size_t{1} << length_extra[s] && length <= 258; ++e, ++length) {
        length_symbol[length - 3] = static_cast<std::uint8_t>(s);
      }
    }
    // 258 has a symbol of its own (284 with all extra bits set would give
    // 258 too, which the format leaves out and strict inflaters reject).
    length_extra[28] = 0;
    length_base[28] = 258;
    length_symbol[255] = 28;
    std::uint32_t dist = 1;
    for (std::size_t s = 0; s < 30; ++s) {
      dist_extra[s] = static_cast<std::uint8_t>(s < 4 ? 0 : s / 2 - 1);
      dist_base[s] = static_cast<std::uint16_t>(dist);
      for (std::size_t e = 0; e < std::size_t{1} << dist_extra[s]; ++e, ++dist) {
        dist_symbol_by[dist_index(dist - 1)] = static_cast<std::uint8_t>(s);
      }
    }
  }

  // The index into dist_symbol_by, picked without a branch: distances of
  // either kind mix.
  static constexpr std::uint32_t dist_index(std::uint32_t dist_minus_1) {
    return dist_minus_1 < 256 ? dist_minus_1 : 256 + (dist_minus_1 >> 7);
  }
};

constexpr FormatTables kTables;

constexpr std::uint8_t kCodeLenOrder[kCodeLenSymbols] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Huffman code lengths by the in-place method of Moffat and Katajainen:
// `a` holds n >= 2 frequencies in ascending order and gets each one's
// depth, the deepest first.
void minimum_redundancy(std::uint32_t* a, int n) {
  a[0] += a[1];
  int root = 0, leaf = 2;
  for (int next = 1; next < n - 1; ++next) {
    if (leaf >= n || a[root] < a[leaf]) {
      a[next] = a[root];
      a[root++] = static_cast<std::uint32_t>(next);
    } else {
      a[next] = a[leaf++];
    }
    if (leaf >= n || (root < next && a[root] < a[leaf])) {
      a[next] += a[root];
      a[root++] = static_cast<std::uint32_t>(next);
    } else {
      a[next] += a[leaf++];
    }
  }
  a[n - 2] = 0;
  for (int next = n - 3; next >= 0; --next) a[next] = a[a[next]] + 1;
  int available = 1, used = 0, depth = 0, root_at = n - 2, next = n - 1;
  while (available > 0) {
    while (root_at >= 0 && a[root_at] == static_cast<std::uint32_t>(depth)) {
      ++used;
      --root_at;
    }
    while (available > used) {
      a[next--] = static_cast<std::uint32_t>(depth);
      --available;
    }
    available = 2 * used;
    ++depth;
    used = 0;
  }
}

}  // namespace

namespace codec {

void huffman_lengths(std::span<const std::uint32_t> freq, int limit, std::span<std::uint8_t> lengths) {
  const std::size_t n = freq.size();
  const auto top = static_cast<std::size_t>(limit);
  // Frequency and symbol in one key, so that one sort orders both (a block's
  // frequencies stay below 2^22).
  std::array<std::uint32_t, kLitLenSymbols> keys{};
  std::array<std::uint32_t, kLitLenSymbols> depth{};
  std::size_t used = 0;
  for (std::size_t s = 0; s < n; ++s) {
    lengths[s] = 0;
    if (freq[s] != 0) keys[used++] = freq[s] << 9 | static_cast<std::uint32_t>(s);
  }
  std::sort(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(used));
  for (std::size_t i = 0; i < used; ++i) depth[i] = keys[i] >> 9;
  minimum_redundancy(depth.data(), static_cast<int>(used));
  // Codes per length, those deeper than the limit cut to it; then codes
  // move down one level at a time (one at the limit goes, one shorter code
  // becomes two a bit longer) until the Kraft sum is exact again.
  std::array<std::uint32_t, 16> count{};
  for (std::size_t i = 0; i < used; ++i) ++count[std::min<std::size_t>(depth[i], top)];
  std::uint32_t kraft = 0;
  for (std::size_t bits = 1; bits <= top; ++bits) kraft += count[bits] << (top - bits);
  while (kraft > (1u << top)) {
    --count[top];
    for (std::size_t bits = top - 1; bits > 0; --bits) {
      if (count[bits] != 0) {
        --count[bits];
        count[bits + 1] += 2;
        break;
      }
    }
    --kraft;
  }
  // The longest codes to the rarest symbols.
  std::size_t i = 0;
  for (std::size_t bits = top; bits > 0; --bits) {
    for (std::uint32_t k = 0; k < count[bits]; ++k) lengths[keys[i++] & 511] = static_cast<std::uint8_t>(bits);
  }
}

}  // namespace codec

namespace {

// Canonical codes for `lengths`, bit-reversed: deflate sends Huffman codes
// from their top bit, into a buffer filled from its low bit.
void canonical_codes(const std::uint8_t* lengths, std::size_t n, std::uint16_t* codes) {
  std::array<std::uint16_t, 16> count{}, next{};
  for (std::size_t s = 0; s < n; ++s) ++count[lengths[s]];
  count[0] = 0;
  std::uint16_t code = 0;
  for (std::size_t bits = 1; bits < 16; ++bits) {
    code = static_cast<std::uint16_t>((code + count[bits - 1]) << 1);
    next[bits] = code;
  }
  for (std::size_t s = 0; s < n; ++s) {
    const std::size_t bits = lengths[s];
    if (bits == 0) {
      codes[s] = 0;
      continue;
    }
    std::uint32_t c = next[bits]++, reversed = 0;
    for (std::size_t b = 0; b < bits; ++b, c >>= 1) reversed = reversed << 1 | (c & 1);
    codes[s] = static_cast<std::uint16_t>(reversed);
  }
}

// Makes at least two symbols of `freq` occur, which a complete code needs;
// the added ones are never sent.
void ensure_two(std::uint32_t* freq, std::size_t n) {
  int used = 0;
  for (std::size_t s = 0; s < n && used < 2; ++s) used += freq[s] != 0;
  for (std::size_t s = 0; s < n && used < 2; ++s) {
    if (freq[s] == 0) {
      freq[s] = 1;
      ++used;
    }
  }
}

// A code: lengths and bit-reversed codes of every symbol.
template <std::size_t N>
struct Code {
  std::array<std::uint8_t, N> lengths{};
  std::array<std::uint16_t, N> codes{};
};

struct FixedCodes {
  Code<288> litlen;
  Code<kDistSymbols> dist;
  FixedCodes() {
    for (std::size_t s = 0; s < 288; ++s) litlen.lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    dist.lengths.fill(5);
    canonical_codes(litlen.lengths.data(), 288, litlen.codes.data());
    canonical_codes(dist.lengths.data(), kDistSymbols, dist.codes.data());
  }
};

const FixedCodes& fixed_codes() {
  static const FixedCodes codes;
  return codes;
}

// Output bits, low bit first, through a 64-bit buffer. The buffer it writes
// into must keep 8 bytes of slack past the last byte written.
class BitWriter {
 public:
  explicit BitWriter(std::vector<std::uint8_t>& out) : out_(out) {}

  // Room for `bytes` more bytes of output plus the slack.
  void reserve(std::size_t bytes) {
    const std::size_t need = at_ + bytes + 16;
    if (out_.size() < need) out_.resize(std::max(need, out_.size() * 2));
  }
  // At most 56 bits pending after the put: callers flush between symbols.
  void put(std::uint64_t value, unsigned bits) {
    bits_ |= value << count_;
    count_ += bits;
  }
  void flush() {
    std::memcpy(out_.data() + at_, &bits_, sizeof bits_);
    at_ += count_ >> 3;
    bits_ >>= count_ & ~7u;
    count_ &= 7;
  }
  // Pads with zero bits to a byte boundary.
  void align() {
    count_ = (count_ + 7) & ~7u;
    flush();
  }
  void bytes(const std::uint8_t* p, std::size_t n) {
    std::memcpy(out_.data() + at_, p, n);
    at_ += n;
  }
  std::size_t size() const { return at_; }

  // The writer's state in locals, for a loop that writes many symbols: they
  // stay in registers, which the writer's own fields do not (the compiler
  // must assume the output's stores may change them).
  struct Cursor {
    std::uint8_t* out;
    std::uint64_t bits;
    unsigned count;
    void put(std::uint64_t value, unsigned n) {
      bits |= value << count;
      count += n;
    }
    void flush() {
      std::memcpy(out, &bits, sizeof bits);
      out += count >> 3;
      bits >>= count & ~7u;
      count &= 7;
    }
  };
  Cursor cursor() { return {out_.data() + at_, bits_, count_}; }
  void resume(const Cursor& cursor) {
    at_ = static_cast<std::size_t>(cursor.out - out_.data());
    bits_ = cursor.bits;
    count_ = cursor.count;
  }

 private:
  std::vector<std::uint8_t>& out_;
  std::size_t at_ = 0;
  std::uint64_t bits_ = 0;
  unsigned count_ = 0;
};

// The code-length code's symbols for a run of code lengths: a length, 16
// (repeat the last 3..6 times), 17 (3..10 zeros) or 18 (11..138 zeros), with
// the extra bits' value in bits 8 and up.
std::size_t run_length_items(const std::uint8_t* lengths, std::size_t n, std::uint16_t* items) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < n;) {
    const std::uint8_t value = lengths[i];
    std::size_t run = 1;
    while (i + run < n && lengths[i + run] == value) ++run;
    i += run;
    if (value == 0) {
      for (; run >= 11; ) {
        const std::size_t r = std::min<std::size_t>(run, 138);
        items[count++] = static_cast<std::uint16_t>(18 | (r - 11) << 8);
        run -= r;
      }
      if (run >= 3) {
        items[count++] = static_cast<std::uint16_t>(17 | (run - 3) << 8);
        run = 0;
      }
    } else {
      items[count++] = value;
      --run;
      for (; run >= 3;) {
        const std::size_t r = std::min<std::size_t>(run, 6);
        items[count++] = static_cast<std::uint16_t>(16 | (r - 3) << 8);
        run -= r;
      }
    }
    for (; run > 0; --run) items[count++] = value;
  }
  return count;
}

constexpr unsigned kCodeLenExtra[kCodeLenSymbols] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 3, 7};

// The parse of one segment, which becomes one block: its symbols and their
// frequencies.
struct Block {
  std::vector<std::uint32_t> symbols = std::vector<std::uint32_t>(kSegmentBytes);
  std::size_t symbol_count = 0;
  // Counted by what the parse has at hand, without a table lookup on its
  // path; write() adds them up by symbol.
  std::array<std::uint32_t, 256> literal_freq{};
  std::array<std::uint32_t, 256> length_freq{};     // by length - 3
  std::array<std::uint32_t, 512> dist_index_freq{};  // by FormatTables::dist_index

  void start() {
    symbol_count = 0;
    literal_freq.fill(0);
    length_freq.fill(0);
    dist_index_freq.fill(0);
  }

  [[gnu::always_inline]] void literal(std::uint8_t byte) {
    symbols[symbol_count++] = byte;
    ++literal_freq[byte];
  }

  [[gnu::always_inline]] void match(std::uint32_t length, std::uint32_t dist) {
    symbols[symbol_count++] = kMatchFlag | (dist - 1) << 8 | (length - 3);
    ++length_freq[length - 3];
    ++dist_index_freq[FormatTables::dist_index(dist - 1)];
  }

  // Writes the block of the bytes `raw` it parsed.
  void write(BitWriter& bits, std::span<const std::uint8_t> raw, bool final);
};

// Writes the block's symbols with the given codes, then the end of block.
void write_symbols(BitWriter& bits, std::span<const std::uint32_t> symbols, const std::uint8_t* litlen_lengths,
                   const std::uint16_t* litlen_codes, const std::uint8_t* dist_lengths, const std::uint16_t* dist_codes) {
  // Each length's code and extra bits in one put.
  std::array<std::uint32_t, 256> length_code;
  std::array<std::uint8_t, 256> length_bits;
  for (std::size_t l = 0; l < 256; ++l) {
    const std::size_t s = kTables.length_symbol[l];
    const auto extra = static_cast<std::uint32_t>(l + 3 - kTables.length_base[s]);
    length_code[l] = litlen_codes[257 + s] | extra << litlen_lengths[257 + s];
    length_bits[l] = static_cast<std::uint8_t>(litlen_lengths[257 + s] + kTables.length_extra[s]);
  }
  // The same for distances, by FormatTables::dist_index: one lookup finds
  // the code, its length, and the base the extra bits count from.
  struct DistCode {
    std::uint16_t code, base_minus_1;
    std::uint8_t code_bits, bits;
  };
  std::array<DistCode, 512> dist_by_index;
  for (std::size_t i = 0; i < 512; ++i) {
    const std::size_t s = kTables.dist_symbol_by[i];
    dist_by_index[i] = {dist_codes[s], static_cast<std::uint16_t>(kTables.dist_base[s] - 1), dist_lengths[s],
                        static_cast<std::uint8_t>(dist_lengths[s] + kTables.dist_extra[s])};
  }
  BitWriter::Cursor out = bits.cursor();
  for (const std::uint32_t symbol : symbols) {
    if ((symbol & kMatchFlag) == 0) {
      out.put(litlen_codes[symbol], litlen_lengths[symbol]);
    } else {
      // Length and distance in one put: at most 20 + 28 bits.
      const std::uint32_t l = symbol & 0xff, d = (symbol >> 8) & 0x7fff;
      const DistCode& dist = dist_by_index[FormatTables::dist_index(d)];
      const std::uint64_t dist_bits = dist.code | std::uint64_t{d - dist.base_minus_1} << dist.code_bits;
      out.put(length_code[l] | dist_bits << length_bits[l], static_cast<unsigned>(length_bits[l] + dist.bits));
    }
    out.flush();
  }
  out.put(litlen_codes[kEndOfBlock], litlen_lengths[kEndOfBlock]);
  out.flush();
  bits.resume(out);
}

void Block::write(BitWriter& bits, std::span<const std::uint8_t> raw, bool final) {
  std::array<std::uint32_t, kLitLenSymbols> litlen_freq{};
  std::array<std::uint32_t, kDistSymbols> dist_freq{};
  std::copy(literal_freq.begin(), literal_freq.end(), litlen_freq.begin());
  litlen_freq[kEndOfBlock] = 1;
  for (std::size_t l = 0; l < 256; ++l) litlen_freq[257 + kTables.length_symbol[l]] += length_freq[l];
  for (std::size_t i = 0; i < 512; ++i) dist_freq[kTables.dist_symbol_by[i]] += dist_index_freq[i];
  const std::span<const std::uint32_t> parsed(symbols.data(), symbol_count);
  // Bits of the symbols under a code of these lengths, extra bits apart.
  const auto data_bits = [&](const std::uint8_t* litlen_lengths, const std::uint8_t* dist_lengths) {
    std::uint64_t total = 0;
    for (std::size_t s = 0; s < kLitLenSymbols; ++s) total += std::uint64_t{litlen_freq[s]} * litlen_lengths[s];
    for (std::size_t s = 0; s < kDistSymbols; ++s) total += std::uint64_t{dist_freq[s]} * dist_lengths[s];
    return total;
  };
  std::uint64_t extra_bits = 0;
  for (std::size_t s = 0; s < 29; ++s) extra_bits += std::uint64_t{litlen_freq[257 + s]} * kTables.length_extra[s];
  for (std::size_t s = 0; s < kDistSymbols; ++s) extra_bits += std::uint64_t{dist_freq[s]} * kTables.dist_extra[s];

  // The dynamic code and its description.
  std::array<std::uint32_t, kLitLenSymbols> litlen_used = litlen_freq;
  std::array<std::uint32_t, kDistSymbols> dist_used = dist_freq;
  ensure_two(litlen_used.data(), kLitLenSymbols);
  ensure_two(dist_used.data(), kDistSymbols);
  // Literal/length then distance lengths, as one sequence the header
  // describes (runs may cross from one to the other).
  std::array<std::uint8_t, kLitLenSymbols + kDistSymbols> lengths;
  codec::huffman_lengths(litlen_used, 15, lengths);
  std::size_t hlit = kLitLenSymbols;
  while (hlit > 257 && lengths[hlit - 1] == 0) --hlit;
  std::array<std::uint8_t, kDistSymbols> dist_lengths;
  codec::huffman_lengths(dist_used, 15, dist_lengths);
  std::size_t hdist = kDistSymbols;
  while (hdist > 1 && dist_lengths[hdist - 1] == 0) --hdist;
  std::array<std::uint8_t, kLitLenSymbols + kDistSymbols> sequence;
  std::copy_n(lengths.begin(), hlit, sequence.begin());
  std::copy_n(dist_lengths.begin(), hdist, sequence.begin() + static_cast<std::ptrdiff_t>(hlit));
  std::array<std::uint16_t, kLitLenSymbols + kDistSymbols> items;
  const std::size_t item_count = run_length_items(sequence.data(), hlit + hdist, items.data());
  std::array<std::uint32_t, kCodeLenSymbols> codelen_freq{};
  for (std::size_t i = 0; i < item_count; ++i) ++codelen_freq[items[i] & 0xff];
  ensure_two(codelen_freq.data(), kCodeLenSymbols);
  Code<kCodeLenSymbols> codelen;
  codec::huffman_lengths(codelen_freq, 7, codelen.lengths);
  std::size_t hclen = kCodeLenSymbols;
  while (hclen > 4 && codelen.lengths[kCodeLenOrder[hclen - 1]] == 0) --hclen;
  std::uint64_t dynamic_bits = 3 + 5 + 5 + 4 + 3 * std::uint64_t(hclen) + extra_bits;
  for (std::size_t i = 0; i < item_count; ++i) {
    const std::size_t s = items[i] & 0xff;
    dynamic_bits += codelen.lengths[s] + kCodeLenExtra[s];
  }
  dynamic_bits += data_bits(lengths.data(), dist_lengths.data());

  const FixedCodes& fixed = fixed_codes();
  const std::uint64_t fixed_bits = 3 + extra_bits + data_bits(fixed.litlen.lengths.data(), fixed.dist.lengths.data());
  // Each stored block: 3 header bits, up to 7 to align, the two lengths.
  const std::size_t stored_blocks = std::max<std::size_t>(1, (raw.size() + kStoredMax - 1) / kStoredMax);
  const std::uint64_t stored_bits = stored_blocks * (3 + 7 + 32) + 8 * std::uint64_t{raw.size()};

  const std::uint64_t best = std::min({dynamic_bits, fixed_bits, stored_bits});
  bits.reserve(best / 8 + 16);
  if (best == stored_bits) {
    std::size_t done = 0;
    do {
      const std::size_t n = std::min(kStoredMax, raw.size() - done);
      const bool last_part = done + n == raw.size();
      bits.put(final && last_part ? 1 : 0, 3);
      bits.align();
      bits.put(n | (n ^ 0xffff) << 16, 32);
      bits.flush();
      bits.bytes(raw.data() + done, n);
      done += n;
    } while (done < raw.size());
    return;
  }
  if (best == fixed_bits) {
    bits.put((final ? 1 : 0) | 1 << 1, 3);
    write_symbols(bits, parsed, fixed.litlen.lengths.data(), fixed.litlen.codes.data(), fixed.dist.lengths.data(),
                  fixed.dist.codes.data());
    return;
  }
  bits.put((final ? 1 : 0) | 2 << 1, 3);
  bits.put(static_cast<std::uint64_t>(hlit - 257) | static_cast<std::uint64_t>(hdist - 1) << 5 |
               static_cast<std::uint64_t>(hclen - 4) << 10,
           14);
  for (std::size_t i = 0; i < hclen; ++i) {
    bits.put(codelen.lengths[kCodeLenOrder[i]], 3);
    bits.flush();
  }
  canonical_codes(codelen.lengths.data(), kCodeLenSymbols, codelen.codes.data());
  for (std::size_t i = 0; i < item_count; ++i) {
    const std::size_t s = items[i] & 0xff;
    bits.put(codelen.codes[s], codelen.lengths[s]);
    bits.put(items[i] >> 8, kCodeLenExtra[s]);
    bits.flush();
  }
  std::array<std::uint16_t, kLitLenSymbols> litlen_codes;
  std::array<std::uint16_t, kDistSymbols> dist_codes;
  canonical_codes(lengths.data(), kLitLenSymbols, litlen_codes.data());
  canonical_codes(dist_lengths.data(), kDistSymbols, dist_codes.data());
  write_symbols(bits, parsed, lengths.data(), litlen_codes.data(), dist_lengths.data(), dist_codes.data());
}

// The length of the match at `a` with the earlier `b`, whose first 8 bytes
// agree, up to `limit` bytes (never past the input).
std::size_t match_length(const std::uint8_t* a, const std::uint8_t* b, std::size_t limit) {
  std::size_t length = 8;
  while (length + 8 <= limit) {
    const std::uint64_t diff = load64(a + length) ^ load64(b + length);
    if (diff != 0) return length + static_cast<std::size_t>(std::countr_zero(diff)) / 8;
    length += 8;
  }
  while (length < limit && a[length] == b[length]) ++length;
  return length;
}

std::uint32_t hash_of(std::uint32_t four_bytes) { return (four_bytes * 0x1e35a7bdu) >> (32 - kHashBits); }


// The state of one piece, kept per thread between pieces (two blocks of
// 256 KiB of symbols, two tables, the output).
struct Encoder {
  // One table and one block for each segment of a pair.
  std::array<Slot, (std::size_t{1} << kHashBits) * kWays> tables[2];
  Block blocks[2];
  std::vector<std::uint8_t> out;
};

// The greedy parse of one segment, a match or a literal a step.
class SegmentParse {
 public:
  void start(std::span<const std::uint8_t> data, std::size_t begin, std::size_t end, Slot* table, Block& block) {
    base_ = data.data();
    begin_ = pos_ = begin;
    end_ = end;
    table_ = table;
    block_ = &block;
    block_->start();
  }

  std::span<const std::uint8_t> bytes() const { return {base_ + begin_, end_ - begin_}; }

  // Whether step() may run: its 8-byte loads stay inside the segment.
  bool more() const { return pos_ + 8 <= end_; }

  // Inlined into the loop that takes turns, whose point is to interleave
  // two steps' instructions (the release build's -O2 would call it).
  [[gnu::always_inline]] void step() {
    const std::uint8_t* const in = base_ + pos_;
    const std::uint64_t ahead = load64(in);
    const auto pos32 = static_cast<std::uint32_t>(pos_);
    Slot* bucket = table_ + std::size_t{hash_of(static_cast<std::uint32_t>(ahead))} * kWays;
    const std::uint32_t dist0 = (pos32 - bucket[0]) & 0xffff, dist1 = (pos32 - bucket[1]) & 0xffff;
    bucket[1] = bucket[0];
    bucket[0] = static_cast<Slot>(pos32);
    // A table entry is only a hint (positions are kept modulo 2^16, and a
    // table may hold those of a segment far back): any distance from 1 to
    // the window or the start of the input, whichever is nearer, points at
    // earlier bytes of the input, and those are compared.
    const auto reach = static_cast<std::uint32_t>(std::min<std::size_t>(kWindow, pos_));
    // The bytes a candidate shares with the position, up to 8; none for
    // one out of reach (compared with the position itself instead).
    const auto common = [&](std::uint32_t dist) {
      const bool ok = dist - 1 < reach;
      const std::uint64_t diff = ahead ^ load64(in - (ok ? dist : 0));
      return ok ? static_cast<std::size_t>(std::countr_zero(diff)) / 8 : 0;
    };
    const std::size_t common0 = common(dist0), common1 = common(dist1);
    std::size_t best = common1 > common0 ? common1 : common0;
    std::uint32_t best_dist = common1 > common0 ? dist1 : dist0;
    if (best == 8) {
      const std::size_t limit = std::min(kMaxMatch, end_ - pos_);
      best = 0;
      for (const std::uint32_t dist : {dist0, dist1}) {
        if ((dist == dist0 ? common0 : common1) != 8) continue;
        const std::size_t length = match_length(in, in - dist, limit);
        if (length > best) {
          best = length;
          best_dist = dist;
        }
      }
    }
    if (best < kMinMatch) {
      block_->literal(*in);
      ++pos_;
      return;
    }
    block_->match(static_cast<std::uint32_t>(best), best_dist);
    // Some positions inside the match go into the table too: the first and
    // third after its start, and its last. Most matches in filtered rows
    // are 4 to 8 bytes long, and the matches of later rows start at those
    // positions as often as not; a fixed set costs no branch, and leaving
    // out the rest of a long match (a run, a copied row) costs little: the
    // next rows find their matches at the rows' own starts. The second
    // after the start found little the others did not (a tenth of a
    // percent of the output) for a tenth of the parse's time.
    const std::size_t end = pos_ + best;
    insert(pos_ + 1);
    insert(pos_ + 3);
    if (best > kMinMatch && end + kMinMatch <= end_ + 1) insert(end - 1);
    pos_ = end;
  }

  // The bytes left after the last step, as literals.
  void finish() {
    while (pos_ < end_) block_->literal(base_[pos_++]);
  }

 private:
  // A position inside a match takes the place of its bucket's newest entry
  // and leaves the older one, which a step's own position pushed there:
  // shifting the bucket here too found no more matches and cost a tenth of
  // the parse's time.
  [[gnu::always_inline]] void insert(std::size_t p) {
    table_[std::size_t{hash_of(load32(base_ + p))} * kWays] = static_cast<Slot>(p);
  }

  const std::uint8_t* base_ = nullptr;
  std::size_t begin_ = 0, pos_ = 0, end_ = 0;
  Slot* table_ = nullptr;
  Block* block_ = nullptr;
};

}  // namespace

std::vector<std::uint8_t> deflate_fast_piece(std::span<const std::uint8_t> data, bool last) {
  thread_local std::unique_ptr<Encoder> kept;
  if (!kept) kept = std::make_unique<Encoder>();
  Encoder& e = *kept;
  // A fresh table for every piece, so that the bytes depend on the piece
  // alone.
  for (auto& table : e.tables) table.fill(0);
  BitWriter bits(e.out);
  bits.reserve(64);
  const std::size_t n = data.size();
  const std::size_t segments = std::max<std::size_t>(1, (n + kSegmentBytes - 1) / kSegmentBytes);
  // Segments go in pairs whose parses take turns step by step: one parse is
  // a chain of dependent loads (position, table, candidate, length, next
  // position), and two independent chains keep the core twice as busy.
  for (std::size_t k = 0; k < segments; k += 2) {
    const std::size_t begin = k * kSegmentBytes, mid = std::min(n, begin + kSegmentBytes),
                      end = std::min(n, mid + kSegmentBytes);
    // The first segment takes on the table of the segment just before it
    // (the second of the previous pair); the second one's table holds only
    // positions too far back.
    const std::size_t turn = k / 2 % 2;
    SegmentParse first, second;
    first.start(data, begin, mid, e.tables[turn].data(), e.blocks[0]);
    second.start(data, mid, end, e.tables[1 - turn].data(), e.blocks[1]);
    // Written out for two: parses kept in an array, or more of them, ran
    // slower.
    while (first.more() && second.more()) {
      first.step();
      second.step();
    }
    while (first.more()) first.step();
    while (second.more()) second.step();
    first.finish();
    second.finish();
    const bool final_pair = last && k + 2 >= segments;
    // Empty only when the piece is: then only the last piece needs a block.
    if (n != 0 || final_pair) e.blocks[0].write(bits, first.bytes(), final_pair && mid == end);
    if (mid < end) e.blocks[1].write(bits, second.bytes(), final_pair);
  }
  if (!last) {
    // The sync flush: an empty stored block ends the piece on a byte.
    bits.reserve(8);
    bits.put(0, 3);
    bits.align();
    bits.put(0xffff0000u, 32);
  }
  bits.align();
  return std::vector<std::uint8_t>(e.out.begin(), e.out.begin() + static_cast<std::ptrdiff_t>(bits.size()));
}

}  // namespace tessaryn
