// The font set and run measuring.

#include "tessaryn/raster/fonts.hpp"

#include <stdexcept>

#include "font_data.hpp"
#include "tessaryn/utf8.hpp"

namespace tessaryn {

namespace {

// A face that fails to open throws std::logic_error naming the font; otherwise the opened face is
// moved out of the result.
FontFace open_or_throw(std::span<const std::uint8_t> file, long face_index, const char* name) {
  auto face = FontFace::open(file, face_index);
  if (!face) throw std::logic_error(std::string("bad ") + name);
  return std::move(*face);
}

// The three faces go in FontSet's order: regular, bold, then face kNotoSimplifiedChineseFace of
// the CJK collection. A throw here leaves font_set's static uninitialised, so its next call tries
// again.
FontSet load_font_set() {
  return FontSet{open_or_throw(inter_regular_file(), 0, "Inter-Regular"),
                 open_or_throw(inter_bold_file(), 0, "Inter-Bold"),
                 open_or_throw(noto_cjk_file(), kNotoSimplifiedChineseFace, "NotoSansSC-Regular")};
}

}  // namespace

const FontSet& font_set() {
  // A function-local static: the first caller parses, concurrent first callers
  // wait for it, and every later call only reads.
  static const FontSet fonts = load_font_set();
  return fonts;
}

// Every code point from 128 up, Latin-1 letters included, goes to the CJK face whatever bold says;
// only ASCII picks regular or bold.
const FontFace& font_for(const FontSet& fonts, char32_t code_point, bool bold) {
  if (code_point >= 128) return fonts.cjk;
  return bold ? fonts.bold : fonts.regular;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// A zero length marks a byte that does not decode: it becomes one U+FFFD and decoding resumes at
// the next byte, so the loop always advances.
std::u32string decode_utf8_text(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto ch = detail::decode_utf8(text, i);
    if (ch.length == 0) {
      out.push_back(U'\uFFFD');
      ++i;
    } else {
      out.push_back(ch.code_point);
      i += ch.length;
    }
  }
  return out;
}

// Font units scaled to the size: advance 1200 at 2048 units per em and size 16 gives 9.375.
float glyph_advance(const FontFace& font, std::uint32_t glyph, float size) {
  return static_cast<float>(font.advance(glyph)) * (size / static_cast<float>(font.units_per_em()));
}

float kerning_step(const FontFace& font, char32_t previous, char32_t current, float size) {
  if (!font.has_kerning()) return 0.0f;
  const std::int32_t kern = font.kerning(font.glyph_index(previous), font.glyph_index(current));
  if (kern == 0) return 0.0f;
  return size / static_cast<float>(font.units_per_em()) * static_cast<float>(kern);
}

// Kerning between neighbours is looked up in the current character's face, using glyph indices of
// both characters in that face.
float measure_text(std::u32string_view text, float size, bool bold) {
  const FontSet& fonts = font_set();
  const float s = text_size(size);
  float width = 0.0f;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const FontFace& font = font_for(fonts, text[i], bold);
    if (i > 0) width += kerning_step(font, text[i - 1], text[i], s);
    width += glyph_advance(font, font.glyph_index(text[i]), s);
  }
  return width;
}

// Unlike measure_text, every character is measured in the one given face.
float measure_text_in_font(const FontFace& font, std::u32string_view text, float size) {
  RunWidth width(font, size);
  width.add(text);
  return width.width();
}

}  // namespace tessaryn
