/*
 * Builds a zlib stream for a layer's pixels out of separately deflated pieces, each a whole number
 * of pixel rows, with the pixels just before a piece given to it as its dictionary. The pieces are
 * then laid end to end between one zlib header and one Adler-32 trailer, and only the last piece
 * is marked final. The block records where each piece ends and the checksum of each piece's
 * pixels, so a later save can copy unchanged pieces from an earlier block instead of deflating
 * them again. LayerBlockWork batches layers: add registers a job, run compares and deflates all
 * pieces in parallel, and take assembles one job's block, so take belongs after run.
 */
#include "tessaryn/layer_block.hpp"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "tessaryn/raster/row_pool.hpp"
#include "tessaryn/zlib.hpp"

namespace tessaryn {

namespace {

constexpr int kLevel = 1;  // the fastest: a block is written on every save

// An empty layer is one piece holding nothing (the final deflate block alone).
std::size_t piece_count_of(std::size_t pixel_bytes, std::size_t piece_bytes) {
  // Ceiling division: 10 pixel bytes in pieces of 4 give (10 + 3) / 4 = 3 pieces. Zero bytes give
  // 0, raised to the single empty piece.
  return std::max<std::size_t>(1, (pixel_bytes + piece_bytes - 1) / piece_bytes);
}

std::span<const std::uint8_t> piece_of(std::span<const std::uint8_t> pixels, std::size_t piece_bytes, std::size_t k) {
  // Clamping begin to the size means an index past the end yields an empty span rather than an
  // out-of-range subspan.
  const std::size_t begin = std::min(pixels.size(), k * piece_bytes);
  return pixels.subspan(begin, std::min(piece_bytes, pixels.size() - begin));
}

// The bytes piece k depends on: its own and the window before it.
std::span<const std::uint8_t> reach_of(std::span<const std::uint8_t> pixels, std::size_t piece_bytes, std::size_t k) {
  const std::size_t begin = std::min(pixels.size(), k * piece_bytes);
  // The first pieces have less than a full window before them, and piece 0 has none.
  const std::size_t before = std::min(begin, kDeflateWindowBytes);
  // The span starts `before` bytes ahead of the piece and ends exactly where the piece ends.
  return pixels.subspan(begin - before, before + piece_of(pixels, piece_bytes, k).size());
}

Result<std::vector<std::uint8_t>> deflated(std::span<const std::uint8_t> pixels, std::size_t piece_bytes,
                                           std::size_t k) {
  const std::span<const std::uint8_t> piece = piece_of(pixels, piece_bytes, k);
  const std::span<const std::uint8_t> reach = reach_of(pixels, piece_bytes, k);
  // The dictionary is the reach with its trailing piece cut off, that is, only the window before
  // the piece.
  return deflate_piece(piece, kLevel, k + 1 == piece_count_of(pixels.size(), piece_bytes),
                       reach.first(reach.size() - piece.size()));
}

// The block from its pieces: piece_at(k) gives piece k's deflate data and
// the checksum of its pixels.
template <class PieceAt>
LayerBlock joined(std::size_t pixel_bytes, std::size_t piece_bytes, PieceAt&& piece_at) {
  const std::size_t count = piece_count_of(pixel_bytes, piece_bytes);
  LayerBlock block;
  block.piece_bytes = piece_bytes;
  block.pixel_bytes = pixel_bytes;
  // The extra 4 bytes are for the Adler-32 trailer.
  std::size_t total = sizeof kFastZlibHeader + 4;
  // piece_at is called twice for each piece, here for sizing and again below for copying, so it
  // must return the same bytes both times.
  for (std::size_t k = 0; k < count; ++k) total += piece_at(k).first.size();
  block.stream.reserve(total);
  block.stream.assign(std::begin(kFastZlibHeader), std::end(kFastZlibHeader));
  block.piece_ends.reserve(count);
  block.piece_checksums.reserve(count);
  std::uint32_t adler = adler32_of({});
  for (std::size_t k = 0; k < count; ++k) {
    const auto [bytes, checksum] = piece_at(k);
    block.stream.insert(block.stream.end(), bytes.begin(), bytes.end());
    block.piece_ends.push_back(block.stream.size());
    block.piece_checksums.push_back(checksum);
    const std::size_t begin = std::min(pixel_bytes, k * piece_bytes);
    // The length is worked out the same way piece_of does it, so a short last piece passes its
    // true length and an empty layer passes 0.
    adler = adler32_join(adler, checksum, std::min(piece_bytes, pixel_bytes - begin));
  }
  // The trailer goes out most significant byte first, with shifts of 24, 16, 8 and 0.
  for (int shift = 24; shift >= 0; shift -= 8) block.stream.push_back(static_cast<std::uint8_t>(adler >> shift));
  return block;
}

using PieceBytes = std::pair<std::span<const std::uint8_t>, std::uint32_t>;

}  // namespace

std::size_t layer_piece_bytes(std::uint32_t width) {
  // A pixel takes 4 bytes.
  const std::size_t row = std::size_t{width} * 4;
  // A zero width would make the division below divide by zero.
  if (row == 0) return kLayerPieceBytes;
  // Rounds down to whole rows, but never below one row: a row longer than kLayerPieceBytes makes a
  // piece of exactly that one row.
  return std::max<std::size_t>(1, kLayerPieceBytes / row) * row;
}

// Deflates the pieces one after another on the calling thread and returns the error of the first
// piece that fails.
Result<LayerBlock> layer_block_of(std::span<const std::uint8_t> pixels, std::uint32_t width) {
  const std::size_t piece_bytes = layer_piece_bytes(width);
  const std::size_t count = piece_count_of(pixels.size(), piece_bytes);
  std::vector<std::vector<std::uint8_t>> pieces;
  for (std::size_t k = 0; k < count; ++k) {
    auto piece = deflated(pixels, piece_bytes, k);
    if (!piece) return std::unexpected(piece.error());
    pieces.push_back(std::move(*piece));
  }
  return joined(pixels.size(), piece_bytes, [&](std::size_t k) {
    return PieceBytes{pieces[k], adler32_of(piece_of(pixels, piece_bytes, k))};
  });
}

// Registers one layer, with its pieces placed contiguously in pieces_ starting at first_piece. The
// returned index is what take expects.
std::size_t LayerBlockWork::add(std::span<const std::uint8_t> pixels, std::uint32_t width, LayerBlockBase base) {
  Job job{pixels, layer_piece_bytes(width), pieces_.size(), 0, {}};
  job.piece_count = piece_count_of(pixels.size(), job.piece_bytes);
  // A base's pieces stand for the same rows only at the same size and cut.
  if (base.pixels && base.block && base.pixels->size() == pixels.size() && base.block->pixel_bytes == pixels.size() &&
      base.block->piece_bytes == job.piece_bytes) {
    job.base = std::move(base);
  }
  // Every piece starts out not reused. Pieces without a base stay that way and are all deflated.
  for (std::size_t k = 0; k < job.piece_count; ++k) pieces_.push_back(Piece{jobs_.size(), k, false, {}, 0});
  jobs_.push_back(std::move(job));
  return jobs_.size() - 1;
}

// beside, when it is given, runs once as one more task beside the deflating, on the same threads.
void LayerBlockWork::run(const std::function<void()>& beside) {
  // Comparing is far cheaper than deflating: the pieces to deflate are known
  // first, so that they spread evenly over the threads.
  std::vector<std::size_t> compared;
  for (std::size_t p = 0; p < pieces_.size(); ++p) {
    if (jobs_[pieces_[p].block].base.block) compared.push_back(p);
  }
  parallel_rows(compared.size(), 1, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      Piece& piece = pieces_[compared[i]];
      const Job& job = jobs_[piece.block];
      const auto now = reach_of(job.pixels, job.piece_bytes, piece.index);
      const auto then = reach_of(*job.base.pixels, job.piece_bytes, piece.index);
      // The window before the piece must match as well as the piece itself, because the piece's
      // deflate data refers back into that dictionary.
      piece.reused = std::ranges::equal(now, then);
    }
  });
  std::vector<std::size_t> changed;
  for (std::size_t p = 0; p < pieces_.size(); ++p) {
    if (!pieces_[p].reused) changed.push_back(p);
  }
  // Counts the pieces this run deflated. Reused ones are not included.
  deflated_ = changed.size();
  // Task 0 is kept for beside when it is present, which shifts the piece tasks by one.
  const std::size_t first = beside ? 1 : 0;
  parallel_rows(first + changed.size(), 1, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      if (i < first) {
        beside();
        continue;
      }
      Piece& piece = pieces_[changed[i - first]];
      const Job& job = jobs_[piece.block];
      // A failure is stored in the piece and reported later by take. The checksum is computed only
      // when the piece deflated.
      piece.deflated = deflated(job.pixels, job.piece_bytes, piece.index);
      if (piece.deflated) piece.checksum = adler32_of(piece_of(job.pixels, job.piece_bytes, piece.index));
    }
  });
}

