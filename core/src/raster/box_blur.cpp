#include "box_blur.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <vector>

#include <xmmintrin.h>

#include "pixel_simd.hpp"
#include "tessaryn/raster/row_pool.hpp"

namespace tessaryn {

namespace {

using namespace simd;

// Rows walked side by side: two vectors of four, so two chains of running
// sums are in flight at once.
constexpr std::size_t kRowsAtOnce = 8;
// Columns per task of the vertical pass.
// Wide enough that each row of a band is one contiguous run the prefetcher
// follows, narrow enough to give every thread a band.
constexpr std::size_t kColumnsPerBand = 256;

// The horizontal pass over one row, one value at a time.
void row_alone(const float* v, float* o, std::uint64_t width, std::uint64_t b) {
  const std::uint64_t first = std::min<std::uint64_t>(width, b);
  float sum = 0.0f;
  for (std::uint64_t k = 0; k < first; ++k) sum += v[k];
  std::uint64_t count = first;
  for (std::uint64_t x = 0; x < width; ++x) {
    if (x + b < width) {
      sum += v[x + b];
      ++count;
    }
    if (x >= b) {
      sum -= v[x - b];
      --count;
    }
    o[x] = sum / static_cast<float>(count);
  }
}

// The horizontal pass over eight rows at once. The rows are first
// interleaved into `local` (value x of row r at x * 8 + r), so the running
// sums read and write two contiguous streams instead of sixteen rows a layer
// width apart; row r runs in lane r % 4 of vector r / 4.
void rows_together(const float* in, float* out, std::uint64_t width, std::uint64_t b, std::vector<float>& local) {
  local.resize(width * kRowsAtOnce * 2);
  float* values = local.data();
  float* means = values + width * kRowsAtOnce;
  for (std::size_t r = 0; r < kRowsAtOnce; ++r) {
    const float* row = in + r * width;
    for (std::uint64_t x = 0; x < width; ++x) values[x * kRowsAtOnce + r] = row[x];
  }
  const auto column = [&](std::uint64_t x, std::size_t half) { return _mm_loadu_ps(values + x * kRowsAtOnce + half * 4); };
  const std::uint64_t first = std::min<std::uint64_t>(width, b);
  F4 sum[2] = {_mm_setzero_ps(), _mm_setzero_ps()};
  for (std::uint64_t k = 0; k < first; ++k) {
    for (std::size_t h = 0; h < 2; ++h) sum[h] = _mm_add_ps(sum[h], column(k, h));
  }
  std::uint64_t count = first;
  for (std::uint64_t x = 0; x < width; ++x) {
    if (x + b < width) {
      for (std::size_t h = 0; h < 2; ++h) sum[h] = _mm_add_ps(sum[h], column(x + b, h));
      ++count;
    }
    if (x >= b) {
      for (std::size_t h = 0; h < 2; ++h) sum[h] = _mm_sub_ps(sum[h], column(x - b, h));
      --count;
    }
    const F4 divisor = splat(static_cast<float>(count));
    for (std::size_t h = 0; h < 2; ++h) _mm_storeu_ps(means + x * kRowsAtOnce + h * 4, _mm_div_ps(sum[h], divisor));
  }
  for (std::size_t r = 0; r < kRowsAtOnce; ++r) {
    float* row = out + r * width;
    for (std::uint64_t x = 0; x < width; ++x) row[x] = means[x * kRowsAtOnce + r];
  }
}

}  // namespace

void box_pass_rows(const float* in, float* out, std::uint32_t width, std::uint32_t height, std::uint64_t b) {
  const std::size_t groups = (std::size_t{height} + kRowsAtOnce - 1) / kRowsAtOnce;
  parallel_rows(groups, 1, [&](std::size_t begin, std::size_t end) {
    // Kept per thread between passes: eight rows in and out, small enough to
    // keep for good.
    thread_local std::vector<float> local;
    for (std::size_t g = begin; g < end; ++g) {
      const std::size_t row = g * kRowsAtOnce;
      const std::size_t offset = row * width;
      if (row + kRowsAtOnce <= height) {
        rows_together(in + offset, out + offset, width, b, local);
        continue;
      }
      for (std::size_t r = row; r < height; ++r) row_alone(in + r * width, out + r * width, width, b);
    }
  });
}

void box_pass_columns(const float* in, float* out, std::uint32_t width, std::uint32_t height, std::uint64_t b) {
  const std::size_t bands = (std::size_t{width} + kColumnsPerBand - 1) / kColumnsPerBand;
  parallel_rows(bands, 1, [&](std::size_t begin, std::size_t end) {
    for (std::size_t band = begin; band < end; ++band) {
      const std::size_t x0 = band * kColumnsPerBand;
      const std::size_t n = std::min<std::size_t>(kColumnsPerBand, width - x0);
      alignas(16) std::array<float, kColumnsPerBand> sums{};
      // Whole groups of four in lanes, the last few columns one by one.
      const std::size_t lanes = n / 4 * 4;
      const auto add = [&](const float* row, bool subtract) {
        for (std::size_t x = 0; x < lanes; x += 4) {
          const F4 s = _mm_load_ps(sums.data() + x), v = _mm_loadu_ps(row + x0 + x);
          _mm_store_ps(sums.data() + x, subtract ? _mm_sub_ps(s, v) : _mm_add_ps(s, v));
        }
        for (std::size_t x = lanes; x < n; ++x) {
          if (subtract) {
            sums[x] -= row[x0 + x];
          } else {
            sums[x] += row[x0 + x];
          }
        }
      };
      const std::uint64_t first = std::min<std::uint64_t>(height, b);
      for (std::uint64_t row = 0; row < first; ++row) add(in + row * width, false);
      std::uint64_t count = first;
      for (std::uint64_t y = 0; y < height; ++y) {
        if (y + b < height) {
          add(in + (y + b) * width, false);
          ++count;
        }
        if (y >= b) {
          add(in + (y - b) * width, true);
          --count;
        }
        float* o = out + y * width + x0;
        const float c = static_cast<float>(count);
        for (std::size_t x = 0; x < lanes; x += 4) _mm_storeu_ps(o + x, _mm_div_ps(_mm_load_ps(sums.data() + x), splat(c)));
        for (std::size_t x = lanes; x < n; ++x) o[x] = sums[x] / c;
      }
    }
  });
}

namespace {

// The streamed blur of one byte plane: the six passes run as a pipeline over
// groups of kGroup rows, each horizontal pass feeding a ring of rows that the
// vertical pass after it reads, so the plane never exists in floats and the
// working set stays small enough for the core's own cache.
constexpr std::size_t kGroup = 16;

// A group's rows in lanes: value x of row r sits at x * kGroup + r, so one
// column of the group is kVectors vectors of four.
constexpr std::size_t kVectors = kGroup / 4;

// `count` as a float, and whether the division by it equals the product with
// its reciprocal: true when the count is a power of two held exactly, whose
// reciprocal is a power of two too, so both give the correctly rounded
// quotient.
struct Divisor {
  float count;
  float reciprocal;
  bool exact_reciprocal;
};

Divisor divisor_of(std::uint64_t count) {
  const float c = static_cast<float>(count);
  return {c, 1.0f / c, std::has_single_bit(count) && count <= (std::uint64_t{1} << 24)};
}

F4 divide(F4 sum, const Divisor& d) {
  return d.exact_reciprocal ? _mm_mul_ps(sum, splat(d.reciprocal)) : _mm_div_ps(sum, splat(d.count));
}

float divide(float sum, const Divisor& d) { return d.exact_reciprocal ? sum * d.reciprocal : sum / d.count; }

// kGroup rows of `width` values, `stride` apart, into lanes and back, four
// by four through 4 x 4 transposes.
void rows_into_lanes(const float* rows, std::size_t stride, std::size_t width, float* lanes) {
  const std::size_t whole = width / 4 * 4;
  for (std::size_t x = 0; x < whole; x += 4) {
    for (std::size_t r = 0; r < kGroup; r += 4) {
      const float* row = rows + r * stride;
      F4 a = _mm_loadu_ps(row + x), b = _mm_loadu_ps(row + stride + x);
      F4 c = _mm_loadu_ps(row + 2 * stride + x), d = _mm_loadu_ps(row + 3 * stride + x);
      _MM_TRANSPOSE4_PS(a, b, c, d);
      _mm_storeu_ps(lanes + x * kGroup + r, a);
      _mm_storeu_ps(lanes + (x + 1) * kGroup + r, b);
      _mm_storeu_ps(lanes + (x + 2) * kGroup + r, c);
      _mm_storeu_ps(lanes + (x + 3) * kGroup + r, d);
    }
  }
  for (std::size_t x = whole; x < width; ++x) {
    for (std::size_t r = 0; r < kGroup; ++r) lanes[x * kGroup + r] = rows[r * stride + x];
  }
}

void lanes_into_rows(const float* lanes, std::size_t width, float* rows, std::size_t stride) {
  const std::size_t whole = width / 4 * 4;
  for (std::size_t x = 0; x < whole; x += 4) {
    for (std::size_t r = 0; r < kGroup; r += 4) {
      float* row = rows + r * stride;
      F4 a = _mm_loadu_ps(lanes + x * kGroup + r), b = _mm_loadu_ps(lanes + (x + 1) * kGroup + r);
      F4 c = _mm_loadu_ps(lanes + (x + 2) * kGroup + r), d = _mm_loadu_ps(lanes + (x + 3) * kGroup + r);
      _MM_TRANSPOSE4_PS(a, b, c, d);
      _mm_storeu_ps(row + x, a);
      _mm_storeu_ps(row + stride + x, b);
      _mm_storeu_ps(row + 2 * stride + x, c);
      _mm_storeu_ps(row + 3 * stride + x, d);
    }
  }
  for (std::size_t x = whole; x < width; ++x) {
    for (std::size_t r = 0; r < kGroup; ++r) rows[r * stride + x] = lanes[x * kGroup + r];
  }
}

// The horizontal pass over the kGroup rows held in lanes, `values` to
// `means`, each row's running sum in its own lane.
void pass_lanes(const float* values, float* means, std::uint64_t width, std::uint64_t b) {
  const std::uint64_t first = std::min<std::uint64_t>(width, b);
  F4 sum[kVectors];
  for (F4& s : sum) s = _mm_setzero_ps();
  for (std::uint64_t k = 0; k < first; ++k) {
    for (std::size_t h = 0; h < kVectors; ++h) sum[h] = _mm_add_ps(sum[h], _mm_loadu_ps(values + k * kGroup + h * 4));
  }
  std::uint64_t count = first;
  Divisor d = divisor_of(count);
  for (std::uint64_t x = 0; x < width; ++x) {
    const std::uint64_t before = count;
    if (x + b < width) {
      const float* v = values + (x + b) * kGroup;
      for (std::size_t h = 0; h < kVectors; ++h) sum[h] = _mm_add_ps(sum[h], _mm_loadu_ps(v + h * 4));
      ++count;
    }
    if (x >= b) {
      const float* v = values + (x - b) * kGroup;
      for (std::size_t h = 0; h < kVectors; ++h) sum[h] = _mm_sub_ps(sum[h], _mm_loadu_ps(v + h * 4));
      --count;
    }
    if (count != before) d = divisor_of(count);
    for (std::size_t h = 0; h < kVectors; ++h) _mm_storeu_ps(means + x * kGroup + h * 4, divide(sum[h], d));
  }
}

// Steps of a vertical pass over whole rows, kGroup at most: step i adds
// plus[i] to the sums and subtracts minus[i] (each when given, in that
// order), then writes out[i] = sums / d[i] when given. Sixteen columns at a
// time, their sums held in registers through all the steps.
struct ColumnSteps {
  const float* plus[kGroup];
  const float* minus[kGroup];
  float* out[kGroup];
  Divisor d[kGroup];
  std::size_t count = 0;
};

void column_steps(float* sums, const ColumnSteps& steps, std::size_t width) {
  constexpr std::size_t kBlock = 16;
  const std::size_t blocks = width / kBlock * kBlock, whole = width / 4 * 4;
  std::size_t x = 0;
  for (; x < blocks; x += kBlock) {
    F4 s[kBlock / 4];
    for (std::size_t k = 0; k < kBlock / 4; ++k) s[k] = _mm_load_ps(sums + x + k * 4);
    for (std::size_t i = 0; i < steps.count; ++i) {
      if (const float* p = steps.plus[i]) {
        for (std::size_t k = 0; k < kBlock / 4; ++k) s[k] = _mm_add_ps(s[k], _mm_loadu_ps(p + x + k * 4));
      }
      if (const float* m = steps.minus[i]) {
        for (std::size_t k = 0; k < kBlock / 4; ++k) s[k] = _mm_sub_ps(s[k], _mm_loadu_ps(m + x + k * 4));
      }
      if (float* o = steps.out[i]) {
        for (std::size_t k = 0; k < kBlock / 4; ++k) _mm_storeu_ps(o + x + k * 4, divide(s[k], steps.d[i]));
      }
    }
    for (std::size_t k = 0; k < kBlock / 4; ++k) _mm_store_ps(sums + x + k * 4, s[k]);
  }
  for (; x < whole; x += 4) {
    F4 s = _mm_load_ps(sums + x);
    for (std::size_t i = 0; i < steps.count; ++i) {
      if (steps.plus[i]) s = _mm_add_ps(s, _mm_loadu_ps(steps.plus[i] + x));
      if (steps.minus[i]) s = _mm_sub_ps(s, _mm_loadu_ps(steps.minus[i] + x));
      if (steps.out[i]) _mm_storeu_ps(steps.out[i] + x, divide(s, steps.d[i]));
    }
    _mm_store_ps(sums + x, s);
  }
  for (; x < width; ++x) {
    float s = sums[x];
    for (std::size_t i = 0; i < steps.count; ++i) {
      if (steps.plus[i]) s += steps.plus[i][x];
      if (steps.minus[i]) s -= steps.minus[i][x];
      if (steps.out[i]) steps.out[i][x] = divide(s, steps.d[i]);
    }
    sums[x] = s;
  }
}

// Rows of `width` values kept for the rows y of one stage with y % rows the
// same; `rows` is a multiple of kGroup, so a group is one contiguous block.
struct Ring {
  float* data;
  std::size_t rows;
  std::size_t width;
  float* row(std::uint64_t y) const { return data + static_cast<std::size_t>(y % rows) * width; }
};

// Ring rows each vertical pass needs: it reads from b rows above the group it
// writes to b rows below it, and the horizontal pass before it may have run
// one group further.
std::size_t ring_rows(std::uint64_t b, std::uint32_t height) {
  const std::uint64_t whole = (std::uint64_t{height} + kGroup - 1) / kGroup * kGroup;
  const std::uint64_t need = (std::min<std::uint64_t>(b, whole) * 2 + 2 * kGroup + kGroup - 1) / kGroup * kGroup;
  return static_cast<std::size_t>(std::min(need, whole));
}

// Floats from one scratch row to the next: whole vectors keep the sums
// aligned, and a cache line more than a whole number of lines keeps the
// sixteen rows of a group from meeting in the same cache sets.
std::size_t padded_width(std::uint32_t width) { return (std::size_t{width} + 15) / 16 * 16 + 16; }

class StreamedBlur {
 public:
  // Floats of scratch one plane needs.
  static std::size_t scratch_floats(std::uint32_t width, std::uint32_t height, std::uint64_t b) {
    const std::size_t w = padded_width(width);
    return w * (3 * ring_rows(b, height) + 3 + kGroup + 2 * kGroup);
  }

