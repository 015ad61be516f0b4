#pragma once
// The built-in fonts and the measuring of text runs.
//
// Text is handled as Unicode code points. Each character is drawn with one of
// three faces: `cjk` for every code point of 128 and above whatever the
// weight, else `bold` when the weight is bold, else `regular`. There is no
// shaping: a run is laid out by advance widths plus `kern`-table kerning.

#include <optional>
#include <string>
#include <string_view>

#include "tessaryn/raster/glyphs.hpp"

namespace tessaryn {

struct FontSet {
  FontFace regular;  // Inter Regular
  FontFace bold;     // Inter Bold
  FontFace cjk;      // Noto Sans CJK, Simplified Chinese face
};

// The process's font set, parsed from the built-in files on the first call
// (thread-safe) and read-only afterwards. A built-in file that does not parse
// throws std::logic_error "bad <font name>"; with the files checked at build
// time this does not happen.
const FontSet& font_set();

// The face that draws `code_point` at the given weight.
const FontFace& font_for(const FontSet& fonts, char32_t code_point, bool bold);

// A weight is bold exactly when the text is "bold"; anything else is regular.
inline bool is_bold(std::string_view font_weight) { return font_weight == "bold"; }

// The size text is measured and drawn at: `font_size` above 1, else 1 (NaN
// included).
inline float text_size(float font_size) { return font_size > 1.0f ? font_size : 1.0f; }

// Unicode White_Space: U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
bool is_white_space(char32_t code_point);

// The code points of a UTF-8 text; each byte that starts no well-formed
// sequence becomes U+FFFD.
std::u32string decode_utf8_text(std::string_view text);

// The pen advance between the previous character and the current one, both
// looked up in `font`: size / units_per_em * kern for a pair that the font's
// `kern` table holds, else nothing (0).
float kerning_step(const FontFace& font, char32_t previous, char32_t current, float size);

// A glyph's advance in pixels at `size`: units * (size / units_per_em).
float glyph_advance(const FontFace& font, std::uint32_t glyph, float size);

// The width of a run in one face at max(size, 1), grown a character at a
// time: measure_text_in_font is this sum, taken left to right, so a line
// being wrapped can be extended without measuring it again from its start.
class RunWidth {
 public:
  RunWidth(const FontFace& font, float size) : font_(&font), size_(text_size(size)) {}
  void add(char32_t c) {
    if (previous_) width_ += kerning_step(*font_, *previous_, c, size_);
    width_ += glyph_advance(*font_, font_->glyph_index(c), size_);
    previous_ = c;
  }
  void add(std::u32string_view run) {
    for (const char32_t c : run) add(c);
  }
  float width() const { return width_; }

 private:
  const FontFace* font_;
  float size_;
  float width_ = 0.0f;
  std::optional<char32_t> previous_;
};

// The width of a run in pixels at size max(size, 1): the sum of each
// character's advance in its own face (glyph 0's for a character the face
// lacks) and the kerning between neighbours. Line feeds are measured like any
// other character.
float measure_text(std::u32string_view text, float size, bool bold);
// The same with every character looked up in `font`.
float measure_text_in_font(const FontFace& font, std::u32string_view text, float size);

}  // namespace tessaryn
