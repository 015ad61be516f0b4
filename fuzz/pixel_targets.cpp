// The fuzz target that holds the fast pixel paths against their literal
// routines: the input picks one operation, its parameters and a small layer,
// runs the fast routine in every lane set the processor has and the literal
// routine once, and requires the same bytes (float planes to the bit).
//
// Input: byte 0 the operation, bytes 1 and 2 the sides (1..40), byte 3 the
// thread count and where the layer's bytes come from, then the operation's
// parameters. Past the end every byte reads 0.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "targets.hpp"
#include "blend_span.hpp"
#include "literal_pixels.hpp"
#include "pixel_kernels.hpp"
#include "tessaryn/convert.hpp"
#include "tessaryn/pixels.hpp"
#include "tessaryn/raster/composite.hpp"
#include "tessaryn/raster/dabs.hpp"
#include "tessaryn/raster/effects.hpp"
#include "tessaryn/raster/row_pool.hpp"
#include "tessaryn/raster/transform.hpp"

namespace tessaryn::fuzz {

namespace {

using Bytes = std::vector<std::uint8_t>;

class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : std::uint8_t{0}; }
  std::uint32_t u32() {
    std::uint32_t v = 0;
    for (int k = 0; k < 4; ++k) v = (v << 8) | byte();
    return v;
  }
  // A float in one of several shapes chosen by a leading byte: raw bits (so
  // NaN, infinities, subnormals, huge and tiny values), whole and half
  // numbers near the layer, fractions, and a table of edge values.
  float number() {
    const std::uint8_t shape = byte();
    switch (shape % 8) {
      case 0:
      case 1: {
        const std::uint32_t bits = u32();
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
      }
      case 2: return static_cast<float>(static_cast<std::int8_t>(byte()));
      case 3: return static_cast<float>(static_cast<std::int8_t>(byte())) + 0.5f;
      case 4: return static_cast<float>(static_cast<std::int16_t>(u16())) / 256.0f;
      case 5: {
        constexpr float inf = std::numeric_limits<float>::infinity();
        const float edges[] = {std::numeric_limits<float>::quiet_NaN(),
                               inf,
                               -inf,
                               -0.0f,
                               0.0f,
                               1.0f,
                               0.5f,
                               std::numeric_limits<float>::denorm_min(),
                               std::numeric_limits<float>::max(),
                               1e-7f,
                               8388608.0f,
                               16777216.0f,
                               -1e30f,
                               1e-6f,
                               std::nextafter(1.0f, 0.0f),
                               0.999f};
        return edges[byte() % std::size(edges)];
      }
      case 6: return fraction_from_byte(byte());
      default: return static_cast<float>(static_cast<std::int16_t>(u16()));
    }
  }
  std::size_t left() const { return size_ - at_; }
  const std::uint8_t* rest() const { return data_ + at_; }

 private:
  std::uint16_t u16() { return static_cast<std::uint16_t>((byte() << 8) | byte()); }

  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// The bytes of a layer: from a seeded generator (alphas favouring 0 and 255,
// where the shortcuts live), from a few colours (long runs of one pixel), or
// the input's own bytes over and over.
Bytes layer_bytes(Reader& in, std::size_t pixels, std::uint8_t source) {
  Bytes bytes(pixels * 4);
  std::mt19937 rng(in.u32());
  switch (source % 3) {
    case 0:
      for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(rng());
      for (std::size_t i = 3; i < bytes.size(); i += 4) {
        const unsigned pick = rng() % 4;
        if (pick == 0) bytes[i] = 0;
        if (pick == 1) bytes[i] = 255;
      }
      break;
    case 1: {
      std::array<std::uint8_t, 12> palette;
      for (std::uint8_t& b : palette) b = in.byte();
      for (std::size_t p = 0; p < pixels; ++p) std::copy_n(&palette[rng() % 3 * 4], 4, &bytes[p * 4]);
      break;
    }
    default:
      if (in.left() == 0) break;
      for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = in.rest()[i % in.left()];
      break;
  }
  return bytes;
}

Rgb colour(Reader& in) { return Rgb{in.byte(), in.byte(), in.byte()}; }

const char* lane_name(LanePath path) {
  switch (path) {
    case LanePath::Sse2: return "SSE2";
    case LanePath::Avx2: return "AVX2";
    default: return "AVX-512";
  }
}

// Runs `body` with the kernels of each lane set the processor has.
template <class Body>
void on_every_lane_path(Body body) {
  for (const LanePath path : {LanePath::Sse2, LanePath::Avx2, LanePath::Avx512}) {
    if (!lane_path_supported(path)) continue;
    use_lane_path(path);
    body(path);
  }
}

void agree(bool same, const char* what, LanePath path) {
  if (same) return;
  check(false, std::string(what) + " differs from its literal routine on " + lane_name(path));
}

bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

// The same bits, or NaN in both: a plane that meets NaN and infinities of
// both signs in one window holds NaN there, and which NaN (sign and payload)
// depends on the order the running sums meet them in, which no caller sees.
bool same_values(const std::vector<float>& a, const std::vector<float>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::isnan(a[i]) && std::isnan(b[i])) continue;
    if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0) return false;
  }
  return true;
}

