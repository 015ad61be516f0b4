#pragma once
// The two passes of the box blur of a float plane, several rows or columns
// at a time in f32 lanes and spread over the row pool. Each row (column)
// gets exactly the running sums of the one-at-a-time pass: the same values
// added and removed in the same order, divided by the same count.

#include <cstdint>

namespace tessaryn {

// One horizontal pass, `in` to `out`: each output is the mean of the inputs
// at x - b + 1 .. x + b inside its row.
void box_pass_rows(const float* in, float* out, std::uint32_t width, std::uint32_t height, std::uint64_t b);
// The same down every column.
void box_pass_columns(const float* in, float* out, std::uint32_t width, std::uint32_t height, std::uint64_t b);

}  // namespace tessaryn
