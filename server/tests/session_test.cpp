// Transcript tests: whole sessions through the in-memory transport.

#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <future>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "memory_transport.hpp"
#include "protocol.hpp"
#include "tessaryn/raster/row_pool.hpp"
#include "temp_project.hpp"

namespace tessaryn {
namespace {

using testing::MemoryTransport;
using namespace std::chrono_literals;

// Builds one initialize request line, without a line feed. `id` goes in as raw JSON text, so "0"
// gives a number and "\"a\"" a string. The clientInfo member is always present, because
// HandshakeFailures shows that an initialize without it is refused.
std::string initialize_line(std::string_view version, std::string_view id = "0") {
  return std::string(R"({"jsonrpc":"2.0","id":)") + std::string(id) +
         R"(,"method":"initialize","params":{"protocolVersion":")" + std::string(version) +
         R"(","capabilities":{},"clientInfo":{"name":"test","version":"1"}}})";
}
// The notification that must come second in the handshake. It has no id, so nothing answers it and
// it adds no output line.
const std::string kInitialized = R"({"jsonrpc":"2.0","method":"notifications/initialized"})";
// A probe placed after the line under test: an answer with id 99 in the transcript proves the
// session read past that line.
const std::string kPing99 = R"({"jsonrpc":"2.0","id":99,"method":"ping"})";

// A tools/call request line without a line feed. An empty `arguments` leaves the member out
// altogether, so tool_call("2", "help") gives
// {"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"help"}}.
std::string tool_call(std::string_view id, std::string_view name, std::string_view arguments = "") {
  std::string line = R"({"jsonrpc":"2.0","id":)" + std::string(id) +
                     R"(,"method":"tools/call","params":{"name":")" + std::string(name) + "\"";
  if (!arguments.empty()) line += R"(,"arguments":)" + std::string(arguments);
  // The two braces close params and then the request, since the name's closing quote was already
  // added above.
  return line + "}}";
}

// The outcome of one whole session: what run_server returned and the output split into lines.
struct Transcript {
  Result<void> status;
  std::vector<std::string> lines;  // output lines without their line feeds

  // The answer line whose id is `id` (a JSON text such as "7" or "\"abc\"").
  std::string answer(std::string_view id) const {
    // The key ends in a comma, so id "1" does not match a line whose id is 10 or 100. Matching by
    // prefix relies on each answer starting with jsonrpc and then id, with no spaces.
    std::string key = R"({"jsonrpc":"2.0","id":)" + std::string(id) + ",";
    for (const std::string& line : lines) {
      if (line.starts_with(key)) return line;
    }
    // An empty string means no answer carried that id; the tests use empty() as "not answered".
    return "";
  }
};

// Each call makes a new DrawingServer, so no project or state carries over between sessions.
// `max_line_bytes` lets a test lower the request-line limit, as the 1 MiB case does.
Transcript run_session(const std::string& input, std::size_t max_line_bytes = kMaxRequestLineBytes) {
  DrawingServer server;
  MemoryTransport transport(input, true, max_line_bytes);
  Transcript transcript{run_server(server, transport), {}};
  std::string output = transport.output();
  std::size_t start = 0;
  // Splits on '\n' and drops each feed. For "a\nb\n" it pushes "a" and "b" and leaves start at 4,
  // the output's size.
  for (std::size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1) {
    transcript.lines.push_back(output.substr(start, end - start));
  }
  // Bytes after the last line feed are not in `lines`, and they make start fall short of the size,
  // so this check fails.
  EXPECT_EQ(start, output.size()) << "output ends without a line feed";
  return transcript;
}

// The handshake, then `lines`, each ended by a line feed.
std::string after_handshake(const std::vector<std::string>& lines) {
  // Every session built here negotiates 2025-06-18. That is also the version a later initialize is
  // answered with in SecondInitializeAnswersOwnVersion.
  std::string input = initialize_line("2025-06-18") + "\n" + kInitialized + "\n";
  for (const std::string& line : lines) input += line + "\n";
  return input;
}

