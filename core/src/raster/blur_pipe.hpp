#pragma once
// One channel's streamed blur in flight (box_blur.hpp), shared by the
// threads that run it. Its six passes fall to two roles that can run at
// once: the front takes the layer through the first horizontal pass, the
// first vertical pass and the second horizontal pass into the middle ring;
// the back takes the middle ring through the second vertical pass and the
// last two passes into the byte plane. A role runs on one thread at a time
// (whichever holds it), a step at a time, so one thread can run both.
//
// Plain data only: the wide kernel units read and write it but never
// construct it, so nothing of it is compiled there with wide instructions.

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace tessaryn {

// What a role's step did: ran, could not run until the other role moves on,
// or found the role's work done.
enum class BlurStep : std::uint8_t { kRan, kWaits, kDone };

struct BlurPipe {
  // A horizontal pass writes rows into the ring, the vertical pass after it
  // reads them: row y is kept at ring + (y % ring_rows) * stride.
  struct Stage {
    float* ring;
    std::size_t ring_rows;
    float* sums;             // the vertical pass's running sums
    std::uint64_t rows_in;   // rows of the ring filled so far
    std::uint64_t rows_out;  // rows the vertical pass has written
    std::uint64_t count;     // values in the vertical pass's sums
  };
  // Scratch of one role: a short group of rows, a group in lanes and a strip
  // of a group.
  struct Hands {
    float* block;
    float* lanes;
    float* strip;
  };
  static constexpr int kFront = 0, kBack = 1;

  // The input, channel `channel` of RGBA `pixels`, and the output, the byte
  // plane `plane`; or, when `floats` is set, a plane of floats blurred in
  // place (each row is written only after every row it feeds has been read).
  const std::uint8_t* pixels;
  int channel;
  std::uint8_t* plane;
  float* floats;
  std::uint32_t width, height;
  std::uint64_t b;
  std::size_t stride;  // floats from one scratch row to the next
  Stage stages[3];
  Hands hands[2];
  // Rows of the middle ring the front has filled, and rows the back has
  // averaged out of it (once it no longer reads rows more than b above).
  std::atomic<std::uint64_t> handed_on;
  std::atomic<std::uint64_t> taken;
  // Held by the thread running a role; set once a role is done.
  std::atomic<bool> busy[2];
  std::atomic<bool> done[2];
  // Where the four channels run together: for each group of rows, the
  // number of channels that have written it to their planes (else null).
  std::atomic<std::uint32_t>* written;
};

}  // namespace tessaryn
