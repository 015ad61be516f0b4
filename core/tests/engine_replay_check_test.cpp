// Reading a canvas file with its replay left for later (from_bytes_pending)
// against reading it at once (from_bytes): the check that lets a replay wait
// must never vouch for one that fails, and a canvas whose replay waited must
// be, once replayed, the canvas from_bytes gives.

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "paint/scatter.hpp"
#include "tessaryn/base64.hpp"
#include "tessaryn/canvas.hpp"
#include "tessaryn/codec.hpp"

namespace tessaryn {
namespace {

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

// A canvas file of a width x height canvas whose recorded history is `commands`.
std::vector<std::uint8_t> canvas_file(std::uint32_t width, std::uint32_t height,
                                      const std::vector<DrawCommand>& commands) {
  Canvas canvas = Canvas::create(width, height, 96, "#204060").value();
  canvas.set_id("cmp_042");
  CommandLog& log = canvas.edit_recorded_commands();
  for (const DrawCommand& command : commands) log.push_back(command);
  return canvas.to_bytes().value();
}

std::string png_data(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> rgba(std::size_t{w} * h * 4);
  for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>(i * 37 + 11);
  return base64_encode(encode_png(RgbaImage{rgba, w, h}).value());
}

void expect_same_canvas(const Canvas& waited, const Canvas& literal) {
  EXPECT_EQ(waited.to_bytes().value(), literal.to_bytes().value());
  const CanvasInfo a = waited.info(), b = literal.info();
  EXPECT_EQ(a.id, b.id);
  EXPECT_EQ(a.revision, b.revision);
  EXPECT_EQ(a.active_layer, b.active_layer);
  EXPECT_EQ(a.command_count, b.command_count);
  ASSERT_EQ(waited.layers().size(), literal.layers().size());
  for (std::size_t i = 0; i < waited.layers().size(); ++i) {
    EXPECT_EQ(waited.layers()[i].name, literal.layers()[i].name);
    EXPECT_EQ(waited.layers()[i].pixels(), literal.layers()[i].pixels());
  }
  EXPECT_EQ(waited.held_pixel_bytes(), literal.held_pixel_bytes());
  EXPECT_EQ(waited.matches_replay(), literal.matches_replay());
  EXPECT_EQ(waited.grain_read(), literal.grain_read());
  EXPECT_EQ(waited.paper_grain_intensity(), literal.paper_grain_intensity());
  ASSERT_EQ(waited.paper_grain_map() == nullptr, literal.paper_grain_map() == nullptr);
  if (waited.paper_grain_map()) {
    EXPECT_EQ(*waited.paper_grain_map(), *literal.paper_grain_map());
  }
  EXPECT_EQ(waited.history().surface, literal.history().surface);
}

struct Outcome {
  bool waited = false;
  bool succeeded = false;
  std::string error;  // the literal read's
};

// Reads `bytes` both ways within `budget`: the same failure, or the same
// canvas (once replayed) and the same canvas after one more draw call, whose
// working copy and undo step run on the replay's checkpoints. With
// `bound_above`, the pending read is given only a bound, that much above what is held
// elsewhere, and the exact budget when it asks.
Outcome read_both_ways(const std::vector<std::uint8_t>& bytes, LayerBudget budget,
                       std::optional<std::uint64_t> bound_above = std::nullopt) {
  Result<Canvas> literal = Canvas::from_bytes(bytes, budget);
  Result<Canvas> pending =
      bound_above ? Canvas::from_bytes_pending(
                        bytes, LayerBudget{budget.own_limit, budget.held_elsewhere + *bound_above},
                        [&]() -> Result<LayerBudget> { return budget; })
                  : Canvas::from_bytes_pending(bytes, budget);
  Outcome outcome{pending && pending->replay_pending(), literal.has_value(),
                  literal ? std::string() : literal.error().message};
  if (outcome.waited) {
    // The check vouched for this history: the replay succeeds.
    EXPECT_TRUE(literal) << literal.error().message;
    if (!literal) return outcome;
    EXPECT_TRUE(pending->layers().empty());
    const std::uint64_t at_most = pending->held_pixel_bytes_at_most();
    EXPECT_TRUE(pending->finish_replay());
    EXPECT_FALSE(pending->replay_pending());
    EXPECT_LE(pending->held_pixel_bytes(), at_most);
    // As a store sets it on every lookup.
    pending->set_layer_budget(literal->layer_budget());
  }
  EXPECT_EQ(pending.has_value(), literal.has_value());
  if (!literal || !pending) {
    if (!literal && !pending) {
      EXPECT_EQ(pending.error().message, literal.error().message);
    }
    return outcome;
  }
  expect_same_canvas(*pending, *literal);
  const std::vector<DrawCommand> more{Fill{"#ff8000", 0.5f}, LayerCreate{"later", 1.0f},
                                      Diffuse{1, 0.5f}};
  for (Canvas* canvas : {&*pending, &*literal}) {
    Result<Canvas> copy = canvas->working_copy();
    // A draw call keeps a checkpoint of its own once its commands have taken
    // a while: on a slow run (under a sanitizer, on a busy machine) one copy
    // would keep one and the other not. None is kept here.
    if (copy) copy->set_checkpoint_cost(std::chrono::hours(1));
    if (copy && copy->apply_commands(more)) *canvas = std::move(*copy);
    EXPECT_TRUE(canvas->undo(2));
  }
  expect_same_canvas(*pending, *literal);
  return outcome;
}

// A command of any kind, now and then one that fails: a colour that does not
// parse, a layer that is not there, a picture that does not decode, too few
// points or sides, a scatter count beyond its limit.
DrawCommand random_command(std::mt19937& rng, const std::string& picture) {
  auto pick = [&](unsigned n) { return static_cast<int>(rng() % n); };
  auto coord = [&] { return static_cast<float>(pick(14)) - 2.0f; };
  const bool bad = pick(30) == 0;
  const std::string colour = bad && pick(2) ? "#12345" : (pick(2) ? "#c03" : "#30a0f0");
  const std::string layer = bad ? "nowhere" : (pick(4) ? "base" : "ink" + std::to_string(pick(2)));
  const std::string data = bad ? "not a picture" : picture;
  auto points = [&](int least) {
    std::vector<StrokePoint> list;
    const int n = bad ? 0 : least + pick(3);
    for (int i = 0; i < n; ++i)
      list.push_back(
          StrokePoint{coord(), coord(), 0.5f + 0.25f * static_cast<float>(pick(3)), std::nullopt});
    return list;
  };
  auto brush = [&] {
    Brush b{.size = 1.0f + static_cast<float>(pick(3)), .color = colour};
    if (pick(3) == 0) b.color_end = pick(2) ? "#00ff00" : "zz";
    if (pick(4) == 0) b.tip_image = pick(2) ? picture : "not a picture";
    if (pick(4) == 0) b.size_jitter = 0.5f;
    return b;
  };
  std::vector<PathSegment> path{MoveTo{coord(), coord()}, LineTo{coord(), coord()},
                                QuadTo{1, 2, coord(), coord()}};
  if (pick(3) == 0) path.push_back(Close{});
  if (bad && pick(2)) path.clear();
  const std::optional<std::string> fill =
      pick(2) ? std::optional<std::string>(colour) : std::nullopt;
  const std::optional<std::string> stroke =
      pick(2) ? std::optional<std::string>("#000") : std::nullopt;
  switch (pick(36)) {
    case 0:
      return LayerCreate{pick(6) ? "ink" + std::to_string(pick(2)) : "base", 0.8f};
    case 1:
      return LayerSelect{layer};
    case 2:
      return LayerSetOpacity{layer, 0.5f};
    case 3:
      return LayerSetVisible{layer, pick(2) == 0};
    case 4:
      return Stroke{points(1), brush()};
    case 5:
      return Fill{colour, 0.7f};
    case 6:
      return Erase{points(1), 2.0f, 0.5f};
    case 7:
      return Scatter{
          5,       4, 3, 3, bad ? kMaxScatterCount + 1 : static_cast<std::uint32_t>(pick(20)),
          brush(), 7};
    case 8:
      return FillPath{points(2), colour, 0.9f};
    case 9:
      return PathStroke{path, brush()};
    case 10:
      return PathShape{path, fill, stroke, 1.5f, 1.0f};
    case 11:
      return Diffuse{static_cast<std::uint32_t>(pick(3)), 0.5f};
    case 12:
      return SetPaperGrain{static_cast<PaperGrainType>(pick(5)), 0.6f};
    case 13:
      return Image{1, 1, 5, 4, data, 0.8f};
    case 14:
      return ClipRect{1, 1, 6, 5, 1.0f};
    case 15:
      return ClipEllipse{5, 4, 4, 3};
    case 16:
      return ClipPath{points(3)};
    case 17:
      return MaskImage{0, 0, 8, 6, data, pick(2) == 0};
    case 18:
      return MaskLayer{layer, pick(2) == 0};
    case 19:
      return Text{1, 7, "Hi", 6.0f, colour};
    case 20:
      return TextBox{0, 0, 9, 8, "wrap me now", 5.0f, colour};
    case 21:
      return Gradient{
          bad ? "conic" : (pick(2) ? "linear" : "radial"), 0, 0, 9, 7, 6, colour, "#fff", 0.9f};
    case 22:
      return Shadow{1, 1, 2.0f, colour, 0.4f};
    case 23:
      return Blur{pick(2) ? 0.25f : 1.5f};
    case 24:
      return ClearLayer{};
    case 25:
      return Translate{1.5f, -1.0f};
    case 26:
      return Rotate{std::nullopt, std::nullopt, 30.0f};
    case 27:
      return Scale{std::nullopt, std::nullopt, 0.8f, std::nullopt};
    case 28:
      return Flip{pick(2) ? "vertical" : "horizontal"};
    case 29:
      return Rect{1, 1, 6, 4, static_cast<float>(pick(3)), fill, stroke, 1.0f, 1.0f};
    case 30:
      return Ellipse{5, 4, 3, 2, fill, stroke, 1.0f, 1.0f};
    case 31:
      return Line{0, 0, coord(), coord(), 1.5f, colour, 1.0f};
    case 32:
      return Arrow{0, 0, coord(), coord(), 1.0f, colour, std::nullopt, 1.0f};
    case 33:
      return Polygon{
          5,    4,   bad ? 0.0f : 3.0f, static_cast<std::uint32_t>(3 + pick(3)), 0.0f, fill, stroke,
          1.0f, 1.0f};
    case 34:
      return Bezier{
          bad ? points(1) : std::vector<StrokePoint>{{0, 0, 1, {}}, {4, 9, 1, {}}, {9, 1, 1, {}}},
          brush()};
    default:
      return Smudge{points(2), 3.0f, 0.5f};
  }
}

// Seeded random histories of every command kind, failing ones among them,
// read within budgets from roomy to one layer short.
TEST(ReplayCheck, VouchesOnlyForReplaysThatSucceedAndTheWaitedReplayIsTheLiteralOne) {
  const std::string picture = png_data(3, 2);
  const std::uint32_t width = 10, height = 8;
  const std::uint64_t layer = std::uint64_t{width} * height * 4;
  int waited = 0, fell_back = 0, failed = 0;
  for (unsigned seed = 1; seed <= 400; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    std::vector<DrawCommand> commands;
    const int count = static_cast<int>(rng() % 45);
    for (int i = 0; i < count; ++i) commands.push_back(random_command(rng, picture));
    LayerBudget budget;
    switch (rng() % 4) {
      case 0:
        break;
      case 1:
        budget.own_limit = layer * (1 + rng() % 4);
        break;
      case 2:
        budget.held_elsewhere = kTotalLayerBudgetBytes - 256 * kMiB - layer * (rng() % 4);
        break;
      default:
        budget.held_elsewhere = kTotalLayerBudgetBytes - layer * (1 + rng() % 6);
        break;
    }
    // Half of them read with a bound of what is held elsewhere, from exact
    // to 300 MiB above it.
    std::optional<std::uint64_t> bound_above;
    if (rng() % 2) bound_above = (rng() % 4) * 100 * kMiB;
    const Outcome outcome =
        read_both_ways(canvas_file(width, height, commands), budget, bound_above);
    if (HasFatalFailure() || HasNonfatalFailure()) return;
    (outcome.waited ? waited : outcome.succeeded ? fell_back : failed)++;
  }
  // Each way is taken often enough to mean something.
  EXPECT_GT(waited, 50) << fell_back << " " << failed;
  EXPECT_GT(failed, 50) << waited << " " << fell_back;
  EXPECT_GT(fell_back, 10) << waited << " " << failed;
}

// Limits a check decides exactly (the layer budgets with room to spare, the
// work of the brush commands, walked without painting) and one it leaves to
// the replay (a budget whose margin the checkpoints could take).
TEST(ReplayCheck, LimitsJustWithinAndJustBeyond) {
  // A row of 8192 pixels crossed end to end: erase takes 8191 dabs a crossing.
  auto crossings = [](int n) {
    std::vector<StrokePoint> points;
    for (int i = 0; i <= n; ++i)
      points.push_back(StrokePoint{i % 2 ? 8191.0f : 0.0f, 0.0f, 1.0f, std::nullopt});
    return points;
  };
  const std::uint64_t row = 8192 * 4;
  struct Case {
    const char* name;
    std::uint32_t width, height;
    std::vector<DrawCommand> commands;
    LayerBudget budget;
    bool waits;
    const char* error;  // of the literal read, from its start; empty: it succeeds
  };
  const Case cases[] = {
      // 1 + 2048 * 8191 dabs is just within 2^24, 1 + 2049 * 8191 just beyond.
      {"erase within", 8192, 1, {Erase{crossings(2048), 1.0f, 1.0f}}, {}, true, ""},
      {"erase beyond",
       8192,
       1,
       {Erase{crossings(2049), 1.0f, 1.0f}},
       {},
       false,
       "erase goes past the limit of 16777216 dabs"},
      {"smudge beyond",
       8192,
       1,
       {Smudge{crossings(2049), 1.0f, 0.5f}},
       {},
       false,
       "smudge goes past the limit of 16777216 dabs"},
      // Dabs covering all 2^19 pixels of the canvas every few hundred pixels:
      // past 2^32 pixels (8192 dabs) well within 1000 crossings.
      {"stroke beyond",
       8192,
       64,
       {Stroke{crossings(1000), Brush{.size = 20000.0f, .color = "#000", .spacing = 0.01f}}},
       {},
       false,
       "stroke goes past the limit of 4294967296 pixels"},
      // 524289 dabs each covering the whole row: one row past 2^32 pixels.
      {"scatter beyond",
       8192,
       1,
       {Scatter{4096, 0, 10, 10, 524289, Brush{.size = 20000.0f, .color = "#000"}, 1}},
       {},
       false,
       "scatter goes past the limit of 4294967296 pixels"},
      // 100,000 sides, each with a box as large as the canvas.
      {"polygon outline beyond",
       1024,
       1024,
       {Polygon{512, 512, 400, 100'000, 0, std::nullopt, "#000", 1e16f}},
       {},
       false,
       "polygon goes past the limit of 1073741824 pixels"},
      {"layers within the own budget",
       8192,
       1,
       {LayerCreate{"a", 1}, LayerCreate{"b", 1}},
       {3 * row, 0},
       true,
       ""},
      {"one layer beyond the own budget",
       8192,
       1,
       {LayerCreate{"a", 1}, LayerCreate{"b", 1}},
       {3 * row - 1, 0},
       false,
       "layer memory limit: the layers of one composition"},
      {"total budget with the checkpoints' margin",
       8192,
       1,
       {LayerCreate{"a", 1}},
       {kCompositionLayerBudgetBytes, kTotalLayerBudgetBytes - 256 * kMiB - 2 * row},
       true,
       ""},
      {"total budget within the margin: left to the replay",
       8192,
       1,
       {LayerCreate{"a", 1}},
       {kCompositionLayerBudgetBytes, kTotalLayerBudgetBytes - 2 * row},
       false,
       ""},
      {"total budget one layer short",
       8192,
       1,
       {LayerCreate{"a", 1}},
       {kCompositionLayerBudgetBytes, kTotalLayerBudgetBytes - 2 * row + 1},
       false,
       "layer memory limit: all canvases together"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = read_both_ways(canvas_file(c.width, c.height, c.commands), c.budget);
    EXPECT_EQ(outcome.waited, c.waits);
    EXPECT_EQ(outcome.succeeded, *c.error == '\0');
    EXPECT_TRUE(outcome.error.starts_with(c.error)) << outcome.error;
  }
}

// The store runs a waiting replay on every way to its canvases and their
// bytes, and counts exactly what the replayed canvas holds.
TEST(ReplayCheck, TheStoreReplaysOnFirstUse) {
  const std::vector<DrawCommand> commands{LayerCreate{"ink", 1.0f}, Fill{"#f00", 1.0f}};
  const auto bytes = canvas_file(6, 5, commands);
  auto pending_store = [&] {
    CanvasStore store;
    Canvas canvas = Canvas::from_bytes_pending(bytes).value();
    EXPECT_TRUE(canvas.replay_pending());
    canvas.set_id("cmp_001");
    store.insert(std::move(canvas));
    EXPECT_TRUE(store.contains("cmp_001"));
    EXPECT_TRUE(store.has_pending_replays());
    return store;
  };
  Canvas literal = Canvas::from_bytes(bytes).value();
  literal.set_id("cmp_001");
  {
    CanvasStore store = pending_store();
    EXPECT_EQ(*store.held_pixel_bytes(), literal.held_pixel_bytes());
    EXPECT_FALSE(store.has_pending_replays());
  }
  {
    CanvasStore store = pending_store();
    EXPECT_TRUE(store.check_total_room(0));
    EXPECT_FALSE(store.has_pending_replays());
  }
  {
    CanvasStore store = pending_store();
    Canvas* canvas = store.get("cmp_001").value();
    EXPECT_FALSE(store.has_pending_replays());
    EXPECT_EQ(canvas->to_bytes().value(), literal.to_bytes().value());
  }
  // Run ahead on another thread, ended or under way when the canvas is first
  // used, or stopped: the same canvas.
  for (const bool stop : {false, true}) {
    for (const bool join_first : {true, false}) {
      CanvasStore store = pending_store();
      std::shared_ptr<PendingReplay> replay = store.pending_replays().at(0);
      if (stop) replay->stop_runs();
      std::thread ahead([replay] { replay->run(); });
      if (join_first) ahead.join();
      Canvas* canvas = store.get("cmp_001").value();
      if (!join_first) ahead.join();
      EXPECT_EQ(canvas->to_bytes().value(), literal.to_bytes().value());
      EXPECT_EQ(canvas->held_pixel_bytes(), literal.held_pixel_bytes());
    }
  }
}

// A replay runs once: after the canvas's first use has its layers, replayed
// there or taken from a run ahead, a run ahead that comes late (a helper
// that picked the replay from its queue before) starts nothing.
TEST(ReplayCheck, AReplayTakenIsNeverRunAgain) {
  const auto bytes = canvas_file(6, 5, {LayerCreate{"ink", 1.0f}, Fill{"#f00", 1.0f}});
  Canvas literal = Canvas::from_bytes(bytes).value();
  literal.set_id("cmp_001");
  for (const bool ahead_first : {false, true}) {
    SCOPED_TRACE(ahead_first);
    CanvasStore store;
    Canvas waiting = Canvas::from_bytes_pending(bytes).value();
    waiting.set_id("cmp_001");
    store.insert(std::move(waiting));
    const std::shared_ptr<PendingReplay> replay = store.pending_replays().at(0);
    if (ahead_first) {
      EXPECT_TRUE(replay->run());
    }
    // Layers made from here on carry later stamps than this one.
    const std::uint64_t first_use = Canvas::create(1, 1, 72, std::nullopt).value().layers()[0].content_stamp();
    const Canvas& used = *store.get("cmp_001").value();
    if (ahead_first) {
      for (const Layer& layer : used.layers()) {
        EXPECT_LT(layer.content_stamp(), first_use) << "replayed again";
      }
    }
    EXPECT_FALSE(replay->run());
    expect_same_canvas(used, literal);
  }
}

}  // namespace
}  // namespace tessaryn
