/*
 * Exercises the draw-asset helpers on parsed JSON. image_asset_reference decides whether an image
 * command still needs its bytes looked up. resolve_image_asset fetches those bytes through a
 * caller-supplied lookup and writes them into the command. is_plain_asset_path accepts only a
 * single file name directly under assets/. Each test is table-driven and checks one helper, so the
 * cases also pin down the precedence between asset_id, assetId and data.
 */
#include <gtest/gtest.h>

#include "draw_assets.hpp"

namespace tessaryn {
namespace {

// On a parse failure this records a test failure naming the text, then returns a default Json, so
// the case still runs and fails on its own expectation instead of dereferencing an empty result.
Json parse(std::string_view text) {
  auto value = parse_json(text);
  EXPECT_TRUE(value) << text;
  return value ? *value : Json();
}

TEST(DrawAssets, WhichCommandsReferToAnAsset) {
  struct Case {
    std::string_view command;
    std::optional<std::string_view> reference;
  };
  // The type must be the exact text "image"; matching is case-sensitive and a non-text type does
  // not count. asset_id wins over assetId. A data field that is null, a number, an array or an
  // object does not count as supplied bytes. Any text data, even an empty one, means no lookup is
  // needed. An empty asset_id text is still returned as a reference.
  const Case cases[] = {
      {R"({"type":"image","asset_id":"ast_001"})", "ast_001"},
      {R"({"type":"image","assetId":"ast_002"})", "ast_002"},
      {R"({"type":"image","asset_id":"ast_001","assetId":"ast_002"})", "ast_001"},
      {R"({"type":"image","asset_id":"ast_001","data":null})", "ast_001"},
      {R"({"type":"image","asset_id":"ast_001","data":5})", "ast_001"},
      {R"({"type":"image","asset_id":"ast_001","data":[]})", "ast_001"},
      {R"({"type":"image","asset_id":"","data":{}})", ""},
      // A text `data` is used as it is.
      {R"({"type":"image","asset_id":"ast_001","data":"AAAA"})", {}},
      {R"({"type":"image","asset_id":"ast_001","data":""})", {}},
      // An `asset_id` that is not a text blocks `assetId`.
      {R"({"type":"image","asset_id":5,"assetId":"ast_001"})", {}},
      {R"({"type":"image","asset_id":null,"assetId":"ast_001"})", {}},
      {R"({"type":"image","assetId":7})", {}},
      {R"({"type":"image"})", {}},
      {R"({"type":"Image","asset_id":"ast_001"})", {}},
      {R"({"type":"mask_image","asset_id":"ast_001"})", {}},
      {R"({"asset_id":"ast_001"})", {}},
      {R"({"type":["image"],"asset_id":"ast_001"})", {}},
      {R"(["image","ast_001"])", {}},
      {R"("image")", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command));
    const Json command = parse(c.command);
    EXPECT_EQ(image_asset_reference(command), c.reference);
  }
}

TEST(DrawAssets, ResolvePutsDataAndKeepsReference) {
  Json command = parse(R"({"type":"image","assetId":"ast_003","data":null,"x":1})");
  std::vector<std::string> asked;
  // The lookup records every id it is asked for, so the test can check it ran exactly once with
  // the assetId value.
  const auto resolved = resolve_image_asset(command, [&](std::string_view id) -> Result<std::string> {
    asked.emplace_back(id);
    return std::string("QUJD");
  });
  ASSERT_TRUE(resolved);
  EXPECT_EQ(asked, std::vector<std::string>{"ast_003"});
  // data receives the looked-up text, while assetId and the unrelated x field stay; the expected
  // compact text lists keys alphabetically.
  EXPECT_EQ(json_compact(command), R"({"assetId":"ast_003","data":"QUJD","type":"image","x":1})");

  // A rect is not an image, so resolve must succeed without calling the lookup (whose "asked"
  // failure would surface) and leave the command equal to its copy.
  Json plain = parse(R"({"type":"rect","asset_id":"ast_001"})");
  const Json before = plain;
  EXPECT_TRUE(resolve_image_asset(plain, [](std::string_view) -> Result<std::string> { return fail("asked"); }));
  EXPECT_EQ(plain, before);

  // A failing lookup's error comes back as the result's error, message unchanged.
  Json missing = parse(R"({"type":"image","asset_id":"ast_009"})");
  const auto failed = resolve_image_asset(
      missing, [](std::string_view id) -> Result<std::string> { return fail("asset not found: " + std::string(id)); });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "asset not found: ast_009");
}

TEST(DrawAssets, OnlyPlainFileNamesInsideAssets) {
  struct Case {
    std::string_view path;
    bool plain;
  };
  // Only "assets/" followed by one non-empty component passes: no further slash, not "." or "..",
  // and no NUL. "..x" passes because only the exact ".." component is refused. The prefix match is
  // case-sensitive. The last case is a 10-byte view, so its embedded NUL survives.
  const Case cases[] = {{"assets/ast_001-logo.png", true},
                        {"assets/..x", true},
                        {"assets/", false},
                        {"assets/.", false},
                        {"assets/..", false},
                        {"assets/../project.tessaryn", false},
                        {"assets/sub/x.png", false},
                        {"assets//x.png", false},
                        {"/etc/passwd", false},
                        {"../outside.png", false},
                        {"x.png", false},
                        {"Assets/x.png", false},
                        {std::string_view("assets/a\0b", 10), false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path));
    EXPECT_EQ(is_plain_asset_path(c.path), c.plain);
  }
}

}  // namespace
}  // namespace tessaryn
