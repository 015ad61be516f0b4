#include "tessaryn/base64.hpp"

#include <tmmintrin.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace tessaryn {
namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::uint8_t kInvalid = 0xff;

constexpr std::array<std::uint8_t, 256> make_symbol_values() {
  std::array<std::uint8_t, 256> values{};
  values.fill(kInvalid);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
  }
  return values;
}

constexpr std::array<std::uint8_t, 256> kSymbolValues = make_symbol_values();

// The two symbols of every 12-bit value, first one in the low byte when
// stored as it is laid out in memory.
constexpr std::array<std::array<char, 2>, 4096> make_symbol_pairs() {
  std::array<std::array<char, 2>, 4096> pairs{};
  for (std::size_t v = 0; v < pairs.size(); ++v) pairs[v] = {kAlphabet[v >> 6], kAlphabet[v & 63]};
  return pairs;
}

constexpr std::array<std::array<char, 2>, 4096> kSymbolPairs = make_symbol_pairs();

// The four symbols of each whole group of three bytes of `bytes` (whose size
// is a multiple of 3).
char* encode_groups_literal(const std::uint8_t* bytes, std::size_t size, char* out) {
  for (std::size_t i = 0; i < size; i += 3) {
    const std::uint32_t group = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    std::memcpy(out, kSymbolPairs[group >> 12].data(), 2);
    std::memcpy(out + 2, kSymbolPairs[group & 0xfff].data(), 2);
    out += 4;
  }
  return out;
}

// The same, four groups a step in SSSE3 lanes (a step reads 16 bytes and
// encodes the first 12); the groups left over go to the literal loop.
__attribute__((target("ssse3"))) char* encode_groups_ssse3(const std::uint8_t* bytes, std::size_t size, char* out) {
  // Each group's bytes x y z into a 32-bit lane as y x z y: the four sextets
  // then sit where one multiply each moves them to the lane's four bytes.
  const __m128i spread = _mm_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10);
  // A sextet's symbol is the sextet plus an offset chosen by its range:
  // 0-25 'A', 26-51 'a' - 26, 52-61 '0' - 52, 62 '+' - 62, 63 '/' - 63,
  // looked up by (sextet saturating-minus 51), with 0-25 sent to entry 13.
  const __m128i offsets = _mm_setr_epi8('a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                                        '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0);
  std::size_t i = 0;
  for (; i + 16 <= size; i += 12, out += 16) {
    const __m128i lanes = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i)), spread);
    const __m128i first_third = _mm_mulhi_epu16(_mm_and_si128(lanes, _mm_set1_epi32(0x0fc0fc00)), _mm_set1_epi32(0x04000040));
    const __m128i second_fourth = _mm_mullo_epi16(_mm_and_si128(lanes, _mm_set1_epi32(0x003f03f0)), _mm_set1_epi32(0x01000010));
    const __m128i sextets = _mm_or_si128(first_third, second_fourth);
    __m128i range = _mm_subs_epu8(sextets, _mm_set1_epi8(51));
    range = _mm_or_si128(range, _mm_and_si128(_mm_cmpgt_epi8(_mm_set1_epi8(26), sextets), _mm_set1_epi8(13)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_add_epi8(_mm_shuffle_epi8(offsets, range), sextets));
  }
  return encode_groups_literal(bytes + i, size - i, out);
}