  StreamedBlur(std::uint8_t* plane, std::uint32_t width, std::uint32_t height, std::uint64_t b, float* scratch)
      : plane_(plane), width_(width), height_(height), b_(b) {
    const std::size_t w = padded_width(width);
    const std::size_t rows = ring_rows(b, height);
    for (Stage& stage : stages_) {
      stage.ring = Ring{scratch, rows, w};
      scratch += w * rows;
      stage.sums = scratch;
      scratch += w;
    }
    block_ = scratch;
    stride_ = w;
    scratch += w * kGroup;
    lanes_ = scratch;
  }

  void run() {
    for (std::uint64_t y = 0; y < height_; y += kGroup) {
      const std::uint64_t end = std::min<std::uint64_t>(height_, y + kGroup);
      for (std::uint64_t r = y; r < end; ++r) bytes_to_floats(plane_ + r * width_, block_ + (r - y) * stride_, width_);
      feed(0, y, end);
    }
  }

 private:
  struct Stage {
    Ring ring;
    float* sums;
    std::uint64_t rows_in = 0;   // rows of the ring filled so far
    std::uint64_t rows_out = 0;  // rows the vertical pass has written
    std::uint64_t count = 0;
  };

  static void bytes_to_floats(const std::uint8_t* bytes, float* out, std::size_t n) {
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
      const I4 v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
      const I4 lo = _mm_unpacklo_epi8(v, _mm_setzero_si128()), hi = _mm_unpackhi_epi8(v, _mm_setzero_si128());
      _mm_storeu_ps(out + i, _mm_cvtepi32_ps(_mm_unpacklo_epi16(lo, _mm_setzero_si128())));
      _mm_storeu_ps(out + i + 4, _mm_cvtepi32_ps(_mm_unpackhi_epi16(lo, _mm_setzero_si128())));
      _mm_storeu_ps(out + i + 8, _mm_cvtepi32_ps(_mm_unpacklo_epi16(hi, _mm_setzero_si128())));
      _mm_storeu_ps(out + i + 12, _mm_cvtepi32_ps(_mm_unpackhi_epi16(hi, _mm_setzero_si128())));
    }
    for (; i < n; ++i) out[i] = bytes[i];
  }

