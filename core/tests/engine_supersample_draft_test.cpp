// The supersampled canvas drawn ahead of export (SupersampleDraft) against
// the literal method (literal_supersample.hpp).

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "canvas_fixture.hpp"
#include "literal_supersample.hpp"
#include "tessaryn/canvas.hpp"
#include "tessaryn/codec.hpp"

namespace tessaryn {
namespace {

using fixtures::Commands;
using fixtures::literal_supersampled;
using fixtures::make_canvas;

// The export's pixels (decoded) or its error message.
std::string exported(const Canvas& canvas, std::uint32_t k, std::vector<std::uint8_t>& pixels) {
  auto bytes = canvas.export_image(ExportFormat::Png, std::nullopt, static_cast<std::uint8_t>(k));
  if (!bytes) return bytes.error().message;
  pixels = decode_image_bytes(*bytes).value().pixels;
  return "";
}

void expect_literal(const Canvas& canvas, std::uint32_t k) {
  std::vector<std::uint8_t> pixels;
  const std::string error = exported(canvas, k, pixels);
  auto literal = literal_supersampled(canvas, k);
  ASSERT_EQ(error, literal ? "" : literal.error().message);
  if (literal) {
    EXPECT_EQ(pixels, *literal);
  }
}

// One draw call of a seeded random mix: strokes, fills, blurs and moves,
// layers made and selected, now and then a grain.
Commands random_call(std::mt19937& rng, int call) {
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const char* colours[] = {"#ff0000", "#00ff80", "#0000ff", "#ffffff", "#101010"};
  Commands commands;
  const int count = 1 + pick(4);
  for (int i = 0; i < count; ++i) {
    switch (pick(8)) {
      case 0: commands.push_back(Fill{colours[pick(5)], static_cast<float>(pick(8)) / 7.0f}); break;
      case 1:
      case 2:
        commands.push_back(Stroke{fixtures::points({{static_cast<float>(pick(12)), static_cast<float>(pick(9))},
                                                    {static_cast<float>(pick(12)), static_cast<float>(pick(9))}}),
                                  Brush{.size = 1.0f + static_cast<float>(pick(4)), .color = colours[pick(5)]}});
        break;
      case 3: commands.push_back(Blur{0.5f + static_cast<float>(pick(4))}); break;
      case 4: commands.push_back(Translate{static_cast<float>(pick(5) - 2), static_cast<float>(pick(5) - 2)}); break;
      case 5: commands.push_back(LayerCreate{"l" + std::to_string(call) + "_" + std::to_string(i), 0.7f}); break;
      case 6: commands.push_back(LayerSelect{"base"}); break;
      default:
        if (pick(5) == 0) commands.push_back(SetPaperGrain{static_cast<PaperGrainType>(pick(5)), 0.5f});
        break;
    }
  }
  return commands;
}

// Draw calls with undo and redo between them; before each export a draft
// drawn ahead by a random number of commands (at times none, at times all)
// is handed to one canvas, and the large canvas it kept is lent back after.
// Both that canvas and a twin exporting without drafts give the literal
// method's pixels at every step.
TEST(SupersampleDraft, ExportsWithDraftsEqualTheLiteralMethod) {
  for (unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    Canvas with = make_canvas(12, 9, "#336699");
    Canvas without = make_canvas(12, 9, "#336699");
    SupersampleDraft draft(with, 2);
    for (int call = 0; call < 24; ++call) {
      SCOPED_TRACE(call);
      const int action = static_cast<int>(rng() % 6);
      if (action == 0) {
        const std::uint64_t steps = 1 + rng() % 2;
        ASSERT_TRUE(with.undo(steps));
        ASSERT_TRUE(without.undo(steps));
      } else if (action == 1) {
        ASSERT_TRUE(with.redo(1));
        ASSERT_TRUE(without.redo(1));
      } else {
        const Commands commands = random_call(rng, call);
        ASSERT_EQ(with.apply_commands(commands).has_value(), without.apply_commands(commands).has_value());
      }
      const CommandLog& history = with.history().command_history;
      if (!history.extends(draft.drawn())) draft = SupersampleDraft(with, 2);
      draft.extend(history, rng() % (history.size() + 2));
      if (rng() % 2 == 0) {
        draft = with.adopt_supersample(std::move(draft));
        expect_literal(with, 2);
        expect_literal(without, 2);
        SupersampleDraft lent = with.lend_supersample(2);
        if (!lent.empty()) draft = std::move(lent);
        if (draft.empty()) draft = SupersampleDraft(with, 2);
      }
    }
  }
}

// A replay that fails stops the draft for good (its layers may hold part of
// the failed command) and the export reports the literal method's error.
// While the kept large canvas is lent out, the canvas counts its bytes as if
// it were still kept, so the budgets answer alike.
TEST(SupersampleDraft, StopsAtAFailedCommandAndLentBytesStayCounted) {
  Canvas canvas = make_canvas(6, 4, "#ffffff");
  ASSERT_TRUE(canvas.apply_commands(Commands{Fill{"#ff0000", 0.5f}, LayerCreate{"top", 1.0f}}));
  SupersampleDraft draft(canvas, 2);
  EXPECT_TRUE(draft.extend(canvas.history().command_history, 10));
  EXPECT_EQ(draft.drawn().size(), 2u);

  const std::uint64_t before = canvas.held_pixel_bytes();
  draft = canvas.adopt_supersample(std::move(draft));
  EXPECT_TRUE(draft.empty());
  EXPECT_EQ(canvas.held_pixel_bytes(), before + 2 * 12 * 8 * 4);
  expect_literal(canvas, 2);
  const std::uint64_t kept = canvas.held_pixel_bytes();
  SupersampleDraft lent = canvas.lend_supersample(2);
  ASSERT_FALSE(lent.empty());
  EXPECT_EQ(canvas.held_pixel_bytes(), kept);
  EXPECT_TRUE(canvas.lend_supersample(2).empty());
  // Another factor or another start is not served.
  EXPECT_TRUE(canvas.lend_supersample(4).empty());
  const Canvas other = make_canvas(6, 4, "#000000");
  EXPECT_FALSE(lent.starts_like(other, 2));

  canvas.edit_recorded_commands().push_back(LayerSelect{"missing"});
  canvas.edit_recorded_commands().push_back(Fill{"#00ff00", 1.0f});
  EXPECT_FALSE(lent.extend(canvas.history().command_history, 10));
  EXPECT_TRUE(lent.stuck());
  EXPECT_FALSE(canvas.adopt_supersample(std::move(lent)).empty());
  expect_literal(canvas, 2);
}

}  // namespace
}  // namespace tessaryn
