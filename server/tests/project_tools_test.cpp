// The project, composition and view tools called directly on a ServerState.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <filesystem>
#include <random>
#include <thread>
#include <vector>
#include <string>

#include "project_file.hpp"
#include "project_fs.hpp"
#include "project_store.hpp"
#include "same_results.hpp"
#include "tessaryn/base64.hpp"
#include "tessaryn/codec.hpp"
#include "temp_project.hpp"
#include "tools.hpp"

namespace tessaryn {
namespace {

namespace fs = std::filesystem;

class ProjectTools : public test_support::TempDirTest {
 protected:

  // The result's JSON, failing the test on an error result.
  static Json ok(const CallToolResult& result) {
    EXPECT_FALSE(result.is_error) << result.text;
    return result.is_error ? Json() : parse_json(result.text).value();
  }

  Json create(const std::string& name) {
    return ok(tools::create_project(state_, {name, dir_}));
  }

  Json add_composition(const std::string& name, std::optional<std::string> background = {}) {
    return ok(tools::create_composition(state_, {name, 4, 3, std::nullopt, background, std::nullopt}));
  }

  ServerState state_;
};

TEST_F(ProjectTools, OpenReadsDuplicateIdsAndNeverWrites) {
  Json project = create("dup");
  add_composition("first");
  add_composition("second", "#fff");
  const std::string file = project["project_file"];
  std::string text = read_regular_file(file, kMaxProjectFileBytes).value();
  // Give both entries the id cmp_001 and another format version.
  text.replace(text.find("cmp_002"), 7, "cmp_001");
  text.replace(text.find("\"1\""), 3, "\"7\"");
  ASSERT_TRUE(write_whole_file(file, text));

  ServerState other;
  Json opened = ok(tools::open_project(other, {project["project_root"]}));
  EXPECT_EQ(opened["composition_count"], 2);
  ASSERT_EQ(opened["compositions"].size(), 2u);
  EXPECT_EQ(opened["compositions"][0]["name"], "second");
  EXPECT_EQ(opened["compositions"][1]["name"], "second");
  EXPECT_EQ(read_regular_file(file, kMaxProjectFileBytes).value(), text);
  // The canvas is the later entry's (white background).
  Json inspected = ok(tools::inspect_canvas(other, {"cmp_001"}));
  EXPECT_EQ(inspected["inspect"]["layers"][0]["non_empty_pixels"], 12);
}

TEST_F(ProjectTools, OpenRefusesFilesThatAreNotRegular) {
  Json project = create("odd");
  const std::string root = project["project_root"];
  fs::remove(path_join(root, "project.tessaryn"));
  fs::create_directory(path_join(root, "project.tessaryn"));
  CallToolResult folder = tools::open_project(state_, {root});
  EXPECT_EQ(folder.text, "open_project failed: Is a directory");

  fs::remove(path_join(root, "project.tessaryn"));
  ASSERT_EQ(::mkfifo(path_join(root, "project.tessaryn").c_str(), 0600), 0);
  const std::string file = path_join(root, "project.tessaryn");
  CallToolResult fifo = tools::open_project(state_, {root});  // must not wait for a writer
  EXPECT_EQ(fifo.text, "open_project failed: project file '" + file + "': not a regular file");

  // Refused on its size, before any of it is read into memory.
  fs::remove(file);
  ASSERT_TRUE(write_whole_file(file, "{"));
  fs::resize_file(file, kMaxProjectFileBytes + 1);
  CallToolResult huge = tools::open_project(state_, {root});
  EXPECT_EQ(huge.text, "open_project failed: project file '" + file + "': larger than the limit of 2 GiB");
  EXPECT_EQ(ok(tools::get_project_info(state_))["project_name"], "odd");
}

TEST_F(ProjectTools, SaveRemovesStaleTemporariesThatOpenIgnores) {
  Json project = create("tmp");
  const std::string root = project["project_root"];
  const std::string stale = path_join(root, "project.tessaryn.tmp-999999999-4");
  const std::string linked = path_join(root, "project.tessaryn.tmp-999999999-5");
  const std::string other = path_join(root, "notes.tmp-999999999-4");
  ASSERT_TRUE(write_whole_file(stale, "{ half a proj"));
  ASSERT_TRUE(write_whole_file(other, "mine"));
  fs::create_symlink(other, linked);

  ServerState reopened;
  EXPECT_EQ(ok(tools::open_project(reopened, {root}))["project_name"], "tmp");
  EXPECT_TRUE(fs::exists(stale)) << "opening writes nothing";
  ok(tools::save_project(reopened));
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::is_symlink(linked));
  EXPECT_EQ(read_regular_file(other, 10).value(), "mine");
}

// A save killed at any moment leaves the previous or the new project file,
// whole; what it leaves beside it goes with the next save.
TEST_F(ProjectTools, SaveKilledAtAnyMomentLeavesAnOpenableProject) {
  Json project = create("killed");
  const std::string root = project["project_root"];
  for (int i = 0; i < 3; ++i) {
    ok(tools::create_composition(state_, {"c", 1024, 1024, std::nullopt, std::string("#ffffff"), std::nullopt}));
  }
  const auto started = std::chrono::steady_clock::now();
  ok(tools::save_project(state_));
  const auto one_save =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);

