#pragma once
// Errors are values: an operation gives its result or one message, passed up
// unchanged; a caller may put its own context in front of the message.

#include <expected>
#include <string>
#include <utility>

namespace tessaryn {

struct Error {
  std::string message;
};

template <class T>
using Result = std::expected<T, Error>;

// A failed result of any type: `return fail("layer not found: " + name);`
inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected<Error>(Error{std::move(message)});
}

}  // namespace tessaryn
