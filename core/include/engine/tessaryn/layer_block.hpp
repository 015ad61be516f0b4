#pragma once
// A layer's block in the canvas file: one zlib stream at the fastest level,
// cut into pieces of whole rows deflated independently (each from its own
// bytes with the window of bytes before it as the dictionary, ending on a
// byte boundary), under one Adler-32. The rows of a piece depend on the
// layer's width alone, so the bytes are the same on any number of threads;
// and a piece depends on its bytes and the window before them alone, so a
// block whose bytes mostly equal an earlier one's reuses that block's pieces
// and deflates only the others.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "tessaryn/result.hpp"

namespace tessaryn {

struct LayerBlock {
  // The zlib header, the pieces in order, the big-endian Adler-32.
  std::vector<std::uint8_t> stream;
  // Pixel bytes in every piece but the last, which holds the rest.
  std::size_t piece_bytes = 0;
  // Pixel bytes in all.
  std::size_t pixel_bytes = 0;
  // Where each piece's deflate data ends in `stream`; the first starts after
  // the header.
  std::vector<std::size_t> piece_ends;
  // The Adler-32 of each piece's pixels.
  std::vector<std::uint32_t> piece_checksums;
};

// Pixel bytes per piece for a layer of this width: whole rows, about
// kLayerPieceBytes, at least one row.
inline constexpr std::size_t kLayerPieceBytes = std::size_t{256} << 10;
std::size_t layer_piece_bytes(std::uint32_t width);

// The block of `pixels` (rows of `width`) deflated piece after piece on the
// calling thread, reusing nothing: what the work below must give.
Result<LayerBlock> layer_block_of(std::span<const std::uint8_t> pixels, std::uint32_t width);

// Pixels whose block was kept, with that block: what a later block of pixels
// of the same size may take its unchanged pieces from.
struct LayerBlockBase {
  std::shared_ptr<const std::vector<std::uint8_t>> pixels;
  std::shared_ptr<const LayerBlock> block;
};

// The blocks of several layers (of one canvas or several) made together: the
// rows of each piece compared with its base's, and the pieces that differ
// deflated, all side by side on the row pool.
class LayerBlockWork {
 public:
  // Adds a block to make; `pixels` must stay unchanged until run() returns.
  // Returns its index for take().
  std::size_t add(std::span<const std::uint8_t> pixels, std::uint32_t width, LayerBlockBase base);
  // Makes every block added. `beside`, when given, runs meanwhile on one of
  // the threads (the caller's when the pool is busy).
  void run(const std::function<void()>& beside = {});
  // The block of an index add() returned, once run() has returned; each is
  // taken once. Fails with the compressor's error.
  Result<std::shared_ptr<const LayerBlock>> take(std::size_t index);
  // The pieces run() deflated; the others were taken from the bases.
  std::size_t deflated_pieces() const { return deflated_; }

 private:
  struct Piece {
    std::size_t block = 0;
    std::size_t index = 0;
    // Equal to the base's piece, whose bytes it takes.
    bool reused = false;
    Result<std::vector<std::uint8_t>> deflated;
    std::uint32_t checksum = 0;
  };
  struct Job {
    std::span<const std::uint8_t> pixels;
    std::size_t piece_bytes = 0;
    std::size_t first_piece = 0;
    std::size_t piece_count = 0;
    LayerBlockBase base;
  };
  std::vector<Job> jobs_;
  std::vector<Piece> pieces_;
  std::size_t deflated_ = 0;
};

}  // namespace tessaryn
