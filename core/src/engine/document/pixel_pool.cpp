#include "document/pixel_pool.hpp"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "tessaryn/raster/row_pool.hpp"

namespace tessaryn {

namespace {

// Smaller buffers are left to the allocator, which keeps those itself.
constexpr std::size_t kSmallestKept = std::size_t{1} << 20;
// Two buffers of each size and a bounded number of bytes in all, the oldest
// let go first: enough for the layer or two a draw call lets go of, without
// the large layers of a supersampled export (drawn ahead on a thread of
// their own) crowding out the canvas's. At most 128 MiB is held idle.
constexpr std::size_t kMostKeptOfOneSize = 2;
constexpr std::size_t kMostBytesKept = std::size_t{128} << 20;
// A copy goes to the row pool's threads in pieces of this many bytes, at
// least kCopyPiecesPerBand to a band: one of 4 MiB or less stays on the
// calling thread.
constexpr std::size_t kBytesPerCopyPiece = std::size_t{1} << 20;
constexpr std::size_t kCopyPiecesPerBand = 4;

class PixelPool {
 public:
  // A kept buffer of exactly `bytes` bytes, else an empty one.
  PixelBuffer take(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    const auto found = std::ranges::find_if(kept_, [&](const PixelBuffer& b) { return b.size() == bytes; });
    if (found == kept_.end()) return {};
    PixelBuffer out = std::move(*found);
    kept_.erase(found);
    kept_bytes_ -= out.capacity();
    return out;
  }

  void give(PixelBuffer&& buffer) {
    const std::size_t bytes = buffer.capacity();
    if (buffer.size() < kSmallestKept || bytes > kMostBytesKept) return;
    std::vector<PixelBuffer> dropped;
    {
      std::lock_guard lock(mutex_);
      const auto drop = [&](std::vector<PixelBuffer>::iterator at) {
        kept_bytes_ -= at->capacity();
        dropped.push_back(std::move(*at));
        kept_.erase(at);
      };
      const auto same_size = [&](const PixelBuffer& b) { return b.size() == buffer.size(); };
      if (std::ranges::count_if(kept_, same_size) == kMostKeptOfOneSize) drop(std::ranges::find_if(kept_, same_size));
      while (kept_bytes_ + bytes > kMostBytesKept) drop(kept_.begin());
      kept_bytes_ += bytes;
      kept_.push_back(std::move(buffer));
    }
    // `dropped` is freed here, outside the lock.
  }

 private:
  std::mutex mutex_;
  std::vector<PixelBuffer> kept_;  // oldest first
  std::size_t kept_bytes_ = 0;
};

PixelPool& pool() {
  // Never destroyed: layers may still be let go of while the process exits.
  static PixelPool& instance = *new PixelPool;
  return instance;
}

}  // namespace

void give_pixel_buffer(PixelBuffer&& buffer) { pool().give(std::move(buffer)); }

PixelBuffer pixel_buffer_to_overwrite(std::size_t bytes) {
  PixelBuffer buffer = pool().take(bytes);
  if (buffer.size() != bytes) buffer = PixelBuffer(bytes);
  return buffer;
}

PixelBuffer copied_pixels(const PixelBuffer& source) {
  PixelBuffer copy = pool().take(source.size());
  if (copy.size() != source.size()) return source;
  // The bytes are the same for any split.
  const std::size_t pieces = (source.size() + kBytesPerCopyPiece - 1) / kBytesPerCopyPiece;
  parallel_rows(pieces, kCopyPiecesPerBand, [&](std::size_t begin, std::size_t end) {
    const std::size_t from = begin * kBytesPerCopyPiece, to = std::min(source.size(), end * kBytesPerCopyPiece);
    std::memcpy(copy.data() + from, source.data() + from, to - from);
  });
  return copy;
}

PixelBuffer zeroed_pixels(std::size_t bytes) {
  PixelBuffer zeros = pool().take(bytes);
  if (zeros.size() != bytes) return PixelBuffer(bytes);
  std::fill(zeros.begin(), zeros.end(), std::uint8_t{0});
  return zeros;
}

}  // namespace tessaryn
