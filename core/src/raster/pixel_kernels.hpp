#pragma once
// The hottest pixel loops, built once per instruction set (SSE2 four lanes,
// AVX2 eight, AVX-512 sixteen) from the same templates and chosen once at
// start from what the processor supports. Every lane performs the IEEE f32
// operations of the scalar formula in the scalar order, nothing fused, so
// each set gives the same bytes; the tests run every set the machine has.
//
// This header is included by the wide translation units: it declares plain
// types and functions only, nothing that could be compiled there with wide
// instructions and then shared with code running on any x86-64.

#include <cstddef>
#include <cstdint>

namespace tessaryn {

enum class LanePath { Sse2, Avx2, Avx512 };

struct BlurPipe;
enum class BlurStep : std::uint8_t;
struct GradientColours;
struct LinearGradient;
struct RadialGradient;

// How a resampled row maps a target pixel (x, y) to its source point, with
// the operations in this order:
//   Translate: (x - a, y - b)
//   Rotate:    (a * (x - c) - b * (y - d) + c, (x - c) * b + (y - d) * a + d)
//   Scale:     ((x - c) * a + c, (y - d) * b + d)
struct SourceMapping {
  enum Kind { Translate, Rotate, Scale } kind;
  float a, b, c, d;
};

// The layer a resampled row samples, and where its whole-number lanes fetch
// their taps: `taps` holds tap_rows rows tap_stride pixels apart, and source
// pixel (x, y) lies at taps[(y * tap_stride + x - tap_origin) * 4] for every
// tap those lanes fetch. By default that is the layer itself; a turned tile
// fetches from a copy of the patch of the layer it reads.
struct ResampleSource {
  const std::uint8_t* pixels;
  std::uint32_t width, height;
  const std::uint8_t* taps;
  std::int32_t tap_stride, tap_origin;
  std::uint32_t tap_rows;

