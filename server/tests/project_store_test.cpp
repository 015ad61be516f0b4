/*
 * Tests the project store's text and id helpers, then save_project_file on a ServerState whose
 * session the fixture builds with session_at. The fixture's add_composition keeps three places in
 * step: the canvas store, composition_order and the compositions metadata. Saves are checked for
 * their summary JSON and for byte equality with text built independently through
 * project_file_text. They are also checked for refusals that leave the previous file whole and for
 * creating the asset and export folders. read_project_file_text is checked for refusing a file
 * after its first kProjectFilePrefixBytes when those bytes cannot begin a project file.
 */
#include "project_store.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <set>
#include <string>

#include "project_file.hpp"
#include "project_fs.hpp"
#include "temp_project.hpp"
#include "tessaryn/base64.hpp"
#include "tessaryn/raster/row_pool.hpp"

namespace tessaryn {
namespace {

namespace fs = std::filesystem;

// White space is removed from both ends only, and inner runs stay. The cases include multibyte
// UTF-8 white space at either end. A byte that is not valid UTF-8 halts trimming at that point and
// is kept.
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
  // std::less<> makes the set a transparent comparator, so lookups by string_view need no string
  // copy.
  std::set<std::string, std::less<>> ids;
  // The prefix gets an underscore and the smallest unused number, padded to three digits: with
  // 001, 002 and 004 taken, 003 is returned.
  EXPECT_EQ(next_free_id("cmp", ids), "cmp_001");
  ids = {"cmp_001", "cmp_002", "cmp_004"};
  EXPECT_EQ(next_free_id("cmp", ids), "cmp_003");
  EXPECT_EQ(next_free_id("ast", ids), "ast_001");
  EXPECT_EQ(numbered_id("cmp", 999), "cmp_999");
  // Numbers above 999 widen rather than wrap.
  EXPECT_EQ(numbered_id("cmp", 1000), "cmp_1000");
  // "cmp_1" is not the same id as "cmp_001".
  ids = {"cmp_1"};
  // Ids are compared as whole strings, so "cmp_1" leaves 001 free.
  EXPECT_EQ(next_free_id("cmp", ids), "cmp_001");
}

TEST(RemoveId, EveryEqualEntry) {
  std::vector<std::string> ids{"a", "b", "a", "c"};
  // Every equal entry is removed, and the rest keep their order.
  remove_id(ids, "a");
  EXPECT_EQ(ids, (std::vector<std::string>{"b", "c"}));
}

TEST(PathErrorContext, ShowsOnlyTheContext) {
  Error cause{"No such file or directory"};
  // The cause's system text is dropped; only the context and the quoted path are shown.
  EXPECT_EQ(path_error_context(cause, PathContext::InvalidProjectFile, "/p/project.tessaryn").message,
            "invalid project file '/p/project.tessaryn'");
  EXPECT_EQ(path_error_context(cause, PathContext::CannotRead, "r").message, "cannot read 'r'");
}

class SaveProjectFile : public test_support::TempDirTest {
 protected:
  // Each test starts with a session named "demo" under path("demo"); saving creates its folders.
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
  // 91 is the size of the file written for an empty project, which the summary's "bytes" reports.
  EXPECT_EQ(file_text().size(), 91u);
  EXPECT_TRUE(fs::is_directory(state_.session->assets_dir));
  EXPECT_TRUE(fs::is_directory(state_.session->exports_dir));
}

TEST_F(SaveProjectFile, NoProjectCreatesNothing) {
  ServerState empty;
  Result<Json> saved = save_project_file(empty);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().message, kNoProjectOpen);
  // With no session the save fails, and the length check pins the exact message text.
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
  // A composition without a kind is written as an explicit "kind": null and parses back as
  // nullopt.
  EXPECT_NE(first.find("\"kind\": null"), std::string::npos);

  // An id without metadata ends the save; the previous file stays whole.
  state_.session->composition_order.push_back("cmp_009");
  // exports_dir is removed before a failing save. It exists again afterwards, so folders are made
  // before the metadata is checked, and the file itself is left untouched.
  fs::remove_all(state_.session->exports_dir);
  Result<Json> missing = save_project_file(state_);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "composition metadata missing: cmp_009");
  EXPECT_EQ(file_text(), first);
  EXPECT_TRUE(fs::is_directory(state_.session->exports_dir));

  // Metadata without a canvas: the engine's message.
  state_.session->compositions["cmp_009"] = CompositionMeta{"cmp_009", "x", std::nullopt};
  // With metadata present but no canvas in the store, the store's own error message is returned.
  EXPECT_EQ(save_project_file(state_).error().message, "canvas not found: cmp_009");
  EXPECT_EQ(file_text(), first);
}