  std::mt19937 random(20261214);
  std::uniform_int_distribution<long> delay(0, 3 * one_save.count() + 200);
  int left_temporaries = 0;
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (;;) {
        if (!save_project_file(state_)) ::_exit(1);
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the saving child stopped on its own";

    ServerState reopened;
    const Json opened = ok(tools::open_project(reopened, {root}));
    EXPECT_EQ(opened["composition_count"], 3);
    for (const auto& entry : fs::directory_iterator(root)) {
      left_temporaries += entry.path().filename().string().starts_with("project.tessaryn.tmp-");
    }
  }
  ok(tools::save_project(state_));
  for (const auto& entry : fs::directory_iterator(root)) {
    EXPECT_FALSE(entry.path().filename().string().starts_with("project.tessaryn.tmp-")) << entry.path();
  }
  RecordProperty("rounds_that_left_a_temporary", left_temporaries);
}

TEST_F(ProjectTools, CompositionFailures) {
  create("c");
  CallToolResult colour = tools::create_composition(
      state_, {"x", 4, 4, std::nullopt, std::string("nope"), std::nullopt});
  EXPECT_EQ(colour.text, "create_composition failed: invalid color: nope");
  EXPECT_EQ(add_composition("a")["composition_id"], "cmp_001");
  EXPECT_EQ(ok(tools::create_composition(state_, {"wide", 8192, 1, 300, std::nullopt, "poster"}))["dpi"],
            300);

  EXPECT_EQ(tools::rename_composition(state_, {"cmp_404", "x"}).text,
            "rename_composition failed: composition not found: cmp_404");
  EXPECT_EQ(tools::delete_composition(state_, {"cmp_404"}).text,
            "delete_composition failed: composition not found: cmp_404");
  EXPECT_EQ(tools::get_composition_info(state_, {"cmp_404"}).text, "composition not found: cmp_404");

  // Metadata without a canvas: both stay removed, the file is not written.
  ASSERT_TRUE(state_.store.remove("cmp_001"));
  EXPECT_EQ(tools::delete_composition(state_, {"cmp_001"}).text,
            "delete_composition failed: composition store entry missing: cmp_001");
  EXPECT_FALSE(state_.session->compositions.contains("cmp_001"));
  EXPECT_EQ(state_.session->composition_order, std::vector<std::string>{"cmp_002"});

  // A canvas without metadata: the lookup order decides the message.
  Result<Canvas> stray = Canvas::create(2, 2, 72, std::nullopt);
  stray->set_id("cmp_777");
  state_.store.insert(std::move(*stray));
  EXPECT_EQ(tools::inspect_canvas(state_, {"cmp_777"}).text, "composition not found: cmp_777");
  EXPECT_EQ(tools::get_canvas(state_, {"cmp_777"}).text, "composition not found: cmp_777");
}

