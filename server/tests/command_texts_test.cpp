// A draw call's command list kept as texts (decode_client_line) against the
// whole tree of the line (decode_client_message), the literal decoding: the
// same messages, the same params once the texts are parsed back, and the same
// answers from the draw tool, on seeded random lines, valid and not.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "protocol.hpp"
#include "temp_project.hpp"

namespace tessaryn {
namespace {

const std::vector<std::string> kCommands = {
    R"(["line",3,4,12,9,1,"#f00"])",
    R"(["line",-0,1e1,2.5,9,2,"#00ff00",0.5])",
    R"({"type":"line","x1":1,"y1":2,"x2":14,"y2":15,"color":"#0f0","width":2})",
    R"({ "type" : "fill_path" , "vertices" : [[1,2],[10,2.5],[5,-0.0]] , "color" : "#123456" , "opacity" : 0.5 })",
    R"({"\u0074ype":"rect","x":1,"y":2,"width":3,"height":4,"color":"#fff"})",
    R"({"type":"ellipse","cx":5,"cy":5,"rx":3,"ry":2,"color":"#abc","commands":[1]})",
    R"({"type":"blur","radius":1})",
    R"({"type":"layer_create","name":"a\"b"})",
    R"({"type":"path_shape","segments":[{"type":"move_to","x":2,"y":2},{"x":14.5,"type":"line_to","y":3},)"
    R"({"type":"quad_to","cx":9,"cy":14,"x":3,"y":12},{"type":"close"}],"fill":"#369","stroke":"#000","stroke_width":1.5})",
    R"({"type":"path_stroke","brush":{"size":2},"segments":[{"type":"move_to","x":1,"y":-0},)"
    R"({"type":"cubic_to","cx1":4,"cy1":15,"cx2":12,"cy2":-3e0,"x":15,"y":14}]})",
    // Malformed commands: each fails with a reading message.
    R"(["line","x"])",
    R"({"type":"nope"})",
    R"(5)",
    R"("text")",
    R"(null)",
    R"([])",
    R"({})",
    R"({"type":"line","x1":1e39,"y1":0,"x2":1,"y2":1,"color":"#000"})",
    R"({"type":"line","x1":1,"x1":"dup","y1":0,"x2":1,"y2":1,"color":"#000"})",
    R"({"type":"blur","radius":-1})",
    R"(["rect",1,2])",
    R"({"type":"image","asset_id":"nope","x":0,"y":0})",
    R"({"type":"path_shape","segments":[{"type":"line_to","x":1e39,"y":0}],"fill":"#f00"})",
    R"({"type":"path_shape","segments":[{"type":"move_to","x":"a","y":0}],"fill":"#f00"})",
    R"({"type":"path_shape","segments":[["move_to",1,2],{"type":"line_to","x":5,"y":9}],"fill":7})",
};

// Envelopes around the command list `@` (and the id `#`).
const std::vector<std::string> kEnvelopes = {
    R"({"jsonrpc":"2.0","id":#,"method":"tools/call","params":{"name":"draw","arguments":{"composition_id":"cmp_001","commands":@}}})",
    R"({"params":{"arguments":{"commands":@,"composition_id":"cmp_001"},"name":"draw"},"method":"tools/call","jsonrpc":"2.0","id":#})",
    " { \"params\" : { \"arguments\" : { \"commands\" : @ , \"composition_id\" : \"cmp_001\" } , \"name\" : \"draw\" } ,"
    " \"method\" : \"tools/call\" , \"id\" : # , \"jsonrpc\" : \"2.0\" } ",
    R"({"jsonrpc":"2.0","id":#,"method":"tools/call","p\u0061rams":{"name":"draw","arguments":{"comm\u0061nds":@,"compositionId":"cmp_001"}}})",
    R"({"jsonrpc":"2.0","id":#,"method":"tools/call","params":{"name":"draw","arguments":{"commands":[["blur",1]],"composition_id":"cmp_001","commands":@}}})",
    R"({"jsonrpc":"2.0","id":#,"method":"tools/call","params":{"name":"draw","arguments":{"commands":@,"composition_id":"cmp_001","commands":[]}}})",
    R"({"jsonrpc":"2.0","id":#,"method":"tools/call","params":{"name":"draw","arguments":{"commands":@}},"params":{"name":"draw","arguments":{"composition_id":"cmp_001","commands":@,"return_image":false}}})",
    R"({"jsonrpc":"2.0","id":#,"method":"tools/call","params":{"name":"draw","arguments":{"composition_id":"cmp_001","commands":{"a":@}}}})",
    R"({"jsonrpc":"2.0","id":#,"method":"tools/call","params":{"name":"draw","arguments":{"composition_id":"cmp_001","commands":@,"commands":5}}})",
    R"({"jsonrpc":"2.0","id":#,"method":"tools/call","params":{"name":"draw","arguments":{"composition_id":"cmp_001","commands":@}},"params":{"name":"draw","arguments":{"composition_id":"cmp_001"}}})",
    R"({"jsonrpc":"2.0","id":#,"method":"tools/call","params":{"name":"draw","arguments":{"commands":@},"arguments":{"composition_id":"cmp_001","commands":[@,@]}}})",
    R"({"jsonrpc":"2.0","id":#,"method":"tools/call","params":{"name":"draw","arguments":{"commands":@}}})",
    R"({"jsonrpc":"2.0","id":#,"method":"tools/call","params":{"name":"draw","arguments":{"composition_id":"cmp_404","commands":@}}})",
    R"({"jsonrpc":"2.0","id":#,"method":"tools/call","params":{"name":"draw","arguments":{"composition_id":"cmp_001","commands":@},"task":{}}})",
    R"({"jsonrpc":"2.0","id":#,"method":"tools/call","params":{"name":"inspect_canvas","arguments":{"composition_id":"cmp_001","commands":@}}})",
    R"({"jsonrpc":"2.0","id":#,"method":"ping","params":{"arguments":{"commands":@}}})",
    R"({"jsonrpc":"2.0","method":"tools/call","params":{"name":"draw","arguments":{"composition_id":"cmp_001","commands":@}}})",
    R"({"jsonrpc":"2.0","id":#,"method":"tools/call","params":{"name":"draw","arguments":{"composition_id":"cmp_001","commands":@}}} x)",
    std::string(R"({"jsonrpc":"2.0","id":#,"method":"tools/call","params":{"name":"draw","arguments":{"composition_id":"cmp_001","commands":@}}})") +
        std::string(1, '\0') + "x",
    R"([{"jsonrpc":"2.0","id":#,"method":"tools/call","params":{"name":"draw","arguments":{"commands":@}}}])",
};

