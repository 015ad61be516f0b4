/*
 * Tests reading tool arguments. refusal() sends arguments through the same router a tools/call
 * uses and reduces the outcome to one string: empty when the call goes on to state work,
 * "answered" when it is answered without state work, otherwise the invalid-params message.
 * ReadingMessages checks those messages case by case. ValuesReachTheRecord calls parse_tool_args
 * directly to check the decoded field values. SchemasFollowTheFieldTables checks the exact schema
 * text built for an argument record, and that each record's schema is one shared object.
 */
#include <gtest/gtest.h>

#include <string>

#include "args.hpp"
#include "router.hpp"

namespace tessaryn {
namespace {

// A fixture that fails to parse fails the test through EXPECT_TRUE, but still returns a default
// Json so the remaining cases run instead of dereferencing an empty result.
Json parse(std::string_view text) {
  Result<Json> json = parse_json(text);
  EXPECT_TRUE(json) << text;
  return json ? *json : Json();
}

// Reading through the router, as a tools/call does: "" means the arguments
// fit and the call goes on to the handler.
std::string refusal(std::string_view tool, std::string_view arguments) {
  // Built once, on the first call, and shared by every later call of refusal.
  static const ToolRouter router(tool_routes());
  // An empty `arguments` string stands for a call without an "arguments" member and is passed as a
  // default Json; any other text is parsed first.
  PreparedCall call = router.call(std::string(tool), arguments.empty() ? Json() : parse(arguments),
                                  false);
  if (std::holds_alternative<StateWork>(call)) return "";
  const ToolAnswer& answer = std::get<ToolAnswer>(call);
  // A tool that answers without state work, such as "help", gives "answered". Any other answer
  // must be an error with kInvalidParams, and its message is returned for comparison.
  if (answer) return "answered";
  EXPECT_EQ(answer.error().code, kInvalidParams);
  return answer.error().message;
}

TEST(ToolArgs, ReadingMessages) {
  struct Case {
    const char* tool;
    const char* arguments;  // "" for a call without "arguments"
    const char* message;    // after "failed to deserialize parameters: "; "" when it reads
  };
  // Aliases count as the same field: composition_id, compositionId and canvas_id, and also data,
  // base64 and data_base64. So any two of them together are a duplicate, even when one is null. A
  // type error in the first occurrence wins over the duplicate: with canvas_id 5 first, the
  // message is about the integer. Differently spelt keys such as "Composition_id" are ignored.
  // 100.0, 1e2 and -0 are floating point and refused for u32, while 4294967295 fits and 4294967296
  // does not.
  const Case cases[] = {
      {"draw", "", "missing field `composition_id`"},
      {"draw", "{}", "missing field `composition_id`"},
      {"draw", R"({"composition_id":"c"})", "missing field `commands`"},
      {"create_composition", R"({"name":"n","height":5})", "missing field `width`"},
      {"import_asset", "", ""},
      {"get_canvas", R"({"canvas_id":"a","composition_id":"a"})",
       "duplicate field `composition_id`"},
      {"get_canvas", R"({"compositionId":"a","composition_id":"b"})",
       "duplicate field `composition_id`"},
      {"get_canvas", R"({"canvas_id":"a","compositionId":"b"})",
       "duplicate field `composition_id`"},
      {"import_asset", R"({"data":null,"base64":"QQ=="})", "duplicate field `data_base64`"},
      {"get_canvas", R"({"canvas_id":"a","compositionId":5})", "duplicate field `composition_id`"},
      {"get_canvas", R"({"canvas_id":5,"compositionId":"a"})",
       "invalid type: integer `5`, expected a string"},
      {"rename_composition", R"({"canvas_id":"a","name":"n"})", "missing field `composition_id`"},
      {"export_composition", R"({"canvas_id":"a","filename":"x.png"})",
       "missing field `composition_id`"},
      {"get_canvas", R"({"composition_id":"a","x":{"deep":[1,{}]},"Composition_id":1,"composition-id":2})",
       ""},
      {"create_composition", R"({"name":"n","width":100.0,"height":1})",
       "invalid type: floating point `100.0`, expected u32"},
      {"create_composition", R"({"name":"n","width":1e2,"height":1})",
       "invalid type: floating point `100.0`, expected u32"},
      {"create_composition", R"({"name":"n","width":-1,"height":1})",
       "invalid value: integer `-1`, expected u32"},
      {"create_composition", R"({"name":"n","width":4294967296,"height":1})",
       "invalid value: integer `4294967296`, expected u32"},
      {"create_composition", R"({"name":"n","width":4294967295,"height":1})", ""},
      {"create_composition", R"({"name":"n","width":-0,"height":1})",
       "invalid type: floating point `-0.0`, expected u32"},
      {"create_composition", R"({"name":"n","width":"5","height":1})",
       "invalid type: string \"5\", expected u32"},
      {"export", R"({"composition_id":"c","format":"png","quality":256})",
       "invalid value: integer `256`, expected u8"},
      {"export", R"({"composition_id":"c","format":"png","quality":0})", ""},
      {"undo", R"({"composition_id":"c","steps":-1})", "invalid value: integer `-1`, expected usize"},
      {"undo", R"({"composition_id":"c","steps":0})", ""},
      {"undo", R"({"composition_id":"c","steps":18446744073709551615})", ""},
      {"draw", R"({"composition_id":"c","commands":[],"return_image":null})",
       "invalid type: null, expected a boolean"},
      {"draw", R"({"composition_id":"c","commands":{}})", "invalid type: map, expected a sequence"},
      {"draw", R"({"composition_id":"c","commands":[]})", ""},
      {"get_canvas", R"({"composition_id":42})", "invalid type: integer `42`, expected a string"},
      {"get_canvas", R"({"composition_id":null})", "invalid type: null, expected a string"},
      {"get_canvas", R"({"composition_id":""})", ""},
      {"draw", R"({"commands":5,"composition_id":7})",
       "invalid type: integer `5`, expected a sequence"},
      {"draw", R"({"composition_id":"c","commands":[],"return_image":"yes"})",
       "invalid type: string \"yes\", expected a boolean"},
      {"create_composition", R"({"name":"n","width":1,"height":1,"dpi":null,"background":null,"kind":null})",
       ""},
      {"get_asset_info", R"({"assetId":"ast_001"})", ""},
      {"get_asset_info", R"({"assetId":"a","asset_id":"a"})", "duplicate field `asset_id`"},
      {"help", R"({"anything":[1,2,3]})", "answered"},
      {"list_assets", R"({"x":null})", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + " " + c.arguments);
    std::string expected = c.message;
    // Every expected message except "" and "answered" carries the common prefix that the router
    // puts before the reason.
    if (!expected.empty() && expected != "answered") {
      expected = "failed to deserialize parameters: " + expected;
    }
    EXPECT_EQ(refusal(c.tool, c.arguments), expected);
  }
}

TEST(ToolArgs, ValuesReachTheRecord) {
  // The alias compositionId fills composition_id. Each command is kept as its raw Json element
  // whatever its type, a null included, and return_image reads as false when absent.
  auto draw = parse_tool_args<DrawArgs>(
      parse(R"({"compositionId":"cmp_001","commands":[{"type":"fill"},[1,2],null]})"));
  ASSERT_TRUE(draw);
  EXPECT_EQ(draw->composition_id, "cmp_001");
  ASSERT_EQ(draw->commands.size(), 3u);
  EXPECT_EQ(draw->commands[0], parse(R"({"type":"fill"})"));
  EXPECT_TRUE(draw->commands[2].is_null());
  EXPECT_FALSE(draw->return_image);

  // The largest u32 width, a zero height and an empty name are all accepted at this stage. A null
  // dpi and an absent background both give an empty optional.
  auto create = parse_tool_args<CreateCompositionArgs>(
      parse(R"({"name":"","width":4294967295,"height":0,"dpi":null,"kind":"poster"})"));
  ASSERT_TRUE(create);
  EXPECT_EQ(create->width, 4294967295u);
  EXPECT_EQ(create->height, 0u);
  EXPECT_FALSE(create->dpi);
  EXPECT_FALSE(create->background);
  EXPECT_EQ(create->kind, "poster");

  // Every ImportAssetArgs field is optional, so an empty object reads with all of them empty.
  auto import = parse_tool_args<ImportAssetArgs>(Json::object());
  ASSERT_TRUE(import);
  EXPECT_FALSE(import->path || import->data_base64 || import->filename || import->mime_type);
  import = parse_tool_args<ImportAssetArgs>(parse(R"({"base64":"QQ==","mime_type":null})"));
  ASSERT_TRUE(import);
  EXPECT_EQ(import->data_base64, "QQ==");

  // canvas_id is accepted here as the composition field. quality 255 is the top of its u8 range,
  // and a zero supersampling is not refused.
  auto exported = parse_tool_args<ExportArgs>(
      parse(R"({"canvas_id":"c","format":"","quality":255,"supersampling":0})"));
  ASSERT_TRUE(exported);
  EXPECT_EQ(exported->quality, 255);
  EXPECT_EQ(exported->supersampling, 0);

  // steps takes the full u64 range, 18446744073709551615 included.
  auto steps = parse_tool_args<UndoRedoArgs>(
      parse(R"({"composition_id":"c","steps":18446744073709551615})"));
  ASSERT_TRUE(steps);
  EXPECT_EQ(steps->steps, 18446744073709551615ull);
}

TEST(ToolArgs, SchemasFollowTheFieldTables) {
  // Byte order at every depth, "required" in declaration order, no
  // "required" key when nothing is required.
  EXPECT_EQ(json_compact(tool_input_schema<UndoRedoArgs>()),
            R"({"$schema":"https://json-schema.org/draft/2020-12/schema","properties":{)"
            R"("composition_id":{"description":"Composition ID.","type":"string"},)"
            R"("steps":{"description":"Number of steps (default: 1).","format":"uint","minimum":0,"type":["integer","null"]}},)"
            R"("required":["composition_id"],"title":"UndoRedoArgs","type":"object"})");
  // "required" lists the required fields in declaration order, not in key order.
  EXPECT_EQ(tool_input_schema<DrawArgs>()["required"], parse(R"(["composition_id","commands"])"));
  EXPECT_EQ(tool_input_schema<CreateProjectArgs>()["required"],
            parse(R"(["project_name","parent_dir"])"));
  // A record with no required field has no "required" key at all.
  EXPECT_FALSE(tool_input_schema<ImportAssetArgs>().contains("required"));
  EXPECT_EQ(json_compact(empty_input_schema()), R"({"properties":{},"type":"object"})");
  // One schema object per record, shared by every tool that shows it.
  EXPECT_EQ(&tool_input_schema<CompositionIdArgs>(), &tool_input_schema<CompositionIdArgs>());
}

}  // namespace
}  // namespace tessaryn