  static void floats_to_bytes(const float* values, std::uint8_t* out, std::size_t n) {
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
      const I4 a = _mm_packs_epi32(round_byte(_mm_loadu_ps(values + i)), round_byte(_mm_loadu_ps(values + i + 4)));
      const I4 b = _mm_packs_epi32(round_byte(_mm_loadu_ps(values + i + 8)), round_byte(_mm_loadu_ps(values + i + 12)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(a, b));
    }
    for (; i < n; ++i) {
      alignas(16) std::uint32_t byte[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(byte), round_byte(_mm_set1_ps(values[i])));
      out[i] = static_cast<std::uint8_t>(byte[0]);
    }
  }

  // Rows first .. end - 1 of the block, the input of horizontal pass `k`,
  // go through that pass into stage k's ring; then every group of rows the
  // vertical pass of stage k can now write goes on down the pipeline (the
  // last stage's back into the byte plane).
  void feed(std::size_t k, std::uint64_t first, std::uint64_t end) {
    Stage& stage = stages_[k];
    float* out = stage.ring.row(first);
    if (end - first == kGroup) {
      rows_into_lanes(block_, stride_, width_, lanes_);
      pass_lanes(lanes_, lanes_ + width_ * kGroup, width_, b_);
      lanes_into_rows(lanes_ + width_ * kGroup, width_, out, stride_);
    } else {
      for (std::uint64_t r = first; r < end; ++r) {
        row_alone(block_ + (r - first) * stride_, out + (r - first) * stride_, width_, b_);
      }
    }
    stage.rows_in = end;
    for (;;) {
      const std::uint64_t from = stage.rows_out;
      const std::uint64_t to = std::min<std::uint64_t>(height_, from + kGroup);
      if (from >= height_ || stage.rows_in < std::min<std::uint64_t>(height_, to + b_)) return;
      columns(stage, from, to);
      if (k + 1 < stages_.size()) {
        feed(k + 1, from, to);
      } else {
        for (std::uint64_t r = from; r < to; ++r) {
          floats_to_bytes(block_ + (r - from) * stride_, plane_ + r * width_, width_);
        }
      }
    }
  }