  static ResampleSource whole(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height) {
    return {pixels, width, height, pixels, static_cast<std::int32_t>(width), 0, height};
  }
};

// Whether whole-number lanes sample a layer of this size: they need every
// pixel index (and one row more) in 31 bits and the sides exact in f32.
inline bool whole_number_lanes_fit(std::uint32_t width, std::uint32_t height) {
  const std::uint64_t w = width, h = height;
  return w < (1u << 24) && h < (1u << 24) && w * (h + 1) < (std::uint64_t{1} << 31);
}

// One round dab's terms for its coverage rows. A tip with hardness >= 1 is
// hard: its coverage is the flow everywhere. A soft tip's coverage at d^2 =
// vv + dx2 is Q * flow, with dist = sqrt(d^2) / radius and Q = 1 where
// hardness >= dist, else max(1 - s^2, 0) (0 for NaN) with
// s = (dist - hardness) / (1 - hardness).
struct DabTerms {
  float radius, hardness, flow;
  // A number other than zero (the caller's contract), so min(opacity, x) is
  // x < opacity ? x : opacity to the bit.
  float opacity;
};

// A round dab over the part of a coverage plane it reaches: `rows` rows of
// `columns` floats, `stride` apart from `coverage` on, the first at canvas
// column x0 and row y0; the columns x0 .. x0 + columns + N (a group past the
// last) lie below 2^31, so 32-bit lanes count them, and their conversion to
// f32 rounds as the scalar one does. Unturned, pixel (j, i) lies at
// d^2 = vv + dx2 from the centre: dx2 = dx * dx, dx = float(x0 + j) - cx,
// vv = v * v, v = (float(y0 + i) - cy) * k. Turned, with dy = float(y0 + i)
// - cy, u = dx * cos_a + dy * sin_a and v = (dy * cos_a - dx * sin_a) * k,
// it lies at d^2 = v * v + u * u.
struct RoundDab {
  float* coverage;
  std::size_t stride, columns, rows;
  std::int64_t x0, y0;
  float cx, cy, k;
  DabTerms terms;
  bool turned = false;
  float cos_a = 1.0f, sin_a = 0.0f;
  // A texture tile, or null: `tile_size` floats a row and as many rows
  // (at least 16), canvas pixel (px, py) taking t = texture[((py + oy) %
  // tile_size) * tile_size + (px + ox) % tile_size]. And the paper grain,
  // or null: g = grain[py * grain_stride + px]. Each pixel's coverage a
  // becomes (a * t) * g, without the factors that are null.
  const float* texture = nullptr;
  std::uint32_t tile_size = 0, ox = 0, oy = 0;
  const float* grain = nullptr;
  std::size_t grain_stride = 0;
};

// A round dab on graded planes: the coverage rows of `dab`, and three colour
// planes laid out as the coverage plane, `red`, `green` and `blue` at the
// same offset as `dab.coverage`, gaining the dab's colour (r, g, b).
struct GradedRoundDab {
  RoundDab dab;
  float* red;
  float* green;
  float* blue;
  float r, g, b;
};

// The soft ring of an erase dab along one row: pixels x_begin .. x_end - 1
// of `row` (4 bytes each, x_end - x_begin + N below 2^31). Pixel x, with
// dx = float(x) - cx and t = sqrt(dx * dx + dy * dy) / radius, loses
// e = max(1 - u * u, 0) from its alpha fraction A / 255, where
// u = (t - hardness) / (1 - hardness): where max(A / 255 - e, 0) is above 0
// the alpha becomes round(that * 255) and the colour stays, elsewhere the
// pixel is cleared. max gives 0 for NaN, as fmaxf does.
struct EraseRing {
  std::uint8_t* row;
  std::int32_t x_begin, x_end;
  float cx, dy, radius, hardness;
};

// One row of a smudge dab whose pixels read another row, `source`: pixels
// x_begin .. x_end - 1 of `row` (x_end + N below 2^31, width below 2^24)
// with dx * dx + dy * dy <= r2, dx = float(x) + 0.5 - cx, take each channel
// round((src - d) * s + d), s in 0 .. 1, from the source pixel at column
// clamp(round(dx + sx), 0, width - 1); the others keep theirs.
struct SmudgeRow {
  std::uint8_t* row;
  const std::uint8_t* source;
  std::int32_t x_begin, x_end, width;
  float cx, dy, sx, r2, s;
};

// Row y of a diffuse round (diffuse_pixels, pixels.hpp), from columns
// x_begin to at most x_end - 1: each pixel of `out` takes its pixel of the
// round's copy `copy` (row y, the rows above and below `stride` bytes
// away), then the bleeds of its sources in the copy, one after another: the
// pixel above (when `up`: that row is inner), to the left, to the right,
// below (when `down`). The caller sees that 0 < y < height - 1 and that the
// columns lie 2 or more from either end of the row, so that the sources to
// the left and right are inner pixels.
struct DiffuseRow {
  const std::uint8_t* copy;
  std::uint8_t* out;
  std::size_t stride;
  std::uint32_t x_begin, x_end;
  bool up, down;
  float k;
};

// The blend modes by their numbers in BlendMode (commands.hpp), which this
// header leaves out: wide units include nothing but plain declarations.
enum BlendModeNumber : int { kBlendNormal, kBlendMultiply, kBlendScreen, kBlendOverlay, kBlendSoftLight,
                             kBlendColorDodge, kBlendColorBurn };

struct PixelKernels {
  // blend_normal_span; `alpha` is null or 256 source alphas widened to words.
  void (*blend_normal)(std::uint8_t* dst, const std::uint8_t* src, std::size_t count, const std::uint32_t* alpha);
  // The same over `count` transparent black pixels, writing `dst` unread.
  void (*blend_normal_over_transparent)(std::uint8_t* dst, const std::uint8_t* src, std::size_t count,
                                        const std::uint32_t* alpha);
  // blend_normal_span of one source pixel, packed RGBA, over `count` pixels.
  void (*blend_normal_constant)(std::uint8_t* dst, std::size_t count, std::uint32_t source);
  // blend_normal_span of the source pixels colour | round(c * 255) << 24
  // (alpha 0 where !(c > 0)), c the `count` coverages from `coverage` on,
  // over `dst`; colour's alpha byte is ignored.
  void (*blend_coverage)(std::uint8_t* dst, const float* coverage, std::size_t count, std::uint32_t colour);
  // The source alphas blend_coverage makes of the `count` coverages from
  // `coverage` on, into `alpha`, and the run from the first alpha above 0 to
  // past the last in [first, end) ({count, count} when there is none).
  void (*coverage_alphas)(const float* coverage, std::size_t count, std::uint8_t* alpha, std::size_t& first,
                          std::size_t& end);
  // blend_coverage of the sources colour | alpha << 24, their alphas given.
  void (*blend_alphas)(std::uint8_t* dst, const std::uint8_t* alpha, std::size_t count, std::uint32_t colour);
  void (*linear_gradient_row)(std::uint8_t* out, std::uint32_t y, std::uint32_t width, const LinearGradient& g,
                              const GradientColours& colours);
  void (*radial_gradient_row)(std::uint8_t* out, std::uint32_t y, std::uint32_t width, const RadialGradient& g,
                              const GradientColours& colours);
  // Pixels x_begin .. x_end - 1 of row y: the bilinear sample of `source` at
  // each pixel's source point, written to `out` (4 bytes a pixel).
  void (*resample_row)(const ResampleSource& source, const SourceMapping& mapping, std::uint32_t y,
                       std::uint32_t x_begin, std::uint32_t x_end, std::uint8_t* out);
  // Rows y and y + 1 as resample_row gives them, the second written `stride`
  // bytes after the first.
  void (*resample_row_pair)(const ResampleSource& source, const SourceMapping& mapping, std::uint32_t y,
                            std::uint32_t x_begin, std::uint32_t x_end, std::uint8_t* out, std::size_t stride);
  // A step of one role of a channel's streamed blur (blur_pipe.hpp), and
  // `count` RGBA pixels from four byte planes `plane_size` apart (red
  // first).
  BlurStep (*blur_step)(BlurPipe& pipe, int role);
  void (*join_channels)(std::uint8_t* pixels, const std::uint8_t* planes, std::size_t plane_size, std::size_t count);
  // c = min(opacity, c + a) for every pixel of the dab with
  // !(vv + dx2 > radius^2), a its coverage there; min gives the opacity where
  // c + a is NaN. The other pixels keep their values, and nothing outside
  // the rows is read or written.
  void (*round_dab)(const RoundDab& dab);
  // For every pixel of the dab with !(vv + dx2 > radius^2), a its coverage
  // there and c the pixel's: where a > 0, next = min(opacity, c + a) (the
  // opacity where c + a is NaN) and delta = next - c; where delta > 0 as
  // well, c becomes next and each colour plane p gains delta times its
  // channel k of the colour, p + delta * k. The other pixels keep their
  // values, and nothing outside the rows is read or written.
  void (*graded_round_dab)(const GradedRoundDab& graded);
  void (*erase_ring)(const EraseRing& ring);
  void (*smudge_row)(const SmudgeRow& row);
  // blend_image_pixel (composite.hpp) over dst[0 .. count), each under the
  // pixel of `source_row` at columns[i].
  void (*blend_image)(std::uint8_t* dst, const std::uint8_t* source_row, const std::uint32_t* columns,
                      std::size_t count, float opacity);
  // blend_pixel (pixels.hpp) of each source pixel sources[i] (packed RGBA)
  // over dst[i] in mode `mode` (a BlendModeNumber), for i < count. With
  // wetness above 0 the source's colour is first pulled toward a pixel
  // whose alpha is above 0: each channel trunc(clamp((Cd - Cs) * wetness +
  // Cs, 0, 255)).
  void (*blend_mode_span)(std::uint8_t* dst, const std::uint32_t* sources, std::size_t count, int mode,
                          float wetness);
  // A mask over dst[0 .. count): each pixel's alpha becomes
  // round_sat(A / 255 * factors[i] * 255), and a pixel whose alpha that
  // takes to 0 is cleared whole.
  void (*mask_alphas)(std::uint8_t* dst, const float* factors, std::size_t count);
  // shadow_pixel (effects.hpp) of each pixel of dst[0 .. count) over its
  // shadow value shadow[i], in the colour `shade` (red | green << 8 | blue << 16),
  // with `threshold` kShadowThreshold.
  // A row of a diffuse round in whole groups of lanes; returns the column
  // it stopped at, from which the pixels are the caller's.
  std::uint32_t (*diffuse_row)(const DiffuseRow& row);
  void (*shadow_under)(std::uint8_t* dst, const float* shadow, std::size_t count, std::uint32_t shade, float threshold);
};

// The kernels in use: the widest set the processor supports unless a test
// chose another.
const PixelKernels& pixel_kernels();
bool lane_path_supported(LanePath path);
LanePath lane_path();
// For tests: runs the kernels of `path` from now on (ignored when the
// processor lacks it).
void use_lane_path(LanePath path);

// sample_bilinear(source, width, height, sx, sy) with the four channels
// interpolated side by side in f32 lanes (the same products and sums in the
// same order per channel), as a packed RGBA pixel. The resampled rows use it
// for points too far out for whole-number lanes.
std::uint32_t sample_bilinear_lanes(const std::uint8_t* source, std::uint32_t width, std::uint32_t height,
                                     float sx, float sy);

}  // namespace tessaryn