// Searches from the start on each pass, so `with` must not contain `mark`, or the loop never ends.
// That is why ids ('#') are filled before the command list, whose colours contain '#'.
std::string fill(std::string text, char mark, const std::string& with) {
  for (std::size_t at; (at = text.find(mark)) != std::string::npos;) text.replace(at, 1, with);
  return text;
}

// Gives "" for anything that is not a Request. A deferred tool call is run through run_with_state
// and wrapped as a result answer for its id; otherwise the immediate answer is compacted. Both
// servers are thus compared on text.
std::string answer(DrawingServer& server, const ClientMessage& message) {
  const auto* request = std::get_if<Request>(&message);
  if (request == nullptr) return "";
  RequestOutcome outcome = answer_request(server, *request);
  if (auto* deferred = std::get_if<DeferredToolCall>(&outcome)) {
    return json_compact(result_answer(deferred->id, call_tool_result_json(server.run_with_state(deferred->work))));
  }
  return json_compact(std::get<OrderedJson>(outcome));
}

// Two servers, each with its own temporary project and a 16×16 composition: one gets whole-tree
// decodings, the other kept-texts decodings. Both see the same sequence of lines, so any
// difference in stored state shows up in later answers.
TEST(CommandTexts, SameMessagesParamsAndAnswersAsTheWholeTree) {
  test_support::TempDir folders[2];
  DrawingServer literal;
  DrawingServer texts;
  for (int k = 0; k < 2; ++k) {
    DrawingServer& server = k == 0 ? literal : texts;
    const test_support::TempDir& folder = folders[k];
    for (const std::string& line :
         {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"create_project","arguments":{"project_name":"p","parent_dir":")" +
              folder.str() + R"("}}})",
          std::string(R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"create_composition","arguments":{"name":"c","width":16,"height":16}}})")}) {
      // Setup must succeed on both servers, or every later comparison would only compare errors.
      ASSERT_EQ(answer(server, decode_client_message(line)).find("\"isError\":true"), std::string::npos);
    }
  }
  // A fixed seed makes the 400 rounds the same on every run, so a failing line can be reproduced
  // from the trace.
  std::mt19937 random(20261216);
  int draws = 0;
  int drawn = 0;
  for (int round = 0; round < 400; ++round) {
    std::string list = "[";
    // Zero to six commands per list; an empty list is possible and is a valid draw.
    const int count = static_cast<int>(random() % 7);
    for (int i = 0; i < count; ++i) {
      // Valid commands mostly, so that many lists draw.
      const std::size_t pick = random() % 3 ? random() % 10 : random() % kCommands.size();
      list += (i ? (random() % 2 ? "," : " ,\n ") : "") + kCommands[pick];
    }
    list += "]";
    // The round number becomes the request id, so each answer differs from the previous one.
    std::string line = fill(fill(kEnvelopes[random() % kEnvelopes.size()], '#', std::to_string(round)), '@', list);
    SCOPED_TRACE(line);
    const ClientMessage whole = decode_client_message(line);
    const ClientMessage kept = decode_client_line(line);
    // Both decodings must give the same kind of message: request, notification or failure.
    ASSERT_EQ(whole.index(), kept.index());
    if (const auto* request = std::get_if<Request>(&kept)) {
      const Request& expected = std::get<Request>(whole);
      EXPECT_EQ(request->id, expected.id);
      EXPECT_EQ(request->method, expected.method);
      // full_params puts the kept command texts back, parsed, so the rebuilt params can be
      // compared with the whole tree's params as text.
      EXPECT_EQ(json_compact(full_params(*request)), json_compact(expected.params));
      EXPECT_EQ(render_message(kept), render_message(whole));
      if (request->command_texts) {
        ++draws;
        // When texts are kept, the params tree holds an empty commands array in their place.
        EXPECT_TRUE(request->params["arguments"]["commands"].empty());
      }
    }
    const std::string answered = answer(texts, kept);
    // The kept-texts server must answer exactly as the literal one, refusals included.
    EXPECT_EQ(answered, answer(literal, whole));
    // Only answers with "command_count" in them are counted as drawn.
    drawn += answered.find("command_count") != std::string::npos;
  }
  // These floors show that the seed reaches the paths under test; without them the test could pass
  // while comparing only refusals.
  EXPECT_GT(draws, 100);  // the seed reaches the kept-texts path often
  EXPECT_GT(drawn, 20);   // and many of those draw
}

}  // namespace
}  // namespace tessaryn