TEST(Session, HandshakeNegotiatesVersionThenListsTools) {
  Transcript t = run_session(initialize_line("2024-11-05") + "\n" + kInitialized + "\n" +
                             R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})" + "\n");
  // Two lines are expected: the initialize answer and the tools/list answer. The initialized
  // notification gets none.
  ASSERT_TRUE(t.status);
  ASSERT_EQ(t.lines.size(), 2u);
  // The exact start of the answer fixes the member order: protocolVersion before capabilities and
  // serverInfo, and the instructions text last.
  const std::string head =
      R"({"jsonrpc":"2.0","id":0,"result":{"protocolVersion":"2024-11-05",)"
      R"("capabilities":{"tools":{}},"serverInfo":{"name":"tessaryn","version":")" +
      std::string(kServerVersion) +
      R"("},"instructions":"Tessaryn: AI drawing engine with project-aware MCP tools.\n\n)";
  EXPECT_TRUE(t.lines[0].starts_with(head)) << t.lines[0];
  EXPECT_TRUE(t.lines[0].ends_with(R"(for horizontal centering."}})")) << t.lines[0];

  Result<Json> tools = parse_json(t.lines[1]);
  ASSERT_TRUE(tools);
  const Json& list = (*tools)["result"]["tools"];
  // The tools are listed in a fixed order with 20 entries; only the two ends are checked.
  ASSERT_EQ(list.size(), 20u);
  EXPECT_EQ(list.front()["name"], "create_composition");
  EXPECT_EQ(list.back()["name"], "undo");
}

TEST(Session, VersionNegotiation) {
  struct Case {
    const char* requested;
    const char* answered;
  };
  // The cases this checks: the three supported versions are echoed; a later date, a suffixed
  // version and "zzz" get 2025-06-18; "2025-06" and the empty string are echoed unchanged.
  const Case cases[] = {
      {"2024-11-05", "2024-11-05"}, {"2025-03-26", "2025-03-26"}, {"2025-06-18", "2025-06-18"},
      {"2025-11-25", "2025-06-18"}, {"2025-06-18-x", "2025-06-18"}, {"2025-06", "2025-06"},
      {"", ""},                     {"zzz", "2025-06-18"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.requested);
    EXPECT_EQ(negotiate_protocol_version(c.requested), c.answered);
  }
}

TEST(Session, HandshakeFailures) {
  struct Case {
    const char* name;
    std::string input;
    std::string error_prefix;
    // The count of output lines: 0 when the refusal comes before initialize is answered, 1 when
    // initialize was answered and the second message was wrong.
    std::size_t lines_written;
  };
  const std::string init = initialize_line("2025-06-18") + "\n";
  const Case cases[] = {
      {"no input", "", "connection closed: initialized request", 0},
      {"undecodable first line", "not json\n", "connection closed: initialized request", 0},
      {"first message tools/list", R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})" "\n",
       "expect initialized request, but received: ", 0},
      {"first message a notification", kInitialized + "\n",
       "expect initialized request, but received: ", 0},
      {"initialize without clientInfo",
       R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"1","capabilities":{}}})"
       "\n",
       "expect initialized request, but received: ", 0},
      {"input ends after initialize", init, "connection closed: initialize notification", 1},
      {"second message a request", init + kPing99 + "\n",
       "expect initialized notification, but received: ", 1},
      {"second message another notification",
       init + R"({"jsonrpc":"2.0","method":"notifications/progress"})" "\n",
       "expect initialized notification, but received: ", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Transcript t = run_session(c.input);
    // A broken handshake makes run_server itself fail, unlike the bad lines after it, which leave
    // the status a success.
    ASSERT_FALSE(t.status);
    EXPECT_TRUE(t.status.error().message.starts_with(c.error_prefix)) << t.status.error().message;
    EXPECT_EQ(t.lines.size(), c.lines_written);
  }
  // Skipped lines are passed over during the handshake too.
  Transcript t = run_session(R"({"method":"notifications/custom_thing"})" "\n" + init + kInitialized +
                             "\n" + kPing99 + "\n");
  ASSERT_TRUE(t.status);
  EXPECT_EQ(t.answer("99"), R"({"jsonrpc":"2.0","id":99,"result":{}})");
}

