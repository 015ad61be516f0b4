#include "box_blur.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <xmmintrin.h>

#include "blur_pipe.hpp"
#include "box_blur_lanes.hpp"
#include "pixel_kernels.hpp"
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

// The scratch a streamed blur may take beyond that of the plane-by-plane
// blur it replaces. Each pipeline keeps three rings of some 2b + 48 rows of
// the layer's width, which on layers of up to about a thousand rows (a
// landscape 1280 x 720 or 1920 x 1080) come to more than the planes: the
// streamed blur, several times faster, is taken there too.
constexpr std::size_t kMoreScratchAllowed = std::size_t{16} << 20;

}  // namespace

bool blur_streams(std::uint32_t width, std::uint32_t height, std::uint64_t b) {
  // The four pipelines' scratch and byte planes against the two float planes
  // of the plane-by-plane blur.
  const std::size_t pixels = std::size_t{width} * height;
  const std::size_t streamed = 4 * streamed_blur_scratch(width, height, b) * sizeof(float) + 4 * pixels;
  return streamed <= 2 * pixels * sizeof(float) + kMoreScratchAllowed;
}

std::size_t streamed_blur_scratch(std::uint32_t width, std::uint32_t height, std::uint64_t b) {
  return streamed_scratch_floats(width, height, b) + kLineFloats;
}

namespace {

// Lays out the pipeline of channel `channel` in `scratch`, its rows starting
// on a cache line.
void start_pipe(BlurPipe& pipe, const std::uint8_t* pixels, int channel, std::uint8_t* plane, std::uint32_t width,
                std::uint32_t height, std::uint64_t b, float* scratch) {
  const std::size_t into_line = reinterpret_cast<std::uintptr_t>(scratch) / sizeof(float) % kLineFloats;
  if (into_line != 0) scratch += kLineFloats - into_line;
  const std::size_t w = padded_width(width);
  pipe.pixels = pixels;
  pipe.channel = channel;
  pipe.plane = plane;
  pipe.floats = nullptr;
  pipe.width = width;
  pipe.height = height;
  pipe.b = b;
  pipe.stride = w;
  for (std::size_t k = 0; k < 3; ++k) {
    const std::size_t rows = k == 1 ? middle_ring_rows(b, height) : ring_rows(b, height);
    pipe.stages[k] = BlurPipe::Stage{scratch, rows, scratch + w * rows, 0, 0, 0};
    scratch += w * (rows + 1);
  }
  const HandsFloats sizes = hands_floats(w, b);
  for (BlurPipe::Hands& hands : pipe.hands) {
    hands = BlurPipe::Hands{scratch, scratch + sizes.block, scratch + sizes.block + sizes.lanes};
    scratch += sizes.block + sizes.lanes + sizes.strip;
  }
  pipe.handed_on.store(0);
  pipe.taken.store(0);
  for (int role = 0; role < 2; ++role) {
    pipe.busy[role].store(false);
    pipe.done[role].store(false);
  }
  pipe.written = nullptr;
}

// The joining of the four channels' planes back into the layer, a group of
// rows at a time, by whichever thread has nothing else to do. A group goes
// back once all four channels have written it to their planes: by then
// each has read those rows of the layer.
struct PlanesJoin {
  std::uint8_t* pixels;
  const std::uint8_t* planes;
  std::size_t plane_size;
  std::size_t width, height;
  std::size_t groups;
  std::unique_ptr<std::atomic<std::uint32_t>[]> written;
  std::atomic<std::size_t> next{0};  // the first group no thread has taken

  void group(std::size_t g) const {
    const std::size_t first = g * kGroup, rows = std::min(kGroup, height - first);
    pixel_kernels().join_channels(pixels + first * width * 4, planes + first * width, plane_size, rows * width);
  }