// Fails with the error of the first of this job's pieces that did not deflate.
Result<std::shared_ptr<const LayerBlock>> LayerBlockWork::take(std::size_t index) {
  Job& job = jobs_.at(index);
  const std::span<Piece> pieces = std::span(pieces_).subspan(job.first_piece, job.piece_count);
  for (const Piece& piece : pieces) {
    if (!piece.deflated) return std::unexpected(piece.deflated.error());
  }
  auto block = std::make_shared<const LayerBlock>(joined(job.pixels.size(), job.piece_bytes, [&](std::size_t k) {
    const Piece& piece = pieces[k];
    // A reused piece takes its deflate bytes and checksum from the base instead. The pixels are
    // equal, so the checksum still holds.
    if (!piece.reused) return PieceBytes{*piece.deflated, piece.checksum};
    const LayerBlock& base = *job.base.block;
    // Piece 0 begins right after the base's header, and piece k begins where piece k - 1 ends.
    const std::size_t begin = k == 0 ? sizeof kFastZlibHeader : base.piece_ends[k - 1];
    return PieceBytes{std::span(base.stream).subspan(begin, base.piece_ends[k] - begin), base.piece_checksums[k]};
  }));
  // Frees the deflated bytes and drops the base, so the base block and its pixels can be released.
  for (Piece& piece : pieces) piece.deflated = std::vector<std::uint8_t>{};
  job.base = {};
  return block;
}

}  // namespace tessaryn
