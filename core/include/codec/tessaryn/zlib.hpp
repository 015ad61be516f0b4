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

// One piece of a zlib stream cut into pieces compressed independently: the
// raw deflate blocks of `data` at `level`, ending on a byte boundary after a
// sync flush (which a later piece may follow) or, for the last piece, with
// the final block. A stream is the two-byte header, the pieces in order, and
// the big-endian Adler-32 of all the data (adler32_join of the pieces'
// checksums). `dictionary`, at most kDeflateWindowBytes, is the data just
// before this piece, which an inflater holds when it reaches the piece:
// matches may reach back into it, as they would in one stream.
Result<std::vector<std::uint8_t>> deflate_piece(std::span<const std::uint8_t> data, int level, bool last,
                                                std::span<const std::uint8_t> dictionary = {});
// The farthest a match reaches back.
inline constexpr std::size_t kDeflateWindowBytes = std::size_t{32} << 10;
// The header of a stream of pieces compressed at level 1.
inline constexpr std::uint8_t kFastZlibHeader[2] = {0x78, 0x01};
// The Adler-32 of `data` continuing from `adler` (a checksum, 1 to start).
std::uint32_t adler32_of(std::span<const std::uint8_t> data, std::uint32_t adler = 1);
// The Adler-32 of A followed by B, from their checksums and B's length.
std::uint32_t adler32_join(std::uint32_t a, std::uint32_t b, std::uint64_t b_length);
// The CRC-32 of `data` continuing from `crc` (0 to start).
std::uint32_t crc32_of(std::span<const std::uint8_t> data, std::uint32_t crc = 0);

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
