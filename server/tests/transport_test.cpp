/*
 * Tests LineSplitter, which turns bytes fed in arbitrary chunks into lines. next_line yields each
 * line once its LF arrives, and take_remainder yields the unterminated tail at the end of input. A
 * splitter built with a byte limit reports a longer line as an OverlongLine that keeps only the
 * text of the request's top-level id. Feeding and pulling can interleave, and the result must not
 * depend on chunking, which split_limited checks by feeding each input whole and byte by byte.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "transport.hpp"

namespace tessaryn {
namespace {

// Feeds the chunks in order, drains complete lines after each one, then adds the remainder.
// std::get throws if a line is not plain text, which fails the test.
std::vector<std::string> split(const std::vector<std::string>& chunks) {
  LineSplitter splitter;
  std::vector<std::string> lines;
  for (const std::string& chunk : chunks) {
    splitter.feed(chunk);
    while (auto line = splitter.next_line()) lines.push_back(std::get<std::string>(*line));
  }
  if (auto last = splitter.take_remainder()) lines.push_back(std::get<std::string>(*last));
  return lines;
}

TEST(LineSplitter, FramingRules) {
  struct Case {
    const char* name;
    std::vector<std::string> chunks;
    std::vector<std::string> lines;
  };
  // Only a CR directly before the LF is removed; any other CR stays. A final unterminated line
  // loses one trailing CR, and a lone CR as the remainder yields no line. In {"a\r", "\nb"} the CR
  // at the end of a chunk is held until the next byte shows it is part of a CRLF.
  const Case cases[] = {
      {"empty input", {""}, {}},
      {"one line", {"a\n"}, {"a"}},
      {"crlf drops one cr", {"a\r\nb\r\r\n"}, {"a", "b\r"}},
      {"cr inside a line stays", {"a\rb\n"}, {"a\rb"}},
      {"last line without lf", {"a\nb"}, {"a", "b"}},
      {"last line ending in cr", {"a\nb\r"}, {"a", "b"}},
      {"lone cr remainder yields nothing", {"a\n\r"}, {"a"}},
      {"empty lines are lines", {"\n\r\n"}, {"", ""}},
      {"crlf split across chunks", {"a\r", "\nb", "c\n"}, {"a", "bc"}},
      {"byte by byte", {"x", "y", "\r", "\n", "z"}, {"xy", "z"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(split(c.chunks), c.lines);
  }
}

TEST(LineSplitter, LongLineAcrossManyChunksAndBufferReuse) {
  LineSplitter splitter;
  std::string expected;
  // 1000 chunks of 997 bytes with no LF give no line, then the whole 997000-byte line arrives in
  // one piece.
  for (int i = 0; i < 1000; ++i) {
    std::string chunk(997, static_cast<char>('a' + i % 26));
    splitter.feed(chunk);
    expected += chunk;
    EXPECT_FALSE(splitter.next_line());
  }
  splitter.feed("\nrest\nmore");
  EXPECT_EQ(splitter.next_line(), InputLine(expected));
  EXPECT_EQ(splitter.next_line(), InputLine("rest"));
  splitter.feed("\n");  // compacts the consumed prefix
  EXPECT_EQ(splitter.next_line(), InputLine("more"));
  EXPECT_FALSE(splitter.next_line());
  // Once "more" is taken nothing is buffered, so there is no remainder.
  EXPECT_FALSE(splitter.take_remainder());
}


// Splits `input` with a limit of `limit` bytes, fed whole and fed byte by byte
// (a line past the limit is then dropped as it arrives, never held); both
// must give the same lines.
std::vector<InputLine> split_limited(std::string_view input, std::size_t limit) {
  std::vector<InputLine> at_once;
  std::vector<InputLine> by_byte;
  LineSplitter whole(limit);
  whole.feed(input);
  while (auto line = whole.next_line()) at_once.push_back(*line);
  if (auto last = whole.take_remainder()) at_once.push_back(*last);
  LineSplitter bytes(limit);
  for (char c : input) {
    bytes.feed(std::string_view(&c, 1));
    while (auto line = bytes.next_line()) by_byte.push_back(*line);
  }
  if (auto last = bytes.take_remainder()) by_byte.push_back(*last);
  EXPECT_EQ(at_once, by_byte);
  return at_once;
}

TEST(LineSplitter, LinesPastTheLimitKeepOnlyTheirId) {
  constexpr std::size_t kLimit = 24;
  const std::string filler(40, 'x');
  const auto over = [&](std::optional<std::string> id) { return InputLine(OverlongLine{std::move(id), kLimit}); };
  struct Case {
    const char* name;
    std::string input;
    std::vector<InputLine> lines;
  };
  // With a limit of 24, 24 bytes plus CRLF is still a line, so the CR does not count, while 25
  // bytes is overlong. Only top-level keys of an object match, after unescaping. The last id wins,
  // and a null id clears it. The id is kept as raw JSON text, quotes and escapes included, and
  // dropped once that text reaches kMaxOverlongIdTextBytes; at two bytes less it is kept.
  const Case cases[] = {
      {"at the limit, with CR", std::string(24, 'a') + "\r\nb", {std::string(24, 'a'), "b"}},
      {"one past", std::string(25, 'a') + "\nb\n", {over(std::nullopt), "b"}},
      {"number id first", R"({"id":12,"s":")" + filler + "\"}\nnext", {over("12"), "next"}},
      {"id last", R"({"s":")" + filler + R"(", "id" : -3 })" + "\n", {over("-3")}},
      {"string id with escapes", R"({"id":"a\"}b","s":")" + filler + "\"}", {over(R"("a\"}b")")}},
      {"escaped key", R"({"\u0069\u0064":"k","s":")" + filler + "\"}", {over(R"("k")")}},
      {"last id wins", R"({"id":1,"s":")" + filler + R"(","id":null})", {over(std::nullopt)}},
      {"nested ids are not the request's", R"({"p":{"id":1,"q":[{"id":2}]},"s":")" + filler + "\"}", {over(std::nullopt)}},
      {"key holding id", R"({"xid":1,"ids":2,"s":")" + filler + "\"}", {over(std::nullopt)}},
      {"not an object", R"([{"id":1},")" + filler + "\"]", {over(std::nullopt)}},
      {"id longer than kept", R"({"id":")" + std::string(kMaxOverlongIdTextBytes, 'i') + "\"}", {over(std::nullopt)}},
      {"id at the kept bound",
       R"({"id":")" + std::string(kMaxOverlongIdTextBytes - 2, 'i') + "\"}",
       {over("\"" + std::string(kMaxOverlongIdTextBytes - 2, 'i') + "\"")}},
      {"unterminated last line", R"({"id":5,"s":")" + filler, {over("5")}},
      {"two in a row", std::string(30, 'a') + "\n" + R"({"id":"b",)" + filler + "\nc", {over(std::nullopt), over(R"("b")"), "c"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(split_limited(c.input, kLimit), c.lines);
  }
}

TEST(LineSplitter, LinePastTheLimitIsNotBuffered) {
  // 64 MiB of one line, fed in chunks: the splitter never holds more than the
  // limit plus one chunk.
  constexpr std::size_t kLimit = 1 << 16;
  LineSplitter splitter(kLimit);
  splitter.feed(R"({"jsonrpc":"2.0","params":[)");
  const std::string chunk(1 << 16, '1');
  // 1024 chunks of 64 KiB make 64 MiB; the capacity bound allows twice the limit plus one chunk
  // for growth slack.
  for (int i = 0; i < 1024; ++i) {
    splitter.feed(chunk);
    EXPECT_FALSE(splitter.next_line());
    ASSERT_LE(splitter.buffered_capacity(), 2 * (kLimit + chunk.size()));
  }
  splitter.feed(R"(],"id":"end"})" "\nping\n");
  // The id comes after the dropped body, so the splitter must go on scanning top-level keys while
  // discarding the bytes.
  EXPECT_EQ(splitter.next_line(), InputLine(OverlongLine{R"("end")", kLimit}));
  EXPECT_EQ(splitter.next_line(), InputLine("ping"));
}

}  // namespace
}  // namespace tessaryn