// Opening a project whose canvas file this server wrote takes the canvas kept
// from that save; every open must give what reading the file gives.
TEST_F(ProjectTools, OpenAfterSaveEqualsReadingTheFile) {
  Json project = create("reopen");
  const std::string root = project["project_root"];
  ok(tools::create_composition(state_, {"a", 24, 16, std::nullopt, "#fafafa", std::nullopt}));
  auto draw = [&](const char* commands) {
    ok(tools::draw(state_, DrawArgs{"cmp_001", parse_json(commands)->get<std::vector<Json>>(), false}));
  };
  auto expect_as_read = [&](const char* when) {
    SCOPED_TRACE(when);
    ServerState other;
    ok(tools::open_project(other, {root}));
    const Canvas& literal = *other.store.get("cmp_001").value();
    const Canvas& fast = *state_.store.get("cmp_001").value();
    EXPECT_EQ(fast.to_bytes().value(), literal.to_bytes().value());
    ASSERT_EQ(fast.layers().size(), literal.layers().size());
    for (std::size_t i = 0; i < fast.layers().size(); ++i) {
      EXPECT_EQ(fast.layers()[i].pixels(), literal.layers()[i].pixels());
    }
    EXPECT_EQ(fast.active_layer(), literal.active_layer());
    EXPECT_EQ(fast.revision(), literal.revision());
    EXPECT_EQ(fast.matches_replay(), literal.matches_replay());
    EXPECT_TRUE(fast.undo_stack().empty() && fast.redo_stack().empty());
  };
  draw(R"([{"type":"fill","color":"#204080","opacity":0.5},{"type":"layer_create","name":"ink"},)"
       R"({"type":"stroke","points":[[2,2],[20,12]],"brush":["round",3,1,1,"#000"]}])");
  ok(tools::save_project(state_));
  ok(tools::open_project(state_, {root}));
  EXPECT_EQ(state_.saved_canvases.count("cmp_001"), 1u);  // taken from the save
  expect_as_read("right after the save");

  // Drawn on but not saved: the file still holds the saved state.
  draw(R"([{"type":"set_paper_grain","grain":"coarse","intensity":0.8},{"type":"diffuse","steps":1}])");
  ok(tools::open_project(state_, {root}));
  expect_as_read("drawn on since the save");

  // Grain set after brush work: the canvas differs from its replay and is not kept.
  draw(R"([{"type":"set_paper_grain","grain":"fine"}])");
  ok(tools::save_project(state_));
  EXPECT_EQ(state_.saved_canvases.count("cmp_001"), 0u);
  ok(tools::open_project(state_, {root}));
  expect_as_read("not kept");
}

// A server that saved a project opens it again within the total layer budget
// when the project takes all of it: the canvases kept from the save share
// their layers with those replaced, which are counted once. A project of other
// canvases, which the open replays beside those still held, is refused when
// they do not fit together, and the open project stays as it was. Small
// canvases stand for large ones: the rest of the budget counts as held.
TEST_F(ProjectTools, ReopenCountsTheCanvasesItReplacesOnce) {
  constexpr std::uint64_t kCanvas = 16 * 16 * 4;
  auto make = [&](const std::string& name, const char* background) {
    Json project = create(name);
    for (const char* title : {"a", "b", "c"}) {
      ok(tools::create_composition(state_, {title, 16, 16, std::nullopt, background, std::nullopt}));
    }
    ok(tools::save_project(state_));
    return std::string(project["project_root"]);
  };
  const std::string other = make("other", "#102030");
  const std::string root = make("full", "#fafafa");
  auto canvas_files = [&] {
    std::vector<std::vector<std::uint8_t>> files;
    for (const char* id : {"cmp_001", "cmp_002", "cmp_003"}) files.push_back(state_.store.get(id).value()->to_bytes().value());
    return files;
  };
  const auto saved_files = canvas_files();
  // Three canvases held, and room for two more: counted beside the canvases
  // they replace, the copies of the three would not fit.
  state_.layer_bytes_held_outside = kTotalLayerBudgetBytes - 5 * kCanvas;
  for (const bool pending : {true, false}) {
    SCOPED_TRACE(pending);
    state_.replay_on_first_use = pending;
    const Json info = ok(tools::get_project_info(state_));
    EXPECT_EQ(ok(tools::open_project(state_, {root})), info);
    EXPECT_EQ(canvas_files(), saved_files);
    EXPECT_EQ(state_.saved_canvases.size(), 3u);

    EXPECT_EQ(tools::open_project(state_, {other}).text,
              "open_project failed: cannot load composition: cmp_003: layer memory limit: all canvases together "
              "may hold at most 4 GiB of layer pixels");
    EXPECT_EQ(ok(tools::get_project_info(state_)), info);
    EXPECT_EQ(canvas_files(), saved_files);
    EXPECT_EQ(state_.saved_canvases.size(), 3u);
    std::vector<const Canvas*> held = state_.store.canvases();
    for (const auto& [id, saved] : state_.saved_canvases) held.push_back(&saved.canvas);
    EXPECT_EQ(Canvas::held_pixel_bytes_together(held), 3 * kCanvas);
  }
}

TEST_F(ProjectTools, UndoRedoSteps) {
  create("h");
  add_composition("a");
  Canvas* canvas = state_.store.get("cmp_001").value();
  std::vector<DrawCommand> commands{LayerCreate{"one", 1.0f}, LayerCreate{"two", 1.0f},
                                    LayerCreate{"three", 1.0f}};
  ASSERT_TRUE(canvas->apply_commands(commands));

  Json zero = ok(tools::undo(state_, {"cmp_001", 0}));
  EXPECT_EQ(zero["command_count"], 2);
  EXPECT_EQ(zero["revision"], 3);
  Json all = ok(tools::undo(state_, {"cmp_001", 50}));
  EXPECT_EQ(all["command_count"], 0);
  EXPECT_EQ(all["layers"], Json::array({"base"}));
  Json back = ok(tools::redo(state_, {"cmp_001", 3}));
  EXPECT_EQ(back["command_count"], 3);
  EXPECT_EQ(back["revision"], 4);
  EXPECT_EQ(back["layer_count"], 4);
  EXPECT_EQ(tools::redo(state_, {"cmp_404", std::nullopt}).text, "canvas not found: cmp_404");
}

TEST_F(ProjectTools, GetCanvasCarriesThePicture) {
  create("png");
  Json created = add_composition("a", "#102030");
  CallToolResult result = tools::get_canvas(state_, {"cmp_001"});
  ASSERT_FALSE(result.is_error) << result.text;
  EXPECT_EQ(parse_json(result.text).value(), created);
  ASSERT_TRUE(result.image);
  EXPECT_EQ(result.image->mime_type, "image/png");
  std::optional<std::vector<std::uint8_t>> png = base64_decode(result.image->data);
  ASSERT_TRUE(png);
  std::optional<DecodedImage> image = decode_image_bytes(*png);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 4u);
  EXPECT_EQ(image->height, 3u);
  EXPECT_EQ(image->pixels[0], 0x10);
  EXPECT_EQ(image->pixels[1], 0x20);
  EXPECT_EQ(image->pixels[2], 0x30);
  EXPECT_EQ(image->pixels[3], 0xFF);
}