  // Joins the next group if all four channels have written it: whether one
  // was there to take.
  bool take_one() {
    std::size_t g = next.load(std::memory_order_relaxed);
    if (g >= groups || written[g].load(std::memory_order_acquire) < 4) return false;
    if (next.compare_exchange_strong(g, g + 1, std::memory_order_relaxed)) group(g);
    return true;
  }
};

// Runs `pipe` on this thread, `role` first, until both roles are done.
// Whenever a role waits for the other and no thread holds that one, this
// thread takes it on; a thread waits only for a role another thread is
// running a step of, which never waits, so the pipeline finishes on any
// number of threads.
void run_pipe(BlurPipe& pipe, int role, PlanesJoin* join = nullptr) {
  const auto step = pixel_kernels().blur_step;
  for (unsigned idle = 0;;) {
    bool ran = false, finished = true;
    for (const int r : {role, 1 - role}) {
      if (pipe.done[r].load(std::memory_order_acquire)) continue;
      finished = false;
      if (pipe.busy[r].exchange(true, std::memory_order_acquire)) continue;
      BlurStep result;
      while ((result = step(pipe, r)) == BlurStep::kRan) ran = true;
      if (result == BlurStep::kDone) pipe.done[r].store(true, std::memory_order_release);
      pipe.busy[r].store(false, std::memory_order_release);
    }
    if (finished) {
      while (join != nullptr && join->take_one()) {
      }
      return;
    }
    if (ran || (join != nullptr && join->take_one())) {
      idle = 0;
      continue;
    }
    // Now and then let the scheduler run the other thread, should it share
    // this processor.
    if (++idle % 64 != 0) {
      _mm_pause();
    } else {
      std::this_thread::yield();
    }
  }
}

// Runs one pipeline's two roles, on two threads when two are free.
void run_pipe_roles(BlurPipe& pipe) {
  parallel_rows(2, 1, [&](std::size_t begin, std::size_t end) {
    for (std::size_t role = begin; role < end; ++role) run_pipe(pipe, static_cast<int>(role));
  });
}

}  // namespace

void blur_channel_streamed(const std::uint8_t* pixels, int channel, std::uint8_t* plane, std::uint32_t width,
                           std::uint32_t height, std::uint64_t b, float* scratch) {
  BlurPipe pipe;
  start_pipe(pipe, pixels, channel, plane, width, height, b, scratch);
  run_pipe_roles(pipe);
}

bool plane_blur_streams(std::uint32_t width, std::uint32_t height, std::uint64_t b) {
  return streamed_blur_scratch(width, height, b) <= std::size_t{width} * height + kMoreScratchAllowed / sizeof(float);
}

void blur_plane_streamed(float* values, std::uint32_t width, std::uint32_t height, std::uint64_t b, float* scratch) {
  BlurPipe pipe;
  start_pipe(pipe, nullptr, 0, nullptr, width, height, b, scratch);
  pipe.floats = values;
  run_pipe_roles(pipe);
}

void blur_streamed(std::uint8_t* pixels, std::uint8_t* planes, std::uint32_t width, std::uint32_t height,
                   std::uint64_t b, float* scratch) {
  const std::size_t plane_size = std::size_t{width} * height;
  const std::size_t floats = streamed_blur_scratch(width, height, b);
  const std::size_t groups = (std::size_t{height} + kGroup - 1) / kGroup;
  PlanesJoin join{pixels, planes, plane_size, width, height, groups,
                  std::unique_ptr<std::atomic<std::uint32_t>[]>(new std::atomic<std::uint32_t>[groups]())};
  std::array<BlurPipe, 4> pipes;
  for (std::size_t c = 0; c < 4; ++c) {
    start_pipe(pipes[c], pixels, static_cast<int>(c), planes + c * plane_size, width, height, b, scratch + c * floats);
    pipes[c].written = join.written.get();
  }
  // The four fronts first: on up to four threads each runs a channel alone,
  // and threads beyond those take on the backs.
  parallel_rows(8, 1, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) run_pipe(pipes[i % 4], static_cast<int>(i / 4), &join);
  });
  // Any group no thread has taken yet (the thread that writes the last
  // channel's last group takes all that are left, so there are seldom any).
  const std::size_t rest = join.next.load();
  parallel_rows(groups - rest, 1, [&](std::size_t begin, std::size_t end) {
    for (std::size_t g = rest + begin; g < rest + end; ++g) join.group(g);
  });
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
