#pragma once
// Length-limited Huffman code lengths, as the fast deflate encoder builds its
// codes.

#include <cstdint>
#include <span>

namespace tessaryn::codec {

// Code lengths of at most `limit` bits (1..15) for the symbols of `freq`
// (at most 286 of them, each count below 2^22), at least two of which must
// occur; a symbol that does not occur gets none. The code is complete (its
// Kraft sum is 1) and a rarer symbol never gets a shorter code.
void huffman_lengths(std::span<const std::uint32_t> freq, int limit, std::span<std::uint8_t> lengths);

}  // namespace tessaryn::codec
