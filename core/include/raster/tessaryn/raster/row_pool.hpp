#pragma once
// Row-parallel pixel loops. Whole-layer commands, compositing and the
// averaging of supersampled export split their rows into bands and run the
// bands on a small pool of threads kept for the life of the process (started
// on first use, one per hardware thread). Every band must depend only on its
// own inputs, so a result is the same for any number of threads.

#include <atomic>
#include <cstddef>
#include <functional>

namespace tessaryn {

// Calls band(begin, end) for consecutive bands covering rows 0 .. rows - 1,
// on the pool's threads and the caller's, and returns when all are done.
// `rows_per_band` is the smallest band worth a thread (at least 1). Runs on
// the calling thread alone when the pool is busy with another caller, when
// called from inside a band, or when one thread is asked for. An exception
// thrown by a band reaches the caller (the first one, after every thread has
// left its band); rows of bands not yet started are then not visited.
void parallel_rows(std::size_t rows, std::size_t rows_per_band,
                   const std::function<void(std::size_t begin, std::size_t end)>& band);

// The rows of each band parallel_rows(rows, rows_per_band, ...) makes (the
// last band may have fewer).
std::size_t rows_per_pool_band(std::size_t rows, std::size_t rows_per_band);

// Calls item(k) for k = 0 .. count - 1 as parallel_rows would with bands of
// one row each: for a few items of uneven size, each worth a thread, which
// the threads take one at a time in order of k.
void parallel_items(std::size_t count, const std::function<void(std::size_t k)>& item);

// Makes every pixel loop called from this thread from now on run on this
// thread alone. For a background thread at idle priority: the pool's threads
// run at normal priority, and while it held them a tool call would run its
// loops alone.
void keep_pixel_loops_on_this_thread();
// The same until `*share` holds true (null: never): for a background thread
// whose work another thread comes to wait for, whose loops may then use the
// pool that thread leaves idle.
void keep_pixel_loops_on_this_thread_until(const std::atomic<bool>* share);

// Thrown by a pixel loop of a thread given a stop token, once the token
// holds true: what the loop was making is abandoned half made.
struct PixelLoopsStopped {};
// Makes every pixel loop called from this thread from now on stop (throw
// PixelLoopsStopped) between its bands once `*stop` holds true (null: never):
// for a background thread whose work is thrown away, so that the end of the
// process need not wait for a long loop to finish. Such a thread runs a loop
// on itself alone in a few pieces of whole bands, looking at the token and at
// its share token between them: a loop under way moves to the pool as soon
// as it may.
void stop_pixel_loops_on_this_thread_when(const std::atomic<bool>* stop);

// Whether a pixel loop called from this thread now may run on more threads
// than this one.
bool pixel_loops_spread();

// The number of threads pixel loops use (the caller included); 0 restores the
// default of one per hardware thread. Tests set 1 to compare against many.
void set_pixel_threads(unsigned threads);
unsigned pixel_threads();

}  // namespace tessaryn
