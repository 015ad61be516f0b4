/*
 * Checks how a canvas starts out and how a store of canvases finds them. Creation is run with
 * several background strings: accepted ones fill the single layer with one colour, and refused
 * ones return an error message. A fresh canvas is then checked field by field, and its id against
 * the version-4 UUID text form. A missing active layer is checked against the internal lookup, the
 * store against exact-string keys, and the info summary against counting by alpha only.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "canvas_fixture.hpp"
#include "document/handlers.hpp"
#include "tessaryn/canvas.hpp"

namespace tessaryn {
namespace {

using fixtures::make_canvas;

TEST(CanvasCreate, Backgrounds) {
  struct Case {
    std::optional<std::string_view> background;
    // An empty `want` means creation must fail with exactly `error`.
    std::optional<Rgba> want;  // none: refused
    std::string error;
  };
  // Names match case-sensitively, so "Transparent" is refused. The '#' is optional for hex, and
  // the three-digit form doubles each digit: "#f80" gives ff, 88, 00 = 255, 136, 0, the same as
  // "ff8800". A bad hex digit surfaces the number parser's message instead of "invalid color".
  const Case cases[] = {
      {std::nullopt, Rgba{0, 0, 0, 0}, ""},
      {"transparent", Rgba{0, 0, 0, 0}, ""},
      {"#f80", Rgba{255, 136, 0, 255}, ""},
      {"ff8800", Rgba{255, 136, 0, 255}, ""},
      {"Transparent", std::nullopt, "invalid color: Transparent"},
      {"#transparent", std::nullopt, "invalid color: #transparent"},
      {"", std::nullopt, "invalid color: "},
      {"#ggg", std::nullopt, "invalid digit found in string"},
  };
  for (const Case& c : cases) {
    // `value_or` gives the no-background case a readable trace label.
    SCOPED_TRACE(std::string(c.background.value_or("(absent)")));
    auto canvas = Canvas::create(3, 2, 72, c.background);
    if (!c.want) {
      ASSERT_FALSE(canvas.has_value());
      EXPECT_EQ(canvas.error().message, c.error);
      continue;
    }
    ASSERT_TRUE(canvas.has_value());
    EXPECT_EQ(canvas->background_rgba(), *c.want);
    // The chosen background is kept in the history as well as on the canvas.
    EXPECT_EQ(canvas->history().background_rgba, *c.want);
    ASSERT_EQ(canvas->layers().size(), 1u);
    const auto& px = canvas->layers()[0].pixels();
    // 3 x 2 pixels at 4 bytes each is 24 bytes, every pixel set to the background.
    ASSERT_EQ(px.size(), 3u * 2 * 4);
    for (std::size_t i = 0; i < px.size(); i += 4) {
      EXPECT_EQ((Rgba{px[i], px[i + 1], px[i + 2], px[i + 3]}), *c.want);
    }
  }
}

TEST(CanvasCreate, FreshState) {
  Canvas canvas = make_canvas(4, 3);
  EXPECT_EQ(canvas.width(), 4u);
  EXPECT_EQ(canvas.height(), 3u);
  EXPECT_EQ(canvas.dpi(), 72u);
  // Revisions start at 1; one applied batch raises it to 2, as the store test below shows.
  EXPECT_EQ(canvas.revision(), 1u);
  ASSERT_EQ(canvas.layers().size(), 1u);
  EXPECT_EQ(canvas.layers()[0].name, "base");
  EXPECT_EQ(canvas.layers()[0].opacity, 1.0f);
  EXPECT_TRUE(canvas.layers()[0].visible);
  EXPECT_EQ(canvas.active_layer(), "base");
  EXPECT_EQ(canvas.history().active_layer, "base");
  EXPECT_TRUE(canvas.history().command_history.empty());
  EXPECT_EQ(canvas.history().surface, (SurfaceState{PaperGrainType::None, 0.0f}));
  EXPECT_TRUE(canvas.undo_stack().empty());
  EXPECT_TRUE(canvas.redo_stack().empty());
  EXPECT_EQ(canvas.paper_grain_map(), nullptr);
  EXPECT_EQ(canvas.paper_grain_intensity(), 0.0f);
}

TEST(CanvasCreate, IdIsAFreshVersion4Uuid) {
  const std::string a = make_canvas(1, 1).id();
  const std::string b = make_canvas(1, 1).id();
  EXPECT_NE(a, b);
  for (const std::string& id : {a, b}) {
    ASSERT_EQ(id.size(), 36u) << id;
    for (std::size_t i = 0; i < id.size(); ++i) {
      // Hyphens sit at 8, 13, 18 and 23 in the 8-4-4-4-12 layout. Position 14 holds the version
      // digit and 19 the variant digit.
      if (i == 8 || i == 13 || i == 18 || i == 23) {
        EXPECT_EQ(id[i], '-') << id;
      } else {
        EXPECT_TRUE(std::string_view("0123456789abcdef").contains(id[i])) << id;
      }
    }
    EXPECT_EQ(id[14], '4') << id;
    EXPECT_TRUE(std::string_view("89ab").contains(id[19])) << id;
  }
}

TEST(Canvas, ActiveLayerMissing) {
  Canvas canvas = make_canvas(2, 2);
  // Setting an unknown name is accepted; the failure shows only when the layer is looked up.
  canvas.set_active_layer("ghost");
  auto layer = CanvasInternals::active_layer_mut(canvas);
  ASSERT_FALSE(layer.has_value());
  EXPECT_EQ(layer.error().message, "layer not found: ghost");
}

TEST(CanvasStore, GetInsertRemoveByExactId) {
  CanvasStore store;
  auto missing = store.get("cmp_001");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message, "canvas not found: cmp_001");

  Canvas first = make_canvas(1, 1);
  first.set_id("cmp_001");
  Canvas second = make_canvas(2, 2);
  second.set_id("cmp_001");
  store.insert(std::move(first));
  // A second insert under the same id replaces the first: the size stays 1 and the width found is
  // the second canvas's 2.
  store.insert(std::move(second));
  EXPECT_EQ(store.size(), 1u);
  auto found = store.get("cmp_001");
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ((*found)->width(), 2u);

  // `get` hands back a pointer into the store, so a command applied through it changes the stored
  // canvas, and its revision goes from 1 to 2.
  ASSERT_TRUE((*found)->apply_commands(std::vector<DrawCommand>{ClearLayer{}}));
  EXPECT_EQ((*store.get("cmp_001"))->revision(), 2u);

  // Lookup and removal use the exact string: a case change, a trailing space and a prefix all
  // miss.
  for (const char* near : {"CMP_001", "cmp_001 ", "cmp_00"}) {
    SCOPED_TRACE(near);
    EXPECT_FALSE(store.get(near).has_value());
    EXPECT_FALSE(store.remove(near));
  }
  EXPECT_TRUE(store.remove("cmp_001"));
  EXPECT_FALSE(store.remove("cmp_001"));
  EXPECT_EQ(store.get("cmp_001").error().message, "canvas not found: cmp_001");
}

TEST(CanvasInfo, CountsAlphaOnly) {
  Canvas opaque = make_canvas(100, 50, "#000000");
  CanvasInfo info = opaque.info();
  // 100 x 50 opaque pixels make 5000. Bounds are inclusive min x, min y, max x, max y.
  EXPECT_EQ(info.layers[0].non_empty_pixels, 5000u);
  EXPECT_EQ(info.layers[0].bounds, (std::array<std::uint32_t, 4>{0, 0, 99, 49}));

  Canvas clear = make_canvas(8, 8);
  // Byte (5 * 8 + 3) * 4 + 3 is the alpha of pixel x = 3, y = 5, so the bounds collapse to that
  // one pixel.
  clear.edit_layer(0).mutable_pixels()[(5 * 8 + 3) * 4 + 3] = 1;
  clear.edit_layer(0).mutable_pixels()[(1 * 8 + 1) * 4 + 0] = 255;  // colour without alpha does not count
  info = clear.info();
  EXPECT_EQ(info.layers[0].non_empty_pixels, 1u);
  EXPECT_EQ(info.layers[0].bounds, (std::array<std::uint32_t, 4>{3, 5, 3, 5}));
}

}  // namespace
}  // namespace tessaryn
