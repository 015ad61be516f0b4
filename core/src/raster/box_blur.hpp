#pragma once
// The two passes of the box blur of a float plane, several rows or columns
// at a time in f32 lanes and spread over the row pool. Each row (column)
// gets exactly the running sums of the one-at-a-time pass: the same values
// added and removed in the same order, divided by the same count.

#include <cstddef>
#include <cstdint>

namespace tessaryn {

// One horizontal pass, `in` to `out`: each output is the mean of the inputs
// at x - b + 1 .. x + b inside its row.
void box_pass_rows(const float* in, float* out, std::uint32_t width, std::uint32_t height, std::uint64_t b);
// The same down every column.
void box_pass_columns(const float* in, float* out, std::uint32_t width, std::uint32_t height, std::uint64_t b);

// Channel `channel` (0 red .. 3 alpha) of `count` RGBA pixels as floats, and
// back as round_sat<std::uint8_t> of each value.
void plane_from_channel(float* plane, const std::uint8_t* pixels, std::size_t count, int channel);
void channel_from_plane(std::uint8_t* pixels, const float* plane, std::size_t count, int channel);

}  // namespace tessaryn
