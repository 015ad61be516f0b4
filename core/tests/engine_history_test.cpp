/*
 * Checks the canvas's undo and redo, its command recording and the shared CommandLog that holds
 * recorded commands. apply_commands snapshots the history and revision onto a bounded undo stack
 * before each command, then records the command and raises the revision when it succeeds. Undo and
 * redo move snapshots between the two stacks and rebuild the canvas by replaying the recorded
 * commands. apply_command with live set to false only runs a command. The tests compare this
 * bookkeeping, the recorded paper grain and checkpointed replays against replays from a blank
 * canvas.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "canvas_fixture.hpp"
#include "tessaryn/base64.hpp"
#include "tessaryn/canvas.hpp"
#include "tessaryn/codec.hpp"
#include "tessaryn/command_json.hpp"
#include "tessaryn/json.hpp"

namespace tessaryn {
namespace {

using fixtures::Commands;
using fixtures::layer_pixel;

// Every history test starts from the same small canvas on a dark background.
Canvas dark_canvas() { return fixtures::make_canvas(4, 3, "#102030"); }

// Copies the shared log into a vector so whole histories compare with ==.
std::vector<DrawCommand> recorded(const Canvas& canvas) { return canvas.history().command_history.to_vector(); }

// A new canvas, then [A, B] in live mode, then undo and redo.
TEST(History, WorkedTrace) {
  // A fresh canvas starts at revision 1, with an empty history and the single layer base.
  Canvas canvas = dark_canvas();
  const DrawCommand a = Fill{"#ff0000", 1.0f};
  const DrawCommand b = LayerCreate{"top", 1.0f};
  const DrawCommand c = Fill{"#00ff00", 1.0f};
  ASSERT_TRUE(canvas.apply_commands(Commands{a, b}));
  // Each command pushes a snapshot of the state before it (revisions 1 and 2) and raises the
  // revision to 3. Creating a layer also makes it active.
  EXPECT_EQ(canvas.revision(), 3u);
  ASSERT_EQ(canvas.undo_stack().size(), 2u);
  EXPECT_EQ(canvas.undo_stack()[0].revision, 1u);
  EXPECT_TRUE(canvas.undo_stack()[0].history.command_history.empty());
  EXPECT_EQ(canvas.undo_stack()[1].revision, 2u);
  EXPECT_EQ(canvas.undo_stack()[1].history.command_history.to_vector(), Commands{a});
  EXPECT_EQ(recorded(canvas), (Commands{a, b}));
  EXPECT_EQ(canvas.history().active_layer, "top");

  // Undo pops the revision-2 snapshot and replays [a], so top is gone and base is active again.
  // The state it left, revision 3, goes onto the redo stack.
  ASSERT_TRUE(canvas.undo(1));
  EXPECT_EQ(canvas.revision(), 2u);
  EXPECT_EQ(recorded(canvas), Commands{a});
  EXPECT_EQ(canvas.layers().size(), 1u);
  EXPECT_EQ(canvas.active_layer(), "base");
  EXPECT_EQ(layer_pixel(canvas, 0, 0, 0), (Rgba{255, 0, 0, 255}));
  ASSERT_EQ(canvas.redo_stack().size(), 1u);
  EXPECT_EQ(canvas.redo_stack()[0].revision, 3u);

  // Redo restores revision 3 and moves its snapshot back onto the undo stack, emptying redo.
  ASSERT_TRUE(canvas.redo(1));
  EXPECT_EQ(canvas.revision(), 3u);
  EXPECT_EQ(recorded(canvas), (Commands{a, b}));
  EXPECT_EQ(canvas.layers().size(), 2u);
  EXPECT_EQ(canvas.active_layer(), "top");
  EXPECT_EQ(canvas.undo_stack().size(), 2u);
  EXPECT_TRUE(canvas.redo_stack().empty());

  ASSERT_TRUE(canvas.undo(5));  // two steps, then stops quietly
  EXPECT_EQ(canvas.revision(), 1u);
  EXPECT_TRUE(canvas.history().command_history.empty());
  EXPECT_EQ(layer_pixel(canvas, 0, 0, 0), (Rgba{0x10, 0x20, 0x30, 255}));
  ASSERT_EQ(canvas.redo_stack().size(), 2u);
  // The redo stack keeps the most recently undone state last: revision 3 first, then 2.
  EXPECT_EQ(canvas.redo_stack()[0].revision, 3u);
  EXPECT_EQ(canvas.redo_stack()[1].revision, 2u);

  // A new command after undo empties redo and counts on from revision 1, so it becomes revision 2
  // again; revision numbers can repeat over time.
  ASSERT_TRUE(canvas.apply_commands(Commands{c}));
  EXPECT_EQ(canvas.revision(), 2u);  // a revision it has had before
  EXPECT_EQ(recorded(canvas), Commands{c});
  EXPECT_TRUE(canvas.redo_stack().empty());
  EXPECT_EQ(canvas.undo_stack().size(), 1u);
}

TEST(History, ZeroStepsIsOneAndEmptyStacksAreQuiet) {
  Canvas canvas = dark_canvas();
  // Undo on an empty stack and redo with zero steps both succeed and change nothing.
  ASSERT_TRUE(canvas.undo(3));
  ASSERT_TRUE(canvas.redo(0));
  EXPECT_EQ(canvas.revision(), 1u);
  ASSERT_TRUE(canvas.apply_commands(Commands{ClearLayer{}, ClearLayer{}, ClearLayer{}}));
  // Zero steps is read as one: the history drops from three clears to two and the revision from 4
  // to 3.
  ASSERT_TRUE(canvas.undo(0));
  EXPECT_EQ(canvas.history().command_history.size(), 2u);
  EXPECT_EQ(canvas.revision(), 3u);
}

TEST(History, UndoDepthIsOneHundred) {
  Canvas canvas = dark_canvas();
  // 101 commands push 101 snapshots; the stack keeps the newest 100, dropping the one for revision
  // 1.
  Commands commands(101, LayerSelect{"base"});
  ASSERT_TRUE(canvas.apply_commands(commands));
  EXPECT_EQ(canvas.revision(), 102u);
  EXPECT_EQ(canvas.undo_stack().size(), 100u);
  ASSERT_TRUE(canvas.undo(200));
  EXPECT_EQ(canvas.revision(), 2u);  // the state after the first command, not the blank canvas
  EXPECT_EQ(canvas.history().command_history.size(), 1u);
  EXPECT_EQ(canvas.redo_stack().size(), 100u);
  // Redo past the stack's size stops after the 100 stored steps, back at revision 102.
  ASSERT_TRUE(canvas.redo(1000));
  EXPECT_EQ(canvas.revision(), 102u);
  EXPECT_EQ(canvas.history().command_history.size(), 101u);
}

TEST(History, FailingCommandLeavesItsSnapshotAndClearsRedo) {
  Canvas canvas = dark_canvas();
  ASSERT_TRUE(canvas.apply_commands(Commands{Fill{"#ffffff", 1.0f}, Fill{"#000000", 1.0f}}));
  // After this undo the history is [white] at revision 2, with one undo entry and one redo entry.
  ASSERT_TRUE(canvas.undo(1));
  ASSERT_EQ(canvas.redo_stack().size(), 1u);

  // LayerCreate snapshots revision 2 and reaches 3. LayerSelect snapshots revision 3, then fails,
  // and ClearLayer never runs.
  auto failed = canvas.apply_commands(Commands{LayerCreate{"x", 1.0f}, LayerSelect{"nope"}, ClearLayer{}});
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().message, "layer not found: nope");
  // The redo stack is discarded even though the batch fails.
  EXPECT_TRUE(canvas.redo_stack().empty());
  EXPECT_EQ(canvas.undo_stack().size(), 3u);  // one before + one per command tried
  EXPECT_EQ(canvas.revision(), 3u);
  EXPECT_EQ(recorded(canvas), (Commands{Fill{"#ffffff", 1.0f}, LayerCreate{"x", 1.0f}}));
  // The failed command's snapshot equals the recorded state.
  EXPECT_EQ(canvas.undo_stack().back().history.command_history.size(), 2u);
  EXPECT_EQ(canvas.undo_stack().back().revision, 3u);
}

TEST(History, RecordedGrainIntensityIsClampedLiveAndRawAfterReplay) {
  Canvas canvas = dark_canvas();
  // The 1.5 from the command is recorded clamped to 1.0 once apply_commands records it.
  ASSERT_TRUE(canvas.apply_commands(Commands{SetPaperGrain{PaperGrainType::Fine, 1.5f}, ClearLayer{}}));
  EXPECT_EQ(canvas.history().surface, (SurfaceState{PaperGrainType::Fine, 1.0f}));
  EXPECT_EQ(canvas.paper_grain_intensity(), 1.0f);
  ASSERT_TRUE(canvas.undo(1));  // the snapshot still holds the set_paper_grain
  // Undo replays the log from the snapshot taken before ClearLayer, with the raw SetPaperGrain, so
  // the recorded surface shows 1.5. The grain in force stays clamped at 1.0, and fine grain at
  // full intensity gives 0.85 at pixel 0.
  EXPECT_EQ(canvas.history().surface, (SurfaceState{PaperGrainType::Fine, 1.5f}));
  EXPECT_EQ(canvas.paper_grain_intensity(), 1.0f);
  ASSERT_NE(canvas.paper_grain_map(), nullptr);
  EXPECT_EQ((*canvas.paper_grain_map())[0], 0.85f);
}

TEST(History, ReplayStartsFromTheRecordedGrain) {
  Canvas canvas = dark_canvas();
  ASSERT_TRUE(canvas.apply_commands(Commands{ClearLayer{}, SetPaperGrain{PaperGrainType::Coarse, 0.5f}}));
  // Captures the history and revision, which are restored after the grain is turned off by hand.
  CanvasSnapshot snapshot{canvas.history(), canvas.revision()};
  canvas.set_paper_grain(PaperGrainType::None, 0.0f);
  // Restoring must apply the recorded Coarse 0.5 grain again rather than keep the None set in
  // between.
  ASSERT_TRUE(canvas.restore_snapshot(snapshot));
  EXPECT_EQ(canvas.paper_grain_intensity(), 0.5f);
  EXPECT_NE(canvas.paper_grain_map(), nullptr);
}

TEST(Dispatch, LiveAndReplayBookkeeping) {
  Canvas canvas = dark_canvas();
  // With live false the command runs, but the revision, undo stack and history stay as they were.
  ASSERT_TRUE(canvas.apply_command(LayerCreate{"a", 1.0f}, false));
  EXPECT_EQ(canvas.revision(), 1u);
  EXPECT_TRUE(canvas.undo_stack().empty());
  EXPECT_TRUE(canvas.history().command_history.empty());  // recording is apply_commands' work

  Commands ten(10, LayerSelect{"a"});
  // Ten recorded commands push one snapshot each and take the revision from 1 to 11.
  ASSERT_TRUE(canvas.apply_commands(ten));
  EXPECT_EQ(canvas.revision(), 11u);
  EXPECT_EQ(canvas.undo_stack().size(), 10u);
}

// The grain read is recorded by the accessor that hands the grain to brush
// preparation, so no handler can forget it. One sample of every command kind:
// exactly the kinds that draw through a brush (stroke, scatter, path_stroke,
// path_shape with a stroke, bezier) mark the grain as read.
TEST(Dispatch, ExactlyTheBrushKindsReadTheGrain) {
  // One opaque red pixel and one half-transparent blue pixel, encoded as data for the image and
  // mask_image cases.
  const std::vector<std::uint8_t> two_pixels{255, 0, 0, 255, 0, 0, 255, 128};
  const auto png = encode_png(RgbaImage{two_pixels, 2, 1});
  ASSERT_TRUE(png);
  // Quoted so it drops into the JSON text as a string value.
  const std::string data = "\"" + base64_encode(*png) + "\"";
  struct Case {
    std::string json;
    bool reads_grain;
  };
  const std::string brush = R"(["round", 5, 1, 1, "#000"])";
  const Case cases[] = {
      {R"({"type":"layer_create","name":"ink"})", false},
      {R"({"type":"layer_select","layer":"base"})", false},
      {R"({"type":"layer_set_opacity","layer":"base","opacity":0.5})", false},
      {R"({"type":"layer_set_visible","layer":"base","visible":false})", false},
      {R"({"type":"stroke","points":[[1,1],[6,5]],"brush":)" + brush + "}", true},
      {R"({"type":"fill","color":"#123456"})", false},
      {R"({"type":"erase","points":[[1,1],[6,5]],"size":3})", false},
      {R"({"type":"scatter","cx":4,"cy":4,"rx":3,"ry":3,"count":5,"brush":)" + brush + "}", true},
      {R"({"type":"fill_path","vertices":[[0,0],[8,0],[4,6]],"color":"#fff"})", false},
      {R"({"type":"path_stroke","segments":[["move_to",1,1],["line_to",7,6]],"brush":)" + brush + "}", true},
      {R"({"type":"path_shape","segments":[["move_to",1,1],["line_to",7,6]],"stroke":"#000"})", true},
      {R"({"type":"diffuse","steps":1})", false},
      {R"({"type":"set_paper_grain","grain":"fine"})", false},
      {R"({"type":"image","x":1,"y":1,"width":4,"height":2,"data":)" + data + "}", false},
      {R"({"type":"clip_rect","x":1,"y":1,"width":4,"height":3})", false},
      {R"({"type":"clip_ellipse","cx":4,"cy":3,"rx":2,"ry":2})", false},
      {R"({"type":"clip_path","vertices":[[0,0],[8,0],[4,6]]})", false},
      {R"({"type":"mask_image","x":0,"y":0,"width":9,"height":7,"data":)" + data + "}", false},
      {R"({"type":"mask_layer","layer":"base"})", false},
      {R"({"type":"text","x":1,"y":6,"text":"Hi","font_size":6,"color":"#000"})", false},
      {R"({"type":"text_box","x":0,"y":0,"width":9,"height":7,"text":"Hi there","font_size":5,"color":"#000"})",
       false},
      {R"({"type":"rect","x":1,"y":1,"width":4,"height":3,"fill":"#000"})", false},
      {R"({"type":"ellipse","cx":4,"cy":3,"rx":2,"ry":2,"fill":"#000"})", false},
      {R"({"type":"line","x1":1,"y1":1,"x2":7,"y2":5,"color":"#000"})", false},
      {R"({"type":"arrow","x1":1,"y1":1,"x2":7,"y2":5,"color":"#000"})", false},
      {R"({"type":"polygon","cx":4,"cy":3,"r":3,"sides":5,"fill":"#000"})", false},
      {R"({"type":"bezier","points":[[1,1],[3,6],[6,0],[8,5]],"brush":)" + brush + "}", true},
      {R"({"type":"gradient","gradient_type":"linear","x1":0,"y1":0,"x2":8,"y2":6,"color_start":"#000","color_end":"#fff"})",
       false},
      {R"({"type":"shadow"})", false},
      {R"({"type":"blur","radius":1})", false},
      {R"({"type":"clear_layer"})", false},
      {R"({"type":"translate","dx":1,"dy":1})", false},
      {R"({"type":"rotate","angle":90})", false},
      {R"({"type":"scale","sx":2,"sy":2})", false},
      {R"({"type":"flip","direction":"horizontal"})", false},
      {R"({"type":"smudge","points":[[1,1],[6,5]],"size":3})", false},
  };
  // One flag per DrawCommand alternative, set as each case parses, so no kind is given twice.
  std::vector<bool> covered(std::variant_size_v<DrawCommand>, false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    auto command = draw_command_from_json(parse_json(c.json).value());
    ASSERT_TRUE(command) << command.error().message;
    EXPECT_FALSE(covered[command->index()]) << "kind given twice";
    covered[command->index()] = true;
    // Both live and replay dispatch are checked, each on a fresh canvas so no earlier run has set
    // the flag.
    for (bool live : {true, false}) {
      Canvas canvas = fixtures::make_canvas(9, 7);
      ASSERT_FALSE(canvas.grain_read());
      auto applied = canvas.apply_command(*command, live);
      EXPECT_TRUE(applied) << applied.error().message;
      EXPECT_EQ(canvas.grain_read(), c.reads_grain);
    }
  }
  // The cases parsed into 36 distinct kinds.
  EXPECT_EQ(std::ranges::count(covered, true), 36);
}

TEST(LayerCommands, ErrorsAndTheirEffects) {
  struct Case {
    DrawCommand command;
    const char* error;
  };
  // Names match exactly: an empty name and Base with a capital are both unknown, and an existing
  // name cannot be created.
  const Case cases[] = {
      {LayerCreate{"base", 1.0f}, "layer already exists: base"},
      {LayerSelect{"missing"}, "layer not found: missing"},
      {LayerSetOpacity{"", 0.5f}, "layer not found: "},
      {LayerSetVisible{"Base", false}, "layer not found: Base"},
  };
  Canvas canvas = dark_canvas();
  std::size_t undo = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    auto result = canvas.apply_commands(Commands{c.command});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, c.error);
    // Each failed command still pushes its snapshot, but the revision, layer list and active layer
    // stay as on the fresh canvas.
    EXPECT_EQ(canvas.undo_stack().size(), ++undo);
    EXPECT_EQ(canvas.revision(), 1u);
    EXPECT_EQ(canvas.layers().size(), 1u);
    EXPECT_EQ(canvas.active_layer(), "base");
  }
  // With the active layer pointed at a missing name, ClearLayer fails at its lookup.
  canvas.set_active_layer("gone");
  auto cleared = canvas.apply_commands(Commands{ClearLayer{}});
  ASSERT_FALSE(cleared.has_value());
  EXPECT_EQ(cleared.error().message, "layer not found: gone");
}

TEST(LayerCommands, CreateSelectOpacityVisibleClear) {
  Canvas canvas = dark_canvas();
  // Opacities are clamped into [0, 1], so 1.7 becomes 1 and -0.2 becomes 0. An empty name is
  // accepted, and each created layer becomes active.
  ASSERT_TRUE(canvas.apply_commands(Commands{LayerCreate{"hi", 1.7f}, LayerCreate{"lo", -0.2f}, LayerCreate{"", 1.0f}}));
  ASSERT_EQ(canvas.layers().size(), 4u);
  EXPECT_EQ(canvas.layers()[1].opacity, 1.0f);
  EXPECT_EQ(canvas.layers()[2].opacity, 0.0f);
  EXPECT_EQ(canvas.layers()[3].name, "");
  EXPECT_EQ(canvas.active_layer(), "");
  EXPECT_EQ(layer_pixel(canvas, 3, 1, 1), (Rgba{0, 0, 0, 0}));
  EXPECT_TRUE(canvas.layers()[3].visible);

  // Setting opacity or visibility by name does not change which layer is active.
  ASSERT_TRUE(canvas.apply_commands(Commands{LayerSetOpacity{"hi", 0.25f}, LayerSetVisible{"lo", false}}));
  EXPECT_EQ(canvas.layers()[1].opacity, 0.25f);
  EXPECT_FALSE(canvas.layers()[2].visible);
  EXPECT_EQ(canvas.active_layer(), "");

  // ClearLayer makes the active layer transparent but keeps its opacity.
  ASSERT_TRUE(canvas.apply_commands(Commands{LayerSelect{"base"}, ClearLayer{}}));
  EXPECT_EQ(layer_pixel(canvas, 0, 0, 0), (Rgba{0, 0, 0, 0}));
  EXPECT_EQ(canvas.layers()[0].opacity, 1.0f);
  EXPECT_EQ(canvas.history().active_layer, "base");
}

TEST(CommandLog, CopiesShareAndLongChainsReleaseWithoutRecursion) {
  CommandLog log;
  // 300000 nodes build a long chain whose release is what this test exercises.
  for (int i = 0; i < 300000; ++i) log.push_back(ClearLayer{});
  CommandLog copy = log;
  // The copy shares the nodes rather than duplicating them.
  EXPECT_TRUE(copy.shares_with(log));
  // Appending to the copy leaves the original's length untouched.
  copy.push_back(LayerSelect{"x"});
  EXPECT_EQ(log.size(), 300000u);
  EXPECT_EQ(copy.size(), 300001u);
  EXPECT_EQ(std::get<LayerSelect>(*copy.items().back()).layer, "x");
  // Dropping both logs releases the whole chain, and the test passes only if that finishes.
  log = CommandLog();
  copy = CommandLog();
  EXPECT_TRUE(copy.empty());
}

// What a list finds through its nodes' jumps and grains against the literal
// walk over its commands, on seeded random lists that branch from each
// other's prefixes (so they share nodes), with grain changes never, rarely or
// often: the last set_paper_grain, prefixes, stretches, and which lists
// extend which.
TEST(CommandLog, WhatItFindsEqualsTheLiteralWalk) {
  // The reference answer is the newest SetPaperGrain found walking back from the end, or none.
  auto walked_grain = [](const std::vector<const DrawCommand*>& items) -> std::optional<SurfaceState> {
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
      if (const auto* grain = std::get_if<SetPaperGrain>(*it)) return SurfaceState{grain->grain, grain->intensity};
    }
    return std::nullopt;
  };
  struct Case {
    unsigned seed;
    unsigned grain_one_in;  // a command is a set_paper_grain one time in this many; 0: never
  };
  const Case cases[] = {{1, 0}, {2, 1}, {3, 3}, {4, 60}};
  // Out-of-range intensities are included, so the log must report them exactly as pushed.
  const float intensities[] = {0.0f, 0.4f, 1.5f, -0.25f};
  for (const auto& [seed, grain_one_in] : cases) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    // All logs grow from this one empty log, so branches share nodes from the start.
    std::vector<CommandLog> logs(1);
    for (int branch = 0; branch < 300; ++branch) {
      // Copies a random earlier log, sometimes cuts it to a random prefix, then appends 1 to 8
      // commands. The result shares its first nodes with its source.
      CommandLog log = logs[rng() % logs.size()];
      if (rng() % 3 == 0) log = log.prefix(rng() % (log.size() + 1));
      for (unsigned k = 1 + rng() % 8; k > 0; --k) {
        if (grain_one_in != 0 && rng() % grain_one_in == 0) {
          log.push_back(SetPaperGrain{static_cast<PaperGrainType>(rng() % 5), intensities[rng() % 4]});
        } else {
          log.push_back(ClearLayer{});
        }
      }
      logs.push_back(log);
    }
    for (const CommandLog& log : logs) {
      const std::vector<const DrawCommand*> items = log.items();
      ASSERT_EQ(items.size(), log.size());
      EXPECT_EQ(log.last_paper_grain(), walked_grain(items));
      // n is a prefix length up to the full size and first is a start inside it; either may be
      // zero.
      const std::size_t n = rng() % (log.size() + 1), first = rng() % (n + 1);
      const std::vector<const DrawCommand*> head(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(n));
      const CommandLog prefix = log.prefix(n);
      EXPECT_EQ(prefix.size(), n);
      EXPECT_EQ(prefix.items(), head);
      EXPECT_EQ(prefix.last_paper_grain(), walked_grain(head));
      EXPECT_TRUE(log.extends(prefix));
      // items(first, n) is the half-open stretch [first, n) of the commands.
      EXPECT_EQ(log.items(first, n),
                std::vector<const DrawCommand*>(head.begin() + static_cast<std::ptrdiff_t>(first), head.end()));
      // Extending is holding the same first nodes, which the pointers show.
      const CommandLog& other = logs[rng() % logs.size()];
      const std::vector<const DrawCommand*> theirs = other.items();
      // Pointers, not values, are compared. Two logs that each appended their own ClearLayer hold
      // equal commands but different nodes, so only a shared run of nodes counts as extending.
      const bool literal = theirs.size() <= items.size() && std::equal(theirs.begin(), theirs.end(), items.begin());
      EXPECT_EQ(log.extends(other), literal);
    }
  }
}

}  // namespace
}  // namespace tessaryn

namespace tessaryn {
namespace {

// Undo and redo resume replays from checkpoints; a fresh canvas read from the
// canvas file replays from a blank layer. Both must give the same canvas.
TEST(History, CheckpointedReplayEqualsReplayFromBlank) {
  auto made = Canvas::create(9, 7, 72, "#808080");
  ASSERT_TRUE(made);
  Canvas canvas = std::move(*made);
  Commands session;
  const char* colours[] = {"#ff0000", "#00ff00", "#0000ff", "#ffffff", "#000000"};
  // 150 commands repeat a ten-step pattern. It mixes layer creates, diffusion, grain changes at
  // 1.5 or 0.4, reselecting base, clears, and fills at opacities from 0/7 to 6/7.
  for (int i = 0; i < 150; ++i) {
    switch (i % 10) {
      case 3: session.push_back(LayerCreate{"layer" + std::to_string(i), 0.5f}); break;
      case 5: session.push_back(Diffuse{1, 0.7f}); break;
      case 7:
        session.push_back(SetPaperGrain{static_cast<PaperGrainType>(i % 5), i % 20 == 7 ? 1.5f : 0.4f});
        break;
      case 8: session.push_back(LayerSelect{"base"}); break;
      case 9: session.push_back(ClearLayer{}); break;
      default: session.push_back(Fill{colours[i % 5], static_cast<float>(i % 7) / 7.0f}); break;
    }
  }
  // Applied one at a time, so each command is its own undo step; only the newest 100 snapshots are
  // kept.
  for (const DrawCommand& command : session) ASSERT_TRUE(canvas.apply_commands(std::span(&command, 1)));

  auto check = [&](const char* when) {
    SCOPED_TRACE(when);
    // to_bytes then from_bytes gives the reference canvas. Layers, active layer, recorded surface
    // and grain map must all match it.
    auto literal = Canvas::from_bytes(*canvas.to_bytes());
    ASSERT_TRUE(literal) << literal.error().message;
    ASSERT_EQ(canvas.layers().size(), literal->layers().size());
    for (std::size_t i = 0; i < canvas.layers().size(); ++i) {
      EXPECT_EQ(canvas.layers()[i].name, literal->layers()[i].name);
      EXPECT_EQ(canvas.layers()[i].opacity, literal->layers()[i].opacity);
      EXPECT_EQ(canvas.layers()[i].pixels(), literal->layers()[i].pixels());
    }
    EXPECT_EQ(canvas.active_layer(), literal->active_layer());
    EXPECT_EQ(canvas.history().surface, literal->history().surface);
    EXPECT_EQ(canvas.paper_grain_intensity(), literal->paper_grain_intensity());
    ASSERT_EQ(canvas.paper_grain_map() == nullptr, literal->paper_grain_map() == nullptr);
    if (canvas.paper_grain_map()) {
      EXPECT_EQ(*canvas.paper_grain_map(), *literal->paper_grain_map());
    }
  };
  struct Step {
    const char* name;
    bool undo;
    std::uint64_t steps;
  };
  // Undoes 32, redoes 5, then undoes 3 more for 30 undone. Next it asks for 40 redos where only 30
  // exist, then undoes 64 and redoes 1, leaving 63 undone.
  const Step steps[] = {{"undo 1", true, 1},   {"undo 1 again", true, 1}, {"undo 30", true, 30},
                        {"redo 5", false, 5},  {"undo 3", true, 3},       {"redo 40", false, 40},
                        {"undo 64", true, 64}, {"redo 1", false, 1}};
  for (const Step& step : steps) {
    ASSERT_TRUE(step.undo ? canvas.undo(step.steps) : canvas.redo(step.steps));
    check(step.name);
  }
  // New commands discard the redo stack, and undoing then redoing both of them crosses a grain
  // change.
  ASSERT_TRUE(canvas.apply_commands(Commands{Fill{"#123456", 0.3f}, SetPaperGrain{PaperGrainType::Fine, 0.9f}}));
  ASSERT_TRUE(canvas.undo(2));
  check("after new commands, undo 2");
  ASSERT_TRUE(canvas.redo(2));
  check("redo 2");
}

}  // namespace
}  // namespace tessaryn