// Layer memory at its real size: the largest canvas with more layers than one
// composition may hold, by a draw call and by a small project file, is refused
// with the budget's message and the server goes on serving. Each test takes
// about 1.3 GiB for a moment (the layers made before the refusal).
const std::string kOneGiB = "layer memory limit: the layers of one composition may hold at most 1 GiB of pixels";

// 24 layer_create commands as a JSON array text.
std::string layer_creates() {
  std::string list = "[";
  for (int i = 0; i < 24; ++i) {
    list += (i ? "," : "") + std::string(R"({"type":"layer_create","name":"l)") + std::to_string(i) + "\"}";
  }
  return list + "]";
}

TEST_F(ProjectTools, DrawBeyondTheCompositionLayerBudgetIsRefused) {
  create("big");
  ok(tools::create_composition(state_, {"c", 8192, 8192, std::nullopt, std::nullopt, std::nullopt}));

  CallToolResult refused = tools::draw(state_, {"cmp_001", parse_json(layer_creates()).value(), false});
  EXPECT_TRUE(refused.is_error);
  EXPECT_EQ(refused.text, "draw failed: " + kOneGiB);

  // Nothing of the call was kept, and the composition still draws.
  Json info = ok(tools::get_composition_info(state_, {"cmp_001"}));
  EXPECT_EQ(info["layer_count"], 1);
  EXPECT_EQ(info["revision"], 1);
  Json drawn =
      ok(tools::draw(state_, {"cmp_001", parse_json(R"([{"type":"layer_create","name":"ink"}])").value(), false}));
  EXPECT_EQ(drawn["layers"], Json::array({"base", "ink"}));
}

