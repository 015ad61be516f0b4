#pragma once
// zlib (RFC 1950) streams, memory to memory. The only file that includes zlib.

#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "tessaryn/result.hpp"

namespace tessaryn {

// One complete zlib stream of `data` at `level` (1 = fastest).
Result<std::vector<std::uint8_t>> zlib_compress(std::span<const std::uint8_t> data, int level);

// Inflates one zlib stream to its end and returns the number of bytes it holds,
// without keeping them: the output goes through a fixed scratch buffer, so a
// small stream that inflates to gigabytes costs time, not memory. Fails with the
// decompressor's message on a bad header, corrupt data, a checksum mismatch or a
// stream cut short. Bytes after the stream's end are ignored.
//
// Once more than `stop_after` bytes have come out without an error it stops
// and succeeds without reading the rest, returning a count above `stop_after`:
// a reader that wants no more than that many bytes need not pay for the rest.
Result<std::uint64_t> zlib_inflate_discard(std::span<const std::uint8_t> stream,
                                           std::uint64_t stop_after = std::numeric_limits<std::uint64_t>::max());

// Inflates one zlib stream whole (for tests and readers that keep the bytes).
Result<std::vector<std::uint8_t>> zlib_inflate(std::span<const std::uint8_t> stream);

}  // namespace tessaryn
