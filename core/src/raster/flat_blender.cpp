// The flat-colour blender: remembered blends and per-channel tables, each
// giving exactly what blend_pixel gives.

#include "tessaryn/raster/flat_blender.hpp"

#include <cstring>

#include "pixel_kernels.hpp"

namespace tessaryn {

void FlatBlender::blend(std::uint8_t* p, std::uint8_t alpha) {
  if (alpha == 0) return;
  if (alpha == 255) {
    // At source alpha 1 the blend is exactly the source colour, opaque.
    p[0] = source_.r, p[1] = source_.g, p[2] = source_.b, p[3] = 255;
    return;
  }
  if (p[3] == 255 && alpha == source_.a) {
    if (have_table_) {
      p[0] = table_[0][p[0]], p[1] = table_[1][p[1]], p[2] = table_[2][p[2]], p[3] = table_alpha_;
      return;
    }
    if (++opaque_blends_ == kBlendsBeforeTable) {
      build_table();
      blend(p, alpha);
      return;
    }
  }
  for (Remembered& r : remembered_) {
    if (r.alpha == alpha && std::memcmp(p, r.in, 4) == 0) {
      std::memcpy(p, r.out, 4);
      return;
    }
  }
  Remembered& slot = remembered_[next_slot_];
  next_slot_ = (next_slot_ + 1) % kRemembered;
  std::memcpy(slot.in, p, 4);
  blend_pixel(p, 0, Rgba{source_.r, source_.g, source_.b, alpha}, BlendMode::Normal);
  std::memcpy(slot.out, p, 4);
  slot.alpha = alpha;
}

// Each channel of the blend depends on that channel and the two alphas only,
// so over an opaque destination one blend of (v, v, v, 255) gives all three
// channels' results for v. Shapes drawn one after another often share their
// colour, so the last table made on this thread is kept for the next.
void FlatBlender::build_table() {
  struct Memo {
    bool valid = false;
    Rgba source;
    std::uint8_t alpha = 0;
    std::uint8_t table[3][256] = {};
  };
  thread_local Memo memo;
  if (!memo.valid || memo.source != source_) {
    for (int v = 0; v < 256; ++v) {
      const auto b = static_cast<std::uint8_t>(v);
      std::uint8_t pixel[4] = {b, b, b, 255};
      blend_pixel(pixel, 0, source_, BlendMode::Normal);
      memo.table[0][v] = pixel[0], memo.table[1][v] = pixel[1], memo.table[2][v] = pixel[2];
      memo.alpha = pixel[3];
    }
    memo.source = source_;
    memo.valid = true;
  }
  std::memcpy(table_, memo.table, sizeof table_);
  table_alpha_ = memo.alpha;
  have_table_ = true;
}

void FlatBlender::blend_run(std::uint8_t* p, std::size_t count) {
  if (source_.a == 255) {
    const std::uint8_t opaque[4] = {source_.r, source_.g, source_.b, 255};
    for (std::size_t i = 0; i < count; ++i) std::memcpy(p + i * 4, opaque, 4);
    return;
  }
  if (source_.a == 0 || count == 0) return;
  // A long run goes through the lanes of the constant blend, which give
  // blend_pixel's bytes over any pixels.
  if (count >= kLanesFrom) {
    pixel_kernels().blend_normal_constant(p, count, std::uint32_t{source_.r} | std::uint32_t{source_.g} << 8 |
                                                        std::uint32_t{source_.b} << 16 |
                                                        std::uint32_t{source_.a} << 24);
    return;
  }
  // Locals, not members: the pixel stores cannot then be taken to change them.
  const bool have_table = have_table_;
  const auto& table = table_;
  const std::uint8_t table_alpha = table_alpha_;
  const auto blend_one = [&](std::uint8_t* q) {
    if (have_table && q[3] == 255) {
      const std::uint8_t out[4] = {table[0][q[0]], table[1][q[1]], table[2][q[2]], table_alpha};
      std::memcpy(q, out, 4);
    } else {
      blend(q);
    }
  };
  // Runs repeat one pixel value for long stretches: a pixel equal to the last
  // one blended takes its result, four at a time while they last.
  const auto twice = [](std::uint32_t pixel) { return std::uint64_t{pixel} * 0x100000001u; };
  std::uint32_t last_in, last_out;
  std::memcpy(&last_in, p, 4);
  blend_one(p);
  std::memcpy(&last_out, p, 4);
  std::uint64_t last_in2 = twice(last_in), last_out2 = twice(last_out);
  for (std::size_t i = 1; i < count;) {
    std::uint8_t* q = p + i * 4;
    if (i + 4 <= count) {
      std::uint64_t front, back;
      std::memcpy(&front, q, 8);
      std::memcpy(&back, q + 8, 8);
      if (front == last_in2 && back == last_in2) {
        std::memcpy(q, &last_out2, 8);
        std::memcpy(q + 8, &last_out2, 8);
        i += 4;
        continue;
      }
    }
    std::uint32_t in;
    std::memcpy(&in, q, 4);
    if (in == last_in) {
      std::memcpy(q, &last_out, 4);
    } else {
      blend_one(q);
      last_in = in;
      std::memcpy(&last_out, q, 4);
      last_in2 = twice(last_in), last_out2 = twice(last_out);
    }
    ++i;
  }
}

}  // namespace tessaryn
