#pragma once
// Line transport: one JSON-RPC message per line in each direction.
//
// Input is cut at each line feed; one carriage return right before it is
// dropped. A last line that the input ends without a line feed is still a
// line, unless all that is left is a lone carriage return. Lines have no
// length limit.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tessaryn {

class Transport {
 public:
  virtual ~Transport() = default;

  // The next input line without its line ending; nullopt once the input has
  // ended. Called from one thread only.
  virtual std::optional<std::string> read_line() = 0;

  // Writes `text` (one or more whole lines, each ending in a line feed) and
  // flushes it. False when the output is gone; the caller drops that answer.
  // The caller serialises writes.
  virtual bool write(std::string_view text) = 0;
};

// Cuts a byte stream into lines by the framing rule above. Bytes arrive in
// chunks of any size; a line may span many chunks.
class LineSplitter {
 public:
  void feed(std::string_view bytes);
  // The next complete line, or nullopt when no line feed is buffered.
  std::optional<std::string> next_line();
  // At the end of the input: the unterminated remainder as a last line, or
  // nullopt when nothing (or only a carriage return) is left.
  std::optional<std::string> take_remainder();

 private:
  std::string buffer_;
  std::size_t start_ = 0;  // first byte not yet handed out
  std::size_t scan_ = 0;   // bytes before this hold no line feed
};

// Standard input and output through their file descriptors.
class StdioTransport final : public Transport {
 public:
  std::optional<std::string> read_line() override;
  bool write(std::string_view text) override;

 private:
  LineSplitter splitter_;
  bool input_ended_ = false;
};

}  // namespace tessaryn
