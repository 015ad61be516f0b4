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

// The blur of channel `channel` (0 red .. 3 alpha) of RGBA `pixels` into
// the byte plane `plane` in one streamed pipeline: the same values as
// plane_from_channel, box_blur_plane and channel_from_plane, in a few rows
// of scratch. The pipeline's work falls to two roles, which run on two
// threads of the row pool when two are free. `blur_streams` says whether
// the four channels' pipelines and byte planes take no more scratch than the
// plane-by-plane blur's two float planes, or a few MiB more (each pipeline
// keeps three rings of some 2b + 48 rows), `streamed_blur_scratch` how many
// floats `scratch` must hold (from anywhere: the pipeline starts its rows on
// a cache line within them).
bool blur_streams(std::uint32_t width, std::uint32_t height, std::uint64_t b);
std::size_t streamed_blur_scratch(std::uint32_t width, std::uint32_t height, std::uint64_t b);
void blur_channel_streamed(const std::uint8_t* pixels, int channel, std::uint8_t* plane, std::uint32_t width,
                           std::uint32_t height, std::uint64_t b, float* scratch);
// The blur of a plane of floats in place, the same as box_blur_plane's
// three rounds of box_pass_rows and box_pass_columns, through one streamed
// pipeline in `scratch` (streamed_blur_scratch floats). `plane_blur_streams`
// says whether that scratch is no more than box_blur_plane's pass-to-pass
// plane, or a few MiB more.
bool plane_blur_streams(std::uint32_t width, std::uint32_t height, std::uint64_t b);
void blur_plane_streamed(float* values, std::uint32_t width, std::uint32_t height, std::uint64_t b, float* scratch);
// The blur of all four channels of RGBA `pixels` in place, the same as each
// through blur_channel_streamed: the four pipelines run side by side, each
// on up to two threads, into four byte planes of width * height
// (`planes`), which go back into the pixels a group of rows at a time.
// `scratch` holds four times streamed_blur_scratch floats.
void blur_streamed(std::uint8_t* pixels, std::uint8_t* planes, std::uint32_t width, std::uint32_t height,
                   std::uint64_t b, float* scratch);

}  // namespace tessaryn
