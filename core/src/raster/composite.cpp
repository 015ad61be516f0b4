#include "tessaryn/raster/composite.hpp"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>

#include "blend_span.hpp"
#include "pixel_kernels.hpp"
#include "tessaryn/convert.hpp"
#include "tessaryn/raster/row_pool.hpp"

namespace tessaryn {

std::array<std::uint8_t, 256> layer_alpha_table(float opacity) {
  const float o = clamp01(opacity);
  std::array<std::uint8_t, 256> table{};
  for (std::size_t a = 0; a < 256; ++a) table[a] = round_sat<std::uint8_t>(static_cast<float>(a) * o);
  return table;
}

void composite_pixels(std::uint8_t* dst, const std::uint8_t* src, std::size_t count,
                      const std::array<std::uint8_t, 256>& alpha) {
  // The compositing formula is the normal-mode blend with the source alpha
  // taken through the table (t > 0 gives w >= t > 0, so no pixel is cleared).
  blend_normal_span(dst, src, count, &alpha);
}

namespace {

struct VisibleLayers {
  std::vector<std::array<std::uint8_t, 256>> tables;
  std::vector<std::array<std::uint32_t, 256>> words;  // the tables widened, as the blend lanes look them up
  std::vector<const std::uint8_t*> pixels;
  std::vector<std::pair<std::uint64_t, float>> keys;  // stamp and opacity
};

// The layers that can change a pixel. A layer whose table gives alpha 0 for
// every byte (opacity 0, or too small to reach alpha 1) leaves every pixel
// as it is, so it is left out; the layer above it then lands on what lay
// below, transparent black when nothing did, which is the same blend.
VisibleLayers visible_layers(std::span<const LayerPixels> layers) {
  VisibleLayers visible;
  for (const LayerPixels& layer : layers) {
    if (!layer.visible) continue;
    const std::array<std::uint8_t, 256> table = layer_alpha_table(layer.opacity);
    if (table[255] == 0) continue;  // the table rises with the byte
    visible.tables.push_back(table);
    visible.words.emplace_back();
    std::ranges::copy(table, visible.words.back().begin());
    visible.pixels.push_back(layer.pixels);
    visible.keys.emplace_back(layer.stamp, layer.opacity);
  }
  return visible;
}

// Whether every one of `count` pixels has alpha 255; stops at the first that
// does not.
bool all_opaque(const std::uint8_t* pixels, std::size_t count) {
  const __m128i alpha = _mm_set1_epi32(static_cast<std::int32_t>(0xff000000u));
  std::size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + i * 4));
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(v, alpha), alpha)) != 0xffff) return false;
  }
  for (; i < count; ++i) {
    if (pixels[i * 4 + 3] != 255) return false;
  }
  return true;
}

// The topmost of layers lowest + 1 .. n - 1 whose alpha stays 255 through
// its table in every one of `count` pixels from pixel `offset`, or `lowest`.
// Such a layer turns each pixel into its own with alpha 255 whatever lies
// below (ao = 1 exactly, round((Cs / 255) * 255) = Cs), so the layers below
// it need not be read there.
std::size_t topmost_opaque(const VisibleLayers& visible, std::size_t lowest, std::size_t n, std::size_t offset,
                           std::size_t count) {
  for (std::size_t l = n; l-- > lowest + 1;) {
    if (visible.tables[l][255] == 255 && all_opaque(visible.pixels[l] + offset * 4, count)) return l;
  }
  return lowest;
}

// Layer l's pixels composited over `count` pixels at `out`, from pixel
// `offset` of the layer: over transparent black (not read) or over what `out`
// holds.
void paint_layer_over_transparent(std::uint8_t* out, const VisibleLayers& visible, std::size_t l, std::size_t offset,
                                  std::size_t count) {
  pixel_kernels().blend_normal_over_transparent(out, visible.pixels[l] + offset * 4, count, visible.words[l].data());
}
void composite_layer(std::uint8_t* out, const VisibleLayers& visible, std::size_t l, std::size_t offset,
                     std::size_t count) {
  pixel_kernels().blend_normal(out, visible.pixels[l] + offset * 4, count, visible.words[l].data());
}

