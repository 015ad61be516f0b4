// The draw, asset and export tools called directly on a hand-built ServerState.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "project_fs.hpp"
#include "project_store.hpp"
#include "tessaryn/base64.hpp"
#include "tessaryn/codec.hpp"
#include "temp_project.hpp"
#include "tools.hpp"

namespace tessaryn {
namespace {

namespace fs = std::filesystem;

// Builds project "demo" with one composition, cmp_001, listed in both composition_order and
// compositions. It stores a 4x3 white canvas under that id and saves the project file, so later
// saves have a file to replace.
class ToolHandlers : public test_support::TempDirTest {
 protected:
  void SetUp() override {
    ProjectSession session = session_at("demo", path("demo"));
    session.composition_order = {"cmp_001"};
    session.compositions["cmp_001"] = CompositionMeta{"cmp_001", "c", std::nullopt};
    state_.session = std::move(session);
    Canvas canvas = Canvas::create(4, 3, 72, "#ffffff").value();
    canvas.set_id("cmp_001");
    state_.store.insert(std::move(canvas));
    ASSERT_TRUE(save_project_file(state_));
  }

  // Fails the test on an error result and otherwise parses the success text. On error it returns a
  // default Json instead of parsing the error text.
  static Json ok(const CallToolResult& result) {
    EXPECT_FALSE(result.is_error) << result.text;
    return result.is_error ? Json() : parse_json(result.text).value();
  }
  static std::vector<Json> commands(std::string_view json) { return parse_json(json).value(); }

  // Every draw targets cmp_001; the JSON text must parse to an array of commands.
  CallToolResult draw(std::string_view json) { return tools::draw(state_, {"cmp_001", commands(json), false}); }
  // Looks the canvas up in the store on each call, so it sees a canvas inserted later under the
  // same id.
  const Canvas& canvas() { return *state_.store.get("cmp_001").value(); }
  ProjectSession& session() { return *state_.session; }