TEST(Session, InitializeAnswerThatCannotBeWrittenFails) {
  DrawingServer server;
  MemoryTransport transport(initialize_line("2025-06-18") + "\n" + kInitialized + "\n");
  // The output breaks before any answer is written, so the failure to send the initialize answer
  // must reach run_server's status.
  transport.break_output();
  Result<void> status = run_server(server, transport);
  ASSERT_FALSE(status);
  EXPECT_TRUE(status.error().message.starts_with("Send message error "));
  EXPECT_TRUE(status.error().message.ends_with(", when sending initialize response"));
}

TEST(Session, ProtocolMethods) {
  struct Case {
    std::string request;
    std::string answer;
  };
  // Code -32601 is used both for unknown methods and for known methods whose params do not have
  // their expected form. The tool router uses -32602, and -32603 for an unknown tool called with a
  // task.
  const Case cases[] = {
      {R"({"jsonrpc":"2.0","id":"abc","method":"ping"})",
       R"({"jsonrpc":"2.0","id":"abc","result":{}})"},
      {R"({"jsonrpc":"2.0","id":-7,"method":"ping","params":{}})",
       R"({"jsonrpc":"2.0","id":-7,"result":{}})"},
      {R"({"jsonrpc":"2.0","id":1,"method":"completion/complete","params":{"ref":{"type":"ref/prompt","name":"x"},"argument":{"name":"a","value":"b"}}})",
       R"({"jsonrpc":"2.0","id":1,"result":{"completion":{"values":[]}}})"},
      {R"({"jsonrpc":"2.0","id":1,"method":"prompts/list"})",
       R"({"jsonrpc":"2.0","id":1,"result":{"prompts":[]}})"},
      {R"({"jsonrpc":"2.0","id":1,"method":"resources/list","params":{"cursor":"x"}})",
       R"({"jsonrpc":"2.0","id":1,"result":{"resources":[]}})"},
      {R"({"jsonrpc":"2.0","id":1,"method":"resources/templates/list"})",
       R"({"jsonrpc":"2.0","id":1,"result":{"resourceTemplates":[]}})"},
      {R"({"jsonrpc":"2.0","id":1,"method":"prompts/get","params":{"name":"x"}})",
       R"({"jsonrpc":"2.0","id":1,"error":{"code":-32601,"message":"prompts/get"}})"},
      {R"({"jsonrpc":"2.0","id":1,"method":"logging/setLevel","params":{"level":"info"}})",
       R"({"jsonrpc":"2.0","id":1,"error":{"code":-32601,"message":"logging/setLevel"}})"},
      {R"({"jsonrpc":"2.0","id":1,"method":"foo/bar"})",
       R"({"jsonrpc":"2.0","id":1,"error":{"code":-32601,"message":"foo/bar"}})"},
      // Known methods whose params do not have their MCP form.
      {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{}})",
       R"({"jsonrpc":"2.0","id":1,"error":{"code":-32601,"message":"tools/call"}})"},
      {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"help","arguments":[]}})",
       R"({"jsonrpc":"2.0","id":1,"error":{"code":-32601,"message":"tools/call"}})"},
      {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"help","task":5}})",
       R"({"jsonrpc":"2.0","id":1,"error":{"code":-32601,"message":"tools/call"}})"},
      {R"({"jsonrpc":"2.0","id":1,"method":"tools/list","params":{"cursor":5}})",
       R"({"jsonrpc":"2.0","id":1,"error":{"code":-32601,"message":"tools/list"}})"},
      {R"({"jsonrpc":"2.0","id":1,"method":"ping","params":[1]})",
       R"({"jsonrpc":"2.0","id":1,"error":{"code":-32601,"message":"ping"}})"},
      // The router's own refusals.
      {tool_call("1", "Draw"),
       R"({"jsonrpc":"2.0","id":1,"error":{"code":-32602,"message":"tool not found"}})"},
      {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"draw","task":{}}})",
       R"({"jsonrpc":"2.0","id":1,"error":{"code":-32602,"message":"Tool does not support task-based invocation"}})"},
      {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"nope","task":{}}})",
       R"({"jsonrpc":"2.0","id":1,"error":{"code":-32603,"message":"Task processing not implemented"}})"},
      {tool_call("1", "get_composition_info"),
       R"({"jsonrpc":"2.0","id":1,"error":{"code":-32602,"message":"failed to deserialize parameters: missing field `composition_id`"}})"},
      // A null "task" or "arguments" counts as absent.
      {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"get_canvas","arguments":null,"task":null}})",
       R"({"jsonrpc":"2.0","id":1,"error":{"code":-32602,"message":"failed to deserialize parameters: missing field `composition_id`"}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    Transcript t = run_session(after_handshake({c.request}));
    ASSERT_TRUE(t.status);
    // Exactly two lines: the initialize answer and this request's answer, which is read as
    // lines[1].
    ASSERT_EQ(t.lines.size(), 2u);
    EXPECT_EQ(t.lines[1], c.answer);
  }
}

