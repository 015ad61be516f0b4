// A run of text on the active layer: colour, alignment of the run, layer lookup.

#include "text/draw_text.hpp"

#include "document/handlers.hpp"
#include "tessaryn/convert.hpp"

namespace tessaryn {

Result<void> draw_text(Canvas& canvas, float x, float y, std::u32string_view text, float font_size,
                       std::string_view color, std::string_view font_weight, std::string_view align, float opacity) {
  // A bad colour is returned before any font or layer work; opacity becomes the alpha byte of the
  // run's colour.
  auto rgb = parse_color(color);
  if (!rgb) return std::unexpected(rgb.error());
  const Rgba colour{rgb->r, rgb->g, rgb->b, alpha_byte(opacity)};
  font_set();
  const bool bold = is_bold(font_weight);
  const float s = text_size(font_size);
  float start_x = x;
  // A right-aligned run ends at x and a centred run straddles it: a run 40 wide at x = 100 starts
  // at 60 or at 80.
  if (align == "right") {
    start_x = x - measure_text(text, s, bold);
  } else if (align == "center") {
    start_x = measure_text(text, s, bold) * -0.5f + x;
  }
  auto target = CanvasInternals::active_pixels(canvas);
  if (!target) return std::unexpected(target.error());
  // Empty text returns only after the layer lookup, so it still fails when there is no active
  // layer.
  if (text.empty()) return {};
  render_text(*target, start_x, x, y, text, s, bold, colour);
  return {};
}

}  // namespace tessaryn
