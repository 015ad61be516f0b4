#include "tessaryn/raster/dabs.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "blend_span.hpp"
#include "pixel_kernels.hpp"
#include "pixel_simd.hpp"
#include "tessaryn/convert.hpp"
#include "tessaryn/raster/noise.hpp"
#include "tessaryn/raster/row_pool.hpp"

namespace tessaryn {

namespace {

// Plane buffers kept between strokes and scatters. Memory the allocator gets
// afresh costs a page fault for every 4 KiB first touched, and how much it
// keeps between a free and the next allocation depends on what the process
// freed before (a run of strokes was seen to take four times as long in a
// process that had not yet freed a large block). Planes take their buffers
// from here and give them back, so that a run of strokes works in warm
// memory whatever came before. Shared by all threads: planes are often made
// on one of the pool's threads and freed on another.
template <class T>
class KeptBuffers {
 public:
  // An empty buffer, with room for `count` values when one kept has it (the
  // smallest such).
  std::vector<T> take(std::size_t count) {
    std::lock_guard lock(mutex_);
    std::size_t best = buffers_.size();
    for (std::size_t i = 0; i < buffers_.size(); ++i) {
      const std::size_t room = buffers_[i].capacity();
      if (room >= count && (best == buffers_.size() || room < buffers_[best].capacity())) best = i;
    }
    if (best == buffers_.size()) return {};
    std::vector<T> taken = std::move(buffers_[best]);
    buffers_[best] = std::move(buffers_.back());
    buffers_.pop_back();
    bytes_ -= taken.capacity() * sizeof(T);
    return taken;
  }

  // Keeps `buffer` while the buffers kept hold at most kKeptBytes; else,
  // or when keeping it fails, frees it. Called from destructors: it never
  // throws.
  void give(std::vector<T>& buffer) noexcept {
    const std::size_t bytes = buffer.capacity() * sizeof(T);
    if (bytes == 0) return;
    std::vector<T> kept = std::move(buffer);
    kept.clear();
    try {
      std::lock_guard lock(mutex_);
      if (bytes_ + bytes > kKeptBytes) return;
      buffers_.push_back(std::move(kept));
      bytes_ += bytes;
    } catch (...) {
    }
  }

