#pragma once
// Layer-sized scratch memory kept between commands. The first touch of fresh
// memory costs far more than a pass over warm memory (tens of milliseconds for
// one large layer), so whole-layer effects and transforms borrow these buffers
// instead of allocating their own for every command.
//
// One set per thread. A borrowed span stays valid until the next borrow of the
// same buffer on the same thread; its contents on entry are whatever the last
// borrower left, so every borrower writes before it reads.

#include <cstddef>
#include <cstdint>
#include <span>

#include "tessaryn/raster/shape_spans.hpp"

namespace tessaryn {

// The float planes: `Work` for the plane an effect builds, `BlurPass` for
// box_blur_plane's own (its pipeline's rings, or a pass-to-pass plane).
enum class ScratchPlane { Work, BlurPass };

std::span<float> scratch_plane(ScratchPlane which, std::size_t count);
std::span<std::uint8_t> scratch_bytes(std::size_t count);

// The runs a shape painter records before painting them, kept from one shape
// to the next (the painter clears them first). They take 20 bytes a row and
// 12 for each run of one alpha: a rounded outline on the tallest supersampled
// layer (32768 rows, a few runs a row) takes 2 to 3 MiB, which is kept for
// the next shape; more than kKeptShapeBytes (a path of many crossings a row)
// is given back by trim_scratch.
ShapeSpans& scratch_shape();
inline constexpr std::size_t kKeptShapeBytes = std::size_t{4} << 20;

// Frees this thread's buffers larger than kKeptScratchBytes and its shape's
// runs past kKeptShapeBytes, so one command on a huge (supersampled) layer
// does not pin its scratch memory afterwards. Call when a command is done
// with its borrowed spans.
inline constexpr std::size_t kKeptScratchBytes = std::size_t{64} << 20;
void trim_scratch();
// Frees all of this thread's buffers (a thread about to sit idle).
void release_scratch();
// The bytes this thread's buffers hold.
std::size_t kept_scratch_bytes();

}  // namespace tessaryn
