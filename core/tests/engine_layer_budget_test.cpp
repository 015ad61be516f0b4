// The layer memory budgets: every way a canvas gains layer pixels is refused,
// before the allocation, once the canvas's own budget or the total one would
// be exceeded. Tiny canvases with budgets set to a few layers stand in for
// the real sizes (a 4 x 4 layer is 64 bytes).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "canvas_fixture.hpp"
#include "tessaryn/canvas.hpp"
#include "tessaryn/codec.hpp"

namespace tessaryn {
namespace {

using fixtures::Commands;
using fixtures::make_canvas;

constexpr std::uint64_t kLayer = 4 * 4 * 4;
const std::string kOwn128 = "layer memory limit: the layers of one composition may hold at most 128 bytes of pixels";
const std::string kOwn192 = "layer memory limit: the layers of one composition may hold at most 192 bytes of pixels";
const std::string kTotal = "layer memory limit: all canvases together may hold at most 4 GiB of layer pixels";

// A 4 x 4 canvas whose history made layers "a" and "b" over "base".
void set_held_elsewhere(Canvas& canvas, std::uint64_t bytes) {
  canvas.set_layer_budget(LayerBudget{canvas.layer_budget().own_limit, bytes});
}

Canvas three_layers() {
  Canvas canvas = make_canvas(4, 4, "#102030");
  EXPECT_TRUE(canvas.apply_commands(Commands{LayerCreate{"a", 1.0f}, LayerCreate{"b", 1.0f}}));
  return canvas;
}

TEST(LayerBudget, LayerCreateIsRefusedBeforeTheLayerIsMade) {
  struct Case {
    const char* what;
    LayerBudget budget;
    std::string name;
    std::string message;  // empty: the layer is made
  };
  const Case cases[] = {
      {"fourth layer beyond three", {3 * kLayer, 0}, "c", kOwn192},
      {"an existing name is reported first", {3 * kLayer, 0}, "a", "layer already exists: a"},
      {"room for a fourth", {4 * kLayer, 0}, "c", ""},
      {"the total counts what is held elsewhere",
       {kCompositionLayerBudgetBytes, kTotalLayerBudgetBytes - 4 * kLayer + 1},
       "c",
       kTotal},
      {"the total filled exactly", {kCompositionLayerBudgetBytes, kTotalLayerBudgetBytes - 4 * kLayer}, "c", ""},
      {"held elsewhere beyond the total", {kCompositionLayerBudgetBytes, ~std::uint64_t{0}}, "c", kTotal},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Canvas canvas = three_layers();
    canvas.set_layer_budget(c.budget);
    const std::uint64_t revision = canvas.revision();
    const auto result = canvas.apply_commands(Commands{LayerCreate{c.name, 1.0f}});
    if (c.message.empty()) {
      EXPECT_TRUE(result.has_value());
      EXPECT_EQ(canvas.layers().size(), 4u);
      continue;
    }
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, c.message);
    EXPECT_EQ(is_layer_budget_error(result.error()), c.message != "layer already exists: a");
    EXPECT_EQ(canvas.layers().size(), 3u);
    EXPECT_EQ(canvas.active_layer(), "b");
    EXPECT_EQ(canvas.revision(), revision);
  }
}

// Undo, redo and reading a canvas file rebuild the layers by replay; the
// replayed layer_create is held to the same budget.
TEST(LayerBudget, RebuildsAreHeldToTheBudget) {
  Canvas canvas = three_layers();
  canvas.set_layer_budget(LayerBudget{2 * kLayer, canvas.layer_budget().held_elsewhere});
  ASSERT_TRUE(canvas.undo(1));  // back to [a]: two layers fit
  EXPECT_EQ(canvas.layers().size(), 2u);
  const auto redone = canvas.redo(1);
  ASSERT_FALSE(redone.has_value());
  EXPECT_EQ(redone.error().message, kOwn128);
  EXPECT_EQ(canvas.layers().size(), 2u);

  const auto bytes = three_layers().to_bytes();
  ASSERT_TRUE(bytes);
  struct Case {
    const char* what;
    LayerBudget budget;
    std::string message;  // empty: read
  };
  const Case cases[] = {
      {"default budgets", {}, ""},
      {"two layers", {2 * kLayer, 0}, kOwn128},
      {"room for the base layer only", {kCompositionLayerBudgetBytes, kTotalLayerBudgetBytes - kLayer}, kTotal},
      {"no room for the base layer", {kCompositionLayerBudgetBytes, kTotalLayerBudgetBytes - kLayer + 1}, kTotal},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto read = Canvas::from_bytes(*bytes, c.budget);
    EXPECT_EQ(read ? std::string() : read.error().message, c.message);
  }
}

// A draw call's working copy lives beside the original: both count.
TEST(LayerBudget, WorkingCopyCountsTheOriginal) {
  for (const bool in_memory : {true, false}) {
    SCOPED_TRACE(in_memory ? "copied in memory" : "copied through the canvas file");
    Canvas canvas = three_layers();
    if (!in_memory) {
      ASSERT_FALSE(canvas.apply_commands(Commands{LayerSelect{"missing"}}));
    }
    ASSERT_EQ(canvas.matches_replay(), in_memory);
    set_held_elsewhere(canvas, kTotalLayerBudgetBytes - 6 * kLayer);
    auto copy = canvas.working_copy();
    ASSERT_TRUE(copy) << copy.error().message;
    EXPECT_EQ(copy->layer_budget().held_elsewhere, kTotalLayerBudgetBytes - 3 * kLayer);
    // The copy is full: it may not grow.
    EXPECT_EQ(copy->apply_commands(Commands{LayerCreate{"c", 1.0f}}).error().message, kTotal);

    set_held_elsewhere(canvas, canvas.layer_budget().held_elsewhere + 1);
    const auto refused = canvas.working_copy();
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message, kTotal);
  }
}