 private:
  static constexpr std::size_t kKeptBytes = std::size_t{32} << 20;
  std::mutex mutex_;
  std::vector<std::vector<T>> buffers_;
  std::size_t bytes_ = 0;
};

// Never destroyed: planes may be freed during the process's exit.
KeptBuffers<float>& kept_floats() {
  static auto* kept = new KeptBuffers<float>;
  return *kept;
}

KeptBuffers<std::uint8_t>& kept_bytes() {
  static auto* kept = new KeptBuffers<std::uint8_t>;
  return *kept;
}

// `count` zeros in a kept buffer.
std::vector<float> zeros(std::size_t count) {
  std::vector<float> plane = kept_floats().take(count);
  plane.assign(count, 0.0f);
  return plane;
}

}  // namespace

DabPlanes::DabPlanes(PixelBox box_, std::uint32_t canvas_width_, std::uint32_t canvas_height_, bool graded_)
    : box(box_), canvas_width(canvas_width_), canvas_height(canvas_height_), graded(graded_) {
  if (box.empty()) return;
  row_length = static_cast<std::size_t>(box.x1 - box.x0 + 1);
  const std::size_t count = row_length * static_cast<std::size_t>(box.y1 - box.y0 + 1);
  coverage = zeros(count);
  if (graded) {
    red = zeros(count);
    green = zeros(count);
    blue = zeros(count);
  }
}

DabPlanes::DabPlanes(const DabPlanes&) = default;
DabPlanes::DabPlanes(DabPlanes&&) noexcept = default;
DabPlanes& DabPlanes::operator=(const DabPlanes&) = default;
DabPlanes& DabPlanes::operator=(DabPlanes&&) noexcept = default;

DabPlanes::~DabPlanes() {
  for (std::vector<float>* plane : {&coverage, &red, &green, &blue}) kept_floats().give(*plane);
  kept_bytes().give(alpha);
}

namespace {

// `footprint` within `box`.
PixelBox within(const PixelBox& footprint, const PixelBox& box) {
  return PixelBox{std::max(footprint.x0, box.x0), std::max(footprint.y0, box.y0), std::min(footprint.x1, box.x1),
                  std::min(footprint.y1, box.y1)};
}

// The dab's footprint within the planes' box. The planes were sized from
// these same footprints; the clip only guards.
PixelBox dab_area(const DabPlanes& planes, const Dab& dab) {
  return within(dab_footprint(dab.x, dab.y, dab.radius, planes.canvas_width, planes.canvas_height), planes.box);
}

// The tip's vertical stretch: 1 / aspect, capped at 100.
float tip_stretch(const PreparedBrush& brush) { return brush.tip_aspect > 0.01f ? 1.0f / brush.tip_aspect : 100.0f; }

// Where a dab's texture tile starts: each dab shifts it by its index.
std::uint32_t texture_offset_x(const Dab& dab) { return hash_mix(7u * dab.index) & 63u; }
std::uint32_t texture_offset_y(const Dab& dab) { return hash_mix(13u * dab.index) & 63u; }

// How for_each_dab_pixel works: each pixel as the formulas read, or the
// same values with the texture's column carried along the row instead of a
// division per pixel and the clamp of the soft edge without a call.
enum class DabMethod : std::uint8_t { Literal, Fast };

// Calls visit(plane index, a) for every pixel of `area` (the dab's footprint
// within the planes' box, or part of it) that the tip reaches,
// a = ((Q * flow) * T) * G: Q the tip coverage, T the texture tile shifted by
// the dab's own offset, G the paper grain.
template <DabMethod M, class Visit>
void for_each_dab_pixel(const DabPlanes& planes, const PreparedBrush& brush, const Dab& dab, const PixelBox& area,
                        Visit&& visit) {
  if (area.empty()) return;

  const float r = dab.radius;
  const float cos_a = std::cos(dab.angle);
  const float sin_a = std::sin(dab.angle);
  const float k = tip_stretch(brush);
  const float h = brush.hardness;
  const TipMask* mask = brush.tip_mask ? &*brush.tip_mask : nullptr;
  const float r2 = r * r;
  const float mask_limit = 1.05f * r2;

  const std::uint32_t size = brush.tile_size;
  const std::uint32_t ox = texture_offset_x(dab);
  const std::uint32_t oy = texture_offset_y(dab);
  const float* grain = brush.paper_grain ? brush.paper_grain->data() : nullptr;

  const bool textured = brush.has_texture();
  for (std::int64_t py = area.y0; py <= area.y1; ++py) {
    const float dy = static_cast<float>(py) - dab.y;
    // The texture's row, and its column at the row's first pixel, carried
    // along the row (area.x0 .. area.x1 lie on the canvas, so px >= 0).
    std::uint64_t tile_row = 0, tile_col = 0;
    if (M == DabMethod::Fast && textured) {
      tile_row = (static_cast<std::uint64_t>(py) + oy) % size;
      tile_col = (static_cast<std::uint64_t>(area.x0) + ox) % size;
    }
    for (std::int64_t px = area.x0; px <= area.x1; ++px, tile_col = tile_col + 1 == size ? 0 : tile_col + 1) {
      const float dx = static_cast<float>(px) - dab.x;
      const float u = dx * cos_a + dy * sin_a;
      const float e = dy * cos_a - dx * sin_a;
      const float v = e * k;
      const float d2 = v * v + u * u;

      float q;
      if (mask != nullptr) {
        if (d2 > mask_limit) continue;
        const float mx = (u / r + 1.0f) * 0.5f * static_cast<float>(mask->width - 1);
        const float my = (e / r + 1.0f) * 0.5f * static_cast<float>(mask->height - 1);
        if (mx < 0.0f || my < 0.0f || mx >= static_cast<float>(mask->width) || my >= static_cast<float>(mask->height)) {
          q = 0.0f;
        } else {
          // mx and my lie in 0 .. size, so truncation is the floor.
          const std::uint32_t x0 = trunc_sat<std::uint32_t>(mx);
          const std::uint32_t y0 = trunc_sat<std::uint32_t>(my);
          const std::uint32_t x1 = std::min(x0 + 1, mask->width - 1);
          const std::uint32_t y1 = std::min(y0 + 1, mask->height - 1);
          const float fx = mx - static_cast<float>(x0);
          const float fy = my - static_cast<float>(y0);
          const auto m = [mask](std::uint32_t col, std::uint32_t row) {
            return mask->values[std::size_t{row} * mask->width + col];
          };
          q = ((m(x0, y0) * (1.0f - fx) * (1.0f - fy) + m(x1, y0) * fx * (1.0f - fy)) + m(x0, y1) * (1.0f - fx) * fy) +
              m(x1, y1) * fx * fy;
        }
      } else {
        if (d2 > r2) continue;
        if (h >= 1.0f) {
          q = 1.0f;
        } else {
          const float dist = std::sqrt(d2) / r;
          if (h >= dist) {
            q = 1.0f;
          } else {
            const float s = (dist - h) / (1.0f - h);
            if constexpr (M == DabMethod::Literal) {
              q = std::fmaxf(1.0f - s * s, 0.0f);
            } else {
              // 1 - s * s is never -0, and a NaN fails the test as fmaxf
              // drops it: the same bits.
              const float rest = 1.0f - s * s;
              q = rest > 0.0f ? rest : 0.0f;
            }
          }
        }
      }

      float t = 1.0f;
      if (textured) {
        if constexpr (M == DabMethod::Literal) {
          const std::uint64_t col = (static_cast<std::uint64_t>(px) + ox) % size;
          const std::uint64_t row = (static_cast<std::uint64_t>(py) + oy) % size;
          t = brush.texture_tile[row * size + col];
        } else {
          t = brush.texture_tile[tile_row * size + tile_col];
        }
      }
      const float g = grain != nullptr
                          ? grain[static_cast<std::size_t>(py) * planes.canvas_width + static_cast<std::size_t>(px)]
                          : 1.0f;
      visit(planes.index(px, py), ((q * dab.flow) * t) * g);
    }
  }
}

}  // namespace

namespace {

// fminf(opacity, x), compiled once: which zero it gives where zeros of
// either sign tie is the compiler's choice, which may differ from one
// place it is expanded in to another.
[[gnu::noinline]] float min_of(float opacity, float x) { return std::fminf(opacity, x); }

// min(opacity, x) as min_of gives it. For an opacity that is a number other
// than zero this is x < opacity ? x : opacity to the bit (a NaN x gives the
// opacity either way, and no tie between zeros of different sign can
// arise), which the fast method takes; the literal method always calls.
struct OpacityCap {
  float opacity;
  bool plain;
  OpacityCap(float opacity_, DabMethod method)
      : opacity(opacity_), plain(method == DabMethod::Fast && !std::isnan(opacity_) && opacity_ != 0.0f) {}
  float operator()(float x) const {
    if (plain) return x < opacity ? x : opacity;
    return min_of(opacity, x);
  }
};

// The coverage update of the textured renderer: c = min(opacity, c + a), the
// opacity when c + a is not a number.
struct CoverageStep {
  float* coverage;
  OpacityCap cap;
  void operator()(std::size_t i, float a) const { coverage[i] = cap(coverage[i] + a); }
};

// The update of the graded renderer: where a > 0 raises the coverage by
// delta, the colour planes gain delta times the dab's colour.
struct GradedStep {
  DabPlanes& planes;
  OpacityCap cap;
  float r, g, b;
  void operator()(std::size_t i, float a) const {
    if (!(a > 0.0f)) return;
    const float c = planes.coverage[i];
    const float next = cap(c + a);
    const float delta = next - c;
    if (!(delta > 0.0f)) return;
    planes.coverage[i] = next;
    planes.red[i] += delta * r;
    planes.green[i] += delta * g;
    planes.blue[i] += delta * b;
  }
};

// Whether a dab over `area` can take the round dab kernels: no tip picture,
// texture or grain; an unrotated round or flat tip (cos 1 and sin 0 exactly,
// so u and e reduce to dx and dy up to the sign of a zero, which only their
// squares see); a finite centre and radius (so no product with 0 turns into
// NaN); an opacity that is a number other than zero (so min(opacity, x) is
// x < opacity ? x : opacity to the bit, with no tie between zeros of
// different sign); and columns the kernels' 32-bit lanes can count.
bool takes_round_kernel(const PreparedBrush& brush, const Dab& dab, const PixelBox& area) {
  // The lanes count columns in 32 bits, with room for a group past the last.
  constexpr std::int64_t kLaneColumns = (std::int64_t{1} << 31) - 64;
  if (brush.tip_mask || area.x1 >= kLaneColumns) return false;
  // The lanes read a texture's row from a copy twice its width, one group at
  // a time.
  if (brush.has_texture() && !(brush.tile_size >= 16 && brush.tile_size <= 256)) return false;
  if (!(std::isfinite(dab.x) && std::isfinite(dab.y) && std::isfinite(dab.radius) && !std::isnan(dab.opacity) &&
        dab.opacity != 0.0f)) {
    return false;
  }
  // An angle that is not finite (whose cos and sin are NaN) keeps to the
  // per-pixel formulas.
  return std::isfinite(dab.angle);
}

// A dab rendered into settled planes makes their alphas stale: they are
// dropped, and the composite works from the coverage again.
void unsettle(DabPlanes& planes) {
  planes.alpha.clear();
  planes.covered.clear();
}

}  // namespace

void render_textured_dab_literal(DabPlanes& planes, const PreparedBrush& brush, const Dab& dab) {
  unsettle(planes);
  constexpr DabMethod kLiteral = DabMethod::Literal;
  for_each_dab_pixel<kLiteral>(planes, brush, dab, dab_area(planes, dab),
                               CoverageStep{planes.coverage.data(), {dab.opacity, kLiteral}});
}

void render_dab_literal(DabPlanes& planes, const PreparedBrush& brush, const Dab& dab) {
  unsettle(planes);
  constexpr DabMethod kLiteral = DabMethod::Literal;
  for_each_dab_pixel<kLiteral>(planes, brush, dab, dab_area(planes, dab),
                               GradedStep{planes, {dab.opacity, kLiteral}, static_cast<float>(dab.colour.r),
                                          static_cast<float>(dab.colour.g), static_cast<float>(dab.colour.b)});
}

namespace {

// The round dab kernel's view of a dab that takes_round_kernel, over `area`.
[[gnu::always_inline]] inline RoundDab round_dab_of(DabPlanes& planes, const PreparedBrush& brush, const Dab& dab,
                                                     const PixelBox& area) {
  // cos and sin of either zero are 1 and a zero exactly, with which the
  // turned distance equals the unturned one bit for bit; only other angles
  // need them worked out.
  const float cos_a = dab.angle == 0.0f ? 1.0f : std::cos(dab.angle);
  const float sin_a = dab.angle == 0.0f ? 0.0f : std::sin(dab.angle);
  const bool turned = !(cos_a == 1.0f && sin_a == 0.0f);
  const bool textured = brush.has_texture();
  return RoundDab{planes.coverage.data() + planes.index(area.x0, area.y0),
                  planes.row_length,
                  static_cast<std::size_t>(area.x1 - area.x0 + 1),
                  static_cast<std::size_t>(area.y1 - area.y0 + 1),
                  area.x0,
                  area.y0,
                  dab.x,
                  dab.y,
                  tip_stretch(brush),
                  DabTerms{dab.radius, brush.hardness, dab.flow, dab.opacity},
                  turned,
                  cos_a,
                  sin_a,
                  textured ? brush.texture_tile.data() : nullptr,
                  brush.tile_size,
                  textured ? texture_offset_x(dab) : 0,
                  textured ? texture_offset_y(dab) : 0,
                  brush.paper_grain ? brush.paper_grain->data() : nullptr,
                  planes.canvas_width};
}

// A dab over `area` (its footprint within the planes' box, or part of it)
// by the renderer of graded or of plain planes, through `kernels`. The
// planes' alphas must have been dropped.
void render_in_area(DabPlanes& planes, const PreparedBrush& brush, const Dab& dab, const PixelBox& area, bool graded,
                    const PixelKernels& kernels) {
  if (area.empty()) return;
  const float r = dab.colour.r, g = dab.colour.g, b = dab.colour.b;
  if (!takes_round_kernel(brush, dab, area)) {
    constexpr DabMethod kFast = DabMethod::Fast;
    if (graded) {
      for_each_dab_pixel<kFast>(planes, brush, dab, area, GradedStep{planes, {dab.opacity, kFast}, r, g, b});
    } else {
      for_each_dab_pixel<kFast>(planes, brush, dab, area,
                                CoverageStep{planes.coverage.data(), {dab.opacity, kFast}});
    }
    return;
  }
  if (!graded) {
    kernels.round_dab(round_dab_of(planes, brush, dab, area));
    return;
  }
  const std::size_t at = planes.index(area.x0, area.y0);
  kernels.graded_round_dab(GradedRoundDab{round_dab_of(planes, brush, dab, area), planes.red.data() + at,
                                          planes.green.data() + at, planes.blue.data() + at, r, g, b});
}

}  // namespace

// In both renderers a round dab takes its whole area in one kernel call, every
// pixel tested in lanes and those outside the tip kept: as many groups as the
// tip's rows would take for a small dab, without finding them.
void render_textured_dab(DabPlanes& planes, const PreparedBrush& brush, const Dab& dab) {
  unsettle(planes);
  render_in_area(planes, brush, dab, dab_area(planes, dab), false, pixel_kernels());
}

void render_dab(DabPlanes& planes, const PreparedBrush& brush, const Dab& dab) {
  unsettle(planes);
  render_in_area(planes, brush, dab, dab_area(planes, dab), true, pixel_kernels());
}

void settle_alphas(DabPlanes& planes) {
  if (planes.graded || planes.coverage.empty()) return;
  const std::size_t n = planes.row_length, rows = planes.coverage.size() / n;
  if (planes.alpha.capacity() < planes.coverage.size()) planes.alpha = kept_bytes().take(planes.coverage.size());
  planes.alpha.resize(planes.coverage.size());
  planes.covered.resize(rows);
  const PixelKernels& kernels = pixel_kernels();
  for (std::size_t row = 0; row < rows; ++row) {
    std::size_t first, end;
    kernels.coverage_alphas(planes.coverage.data() + row * n, n, planes.alpha.data() + row * n, first, end);
    planes.covered[row] = CoveredRun{static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(end)};
  }
}

void for_boxes_in_row_bands(std::int64_t first_row, std::int64_t last_row, std::size_t band_rows,
                            std::span<const PixelBox> boxes,
                            const std::function<void(std::size_t i, const PixelBox& part)>& item) {
  if (first_row > last_row) return;
  const std::size_t bands = (static_cast<std::size_t>(last_row - first_row) + band_rows) / band_rows;
  const auto band_of = [&](std::int64_t y) { return static_cast<std::size_t>(y - first_row) / band_rows; };
  // Each band's boxes in one array, band after band, filled in order of i.
  thread_local std::vector<std::size_t> starts;  // of each band's boxes in `reaching`
  thread_local std::vector<std::uint32_t> reaching;
  thread_local std::vector<std::size_t> next;  // each band's next place in `reaching`
  starts.assign(bands + 1, 0);
  const auto reach = [&](const PixelBox& box) {
    return std::pair{band_of(std::max(box.y0, first_row)), band_of(std::min(box.y1, last_row))};
  };
  for (const PixelBox& box : boxes) {
    if (box.empty() || box.y1 < first_row || box.y0 > last_row) continue;
    const auto [from, to] = reach(box);
    for (std::size_t b = from; b <= to; ++b) ++starts[b + 1];
  }
  for (std::size_t b = 0; b < bands; ++b) starts[b + 1] += starts[b];
  reaching.resize(starts[bands]);
  next.assign(starts.begin(), starts.end() - 1);
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    const PixelBox& box = boxes[i];
    if (box.empty() || box.y1 < first_row || box.y0 > last_row) continue;
    const auto [from, to] = reach(box);
    for (std::size_t b = from; b <= to; ++b) reaching[next[b]++] = static_cast<std::uint32_t>(i);
  }
  const std::vector<std::size_t>& band_starts = starts;
  const std::vector<std::uint32_t>& band_boxes = reaching;
  parallel_rows(bands, 1, [&](std::size_t begin, std::size_t end) {
    for (std::size_t b = begin; b < end; ++b) {
      const std::int64_t first = first_row + static_cast<std::int64_t>(b * band_rows);
      const std::int64_t last = std::min(last_row, first + static_cast<std::int64_t>(band_rows) - 1);
      for (std::size_t k = band_starts[b]; k < band_starts[b + 1]; ++k) {
        const std::size_t i = band_boxes[k];
        item(i, PixelBox{boxes[i].x0, std::max(boxes[i].y0, first), boxes[i].x1, std::min(boxes[i].y1, last)});
      }
    }
  });
}