struct Layer {
  std::uint32_t width, height;
  Bytes pixels;
  PixelView view() { return {pixels.data(), width, height}; }
};

// Several dabs, each parameter from the input, into planes over a box of
// the layer, plain or graded: every plane agrees to the bit after each dab.
void dabs(Reader& in, std::uint32_t w, std::uint32_t h, bool graded) {
  PreparedBrush brush;
  const std::uint8_t look = in.byte();
  brush.hardness = clamp01(in.number());
  brush.angle = (look & 1) != 0 ? in.number() : 0.0f;
  brush.tip_aspect = (look & 2) != 0 ? 0.3f : 1.0f;
  if ((look & 0x1c) == 0x04) {
    static const std::vector<float> charcoal = texture_tile(BrushTexture::Charcoal);
    brush.texture_tile = charcoal;
  }
  if ((look & 0x1c) == 0x08) {
    TipMask mask{{}, 1 + in.byte() % 3u, 1 + in.byte() % 3u};
    for (std::uint32_t i = 0; i < mask.width * mask.height; ++i) mask.values.push_back(fraction_from_byte(in.byte()));
    brush.tip_mask = std::move(mask);
  }
  if ((look & 0x1c) == 0x0c) {
    std::vector<float> grain(std::size_t{w} * h);
    std::mt19937 rng(in.u32());
    for (float& g : grain) g = static_cast<float>(rng() % 256) / 255.0f;
    brush.paper_grain = std::make_shared<const std::vector<float>>(std::move(grain));
  }
  PixelBox box{0, 0, w - 1, h - 1};
  if ((look & 0x20) != 0) {
    box.x0 = in.byte() % w, box.y0 = in.byte() % h;
    box.x1 = box.x0 + in.byte() % (w - box.x0), box.y1 = box.y0 + in.byte() % (h - box.y0);
  }
  std::vector<Dab> dabs(1 + in.byte() % 8u);
  std::uint32_t index = 0;
  for (Dab& dab : dabs) {
    dab.x = in.number(), dab.y = in.number(), dab.radius = in.number();
    dab.angle = (look & 0x40) != 0 ? in.number() : 0.0f;
    dab.flow = in.number(), dab.opacity = in.number();
    dab.index = index++;
    dab.colour = colour(in);
  }
  on_every_lane_path([&](LanePath path) {
    DabPlanes fast(box, w, h, graded), literal = fast;
    for (const Dab& dab : dabs) {
      if (graded) {
        render_dab(fast, brush, dab);
        render_dab_literal(literal, brush, dab);
      } else {
        render_textured_dab(fast, brush, dab);
        render_textured_dab_literal(literal, brush, dab);
      }
      agree(same_bits(fast.coverage, literal.coverage), "the dab coverage", path);
      agree(same_bits(fast.red, literal.red) && same_bits(fast.green, literal.green) &&
                same_bits(fast.blue, literal.blue),
            "the dab colour planes", path);
    }
    // The same dabs rendered in one call, as a stroke renders them.
    DabPlanes together(box, w, h, graded);
    render_dabs(together, brush, dabs);
    agree(same_bits(together.coverage, literal.coverage) && same_bits(together.red, literal.red) &&
              same_bits(together.green, literal.green) && same_bits(together.blue, literal.blue),
          "the dabs rendered together", path);
  });
}