// Pixels per piece in which the layers hidden under an opaque one are looked
// for: small enough to follow the edges of opaque areas, large enough that
// the pieces' calls cost little beside their pixels.
constexpr std::size_t kCoverPiece = 32;

// Calls paint(start, length, first) for the runs of pixels 0 .. count - 1
// (from pixel `offset` of the layers) that share topmost_opaque `first`,
// looked for in pieces of kCoverPiece pixels, consecutive pieces with the
// same layer joined.
template <typename Paint>
void for_each_cover_run(const VisibleLayers& visible, std::size_t lowest, std::size_t n, std::size_t offset,
                        std::size_t count, Paint&& paint) {
  std::size_t start = 0;
  std::size_t first = topmost_opaque(visible, lowest, n, offset, std::min(kCoverPiece, count));
  for (std::size_t at = kCoverPiece; at < count; at += kCoverPiece) {
    const std::size_t next = topmost_opaque(visible, lowest, n, offset + at, std::min(kCoverPiece, count - at));
    if (next == first) continue;
    paint(start, at - start, first);
    start = at;
    first = next;
  }
  paint(start, count - start, first);
}

// A run of pixels that share topmost_opaque `first` (for_each_cover_run).
struct CoverRun {
  std::size_t start, length, first;
};

// A stretch of `count` pixels to flatten into `out`, from pixel `offset` of
// the layers.
struct FlattenPiece {
  std::uint8_t* out;
  std::size_t offset, count;
};

// Composites layers run.first .. n - 1 over the run's pixels of `piece`. The
// lowest layer painted lands on transparent black, which needs no reading.
void paint_cover_run(const FlattenPiece& piece, const VisibleLayers& visible, std::size_t n, const CoverRun& run) {
  std::uint8_t* out = piece.out + run.start * 4;
  const std::size_t offset = piece.offset + run.start;
  paint_layer_over_transparent(out, visible, run.first, offset, run.length);
  for (std::size_t l = run.first + 1; l < n; ++l) composite_layer(out, visible, l, offset, run.length);
}

// The cover runs of `piece` over layers 0 .. n - 1 into `runs`, with every
// line that they will read of the layers under the top one asked for: those
// lines lie in short stretches of far-apart rows, which the processor's own
// prefetch does not foresee. (Finding the runs has just read the top layer.)
void find_cover_runs(const VisibleLayers& visible, std::size_t n, const FlattenPiece& piece,
                     std::vector<CoverRun>& runs) {
  constexpr std::size_t kLine = 64;
  runs.clear();
  for_each_cover_run(visible, 0, n, piece.offset, piece.count,
                     [&](std::size_t start, std::size_t length, std::size_t first) {
                       runs.push_back({start, length, first});
                       for (std::size_t l = first; l + 1 < n; ++l) {
                         const std::uint8_t* at = visible.pixels[l] + (piece.offset + start) * 4;
                         for (std::size_t byte = 0; byte < length * 4; byte += kLine) __builtin_prefetch(at + byte);
                       }
                     });
}

// Composites the visible layers 0 .. n - 1 over the transparent pixels of
// pieces 0 .. count - 1 (`piece_at(i)` gives piece i), one after another;
// each piece's cover runs are found one piece ahead, so that the lines they
// ask for arrive while the piece before is composited.
template <typename PieceAt>
void flatten_pieces(const VisibleLayers& visible, std::size_t n, std::size_t count, PieceAt&& piece_at) {
  if (n == 0) {
    for (std::size_t i = 0; i < count; ++i) {
      const FlattenPiece piece = piece_at(i);
      std::fill_n(piece.out, piece.count * 4, std::uint8_t{0});
    }
    return;
  }
  std::vector<CoverRun> runs, ahead;
  if (count > 0) find_cover_runs(visible, n, piece_at(0), runs);
  for (std::size_t i = 0; i < count; ++i) {
    if (i + 1 < count) find_cover_runs(visible, n, piece_at(i + 1), ahead);
    const FlattenPiece piece = piece_at(i);
    for (const CoverRun& run : runs) paint_cover_run(piece, visible, n, run);
    std::swap(runs, ahead);
  }
}