  // Rows from .. to - 1 of the vertical pass of `stage` into the block.
  void columns(Stage& stage, std::uint64_t from, std::uint64_t to) {
    const std::uint64_t h = height_, b = b_;
    ColumnSteps steps;
    if (from == 0) {
      std::fill_n(stage.sums, width_, 0.0f);
      stage.count = std::min(h, b);
      for (std::uint64_t r = 0; r < stage.count; r += steps.count) {
        steps.count = static_cast<std::size_t>(std::min<std::uint64_t>(kGroup, stage.count - r));
        for (std::size_t i = 0; i < steps.count; ++i) {
          steps.plus[i] = stage.ring.row(r + i);
          steps.minus[i] = nullptr;
          steps.out[i] = nullptr;
        }
        column_steps(stage.sums, steps, width_);
      }
    }
    steps.count = static_cast<std::size_t>(to - from);
    for (std::uint64_t y = from; y < to; ++y) {
      const std::size_t i = static_cast<std::size_t>(y - from);
      steps.plus[i] = nullptr;
      steps.minus[i] = nullptr;
      if (y + b < h) {
        steps.plus[i] = stage.ring.row(y + b);
        ++stage.count;
      }
      if (y >= b) {
        steps.minus[i] = stage.ring.row(y - b);
        --stage.count;
      }
      steps.out[i] = block_ + i * stride_;
      steps.d[i] = divisor_of(stage.count);
    }
    column_steps(stage.sums, steps, width_);
    stage.rows_out = to;
  }