TEST(LayerBudget, StoreLookupCountsEveryOtherCanvas) {
  CanvasStore store;
  Canvas small = three_layers();
  small.set_id("small");
  Canvas large = make_canvas(8, 8);
  large.set_id("large");
  store.insert(std::move(small));
  store.insert(std::move(large));
  EXPECT_EQ(*store.held_pixel_bytes(), 3 * kLayer + 256);
  EXPECT_EQ(store.get("small").value()->layer_budget().held_elsewhere, 256u);
  EXPECT_EQ(store.get("large").value()->layer_budget().held_elsewhere, 3 * kLayer);
  EXPECT_TRUE(store.check_total_room(kTotalLayerBudgetBytes - *store.held_pixel_bytes()));
  EXPECT_EQ(store.check_total_room(kTotalLayerBudgetBytes - *store.held_pixel_bytes() + 1).error().message, kTotal);
}

// Canvases counted together: a buffer (and a kept supersampled canvas) that
// copies share counts once, a layer a write unshares counts twice, and
// a canvas whose replay waits counts at the most it will hold.
TEST(LayerBudget, CanvasesTogetherCountEachBufferOnce) {
  Canvas canvas = three_layers();
  ASSERT_TRUE(canvas.export_image(ExportFormat::Png, std::nullopt, 2));
  const std::uint64_t held = canvas.held_pixel_bytes();
  ASSERT_EQ(held, 3 * kLayer + 3 * 4 * kLayer);
  Canvas copy = canvas.working_copy().value();
  const Canvas* both[] = {&canvas, &copy};
  EXPECT_EQ(Canvas::held_pixel_bytes_together(both), held);
  // The fill writes the copy's layer "b": one buffer more.
  ASSERT_TRUE(copy.apply_commands(Commands{Fill{"#ff0000", 1.0f}}));
  EXPECT_EQ(Canvas::held_pixel_bytes_together(both), held + kLayer);
  Canvas waiting = Canvas::from_bytes_pending(canvas.to_bytes().value()).value();
  ASSERT_TRUE(waiting.replay_pending());
  const Canvas* with_waiting[] = {&canvas, &waiting};
  EXPECT_EQ(Canvas::held_pixel_bytes_together(with_waiting), held + waiting.held_pixel_bytes_at_most());
}

// The supersampling canvas is counted against the total before it is made:
// three layers at k = 2 take 3 x 1 KiB.
TEST(LayerBudget, SupersampledExportCountsAgainstTheTotal) {
  Canvas canvas = three_layers();
  set_held_elsewhere(canvas, kTotalLayerBudgetBytes - 3 * kLayer - 3 * 4 * kLayer);
  EXPECT_TRUE(canvas.export_image(ExportFormat::Png, std::nullopt, 2));
  set_held_elsewhere(canvas, canvas.layer_budget().held_elsewhere + 1);
  const auto refused = canvas.export_image(ExportFormat::Png, std::nullopt, 2);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message, kTotal);
  EXPECT_TRUE(canvas.export_image(ExportFormat::Png, std::nullopt, 1));
}

}  // namespace
}  // namespace tessaryn
