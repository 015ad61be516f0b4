// The text commands: text draws one run at a point; text_box wraps a text
// into the lines of a box and draws those that fit its height.

#include "text/text_layout.hpp"

#include <cmath>

#include "document/handlers.hpp"
#include "tessaryn/convert.hpp"
#include "text/draw_text.hpp"

namespace tessaryn {

namespace {

// The default distance between baselines, in em.
constexpr float kDefaultLineHeight = 1.25f;

std::vector<std::u32string_view> split_words(std::u32string_view paragraph) {
  std::vector<std::u32string_view> words;
  std::size_t i = 0;
  while (i < paragraph.size()) {
    while (i < paragraph.size() && is_white_space(paragraph[i])) ++i;
    const std::size_t start = i;
    while (i < paragraph.size() && !is_white_space(paragraph[i])) ++i;
    if (i > start) words.push_back(paragraph.substr(start, i - start));
  }
  return words;
}

}  // namespace

std::vector<std::u32string> wrap_text_lines(std::u32string_view text, const FontFace& wrap_font, float font_size,
                                            float wrap_width) {
  std::vector<std::u32string> lines;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = std::min(text.find(U'\n', start), text.size());
    const std::u32string_view paragraph = text.substr(start, end - start);
    std::u32string line;
    RunWidth line_width(wrap_font, font_size);
    for (const std::u32string_view word : split_words(paragraph)) {
      RunWidth candidate_width = line_width;
      if (!line.empty()) candidate_width.add(U' ');
      candidate_width.add(word);
      if (wrap_width >= candidate_width.width() || line.empty()) {
        if (!line.empty()) line += U' ';
        line += word;
        line_width = candidate_width;
        continue;
      }
      lines.push_back(std::move(line));
      line = std::u32string(word);
      line_width = RunWidth(wrap_font, font_size);
      line_width.add(word);
      // Each pass ends a piece at the latest before the line's last character,
      // so the line shrinks until it fits or is one character.
      while (line_width.width() > wrap_width && line.size() >= 2) {
        std::u32string piece;
        RunWidth piece_width(wrap_font, font_size);
        for (const char32_t ch : line) {
          RunWidth longer = piece_width;
          longer.add(ch);
          if (!piece.empty() && longer.width() > wrap_width) {
            lines.push_back(std::move(piece));
            piece = std::u32string(1, ch);
            piece_width = RunWidth(wrap_font, font_size);
            piece_width.add(ch);
          } else {
            piece += ch;
            piece_width = longer;
          }
        }
        if (piece == line) break;
        line = std::move(piece);
        line_width = piece_width;
      }
    }
    lines.push_back(std::move(line));
    if (end == text.size()) break;
    start = end + 1;
  }
  return lines;
}

Result<void> handle(Canvas& canvas, const Text& command) {
  return draw_text(canvas, command.x, command.y, decode_utf8_text(command.text), command.font_size, command.color,
                   command.font_weight, command.align, command.opacity);
}

Result<void> handle(Canvas& canvas, const TextBox& command) {
  const FontSet& fonts = font_set();
  const bool bold = is_bold(command.font_weight);
  const FontFace& wrap_font = bold ? fonts.bold : fonts.regular;
  const float font_size = command.font_size;
  // fmaxf: a NaN line height or width falls back to the font size.
  const float line_step = std::fmaxf(font_size, command.line_height.value_or(kDefaultLineHeight * font_size));
  const std::uint64_t line_limit = std::max<std::uint64_t>(trunc_sat<std::uint64_t>(std::floor(command.height / line_step)), 1);
  const float wrap_width = std::fmaxf(command.width, font_size);

  const std::u32string text = decode_utf8_text(command.text);
  const std::vector<std::u32string> lines = wrap_text_lines(text, wrap_font, font_size, wrap_width);

  for (std::uint64_t l = 0; l < line_limit && l < lines.size(); ++l) {
    const float baseline = static_cast<float>(l) * line_step + (command.y + font_size);
    if (baseline > command.y + command.height) break;
    const std::u32string& line = lines[l];
    const float slack = std::fmaxf(command.width - measure_text(line, font_size, bold), 0.0f);
    float line_x = command.x;
    if (command.align == "right") {
      line_x = command.x + slack;
    } else if (command.align == "center") {
      line_x = command.x + slack * 0.5f;
    }
    auto drawn = draw_text(canvas, line_x, baseline, line, font_size, command.color, command.font_weight, "left",
                           command.opacity);
    if (!drawn) return drawn;
  }
  return {};
}

bool check(ReplayProbe& probe, const Text& command) {
  return parse_color(command.color) && probe.has_active_layer();
}

// Whether a line is drawn at all is not worked out: the check asks for what
// drawing one needs.
bool check(ReplayProbe& probe, const TextBox& command) {
  return parse_color(command.color) && probe.has_active_layer();
}

}  // namespace tessaryn