// Composites the visible layers 0 .. n - 1 over `count` transparent pixels
// at `out`, all starting at pixel `offset` of the layers: one piece, with no
// piece before it to overlap, so its runs are painted as they are found and
// nothing is asked for ahead.
void flatten_run(std::uint8_t* out, const VisibleLayers& visible, std::size_t n, std::size_t offset,
                 std::size_t count) {
  const FlattenPiece piece{out, offset, count};
  if (n == 0) {
    std::fill_n(out, count * 4, std::uint8_t{0});
    return;
  }
  for_each_cover_run(visible, 0, n, offset, count, [&](std::size_t start, std::size_t length, std::size_t first) {
    paint_cover_run(piece, visible, n, CoverRun{start, length, first});
  });
}

// flatten_run of all n >= 2 visible layers from `below`, the same run of
// layers 0 .. n - 2 composited: the same blends in the same order where the
// top layer is not opaque, and the top layer alone where it is.
void flatten_run_on(std::uint8_t* out, const std::uint8_t* below, const VisibleLayers& visible, std::size_t offset,
                    std::size_t count) {
  const std::size_t n = visible.pixels.size(), top = n - 1;
  for_each_cover_run(visible, top - 1, n, offset, count, [&](std::size_t start, std::size_t length, std::size_t first) {
    if (first == top) {
      paint_layer_over_transparent(out + start * 4, visible, top, offset + start, length);
      return;
    }
    std::copy_n(below + start * 4, length * 4, out + start * 4);
    composite_layer(out + start * 4, visible, top, offset + start, length);
  });
}