// Source pixels over destination pixels, pixel by pixel, with and without a
// layer's alpha table, over transparent black, and one colour over all.
void blends(Reader& in, Layer& layer, std::uint8_t source) {
  const std::size_t count = std::size_t{layer.width} * layer.height;
  const Bytes src = layer_bytes(in, count, source);
  std::array<std::uint8_t, 256> table;
  const float opacity = in.number();
  for (std::size_t a = 0; a < 256; ++a) table[a] = round_sat<std::uint8_t>(static_cast<float>(a) * clamp01(opacity));
  const bool with_table = (in.byte() & 1) != 0;
  const std::array<std::uint8_t, 256>* alpha = with_table ? &table : nullptr;
  const Rgba constant{in.byte(), in.byte(), in.byte(), in.byte()};

  const auto literal_over = [&](Bytes dst) {
    for (std::size_t i = 0; i < src.size(); i += 4) {
      const std::uint8_t a = alpha != nullptr ? (*alpha)[src[i + 3]] : src[i + 3];
      blend_pixel(dst.data(), i, Rgba{src[i], src[i + 1], src[i + 2], a}, BlendMode::Normal);
    }
    return dst;
  };
  const Bytes over = literal_over(layer.pixels);
  const Bytes over_transparent = literal_over(Bytes(src.size(), 0));
  Bytes filled = layer.pixels;
  literal::fill({filled.data(), layer.width, layer.height}, constant);
  on_every_lane_path([&](LanePath path) {
    Bytes fast = layer.pixels;
    blend_normal_span(fast.data(), src.data(), count, alpha);
    agree(fast == over, "the normal blend span", path);
    fast = layer.pixels;  // not read
    blend_normal_over_transparent(fast.data(), src.data(), count, alpha);
    agree(fast == over_transparent, "the blend over transparent black", path);
    fast = layer.pixels;
    fill_pixels({fast.data(), layer.width, layer.height}, constant);
    agree(fast == filled, "the constant blend", path);
  });
}

void gradient(Reader& in, Layer& layer, bool radial) {
  const float x1 = in.number(), y1 = in.number(), x2 = in.number(), y2 = in.number();
  const Rgb start = colour(in), end = colour(in);
  const std::uint8_t alpha = in.byte();
  Bytes expected = layer.pixels;
  const PixelView e{expected.data(), layer.width, layer.height};
  if (radial) {
    literal::radial_gradient(e, x1, y1, x2, start, end, alpha);
  } else {
    literal::linear_gradient(e, x1, y1, x2, y2, start, end, alpha);
  }
  on_every_lane_path([&](LanePath path) {
    Bytes fast = layer.pixels;
    const PixelView f{fast.data(), layer.width, layer.height};
    if (radial) {
      radial_gradient_pixels(f, x1, y1, x2, start, end, alpha);
    } else {
      linear_gradient_pixels(f, x1, y1, x2, y2, start, end, alpha);
    }
    agree(fast == expected, radial ? "the radial gradient" : "the linear gradient", path);
  });
}