TEST_F(ProjectTools, OpenBeyondTheCompositionLayerBudgetIsRefused) {
  Json open = create("open");

  // A canvas file of under 2 KB whose history asks for 25 layers of 256 MiB.
  const std::string header =
      R"({"command_history":)" + layer_creates() + R"(,"height":8192,"layers":[],"width":8192})";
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

// open_project leaves a replay that is proven to succeed to the canvas's first
// use. Every answer after it equals the literal open's, whichever call comes
// first after the open.
TEST_F(ProjectTools, OpenWithReplaysLeftToFirstUseAnswersLikeTheLiteralOpen) {
  Json project = create("later");
  const std::string root = project["project_root"];
  ok(tools::create_composition(state_, {"a", 40, 30, std::nullopt, "#fafafa", std::nullopt}));
  ok(tools::create_composition(state_, {"b", 20, 16, std::nullopt, std::nullopt, std::nullopt}));
  auto draw_on = [](ServerState& state, const char* id, const char* commands) {
    return tools::draw(state, DrawArgs{id, parse_json(commands)->get<std::vector<Json>>(), false});
  };
  ok(draw_on(state_, "cmp_001",
             R"([{"type":"fill","color":"#204080","opacity":0.5},{"type":"layer_create","name":"ink"},)"
             R"({"type":"set_paper_grain","grain":"coarse","intensity":0.7},)"
             R"({"type":"stroke","points":[[2,2],[30,20]],"brush":["round",3,1,1,"#000"]},)"
             R"({"type":"text","x":2,"y":20,"text":"Ab","font_size":9,"color":"#a00"},)"
             R"({"type":"erase","points":[[5,5],[12,9]],"size":3}])"));
  for (int i = 0; i < 40; ++i) {
    ok(draw_on(state_, "cmp_002",
               R"([{"type":"ellipse","cx":9,"cy":7,"rx":5,"ry":3,"fill":"#0a0"},{"type":"rotate","angle":9}])"));
  }
  ok(tools::save_project(state_));

  using Call = std::function<CallToolResult(ServerState&)>;
  const std::vector<std::pair<const char*, Call>> calls = {
      {"get_composition_info", [](ServerState& s) { return tools::get_composition_info(s, {"cmp_002"}); }},
      {"inspect_canvas", [](ServerState& s) { return tools::inspect_canvas(s, {"cmp_001"}); }},
      {"draw", [&](ServerState& s) {
         return draw_on(s, "cmp_001", R"([{"type":"layer_create","name":"more"},{"type":"fill","color":"#0f0"}])");
       }},
      {"draw refused", [&](ServerState& s) {
         return draw_on(s, "cmp_002", R"([{"type":"fill","color":"#123"},{"type":"layer_select","layer":"x"}])");
       }},
      {"undo", [](ServerState& s) { return tools::undo(s, {"cmp_002", 3}); }},
      {"get_canvas", [](ServerState& s) { return tools::get_canvas(s, {"cmp_001"}); }},
      {"export", [](ServerState& s) { return tools::export_image(s, {"cmp_002", "png", std::nullopt, 2}); }},
      {"list_compositions", [](ServerState& s) { return tools::list_compositions(s); }},
      {"delete_composition", [](ServerState& s) { return tools::delete_composition(s, {"cmp_002"}); }},
      {"create_composition",
       [](ServerState& s) { return tools::create_composition(s, {"c", 8, 8, std::nullopt, std::nullopt, std::nullopt}); }},
      {"save_project", [&](ServerState& s) {
         CallToolResult saved = tools::save_project(s);
         saved.text += read_regular_file(path_join(root, "project.tessaryn"), kMaxProjectFileBytes).value();
         return saved;
       }},
  };
  const std::string saved_file = read_regular_file(path_join(root, "project.tessaryn"), kMaxProjectFileBytes).value();
  // Another project, drawn on before the open: the supersampled export drawn
  // ahead follows a composition of the same id.
  const std::string elsewhere = create("elsewhere")["project_root"];
  ok(tools::create_composition(state_, {"e", 8, 8, std::nullopt, std::nullopt, std::nullopt}));
  // The replays run ahead on their thread or not at all, and the first call
  // comes after they ended or while they run.
  enum class Ahead { Off, Ended, Racing };
  for (const Ahead ahead : {Ahead::Off, Ahead::Ended, Ahead::Racing}) {
  for (std::size_t first = 0; first < calls.size(); ++first) {
    SCOPED_TRACE(static_cast<int>(ahead));
    SCOPED_TRACE(calls[first].first);
    ServerState later, literal;
    literal.replay_on_first_use = false;
    later.replays.set_enabled(ahead != Ahead::Off);
    for (ServerState* state : {&later, &literal}) {
      ok(tools::open_project(*state, {elsewhere}));
      ok(draw_on(*state, "cmp_001", R"([{"type":"fill","color":"#123"}])"));
    }
    ASSERT_TRUE(write_whole_file(path_join(root, "project.tessaryn"), saved_file));
    EXPECT_EQ(ok(tools::open_project(later, {root})), ok(tools::open_project(literal, {root})));
    EXPECT_EQ(later.store.pending_replays().size(), 2u);
    EXPECT_FALSE(literal.store.has_pending_replays());
    if (ahead == Ahead::Ended) later.replays.wait_until_idle();
    for (std::size_t k = 0; k < calls.size(); ++k) {
      const auto& [name, call] = calls[(first + k) % calls.size()];
      SCOPED_TRACE(name);
      // Each call runs on the same saved project in both states.
      ASSERT_TRUE(write_whole_file(path_join(root, "project.tessaryn"), saved_file));
      const CallToolResult a = call(later);
      ASSERT_TRUE(write_whole_file(path_join(root, "project.tessaryn"), saved_file));
      test_support::expect_same_result(a, call(literal));
    }
  }
  }
  ASSERT_TRUE(write_whole_file(path_join(root, "project.tessaryn"), saved_file));
}

// A canvas whose replay fails fails the open as the literal open does, and the
// project open before stays open, its canvases untouched.
TEST_F(ProjectTools, OpenOfACanvasThatCannotBeRebuiltFailsLikeTheLiteralOpen) {
  Json first = create("kept");
  ok(tools::create_composition(state_, {"a", 6, 5, std::nullopt, "#fff", std::nullopt}));
  ok(tools::save_project(state_));
  const std::string first_root = first["project_root"];
  auto crafted = [&](const std::string& name, const std::string& history) {
    const std::string header = R"({"command_history":)" + history + R"(,"height":5,"layers":[],"width":6})";
    std::vector<std::uint8_t> canvas{'T', 'S', 'R', 'Y', 'N', '1'};
    for (int i = 0; i < 8; ++i) canvas.push_back(static_cast<std::uint8_t>(std::uint64_t{header.size()} >> (8 * i)));
    canvas.insert(canvas.end(), header.begin(), header.end());
    ProjectFile file{"1", name, {{"cmp_001", "c", std::nullopt, base64_encode(canvas)}}, {}};
    const std::string root = path_join(dir_, name);
    EXPECT_TRUE(create_dir_all(root));
    EXPECT_TRUE(write_whole_file(path_join(root, "project.tessaryn"), project_file_text(std::move(file))));
    return root;
  };
  const std::string roots[] = {
      crafted("colour", R"([{"type":"fill","color":"#12"}])"),
      crafted("layer", R"([{"type":"layer_select","layer":"none"},{"type":"fill","color":"#123"}])"),
      crafted("picture", R"([{"type":"image","x":0,"y":0,"width":2,"height":2,"data":"AAAA"}])"),
      crafted("fine", R"([{"type":"layer_create","name":"a"},{"type":"layer_create","name":"b"}])"),
  };
  for (const std::string& root : roots) {
    SCOPED_TRACE(root);
    ServerState later, literal;
    literal.replay_on_first_use = false;
    for (ServerState* state : {&later, &literal}) {
      ok(tools::open_project(*state, {first_root}));
      (void)tools::inspect_canvas(*state, {"cmp_001"});
    }
    test_support::expect_same_result(tools::open_project(later, {root}), tools::open_project(literal, {root}));
    EXPECT_EQ(ok(tools::get_project_info(later)), ok(tools::get_project_info(literal)));
    EXPECT_EQ(tools::inspect_canvas(later, {"cmp_001"}).text, tools::inspect_canvas(literal, {"cmp_001"}).text);
  }
}

}  // namespace
}  // namespace tessaryn