// Rows of the planes a thread renders the dabs of a stroke in at a time:
// enough that each dab's part in a band is a few of its rows.
constexpr std::size_t kDabBandRows = 32;

// Each pixel of the planes takes the dabs that reach it in their order and
// no other pixel's, so bands of rows render their part of the dabs side by
// side on the row pool, for the same planes on any number of threads.
void render_dabs(DabPlanes& planes, const PreparedBrush& brush, std::span<const Dab> dabs) {
  unsettle(planes);
  if (planes.box.empty()) return;
  const PixelKernels& kernels = pixel_kernels();
  const auto rows = static_cast<std::size_t>(planes.box.y1 - planes.box.y0 + 1);
  // On one thread (inside another loop's band, say) each dab is rendered
  // whole: a dab split at bands costs its setup once a band.
  if (rows <= kDabBandRows || !pixel_loops_spread()) {
    for (const Dab& dab : dabs) render_in_area(planes, brush, dab, dab_area(planes, dab), planes.graded, kernels);
    return;
  }
  thread_local std::vector<PixelBox> areas;
  areas.resize(dabs.size());
  for (std::size_t i = 0; i < dabs.size(); ++i) areas[i] = dab_area(planes, dabs[i]);
  for_boxes_in_row_bands(planes.box.y0, planes.box.y1, kDabBandRows, areas,
                         [&](std::size_t i, const PixelBox& part) {
                           render_in_area(planes, brush, dabs[i], part, planes.graded, kernels);
                         });
}

