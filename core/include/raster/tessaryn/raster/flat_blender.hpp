#pragma once
// Blending one flat colour over many pixels, for the hard-edged painters
// (vector shapes, polygon fills).

#include <cstddef>
#include <cstdint>

#include "tessaryn/pixels.hpp"

namespace tessaryn {

// blend_pixel in normal mode with one flat colour, for shapes that paint many
// pixels; results are byte-identical to blend_pixel. The blend depends on the
// destination pixel and the alpha alone, so:
// - an opaque source replaces the pixel outright (the formula gives exactly
//   the source at alpha 1);
// - the last few (alpha, destination) blends are remembered, as shapes paint
//   runs of equal pixels with a handful of alphas;
// - over opaque destinations, once they are common, the source's own alpha
//   reads each channel from a table of the 256 blends of that channel;
// - long runs blend in lanes.
class FlatBlender {
 public:
  explicit FlatBlender(Rgba source) : source_(source) {}
  const Rgba& source() const { return source_; }
  // Blends the pixel at `p` with the source colour at `alpha`.
  void blend(std::uint8_t* p, std::uint8_t alpha);
  void blend(std::uint8_t* p) { blend(p, source_.a); }
  // Blends `count` consecutive pixels from `p` at the source's alpha.
  void blend_run(std::uint8_t* p, std::size_t count);

 private:
  struct Remembered {
    std::uint8_t alpha = 0;  // 0: empty
    std::uint8_t in[4] = {};
    std::uint8_t out[4] = {};
  };
  static constexpr int kRemembered = 4;
  static constexpr int kBlendsBeforeTable = 64;
  // Runs of this many pixels or more blend in lanes.
  static constexpr std::size_t kLanesFrom = 16;

  void build_table();

  Rgba source_;
  Remembered remembered_[kRemembered] = {};
  int next_slot_ = 0;
  int opaque_blends_ = 0;
  bool have_table_ = false;
  std::uint8_t table_alpha_ = 0;
  std::uint8_t table_[3][256] = {};
};

}  // namespace tessaryn
