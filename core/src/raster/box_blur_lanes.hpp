#pragma once
// The streamed blur of one byte plane, written once over a lane set L
// (lanes_sse2.hpp, lanes_avx2.hpp, lanes_avx512.hpp) and built into each
// pixel kernel unit. Every row and column gets exactly the running sums of
// the one-at-a-time pass: the same values added and removed in the same
// order, divided by the same count, or, where the values are whole numbers
// whose sums floats hold exactly, the same sums reached in another order.
// Everything here has internal linkage, so each instantiation stays inside
// the unit compiled for its instruction set.

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "blur_pipe.hpp"

namespace tessaryn {
namespace {

// The horizontal pass over one row, one value at a time.
[[maybe_unused]] void row_alone(const float* v, float* o, std::uint64_t width, std::uint64_t b) {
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

// The six passes run as a pipeline over groups of kGroup rows, each
// horizontal pass feeding a ring of rows that the vertical pass after it
// reads, so the plane never exists in floats and the working set stays small
// enough for the core's own cache.
constexpr std::size_t kGroup = 16;

// Ring rows each vertical pass needs: it reads from b rows above the group it
// writes to b rows below it, and the horizontal pass before it may have run
// one group further.
[[maybe_unused]] std::size_t ring_rows(std::uint64_t b, std::uint32_t height) {
  const std::uint64_t whole = (std::uint64_t{height} + kGroup - 1) / kGroup * kGroup;
  const std::uint64_t need = (std::min<std::uint64_t>(b, whole) * 2 + 2 * kGroup + kGroup - 1) / kGroup * kGroup;
  return static_cast<std::size_t>(std::min(need, whole));
}

// Floats from one scratch row to the next: whole vectors keep the sums
// aligned, and a cache line more than a whole number of lines keeps the
// sixteen rows of a group from meeting in the same cache sets.
[[maybe_unused]] std::size_t padded_width(std::uint32_t width) { return (std::size_t{width} + 15) / 16 * 16 + 16; }

// Groups of rows the middle ring keeps beyond what one thread running the
// whole pipeline needs, so that the front can run ahead of the back when
// the two run at once.
constexpr std::size_t kMiddleSlack = 4;

[[maybe_unused]] std::size_t middle_ring_rows(std::uint64_t b, std::uint32_t height) {
  const std::uint64_t whole = (std::uint64_t{height} + kGroup - 1) / kGroup * kGroup;
  return static_cast<std::size_t>(std::min<std::uint64_t>(ring_rows(b, height) + kMiddleSlack * kGroup, whole));
}

// Columns of a group at a time between the vertical pass that makes them and
// the horizontal pass that takes them, kept in the first-level cache.
constexpr std::size_t kStrip = 128;

// Columns of the ring a group's values sit in, in lanes N wide (see
// StreamedBlur::lane_mask): the 2b columns a window spans, a strip being
// taken and a vector either side, as a power of two.
[[maybe_unused]] std::uint64_t lane_ring(std::uint64_t b, std::size_t n) {
  return std::bit_ceil(kStrip + 2 * b + 2 * n);
}

// Floats of scratch one role holds: a group of rows (for the last group
// when it is short, and a row's prefix sums), the group in lanes (a ring
// and the N columns repeated after it, or whole rows where that is no
// narrower; sized for the widest lanes, which need the most), and a strip
// of the group.
struct HandsFloats {
  std::size_t block, lanes, strip;
};

[[maybe_unused]] HandsFloats hands_floats(std::size_t padded, std::uint64_t b) {
  constexpr std::size_t kWidest = 16;
  const std::uint64_t lanes = std::min<std::uint64_t>(padded, lane_ring(b, kWidest) + kWidest);
  return {kGroup * padded, kGroup * static_cast<std::size_t>(lanes), kGroup * std::min(kStrip, padded)};
}

// Floats of scratch one plane's pipeline needs: three rings with their
// column sums, and the hands of the two roles.
[[maybe_unused]] std::size_t streamed_scratch_floats(std::uint32_t width, std::uint32_t height, std::uint64_t b) {
  const std::size_t w = padded_width(width);
  const HandsFloats hands = hands_floats(w, b);
  const std::size_t rings = w * (2 * ring_rows(b, height) + middle_ring_rows(b, height) + 3);
  return rings + 2 * (hands.block + hands.lanes + hands.strip);
}

// The pipeline starts its scratch on a cache line, so that no vector of its
// rows (a whole number of lines apart) straddles two: such a load or store
// costs two of the first-level cache's accesses, and a large block from the
// allocator starts 16 bytes into a page. The scratch asked for holds this
// many floats more to allow for the move.
constexpr std::size_t kLineFloats = 16;

template <class L>
class StreamedBlur {
 public:
  // One step of `role` of `pipe` (BlurPipe::kFront or kBack): the next
  // group of rows through the passes of one stage, when the rows it reads
  // are there and the ring it writes has room.
  static BlurStep step(BlurPipe& pipe, int role) {
    StreamedBlur blur(pipe, pipe.hands[role]);
    return role == BlurPipe::kFront ? blur.front_step() : blur.back_step();
  }

  // `count` RGBA pixels from four byte planes `plane_size` apart (red first).
  static void join(std::uint8_t* pixels, const std::uint8_t* planes, std::size_t plane_size, std::size_t count) {
    std::size_t i = 0;
    for (; i + N <= count; i += N) {
      const auto channel = [&](std::size_t c) { return L::widen_bytes(planes + c * plane_size + i); };
      const auto packed = L::or_i(L::or_i(channel(0), L::template sll<8>(channel(1))),
                                  L::or_i(L::template sll<16>(channel(2)), L::template sll<24>(channel(3))));
      L::store(pixels + i * 4, packed);
    }
    for (; i < count; ++i) {
      for (std::size_t c = 0; c < 4; ++c) pixels[i * 4 + c] = planes[c * plane_size + i];
    }
  }

 private:
  using F = typename L::F;
  static constexpr std::size_t N = L::N;
  // A group's rows in lanes: value x of row r sits at x * kGroup + r, so one
  // column of the group is kVectors vectors.
  static constexpr std::size_t kVectors = kGroup / N;
  static_assert(kGroup % N == 0);

  // `count` as a float, and whether the division by it equals the product
  // with its reciprocal: true when the count is a power of two held exactly,
  // whose reciprocal is a power of two too, so both give the correctly
  // rounded quotient.
  struct Divisor {
    float count;
    float reciprocal;
    bool exact_reciprocal;
  };

  static Divisor divisor_of(std::uint64_t count) {
    const float c = static_cast<float>(count);
    return {c, 1.0f / c, std::has_single_bit(count) && count <= (std::uint64_t{1} << 24)};
  }

  static F divide(F sum, const Divisor& d) {
    return d.exact_reciprocal ? L::mul(sum, L::splat(d.reciprocal)) : L::div(sum, L::splat(d.count));
  }

  static float divide(float sum, const Divisor& d) { return d.exact_reciprocal ? sum * d.reciprocal : sum / d.count; }

  // Values x .. x + N - 1 of N rows `stride` apart as columns (lane i of
  // v[j] from row i, column x + j), and back: the lane set's own way when it
  // has one, else N loads and a transpose.
  static void load_columns(const float* rows, std::size_t stride, F* v) {
    if constexpr (requires { L::load_columns(rows, stride, v); }) {
      L::load_columns(rows, stride, v);
    } else {
      for (std::size_t i = 0; i < N; ++i) v[i] = L::load_f(rows + i * stride);
      L::transpose(v);
    }
  }

  static void store_columns(F* v, float* rows, std::size_t stride) {
    if constexpr (requires { L::store_columns(v, rows, stride); }) {
      L::store_columns(v, rows, stride);
    } else {
      L::transpose(v);
      for (std::size_t i = 0; i < N; ++i) L::store_f(rows + i * stride, v[i]);
    }
  }

  // The horizontal pass over a whole group of kGroup rows, fed a strip of
  // columns at a time, each row's running sum in its own lane. The values go
  // into lanes (the kGroup rows' values of one column side by side) as they
  // arrive, and the sums run as far as the values taken allow; each N
  // columns of means go back into the group's rows straight from registers.
  struct Across {
    F sum[kVectors];
    std::uint64_t count;
    Divisor d;
    std::uint64_t next;   // first column not yet averaged
    std::uint64_t ready;  // columns in lanes so far
    bool started;
    float* out;  // the group's first row
  };

  void across_begin(float* out) { across_ = Across{{}, 0, {}, 0, 0, false, out}; }

  // The values in lanes sit in a ring of lane_mask_ + 1 columns, a power of
  // two (value x of row r at lanes[(x & lane_mask_) * kGroup + r]), small
  // enough for the first-level cache: the 2b columns a window spans, a strip
  // being taken and a vector either side. Its first N columns repeat after
  // its end, so N columns from anywhere in it read straight through. A row
  // short enough to keep whole needs no ring (a mask of all ones).
  static std::uint64_t lane_mask(std::uint64_t b, std::size_t padded) {
    const std::uint64_t ring = lane_ring(b, N);
    return ring + N <= padded ? ring - 1 : ~std::uint64_t{0};
  }

  float* lane_column(std::uint64_t x) const { return lanes_ + static_cast<std::size_t>(x & lane_mask_) * kGroup; }

  // Columns x_begin .. x_end - 1 of the group, row r at strip + r * stride
  // (x_begin a whole number of vectors).
  void across_take(const float* strip, std::size_t stride, std::uint64_t x_begin, std::uint64_t x_end) {
    const bool ring = lane_mask_ != ~std::uint64_t{0};
    const std::size_t after = static_cast<std::size_t>(lane_mask_ + 1) * kGroup;
    std::uint64_t x = x_begin;
    for (; x + N <= x_end; x += N) {
      float* at = lane_column(x);
      // A block at the start of the ring goes after its end too.
      const bool again = ring && at == lanes_;
      for (std::size_t r = 0; r < kGroup; r += N) {
        F v[N];
        load_columns(strip + r * stride + (x - x_begin), stride, v);
        for (std::size_t i = 0; i < N; ++i) L::store_f(at + i * kGroup + r, v[i]);
        if (!again) continue;
        for (std::size_t i = 0; i < N; ++i) L::store_f(at + after + i * kGroup + r, v[i]);
      }
    }
    for (; x < x_end; ++x) {
      float* at = lane_column(x);
      for (std::size_t r = 0; r < kGroup; ++r) at[r] = strip[r * stride + (x - x_begin)];
      if (ring && at < lanes_ + N * kGroup) std::copy(at, at + kGroup, at + after);
    }
    across_.ready = x_end;
    across_advance();
  }

  void across_advance() {
    const std::uint64_t width = width_, b = b_, ready = across_.ready;
    const std::size_t stride = stride_;
    float* out = across_.out;
    if (!across_.started) {
      const std::uint64_t first = std::min(width, b);
      if (ready < first) return;
      for (F& s : across_.sum) s = L::splat(0.0f);
      for (std::uint64_t k = 0; k < first; ++k) {
        for (std::size_t h = 0; h < kVectors; ++h) {
          across_.sum[h] = L::add(across_.sum[h], L::load_f(lane_column(k) + h * N));
        }
      }
      across_.count = first;
      across_.d = divisor_of(first);
      across_.started = true;
    }
    // Held in locals: stores through float pointers could otherwise reach them.
    F sum[kVectors];
    for (std::size_t h = 0; h < kVectors; ++h) sum[h] = across_.sum[h];
    std::uint64_t count = across_.count, x0 = across_.next;
    Divisor d = across_.d;
    for (; x0 < width; x0 += N) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(N, width - x0));
      if (ready < std::min(width, x0 + n + b)) break;
      F means[kVectors][N];
      if (n == N && x0 >= b && x0 + N + b <= width) {
        // Inside the row every step adds one value and removes one: the
        // count, and so the divisor, stays as it is.
        const float* plus = lane_column(x0 + b);
        const float* minus = lane_column(x0 - b);
#pragma GCC unroll 16
        for (std::size_t i = 0; i < N; ++i) {
          for (std::size_t h = 0; h < kVectors; ++h) {
            const std::size_t at = i * kGroup + h * N;
            sum[h] = L::sub(L::add(sum[h], L::load_f(plus + at)), L::load_f(minus + at));
            means[h][i] = divide(sum[h], d);
          }
        }
        for (std::size_t h = 0; h < kVectors; ++h) store_columns(means[h], out + h * N * stride + x0, stride);
        continue;
      }
      for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t x = x0 + i, before = count;
        if (x + b < width) {
          const float* v = lane_column(x + b);
          for (std::size_t h = 0; h < kVectors; ++h) sum[h] = L::add(sum[h], L::load_f(v + h * N));
          ++count;
        }
        if (x >= b) {
          const float* v = lane_column(x - b);
          for (std::size_t h = 0; h < kVectors; ++h) sum[h] = L::sub(sum[h], L::load_f(v + h * N));
          --count;
        }
        if (count != before) d = divisor_of(count);
        for (std::size_t h = 0; h < kVectors; ++h) means[h][i] = divide(sum[h], d);
      }
      if (n == N) {
        for (std::size_t h = 0; h < kVectors; ++h) store_columns(means[h], out + h * N * stride + x0, stride);
        continue;
      }
      for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t h = 0; h < kVectors; ++h) {
          float lane[N];
          L::store_f(lane, means[h][i]);
          for (std::size_t r = 0; r < N; ++r) out[(h * N + r) * stride + x0 + i] = lane[r];
        }
      }
    }
    for (std::size_t h = 0; h < kVectors; ++h) across_.sum[h] = sum[h];
    across_.count = count;
    across_.next = x0;
    across_.d = d;
  }

  // Steps of a vertical pass over whole rows, kGroup at most: step i adds
  // plus[i] to the sums and subtracts minus[i] (each when given, in that
  // order), then writes out[i] = sums / d[i] when given. A block of columns
  // at a time, their sums held in registers through all the steps.
  struct ColumnSteps {
    const float* plus[kGroup];
    const float* minus[kGroup];
    float* out[kGroup];
    Divisor d[kGroup];
    std::size_t count = 0;
  };

  static void column_steps(float* sums, const ColumnSteps& steps, std::size_t width) {
    constexpr std::size_t kBlock = (N >= 16 ? 8 : 4) * N;
    const std::size_t blocks = width / kBlock * kBlock, whole = width / N * N;
    std::size_t x = 0;
    for (; x < blocks; x += kBlock) {
      F s[kBlock / N];
      for (std::size_t k = 0; k < kBlock / N; ++k) s[k] = L::load_f(sums + x + k * N);
      for (std::size_t i = 0; i < steps.count; ++i) {
        if (const float* p = steps.plus[i]) {
          for (std::size_t k = 0; k < kBlock / N; ++k) s[k] = L::add(s[k], L::load_f(p + x + k * N));
        }
        if (const float* m = steps.minus[i]) {
          for (std::size_t k = 0; k < kBlock / N; ++k) s[k] = L::sub(s[k], L::load_f(m + x + k * N));
        }
        if (float* o = steps.out[i]) {
          for (std::size_t k = 0; k < kBlock / N; ++k) L::store_f(o + x + k * N, divide(s[k], steps.d[i]));
        }
      }
      for (std::size_t k = 0; k < kBlock / N; ++k) L::store_f(sums + x + k * N, s[k]);
    }
    for (; x < whole; x += N) {
      F s = L::load_f(sums + x);
      for (std::size_t i = 0; i < steps.count; ++i) {
        if (steps.plus[i]) s = L::add(s, L::load_f(steps.plus[i] + x));
        if (steps.minus[i]) s = L::sub(s, L::load_f(steps.minus[i] + x));
        if (steps.out[i]) L::store_f(steps.out[i] + x, divide(s, steps.d[i]));
      }
      L::store_f(sums + x, s);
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

  using Stage = BlurPipe::Stage;

  float* row(const Stage& stage, std::uint64_t y) const {
    return stage.ring + static_cast<std::size_t>(y % stage.ring_rows) * stride_;
  }

  StreamedBlur(BlurPipe& pipe, const BlurPipe::Hands& hands)
      : pipe_(pipe),
        pixels_(pipe.pixels),
        channel_(pipe.channel),
        plane_(pipe.plane),
        floats_(pipe.floats),
        width_(pipe.width),
        height_(pipe.height),
        b_(pipe.b),
        stride_(pipe.stride),
        block_(hands.block),
        lanes_(hands.lanes),
        strip_(hands.strip),
        strip_stride_(std::min(kStrip, pipe.stride)),
        lane_mask_(lane_mask(pipe.b, pipe.stride)) {}

  // Where the rows entering a horizontal pass come from: the layer's channel
  // or the plane of floats (no steps), or the vertical pass of `stage`
  // through `steps`.
  struct Source {
    const Stage* stage;
    const ColumnSteps* steps;
  };

  // Columns x .. x + n - 1 of rows first .. end - 1 from `source`, row r at
  // to + r * stride.
  void produce(const Source& source, std::uint64_t first, std::uint64_t end, float* to, std::size_t stride,
               std::uint64_t x, std::size_t n) const {
    if (source.steps == nullptr && floats_ != nullptr) {
      for (std::uint64_t r = first; r < end; ++r) std::copy_n(floats_ + r * width_ + x, n, to + (r - first) * stride);
      return;
    }
    if (source.steps == nullptr) {
      for (std::uint64_t r = first; r < end; ++r) {
        const std::uint8_t* at = pixels_ + (r * width_ + x) * 4;
        // The row's next strip, which may lie past the layer's end: the
        // address is only computed, never read.
        const std::uintptr_t next = reinterpret_cast<std::uintptr_t>(at) + n * 4;
        for (std::size_t line = 0; line < n * 4; line += 64) {
          __builtin_prefetch(reinterpret_cast<const void*>(next + line));
        }
        channel_to_floats(at, to + (r - first) * stride, n);
      }
      return;
    }
    ColumnSteps part = *source.steps;
    for (std::size_t i = 0; i < part.count; ++i) {
      if (part.plus[i]) part.plus[i] += x;
      if (part.minus[i]) part.minus[i] += x;
      part.out[i] = to + i * stride;
    }
    column_steps(source.stage->sums + x, part, n);
  }

  // Channel channel_ of `n` RGBA pixels as floats.
  void channel_to_floats(const std::uint8_t* pixels, float* out, std::size_t n) const {
    switch (channel_) {
      case 0:
        return channel_to_floats<0>(pixels, out, n);
      case 1:
        return channel_to_floats<1>(pixels, out, n);
      case 2:
        return channel_to_floats<2>(pixels, out, n);
      default:
        return channel_to_floats<3>(pixels, out, n);
    }
  }

  template <int C>
  static void channel_to_floats(const std::uint8_t* pixels, float* out, std::size_t n) {
    std::size_t i = 0;
    for (; i + N <= n; i += N) L::store_f(out + i, channel_lanes<C>(pixels + i * 4));
    for (; i < n; ++i) out[i] = pixels[i * 4 + C];
  }

  // Channel C of N RGBA pixels as floats.
  template <int C>
  static F channel_lanes(const std::uint8_t* pixels) {
    return L::to_float(L::and_i(L::template srl<8 * C>(L::load(pixels)), L::splat_i(0xff)));
  }

  static void floats_to_bytes(const float* values, std::uint8_t* out, std::size_t n) {
    std::size_t i = 0;
    for (; i + N <= n; i += N) L::narrow_bytes(out + i, L::round_byte(L::load_f(values + i)));
    if (i == n) return;
    // The last few through a padded vector.
    float rest[N] = {};
    std::uint8_t bytes[N];
    std::copy(values + i, values + n, rest);
    L::narrow_bytes(bytes, L::round_byte(L::load_f(rest)));
    std::copy(bytes, bytes + (n - i), out + i);
  }

  // The first horizontal pass over a channel adds whole numbers 0 .. 255.
  // While their sums stay within 2^24 every one is exact in floats, whatever
  // the order of the additions: the running sum at x is then the difference
  // of two of the row's prefix sums, which lanes make side by side with no
  // transposes. A plane of floats takes the running sums.
  bool whole_sums() const {
    return floats_ == nullptr && std::uint64_t{255} * (width_ + 1) <= (std::uint64_t{1} << 24);
  }

  // Bytes ahead of the pixels being read that a row's prefix sums ask for.
  static constexpr std::uintptr_t kAhead = 2048;

  // Row r of the layer's channel through the first horizontal pass into
  // `out`, from its prefix sums (whole_sums() holds).
  void row_from_prefix_sums(std::uint64_t r, float* out) const {
    const std::uint64_t w = width_, b = b_;
    const std::uint8_t* pixels = pixels_ + r * w * 4;
    // prefix[i]: the sum of the row's first i values.
    float* prefix = block_;
    switch (channel_) {
      case 0:
        prefix_sums<0>(pixels, w, prefix);
        break;
      case 1:
        prefix_sums<1>(pixels, w, prefix);
        break;
      case 2:
        prefix_sums<2>(pixels, w, prefix);
        break;
      default:
        prefix_sums<3>(pixels, w, prefix);
    }
    // The mean at x takes x - b + 1 .. x + b within the row: columns
    // b - 1 .. w - b - 1 reach neither end and divide by 2b.
    const auto mean = [&](std::uint64_t x) {
      const std::uint64_t from = x + 1 > b ? x + 1 - b : 0, to = std::min(w, x + b + 1);
      out[x] = divide(prefix[to] - prefix[from], divisor_of(to - from));
    };
    const std::uint64_t inner_begin = std::min(w, b - 1), inner_end = std::max(inner_begin, w > b ? w - b : 0);
    std::uint64_t x = 0;
    for (; x < inner_begin; ++x) mean(x);
    const Divisor d = divisor_of(2 * b);
    for (; x + N <= inner_end; x += N) {
      L::store_f(out + x, divide(L::sub(L::load_f(prefix + x + b + 1), L::load_f(prefix + x + 1 - b)), d));
    }
    for (; x < w; ++x) mean(x);
  }

  // prefix[i] for i = 0 .. w: the sum of channel C of the first i of `w`
  // RGBA pixels.
  template <int C>
  static void prefix_sums(const std::uint8_t* pixels, std::uint64_t w, float* prefix) {
    prefix[0] = 0.0f;
    F carry = L::splat(0.0f);
    std::uint64_t i = 0;
    for (; i + N <= w; i += N) {
      // The row's pixels come from memory: they are asked for well ahead
      // (the address past the layer's end is only computed, never read).
      const std::uintptr_t ahead = reinterpret_cast<std::uintptr_t>(pixels + i * 4) + kAhead;
      for (std::size_t line = 0; line < N * 4; line += 64) {
        __builtin_prefetch(reinterpret_cast<const void*>(ahead + line));
      }
      // The carry takes one addition a vector: the lanes' own sums are
      // made beside it.
      const F sums = L::prefix_sums(channel_lanes<C>(pixels + i * 4));
      L::store_f(prefix + i + 1, L::add(sums, carry));
      carry = L::add(carry, L::splat_last(sums));
    }
    for (; i < w; ++i) prefix[i + 1] = prefix[i] + static_cast<float>(pixels[i * 4 + C]);
  }

  // Rows first .. end - 1 from `source` through a horizontal pass into the
  // ring of `stage`: from prefix sums row by row where they are exact, else
  // a strip of columns at a time.
  void across_rows(Stage& stage, std::uint64_t first, std::uint64_t end, const Source& source) {
    float* out = row(stage, first);
    if (source.steps == nullptr && whole_sums()) {
      for (std::uint64_t r = first; r < end; ++r) row_from_prefix_sums(r, out + (r - first) * stride_);
    } else if (end - first == kGroup) {
      across_begin(out);
      for (std::uint64_t x = 0; x < width_; x += strip_stride_) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(strip_stride_, width_ - x));
        produce(source, first, end, strip_, strip_stride_, x, n);
        across_take(strip_, strip_stride_, x, x + n);
      }
    } else {
      produce(source, first, end, block_, stride_, 0, static_cast<std::size_t>(width_));
      for (std::uint64_t r = first; r < end; ++r) {
        row_alone(block_ + (r - first) * stride_, out + (r - first) * stride_, width_, b_);
      }
    }
    stage.rows_in = end;
  }

  // The next group of rows the vertical pass of `stage` writes, if the rows
  // it reads are in its ring (`rows_in` of them): its last row + 1, else 0.
  std::uint64_t next_out(const Stage& stage, std::uint64_t rows_in) const {
    const std::uint64_t from = stage.rows_out;
    const std::uint64_t to = std::min<std::uint64_t>(height_, from + kGroup);
    if (from >= height_ || rows_in < std::min<std::uint64_t>(height_, to + b_)) return 0;
    return to;
  }

  // The front: the layer's channel through the first horizontal pass into
  // the first ring, and on through the first vertical pass and the second
  // horizontal pass into the middle ring. Every group the first vertical
  // pass can write goes on before the next group of the layer comes in, as
  // the first ring's size assumes.
  BlurStep front_step() {
    Stage& first = pipe_.stages[0];
    Stage& middle = pipe_.stages[1];
    if (const std::uint64_t to = next_out(first, first.rows_in)) {
      // Rows written to the middle ring take the places of rows `ring_rows`
      // above; the back still reads from b rows above the next row it
      // averages.
      const std::uint64_t taken = pipe_.taken.load(std::memory_order_acquire);
      if (to > middle.ring_rows + (taken > b_ ? taken - b_ : 0)) return BlurStep::kWaits;
      const std::uint64_t from = first.rows_out;
      const ColumnSteps steps = columns(first, from, to);
      across_rows(middle, from, to, Source{&first, &steps});
      pipe_.handed_on.store(to, std::memory_order_release);
      return BlurStep::kRan;
    }
    if (first.rows_in < height_) {
      across_rows(first, first.rows_in, std::min<std::uint64_t>(height_, first.rows_in + kGroup), Source{});
      return BlurStep::kRan;
    }
    return BlurStep::kDone;
  }

  // The back: the middle ring through the second vertical pass and the
  // third horizontal pass into the last ring, and the last vertical pass
  // into the byte plane, every group it can write before the next comes in.
  BlurStep back_step() {
    Stage& middle = pipe_.stages[1];
    Stage& last = pipe_.stages[2];
    if (const std::uint64_t to = next_out(last, last.rows_in)) {
      const std::uint64_t from = last.rows_out;
      const ColumnSteps steps = columns(last, from, to);
      const Source source{&last, &steps};
      for (std::uint64_t x = 0; x < width_; x += strip_stride_) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(strip_stride_, width_ - x));
        produce(source, from, to, strip_, strip_stride_, x, n);
        for (std::uint64_t r = from; r < to; ++r) {
          const float* means = strip_ + (r - from) * strip_stride_;
          if (floats_ != nullptr) {
            std::copy_n(means, n, floats_ + r * width_ + x);
          } else {
            floats_to_bytes(means, plane_ + r * width_ + x, n);
          }
        }
      }
      if (pipe_.written != nullptr) pipe_.written[from / kGroup].fetch_add(1, std::memory_order_release);
      return BlurStep::kRan;
    }
    if (middle.rows_out < height_) {
      const std::uint64_t to = next_out(middle, pipe_.handed_on.load(std::memory_order_acquire));
      if (to == 0) return BlurStep::kWaits;
      const std::uint64_t from = middle.rows_out;
      const ColumnSteps steps = columns(middle, from, to);
      across_rows(last, from, to, Source{&middle, &steps});
      pipe_.taken.store(to, std::memory_order_release);
      return BlurStep::kRan;
    }
    return last.rows_out < height_ ? BlurStep::kWaits : BlurStep::kDone;
  }

  // The steps of the vertical pass of `stage` that write rows from .. to - 1
  // (their outputs still to be given), after the sums of the first rows when
  // these are the first.
  ColumnSteps columns(Stage& stage, std::uint64_t from, std::uint64_t to) {
    const std::uint64_t h = height_, b = b_;
    ColumnSteps steps;
    if (from == 0) {
      std::fill_n(stage.sums, width_, 0.0f);
      stage.count = std::min(h, b);
      for (std::uint64_t r = 0; r < stage.count; r += steps.count) {
        steps.count = static_cast<std::size_t>(std::min<std::uint64_t>(kGroup, stage.count - r));
        for (std::size_t i = 0; i < steps.count; ++i) {
          steps.plus[i] = row(stage, r + i);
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
        steps.plus[i] = row(stage, y + b);
        ++stage.count;
      }
      if (y >= b) {
        steps.minus[i] = row(stage, y - b);
        --stage.count;
      }
      steps.out[i] = nullptr;
      steps.d[i] = divisor_of(stage.count);
    }
    stage.rows_out = to;
    return steps;
  }

  BlurPipe& pipe_;
  const std::uint8_t* pixels_;
  int channel_;
  std::uint8_t* plane_;
  float* floats_;
  std::uint64_t width_, height_, b_;
  std::size_t stride_;
  float* block_;
  float* lanes_;
  float* strip_;
  std::size_t strip_stride_;
  std::uint64_t lane_mask_;
  Across across_{};
};

}  // namespace
}  // namespace tessaryn
