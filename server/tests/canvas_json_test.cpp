/*
 * Builds a 10×12 canvas, adds a layer "ink" at opacity 0.3, sets the alpha byte of two of its
 * pixels and hides it, then checks the exact compact JSON of the canvas info. The expected bounds
 * [2,1,7,9] are the smallest and largest x, then y, of pixels (2,9) and (7,1). Opacity 0.3f shows
 * as 0.30000001192092896 because the float is widened to a double.
 */
#include "canvas_json.hpp"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace tessaryn {
namespace {

TEST(CanvasInfo, JsonText) {
  auto canvas = Canvas::create(10, 12, 72, std::nullopt);
  ASSERT_TRUE(canvas);
  canvas->set_id("cmp_001");
  ASSERT_TRUE(canvas->apply_commands(std::vector<DrawCommand>{LayerCreate{"ink", 0.3f}}));
  Layer& ink = canvas->edit_layer(1);
  // In the RGBA pixel array of a 10-pixel-wide layer, (y * 10 + x) * 4 + 3 is the alpha byte of
  // pixel (x, y): pixel (2, 9) has its alpha at byte 371.
  for (auto [x, y] : {std::pair{2u, 9u}, std::pair{7u, 1u}}) ink.mutable_pixels()[(y * 10 + x) * 4 + 3] = 1;
  ink.visible = false;
  EXPECT_EQ(json_compact(canvas_info_to_json(canvas->info())),
            R"({"active_layer":"ink","command_count":1,"dpi":72,"height":12,"id":"cmp_001","layers":[)"
            R"({"bounds":null,"name":"base","non_empty_pixels":0,"opacity":1.0,"visible":true},)"
            R"({"bounds":[2,1,7,9],"name":"ink","non_empty_pixels":2,"opacity":0.30000001192092896,"visible":false}],)"
            R"("revision":2,"width":10})");
}

}  // namespace
}  // namespace tessaryn
