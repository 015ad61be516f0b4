#include "tessaryn/raster/row_pool.hpp"

#include <emmintrin.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace tessaryn {

namespace {

// Bands per thread: a few more bands than threads evens out threads that
// start late or run slower on a shared machine.
constexpr std::size_t kBandsPerThread = 4;
// Pauses a worker spins for the next call before it sleeps (a few tenths of
// a millisecond). A sleeping worker comes back late: on a virtual machine
// woken workers were seen to start tens of microseconds after the call and
// to run their first band several times slower than the others. The spin
// outlasts the serial steps between the calls of a replay or a batch, such
// as a run's handlers between making its shapes and painting them.
constexpr int kSpins = 20000;

// Pieces a loop on a thread with a stop token is run in when alone: between
// them it looks at its tokens. A piece is whole bands, so a loop gives the
// same result however it is cut.
constexpr std::size_t kPiecesAlone = 16;

thread_local bool inside_band = false;
thread_local bool loops_alone = false;
// Once it holds true, the loops of this thread share the pool again.
thread_local const std::atomic<bool>* share_once = nullptr;
// Once it holds true, the loops of this thread stop.
thread_local const std::atomic<bool>* stop_once = nullptr;

bool runs_alone() { return loops_alone && (share_once == nullptr || !share_once->load(std::memory_order_relaxed)); }

class RowPool {
 public:
  explicit RowPool(unsigned workers) {
    threads_.reserve(workers);
    for (unsigned i = 0; i < workers; ++i) threads_.emplace_back([this] { work(); });
  }

  ~RowPool() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      published_.store(~std::uint64_t{0}, std::memory_order_release);
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }

  unsigned workers() const { return static_cast<unsigned>(threads_.size()); }

  // False when another caller holds the pool; the caller then runs alone.
  bool try_run(std::size_t rows, std::size_t band_rows, unsigned helpers,
               const std::function<void(std::size_t, std::size_t)>& band) {
    std::unique_lock caller(caller_, std::try_to_lock);
    if (!caller.owns_lock()) return false;
    {
      std::lock_guard lock(mutex_);
      band_ = &band;
      rows_ = rows;
      band_rows_ = band_rows;
      next_.store(0);
      helpers_wanted_ = helpers;
      helpers_busy_ = 0;
      ++generation_;
      published_.store(generation_, std::memory_order_release);
    }
    wake_.notify_all();
    take_bands();
    std::unique_lock lock(mutex_);
    // No helper may join once the caller has finished its share; wait for
    // those that did.
    helpers_wanted_ = 0;
    done_.wait(lock, [this] { return helpers_busy_ == 0; });
    band_ = nullptr;
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
    return true;
  }

 private:
  // Runs bands until none is left. The first exception of any band stops
  // the handing out of bands and is rethrown to the caller once all threads
  // are out.
  void take_bands() {
    inside_band = true;
    try {
      for (;;) {
        const std::size_t begin = next_.fetch_add(band_rows_);
        if (begin >= rows_) break;
        (*band_)(begin, std::min(rows_, begin + band_rows_));
      }
    } catch (...) {
      next_.store(rows_);
      std::lock_guard lock(mutex_);
      if (!failure_) failure_ = std::current_exception();
    }
    inside_band = false;
  }

  void work() {
    std::uint64_t seen = 0;
    std::unique_lock lock(mutex_);
    for (;;) {
      // Loops of several passes call again within microseconds; a short spin
      // catches the next call without the wake-up, which on a busy machine
      // can take a scheduler tick.
      lock.unlock();
      for (int spin = 0; spin < kSpins && published_.load(std::memory_order_acquire) == seen; ++spin) _mm_pause();
      lock.lock();
      wake_.wait(lock, [&] { return stopping_ || (generation_ != seen && helpers_wanted_ > 0); });
      if (stopping_) return;
      seen = generation_;
      --helpers_wanted_;
      ++helpers_busy_;
      lock.unlock();
      take_bands();
      lock.lock();
      if (--helpers_busy_ == 0) done_.notify_all();
    }
  }

  std::vector<std::thread> threads_;
  std::mutex caller_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  const std::function<void(std::size_t, std::size_t)>* band_ = nullptr;
  std::size_t rows_ = 0;
  std::size_t band_rows_ = 1;
  std::atomic<std::size_t> next_{0};
  unsigned helpers_wanted_ = 0;
  unsigned helpers_busy_ = 0;
  std::exception_ptr failure_;
  std::uint64_t generation_ = 0;
  // generation_, readable without the lock, for the spin.
  std::atomic<std::uint64_t> published_{0};
  bool stopping_ = false;
};