TEST(Session, SecondInitializeAnswersOwnVersion) {
  Transcript t = run_session(after_handshake({initialize_line("2024-11-05", "5")}));
  ASSERT_TRUE(t.status);
  // A repeated initialize is answered, and with 2025-06-18, the version of the handshake, not the
  // 2024-11-05 it asks for.
  EXPECT_TRUE(t.answer("5").starts_with(
      R"({"jsonrpc":"2.0","id":5,"result":{"protocolVersion":"2025-06-18",)"));
}

TEST(Session, ToolCallResultsKeepContentMemberOrder) {
  // help is given an argument it does not use ("x") and still succeeds. get_project_info without
  // an open project gives a tool error.
  Transcript t = run_session(after_handshake({tool_call("1", "help", R"({"x":1})"),
                                              tool_call("2", "get_project_info")}));
  ASSERT_TRUE(t.status);
  // The tool's JSON is carried as text, pretty-printed with two-space indents, so its newlines and
  // quotes appear escaped twice in the line.
  EXPECT_TRUE(t.answer("1").starts_with(
      R"({"jsonrpc":"2.0","id":1,"result":{"content":[{"type":"text","text":"{\n  \"help\": \"# Tessaryn Quick-Start Guide\\n\\n## Workflow\\n)"))
      << t.answer("1");
  EXPECT_TRUE(t.answer("1").ends_with(R"(centering.\\n\"\n}"}],"isError":false}})"));
  // A tool failure is a result with isError true and plain text, not a JSON-RPC error member;
  // "content" comes before "isError".
  EXPECT_EQ(t.answer("2"),
            R"({"jsonrpc":"2.0","id":2,"result":{"content":[{"type":"text","text":"no project open — call create_project or open_project first"}],"isError":true}})");
}

// After the handshake, each line is followed by a ping: reading went on past
// the line exactly when the ping is answered. Either way the session ends
// with success.
TEST(Session, LinesThatDoNotDecode) {
  struct Case {
    std::string line;
    bool reading_goes_on;
  };
  // true marks lines that are passed over so that reading continues; false marks lines after which
  // the session stops reading, though it still ends with success.
  const Case cases[] = {
      {R"({"method":"notifications/custom_thing"})", true},
      {R"({"method":"my/own"})", true},
      {R"({"id":1,"method":"notifications/custom"})", true},
      {R"({"jsonrpc":"1.0","method":"whatever"})", true},
      {R"({"jsonrpc":"2.0","method":"notifications/custom"})", true},  // a notification
      {R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":3}})", true},
      {R"({"jsonrpc":"2.0","id":4,"result":{}})", true},  // a client answer, dropped
      {R"({"jsonrpc":"2.0","id":4,"error":{"code":1,"message":"x"}})", true},
      {R"({"method":"ping"})", false},
      {R"({"method":"notifications/cancelled"})", false},
      {R"({"id":1,"method":"my/own"})", false},
      {R"({"jsonrpc":"2.0","id":1.5,"method":"ping"})", false},
      {R"({"jsonrpc":"2.0","id":null,"method":"ping"})", false},
      {R"({"jsonrpc":"2.0","id":9223372036854775808,"method":"ping"})", false},
      {R"({"jsonrpc":"2.0","method":5})", false},
      {R"({"jsonrpc":"2.0"})", false},
      {R"({"method":"x"} trailing)", false},
      {"not json", false},
      {"", false},
      {"[1,2]", false},
      {R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])", false},  // batches are refused
      {"{\"method\":\"x\",\"s\":\"\xff\"}", false},              // not UTF-8
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // The only output that can differ between cases is the probe's answer, so its absence is what
    // shows that reading stopped.
    Transcript t = run_session(after_handshake({c.line, kPing99}));
    ASSERT_TRUE(t.status);
    EXPECT_EQ(t.answer("99").empty(), !c.reading_goes_on);
  }
}