// The transform from the layer into a buffer of other bytes (so pixels it
// leaves unwritten show), the source unchanged; whole shifts and flips also
// in place.
void transform(Reader& in, Layer& layer, int kind) {
  const std::uint32_t w = layer.width, h = layer.height;
  float a = in.number(), b = in.number();
  const float c = in.number(), d = in.number();
  if (kind == 0 && (in.byte() & 1) != 0) a = std::trunc(a), b = std::trunc(b);
  Bytes expected = layer.pixels;
  const PixelView e{expected.data(), w, h};
  const char* what = "";
  switch (kind) {
    case 0: literal::translate(e, a, b), what = "translate"; break;
    case 1: literal::rotate(e, b, c, a), what = "rotate"; break;
    case 2: literal::scale(e, c, d, a, b), what = "scale"; break;
    case 3: literal::flip(e, true), what = "the row flip"; break;
    default: literal::flip(e, false), what = "the column flip"; break;
  }
  on_every_lane_path([&](LanePath path) {
    const ConstPixelView source{layer.pixels.data(), w, h};
    Bytes fast(layer.pixels.size(), 0xa5);
    const PixelView target{fast.data(), w, h};
    switch (kind) {
      case 0: translate_pixels(source, target, a, b); break;
      case 1: rotate_pixels(source, target, b, c, a); break;
      case 2: scale_pixels(source, target, c, d, a, b); break;
      case 3: flip_rows(source, target); break;
      default: flip_columns(source, target); break;
    }
    agree(fast == expected, what, path);
    fast = layer.pixels;
    if (kind == 0 && is_whole_shift(a, b)) {
      shift_whole_pixels(target, a, b);
      agree(fast == expected, "the whole shift in place", path);
    }
    if (kind == 3) {
      flip_rows(target);
      agree(fast == expected, "the row flip in place", path);
    }
    if (kind == 4) {
      flip_columns(target);
      agree(fast == expected, "the column flip in place", path);
    }
  });
}

// The blur of the layer, and of a float plane of any values to the bit.
void blur(Reader& in, Layer& layer) {
  const std::uint32_t w = layer.width, h = layer.height;
  const float radius = in.number();
  Bytes expected = layer.pixels;
  literal::blur({expected.data(), w, h}, radius);
  std::vector<float> plane(std::size_t{w} * h);
  const std::uint8_t plane_kind = in.byte();
  std::mt19937 rng(in.u32());
  for (float& v : plane) {
    if (plane_kind % 2 == 0) {
      v = static_cast<float>(rng() % 256);
    } else {
      v = in.left() >= 5 ? in.number() : std::ldexp(static_cast<float>(rng() % 1000), static_cast<int>(rng() % 40) - 20);
    }
  }
  std::vector<float> blurred = plane;
  literal::box_blur_plane(blurred, w, h, radius);
  on_every_lane_path([&](LanePath path) {
    Bytes fast = layer.pixels;
    blur_pixels({fast.data(), w, h}, radius);
    agree(fast == expected, "the blur", path);
    std::vector<float> fast_plane = plane;
    box_blur_plane(fast_plane, w, h, radius);
    agree(same_values(fast_plane, blurred), "the box blur of a plane", path);
  });
}

