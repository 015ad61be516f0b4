// Layer memory at its real size: the largest canvas with more layers than one
// composition may hold, by a draw call and by a small project file, is refused
// with the budget's message and the server goes on serving. Each test takes
// about 1.3 GiB for a moment (the layers made before the refusal).

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "project_file.hpp"
#include "project_fs.hpp"
#include "project_store.hpp"
#include "tessaryn/base64.hpp"
#include "tools.hpp"

namespace tessaryn {
namespace {

namespace fs = std::filesystem;

const std::string kOneGiB = "layer memory limit: the layers of one composition may hold at most 1 GiB of pixels";

// 24 layer_create commands as a JSON array text.
std::string layer_creates() {
  std::string list = "[";
  for (int i = 0; i < 24; ++i) list += (i ? "," : "") + std::string(R"({"type":"layer_create","name":"l)") + std::to_string(i) + "\"}";
  return list + "]";
}

class LayerBudgetTools : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tessaryn-budget-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  static Json ok(const CallToolResult& result) {
    EXPECT_FALSE(result.is_error) << result.text;
    return result.is_error ? Json() : parse_json(result.text).value();
  }

  std::string dir_;
  ServerState state_;
};

TEST_F(LayerBudgetTools, DrawBeyondTheCompositionBudgetIsRefused) {
  ok(tools::create_project(state_, {"big", dir_}));
  ok(tools::create_composition(state_, {"c", 8192, 8192, std::nullopt, std::nullopt, std::nullopt}));

  CallToolResult refused = tools::draw(state_, {"cmp_001", parse_json(layer_creates()).value(), false});
  EXPECT_TRUE(refused.is_error);
  EXPECT_EQ(refused.text, "draw failed: " + kOneGiB);

  // Nothing of the call was kept, and the composition still draws.
  Json info = ok(tools::get_composition_info(state_, {"cmp_001"}));
  EXPECT_EQ(info["layer_count"], 1);
  EXPECT_EQ(info["revision"], 1);
  Json drawn = ok(tools::draw(state_, {"cmp_001", parse_json(R"([{"type":"layer_create","name":"ink"}])").value(), false}));
  EXPECT_EQ(drawn["layers"], Json::array({"base", "ink"}));
}

TEST_F(LayerBudgetTools, OpenProjectBeyondTheCompositionBudgetIsRefused) {
  Json open = ok(tools::create_project(state_, {"open", dir_}));

  // A canvas file of under 2 KB whose history asks for 25 layers of 256 MiB.
  const std::string header = R"({"command_history":)" + layer_creates() + R"(,"height":8192,"layers":[],"width":8192})";
  std::vector<std::uint8_t> canvas{'T', 'S', 'R', 'Y', 'N', '1'};
  for (int i = 0; i < 8; ++i) canvas.push_back(static_cast<std::uint8_t>(std::uint64_t{header.size()} >> (8 * i)));
  canvas.insert(canvas.end(), header.begin(), header.end());
  ProjectFile file{"1", "crafted", {{"cmp_001", "c", std::nullopt, base64_encode(canvas)}}, {}};
  const std::string root = path_join(dir_, "crafted");
  ASSERT_TRUE(create_dir_all(root));
  ASSERT_TRUE(write_whole_file(path_join(root, "project.tessaryn"), project_file_text(std::move(file))));

  CallToolResult refused = tools::open_project(state_, {root});
  EXPECT_TRUE(refused.is_error);
  EXPECT_EQ(refused.text, "open_project failed: cannot load composition: cmp_001: " + kOneGiB);
  EXPECT_EQ(ok(tools::get_project_info(state_)), open);
}

}  // namespace
}  // namespace tessaryn
