// working_copy() against the literal method it stands for: writing the canvas
// file and reading it back.

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <vector>

#include "tessaryn/canvas.hpp"

namespace tessaryn {
namespace {

using Commands = std::vector<DrawCommand>;

void expect_same(const Canvas& fast, const Canvas& literal) {
  auto a = fast.to_bytes();
  auto b = literal.to_bytes();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, *b);  // header (history, surface, layers' names, opacities, visibility) and pixels
  EXPECT_EQ(fast.active_layer, literal.active_layer);
  EXPECT_EQ(fast.background_rgba, literal.background_rgba);
  EXPECT_EQ(fast.paper_grain_intensity, literal.paper_grain_intensity);
  ASSERT_EQ(fast.paper_grain_map() == nullptr, literal.paper_grain_map() == nullptr);
  if (fast.paper_grain_map()) {
    EXPECT_EQ(*fast.paper_grain_map(), *literal.paper_grain_map());
  }
  EXPECT_TRUE(fast.undo_stack.empty() && fast.redo_stack.empty());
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
    made->id = "cmp_003";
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

}  // namespace
}  // namespace tessaryn