TEST(Session, NulByteAfterARequestMakesTheLineUndecodable) {
  using namespace std::string_literals;
  // The `s` suffixes keep the NUL inside the string; a plain literal would end at it, and the line
  // would be a valid ping.
  Transcript t = run_session(after_handshake({R"({"jsonrpc":"2.0","id":1,"method":"ping"})"s + "\0garbage"s, kPing99}));
  ASSERT_TRUE(t.status);
  // The ping before the NUL is not answered either, so the whole line counts as undecodable rather
  // than as a request followed by garbage.
  EXPECT_EQ(t.lines.size(), 1u);  // the initialize answer only: the line ended the session
  EXPECT_TRUE(t.answer("1").empty());
  EXPECT_TRUE(t.answer("99").empty());
}

TEST(Session, LinePastTheLimitIsRefusedByItsIdAndTheSessionGoesOn) {
  // A few-MB draw call against a limit of 1 MiB: the id first, the id last
  // (read only after the limit has passed), a string id, no id, and an id
  // inside the arguments only (not the request's).
  constexpr std::size_t kLimit = std::size_t{1} << 20;
  std::string commands = "[";
  // Each command is 28 bytes with its comma, so the 150000 of them make about 4.2 MB. That is over
  // the 3 MiB asserted below, so the id placed last comes well past the limit.
  for (int i = 0; i < 150000; ++i) commands += std::string(i ? "," : "") + R"(["line",1,2,30,40,1,"#f00"])";
  commands += "]";
  const std::string arguments = R"({"composition_id":"cmp_001","commands":)" + commands + "}";
  const std::string params = R"({"name":"draw","arguments":)" + arguments + "}";
  const std::string refusal = R"(,"error":{"code":-32600,"message":"request line larger than the limit of 1 MiB"}})";
  struct Case {
    const char* name;
    std::string line;
    std::string answer;  // the refusal's id, or "" for none
  };
  const Case cases[] = {
      {"id first", R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":)" + params + "}", "7"},
      {"id last", R"({"jsonrpc":"2.0","method":"tools/call","params":)" + params + R"(, "id" : 8 })", "8"},
      {"string id, escaped key", R"({"jsonrpc":"2.0","\u0069d":"a\"b","method":"tools/call","params":)" + params + "}",
       R"("a\"b")"},
      {"no id", R"({"jsonrpc":"2.0","method":"tools/call","params":)" + params + "}", ""},
      {"id only nested", R"({"jsonrpc":"2.0","method":"tools/call","params":{"id":3,"x":)" + params + "}}", ""},
      {"unusable id", R"({"jsonrpc":"2.0","id":1.5,"method":"tools/call","params":)" + params + "}", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_GT(c.line.size(), 3 * kLimit);
    Transcript t = run_session(
        after_handshake({tool_call("1", "create_project", R"({"project_name":"p","parent_dir":"/nonexistent"})"), c.line,
                         kPing99}),
        kLimit);
    ASSERT_TRUE(t.status);
    EXPECT_EQ(t.lines.size(), c.answer.empty() ? 3u : 4u);
    if (!c.answer.empty()) {
      EXPECT_EQ(t.answer(c.answer), R"({"jsonrpc":"2.0","id":)" + c.answer + refusal);
    }
    // The probe is answered in every case, so the oversized line never ends the session.
    EXPECT_EQ(t.answer("99"), R"({"jsonrpc":"2.0","id":99,"result":{}})");
  }
}

TEST(Session, NestingBeyondTheCapEndsTheSessionQuietly) {
  // 100000 nested arrays as the whole line, and 5000 nested inside a tool call's arguments. Both
  // are expected to end the session without an answer.
  std::string deep = std::string(100000, '[') + std::string(100000, ']');
  std::string deep_arguments = tool_call("1", "draw", std::string(5000, '[') + std::string(5000, ']'));
  for (const std::string& line : {deep, deep_arguments}) {
    Transcript t = run_session(after_handshake({kPing99, line, R"({"jsonrpc":"2.0","id":2,"method":"ping"})"}));
    ASSERT_TRUE(t.status);
    // The ping before the deep line is answered and the request after it is not: the session
    // stopped reading at that line, yet its status is still a success.
    EXPECT_FALSE(t.answer("99").empty());
    EXPECT_TRUE(t.answer("2").empty());
  }
}