namespace {

// trunc(clamp(value, 0, 255)); NaN gives 0.
std::uint8_t truncated_byte(float value) {
  return trunc_sat<std::uint8_t>(std::fminf(std::fmaxf(value, 0.0f), 255.0f));
}

// The first covered column of a row at or after j (n when none), passing
// over eight uncovered pixels at a time where it can.
std::size_t next_covered(const float* coverage, std::size_t j, std::size_t n) {
#if defined(__SSE2__)
  const __m128 zero = _mm_setzero_ps();
  for (; j + 8 <= n; j += 8) {
    const __m128 above =
        _mm_or_ps(_mm_cmpgt_ps(_mm_loadu_ps(coverage + j), zero), _mm_cmpgt_ps(_mm_loadu_ps(coverage + j + 4), zero));
    if (_mm_movemask_ps(above) != 0) break;
  }
#endif
  while (j < n && !(coverage[j] > 0.0f)) ++j;
  return j;
}

// The source colour of a covered pixel: the brush colour, or on graded
// planes the colour the dabs left there.
std::uint32_t source_colour(const DabPlanes& planes, std::size_t i, float c, Rgb colour) {
  std::uint8_t channel[3] = {colour.r, colour.g, colour.b};
  if (planes.graded) {
    const float inverse = 1.0f / c;
    channel[0] = truncated_byte(planes.red[i] * inverse);
    channel[1] = truncated_byte(planes.green[i] * inverse);
    channel[2] = truncated_byte(planes.blue[i] * inverse);
  }
  return std::uint32_t{channel[0]} | std::uint32_t{channel[1]} << 8 | std::uint32_t{channel[2]} << 16;
}

// The covered run of a row of coverage: its first covered pixel and one
// past its last (first == end when none is covered).
CoveredRun covered_run(const float* coverage, std::size_t n) {
  const std::size_t first = next_covered(coverage, 0, n);
  if (first == n) return {static_cast<std::uint32_t>(n), static_cast<std::uint32_t>(n)};
  // Back from the row's end, eight uncovered pixels at a time where it can;
  // the pixel at `first` stops the search.
  std::size_t end = n;
#if defined(__SSE2__)
  const __m128 zero = _mm_setzero_ps();
  for (; end >= first + 8; end -= 8) {
    const __m128 above = _mm_or_ps(_mm_cmpgt_ps(_mm_loadu_ps(coverage + end - 8), zero),
                                   _mm_cmpgt_ps(_mm_loadu_ps(coverage + end - 4), zero));
    if (_mm_movemask_ps(above) != 0) break;
  }
#endif
  while (!(coverage[end - 1] > 0.0f)) --end;
  return {static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(end)};
}

// Asks for the lines of pixels j .. j + 15 from `pixels`, for writing. The
// address is only asked for, never formed as a pointer: the last line may
// lie past the layer.
void prefetch_pixels(const std::uint8_t* pixels, std::size_t j) {
  const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(pixels) + j * 4;
  __builtin_prefetch(reinterpret_cast<const void*>(at), 1);
  __builtin_prefetch(reinterpret_cast<const void*>(at + 63), 1);
}

// Asks for the lines of `pixels` (the row's destination) under the covered
// pixels of the run: each row's pixels lie a whole layer row from the
// last, where the processor's own prefetch does not follow.
void prefetch_covered(const std::uint8_t* pixels, const float* coverage, CoveredRun run) {
  for (std::size_t j = run.first; j < run.end; j = next_covered(coverage, j + 16, run.end)) prefetch_pixels(pixels, j);
}

// The source pixels of a row's run on graded planes (alpha 0, which blends
// to no change, where a pixel is not covered) into `source`, indexed as the
// row.
void build_graded_source(const DabPlanes& planes, std::size_t row, CoveredRun run, std::uint32_t* source) {
  const float* coverage = planes.coverage.data() + row;
  std::size_t j = run.first;
#if defined(__SSE2__)
  // source_colour's channels in lanes: max(x, 0) gives 0 for NaN as fmaxf
  // does, and the clamped value truncates to the byte.
  const __m128 zero = _mm_setzero_ps(), top = _mm_set1_ps(255.0f);
  const float* planes_of[3] = {planes.red.data() + row, planes.green.data() + row, planes.blue.data() + row};
  for (; j + 4 <= run.end; j += 4) {
    const __m128 c = _mm_loadu_ps(coverage + j);
    const __m128 covered = _mm_cmpgt_ps(c, zero);
    const __m128 inverse = _mm_div_ps(_mm_set1_ps(1.0f), c);
    __m128i channel[3];
    for (int k = 0; k < 3; ++k) {
      const __m128 value = _mm_mul_ps(_mm_loadu_ps(planes_of[k] + j), inverse);
      channel[k] = _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(value, zero), top));
    }
    const __m128i alpha = simd::round_byte(_mm_mul_ps(c, top));
    _mm_storeu_si128(
        reinterpret_cast<__m128i*>(source + j),
        _mm_and_si128(simd::pack_pixels(channel[0], channel[1], channel[2], alpha), _mm_castps_si128(covered)));
  }