// Block sums of 16-bit channels: bytes widened, added, halved back in
// bit shifts; k * k * 255 fits 16 bits for k <= 4, so every sum is exact.
__m128i widen_low(__m128i v) { return _mm_unpacklo_epi8(v, _mm_setzero_si128()); }
__m128i widen_high(__m128i v) { return _mm_unpackhi_epi8(v, _mm_setzero_si128()); }
__m128i load16(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// Two 16-bit pixels (one per half) added into the low half.
__m128i fold_halves(__m128i v) { return _mm_add_epi16(v, _mm_srli_si128(v, 8)); }

// Four output pixels at k = 2 from eight large pixels of each of two rows;
// each channel sum (at most 1020) shifted right by 2 is the sum / 4 dropping
// the remainder.
__m128i average2x2(const std::uint8_t* r0, const std::uint8_t* r1) {
  const __m128i a0 = load16(r0), a1 = load16(r0 + 16), b0 = load16(r1), b1 = load16(r1 + 16);
  const __m128i p01 = fold_halves(_mm_add_epi16(widen_low(a0), widen_low(b0)));
  const __m128i p23 = fold_halves(_mm_add_epi16(widen_high(a0), widen_high(b0)));
  const __m128i p45 = fold_halves(_mm_add_epi16(widen_low(a1), widen_low(b1)));
  const __m128i p67 = fold_halves(_mm_add_epi16(widen_high(a1), widen_high(b1)));
  const __m128i low = _mm_srli_epi16(_mm_unpacklo_epi64(p01, p23), 2);
  const __m128i high = _mm_srli_epi16(_mm_unpacklo_epi64(p45, p67), 2);
  return _mm_packus_epi16(low, high);
}

// One output pixel at k = 4 (in the low half) from four large pixels of each
// of four rows, the sum (at most 4080) shifted right by 4.
__m128i average4x4(const std::uint8_t* row, std::size_t stride) {
  __m128i sum = _mm_setzero_si128();
  for (std::size_t j = 0; j < 4; ++j) {
    const __m128i v = load16(row + j * stride);
    sum = _mm_add_epi16(sum, _mm_add_epi16(widen_low(v), widen_high(v)));
  }
  return _mm_srli_epi16(fold_halves(sum), 4);
}

// Averages the k rows of width * k flattened pixels at `band` into `width`
// pixels at `out`: each channel the integer sum of its k x k block divided
// by k * k, the remainder dropped. `sums` is scratch for other factors.
void average_band(std::uint8_t* out, const std::uint8_t* band, std::uint32_t width, std::uint32_t k,
                  std::vector<std::uint32_t>& sums) {
  const std::size_t large_row = std::size_t{width} * k * 4;
  std::size_t x = 0;
  if (k == 2) {
    for (; x + 4 <= width; x += 4) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x * 4), average2x2(band + x * 8, band + large_row + x * 8));
    }
  } else if (k == 4) {
    for (; x + 4 <= width; x += 4) {
      const std::uint8_t* at = band + x * 16;
      const __m128i p01 = _mm_unpacklo_epi64(average4x4(at, large_row), average4x4(at + 16, large_row));
      const __m128i p23 = _mm_unpacklo_epi64(average4x4(at + 32, large_row), average4x4(at + 48, large_row));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x * 4), _mm_packus_epi16(p01, p23));
    }
  }
  // The pixels left over, and every pixel at other factors.
  const std::uint32_t block = k * k;
  sums.assign(std::size_t{width - x} * 4, 0);
  for (std::size_t j = 0; j < k; ++j) {
    const std::uint8_t* row = band + j * large_row;
    for (std::size_t p = x; p < width; ++p) {
      std::uint32_t* sum = &sums[(p - x) * 4];
      for (std::size_t i = 0; i < k; ++i) {
        const std::uint8_t* q = row + (p * k + i) * 4;
        sum[0] += q[0], sum[1] += q[1], sum[2] += q[2], sum[3] += q[3];
      }
    }
  }
  for (std::size_t i = 0; i < sums.size(); ++i) out[x * 4 + i] = static_cast<std::uint8_t>(sums[i] / block);
}

// Rows begin .. end - 1 of the flattened image into `out`, a few rows at a
// time: each piece is composited layer after layer while it is still in the
// cache.
void flatten_rows(std::uint8_t* out, const VisibleLayers& visible, std::uint32_t width, std::size_t begin,
                  std::size_t end) {
  constexpr std::size_t kRowsAtOnce = 4;
  const std::size_t pieces = (end - begin + kRowsAtOnce - 1) / kRowsAtOnce;
  flatten_pieces(visible, visible.pixels.size(), pieces, [&](std::size_t i) {
    const std::size_t y = begin + i * kRowsAtOnce;
    return FlattenPiece{out + (y - begin) * width * 4, y * width, std::min(kRowsAtOnce, end - y) * width};
  });
}

}  // namespace

void flatten_layers_into(std::vector<std::uint8_t>& image, std::span<const LayerPixels> layers, std::uint32_t width,
                         std::uint32_t height) {
  image.resize(std::size_t{width} * height * 4);
  const VisibleLayers visible = visible_layers(layers);
  parallel_rows(height, 4, [&](std::size_t begin, std::size_t end) {
    flatten_rows(image.data() + begin * width * 4, visible, width, begin, end);
  });
}

void flatten_layer_rows(std::uint8_t* out, std::span<const LayerPixels> layers, std::uint32_t width,
                        std::size_t first, std::size_t rows) {
  flatten_rows(out, visible_layers(layers), width, first, first + rows);
}

std::vector<std::uint8_t> flatten_layers(std::span<const LayerPixels> layers, std::uint32_t width,
                                         std::uint32_t height) {
  std::vector<std::uint8_t> image;
  flatten_layers_into(image, layers, width, height);
  return image;
}