TEST(Session, CrLfLinesAndLastLineWithoutLineFeed) {
  // The last request has no line ending at all and must still be read and answered.
  std::string input = initialize_line("2025-06-18") + "\r\n" + kInitialized + "\r\n" +
                      R"({"jsonrpc":"2.0","id":1,"method":"ping"})" + "\r\n" +
                      tool_call("2", "get_project_info");
  Transcript t = run_session(input);
  ASSERT_TRUE(t.status);
  EXPECT_EQ(t.answer("1"), R"({"jsonrpc":"2.0","id":1,"result":{}})");
  EXPECT_FALSE(t.answer("2").empty());
  // A lone carriage return after the last line is no message.
  EXPECT_TRUE(run_session(after_handshake({}) + "\r").status);
}

TEST(Session, RequestsReadBeforeTheEndAreAllAnswered) {
  // The loop runs twice: once with input that simply ends, and once with an undecodable line that
  // stops reading.
  for (const std::string& ending : {std::string(), std::string("not json\n")}) {
    std::vector<std::string> lines;
    for (int i = 0; i < 50; ++i) {
      // Even ids call undo and odd ids call list_assets, all without an open project. Tool
      // failures are still answer lines, so each id shows up.
      lines.push_back(tool_call(std::to_string(i), i % 2 ? "list_assets" : "undo",
                                R"({"composition_id":"cmp_001"})"));
    }
    // The cancellation names id 3, which is still answered once. The notification adds no line, so
    // the count is 50 answers plus the initialize answer.
    lines.push_back(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":3}})");
    Transcript t = run_session(after_handshake(lines) + ending);
    ASSERT_TRUE(t.status);
    EXPECT_EQ(t.lines.size(), 51u);
    for (int i = 0; i < 50; ++i) EXPECT_FALSE(t.answer(std::to_string(i)).empty()) << i;
  }
}