// `steps` times four groups of data symbols at `in` into twelve bytes at
// `out` each, in SSSE3 lanes, both advanced; false when a symbol is not of
// the alphabet. A step stores sixteen bytes: four past the twelve must be
// writable. A symbol is checked by its two nibbles: the bits looked up for
// its low nibble meet those of its high nibble only outside the alphabet
// ("=" included, and every byte above 127). Its value is the symbol plus an
// offset looked up by its high nibble ("/" one place lower, away from "+"),
// and the four six-bit values of a group are joined by two multiply-adds.
__attribute__((target("ssse3"))) bool decode_groups_ssse3(const unsigned char*& in, std::uint8_t*& out,
                                                          std::size_t steps) {
  const __m128i low_bits = _mm_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1a,
                                         0x1b, 0x1b, 0x1b, 0x1a);
  const __m128i high_bits = _mm_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10,
                                          0x10, 0x10, 0x10, 0x10);
  const __m128i offsets = _mm_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
  // The low four bits for the lookups, bit 7 clear; the bit kept between
  // them is ignored by the lookups.
  const __m128i nibble = _mm_set1_epi8(0x2f);
  const __m128i slash = _mm_set1_epi8('/');
  const __m128i bytes_of_groups = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  __m128i outside = _mm_setzero_si128();
  for (std::size_t step = 0; step < steps; ++step, in += 16, out += 12) {
    const __m128i text = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i high = _mm_and_si128(_mm_srli_epi32(text, 4), nibble);
    const __m128i low = _mm_and_si128(text, nibble);
    outside = _mm_or_si128(outside, _mm_and_si128(_mm_shuffle_epi8(low_bits, low), _mm_shuffle_epi8(high_bits, high)));
    const __m128i offset = _mm_shuffle_epi8(offsets, _mm_add_epi8(_mm_cmpeq_epi8(text, slash), high));
    const __m128i values = _mm_add_epi8(text, offset);
    const __m128i pairs = _mm_maddubs_epi16(values, _mm_set1_epi32(0x01400140));
    const __m128i groups = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00011000));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(groups, bytes_of_groups));
  }
  return _mm_movemask_epi8(_mm_cmpeq_epi8(outside, _mm_setzero_si128())) == 0xffff;
}

char* encode_groups(const std::uint8_t* bytes, std::size_t size, char* out) {
  static const bool ssse3 = __builtin_cpu_supports("ssse3");
  return ssse3 ? encode_groups_ssse3(bytes, size, out) : encode_groups_literal(bytes, size, out);
}

}  // namespace

void base64_encode_into(std::span<const std::span<const std::uint8_t>> pieces, char* out) {
  // Bytes of a group that straddles pieces wait here for the rest of it.
  std::array<std::uint8_t, 3> carry{};
  std::size_t held = 0;
  for (std::span<const std::uint8_t> piece : pieces) {
    while (held > 0 && !piece.empty()) {
      carry[held++] = piece.front();
      piece = piece.subspan(1);
      if (held == 3) {
        out = encode_groups(carry.data(), 3, out);
        held = 0;
      }
    }
    if (held > 0) continue;  // the piece went into the carried group
    const std::size_t whole = piece.size() / 3 * 3;
    out = encode_groups(piece.data(), whole, out);
    held = piece.size() - whole;
    std::copy_n(piece.data() + whole, held, carry.data());
  }
  if (held > 0) {
    const std::uint32_t group = (std::uint32_t{carry[0]} << 16) | (held == 2 ? std::uint32_t{carry[1]} << 8 : 0);
    out[0] = kAlphabet[(group >> 18) & 63];
    out[1] = kAlphabet[(group >> 12) & 63];
    out[2] = held == 2 ? kAlphabet[(group >> 6) & 63] : '=';
    out[3] = '=';
  }
}

bool base64_is_text_of(std::string_view text, std::span<const std::span<const std::uint8_t>> pieces) {
  std::size_t total = 0;
  for (std::span<const std::uint8_t> piece : pieces) total += piece.size();
  if (text.size() != base64_length(total)) return false;
  // A multiple of 3, so that every window but the last encodes without padding
  // into its own stretch of the text; small enough to stay in the cache.
  constexpr std::size_t kWindowBytes = 3 * 4096;
  std::array<char, base64_length(kWindowBytes)> encoded;
  std::vector<std::span<const std::uint8_t>> window;
  std::size_t piece = 0, offset = 0;  // the next byte not yet encoded
  std::size_t at = 0;                 // its text in `text`
  while (piece < pieces.size()) {
    window.clear();
    std::size_t room = kWindowBytes;
    while (room > 0 && piece < pieces.size()) {
      const std::span<const std::uint8_t> rest = pieces[piece].subspan(offset);
      const std::size_t take = std::min(room, rest.size());
      if (take > 0) window.push_back(rest.first(take));
      room -= take;
      offset += take;
      if (offset == pieces[piece].size()) {
        ++piece;
        offset = 0;
      }
    }
    const std::size_t length = base64_length(kWindowBytes - room);
    base64_encode_into(window, encoded.data());
    if (length > 0 && std::memcmp(encoded.data(), text.data() + at, length) != 0) return false;
    at += length;
  }
  return true;
}

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  std::string text(base64_length(bytes.size()), '\0');
  const std::span<const std::uint8_t> pieces[] = {bytes};
  base64_encode_into(pieces, text.data());
  return text;
}

