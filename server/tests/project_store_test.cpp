#include "project_store.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "project_file.hpp"
#include "project_fs.hpp"
#include "temp_project.hpp"

namespace tessaryn {
namespace {

namespace fs = std::filesystem;

TEST(TrimWhiteSpace, BothEndsOnly) {
  struct Case {
    std::string_view text, trimmed;
  };
  const Case cases[] = {
      {"  demo  ", "demo"},
      {"\t\n\v\f\r demo", "demo"},
      {"\xC2\x85\xC2\xA0\xE1\x9A\x80" "demo" "\xE2\x80\x80\xE2\x80\x8A\xE2\x80\xA8\xE2\x80\xA9", "demo"},
      {"\xE2\x80\xAF\xE2\x81\x9F\xE3\x80\x80my  demo\xE3\x80\x80", "my  demo"},
      {"\xE2\x80\x8B" "demo", "\xE2\x80\x8B" "demo"},  // zero-width space is not White_Space
      {" \xE3\x80\x80\t", ""},
      {"", ""},
      {" \xFF ", "\xFF"},  // a malformed byte stops the trimming, not the program
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(trim_white_space(c.text), c.trimmed);
  }
}

TEST(NextFreeId, SmallestUnusedNumber) {
  std::set<std::string, std::less<>> ids;
  EXPECT_EQ(next_free_id("cmp", ids), "cmp_001");
  ids = {"cmp_001", "cmp_002", "cmp_004"};
  EXPECT_EQ(next_free_id("cmp", ids), "cmp_003");
  EXPECT_EQ(next_free_id("ast", ids), "ast_001");
  EXPECT_EQ(numbered_id("cmp", 999), "cmp_999");
  EXPECT_EQ(numbered_id("cmp", 1000), "cmp_1000");
  // "cmp_1" is not the same id as "cmp_001".
  ids = {"cmp_1"};
  EXPECT_EQ(next_free_id("cmp", ids), "cmp_001");
}

TEST(RemoveId, EveryEqualEntry) {
  std::vector<std::string> ids{"a", "b", "a", "c"};
  remove_id(ids, "a");
  EXPECT_EQ(ids, (std::vector<std::string>{"b", "c"}));
}

TEST(PathErrorContext, ShowsOnlyTheContext) {
  Error cause{"No such file or directory"};
  EXPECT_EQ(path_error_context(cause, PathContext::InvalidProjectFile, "/p/project.tessaryn").message,
            "invalid project file '/p/project.tessaryn'");
  EXPECT_EQ(path_error_context(cause, PathContext::CannotRead, "r").message, "cannot read 'r'");
}

class SaveProjectFile : public test_support::TempDirTest {
 protected:
  void SetUp() override { state_.session = session_at("demo", path("demo")); }

  void add_composition(const std::string& id) {
    Result<Canvas> canvas = Canvas::create(3, 2, 72, std::nullopt);
    ASSERT_TRUE(canvas);
    canvas->set_id(id);
    state_.store.insert(std::move(*canvas));
    state_.session->composition_order.push_back(id);
    state_.session->compositions[id] = CompositionMeta{id, "n", std::nullopt};
  }

  std::string file_text() const {
    return read_regular_file(state_.session->project_file, kMaxProjectFileBytes).value();
  }

  ServerState state_;
};

TEST_F(SaveProjectFile, EmptyProjectSummary) {
  Result<Json> saved = save_project_file(state_);
  ASSERT_TRUE(saved) << saved.error().message;
  EXPECT_EQ(json_compact(*saved),
            R"({"asset_count":0,"bytes":91,"composition_count":0,"project_file":")" +
                state_.session->project_file + R"(","saved":true})");
  EXPECT_EQ(file_text().size(), 91u);
  EXPECT_TRUE(fs::is_directory(state_.session->assets_dir));
  EXPECT_TRUE(fs::is_directory(state_.session->exports_dir));
}

TEST_F(SaveProjectFile, NoProjectCreatesNothing) {
  ServerState empty;
  Result<Json> saved = save_project_file(empty);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().message, kNoProjectOpen);
  EXPECT_EQ(saved.error().message.size(), 61u);
}

TEST_F(SaveProjectFile, CompositionsRoundTripAndFailuresKeepTheOldFile) {
  add_composition("cmp_001");
  ASSERT_TRUE(save_project_file(state_));
  std::string first = file_text();
  Result<ProjectFile> read = parse_project_file(first);
  ASSERT_TRUE(read) << read.error().message;
  ASSERT_EQ(read->compositions.size(), 1u);
  EXPECT_EQ(read->compositions[0].kind, std::nullopt);
  EXPECT_NE(first.find("\"kind\": null"), std::string::npos);

  // An id without metadata ends the save; the previous file stays whole.
  state_.session->composition_order.push_back("cmp_009");
  fs::remove_all(state_.session->exports_dir);
  Result<Json> missing = save_project_file(state_);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "composition metadata missing: cmp_009");
  EXPECT_EQ(file_text(), first);
  EXPECT_TRUE(fs::is_directory(state_.session->exports_dir));

  // Metadata without a canvas: the engine's message.
  state_.session->compositions["cmp_009"] = CompositionMeta{"cmp_009", "x", std::nullopt};
  EXPECT_EQ(save_project_file(state_).error().message, "canvas not found: cmp_009");
  EXPECT_EQ(file_text(), first);
}

TEST_F(SaveProjectFile, AssetOrderWithoutEntryIsCountedNotWritten) {
  state_.session->asset_order = {"ast_001", "ast_002"};
  state_.session->assets["ast_002"] = AssetRecord{"ast_002", "b.png", "assets/ast_002-b.png", std::nullopt, 5};
  Result<Json> saved = save_project_file(state_);
  ASSERT_TRUE(saved) << saved.error().message;
  EXPECT_EQ((*saved)["asset_count"], 2);
  Result<ProjectFile> read = parse_project_file(file_text());
  ASSERT_TRUE(read);
  ASSERT_EQ(read->assets.size(), 1u);
  EXPECT_EQ(read->assets[0].asset_id, "ast_002");
  EXPECT_EQ(read->assets[0].mime_type, std::nullopt);
}

TEST_F(SaveProjectFile, RecreatesARemovedProjectFolder) {
  ASSERT_TRUE(save_project_file(state_));
  fs::remove_all(state_.session->project_root);
  ASSERT_TRUE(save_project_file(state_));
  EXPECT_EQ(file_text().size(), 91u);
  EXPECT_TRUE(fs::is_directory(state_.session->assets_dir));
}

}  // namespace
}  // namespace tessaryn