// The project file text made literally: every record with its canvas file
// joined and encoded whole, the text printed whole.
std::string literal_project_file(ServerState& state) {
  // Builds the expected text the slow way. Records come from composition_file_entry in
  // composition_order; assets come in asset_order, skipping ids that have no record. All are
  // printed by project_file_text.
  const ProjectSession& session = *state.session;
  ProjectFile file{"1", session.project_name, {}, {}};
  for (const std::string& id : session.composition_order) {
    Result<ProjectCompositionFile> entry = composition_file_entry(state, id);
    EXPECT_TRUE(entry);
    file.compositions.push_back(std::move(*entry));
  }
  for (const std::string& id : session.asset_order) {
    if (auto asset = session.assets.find(id); asset != session.assets.end()) file.assets.push_back(asset->second);
  }
  return project_file_text(std::move(file));
}

// Saves along seeded random sessions (canvas files of every length modulo 3,
// names holding the payload's key, kept and fresh layer blocks, payloads of
// many encoding rounds) write the literal text, and keep the canvas file that
// an open compares against.
TEST_F(SaveProjectFile, WritesTheLiteralTextAlongRandomSessions) {
  // Runs pixel work on two threads; it is set back with set_pixel_threads(0) at the end.
  set_pixel_threads(2);
  // The fixed seed makes every run draw the same sequence.
  std::mt19937 rng(17);
  // Names include one shaped like a canvas_base64 key, one with quotes, a newline and non-ASCII
  // bytes, and an empty one, so names must be escaped and never mistaken for the payload.
  const char* names[] = {"n", R"("canvas_base64": "")", "caf\xC3\xA9 \"quoted\"\n", ""};
  for (int i = 0; i < 4; ++i) {
    const std::string id = numbered_id("cmp", static_cast<std::uint64_t>(i + 1));
    // Widths 5, 12, 19 and 26 and heights 3 to 6 give different canvas file lengths. Odd indices
    // also get a background colour and the kind "sketch".
    Result<Canvas> canvas = Canvas::create(5 + 7 * static_cast<std::uint32_t>(i), 3 + static_cast<std::uint32_t>(i), 72,
                                           i % 2 ? std::optional<std::string_view>("#808080") : std::nullopt);
    ASSERT_TRUE(canvas);
    canvas->set_id(id);
    state_.store.insert(std::move(*canvas));
    state_.session->composition_order.push_back(id);
    state_.session->compositions[id] =
        CompositionMeta{id, names[i], i % 2 ? std::optional<std::string>("sketch") : std::nullopt};
  }
  state_.session->asset_order = {"ast_001"};
  state_.session->assets["ast_001"] = AssetRecord{"ast_001", "a.png", "assets/ast_001-a.png", "image/png", 9};
  // Noise compresses to about its own size: this layer's block spans several
  // rounds of encoding.
  {
    Layer noise{"noise", PixelBuffer(1024 * 1024 * 4), 1.0f, true};
    for (std::uint8_t& byte : noise.mutable_pixels()) byte = static_cast<std::uint8_t>(rng());
    Result<Canvas> canvas = Canvas::create(1024, 1024, 72, std::nullopt);
    ASSERT_TRUE(canvas);
    canvas->set_id("cmp_009");
    canvas->add_layer(std::move(noise));
    state_.store.insert(std::move(*canvas));
    state_.session->composition_order.push_back("cmp_009");
    state_.session->compositions["cmp_009"] = CompositionMeta{"cmp_009", "noise", std::nullopt};
  }
  const char* colours[] = {"#ff0000", "#00ff80", "#0000ff"};
  int layers = 0;
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    // Zero to two draws per round. rng() % 4 indexes only the first four orders, cmp_001 to
    // cmp_004, so the noise canvas is never drawn on.
    for (int draws = static_cast<int>(rng() % 3); draws > 0; --draws) {
      const std::string id = state_.session->composition_order[rng() % 4];
      Canvas* canvas = state_.store.get(id).value();
      std::vector<DrawCommand> commands{Fill{colours[rng() % 3], 0.5f}};
      if (rng() % 3 == 0) commands.push_back(LayerCreate{"l" + std::to_string(++layers), 0.5f});
      if (rng() % 2 == 0) commands.push_back(Diffuse{1, 0.5f});
      ASSERT_TRUE(canvas->apply_commands(commands));
    }
    Result<Json> saved = save_project_file(state_);
    ASSERT_TRUE(saved) << saved.error().message;
    const std::string text = file_text();
    // Compared whole but not printed: the text runs to megabytes.
    const std::string literal = literal_project_file(state_);
    // Plain == keeps a failure from printing megabytes of text; only the two sizes are shown.
    EXPECT_TRUE(text == literal) << "sizes " << text.size() << " and " << literal.size();
    // The summary's "bytes" equals the size of the text on disk.
    EXPECT_EQ((*saved)["bytes"], text.size());
    Result<ProjectFile> read = parse_project_file(text);
    ASSERT_TRUE(read);
    for (const ProjectCompositionFile& entry : read->compositions) {
      const auto bytes = base64_decode(entry.canvas_base64);
      ASSERT_TRUE(bytes);
      const auto kept = state_.saved_canvases.find(entry.composition_id);
      // The noise layer was set by hand: its canvas is not kept.
      ASSERT_EQ(kept != state_.saved_canvases.end(), entry.composition_id != "cmp_009");
      if (kept != state_.saved_canvases.end()) {
        // The kept canvas file equals the decoded payload, byte for byte.
        EXPECT_TRUE(kept->second.file.equals(*bytes));
      }
    }
  }
  set_pixel_threads(0);
}

