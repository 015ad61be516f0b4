#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "transport.hpp"

namespace tessaryn {
namespace {

std::vector<std::string> split(const std::vector<std::string>& chunks) {
  LineSplitter splitter;
  std::vector<std::string> lines;
  for (const std::string& chunk : chunks) {
    splitter.feed(chunk);
    while (auto line = splitter.next_line()) lines.push_back(*line);
  }
  if (auto last = splitter.take_remainder()) lines.push_back(*last);
  return lines;
}

TEST(LineSplitter, FramingRules) {
  struct Case {
    const char* name;
    std::vector<std::string> chunks;
    std::vector<std::string> lines;
  };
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
  for (int i = 0; i < 1000; ++i) {
    std::string chunk(997, static_cast<char>('a' + i % 26));
    splitter.feed(chunk);
    expected += chunk;
    EXPECT_FALSE(splitter.next_line());
  }
  splitter.feed("\nrest\nmore");
  EXPECT_EQ(splitter.next_line(), expected);
  EXPECT_EQ(splitter.next_line(), "rest");
  splitter.feed("\n");  // compacts the consumed prefix
  EXPECT_EQ(splitter.next_line(), "more");
  EXPECT_FALSE(splitter.next_line());
  EXPECT_FALSE(splitter.take_remainder());
}

}  // namespace
}  // namespace tessaryn
