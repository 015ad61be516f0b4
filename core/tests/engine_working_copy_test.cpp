// working_copy() against the literal method it stands for: writing the canvas
// file and reading it back.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <limits>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "tessaryn/canvas.hpp"
#include "tessaryn/command_json.hpp"
#include "tessaryn/json.hpp"

namespace tessaryn {
namespace {

using Commands = std::vector<DrawCommand>;

void expect_same(const Canvas& fast, const Canvas& literal) {
  auto a = fast.to_bytes();
  auto b = literal.to_bytes();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, *b);  // header (history, surface, layers' names, opacities, visibility) and pixels
  EXPECT_EQ(fast.active_layer(), literal.active_layer());
  EXPECT_EQ(fast.background_rgba(), literal.background_rgba());
  EXPECT_EQ(fast.paper_grain_intensity(), literal.paper_grain_intensity());
  ASSERT_EQ(fast.paper_grain_map() == nullptr, literal.paper_grain_map() == nullptr);
  if (fast.paper_grain_map()) {
    EXPECT_EQ(*fast.paper_grain_map(), *literal.paper_grain_map());
  }
  EXPECT_TRUE(fast.undo_stack().empty() && fast.redo_stack().empty());
  EXPECT_EQ(fast.matches_replay(), literal.matches_replay());
}

TEST(WorkingCopy, EqualsWritingAndReadingTheCanvasFile) {
  struct Case {
    const char* name;
    std::function<void(Canvas&)> steps;
    bool in_memory;  // whether the shortcut applies
  };
  const float inf = std::numeric_limits<float>::infinity();
  const Case cases[] = {
      {"fresh", [](Canvas&) {}, true},
      {"layers and fills",
       [](Canvas& c) {
         (void)c.apply_commands(Commands{Fill{"#f80", 0.4f}, LayerCreate{"ink", 0.3f}, Fill{"#00f", 0.5f},
                                         LayerSetVisible{"base", false}, LayerSelect{"base"}, Diffuse{2, 1.0f}});
       },
       true},
      {"grain beyond 1 is recorded clamped live, raw when read back",
       [](Canvas& c) { (void)c.apply_commands(Commands{SetPaperGrain{PaperGrainType::Fine, 1.5f}, ClearLayer{}}); },
       true},
      {"grain none with an intensity",
       [](Canvas& c) { (void)c.apply_commands(Commands{SetPaperGrain{PaperGrainType::None, 0.7f}}); }, true},
      {"undo and redo",
       [](Canvas& c) {
         (void)c.apply_commands(Commands{Fill{"#123", 1.0f}, SetPaperGrain{PaperGrainType::Coarse, 2.0f},
                                         LayerCreate{"x", 1.0f}, Fill{"#456", 0.5f}});
         (void)c.undo(2);
         (void)c.redo(1);
         (void)c.apply_commands(Commands{Fill{"#789", 0.25f}});
       },
       true},
      {"after a failed command",
       [](Canvas& c) { (void)c.apply_commands(Commands{Fill{"#123", 1.0f}, LayerSelect{"none"}}); }, false},
      {"grain set after brush work",
       [](Canvas& c) {
         (void)c.apply_commands(Commands{SetPaperGrain{PaperGrainType::Fine, 1.0f}});
         (void)c.apply_commands(
             Commands{Stroke{{StrokePoint{1, 1, 1, std::nullopt}}, Brush{.size = 3, .color = "#000"}}});
         (void)c.apply_commands(Commands{SetPaperGrain{PaperGrainType::Coarse, 1.0f}});
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto made = Canvas::create(7, 5, 96, "#204060");
    ASSERT_TRUE(made);
    made->set_id("cmp_003");
    c.steps(*made);
    EXPECT_EQ(made->matches_replay(), c.in_memory);
    auto bytes = made->to_bytes();
    ASSERT_TRUE(bytes);
    auto literal = Canvas::from_bytes(*bytes);
    auto fast = made->working_copy();
    ASSERT_TRUE(literal) << literal.error().message;
    ASSERT_TRUE(fast) << fast.error().message;
    expect_same(*fast, *literal);
  }

  // A non-finite number cannot be written; both ways fail alike.
  auto canvas = Canvas::create(3, 3, 72, std::nullopt);
  ASSERT_TRUE(canvas);
  ASSERT_TRUE(canvas->apply_commands(Commands{LayerCreate{"a", inf}}));
  EXPECT_FALSE(canvas->matches_replay());
  auto fast = canvas->working_copy();
  auto literal = Canvas::from_bytes(*canvas->to_bytes());
  ASSERT_FALSE(fast.has_value());
  ASSERT_FALSE(literal.has_value());
  EXPECT_EQ(fast.error().message, literal.error().message);
}

// The canvas the literal method gives for `canvas`'s recorded state: written
// to the canvas file and read back, replayed from a blank layer.
void expect_literal(const Canvas& canvas) {
  auto bytes = canvas.to_bytes();
  ASSERT_TRUE(bytes);
  auto literal = Canvas::from_bytes(*bytes);
  ASSERT_TRUE(literal) << literal.error().message;
  ASSERT_EQ(canvas.layers().size(), literal->layers().size());
  for (std::size_t i = 0; i < canvas.layers().size(); ++i) {
    EXPECT_EQ(canvas.layers()[i].pixels(), literal->layers()[i].pixels()) << canvas.layers()[i].name;
  }
  // The command list's text is kept and extended between writes.
  Json list = Json::array();
  for (const DrawCommand* command : canvas.history().command_history.items()) {
    list.push_back(draw_command_to_json(*command));
  }
  EXPECT_EQ(canvas.recorded_commands_json(), json_compact(list));
  // The copy's file carries the compressed blocks kept with the shared pixels.
  auto copy = canvas.working_copy();
  ASSERT_TRUE(copy);
  EXPECT_EQ(*copy->to_bytes(), *literal->to_bytes());
  EXPECT_EQ(canvas.active_layer(), literal->active_layer());
  EXPECT_EQ(canvas.paper_grain_intensity(), literal->paper_grain_intensity());
  ASSERT_EQ(canvas.paper_grain_map() == nullptr, literal->paper_grain_map() == nullptr);
  if (canvas.paper_grain_map()) {
    EXPECT_EQ(*canvas.paper_grain_map(), *literal->paper_grain_map());
  }
}

// One draw call of a seeded random mix of 1 to `most` commands: fills,
// strokes through the grain, diffusion, whole-layer transforms, layers created
// and selected, grain changes and (now and then) a command that fails, which
// discards the whole call.
Commands random_call(std::mt19937& rng, int call, int most = 5) {
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const char* colours[] = {"#ff0000", "#00ff80", "#0000ff", "#ffffff", "#101010"};
  Commands commands;
  const int count = 1 + pick(most);
  for (int i = 0; i < count; ++i) {
    switch (pick(10)) {
      case 0: commands.push_back(Fill{colours[pick(5)], static_cast<float>(pick(8)) / 7.0f}); break;
      case 1:
      case 2: {
        std::vector<StrokePoint> points;
        for (int k = 0; k < 2 + pick(3); ++k) {
          points.push_back(StrokePoint{static_cast<float>(pick(12)), static_cast<float>(pick(9)), 1.0f, std::nullopt});
        }
        commands.push_back(Stroke{points, Brush{.size = 1.0f + static_cast<float>(pick(4)), .color = colours[pick(5)]}});
        break;
      }
      case 3: commands.push_back(Diffuse{1, 0.6f}); break;
      case 4: commands.push_back(LayerCreate{"layer" + std::to_string(call) + "_" + std::to_string(i), 0.7f}); break;
      case 5: commands.push_back(LayerSelect{"base"}); break;
      case 6:
        if (pick(4) == 0) commands.push_back(SetPaperGrain{static_cast<PaperGrainType>(pick(5)), pick(2) ? 0.4f : 1.5f});
        break;
      case 7:
        if (pick(6) == 0) commands.push_back(LayerSelect{"missing"});
        break;
      case 8: {
        const float turn = static_cast<float>(pick(360)), shift = static_cast<float>(pick(7)) - 3.0f;
        const DrawCommand transforms[] = {Rotate{std::nullopt, std::nullopt, turn}, Translate{shift, 2.0f},
                                          Translate{shift, 0.5f}, Scale{4.0f, 3.0f, 0.8f, std::nullopt},
                                          Flip{"vertical"}, Flip{"horizontal"}};
        commands.push_back(transforms[pick(6)]);
        break;
      }
      default: commands.push_back(ClearLayer{}); break;
    }
  }
  return commands;
}

// Draw calls as the server makes them (a working copy, the commands applied,
// the copy kept on success), with undo and redo between them and the canvas
// file written again and again: every state equals the literal method's.
// This runs the shared layers, the checkpoints carried across copies and
// draw calls (also those kept inside a call, after every command when their
// cost is zero), the compressed blocks kept with the pixels, and calls whose
// commands are moved into the history, long ones among them.
TEST(WorkingCopy, DrawCallsUndoRedoAndSavesEqualTheLiteralMethod) {
  struct Case {
    unsigned seed;
    std::chrono::nanoseconds checkpoint_cost;
    bool moved;    // the list handed over to be moved from, else copied from
    int most = 5;  // commands in one call at most
  };
  const Case cases[] = {{1, std::chrono::milliseconds(8), false},   {2, std::chrono::milliseconds(8), false},
                        {3, std::chrono::milliseconds(8), false},   {4, std::chrono::nanoseconds(0), false},
                        {5, std::chrono::nanoseconds(0), false},    {6, std::chrono::nanoseconds(0), false},
                        {7, std::chrono::nanoseconds(0), true},     {8, std::chrono::nanoseconds(0), true, 40},
                        {9, std::chrono::milliseconds(8), true, 40}};
  for (const auto& [seed, checkpoint_cost, moved, most] : cases) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    auto made = Canvas::create(12, 9, 72, "#336699");
    ASSERT_TRUE(made);
    Canvas stored = std::move(*made);
    stored.set_id("cmp_007");
    stored.set_checkpoint_cost(checkpoint_cost);
    for (int call = 0; call < 60; ++call) {
      SCOPED_TRACE(call);
      const bool in_memory = stored.matches_replay();
      auto before = stored.to_bytes();
      auto copy = stored.working_copy();
      ASSERT_TRUE(copy) << copy.error().message;
      if (in_memory) {
        for (std::size_t i = 0; i < stored.layers().size(); ++i) {
          EXPECT_TRUE(copy->layers()[i].shares_pixels_with(stored.layers()[i]));
        }
      }
      Commands commands = random_call(rng, call, most);
      const Commands given = commands;
      const bool applied = moved ? copy->apply_commands(std::move(commands)).has_value()
                                 : copy->apply_commands(std::span<const DrawCommand>(commands)).has_value();
      if (applied) {
        EXPECT_EQ(*stored.to_bytes(), *before);  // writing the copy left the stored canvas alone
        const Commands history = copy->history().command_history.to_vector();
        ASSERT_GE(history.size(), given.size());
        EXPECT_TRUE(std::equal(given.begin(), given.end(), history.end() - std::ssize(given)));
        stored = std::move(*copy);
      }
      if (call % 4 == 3) {
        ASSERT_TRUE(stored.undo(rng() % 30));
      }
      if (call % 6 == 5) {
        ASSERT_TRUE(stored.redo(rng() % 12));
      }
      // A live canvas that drew brush work under a grain set later differs
      // from its replay by design; its next working copy is the replay.
      if (stored.matches_replay()) expect_literal(stored);
    }
  }
}

// Supersampled exports along a session of draw calls, undo and redo, each
// against the same export of a canvas read back from the canvas file (which
// redraws the whole history): exports after more commands continue the kept
// large canvas, exports of the same list reuse its image.
TEST(WorkingCopy, SupersampledExportsEqualRedrawingTheWholeHistory) {
  std::mt19937 rng(11);
  auto made = Canvas::create(10, 8, 72, "#a0b0c0");
  ASSERT_TRUE(made);
  Canvas stored = std::move(*made);
  for (int call = 0; call < 24; ++call) {
    SCOPED_TRACE(call);
    auto copy = stored.working_copy();
    ASSERT_TRUE(copy);
    if (copy->apply_commands(random_call(rng, call))) stored = std::move(*copy);
    if (call % 5 == 4) {
      ASSERT_TRUE(stored.undo(1 + rng() % 6));
    }
    if (call % 7 == 6) {
      ASSERT_TRUE(stored.redo(1 + rng() % 3));
    }
    const std::uint8_t k = call % 3 == 2 ? 4 : 2;
    for (int again = 0; again < 2; ++again) {
      auto fast = stored.export_image(ExportFormat::Png, std::nullopt, k);
      auto literal = Canvas::from_bytes(*stored.to_bytes())->export_image(ExportFormat::Png, std::nullopt, k);
      ASSERT_EQ(fast.has_value(), literal.has_value());
      if (fast) {
        EXPECT_EQ(*fast, *literal);
      } else {
        EXPECT_EQ(fast.error().message, literal.error().message);
      }
    }
  }
}

}  // namespace
}  // namespace tessaryn