#endif
  for (; j < run.end; ++j) {
    const float c = coverage[j];
    source[j] = c > 0.0f ? source_colour(planes, row + j, c, Rgb{}) | std::uint32_t{round_byte(c * 255.0f)} << 24 : 0;
  }
}

// The composite in normal mode without wet mixing, over the planes' rows
// first_row .. end_row - 1 (counted from the box's top): each row's run from its
// first to its last covered pixel blends in one span, its sources made from
// the settled alphas, or else the coverage, and the brush colour in the
// kernel's lanes, or on graded planes built first as a row of source pixels.
// The runs are found (or on settled planes read) kAhead rows ahead of their
// blend (and graded rows built), and the destination lines they will blend
// asked for then.
void composite_normal_rows(PixelView target, const DabPlanes& planes, Rgb colour, std::size_t first_row,
                           std::size_t end_row) {
  constexpr std::size_t kAhead = 4;
  constexpr std::size_t kRing = kAhead + 1;
  const std::size_t n = planes.row_length;
  std::vector<std::uint32_t> source(planes.graded ? n * kRing : 0);
  CoveredRun runs[kRing];
  const std::size_t rows = end_row - first_row;
  const auto row_of = [&](std::size_t i) {
    return planes.index(planes.box.x0, planes.box.y0 + static_cast<std::int64_t>(first_row + i));
  };
  const auto pixels_of = [&](std::size_t i) {
    return target.data +
           target.index(static_cast<std::uint32_t>(planes.box.x0),
                        static_cast<std::uint32_t>(planes.box.y0 + static_cast<std::int64_t>(first_row + i)));
  };
  const std::uint32_t packed = std::uint32_t{colour.r} | std::uint32_t{colour.g} << 8 | std::uint32_t{colour.b} << 16;
  const PixelKernels& kernels = pixel_kernels();
  const bool settled = !planes.alpha.empty();
  for (std::size_t i = 0; i < rows + kAhead; ++i) {
    if (i < rows && settled) {
      const CoveredRun run = planes.covered[first_row + i];
      runs[i % kRing] = run;
      for (std::size_t j = run.first; j < run.end; j += 16) prefetch_pixels(pixels_of(i), j);
    } else if (i < rows) {
      const float* coverage = planes.coverage.data() + row_of(i);
      const CoveredRun run = covered_run(coverage, n);
      runs[i % kRing] = run;
      if (run.first < run.end) {
        if (planes.graded) build_graded_source(planes, row_of(i), run, source.data() + (i % kRing) * n);
        prefetch_covered(pixels_of(i), coverage, run);
      }
    }
    if (i < kAhead) continue;
    const std::size_t at = i - kAhead;
    const CoveredRun run = runs[at % kRing];
    if (run.first == run.end) continue;
    std::uint8_t* pixels = pixels_of(at) + run.first * 4;
    if (settled) {
      kernels.blend_alphas(pixels, planes.alpha.data() + row_of(at) + run.first, run.end - run.first, packed);
    } else if (planes.graded) {
      blend_normal_span(pixels, reinterpret_cast<const std::uint8_t*>(source.data() + (at % kRing) * n + run.first),
                        run.end - run.first);
    } else {
      kernels.blend_coverage(pixels, planes.coverage.data() + row_of(at) + run.first, run.end - run.first, packed);
    }
  }
}