  std::uint8_t* plane_;
  std::uint64_t width_, height_, b_;
  std::array<Stage, 3> stages_{};
  float* block_ = nullptr;
  std::size_t stride_ = 0;
  float* lanes_ = nullptr;
};

}  // namespace

void split_channels(const std::uint8_t* pixels, std::uint8_t* planes, std::size_t plane_size, std::size_t count) {
  std::size_t i = 0;
  const I4 low = _mm_set1_epi32(0xff);
  for (; i + 8 <= count; i += 8) {
    const I4 a = load_pixels(pixels + i * 4), b = load_pixels(pixels + i * 4 + 16);
    for (std::size_t c = 0; c < 4; ++c) {
      const __m128i shift = _mm_cvtsi32_si128(static_cast<int>(8 * c));
      const I4 words =
          _mm_packs_epi32(_mm_and_si128(_mm_srl_epi32(a, shift), low), _mm_and_si128(_mm_srl_epi32(b, shift), low));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(planes + c * plane_size + i), _mm_packus_epi16(words, words));
    }
  }
  for (; i < count; ++i) {
    for (std::size_t c = 0; c < 4; ++c) planes[c * plane_size + i] = pixels[i * 4 + c];
  }
}

void join_channels(std::uint8_t* pixels, const std::uint8_t* planes, std::size_t plane_size, std::size_t count) {
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const auto load8 = [&](std::size_t c) {
      return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(planes + c * plane_size + i));
    };
    const I4 rg = _mm_unpacklo_epi8(load8(0), load8(1)), ba = _mm_unpacklo_epi8(load8(2), load8(3));
    store_pixels(pixels + i * 4, _mm_unpacklo_epi16(rg, ba));
    store_pixels(pixels + i * 4 + 16, _mm_unpackhi_epi16(rg, ba));
  }
  for (; i < count; ++i) {
    for (std::size_t c = 0; c < 4; ++c) pixels[i * 4 + c] = planes[c * plane_size + i];
  }
}

