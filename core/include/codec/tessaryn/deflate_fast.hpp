#pragma once
// A fast raw-deflate (RFC 1951) encoder for pieces of a zlib stream that are
// compressed independently, such as the bands of a PNG export.

#include <cstdint>
#include <span>
#include <vector>

namespace tessaryn {

// One piece of a zlib stream, under the contract of deflate_piece without a
// dictionary: the raw deflate blocks of `data`, ending on a byte boundary
// after a sync flush (an empty stored block, which a later piece may follow)
// or, for the last piece, with the final block. No match reaches before the
// start of `data`. The bytes differ from zlib's; any inflater gives `data`
// back.
std::vector<std::uint8_t> deflate_fast_piece(std::span<const std::uint8_t> data, bool last);

}  // namespace tessaryn