// Rows of planes a thread blends at a time in the general composite.
constexpr std::size_t kCompositeBandRows = 8;

// The mode numbers the kernels take.
static_assert(static_cast<int>(BlendMode::Multiply) == kBlendMultiply &&
              static_cast<int>(BlendMode::Screen) == kBlendScreen &&
              static_cast<int>(BlendMode::Overlay) == kBlendOverlay &&
              static_cast<int>(BlendMode::SoftLight) == kBlendSoftLight &&
              static_cast<int>(BlendMode::ColorDodge) == kBlendColorDodge &&
              static_cast<int>(BlendMode::ColorBurn) == kBlendColorBurn &&
              static_cast<int>(BlendMode::Normal) == kBlendNormal);

// Row y of the general composite (any mode, wet or dry): each run of
// covered pixels gets its source pixels (colour and alpha round(c * 255))
// and blends them in lanes.
void composite_row(PixelView target, const DabPlanes& planes, Rgb colour, float wetness, BlendMode mode,
                   std::int64_t y, std::vector<std::uint32_t>& sources, const PixelKernels& kernels) {
  const std::size_t row = planes.index(planes.box.x0, y), n = planes.row_length;
  std::uint8_t* first =
      target.data + target.index(static_cast<std::uint32_t>(planes.box.x0), static_cast<std::uint32_t>(y));
  const float* coverage = planes.coverage.data() + row;
  sources.resize(n);
  for (std::size_t j = next_covered(coverage, 0, n); j < n;) {
    std::size_t end = j;
    for (; end < n && coverage[end] > 0.0f; ++end) {
      const float c = coverage[end];
      sources[end] = source_colour(planes, row + end, c, colour) | std::uint32_t{round_byte(c * 255.0f)} << 24;
    }
    kernels.blend_mode_span(first + j * 4, sources.data() + j, end - j, static_cast<int>(mode), wetness);
    j = next_covered(coverage, end, n);
  }
}

}  // namespace

