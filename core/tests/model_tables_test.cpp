// Cross-checks of all 36 commands against an independent copy of their field
// tables, a round-trip property over generated commands, and the written forms.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "model_test_util.hpp"
#include "tessaryn/command_json.hpp"

namespace tessaryn {
namespace {

using testing::outcome;
using testing::parse;

// Field kinds, one letter per field in declaration order; upper case is a
// required field. f number, o optional number, u unsigned integer, b boolean,
// s text, t optional text, P point list, G segment list, R brush, E paper grain;
// inside a brush 1 tip, 2 blend mode, 3 texture.
struct Signature {
  // One row per draw command: the tag written in the "type" key, the name used in error messages
  // and by draw_command_name, one kind letter per field, the space-separated keys in the same
  // order, and the written defaults as JSON text.
  const char* tag;
  const char* name;
  const char* kinds;
  const char* keys;
  const char* defaults;  // written values of the fields that may be left out
};
// Row order must match the DrawCommand variant index, because ArrayBodiesOfEveryLength compares
// each command's index() with its row position.
const Signature kSignatures[] = {
    {"layer_create", "LayerCreate", "Sf", "name opacity", R"({"opacity":1.0})"},
    {"layer_select", "LayerSelect", "S", "layer", R"({})"},
    {"layer_set_opacity", "LayerSetOpacity", "SF", "layer opacity", R"({})"},
    {"layer_set_visible", "LayerSetVisible", "SB", "layer visible", R"({})"},
    {"stroke", "Stroke", "PR", "points brush", R"({})"},
    {"fill", "Fill", "Sf", "color opacity", R"({"opacity":1.0})"},
    {"erase", "Erase", "PFf", "points size hardness", R"({"hardness":1.0})"},
    {"scatter", "Scatter", "FFFFURu", "cx cy rx ry count brush seed", R"({"seed":0})"},
    {"fill_path", "FillPath", "PSf", "vertices color opacity", R"({"opacity":1.0})"},
    {"path_stroke", "PathStroke", "GR", "segments brush", R"({})"},
    {"path_shape", "PathShape", "Gttff", "segments fill stroke stroke_width opacity",
     R"({"fill":null,"opacity":1.0,"stroke":null,"stroke_width":1.0})"},
    {"diffuse", "Diffuse", "Uf", "steps strength", R"({"strength":0.5})"},
    {"set_paper_grain", "SetPaperGrain", "Ef", "grain intensity", R"({"intensity":0.5})"},
    {"image", "Image", "FFFFSf", "x y width height data opacity", R"({"opacity":1.0})"},
    {"clip_rect", "ClipRect", "FFFFf", "x y width height radius", R"({"radius":0.0})"},
    {"clip_ellipse", "ClipEllipse", "FFFF", "cx cy rx ry", R"({})"},
    {"clip_path", "ClipPath", "P", "vertices", R"({})"},
    {"mask_image", "MaskImage", "FFFFSb", "x y width height data invert", R"({"invert":false})"},
    {"mask_layer", "MaskLayer", "Sb", "layer invert", R"({"invert":false})"},
    {"text", "Text", "FFSFSssf", "x y text font_size color font_weight align opacity",
     R"({"align":"left","font_weight":"regular","opacity":1.0})"},
    {"text_box", "TextBox", "FFFFSFSssof",
     "x y width height text font_size color font_weight align line_height opacity",
     R"({"align":"left","font_weight":"regular","line_height":null,"opacity":1.0})"},
    {"rect", "Rect", "FFFFfttff", "x y width height radius fill stroke stroke_width opacity",
     R"({"fill":null,"opacity":1.0,"radius":0.0,"stroke":null,"stroke_width":1.0})"},
    {"ellipse", "Ellipse", "FFFFttff", "cx cy rx ry fill stroke stroke_width opacity",
     R"({"fill":null,"opacity":1.0,"stroke":null,"stroke_width":1.0})"},
    {"line", "Line", "FFFFfSf", "x1 y1 x2 y2 width color opacity", R"({"opacity":1.0,"width":1.0})"},
    {"arrow", "Arrow", "FFFFfSof", "x1 y1 x2 y2 width color head_size opacity",
     R"({"head_size":null,"opacity":1.0,"width":1.0})"},
    {"polygon", "Polygon", "FFFUfttff", "cx cy r sides rotation fill stroke stroke_width opacity",
     R"({"fill":null,"opacity":1.0,"rotation":0.0,"stroke":null,"stroke_width":1.0})"},
    {"bezier", "Bezier", "PR", "points brush", R"({})"},
    {"gradient", "Gradient", "SFFfffSSf", "gradient_type x1 y1 x2 y2 radius color_start color_end opacity",
     R"({"opacity":1.0,"radius":0.0,"x2":0.0,"y2":0.0})"},
    {"shadow", "Shadow", "fffsf", "offset_x offset_y blur_radius color opacity",
     R"({"blur_radius":4.0,"color":"#000000","offset_x":0.0,"offset_y":0.0,"opacity":0.30000001192092896})"},
    {"blur", "Blur", "F", "radius", R"({})"},
    {"clear_layer", "ClearLayer", "", "", R"({})"},
    {"translate", "Translate", "FF", "dx dy", R"({})"},
    {"rotate", "Rotate", "ooF", "cx cy angle", R"({"cx":null,"cy":null})"},
    {"scale", "Scale", "ooFo", "cx cy sx sy", R"({"cx":null,"cy":null,"sy":null})"},
    {"flip", "Flip", "S", "direction", R"({})"},
    {"smudge", "Smudge", "PFf", "points size strength", R"({"strength":0.5})"},
};
// The tests loop over a hard-coded 36, so this assert keeps the table and those loops in step.
static_assert(std::size(kSignatures) == 36);
// The brush has an empty tag because it is only ever generated untagged, inside a command. Its
// only upper-case kinds are size (F) and color (S), so its array form needs at least the first
// five elements. WrittenCommandsReadBackAndPrintStably checks that the key and kind counts agree.
const Signature kBrushSignature{"", "Brush", "1FffSff2fff3toftbf",
                                "type size hardness opacity color spacing flow blend_mode angle size_jitter "
                                "opacity_jitter texture color_end size_end wetness tip_image angle_follow_stroke "
                                "position_jitter",
                                ""};
// Indexed by numeric segment tag, in the order of kPathSegmentTags. For example, [1, 3, 4] reads
// as line_to with x and y, and the last entry has no coordinates, as ["close"] does.
const char* const kSegmentKeys[] = {"x y", "x y", "cx cy x y", "cx1 cy1 cx2 cy2 x y", ""};

// Splits on whitespace, so an empty key string, as for clear_layer, gives an empty list.
std::vector<std::string> split_keys(const char* keys) {
  std::vector<std::string> out;
  std::istringstream in(keys);
  for (std::string key; in >> key;) out.push_back(key);
  return out;
}

// Matches the reader's singular and plural wording, e.g. 1 gives "1 element" and 7 gives "7
// elements".
std::string elements(std::size_t n) { return std::to_string(n) + (n == 1 ? " element" : " elements"); }

// A well-typed value of each kind.
Json sample(char kind) {
  // Lower-casing lets required and optional fields of a kind share one sample value. The brush
  // sample is an array holding only the leading fields, ending at color.
  switch (std::tolower(kind)) {
    case 'f': return 1.5;
    case 'o': return 2.5;
    case 'u': return 3;
    case 'b': return true;
    case 's':
    case 't': return "s";
    case 'p': return parse("[[1, 2]]");
    case 'g': return parse(R"([["move_to", 1, 2]])");
    case 'r': return parse(R"(["round", 5, 1, 1, "#000"])");
    case 'e': return "fine";
  }
  return nullptr;
}

// The "expected ..." suffix that the reader puts in its type errors for each kind.
std::string expected_text(char kind) {
  switch (std::tolower(kind)) {
    case 'f':
    case 'o': return "f32";
    case 'u': return "u32";
    case 'b': return "a boolean";
    case 's':
    case 't': return "a string";
    case 'p':
    case 'g': return "a sequence";
    case 'r': return "struct Brush";
    case 'e': return "string or map";
  }
  return "";
}

// The cast keeps std::isupper defined for every char value. Digit kinds count as not required.
bool is_required(char kind) { return std::isupper(static_cast<unsigned char>(kind)); }
// Only these two kinds accept an explicit null. The other lower-case kinds may be left out but
// reject null.
bool takes_null(char kind) { return kind == 'o' || kind == 't'; }

// Array bodies of every length from 0 to one past the field count. Any element beyond the table is
// filled with 0.
TEST(CommandTables, ArrayBodiesOfEveryLength) {
  for (std::size_t v = 0; v < 36; ++v) {
    const auto& sig = kSignatures[v];
    const std::size_t n = std::strlen(sig.kinds);
    for (std::size_t len = 0; len <= n + 1; ++len) {
      SCOPED_TRACE(std::string(sig.tag) + " with " + std::to_string(len) + " elements");
      Json command = Json::array({sig.tag});
      for (std::size_t i = 0; i < len; ++i) command.push_back(i < n ? sample(sig.kinds[i]) : Json(0));
      std::string expected = "ok";
      // Finds the first required field among those not given. When len >= n the range is empty and
      // the result is at least n, so only the too-long branch can apply. For example, rotate
      // ("ooF") with 0 elements gives 2 and the message "invalid length 2". layer_create ("Sf")
      // with 1 element finds nothing and gives 2, so the command reads as "ok".
      const std::size_t first_missing =
          std::find_if(sig.kinds + len, sig.kinds + std::max(n, len), is_required) - sig.kinds;
      // Too short only if some required field is missing. Trailing optional fields may be dropped.
      if (len < n && first_missing < n) {
        expected = "invalid length " + std::to_string(first_missing) +
                   ", expected struct variant DrawCommand::" + sig.name + " with " + elements(n);
      } else if (len > n) {
        expected = "invalid length " + std::to_string(len) + ", expected " + elements(n) + " in sequence";
      }
      auto read = draw_command_from_json(command);
      EXPECT_EQ(outcome(read), expected);
      // A successful read must land on this row's variant, tag and name.
      if (read) {
        EXPECT_EQ(read->index(), v);
        EXPECT_EQ(draw_command_tag(*read), sig.tag);
        EXPECT_EQ(draw_command_name(*read), sig.name);
      }
    }
  }
}

// Checks the object form field by field: key names, which fields are required, defaults, type
// errors and null handling.
TEST(CommandTables, ObjectKeysKindsAndPresence) {
  for (std::size_t v = 0; v < 36; ++v) {
    const auto& sig = kSignatures[v];
    const auto keys = split_keys(sig.keys);
    ASSERT_EQ(keys.size(), std::strlen(sig.kinds)) << sig.tag;
    Json full = {{"type", sig.tag}};
    Json array = Json::array({sig.tag});
    for (std::size_t i = 0; i < keys.size(); ++i) {
      full[keys[i]] = sample(sig.kinds[i]);
      array.push_back(sample(sig.kinds[i]));
    }
    SCOPED_TRACE(json_compact(full));
    auto from_object = draw_command_from_json(full);
    ASSERT_TRUE(from_object) << from_object.error().message;
    // The object and array forms of the same values must read to equal commands.
    EXPECT_EQ(*from_object, *draw_command_from_json(array));

    // The writer puts exactly the table's keys and the tag.
    std::set<std::string> written_keys, table_keys(keys.begin(), keys.end());
    // The writer adds "type" beside the field keys, so the expected key set includes it.
    table_keys.insert("type");
    Json written = draw_command_to_json(*from_object);
    for (const auto& item : written.items()) written_keys.insert(item.key());
    EXPECT_EQ(written_keys, table_keys);
    EXPECT_EQ(written["type"], sig.tag);

    // Only the required fields given: the others take the table's defaults.
    Json minimal = {{"type", sig.tag}};
    for (std::size_t i = 0; i < keys.size(); ++i)
      if (is_required(sig.kinds[i])) minimal[keys[i]] = sample(sig.kinds[i]);
    // This reads and writes a command holding only the required fields. The rest of the loop
    // compares against this output.
    const Json with_defaults = draw_command_to_json(*draw_command_from_json(minimal));
    const Json defaults = parse(sig.defaults);
    // Uses at() so that a default key absent from the written object fails loudly instead of
    // inserting a null.
    for (const auto& item : defaults.items()) EXPECT_EQ(with_defaults.at(item.key()), item.value()) << item.key();

    for (std::size_t i = 0; i < keys.size(); ++i) {
      SCOPED_TRACE(keys[i]);
      const char kind = sig.kinds[i];
      Json without = full;
      // Drops one key at a time from an otherwise complete object.
      without.erase(keys[i]);
      auto read = draw_command_from_json(without);
      if (is_required(kind)) {
        EXPECT_EQ(outcome(read), "missing field `" + keys[i] + "`");
      } else {
        ASSERT_TRUE(read);
        // Leaving an optional field out must give the same written value as leaving all of them
        // out.
        EXPECT_EQ(draw_command_to_json(*read)[keys[i]], with_defaults[keys[i]]);
      }
      Json wrong = full;
      // Each field gets a value of the wrong type: booleans get the string "x" and every other
      // kind gets true. The expected message quotes that value.
      wrong[keys[i]] = std::tolower(kind) == 'b' ? Json("x") : Json(true);
      EXPECT_EQ(outcome(draw_command_from_json(wrong)),
                "invalid type: " + std::string(kind == 'b' || kind == 'B' ? R"(string "x")" : "boolean `true`") +
                    ", expected " + expected_text(kind));
      // Null is accepted only where takes_null allows it. Everywhere else it is a type error.
      wrong[keys[i]] = nullptr;
      EXPECT_EQ(outcome(draw_command_from_json(wrong)),
                takes_null(kind) ? "ok" : "invalid type: null, expected " + expected_text(kind));
    }
    // Of all missing required fields, the first in declaration order is named.
    const char* first_required = std::find_if(sig.kinds, sig.kinds + keys.size(), is_required);
    EXPECT_EQ(
        outcome(draw_command_from_json(Json{{"type", sig.tag}})),
        first_required == sig.kinds + keys.size() ? "ok" : "missing field `" + keys[first_required - sig.kinds] + "`");
  }
}

// Deterministic generator of commands in both forms, over every kind of value.
class Generator {
 public:
  // Draws from one fixed-seed engine, so every run produces the same sequence of commands.
  std::size_t pick(std::size_t n) { return rng_() % n; }
  bool coin() { return pick(2) == 0; }

  Json number() {
    // Covers signed zero, values near and beyond the 32-bit float limits, 2^24+1 (which a float
    // cannot hold exactly) and a value too small for a normal float. All of them must still pass
    // check_finite_numbers.
    static const double values[] = {0,    1,      -1,    0.5,      0.3,  1e-7,   123456.789,
                                    -0.0, 3.4e38, 1e-40, 16777217, 1e15, 2.5e20, -7.25};
    return values[pick(std::size(values))];
  }
  Json text() {
    // Covers escapes, a raw control character and multi-byte UTF-8, so the writer's escaping is
    // exercised in the round trip.
    static const char* const values[] = {"",           "plain",        "quote \" mark",  "back\\slash",
                                         "line\nfeed", "tab\tand\rcr", "ünïcödé ✓ 漢 🎨", "\x01 control",
                                         "#ff0000"};
    return values[pick(std::size(values))];
  }
  template <std::size_t N>
  Json name(const std::array<std::string_view, N>& names) {
    Json n = std::string(names[pick(N)]);
    switch (pick(3)) {
      case 0: return n;
      case 1: return Json{{n.get<std::string>(), nullptr}};
      default: return Json{{n.get<std::string>(), Json::object()}};
    }
  }
  Json point() {
    Json p = Json::array({number(), number()});
    // Each point has two to four numbers, so the reader's handling of trailing point elements
    // takes part in the round trip.
    for (std::size_t extra = pick(3); extra > 0; --extra) p.push_back(number());
    return p;
  }
  Json segment() {
    const std::size_t tag = pick(5);
    // The segment tag is given either as its name or as its numeric index, and the body is then
    // written as an array or an object with that tag's keys.
    Json tag_value = coin() ? Json(kPathSegmentTags[tag]) : Json(tag);
    const auto keys = split_keys(kSegmentKeys[tag]);
    if (coin()) {
      Json s = Json::array({tag_value});
      for (std::size_t i = 0; i < keys.size(); ++i) s.push_back(number());
      return s;
    }
    Json s = {{"type", tag_value}};
    for (const auto& key : keys) s[key] = number();
    return s;
  }
  Json list(Json (Generator::*item)()) {
    Json l = Json::array();
    // Builds a list of 0 to 3 items, using the member function passed in for each item.
    for (std::size_t n = pick(4); n > 0; --n) l.push_back((this->*item)());
    return l;
  }
  Json value(char kind) {
    switch (kind) {
      case 'f':
      case 'F': return number();
      case 'o': return coin() ? Json(nullptr) : number();
      case 'u':
      // Includes the largest 32-bit unsigned value, 4294967295.
      case 'U': return std::vector<std::uint64_t>{0, 1, 7, 4294967295}[pick(4)];
      case 'b':
      case 'B': return coin();
      case 's':
      case 'S': return text();
      case 't': return coin() ? Json(nullptr) : text();
      case 'P': return list(&Generator::point);
      case 'G': return list(&Generator::segment);
      // The brush is generated with no tag, as an array or object nested inside the command.
      case 'R': return record(kBrushSignature, nullptr);
      case 'E': return name(kPaperGrainTypeNames);
      case '1': return name(kBrushTipNames);
      case '2': return name(kBlendModeNames);
      case '3': return name(kBrushTextureNames);
    }
    return nullptr;
  }
  // Object or array form; optional and defaulted fields left out at random.
  Json record(const Signature& sig, const char* tag) {
    const auto keys = split_keys(sig.keys);
    const std::size_t n = keys.size();
    if (coin()) {
      std::size_t min = 0;
      for (std::size_t i = 0; i < n; ++i)
        if (is_required(sig.kinds[i])) min = i + 1;
      const std::size_t len = min + pick(n - min + 1);
      Json a = tag ? Json::array({tag}) : Json::array();
      for (std::size_t i = 0; i < len; ++i) a.push_back(value(sig.kinds[i]));
      return a;
    }
    Json o = tag ? Json{{"type", tag}} : Json::object();
    for (std::size_t i = 0; i < n; ++i)
      if (is_required(sig.kinds[i]) || coin()) o[keys[i]] = value(sig.kinds[i]);
    return o;
  }

 private:
  // The fixed seed makes the coverage check at the end of the test repeat exactly from run to run.
  std::mt19937 rng_{20240611};
};

// Each generated command must read, pass the finite-number check, read back equal from its written
// text, and rewrite to exactly the same text.
TEST(CommandTables, WrittenCommandsReadBackAndPrintStably) {
  ASSERT_EQ(split_keys(kBrushSignature.keys).size(), std::strlen(kBrushSignature.kinds));
  Generator gen;
  std::vector<DrawCommand> history;
  // Cycles through the table in row order, giving 40 random commands per variant.
  for (int k = 0; k < 36 * 40; ++k) {
    const auto& sig = kSignatures[k % 36];
    Json input = gen.record(sig, sig.tag);
    SCOPED_TRACE(json_compact(input));
    auto command = draw_command_from_json(input);
    ASSERT_TRUE(command) << command.error().message;
    ASSERT_TRUE(check_finite_numbers(*command));
    const std::string text = json_compact(draw_command_to_json(*command));
    auto again = draw_command_from_json(parse(text));
    ASSERT_TRUE(again) << again.error().message << " reading " << text;
    EXPECT_EQ(*again, *command) << text;
    EXPECT_EQ(json_compact(draw_command_to_json(*again)), text);
    history.push_back(std::move(*command));
  }
  // The whole history must also round-trip as a single list.
  const std::string text = json_compact(draw_commands_to_json(history));
  auto read = draw_commands_from_json(parse(text));
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, history);
  // The generator reached every value of every enumeration.
  const auto covers = [&](std::string_view key, auto names) {
    for (auto name : names)
      EXPECT_NE(text.find("\"" + std::string(key) + "\":\"" + std::string(name) + "\""), std::string::npos) << name;
  };
  covers("blend_mode", kBlendModeNames);
  covers("texture", kBrushTextureNames);
  covers("grain", kPaperGrainTypeNames);
  covers("type", kBrushTipNames);
  covers("type", kPathSegmentTags);
}

// The round trip's documented exceptions: what null and epsilon do.
TEST(CommandTables, RoundTripExceptions) {
  // Reads the input, writes it, prints it compactly, parses it again and reads it again, returning
  // the second read.
  const auto round = [](const char* input) {
    return draw_command_from_json(parse(json_compact(draw_command_to_json(testing::read_command(input)))));
  };
  // A required float beyond float range is written as null, and null is then refused when read
  // back.
  EXPECT_EQ(outcome(round(R"({"type": "fill", "color": "#000", "opacity": 1e39})")),
            "invalid type: null, expected f32");
  EXPECT_EQ(outcome(round(R"(["stroke", [[0, 1e39]], {"size": 1, "color": "#000"}])")),
            "invalid type: null, expected f32");
  // The same happens for optional line_height, but here the null reads back as "unset", so the
  // round trip equals a text box with defaults.
  EXPECT_EQ(*round(R"(["text_box", 0, 0, 1, 1, "t", 9, "#000", "regular", "left", 1e39])"),
            DrawCommand(TextBox{.width = 1, .height = 1, .text = "t", .font_size = 9, .color = "#000"}));
  // Rotate's cx, written as null, reads back as unset. Its cy was already null.
  EXPECT_EQ(*round(R"(["rotate", -1e39, null, 5])"), DrawCommand(Rotate{.angle = 5}));
  // The read-back command equals one whose point sets only x and y, with the third value
  // 0.99999994 gone.
  EXPECT_EQ(*round(R"(["stroke", [[1, 2, 0.99999994]], ["round", 1, 1, 1, "#000"]])"),
            DrawCommand(Stroke{.points = {{.x = 1, .y = 2}}, .brush = {.size = 1, .color = "#000"}}));
}

// Exact written text: keys in sorted order, numbers always with a fraction or exponent, and stored
// floats printed as their widened double values. For example, 0.3 becomes 0.30000001192092896 and
// 1e-7 becomes 1.0000000116860974e-7.
TEST(CommandTables, WrittenTexts) {
  struct Case {
    const char* input;
    const char* written;
  };
  const Case cases[] = {
      {R"({"type": "layer_create", "name": "ink"})", R"({"name":"ink","opacity":1.0,"type":"layer_create"})"},
      {R"({"type": "shadow"})",
       R"({"blur_radius":4.0,"color":"#000000","offset_x":0.0,"offset_y":0.0,"opacity":0.30000001192092896,)"
       R"("type":"shadow"})"},
      {R"(["text_box", 0, 0, 200, 100, "Wrapped", 16, "#000"])",
       R"({"align":"left","color":"#000","font_size":16.0,"font_weight":"regular","height":100.0,)"
       R"("line_height":null,"opacity":1.0,"text":"Wrapped","type":"text_box","width":200.0,"x":0.0,"y":0.0})"},
      {R"(["gradient", "linear", 0, 0, 100, 100, 0, "#ff0000", "#0000ff"])",
       R"({"color_end":"#0000ff","color_start":"#ff0000","gradient_type":"linear","opacity":1.0,"radius":0.0,)"
       R"("type":"gradient","x1":0.0,"x2":100.0,"y1":0.0,"y2":100.0})"},
      {R"({"type": "clear_layer", "layer": "bg"})", R"({"type":"clear_layer"})"},
      {R"({"type": "rotate", "angle": 90})", R"({"angle":90.0,"cx":null,"cy":null,"type":"rotate"})"},
      {R"(["scatter", 1, 2, 3, 4, 12, ["round", 1, 1, 1, "#000"]])",
       R"({"brush":{"angle":0.0,"angle_follow_stroke":false,"blend_mode":"normal","color":"#000",)"
       R"("color_end":null,"flow":1.0,"hardness":1.0,"opacity":1.0,"opacity_jitter":0.0,"position_jitter":0.0,)"
       R"("size":1.0,"size_end":null,"size_jitter":0.0,"spacing":0.25,"texture":"none","tip_image":null,)"
       R"("type":"round","wetness":0.0},"count":12,"cx":1.0,"cy":2.0,"rx":3.0,"ry":4.0,"seed":0,"type":"scatter"})"},
      {R"({"type": "rect", "x": 0, "y": 0, "width": 1e20, "height": 1e-7})",
       R"({"fill":null,"height":1.0000000116860974e-7,"opacity":1.0,"radius":0.0,"stroke":null,)"
       R"("stroke_width":1.0,"type":"rect","width":1.0000000200408773e+20,"x":0.0,"y":0.0})"},
      {R"(["path_shape", [[1, 3, 4], ["close"]], "#f00", "#0f0"])",
       R"({"fill":"#f00","opacity":1.0,"segments":[{"type":"line_to","x":3.0,"y":4.0},{"type":"close"}],)"
       R"("stroke":"#0f0","stroke_width":1.0,"type":"path_shape"})"},
      {R"({"type": "set_paper_grain", "grain": {"canvas": null}})",
       R"({"grain":"canvas","intensity":0.5,"type":"set_paper_grain"})"},
      {R"({"type": "fill", "color": "#000", "opacity": 1e39})", R"({"color":"#000","opacity":null,"type":"fill"})"},
      {R"({"type": "flip", "direction": "a\"b\\c\nd\u00e9"})",
       "{\"direction\":\"a\\\"b\\\\c\\nd\xc3\xa9\",\"type\":\"flip\"}"},
  };
  // The clear_layer case shows an unknown "layer" key read without error and dropped. The flip
  // case shows non-ASCII characters written as raw UTF-8 rather than escaped.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(json_compact(draw_command_to_json(testing::read_command(c.input))), c.written);
  }
  // An empty list is written as "[]".
  EXPECT_EQ(json_compact(draw_commands_to_json({})), "[]");
}

// read_command accepts these inputs, and check_finite_numbers then reports any value out of float
// range. The cases reach an optional field, an extra point element, a brush's size_end and the
// last coordinate of a numeric-tag segment.
TEST(CommandTables, FiniteNumberCheck) {
  const std::string range = "number out of range for a 32-bit float";
  struct Case {
    const char* input;
    std::string result;
  };
  const Case cases[] = {
      {R"({"type": "fill", "color": "#000", "opacity": 3e38})", "ok"},
      {R"({"type": "fill", "color": "#000", "opacity": 1e39})", range},
      {R"(["rotate", null, -1e39, 5])", range},
      {R"(["stroke", [[0, 0, 1, 1e39]], ["round", 1, 1, 1, "#000"]])", range},
      {R"(["stroke", [[0, 0]], {"size": 1, "color": "#000", "size_end": 1e40}])", range},
      {R"(["path_stroke", [[3, 0, 0, 0, 0, 0, -1e39]], ["round", 1, 1, 1, "#000"]])", range},
      {R"(["path_stroke", [[3, 0, 0, 0, 0, 0, 1]], ["round", 1, 1, 1, "#000"]])", "ok"},
      {R"(["scatter", 1, 2, 3, 4, 4294967295, ["round", 1, 1, 1, "#000"]])", "ok"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(outcome(check_finite_numbers(testing::read_command(c.input))), c.result);
  }
  // A NaN set directly in code is reported with the same out-of-range message.
  EXPECT_EQ(outcome(check_finite_numbers(Blur{.radius = NAN})), range);
  // A command with no numeric fields always passes the check.
  EXPECT_EQ(outcome(check_finite_numbers(ClearLayer{})), "ok");
}

}  // namespace
}  // namespace tessaryn