// A file whose beginning cannot begin a project file is refused after that
// beginning alone, with the refusal the whole text gets; any other file, a
// real project file cut short included, is read whole.
TEST_F(SaveProjectFile, ProjectFileTextRefusesEarlyWhatCannotBeOne) {
  add_composition("cmp_001");
  // The 200000-character name makes the real file longer than twice the prefix, so even half of it
  // reaches past the prefix.
  state_.session->compositions["cmp_001"].name = std::string(200000, 'n');
  ASSERT_TRUE(save_project_file(state_));
  const std::string real = file_text();
  ASSERT_GT(real.size(), 2 * kProjectFilePrefixBytes);
  // 2 << 20 is 2 MiB, far beyond the prefix.
  const std::size_t large = 2 << 20;
  auto repeat = [](std::string_view piece, std::size_t size) {
    std::string text;
    while (text.size() < size) text += piece;
    return text;
  };
  struct Case {
    std::string label;
    std::string text;
    bool early;
  };
  // Texts shorter than the prefix ("xyz", "[1,2]") are read whole even when invalid. A long text
  // whose prefix is all NUL, a finished value followed by more, or garbage after "{" is refused
  // early. A real file stays readable even cut short or padded with NUL.
  const Case cases[] = {
      {"all NUL", std::string(large, '\0'), true},
      {"xyz", "xyz", false},
      {"xyz and more", "xyz" + std::string(large, 'x'), true},
      {"[1,2]", "[1,2]", false},
      {"[1,2] and white space", "[1,2]" + std::string(large, ' '), true},
      {"{ and garbage", "{" + repeat("garbage\x01\xFF", large), true},
      {"a real file cut short", real.substr(0, real.size() / 2), false},
      {"a real file", real, false},
      {"a real file, and NUL bytes", real + std::string(large, '\0'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_TRUE(write_whole_file(state_.session->project_file, c.text));
    Result<ProjectFileText> read = read_project_file_text(state_.session->project_file);
    ASSERT_TRUE(read) << read.error().message;
    Result<ProjectFile> whole = parse_project_file(c.text);
    ASSERT_EQ(read->refusal.has_value(), c.early);
    // An early refusal holds only the prefix, with the same message parse_project_file gives for
    // the whole text.
    if (c.early) {
      EXPECT_EQ(read->bytes, c.text.substr(0, kProjectFilePrefixBytes));
      ASSERT_FALSE(whole);
      EXPECT_EQ(read->refusal->message, whole.error().message);
    } else {
      EXPECT_TRUE(read->bytes == c.text);
    }
  }

  // A sparse file of 1 GiB: only its beginning is ever held.
  ASSERT_TRUE(write_whole_file(state_.session->project_file, ""));
  // A sparse 1 GiB file reads as NUL bytes: only the prefix is held, and the refusal matches the
  // all-NUL case.
  ASSERT_EQ(::truncate(state_.session->project_file.c_str(), off_t{1} << 30), 0);
  Result<ProjectFileText> sparse = read_project_file_text(state_.session->project_file);
  ASSERT_TRUE(sparse) << sparse.error().message;
  EXPECT_EQ(sparse->bytes.size(), kProjectFilePrefixBytes);
  ASSERT_TRUE(sparse->refusal);
  EXPECT_EQ(sparse->refusal->message, parse_project_file(std::string(large, '\0')).error().message);
}

TEST_F(SaveProjectFile, AssetOrderWithoutEntryIsCountedNotWritten) {
  state_.session->asset_order = {"ast_001", "ast_002"};
  state_.session->assets["ast_002"] = AssetRecord{"ast_002", "b.png", "assets/ast_002-b.png", std::nullopt, 5};
  Result<Json> saved = save_project_file(state_);
  ASSERT_TRUE(saved) << saved.error().message;
  // asset_count counts both ids in asset_order, but only ast_002, which has a record, is written;
  // its missing mime type round-trips as nullopt.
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
  // Saving again after project_root was removed recreates it, with its assets folder and the same
  // 91-byte file.
  ASSERT_TRUE(save_project_file(state_));
  EXPECT_EQ(file_text().size(), 91u);
  EXPECT_TRUE(fs::is_directory(state_.session->assets_dir));
}

}  // namespace
}  // namespace tessaryn