void composite_planes(PixelView target, const DabPlanes& planes, Rgb colour, float wetness, BlendMode mode) {
  composite_planes_rows(target, planes, colour, wetness, mode, planes.box.y0, planes.box.y1 + 1);
}

void composite_planes_rows(PixelView target, const DabPlanes& planes, Rgb colour, float wetness, BlendMode mode,
                           std::int64_t y_begin, std::int64_t y_end) {
  if (planes.box.empty()) return;
  const std::int64_t from = std::max(y_begin, planes.box.y0), to = std::min(y_end, planes.box.y1 + 1);
  if (from >= to) return;
  if (mode == BlendMode::Normal && !(wetness > 0.0f)) {
    composite_normal_rows(target, planes, colour, static_cast<std::size_t>(from - planes.box.y0),
                          static_cast<std::size_t>(to - planes.box.y0));
    return;
  }
  // Each pixel blends on its own, so bands of rows blend side by side on the
  // row pool.
  const PixelKernels& kernels = pixel_kernels();
  parallel_rows(static_cast<std::size_t>(to - from), kCompositeBandRows, [&](std::size_t begin, std::size_t end) {
    thread_local std::vector<std::uint32_t> sources;
    for (std::int64_t y = from + static_cast<std::int64_t>(begin); y < from + static_cast<std::int64_t>(end); ++y) {
      composite_row(target, planes, colour, wetness, mode, y, sources, kernels);
    }
  });
}

}  // namespace tessaryn