TEST(Session, TwoThousandPipelinedRequestsAreEachAnsweredOnce) {
  const test_support::TempDir temp;
  // Kept as Json so that json_compact quotes and escapes the directory path when it is put into
  // the arguments.
  const Json parent = temp.str();
  std::vector<std::string> lines{
      tool_call("1", "create_project", R"({"project_name":"load","parent_dir":)" + json_compact(parent) + "}"),
      tool_call("2", "create_composition", R"({"name":"c","width":32,"height":32})")};
  // Ids 1 to kRequests; the handshake's is 0.
  constexpr int kRequests = 2000;
  for (int i = 3; i <= kRequests; ++i) {
    const std::string id = std::to_string(i);
    // i % 4 cycles through draw, get_composition_info, ping and undo. For example, i = 4 is a
    // draw, 5 an info call, 6 a ping and 7 an undo.
    switch (i % 4) {
      case 0:
        lines.push_back(tool_call(
            id, "draw", R"({"composition_id":"cmp_001","commands":[{"type":"fill","color":"#102030"}]})"));
        break;
      case 1: lines.push_back(tool_call(id, "get_composition_info", R"({"composition_id":"cmp_001"})")); break;
      case 2: lines.push_back(R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":"ping"})"); break;
      default: lines.push_back(tool_call(id, "undo", R"({"composition_id":"cmp_001"})")); break;
    }
  }
  Transcript t = run_session(after_handshake(lines));
  ASSERT_TRUE(t.status);
  ASSERT_EQ(t.lines.size(), std::size_t{kRequests} + 1);  // and the initialize answer
  // A counter for each id from 0 to 2000. A lost answer leaves a 0 and a duplicate gives a 2, and
  // the loop at the end catches both.
  std::vector<int> answered(kRequests + 1, 0);
  for (const std::string& line : t.lines) {
    const Json answer = parse_json(line).value();
    ASSERT_TRUE(answer["id"].is_number_integer()) << line.substr(0, 200);
    const int id = answer["id"].get<int>();
    ASSERT_TRUE(id >= 0 && id <= kRequests) << id;
    ++answered[static_cast<std::size_t>(id)];
    // value("isError", false) treats a ping's empty result as no error. undo on a composition with
    // nothing left to undo must also not be an error here.
    ASSERT_FALSE(answer["result"].value("isError", false)) << line.substr(0, 200);
  }
  for (int i = 0; i <= kRequests; ++i) EXPECT_EQ(answered[static_cast<std::size_t>(i)], 1) << i;
}

TEST(Session, StatelessRequestsDoNotWaitForTheStateLock) {
  DrawingServer server;
  // Input is fed while the session runs on its own thread, and close_input ends it.
  MemoryTransport transport({}, false);
  // While this guard is held, only requests that need no server state can be answered.
  auto held = server.lock_state();  // as if a long tool call were running
  Result<void> status;
  std::thread session([&] { status = run_server(server, transport); });

  transport.feed(after_handshake({tool_call("1", "list_assets")}));
  transport.feed(R"({"jsonrpc":"2.0","id":2,"method":"ping"})" "\n");
  transport.feed(tool_call("3", "help") + "\n");
  transport.feed(tool_call("4", "draw", "{}") + "\n");
  transport.feed(R"({"jsonrpc":"2.0","id":5,"method":"tools/list"})" "\n");
  // Five lines: the initialize answer and ids 2 to 5. The draw with "{}" is answered as a
  // parameter error without the lock, while list_assets waits for it.
  ASSERT_TRUE(transport.wait_for_lines(5, 10s));
  std::string output = transport.output();
  EXPECT_EQ(output.find(R"("id":1,)"), std::string::npos) << "the tool call ran without the lock";

  held.unlock();
  // Releasing the lock lets list_assets run, which makes the sixth line.
  ASSERT_TRUE(transport.wait_for_lines(6, 10s));
  transport.close_input();
  session.join();
  EXPECT_TRUE(status);
  EXPECT_NE(transport.output().find(R"({"jsonrpc":"2.0","id":1,"result":)"), std::string::npos);
}

TEST(Session, OutputClosedAfterHandshakeLosesAnswersOnly) {
  DrawingServer server;
  MemoryTransport transport({}, false);
  Result<void> status;
  std::thread session([&] { status = run_server(server, transport); });
  transport.feed(after_handshake({}));
  ASSERT_TRUE(transport.wait_for_lines(1, 10s));
  // The initialize answer is already out. From here, answers are lost but the session must still
  // end with success.
  transport.break_output();
  transport.feed(kPing99 + "\n" + tool_call("1", "list_assets") + "\n");
  transport.close_input();
  session.join();
  EXPECT_TRUE(status);
}

// A busy machine: the server shares one processor with a thread that spins
// at normal priority, where its idle-priority helpers get next to no time. An
// export at factor 2 one second after a draw call, while the drawing ahead
// is still on the stroke, and the end of the input just after a draw call
// must not wait for them: it takes a fraction of a second, where the helpers
// left idle would take minutes. The watchdog only catches a hang.
TEST(Session, ExportAndExitDoNotWaitForIdleWorkOnABusyProcessor) {
  constexpr auto kWatchdog = 30s;
  cpu_set_t allowed;
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  // Searches down from the highest processor number for one this process may use. If none above 0
  // is allowed, the loop stops at 0.
  int cpu = CPU_SETSIZE - 1;
  while (cpu > 0 && !CPU_ISSET(cpu, &allowed)) --cpu;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  // Every thread made from here on (the spinner, the session's, the
  // helpers) starts on that processor alone; pixel loops stay on their
  // caller.
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  // Set back with set_pixel_threads(0) once the test is done, before the affinity is restored.
  set_pixel_threads(1);
  std::atomic<bool> spinning{true};
  // A busy loop at normal priority that keeps the one processor occupied; the relaxed load is
  // enough for a stop flag.
  std::thread spinner([&] {
    while (spinning.load(std::memory_order_relaxed)) {
    }
  });

  test_support::TempDir dir;
  MemoryTransport transport({}, false);
  std::promise<Result<void>> ended;
  std::future<Result<void>> session_end = ended.get_future();
  // The server's whole life, its end (which stops the helpers) included.
  std::thread session([&] {
    DrawingServer server;
    Result<void> status = run_server(server, transport);
    ended.set_value(status);
  });
#if defined(__SANITIZE_THREAD__)
  // The pixel loops run some fifty times slower under the thread sanitizer:
  // a lighter stroke keeps the watchdog a hang detector there.
  constexpr int kPoints = 60;
#else
  constexpr int kPoints = 600;
#endif
  std::string points;
  for (int i = 0; i < kPoints; ++i) {
    // The points stay inside the 256 by 256 canvas. For example, i = 7 gives [259 % 256, 161],
    // that is [3, 161].
    points += (i ? ",[" : "[") + std::to_string(i * 37 % 256) + "," + std::to_string(i * 23 % 256) + "]";
  }
  const std::string draw = tool_call("3", "draw",
                                     R"({"composition_id":"cmp_001","commands":[{"type":"stroke","points":[)" +
                                         points + R"(],"brush":{"size":60,"color":"#3366cc","hardness":0.3}}]})");
  const std::string export_png =
      tool_call("4", "export", R"({"composition_id":"cmp_001","format":"png","supersampling":2})");
  transport.feed(after_handshake({tool_call("1", "create_project", R"({"project_name":"p","parent_dir":")" +
                                                                       dir.str() + R"("})"),
                                  tool_call("2", "create_composition",
                                            R"({"name":"c","width":256,"height":256,"background":"#ffffff"})")}));
  // The initialize answer and the two tool calls. Each draw and each export adds one more line.
  std::size_t lines = 3;
  bool answered = transport.wait_for_lines(lines, kWatchdog);
  for (int round = 0; round < 2 && answered; ++round) {
    SCOPED_TRACE(round);
    transport.feed(draw + "\n");
    answered = transport.wait_for_lines(++lines, kWatchdog);
    if (!answered) break;
    // The pause lets the export arrive while work that follows the draw may still be running.
    std::this_thread::sleep_for(1s);
    transport.feed(export_png + "\n");
    answered = transport.wait_for_lines(++lines, kWatchdog);
  }
  EXPECT_TRUE(answered) << "no answer within the watchdog";
  // A draw just before the input closes: the exit must come without waiting for the work it
  // starts.
  transport.feed(draw + "\n");
  transport.close_input();
  const bool exited = session_end.wait_for(kWatchdog) == std::future_status::ready;
  EXPECT_TRUE(exited) << "no exit within the watchdog";

  // Whatever happened, the helpers finish once the processor is free.
  spinning = false;
  spinner.join();
  session.join();
  set_pixel_threads(0);
  ASSERT_EQ(sched_setaffinity(0, sizeof allowed, &allowed), 0);
  EXPECT_TRUE(session_end.get());
  const std::string output = transport.output();
  EXPECT_EQ(output.find("isError\":true"), std::string::npos) << output.substr(0, 2000);
  EXPECT_EQ(output.find("\"error\""), std::string::npos) << output.substr(0, 2000);
  std::size_t images = 0;
  // Moving `at` past each match stops find from returning the same position again. Two images are
  // expected, one for each export.
  for (std::size_t at = 0; (at = output.find(R"("type":"image")", at)) != std::string::npos; ++at) ++images;
  EXPECT_EQ(images, 2u);
}

TEST(DrawingServer, EscapedExceptionBecomesAnErrorResultAndReleasesTheLock) {
  DrawingServer server;
  // The exception's what() text follows "internal error: " in the result, instead of leaving
  // run_with_state as an exception.
  StateWork throwing = [](ServerState&) -> CallToolResult { throw std::runtime_error("boom"); };
  CallToolResult result = server.run_with_state(throwing);
  EXPECT_TRUE(result.is_error);
  EXPECT_EQ(result.text, "internal error: boom");
  // Memory that cannot be had, wherever it is asked for.
  StateWork exhausted = [](ServerState&) -> CallToolResult { throw std::bad_alloc(); };
  EXPECT_EQ(server.run_with_state(exhausted).text, "internal error: std::bad_alloc");
  // That this third call returns is what shows the two throwing calls left the state lock
  // released.
  StateWork fine = [](ServerState&) { return tool_error_text("ran"); };
  EXPECT_EQ(server.run_with_state(fine).text, "ran");
}

}  // namespace
}  // namespace tessaryn