// The processors this process may run on (a taskset or a container's CPU set
// narrows them), else the machine's count.
unsigned hardware_threads() {
  static const unsigned count = [] {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
    return std::max(1u, std::thread::hardware_concurrency());
  }();
  return count;
}

std::atomic<unsigned> thread_limit{0};

RowPool& pool() {
  static RowPool instance(hardware_threads() - 1);
  return instance;
}

}  // namespace

void set_pixel_threads(unsigned threads) { thread_limit.store(threads); }

void keep_pixel_loops_on_this_thread() { loops_alone = true; }

void keep_pixel_loops_on_this_thread_until(const std::atomic<bool>* share) {
  loops_alone = true;
  share_once = share;
}

void stop_pixel_loops_on_this_thread_when(const std::atomic<bool>* stop) { stop_once = stop; }

unsigned pixel_threads() {
  const unsigned limit = thread_limit.load();
  return limit == 0 ? hardware_threads() : std::min(limit, hardware_threads());
}

bool pixel_loops_spread() { return pixel_threads() > 1 && !inside_band && !runs_alone(); }

namespace {

struct Inside {
  bool was = inside_band;
  Inside() { inside_band = true; }
  ~Inside() { inside_band = was; }
};

// Runs band(begin, end) over rows 0 .. rows - 1 in bands of band_rows on the
// pool when it may, else on this thread in one band.
void run_bands_plainly(std::size_t rows, std::size_t band_rows,
                       const std::function<void(std::size_t begin, std::size_t end)>& band) {
  if (pixel_loops_spread() && rows > band_rows) {
    const std::size_t band_count = (rows + band_rows - 1) / band_rows;
    const auto helpers = static_cast<unsigned>(std::min<std::size_t>(pixel_threads() - 1, band_count - 1));
    if (helpers > 0 && pool().try_run(rows, band_rows, std::min(helpers, pool().workers()), band)) return;
  }
  Inside inside;
  band(0, rows);
}

// The same on a thread with a stop token (`stop`): the token is looked at
// before every band the pool runs, and alone the rows go in pieces of whole
// bands, the token and the share token looked at between them.
void run_bands_stoppably(std::size_t rows, std::size_t band_rows, const std::atomic<bool>& stop,
                         const std::function<void(std::size_t begin, std::size_t end)>& band) {
  const std::size_t band_count = (rows + band_rows - 1) / band_rows;
  const std::size_t piece = band_rows * ((band_count + kPiecesAlone - 1) / kPiecesAlone);
  for (std::size_t begin = 0; begin < rows;) {
    if (stop.load(std::memory_order_relaxed)) throw PixelLoopsStopped{};
    if (pixel_loops_spread()) {
      run_bands_plainly(rows - begin, band_rows, [&](std::size_t from, std::size_t to) {
        if (stop.load(std::memory_order_relaxed)) throw PixelLoopsStopped{};
        band(begin + from, begin + to);
      });
      return;
    }
    const std::size_t end = std::min(rows, begin + piece);
    {
      Inside inside;
      band(begin, end);
    }
    begin = end;
  }
}

void run_bands(std::size_t rows, std::size_t band_rows,
               const std::function<void(std::size_t begin, std::size_t end)>& band) {
  if (stop_once != nullptr && !inside_band) return run_bands_stoppably(rows, band_rows, *stop_once, band);
  run_bands_plainly(rows, band_rows, band);
}

}  // namespace

std::size_t rows_per_pool_band(std::size_t rows, std::size_t rows_per_band) {
  const std::size_t bands = std::size_t{pixel_threads()} * kBandsPerThread;
  return std::max({rows_per_band, std::size_t{1}, (rows + bands - 1) / bands});
}

void parallel_rows(std::size_t rows, std::size_t rows_per_band,
                   const std::function<void(std::size_t begin, std::size_t end)>& band) {
  if (rows == 0) return;
  run_bands(rows, rows_per_pool_band(rows, rows_per_band), band);
}

void parallel_items(std::size_t count, const std::function<void(std::size_t k)>& item) {
  if (count == 0) return;
  run_bands(count, 1, [&](std::size_t begin, std::size_t end) {
    for (std::size_t k = begin; k < end; ++k) item(k);
  });
}

}  // namespace tessaryn
