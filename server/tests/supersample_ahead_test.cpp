// The supersampled export drawn ahead on idle cores: every answer of a session
// is the same with the background off, with it allowed to finish before each
// export, and with it caught wherever it is; the exports equal the literal
// method.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "literal_supersample.hpp"
#include "project_store.hpp"
#include "same_results.hpp"
#include "tessaryn/base64.hpp"
#include "tessaryn/codec.hpp"
#include "temp_project.hpp"
#include "tools.hpp"

namespace tessaryn {
namespace {

// Id of the single composition; both states hold a canvas under it.
constexpr std::string_view kId = "cmp_001";

// Two server states built the same way; each step sends one call to both and compares the answers.
class SupersampleAheadTest : public test_support::TempDirTest {
 protected:
  void SetUp() override {
    // Each state gets its own session folder ("off" or "on") under the fixture's temporary
    // directory, so the two never share project files.
    for (ServerState* state : {&off_, &on_}) {
      ProjectSession session = session_at("demo", path(state == &off_ ? "off" : "on"));
      session.composition_order = {std::string(kId)};
      session.compositions[std::string(kId)] = CompositionMeta{std::string(kId), "c", std::nullopt};
      state->session = std::move(session);
      // A white 14 by 10 canvas, the same bounds the random stroke points are drawn from.
      Canvas canvas = Canvas::create(14, 10, 72, "#ffffff").value();
      canvas.set_id(std::string(kId));
      state->store.insert(std::move(canvas));
    }
    // Only off_ has its background disabled; on_ is left as constructed.
    off_.ahead.set_enabled(false);
  }

  // A draw call of a seeded random mix: strokes, fills, blurs, moves, layers
  // made, selected, hidden and one that fails now and then.
  static std::vector<Json> random_call(std::mt19937& rng, int call) {
    // Every pick advances the shared generator, so one seed always yields the same sequence of
    // calls and actions.
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const char* colours[] = {"#ff0000", "#00ff80", "#0000ff", "#101010"};
    std::vector<Json> commands;
    // Each call holds one to four commands.
    for (int i = 0, count = 1 + pick(4); i < count; ++i) {
      Json command;
      // Eight cases, with strokes taking two of them so they come up twice as often.
      switch (pick(8)) {
        // Opacity is a multiple of one eighth, from 0 to 0.875.
        case 0: command = {{"type", "fill"}, {"color", colours[pick(4)]}, {"opacity", pick(8) / 8.0}}; break;
        case 1:
        case 2:
          command = {{"type", "stroke"},
                     {"points", Json::array({Json::array({pick(14), pick(10)}), Json::array({pick(14), pick(10)})})},
                     {"brush", {{"size", 1 + pick(4)}, {"color", colours[pick(4)]}}}};
          break;
        case 3: command = {{"type", "blur"}, {"radius", 0.5 + pick(3)}}; break;
        // Offsets run from -2 to 2 on each axis.
        case 4: command = {{"type", "translate"}, {"dx", pick(5) - 2}, {"dy", pick(5) - 2}}; break;
        // With i below 4 and call times 10, names stay distinct within one seed's run, e.g. step 3
        // gives l30 to l33.
        case 5: command = {{"type", "layer_create"}, {"name", "l" + std::to_string(call * 10 + i)}}; break;
        // One time in six it selects a layer that does not exist, so error answers are compared
        // too.
        case 6: command = {{"type", "layer_select"}, {"layer", pick(6) == 0 ? "missing" : "base"}}; break;
        default: command = {{"type", "layer_set_visible"}, {"layer", "base"}, {"visible", pick(4) != 0}}; break;
      }
      commands.push_back(std::move(command));
    }
    return commands;
  }

  ServerState off_;
  ServerState on_;
};

TEST_F(SupersampleAheadTest, AnswersAreTheSameWithOrWithoutTheBackground) {
  // The two states are not reset between seeds, so each seed continues from the history the
  // previous one left.
  for (unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    for (int step = 0; step < 40; ++step) {
      SCOPED_TRACE(step);
      // 0 is undo, 1 is redo, 2 is export, 3 to 7 draw, so five steps in eight draw.
      const int action = static_cast<int>(rng() % 8);
      const auto both = [&](auto tool) {
        // off_ runs first; its answer is returned after on_'s has been checked against it.
        const CallToolResult a = tool(off_);
        test_support::expect_same_result(a, tool(on_));
        return a;
      };
      if (action == 0) {
        both([](ServerState& state) { return tools::undo(state, {std::string(kId), 1}); });
      } else if (action == 1) {
        both([](ServerState& state) { return tools::redo(state, {std::string(kId), 1}); });
      } else if (action == 2) {
        // Allowed to finish, or caught wherever it is.
        if (rng() % 2 == 0) on_.ahead.wait_until_idle();
        const CallToolResult exported =
            both([](ServerState& state) { return tools::export_image(state, {std::string(kId), "png", {}, {}}); });
        ASSERT_TRUE(exported.image.has_value()) << exported.text;
        const std::vector<std::uint8_t> png = base64_decode(exported.image->data).value();
        // Both answers already matched, so checking off_'s canvas against the literal 2x
        // supersample covers on_ as well.
        const Canvas& canvas = *off_.store.get(kId).value();
        EXPECT_EQ(decode_image_bytes(png).value().pixels, fixtures::literal_supersampled(canvas, 2).value());
      } else {
        // The commands are built once so both states get the same input.
        const std::vector<Json> commands = random_call(rng, step);
        both([&](ServerState& state) { return tools::draw(state, {std::string(kId), commands, false}); });
      }
    }
  }
}

}  // namespace
}  // namespace tessaryn
