// The reading frame of drawing commands: forms, tags, key matching, value
// kinds, array lengths and which of several faults is reported.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "model_test_util.hpp"
#include "tessaryn/command_json.hpp"

namespace tessaryn {
namespace {

using testing::parse;
using testing::read_command;
using testing::read_command_error;

// Every accepted tag, in the order the reader lists them. Each unknown-variant message quotes the
// whole list, so adding, removing or reordering a command means editing this string.
const std::string kAllTags =
    "`layer_create`, `layer_select`, `layer_set_opacity`, `layer_set_visible`, `stroke`, `fill`, `erase`, "
    "`scatter`, `fill_path`, `path_stroke`, `path_shape`, `diffuse`, `set_paper_grain`, `image`, `clip_rect`, "
    "`clip_ellipse`, `clip_path`, `mask_image`, `mask_layer`, `text`, `text_box`, `rect`, `ellipse`, `line`, "
    "`arrow`, `polygon`, `bezier`, `gradient`, `shadow`, `blur`, `clear_layer`, `translate`, `rotate`, `scale`, "
    "`flip`, `smudge`";

// One input paired with the exact text `read_command_error` must return for it.
struct MessageCase {
  const char* input;
  std::string message;  // "ok" for a command that reads
};

// Runs each case in turn. SCOPED_TRACE prints the input with any failure, so one bad entry in a
// long list can be found.
void expect_messages(std::initializer_list<MessageCase> cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(read_command_error(c.input), c.message);
  }
}

// The top-level value must be an object or an array. Any other JSON kind fails on its type, with
// `frame` as the suffix. An object or array with no usable tag reports a missing `type`. Tags
// match exactly, so case and spaces count. In the array form the first element is the tag: `[3,
// 1]` offers the integer 3 where a variant identifier is expected.
TEST(CommandFrame, FormAndTag) {
  const std::string frame = ", expected internally tagged enum DrawCommand";
  expect_messages({
      {"null", "invalid type: null" + frame},
      {"true", "invalid type: boolean `true`" + frame},
      {"7", "invalid type: integer `7`" + frame},
      {"-5", "invalid type: integer `-5`" + frame},
      {"1.5", "invalid type: floating point `1.5`" + frame},
      {R"("rect")", R"(invalid type: string "rect")" + frame},
      {"{}", "missing field `type`"},
      {"[]", "missing field `type`"},
      {R"({"Type": "blur", "radius": 1})", "missing field `type`"},
      {R"({"layer": "a"})", "missing field `type`"},
      {R"({"type": null})", "invalid type: null, expected variant identifier"},
      {R"({"type": ["rect"]})", "invalid type: sequence, expected variant identifier"},
      {R"({"type": 5})", "invalid type: integer `5`, expected variant identifier"},
      {R"([3, 1])", "invalid type: integer `3`, expected variant identifier"},
      {R"({"type": "Rect"})", "unknown variant `Rect`, expected one of " + kAllTags},
      {R"({"type": " rect"})", "unknown variant ` rect`, expected one of " + kAllTags},
      {R"(["Fill", "#fff"])", "unknown variant `Fill`, expected one of " + kAllTags},
      // The tag is judged before any body value, whatever the key order.
      {R"({"a": "x", "radius": "x", "type": "bogus"})", "unknown variant `bogus`, expected one of " + kAllTags},
      {R"({"a": 1, "type": 7})", "invalid type: integer `7`, expected variant identifier"},
      // A repeated key keeps its last value.
      {R"({"type": "blur", "type": "flip", "direction": "vertical"})", "ok"},
  });
}

// Objects with named keys. Unknown keys are ignored, including case variants of real keys such as
// `Layer` and values of any depth, as the first case shows. Optional fields may be absent, but
// when present they must be of the right kind: an explicit null is refused, never taken as absent.
TEST(CommandFrame, ObjectBody) {
  expect_messages({
      {R"({"type": "layer_select", "layer": "a", "Layer": 1, "extra": {"x": []}})", "ok"},
      {R"({"type": "layer_select", "name": "bg"})", "missing field `layer`"},
      {R"({"type": "layer_create", "opacity": 0.5})", "missing field `name`"},
      {R"({"type": "layer_create", "name": "a", "opacity": null})", "invalid type: null, expected f32"},
      {R"({"type": "layer_set_opacity"})", "missing field `layer`"},
      {R"({"type": "layer_set_opacity", "layer": "bg"})", "missing field `opacity`"},
      // A bad value beats a missing field; of two bad values the first key in byte order wins.
      {R"({"type": "layer_set_opacity", "opacity": "0.5"})", R"(invalid type: string "0.5", expected f32)"},
      {R"({"type": "layer_set_opacity", "opacity": "x", "layer": 5})", "invalid type: integer `5`, expected a string"},
      {R"({"type": "rect", "x": "a", "width": "w"})", R"(invalid type: string "w", expected f32)"},
      {R"({"type": "line", "x1": "a", "y1": 0, "x2": 1, "y2": 1, "color": 5})",
       "invalid type: integer `5`, expected a string"},
      {R"({"type": "scatter", "cx": "a", "cy": 0, "rx": 1, "ry": 1, "count": 1, "brush": 5})",
       "invalid type: integer `5`, expected struct Brush"},
      {R"({"type": "stroke", "points": [[10]], "brush": {"color": "#000"}})", "missing field `size`"},
      // Missing fields are named in declaration order.
      {R"({"type": "polygon"})", "missing field `cx`"},
      {R"({"type": "polygon", "cx": 100, "cy": 100, "radius": 50, "sides": 6})", "missing field `r`"},
      {R"({"type": "gradient", "x1": 0, "y1": 0, "color_start": "#fff", "color_end": "#000"})",
       "missing field `gradient_type`"},
      {R"({"type": "text_box", "x": 0, "y": 0, "width": 200, "text": "t", "font_size": 16, "color": "#000"})",
       "missing field `height`"},
      {R"({"type": "rect", "X": 0, "y": 0, "width": 1, "height": 1})", "missing field `x`"},
      {R"({"type": "clear_layer", "layer": "bg", "x": [1, 2]})", "ok"},
      {R"({"type": "shadow", "color": null})", "invalid type: null, expected a string"},
      {R"({"type": "text", "x": 0, "y": 0, "text": "a", "font_size": 9, "color": "#000", "font_weight": null})",
       "invalid type: null, expected a string"},
      {R"({"type": "set_paper_grain", "grain": "Canvas"})",
       "unknown variant `Canvas`, expected one of `none`, `fine`, `medium`, `coarse`, `canvas`"},
      {R"({"type": "set_paper_grain", "Grain": "fine"})", "missing field `grain`"},
      {R"({"type": "set_paper_grain", "grain": {"fine": {}}})", "ok"},
      {R"({"type": "image", "x": 0, "y": 0, "width": 100, "height": 100})", "missing field `data`"},
  });
}

// The positional form fills fields in declaration order after the tag, and trailing optional
// fields may be left off. Lengths count from the first field, not the tag, so `["layer_create"]`
// has length 0. The "with N elements" figure counts the fields.
TEST(CommandFrame, ArrayBody) {
  expect_messages({
      {R"(["layer_create", "a"])", "ok"},
      {R"(["layer_create"])", "invalid length 0, expected struct variant DrawCommand::LayerCreate with 2 elements"},
      {R"(["layer_create", "a", 0.5, 1])", "invalid length 3, expected 2 elements in sequence"},
      {R"(["layer_select"])", "invalid length 0, expected struct variant DrawCommand::LayerSelect with 1 element"},
      {R"(["layer_select", "bg", "fg"])", "invalid length 2, expected 1 element in sequence"},
      {R"(["layer_set_visible", "bg"])",
       "invalid length 1, expected struct variant DrawCommand::LayerSetVisible with 2 elements"},
      {R"(["clear_layer"])", "ok"},
      {R"(["clear_layer", 1])", "invalid length 1, expected 0 elements in sequence"},
      // The number is the position of the first missing required field.
      {R"(["rotate", 45])", "invalid length 2, expected struct variant DrawCommand::Rotate with 3 elements"},
      {R"(["rotate"])", "invalid length 2, expected struct variant DrawCommand::Rotate with 3 elements"},
      {R"(["rotate", null, null, 45])", "ok"},
      {R"(["rotate", 1, 2, 45, 0])", "invalid length 4, expected 3 elements in sequence"},
      {R"(["line", 0, 0, 100, 100])", "invalid length 5, expected struct variant DrawCommand::Line with 7 elements"},
      {R"(["gradient", "linear", 0, 0])",
       "invalid length 6, expected struct variant DrawCommand::Gradient with 9 elements"},
      {R"(["gradient", "linear", 0, 0, "#ff0000", "#0000ff"])", R"(invalid type: string "#ff0000", expected f32)"},
      {R"(["scatter", 100, 100, 50, 50, 20, 7, {"size": 3, "color": "#000"}])",
       "invalid type: integer `7`, expected struct Brush"},
      {R"(["rect", 0, 0, 100, 50, null])", "invalid type: null, expected f32"},
      // Surplus elements are counted only after every field has read.
      {R"(["blur", "x", 1])", R"(invalid type: string "x", expected f32)"},
      {R"(["blur", 4, 5])", "invalid length 2, expected 1 element in sequence"},
      {R"(["shadow", 4, 4, 8, "#000000", 0.5, 1])", "invalid length 6, expected 5 elements in sequence"},
  });
}

// The `diffuse` lambda checks an unsigned 32-bit field. 4294967295 is the largest value that fits,
// and one more is refused. An integer that does not fit, such as -1, is an "invalid value". Any
// float, even 3.0, is an "invalid type". The message writes 1e20 back as `1e+20`.
TEST(CommandFrame, ValueKinds) {
  const auto diffuse = [](const char* steps) {
    return read_command_error(std::string(R"({"type": "diffuse", "steps": )") + steps + "}");
  };
  EXPECT_EQ(diffuse("4294967295"), "ok");
  EXPECT_EQ(diffuse("0"), "ok");
  EXPECT_EQ(diffuse("4294967296"), "invalid value: integer `4294967296`, expected u32");
  EXPECT_EQ(diffuse("-1"), "invalid value: integer `-1`, expected u32");
  EXPECT_EQ(diffuse("3.0"), "invalid type: floating point `3.0`, expected u32");
  EXPECT_EQ(diffuse("1e20"), "invalid type: floating point `1e+20`, expected u32");
  EXPECT_EQ(diffuse(R"("3")"), R"(invalid type: string "3", expected u32)");
  EXPECT_EQ(diffuse("null"), "invalid type: null, expected u32");

  expect_messages({
      {R"({"type": "layer_set_visible", "layer": "bg", "visible": 0})",
       "invalid type: integer `0`, expected a boolean"},
      {R"({"type": "layer_set_visible", "layer": "bg", "visible": "false"})",
       R"(invalid type: string "false", expected a boolean)"},
      {R"({"type": "flip", "direction": true})", "invalid type: boolean `true`, expected a string"},
      {R"({"type": "clip_path", "vertices": {}})", "invalid type: map, expected a sequence"},
      {R"({"type": "clip_path", "vertices": null})", "invalid type: null, expected a sequence"},
      {R"({"type": "path_shape", "segments": {}})", "invalid type: map, expected a sequence"},
      {R"({"type": "stroke", "points": [{"x": 0, "y": 0}], "brush": {"size": 5, "color": "#000"}})",
       "invalid type: map, expected a sequence"},
      {R"({"type": "stroke", "points": [], "brush": null})", "invalid type: null, expected struct Brush"},
  });

  // f32 fields are narrowed from the JSON number rather than range-checked. Beyond the float
  // range, 1e39 becomes infinity. 16777217 is 2^24 + 1, which has no float, so it rounds to
  // 16777216. Both written forms of negative zero keep their sign.
  const auto opacity = [](const char* number) {
    auto command = read_command(std::string(R"({"type": "fill", "color": "#000", "opacity": )") + number + "}");
    return std::get<Fill>(command).opacity;
  };
  EXPECT_EQ(opacity("1e39"), INFINITY);
  EXPECT_EQ(opacity("-1e39"), -INFINITY);
  EXPECT_EQ(opacity("16777217"), 16777216.0f);
  EXPECT_EQ(opacity("0.1"), 0.1f);
  EXPECT_TRUE(std::signbit(opacity("-0.0")));
  EXPECT_TRUE(std::signbit(opacity("-0")));
}

// Each input must read to exactly the listed command. Fields not named in a designated initializer
// keep their struct defaults, and a positional null leaves its slot at the default.
TEST(CommandFrame, ReadValues) {
  struct Case {
    const char* input;
    DrawCommand expected;
  };
  // Values are not checked for meaning. An opacity of 2 is kept. The seventh positional element of
  // `text` lands in font_weight even when it reads "center", because position alone decides the
  // field.
  const Case cases[] = {
      {R"({"type": "layer_create", "name": "bg"})", LayerCreate{.name = "bg"}},
      {R"({"type": "layer_create", "name": "bg", "opacity": 2})", LayerCreate{.name = "bg", .opacity = 2}},
      {R"(["layer_create", "sketch", 0.4])", LayerCreate{.name = "sketch", .opacity = 0.4f}},
      {R"({"layer": "bg", "type": "layer_select"})", LayerSelect{.layer = "bg"}},
      {R"(["layer_set_visible", "bg", false])", LayerSetVisible{.layer = "bg", .visible = false}},
      {R"({"type": "blur", "type": "flip", "direction": "vertical"})", Flip{.direction = "vertical"}},
      {R"({"type": "blur", "size": 3, "radius": 2})", Blur{.radius = 2}},
      {R"(["rotate", null, null, 45])", Rotate{.angle = 45}},
      {R"({"type": "rotate", "angle": 90, "cx": 0})", Rotate{.cx = 0.0f, .angle = 90}},
      {R"(["scale", 10, 20, 2])", Scale{.cx = 10.0f, .cy = 20.0f, .sx = 2}},
      {R"(["scale", null, null, 2, null])", Scale{.sx = 2}},
      {R"({"type": "translate", "dx": 1, "dy": 2, "angle": 30})", Translate{.dx = 1, .dy = 2}},
      {R"(["fill", "#ffffff"])", Fill{.color = "#ffffff"}},
      {R"(["smudge", [[0, 0]], 10])", Smudge{.points = {StrokePoint{}}, .size = 10}},
      {R"({"type": "erase", "points": [[0, 0], [10, 10, 0.5]], "size": 10})",
       Erase{.points = {StrokePoint{}, StrokePoint{.x = 10, .y = 10, .pressure = 0.5f}}, .size = 10}},
      {R"(["scatter", 100, 100, 50, 50, 20, {"size": 3, "color": "#000"}, 7])",
       Scatter{
           .cx = 100, .cy = 100, .rx = 50, .ry = 50, .count = 20, .brush = {.size = 3, .color = "#000"}, .seed = 7}},
      {R"(["path_shape", [], "#000"])", PathShape{.fill = "#000"}},
      {R"(["text", 10, 20, "Hi", 16, "#000", "center"])",
       Text{.x = 10, .y = 20, .text = "Hi", .font_size = 16, .color = "#000", .font_weight = "center"}},
      {R"(["text_box", 0, 0, 200, 100, "Wrapped", 16, "#000", "bold", "right", null, 0.5])",
       TextBox{.width = 200,
               .height = 100,
               .text = "Wrapped",
               .font_size = 16,
               .color = "#000",
               .font_weight = "bold",
               .align = "right",
               .opacity = 0.5f}},
      {R"({"type": "text_box", "x": 0, "y": 0, "width": 1, "height": 1, "text": "", "font_size": 9, "color": "c",
           "line_height": null})",
       TextBox{.width = 1, .height = 1, .font_size = 9, .color = "c"}},
      {R"(["rect", 0, 0, 100, 50, 4, null, "#000"])", Rect{.width = 100, .height = 50, .radius = 4, .stroke = "#000"}},
      {R"({"type": "arrow", "x1": 0, "y1": 0, "x2": 100, "y2": 0, "color": "#000", "head_size": 12})",
       Arrow{.x2 = 100, .color = "#000", .head_size = 12.0f}},
      {R"(["polygon", 100, 100, 50, 6])", Polygon{.cx = 100, .cy = 100, .r = 50, .sides = 6}},
      {R"(["gradient", "linear", 0, 0, 100, 100, 0, "#ff0000", "#0000ff"])",
       Gradient{.gradient_type = "linear", .x2 = 100, .y2 = 100, .color_start = "#ff0000", .color_end = "#0000ff"}},
      {R"({"type": "shadow"})", Shadow{}},
      {R"(["shadow", 4, 4])", Shadow{.offset_x = 4, .offset_y = 4}},
      {R"(["set_paper_grain", "coarse"])", SetPaperGrain{.grain = PaperGrainType::Coarse}},
      {R"({"type": "image", "x": 0, "y": 0, "width": 100, "height": 100, "data": "", "asset_id": "ast_001"})",
       Image{.width = 100, .height = 100}},
      {R"(["mask_layer", "shape", true])", MaskLayer{.layer = "shape", .invert = true}},
      {R"(["clip_rect", 10, 10, 80, 80])", ClipRect{.x = 10, .y = 10, .width = 80, .height = 80}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(read_command(c.input), c.expected);
  }
  // Both forms of one command read alike.
  EXPECT_EQ(read_command(R"(["path_stroke", [["move_to", 5, 5], ["line_to", 60, 40]], ["round", 4, 1, 1, "#000"]])"),
            read_command(R"({"type": "path_stroke", "segments": [{"type": "move_to", "x": 5, "y": 5},
                             {"type": "line_to", "x": 60, "y": 40}], "brush": {"size": 4, "color": "#000"}})"));
}

// Keys match byte for byte: near misses are skipped like any unknown key.
TEST(CommandFrame, KeyMatching) {
  // Each case lists a misspelled or miscased key beside the real fields. The expected command
  // shows that the near-miss key left its field at the default.
  struct Case {
    const char* input;
    DrawCommand expected;
  };
  const Case cases[] = {
      {R"({"type": "rect", "x": 0, "y": 0, "width": 1, "height": 1, "stroke_width": 3})",
       Rect{.width = 1, .height = 1, .stroke_width = 3}},
      {R"({"type": "rect", "x": 0, "y": 0, "width": 1, "height": 1, "strokeWidth": 3, "Stroke_width": 3,
           "stroke_width ": 3, "": 3, "color": "#f00", "Fill": "#f00"})",
       Rect{.width = 1, .height = 1}},
      {R"({"type": "ellipse", "cx": 1, "cy": 2, "rx": 3, "ry": 4, "r": 9})",
       Ellipse{.cx = 1, .cy = 2, .rx = 3, .ry = 4}},
      {R"({"type": "polygon", "cx": 1, "cy": 2, "r": 9, "sides": 5, "radius": 7})",
       Polygon{.cx = 1, .cy = 2, .r = 9, .sides = 5}},
      {R"({"type": "set_paper_grain", "grain": "fine", "paper_grain": "coarse", "Intensity": 0.9})",
       SetPaperGrain{.grain = PaperGrainType::Fine}},
      {R"({"type": "fill", "color": "#000", "Opacity": 0.2})", Fill{.color = "#000"}},
      {R"({"type": "erase", "points": [], "size": 2, "radius": 5})", Erase{.size = 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(read_command(c.input), c.expected);
  }
}

// A list is read element by element. The first element that fails ends the read, and its message
// is returned unchanged, with no index. An empty array is a valid, empty list.
TEST(CommandFrame, CommandLists) {
  auto list = draw_commands_from_json(parse(R"([{"type": "clear_layer"}, ["blur", 2]])"));
  ASSERT_TRUE(list);
  // Mixed forms in one list read alike: an object and then a positional array.
  EXPECT_EQ(*list, (std::vector<DrawCommand>{ClearLayer{}, Blur{.radius = 2}}));
  EXPECT_EQ(testing::outcome(draw_commands_from_json(parse(R"([{"type": "clear_layer"}, 5])"))),
            "invalid type: integer `5`, expected internally tagged enum DrawCommand");
  // A list must be an array. An object is refused as a whole, even an empty one.
  EXPECT_EQ(testing::outcome(draw_commands_from_json(parse("{}"))), "invalid type: map, expected a sequence");
  EXPECT_EQ(testing::outcome(draw_commands_from_json(parse("[]"))), "ok");
}

// Hostile nesting: readers never descend into values they skip or refuse.
TEST(CommandFrame, DeepNestingIsAnErrorNotACrash) {
  // Built in code (the parser refuses such depth); moved, never copied.
  const auto deep = [] {
    // Starts from an empty array and wraps it 20000 times, so the innermost value is `[]`. Moving
    // each level into its parent keeps building linear in time.
    Json value = Json::array();
    for (int i = 0; i < 20000; ++i) value = Json::array({std::move(value)});
    return value;
  };
  // The deep tree sits under an unknown key that is skipped. Success here shows skipping does not
  // walk the tree.
  Json skipped = {{"type", "blur"}, {"radius", 1}};
  skipped["note"] = deep();
  EXPECT_TRUE(draw_command_from_json(std::move(skipped)));
  // Here the deep tree is the value of a real field. The refusal is judged from its outer kind, a
  // sequence, without walking the levels below.
  Json refused = {{"type", "blur"}};
  refused["radius"] = deep();
  EXPECT_EQ(testing::outcome(draw_command_from_json(std::move(refused))), "invalid type: sequence, expected f32");
  // Read as the array form, the first element is itself an array, so the tag check fails at once.
  EXPECT_EQ(testing::outcome(draw_command_from_json(deep())), "invalid type: sequence, expected variant identifier");
  // The brackets balance, so the parser's refusal comes from depth, not from bad syntax.
  EXPECT_FALSE(parse_json(std::string(100000, '[') + std::string(100000, ']')));
}

}  // namespace
}  // namespace tessaryn
