// Colour text, enumerations, brush, stroke points, path segments and the
// surface record: their readers, messages and written forms; path commands
// read straight from their text.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <variant>

#include "model_test_util.hpp"
#include "tessaryn/command_json.hpp"

namespace tessaryn {
namespace {

using testing::outcome;
using testing::parse;

// `parse_color` strips every leading '#'. The remaining byte count then decides the outcome: 3 or
// 6 bytes are read as hex digits, and any other length gives "invalid color". The short form
// doubles each digit, so #f80 gives ff, 88 and 00, which is 255, 136, 0.
TEST(ColorText, Table) {
  const std::string digit = "invalid digit found in string";
  struct Case {
    std::string text;
    Rgb rgb;
    std::string error;  // empty for a colour
  };
  const Case cases[] = {
      {"#ff0000", {255, 0, 0}, ""},
      {"#f00", {255, 0, 0}, ""},
      {"#000", {0, 0, 0}, ""},
      {"#0000ff", {0, 0, 255}, ""},
      {"ff0000", {255, 0, 0}, ""},
      {"##ff0000", {255, 0, 0}, ""},
      {"#1a2B3c", {26, 43, 60}, ""},
      {"#AbC", {170, 187, 204}, ""},
      {"#f80", {255, 136, 0}, ""},
      // '+' may open a long-form pair, never close one nor stand in the short form.
      {"#+a+b+c", {10, 11, 12}, ""},
      {"#+1f0+0", {1, 240, 0}, ""},
      {"#1+f000", {}, digit},
      {"#+ab", {}, digit},
      {"#a+b", {}, digit},
      {"#++0000", {}, digit},
      {"", {}, "invalid color: "},
      {"#", {}, "invalid color: #"},
      {"###", {}, "invalid color: ###"},
      {"#abcd", {}, "invalid color: #abcd"},
      {"#abcde", {}, "invalid color: #abcde"},
      {"#aabbccdd", {}, "invalid color: #aabbccdd"},
      {"#ff0000 ", {}, "invalid color: #ff0000 "},
      {"#f00   ", {}, digit},
      {"#ab#cde", {}, digit},
      {"#a#c", {}, digit},
      {"#ab#cd", {}, "invalid color: #ab#cd"},
      {"#\xc3\xa9"
       "0",
       {},
       digit},                                        // 3 bytes, one character outside ASCII
      {"#\xc3\xa9", {}, "invalid color: #\xc3\xa9"},  // 2 bytes
      {"ggg", {}, digit},
      {"#12345z", {}, digit},
      {"#-10000", {}, digit},
      {"#f-0", {}, digit},
      {"transparent", {}, "invalid color: transparent"},
  };
  // On success the colour must match exactly. On failure `outcome` gives the message, which is
  // compared whole, the offending text included.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto rgb = parse_color(c.text);
    if (c.error.empty()) {
      ASSERT_TRUE(rgb) << rgb.error().message;
      EXPECT_EQ(*rgb, c.rgb);
    } else {
      EXPECT_EQ(outcome(rgb), c.error);
    }
  }
}

// Names in declaration order, as quoted in unknown-variant messages for blend modes and paper
// grains.
const std::string kBlendNames =
    "one of `normal`, `multiply`, `screen`, `overlay`, `soft_light`, `color_dodge`, `color_burn`";
const std::string kGrainNames = "one of `none`, `fine`, `medium`, `coarse`, `canvas`";

// An enumeration is read either from its name or from a map with exactly one key. That key's value
// must be null or an empty map. The key count is checked before any name, so two keys fail even
// when one is valid. With a single key the name is checked before its value: `{"bogus": 5}`
// reports the name.
TEST(Enumerations, NamesAndSingleKeyObjects) {
  struct Case {
    const char* value;
    std::string result;  // the variant's name, or the message
  };
  const Case cases[] = {
      {R"("multiply")", "multiply"},
      {R"({"screen": null})", "screen"},
      {R"({"screen": {}})", "screen"},
      {R"("Multiply")", "unknown variant `Multiply`, expected " + kBlendNames},
      {R"("soft-light")", "unknown variant `soft-light`, expected " + kBlendNames},
      {R"(" normal")", "unknown variant ` normal`, expected " + kBlendNames},
      {R"({"screen": 0})", "invalid type: integer `0`, expected unit"},
      {R"({"screen": []})", "invalid type: sequence, expected unit"},
      {R"({"screen": {"a": 1}})", "invalid type: map, expected unit"},
      {R"({})", "invalid value: map, expected map with a single key"},
      {R"({"normal": null, "screen": null})", "invalid value: map, expected map with a single key"},
      {R"({"bogus": null, "normal": null})", "invalid value: map, expected map with a single key"},
      {R"({"bogus": 5})", "unknown variant `bogus`, expected " + kBlendNames},
      {"2", "invalid type: integer `2`, expected string or map"},
      {"1.5", "invalid type: floating point `1.5`, expected string or map"},
      {"true", "invalid type: boolean `true`, expected string or map"},
      {"null", "invalid type: null, expected string or map"},
      {R"(["normal"])", "invalid type: sequence, expected string or map"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    auto mode = blend_mode_from_json(parse(c.value));
    // One column holds both outcomes: the variant's written name on success, the error message
    // otherwise.
    EXPECT_EQ(mode ? std::string(blend_mode_name(*mode)) : mode.error().message, c.result);
  }
  EXPECT_EQ(outcome(brush_tip_from_json(parse(R"("")"))),
            "unknown variant ``, expected one of `round`, `flat`, `fan`, `texture`");
  EXPECT_EQ(outcome(brush_texture_from_json(parse(R"("texture")"))),
            "unknown variant `texture`, expected one of `none`, `pencil`, `charcoal`, `chalk`, `spray`, `bristle`");
  EXPECT_EQ(outcome(paper_grain_type_from_json(parse(R"("Fine")"))), "unknown variant `Fine`, expected " + kGrainNames);
  // Reading each entry of `kBrushTextureNames` must give the enumerator with that index. This ties
  // the name table's order to the enum's numbering.
  for (std::size_t i = 0; i < kBrushTextureNames.size(); ++i)
    EXPECT_EQ(*brush_texture_from_json(Json(kBrushTextureNames[i])), static_cast<BrushTexture>(i));
}

// A brush has 18 positional fields. A length error gives the position of the first required field
// still missing. Size is at position 1, and hardness and flow are optional before colour at
// position 4. So `["round", 5]` reports 4, and `[]` already reports 1 for size.
TEST(BrushReader, Forms) {
  const Brush plain{.size = 5, .color = "#000"};
  const std::string with18 = "with 18 elements";
  struct Case {
    const char* input;
    std::string message;
  };
  const Case cases[] = {
      {R"({})", "missing field `size`"},
      {R"({"color": "#000"})", "missing field `size`"},
      {R"({"size": 3})", "missing field `color`"},
      {R"({"size": "5", "color": "#000"})", R"(invalid type: string "5", expected f32)"},
      {R"({"size": 5, "color": "#000", "hardness": null})", "invalid type: null, expected f32"},
      {R"({"size": "x", "angle": "y"})", R"(invalid type: string "y", expected f32)"},
      {R"({"size": "x", "color": 5})", "invalid type: integer `5`, expected a string"},
      {R"({"size": 5, "color": "#000", "angle_follow_stroke": 1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"size": 5, "color": "#000", "blend_mode": null})", "invalid type: null, expected string or map"},
      {R"({"size": 5, "color": "#000", "texture": "texture"})",
       "unknown variant `texture`, expected one of `none`, `pencil`, `charcoal`, `chalk`, `spray`, `bristle`"},
      {"null", "invalid type: null, expected struct Brush"},
      {R"("round")", R"(invalid type: string "round", expected struct Brush)"},
      {"[]", "invalid length 1, expected struct Brush " + with18},
      {R"(["round"])", "invalid length 1, expected struct Brush " + with18},
      {R"(["round", 5])", "invalid length 4, expected struct Brush " + with18},
      {R"(["round", 5, 1])", "invalid length 4, expected struct Brush " + with18},
      {R"(["round", 5, 1, 1])", "invalid length 4, expected struct Brush " + with18},
      {R"(["round", 5, 1, 1, "#000", 0.25, 1, "normal", 0, 0, 0, "none", null, null, 0, null, false, 0, 9])",
       "invalid length 19, expected 18 elements in sequence"},
      {R"(["round", 5, null, 1, "#000", 0.25, 1, "normal", 0, 0, 0, "none", null, null, 0, null, false, 0, 9])",
       "invalid type: null, expected f32"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(outcome(brush_from_json(parse(c.input))), c.message);
  }
  struct ReadCase {
    const char* input;
    Brush expected;
  };
  // Unknown and miscased keys are skipped, and a null `color_end` or `size_end` counts as absent.
  // The reader does not range-check the size or check the colour text, so a size of -3 with
  // "transparent" reads. A size of 1e39 becomes infinity.
  const ReadCase reads[] = {
      {R"({"size": 5, "color": "#000"})", plain},
      {R"({"size": 5, "color": "#000", "Size": 9, "width": 2, "color_end": null, "size_end": null})", plain},
      {R"(["round", 5, 1, 1, "#000"])", plain},
      {R"(["round", 5, 1, 1, "#000", 0.25, 1, "normal", 0, 0, 0, "none", null, null, 0, null, false, 0])", plain},
      {R"({"size": -3, "color": "transparent", "blend_mode": {"screen": {}}, "type": {"fan": null}})",
       {.type = BrushTip::Fan, .size = -3, .color = "transparent", .blend_mode = BlendMode::Screen}},
      {R"(["flat", 8, 0.5, 1, "#ff0000"])", {.type = BrushTip::Flat, .size = 8, .hardness = 0.5f, .color = "#ff0000"}},
      {R"({"size": 1e39, "color": "#000", "size_end": 2, "tip_image": "AA==", "color_end": "#fff"})",
       {.size = INFINITY, .color = "#000", .color_end = "#fff", .size_end = 2.0f, .tip_image = "AA=="}},
  };
  for (const auto& c : reads) {
    SCOPED_TRACE(c.input);
    auto brush = brush_from_json(parse(c.input));
    ASSERT_TRUE(brush) << brush.error().message;
    EXPECT_EQ(*brush, c.expected);
  }
  // Every field is written, keys sorted byte by byte. Absent optionals appear as null, and whole
  // floats keep ".0".
  EXPECT_EQ(json_compact(brush_to_json(plain)),
            R"({"angle":0.0,"angle_follow_stroke":false,"blend_mode":"normal","color":"#000","color_end":null,)"
            R"("flow":1.0,"hardness":1.0,"opacity":1.0,"opacity_jitter":0.0,"position_jitter":0.0,"size":5.0,)"
            R"("size_end":null,"size_jitter":0.0,"spacing":0.25,"texture":"none","tip_image":null,"type":"round",)"
            R"("wetness":0.0})");
  // Entry 6 is the brush with colour, size end and tip image set, so the copy is checked on its
  // optional fields too.
  Brush copy = clone_brush(reads[6].expected);
  EXPECT_EQ(copy, reads[6].expected);
}

// A point is an array of 2 to 4 numbers: x, y, then optional pressure and opacity. Each element is
// read before the count is checked. So the 6-element point with a boolean reports the boolean
// rather than its shape.
TEST(StrokePoints, ReadAndWrite) {
  const std::string shape = "point must be [x,y] or [x,y,pressure] or [x,y,pressure,opacity]";
  struct Case {
    const char* input;
    std::string message;
  };
  const Case errors[] = {
      {"[]", shape},
      {"[10]", shape},
      {"[1, 2, 3, 4, 5]", shape},
      {R"({"x": 10, "y": 20})", "invalid type: map, expected a sequence"},
      {"10", "invalid type: integer `10`, expected a sequence"},
      {"null", "invalid type: null, expected a sequence"},
      {"[10, null]", "invalid type: null, expected f32"},
      {R"(["10", 1])", R"(invalid type: string "10", expected f32)"},
      {"[1, 2, 3, 4, true, 6]", "invalid type: boolean `true`, expected f32"},
  };
  for (const auto& c : errors) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(outcome(stroke_point_from_json(parse(c.input))), c.message);
  }
  // The list stops at its first bad point. `[1]` gives the shape message, and the later "x" is
  // never reached.
  EXPECT_EQ(outcome(stroke_points_from_json(parse("[[0, 0], [1], [2, \"x\"]]"))), shape);
  EXPECT_EQ(outcome(stroke_points_from_json(parse("{}"))), "invalid type: map, expected a sequence");
  EXPECT_EQ(*stroke_points_from_json(parse("[]")), std::vector<StrokePoint>{});

  struct RoundCase {
    const char* input;
    StrokePoint point;
    const char* written;
  };
  // On writing, a pressure equal to 1 is dropped unless an opacity follows, since opacity needs
  // its position. The float 0.3f is written as its exact double value, 0.30000001192092896.
  const RoundCase rounds[] = {
      {"[10, 20]", {.x = 10, .y = 20}, "[10.0,20.0]"},
      {"[10, 20, 1]", {.x = 10, .y = 20}, "[10.0,20.0]"},
      {"[1, 2.5, 1]", {.x = 1, .y = 2.5f}, "[1.0,2.5]"},
      {"[10, 20, 0.5]", {.x = 10, .y = 20, .pressure = 0.5f}, "[10.0,20.0,0.5]"},
      {"[10, 20, 0.3]", {.x = 10, .y = 20, .pressure = 0.3f}, "[10.0,20.0,0.30000001192092896]"},
      {"[10, 20, 1, 1]", {.x = 10, .y = 20, .opacity = 1.0f}, "[10.0,20.0,1.0,1.0]"},
      {"[10, 20, 0.5, 0.25]", {.x = 10, .y = 20, .pressure = 0.5f, .opacity = 0.25f}, "[10.0,20.0,0.5,0.25]"},
      // Within the float epsilon of 1 only 0.99999994 (and 1) lose the pressure.
      {"[0, 0, 0.99999994]", {.pressure = 0.99999994f}, "[0.0,0.0]"},
      {"[0, 0, 1.0000001]", {.pressure = 1.0000001f}, "[0.0,0.0,1.0000001192092896]"},
  };
  for (const auto& c : rounds) {
    SCOPED_TRACE(c.input);
    auto point = stroke_point_from_json(parse(c.input));
    ASSERT_TRUE(point);
    EXPECT_EQ(*point, c.point);
    EXPECT_EQ(json_compact(stroke_point_to_json(*point)), c.written);
  }
  // A non-finite value is written as null. A NaN pressure still takes its slot, because it is not
  // equal to 1.
  EXPECT_EQ(json_compact(stroke_point_to_json({.x = INFINITY, .pressure = NAN})), "[null,0.0,null]");
}

// A segment tag is either a name or an index from 0 to 4, in the order move_to, line_to, quad_to,
// cubic_to, close. An index of 5 or more is an "invalid value". A negative or floating index is
// the wrong type. The string "0" is taken as an unknown name.
TEST(PathSegments, ReadTable) {
  const std::string tags = "one of `move_to`, `line_to`, `quad_to`, `cubic_to`, `close`";
  const std::string index = "expected variant index 0 <= i < 5";
  struct Case {
    const char* input;
    std::string message;
  };
  const Case errors[] = {
      {R"({"type": 5})", "invalid value: integer `5`, " + index},
      {"[7, 1, 2]", "invalid value: integer `7`, " + index},
      {R"({"type": -1})", "invalid type: integer `-1`, expected variant identifier"},
      {R"({"type": 1.0})", "invalid type: floating point `1.0`, expected variant identifier"},
      {R"({"type": null})", "invalid type: null, expected variant identifier"},
      {R"({"type": "0"})", "unknown variant `0`, expected " + tags},
      {R"({"type": "Move_To", "x": 0, "y": 0})", "unknown variant `Move_To`, expected " + tags},
      {R"({"type": "bogus", "x": "a"})", "unknown variant `bogus`, expected " + tags},
      {R"({"line_to": {"x": 5, "y": 8}})", "missing field `type`"},
      {"[]", "missing field `type`"},
      {R"("close")", R"(invalid type: string "close", expected internally tagged enum PathSegment)"},
      {"null", "invalid type: null, expected internally tagged enum PathSegment"},
      {R"({"type": "cubic_to"})", "missing field `cx1`"},
      {R"({"type": "quad_to", "x": 1, "y": 2})", "missing field `cx`"},
      {R"({"type": "quad_to", "cx": 1, "cy": 2, "x": 3})", "missing field `y`"},
      {R"({"type": "move_to", "x": "a", "y": null})", R"(invalid type: string "a", expected f32)"},
      {R"(["move_to"])", "invalid length 0, expected struct variant PathSegment::MoveTo with 2 elements"},
      {R"(["quad_to", 1, 2, 3])", "invalid length 3, expected struct variant PathSegment::QuadTo with 4 elements"},
      {R"(["cubic_to", 1, 2, 3])", "invalid length 3, expected struct variant PathSegment::CubicTo with 6 elements"},
      {R"(["line_to", 1, 2, 3])", "invalid length 3, expected 2 elements in sequence"},
      {R"(["close", 1])", "invalid length 1, expected 0 elements in sequence"},
      {"[4, 0]", "invalid length 1, expected 0 elements in sequence"},
  };
  for (const auto& c : errors) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(outcome(path_segment_from_json(parse(c.input))), c.message);
  }
  struct ReadCase {
    const char* input;
    PathSegment segment;
  };
  const ReadCase reads[] = {
      {R"({"type": "move_to", "x": 10, "y": 20})", MoveTo{10, 20}},
      {R"(["move_to", 10, 20])", MoveTo{10, 20}},
      {R"({"type": 0, "x": 10, "y": 20})", MoveTo{10, 20}},
      {"[0, 10, 20]", MoveTo{10, 20}},
      {R"({"type": 1, "x": 3, "y": 4})", LineTo{3, 4}},
      {R"({"type": "line_to", "x": 1, "y": 2, "z": 3, "X": 4, "note": "a"})", LineTo{1, 2}},
      {"[2, 1, 2, 3, 4]", QuadTo{1, 2, 3, 4}},
      {"[3, 1, 2, 3, 4, 5, 6]", CubicTo{1, 2, 3, 4, 5, 6}},
      {R"({"type": 4})", Close{}},
      {"[4]", Close{}},
      {R"(["close"])", Close{}},
      {R"({"type": "close", "x": 1})", Close{}},
  };
  for (const auto& c : reads) {
    SCOPED_TRACE(c.input);
    auto segment = path_segment_from_json(parse(c.input));
    ASSERT_TRUE(segment) << segment.error().message;
    EXPECT_EQ(*segment, c.segment);
  }
  // A list error comes from the first failing element, here the third, with the same message as a
  // lone segment.
  EXPECT_EQ(outcome(path_segments_from_json(parse("{}"))), "invalid type: map, expected a sequence");
  EXPECT_EQ(outcome(path_segments_from_json(parse(R"([[0, 1, 2], [1, 3, 4], {"type": 9}])"))),
            "invalid value: integer `9`, " + index);
}

// Keys are written in byte order, so cx1 and cx2 come before cy1 and cy2. A segment read from the
// numeric-index form is written back with its name tag.
TEST(PathSegments, WrittenForms) {
  EXPECT_EQ(json_compact(path_segment_to_json(CubicTo{1, 2, 3, 4, 5, 6})),
            R"({"cx1":1.0,"cx2":3.0,"cy1":2.0,"cy2":4.0,"type":"cubic_to","x":5.0,"y":6.0})");
  EXPECT_EQ(json_compact(path_segment_to_json(QuadTo{1, 2, 3, 4})),
            R"({"cx":1.0,"cy":2.0,"type":"quad_to","x":3.0,"y":4.0})");
  EXPECT_EQ(json_compact(path_segment_to_json(Close{})), R"({"type":"close"})");
  EXPECT_EQ(json_compact(path_segment_to_json(*path_segment_from_json(parse("[1, 3, 4]")))),
            R"({"type":"line_to","x":3.0,"y":4.0})");
}

// In byte order `paper_grain_intensity` sorts before `paper_grain_type`. So with both values bad,
// the boolean intensity is reported first. In the array form the bad name fails before the surplus
// third element is counted. The surplus message here is worded "fewer elements in array", unlike
// the command readers' wording.
TEST(SurfaceRecord, ReadTable) {
  const std::string bad_name = "unknown variant `bogus`, expected " + kGrainNames;
  struct Case {
    const char* input;
    std::string message;
  };
  const Case errors[] = {
      {R"({"paper_grain_type": {"fine": {}}, "paper_grain_intensity": 0})", "invalid type: map, expected unit"},
      {"{}", "missing field `paper_grain_type`"},
      {R"({"paper_grain_intensity": 0.5})", "missing field `paper_grain_type`"},
      {R"({"paper_grain_type": "fine"})", "missing field `paper_grain_intensity`"},
      {R"({"paper_grain_type": "bogus", "paper_grain_intensity": true})", "invalid type: boolean `true`, expected f32"},
      {R"({"paper_grain_type": "bogus", "paper_grain_intensity": 1})", bad_name},
      {R"({"paper_grain_type": "FINE", "paper_grain_intensity": 1})",
       "unknown variant `FINE`, expected " + kGrainNames},
      {R"(["bogus", 0.5, 1])", bad_name},
      {R"({"paper_grain_type": "fine", "paper_grain_intensity": null})", "invalid type: null, expected f32"},
      {R"({"paper_grain_type": 2, "paper_grain_intensity": 1})", "invalid type: integer `2`, expected string or map"},
      {"[]", "invalid length 0, expected struct SurfaceState with 2 elements"},
      {R"(["fine"])", "invalid length 1, expected struct SurfaceState with 2 elements"},
      {R"(["fine", 0.5, 1])", "invalid length 3, expected fewer elements in array"},
      {"null", "invalid type: null, expected struct SurfaceState"},
      {"5", "invalid type: integer `5`, expected struct SurfaceState"},
  };
  for (const auto& c : errors) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(outcome(surface_state_from_json(parse(c.input))), c.message);
  }
  struct ReadCase {
    const char* input;
    SurfaceState state;
  };
  // Unknown keys are skipped, and the grain accepts the single-key map form with a null value.
  const ReadCase reads[] = {
      {R"({"paper_grain_type": "fine", "paper_grain_intensity": 0.5})", {PaperGrainType::Fine, 0.5f}},
      {R"(["coarse", 1])", {PaperGrainType::Coarse, 1.0f}},
      {R"({"paper_grain_type": "canvas", "paper_grain_intensity": 0.25, "paper_grain": 7})",
       {PaperGrainType::Canvas, 0.25f}},
      {R"({"paper_grain_type": {"fine": null}, "paper_grain_intensity": 0})", {PaperGrainType::Fine, 0.0f}},
  };
  for (const auto& c : reads) {
    SCOPED_TRACE(c.input);
    auto state = surface_state_from_json(parse(c.input));
    ASSERT_TRUE(state) << state.error().message;
    EXPECT_EQ(*state, c.state);
  }
}

TEST(SurfaceRecord, WrittenFormsReadBack) {
  struct Case {
    SurfaceState state;
    const char* written;
  };
  const Case cases[] = {
      {{PaperGrainType::Canvas, 0.25f}, R"({"paper_grain_intensity":0.25,"paper_grain_type":"canvas"})"},
      {{PaperGrainType::Fine, 0.3f}, R"({"paper_grain_intensity":0.30000001192092896,"paper_grain_type":"fine"})"},
  };
  // Each written form is compared as text and then read back. The widened 0.3f reads back equal to
  // the float it came from.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    Json written = surface_state_to_json(c.state);
    EXPECT_EQ(json_compact(written), c.written);
    EXPECT_EQ(*surface_state_from_json(parse(json_compact(written))), c.state);
  }
  // Infinity is written as null, and the reader refuses null for the intensity. So a non-finite
  // intensity does not survive writing and reading back.
  EXPECT_EQ(outcome(surface_state_from_json(surface_state_to_json({PaperGrainType::None, INFINITY}))),
            "invalid type: null, expected f32");
}

// A path command read from its text is the command the tree readers give, and
// a text it passes over is left to them. Seeded random commands: plain
// segments and every kind of departure from the plain form, numbers of every
// form (beyond the 64-bit and double ranges, subnormal, long digit strings
// that round between floats), and faults elsewhere in the command.
TEST(PathCommandText, ReadsAsTheTreeReaders) {
  // A fixed seed makes every run produce the same 3000 texts, so a failure's trace text can be
  // reproduced.
  std::mt19937_64 rng(20261217);
  const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  const auto digits = [&](std::size_t n) {
    std::string out;
    for (std::size_t k = 0; k < n; ++k) out += static_cast<char>('0' + pick(10));
    return out;
  };
  // Case 5 builds exponents up to 399, so some overflow the double range and make `parse_json`
  // fail. Cases 2 and 3 pass the 64-bit integer limits, and cases 4 and 7 give long fractions that
  // round to a float.
  const auto number = [&]() -> std::string {
    switch (pick(12)) {
      case 0:
        return std::to_string(static_cast<std::int64_t>(rng() % 20001) - 10000);
      case 1:
        return pick(2) ? "-0" : (pick(2) ? "0" : "-0.0");
      case 2:
        return (pick(2) ? "-" : "") + std::string("1") + digits(19 + pick(3));  // past 2^63 and 2^64
      case 3:
        return pick(2) ? "18446744073709551615" : "-9223372036854775808";
      case 4:
        return std::to_string(pick(5000)) + "." + digits(1 + pick(25));
      case 5:
        return digits(1 + pick(3)).insert(0, "1") + "e" + (pick(2) ? "-" : "+") + std::to_string(pick(400));
      case 6:
        return pick(2) ? "1e-320" : "2.4703282292062328e-324";
      case 7:
        return "0." + digits(30 + pick(30));
      case 8:
        return "3.4028235677973366e38";  // beyond the largest float, short of its rounding bound
      case 9:
        return pick(2) ? "1E39" : "-1.5e+2";
      default:
        return std::to_string(pick(4096)) + "." + digits(1 + pick(3));
    }
  };
  // Whitespace placed between tokens, including newline, tab and carriage return.
  static const char* const kSpaces[] = {"", " ", "\n\t", "\r "};
  const auto space = [&] { return std::string(kSpaces[pick(4)]); };
  // Field lists are indexed by tag position, so their order must match `kPathSegmentTags`. The
  // last entry, close, has no fields.
  const auto segment = [&]() -> std::string {
    static const std::vector<std::vector<std::string>> fields = {
        {"x", "y"}, {"x", "y"}, {"cx", "cy", "x", "y"}, {"cx1", "cy1", "cx2", "cy2", "x", "y"}, {}};
    const std::size_t tag = pick(5);
    std::vector<std::string> members;
    members.push_back("\"type\":" + space() + "\"" + std::string(kPathSegmentTags[tag]) + "\"");
    for (const std::string& key : fields[tag]) members.push_back("\"" + key + "\":" + space() + number());
    // One departure from the plain form in some segments.
    switch (pick(24)) {
      case 0:
        members.push_back("\"x\": 1");
        break;
      case 1:
        members.push_back("\"note\": \"a\"");
        break;
      case 2:
        // Drops one field but never the type member at the front, which would leave an empty
        // object.
        if (members.size() > 1) members.pop_back();
        break;
      case 3:
        // The tag written as its number instead of its name.
        members[0] = "\"type\": " + std::to_string(tag);
        break;
      case 4:
        members[0] = "\"type\": \"Move_To\"";
        break;
      case 5:
        members.push_back("\"x\": \"a\"");
        break;
      case 6:
        members.push_back("\"x\": null");
        break;
      case 7:
        // The key is spelled with a JSON escape, which a reader matching raw text would see
        // differently from the decoded key.
        members[0] = "\"typ\\u0065\": \"close\"";
        break;
      case 8:
        // Positional segments and empty objects are returned whole, so the shuffle and spacing
        // below do not apply to them.
        return "[\"line_to\", 1, 2]";
      case 9:
        return "{}";
      default:
        break;
    }
    // Shuffling puts `type` after the fields in some segments, so tag-first order is never
    // assumed.
    std::shuffle(members.begin(), members.end(), rng);
    std::string out = "{" + space();
    for (std::size_t k = 0; k < members.size(); ++k) out += (k ? "," + space() : "") + members[k];
    return out + space() + "}";
  };
  std::size_t read = 0, passed_over = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string segments = "[";
    for (std::size_t k = 0, n = pick(7); k < n; ++k) segments += (k ? "," : "") + space() + segment();
    segments += "]";
    // Two carrier commands, with the segments placed first or last in the text. The stroke's brush
    // has no `color`, one of the faults elsewhere in the command.
    std::string text = pick(2) ? R"({"type":"path_shape","fill":"#336699","segments":)" + segments + "}"
                               : R"({"segments":)" + segments + R"(,"type":"path_stroke","brush":{"size":3}})";
    // Faults outside the segments. Cases 2 to 4 add a second `segments` key: a repeated key keeps
    // its last value, so its position changes which array counts. Case 4 uses an escaped spelling
    // of that key.
    switch (pick(10)) {
      case 0:
        text.insert(1, R"("fill":5,)");
        break;
      case 1:
        text.insert(1, R"("stroke_width":"a",)");
        break;
      case 2:
        text.insert(1, R"("segments":[{"type":"close"}],)");
        break;
      case 3:
        text.insert(text.size() - 1, R"(,"segments":7)");
        break;
      case 4:
        text.insert(text.size() - 1, R"(,"segm\u0065nts":[{"type":"close"}])");
        break;
      default:
        break;
    }
    SCOPED_TRACE(text);
    // The text reader gives nullopt for any text it passes over to the tree readers.
    const std::optional<DrawCommand> direct = path_command_from_text(text);
    Result<Json> value = parse_json(text);  // a number beyond the double range fails
    // Text the JSON parser refuses must also be passed over by the text reader.
    if (!value) {
      EXPECT_FALSE(direct);
      ++passed_over;
      continue;
    }
    const Result<DrawCommand> tree = draw_command_from_json(std::move(*value));
    // When the text reader declines, the tree reader may succeed or fail. Only the count is kept.
    if (!direct) {
      ++passed_over;
      continue;
    }
    ++read;
    // When the text reader reads, the tree reader must succeed too. Both results are compared
    // through their compact written JSON.
    ASSERT_TRUE(tree) << tree.error().message;
    EXPECT_EQ(json_compact(draw_command_to_json(*direct)), json_compact(draw_command_to_json(*tree)));
  }
  // Both ways were taken often.
  EXPECT_GT(read, 300u);
  // At least 300 of the 3000 rounds must take each path, so neither branch goes untested.
  EXPECT_GT(passed_over, 300u);
  // Other commands, the positional form of a path command, a clip path and a truncated array are
  // all passed over.
  for (const char* other : {R"({"type":"fill","color":"#fff"})", R"(["path_shape",[],"#fff"])",
                            R"({"type":"clip_path","segments":[]})", "[1, 2"}) {
    SCOPED_TRACE(other);
    EXPECT_FALSE(path_command_from_text(other));
  }
}

}  // namespace
}  // namespace tessaryn