std::vector<std::uint8_t> flatten_layers_averaged(std::span<const LayerPixels> layers, std::uint32_t width,
                                                  std::uint32_t height, std::uint32_t k) {
  std::vector<std::uint8_t> image;
  flatten_layers_averaged_into(image, layers, width, height, k);
  return image;
}

void flatten_layers_averaged_into(std::vector<std::uint8_t>& image, std::span<const LayerPixels> layers,
                                  std::uint32_t width, std::uint32_t height, std::uint32_t k,
                                  CompositeBelowTop* below_top) {
  const std::size_t large_row = std::size_t{width} * k * 4;
  const VisibleLayers visible = visible_layers(layers);
  const std::size_t n = visible.pixels.size();
  // The layers under the top one, when they all have stamps.
  const std::span<const std::pair<std::uint64_t, float>> under =
      n >= 2 ? std::span(visible.keys).first(n - 1) : std::span<const std::pair<std::uint64_t, float>>();
  const bool stamped = std::ranges::none_of(under, [](const auto& key) { return key.first == 0; });
  const bool through_below = below_top != nullptr && !under.empty() && stamped;
  bool below_ready = false;
  if (below_top != nullptr) {
    const std::size_t bytes = large_row * height * k;
    below_ready = through_below && below_top->bytes == bytes && std::ranges::equal(below_top->layers, under);
    if (!below_ready) {
      below_top->layers.clear();
      if (!through_below) {
        below_top->pixels.reset();
        below_top->bytes = 0;
      } else if (below_top->bytes != bytes) {
        below_top->pixels.reset();  // freed before the new one is taken
        below_top->pixels = std::make_unique_for_overwrite<std::uint8_t[]>(bytes);
        below_top->bytes = bytes;
      }
    }
  }
  image.resize(std::size_t{width} * height * 4);
  parallel_rows(height, 1, [&](std::size_t begin, std::size_t end) {
    std::vector<std::uint8_t> band(large_row * k);
    std::vector<std::uint32_t> sums;
    for (std::size_t y = begin; y < end; ++y) {
      // Rows k*y .. k*y + k - 1 of the large image lie together in each layer.
      const std::size_t offset = y * k * (large_row / 4), count = band.size() / 4;
      if (through_below) {
        std::uint8_t* below = below_top->pixels.get() + offset * 4;
        if (!below_ready) flatten_run(below, visible, n - 1, offset, count);
        flatten_run_on(band.data(), below, visible, offset, count);
      } else {
        flatten_run(band.data(), visible, n, offset, count);
      }
      average_band(image.data() + y * std::size_t{width} * 4, band.data(), width, k, sums);
    }
  });
  if (through_below) below_top->layers.assign(under.begin(), under.end());
}

void blend_image_pixel(std::uint8_t* dst, const std::uint8_t* src, float opacity) {
  const float sa = static_cast<float>(src[3]) / 255.0f * opacity;
  if (sa == 1.0f) {
    // out = 1 and each colour is (dst * da * 0 + src * 1) * 1: the source, exactly.
    dst[0] = src[0], dst[1] = src[1], dst[2] = src[2], dst[3] = 255;
    return;
  }
  const float da = static_cast<float>(dst[3]) / 255.0f;
  const float out = (1.0f - sa) * da + sa;
  if (out <= 0.0f) return;
  const float inverse = 1.0f / out;
  for (int c = 0; c < 3; ++c) {
    const float value = (static_cast<float>(dst[c]) * da * (1.0f - sa) + static_cast<float>(src[c]) * sa) * inverse;
    dst[c] = trunc_sat<std::uint8_t>(value);  // saturating: clamps to 0..255
  }
  dst[3] = round_sat<std::uint8_t>(out * 255.0f);
}

void blend_image_row(std::uint8_t* dst, const std::uint8_t* source_row, std::span<const std::uint32_t> columns,
                     float opacity) {
  pixel_kernels().blend_image(dst, source_row, columns.data(), columns.size(), opacity);
}

}  // namespace tessaryn