bool blur_streams(std::uint32_t width, std::uint32_t height, std::uint64_t b) {
  // The four pipelines' floats within one plane, so that with the four byte
  // planes the scratch stays within the two float planes of the
  // plane-by-plane blur.
  return std::size_t{4} * StreamedBlur::scratch_floats(width, height, b) <= std::size_t{width} * height;
}

std::size_t streamed_blur_scratch(std::uint32_t width, std::uint32_t height, std::uint64_t b) {
  return StreamedBlur::scratch_floats(width, height, b);
}

void blur_plane_streamed(std::uint8_t* plane, std::uint32_t width, std::uint32_t height, std::uint64_t b,
                         float* scratch) {
  StreamedBlur(plane, width, height, b, scratch).run();
}

void plane_from_channel(float* plane, const std::uint8_t* pixels, std::size_t count, int channel) {
  const __m128i shift = _mm_cvtsi32_si128(8 * channel);
  std::size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    const I4 bytes = _mm_and_si128(_mm_srl_epi32(load_pixels(pixels + i * 4), shift), _mm_set1_epi32(0xff));
    _mm_storeu_ps(plane + i, _mm_cvtepi32_ps(bytes));
  }
  const auto c = static_cast<std::size_t>(channel);
  for (; i < count; ++i) plane[i] = pixels[i * 4 + c];
}

void channel_from_plane(std::uint8_t* pixels, const float* plane, std::size_t count, int channel) {
  const __m128i shift = _mm_cvtsi32_si128(8 * channel);
  const I4 keep = _mm_xor_si128(_mm_sll_epi32(_mm_set1_epi32(0xff), shift), _mm_set1_epi32(-1));
  std::size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    const I4 others = _mm_and_si128(load_pixels(pixels + i * 4), keep);
    store_pixels(pixels + i * 4, _mm_or_si128(others, _mm_sll_epi32(round_byte(_mm_loadu_ps(plane + i)), shift)));
  }
  if (i < count) {
    alignas(16) float rest[4] = {};
    alignas(16) std::uint32_t bytes[4];
    std::copy(plane + i, plane + count, rest);
    _mm_store_si128(reinterpret_cast<__m128i*>(bytes), round_byte(_mm_load_ps(rest)));
    const auto c = static_cast<std::size_t>(channel);
    for (std::size_t k = 0; i + k < count; ++k) pixels[(i + k) * 4 + c] = static_cast<std::uint8_t>(bytes[k]);
  }
}

}  // namespace tessaryn
