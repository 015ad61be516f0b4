#pragma once
// Layer-sized pixel buffers kept after their last holder let go of them, for
// the next layer of the same size. A draw call copies its active layer once
// (the undo history keeps the original) while about one older copy falls out
// of the checkpoints; reusing that one spares the copy the page faults of
// fresh memory and lets it run in bands on the row pool, where a fresh buffer
// would first have to be filled with zeros on one thread.

#include <cstddef>

#include "tessaryn/canvas.hpp"

namespace tessaryn {

// Keeps `buffer`'s memory for the next buffer of its size when it is at
// least a megabyte; older kept ones are freed to make room.
void give_pixel_buffer(PixelBuffer&& buffer);

// `source` copied, into a kept buffer where one of its size is at hand.
PixelBuffer copied_pixels(const PixelBuffer& source);
// `bytes` zero bytes, in a kept buffer where one of that size is at hand.
PixelBuffer zeroed_pixels(std::size_t bytes);
// A buffer of `bytes` bytes for the caller to overwrite whole: a kept one
// (its contents whatever they were), else a fresh one of zeros.
PixelBuffer pixel_buffer_to_overwrite(std::size_t bytes);

}  // namespace tessaryn