  ServerState state_;
};

TEST_F(ToolHandlers, DrawIsAllOrNothingAndKeepsTheHistoryOfAFailedCall) {
  ok(draw(R"([{"type":"fill","color":"#102030"},{"type":"fill","color":"#203040"}])"));
  // Two fills and one undo leave one redo entry. Starting with a non-empty redo stack lets the
  // failure cases show that a failed call does not touch it.
  ASSERT_TRUE(state_.store.get("cmp_001").value()->undo(1));
  const std::uint64_t revision = canvas().revision();
  const std::size_t undo_depth = canvas().undo_stack().size();
  const std::size_t redo_depth = canvas().redo_stack().size();
  ASSERT_EQ(redo_depth, 1u);

  struct Case {
    std::string_view commands, message;
  };
  // Each case opens with a fill that would succeed alone, so the checks show the whole call is
  // undone, not just the failing command. A missing type is caught while parsing, so its message
  // starts with "invalid command" instead of "draw failed". 1e39 and -1e300 lie outside the float
  // range of about 3.4e38.
  const Case cases[] = {
      {R"([{"type":"fill","color":"#f00"},{"type":"layer_select","layer":"nope"}])",
       "draw failed: layer not found: nope"},
      {R"([{"type":"fill","color":"#f00"},{"type":"clear_layer"},{"color":"#000"}])",
       "invalid command: missing field `type`"},
      // A dab radius in the hundreds of millions: every dab of the last segment reaches the canvas.
      {R"([{"type":"fill","color":"#f00"},{"type":"erase","points":[[0,0],[5,5],[1e8,0,1e8]],"size":1}])",
       "draw failed: erase goes past the limit of 16777216 dabs on the canvas in one call"},
      // Beyond the 32-bit float range: an infinity could not be stored in the canvas file.
      {R"([{"type":"fill","color":"#f00","opacity":1e39}])",
       "invalid command: number out of range for a 32-bit float"},
      {R"([{"type":"rect","x":0,"y":0,"width":-1e300,"height":1,"color":"#000"}])",
       "invalid command: number out of range for a 32-bit float"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.commands));
    EXPECT_EQ(draw(c.commands).text, c.message);
    EXPECT_EQ(canvas().revision(), revision);
    EXPECT_EQ(canvas().undo_stack().size(), undo_depth);
    EXPECT_EQ(canvas().redo_stack().size(), redo_depth);
  }
  // The largest finite float is accepted.
  ok(draw(R"([{"type":"fill","color":"#f00","opacity":3.4028234663852886e38}])"));
  EXPECT_TRUE(save_project_file(state_));
}

// Dabs each covering a canvas large enough for the pixel limit to bite
// before the dab limit: the fill painted before them goes too.
TEST_F(ToolHandlers, DrawPastThePixelLimitLeavesTheCompositionAsItWas) {
  // The test relies on inserting under the existing id to make this 128x128 canvas the one
  // canvas() returns.
  Canvas large = Canvas::create(128, 128, 72, "#ffffff").value();
  large.set_id("cmp_001");
  state_.store.insert(std::move(large));
  ok(draw(R"([{"type":"fill","color":"#102030"}])"));
  const std::uint64_t revision = canvas().revision();
  const std::size_t undo_depth = canvas().undo_stack().size();
  const std::vector<std::uint8_t> pixels = canvas().layers().back().pixels();

  // Each dab of a smudge this size covers the whole 128x128 canvas, so the visited-pixel count
  // passes 268435456 before the dab count reaches its own limit.
  EXPECT_EQ(draw(R"([{"type":"fill","color":"#f00"},)"
                 R"({"type":"smudge","points":[[-8e6,0,8e6],[8e6,0,8e6]],"size":1}])")
                .text,
            "draw failed: smudge goes past the limit of 268435456 pixels visited by dabs in one call");
  EXPECT_EQ(canvas().revision(), revision);
  EXPECT_EQ(canvas().undo_stack().size(), undo_depth);
  EXPECT_EQ(canvas().layers().back().pixels(), pixels);
  // One undo reverts the earlier fill, and the pixels then differ from the snapshot. This shows
  // the snapshot was the post-fill state and the failed call added no undo entry.
  ASSERT_TRUE(state_.store.get("cmp_001").value()->undo(1));
  EXPECT_NE(canvas().layers().back().pixels(), pixels);
}

TEST_F(ToolHandlers, DrawReadsOnlyPlainStoredAssetFiles) {
  // secret.png sits at the project root, reachable only by a stored path that escapes assets/.
  ASSERT_TRUE(write_whole_file(path_join(session().project_root, "secret.png"), "secret"));
  const std::string root = session().project_root;
  struct Case {
    std::string stored;
  };
  // Every stored path fails the plain-name rule, and the expected message has no reason after the
  // path, unlike the FIFO and link refusals below.
  const Case cases[] = {{"assets/../secret.png"}, {"../demo/secret.png"}, {"/etc/passwd"},
                        {"assets/sub/x.png"},     {"assets/"},            {std::string("assets/a\0b", 10)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    // The same record is overwritten on each pass, so only the stored path changes.
    session().assets["ast_001"] = AssetRecord{"ast_001", "x.png", c.stored, "image/png", 6};
    const CallToolResult result =
        draw(R"([{"type":"image","x":0,"y":0,"width":1,"height":1,"asset_id":"ast_001"}])");
    EXPECT_EQ(result.text, "invalid command: cannot read asset '" + path_join(root, c.stored) + "'");
  }
  // A FIFO in assets/ is refused without waiting for a writer.
  ASSERT_TRUE(create_dir_all(session().assets_dir));
  // A FIFO with a plain name passes the name rule, so the refusal comes from the file-type check
  // and carries ": not a regular file".
  ASSERT_EQ(::mkfifo(path_join(session().assets_dir, "ast_001-p.png").c_str(), 0600), 0);
  session().assets["ast_001"].stored_relative_path = "assets/ast_001-p.png";
  EXPECT_EQ(draw(R"([{"type":"image","asset_id":"ast_001"}])").text,
            "invalid command: cannot read asset '" + path_join(root, "assets/ast_001-p.png") +
                "': not a regular file");
}

TEST_F(ToolHandlers, DrawFollowsAssetLinksOnlyInsideTheProject) {
  const std::string root = session().project_root;
  const std::string outside = path_join(dir_, "outside");
  ASSERT_TRUE(create_dir_all(outside));
  ASSERT_TRUE(create_dir_all(session().assets_dir));
  // The current canvas is encoded as PNG so every linked file holds a decodable image; only the
  // refusals can make these draws fail.
  const std::vector<std::uint8_t> png = canvas().encode_image(ExportFormat::Png, std::nullopt).value();
  const std::string png_text(png.begin(), png.end());
  ASSERT_TRUE(write_whole_file(path_join(root, "inside.png"), png_text));
  ASSERT_TRUE(write_whole_file(path_join(outside, "far.png"), png_text));
  // The relative target resolves from assets/ to the project root, which is inside the project.
  fs::create_symlink("../inside.png", path_join(session().assets_dir, "in.png"));
  fs::create_symlink(path_join(outside, "far.png"), path_join(session().assets_dir, "far.png"));
  fs::create_symlink("/etc/passwd", path_join(session().assets_dir, "passwd.png"));
  fs::create_symlink(path_join(outside, "none.png"), path_join(session().assets_dir, "dangling.png"));

  const std::string leaves = "': link leads outside the project";
  struct Case {
    std::string file;
    std::string suffix;  // after "cannot read asset '<path>"; empty: the draw succeeds
  };
  // Links to a file outside the project or to /etc/passwd are refused for leading outside. A
  // dangling link only gets the closing quote, a plain read failure with no reason.
  const Case cases[] = {{"in.png", ""}, {"far.png", leaves}, {"passwd.png", leaves}, {"dangling.png", "'"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    session().assets["ast_001"] = AssetRecord{"ast_001", "x.png", "assets/" + c.file, "image/png", 6};
    const CallToolResult result =
        draw(R"([{"type":"image","x":0,"y":0,"width":1,"height":1,"asset_id":"ast_001"}])");
    if (c.suffix.empty()) {
      EXPECT_FALSE(result.is_error) << result.text;
    } else {
      EXPECT_EQ(result.text, "invalid command: cannot read asset '" + path_join(root, "assets/" + c.file) + c.suffix);
    }
  }

  // The assets folder itself may not lead out of the project either.
  fs::rename(session().assets_dir, path_join(root, "old-assets"));
  // far.png is a real file inside outside_, but reaching it means passing through an assets folder
  // that leads out, so it is still refused.
  fs::create_directory_symlink(outside, session().assets_dir);
  session().assets["ast_001"].stored_relative_path = "assets/far.png";
  EXPECT_EQ(draw(R"([{"type":"image","asset_id":"ast_001"}])").text,
            "invalid command: cannot read asset '" + path_join(root, "assets/far.png") + leaves);
}

TEST_F(ToolHandlers, ImportWritesOnlyInsideTheProjectAndReadsOnlyRegularFiles) {
  const std::string outside = path_join(dir_, "outside");
  ASSERT_TRUE(create_dir_all(outside));
  ASSERT_TRUE(create_dir_all(session().assets_dir));
  const std::string victim = path_join(outside, "victim");
  ASSERT_TRUE(write_whole_file(victim, "keep"));
  // Takes an optional source path and optional data text and always names the asset "a.png"; only
  // the result text is returned.
  auto import = [&](std::optional<std::string> path, std::optional<std::string> data) {
    return tools::import_asset(state_, {path, data, std::string("a.png"), std::nullopt}).text;
  };
  // The name the first import would store: the id ast_001, a dash, then the given name.
  const std::string target = path_join(session().assets_dir, "ast_001-a.png");

  // A link standing at the stored name is not written through.
  fs::create_symlink(victim, target);
  EXPECT_EQ(import(std::nullopt, "QUJD"), "import_asset failed: cannot write '" + target + "': not a regular file");
  fs::remove(target);
  // Nor is an assets folder that leads out of the project.
  fs::rename(session().assets_dir, path_join(session().project_root, "old-assets"));
  fs::create_directory_symlink(outside, session().assets_dir);
  EXPECT_EQ(import(std::nullopt, "QUJD"),
            "import_asset failed: cannot write '" + target + "': link leads outside the project");
  EXPECT_EQ(read_regular_file(victim, 10).value(), "keep");
  // outside_ still holds only the victim, so no file was created through the folder link.
  EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);

  // A source that is no regular file, or too large, is refused before it is read.
  const std::string fifo = path_join(dir_, "fifo.png");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(import(fifo, std::nullopt),
            "import_asset failed: cannot read asset path '" + fifo + "': not a regular file");
  const std::string huge = path_join(dir_, "huge.png");
  // Creates an empty file and extends it to one byte past kMaxAssetFileBytes; the refusal names
  // the 512 MiB limit.
  fs::resize_file(write_whole_file(huge, "") ? huge : "", kMaxAssetFileBytes + 1);
  EXPECT_EQ(import(huge, std::nullopt),
            "import_asset failed: cannot read asset path '" + huge + "': larger than the limit of 512 MiB");
  // None of the refused imports left a record behind.
  EXPECT_TRUE(session().assets.empty());
}

TEST_F(ToolHandlers, ImportKeepsTheAssetWhenTheSaveFails) {
  fs::remove(session().project_file);
  // With a directory at the project file's path, the save fails after the asset is stored. The
  // checks below show the record and the file are kept, not rolled back.
  fs::create_directory(session().project_file);  // the project file cannot be replaced
  const CallToolResult result = tools::import_asset(state_, {std::nullopt, "QUJD", "a.png", std::nullopt});
  EXPECT_TRUE(result.is_error);
  EXPECT_TRUE(result.text.starts_with("import_asset failed: ")) << result.text;
  const Json listed = ok(tools::list_assets(state_));
  ASSERT_EQ(listed["assets"].size(), 1u);
  EXPECT_EQ(listed["assets"][0]["stored_relative_path"], "assets/ast_001-a.png");
  EXPECT_EQ(read_regular_file(path_join(session().assets_dir, "ast_001-a.png"), kMaxProjectFileBytes).value(), "ABC");
}

TEST_F(ToolHandlers, ImportRefusesWhatCannotBeStored) {
  // The stored name comes from a NUL-holding extension: refused before any file call.
  const CallToolResult nul =
      tools::import_asset(state_, {std::nullopt, "", std::string("a.p\0g", 5), std::nullopt});
  EXPECT_EQ(nul.text, "import_asset failed: cannot write '" +
                          path_join(session().assets_dir, std::string("ast_001-a.p\0g", 13)) + "'");
  // A source path holding a NUL is refused with no reason after the path; both refusals leave
  // assets and asset_order empty.
  const CallToolResult path = tools::import_asset(state_, {std::string("/tmp/a\0b", 8), {}, {}, {}});
  EXPECT_EQ(path.text, "import_asset failed: cannot read asset path '" + std::string("/tmp/a\0b", 8) + "'");
  EXPECT_TRUE(session().assets.empty());
  EXPECT_TRUE(session().asset_order.empty());
}

TEST_F(ToolHandlers, ExportLeavesTheCanvasAlone) {
  ok(draw(R"([{"type":"fill","color":"#102030"}])"));
  const std::uint64_t revision = canvas().revision();
  // export_image returns the image inline with its MIME type. export_composition writes x.webp
  // under exports_dir and reports its path, a byte count equal to the file size, and supersampling
  // 1, the WebP default.
  const CallToolResult inline_png = tools::export_image(state_, {"cmp_001", "png", std::nullopt, std::nullopt});
  ASSERT_FALSE(inline_png.is_error) << inline_png.text;
  ASSERT_TRUE(inline_png.image);
  EXPECT_EQ(inline_png.image->mime_type, "image/png");
  const Json written = ok(tools::export_composition(state_, {"cmp_001", "x.webp", std::nullopt, std::nullopt}));
  EXPECT_EQ(written["path"], path_join(session().exports_dir, "x.webp"));
  EXPECT_EQ(written["bytes"], fs::file_size(path_join(session().exports_dir, "x.webp")));
  EXPECT_EQ(written["supersampling"], 1);
  // Neither export changes the revision or the undo depth, which is 1 from the fill.
  EXPECT_EQ(canvas().revision(), revision);
  EXPECT_EQ(canvas().undo_stack().size(), 1u);

  // Without a session, export_composition fails with kNoProjectOpen after its tool prefix.
  state_.session.reset();
  EXPECT_EQ(tools::export_composition(state_, {"cmp_001", "x.png", std::nullopt, std::nullopt}).text,
            "export_composition failed: " + std::string(kNoProjectOpen));
}

}  // namespace
}  // namespace tessaryn
