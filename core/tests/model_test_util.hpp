#pragma once
// Helpers shared by the drawing-vocabulary tests.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "tessaryn/command_json.hpp"
#include "tessaryn/commands.hpp"
#include "tessaryn/json.hpp"

namespace tessaryn::testing {

inline Json parse(std::string_view text) {
  auto value = parse_json(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value ? std::move(*value) : Json();
}

// The message of a failed result, or "ok" for a success.
template <class T>
std::string outcome(const Result<T>& result) {
  return result ? std::string("ok") : result.error().message;
}

inline std::string read_command_error(std::string_view text) { return outcome(draw_command_from_json(parse(text))); }

inline DrawCommand read_command(std::string_view text) {
  auto command = draw_command_from_json(parse(text));
  EXPECT_TRUE(command.has_value()) << text << ": " << (command ? "" : command.error().message);
  return command ? std::move(*command) : DrawCommand{ClearLayer{}};
}

}  // namespace tessaryn::testing
