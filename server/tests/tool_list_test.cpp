// The fixed texts the client sees: the tools/list result and the help guide,
// each against a checked-in golden file.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "router.hpp"
#include "tools.hpp"

namespace tessaryn {
namespace {

// Binary mode keeps the file byte for byte; a missing file is recorded as a failure and yields an
// empty string, so the comparison fails too.
std::string golden(const char* name) {
  std::filesystem::path path = std::filesystem::path(TESSARYN_GOLDEN_DIR) / name;
  std::ifstream file(path, std::ios::binary);
  EXPECT_TRUE(file) << path;
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST(ToolList, MatchesGolden) {
  ToolRouter router(tool_routes());
  EXPECT_EQ(router.size(), 20u);
  // The newline is added because the golden file ends with one and the pretty printer does not.
  EXPECT_EQ(json_pretty(router.tools_list()) + "\n", golden("tools_list.json"));
}

TEST(ToolList, OneRegistrationPerName) {
  std::vector<ToolRoute> routes = tool_routes();
  ASSERT_EQ(routes.size(), 20u);
  std::set<std::string> names;
  // Duplicate names would collapse in the set, so a count of 20 shows each name is registered
  // once.
  for (const ToolRoute& route : routes) names.insert(route.name);
  EXPECT_EQ(names.size(), 20u);
}

TEST(Help, GuideIsThePrettyOneKeyObject) {
  CallToolResult result = tools::help();
  EXPECT_FALSE(result.is_error);
  EXPECT_FALSE(result.image);
  // The guide's newlines appear escaped as \n inside the single "help" value.
  EXPECT_TRUE(result.text.starts_with("{\n  \"help\": \"# Tessaryn Quick-Start Guide\\n\\n"));
  EXPECT_TRUE(result.text.ends_with("\\n\"\n}"));

  Result<Json> value = parse_json(result.text);
  ASSERT_TRUE(value);
  ASSERT_EQ(value->size(), 1u);
  const std::string guide = (*value)["help"].get<std::string>();
  EXPECT_EQ(guide, golden("help_guide.md"));
  EXPECT_EQ(std::count(guide.begin(), guide.end(), '\n'), 97);
  EXPECT_TRUE(guide.ends_with(
      "- The `text` command now supports `align: \"center\"` — no need to use `text_box` just "
      "for centering.\n"));
}

TEST(Results, PrettyTextAndContentOrder) {
  Json value = Json::object();
  value["b"] = 1;
  value["a"] = Json::array();
  value["c"] = Json::object();
  // Keys come out as a, b, c although they were set as b, a, c; empty containers print as [] and
  // {}.
  EXPECT_EQ(tool_text_result(value).text, "{\n  \"a\": [],\n  \"b\": 1,\n  \"c\": {}\n}");

  const std::string no_project = "no project open — call create_project or open_project first";
  // An error result carries one text item and isError true.
  EXPECT_EQ(json_compact(call_tool_result_json(tool_error(Error{no_project}))),
            R"({"content":[{"type":"text","text":")" + no_project + R"("}],"isError":true})");
  // The text item comes before the image item, and isError is false.
  EXPECT_EQ(json_compact(call_tool_result_json(
                tool_text_with_image_result(Json::object(), ImageContent{"iVBO", "image/png"}))),
            R"({"content":[{"type":"text","text":"{}"},)"
            R"({"type":"image","data":"iVBO","mimeType":"image/png"}],"isError":false})");
}

}  // namespace
}  // namespace tessaryn