std::string base64_encode_literal(std::span<const std::uint8_t> bytes) {
  std::string text(base64_length(bytes.size()), '\0');
  const std::size_t whole = bytes.size() / 3 * 3;
  encode_groups_literal(bytes.data(), whole, text.data());
  const std::span<const std::uint8_t> rest[] = {bytes.subspan(whole)};
  base64_encode_into(rest, text.data() + base64_length(whole));
  return text;
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  if (text.empty()) return std::vector<std::uint8_t>{};
  // Every group but the last has four data symbols; the last one, with its
  // padding, is read by the literal decoder.
  const std::size_t groups = text.size() / 4 - 1;
  std::optional<std::vector<std::uint8_t>> last = base64_decode_literal(text.substr(groups * 4));
  if (!last) return std::nullopt;
  std::vector<std::uint8_t> bytes(groups * 3 + last->size());
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  std::uint8_t* out = bytes.data();
  std::size_t g = 0;
  // Whole steps of four groups that leave one group or more after them, so
  // that each step's four spare bytes land in the output.
  static const bool ssse3 = __builtin_cpu_supports("ssse3");
  if (ssse3 && groups > 4) {
    const std::size_t steps = (groups - 1) / 4;
    if (!decode_groups_ssse3(in, out, steps)) return std::nullopt;
    g = steps * 4;
  }
  std::uint8_t invalid = 0;
  for (; g < groups; ++g, in += 4, out += 3) {
    const std::uint8_t a = kSymbolValues[in[0]], b = kSymbolValues[in[1]], c = kSymbolValues[in[2]],
                       d = kSymbolValues[in[3]];
    invalid |= a | b | c | d;
    const std::uint32_t group = (std::uint32_t{a} << 18) | (std::uint32_t{b} << 12) | (std::uint32_t{c} << 6) | d;
    out[0] = static_cast<std::uint8_t>(group >> 16);
    out[1] = static_cast<std::uint8_t>(group >> 8);
    out[2] = static_cast<std::uint8_t>(group);
  }
  // A symbol's value is below 64; kInvalid has the top bit set.
  if ((invalid & 0x80) != 0) return std::nullopt;
  std::ranges::copy(*last, out);
  return bytes;
}

std::optional<std::vector<std::uint8_t>> base64_decode_literal(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  if (!text.empty() && text.back() == '=') {
    padding = text[text.size() - 2] == '=' ? 2 : 1;
  }
  std::vector<std::uint8_t> bytes;
  bytes.reserve(text.size() / 4 * 3);
  const std::size_t data_symbols = text.size() - padding;
  std::uint32_t group = 0;
  for (std::size_t i = 0; i < data_symbols; ++i) {
    // "=" inside the data, including a third "=" before two final ones, is
    // not a symbol and fails here.
    const std::uint8_t value = kSymbolValues[static_cast<unsigned char>(text[i])];
    if (value == kInvalid) return std::nullopt;
    group = (group << 6) | value;
    if (i % 4 == 3) {
      bytes.push_back(static_cast<std::uint8_t>(group >> 16));
      bytes.push_back(static_cast<std::uint8_t>(group >> 8));
      bytes.push_back(static_cast<std::uint8_t>(group));
      group = 0;
    }
  }
  // The last group: 2 symbols carry 12 bits for 1 byte, 3 carry 18 for 2; the
  // spare low bits must be zero so that no two texts decode alike.
  if (padding == 2) {
    if ((group & 0x0f) != 0) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(group >> 4));
  } else if (padding == 1) {
    if ((group & 0x03) != 0) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(group >> 10));
    bytes.push_back(static_cast<std::uint8_t>(group >> 2));
  }
  return bytes;
}

}  // namespace tessaryn