// Two to four layers with opacities and visibility flattened, and averaged
// down by 2..4 when the layer's sides allow.
void flatten(Reader& in, std::uint32_t w, std::uint32_t h, std::uint8_t source) {
  const std::size_t count = 2 + in.byte() % 3u;
  const std::uint8_t flags = in.byte();
  std::vector<Bytes> pixels;
  std::vector<LayerPixels> layers;
  std::vector<literal::Layer> visible;
  for (std::size_t i = 0; i < count; ++i) pixels.push_back(layer_bytes(in, std::size_t{w} * h, source));
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t shape = in.byte();
    // Opaque and faint layers reach the shortcuts that hide and skip layers.
    if (shape % 4 == 1) {
      for (std::size_t p = 3; p < pixels[i].size(); p += 4) pixels[i][p] = 255;
    } else if (shape % 4 == 2) {
      // Opaque patches of lengths the input picks, so that the layer hiding
      // the rest changes within a run of pixels.
      for (std::size_t p = 0; p < std::size_t{w} * h;) {
        const std::uint8_t run = in.byte();
        const std::size_t end = std::min<std::size_t>(p + 1 + run % 64u, std::size_t{w} * h);
        for (; p < end; ++p) {
          if (run >= 128) pixels[i][p * 4 + 3] = 255;
        }
      }
    }
    const float opacity = in.number();
    const bool shown = shape % 8 < 6;
    // Stamps let an averaged flattening keep the composite under the top.
    layers.push_back({pixels[i].data(), opacity, shown, i + 1});
    if (shown) visible.push_back({pixels[i].data(), opacity});
  }
  const Bytes expected = literal::flatten(visible, std::size_t{w} * h);
  const std::uint32_t k = 2 + flags % 3u;
  const bool averaged = w % k == 0 && h % k == 0;
  Bytes expected_average;
  if (averaged) {
    const std::uint32_t sw = w / k, sh = h / k;
    expected_average.resize(std::size_t{sw} * sh * 4);
    for (std::size_t y = 0; y < sh; ++y) {
      for (std::size_t x = 0; x < sw; ++x) {
        for (std::size_t c = 0; c < 4; ++c) {
          unsigned sum = 0;
          for (std::size_t j = 0; j < k; ++j) {
            for (std::size_t i = 0; i < k; ++i) sum += expected[((y * k + j) * w + x * k + i) * 4 + c];
          }
          expected_average[(y * sw + x) * 4 + c] = static_cast<std::uint8_t>(sum / (k * k));
        }
      }
    }
  }
  on_every_lane_path([&](LanePath path) {
    agree(flatten_layers(layers, w, h) == expected, "the flattened image", path);
    if (averaged) {
      agree(flatten_layers_averaged(layers, w / k, h / k, k) == expected_average, "the averaged flattened image",
            path);
      // Through a kept composite of the layers under the top: filled, then read.
      CompositeBelowTop below_top;
      Bytes image;
      for (int round = 0; round < 2; ++round) {
        flatten_layers_averaged_into(image, layers, w / k, h / k, k, &below_top);
        agree(image == expected_average, "the averaged image through the composite below the top", path);
      }
    }
  });
}

// The four-lane bilinear sample against the scalar one at points anywhere.
void bilinear(Reader& in, Layer& layer) {
  on_every_lane_path([&](LanePath path) {
    Reader points = in;
    for (int n = 0; n < 16; ++n) {
      const float sx = points.number(), sy = points.number();
      const Rgba expected = sample_bilinear(layer.pixels.data(), layer.width, layer.height, sx, sy);
      const std::uint32_t packed = sample_bilinear_lanes(layer.pixels.data(), layer.width, layer.height, sx, sy);
      std::uint8_t b[4];
      std::memcpy(b, &packed, 4);
      agree(Rgba{b[0], b[1], b[2], b[3]} == expected, "the bilinear sample", path);
    }
  });
}

// Puts back the lane set and the thread count an input changed.
struct Restore {
  LanePath lanes = lane_path();
  ~Restore() {
    use_lane_path(lanes);
    set_pixel_threads(0);
  }
};

}  // namespace

int pixel_paths(const std::uint8_t* data, std::size_t size) {
  Reader in(data, size);
  const std::uint8_t op = in.byte();
  std::uint32_t w = 1 + in.byte() % 40u, h = 1 + in.byte() % 40u;
  const std::uint8_t setup = in.byte();
  const Restore restore;
  set_pixel_threads(1 + setup % 4u);
  const std::uint8_t source = static_cast<std::uint8_t>(setup >> 2);
  // Tall layers reach the streamed blur, which keeps a few rows only.
  if (op % 12 == 9 && (setup & 0xc0) == 0xc0) w = 16 + w % 25, h = 200 + h * 8;
  Layer layer{w, h, {}};
  switch (op % 12) {
    case 0: dabs(in, w, h, false); return 0;
    case 1: dabs(in, w, h, true); return 0;
    case 10: flatten(in, w, h, source); return 0;
    default: break;
  }
  layer.pixels = layer_bytes(in, std::size_t{w} * h, source);
  switch (op % 12) {
    case 2: blends(in, layer, source); break;
    case 3: gradient(in, layer, false); break;
    case 4: gradient(in, layer, true); break;
    case 5: transform(in, layer, 0); break;
    case 6: transform(in, layer, 1); break;
    case 7: transform(in, layer, 2); break;
    case 8: transform(in, layer, 3 + (in.byte() & 1)); break;
    case 9: blur(in, layer); break;
    default: bilinear(in, layer); break;
  }
  return 0;
}

}  // namespace tessaryn::fuzz
